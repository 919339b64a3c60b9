/* Life of the Relation records: creation with the defaults every relation
 * starts from, and destruction with the last user of a share. */
#include "compiler/relation_data.h"

#include <cassert>
#include <cfloat>
#include <climits>
#include <cstdlib>

#include "compiler/dimen.h"
#include "compiler/extfunc_call.h"
#include "compiler/instance_relation.h"
#include "compiler/relation_bintoken.h"
#include "utilities/print.h"

struct Relation *CreateRelationStructure(enum ExprKind relop, int with_share) {
  auto *rel = static_cast<struct Relation *>(malloc(sizeof(struct Relation)));
  if (rel == nullptr) {
    Tlm_Panic(2, "CreateRelationStructure", "Insufficient memory for a relation.\n");
  }
  rel->share = nullptr;
  rel->residual = DBL_MAX;
  rel->multiplier = DBL_MAX;
  rel->nominal = 1.0;
  rel->iscond = 0;
  rel->vars = nullptr;
  rel->dims = WildDimension();
  if (with_share) {
    auto *share =
        static_cast<struct RelationShare *>(calloc(1, sizeof(struct RelationShare)));
    if (share == nullptr) {
      free(rel);
      Tlm_Panic(2, "CreateRelationStructure", "Insufficient memory for a relation.\n");
    }
    share->relop = relop;
    share->count = 0; /* every form field is 0 from calloc */
    rel->share = share;
  }
  return rel;
}

struct RelationTermUnion *CreateRelationTerms(long n) {
  assert(n > 0);
  size_t bytes = 0;
  void *p = nullptr;
  if (!__builtin_mul_overflow(static_cast<size_t>(n), sizeof(struct RelationTermUnion),
                              &bytes)) {
    p = malloc(bytes);
  }
  if (p == nullptr) {
    Tlm_Panic(2, "CreateRelationTerms", "Insufficient memory for %ld relation terms.\n",
              n);
  }
  return static_cast<struct RelationTermUnion *>(p);
}

namespace {

/* Frees what a share owns, by the form of the relation that held it last. */
void FreeShareContents(struct RelationShare *share, enum ExprKind form,
                       struct Instance *relinst) {
  switch (form) {
    case e_token:
      free(share->s.token.lhs);
      free(share->s.token.rhs);
      /* a share that names a loaded library holds one reference of it;
       * the INT_MAX mark of a collected share is no library number */
      if (share->s.token.btable != 0 && share->s.token.btable != INT_MAX) {
        BinTokenDeleteReference(share->s.token.btable);
      }
      break;
    case e_opcode:
      /* never built: its share owns nothing */
      break;
    case e_glassbox:
      free(share->s.gbox.args);
      break;
    case e_blackbox:
      /* the call's arguments no longer list relinst; then the call itself */
      if (share->s.bbox.ext != nullptr) {
        ExtCallDestroyArgLists(share->s.bbox.ext, relinst);
        DestroyExtCall(share->s.bbox.ext);
      }
      free(share->s.bbox.args);
      break;
    default:
      Tlm_FPrintf(g_error_stream, "Weird relation type passed to DestroyRelation\n");
      break;
  }
}

}  // namespace

void DestroyRelation(struct Relation *rel, struct Instance *relinst) {
  if (rel == nullptr) return;
  struct RelationShare *share = rel->share;
  if (share != nullptr) {
    assert(share->count > 0);
    if (--share->count == 0) {
      FreeShareContents(
          share, static_cast<enum ExprKind>(GetInstanceRelationType(relinst)), relinst);
      free(share);
    }
  }
  gl_list_t vars = rel->vars;
  for (unsigned long c = gl_length(vars); c >= 1; --c) {
    auto *var = static_cast<struct Instance *>(gl_fetch(vars, c));
    if (var != nullptr) RemoveRelation(var, relinst);
  }
  if (vars != nullptr) gl_destroy(vars);
  free(rel);
}
