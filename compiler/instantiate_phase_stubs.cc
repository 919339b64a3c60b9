/* Temporary: removed when phase 4 lands. A do-nothing phase 4, so that the
 * driver links and runs over the other phases. */
#include "compiler/instantiate_pass4.h"

void Pass4MarkStatements(struct Instance *) {}

struct Instance *Pass4InstantiateModel(struct Instance *root, unsigned long *slot) {
  if (slot != nullptr) *slot = 0;
  return root;
}
