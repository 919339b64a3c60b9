/* Detection of merged parts; see instance_anonmerge.h. */
#include "compiler/instance_anonmerge.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <numeric>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/instance_array.h"
#include "compiler/instance_query.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/numlist.h"
#include "compiler/typedesc.h"
#include "utilities/pool.h"
#include "utilities/print.h"
#include "utilities/ptrhash.h"

/* One record per marked instance, lent to it as its interface pointer. */
struct AnonMergeIP {
  gl_list_t merges;       /* entries (lists of paths), or NULL */
  int number;             /* record number, postfix order from 1 */
  int shared;             /* shared number, 0 when not shared */
  Numlist_p subgraph;     /* record numbers at and below the instance */
  Numlist_p shared_set;   /* shared numbers at and below the instance */
  Numlist_p parents;      /* own record number and the marked non-alias parents' */
  std::vector<int> early; /* parent record numbers while the records are made */
};

struct AnonMergeData {
  struct Instance *root;          /* the tree */
  gl_list_t saved;                /* instances with their own interface pointers */
  std::vector<AnonMergeIP> ips;   /* the records, by record number - 1 */
  std::vector<int> shared_to_rec; /* shared number -> record number */
  Numlist_p scratch1;             /* scratch lists of the unions */
  Numlist_p scratch2;             /* ... */
  Numlist_p inside;               /* parents of one shared instance inside one owner */
  std::vector<std::vector<int>>
      by_shared;                        /* shared number -> candidate child positions */
  std::vector<std::vector<int>> by_rec; /* record number -> candidate child positions */
  std::vector<int> route;               /* union-find over child positions */
  std::vector<int> lowest;              /* per route root: its lowest position, or 0 */
  size_t next_record = 0;               /* records handed out so far */
  pool_store_t elements;                /* the detection's element pool */
};

namespace {

bool g_marks_current = false; /* a detection is current */

/* ---- Counting ---- */

struct CountRecord {
  struct TypeDescription *type; /* the formal type */
  int level;                    /* array level, INT_MAX for other kinds */
  struct Instance *single;      /* the only instance seen, NULL after two */
  CountRecord *next;            /* next of the chain */
};

struct Counting {
  std::vector<CountRecord *> chains = std::vector<CountRecord *>(1024, nullptr);
  unsigned long visited = 0; /* instances the counting walk reached */
  unsigned long marked = 0;
  int nshared = 0;
  unsigned long widest = 0; /* most children of one instance */
};

int LevelKey(struct Instance *i) {
  return InstKindIsArray(i->t) ? InstanceArrayLevel(i) : INT_MAX;
}

bool HasKids(struct Instance *i) { return (i->t & ICHILD) != 0; }

/* Whether child slot c of i is an alias slot (models only). */
bool AliasSlot(struct Instance *i, unsigned long c) {
  return i->t == MODEL_INST && ChildListIsAlias(GetChildList(InstanceTypeDesc(i)), c);
}

void LowerLeaf(struct Instance *leaf) { DecrementTmpNum(leaf); }

void CountOne(struct Instance *i, void *data) {
  Counting *cnt = static_cast<Counting *>(data);
  cnt->visited++;
  SetAnonFlags(i, 0);
  SetTmpNum(i, 0);
  struct TypeDescription *type = InstanceTypeDesc(i);
  int level = LevelKey(i);
  unsigned long b = ptr_bucket_1024(GetName(type));
  CountRecord *r = cnt->chains[b];
  while (r != nullptr && !(r->type == type && r->level == level)) r = r->next;
  if (r != nullptr) {
    r->single = nullptr;
  } else {
    cnt->chains[b] = new CountRecord{type, level, i, cnt->chains[b]};
  }
  if (!HasKids(i)) return;
  unsigned long n = NumberChildren(i);
  if (n > cnt->widest) cnt->widest = n;
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = InstanceChild(i, c);
    if (child == nullptr || IsIgnorableInstance(child)) continue;
    if (!AliasSlot(i, c)) {
      IncrementTmpNum(child);
    } else if (InstKindIsArray(child->t)) {
      ArrayVisitLocalLeaves(child, LowerLeaf);
    }
  }
}

void NumberOne(struct Instance *i, Counting *cnt) {
  if (GetTmpNum(i) >= 2) {
    SetTmpNum(i, ++cnt->nshared);
    SetAnonFlags(i, GetAnonFlags(i) | ANON_MARKED);
    cnt->marked++;
    return;
  }
  SetTmpNum(i, 0);
  if (HasKids(i)) {
    SetAnonFlags(i, GetAnonFlags(i) | ANON_MARKED);
    cnt->marked++;
  }
}

