/* Phase 4 of instantiation: marking the WHEN statements, the one sweep,
 * the checks that a WHEN passes before anything is made, and the making
 * (or refilling) of WHEN instances with their variables and cases. */
#include "compiler/instantiate_pass4.h"

#include <vector>

#include "compiler/bitlist.h"
#include "compiler/evalstate.h"
#include "compiler/fortable.h"
#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/instance_name.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_whencase.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_array.h"
#include "compiler/instantiate_for.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/instantiate_select.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "utilities/print.h"

namespace {

// Both strings complete messages that end in "in the list of", so a change of wording must fit
// that phrase.
const char *const kWhenVariables = "variables of a WHEN statement";
const char *const kCaseValues = "values of a CASE of a WHEN statement";

// The text is passed as an argument and not as the format, so a percent sign in it is printed as
// it stands.
void Say(const char *text) { Tlm_FPrintf(g_error_stream, "%s", text); }

void SayName(const struct Name *name) { WriteName(g_error_stream, name); }

/* Installs a fresh FOR table for the lifetime when none is installed, so
 * that the FORs of a case always iterate in the table of the WHEN. */
struct ForTableInPlace {
  // Set only in the object that created the table. In nested calls, such as CheckWHENStatement
  // under CheckAndExecuteWHEN, a table is already installed, made stays NULL, and the destructor
  // leaves the outer table in place with its indexes.
  struct ForTable *made = nullptr;
  ForTableInPlace() {
    if (g_eval_for_table == nullptr) made = g_eval_for_table = CreateForTable();
  }
  ~ForTableInPlace() {
    if (made != nullptr) {
      DestroyForTable(made);
      g_eval_for_table = nullptr;
    }
  }
};

/* What a name denotes in the model. */
struct Found {
  enum FindErrorCode err = FIND_FOUND; /* FIND_FOUND, or why nothing */
  unsigned long count = 0;             /* instances denoted */
  struct Instance *one = nullptr;      /* the instance when count is 1 */
};

// Looks the name up and frees the list, keeping the instance only when it is the sole one. Callers
// test count first: with 0 the reason is in err, and with more than 1 the pointer stays NULL.
Found Resolve(struct Instance *model, const struct Name *name) {
  Found f;
  gl_list_t list = FindInstances(model, name, &f.err);
  if (list != nullptr) {
    f.count = gl_length(list);
    if (f.count == 1) f.one = static_cast<struct Instance *>(gl_fetch(list, 1));
    gl_destroy(list);
  }
  return f;
}

/* The FOR index a name is, NULL when it is no plain identifier of the
 * installed table. */
struct ForVar *IndexOfName(const struct Name *name) {
  // A qualified name such as i.x or a[i] is no index, even if i is one. The result depends on the
  // table installed at the moment, so the checks keep one installed while they run.
  if (name == nullptr || !NameId(name) || NextName(name) != nullptr) return nullptr;
  return FindForVar(g_eval_for_table, NameIdPtr(name));
}

/* ---- The check ---- */

/* The tail of every failed check: where, and the statement given up. */
void WriteCheckTail(struct Instance *model, const struct Statement *s, const char *text) {
  // A failure in the variables or cases of a nested WHEN writes this tail for the inner statement
  // first, and then again for each WHEN around it as the 0 travels outwards.
  Say("In ");
  WriteInstanceName(g_error_stream, model, nullptr);
  WriteStatementNote(s, text);
  Say("\n");
}

/* The type code of one WHEN variable; 0 after its message. The instance
 * found goes to *inst. */
int CheckWHENVar(struct Instance *model, const struct Name *name, int *code,
                 struct Instance **inst) {
  *inst = nullptr;
  // The indexes are tried before the model, so a name that is a FOR index is refused here even if
  // the model has a part with the same name.
  if (struct ForVar *fv = IndexOfName(name)) {
    /* a WHEN switches on instances: an index has none to list */
    Say("\n");
    Tlm_FPrintf(g_error_stream, "Innapropriate index in the list of %s\n",
                kWhenVariables);
    if (GetForVarKind(fv) == FOR_INTEGER || GetForVarKind(fv) == FOR_SYMBOL) {
      Say("a FOR index is not an instance a WHEN can depend on\n");
    } else {
      Say("only symbol or integer allowed\n");
    }
    Say("\n");
    return 0;
  }
  Found f = Resolve(model, name);
  if (f.count == 0) {
    Say("\n");
    Tlm_FPrintf(g_error_stream, "Unmade instance in the list of %s\n", kWhenVariables);
    SayName(name);
    Say("\n");
    return 0;
  }
  if (f.count > 1) {
    Say("\n");
    Tlm_FPrintf(g_error_stream, "Inappropriate instance in the list of %s\n",
                kWhenVariables);
    Say("Multiple instances of\n");
    SayName(name);
    Say("\n");
    return 0;
  }
  // Constants and variables of one basic type share a type code, since a case compares only the
  // type. The flag remembers which it was for the value test below.
  int constant = 0;
  switch (InstanceKindOf(f.one)) {
    case BOOLEAN_ATOM_INST:
      *code = SELECT_CODE_BOOLEAN;
      break;
    case INTEGER_ATOM_INST:
      *code = SELECT_CODE_INTEGER;
      break;
    case SYMBOL_ATOM_INST:
      *code = SELECT_CODE_SYMBOL;
      break;
    case BOOLEAN_CONSTANT_INST:
      *code = SELECT_CODE_BOOLEAN;
      constant = 1;
      break;
    case INTEGER_CONSTANT_INST:
      *code = SELECT_CODE_INTEGER;
      constant = 1;
      break;
    case SYMBOL_CONSTANT_INST:
      *code = SELECT_CODE_SYMBOL;
      constant = 1;
      break;
    default:
      Say("\n");
      Tlm_FPrintf(g_error_stream, "Inappropriate instance in the list of %s\n",
                  kWhenVariables);
      Say("Only boolean, integer and symbols are allowed\n");
      SayName(name);
      Say("\n");
      return 0;
  }
  // A variable may still be without a value, as it can get one later. A constant without one is
  // refused.
  if (constant && !AtomAssigned(f.one)) {
    Say("\n");
    Tlm_FPrintf(g_error_stream, "Undefined constant in the list of %s\n", kWhenVariables);
    SayName(name);
    Say("\n");
    return 0;
  }
  *inst = f.one;
  return 1;
}

/* The type codes of the variables in order; 0 at the first failure. A
 * variable listed twice is refused: the WHEN would hold it twice. */
int CheckWHENVarList(struct Instance *model, const struct VariableList *vl,
                     std::vector<int> *codes) {
  // Instances are compared, not names, so two different names that lead to the same instance are
  // also caught. The list is short enough for a plain search.
  std::vector<struct Instance *> seen;
  for (; vl != nullptr; vl = NextVariableNode(vl)) {
    int code = SELECT_CODE_INTEGER;
    struct Instance *inst = nullptr;
    if (!CheckWHENVar(model, NamePointer(vl), &code, &inst)) return 0;
    for (struct Instance *earlier : seen) {
      if (earlier == inst) {
        Say("\n");
        Tlm_FPrintf(g_error_stream, "Variable listed twice in the list of %s\n",
                    kWhenVariables);
        SayName(NamePointer(vl));
        Say("\n");
        return 0;
      }
    }
    seen.push_back(inst);
    codes->push_back(code);
  }
  return 1;
}

/* The type code of one case value; 0 after its message (a range fails
 * without one). */
int CheckWHENCaseValue(const struct Set *value, int *code) {
  if (SetType(value)) return 0;
  const struct Expr *e = GetSingleExpr(value);
  switch (ExprType(e)) {
    case e_int:
      *code = SELECT_CODE_INTEGER;
      return 1;
    // The boolean value 2 is neither false nor true and gets a code of its own, so that it is not
    // held to the boolean type.
    case e_boolean:
      *code = ExprBValue(e) == 2 ? SELECT_CODE_ANY : SELECT_CODE_BOOLEAN;
      return 1;
    case e_symbol:
      *code = SELECT_CODE_SYMBOL;
      return 1;
    // A set with one element counts as that element: {3} gives the integer code. {1,2} and the
    // empty set leave the switch and get the general message, while a range inside the braces
    // fails in the recursive call without one.
    case e_set: {
      const struct Set *inner = ExprSValue(e);
      if (inner == nullptr || NextSet(inner) != nullptr) break;
      return CheckWHENCaseValue(inner, code);
    }
    // A name in a case value must be a FOR index; a part of the model is refused. The index's kind
    // alone decides the code, and its current value plays no part here.
    case e_var: {
      struct ForVar *fv = IndexOfName(ExprName(e));
      if (fv == nullptr) {
        Say("\n");
        Tlm_FPrintf(g_error_stream, "Innapropriate value type in the list of %s\n",
                    kCaseValues);
        Say("Index has not been created\n");
        SayName(ExprName(e));
        Say("\n");
        return 0;
      }
      if (GetForVarKind(fv) == FOR_INTEGER) {
        *code = SELECT_CODE_INTEGER;
        return 1;
      }
      if (GetForVarKind(fv) == FOR_SYMBOL) {
        *code = SELECT_CODE_SYMBOL;
        return 1;
      }
      Say("\n");
      Tlm_FPrintf(g_error_stream, "Innapropriate index in the list of %s\n", kCaseValues);
      SayName(ExprName(e));
      Say("Only symbols or integers are allowed\n");
      Say("\n");
      return 0;
    }
    default:
      break;
  }
  Say("\n");
  Tlm_FPrintf(g_error_stream, "Innapropriate value type in the list of %s\n",
              kCaseValues);
  Say("Only symbols or integers and booleans are allowed\n");
  Say("\n");
  return 0;
}

// CheckFNAME and AddArrayReferences both rely on this set of kinds, so an array that passes the
// check is also accepted when its elements are collected. WHEN instances are not in it: a nested
// WHEN is referred to through its own statement.
int IsUsableKind(enum InstanceKind k) {
  return k == MODEL_INST || k == REL_INST || k == LREL_INST;
}

/* 1 when every element of the array, at every level, is a model, relation
 * or logical relation. */
int ArrayElementsUsable(struct Instance *array) {
  // The callback gives 0 for a missing element too, so an array that is only partly made is
  // refused. It needs no data, hence the NULL.
  return ForEachArrayElement(
      array,
      [](struct Instance *el, void *) {
        return el != nullptr && IsUsableKind(InstanceKindOf(el)) ? 1 : 0;
      },
      nullptr);
}

/* A USE statement of a case: its name must give one model, relation or
 * logical relation, or an array of these. */
int CheckFNAME(struct Instance *model, const struct Statement *s) {
  const struct Name *name = FnameStat(s);
  Found f = Resolve(model, name);
  if (f.count == 0) {
    Say("\n");
    Tlm_FPrintf(g_error_stream,
                "Name of an unmade instance (Relation/Model) inside a %s \n",
                "WHEN statement:");
    SayName(name);
    return 0;
  }
  if (f.count > 1) {
    Say("\n");
    Tlm_FPrintf(g_error_stream,
                "Error in WHEN statement. Name assigned to more than one %s \n",
                "instance type:");
    SayName(name);
    return 0;
  }
  enum InstanceKind kind = InstanceKindOf(f.one);
  if (IsUsableKind(kind)) return 1;
  // An array is accepted through its elements, which must all be of a usable kind; the array
  // instance itself is not one of those kinds.
  if (kind == ARRAY_INT_INST || kind == ARRAY_ENUM_INST) {
    if (ArrayElementsUsable(f.one)) return 1;
    Say("Incorrect array instance name inside a WHEN statement\n");
    return 0;
  }
  Say("\n");
  Tlm_FPrintf(g_error_stream,
              "Incorrect instance name (No Model/Relation) inside a %s \n",
              " WHEN statement:");
  SayName(name);
  return 0;
}

// Nested FORs and WHENs lead back into the check functions, so the whole tree below a WHEN is
// examined before ExecuteWHEN makes any part of it.
int CheckWHENCaseStatement(struct Instance *model, struct Statement *s) {
  switch (StatementType(s)) {
    case FOR:
      return CheckWHENCaseFOR(model, s);
    case WHEN:
      return CheckWHENStatement(model, s);
    case FNAME:
      return CheckFNAME(model, s);
    default:
      /* nothing else can be made for a case */
      WriteStatementNote(s, "Statement not allowed inside a WHEN statement\n");
      return 0;
  }
}

// Declared ahead because the making is recursive: a case body can hold FORs and WHENs, whose own
// bodies and cases come back to these two.
int ExecuteCaseStatements(struct Instance *model, struct StatementList *body);
int Pass4ExecuteFORLoop(struct Instance *model, struct Statement *s);

}  // namespace

