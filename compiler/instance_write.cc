/* Instance writers. Names are built as upward paths (the shortest one) or
 * as downward paths of {instance, child index} records (every name), then
 * spelled into a std::string that each writer hands to its stream, string
 * or list. */
#include "compiler/instance_write.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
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
 * part written), an integer or a symbol subscript. */
void AppendPart(std::string *out, const InstanceNamePart &part) {
  char buf[32];
  switch (part.t) {
    case StrName:
      if (!out->empty()) out->push_back('.');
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
    AppendPart(&out, ParentsName(path[j - 1], path[j - 2]));
  return out;
}

/* The shortest upward path from i to ref (to a root when ref is NULL),
 * cut off at depth limit. */
bool ShortestPath(Instance *i, Instance *ref, unsigned long depth, unsigned long limit,
                  std::vector<Instance *> *out) {
  /* 1. too deep */
  if (depth >= limit) return false;
  /* 2. arrived */
  unsigned long np = NumberParents(i);
  if (i == ref || (ref == nullptr && np == 0)) {
    out->assign(1, i);
    return true;
  }
  /* 3. a root that is not the reference */
  if (np == 0) return false;
  /* 4. the parents from the last; a later one must be strictly shorter */
  std::vector<Instance *> best;
  bool found = false;
  for (unsigned long p = np; p >= 1; p--) {
    std::vector<Instance *> candidate;
    unsigned long lim = found ? depth + best.size() : limit;
    if (ShortestPath(InstanceParent(i, p), ref, depth + 1, lim, &candidate) &&
        (!found || candidate.size() < best.size())) {
      best.swap(candidate);
      found = true;
    }
  }
  if (!found) return false;
  out->assign(1, i);
  out->insert(out->end(), best.begin(), best.end());
  return true;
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
  if (i == nullptr || !ShortestPath(i, ref, 0, ULONG_MAX, &path)) {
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

/* Every downward path from a root to i. */
std::vector<NamePath> AllNamePaths(Instance *i) {
  /* 1. a root */
  unsigned long np = NumberParents(i);
  if (np == 0) return {NamePath{NameStep{i, 0}}};
  /* 2. the paths of the parents, the last parent's first */
  std::vector<NamePath> paths;
  for (unsigned long p = np; p >= 1; p--) {
    std::vector<NamePath> more = AllNamePaths(InstanceParent(i, p));
    for (NamePath &m : more) paths.push_back(std::move(m));
  }
  /* 3. one path per slot of the parent that holds i */
  for (size_t j = paths.size(); j >= 1; j--) {
    Instance *parent = paths[j - 1].back().inst;
    unsigned long n = NumberChildren(parent);
    bool first = true;
    for (unsigned long k = 1; k <= n; k++) {
      if (InstanceChild(parent, k) != i) continue;
      if (first) {
        paths[j - 1].push_back(NameStep{i, k});
        first = false;
      } else {
        NamePath copy(paths[j - 1].begin(), paths[j - 1].end() - 1);
        copy.push_back(NameStep{i, k});
        paths.push_back(std::move(copy));
      }
    }
  }
  return paths;
}

/* Whether every step out of a non-array instance goes to an IS_A child.
 * Steps out of arrays, and out of a simulation (which has no child list of
 * its own), are not tested. */
bool IsISAPath(const NamePath &path) {
  for (size_t j = 1; j < path.size(); j++) {
    Instance *parent = path[j - 1].inst;
    if (InstKindIsArray(parent->t) || parent->t == SIM_INST) continue;
    unsigned int origin =
        ChildListOrigin(GetChildList(InstanceTypeDesc(parent)), path[j].index);
    if (origin != child_isa && origin != child_received_isa) return false;
  }
  return true;
}

std::string SpellDownward(const NamePath &path) {
  std::string out;
  for (size_t j = 1; j < path.size(); j++)
    AppendPart(&out, ChildName(path[j - 1].inst, path[j].index));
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

void WritePendingStatements(FILE *stream, Instance *model) {
  BitList *bits = InstanceBitList(model);
  if (bits == nullptr || BListEmpty(bits)) return;
  Tlm_FPrintf(stream, "PENDING STATEMENTS\n");
  StatementList *stats = GetStatementList(InstanceTypeDesc(model));
  unsigned long n = static_cast<unsigned long>(StatementListLength(stats));
  for (unsigned long k = 1; k <= n; k++) {
    Statement *s = GetStatement(stats, k);
    /* Statement k has bit k - 1. */
    if (k <= BListLength(bits) && ReadBit(bits, k - 1)) WriteStatement(stream, s, 4);
    /* The statements a SELECT holds have their own bits, right after it. */
    if (StatementType(s) == SELECT)
      k += static_cast<unsigned long>(SelectStatNumberStats(s));
  }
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
  if (i == nullptr) return 0;
  return static_cast<unsigned long>(AllNamePaths(i).size());
}

unsigned long CountISAs(struct Instance *i) {
  if (i == nullptr) return 0;
  unsigned long count = 0;
  for (const NamePath &p : AllNamePaths(i)) count += IsISAPath(p) ? 1 : 0;
  return count;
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
