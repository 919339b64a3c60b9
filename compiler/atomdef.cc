/* Atom, constant, relation, logical-relation and PATCH definitions and the
 * built-in types. Child defaults are worked out by sweeping the body until
 * no statement can be done; names inside a default are resolved against
 * the children seen so far through a short-lived evaluation context. */
#include "compiler/atomdef.h"

#include <climits>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/childtable.h"
#include "compiler/evaluate.h"
#include "compiler/evalue.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/setinst.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typelint.h"
#include "compiler/typewrite.h"
#include "utilities/print.h"

// Each definer checks what it is given, merges in what a refined type hands down, and then builds
// a description. For atom-like types a first pass over the body collects the child names, a second
// fills in their kinds and defaults in body order, and the instance size follows from both. While
// a default is evaluated, three file-level pointers carry the children to the name callback, so
// evaluations cannot nest. Definers that take statements and methods release them on refusal and
// otherwise pass them on to the new description. Refined types are looked up by name, so the
// built-in ones must be registered first.
int g_compiler_warnings = 1;

namespace {

/* The context of one default evaluation: set around EvaluateExpr only. */
const ChildList *g_default_children = nullptr;
// Parallel to g_default_children: the child at list position p has its description at index p - 1,
// and its bit in g_default_declared has the same index.
const ChildDesc *g_default_descs = nullptr;
const BitList *g_default_declared = nullptr;

// Decides what an ATOM may refine. Constants, relations and models fall outside it, so refining
// one of them is refused.
bool IsAtomKind(type_kind t) {
  return t == real_type || t == integer_type || t == boolean_type || t == symbol_type ||
         t == set_type;
}

// The counterpart for constants. No kind is in both groups, so an atom cannot refine a constant,
// nor a constant an atom.
bool IsConstantKind(type_kind t) {
  return t == real_constant_type || t == integer_constant_type ||
         t == boolean_constant_type || t == symbol_constant_type;
}

const char *ValueKindWord(int value_kind) {
  switch (value_kind) {
    case DEFAULT_REAL:
      return "real";
    case DEFAULT_INTEGER:
      return "integer";
    case DEFAULT_BOOLEAN:
      return "boolean";
    case DEFAULT_SYMBOL:
      return "symbol";
    default:
      return "unknown";
  }
}

/* Whether a value of the kind may be the default or value of base kind t. */
bool ValueFits(type_kind t, int value_kind) {
  switch (t) {
    case real_type:
    case real_constant_type:
      // An integer widens to a real, so DEFAULT 5 on a real atom is accepted and the definers turn
      // it into 5.0. The reverse does not hold: an integer base refuses a real value, even a whole
      // one.
      return value_kind == DEFAULT_REAL || value_kind == DEFAULT_INTEGER;
    case integer_type:
    case integer_constant_type:
      return value_kind == DEFAULT_INTEGER;
    case boolean_type:
    case boolean_constant_type:
      return value_kind == DEFAULT_BOOLEAN;
    case symbol_type:
    case symbol_constant_type:
      return value_kind == DEFAULT_SYMBOL;
    default:
      return false; /* set atoms take no default */
  }
}

/* Checks the value a definition gives itself (kind and, for integers, the
 * 32-bit range); prints the refusal and returns false when it does not fit.
 * what is "Atom" or "Constant". */
bool CheckOwnValue(const char *what, Symbol name, type_kind t, int value_kind,
                   long ival) {
  // The kind is tested before the range, since ival means something only for a value of a fitting
  // kind.
  if (!ValueFits(t, value_kind)) {
    Tlm_FPrintf(g_error_stream, "%s%s %s of type %s cannot take a %s value.\n",
                StatioLabel(3), what, name, BaseTypeName(t), ValueKindWord(value_kind));
    return false;
  }
  /* Only integer types keep a value in 32 bits; a real takes the long. */
  bool integer_base = t == integer_type || t == integer_constant_type;
  // As an example, 3000000000 is refused for an integer atom but passes for a real one, where it
  // becomes a double and is never narrowed.
  if (integer_base && value_kind == DEFAULT_INTEGER &&
      (ival < INT_MIN || ival > INT_MAX)) {
    Tlm_FPrintf(g_error_stream, "%sInteger value %ld of %s %s does not fit in 32 bits.\n",
                StatioLabel(3), ival, what, name);
    return false;
  }
  return true;
}

/* Treats a missing dimensions pointer as wild. */
const Dimensions *DimsOrWild(const Dimensions *d) {
  // Applied before dimensions are compared, so that a null result from CheckDimensionsMatch can
  // only mean a conflict and not an absent dimension.
  return d != nullptr ? d : WildDimension();
}

/* ---- Child descriptions ---- */

/* Declares the names of a fundamental IS_A in descs and the declared bits. */
void DeclareChildren(const Statement *s, const ChildList *cl, ChildDesc *descs,
                     BitList *declared) {
  // The index follows FundamentalAtomIndex: 0 boolean, 1 integer, 2 real, 3 set, 4 symbol. The
  // switch below depends on that numbering, so the two must change together.
  int index = FundamentalAtomIndex(GetStatType(s));
  int int_set = 0;
  if (index == 3) {
    int of = FundamentalAtomIndex(GetStatSetType(s));
    // Only sets of integers or symbols exist as children. Anything else is reported and then
    // handled as a symbol set, so the child still gets a description and later statements can
    // refer to it.
    if (of != 1 && of != 4) {
      WriteStatementNote(s, GetStatSetType(s) == nullptr
                                ? "Missing OF clause in set IS_A declaration"
                                : "Incorrect OF type in set IS_A declaration");
      Tlm_FPrintf(g_error_stream,
                  "Treating as set OF symbol to allow continued processing...\n");
      of = 4;
    }
    int_set = of == 1;
  }
  for (const VariableList *v = GetStatVarList(s); v != nullptr; v = NextVariableNode(v)) {
    Symbol id = SimpleNameIdPtr(NamePointer(v));
    // List positions count from 1 and 0 means not found, while descriptions and bits count from 0.
    // The third child is position 3, description 2 and bit 2.
    unsigned long pos = id != nullptr ? ChildListPos(cl, id) : 0;
    if (pos == 0) continue; /* refused earlier by MakeAtomChildList */
    ChildDesc *d = &descs[pos - 1];
    switch (index) {
      case 0:
        // The first 0 marks the child as having no value yet; an assignment later in the body
        // remakes the description with 1 there.
        MakeBooleanChildDesc(d, 0, 0);
        break;
      case 1:
        MakeIntegerChildDesc(d, 0, 0);
        break;
      case 2:
        MakeRealChildDesc(d, 0, 0.0, nullptr);
        break;
      case 3:
        MakeSetChildDesc(d, 0, int_set, nullptr);
        break;
      case 4:
        MakeSymbolChildDesc(d, 0, nullptr);
        break;
      default:
        WriteStatementNote(s, "Non-fundamental type used in atom definition");
        // Goes on to the next name and so skips SetBit, which leaves this child undeclared.
        continue;
    }
    // From here on the defaults of later statements may name this child; AtomDefaultNameValue
    // tests this bit.
    SetBit(declared, pos - 1);
  }
}

// The evaluator's callback receives nothing but a name, so the children travel through the
// file-level pointers. They are reset to null and not to their former values, so a nested call
// would strip the outer evaluation of its context.
EvalValue EvaluateAtomDefault(const Expr *rhs, const ChildList *cl,
                              const ChildDesc *descs, const BitList *declared) {
  g_default_children = cl;
  g_default_descs = descs;
  g_default_declared = declared;
  EvalValue v = EvaluateExpr(rhs, nullptr, AtomDefaultNameValue);
  g_default_children = nullptr;
  g_default_descs = nullptr;
  g_default_declared = nullptr;
  return v;
}

/* Assigns the default an ASSIGNMENT of the body gives to its child. */
void AssignChildDefault(const Statement *s, const ChildList *cl, ChildDesc *descs,
                        const BitList *declared) {
  Symbol id = SimpleNameIdPtr(AssignStatVar(s));
  unsigned long pos = id != nullptr ? ChildListPos(cl, id) : 0;
  if (pos == 0) {
    WriteStatementNote(s, "Assignment to undefined atom child");
    return;
  }
  // The right side is evaluated before the description changes, so a child that already has a
  // value may appear in its own new default: with n at 2, n := n + 1 reads 2 and stores 3. The
  // value belongs to this function until it is destroyed or handed over.
  EvalValue v = EvaluateAtomDefault(AssignStatRHS(s), cl, descs, declared);
  ChildDesc *d = &descs[pos - 1];
  switch (ChildDescType(d)) {
    case bad_child:
      WriteStatementNote(s, "Attempt to assign to a childless atom child?");
      break;
    case real_child: {
      double value;
      const Dimensions *dims;
      if (ValueKind(v) == EV_REAL) {
        value = RealValue(v);
        dims = RealValueDimensions(v);
      } else if (ValueKind(v) == EV_INTEGER) {
        // An integer is accepted for a real child and counts as a dimensionless number.
        value = static_cast<double>(IntegerValue(v));
        dims = Dimensionless();
      } else {
        WriteStatementNote(s, "Assignment type conflict");
        break;
      }
      // The first value sets the child's dimension and later ones must agree with it. Inherited
      // statements run first, so a refinement can change an inherited number but not its
      // dimension; on a conflict the earlier value stays.
      if (ValueAssigned(d)) {
        dims = CheckDimensionsMatch(DimsOrWild(RealDimensions(d)), dims);
        if (dims == nullptr) {
          WriteStatementNote(s, "Dimensionally inconsistent assignment");
          break;
        }
      }
      MakeRealChildDesc(d, 1, value, dims);
      break;
    }
    case integer_child:
      if (ValueKind(v) == EV_INTEGER) {
        MakeIntegerChildDesc(d, 1, IntegerValue(v));
      } else {
        WriteStatementNote(s, "Assignment type conflict");
      }
      break;
    case boolean_child:
      if (ValueKind(v) == EV_BOOLEAN) {
        MakeBooleanChildDesc(d, 1, BooleanValue(v));
      } else {
        WriteStatementNote(s, "Assignment type conflict");
      }
      break;
    case set_child:
      // Unlike numbers and booleans, a set child takes a value only once, so a refinement cannot
      // replace an inherited one. An empty set fits both element kinds, which is why the kind is
      // compared only for a set with members.
      if (ValueAssigned(d)) {
        WriteStatementNote(s, "Attempt to reassign to a set atom child");
      } else if (ValueKind(v) != EV_SET ||
                 (!NullSet(SetValue(v)) &&
                  KindOfSet(SetValue(v)) !=
                      (SetIsIntegerSet(d) ? integer_set : string_set))) {
        WriteStatementNote(s, "Assignment type conflict");
      } else {
        MakeSetChildDesc(d, 1, SetIsIntegerSet(d), SetValue(v));
        return; /* the description took the set over */
      }
      break;
    case symbol_child:
      // Symbols follow the same single-assignment rule as sets, so an inherited symbol value stays
      // as it is.
      if (ValueAssigned(d)) {
        WriteStatementNote(s, "Attempt to reassign to a symbol atom child");
      } else if (ValueKind(v) != EV_SYMBOL) {
        WriteStatementNote(s, "Assignment type conflict");
      } else {
        MakeSymbolChildDesc(d, 1, SymbolValue(v));
      }
      break;
    default:
      WriteStatementNote(s, "Assignment type conflict");
      break;
  }
  // Reached by refusals as well as successes. Only the stored set leaves earlier, because
  // destroying it here would leave the description with a dead set.
  DestroyValue(&v);
}

unsigned long CountSetBits(const BitList *b) {
  unsigned long n = 0;
  unsigned long len = BListLength(b);
  for (unsigned long i = 0; i < len; i++) {
    if (ReadBit(b, i)) n++;
  }
  return n;
}

// Both passes over a body use this test, so they agree on which declarations make children. A null
// type name gives -1 and a type that is not built in gives 5, and both are rejected.
bool IsFundamentalIsA(const Statement *s) {
  if (StatementType(s) != IS_A) return false;
  int index = FundamentalAtomIndex(GetStatType(s));
  return index >= 0 && index < 5;
}

/* ---- Shared by the atom-like definers ---- */

void ReleaseParts(StatementList *statements, gl_list_t methods) {
  // Needed on each refusal in the definers that take these two, because the caller does not get
  // them back. Once the lists have been passed to a description they must not be released here.
  DestroyStatementList(statements);
  FreeProcedureList(methods);
}

/* Child list and descriptions of a relation-like definition; false (and
 * nothing made) on failure. */
bool MakeChildParts(Symbol name, StatementList *statements, ChildList **cl,
                    ChildDesc **descs) {
  *cl = MakeAtomChildList(statements);
  if (*cl == nullptr) return false;
  *descs = MakeChildDesc(name, statements, *cl);
  if (*descs == nullptr) {
    // The list was made just above and has no other owner yet, so it goes when the descriptions
    // cannot be made. The statements stay with the caller, which releases them itself.
    DestroyChildList(*cl);
    *cl = nullptr;
    return false;
  }
  return true;
}

// Lets the later steps count, sweep and join a body without a null test of their own. A definition
// without a body simply has no statements.
StatementList *EmptyIfNull(StatementList *list) {
  return list != nullptr ? list : NewEmptyStatementList();
}

}  // namespace