/* ---- Marking and the sweep ---- */

namespace {

int Pass4MarksStatement(const struct Statement *s) {
  switch (StatementType(s)) {
    case WHEN:
      return 1;
    case FOR:
      // A FOR is marked only if there is a WHEN in it; other FORs are no work for this phase.
      return ForContainsWhen(s);
    default:
      return 0;
  }
}

}  // namespace

void Pass4MarkStatements(struct Instance *i) {
  MarkPhaseStatements(i, 4, Pass4MarksStatement);
}

void Pass4ExecuteMarkedStatements(struct BitList *bits, struct Instance *model,
                                  int *changed) {
  ExecutePhaseStatements(bits, model, changed, Pass4ExecuteStatement);
}

int Pass4ExecuteStatement(struct Instance *model, struct Statement *s) {
  if (InstanceNodeBudgetSpent()) return 0;
  switch (StatementType(s)) {
    case FOR:
      return Pass4ExecuteFOR(model, s);
    case WHEN: {
      // This table lives through both the check and the making. The ForTableInPlace objects
      // further down find it installed and create none.
      ForTableScope table;
      return CheckAndExecuteWHEN(model, s);
    }
    default:
      // Any other kind counts as done, so it cannot keep its model on the pending list in this
      // phase.
      return 1;
  }
}

