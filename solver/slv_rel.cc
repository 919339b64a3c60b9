/* Solver relation records: creation from a relation instance, the operator
 * tests, the accessors of the instance's relation and the external-relation
 * caches. Owns the interned symbol "included". */
#include "solver/slv_rel.h"

#include <cmath>
#include <cstdlib>

#include "compiler/expr.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/relation_query.h"
#include "compiler/symtab.h"
#include "solver/slv_system.h"
#include "utilities/print.h"

/* The child name "included", interned again at every system build. */
static Symbol g_rel_included_sym = nullptr;

namespace {

// Looks the relation up through the instance on each call, so the record holds no pointer to it
// that could go stale; the form that the lookup also reports is dropped.
struct Relation *RelOf(const slv_rel_t *rel) {
  int form = 0;
  return GetInstanceRelation(rel->instance, &form);
}

// A missing relation yields e_nop, which matches no case in the three rel_allows tests, so each of
// them answers 0 for it.
enum ExprKind RelopOf(const slv_rel_t *rel) {
  struct Relation *r = RelOf(rel);
  return r == nullptr ? e_nop : RelationRelop(r);
}

}  // namespace

void rel_refresh_symbols(void) { g_rel_included_sym = AddSymbol("included"); }

slv_rel_t *rel_create(struct Instance *inst, slv_rel_t *rec) {
  int form = 0;
  struct Relation *r = GetInstanceRelation(inst, &form);
  rel_extnode_t *node = nullptr;
  struct ExtCall *call = nullptr;
  if (form == e_blackbox && r != nullptr) call = RelationBlackBoxCall(r);
  if (form == e_opcode) Tlm_Panic(2, "rel_create", "switching on e_opcode");
  // The node is allocated before the record is touched, so a failure here leaves a caller's rec as
  // it was. A black box without a call record goes on with a NULL extnode.
  if (call != nullptr) {
    node = static_cast<rel_extnode_t *>(malloc(sizeof(rel_extnode_t)));
    if (node == nullptr) return nullptr;
    node->subject = static_cast<int32_t>(ExtCallSubjectIndex(call));
    node->cache = nullptr;
  }
  if (rec == nullptr) {
    rec = static_cast<slv_rel_t *>(malloc(sizeof(slv_rel_t)));
    if (rec == nullptr) {
      // No record exists to own the node yet, so it is released here; free accepts the NULL of a
      // relation without a call.
      free(node);
      return nullptr;
    }
  }
  *rec = slv_rel_t{inst, node, nullptr, REL_KIND_GLASSBOX, 0, -1, -1, -1, REL_INCLUDED};
  // Only kind follows the form: flags stay at REL_INCLUDED, so REL_BLACKBOX is not set here even
  // for a black box.
  switch (form) {
    case e_token:
      rec->kind = REL_KIND_TOKEN;
      break;
    case e_glassbox:
      rec->kind = REL_KIND_GLASSBOX;
      break;
    case e_blackbox:
      rec->kind = REL_KIND_BLACKBOX;
      break;
    default:
      Tlm_FPrintf(g_error_stream, "Unknown relation type in rel_create\n");
      break;
  }
  return rec;
}

int rel_apply_filter(const slv_rel_t *rel, const rel_filter_t *filter) {
  if (rel == nullptr || filter == nullptr) {
    Tlm_FPrintf(g_error_stream, "rel_apply_filter miscalled with NULL\n");
    return 0;
  }
  return slv_filter_passes(rel->flags, filter);
}

// The three tests together describe the operator. e_lesseq gives less 1, equal 1, greater 0, so
// relman's satisfaction test accepts a residual of -3 and rejects 0.001 whatever the tolerance.
// e_equal gives 0, 1, 0, and only then does the tolerance decide. e_notequal gives 1, 0, 1.
int rel_allows_less(const slv_rel_t *rel) {
  switch (RelopOf(rel)) {
    case e_notequal:
    case e_less:
    case e_lesseq:
      return 1;
    default:
      return 0;
  }
}

int rel_allows_equal(const slv_rel_t *rel) {
  switch (RelopOf(rel)) {
    case e_equal:
    case e_lesseq:
    case e_greatereq:
      return 1;
    default:
      return 0;
  }
}