/* The name callback of default evaluation: the value of a child declared
 * and assigned before, as the sweep has it. Defined outside the unnamed
 * namespace so that EvaluateExpr can be given its address directly. */
EvalValue AtomDefaultNameValue(const Name *name) {
  // A name with subscripts or dots has no simple identifier and counts as unfound, since an atom's
  // children are plain names. Without a context, outside EvaluateAtomDefault, no name is found
  // either.
  Symbol id = SimpleNameIdPtr(name);
  if (g_default_children == nullptr || id == nullptr)
    return CreateErrorValue(EVE_NAME_UNFOUND);
  unsigned long pos = ChildListPos(g_default_children, id);
  if (pos == 0) {
    Tlm_FPrintf(g_error_stream, "Undefine child used in atom definition.\n");
    return CreateErrorValue(EVE_NAME_UNFOUND);
  }
  // The child list was collected from the whole body beforehand, so being in it does not show that
  // the declaration has been reached. For "b := a;" written above "a IS_A real;" this bit is still
  // clear and the default fails.
  if (!ReadBit(g_default_declared, pos - 1)) {
    Tlm_FPrintf(g_error_stream,
                "Identifier used before being defined in atom definition.\n");
    return CreateErrorValue(EVE_NAME_UNFOUND);
  }
  const ChildDesc *d = &g_default_descs[pos - 1];
  // Declared but without a value is an error of its own kind: after "a IS_A real; b IS_A real;"
  // the statement "b := a;" ends here.
  if (!ValueAssigned(d)) return CreateErrorValue(EVE_UNDEFINED_VALUE);
  switch (ChildDescType(d)) {
    case real_child:
      // The last argument, 0, marks the result as not constant, as the set case does by clearing
      // the flag itself.
      return CreateRealValue(RealDefaultValue(d), DimsOrWild(RealDimensions(d)), 0);
    case integer_child:
      return CreateIntegerValue(IntegerDefault(d), 0);
    case boolean_child:
      return CreateBooleanValue(BooleanDefault(d), 0);
    case set_child: {
      // A copy, because the evaluated value is destroyed after use while the description keeps its
      // own set.
      EvalValue v = CreateSetValue(CopySet(SetDefault(d)));
      v.constant = 0;
      return v;
    }
    case symbol_child:
      return CreateSymbolValue(SymbolDefault(d), 0);
    default:
      return CreateErrorValue(EVE_TYPE_CONFLICT);
  }
}