void Pass4SweepPendingList(void) {
  int changed = 0;
  // A removed model shortens the list and a kept one moves to the bottom and raises visited, so
  // the loop ends after one round. There is no outer loop: a statement that is not done now is
  // left for FinishPhase to report.
  for (unsigned long visited = 0; visited < NumberPending();) {
    struct PendingEntry *top = TopOfPendingList();
    struct Instance *inst = PendingInstance(top);
    struct BitList *bits = InstanceBitList(inst);
    if (bits != nullptr && !BListEmpty(bits))
      Pass4ExecuteMarkedStatements(bits, inst, &changed);
    if (bits == nullptr || BListEmpty(bits)) {
      RemoveInstance(inst);
    } else {
      if (TopOfPendingList() == top) MovePendingToBottom(top);
      visited++;
    }
  }
  g_fruitless_sweeps++;
}

struct Instance *Pass4InstantiateModel(struct Instance *root, unsigned long *slot) {
  if (root == nullptr) return nullptr;
  Pass4SweepPendingList();
  FinishPhase(Pass4MarksStatement,
              "There are unexecuted Phase 4 (whens) in the instance.\n", slot);
  return root;
}

/* ---- The check ---- */

enum WhenNameStatus CheckWHENName(struct Instance *model, struct Statement *s) {
  const struct Name *name = WhenStatName(s);
  Found f = Resolve(model, name);
  // A single instance of any other kind matches neither test and drops through to the message
  // below, which tells it apart by count.
  if (f.count == 1) {
    if (InstanceKindOf(f.one) == DUMMY_INST) return WHEN_NAME_DUMMY;
    if (InstanceKindOf(f.one) == WHEN_INST) return WHEN_NAME_WHEN;
  } else if (f.count == 0 && f.err == FIND_NOT_YET_MADE) {
    return WHEN_NAME_FREE;
  } else if (f.count == 0 && f.err == FIND_SUBSCRIPT_UNDEFINED) {
    // An undefined subscript does not show that the name is bad, so nothing is written here.
    return WHEN_NAME_WAIT;
  }
  Say("\n");
  if (f.count > 1) {
    Say("Name of a WHEN already exits in ");
  } else if (f.count == 1) {
    Say("Name of a WHEN names an instance that is not a WHEN in ");
  } else {
    Say("Name of a WHEN can never name an instance in ");
  }
  WriteInstanceName(g_error_stream, model, nullptr);
  Say("\n");
  WriteStatementNote(s, "The following statement will not be executed: \n");
  Say("\n");
  return WHEN_NAME_REFUSED;
}

