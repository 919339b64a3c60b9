/* Merging of instances; see instance_merge.h. */
#include "compiler/instance_merge.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/cmpfunc.h"
#include "compiler/dimen.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_query.h"
#include "compiler/instance_refine.h"
#include "compiler/instance_relink.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/setinst.h"
#include "utilities/print.h"

using namespace instance_fields;

InstanceMergeHook g_instance_merge_hook = nullptr;

namespace {

/* Conflicts met below the top of the MergeInstances call in progress. */
unsigned long g_merge_conflicts = 0;

void Report(const char *msg) { Tlm_FPrintf(g_error_stream, "%s", msg); }

/* "Instance 1 IS_A ..." with the types' names and addresses. */
void ReportTypes(const char *first, struct Instance *i1, struct Instance *i2,
                 const char *closing) {
  Tlm_FPrintf(g_error_stream,
              "%sInstance 1 IS_A %s (ptr=%p)\nInstance 2 IS_A %s (ptr=%p)\n%s", first,
              InstanceType(i1), static_cast<void *>(InstanceTypeDesc(i1)),
              InstanceType(i2), static_cast<void *>(InstanceTypeDesc(i2)), closing);
}

/* "Instance 1 IS_A ..." with the types' names and kinds. */
void ReportKinds(const char *first, struct Instance *i1, struct Instance *i2,
                 const char *closing) {
  Tlm_FPrintf(g_error_stream, "%sInstance 1 IS_A %s(%d)\nInstance 2 IS_A %s(%d)\n%s",
              first, InstanceType(i1), static_cast<int>(i1->t), InstanceType(i2),
              static_cast<int>(i2->t), closing);
}

/* A refusal of two types: the type form, then the explanation of two
 * versions of one type; NULL. */
struct Instance *Unconformable(const char *msg, struct Instance *i1,
                               struct Instance *i2) {
  ReportTypes(msg, i1, i2, "");
  WriteTypeVersionConflict(InstanceTypeDesc(i1), InstanceTypeDesc(i2));
  return nullptr;
}

/* The lower address of two. */
struct Instance *ByAddress(struct Instance *i1, struct Instance *i2) {
  return CmpPtrs(i1, i2) <= 0 ? i1 : i2;
}

/* The survivor of two instances by their types (same type: the lower
 * address; else the one of the more refined type); NULL when unconformable. */
struct Instance *ByType(struct Instance *i1, struct Instance *i2) {
  struct TypeDescription *d1 = InstanceTypeDesc(i1);
  struct TypeDescription *d2 = InstanceTypeDesc(i2);
  if (d1 == d2) return ByAddress(i1, i2);
  const struct TypeDescription *m = MoreRefined(d1, d2);
  if (m == nullptr) return nullptr;
  return m == d1 ? i1 : i2;
}

/* Only models, arrays and simulations hold parts that are instances that
 * can be merged: nothing else can be an ancestor of a merged instance. */
bool HoldsParts(const struct Instance *i) {
  return i->t == MODEL_INST || i->t == SIM_INST || InstKindIsArray(i->t);
}

/* A set of instances: a short vector while small (most walks are a few
 * steps), a hash set once large. */
class InstanceSet {
 public:
  bool Has(struct Instance *i) const {
    if (large_ != nullptr) return large_->count(i) != 0;
    return std::find(small_.begin(), small_.end(), i) != small_.end();
  }
  /* false when i was in already */
  bool Add(struct Instance *i) {
    if (Has(i)) return false;
    if (large_ != nullptr) {
      large_->insert(i);
    } else {
      small_.push_back(i);
      if (small_.size() > 32)
        large_ = std::make_unique<std::unordered_set<struct Instance *>>(small_.begin(),
                                                                         small_.end());
    }
    return true;
  }

