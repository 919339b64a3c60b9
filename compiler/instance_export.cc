/* The two routines loaded relation libraries call back by name: clearing
 * the fixed flags of every solver variable of a tree, directly and as the
 * external METHOD tlm_free_all_variables. */
#include "compiler/instance_fields.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/library.h"
#include "compiler/typedesc.h"

namespace {

struct ClearContext {
  const struct TypeDescription *solver_var; /* the library's solver_var */
  Symbol fixed;                             /* the child name "fixed" */
};

void ClearFixed(struct Instance *i, void *data) {
  ClearContext *c = static_cast<ClearContext *>(data);
  if (InstKindIsFundamental(i->t)) return;
  struct TypeDescription *d = instance_fields::DescOf(i);
  if (d == nullptr || GetBaseType(d) != real_type) return;
  if (MoreRefined(d, c->solver_var) != d) return;
  struct InstanceNamePart name;
  name.t = StrName;
  name.u.name = c->fixed;
  unsigned long pos = ChildSearch(i, &name);
  if (pos == 0) return;
  struct Instance *child = InstanceChild(i, pos);
  if (child != nullptr && child->t == BOOLEAN_INST) SetBooleanAtomValue(child, 0, 0);
}

}  // namespace

extern "C" int Tlm_ClearVarsInTree(struct Instance *root) {
  struct TypeDescription *sv = FindType(AddSymbol("solver_var"));
  if (sv == nullptr || root == nullptr) return 1;
  ClearContext c{sv, AddSymbol("fixed")};
  VisitInstanceTreeWithDataChecked(root, ClearFixed, VISIT_PREFIX, 0, &c);
  return 0;
}

extern "C" int Tlm_FreeAllVars(struct ExtCallContext *context, struct Instance *i,
                               gl_list_t arglist) {
  (void)context;
  if (arglist != nullptr && gl_length(arglist) >= 1) {
    gl_list_t first = static_cast<gl_list_t>(gl_fetch(arglist, 1));
    if (gl_length(first) == 1) {
      struct Instance *arg = static_cast<struct Instance *>(gl_fetch(first, 1));
      if (arg != nullptr) return Tlm_ClearVarsInTree(arg);
    }
  }
  return Tlm_ClearVarsInTree(i);
}
