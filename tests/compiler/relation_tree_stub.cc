// TEMPORARY stand-ins for the instance-tree services, until the tree lands.
#include "compiler/relation_tree_stub.h"

#include <cstdlib>

#include "compiler/relation_data.h"
#include "compiler/relation_types.h"
#include "utilities/list.h"

// Reads kind, value and relation fields by casting the instance to a concrete struct without
// checking its kind, so callers must pass a matching instance; a null one is handled only here,
// giving ERROR_INST. AddRelation and RemoveRelation maintain the list of relations held on each
// atom.
enum InstanceKind InstanceKind(const struct Instance *i) { return i ? i->t : ERROR_INST; }
double RealAtomValue(const struct Instance *i) {
  return reinterpret_cast<const RealAtomInstance *>(i)->value;
}
struct Relation *GetInstanceRelation(struct Instance *i, enum ExprKind *type) {
  auto *r = reinterpret_cast<RelationInstance *>(i);
  *type = static_cast<ExprKind>(r->form);
  return r->ptr;
}
enum ExprKind GetInstanceRelationType(struct Instance *i) {
  return static_cast<ExprKind>(reinterpret_cast<RelationInstance *>(i)->form);
}
void AddRelation(struct Instance *atom, struct Instance *rel) {
  auto *a = reinterpret_cast<RealAtomInstance *>(atom);
  if (a->relations == nullptr) a->relations = gl_create(2);
  // A search result of 0 means absent, so adding the same relation twice leaves one entry.
  if (gl_search_ptr(a->relations, rel, 0) == 0) gl_append(a->relations, rel);
}
void RemoveRelation(struct Instance *atom, struct Instance *rel) {
  auto *a = reinterpret_cast<RealAtomInstance *>(atom);
  unsigned long p = gl_search_ptr(a->relations, rel, 0);
  if (p) gl_delete(a->relations, p, 0);
}
// Calls proc once, on i itself, without descending to children; both int arguments are ignored.
void VisitInstanceTree(struct Instance *i, VisitInstanceProc proc, int, int) { proc(i); }
void VisitInstanceTreeWithData(struct Instance *i, VisitInstanceDataProc proc, int, int,
                               void *data) {
  proc(i, data);
}