 private:
  std::vector<struct Instance *> small_;
  std::unique_ptr<std::unordered_set<struct Instance *>> large_;
};

/* A walk from a set of instances through the parents (up) or through the
 * parts that hold parts (down), one link a step, each instance entered
 * once, looking for another member of the set. */
class NestWalk {
 public:
  NestWalk(bool up, struct Instance *const *members, unsigned long n) : up_(up) {
    for (unsigned long k = 0; k < n; k++) {
      members_.Add(members[k]);
      if (seen_.Add(members[k])) stack_.push_back({members[k], 1});
    }
  }
  /* 1: a member reached from another (one is a part of the other); 0: the
   * walk is over without one; -1: not yet known. */
  int Step() {
    while (!stack_.empty()) {
      Entry &top = stack_.back();
      unsigned long n = up_ ? NumberParents(top.i) : NumberChildren(top.i);
      if (top.next > n) {
        stack_.pop_back();
        continue;
      }
      struct Instance *next =
          up_ ? InstanceParent(top.i, top.next) : InstanceChild(top.i, top.next);
      top.next++;
      if (next == nullptr) return -1;
      if (members_.Has(next)) return 1;
      if (HoldsParts(next) && seen_.Add(next)) stack_.push_back({next, 1});
      return -1;
    }
    return 0;
  }

