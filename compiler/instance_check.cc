/* The consistency check and the statistics of an instance tree. Each call
 * keeps its lists and counters in one record of its own, made at the start
 * and released at the end. */
#include "compiler/instance_check.h"

#include <cassert>
#include <climits>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/dimen.h"
#include "compiler/expr.h"
#include "compiler/instance_array.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

StatRelationLengthHook g_stat_relation_length_hook = nullptr;
StatRelationVarCountHook g_stat_relation_var_count_hook = nullptr;

namespace {

/* A clique ring this long is reported while it is walked. */
constexpr unsigned long kLargeClique = 10000;

/* ---- The check ---- */

/* The four lists of constants to report, in the order they are written. */
enum ConstantList { CL_REAL = 0, CL_BOOLEAN = 1, CL_INTEGER = 2, CL_SYMBOL = 3 };

struct CheckState {
  FILE *stream;
  int level;
  StatementSuppressions suppressed;      /* statement kinds not written */
  std::vector<Instance *> constants[4];  /* by ConstantList, in the order found */
  std::unordered_set<Instance *> listed; /* every constant of the four lists */
  RectangleMemo rectangle;               /* array levels met */
};

void Name(const CheckState &st, Instance *i) { WriteInstanceName(st.stream, i, nullptr); }

/* The kinds the check walks: everything but simulations and words that are
 * no kind. */
bool CheckableKind(Instance *i) {
  switch (InstanceKindOf(i)) {
    case REAL_INST:
    case INTEGER_INST:
    case BOOLEAN_INST:
    case SYMBOL_INST:
    case SET_INST:
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
    case MODEL_INST:
    case REL_INST:
    case LREL_INST:
    case WHEN_INST:
    case DUMMY_INST:
      return true;
    default:
      return false;
  }
}

void WriteUnexecuted(Statement *s, void *data) {
  CheckState *st = static_cast<CheckState *>(data);
  WriteStatementIfUnsuppressed(st->stream, s, "Unable to execute", st->suppressed);
}

/* An array child that the check reports as not yet expanded. */
bool IncompleteArray(CheckState *st, Instance *child) {
  if (child == nullptr || !InstKindIsArray(InstanceKindOf(child))) return false;
  TypeDescription *d = InstanceTypeDesc(child);
  if (GetArrayBaseIsRelation(d) || GetArrayBaseIsLogRel(d)) return false;
  return !RectangleArrayExpandedMemo(child, &st->rectangle);
}

void CheckArrays(CheckState *st, Instance *i) {
  unsigned long n = NumberChildren(i);
  bool header = false;
  for (unsigned long k = 1; k <= n; k++) {
    Instance *child = InstanceChild(i, k);
    if (!IncompleteArray(st, child)) continue;
    if (!header) {
      Name(*st, i);
      Tlm_FPrintf(st->stream, " has the following incomplete arrays.\n");
      header = true;
    }
    Name(*st, child);
    Tlm_FPrintf(st->stream, "[UNDEFINED]\n");
  }
}

/* The list a constant goes to when it is to be reported, or -1. */
int ConstantListOf(Instance *c) {
  switch (InstanceKindOf(c)) {
    case REAL_CONSTANT_INST:
      return (!AtomAssigned(c) || IsWild(RealAtomDims(c))) ? CL_REAL : -1;
    case BOOLEAN_CONSTANT_INST:
      return AtomAssigned(c) ? -1 : CL_BOOLEAN;
    case INTEGER_CONSTANT_INST:
      return AtomAssigned(c) ? -1 : CL_INTEGER;
    case SYMBOL_CONSTANT_INST:
      return AtomAssigned(c) ? -1 : CL_SYMBOL;
    default:
      return -1;
  }
}

void CollectConstants(CheckState *st, Instance *i) {
  unsigned long n = NumberChildren(i);
  for (unsigned long k = 1; k <= n; k++) {
    Instance *child = InstanceChild(i, k);
    if (child == nullptr) continue;
    int list = ConstantListOf(child);
    if (list < 0 || !st->listed.insert(child).second) continue;
    st->constants[list].push_back(child);
  }
}

void CheckClique(const CheckState &st, Instance *i) {
  TypeDescription *type = InstanceTypeDesc(i);
  unsigned long count = 0;
  for (Instance *m = NextCliqueMember(i); m != i; m = NextCliqueMember(m)) {
    if (InstanceTypeDesc(m) != type) {
      Tlm_FPrintf(st.stream, "CLIQUE ERROR\n");
      Name(st, i);
      Tlm_FPrintf(st.stream, " is of type %s and ", InstanceType(i));
      Name(st, m);
      Tlm_FPrintf(st.stream, " is of type %s.\n", InstanceType(m));
    }
    count++;
    if (count % kLargeClique == 0) {
      Tlm_FPrintf(st.stream, "POSSIBLE ERROR\n");
      Name(st, i);
      Tlm_FPrintf(st.stream, " is in a clique with %lu or more instances.\n", count);
      Tlm_FPrintf(st.stream,
                  "This is very large, so it may indicate an improper clique link.\n");
    }
  }
  if (count > kLargeClique) {
    Tlm_FPrintf(st.stream, "Please ignore the clique warnings.  ");
    Tlm_FPrintf(st.stream, "The clique was properly terminated.\n");
  }
}

void CheckParents(const CheckState &st, Instance *i) {
  for (unsigned long p = NumberParents(i); p >= 1; p--) {
    Instance *parent = InstanceParent(i, p);
    if (ChildIndex(parent, i) != 0) continue;
    Name(st, i);
    Tlm_FPrintf(st.stream, " thinks that ");
    Name(st, parent);
    Tlm_FPrintf(st.stream, " is one of its parents.\n");
    Tlm_FPrintf(st.stream, "But ");
    Name(st, parent);
    Tlm_FPrintf(st.stream, " doesn't think that ");
    Name(st, i);
    Tlm_FPrintf(st.stream, " is one of its children.\n");
  }
}

/* Whether a missing part of the guessed type goes unreported: the parts of
 * the statement kinds the level does not list. */
bool MissingSuppressed(const CheckState &st, TypeDescription *guess) {
  if (guess == nullptr) return false;
  enum type_kind k = GetBaseType(guess);
  if (k == array_type) {
    if (GetArrayBaseIsRelation(guess)) k = relation_type;
    if (GetArrayBaseIsLogRel(guess)) k = logrel_type;
    if (GetArrayBaseIsWhen(guess)) k = when_type;
  }
  if (k == relation_type) return st.suppressed[RELATION] != 0;
  if (k == logrel_type) return st.suppressed[LOGIC_RELATION] != 0;
  if (k == when_type) return st.suppressed[WHEN] != 0;
  return false;
}

void ReportMissing(const CheckState &st, Instance *i, unsigned long k) {
  Tlm_FPrintf(st.stream, "Instance ");
  Name(st, i);
  Tlm_FPrintf(st.stream, " is missing part `");
  struct InstanceNamePart part = ChildName(i, k);
  switch (part.t) {
    case IntArrayIndex:
      /* array keys are 32-bit */
      Tlm_FPrintf(st.stream, "[%d]'\n", static_cast<int>(part.u.index));
      break;
    case StrArrayIndex:
      Tlm_FPrintf(st.stream, "[%s]'\n", part.u.name);
      break;
    case StrName:
      Tlm_FPrintf(st.stream, "%s'\n", part.u.name);
      break;
    default:
      Tlm_FPrintf(st.stream, "BAD NAME!!!'\n");
      break;
  }
}

/* What the check has still to do: check an instance reached from a parent
 * (NULL at the top) with the tree below it, or report slot k of an
 * instance as missing. Kept on an explicit stack, so that a tree of any
 * depth is checked without C recursion. */
struct CheckItem {
  Instance *i;
  Instance *parent; /* the instance reached from; the owner when missing */
  unsigned long k;  /* 0 to check i; else the missing slot k of parent */
};

/* Puts the children of i on the stack so that they come off it from the
 * last slot to the first, each checked with its tree before the next. */
void PushChildren(const CheckState &st, Instance *i, std::vector<CheckItem> *todo) {
  unsigned long n = NumberChildren(i);
  for (unsigned long k = 1; k <= n; k++) {
    Instance *child = InstanceChild(i, k);
    if (child != nullptr) {
      todo->push_back({child, i, 0});
    } else if (!MissingSuppressed(st, ChildGuessedType(i, k))) {
      todo->push_back({nullptr, i, k});
    }
  }
}

void WriteBadKind(const CheckState &st, Instance *parent) {
  if (parent != nullptr) {
    Tlm_FPrintf(st.stream, "A child of ");
    Name(st, parent);
    Tlm_FPrintf(st.stream, " is an incorrect data type.\n");
  } else {
    /* the top instance: there is no parent to name */
    Tlm_FPrintf(st.stream, "The instance to check is an incorrect data type.\n");
  }
  Tlm_FPrintf(st.stream, "This is the most serious type of error.\n");
  Tlm_FPrintf(st.stream, "Please report this to %s\n", TRELMO_CONTACT);
}

/* Checks i, reached from parent (NULL at the top), and puts its children
 * on the stack. */
void CheckOne(CheckState *st, Instance *i, Instance *parent,
              std::vector<CheckItem> *todo) {
  /* 1. the kind */
  if (!CheckableKind(i)) {
    WriteBadKind(*st, parent);
    return;
  }
  enum InstanceKind kind = InstanceKindOf(i);
  /* 2. statements not yet executed */
  if (st->level != 0 && kind == MODEL_INST) {
    BitList *bits = InstanceBitList(i);
    if (bits != nullptr && !BListEmpty(bits)) {
      Name(*st, i);
      Tlm_FPrintf(st->stream, " has the following unexecuted statements.\n");
      ForEachPendingStatement(i, WriteUnexecuted, st);
    }
  }
  /* 3. arrays not yet expanded; 4. constants to report */
  CheckArrays(st, i);
  CollectConstants(st, i);
  /* 5. the parent link */
  if (parent != nullptr && kind != DUMMY_INST && SearchForParent(i, parent) == 0) {
    Name(*st, parent);
    Tlm_FPrintf(st->stream, " thinks that it is a parent of ");
    Name(*st, i);
    Tlm_FPrintf(st->stream, "\nbut ");
    Name(*st, i);
    Tlm_FPrintf(st->stream, " doesn't have it in its parent list.\n");
  }
  /* 6. the clique; 7. the parents; 8. the children, from the last */
  CheckClique(*st, i);
  CheckParents(*st, i);
  PushChildren(*st, i, todo);
}

/* Checks the tree below top, depth first, every path to an instance. */
void CheckTree(CheckState *st, Instance *top) {
  std::vector<CheckItem> todo{{top, nullptr, 0}};
  while (!todo.empty()) {
    CheckItem item = todo.back();
    todo.pop_back();
    if (item.k != 0) {
      ReportMissing(*st, item.parent, item.k);
    } else {
      CheckOne(st, item.i, item.parent, &todo);
    }
  }
}

void WriteConstants(const CheckState &st) {
  for (Instance *c : st.constants[CL_REAL]) {
    if (IsWild(RealAtomDims(c))) Tlm_FPrintf(st.stream, "Undimensioned ");
    if (!AtomAssigned(c)) Tlm_FPrintf(st.stream, "Unassigned ");
    Tlm_FPrintf(st.stream, "real constant ");
    Name(st, c);
    Tlm_FPrintf(st.stream, "\n");
  }
  for (int list : {CL_BOOLEAN, CL_INTEGER, CL_SYMBOL}) {
    for (Instance *c : st.constants[list]) {
      Tlm_FPrintf(st.stream, "Unassigned constant ");
      Name(st, c);
      Tlm_FPrintf(st.stream, "\n");
    }
  }
}

/* ---- The statistics ---- */

struct StatState {
  unsigned long models_and_atoms = 0; /* models and complex atoms */
  unsigned long models = 0;
  unsigned long model_bytes = 0;
  unsigned long atoms = 0;
  unsigned long atom_bytes = 0;
  unsigned long atom_children = 0; /* fundamental instances */
  unsigned long constants = 0;
  unsigned long relation_heads = 0;
  unsigned long relation_bytes = 0;
  unsigned long arrays = 0;
  unsigned long unselected = 0;
  unsigned long total_bytes = 0;
  unsigned int min_parents = UINT_MAX;
  unsigned int max_parents = 0;
  unsigned int total_parents = 0;
  unsigned int multi_parent = 0;  /* instances with more than one parent */
  unsigned int extra_parents = 0; /* their parents beyond the first */
  unsigned int min_children = UINT_MAX;
  unsigned int max_children = 0;
  unsigned int total_children = 0;
  unsigned long array_children = 0;
  unsigned long cliques = 0;
  unsigned int min_clique = UINT_MAX;
  unsigned int max_clique = 0;
  unsigned long total_clique = 0;
  unsigned int complex_reals = 0;
  unsigned int min_rels = UINT_MAX; /* relations per real */
  unsigned int max_rels = 0;
  unsigned int total_rels = 0;
  unsigned long constant_reals = 0;
  unsigned long constant_booleans = 0;
  unsigned long constant_integers = 0;
  unsigned long constant_symbols = 0;
  unsigned long relation_terms = 0;
  unsigned long relation_reals = 0;
  /* instances by (kind, type name), in kind order and then name order */
  std::map<std::pair<unsigned int, std::string>, unsigned long> by_type;
  /* members of the cliques already counted through a representative */
  std::unordered_set<Instance *> clique_members;
};

void CountType(StatState *st, Instance *i) {
  Symbol name = InstanceType(i);
  std::string key = (name == nullptr || name[0] == '\0') ? "UNNAMED ARRAY NODE" : name;
  st->by_type[{static_cast<unsigned int>(InstanceKindOf(i)), key}]++;
}

bool HasClique(Instance *i) {
  unsigned int k = InstanceKindOf(i);
  return (InstKindIsAtom(k) || InstKindIsConstant(k) || k == MODEL_INST) &&
         NextCliqueMember(i) != i;
}

/* The first member of a clique met becomes its representative; the ring is
 * marked so that no later member scans the representatives. */
void CountClique(StatState *st, Instance *i) {
  if (!HasClique(i) || st->clique_members.count(i) != 0) return;
  unsigned int size = 0;
  Instance *m = i;
  do {
    st->clique_members.insert(m);
    size++;
    m = NextCliqueMember(m);
  } while (m != i);
  st->cliques++;
  st->total_clique += size;
  if (size < st->min_clique) st->min_clique = size;
  if (size > st->max_clique) st->max_clique = size;
}

void CountParents(StatState *st, Instance *i) {
  unsigned int n = static_cast<unsigned int>(NumberParents(i));
  if (n < st->min_parents) st->min_parents = n;
  if (n > st->max_parents) st->max_parents = n;
  st->total_parents += n;
  if (n > 1 && GetUniversalFlag(InstanceTypeDesc(i)) == 0) {
    st->multi_parent++;
    st->extra_parents += n - 1;
  }
}

unsigned int CountChildren(StatState *st, Instance *i) {
  unsigned int n = static_cast<unsigned int>(NumberChildren(i));
  if (n < st->min_children) st->min_children = n;
  if (n > st->max_children) st->max_children = n;
  st->total_children += n;
  return n;
}

void CountRelation(StatState *st, Instance *i) {
  st->relation_heads++;
  st->relation_bytes += GetByteSize(InstanceTypeDesc(i));
  CountChildren(st, i);
  int form = 0;
  Relation *rel = GetInstanceRelation(i, &form);
  if (rel == nullptr || form != e_token) return;
  assert(g_stat_relation_length_hook != nullptr &&
         g_stat_relation_var_count_hook != nullptr);
  st->relation_terms +=
      g_stat_relation_length_hook(rel, 1) + g_stat_relation_length_hook(rel, 0);
  st->relation_reals += g_stat_relation_var_count_hook(rel);
}

void Accumulate(Instance *i, void *data) {
  StatState *st = static_cast<StatState *>(data);
  CountType(st, i);
  CountClique(st, i);
  unsigned int k = InstanceKindOf(i);
  if (InstKindIsFundamental(k)) {
    st->atom_children++;
  } else if (InstKindIsConstant(k)) {
    st->constants++;
    if (k == REAL_CONSTANT_INST) st->constant_reals++;
    if (k == BOOLEAN_CONSTANT_INST) st->constant_booleans++;
    if (k == INTEGER_CONSTANT_INST) st->constant_integers++;
    if (k == SYMBOL_CONSTANT_INST) st->constant_symbols++;
  } else if (InstKindIsAtom(k)) {
    st->models_and_atoms++;
    st->atoms++;
    st->atom_bytes += GetByteSize(InstanceTypeDesc(i));
    CountParents(st, i);
    CountChildren(st, i);
    if (k == REAL_ATOM_INST) {
      st->complex_reals++;
      unsigned int r = static_cast<unsigned int>(RelationsCount(i));
      if (r < st->min_rels) st->min_rels = r;
      if (r > st->max_rels) st->max_rels = r;
      st->total_rels += r;
    }
  } else if (InstKindIsArray(k)) {
    st->arrays++;
    CountParents(st, i);
    st->array_children += CountChildren(st, i);
  } else if (k == MODEL_INST) {
    st->models_and_atoms++;
    st->models++;
    st->model_bytes += sizeof(ModelInstance) + sizeof(Instance *) * NumberChildren(i);
    CountParents(st, i);
    CountChildren(st, i);
  } else if (k == REL_INST) {
    CountRelation(st, i);
  } else if (k == DUMMY_INST) {
    st->unselected++;
  } else if (k != WHEN_INST && k != LREL_INST) {
    Tlm_Panic(2, "AccStatistics", "Invalid arguments to AccStatistics.\n");
  }
}

void AddSize(Instance *i, void *data) {
  static_cast<StatState *>(data)->total_bytes += InstanceSize(i);
}

double Average(double total, double count) { return total / (count != 0 ? count : 1); }

void WriteStatistics(FILE *f, const StatState &st) {
  Tlm_FPrintf(f, "General Instance Tree Numbers\n=============================\n");
  Tlm_FPrintf(f, "Number of models and complex atoms: %lu\n", st.models_and_atoms);
  Tlm_FPrintf(f, "Number of models: %lu (%lu bytes)\n", st.models, st.model_bytes);
  Tlm_FPrintf(f, "Number of atoms: %lu (%lu bytes)\n", st.atoms, st.atom_bytes);
  Tlm_FPrintf(f, "Number of atom children instances: %lu\n", st.atom_children);
  Tlm_FPrintf(f, "Number of constant instances: %lu\n", st.constants);
  Tlm_FPrintf(f, "Number of relation heads: %lu (%lu bytes)\n", st.relation_heads,
              st.relation_bytes);
  Tlm_FPrintf(f, "Number of array instances: %lu\n", st.arrays);
  Tlm_FPrintf(f, "Number of unselected instances: %lu\n", st.unselected);
  Tlm_FPrintf(f, "TOTAL INSTANCES: %lu\n",
              st.models_and_atoms + st.atom_children + st.relation_heads + st.arrays +
                  st.constants);
  Tlm_FPrintf(f, "TOTAL BYTES (neglecting shared internals): %lu\n", st.total_bytes);
  Tlm_FPrintf(f, "Instance number by type\n=======================\n");
  for (const auto &[key, count] : st.by_type)
    Tlm_FPrintf(f, "%-40s %lu\n", key.second.c_str(), count);
  Tlm_FPrintf(f, "Parental statistics\n===================\n");
  Tlm_FPrintf(f, "Minimum number of parents: %u\n", st.min_parents);
  Tlm_FPrintf(f, "Maximum number of parents: %u\n", st.max_parents);
  Tlm_FPrintf(
      f, "Average number of parents: %g\n",
      Average(st.total_parents, static_cast<double>(st.models_and_atoms + st.arrays)));
  Tlm_FPrintf(f, "Instances with nP > 1: %u\n", st.multi_parent);
  Tlm_FPrintf(f, "Total extra parents: %u\n", st.extra_parents);
  Tlm_FPrintf(f, "Children statistics\n===================\n");
  Tlm_FPrintf(f, "Minimum number of children: %u\n", st.min_children);
  Tlm_FPrintf(f, "Maximum number of children: %u\n", st.max_children);
  Tlm_FPrintf(
      f, "Average number of children: %g\n",
      Average(st.total_children,
              static_cast<double>(st.models_and_atoms + st.arrays + st.relation_heads)));
  Tlm_FPrintf(f, "Clique statistics\n=================\n");
  Tlm_FPrintf(f, "Number of cliques: %lu\n", st.cliques);
  Tlm_FPrintf(f, "Minimum clique size: %u\n", st.cliques != 0 ? st.min_clique : 0u);
  Tlm_FPrintf(f, "Maximum clique size: %u\n", st.cliques != 0 ? st.max_clique : 0u);
  Tlm_FPrintf(f, "Average clique size: %g\n",
              st.cliques != 0 ? Average(static_cast<double>(st.total_clique),
                                        static_cast<double>(st.cliques))
                              : 1.0);
  Tlm_FPrintf(f, "Variable statistics\n===================\n");
  Tlm_FPrintf(f, "Number of complex reals: %u\n", st.complex_reals);
  Tlm_FPrintf(f, "Minimum number of relations per real: %u\n", st.min_rels);
  Tlm_FPrintf(f, "Maximum number of relations per real: %u\n", st.max_rels);
  Tlm_FPrintf(f, "Average number of relations per real: %g\n",
              Average(st.total_rels, st.complex_reals));
  Tlm_FPrintf(f, "Constant statistics\n===================\n");
  Tlm_FPrintf(f, "Number of constant reals:\t %lu\n", st.constant_reals);
  Tlm_FPrintf(f, "Number of constant booleans:\t %lu\n", st.constant_booleans);
  Tlm_FPrintf(f, "Number of constant integers:\t %lu\n", st.constant_integers);
  Tlm_FPrintf(f, "Number of constant symbols:\t %lu\n", st.constant_symbols);
  Tlm_FPrintf(f, "Relation statistics\n===================\n");
  Tlm_FPrintf(f, "Total number of relation terms:    %lu\n", st.relation_terms);
  Tlm_FPrintf(f, "Total number of reals in relation: %lu\n", st.relation_reals);
  Tlm_FPrintf(f, "Array statistics\n================\n");
  Tlm_FPrintf(
      f, "Average children per array node: %g\n",
      Average(static_cast<double>(st.array_children), static_cast<double>(st.arrays)));
}

/* The instance that stands for i in a report: a simulation's root. */
Instance *ReportTop(Instance *i) {
  if (InstanceKindOf(i) == SIM_INST) return GetSimulationRoot(i);
  return i;
}

}  // namespace