// Compares pointers and not text, so a name matches only if it is the same Symbol that
// BaseTypeName returns. The result is -1 for null and 5 for a name that is not built in; callers
// must treat both as no child kind.
int FundamentalAtomIndex(Symbol name) {
  if (name == nullptr) return -1;
  if (name == BaseTypeName(boolean_type)) return 0;
  if (name == BaseTypeName(integer_type)) return 1;
  if (name == BaseTypeName(real_type)) return 2;
  if (name == BaseTypeName(set_type)) return 3;
  if (name == BaseTypeName(symbol_type)) return 4;
  return 5;
}

// First pass: gathers names and types only and leaves values to MakeChildDesc. The names build up
// in a shared entry table, so each way out has to clear it, or the children of this definition
// would turn up in the next one.
ChildList *MakeAtomChildList(StatementList *statements) {
  unsigned long m = static_cast<unsigned long>(StatementListLength(statements));
  for (unsigned long i = 1; i <= m; i++) {
    Statement *s = GetStatement(statements, i);
    switch (StatementType(s)) {
      case IS_A:
        // Only the five built-in kinds can be children. A declaration with another type is
        // reported and skipped, without refusing the definition.
        if (IsFundamentalIsA(s)) {
          /* A child of an atom is one value: it can neither be an array nor
           * name a part of something else. */
          for (const VariableList *v = GetStatVarList(s); v != nullptr;
               v = NextVariableNode(v)) {
            if (SimpleNameIdPtr(NamePointer(v)) == nullptr) {
              WriteStatementError(g_error_stream, s,
                                  "Atom children must be plain names, without subscripts "
                                  "or dots. Definition refused.",
                                  STATIO_VERBOSE, STATIO_ERROR);
              ClearChildEntries();
              return nullptr;
            }
          }
          // A failure to add the names, unlike an illegal statement, ends the whole definition,
          // and the entries added so far are dropped.
          int code =
              AddVariableListChildren(GetStatVarList(s), FindType(GetStatType(s)), s);
          if (code != DEF_OKAY) {
            TypeLintError(g_error_stream, s, code);
            ClearChildEntries();
            return nullptr;
          }
          break;
        }
        // The statement stays in the body, so MakeChildDesc meets it again, leaves it pending and
        // names the definition in its closing message.
        WriteStatementError(g_error_stream, s,
                            "Illegal statement in atom definition. Skipping it.",
                            STATIO_VERBOSE, STATIO_PLAIN);
        break;
      case ASSIGNMENT:
        break;
      default:
        WriteStatementError(g_error_stream, s,
                            "Illegal statement in atom definition. Skipping it.",
                            STATIO_VERBOSE, STATIO_PLAIN);
        break;
    }
  }
  // The list is built from a snapshot, so the table can be cleared below without waiting for the
  // list to be used.
  gl_list_t snapshot = ChildEntrySnapshot();
  ChildList *cl = snapshot != nullptr ? CreateChildList(snapshot) : nullptr;
  gl_destroy(snapshot);
  ClearChildEntries();
  if (cl == nullptr)
    Tlm_FPrintf(g_error_stream, "Unable to determine a child type in %s.\n", "ATOM");
  return cl;
}