 private:
  struct Entry {
    struct Instance *i;
    unsigned long next;
  };
  bool up_;
  std::vector<Entry> stack_;
  InstanceSet members_;
  InstanceSet seen_;
};

/* The report of a pair refused because one is a part of the other. */
void ReportNested(struct Instance *i1, struct Instance *i2) {
  ReportTypes("Attempt to merge an instance with one of its own parts.\n", i1, i2,
              "Both instances remain unchanged.\n");
}

/* Whether two parts that are about to be merged while their parents are
 * merged are nested. A part with one parent cannot be: the other would
 * then be an ancestor of that parent, and the parents' merge was refused
 * for less. So only parts held elsewhere too are walked. */
bool ChildrenNested(struct Instance *c1, struct Instance *c2) {
  if (!HoldsParts(c1) || (NumberParents(c1) < 2 && NumberParents(c2) < 2)) return false;
  struct Instance *pair[2] = {c1, c2};
  return InstancesNested(pair, 2) != 0;
}

/* Whether two clique members share a ring: both rings are walked in step,
 * so the cost is at most twice the smaller ring (or the shorter way
 * round when they share one). */
bool SameRing(struct Instance *i1, struct Instance *i2) {
  struct Instance *m1 = i1;
  struct Instance *m2 = i2;
  for (;;) {
    m1 = *CliqueField(m1);
    if (m1 == i2) return true;
    if (m1 == i1 || m1 == nullptr) return false;
    m2 = *CliqueField(m2);
    if (m2 == i1) return true;
    if (m2 == i2 || m2 == nullptr) return false;
  }
}

/* MergeCliques(kept, dropped) followed by dropped's removal from the ring,
 * as its destruction would do, in one step: the rest of dropped's ring
 * joins kept's in the same order, and dropped is left alone, so that its
 * destruction does not walk kept's ring. The walk is of dropped's ring. */
void MergeCliquesDropping(struct Instance *kept, struct Instance *dropped) {
  struct Instance **lk = CliqueField(kept);
  struct Instance **ld = CliqueField(dropped);
  if (lk == nullptr || ld == nullptr || *ld == dropped || *ld == nullptr) return;
  /* one ring already: its destruction takes dropped out */
  if (SameRing(kept, dropped)) return;
  struct Instance *before = dropped;
  while (*CliqueField(before) != dropped) before = *CliqueField(before);
  *CliqueField(before) = *lk;
  *lk = *ld;
  *ld = dropped;
}

void CallMergeHook(struct Instance *kept, struct Instance *dropped) {
  if (g_instance_merge_hook != nullptr) g_instance_merge_hook(kept, dropped);
}

/* Universal-table pairs of a dropped UNIVERSAL instance go to the kept
 * one. */
void HandOverUniversal(struct Instance *kept, struct Instance *dropped) {
  struct TypeDescription *d = InstanceTypeDesc(dropped);
  if (d != nullptr && GetUniversalFlag(d)) {
    ReplaceUniversalInstance(GetUniversalTable(), dropped, kept);
  }
}

/* The depth rule of value kinds: an instance never assigned gives nothing
 * and takes an assigned one's value; otherwise the kept one takes the
 * dropped one's value, count and depth when the dropped one's depth is the
 * smaller (as unsigned numbers: -1, a default or nothing, is the largest),
 * or the depths are equal and the dropped one was set more often. */
void MergeAssignment(struct Instance *kept, struct Instance *dropped) {
  AssignmentFields k{}, d{};
  GetAssignmentFields(kept, &k);
  GetAssignmentFields(dropped, &d);
  if (*d.count == 0) return;
  unsigned int kd = static_cast<unsigned int>(*k.depth);
  unsigned int dd = static_cast<unsigned int>(*d.depth);
  if (*k.count == 0 || dd < kd || (dd == kd && *d.count > *k.count)) {
    CopyAssignedValue(kept, dropped, true, true);
  }
}

/* Pairs the fundamental children of two atoms, relations or logical
 * relations (by position when their numbers agree, else by name) and calls
 * fn on each pair. */
template <typename Fn>
void ForChildPairs(struct Instance *kept, struct Instance *dropped, Fn fn) {
  unsigned long nk = NumberChildren(kept);
  unsigned long nd = NumberChildren(dropped);
  for (unsigned long c = 1; c <= nd; c++) {
    unsigned long pos = c;
    if (nk != nd) {
      struct InstanceNamePart name = ChildName(dropped, c);
      pos = ChildSearch(kept, &name);
      if (pos == 0) continue;
    }
    fn(pos, c);
  }
}

void MergeChildrenValues(struct Instance *kept, struct Instance *dropped) {
  unsigned int k = kept->t;
  if (!InstKindIsAtom(k) && k != REL_INST && k != LREL_INST) {
    Tlm_Panic(2, "MergeChildrenValues", "Wrong type passed to MergeChildrenValues.\n");
  }
  ForChildPairs(kept, dropped, [&](unsigned long pk, unsigned long pd) {
    struct Instance *ck = InstanceChild(kept, pk);
    struct Instance *cd = InstanceChild(dropped, pd);
    if (ck == nullptr || cd == nullptr || ck->t != cd->t) return;
    if (MergeValues(ck, cd) != 0) g_merge_conflicts++;
  });
}

/* Hands the back-reference lists of an atom or constant to the kept one. */
void HandOverReferences(struct Instance *kept, struct Instance *dropped) {
  switch (dropped->t) {
    case REAL_ATOM_INST:
      FixRelations(dropped, kept);
      break;
    case BOOLEAN_ATOM_INST:
      FixLogRelations(dropped, kept);
      FixWhens(dropped, kept);
      break;
    case INTEGER_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      FixWhens(dropped, kept);
      break;
    default:
      break;
  }
}

struct Instance *MergeConstantsOrAtoms(struct Instance *i1, struct Instance *i2) {
  bool constant = InstKindIsConstant(i1->t);
  struct Instance *kept = ByType(i1, i2);
  if (kept == nullptr) {
    return Unconformable(constant ? "Unconformable ARE_THE_SAME of constants.\n"
                                  : "Unconformable ARE_THE_SAME.\n",
                         i1, i2);
  }
  struct Instance *dropped = kept == i1 ? i2 : i1;
  if (MergeValues(kept, dropped) != 0) return nullptr;
  if (!constant) {
    CallMergeHook(kept, dropped);
    MergeChildrenValues(kept, dropped);
  }
  MergeParents(kept, dropped);
  MergeCliquesDropping(kept, dropped);
  HandOverReferences(kept, dropped);
  HandOverUniversal(kept, dropped);
  DestroyInstance(dropped, nullptr);
  return kept;
}

/* Merges or moves each child of dropped into kept (two models). */
void MergeModelChildren(struct Instance *kept, struct Instance *dropped) {
  unsigned long nk = NumberChildren(kept);
  unsigned long nd = NumberChildren(dropped);
  for (unsigned long c = 1; c <= nd; c++) {
    unsigned long pos = c;
    if (nk != nd) {
      struct InstanceNamePart name = ChildName(dropped, c);
      pos = ChildSearch(kept, &name);
      if (pos == 0) continue;
    }
    /* Read both slots now: an earlier merge may have changed them. */
    struct Instance *ck = InstanceChild(kept, pos);
    struct Instance *cd = InstanceChild(dropped, c);
    if (cd == nullptr) continue;
    if (ck != nullptr) {
      if (ck != cd && ChildrenNested(ck, cd)) {
        ReportNested(ck, cd);
        g_merge_conflicts++;
      } else if (RecursiveMergeInstance(ck, cd) == nullptr) {
        g_merge_conflicts++;
      }
      continue;
    }
    StoreChildPtr(kept, pos, cd);
    StoreChildPtr(dropped, c, nullptr);
    unsigned long p = SearchForParent(cd, dropped);
    if (p != 0) DeleteParent(cd, p);
    if (SearchForParent(cd, kept) == 0) AddParent(cd, kept);
  }
}

struct Instance *MergeModels(struct Instance *i1, struct Instance *i2) {
  struct Instance *kept = ByType(i1, i2);
  if (kept == nullptr) return Unconformable("Unconformable ARE_THE_SAME.\n", i1, i2);
  struct Instance *dropped = kept == i1 ? i2 : i1;
  CallMergeHook(kept, dropped);
  FixExternalVars(dropped, kept);
  FixWhens(dropped, kept);
  /* statements executed in either are executed in the survivor */
  struct BitList *kb = InstanceBitList(kept);
  struct BitList *db = InstanceBitList(dropped);
  if (kb != nullptr && db != nullptr) {
    unsigned long n =
        BListLength(db) < BListLength(kb) ? BListLength(db) : BListLength(kb);
    for (unsigned long b = 0; b < n; b++) {
      if (ReadBit(db, b) == 0) ClearBit(kb, b);
    }
  }
  MergeModelChildren(kept, dropped);
  MergeParents(kept, dropped);
  MergeCliquesDropping(kept, dropped);
  HandOverUniversal(kept, dropped);
  DestroyInstance(dropped, nullptr);
  return kept;
}

struct Instance *MergeRelationLike(struct Instance *i1, struct Instance *i2) {
  if (InstanceTypeDesc(i1) != InstanceTypeDesc(i2)) {
    const char *msg = i1->t == REL_INST ? "Unconformable ARE_THE_SAME of relations!\n"
                      : i1->t == LREL_INST
                          ? "Unconformable ARE_THE_SAME of logical relations!\n"
                          : "Unconformable ARE_THE_SAME of whens!\n";
    return Unconformable(msg, i1, i2);
  }
  struct Instance *kept = ByAddress(i1, i2);
  struct Instance *dropped = kept == i1 ? i2 : i1;
  CallMergeHook(kept, dropped);
  if (kept->t != WHEN_INST) MergeChildrenValues(kept, dropped);
  MergeParents(kept, dropped);
  if (kept->t != WHEN_INST) FixLogRelations(dropped, kept);
  FixWhens(dropped, kept);
  DestroyInstance(dropped, nullptr);
  return kept;
}

/* Same subscripts position by position. */
bool SameArrayChildren(struct Instance *a1, struct Instance *a2) {
  gl_list_t l1 = As<ArrayInstance>(a1)->children;
  gl_list_t l2 = As<ArrayInstance>(a2)->children;
  if (gl_length(l1) != gl_length(l2)) return false;
  for (unsigned long n = 1; n <= gl_length(l1); n++) {
    struct ArrayChild *c1 = static_cast<ArrayChild *>(gl_fetch(l1, n));
    struct ArrayChild *c2 = static_cast<ArrayChild *>(gl_fetch(l2, n));
    if (a1->t == ARRAY_INT_INST ? c1->name.index != c2->name.index
                                : c1->name.str != c2->name.str) {
      return false;
    }
  }
  return true;
}

struct Instance *MergeArrays(struct Instance *i1, struct Instance *i2) {
  struct ArrayInstance *a1 = As<ArrayInstance>(i1);
  struct ArrayInstance *a2 = As<ArrayInstance>(i2);
  if (a1->desc != a2->desc || a1->level != a2->level) {
    Report("Unconformable arrays.\n");
    return nullptr;
  }
  bool both = a1->children != nullptr && a2->children != nullptr;
  if (both && !SameArrayChildren(i1, i2)) {
    Report("Arrays have different children.\n");
    return nullptr;
  }
  struct Instance *kept = ByAddress(i1, i2);
  struct Instance *dropped = kept == i1 ? i2 : i1;
  struct ArrayInstance *k = As<ArrayInstance>(kept);
  struct ArrayInstance *d = As<ArrayInstance>(dropped);
  if (both) {
    for (unsigned long n = 1; n <= gl_length(d->children); n++) {
      struct Instance *ck = InstanceChild(kept, n);
      struct Instance *cd = InstanceChild(dropped, n);
      if (ck == nullptr || cd == nullptr) continue;
      if (ck != cd && ChildrenNested(ck, cd)) {
        ReportNested(ck, cd);
        g_merge_conflicts++;
      } else if (RecursiveMergeInstance(ck, cd) == nullptr) {
        g_merge_conflicts++;
      }
    }
  } else if (d->children != nullptr) {
    k->children = d->children;
    d->children = nullptr;
    for (unsigned long n = 1; n <= gl_length(k->children); n++) {
      struct Instance *c = InstanceChild(kept, n);
      if (c == nullptr) continue;
      unsigned long p = SearchForParent(c, dropped);
      if (p != 0) DeleteParent(c, p);
      if (SearchForParent(c, kept) == 0) AddParent(c, kept);
    }
  }
  MergeParents(kept, dropped);
  DestroyInstance(dropped, nullptr);
  return kept;
}

/* Refines the members of i's clique ring whose type i's type refines to
 * i's type; i itself is never replaced. */
void RefineRingTo(struct Instance *i) {
  struct Instance **link = CliqueField(i);
  if (link == nullptr) return;
  struct TypeDescription *d = InstanceTypeDesc(i);
  struct Instance *m = *link;
  while (m != i && m != nullptr) {
    struct TypeDescription *md = InstanceTypeDesc(m);
    if (md != d && MoreRefined(md, d) == d) {
      struct Instance *r = RefineInstance(m, d, nullptr);
      if (r != nullptr) m = r;
    }
    m = *CliqueField(m);
  }
}

/* Refines the rings of i and of every instance below it, each once in the
 * pass, depth first in slot order. The models and arrays whose slots are
 * being gone through are kept on a stack of their own, not the C stack. */
void PostMergeWalk(struct Instance *i, unsigned int pass) {
  struct Frame {
    struct Instance *node;
    unsigned long next; /* the slot to take next, 1-based */
  };
  std::vector<Frame> frames;
  auto reach = [&frames, pass](struct Instance *x) {
    if (x == nullptr || InstKindIsFundamental(x->t)) return;
    if (int *v = VisitField(x)) {
      if (static_cast<unsigned int>(*v) == pass) return;
      *v = static_cast<int>(pass);
    }
    RefineRingTo(x);
    if (x->t == SIM_INST || x->t == MODEL_INST || InstKindIsArray(x->t))
      frames.push_back({x, 1});
  };
  reach(i);
  while (!frames.empty()) {
    Frame &f = frames.back();
    /* the slots are read one by one: a refinement may replace a child */
    if (f.next > NumberChildren(f.node)) {
      frames.pop_back();
      continue;
    }
    reach(InstanceChild(f.node, f.next++));
  }
}

}  // namespace

