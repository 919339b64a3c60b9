/* Phase 5 of instantiation: the default values that the types declare,
 * applied model by model once every other statement has run. A default
 * written in an outer model wins over one written in a part: each real and
 * boolean atom remembers the depth of the model that last set it. */
#ifndef TLM_COMPILER_INSTANTIATE_PASS5_H
#define TLM_COMPILER_INSTANTIATE_PASS5_H

struct Instance;
struct Statement;
struct StatementList;

/* One visit of the tree (parents before children, compound kinds only)
 * with ExecuteModelDefaults. NULL root: nothing. */
void Pass5InstantiateModel(struct Instance *root);
/* A visitor: the defaults of one MODEL; other kinds are left alone. */
void ExecuteModelDefaults(struct Instance *i);

/* The statement list of the instance's type (not a new reference); NULL
 * for NULL or a type without one. */
struct StatementList *ModelStatementList(struct Instance *i);

/* The in/out depth below is the model's depth in the tree (InstanceDepth),
 * 0 until the first real or boolean default of the model computes it. */

/* The defaults of the model's flattened statement list, in order: default
 * assignments, FORs holding defaults (each in a fresh FOR table) and the
 * taken case of each SELECT holding defaults. */
void ExecuteDefaultStatements(struct Instance *model, const struct StatementList *list,
                              unsigned long *depth);
/* One default (:=) on every instance its left side denotes: reals unless
 * set by a shallower model, booleans only over a deeper or unset one,
 * integers and symbols always; constants, sets and models are left alone.
 * A missing left side or a wrong value is reported at the statement. */
void ExecuteDefaultAssignment(struct Instance *model, struct Statement *s,
                              unsigned long *depth);
/* A FOR of defaults in the current FOR table: the body once per element of
 * the set. A duplicate index, an undefined or a wrong set is reported and
 * nothing runs. */
void ExecuteDefaultFOR(struct Instance *model, struct Statement *s, unsigned long *depth);
/* The defaults of a SELECT's taken case; nothing for a SELECT that cannot
 * be decided. *position (0-based, the SELECT's own) ends on the SELECT's
 * last position. */
void ExecuteSELECTDefaults(struct Instance *model, unsigned long *position,
                           struct Statement *s, unsigned long *depth);

#endif