// Second pass: runs the body in order, declaring children and assigning defaults. Statements it
// cannot handle are reported but do not fail the definition; null comes back only when something
// could not be allocated.
ChildDesc *MakeChildDesc(Symbol name, StatementList *statements,
                         const ChildList *children) {
  unsigned long n = ChildListLength(children);
  // Without children there is nothing to describe, and the body is not swept at all.
  if (n == 0) return CreateEmptyChildDesc();
  ChildDesc *descs = CreateChildDescArray(n);
  if (descs == nullptr) return nullptr;
  unsigned long m = static_cast<unsigned long>(StatementListLength(statements));
  // A set bit stands for a statement still to be done; bit i belongs to statement i + 1.
  BitList *pending = CreateFBList(m);
  BitList *declared = CreateBList(n);
  if (pending == nullptr || declared == nullptr) {
    DestroyBList(pending);
    DestroyBList(declared);
    DestroyChildDescArray(descs, n);
    return nullptr;
  }
  // One more than the number of statements, so the first sweep runs even when all of them are
  // pending.
  unsigned long last = m + 1;
  unsigned long left = CountSetBits(pending);
  // Stops when a sweep finishes nothing. With three statements, one of them illegal, the pending
  // count goes 3, 1, 1: the second sweep makes no progress, the loop ends and the leftover is
  // reported.
  while (left > 0 && left < last) {
    last = left;
    for (unsigned long i = FirstNonZeroBit(pending); i < m; i++) {
      if (!ReadBit(pending, i)) continue;
      const Statement *s = GetStatement(statements, i + 1);
      if (IsFundamentalIsA(s)) {
        DeclareChildren(s, children, descs, declared);
        ClearBit(pending, i);
      } else if (StatementType(s) == ASSIGNMENT) {
        AssignChildDefault(s, children, descs, declared);
        // Cleared even when the assignment was refused. A failed default is therefore reported
        // once and not tried again, which makes the order of statements in the body matter.
        ClearBit(pending, i);
      }
    }
    left = CountSetBits(pending);
  }
  if (left > 0) {
    Tlm_FPrintf(g_error_stream, "Bad atom definition: %s. Statements left unexecuted.\n",
                name);
  }
  DestroyBList(pending);
  DestroyBList(declared);
  return descs;
}

