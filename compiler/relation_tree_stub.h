/* TEMPORARY: the instance-tree services the relation code calls, until the
 * instance tree lands in this branch. */
#ifndef TLM_COMPILER_RELATION_TREE_STUB_H
#define TLM_COMPILER_RELATION_TREE_STUB_H
#include "compiler/expr.h"
#include "compiler/instance_types.h"
/* Declarations only, for code that needs an instance's kind, atom value or relation, links atoms
   with relations, or walks a tree through a callback. */
struct Relation;
/* The function shares its name with the enum and hides it from here on, so the type must be
   spelled with the enum keyword. */
enum InstanceKind InstanceKind(const struct Instance *i);
double RealAtomValue(const struct Instance *i);
struct Relation *GetInstanceRelation(struct Instance *i, enum ExprKind *type);
enum ExprKind GetInstanceRelationType(struct Instance *i);
void AddRelation(struct Instance *atom, struct Instance *rel);
void RemoveRelation(struct Instance *atom, struct Instance *rel);
typedef void (*VisitInstanceProc)(struct Instance *);
typedef void (*VisitInstanceDataProc)(struct Instance *, void *);
void VisitInstanceTree(struct Instance *i, VisitInstanceProc proc, int order, int all);
void VisitInstanceTreeWithData(struct Instance *i, VisitInstanceDataProc proc, int order,
                               int all, void *data);
#endif
