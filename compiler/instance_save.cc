/* The whole-tree save format. One call builds the node list (numbering the
 * nodes in their scratch numbers), the type table and the array-type list,
 * writes the records in their fixed order and releases the lists. */
#include "compiler/instance_save.h"

#include <climits>
#include <vector>

#include "compiler/instance_array.h"
#include "compiler/instance_query.h"
#include "compiler/instance_visit.h"
#include "compiler/module.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"
#include "utilities/strtab.h"

SaveLogRelationHook g_save_logrelation_hook = nullptr;

namespace {

/* Buckets of the type table. */
constexpr unsigned long kTypeBuckets = 31;

struct SaveState {
  FILE *stream;
  std::vector<Instance *> nodes;              /* postfix order; node n at n - 1 */
  std::vector<TypeDescription *> array_types; /* once each, in order of first use */
  strtab_t types;                             /* the other types, by name */
};

void AddNode(Instance *i, void *data) {
  /* fundamentals are not listed; the walk meets one only as the root */
  if (InstKindIsFundamental(InstanceKindOf(i))) return;
  SaveState *st = static_cast<SaveState *>(data);
  st->nodes.push_back(i);
  SetTmpNum(i, static_cast<int>(st->nodes.size()));
}

unsigned long Number(Instance *i) { return static_cast<unsigned long>(GetTmpNum(i)); }

/* The tops of the trees that i belongs to: ancestors without parents, or
 * whose only parents are simulations (the visitors never enter those). */
void CollectTop(Instance *i, void *data) {
  if (InstanceKindOf(i) == SIM_INST) return;
  unsigned long n = NumberParents(i);
  for (unsigned long p = 1; p <= n; p++)
    if (InstanceKindOf(InstanceParent(i, p)) != SIM_INST) return;
  static_cast<std::vector<Instance *> *>(data)->push_back(i);
}

/* Clears the scratch numbers of every tree that root belongs to, so that
 * no node outside the saved tree keeps a number from another walk. */
void ZeroWholeTree(Instance *root) {
  std::vector<Instance *> tops;
  VisitInstanceAncestors(root, CollectTop, VISIT_PREFIX, &tops);
  for (Instance *top : tops) ZeroTmpNums(top, VISIT_PREFIX);
}

void CollectTypes(SaveState *st) {
  for (Instance *i : st->nodes) {
    TypeDescription *d = InstanceTypeDesc(i);
    Symbol name = d != nullptr ? GetName(d) : nullptr;
    if (name == nullptr) {
      Tlm_FPrintf(g_error_stream, "Unknown type with no name in instance tree\n");
      continue;
    }
    if (GetBaseType(d) == array_type) {
      bool known = false;
      for (TypeDescription *a : st->array_types) known = known || a == d;
      if (!known) st->array_types.push_back(d);
    } else if (strtab_lookup(st->types, name) == nullptr) {
      strtab_add(st->types, d, name);
    }
  }
}

void WriteTypeDesc(void *data, void *user) {
  TypeDescription *d = static_cast<TypeDescription *>(data);
  FILE *f = static_cast<FILE *>(user);
  if (GetModule(d) != nullptr) {
    Tlm_FPrintf(f, "\t%s : '%s';\n", GetName(d), Tlm_ModuleName(GetModule(d)));
  } else {
    Tlm_FPrintf(f, "\t%s : NULL;\n", GetName(d));
  }
}

/* Text of a name, or the empty text: no NULL goes through "%s". */
const char *Text(Symbol s) { return s != nullptr ? s : ""; }

void WriteArrayType(FILE *f, TypeDescription *d) {
  Tlm_FPrintf(f, "$ARRAYTYPE %s {\n", GetName(d));
  TypeDescription *base = GetArrayBaseType(d);
  Tlm_FPrintf(f, "\t$TYPE %s, \n", base != nullptr ? Text(GetName(base)) : "");
  gl_list_t indices = GetArrayIndexList(d);
  if (indices == nullptr) {
    Tlm_FPrintf(f, "$COUNT 0;\n");
  } else {
    unsigned long n = gl_length(indices);
    Tlm_FPrintf(f, "$COUNT %lu;\n", n);
    for (unsigned long k = 1; k <= n; k++) {
      const IndexType *ind = static_cast<const IndexType *>(gl_fetch(indices, k));
      Tlm_FPrintf(f, "\t$INDEXES %lu : \"%s\";\n", k, Text(GetIndexSetStr(ind)));
    }
  }
  Tlm_FPrintf(f, "}\n\n");
}

void WriteKindLine(FILE *f, Instance *i, Symbol type, unsigned long count) {
  Tlm_FPrintf(f, "\t$KIND %d, $TYPE %s, $COUNT %lu;\n",
              static_cast<int>(InstanceKindOf(i)), Text(type), count);
}

void WriteUniversal(FILE *f, TypeDescription *d) {
  if (GetUniversalFlag(d) != 0) Tlm_FPrintf(f, "\t$UNIVCHILD %d;\n", GetUniversalFlag(d));
}

void WriteSubscripts(FILE *f, Instance *array) {
  Tlm_FPrintf(f, "\t$INDEXES  : ");
  unsigned long n = NumberChildren(array);
  for (unsigned long k = 1; k <= n; k++) {
    if (k > 1) Tlm_FPrintf(f, " ,");
    struct InstanceNamePart part = ChildName(array, k);
    switch (part.t) {
      case IntArrayIndex:
        /* array keys are 32-bit */
        Tlm_FPrintf(f, "%d", static_cast<int>(part.u.index));
        break;
      case StrArrayIndex:
        Tlm_FPrintf(f, "'%s'", Text(part.u.name));
        break;
      case StrName:
        Tlm_FPrintf(f, "%s", Text(part.u.name));
        break;
    }
  }
  Tlm_FPrintf(f, ";\n");
}

void WriteComplexInst(FILE *f, Instance *i, unsigned long n) {
  Tlm_FPrintf(f, "$COMPLEX_INST %lu {\n", n);
  TypeDescription *d = InstanceTypeDesc(i);
  switch (InstanceKindOf(i)) {
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case REL_INST:
    case LREL_INST:
    case WHEN_INST:
      WriteKindLine(f, i, GetName(d), GetByteSize(d));
      WriteUniversal(f, d);
      break;
    case SET_ATOM_INST:
      WriteKindLine(f, i, GetName(d), GetByteSize(d));
      WriteUniversal(f, d);
      if (IntegerSetInstance(i) != 0)
        Tlm_FPrintf(f, "\t$INTSET %d;\n", IntegerSetInstance(i));
      break;
    case MODEL_INST:
      WriteKindLine(f, i, GetName(d), NumberChildren(i));
      WriteUniversal(f, d);
      break;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST: {
      WriteKindLine(f, i, GetName(d), NumberChildren(i));
      TypeDescription *base = GetArrayBaseType(d);
      Tlm_FPrintf(f, "\t$BASETYPE %s;\n", base != nullptr ? Text(GetName(base)) : "");
      WriteUniversal(f, d);
      unsigned long below = NumberofDereferences(i) - 1;
      if (below != 0) Tlm_FPrintf(f, "\t$INDIRECT %lu;\n", below);
      WriteSubscripts(f, i);
      break;
    }
    case DUMMY_INST:
      Tlm_FPrintf(f, "UNSELECTED;\n");
      break;
    default:
      Tlm_Panic(2, "Save__ComplexInsts",
                "Unknown instance kind in Save__ComplexInsts.\n");
  }
  Tlm_FPrintf(f, "}\n\n");
}

void WriteGraph(FILE *f, Instance *i, unsigned long n) {
  unsigned long count = NumberChildren(i);
  Tlm_FPrintf(f, "$GRAPH %lu {\n", n);
  Tlm_FPrintf(f, "\t%lu -> ", n);
  for (unsigned long k = 1; k <= count; k++)
    Tlm_FPrintf(f, k == 1 ? "%lu" : ",%lu", Number(InstanceChild(i, k)));
  Tlm_FPrintf(f, ";\n}\n\n");
}

void WriteClique(FILE *f, Instance *i, unsigned long n) {
  Tlm_FPrintf(f, "$CLIQUE %lu {\n", n);
  Tlm_FPrintf(f, "\t%lu -> ", n);
  Instance *m = i;
  do {
    m = NextCliqueMember(m);
    if (GetTmpNum(m) != 0) Tlm_FPrintf(f, "%lu ", Number(m));
  } while (m != i);
  Tlm_FPrintf(f, ";\n}\n\n");
}

void WriteRecords(SaveState *st) {
  FILE *f = st->stream;
  Tlm_FPrintf(f, "$CHECKSUM {\n");
  Tlm_FPrintf(f, "\t$DATE  '%s';\n", "not_yet_fiqured_out");
  Tlm_FPrintf(f, "\t$VERSION  1;\n");
  Tlm_FPrintf(f, "\t$COUNT %lu;\n", static_cast<unsigned long>(st->nodes.size()));
  Tlm_FPrintf(f, "}\n\n");
  Tlm_FPrintf(f, "$TYPEDESC {\n");
  strtab_apply_all_with(st->types, WriteTypeDesc, f);
  Tlm_FPrintf(f, "}\n\n");
  for (TypeDescription *d : st->array_types) WriteArrayType(f, d);
  unsigned long n = 0;
  for (Instance *i : st->nodes) WriteComplexInst(f, i, ++n);
  for (Instance *i : st->nodes)
    if (InstanceKindOf(i) == LREL_INST && g_save_logrelation_hook != nullptr)
      g_save_logrelation_hook(f, i);
  n = 0;
  for (Instance *i : st->nodes) {
    ++n;
    unsigned int k = InstanceKindOf(i);
    if ((k == MODEL_INST || InstKindIsArray(k)) && NumberChildren(i) > 0)
      WriteGraph(f, i, n);
  }
  n = 0;
  for (Instance *i : st->nodes) {
    ++n;
    unsigned int k = InstanceKindOf(i);
    bool ringed = k == MODEL_INST || InstKindIsAtom(k) || InstKindIsConstant(k);
    if (ringed && NextCliqueMember(i) != i) WriteClique(f, i, n);
  }
}

}  // namespace

void SaveInstanceTree(FILE *stream, struct Instance *root, int flag) {
  (void)flag;
  if (root == nullptr) return;
  /* 1. the node list, numbered after the whole tree's numbers are cleared */
  SaveState st;
  st.stream = stream;
  ZeroWholeTree(root);
  st.nodes.reserve(1000);
  VisitInstanceTreeWithDataChecked(root, AddNode, VISIT_POSTFIX, 0, &st);
  if (st.nodes.empty()) return;
  /* 2. the types; 3. the records; 4. the table (not the types) */
  st.types = strtab_create(kTypeBuckets);
  CollectTypes(&st);
  WriteRecords(&st);
  strtab_destroy(st.types, 0);
}