// Atoms and relations need room for their children, so their size depends on the descriptions as
// well as the count. Constants have no children and ignore both, which is why they can be sized
// from the kind alone.
unsigned long TypeInstanceSize(type_kind t, const ChildList *children,
                               const ChildDesc *descs) {
  unsigned long n = ChildListLength(children);
  switch (t) {
    case real_type:
      return RealAtomByteLength(n, descs);
    case integer_type:
      return IntegerAtomByteLength(n, descs);
    case boolean_type:
      return BooleanAtomByteLength(n, descs);
    case symbol_type:
      return SymbolAtomByteLength(n, descs);
    case set_type:
      return SetAtomByteLength(n, descs);
    case real_constant_type:
      return ConstantByteLength(REAL_CONSTANT_INST);
    case integer_constant_type:
      return ConstantByteLength(INTEGER_CONSTANT_INST);
    case boolean_constant_type:
      return ConstantByteLength(BOOLEAN_CONSTANT_INST);
    case symbol_constant_type:
      return ConstantByteLength(SYMBOL_CONSTANT_INST);
    case relation_type:
      return RelationByteLength(n, descs);
    case logrel_type:
      return LogRelByteLength(n, descs);
    default:
      Tlm_Panic(2, nullptr, "Unknown type.\n");
  }
}