struct Instance *MergeInstances(struct Instance *i1, struct Instance *i2,
                                unsigned long *conflicts) {
  assert(i1 != nullptr && i2 != nullptr);
  unsigned long saved = g_merge_conflicts;
  g_merge_conflicts = 0;
  struct Instance *result = nullptr;
  /* 1. an instance merged with itself */
  if (i1 == i2) {
    result = i1;
  } else if (i1->t != i2->t) {
    /* 2. different kinds */
    ReportKinds("Attempt to merge very unconformable types.\n", i1, i2,
                "Both instances remain unchanged.\n");
  } else if (i1->t == MODEL_INST && (GetModelParameterCount(InstanceTypeDesc(i1)) != 0 ||
                                     GetModelParameterCount(InstanceTypeDesc(i2)) != 0)) {
    /* 3. parameterised models */
    ReportTypes("Attempt to merge parameterized types.\n", i1, i2,
                "Both instances remain unchanged.\n");
  } else if (MoreRefined(InstanceTypeDesc(i1), InstanceTypeDesc(i2)) != nullptr ||
             InstanceTypeDesc(i1) == InstanceTypeDesc(i2)) {
    /* 4. An instance tree has no cycles: a pair of which one is a part of
     * the other would put the survivor below itself. */
    struct Instance *pair[2] = {i1, i2};
    if (InstancesNested(pair, 2)) {
      ReportNested(i1, i2);
    } else {
      result = RecursiveMergeInstance(i1, i2);
    }
  } else {
    /* 5. types that do not conform */
    ReportTypes("Attempt to merge unconformable types.\n", i1, i2, "");
    WriteTypeVersionConflict(InstanceTypeDesc(i1), InstanceTypeDesc(i2));
    Report("Both instances remain unchanged.\n");
  }
  if (conflicts != nullptr) *conflicts = g_merge_conflicts;
  g_merge_conflicts = saved;
  return result;
}