// Nothing is made in here, so a failure leaves the model as it was. The order matters: the codes
// gathered from the variables in step 2 are what each case is measured against in step 3. The
// first bad case ends the check.
int CheckWHENStatement(struct Instance *model, struct Statement *s) {
  ForTableInPlace table;
  const char *const tail = " the following statement will not be executed: \n";
  /* 1. the name */
  if (WhenStatName(s) != nullptr) {
    switch (CheckWHENName(model, s)) {
      // Passing is right although nothing was checked, because ExecuteWHEN also returns 1 on a
      // dummy and makes nothing.
      case WHEN_NAME_DUMMY:
        return 1;
      case WHEN_NAME_WAIT:
      case WHEN_NAME_REFUSED:
        return 0;
      default:
        break;
    }
  }
  /* 2. the variables */
  std::vector<int> codes;
  if (!CheckWHENVarList(model, WhenStatVL(s), &codes)) {
    WriteCheckTail(model, s, " the following statement will not be executed:\n");
    return 0;
  }
  /* 3. the cases */
  int defaults = 0;
  for (const struct WhenList *c = WhenStatCases(s); c != nullptr; c = NextWhenCase(c)) {
    int ok = 1;
    const struct Set *values = WhenSetList(c);
    if (values != nullptr) {
      // Values and variables are paired by position, so their numbers must agree before the codes
      // are compared; MatchTypeCodes gets just one length for both arrays.
      if (static_cast<size_t>(SetLength(values)) != codes.size()) {
        Say("\n");
        Tlm_FPrintf(g_error_stream, "Number of variables different from %s\n",
                    "number of values in a CASE");
        ok = 0;
      } else {
        std::vector<int> vcodes;
        for (const struct Set *v = values; v != nullptr && ok; v = NextSet(v)) {
          int code = SELECT_CODE_INTEGER;
          if (CheckWHENCaseValue(v, &code)) {
            vcodes.push_back(code);
          } else {
            Say("\n");
            ok = 0;
          }
        }
        // For variables (b, n), a boolean and an integer, the case TRUE, 3 gives the same codes in
        // the same order and passes. The case 3, TRUE has the right number of values but fails
        // here.
        if (ok && !MatchTypeCodes(codes.size(), codes.data(), vcodes.data())) {
          Say("\n");
          Tlm_FPrintf(g_error_stream, "Type of variables different from type %s\n",
                      "of values in a CASE");
          ok = 0;
        }
      }
    } else if (++defaults > 1) {
      // A case without values is the default. The first one raises defaults to 1 and passes; a
      // second one would leave the choice between them open.
      Say("\n");
      Say("More than one default case in a WHEN\n");
      ok = 0;
    }
    // The body is looked at only when the values were accepted, so one bad case does not produce
    // messages about both.
    if (ok && !CheckWHENCaseStatements(model, WhenStatementList(c))) {
      Say("\n");
      ok = 0;
    }
    if (!ok) {
      WriteCheckTail(model, s, tail);
      return 0;
    }
  }
  /* 4. every case checked */
  return 1;
}

