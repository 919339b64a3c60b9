/* Readers and setters of logical relations, and the operand lists of the
 * instances that hold relations, logical relations and WHENs. */
#include "compiler/logrel_query.h"

#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/relation_query.h"
#include "utilities/print.h"

// Gives access to the fields of a logical relation and builds operand lists for the three kinds of
// instance that have operands. The readers return pointers into the record and its lists, which
// stay owned by the relation. InstanceOperands is the exception: it creates a new list and fills
// it through NewList and AppendAll.
enum ExprKind LogRelRelop(const struct LogRelation *lr) { return lr->relop; }

unsigned long LogRelLength(const struct LogRelation *lr, int left) {
  // The stored length counts only when the array exists, so a caller can loop up to the result
  // without testing for NULL.
  if (left) return lr->lhs != nullptr ? static_cast<unsigned long>(lr->lhs_len) : 0;
  return lr->rhs != nullptr ? static_cast<unsigned long>(lr->rhs_len) : 0;
}

const struct LogRelTermUnion *LogRelTerm(const struct LogRelation *lr, unsigned long i,
                                         int left) {
  const LogRelTermUnion *side = left ? lr->lhs : lr->rhs;
  // Only the array is checked, not the index: i must lie between 1 and LogRelLength, and term 1 is
  // side[0].
  return side != nullptr ? side + (i - 1) : nullptr;
}

const struct LogRelTermUnion *LogRelTermAt(const struct LogRelation *lr, unsigned long i,
                                           int left) {
  const LogRelTermUnion *side = left ? lr->lhs : lr->rhs;
  return side != nullptr ? side + i : nullptr;
}

const struct LogRelTermUnion *LogRelLeftRoot(const struct LogRelation *lr) {
  return lr->lhs_root;
}
const struct LogRelTermUnion *LogRelRightRoot(const struct LogRelation *lr) {
  return lr->rhs_root;
}

int LogTermVarValue(const struct LogRelation *lr, const struct LogRelTermUnion *t) {
  // The atom is read without a NULL test. LeafValue fetches the variable itself so that it can
  // notice a destroyed one.
  return GetBooleanAtomValue(LogRelBoolVar(lr, static_cast<unsigned long>(t->u.varnum)));
}

gl_list_t LogRelBoolVarList(const struct LogRelation *lr) { return lr->bvars; }
gl_list_t LogRelSatRelList(const struct LogRelation *lr) { return lr->satrels; }
unsigned long LogRelBoolVarCount(const struct LogRelation *lr) {
  return gl_length(lr->bvars);
}
unsigned long LogRelSatRelCount(const struct LogRelation *lr) {
  return gl_length(lr->satrels);
}
struct Instance *LogRelBoolVar(const struct LogRelation *lr, unsigned long i) {
  // The index runs from 1 to the list's length, matching the numbers stored in e_var terms.
  return static_cast<Instance *>(gl_fetch(lr->bvars, i));
}
struct Instance *LogRelSatRel(const struct LogRelation *lr, unsigned long i) {
  return static_cast<Instance *>(gl_fetch(lr->satrels, i));
}

int LogRelResidual(const struct LogRelation *lr) { return lr->residual; }
// The stored residual changes only when set; the evaluators in logrel_eval.cc deliver theirs
// through an argument and leave this field alone.
void SetLogRelResidual(struct LogRelation *lr, int value) { lr->residual = value; }
int LogRelNominal(const struct LogRelation *lr) { return lr->nominal; }
void SetLogRelNominal(struct LogRelation *lr, int value) { lr->nominal = value; }
int LogRelIsCond(const struct LogRelation *lr) { return lr->iscond; }
void SetLogRelIsCond(struct LogRelation *lr) { lr->iscond = 1; }

namespace {

void AppendAll(gl_list_t to, gl_list_t from) {
  // Copies the pointers and not the instances, so NULL entries of destroyed instances are carried
  // over as well. A NULL source adds nothing.
  for (unsigned long c = 1; c <= gl_length(from); c++) gl_append(to, gl_fetch(from, c));
}

gl_list_t NewList(unsigned long capacity) {
  // An empty operand list still gets a capacity of 1, so the request is never for zero.
  gl_list_t l = gl_create(capacity > 0 ? capacity : 1);
  if (l == nullptr) Tlm_Panic(2, "InstanceOperands", "Unable to allocate a list.\n");
  return l;
}

}  // namespace

gl_list_t InstanceOperands(struct Instance *i) {
  if (i == nullptr) return nullptr;
  switch (i->t) {
    case REL_INST: {
      const Relation *rel = GetInstanceRelationOnly(i);
      // A missing record leaves vars NULL, which then counts as length 0 and gives an empty list.
      gl_list_t vars = rel != nullptr ? RelationVarList(rel) : nullptr;
      gl_list_t out = NewList(gl_length(vars));
      AppendAll(out, vars);
      return out;
    }
    case LREL_INST: {
      const LogRelation *lr = GetInstanceLogRelOnly(i);
      if (lr == nullptr) return NewList(0);
      // Both lists go into one, so the capacity is their sum: 2 variables and 1 SATISFIED instance
      // need 3.
      gl_list_t out = NewList(LogRelBoolVarCount(lr) + LogRelSatRelCount(lr));
      AppendAll(out, lr->bvars);
      AppendAll(out, lr->satrels);
      return out;
    }
    case WHEN_INST: {
      gl_list_t vars = GetInstanceWhenVars(i);
      gl_list_t out = NewList(gl_length(vars));
      AppendAll(out, vars);
      return out;
    }
    default:
      // NULL says that this kind has no operands at all, as distinct from the empty list of a
      // relation without any.
      return nullptr;
  }
}