void CheckInstanceLevel(FILE *stream, struct Instance *i, int level) {
  /* 1. the constant lists; 2. the suppression table */
  CheckState st;
  st.stream = stream;
  st.level = level;
  st.suppressed = CreateStatementSuppressions();
  if (st.suppressed == nullptr) {
    Tlm_FPrintf(g_error_stream, "CheckInstanceLevel: out of memory.\n");
    return;
  }
  if (level < 5) st.suppressed[ASSIGNMENT] = 1;
  if (level < 4) st.suppressed[WHEN] = 1;
  if (level < 3) st.suppressed[LOGIC_RELATION] = 1;
  if (level < 2) st.suppressed[RELATION] = 1;
  /* 3. the tree, from the top with no parent */
  CheckTree(&st, ReportTop(i));
  /* 4. the table; 5. the constants; 6. the lists go with st */
  DestroyStatementSuppressions(st.suppressed);
  WriteConstants(st);
}

void InstanceStatistics(FILE *stream, struct Instance *i) {
  StatState st;
  Instance *top = ReportTop(i);
  if (top != nullptr) {
    VisitInstanceTreeWithData(top, Accumulate, VISIT_POSTFIX, 1, &st);
    VisitInstanceTreeWithData(top, AddSize, VISIT_PREFIX, 0, &st);
  }
  WriteStatistics(stream, st);
}