int CheckWHENCaseStatements(struct Instance *model, struct StatementList *body) {
  ForTableInPlace table;
  int n = StatementListLength(body);
  for (int k = 1; k <= n; k++) {
    if (!CheckWHENCaseStatement(model, GetStatement(body, static_cast<unsigned long>(k))))
      return 0;
  }
  return 1;
}

int CheckWHENCaseFOR(struct Instance *model, struct Statement *s) {
  ForTableInPlace table;
  // The body is checked anew for each index value, because a name such as r[i] stands for a
  // different instance each time: r[1] may exist while r[2] does not.
  return RunPhaseFor(model, s, "Phase 4 FOR has undefined values", 0,
                     [&] { return CheckWHENCaseStatements(model, ForStatStmts(s)); });
}

// The check covers all cases and nested WHENs before the first instance is made. The table is held
// here so that it outlasts both calls.
int CheckAndExecuteWHEN(struct Instance *model, struct Statement *s) {
  ForTableInPlace table;
  if (!CheckWHENStatement(model, s)) return 0;
  return ExecuteWHEN(model, s);
}

/* ---- Making ---- */

gl_list_t MakeWhenVarList(struct Instance *model, struct Instance *when,
                          const struct VariableList *vars) {
  gl_list_t list = gl_create(static_cast<unsigned long>(VariableListLength(vars)) + 1);
  for (const struct VariableList *vl = vars; vl != nullptr; vl = NextVariableNode(vl)) {
    Found f = Resolve(model, NamePointer(vl));
    const char *wrong = nullptr;
    if (f.count == 0) {
      wrong = "Instance not found in MakeWhenVarList \n";
    } else if (f.count > 1) {
      wrong = "Variable name assigned to more than one instance \n";
    } else {
      switch (InstanceKindOf(f.one)) {
        case BOOLEAN_CONSTANT_INST:
        case INTEGER_CONSTANT_INST:
        case SYMBOL_CONSTANT_INST:
        case INTEGER_ATOM_INST:
        case BOOLEAN_ATOM_INST:
        case SYMBOL_ATOM_INST:
          break;
        default:
          wrong = "Incorrect instance type in MakeWhenVarList \n";
          break;
      }
    }
    if (wrong != nullptr) {
      Say(wrong);
      // The variables before the failing one have already been told of the WHEN, so the partial
      // list is handed over to make them forget it.
      DetachWhenVariables(list, when);
      return nullptr;
    }
    gl_append(list, f.one);
    AddWhen(f.one, when);
  }
  return list;
}