TypeDescription *CreateAtomTypeDef(Symbol name, Symbol refines, type_kind t, Module *mod,
                                   int universal, StatementList *statements,
                                   gl_list_t methods, int defaulted, int value_kind,
                                   double rval, const Dimensions *dim, long ival,
                                   Symbol sval, int syntax_errors) {
  if (syntax_errors != 0) {
    Tlm_FPrintf(g_error_stream,
                "%sAtom definition \"%s\" abandoned due to syntax errors.\n",
                StatioLabel(3), name);
    ReleaseParts(statements, methods);
    return nullptr;
  }
  statements = EmptyIfNull(statements);
  dim = DimsOrWild(dim);
  TypeDescription *parent = nullptr;
  if (refines != nullptr) {
    parent = FindType(refines);
    if (parent == nullptr) {
      Tlm_FPrintf(g_error_stream,
                  "%sUnable to locate type %s for %s's type definition.\n",
                  StatioLabel(3), refines, name);
      ReleaseParts(statements, methods);
      return nullptr;
    }
    if (!IsAtomKind(GetBaseType(parent))) {
      Tlm_FPrintf(g_error_stream, "%sAtom %s attempts to refine a non-ATOM type %s.\n",
                  StatioLabel(3), name, refines);
      ReleaseParts(statements, methods);
      return nullptr;
    }
    // The matched result replaces dim, so the new atom carries the dimension agreed with its
    // parent.
    dim = CheckDimensionsMatch(dim, DimsOrWild(parent->u.atom.dimp));
    if (dim == nullptr) {
      Tlm_FPrintf(g_error_stream,
                  "%sDimensions of atom refinement %s don't match those of %s.\n",
                  StatioLabel(3), name, refines);
      ReleaseParts(statements, methods);
      return nullptr;
    }
    // The parent decides the base kind, and the t passed in counts only when nothing is refined.
    // This has to come before CheckOwnValue, which tests the default against it.
    t = GetBaseType(parent);
  }
  if (defaulted != 0 && !CheckOwnValue("Atom", name, t, value_kind, ival)) {
    ReleaseParts(statements, methods);
    return nullptr;
  }
  /* Only the member the value kind names is read; the others may hold
   * whatever an earlier definition left. */
  int ibval = 0;
  if (defaulted != 0) {
    if (value_kind == DEFAULT_INTEGER) rval = static_cast<double>(ival);
    // The range test matters for real atoms: a default of 5000000000 is valid there and goes into
    // rval, while ibval stays 0 instead of taking a cut-off number.
    if ((value_kind == DEFAULT_INTEGER || value_kind == DEFAULT_BOOLEAN) &&
        ival >= INT_MIN && ival <= INT_MAX)
      ibval = static_cast<int>(ival);
    if (value_kind != DEFAULT_REAL && value_kind != DEFAULT_INTEGER) rval = 0.0;
    if (value_kind != DEFAULT_SYMBOL) sval = nullptr;
  } else {
    rval = 0.0;
    sval = nullptr;
  }
  if (parent != nullptr) {
    // Universality passes down: a refinement of a universal atom is universal whether or not it
    // says so.
    if (GetUniversalFlag(parent)) universal = 1;
    if (GetStatementList(parent) != nullptr) {
      // The parent's statements go first, so inherited children are declared before the new body
      // refers to them, and its numeric and boolean assignments come last and win.
      statements = ConcatStatementLists(GetStatementList(parent), statements);
    }
    methods = InheritProcedures(GetInitializationList(parent), methods);
    // A default of its own takes precedence over the parent's. An inherited one marks this atom as
    // defaulted too, so it reaches further refinements: with A at 0.5, B refining A and C refining
    // B, neither giving a default, both have 0.5.
    if (defaulted == 0 && AtomDefaulted(parent)) {
      switch (t) {
        case real_type:
          rval = parent->u.atom.defval.real;
          break;
        case integer_type:
        case boolean_type:
          ibval = parent->u.atom.defval.integer;
          break;
        case symbol_type:
          sval = parent->u.atom.defval.symbol;
          break;
        default:
          break;
      }
      defaulted = 1;
    }
  }
  // Must follow the merge above, so that the list, the descriptions and the size include inherited
  // children.
  ChildList *cl = MakeAtomChildList(statements);
  if (cl == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sCreateAtomTypeDef: unable to MakeAtomChildList\n",
                StatioLabel(3));
    ReleaseParts(statements, methods);
    return nullptr;
  }
  ChildDesc *descs = MakeChildDesc(name, statements, cl);
  if (descs == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sCreateAtomTypeDef: unable to MakeChildDesc\n",
                StatioLabel(3));
    DestroyChildList(cl);
    ReleaseParts(statements, methods);
    return nullptr;
  }
  unsigned long size = TypeInstanceSize(t, cl, descs);
  return CreateAtomTypeDesc(name, t, parent, mod, cl, methods, statements,
                            static_cast<unsigned int>(size), descs, defaulted, rval, dim,
                            universal, ibval, sval);
}

