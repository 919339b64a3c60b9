/* Single-node and tree copies of instances. During a tree copy every
 * source node carries its 1-based position in the node lists as scratch
 * number; a node is looked up by that number only after checking that the
 * source node at that position is the node itself, since other walks leave
 * numbers of their own behind. */
#include "compiler/instance_copy.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/cmpfunc.h"
#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_whencase.h"
#include "compiler/prototype.h"
#include "compiler/sets.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

using namespace instance_fields;

RelationVarListHook g_relation_vars_hook = nullptr;
RelationCopyHook g_relation_copy_hook = nullptr;
RelationDataHook g_relation_data_hook = nullptr;
LogRelCopyHook g_logrel_copy_hook = nullptr;

namespace {

void *Duplicate(const void *src, size_t size, const char *who) {
  void *p = malloc(size);
  if (p == nullptr) Tlm_Panic(2, who, "Unable to allocate memory for the copy.\n");
  memcpy(p, src, size);
  CountInstanceNodes(1);
  return p;
}

/* Points the copy's child pointers at its own records (same offsets as in
 * the source) and gives every set child its own copy of its value. */
void RecomputeChildren(struct Instance *src, struct Instance *copy) {
  unsigned long n;
  struct Instance **from = ChildSlots(src, &n);
  struct Instance **to = ChildSlots(copy, &n);
  for (unsigned long c = 0; c < n; c++) {
    ptrdiff_t off = reinterpret_cast<char *>(from[c]) - reinterpret_cast<char *>(src);
    to[c] = reinterpret_cast<struct Instance *>(reinterpret_cast<char *>(copy) + off);
    if (to[c]->t == SET_INST) {
      struct SetInstance *s = As<SetInstance>(to[c]);
      if (s->list != nullptr) s->list = CopySet(s->list);
    }
  }
}

struct Instance *CopyAtomOrConstant(struct Instance *src) {
  const char *who = "CopyInstance";
  struct TypeDescription *d = DescOf(src);
  bool constant = InstKindIsConstant(src->t);
  size_t size = constant ? ConstantByteLength(src->t) : GetByteSize(d);
  struct Instance *c = static_cast<struct Instance *>(Duplicate(src, size, who));
  CopyTypeDesc(d);
  *CliqueField(c) = c;
  unsigned long pcap = 2;
  if (src->t == INTEGER_CONSTANT_INST || src->t == SYMBOL_CONSTANT_INST) pcap = 20;
  *ParentListField(c) = NewList(pcap, who);
  if (gl_list_t *w = WhensField(c)) *w = nullptr;
  if (src->t == REAL_ATOM_INST) As<RealAtomInstance>(c)->relations = nullptr;
  if (src->t == BOOLEAN_ATOM_INST) As<BooleanAtomInstance>(c)->logrelations = nullptr;
  if (src->t == SET_ATOM_INST) {
    struct SetAtomInstance *s = As<SetAtomInstance>(c);
    if (s->list != nullptr) s->list = CopySet(s->list);
  }
  if (!constant) RecomputeChildren(src, c);
  return c;
}

struct Instance *CopyRelationNode(struct Instance *src) {
  struct TypeDescription *d = DescOf(src);
  struct Instance *c =
      static_cast<struct Instance *>(Duplicate(src, GetByteSize(d), "CopyInstance"));
  CopyTypeDesc(d);
  if (src->t == REL_INST) {
    struct RelationInstance *r = As<RelationInstance>(c);
    r->parent[0] = r->parent[1] = nullptr;
    r->flags = 0;
    r->ptr = nullptr;
    r->whens = nullptr;
    r->logrels = nullptr;
  } else {
    struct LogRelInstance *l = As<LogRelInstance>(c);
    l->parent[0] = l->parent[1] = nullptr;
    l->ptr = nullptr;
    l->whens = nullptr;
    l->logrels = nullptr;
    l->flags = 0;
  }
  RecomputeChildren(src, c);
  return c;
}

struct Instance *CopyWhenNode(struct Instance *src) {
  struct WhenInstance *w = static_cast<struct WhenInstance *>(
      Duplicate(src, sizeof(struct WhenInstance), "CopyInstance"));
  CopyTypeDesc(w->desc);
  w->parent[0] = w->parent[1] = nullptr;
  w->whens = nullptr;
  w->cases = nullptr;
  w->bvar = nullptr;
  return reinterpret_cast<struct Instance *>(w);
}

struct Instance *CopyModelNode(struct Instance *src) {
  struct ModelInstance *s = As<ModelInstance>(src);
  unsigned long n = ChildListLength(GetChildList(s->desc));
  size_t size = sizeof(struct ModelInstance) + n * sizeof(struct Instance *);
  struct ModelInstance *m = static_cast<struct ModelInstance *>(calloc(1, size));
  if (m == nullptr) Tlm_Panic(2, "CopyNode", "Unable to allocate memory for the copy.\n");
  CountInstanceNodes(1);
  m->t = MODEL_INST;
  m->interface_ptr = s->interface_ptr;
  m->parents = NewList(gl_length(s->parents), "CopyNode");
  m->desc = CopyTypeDesc(s->desc);
  m->alike_ptr = reinterpret_cast<struct Instance *>(m);
  m->executed = CopyBList(s->executed);
  if (s->executed != nullptr && m->executed == nullptr) {
    Tlm_Panic(2, "CopyNode", "Unable to allocate memory for the copy.\n");
  }
  return reinterpret_cast<struct Instance *>(m);
}

struct Instance *CopyArrayNode(struct Instance *src) {
  struct ArrayInstance *s = As<ArrayInstance>(src);
  struct ArrayInstance *a =
      static_cast<struct ArrayInstance *>(calloc(1, sizeof(struct ArrayInstance)));
  if (a == nullptr) Tlm_Panic(2, "CopyNode", "Unable to allocate memory for the copy.\n");
  CountInstanceNodes(1);
  a->t = s->t;
  a->interface_ptr = s->interface_ptr;
  a->desc = CopyTypeDesc(s->desc);
  a->parents = NewList(2, "CopyNode");
  a->level = s->level;
  if (s->children != nullptr) {
    unsigned long k = gl_length(s->children);
    a->children = NewList(k == 0 ? 7 : k, "CopyNode");
    for (unsigned long c = 1; c <= k; c++) {
      struct ArrayChild *rec = CreateArrayChild();
      rec->name = static_cast<struct ArrayChild *>(gl_fetch(s->children, c))->name;
      gl_append(a->children, rec);
    }
    if (gl_sorted(s->children)) gl_set_sorted(a->children);
  }
  return reinterpret_cast<struct Instance *>(a);
}

/* A single node of the tree copy. */
struct Instance *CopyNode(struct Instance *src) {
  unsigned int k = src->t;
  if (InstKindIsFundamental(k)) return nullptr;
  if (InstKindIsAtom(k) || InstKindIsConstant(k)) return CopyAtomOrConstant(src);
  switch (k) {
    case REL_INST:
    case LREL_INST:
      return CopyRelationNode(src);
    case WHEN_INST:
      return CopyWhenNode(src);
    case MODEL_INST:
      return CopyModelNode(src);
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      return CopyArrayNode(src);
    case DUMMY_INST:
      Tlm_FPrintf(g_error_stream,
                  "CopyDummy called in error -- UNIVERSAL's shouldn't be copied.\n");
      return nullptr;
    default:
      Tlm_Panic(2, "CopyNode", "Incorrect instance type passed to CopyNode.\n");
  }
}

/* The source nodes of a tree in postfix order and their copies, at the
 * same positions (index 0 unused, so that positions are scratch numbers). */
struct TreeCopy {
  std::vector<struct Instance *> src{nullptr};
  std::vector<struct Instance *> copy{nullptr};