namespace {

/* Appends inst to the case's references unless there, tells it that the
 * WHEN uses it and flags it. */
void AddReference(gl_list_t refs, struct Instance *when, struct Instance *inst) {
  // One instance can be named more than once in a case, for example by USE r and USE r[1], or by a
  // FOR that repeats a name. Returning early also keeps AddWhen from being called twice for it.
  for (unsigned long k = 1; k <= gl_length(refs); k++) {
    if (gl_fetch(refs, k) == inst) return;
  }
  gl_append(refs, inst);
  AddWhen(inst, when);
  MarkWhenReference(inst);
}

/* Every element of the array, at every level; 0 at a leaf of another
 * kind. */
int AddArrayReferences(gl_list_t refs, struct Instance *when, struct Instance *array) {
  // The callback captures nothing, so the list and the WHEN travel through its data pointer. The
  // struct lives on the stack, which is enough because it is used only during the call.
  struct Target {
    gl_list_t refs;
    struct Instance *when;
  } target{refs, when};
  return ForEachArrayElement(
      array,
      [](struct Instance *el, void *data) {
        // Elements visited before the bad one stay in refs and already know the WHEN. MakeWhenCase
        // undoes them when the failure reaches it.
        if (el == nullptr || !IsUsableKind(InstanceKindOf(el))) return 0;
        auto *t = static_cast<Target *>(data);
        AddReference(t->refs, t->when, el);
        return 1;
      },
      &target);
}

/* The instances a USE or a nested WHEN of the case names; 0 after a
 * message when the name gives nothing that can be referred to. */
int AddCaseReference(struct Instance *model, struct Instance *when, gl_list_t refs,
                     const struct Name *name) {
  Found f = Resolve(model, name);
  const char *wrong = nullptr;
  if (f.count == 0) {
    wrong = "Name of an unmade instance (Relation-Model) inside a WHEN statement \n";
  } else if (f.count > 1) {
    wrong = "Error in WHEN statement. Name assigned to more than one instance type\n";
  } else {
    switch (InstanceKindOf(f.one)) {
      case ARRAY_INT_INST:
      case ARRAY_ENUM_INST:
        if (AddArrayReferences(refs, when, f.one)) return 1;
        Say("Incorrect array instance name inside a WHEN statement\n");
        return 0;
      case MODEL_INST:
      case REL_INST:
      case LREL_INST:
      // A nested WHEN arrives here by its own name, which is why this kind is accepted although
      // IsUsableKind does not include it.
      case WHEN_INST:
        AddReference(refs, when, f.one);
        return 1;
      case DUMMY_INST:
        /* a part of an unselected case is no part of any case */
        return 1;
      default:
        wrong = "Incorrect instance name inside a WHEN statement\n";
        break;
    }
  }
  Say("\n");
  SayName(name);
  Say(wrong);
  return 0;
}

int CollectCaseReferences(struct Instance *model, struct Instance *when, gl_list_t refs,
                          struct StatementList *body);

int CollectStatementReferences(struct Instance *model, struct Instance *when,
                               gl_list_t refs, struct Statement *s) {
  switch (StatementType(s)) {
    case FOR:
      return RunPhaseFor(model, s, "Phase 2 FOR has undefined values", 0, [&] {
        return CollectCaseReferences(model, when, refs, ForStatStmts(s));
      });
    // The nested WHEN is looked up by name, so it must exist by now. MakeWhenCase sees to that by
    // running ExecuteCaseStatements first.
    case WHEN:
      return AddCaseReference(model, when, refs, WhenStatName(s));
    case FNAME:
      return AddCaseReference(model, when, refs, FnameStat(s));
    default:
      WriteStatementNote(s, "Inappropriate statement type in WHEN Statement");
      return 0;
  }
}

/* The references of a case body, into refs (MakeCaseReferenceList). */
int CollectCaseReferences(struct Instance *model, struct Instance *when, gl_list_t refs,
                          struct StatementList *body) {
  int n = StatementListLength(body);
  for (int k = 1; k <= n; k++) {
    struct Statement *s = GetStatement(body, static_cast<unsigned long>(k));
    if (!CollectStatementReferences(model, when, refs, s)) return 0;
  }
  return 1;
}

/* What the case body declares: its nested WHENs, also those of its FORs. */
int ExecuteCaseStatements(struct Instance *model, struct StatementList *body) {
  int n = StatementListLength(body);
  for (int k = 1; k <= n; k++) {
    struct Statement *s = GetStatement(body, static_cast<unsigned long>(k));
    int done = 1;
    switch (StatementType(s)) {
      case FOR:
        done = Pass4ExecuteFORLoop(model, s);
        break;
      case WHEN:
        // No check is made again here: CheckWHENCaseStatement went into this nested WHEN when the
        // outer one was checked.
        done = ExecuteWHEN(model, s);
        break;
      // A USE declares nothing; the instance it names is picked up later by CollectCaseReferences.
      case FNAME:
        break;
      default:
        WriteStatementNote(s, "Inappropriate statement type in WHEN Statement");
        done = 0;
        break;
    }
    if (!done) return 0;
  }
  return 1;
}

// Serves both FORs that stand in a model and FORs inside a case. That is why FNAME counts as done
// here: in a case it is handled by the collecting of references.
int Pass4FORBodyStatement(struct Instance *model, struct Statement *s) {
  if (InstanceNodeBudgetSpent()) return 0;
  switch (StatementType(s)) {
    case FOR:
      return ForContainsWhen(s) ? Pass4ExecuteFORLoop(model, s) : 1;
    case WHEN:
      // Here the WHEN is checked as well as made, since for a FOR that stands in a model no outer
      // WHEN has checked it. It is done separately for each index value, just before the making.
      return CheckAndExecuteWHEN(model, s);
    case SELECT:
      WriteStatementNote(s, "SELECT statements are not allowed inside a FOR Statement");
      return 0;
    case ALIASES:
    case IS_A:
    case ALIASES_IS_A:
    case IS_REFINED_TO:
    case ARE_THE_SAME:
    case ARE_ALIKE:
    case RELATION:
    case LOGIC_RELATION:
    case ASSIGNMENT:
    case CONSTANT_ASSIGNMENT:
    case EXTERNAL:
    case CALL:
    case REF:
    case CONDITIONAL:
    case FNAME:
      return 1;
    default:
      /* a kind the parser never puts in a model's FOR */
      WriteStatementNote(s, "Inappropriate statement type in declarative section WHEN");
      return 0;
  }
}

/* The FOR in the installed table, stopping at the first index value whose
 * body is not done. */
int Pass4ExecuteFORLoop(struct Instance *model, struct Statement *s) {
  return RunPhaseFor(model, s, "Phase 4 FOR has undefined values", 0, [&] {
    struct StatementList *body = ForStatStmts(s);
    int n = StatementListLength(body);
    for (int k = 1; k <= n; k++) {
      if (!Pass4FORBodyStatement(model,
                                 GetStatement(body, static_cast<unsigned long>(k))))
        return 0;
    }
    return 1;
  });
}

/* Empties a WHEN filled before: its variables and referred instances
 * forget it, and the lists and cases are freed. */
void EmptyWhen(struct Instance *when) {
  // The instances must be told before the lists are dropped, as the lists are the way to reach
  // them. A WHEN that was just made or only partly filled may have no list, hence the tests.
  // Afterwards both lists are NULL and the WHEN can be filled again.
  gl_list_t vars = GetInstanceWhenVars(when);
  if (vars != nullptr) DetachWhenVariables(vars, when);
  SetWhenVarList(when, nullptr);
  gl_list_t cases = GetInstanceWhenCases(when);
  if (cases != nullptr) DestroyWhenCaseList(cases, when);
  SetWhenCases(when, nullptr);
}

}  // namespace

