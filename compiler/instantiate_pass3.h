/* Phase 3 of instantiation: the logical relations. Their statements are
 * marked like the relations of phase 2, but a logical relation that cannot
 * be built yet is tried again in later sweeps; its message is written only
 * in the last of the fruitless sweeps. */
#ifndef TLM_COMPILER_INSTANTIATE_PASS3_H
#define TLM_COMPILER_INSTANTIATE_PASS3_H

struct BitList;
struct Instance;
struct Name;
struct Statement;
struct TypeDescription;

/* A visitor: marks the phase-3 statements of a model and queues it. */
void Pass3MarkStatements(struct Instance *i);
/* The sweeps; the number of models left pending goes to *slot (may be
 * NULL) after the line about them; the pending list is emptied. NULL root:
 * NULL, nothing touched. */
struct Instance *Pass3InstantiateModel(struct Instance *root, unsigned long *slot);
void Pass3SweepPendingList(void);
void Pass3ExecuteMarkedStatements(struct BitList *bits, struct Instance *model,
                                  int *changed);
/* 1 done, 0 not done. */
int Pass3ExecuteStatement(struct Instance *model, struct Statement *s);
/* 1 done (made, or given up after a message), 0 retry in a later sweep. */
int ExecuteLOGREL(struct Instance *model, struct Statement *s);
struct Instance *MakeLogRelInstance(const struct Name *name, struct TypeDescription *type,
                                    struct Instance *model, struct Statement *s);
int Pass3ExecuteCOND(struct Instance *model, struct Statement *s);
int Pass3ExecuteFOR(struct Instance *model, struct Statement *s);

#endif
