/* Atom, constant and fundamental-child values. */
#include "compiler/instance_value.h"

#include "compiler/cmpfunc.h"
#include "compiler/instance_fields.h"
#include "utilities/print.h"

using namespace instance_fields;

namespace {

// Ends the program through Tlm_Panic and does not return, which is why the value-returning
// functions below can finish on a default case with no return statement. The message goes through
// "%s", so a percent sign in it would not be read as a format.
[[noreturn]] void Internal(const char *function, const char *msg) {
  Tlm_Panic(2, function, "%s", msg);
}

// The mild counterpart of Internal: it prints and comes back, so each caller must still choose
// what to return or leave unchanged.
void Report(const char *msg) { Tlm_FPrintf(g_error_stream, "%s", msg); }

/* Calls fn on every member of i's clique ring, i first. */
template <typename Fn>
void ForClique(struct Instance *i, Fn fn) {
  // The body runs before the test, so a node whose ring link is itself or NULL is still visited
  // once. A NULL link also ends the walk.
  struct Instance *m = i;
  do {
    fn(m);
    // The link is read after fn has run, so fn must neither free the member nor change its ring
    // pointer.
    m = *CliqueField(m);
  } while (m != i && m != nullptr);
}

unsigned int *ConstFlags(struct Instance *i) {
  return &As<RealConstantInstance>(i)->vflag;
}

}  // namespace

// Numeric and boolean nodes answer from their set counter, sets and symbols from whether a value
// pointer is present, constants from their flag bit. An empty set therefore counts as assigned
// once a list object is stored. A node without a value is reported and answers 0 rather than
// ending the program.
int AtomAssigned(struct Instance *i) {
  switch (i->t) {
    case REAL_INST:
      return As<RealInstance>(i)->assigned != 0;
    case INTEGER_INST:
      return As<IntegerInstance>(i)->assigned != 0;
    case BOOLEAN_INST:
      return As<BooleanInstance>(i)->assigned != 0;
    case SET_INST:
      return As<SetInstance>(i)->list != nullptr;
    case SYMBOL_INST:
      return As<SymbolInstance>(i)->value != nullptr;
    case REAL_ATOM_INST:
      return As<RealAtomInstance>(i)->assigned != 0;
    case INTEGER_ATOM_INST:
      return As<IntegerAtomInstance>(i)->assigned != 0;
    case BOOLEAN_ATOM_INST:
      return As<BooleanAtomInstance>(i)->assigned != 0;
    case SET_ATOM_INST:
      return As<SetAtomInstance>(i)->list != nullptr;
    case SYMBOL_ATOM_INST:
      return As<SymbolAtomInstance>(i)->value != nullptr;
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      return (*ConstFlags(i) & CONST_ASSIGNED) != 0;
    default:
      Report("AtomAssigned called on non-atomic instance.\n");
      return 0;
  }
}

// Tells whether a value may still be set. Numeric and boolean children and atoms can be reassigned
// freely; sets and symbols are fixed once they hold a value, and constants once CONST_ASSIGNED is
// on. SetSymbolAtomValue does not consult this for symbol children and atoms, so a caller that
// wants them fixed must ask first.
int AtomMutable(struct Instance *i) {
  switch (i->t) {
    case REAL_INST:
    case INTEGER_INST:
    case BOOLEAN_INST:
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
      return 1;
    case SET_INST:
    case SYMBOL_INST:
    case SET_ATOM_INST:
    case SYMBOL_ATOM_INST:
      return !AtomAssigned(i);
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      return (*ConstFlags(i) & CONST_ASSIGNED) == 0;
    default:
      Report("AtomMutable called on non-atomic instance.\n");
      return 0;
  }
}

// Accepts just real and boolean children and atoms. Any other kind, integers and constants
// included, ends the program.
int DepthAssigned(struct Instance *i) {
  switch (i->t) {
    case REAL_INST:
      return As<RealInstance>(i)->depth;
    case BOOLEAN_INST:
      return As<BooleanInstance>(i)->depth;
    case REAL_ATOM_INST:
      return As<RealAtomInstance>(i)->depth;
    case BOOLEAN_ATOM_INST:
      return As<BooleanAtomInstance>(i)->depth;
    default:
      Internal(nullptr, "Incorrect type passed to DepthAssigned.\n");
  }
}

/* ---- Reals ---- */

double RealAtomValue(struct Instance *i) {
  switch (i->t) {
    case REAL_INST:
      return As<RealInstance>(i)->value;
    case REAL_ATOM_INST:
      return As<RealAtomInstance>(i)->value;
    case REAL_CONSTANT_INST:
      return As<RealConstantInstance>(i)->value;
    default:
      Internal(nullptr, "RealAtomValue called on non-real instance.\n");
  }
}

