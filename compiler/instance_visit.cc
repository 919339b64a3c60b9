/* Visitors of the instance tree. One depth-first walk on an explicit stack
 * serves every visitor: gate on the visit number, prefix call, children in
 * index order, postfix call. No walk uses C stack in proportion to the
 * depth of the tree. */
#include "compiler/instance_visit.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "compiler/instance_fields.h"
#include "compiler/instance_query.h"
#include "compiler/instance_write.h"
#include "utilities/print.h"

unsigned int g_visit_counter = 0;

using namespace instance_fields;

int CheckVisitNumber(struct Instance *i) {
  unsigned int k = i->t;
  if (InstKindIsBad(k)) {
    Tlm_FPrintf(g_error_stream, "CheckVisitNumber called with bad instance\n");
    return 0;
  }
  if (InstKindIsFundamental(k)) return 1;
  if (k == SIM_INST) return 0;
  int *v = VisitField(i);
  if (v == nullptr) {
    Tlm_Panic(2, "VisitInstanceTree",
              "VisitInstanceTree: Instance tree contains illegal instance.");
  }
  if (static_cast<unsigned int>(*v) < g_visit_counter) {
    *v = static_cast<int>(g_visit_counter);
    return 1;
  }
  return 0;
}

namespace {

/* How a walk goes on at an instance it reaches. */
enum class Reached {
  kSkip,   /* passed over: handled earlier in this pass, or a simulation */
  kLeaf,   /* processed without going into its children */
  kDescend /* processed, children next */
};

/* An instance whose children are being walked. */
struct WalkFrame {
  struct Instance *x;
  struct Instance *parent; /* the instance it was reached from, NULL at the top */
  unsigned long index;     /* its position there, 0 at the top */
  unsigned long next;      /* the child to take next, 1-based */
  unsigned long n;         /* the children to go through */
  unsigned int missing;    /* NULL children met */
};

/* Children of an instance, for the downward walks. */
struct Downward {
  static unsigned long Count(struct Instance *x) { return NumberChildren(x); }
  static struct Instance *At(struct Instance *x, unsigned long c) {
    return InstanceChild(x, c);
  }
};

/* The depth-first walk every visitor runs, with the instances being
 * walked on a stack of its own. The visitor v gives Count and At (the
 * links to follow), Open(x, depth) (the gate and the prefix work), Null(f)
 * for a NULL link, Step(f, c, depth) before link c of f is followed, and
 * Close(f, depth) after an opened instance's links (also for a leaf). */
template <typename V>
void DepthFirst(struct Instance *root, V &v) {
  std::vector<WalkFrame> frames;
  auto reach = [&](struct Instance *x, struct Instance *parent, unsigned long index) {
    int depth = static_cast<int>(frames.size());
    switch (v.Open(x, depth)) {
      case Reached::kSkip:
        return;
      case Reached::kLeaf:
        v.Close(WalkFrame{x, parent, index, 1, 0, 0}, depth);
        return;
      case Reached::kDescend:
        frames.push_back(WalkFrame{x, parent, index, 1, V::Count(x), 0});
        return;
    }
  };
  reach(root, nullptr, 0);
  while (!frames.empty()) {
    WalkFrame &f = frames.back();
    if (f.next <= f.n) {
      unsigned long c = f.next++;
      struct Instance *next = V::At(f.x, c);
      if (next == nullptr) {
        f.missing++;
        v.Null(f);
        continue;
      }
      v.Step(f, c, static_cast<int>(frames.size()) - 1);
      struct Instance *x = f.x; /* f may move once reach pushes */
      reach(next, x, c);
      continue;
    }
    WalkFrame done = f;
    frames.pop_back();
    v.Close(done, static_cast<int>(frames.size()));
  }
}

/* What a walk does with NULL children: skips them, reports each one, or
 * counts them and names the instance after its children. */
enum class NullChildren { kSkip, kReport, kCount };

/* The common downward visit; Call is invoked as call(instance). */
template <typename Call>
struct TreeWalk : Downward {
  Call &call;
  int order;
  int all_kinds;
  NullChildren nulls;