/* ---- Records ---- */

AnonMergeIP *Rec(struct Instance *i) {
  return static_cast<AnonMergeIP *>(GetInterfacePtr(i));
}
bool Marked(struct Instance *i) { return (GetAnonFlags(i) & ANON_MARKED) != 0; }

/* Appends the union of the sets of the children and the extra numbers
 * to a new compact list. */
Numlist_p Union(AnonMergeData *md, gl_list_t sets, const std::vector<int> &extra) {
  Numlist_p own = NumpairExpandableList(nullptr, 4);
  for (int v : extra) NumpairAppendList(own, v);
  gl_append(sets, own);
  Numlist_p u = NumpairCombineLists(sets, md->scratch1, md->scratch2);
  NumpairDestroyList(own);
  return u;
}

/* The numbering and the record of one instance, in one postfix walk: an
 * instance's number and flags depend only on its own count, and its record
 * only on its own number and its children's records. */
struct RecordWalk {
  AnonMergeData *md;
  Counting *cnt;
};

InterfacePtr MakeRecord(struct Instance *i, void *user) {
  RecordWalk *rw = static_cast<RecordWalk *>(user);
  NumberOne(i, rw->cnt);
  if (!Marked(i)) return nullptr;
  AnonMergeData *md = rw->md;
  /* the records never move: ips is reserved for every instance reached */
  if (md->ips.size() >= md->ips.capacity())
    Tlm_Panic(2, "AMGetIP", "Too many ips requested");
  md->ips.emplace_back();
  AnonMergeIP *ip = &md->ips.back();
  md->next_record++;
  ip->number = static_cast<int>(md->next_record);
  ip->shared = GetTmpNum(i);
  SetTmpNum(i, 0);
  ip->early.push_back(ip->number);
  gl_list_t shared_sets = gl_create(4);
  gl_list_t subgraphs = gl_create(4);
  std::vector<int> shared_extra;
  std::vector<int> sub_extra{ip->number};
  if (ip->shared != 0) shared_extra.push_back(ip->shared);
  if (HasKids(i)) {
    unsigned long n = NumberChildren(i);
    for (unsigned long c = 1; c <= n; c++) {
      struct Instance *child = InstanceChild(i, c);
      if (child == nullptr || !Marked(child)) continue;
      AnonMergeIP *cr = Rec(child);
      if (!AliasSlot(i, c) && cr->early.back() != ip->number)
        cr->early.push_back(ip->number);
      if (cr->shared_set != nullptr) gl_append(shared_sets, cr->shared_set);
      if (cr->shared != 0) shared_extra.push_back(cr->shared);
      if (cr->subgraph != nullptr) gl_append(subgraphs, cr->subgraph);
      sub_extra.push_back(cr->number);
    }
  }
  ip->shared_set = shared_extra.empty() && gl_length(shared_sets) == 0
                       ? nullptr
                       : Union(md, shared_sets, shared_extra);
  ip->subgraph = Union(md, subgraphs, sub_extra);
  gl_destroy(shared_sets);
  gl_destroy(subgraphs);
  return ip;
}

/* ---- Merge lists ---- */

int Find(std::vector<int> &route, int x) {
  while (route[x] != x) {
    route[x] = route[route[x]];
    x = route[x];
  }
  return x;
}

/* The path from owner through child position first down to the instance
 * whose shared number is v. */
gl_list_t MakePath(struct Instance *owner, unsigned long first, int v) {
  gl_list_t path = gl_create(4);
  gl_append(path, reinterpret_cast<void *>(first));
  struct Instance *at = InstanceChild(owner, first);
  while (Rec(at)->shared != v) {
    unsigned long n = NumberChildren(at);
    unsigned long step = 0;
    for (unsigned long c = 1; c <= n && step == 0; c++) {
      struct Instance *child = InstanceChild(at, c);
      if (child == nullptr || !Marked(child) || AliasSlot(at, c)) continue;
      if (NumpairNumberInList(Rec(child)->shared_set, v)) step = c;
    }
    if (step == 0) Tlm_Panic(2, "AnonMergeDetect", "A path lost its shared instance.");
    gl_append(path, reinterpret_cast<void *>(step));
    at = InstanceChild(at, step);
  }
  return path;
}