// Fills values[0] to values[length - 1] in list order, so the caller must supply room for the
// whole list. The result counts the NULL elements, which read as 0.0: an atom of 2.5, a NULL and a
// constant of 1.0 give 2.5, 0.0, 1.0 and return 1. A NULL list returns 0 and leaves values
// untouched.
unsigned long RealAtomListValues(gl_list_t atoms, double *values) {
  if (atoms == nullptr) return 0;
  /* the list's element array read directly: a call per element costs as
   * much as the rest of a small relation's residual */
  void *const *elements = atoms->data;
  const unsigned long n = atoms->length;
  unsigned long missing = 0;
  for (unsigned long k = 0; k < n; ++k) {
    auto *i = static_cast<struct Instance *>(elements[k]);
    if (i == nullptr) {
      values[k] = 0.0;
      ++missing;
    } else if (i->t == REAL_ATOM_INST) {
      // Real atoms are read in place to spare a call; other kinds go through RealAtomValue, which
      // ends the program if the element is not real.
      values[k] = As<RealAtomInstance>(i)->value;
    } else {
      values[k] = RealAtomValue(i);
    }
  }
  return missing;
}

// A hint to run ahead of RealAtomListValues on the same list; it changes no data.
void PrefetchRealAtomListValues(gl_list_t atoms) {
  if (atoms == nullptr) return;
  void *const *elements = atoms->data;
  const unsigned long n = atoms->length;
  for (unsigned long k = 0; k < n; ++k) {
    auto *i = static_cast<struct Instance *>(elements[k]);
    // The kind is not tested, since reading it would itself wait for the memory being fetched.
    // Only an address is computed from the cast, and a prefetch of a useless address does not
    // fault, so another kind of node merely loses the benefit.
    if (i != nullptr) __builtin_prefetch(&As<RealAtomInstance>(i)->value);
  }
}

// Children and atoms take every new value, count the assignment and remember the depth. A constant
// has no depth field, so depth is ignored for it, and it accepts a value once.
void SetRealAtomValue(struct Instance *i, double value, int depth) {
  switch (i->t) {
    case REAL_INST: {
      struct RealInstance *r = As<RealInstance>(i);
      r->assigned++;
      r->value = value;
      r->depth = depth;
      return;
    }
    case REAL_ATOM_INST: {
      struct RealAtomInstance *r = As<RealAtomInstance>(i);
      r->assigned++;
      r->value = value;
      r->depth = depth;
      return;
    }
    case REAL_CONSTANT_INST:
      // A second assignment is reported and dropped, even when the value is the same; the caller
      // gets no return code.
      if (*ConstFlags(i) & CONST_ASSIGNED) {
        Report("SetRealAtomValue called on Constant instance.\n");
        return;
      }
      // Members of a clique share one constant value, so value and flag are written to the whole
      // ring together. Setting i alone would leave the others open to a different value.
      ForClique(i, [value](Instance *m) {
        As<RealConstantInstance>(m)->value = value;
        *ConstFlags(m) |= CONST_ASSIGNED;
      });
      return;
    default:
      Internal(nullptr, "SetRealAtomValue called on non-real instance.\n");
  }
}

const Dimensions *RealAtomDims(struct Instance *i) {
  switch (i->t) {
    case REAL_INST:
      return As<RealInstance>(i)->dimen;
    case REAL_ATOM_INST:
      return As<RealAtomInstance>(i)->dimen;
    case REAL_CONSTANT_INST:
      return As<RealConstantInstance>(i)->dimen;
    default:
      Internal(nullptr, "RealAtomDims called on non-real instance.\n");
  }
}

// Stores the pointer itself, so dims must outlive the node. Children and atoms can be given new
// dimensions at any time.
void SetRealAtomDims(struct Instance *i, const Dimensions *dims) {
  switch (i->t) {
    case REAL_INST:
      As<RealInstance>(i)->dimen = dims;
      return;
    case REAL_ATOM_INST:
      As<RealAtomInstance>(i)->dimen = dims;
      return;
    case REAL_CONSTANT_INST:
      // For a constant the test is whether its dimensions are still wild, not whether
      // CONST_ASSIGNED is set; value and dimensions are fixed independently of each other.
      if (!IsWild(As<RealConstantInstance>(i)->dimen)) {
        Report("SetRealAtomDims called on dimensioned constant.\n");
        return;
      }
      ForClique(i, [dims](Instance *m) { As<RealConstantInstance>(m)->dimen = dims; });
      return;
    default:
      Internal(nullptr, "SetRealAtomDims called on non-real instance.\n");
  }
}