// A constant has no body or methods, so the refusals below return without releasing anything.
TypeDescription *CreateConstantTypeDef(Symbol name, Symbol refines, Module *mod,
                                       int universal, int has_value, int value_kind,
                                       double rval, long ival, Symbol sval,
                                       const Dimensions *dim, int syntax_errors) {
  if (syntax_errors != 0) {
    Tlm_FPrintf(g_error_stream,
                "%sConstant definition \"%s\" abandoned due to syntax errors.\n",
                StatioLabel(3), name);
    return nullptr;
  }
  if (refines == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sConstants must refine constant basetypes.\n",
                StatioLabel(3));
    return nullptr;
  }
  TypeDescription *parent = FindType(refines);
  if (parent == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sUnable to locate type %s for %s's type definition.\n",
                StatioLabel(3), refines, name);
    return nullptr;
  }
  type_kind t = GetBaseType(parent);
  if (!IsConstantKind(t)) {
    Tlm_FPrintf(g_error_stream,
                "%sConstant %s attempts to refine a non-Constant type %s.\n",
                StatioLabel(3), name, refines);
    return nullptr;
  }
  if (GetUniversalFlag(parent)) universal = 1;
  // A value given by a parent is final. This also means that an own value and an inherited one
  // never meet further down.
  if (has_value != 0 && ConstantDefaulted(parent)) {
    Tlm_FPrintf(g_error_stream, "%sConstant refinement %s reassigns value of %s.\n",
                StatioLabel(3), name, refines);
    return nullptr;
  }
  if (has_value != 0 && !CheckOwnValue("Constant", name, t, value_kind, ival))
    return nullptr;
  int ibval = 0;
  if (has_value != 0) {
    if (value_kind == DEFAULT_INTEGER) rval = static_cast<double>(ival);
    if ((value_kind == DEFAULT_INTEGER || value_kind == DEFAULT_BOOLEAN) &&
        ival >= INT_MIN && ival <= INT_MAX)
      ibval = static_cast<int>(ival);
    if (value_kind != DEFAULT_REAL && value_kind != DEFAULT_INTEGER) rval = 0.0;
    if (value_kind != DEFAULT_SYMBOL) sval = nullptr;
  } else {
    rval = 0.0;
    sval = nullptr;
  }
  dim = DimsOrWild(dim);
  // Only real constants have their dimension checked against the parent; for the other kinds dim
  // goes on as it was given.
  if (t == real_constant_type) {
    dim = CheckDimensionsMatch(dim, DimsOrWild(parent->u.constant.dimp));
    if (dim == nullptr) {
      Tlm_FPrintf(g_error_stream,
                  "%sDimensions of constant refinement %s don't match those of %s.\n",
                  StatioLabel(3), name, refines);
      return nullptr;
    }
  }
  // Runs only when this definition gave no value itself, so it overwrites just the zeros and the
  // null set above.
  if (ConstantDefaulted(parent)) {
    switch (t) {
      case real_constant_type:
        rval = GetConstantDefReal(parent);
        break;
      case integer_constant_type:
      case boolean_constant_type:
        ibval = parent->u.constant.value.integer;
        break;
      case symbol_constant_type:
        sval = GetConstantDefSymbol(parent);
        break;
      default:
        break;
    }
    has_value = 1;
  }
  /* Both remarks look at the value after inheritance: a refinement of a
   * valued universal constant is assigned. */
  if (has_value == 0 && universal != 0 && g_compiler_warnings != 0) {
    Tlm_FPrintf(g_warning_stream, "%s(%s): Universal Constant should be assigned.\n",
                StatioLabel(1), name);
  }
  if (has_value != 0 && universal == 0 && g_compiler_warnings != 0) {
    Tlm_FPrintf(g_warning_stream, "%s(%s): Assigned Constant better if Universal.\n",
                StatioLabel(1), name);
  }
  return CreateConstantTypeDesc(name, t, parent, mod,
                                static_cast<unsigned int>(TypeInstanceSize(t)), has_value,
                                rval, dim, ibval, sval, universal);
}

// The name serves only for messages during the sweep; the description itself is made without it.
TypeDescription *CreateRelationTypeDef(Module *mod, Symbol name,
                                       StatementList *statements, gl_list_t methods) {
  statements = EmptyIfNull(statements);
  ChildList *cl;
  ChildDesc *descs;
  if (!MakeChildParts(name, statements, &cl, &descs)) {
    ReleaseParts(statements, methods);
    return nullptr;
  }
  unsigned long size = TypeInstanceSize(relation_type, cl, descs);
  return CreateRelationTypeDesc(mod, cl, methods, statements,
                                static_cast<unsigned int>(size), descs);
}