struct IndexOf {
  std::vector<int> *touched;
  std::vector<std::vector<int>> *table;
  int position;
};
void IndexMember(int member, void *data) {
  IndexOf *ix = static_cast<IndexOf *>(data);
  std::vector<int> &slot = (*ix->table)[member];
  if (slot.empty()) ix->touched->push_back(member);
  slot.push_back(ix->position);
}

struct InsideParents {
  AnonMergeData *md;
  int below;                 /* record number of the shared instance */
  std::vector<int> *holders; /* candidate positions holding v */
};
void JoinHolders(int x, void *data) {
  InsideParents *ip = static_cast<InsideParents *>(data);
  if (x <= ip->below) return;
  const std::vector<int> &holders = ip->md->by_rec[x];
  if (holders.size() < 2) return;
  int root = Find(ip->md->route, holders[0]);
  for (size_t k = 1; k < holders.size(); k++) {
    int r = Find(ip->md->route, holders[k]);
    if (r != root) ip->md->route[r] = root;
  }
}

void MergeListOf(struct Instance *i, void *data) {
  AnonMergeData *md = static_cast<AnonMergeData *>(data);
  if (!Marked(i) || GetAnonFlags(i) == (ANON_MARKED | ANON_SINGLE)) return;
  AnonMergeIP *ip = Rec(i);
  /* 1. the record of the shared instance, found by its shared number */
  if (ip->shared != 0) md->shared_to_rec[ip->shared] = ip->number;
  /* 2. only a model or array of two children or more with shared parts below has merges
   */
  if (!HasKids(i) || NumberChildren(i) < 2 || NumpairListLength(ip->shared_set) == 0)
    return;
  /* 3. the candidates, indexed by shared number and by record number */
  unsigned long n = NumberChildren(i);
  std::vector<int> touched_shared, touched_rec;
  int candidates = 0;
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = InstanceChild(i, c);
    if (child == nullptr || !Marked(child) || AliasSlot(i, c)) continue;
    AnonMergeIP *cr = Rec(child);
    if (NumpairListLength(cr->shared_set) == 0) continue;
    candidates++;
    IndexOf bs{&touched_shared, &md->by_shared, static_cast<int>(c)};
    NumpairListIterate(cr->shared_set, IndexMember, &bs);
    IndexOf br{&touched_rec, &md->by_rec, static_cast<int>(c)};
    NumpairListIterate(cr->subgraph, IndexMember, &br);
  }
  /* 4. each shared number below, largest first */
  if (candidates >= 2) {
    int hint = -1;
    for (int v = NumpairPrevNumber(ip->shared_set, 0, &hint); v > 0;
         v = NumpairPrevNumber(ip->shared_set, v, &hint)) {
      if (v == ip->shared) continue;
      std::vector<int> &holders = md->by_shared[v];
      if (holders.size() < 2) continue;
      AnonMergeIP *vr = &md->ips[md->shared_to_rec[v] - 1];
      NumpairCalcIntersection(ip->subgraph, vr->parents, md->inside);
      for (int h : holders) md->route[h] = h;
      InsideParents join{md, vr->number, &holders};
      NumpairListIterate(md->inside, JoinHolders, &join);
      /* the representatives: the lowest position of each route, in order
       * (the holders are in increasing position, so the first met) */
      std::vector<int> reps;
      for (int h : holders) {
        int r = Find(md->route, h);
        if (md->lowest[r] == 0) {
          md->lowest[r] = h;
          reps.push_back(h);
        }
      }
      for (int h : holders) md->lowest[Find(md->route, h)] = 0;
      std::sort(reps.begin(), reps.end());
      if (reps.size() < 2) continue;
      gl_list_t entry = gl_create(reps.size());
      for (int r : reps) gl_append(entry, MakePath(i, static_cast<unsigned long>(r), v));
      if (ip->merges == nullptr) ip->merges = gl_create(2);
      gl_append(ip->merges, entry);
    }
  }
  for (int v : touched_shared) md->by_shared[v].clear();
  for (int r : touched_rec) md->by_rec[r].clear();
}

void DestroyMerges(gl_list_t merges) {
  for (unsigned long e = 1; e <= gl_length(merges); e++) {
    gl_list_t entry = static_cast<gl_list_t>(gl_fetch(merges, e));
    for (unsigned long p = 1; p <= gl_length(entry); p++) {
      gl_destroy(static_cast<gl_list_t>(gl_fetch(entry, p)));
    }
    gl_destroy(entry);
  }
  if (merges != nullptr) gl_destroy(merges);
}

}  // namespace