/* ---- Integers ---- */

int GetIntegerAtomValue(struct Instance *i) {
  switch (i->t) {
    case INTEGER_INST:
      return As<IntegerInstance>(i)->value;
    case INTEGER_ATOM_INST:
      return As<IntegerAtomInstance>(i)->value;
    case INTEGER_CONSTANT_INST:
      // Reading an unassigned constant only warns; the stored field is still returned, so a caller
      // that cares must ask AtomAssigned first.
      if ((*ConstFlags(i) & CONST_ASSIGNED) == 0) {
        Report("Warning GetIntegerAtomValue called on unassigned constant.\n");
      }
      return As<IntegerConstantInstance>(i)->value;
    default:
      Internal("GetIntegerAtomValue",
               "GetIntegerAtomValue called on non-integer instance.\n");
  }
}

void SetIntegerAtomValue(struct Instance *i, int value, int depth) {
  switch (i->t) {
    case INTEGER_INST: {
      struct IntegerInstance *r = As<IntegerInstance>(i);
      r->value = value;
      r->assigned++;
      r->depth = depth;
      return;
    }
    case INTEGER_ATOM_INST: {
      struct IntegerAtomInstance *r = As<IntegerAtomInstance>(i);
      r->value = value;
      r->assigned++;
      r->depth = depth;
      return;
    }
    case INTEGER_CONSTANT_INST:
      // Same write-once rule as for real constants: the old value stays and the new one is dropped
      // with a message.
      if (*ConstFlags(i) & CONST_ASSIGNED) {
        Report("SetIntegerAtomValue called on Constant instance.\n");
        return;
      }
      ForClique(i, [value](Instance *m) {
        As<IntegerConstantInstance>(m)->value = value;
        *ConstFlags(m) |= CONST_ASSIGNED;
      });
      return;
    default:
      Internal(nullptr, "SetIntegerAtomValue called on non-integer.\n");
  }
}

/* ---- Booleans ---- */

int GetBooleanAtomValue(struct Instance *i) {
  switch (i->t) {
    case BOOLEAN_INST:
      return As<BooleanInstance>(i)->value;
    case BOOLEAN_ATOM_INST:
      return As<BooleanAtomInstance>(i)->value;
    case BOOLEAN_CONSTANT_INST:
      if ((*ConstFlags(i) & CONST_ASSIGNED) == 0) {
        Report("Warning GetBooleanAtomValue called on unassigned constant.\n");
      }
      // The value is the bit 0x2 of the flag word, so the comparison is needed to return 1 rather
      // than 2.
      return (*ConstFlags(i) & CONST_BOOL_VALUE) != 0;
    default:
      Internal("GetBooleanAtomValue",
               "GetBooleanAtomValue called on non-boolean instance.\n");
  }
}

void SetBooleanAtomValue(struct Instance *i, int value, int depth) {
  switch (i->t) {
    case BOOLEAN_INST: {
      struct BooleanInstance *r = As<BooleanInstance>(i);
      // Any nonzero input is stored as 1, so 5 becomes 1 and CmpAtomValues can compare booleans by
      // plain equality.
      r->value = value != 0;
      r->assigned++;
      r->depth = depth;
      return;
    }
    case BOOLEAN_ATOM_INST: {
      struct BooleanAtomInstance *r = As<BooleanAtomInstance>(i);
      r->value = value != 0;
      r->assigned++;
      r->depth = depth;
      return;
    }
    case BOOLEAN_CONSTANT_INST:
      if (*ConstFlags(i) & CONST_ASSIGNED) {
        Report("SetBooleanAtomValue called on Constant instance.\n");
        return;
      }
      // Assigned mark and value share one word: from a clear word, true gives 0x1 | 0x2 = 0x3 and
      // false gives 0x1. The OR can only turn bits on, so a false value relies on CONST_BOOL_VALUE
      // being clear while the constant is unassigned.
      ForClique(i, [value](Instance *m) {
        *ConstFlags(m) |= CONST_ASSIGNED | (value ? CONST_BOOL_VALUE : 0u);
      });
      return;
    default:
      Internal("SetBooleanAtomValue",
               "SetBooleanAtomValue called on non-boolean instance.\n");
  }
}

/* ---- Symbols ---- */