int InstancesNested(struct Instance *const *list, unsigned long n) {
  bool any = false;
  for (unsigned long k = 0; k < n && !any; k++) any = HoldsParts(list[k]);
  if (!any) return 0;
  /* Either walk alone answers; the two in step cost at most twice the
   * cheaper one, so a part with many parents or a model with many parts
   * is not walked whole when the other side is small. */
  NestWalk up(true, list, n);
  NestWalk down(false, list, n);
  for (;;) {
    int r = up.Step();
    if (r >= 0) return r;
    r = down.Step();
    if (r >= 0) return r;
  }
}

struct Instance *RecursiveMergeInstance(struct Instance *i1, struct Instance *i2) {
  if (i1 == i2) return i1;
  if (i1->t != i2->t) {
    Report("Attempt to merge unconformable types in children.\n");
    return nullptr;
  }
  unsigned int k = i1->t;
  if (InstKindIsFundamental(k)) {
    Report("Attempt to merge fundamental instance type.\n");
    Report("This operation is not allowed.\n");
    return nullptr;
  }
  if (InstKindIsConstant(k) || InstKindIsAtom(k)) return MergeConstantsOrAtoms(i1, i2);
  if (InstKindIsArray(k)) return MergeArrays(i1, i2);
  if (k == MODEL_INST) return MergeModels(i1, i2);
  if (k == REL_INST || k == LREL_INST || k == WHEN_INST) return MergeRelationLike(i1, i2);
  Tlm_Panic(2, nullptr, "Unknown instance type passed to RecursiveMergeInstance.\n");
}