// Nested WHENs are made before the references are collected, because a reference needs an instance
// to point to. On failure NULL is returned and the record is already destroyed, so the caller has
// only its own lists to undo.
struct WhenCase *MakeWhenCase(struct Instance *model, struct Instance *when,
                              const struct WhenList *c) {
  /* 1. the record with the case's values */
  struct Set *values = WhenSetList(c);
  // The default case has no value set, and its record gets NULL in place of a copy.
  struct WhenCase *wc =
      CreateWhenCase(values != nullptr ? CopySetByReference(values) : nullptr, nullptr);
  /* 2. what the body declares */
  if (!ExecuteCaseStatements(model, WhenStatementList(c))) {
    // No instance refers to this WHEN through the record yet, so destroying the record alone is
    // enough.
    DestroyWhenCase(wc);
    return nullptr;
  }
  /* 3. the references */
  gl_list_t refs = gl_create(2);
  // The list is attached while still empty, so that if collecting fails halfway, the record leads
  // to the instances already told of the WHEN.
  SetWhenCaseReferences(wc, refs);
  if (!CollectCaseReferences(model, when, refs, WhenStatementList(c))) {
    // Unlike the failure above, this one gets the WHEN too, because instances in refs may already
    // hold it and have to forget it.
    DestroyWhenCases(wc, when);
    return nullptr;
  }
  return wc;
}