Symbol GetSymbolAtomValue(struct Instance *i) {
  switch (i->t) {
    case SYMBOL_INST:
      return As<SymbolInstance>(i)->value;
    case SYMBOL_ATOM_INST:
      return As<SymbolAtomInstance>(i)->value;
    case SYMBOL_CONSTANT_INST:
      if ((*ConstFlags(i) & CONST_ASSIGNED) == 0) {
        Report("Warning GetSymbolAtomValue called on unassigned constant.\n");
      }
      return As<SymbolConstantInstance>(i)->value;
    default:
      Internal(nullptr, "GetSymbolAtomValue called on non-symbol instance.\n");
  }
}

// Symbol children and atoms keep neither a count nor a depth; the pointer is the whole state, so
// storing NULL makes them unassigned again.
void SetSymbolAtomValue(struct Instance *i, Symbol s) {
  switch (i->t) {
    case SYMBOL_INST:
      As<SymbolInstance>(i)->value = s;
      return;
    case SYMBOL_ATOM_INST:
      As<SymbolAtomInstance>(i)->value = s;
      return;
    case SYMBOL_CONSTANT_INST: {
      struct SymbolConstantInstance *c = As<SymbolConstantInstance>(i);
      if (c->vflag & CONST_ASSIGNED) {
        Report("SetSymbolAtomValue called on Constant instance.\n");
        Tlm_FPrintf(g_error_stream, "Old symbol retained: %s.\n", c->value);
        Tlm_FPrintf(g_error_stream, "New symbol ignored: %s.\n", s);
        return;
      }
      /* Every member is marked assigned with the symbol, so that none of
       * them can later accept a different one. */
      ForClique(i, [s](Instance *m) {
        As<SymbolConstantInstance>(m)->value = s;
        *ConstFlags(m) |= CONST_ASSIGNED;
      });
      return;
    }
    default:
      Internal(nullptr, "SetSymbolAtomValue called on non-symbol instance.\n");
  }
}

/* ---- Sets ---- */

struct SetInstValue *SetAtomList(struct Instance *i) {
  if (i->t == SET_INST) return As<SetInstance>(i)->list;
  if (i->t == SET_ATOM_INST) return As<SetAtomInstance>(i)->list;
  Internal(nullptr, "SetAtomList called on non-set instance.\n");
}

int GetSetAtomKind(struct Instance *i) {
  if (i->t == SET_INST) return As<SetInstance>(i)->int_set;
  if (i->t == SET_ATOM_INST) return As<SetAtomInstance>(i)->int_set;
  Internal(nullptr, "GetSetAtomKind called on non-set instance.\n");
}

// Returns 1 when the node has taken ownership of set, and 0 when it has not, in which case the
// caller still holds set and the node is unchanged.
int AssignSetAtomList(struct Instance *i, struct SetInstValue *set) {
  struct SetInstValue **slot;
  int int_set;
  if (i->t == SET_INST) {
    slot = &As<SetInstance>(i)->list;
    int_set = As<SetInstance>(i)->int_set;
  } else if (i->t == SET_ATOM_INST) {
    slot = &As<SetAtomInstance>(i)->list;
    int_set = As<SetAtomInstance>(i)->int_set;
  } else {
    Report("AssignSetAtomList called on non-set instance.\n");
    return 0;
  }
  enum SetInstValueKind k = KindOfSet(set);
  // An empty set has no element kind and fits either sort of node. Otherwise the kinds must agree:
  // with int_set 1 a string_set is refused, with int_set 0 an integer_set is.
  if (k != empty_set && (int_set ? k != integer_set : k != string_set)) {
    Report("AssignSetAtomList called with mismatching set:\n");
    WriteInstSet(g_error_stream, set);
    if (i->t == SET_INST) {
      Tlm_FPrintf(g_error_stream, "\n");
    } else {
      Tlm_FPrintf(g_error_stream, "for set OF %s\n",
                  int_set ? "integer_constant" : "symbol_constant");
    }
    return 0;
  }
  if (*slot != nullptr) {
    Report("AssignSetAtomList called on fixed set instance.\n");
    // A node that already has a value accepts only an equal set. The old list is then destroyed
    // and the new one takes its place, so pointers obtained earlier from SetAtomList are no longer
    // valid.
    if (!SetsEqual(*slot, set)) return 0;
    Tlm_FPrintf(
        g_error_stream, "The assignment is benign(assigns the same value), %s %s.\n",
        "so the program can continue\nrunning.  Report this message to", TRELMO_CONTACT);
    Tlm_FPrintf(g_error_stream, "and or stop writing buggy models.\n");
    DestroySet(*slot);
  }
  *slot = set;
  return 1;
}