int IsIgnorableInstance(struct Instance *i) {
  unsigned int k = i->t;
  if (k >= IERRINST) Tlm_Panic(2, "IsIgnorableInstance", "Called with bad instance");
  if (InstKindIsFundamental(k) || InstKindIsConstant(k) || k == REL_INST ||
      k == LREL_INST || k == WHEN_INST || k == DUMMY_INST) {
    return 1;
  }
  if (!InstKindIsArray(k)) return 0;
  unsigned int ek = GetBaseType(GetArrayBaseType(InstanceTypeDesc(i)));
  if ((ek & 0x800) != 0 || ek >= 0x20000) {
    Tlm_Panic(2, "IsIgnorableInstance", "Called with bad array instance");
  }
  return (ek & (TK_SET | TK_CONSTANT | TK_EQN | TK_DUMMY)) != 0;
}

namespace {

/* The merge list of one instance, then the caller's call on it. */
struct MergeWalk {
  AnonMergeData *md;
  VisitInstanceDataProc each;
  void *data;
};

void MergeListAndEach(struct Instance *i, void *user) {
  MergeWalk *mw = static_cast<MergeWalk *>(user);
  MergeListOf(i, mw->md);
  if (mw->each != nullptr) mw->each(i, mw->data);
}

}  // namespace

struct AnonMergeData *Tlm_AnonMergeMarkIP(struct Instance *root,
                                          VisitInstanceDataProc each, void *data) {
  /* 1. the marks are not in use already */
  if (g_marks_current) Tlm_Panic(2, "Tlm_AnonMergeMarkIP", "Called with marks current");
  g_marks_current = true;
  Counting cnt;
  /* 2. counting */
  VisitInstanceTreeWithData(root, CountOne, VISIT_POSTFIX, 0, &cnt);
  /* 3. the only instances of their formal types are never shared */
  for (CountRecord *&head : cnt.chains) {
    while (head != nullptr) {
      CountRecord *r = head;
      head = r->next;
      if (r->single != nullptr) {
        SetAnonFlags(r->single, ANON_SINGLE);
        SetTmpNum(r->single, 0);
      }
      delete r;
    }
  }
  /* 4. numbering and records, in one walk */
  AnonMergeData *md = new AnonMergeData;
  md->root = root;
  md->ips.reserve(cnt.visited);
  md->scratch1 = NumpairExpandableList(nullptr, 16);
  md->scratch2 = NumpairExpandableList(nullptr, 16);
  md->inside = NumpairExpandableList(nullptr, 16);
  if (md->scratch1 == nullptr || md->scratch2 == nullptr || md->inside == nullptr) {
    Tlm_Panic(2, "AMIPDInit", "Insufficent memory for scratch lists.");
  }
  RecordWalk rw{md, &cnt};
  md->saved = PushInterfacePtrs(root, MakeRecord, cnt.visited, VISIT_POSTFIX, &rw);
  /* 5. set-up */
  md->shared_to_rec.assign(static_cast<size_t>(cnt.nshared) + 1, 0);
  md->by_shared.resize(static_cast<size_t>(cnt.nshared) + 1);
  md->by_rec.resize(cnt.marked + 1);
  md->elements = nullptr;
  pool_init_module_store(&md->elements, "InitSgeltPool", 2, 504, 8, 1, 50);
  for (AnonMergeIP &ip : md->ips) {
    Numlist_p l = NumpairExpandableList(nullptr, static_cast<int>(ip.early.size()) + 2);
    for (int p : ip.early) NumpairAppendList(l, p);
    ip.parents = NumpairCopyList(l);
    NumpairDestroyList(l);
    ip.early.clear();
    ip.early.shrink_to_fit();
  }
  /* 6. merge lists, with the route table sized by the widest instance
   * (counted in step 2), and the caller's call on each instance */
  md->route.resize(cnt.widest + 1 > 2 ? cnt.widest + 1 : 2);
  md->lowest.resize(md->route.size(), 0);
  MergeWalk mw{md, each, data};
  VisitInstanceTreeWithData(root, MergeListAndEach, VISIT_POSTFIX, 0, &mw);
  /* 7. the records, for the caller to release */
  return md;
}

void Tlm_AnonMergeUnmarkIP(struct AnonMergeData *md) {
  if (!g_marks_current)
    Tlm_Panic(2, "Tlm_AnonMergeUnmarkIP", "Called without marks current");
  for (AnonMergeIP &ip : md->ips) {
    DestroyMerges(ip.merges);
    NumpairDestroyList(ip.subgraph);
    NumpairDestroyList(ip.parents);
    NumpairDestroyList(ip.shared_set);
  }
  PopInterfacePtrs(md->saved, nullptr, nullptr);
  NumpairDestroyList(md->scratch1);
  NumpairDestroyList(md->scratch2);
  NumpairDestroyList(md->inside);
  pool_destroy_module_store(&md->elements);
  delete md;
  g_marks_current = false;
}

