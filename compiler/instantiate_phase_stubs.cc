/* Temporary: removed when phases 4 and 5 land. Do-nothing phases 4 and 5,
 * so that the driver links and runs over the first three phases. */
#include "compiler/instantiate_pass4.h"
#include "compiler/instantiate_pass5.h"

void Pass4MarkStatements(struct Instance *) {}

struct Instance *Pass4InstantiateModel(struct Instance *root, unsigned long *slot) {
  if (slot != nullptr) *slot = 0;
  return root;
}

void Pass5InstantiateModel(struct Instance *) {}

void ExecuteModelDefaults(struct Instance *) {}
