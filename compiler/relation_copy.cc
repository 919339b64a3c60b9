/* Copies of relation records by reference (sharing the equation) and for
 * modification (with an equation of their own), and the redirection of a
 * relation's variables by relation form. */
#include "compiler/relation_copy.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "compiler/extfunc_call.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_data.h"
#include "compiler/relation_query.h"
#include "utilities/print.h"

namespace {

/* Position (from 1) of inst in vars by pointer, 0 when absent. */
unsigned long FindVar(gl_list_t vars, const struct Instance *inst) {
  const unsigned long n = gl_length(vars);
  for (unsigned long c = 1; c <= n; ++c) {
    if (gl_fetch(vars, c) == inst) return c;
  }
  return 0;
}

/* The variable list of a copy: each entry of mapped appended and given the
 * relation newinst; a NULL entry (a destroyed atom) stays NULL. */
gl_list_t CopyRelVarList(struct Instance *newinst, gl_list_t mapped) {
  if (mapped == nullptr) return gl_create(1);
  const unsigned long n = gl_length(mapped);
  gl_list_t vars = gl_create(n + 1);
  for (unsigned long c = 1; c <= n; ++c) {
    auto *v = static_cast<struct Instance *>(gl_fetch(mapped, c));
    gl_append(vars, v);
    if (v != nullptr) AddRelation(v, newinst);
  }
  return vars;
}

/* A new record with the stored values of src and no share or variables. */
struct Relation *CopyRecord(const struct Relation *src) {
  struct Relation *rel = CreateRelationStructure(e_equal, 0);
  rel->residual = src->residual;
  rel->multiplier = src->multiplier;
  rel->nominal = src->nominal;
  rel->iscond = src->iscond;
  rel->dims = src->dims;
  return rel;
}

/* A copy of a 0-ended list of variable numbers; NULL for NULL. */
int *CopyArgIndices(const int *args) {
  if (args == nullptr) return nullptr;
  size_t n = 0;
  while (args[n] != 0) ++n;
  auto *copy = static_cast<int *>(malloc(sizeof(int) * (n + 1)));
  if (copy == nullptr) Tlm_Panic(2, "CopyRelationShare", "Insufficient memory.");
  memcpy(copy, args, sizeof(int) * (n + 1));
  return copy;
}

/* The instance of vars standing where inst stands in srcvars; NULL when
 * inst is not one of them. */
struct Instance *MapThrough(gl_list_t srcvars, gl_list_t vars, struct Instance *inst) {
  const unsigned long k = inst == nullptr ? 0 : FindVar(srcvars, inst);
  return k == 0 || k > gl_length(vars)
             ? nullptr
             : static_cast<struct Instance *>(gl_fetch(vars, k));
}

/* A black-box share of its own for the copy rel of src: a new call record
 * whose argument lists hold, for each argument of src, the copy's variable
 * at the same place in the variable list; the same function and node
 * stamp; data as its data instance (NULL: src's); a copy of the argument
 * index list. */
struct RelationShare *CopyBlackBoxShare(const struct Relation *src,
                                        const struct Relation *rel,
                                        struct Instance *data) {
  const struct ExtCall *call = src->share->s.bbox.ext;
  gl_list_t arglist = nullptr;
  if (ExtCallArgs(call) != nullptr) {
    gl_list_t from = ExtCallArgs(call);
    arglist = gl_create(gl_length(from) + 1);
    for (unsigned long a = 1; a <= gl_length(from); ++a) {
      auto inner = static_cast<gl_list_t>(gl_fetch(from, a));
      gl_list_t out = gl_create(gl_length(inner) + 1);
      for (unsigned long c = 1; c <= gl_length(inner); ++c) {
        gl_append(out, MapThrough(src->vars, rel->vars,
                                  static_cast<struct Instance *>(gl_fetch(inner, c))));
      }
      gl_append(arglist, out);
    }
  }
  auto *share =
      static_cast<struct RelationShare *>(calloc(1, sizeof(struct RelationShare)));
  if (share == nullptr) Tlm_Panic(2, "CopyRelationShare", "Insufficient memory.");
  share->relop = src->share->relop;
  share->count = 1;
  share->s.bbox.ext =
      CreateExtCall(ExtCallExtFunc(call), arglist,
                    MapThrough(src->vars, rel->vars, ExtCallSubject(call)),
                    data != nullptr ? data : ExtCallDataInstance(call));
  ExtCallSetNodeStamp(share->s.bbox.ext, ExtCallNodeStamp(call));
  share->s.bbox.args = CopyArgIndices(src->share->s.bbox.args);
  return share;
}

/* The copy by reference of src's record over vars (already built); data is
 * a black box's data instance (NULL: src's). */
struct Relation *ShareRecord(struct Instance *srcinst, const struct Relation *src,
                             gl_list_t vars, struct Instance *data) {
  struct Relation *rel = CopyRecord(src);
  rel->vars = vars;
  const int form = GetInstanceRelationType(srcinst);
  if (form == e_blackbox) {
    rel->share = CopyBlackBoxShare(src, rel, data);
  } else {
    rel->share = src->share;
    if (form >= e_glassbox && form <= e_token) rel->share->count++;
  }
  return rel;
}

/* Replaces old by new_inst in vars as the glass and black boxes do; 0 when
 * old is not there. *twice is set when new_inst was already there. */
int ReplaceVariable(gl_list_t vars, struct Instance *old, struct Instance *new_inst,
                    bool *twice) {
  *twice = false;
  const unsigned long a = FindVar(vars, old);
  if (new_inst == nullptr) {
    if (a != 0) gl_store(vars, a, nullptr);
    return 1;
  }
  if (a == 0) return 0;
  *twice = FindVar(vars, new_inst) != 0;
  gl_store(vars, a, new_inst);
  return 1;
}

/* In one side: terms of variable gone become keep; numbers above gone fall
 * by one. */
void RenumberSide(struct RelationTermUnion *terms, int32_t len, int32_t gone,
                  int32_t keep) {
  for (int32_t c = 0; terms != nullptr && c < len; ++c) {
    if (terms[c].t != e_var) continue;
    if (terms[c].i == gone) {
      terms[c].i = keep;
    } else if (terms[c].i > gone) {
      terms[c].i--;
    }
  }
}

}  // namespace