  /* The position of a source node, or 0 when the node is not one of them
   * (outside the tree, or carrying a number some other walk left). */
  size_t Position(struct Instance *i) const {
    int t = GetTmpNum(i);
    if (t < 1 || static_cast<size_t>(t) >= src.size() || src[t] != i) return 0;
    return static_cast<size_t>(t);
  }
  /* The copy of a source node; a node outside the tree stands for itself
   * and NULL stays NULL. */
  struct Instance *Map(struct Instance *i) const {
    if (i == nullptr) return nullptr;
    size_t p = Position(i);
    return p == 0 ? i : copy[p];
  }
  /* A new list of the copies of the list's entries, or NULL for NULL. */
  gl_list_t MapList(gl_list_t l) const {
    if (l == nullptr) return nullptr;
    gl_list_t out = NewList(gl_length(l), "CopyInstance");
    for (unsigned long n = 1; n <= gl_length(l); n++) {
      gl_append(out, Map(static_cast<struct Instance *>(gl_fetch(l, n))));
    }
    return out;
  }
};

void CollectNode(struct Instance *i, void *data) {
  TreeCopy *tc = static_cast<TreeCopy *>(data);
  unsigned int k = i->t;
  if (InstKindIsFundamental(k)) return;
  if (!(InstKindIsAtom(k) || InstKindIsConstant(k) || k == SIM_INST ||
        InstKindIsArray(k) || k == MODEL_INST || k == REL_INST || k == LREL_INST ||
        k == WHEN_INST || k == DUMMY_INST)) {
    Tlm_Panic(2, "CollectNodes", "Incorrect instance type passed to CollectNodes.\n");
  }
  tc->src.push_back(i);
  SetTmpNum(i, static_cast<int>(tc->src.size() - 1));
}

/* Links the copy at position p to the copies of the members of the
 * source's clique that lie inside the tree, closing the ring at the copy. */
void CopyClique(const TreeCopy &tc, size_t p) {
  struct Instance *s = tc.src[p];
  struct Instance *cur = tc.copy[p];
  /* A copy already linked was put in its ring by an earlier member. */
  if (NextCliqueMember(cur) != cur) return;
  for (struct Instance *m = NextCliqueMember(s); m != s; m = NextCliqueMember(m)) {
    size_t q = tc.Position(m);
    if (q == 0 || tc.copy[q] == m) continue; /* outside, or a shared node */
    SetNextCliqueMember(cur, tc.copy[q]);
    cur = tc.copy[q];
  }
  SetNextCliqueMember(cur, tc.copy[p]);
}

/* 7. the copy's logical relation over the copies of its operands */
void CopyLogRelLinks(const TreeCopy &tc, size_t p) {
  struct LogRelation *lr = GetInstanceLogRelOnly(tc.src[p]);
  if (lr == nullptr) return;
  assert(g_logrel_copy_hook != nullptr && g_logrel_bvars_hook != nullptr &&
         g_logrel_satrels_hook != nullptr);
  gl_list_t bvars = tc.MapList(g_logrel_bvars_hook(lr));
  gl_list_t satrels = tc.MapList(g_logrel_satrels_hook(lr));
  SetInstanceLogRel(tc.copy[p],
                    g_logrel_copy_hook(tc.src[p], tc.copy[p], bvars, satrels));
  if (bvars != nullptr) gl_destroy(bvars);
  if (satrels != nullptr) gl_destroy(satrels);
}

void CopyWhenLinks(const TreeCopy &tc, size_t p) {
  struct WhenInstance *s = As<WhenInstance>(tc.src[p]);
  struct Instance *copy = tc.copy[p];
  if (s->bvar != nullptr) {
    gl_list_t mapped = tc.MapList(s->bvar);
    SetWhenVarList(copy, CopyWhenBVarList(copy, mapped));
    gl_destroy(mapped);
  }
  if (s->cases == nullptr) return;
  gl_list_t cases = NewList(gl_length(s->cases), "CopyInstance");
  for (unsigned long c = 1; c <= gl_length(s->cases); c++) {
    struct WhenCase *wc = static_cast<struct WhenCase *>(gl_fetch(s->cases, c));
    gl_list_t refs = nullptr;
    if (WhenCaseReferences(wc) != nullptr) {
      gl_list_t mapped = tc.MapList(WhenCaseReferences(wc));
      refs = CopyWhenCaseRefList(copy, mapped);
      gl_destroy(mapped);
      /* the node copies cleared the mark of being referred to */
      for (unsigned long r = 1; r <= gl_length(refs); r++)
        MarkWhenReference(static_cast<struct Instance *>(gl_fetch(refs, r)));
    }
    gl_append(cases, CreateWhenCase(CopySetByReference(WhenCaseValues(wc)), refs));
  }
  SetWhenCases(copy, cases);
}

/* Whether the copy c already holds child cc, whose slot j is being filled
 * in slot order. The unselected-part instance keeps a count of its holders
 * instead of a parent list, one per model however many slots it fills (as
 * instantiation and destruction count it): c holds it when an earlier slot
 * does. *seen is the one c was last found holding, so that the usual single
 * such instance costs no search. */
bool HoldsChild(struct Instance *c, struct Instance *cc, unsigned long j,
                struct Instance **seen) {
  if (cc->t != DUMMY_INST) return SearchForParent(cc, c) != 0;
  bool held = cc == *seen;
  for (unsigned long k = 1; !held && k < j; k++) held = InstanceChild(c, k) == cc;
  *seen = cc;
  return held;
}

/* The copy of a relation or logical relation at position p keeps the mark
 * of being written inside CONDITIONAL, which the node copy clears with the
 * other flags and which the copy's statements never set again. */
void CopyConditionalMark(const TreeCopy &tc, size_t p) {
  struct Instance *s = tc.src[p];
  if (s->t == REL_INST) {
    relinst_set_flagbit(tc.copy[p], RELN_IN_CONDITIONAL,
                        relinst_flagbit(s, RELN_IN_CONDITIONAL) != 0);
  } else if (s->t == LREL_INST) {
    logrelinst_set_flagbit(tc.copy[p], LRELN_IN_CONDITIONAL,
                           logrelinst_flagbit(s, LRELN_IN_CONDITIONAL) != 0);
  }
}

bool IsCompound(unsigned int k) {
  return (k & (IFUND | ICONS | IATOM | REL_INST | LREL_INST | WHEN_INST)) == 0;
}

struct Instance *CopyTree(struct Instance *root) {
  TreeCopy tc;
  /* 1-2. the source nodes in postfix order, numbered */
  VisitInstanceTreeWithDataChecked(root, CollectNode, VISIT_POSTFIX, 0, &tc);
  size_t n = tc.src.size() - 1;
  if (n == 0) return nullptr;
  /* 3. universal instances and everything below them are shared */
  for (size_t p = 1; p <= n; p++) {
    struct TypeDescription *d = DescOf(tc.src[p]);
    if (d != nullptr && GetUniversalFlag(d) && tc.src[p]->t != SIM_INST) {
      ZeroTmpNums(tc.src[p], VISIT_PREFIX);
    }
  }
  /* 4. the copies, numbered like their sources */
  tc.copy.reserve(n + 1);
  for (size_t p = 1; p <= n; p++) {
    struct Instance *s = tc.src[p];
    struct Instance *c = GetTmpNum(s) != 0 ? CopyNode(s) : s;
    if (c == nullptr) c = s;
    tc.copy.push_back(c);
    SetTmpNum(c, static_cast<int>(p));
    if (c != s) SetTmpNum(s, static_cast<int>(p));
  }
  /* 5. children and cliques of every copied node */
  for (size_t p = 1; p <= n; p++) {
    struct Instance *s = tc.src[p];
    struct Instance *c = tc.copy[p];
    if (c == s) continue;
    if (IsCompound(s->t)) {
      unsigned long kids = NumberChildren(s);
      struct Instance *seen = nullptr;
      for (unsigned long j = 1; j <= kids; j++) {
        struct Instance *child = InstanceChild(s, j);
        if (child == nullptr) continue;
        struct Instance *cc = tc.Map(child);
        if (!HoldsChild(c, cc, j, &seen)) AddParent(cc, c);
        StoreChildPtr(c, j, cc);
      }
    }
    if (NextCliqueMember(s) != s) CopyClique(tc, p);
  }
  /* 6-8. relations, logical relations and WHENs */
  for (size_t p = 1; p <= n; p++) {
    struct Instance *s = tc.src[p];
    if (tc.copy[p] == s) continue;
    CopyConditionalMark(tc, p);
    if (s->t == REL_INST) {
      int form = 0;
      struct Relation *rel = GetInstanceRelation(s, &form);
      if (rel == nullptr) continue;
      assert(g_relation_vars_hook != nullptr && g_relation_copy_hook != nullptr);
      /* the copies of its variables in the order of its list, NULL kept */
      gl_list_t vars = g_relation_vars_hook(rel);
      gl_list_t mapped = vars == nullptr ? gl_create(1) : tc.MapList(vars);
      /* a black box reads the data part of the copy, not the source's */
      struct Instance *data =
          g_relation_data_hook != nullptr ? tc.Map(g_relation_data_hook(s)) : nullptr;
      struct Relation *copy = g_relation_copy_hook(s, tc.copy[p], mapped, data);
      gl_destroy(mapped);
      SetInstanceRelation(tc.copy[p], copy, form);
    } else if (s->t == LREL_INST) {
      CopyLogRelLinks(tc, p);
    } else if (s->t == WHEN_INST) {
      CopyWhenLinks(tc, p);
    }
  }
  /* 9. the source tree's numbers back to 0 */
  ZeroTmpNums(root, VISIT_POSTFIX);
  /* 10. the copy of the root */
  return tc.copy[n];
}

}  // namespace

struct Instance *CopyInstance(struct Instance *i) {
  unsigned int k = i->t;
  if (InstKindIsFundamental(k)) {
    Tlm_Panic(2, "CopyInstance",
              "CopyInstance may not be called on fundamental atomic instances.\n");
  }
  if (InstKindIsAtom(k) || InstKindIsConstant(k)) return CopyAtomOrConstant(i);
  switch (k) {
    case REL_INST:
    case LREL_INST:
      return CopyRelationNode(i);
    case WHEN_INST:
      return CopyWhenNode(i);
    case SIM_INST:
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
    case MODEL_INST:
      return CopyTree(i);
    default:
      Tlm_Panic(2, "CopyInstance", "Unknown instance type passed to CopyInstance.\n");
  }
}

struct Instance *ShortCutMakeUniversalInstance(struct TypeDescription *type) {
  if (!GetUniversalFlag(type)) return nullptr;
  return LookupUniversalInstance(GetUniversalTable(), type);
}

struct Instance *CopyFromPrototype(struct TypeDescription *type) {
  struct Instance *proto = LookupPrototype(GetName(type));
  return proto != nullptr ? CopyInstance(proto) : nullptr;
}