int rel_allows_greater(const slv_rel_t *rel) {
  switch (RelopOf(rel)) {
    case e_notequal:
    case e_greater:
    case e_greatereq:
      return 1;
    default:
      return 0;
  }
}

double rel_residual(const slv_rel_t *rel) { return RelationResidual(RelOf(rel)); }
void rel_set_residual(slv_rel_t *rel, double residual) {
  SetRelationResidual(RelOf(rel), residual);
}
void rel_set_multiplier(slv_rel_t *rel, double multiplier) {
  SetRelationMultiplier(RelOf(rel), multiplier);
}
double rel_nominal(const slv_rel_t *rel) { return RelationNominal(RelOf(rel)); }
void rel_set_nominal(slv_rel_t *rel, double nominal) {
  // The magnitude is kept because scaled satisfaction tests multiply the tolerance by the nominal:
  // -5 is stored as 5, and a zero would leave no tolerance at all.
  if (nominal != 0.0) SetRelationNominal(RelOf(rel), std::fabs(nominal));
}

int rel_included(slv_rel_t *rel) {
  // Covers a call made before any system build has interned the name.
  if (g_rel_included_sym == nullptr) rel_refresh_symbols();
  struct Instance *c = ChildByChar(rel->instance, g_rel_included_sym);
  if (c == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (rel) rel_included\n");
    Tlm_FPrintf(g_error_stream, "        No 'included' field in relation.\n");
    WriteInstance(g_error_stream, rel->instance);
    return 0;
  }
  // Reduced to 0 or 1, so the returned value and the flag bit agree.
  int included = GetBooleanAtomValue(c) ? 1 : 0;
  rel_set_flagbit(rel, REL_INCLUDED, included);
  return included;
}

char *rel_name_string(slv_system_t sys, const slv_rel_t *rel) {
  return WriteInstanceNameString(rel->instance,
                                 sys == nullptr ? nullptr : slv_instance(sys));
}

void rel_print_name(slv_system_t sys, const slv_rel_t *rel, FILE *file) {
  if (rel == nullptr || file == nullptr) return;
  WriteInstanceName(file, rel->instance, sys == nullptr ? nullptr : slv_instance(sys));
}

ext_relcache_t *CreateCacheFromInstance(struct Instance *relinst) {
  int form = 0;
  struct Relation *r = GetInstanceRelation(relinst, &form);
  // Stays NULL both for other forms and for a black box without a call record; the two cases share
  // the message below.
  struct ExtCall *call =
      (form == e_blackbox && r != nullptr) ? RelationBlackBoxCall(r) : nullptr;
  if (call == nullptr) {
    Tlm_FPrintf(g_error_stream, "Invalid relation type in (CreateCacheFromInstance)\n");
    return nullptr;
  }
  auto *cache = static_cast<ext_relcache_t *>(malloc(sizeof(ext_relcache_t)));
  if (cache == nullptr) return nullptr;
  cache->nodestamp = ExtCallNodeStamp(call);
  cache->efunc = ExtCallExtFunc(call);
  cache->data = ExtCallDataInstance(call);
  cache->arglist = ExtCallArgs(call);
  // Starts empty; ExtRel_last_call hands this pointer to the init routine and stores back what the
  // routine leaves.
  cache->user_data = nullptr;
  return cache;
}

int ExtRel_last_call(ext_relcache_t *cache) {
  if (cache == nullptr) return 1;
  struct ExtCallContext context;
  InitExtCallContext(&context);
  context.nodestamp = cache->nodestamp;
  context.user_data = cache->user_data;
  context.flags = EXTCALL_LAST_CALL;
  ExtBBoxInitFunc init = GetExtFuncInit(cache->efunc);
  // A function without an init routine counts as success, and user_data keeps its value.
  if (init != nullptr) {
    // A refusal returns before the copy back, so the cache still holds the old user_data.
    if (init(&context, cache->data, cache->arglist) != 0) return 1;
  }
  cache->user_data = context.user_data;
  return 0;
}

// Releases the struct alone: efunc, data and arglist are borrowed, and user_data is not freed
// here. ExtRel_last_call reads the cache, so it has to come first.
void ExtRel_free_cache(ext_relcache_t *cache) { free(cache); }