// Goes through the same steps as a relation and differs in the size rule and the kind of
// description made.
TypeDescription *CreateLogRelTypeDef(Module *mod, Symbol name, StatementList *statements,
                                     gl_list_t methods) {
  statements = EmptyIfNull(statements);
  ChildList *cl;
  ChildDesc *descs;
  if (!MakeChildParts(name, statements, &cl, &descs)) {
    ReleaseParts(statements, methods);
    return nullptr;
  }
  unsigned long size = TypeInstanceSize(logrel_type, cl, descs);
  return CreateLogRelTypeDesc(mod, cl, methods, statements,
                              static_cast<unsigned int>(size), descs);
}

// The body is neither checked nor swept for children here; statements and methods go into the
// description as they came. The patched type must already be known, since it is looked up at once.
TypeDescription *CreatePatchTypeDef(Symbol name, Symbol patched, Module *mod,
                                    StatementList *statements, gl_list_t methods,
                                    int syntax_errors) {
  if (patched == nullptr) {
    Tlm_FPrintf(g_error_stream, "Unable to locate the original type for the patch %s\n",
                name);
    ReleaseParts(statements, methods);
    return nullptr;
  }
  if (syntax_errors != 0) {
    Tlm_FPrintf(g_error_stream, "Patch \"%s\" abandoned due to syntax errors\n", name);
    ReleaseParts(statements, methods);
    return nullptr;
  }
  TypeDescription *original = FindType(patched);
  if (original == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "Unable to locate the original type, %s, for the patch %s\n", patched,
                name);
    ReleaseParts(statements, methods);
    return nullptr;
  }
  return CreatePatchTypeDesc(name, original, mod, methods, EmptyIfNull(statements));
}

void DefineFundamentalTypes(void) {
  const type_kind atoms[] = {real_type, integer_type, symbol_type, boolean_type,
                             set_type};
  // These refine nothing, so the kind from the table stands. With the defaulted flag at 0, the
  // value kind and the zeros passed along are not used.
  for (type_kind t : atoms) {
    Symbol name = BaseTypeName(t);
    TypeDescription *d =
        CreateAtomTypeDef(name, nullptr, t, nullptr, 0, NewEmptyStatementList(), nullptr,
                          0, DEFAULT_REAL, 0.0, WildDimension(), 0, nullptr, 0);
    if (d == nullptr) {
      Tlm_FPrintf(g_error_stream, "%sUnable to define fundamental atom %s.\n",
                  StatioLabel(3), name);
    } else {
      AddType(d);
    }
  }
  const type_kind constants[] = {real_constant_type, integer_constant_type,
                                 symbol_constant_type, boolean_constant_type};
  // Made directly, because CreateConstantTypeDef refuses a constant that refines nothing, and
  // these are the roots the others refine.
  for (type_kind t : constants) {
    Symbol name = BaseTypeName(t);
    TypeDescription *d = CreateConstantTypeDesc(
        name, t, nullptr, nullptr, static_cast<unsigned int>(TypeInstanceSize(t)), 0, 0.0,
        WildDimension(), 0, nullptr, 0);
    // A failure is reported and the remaining types are still defined, so one bad type does not
    // hold up the rest.
    if (d == nullptr) {
      Tlm_FPrintf(g_error_stream, "%sUnable to define fundamental constant %s.\n",
                  StatioLabel(3), name);
    } else {
      AddType(d);
    }
  }
  TypeDescription *when = CreateWhenTypeDesc(nullptr, nullptr, NewEmptyStatementList());
  if (when == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sUnable to define WHEN type.\n", StatioLabel(3));
  } else {
    AddType(when);
  }
  Symbol external = BaseTypeName(0);
  TypeDescription *model = CreateModelTypeDesc(
      external, nullptr, nullptr, nullptr, nullptr, NewEmptyStatementList(), 0,
      NewEmptyStatementList(), NewEmptyStatementList(), NewEmptyStatementList(),
      NewEmptyStatementList());
  if (model == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sUnable to define %s.\n", StatioLabel(3), external);
  } else {
    AddType(model);
  }
  Symbol dummy_name = BaseTypeName(dummy_type);
  TypeDescription *dummy = CreateDummyTypeDesc(dummy_name);
  if (dummy == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sUnable to define dummy type %s.\n", StatioLabel(3),
                dummy_name);
  } else {
    AddType(dummy);
  }
}
