/* Phase 5 of instantiation: the default values that the types declare,
 * applied model by model once every other statement has run. */
#ifndef TLM_COMPILER_INSTANTIATE_PASS5_H
#define TLM_COMPILER_INSTANTIATE_PASS5_H

struct Instance;

/* One visit of the tree (parents before children, compound kinds only)
 * with ExecuteModelDefaults. NULL root: nothing. */
void Pass5InstantiateModel(struct Instance *root);
/* A visitor: the defaults of one MODEL; other kinds are left alone. */
void ExecuteModelDefaults(struct Instance *i);

#endif