  Reached Open(struct Instance *x, int) {
    if (!CheckVisitNumber(x)) return Reached::kSkip;
    if (order == VISIT_PREFIX) call(x);
    return all_kinds || (x->t & ICHILD) != 0 ? Reached::kDescend : Reached::kLeaf;
  }
  void Null(const WalkFrame &) {
    if (nulls == NullChildren::kReport)
      Tlm_FPrintf(g_error_stream, "Null instance in tree at ????\n");
  }
  void Step(const WalkFrame &, unsigned long, int) {}
  void Close(const WalkFrame &f, int) {
    if (nulls == NullChildren::kCount && f.missing > 0) {
      Tlm_FPrintf(g_error_stream, "Found %u NULL children of ", f.missing);
      WriteInstanceName(g_error_stream, f.x, nullptr);
      Tlm_FPrintf(g_error_stream, ".\n");
    }
    if (order != VISIT_PREFIX) call(f.x);
  }
};

template <typename Call>
void StartWalk(struct Instance *root, Call call, int order, int all_kinds,
               NullChildren nulls) {
  g_visit_counter++;
  if (root == nullptr) return;
  TreeWalk<Call> w{{}, call, order, all_kinds, nulls};
  DepthFirst(root, w);
}

}  // namespace

void VisitInstanceTree(struct Instance *root, VisitInstanceProc proc, int order,
                       int all_kinds) {
  StartWalk(
      root, [proc](Instance *i) { proc(i); }, order, all_kinds, NullChildren::kSkip);
}

void CheckedVisitInstanceTree(struct Instance *root, VisitInstanceProc proc, int order,
                              int all_kinds) {
  StartWalk(
      root, [proc](Instance *i) { proc(i); }, order, all_kinds, NullChildren::kReport);
}

void SlowVisitInstanceTree(struct Instance *root, VisitInstanceProc proc, int order,
                           int all_kinds) {
  if (root == nullptr) {
    g_visit_counter++;
    Tlm_FPrintf(g_error_stream, "SlowVisitInstanceTree called with NULL.\n");
    return;
  }
  StartWalk(
      root, [proc](Instance *i) { proc(i); }, order, all_kinds, NullChildren::kCount);
}

void VisitInstanceTreeWithData(struct Instance *root, VisitInstanceDataProc proc,
                               int order, int all_kinds, void *data) {
  StartWalk(
      root, [proc, data](Instance *i) { proc(i, data); }, order, all_kinds,
      NullChildren::kSkip);
}

void VisitInstanceTreeWithDataChecked(struct Instance *root, VisitInstanceDataProc proc,
                                      int order, int all_kinds, void *data) {
  StartWalk(
      root, [proc, data](Instance *i) { proc(i, data); }, order, all_kinds,
      NullChildren::kReport);
}

namespace {

struct RevisitWalk : Downward {
  VisitInstanceProc proc;
  RevisitInstanceProc revisit;
  int order;
  int all_kinds;
  int user;
  bool report_null;
  int result;

  Reached Open(struct Instance *x, int) {
    if (!CheckVisitNumber(x)) {
      /* A simulation is never processed, nor revisited. */
      if (x->t != SIM_INST && !InstKindIsBad(x->t)) result = revisit(x, user);
      return Reached::kSkip;
    }
    if (order == VISIT_PREFIX) proc(x);
    return all_kinds || (x->t & ICHILD) != 0 ? Reached::kDescend : Reached::kLeaf;
  }
  void Null(const WalkFrame &) {
    if (report_null) Tlm_FPrintf(g_error_stream, "Null instance in tree at ????\n");
  }
  void Step(const WalkFrame &, unsigned long, int) {}
  void Close(const WalkFrame &f, int) {
    if (order != VISIT_PREFIX) proc(f.x);
  }
};

int StartRevisit(struct Instance *root, VisitInstanceProc proc,
                 RevisitInstanceProc revisit, int order, int all_kinds, int user,
                 bool report_null) {
  RevisitWalk w{{}, proc, revisit, order, all_kinds, user, report_null, 0};
  g_visit_counter++;
  if (root != nullptr) DepthFirst(root, w);
  return w.result;
}

}  // namespace

int VisitInstanceTreeWithRevisit(struct Instance *root, VisitInstanceProc proc,
                                 RevisitInstanceProc revisit, int order, int all_kinds,
                                 int user) {
  return StartRevisit(root, proc, revisit, order, all_kinds, user, false);
}

int VisitInstanceTreeWithRevisitChecked(struct Instance *root, VisitInstanceProc proc,
                                        RevisitInstanceProc revisit, int order,
                                        int all_kinds, int user) {
  return StartRevisit(root, proc, revisit, order, all_kinds, user, true);
}

void SilentVisitInstanceTree(struct Instance *root) {
  StartWalk(
      root, [](Instance *) {}, VISIT_PREFIX, 0, NullChildren::kSkip);
}

namespace {

struct IndexedWalk : Downward {
  IndexedVisitProc proc;
  int order;
  int all_kinds;
  unsigned long **path;
  unsigned long *capacity;
  void *data;