struct RelationTermUnion *CopyTokenRelation(const struct RelationTermUnion *terms,
                                            long len) {
  if (terms == nullptr || len <= 0) return nullptr;
  struct RelationTermUnion *copy = CreateRelationTerms(len);
  for (long c = 0; c < len; ++c) {
    if (terms[c].t < e_zero || terms[c].t > e_ipower) {
      free(copy);
      Tlm_Panic(2, "CopyTokenRelation", "Unknown term type in CopyRelationSide\n");
    }
    copy[c] = terms[c];
  }
  return copy;
}

struct RelationShare *CopyRelationShare(const struct RelationShare *share, int form) {
  if (form != e_token) {
    Tlm_FPrintf(g_error_stream,
                "CopyRelationShare not implemented except for token relations\n");
    return nullptr;
  }
  auto *copy =
      static_cast<struct RelationShare *>(calloc(1, sizeof(struct RelationShare)));
  if (copy == nullptr) Tlm_Panic(2, "CopyRelationShare", "Insufficient memory.");
  copy->relop = share->relop;
  copy->count = share->count;
  const TokenShare &s = share->s.token;
  TokenShare &d = copy->s.token;
  d.lhs = CopyTokenRelation(s.lhs, s.lhs_len);
  d.rhs = CopyTokenRelation(s.rhs, s.rhs_len);
  d.lhs_len = d.lhs == nullptr ? 0 : s.lhs_len;
  d.rhs_len = d.rhs == nullptr ? 0 : s.rhs_len;
  d.lhs_root = d.lhs == nullptr ? -1 : s.lhs_root;
  d.rhs_root = d.rhs == nullptr ? -1 : s.rhs_root;
  d.btable = 0;
  d.bindex = 0;
  return copy;
}

struct Instance *RelationDataInstance(struct Instance *relinst) {
  int form = 0;
  const struct Relation *rel = relinst != nullptr && InstanceKindOf(relinst) == REL_INST
                                   ? GetInstanceRelation(relinst, &form)
                                   : nullptr;
  if (rel == nullptr || form != e_blackbox || rel->share == nullptr ||
      rel->share->s.bbox.ext == nullptr)
    return nullptr;
  return ExtCallDataInstance(rel->share->s.bbox.ext);
}

struct Relation *CopyRelationByReference(struct Instance *src, struct Instance *newinst,
                                         gl_list_t mapped, struct Instance *data) {
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(src, &form);
  if (rel == nullptr) return nullptr;
  return ShareRecord(src, rel, CopyRelVarList(newinst, mapped), data);
}

struct Relation *CopyAnonRelationByReference(struct Instance *src,
                                             struct Instance *newinst, gl_list_t copies) {
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(src, &form);
  if (rel == nullptr) return nullptr;
  const unsigned long n = gl_length(rel->vars);
  gl_list_t vars = gl_create(n + 1);
  for (unsigned long c = 1; c <= n; ++c) {
    auto *v = static_cast<struct Instance *>(gl_fetch(rel->vars, c));
    struct Instance *copy = nullptr;
    if (v != nullptr) {
      const int k = GetTmpNum(v);
      assert(k >= 1 && static_cast<unsigned long>(k) <= gl_length(copies));
      if (k >= 1 && static_cast<unsigned long>(k) <= gl_length(copies)) {
        copy = static_cast<struct Instance *>(
            gl_fetch(copies, static_cast<unsigned long>(k)));
      }
    }
    gl_append(vars, copy);
    if (copy != nullptr) AddRelation(copy, newinst);
  }
  /* the target's own data part, which the collection of the prototype's
   * variables numbered like them */
  struct Instance *data = RelationDataInstance(src);
  const int k = data != nullptr ? GetTmpNum(data) : 0;
  data = k >= 1 && static_cast<unsigned long>(k) <= gl_length(copies)
             ? static_cast<struct Instance *>(
                   gl_fetch(copies, static_cast<unsigned long>(k)))
             : nullptr;
  return ShareRecord(src, rel, vars, data);
}