void PostMergeRefineCliques(struct Instance *i) {
  if (i == nullptr) return;
  /* A pass of our own: a nested visitor may raise the counter meanwhile,
   * and the marks compare with this pass only. */
  unsigned int pass = ++g_visit_counter;
  PostMergeWalk(i, pass);
}

void MergeCliques(struct Instance *i1, struct Instance *i2) {
  struct Instance **l1 = CliqueField(i1);
  struct Instance **l2 = CliqueField(i2);
  if (l1 == nullptr || l2 == nullptr) return;
  if (i1 == i2 || SameRing(i1, i2)) return;
  struct Instance *next1 = *l1;
  *l1 = *l2;
  *l2 = next1;
}

namespace {

int MergeRealDims(struct Instance *kept, struct Instance *dropped) {
  const Dimensions **kd = RealDimsField(kept);
  const Dimensions *d = CheckDimensionsMatch(*kd, *RealDimsField(dropped));
  if (d == nullptr) {
    Report("Dimensional mismatch.\n");
    return 1;
  }
  *kd = d;
  return 0;
}

int MergeSymbols(Symbol *kept, Symbol *dropped) {
  if (*dropped == nullptr) return 0;
  if (*kept == nullptr) {
    *kept = *dropped;
    return 0;
  }
  return *kept != *dropped;
}

int MergeSets(struct Instance *kept, struct Instance *dropped) {
  struct SetInstValue **k = SetField(kept);
  struct SetInstValue **d = SetField(dropped);
  if (*d == nullptr) return 0;
  if (*k == nullptr) {
    *k = *d;
    *d = nullptr;
    return 0;
  }
  if (SetsEqual(*k, *d)) return 0;
  if (kept->t == SET_ATOM_INST) {
    Report("Set value mismatch.\n  ");
    WriteInstanceName(g_error_stream, kept, nullptr);
    Report(" = \n  ");
    WriteAtomValue(g_error_stream, kept);
    Report("\n  ");
    WriteInstanceName(g_error_stream, dropped, nullptr);
    Report(" = \n  ");
    WriteAtomValue(g_error_stream, dropped);
    Report("\n");
  }
  return 1;
}

bool ConstAssigned(struct Instance *i) {
  return (As<RealConstantInstance>(i)->vflag & CONST_ASSIGNED) != 0;
}

int MergeRealConstants(struct Instance *kept, struct Instance *dropped) {
  struct RealConstantInstance *k = As<RealConstantInstance>(kept);
  struct RealConstantInstance *d = As<RealConstantInstance>(dropped);
  const Dimensions *dims = CheckDimensionsMatch(k->dimen, d->dimen);
  if (dims == nullptr) {
    Report("Constant dimensional mismatch.\n");
    return 1;
  }
  if (ConstAssigned(kept) && ConstAssigned(dropped) && k->value != d->value) {
    Report("Real constant value mismatch.\n");
    return 1;
  }
  if (!ConstAssigned(kept) && ConstAssigned(dropped)) SetRealAtomValue(kept, d->value, 0);
  if (!IsWild(dims) && dims != k->dimen) SetRealAtomDims(kept, dims);
  return 0;
}

int MergeIntBoolConstants(struct Instance *kept, struct Instance *dropped) {
  if (!ConstAssigned(dropped)) return 0;
  bool boolean = kept->t == BOOLEAN_CONSTANT_INST;
  int dv = boolean ? GetBooleanAtomValue(dropped) : GetIntegerAtomValue(dropped);
  if (ConstAssigned(kept)) {
    int kv = boolean ? GetBooleanAtomValue(kept) : GetIntegerAtomValue(kept);
    if (kv == dv) return 0;
    Report(boolean ? "Boolean constant value mismatch.\n"
                   : "Integer constant value mismatch.\n");
    return 1;
  }
  if (boolean) {
    SetBooleanAtomValue(kept, dv, 0);
  } else {
    SetIntegerAtomValue(kept, dv, 0);
  }
  return 0;
}

int MergeSymbolConstants(struct Instance *kept, struct Instance *dropped) {
  Symbol k = As<SymbolConstantInstance>(kept)->value;
  Symbol d = As<SymbolConstantInstance>(dropped)->value;
  if (d == nullptr) return 0;
  if (k == nullptr) {
    SetSymbolAtomValue(kept, d);
    return 0;
  }
  return k != d;
}

}  // namespace

