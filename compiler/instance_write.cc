/* Instance writers. Names are built as upward paths (the shortest one) or
 * as downward paths of {instance, child index} records (every name), then
 * spelled into a std::string that each writer hands to its stream, string
 * or list; the names of a whole tree are found in one downward walk and kept
 * as the last step of each instance's name. Every walk keeps a work list of
 * its own, so no writer needs stack in proportion to the depth of a tree. */
#include "compiler/instance_write.h"

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/dimen.h"
#include "compiler/instance_array.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/setinst.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

LogRelDescribeHook g_logrel_describe_hook = nullptr;
WhenWriteHook g_when_write_hook = nullptr;

namespace {

constexpr const char *kNoName = "?????";
constexpr int kColumn = 30; /* width of the name column of descriptions */

/* ---- Spelling ---- */

/* Appends one name part: an identifier (with "." unless it is the first
 * part of the name), an integer or a symbol subscript. */
void AppendPart(std::string *out, const InstanceNamePart &part, bool first) {
  char buf[32];
  switch (part.t) {
    case StrName:
      if (!first) out->push_back('.');
      out->append(part.u.name != nullptr ? part.u.name : "");
      return;
    case IntArrayIndex:
      /* Array keys are 32-bit integers. */
      snprintf(buf, sizeof buf, "[%d]", static_cast<int>(part.u.index));
      out->append(buf);
      return;
    case StrArrayIndex:
      out->append("['");
      out->append(part.u.name != nullptr ? part.u.name : "");
      out->append("']");
      return;
  }
}

/* The name of an upward path (named instance first, top last). */
std::string SpellUpward(const std::vector<Instance *> &path) {
  std::string out;
  for (size_t j = path.size(); j >= 2; j--)
    AppendPart(&out, ParentsName(path[j - 1], path[j - 2]), out.empty());
  return out;
}

/* ---- Ancestors ----
 * The writers of one instance's names look upward. Every walk keeps its own
 * work list, so that no name costs stack in proportion to the depth of the
 * tree, and meets each ancestor once, so that shared parts do not make the
 * cost grow with the number of paths. */

/* An index from instances to numbers: open addressing over a table of a
 * power of two slots, at most half full, so that a walk of a large tree
 * makes no node per instance. */
class InstanceIndex {
 public:
  static constexpr size_t kAbsent = SIZE_MAX;
  /* The number filed for i, kAbsent when none. */
  size_t Find(const Instance *i) const {
    if (keys_.empty()) return kAbsent;
    for (size_t h = Hash(i) & (keys_.size() - 1);; h = (h + 1) & (keys_.size() - 1)) {
      if (keys_[h] == i) return values_[h];
      if (keys_[h] == nullptr) return kAbsent;
    }
  }
  /* The place of i's number, filed with value when i is new (*added then
   * true). The place holds until the next call. */
  size_t *Place(const Instance *i, size_t value, bool *added) {
    if (2 * (count_ + 1) > keys_.size()) Grow();
    size_t h = Hash(i) & (keys_.size() - 1);
    while (keys_[h] != nullptr && keys_[h] != i) h = (h + 1) & (keys_.size() - 1);
    *added = keys_[h] == nullptr;
    if (*added) {
      keys_[h] = i;
      values_[h] = value;
      count_++;
    }
    return &values_[h];
  }

