/* WHEN cases: one record per CASE (or OTHERWISE) of a WHEN instance, with
 * the values that select it (a Set list shared by reference count with the
 * statement) and the instances it uses when selected. */
#ifndef TLM_COMPILER_INSTANCE_WHENCASE_H
#define TLM_COMPILER_INSTANCE_WHENCASE_H

#include "utilities/list.h"

struct Set;
struct Instance;

struct WhenCase {
  struct Set *values;   /* counted reference to the value list; NULL: OTHERWISE */
  gl_list_t references; /* instances the case uses, or NULL; list owned */
  int active;           /* 0 when made */
};

/* A new record holding both pointers as given (the caller hands over a
 * counted reference to values and the list); active 0. Allocation failure
 * ends the program. */
struct WhenCase *CreateWhenCase(struct Set *values, gl_list_t references);
/* Releases the values, destroys the reference list (not the instances) and
 * frees the record; NULL is accepted. */
void DestroyWhenCase(struct WhenCase *c);
/* A new record with the same values (one more reference), a copy of the
 * reference list and the same active flag. */
struct WhenCase *CopyWhenCase(const struct WhenCase *c);

inline struct Set *WhenCaseValues(const struct WhenCase *c) { return c->values; }
inline void SetWhenCaseValues(struct WhenCase *c, struct Set *values) {
  c->values = values;
}
inline gl_list_t WhenCaseReferences(const struct WhenCase *c) { return c->references; }
/* Replaces the list pointer; the old list is not released. */
inline void SetWhenCaseReferences(struct WhenCase *c, gl_list_t refs) {
  c->references = refs;
}
inline int WhenCaseActive(const struct WhenCase *c) { return c->active; }
inline void SetWhenCaseActive(struct WhenCase *c, int active) { c->active = active; }
/* Number of references; 0 without a list. */
inline unsigned long WhenCaseReferenceCount(const struct WhenCase *c) {
  return gl_length(c->references);
}
/* Reference i (1-based). */
inline struct Instance *WhenCaseReference(const struct WhenCase *c, unsigned long i) {
  return static_cast<struct Instance *>(gl_fetch(c->references, i));
}

#endif
