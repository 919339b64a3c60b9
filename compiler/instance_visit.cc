/* Visitors of the instance tree. One recursive step serves every downward
 * walk: gate on the visit number, prefix call, children in index order,
 * postfix call. */
#include "compiler/instance_visit.h"

#include <climits>
#include <cstdlib>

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

/* What a walk does with NULL children: skips them, reports each one, or
 * counts them and names the instance after its children. */
enum class NullChildren { kSkip, kReport, kCount };

/* One downward walk; Call is invoked as call(instance). */
template <typename Call>
void Walk(struct Instance *x, Call &call, int order, int all_kinds, NullChildren nulls) {
  if (!CheckVisitNumber(x)) return;
  if (order == VISIT_PREFIX) call(x);
  if (all_kinds || (x->t & ICHILD) != 0) {
    unsigned long n = NumberChildren(x);
    unsigned int missing = 0;
    for (unsigned long c = 1; c <= n; c++) {
      struct Instance *child = InstanceChild(x, c);
      if (child == nullptr) {
        if (nulls == NullChildren::kReport)
          Tlm_FPrintf(g_error_stream, "Null instance in tree at ????\n");
        missing++;
        continue;
      }
      Walk(child, call, order, all_kinds, nulls);
    }
    if (nulls == NullChildren::kCount && missing > 0) {
      Tlm_FPrintf(g_error_stream, "Found %u NULL children of ", missing);
      WriteInstanceName(g_error_stream, x, nullptr);
      Tlm_FPrintf(g_error_stream, ".\n");
    }
  }
  if (order != VISIT_PREFIX) call(x);
}

template <typename Call>
void StartWalk(struct Instance *root, Call call, int order, int all_kinds,
               NullChildren nulls) {
  g_visit_counter++;
  if (root != nullptr) Walk(root, call, order, all_kinds, nulls);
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

struct RevisitWalk {
  VisitInstanceProc proc;
  RevisitInstanceProc revisit;
  int order;
  int all_kinds;
  int user;
  bool report_null;
  int result;

  void Step(struct Instance *x) {
    if (!CheckVisitNumber(x)) {
      /* A simulation is never processed, nor revisited. */
      if (x->t != SIM_INST && !InstKindIsBad(x->t)) result = revisit(x, user);
      return;
    }
    if (order == VISIT_PREFIX) proc(x);
    if (all_kinds || (x->t & ICHILD) != 0) {
      unsigned long n = NumberChildren(x);
      for (unsigned long c = 1; c <= n; c++) {
        struct Instance *child = InstanceChild(x, c);
        if (child == nullptr) {
          if (report_null) Tlm_FPrintf(g_error_stream, "Null instance in tree at ????\n");
          continue;
        }
        Step(child);
      }
    }
    if (order != VISIT_PREFIX) proc(x);
  }
};

int StartRevisit(struct Instance *root, VisitInstanceProc proc,
                 RevisitInstanceProc revisit, int order, int all_kinds, int user,
                 bool report_null) {
  RevisitWalk w{proc, revisit, order, all_kinds, user, report_null, 0};
  g_visit_counter++;
  if (root != nullptr) w.Step(root);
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

struct IndexedWalk {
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

  void Step(struct Instance *x, int depth) {
    if (!CheckVisitNumber(x)) return;
    if (order == VISIT_PREFIX) proc(x, *path, depth, data);
    if (all_kinds || (x->t & ICHILD) != 0) {
      unsigned long n = NumberChildren(x);
      if (n > 0) Reserve(static_cast<unsigned long>(depth) + 1);
      for (unsigned long c = 1; c <= n; c++) {
        struct Instance *child = InstanceChild(x, c);
        if (child == nullptr) continue;
        (*path)[depth] = c;
        Step(child, depth + 1);
      }
    }
    if (order != VISIT_PREFIX) proc(x, *path, depth, data);
  }
};

}  // namespace

void IndexedVisitInstanceTree(struct Instance *root, IndexedVisitProc proc, int order,
                              int all_kinds, unsigned long **path,
                              unsigned long *capacity, void *data) {
  IndexedWalk w{proc, order, all_kinds, path, capacity, data};
  w.Reserve(20);
  g_visit_counter++;
  if (root != nullptr) w.Step(root, 0);
}

namespace {
void AncestorStep(struct Instance *x, VisitInstanceDataProc proc, int order, void *data) {
  if (!CheckVisitNumber(x)) return;
  if (order == VISIT_PREFIX) proc(x, data);
  unsigned long n = NumberParents(x);
  for (unsigned long p = 1; p <= n; p++) {
    struct Instance *parent = InstanceParent(x, p);
    if (parent != nullptr) AncestorStep(parent, proc, order, data);
  }
  if (order != VISIT_PREFIX) proc(x, data);
}
}  // namespace

void VisitInstanceAncestors(struct Instance *i, VisitInstanceDataProc proc, int order,
                            void *data) {
  g_visit_counter++;
  if (i != nullptr) AncestorStep(i, proc, order, data);
}

namespace {

/* The two passes of MakeVisitMap: the first (map NULL) counts the entries
 * and marks every reached instance with INT_MAX, the second writes them. */
struct MapWalk {
  struct VisitMapEntry *map; /* NULL while counting */
  unsigned long n;           /* entries so far */

  void Emit(struct Instance *parent, struct Instance *x, int step, int link,
            unsigned long child) {
    if (map != nullptr) map[n] = VisitMapEntry{parent, x, step, link, child};
    n++;
  }

  void Step(struct Instance *parent, struct Instance *x, unsigned long index) {
    if (CheckVisitNumber(x) && (x->t & ICHILD) != 0) {
      unsigned long kids = NumberChildren(x);
      for (unsigned long c = 1; c <= kids; c++) {
        struct Instance *child = InstanceChild(x, c);
        if (child == nullptr) continue;
        Emit(parent, x, 0, -1, c);
        Step(x, child, c);
      }
    }
    bool fundamental = InstKindIsFundamental(x->t);
    if (map == nullptr) {
      Emit(parent, x, 1, 0, index);
      if (!fundamental) SetTmpNum(x, INT_MAX);
    } else {
      Emit(parent, x, 1, fundamental ? INT_MAX : GetTmpNum(x), index);
      if (!fundamental) SetTmpNum(x, static_cast<int>(n - 1));
    }
  }
};

}  // namespace

struct VisitMapEntry *MakeVisitMap(struct Instance *root, unsigned long *count) {
  MapWalk w{nullptr, 0};
  g_visit_counter++;
  if (root != nullptr) w.Step(nullptr, root, 0);
  *count = w.n;
  void *p = malloc((w.n + 1) * sizeof(struct VisitMapEntry));
  if (p == nullptr) return nullptr;
  w.map = static_cast<struct VisitMapEntry *>(p);
  w.n = 0;
  g_visit_counter++;
  if (root != nullptr) w.Step(nullptr, root, 0);
  w.map[w.n] = VisitMapEntry{nullptr, nullptr, -1, INT_MAX, 0};
  return w.map;
}