int MergeValues(struct Instance *kept, struct Instance *dropped) {
  switch (kept->t) {
    case REAL_INST:
    case REAL_ATOM_INST:
      if (MergeRealDims(kept, dropped) != 0) return 1;
      MergeAssignment(kept, dropped);
      return 0;
    case INTEGER_INST:
    case BOOLEAN_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
      MergeAssignment(kept, dropped);
      return 0;
    case SYMBOL_INST:
    case SYMBOL_ATOM_INST:
      return MergeSymbols(SymbolField(kept), SymbolField(dropped));
    case SET_INST:
    case SET_ATOM_INST:
      return MergeSets(kept, dropped);
    case REAL_CONSTANT_INST:
      return MergeRealConstants(kept, dropped);
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
      return MergeIntBoolConstants(kept, dropped);
    case SYMBOL_CONSTANT_INST:
      return MergeSymbolConstants(kept, dropped);
    default:
      Tlm_Panic(2, nullptr, "Error in MergeValues in instance.c. Unknown type.\n");
  }
}

void MergeParents(struct Instance *kept, struct Instance *dropped) {
  unsigned int k = dropped->t;
  if (InstKindIsFundamental(k) || k == DUMMY_INST) {
    Tlm_Panic(2, nullptr, "Shouldn't be called on fundamental/dummy type.\n");
  }
  if (gl_list_t *dl = ParentListField(dropped)) {
    gl_list_t parents = *dl;
    *dl = NewList(2, "MergeParents");
    for (unsigned long p = 1; p <= gl_length(parents); p++) {
      struct Instance *parent = static_cast<Instance *>(gl_fetch(parents, p));
      if (SearchForParent(kept, parent) == 0) AddParent(kept, parent);
      ReplaceChildSlots(parent, dropped, kept);
    }
    if (parents != nullptr) gl_destroy(parents);
    return;
  }
  if (struct Instance **slots = ParentSlots(dropped)) {
    for (int s = 0; s < 2; s++) {
      struct Instance *parent = slots[s];
      if (parent == nullptr) continue;
      ReplaceChildSlots(parent, dropped, kept);
      if (SearchForParent(kept, parent) == 0) AddParent(kept, parent);
    }
    slots[0] = slots[1] = nullptr;
    return;
  }
  Tlm_Panic(2, nullptr, "Unknown instance type passed to MergeParents.\n");
}