struct Relation *CopyRelationToModify(struct Instance *src, struct Instance *newinst,
                                      gl_list_t mapped) {
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(src, &form);
  if (rel == nullptr) return nullptr;
  switch (form) {
    case e_token: {
      struct Relation *copy = CopyRecord(rel);
      copy->share = CopyRelationShare(rel->share, e_token);
      copy->share->count = 1;
      copy->vars = CopyRelVarList(newinst, mapped);
      return copy;
    }
    case e_glassbox: {
      struct Relation *copy =
          CreateRelationStructure(static_cast<enum ExprKind>(rel->share->relop), 1);
      const GlassBoxShare &g = rel->share->s.gbox;
      copy->share->count = 1;
      copy->share->s.gbox.efunc = g.efunc;
      copy->share->s.gbox.args = CopyArgIndices(g.args);
      copy->share->s.gbox.nargs = g.nargs;
      copy->share->s.gbox.index = g.index;
      copy->vars = CopyRelVarList(newinst, mapped);
      return copy;
    }
    case e_blackbox:
      Tlm_FPrintf(g_error_stream, "Blackbox relation copying not yet supported\n");
      return nullptr;
    case e_opcode:
      Tlm_FPrintf(g_error_stream, "Opcode relation copying not yet supported\n");
      return nullptr;
    default:
      Tlm_FPrintf(g_error_stream, "unknown relation type in CopyRelationToModify\n");
      return nullptr;
  }
}

void ModifyTokenRelationPointers(struct Instance *relinst, struct Relation *rel,
                                 struct Instance *old, struct Instance *new_inst) {
  (void)relinst;
  /* 1.-3. */
  if (old == new_inst) return;
  gl_list_t vars = rel->vars;
  const unsigned long a = FindVar(vars, old);
  if (new_inst == nullptr) {
    if (a != 0) gl_store(vars, a, nullptr);
    return;
  }
  /* 4. an old instance missing from the list is reported */
  if (a == 0) {
    Tlm_FPrintf(g_error_stream, "Warning ModifyTokenRelationPointers arg not found.\n");
    Tlm_FPrintf(g_error_stream, "This shouldn't effect your usage at all.\n");
    return;
  }
  /* 5. the new instance in the old one's slot when it is not in the list yet */
  const unsigned long b = FindVar(vars, new_inst);
  if (b == 0) {
    gl_store(vars, a, new_inst);
    return;
  }
  /* 6. the two variables become one, on a share of this relation's own */
  if (rel->share->count > 1) {
    struct RelationShare *own = CopyRelationShare(rel->share, e_token);
    own->count = 1;
    rel->share->count--;
    rel->share = own;
  }
  /* compiled code of this share reads the old numbering */
  BinTokenForgetShare(rel->share);
  gl_store(vars, a, new_inst);
  const unsigned long gone = a > b ? a : b;
  const unsigned long keep = a > b ? b : a;
  gl_delete(vars, gone, 0);
  TokenShare &t = rel->share->s.token;
  RenumberSide(t.lhs, t.lhs_len, static_cast<int32_t>(gone), static_cast<int32_t>(keep));
  RenumberSide(t.rhs, t.rhs_len, static_cast<int32_t>(gone), static_cast<int32_t>(keep));
}

void ModifiyRelationPointers(struct Instance *relinst, struct Relation *rel,
                             struct Instance *old, struct Instance *new_inst) {
  (void)relinst;
  if (old == new_inst) return;
  bool twice = false;
  if (!ReplaceVariable(rel->vars, old, new_inst, &twice)) {
    Tlm_FPrintf(g_error_stream, "Warning ModifiyRelationPointers not found.\n");
    Tlm_FPrintf(g_error_stream, "This shouldn't effect your usage at all.\n");
    return;
  }
  if (twice) Tlm_FPrintf(g_error_stream, "Incidence for relation is inaccurate\n");
}

void ModifyBlackBoxRelPointers(struct Instance *relinst, struct Relation *rel,
                               struct Instance *old, struct Instance *new_inst) {
  (void)relinst;
  if (old == new_inst) return;
  gl_list_t arglist = ExtCallArgs(rel->share->s.bbox.ext);
  if (arglist == nullptr) return;
  for (unsigned long a = 1; a <= gl_length(arglist); ++a) {
    auto inner = static_cast<gl_list_t>(gl_fetch(arglist, a));
    for (unsigned long c = 1; c <= gl_length(inner); ++c) {
      if (gl_fetch(inner, c) == old) gl_store(inner, c, new_inst);
    }
  }
  bool twice = false;
  ReplaceVariable(rel->vars, old, new_inst, &twice);
}