  /* Makes the caller's array hold at least need entries, 20 at a time. */
  void Reserve(unsigned long need) {
    while (*capacity < need) {
      unsigned long grown = *capacity + 20;
      void *p = realloc(*path, grown * sizeof(unsigned long));
      if (p == nullptr) Tlm_Panic(2, "IndexedVisitInstanceTree", "insufficient memory");
      *path = static_cast<unsigned long *>(p);
      *capacity = grown;
    }
  }

  Reached Open(struct Instance *x, int depth) {
    if (!CheckVisitNumber(x)) return Reached::kSkip;
    if (order == VISIT_PREFIX) proc(x, *path, depth, data);
    if (!(all_kinds || (x->t & ICHILD) != 0)) return Reached::kLeaf;
    if (NumberChildren(x) > 0) Reserve(static_cast<unsigned long>(depth) + 1);
    return Reached::kDescend;
  }
  void Null(const WalkFrame &) {}
  void Step(const WalkFrame &, unsigned long c, int depth) { (*path)[depth] = c; }
  void Close(const WalkFrame &f, int depth) {
    if (order != VISIT_PREFIX) proc(f.x, *path, depth, data);
  }
};

}  // namespace

void IndexedVisitInstanceTree(struct Instance *root, IndexedVisitProc proc, int order,
                              int all_kinds, unsigned long **path,
                              unsigned long *capacity, void *data) {
  IndexedWalk w{{}, proc, order, all_kinds, path, capacity, data};
  w.Reserve(20);
  g_visit_counter++;
  if (root != nullptr) DepthFirst(root, w);
}

namespace {

/* The upward walk: each instance, then its parents in parent order. */
struct AncestorWalk {
  VisitInstanceDataProc proc;
  int order;
  void *data;

  static unsigned long Count(struct Instance *x) { return NumberParents(x); }
  static struct Instance *At(struct Instance *x, unsigned long p) {
    return InstanceParent(x, p);
  }
  Reached Open(struct Instance *x, int) {
    if (!CheckVisitNumber(x)) return Reached::kSkip;
    if (order == VISIT_PREFIX) proc(x, data);
    return Reached::kDescend;
  }
  void Null(const WalkFrame &) {}
  void Step(const WalkFrame &, unsigned long, int) {}
  void Close(const WalkFrame &f, int) {
    if (order != VISIT_PREFIX) proc(f.x, data);
  }
};

}  // namespace

void VisitInstanceAncestors(struct Instance *i, VisitInstanceDataProc proc, int order,
                            void *data) {
  AncestorWalk w{proc, order, data};
  g_visit_counter++;
  if (i != nullptr) DepthFirst(i, w);
}

namespace {

/* The two passes of MakeVisitMap: the first (map NULL) counts the entries
 * and marks every reached instance with INT_MAX, the second writes them. */
struct MapWalk : Downward {
  struct VisitMapEntry *map; /* NULL while counting */
  unsigned long n;           /* entries so far */

  void Emit(struct Instance *parent, struct Instance *x, int step, int link,
            unsigned long child) {
    if (map != nullptr) map[n] = VisitMapEntry{parent, x, step, link, child};
    n++;
  }

  /* an instance reached again is only left */
  Reached Open(struct Instance *x, int) {
    return CheckVisitNumber(x) && (x->t & ICHILD) != 0 ? Reached::kDescend
                                                       : Reached::kLeaf;
  }
  void Null(const WalkFrame &) {}
  void Step(const WalkFrame &f, unsigned long c, int) { Emit(f.parent, f.x, 0, -1, c); }
  void Close(const WalkFrame &f, int) {
    struct Instance *x = f.x;
    bool fundamental = InstKindIsFundamental(x->t);
    if (map == nullptr) {
      Emit(f.parent, x, 1, 0, f.index);
      if (!fundamental) SetTmpNum(x, INT_MAX);
    } else {
      Emit(f.parent, x, 1, fundamental ? INT_MAX : GetTmpNum(x), f.index);
      if (!fundamental) SetTmpNum(x, static_cast<int>(n - 1));
    }
  }
};

}  // namespace

struct VisitMapEntry *MakeVisitMap(struct Instance *root, unsigned long *count) {
  MapWalk w{{}, nullptr, 0};
  g_visit_counter++;
  if (root != nullptr) DepthFirst(root, w);
  *count = w.n;
  void *p = malloc((w.n + 1) * sizeof(struct VisitMapEntry));
  if (p == nullptr) return nullptr;
  w.map = static_cast<struct VisitMapEntry *>(p);
  w.n = 0;
  g_visit_counter++;
  if (root != nullptr) DepthFirst(root, w);
  w.map[w.n] = VisitMapEntry{nullptr, nullptr, -1, INT_MAX, 0};
  return w.map;
}
