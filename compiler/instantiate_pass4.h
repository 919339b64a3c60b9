/* Phase 4 of instantiation: the WHEN statements. Each WHEN is checked
 * (its variables, its case values and the statements of its cases) and
 * then made or refilled as a WHEN_INST in one sweep over the models. */
#ifndef TLM_COMPILER_INSTANTIATE_PASS4_H
#define TLM_COMPILER_INSTANTIATE_PASS4_H

struct Instance;

/* A visitor: marks the phase-4 statements of a model and queues it. */
void Pass4MarkStatements(struct Instance *i);
/* The sweep; the number of models left pending goes to *slot (may be
 * NULL) after the line about them; the pending list is emptied. NULL root:
 * NULL, nothing touched. */
struct Instance *Pass4InstantiateModel(struct Instance *root, unsigned long *slot);

#endif