/* ---- Ordering ---- */

namespace {
// Reduces a comparison result of any size to -1, 0 or 1: -7 gives 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

/* Values read without the warnings about unassigned constants: the
 * ordering compares assigned and unassigned values alike. */
Symbol SymbolOf(struct Instance *i) {
  if (i->t == SYMBOL_CONSTANT_INST) return As<SymbolConstantInstance>(i)->value;
  return GetSymbolAtomValue(i);
}
int IntegerOf(struct Instance *i) {
  if (i->t == INTEGER_CONSTANT_INST) return As<IntegerConstantInstance>(i)->value;
  return GetIntegerAtomValue(i);
}
int BooleanOf(struct Instance *i) {
  if (i->t == BOOLEAN_CONSTANT_INST) return (*ConstFlags(i) & CONST_BOOL_VALUE) != 0;
  return GetBooleanAtomValue(i);
}
}  // namespace

// Orders two nodes for sorting: NULL first, then by kind number, then unassigned before assigned,
// then by value. Numbers run from large to small and true comes before false. Mismatched kinds are
// reported but still ordered.
int CmpAtomValues(struct Instance *a, struct Instance *b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  if (a->t != b->t) {
    Report("CmpAtomValues called with mismatched ATOM types\n");
    return a->t < b->t ? -1 : 1;
  }
  unsigned int k = a->t;
  if (k == SET_INST || k == SET_ATOM_INST) {
    int fa = GetSetAtomKind(a);
    int fb = GetSetAtomKind(b);
    // Integer sets come before symbol sets: for an integer set a and a symbol set b this is 0 - 1
    // = -1.
    if (fa != fb) return fb - fa;
  }
  // Rejects kinds without a value before AtomAssigned sees them, and guarantees that the default
  // of the later switch is reached by sets alone.
  switch (k) {
    case REAL_INST:
    case REAL_ATOM_INST:
    case REAL_CONSTANT_INST:
    case INTEGER_INST:
    case INTEGER_ATOM_INST:
    case INTEGER_CONSTANT_INST:
    case BOOLEAN_INST:
    case BOOLEAN_ATOM_INST:
    case BOOLEAN_CONSTANT_INST:
    case SYMBOL_INST:
    case SYMBOL_ATOM_INST:
    case SYMBOL_CONSTANT_INST:
    case SET_INST:
    case SET_ATOM_INST:
      break;
    default:
      Internal(nullptr, "Bad call to CmpAtomValues!\n");
  }
  int as = AtomAssigned(a);
  int bs = AtomAssigned(b);
  // When both are unassigned the comparison goes on with whatever the value fields hold.
  if (as != bs) return as ? 1 : -1;
  switch (k) {
    case SYMBOL_INST:
    case SYMBOL_ATOM_INST:
    case SYMBOL_CONSTANT_INST: {
      Symbol x = SymbolOf(a);
      Symbol y = SymbolOf(b);
      if (x == y) return 0;
      // One NULL can occur here just for constants, whose assigned state is a flag apart from the
      // pointer. For symbol children and atoms the test above already made both NULL or both
      // present.
      if (x == nullptr) return -1;
      if (y == nullptr) return 1;
      return Sign(CmpSymbols(x, y));
    }
    case REAL_INST:
    case REAL_ATOM_INST:
    case REAL_CONSTANT_INST: {
      double x = RealAtomValue(a);
      double y = RealAtomValue(b);
      // Equal numbers with different dimensions are still told apart, so the result is 0 only when
      // CmpDimen also finds no difference.
      if (x == y) return Sign(CmpDimen(RealAtomDims(a), RealAtomDims(b)));
      return x < y ? 1 : -1;
    }
    case INTEGER_INST:
    case INTEGER_ATOM_INST:
    case INTEGER_CONSTANT_INST: {
      int x = IntegerOf(a);
      int y = IntegerOf(b);
      // Descending order: 3 against 5 returns 1, which puts 5 first. Comparing instead of
      // subtracting avoids overflow for values far apart.
      return x == y ? 0 : (x < y ? 1 : -1);
    }
    case BOOLEAN_INST:
    case BOOLEAN_ATOM_INST:
    case BOOLEAN_CONSTANT_INST: {
      int x = BooleanOf(a);
      int y = BooleanOf(b);
      return x == y ? 0 : (x ? -1 : 1);
    }
    default:
      // Two unassigned sets arrive here as two NULL lists, so CmpSetInstVal must accept them.
      return Sign(CmpSetInstVal(SetAtomList(a), SetAtomList(b)));
  }
}
