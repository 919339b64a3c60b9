/* WHEN case records. */
#include "compiler/instance_whencase.h"

#include <cstdlib>

#include "compiler/sets.h"
#include "utilities/print.h"

// Makes, frees and copies WHEN case records; a record gives up its hold on the values and destroys
// its own list when it is destroyed, so each copy needs its own share of both.
struct WhenCase *CreateWhenCase(struct Set *values, gl_list_t references) {
  WhenCase *c = static_cast<WhenCase *>(malloc(sizeof(WhenCase)));
  if (c == nullptr) Tlm_Panic(2, "CreateWhenCase", "Unable to allocate a WHEN case.\n");
  c->values = values;
  c->references = references;
  c->active = 0;
  return c;
}

void DestroyWhenCase(struct WhenCase *c) {
  if (c == nullptr) return;
  if (c->values != nullptr) {
    if (SetLength(c->values) > 1) {
      ReleaseSetList(c->values);
    } else {
      ReleaseSetNode(c->values);
    }
  }
  gl_destroy(c->references);
  c->active = 0;
  free(c);
}

struct WhenCase *CopyWhenCase(const struct WhenCase *c) {
  // Each record later destroys its list, so the two must not share one; a NULL list stays NULL.
  struct WhenCase *n =
      CreateWhenCase(CopySetByReference(c->values),
                     c->references != nullptr ? gl_copy(c->references) : nullptr);
  n->active = c->active;
  return n;
}