int ExecuteWHEN(struct Instance *model, struct Statement *s) {
  ForTableInPlace table;
  /* 1. the instance: found (and emptied when filled before) or made */
  Found f = Resolve(model, WhenStatName(s));
  struct Instance *when = nullptr;
  // A dummy stands where the part was not selected, so there is nothing to make and the statement
  // is done.
  if (f.count == 1 && InstanceKindOf(f.one) == DUMMY_INST) return 1;
  if (f.count == 1 && InstanceKindOf(f.one) == WHEN_INST) {
    when = f.one;
    // Without emptying, variables and referred instances from the earlier filling would still
    // point to this WHEN, and the new ones would be added to them.
    EmptyWhen(when);
  } else if (f.count == 0 && f.err == FIND_NOT_YET_MADE) {
    when = MakeWhenChild(model, WhenStatName(s), s);
    // The result is tested for its kind as well as for NULL, since the steps below store variables
    // and cases that only a WHEN can hold.
    if (when == nullptr || InstanceKindOf(when) != WHEN_INST) {
      WriteStatementNote(s, "Unable to create when instance");
      return 0;
    }
  } else {
    WriteStatementNote(s, f.count > 1 ? "Expression name refers to more than one object"
                                      : "Unable to create when instance");
    return 0;
  }
  /* 2. the variables */
  gl_list_t vars = MakeWhenVarList(model, when, WhenStatVL(s));
  // The WHEN instance itself stays in the model, without variables or cases. If the statement is
  // run again, its name resolves to this instance, which is then filled instead of a new one being
  // made.
  if (vars == nullptr) {
    WriteStatementNote(s, "Unable to create when instance");
    return 0;
  }
  SetWhenVarList(when, vars);
  /* 3. the cases */
  gl_list_t cases = gl_create(2);
  // The list is attached before it is filled, so EmptyWhen can reach the cases finished so far
  // when a later one fails.
  SetWhenCases(when, cases);
  for (const struct WhenList *c = WhenStatCases(s); c != nullptr; c = NextWhenCase(c)) {
    struct WhenCase *wc = MakeWhenCase(model, when, c);
    if (wc == nullptr) {
      // A WHEN is left either complete or empty: if the third case fails, the first two and the
      // variables are given up as well.
      EmptyWhen(when);
      WriteStatementNote(s, "Unable to create when instance");
      return 0;
    }
    gl_append(cases, wc);
  }
  return 1;
}

int Pass4ExecuteFOR(struct Instance *model, struct Statement *s) {
  // The outermost FOR installs the table. Inner FORs call Pass4ExecuteFORLoop directly and so keep
  // the outer indexes in view.
  ForTableScope table;
  return Pass4ExecuteFORLoop(model, s);
}