 private:
  static size_t Hash(const Instance *i) {
    uint64_t x = reinterpret_cast<uintptr_t>(i);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }
  void Grow() {
    std::vector<const Instance *> keys(keys_.empty() ? 64 : 2 * keys_.size(), nullptr);
    std::vector<size_t> values(keys.size(), 0);
    for (size_t k = 0; k < keys_.size(); k++) {
      if (keys_[k] == nullptr) continue;
      size_t h = Hash(keys_[k]) & (keys.size() - 1);
      while (keys[h] != nullptr) h = (h + 1) & (keys.size() - 1);
      keys[h] = keys_[k];
      values[h] = values_[k];
    }
    keys_.swap(keys);
    values_.swap(values);
  }
  std::vector<const Instance *> keys_; /* NULL in a free slot */
  std::vector<size_t> values_;         /* beside their keys */
  size_t count_ = 0;                   /* keys filed */
};

/* The ancestors of an instance and the instance itself, each once, every
 * one after all of its parents (roots first). The parents of stop are not
 * followed. A parent met again while its own ancestors are still being
 * gathered (only possible in a tree that holds a cycle) is left out of the
 * order: InOrder tells which instances are in it. */
struct Ancestry {
  std::vector<Instance *> order; /* parents before children */
  InstanceIndex position;        /* index in order, or kGathering */
  static constexpr size_t kGathering = SIZE_MAX - 1;
  bool InOrder(Instance *i) const {
    size_t at = position.Find(i);
    return at != InstanceIndex::kAbsent && at != kGathering;
  }
  size_t At(Instance *i) const { return position.Find(i); }
};

Ancestry GatherAncestors(Instance *i, Instance *stop) {
  struct Frame {
    Instance *inst;     /* the instance whose parents are being gathered */
    unsigned long next; /* the next parent to look at, from 1 */
  };
  Ancestry a;
  std::vector<Frame> work{Frame{i, 1}};
  bool added = false;
  a.position.Place(i, Ancestry::kGathering, &added);
  while (!work.empty()) {
    Frame &f = work.back();
    if (f.inst != stop && f.next <= NumberParents(f.inst)) {
      Instance *p = InstanceParent(f.inst, f.next++);
      a.position.Place(p, Ancestry::kGathering, &added);
      if (added) work.push_back(Frame{p, 1});
      continue;
    }
    *a.position.Place(f.inst, 0, &added) = a.order.size();
    a.order.push_back(f.inst);
    work.pop_back();
  }
  return a;
}

/* The shortest upward path from i to ref (to a root when ref is NULL): of
 * the parents of an instance, the one with the shortest path onwards, and
 * of those the one listed last. False when there is none. */
bool ShortestPath(Instance *i, Instance *ref, std::vector<Instance *> *out) {
  /* 1. a line of single parents needs no bookkeeping */
  out->clear();
  Instance *x = i;
  Instance *behind = i; /* half as fast: meets x only on a cycle */
  while (x != ref && NumberParents(x) == 1) {
    out->push_back(x);
    x = InstanceParent(x, 1);
    if (out->size() % 2 == 0) behind = InstanceParent(behind, 1);
    if (x == behind) return false;
  }
  if (x == ref || (ref == nullptr && NumberParents(x) == 0)) {
    out->push_back(x);
    return true;
  }
  if (NumberParents(x) == 0) return false;
  /* 2. else the length of the shortest path onwards from every ancestor,
   * parents before children */
  constexpr unsigned long kNone = ULONG_MAX;
  Ancestry a = GatherAncestors(i, ref);
  std::vector<unsigned long> onwards(a.order.size(), kNone);
  for (size_t n = 0; n < a.order.size(); n++) {
    Instance *y = a.order[n];
    unsigned long np = NumberParents(y);
    if (y == ref || (ref == nullptr && np == 0)) {
      onwards[n] = 0;
      continue;
    }
    for (unsigned long p = 1; p <= np; p++) {
      Instance *parent = InstanceParent(y, p);
      if (!a.InOrder(parent)) continue;
      unsigned long d = onwards[a.At(parent)];
      if (d != kNone && d + 1 < onwards[n]) onwards[n] = d + 1;
    }
  }
  /* 3. down the shortest lengths from i, the last parent first */
  out->clear();
  x = i;
  if (onwards[a.At(x)] == kNone) return false;
  while (true) {
    out->push_back(x);
    unsigned long d = onwards[a.At(x)];
    if (d == 0) return true;
    Instance *next = nullptr;
    for (unsigned long p = NumberParents(x); p >= 1 && next == nullptr; p--) {
      Instance *parent = InstanceParent(x, p);
      if (a.InOrder(parent) && onwards[a.At(parent)] == d - 1) next = parent;
    }
    /* a length d has a parent of length d - 1 */
    assert(next != nullptr);
    if (next == nullptr) return false;
    x = next;
  }
}

/* The shortest name, or false after "Cannot print name.\n". */
bool ShortestName(Instance *i, Instance *ref, std::string *name) {
  if (i != nullptr && i == ref) {
    Tlm_FPrintf(g_error_stream,
                "WriteInstanceName called with i,ref both pointing to:\n");
    WriteInstanceName(g_error_stream, i, nullptr);
    Tlm_FPrintf(g_error_stream, "\n");
  }
  std::vector<Instance *> path;
  if (i == nullptr || !ShortestPath(i, ref, &path)) {
    Tlm_FPrintf(g_error_stream, "Cannot print name.\n");
    return false;
  }
  *name = SpellUpward(path);
  return true;
}

std::string ShortestNameText(Instance *i, Instance *ref) {
  std::string name;
  return ShortestName(i, ref, &name) ? name : std::string(kNoName);
}

char *HeapCopy(const std::string &s) {
  char *copy = static_cast<char *>(malloc(s.size() + 1));
  if (copy == nullptr) Tlm_Panic(2, "WriteInstanceName", "Unable to allocate a name.\n");
  memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

/* ---- Every name ---- */

struct NameStep {
  Instance *inst;      /* the instance reached */
  unsigned long index; /* its index among the previous one's children; 0 at the root */
};
using NamePath = std::vector<NameStep>;

/* Extends the paths of i's parents to i: each path by the first slot of its
 * last instance that holds i, a new path at the end of the list for each
 * further slot; the paths are taken from the last to the first. */
void ExtendToChild(std::vector<NamePath> *paths, Instance *i) {
  for (size_t j = paths->size(); j >= 1; j--) {
    Instance *parent = (*paths)[j - 1].back().inst;
    unsigned long n = NumberChildren(parent);
    bool first = true;
    for (unsigned long k = 1; k <= n; k++) {
      if (InstanceChild(parent, k) != i) continue;
      if (first) {
        (*paths)[j - 1].push_back(NameStep{i, k});
        first = false;
      } else {
        NamePath copy((*paths)[j - 1].begin(), (*paths)[j - 1].end() - 1);
        copy.push_back(NameStep{i, k});
        paths->push_back(std::move(copy));
      }
    }
  }
}

/* Every downward path from a root to i: a root has the path of itself; any
 * other instance the paths of its parents, the last parent's first, each
 * extended to it. The parents are taken on a work list, so that the depth
 * of the tree costs no stack; a parent that is already on the list (a
 * cycle) adds no path. */
std::vector<NamePath> AllNamePaths(Instance *i) {
  struct Frame {
    Instance *inst;              /* the instance whose paths are being made */
    unsigned long next;          /* the parent to take next, counting down to 1 */
    std::vector<NamePath> paths; /* the paths of the parents taken so far */
  };
  std::vector<Frame> work;
  std::unordered_set<Instance *> on_list{i};
  work.push_back(Frame{i, NumberParents(i), {}});
  while (true) {
    Frame &f = work.back();
    if (f.next >= 1) {
      Instance *p = InstanceParent(f.inst, f.next--);
      if (on_list.insert(p).second) work.push_back(Frame{p, NumberParents(p), {}});
      continue;
    }
    std::vector<NamePath> made = std::move(f.paths);
    if (NumberParents(f.inst) == 0) {
      made.assign(1, NamePath{NameStep{f.inst, 0}});
    } else {
      ExtendToChild(&made, f.inst);
    }
    on_list.erase(f.inst);
    work.pop_back();
    if (work.empty()) return made;
    std::vector<NamePath> &into = work.back().paths;
    for (NamePath &m : made) into.push_back(std::move(m));
  }
}

/* Whether the step from parent to its child k may lie on an IS_A path:
 * steps out of arrays, and out of a simulation (which has no child list of
 * its own), are not tested; any other step goes to an IS_A child. */
bool IsISAStep(Instance *parent, unsigned long k) {
  if (InstKindIsArray(parent->t) || parent->t == SIM_INST) return true;
  unsigned int origin = ChildListOrigin(GetChildList(InstanceTypeDesc(parent)), k);
  return origin == child_isa || origin == child_received_isa;
}

/* Whether every step of the path may lie on an IS_A path. */
bool IsISAPath(const NamePath &path) {
  for (size_t j = 1; j < path.size(); j++)
    if (!IsISAStep(path[j - 1].inst, path[j].index)) return false;
  return true;
}

/* The number of downward paths from roots to i (those through IS_A steps
 * only, when isa_only), counted over the ancestors of i, parents before
 * children, without making the paths. */
unsigned long CountPaths(Instance *i, bool isa_only) {
  Ancestry a = GatherAncestors(i, nullptr);
  std::vector<unsigned long> count(a.order.size(), 0);
  for (size_t n = 0; n < a.order.size(); n++) {
    Instance *y = a.order[n];
    unsigned long np = NumberParents(y);
    if (np == 0) count[n] = 1;
    for (unsigned long p = 1; p <= np; p++) {
      Instance *parent = InstanceParent(y, p);
      if (!a.InOrder(parent)) continue;
      unsigned long through = count[a.At(parent)];
      unsigned long nc = NumberChildren(parent);
      for (unsigned long k = 1; k <= nc; k++) {
        if (InstanceChild(parent, k) == y && (!isa_only || IsISAStep(parent, k)))
          count[n] += through;
      }
    }
  }
  return count[a.At(i)];
}

std::string SpellDownward(const NamePath &path) {
  std::string out;
  for (size_t j = 1; j < path.size(); j++)
    AppendPart(&out, ChildName(path[j - 1].inst, path[j].index), out.empty());
  return out;
}

/* The names of the paths (all, or the IS_A ones). */
std::vector<std::string> PathNames(Instance *i, bool isa_only) {
  std::vector<std::string> names;
  for (const NamePath &p : AllNamePaths(i)) {
    if (isa_only && !IsISAPath(p)) continue;
    names.push_back(p.empty() ? std::string(kNoName) : SpellDownward(p));
  }
  return names;
}

gl_list_t NameList(Instance *i, bool isa_only) {
  std::vector<std::string> names = PathNames(i, isa_only);
  gl_list_t list = gl_create(names.size() > 0 ? names.size() : 1);
  if (list == nullptr) Tlm_Panic(2, "WriteAliases", "Unable to allocate a list.\n");
  for (const std::string &n : names) gl_append(list, HeapCopy(n));
  return list;
}

void WriteNames(FILE *stream, Instance *i, bool isa_only) {
  std::vector<std::string> names = PathNames(i, isa_only);
  Tlm_FPrintf(stream, "Number of names: %lu\n", static_cast<unsigned long>(names.size()));
  for (const std::string &n : names) Tlm_FPrintf(stream, "%s\n", n.c_str());
}

/* ---- Names of a whole tree ---- */

/* The length of a name part written after a name of length before. */
size_t PartLength(const InstanceNamePart &part, size_t before) {
  switch (part.t) {
    case StrName:
      return (before == 0 ? 0 : 1) + (part.u.name != nullptr ? strlen(part.u.name) : 0);
    case IntArrayIndex: {
      char buf[32];
      return static_cast<size_t>(
          snprintf(buf, sizeof buf, "[%d]", static_cast<int>(part.u.index)));
    }
    case StrArrayIndex:
      return 4 + (part.u.name != nullptr ? strlen(part.u.name) : 0);
  }
  return 0;
}

}  // namespace

/* The instances of a tree in prefix visit order and, for each, the last
 * step of its shortest name: the name is its predecessor's name followed by
 * the part by which the predecessor names it. */
struct TreeNames {
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Entry {
    Instance *inst;      /* the instance */
    size_t length;       /* bytes of its name */
    size_t first_child;  /* where its children's entries start in children */
    uint32_t pred;       /* entry of the parent its name passes through; kNone at
                            the root and for an instance left without a name */
    uint32_t slot;       /* the child index of the instance in pred */
    uint32_t parts;      /* parts of its name */
    uint32_t slots_left; /* slots of the tree holding it whose names are not yet
                            made */
  };
  std::vector<Entry> entries;     /* in prefix visit order; the root first */
  std::vector<uint32_t> children; /* the entry of each child slot of each entered
                                     instance, in slot order; kNone for NULL */
  InstanceIndex position;         /* entry of each instance */
};

namespace {

/* Whether the tree walk enters an instance: models, arrays and simulations,
 * as the visitors do. */
bool EntersChildren(const Instance *i) { return (i->t & ICHILD) != 0; }

/* A new entry for i, whose children start at the end of the child list. */
uint32_t AddEntry(TreeNames *t, Instance *i) {
  assert(t->entries.size() < TreeNames::kNone);
  uint32_t e = static_cast<uint32_t>(t->entries.size());
  t->entries.push_back(
      TreeNames::Entry{i, 0, t->children.size(), TreeNames::kNone, 0, 0, 0});
  if (EntersChildren(i))
    t->children.resize(t->children.size() + NumberChildren(i), TreeNames::kNone);
  return e;
}

/* Step 1 of FindTreeNames: every instance once in prefix visit order, the
 * entries of the children of each, and the number of slots of the tree
 * that hold each. */
void ListTree(TreeNames *t, Instance *root) {
  struct Frame {
    uint32_t entry;     /* the instance whose children are being listed */
    unsigned long next; /* its next child, from 1 */
  };
  bool added = false;
  t->position.Place(root, AddEntry(t, root), &added);
  std::vector<Frame> work{Frame{0, 1}};
  while (!work.empty()) {
    Frame &f = work.back();
    Instance *x = t->entries[f.entry].inst;
    if (!EntersChildren(x) || f.next > NumberChildren(x)) {
      work.pop_back();
      continue;
    }
    size_t at = t->entries[f.entry].first_child + f.next - 1;
    Instance *c = InstanceChild(x, f.next++);
    if (c == nullptr) continue;
    size_t e = t->position.Find(c);
    if (e == InstanceIndex::kAbsent) {
      e = AddEntry(t, c);
      t->position.Place(c, e, &added);
      work.push_back(Frame{static_cast<uint32_t>(e), 1});
    }
    t->children[at] = static_cast<uint32_t>(e);
    t->entries[e].slots_left++;
  }
}

/* The name of entry e appended to out (which holds nothing of it yet);
 * steps is room for the walk. */
void SpellEntry(const TreeNames &t, uint32_t e, std::string *out,
                std::vector<uint32_t> *steps) {
  steps->clear();
  for (; t.entries[e].pred != TreeNames::kNone; e = t.entries[e].pred)
    steps->push_back(e);
  size_t start = out->size();
  for (size_t j = steps->size(); j >= 1; j--) {
    const TreeNames::Entry &x = t.entries[(*steps)[j - 1]];
    AppendPart(out, ChildName(t.entries[x.pred].inst, x.slot), out->size() == start);
  }
}

/* How the name "name of a, then the part of slot ka of a" compares in bytes
 * with "name of b, then the part of slot kb of b" when both are of one
 * length: below, equal to or above 0. The names share the name of the
 * entry where their steps meet; only the parts below it are spelled. */
int CompareEqualLength(const TreeNames &t, uint32_t a, uint32_t ka, uint32_t b,
                       uint32_t kb) {
  /* 1. up to where the two names meet, keeping the steps passed */
  std::vector<std::pair<uint32_t, uint32_t>> up_a{{a, ka}}, up_b{{b, kb}};
  while (a != b) {
    const TreeNames::Entry &ea = t.entries[a], &eb = t.entries[b];
    if (ea.parts >= eb.parts) {
      up_a.emplace_back(ea.pred, ea.slot);
      a = ea.pred;
    } else {
      up_b.emplace_back(eb.pred, eb.slot);
      b = eb.pred;
    }
  }
  /* 2. the parts below the meeting point */
  bool first = t.entries[a].length == 0;
  auto spell = [&](const std::vector<std::pair<uint32_t, uint32_t>> &up) {
    std::string s;
    for (size_t j = up.size(); j >= 1; j--)
      AppendPart(&s, ChildName(t.entries[up[j - 1].first].inst, up[j - 1].second),
                 first && s.empty());
    return s;
  };
  return spell(up_a).compare(spell(up_b));
}

/* Step 2 of FindTreeNames: the names from the root down, each instance
 * taken once every slot that holds it has been seen, so that its best name
 * is known before its children's are made from it. The root is never
 * renamed; an instance on a cycle is never taken and keeps no name. */
void NameTree(TreeNames *t) {
  std::vector<uint32_t> ready{0};
  while (!ready.empty()) {
    uint32_t e = ready.back();
    ready.pop_back();
    Instance *x = t->entries[e].inst;
    if (!EntersChildren(x)) continue;
    unsigned long n = NumberChildren(x);
    for (unsigned long k = 1; k <= n; k++) {
      uint32_t ce = t->children[t->entries[e].first_child + k - 1];
      if (ce == TreeNames::kNone || ce == 0) continue;
      TreeNames::Entry &child = t->entries[ce];
      const TreeNames::Entry &parent = t->entries[e];
      size_t length = parent.length + PartLength(ChildName(x, k), parent.length);
      uint32_t slot = static_cast<uint32_t>(k);
      bool better = child.pred == TreeNames::kNone || length < child.length ||
                    (length == child.length &&
                     CompareEqualLength(*t, e, slot, child.pred, child.slot) < 0);
      if (better) {
        child.pred = e;
        child.slot = slot;
        child.length = length;
        child.parts = parent.parts + 1;
      }
      if (--child.slots_left == 0) ready.push_back(ce);
    }
  }
}

/* ---- Descriptions ---- */

/* A subscript or child name padded to the name column. */
void WritePaddedPart(FILE *stream, const InstanceNamePart &part) {
  switch (part.t) {
    case IntArrayIndex:
      Tlm_FPrintf(stream, "%-30d", static_cast<int>(part.u.index));
      return;
    case StrArrayIndex: {
      const char *s = part.u.name != nullptr ? part.u.name : "";
      Tlm_FPrintf(stream, "'%s'", s);
      for (int w = static_cast<int>(strlen(s)) + 2; w < kColumn; w++)
        Tlm_FPrintf(stream, " ");
      return;
    }
    case StrName:
      Tlm_FPrintf(stream, "%-30s", part.u.name != nullptr ? part.u.name : "");
      return;
  }
}

bool ChildVisible(Instance *i, unsigned long k) {
  return (ChildListFlags(GetChildList(InstanceTypeDesc(i)), k) & child_visible) != 0;
}

/* The values of an atom's (or relation's) visible children. */
void WriteChildrenValues(FILE *stream, Instance *i) {
  unsigned long n = NumberChildren(i);
  if (n == 0) return;
  Tlm_FPrintf(stream, "CHILDREN VALUES\n");
  int hidden = 0;
  for (unsigned long k = 1; k <= n; k++) {
    if (!ChildVisible(i, k)) {
      hidden++;
      continue;
    }
    Symbol name = ChildListName(GetChildList(InstanceTypeDesc(i)), k);
    Tlm_FPrintf(stream, "    %-30s ", name != nullptr ? name : "");
    WriteAtomValue(stream, InstanceChild(i, k));
    Tlm_FPrintf(stream, "\n");
  }
  if (hidden > 0) Tlm_FPrintf(stream, "\tand %d hidden children\n", hidden);
}

void WritePendingStatement(struct Statement *s, void *stream) {
  WriteStatement(static_cast<FILE *>(stream), s, 4);
}

void WritePendingStatements(FILE *stream, Instance *model) {
  BitList *bits = InstanceBitList(model);
  if (bits == nullptr || BListEmpty(bits)) return;
  Tlm_FPrintf(stream, "PENDING STATEMENTS\n");
  ForEachPendingStatement(model, WritePendingStatement, stream);
}

void WriteModelChildren(FILE *stream, Instance *model) {
  unsigned long n = NumberChildren(model);
  if (n == 0) return;
  Tlm_FPrintf(stream, "CHILDREN\n%-30sType\n", "Name");
  ChildList *cl = GetChildList(InstanceTypeDesc(model));
  int hidden = 0;
  for (unsigned long k = 1; k <= n; k++) {
    if (!ChildVisible(model, k)) {
      hidden++;
      continue;
    }
    WritePaddedPart(stream, ChildName(model, k));
    Instance *child = InstanceChild(model, k);
    if (child == nullptr) {
      Statement *s = ChildListStatement(cl, k);
      Tlm_FPrintf(stream, "NULL_INSTANCE %s\n",
                  s != nullptr && StatWrong(s) ? "PERMANENTLY" : "TEMPORARILY");
      continue;
    }
    Symbol type = InstanceType(child);
    Tlm_FPrintf(stream, "%s\t", type != nullptr ? type : "");
    WriteTypeOrValue(stream, child);
    Tlm_FPrintf(stream, "\n");
  }
  if (hidden > 0) Tlm_FPrintf(stream, "\tand %d hidden children\n", hidden);
}

void WriteArrayElements(FILE *stream, Instance *array) {
  unsigned long n = NumberChildren(array);
  for (unsigned long k = 1; k <= n; k++) {
    WritePaddedPart(stream, ChildName(array, k));
    WriteTypeOrValue(stream, InstanceChild(array, k));
    Tlm_FPrintf(stream, "\n");
  }
}

void WriteHeader(FILE *stream, const char *kind, Instance *i) {
  Symbol type = InstanceType(i);
  Tlm_FPrintf(stream, "%s INSTANCE.\nType: %s\n", kind, type != nullptr ? type : "");
}

/* What the value of an atom, constant or fundamental is. */
enum class ValueSort { kReal, kInteger, kBoolean, kSymbol, kSet };

ValueSort SortOf(unsigned int k) {
  switch (k) {
    case REAL_INST:
    case REAL_CONSTANT_INST:
    case REAL_ATOM_INST:
      return ValueSort::kReal;
    case INTEGER_INST:
    case INTEGER_CONSTANT_INST:
    case INTEGER_ATOM_INST:
      return ValueSort::kInteger;
    case BOOLEAN_INST:
    case BOOLEAN_CONSTANT_INST:
    case BOOLEAN_ATOM_INST:
      return ValueSort::kBoolean;
    case SYMBOL_INST:
    case SYMBOL_CONSTANT_INST:
    case SYMBOL_ATOM_INST:
      return ValueSort::kSymbol;
    default:
      return ValueSort::kSet;
  }
}

/* The value of an assigned atom, constant or fundamental; reals to 18
 * digits when precise, else as "%g". */
void WriteAssignedValue(FILE *stream, Instance *i, bool precise) {
  switch (SortOf(i->t)) {
    case ValueSort::kReal:
      if (precise) {
        Tlm_FPrintf(stream, "%.18g", RealAtomValue(i));
      } else {
        Tlm_FPrintf(stream, "%g", RealAtomValue(i));
      }
      return;
    case ValueSort::kInteger:
      Tlm_FPrintf(stream, "%d", GetIntegerAtomValue(i));
      return;
    case ValueSort::kBoolean:
      Tlm_FPrintf(stream, "%s", GetBooleanAtomValue(i) ? "TRUE" : "FALSE");
      return;
    case ValueSort::kSymbol:
      Tlm_FPrintf(stream, "'%s'", GetSymbolAtomValue(i));
      return;
    case ValueSort::kSet:
      WriteInstSet(stream, SetAtomList(i));
      return;
  }
}

/* The description of an atom, constant or fundamental: kind and type,
 * value, the dimensions of a real, the values of its children. */
void WriteValueDescription(FILE *stream, Instance *i) {
  static const char *const kNames[] = {"REAL", "INTEGER", "BOOLEAN", "SYMBOL", "SET"};
  ValueSort sort = SortOf(i->t);
  WriteHeader(stream, kNames[static_cast<int>(sort)], i);
  if (!AtomAssigned(i)) {
    Tlm_FPrintf(stream, "Value: Undefined\n");
  } else {
    Tlm_FPrintf(stream, "Value: ");
    WriteAssignedValue(stream, i, false);
    Tlm_FPrintf(stream, "\n");
  }
  if (sort == ValueSort::kReal) {
    Tlm_FPrintf(stream, "Dimensions: ");
    WriteDimensions(stream, RealAtomDims(i));
    Tlm_FPrintf(stream, "\n");
  }
  WriteChildrenValues(stream, i);
}

/* An atom, constant or fundamental: the kinds that have values. */
bool HasValue(unsigned int k) {
  return !InstKindIsBad(k) &&
         (InstKindIsFundamental(k) || InstKindIsConstant(k) || InstKindIsAtom(k));
}

/* The first element down the first-child path of an array. */
Instance *FirstLeaf(Instance *i) {
  while (i != nullptr && InstKindIsArray(i->t) && NumberChildren(i) > 0)
    i = InstanceChild(i, 1);
  return i;
}

int FirstLeafIs(Instance *i, InstanceKind k) {
  if (i == nullptr) return 0;
  Instance *leaf = FirstLeaf(i);
  return leaf != nullptr && leaf->t == k;
}

}  // namespace

void ForEachPendingStatement(struct Instance *model,
                             void (*fn)(struct Statement *s, void *data), void *data) {
  BitList *bits = InstanceBitList(model);
  if (bits == nullptr || BListEmpty(bits)) return;
  StatementList *stats = GetStatementList(InstanceTypeDesc(model));
  unsigned long n = static_cast<unsigned long>(StatementListLength(stats));
  for (unsigned long k = 1; k <= n; k++) {
    Statement *s = GetStatement(stats, k);
    /* Statement k has bit k - 1. */
    if (k <= BListLength(bits) && ReadBit(bits, k - 1)) fn(s, data);
    /* The statements a SELECT holds have their own bits, right after it. */
    if (StatementType(s) == SELECT)
      k += static_cast<unsigned long>(SelectStatNumberStats(s));
  }
}

/* ---- Names ---- */

void WriteInstanceName(FILE *stream, struct Instance *i, struct Instance *ref) {
  std::string name = ShortestNameText(i, ref);
  Tlm_FPrintf(stream, "%s", name.c_str());
}

void WriteInstanceNameDS(DString *ds, struct Instance *i, struct Instance *ref) {
  std::string name = ShortestNameText(i, ref);
  DStringAppend(ds, name.c_str(), -1);
}

char *WriteInstanceNameString(struct Instance *i, struct Instance *ref) {
  return HeapCopy(ShortestNameText(i, ref));
}

void WriteAnyInstanceName(FILE *stream, struct Instance *i) {
  if (i == nullptr) {
    Tlm_FPrintf(g_error_stream, "Cannot print name.\n");
    Tlm_FPrintf(stream, "%s", kNoName);
    return;
  }
  std::vector<Instance *> path;
  for (Instance *p = i; p != nullptr;
       p = NumberParents(p) > 0 ? InstanceParent(p, 1) : nullptr)
    path.push_back(p);
  Tlm_FPrintf(stream, "%s", SpellUpward(path).c_str());
}

char *NamePathString(gl_list_t upward_path) {
  std::vector<Instance *> path;
  unsigned long n = gl_length(upward_path);
  for (unsigned long k = 1; k <= n; k++)
    path.push_back(static_cast<Instance *>(gl_fetch(upward_path, k)));
  return HeapCopy(SpellUpward(path));
}

unsigned long CountAliases(struct Instance *i) {
  return i == nullptr ? 0 : CountPaths(i, false);
}

unsigned long CountISAs(struct Instance *i) {
  return i == nullptr ? 0 : CountPaths(i, true);
}

gl_list_t WriteAliases(struct Instance *i) { return NameList(i, false); }

gl_list_t WriteISAs(struct Instance *i) { return NameList(i, true); }

void WriteAllNames(FILE *stream, struct Instance *i) { WriteNames(stream, i, false); }

void WriteISANames(FILE *stream, struct Instance *i) { WriteNames(stream, i, true); }

void WriteCliqueNames(FILE *stream, struct Instance *i) {
  Instance *member = i;
  do {
    WriteAllNames(stream, member);
    member = NextCliqueMember(member);
  } while (member != nullptr && member != i);
}

void WriteInstanceList(gl_list_t list) {
  unsigned long n = gl_length(list);
  for (unsigned long k = 1; k <= n; k++) {
    WriteInstanceName(stdout, static_cast<Instance *>(gl_fetch(list, k)), nullptr);
    Tlm_FPrintf(stdout, "\n");
  }
}

/* ---- Names of a whole tree ---- */

struct TreeNames *FindTreeNames(struct Instance *root) {
  if (root == nullptr) return nullptr;
  auto *t = new TreeNames;
  /* 1. every instance once, with the slots that hold it */
  ListTree(t, root);
  /* 2. the names from the root down */
  NameTree(t);
  return t;
}

void DestroyTreeNames(struct TreeNames *names) { delete names; }

unsigned long TreeNamesCount(const struct TreeNames *names) {
  return names == nullptr ? 0 : static_cast<unsigned long>(names->entries.size());
}

struct Instance *TreeNamesInstance(const struct TreeNames *names, unsigned long n) {
  if (names == nullptr || n == 0 || n > names->entries.size()) return nullptr;
  return names->entries[n - 1].inst;
}

unsigned long TreeNamesIndex(const struct TreeNames *names, struct Instance *i) {
  if (names == nullptr || i == nullptr) return 0;
  size_t e = names->position.Find(i);
  return e == InstanceIndex::kAbsent ? 0 : static_cast<unsigned long>(e + 1);
}

namespace {
/* The name of entry n (1-based) of the table, or "?????" after "Cannot
 * print name.\n" when it has none; steps is room for the walk. */
void TreeName(const TreeNames *names, unsigned long n, std::string *out,
              std::vector<uint32_t> *steps) {
  out->clear();
  if (names == nullptr || n == 0 || n > names->entries.size() ||
      (n > 1 && names->entries[n - 1].pred == TreeNames::kNone)) {
    Tlm_FPrintf(g_error_stream, "Cannot print name.\n");
    out->assign(kNoName);
    return;
  }
  SpellEntry(*names, static_cast<uint32_t>(n - 1), out, steps);
}
}  // namespace

void WriteTreeName(FILE *stream, const struct TreeNames *names, unsigned long n) {
  std::string name;
  std::vector<uint32_t> steps;
  TreeName(names, n, &name, &steps);
  Tlm_FPrintf(stream, "%s", name.c_str());
}

void WriteTreeNameDS(DString *ds, const struct TreeNames *names, unsigned long n) {
  std::string name;
  std::vector<uint32_t> steps;
  TreeName(names, n, &name, &steps);
  DStringAppend(ds, name.c_str(), static_cast<int>(name.size()));
}

void WriteAtomValues(FILE *stream, struct Instance *root) {
  TreeNames *names = FindTreeNames(root);
  unsigned long n = TreeNamesCount(names);
  std::string name;
  std::vector<uint32_t> steps;
  for (unsigned long k = 2; k <= n; k++) {
    Instance *i = TreeNamesInstance(names, k);
    if (!InstKindIsAtom(i->t)) continue;
    TreeName(names, k, &name, &steps);
    Tlm_FPrintf(stream, "%s = ", name.c_str());
    WriteAtomValue(stream, i);
    Tlm_FPrintf(stream, "\n");
  }
  DestroyTreeNames(names);
}

/* ---- Values and descriptions ---- */

void WriteAtomValue(FILE *stream, struct Instance *i) {
  if (i == nullptr || !HasValue(i->t)) return;
  if (!AtomAssigned(i)) {
    Tlm_FPrintf(stream, "UNDEFINED");
    return;
  }
  WriteAssignedValue(stream, i, true);
}

RelationDescriptionHook g_relation_description_hook = nullptr;

void WriteInstance(FILE *stream, struct Instance *i) {
  if (i == nullptr) {
    Tlm_FPrintf(g_error_stream, "WriteInstance called with NULL instance.\n");
    return;
  }
  if (HasValue(i->t)) {
    WriteValueDescription(stream, i);
    return;
  }
  switch (i->t) {
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      Tlm_FPrintf(stream, "ARRAY INSTANCE INDEXED BY %s.\n",
                  i->t == ARRAY_INT_INST ? "integer" : "symbol");
      Tlm_FPrintf(stream, "Indirected = %d. Deref# = %lu\n", InstanceArrayLevel(i),
                  NumberofDereferences(i));
      WriteArrayElements(stream, i);
      return;
    case MODEL_INST:
      WriteHeader(stream, "MODEL", i);
      WritePendingStatements(stream, i);
      WriteModelChildren(stream, i);
      return;
    case REL_INST:
      WriteHeader(stream, "RELATION", i);
      assert(g_relation_description_hook != nullptr);
      if (g_relation_description_hook(stream, i)) WriteChildrenValues(stream, i);
      return;
    /* The logical-relation and WHEN texts are written by their writers;
     * until they exist a description is the header. */
    case LREL_INST:
      WriteHeader(stream, "LOGRELATION", i);
      if (g_logrel_describe_hook != nullptr && g_logrel_describe_hook(stream, i)) {
        WriteChildrenValues(stream, i);
      }
      return;
    case WHEN_INST:
      WriteHeader(stream, "WHEN", i);
      if (g_when_write_hook != nullptr) g_when_write_hook(stream, i, nullptr);
      return;
    case DUMMY_INST:
      Tlm_FPrintf(stream, "GlobalDummyInstance\n");
      return;
    case SIM_INST: {
      Symbol name = GetSimulationName(i);
      Tlm_FPrintf(stream, "SIMULATION INSTANCE.\nName: %s\n",
                  name != nullptr ? name : "");
      WriteInstance(stream, GetSimulationRoot(i));
      return;
    }
    default:
      Tlm_Panic(2, "WriteInstance", "Unknown instance type in WriteInstance.\n");
  }
}

void WriteTypeOrValue(FILE *stream, struct Instance *i) {
  if (i == nullptr) {
    Tlm_FPrintf(stream, "NULL_INSTANCE");
    return;
  }
  if (HasValue(i->t)) {
    WriteAtomValue(stream, i);
    return;
  }
  switch (i->t) {
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST: {
      TypeDescription *element = GetArrayBaseType(InstanceTypeDesc(i));
      Tlm_FPrintf(stream, "ARRAY OF %s REFINEMENTS",
                  element != nullptr ? GetName(element) : "");
      return;
    }
    case MODEL_INST:
    case REL_INST:
    case LREL_INST:
    case WHEN_INST:
    case DUMMY_INST:
    case SIM_INST: {
      Symbol type = InstanceType(i);
      Tlm_FPrintf(stream, "%s", type != nullptr ? type : "");
      return;
    }
    default:
      Tlm_Panic(2, "WriteTypeOrValue", "Unknown instance type in WriteTypeOrValue.\n");
  }
}

/* ---- Interface pointers ---- */

namespace {
struct PushState {
  IPFunc fn;
  void *user;
  gl_list_t saved; /* instance, old pointer, instance, old pointer, ... */
};

void PushOne(Instance *i, void *data) {
  auto *st = static_cast<PushState *>(data);
  InterfacePtr p = st->fn(i, st->user);
  if (p == nullptr) return;
  gl_append(st->saved, i);
  gl_append(st->saved, GetInterfacePtr(i));
  SetInterfacePtr(i, p);
}
}  // namespace

gl_list_t PushInterfacePtrs(struct Instance *root, IPFunc fn, unsigned long expected,
                            int order, void *user) {
  if (fn == nullptr) {
    Tlm_FPrintf(g_error_stream, "Error in PushInterfacePtrs call.\n");
    return nullptr;
  }
  gl_list_t saved = gl_create(2 * (expected > 10 ? expected : 10));
  if (saved == nullptr) {
    Tlm_FPrintf(g_error_stream, "Error PushInterfacePtrs out of memory.\n");
    return nullptr;
  }
  PushState st{fn, user, saved};
  VisitInstanceTreeWithData(root, PushOne, order, 0, &st);
  return saved;
}

void PopInterfacePtrs(gl_list_t saved, IPDeleteFunc fn, void *user) {
  if (saved == nullptr) return;
  unsigned long n = gl_length(saved);
  for (unsigned long k = 1; k + 1 <= n; k += 2) {
    auto *i = static_cast<Instance *>(gl_fetch(saved, k));
    if (fn != nullptr) fn(i, GetInterfacePtr(i), user);
    SetInterfacePtr(i, gl_fetch(saved, k + 1));
  }
  gl_destroy(saved);
}

/* ---- Array shapes ---- */

int ArrayIsRelation(struct Instance *i) { return FirstLeafIs(i, REL_INST); }
int ArrayIsLogRel(struct Instance *i) { return FirstLeafIs(i, LREL_INST); }
int ArrayIsWhen(struct Instance *i) { return FirstLeafIs(i, WHEN_INST); }
int ArrayIsModel(struct Instance *i) { return FirstLeafIs(i, MODEL_INST); }