namespace {

int CmpCounts(unsigned long a, unsigned long b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int Tlm_AnonMergeCmpInstances(struct Instance *i1, struct Instance *i2) {
  if (GetAnonFlags(i1) == (ANON_MARKED | ANON_SINGLE)) return 0;
  if (!Marked(i1) || !Marked(i2) || Rec(i1) == nullptr || Rec(i2) == nullptr) return 2;
  gl_list_t m1 = Rec(i1)->merges;
  gl_list_t m2 = Rec(i2)->merges;
  if (m1 == m2) return 0;
  if (m1 == nullptr) return -1;
  if (m2 == nullptr) return 1;
  if (int c = CmpCounts(gl_length(m1), gl_length(m2))) return c;
  for (unsigned long e = 1; e <= gl_length(m1); e++) {
    gl_list_t e1 = static_cast<gl_list_t>(gl_fetch(m1, e));
    gl_list_t e2 = static_cast<gl_list_t>(gl_fetch(m2, e));
    if (int c = CmpCounts(gl_length(e1), gl_length(e2))) return c;
  }
  for (unsigned long e = 1; e <= gl_length(m1); e++) {
    gl_list_t e1 = static_cast<gl_list_t>(gl_fetch(m1, e));
    gl_list_t e2 = static_cast<gl_list_t>(gl_fetch(m2, e));
    for (unsigned long p = 1; p <= gl_length(e1); p++) {
      if (int c = CmpCounts(gl_length(static_cast<gl_list_t>(gl_fetch(e1, p))),
                            gl_length(static_cast<gl_list_t>(gl_fetch(e2, p))))) {
        return c;
      }
    }
  }
  for (unsigned long e = 1; e <= gl_length(m1); e++) {
    gl_list_t e1 = static_cast<gl_list_t>(gl_fetch(m1, e));
    gl_list_t e2 = static_cast<gl_list_t>(gl_fetch(m2, e));
    for (unsigned long p = 1; p <= gl_length(e1); p++) {
      int c = gl_compare_ptrs(static_cast<gl_list_t>(gl_fetch(e1, p)),
                              static_cast<gl_list_t>(gl_fetch(e2, p)));
      if (c != 0) return c < 0 ? -1 : 1;
    }
  }
  return 0;
}

namespace {

void WritePath(FILE *stream, struct Instance *owner, gl_list_t path) {
  struct Instance *at = owner;
  for (unsigned long s = 1; s <= gl_length(path); s++) {
    unsigned long c = reinterpret_cast<unsigned long>(gl_fetch(path, s));
    struct InstanceNamePart name = ChildName(at, c);
    switch (name.t) {
      case IntArrayIndex:
        Tlm_FPrintf(stream, "[%ld]", name.u.index);
        break;
      case StrArrayIndex:
        Tlm_FPrintf(stream, "['%s']", name.u.name);
        break;
      default:
        Tlm_FPrintf(stream, "%s%s", s == 1 ? "" : ".", name.u.name);
        break;
    }
    at = InstanceChild(at, c);
  }
}

}  // namespace

void Tlm_AnonMergeWriteList(FILE *stream, struct Instance *i) {
  if (!g_marks_current) {
    Tlm_Panic(2, "Tlm_AnonMergeWriteList", "Called without marks current");
  }
  if (!HasKids(i)) {
    Tlm_FPrintf(stream, "NONE\n");
    return;
  }
  if (!Marked(i) || Rec(i) == nullptr) return;
  gl_list_t merges = Rec(i)->merges;
  for (unsigned long e = 1; e <= gl_length(merges); e++) {
    gl_list_t entry = static_cast<gl_list_t>(gl_fetch(merges, e));
    Tlm_FPrintf(stream, "%lu ALTERNATE PATHS to ", gl_length(entry));
    WritePath(stream, i, static_cast<gl_list_t>(gl_fetch(entry, 1)));
    Tlm_FPrintf(stream, " //\n");
    for (unsigned long p = 1; p <= gl_length(entry); p++) {
      WritePath(stream, i, static_cast<gl_list_t>(gl_fetch(entry, p)));
      Tlm_FPrintf(stream, "\n");
    }
  }
}
