/* SELECT statements: the readiness check and the case match every phase
 * shares, phase 1's running of the taken case with the dummy instance in
 * the parts of the others, and the marking of the taken case for phases 2
 * to 4. */
#include "compiler/instantiate_select.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/evalstate.h"
#include "compiler/expr.h"
#include "compiler/fortable.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_name.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instantiate_for.h"
#include "compiler/instantiate_merge.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

namespace {

std::string NameText(const struct Name *name) {
  char *text = WriteNameString(name);
  std::string out = text != nullptr ? text : "";
  free(text);
  return out;
}

/* The position count a statement covers beyond its own. */
unsigned long NestedPositions(const struct Statement *s) {
  if (StatementType(s) != SELECT) return 0;
  int n = SelectStatNumberStats(s);
  return n > 0 ? static_cast<unsigned long>(n) : 0;
}

/* The FOR index a plain identifier names in the current table, or NULL. */
const struct ForVar *ForIndexOfName(const struct Name *name) {
  if (name == nullptr || !NameId(name) || NextName(name) != nullptr) return nullptr;
  return FindForVar(g_eval_for_table, NameIdPtr(name));
}

/* The instances a name denotes in the model; the evaluation context is
 * put back afterwards. */
gl_list_t FindFromModel(struct Instance *model, const struct Name *name) {
  struct Instance *context = g_eval_context;
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t found = FindInstances(model, name, &err);
  g_eval_context = context;
  return found;
}

/* The value of a selector or of a case value, with its type code; code -1
 * when it has none. */
struct SelectValue {
  int code = -1;
  int32_t ivalue = 0;   /* SELECT_CODE_INTEGER, SELECT_CODE_BOOLEAN */
  Symbol sym = nullptr; /* SELECT_CODE_SYMBOL */
};

SelectValue ForIndexValue(const struct ForVar *fv) {
  SelectValue v;
  if (GetForVarKind(fv) == FOR_INTEGER) {
    v.code = SELECT_CODE_INTEGER;
    v.ivalue = GetForVarIntValue(fv);
  } else if (GetForVarKind(fv) == FOR_SYMBOL) {
    v.code = SELECT_CODE_SYMBOL;
    v.sym = GetForVarSymValue(fv);
  }
  return v;
}

/* The selector's value: a FOR index of the current table, or the one
 * assigned boolean, integer or symbol constant its name denotes. With
 * require_one unset the first instance found is taken. */
SelectValue SelectorValue(struct Instance *model, const struct Name *name,
                          int require_one) {
  if (const struct ForVar *fv = ForIndexOfName(name)) return ForIndexValue(fv);
  SelectValue v;
  gl_list_t found = FindFromModel(model, name);
  if (found == nullptr) return v;
  unsigned long n = gl_length(found);
  struct Instance *i =
      n > 0 ? static_cast<struct Instance *>(gl_fetch(found, 1)) : nullptr;
  gl_destroy(found);
  if (i == nullptr || (require_one && n != 1)) return v;
  switch (InstanceKindOf(i)) {
    case INTEGER_CONSTANT_INST:
      if (!AtomAssigned(i)) break;
      v.code = SELECT_CODE_INTEGER;
      v.ivalue = GetIntegerAtomValue(i);
      break;
    case BOOLEAN_CONSTANT_INST:
      if (!AtomAssigned(i)) break;
      v.code = SELECT_CODE_BOOLEAN;
      v.ivalue = GetBooleanAtomValue(i) != 0;
      break;
    case SYMBOL_CONSTANT_INST:
      if (!AtomAssigned(i)) break;
      v.code = SELECT_CODE_SYMBOL;
      v.sym = GetSymbolAtomValue(i);
      break;
    default:
      break;
  }
  return v;
}

/* The value of one case value (a single, not a range, of one term): an
 * integer, a boolean or ANY, a symbol, a FOR index of the current table,
 * or a set holding one such value. A negative integer, which the parser
 * writes as the integer and a unary minus, counts as one term. */
SelectValue CaseValue(const struct Set *node) {
  SelectValue v;
  if (node == nullptr || SetType(node)) return v;
  const struct Expr *e = GetSingleExpr(node);
  if (e == nullptr) return v;
  if (NextExpr(e) != nullptr) {
    const struct Expr *minus = NextExpr(e);
    if (ExprType(e) == e_int && ExprType(minus) == e_uminus &&
        NextExpr(minus) == nullptr) {
      v.code = SELECT_CODE_INTEGER;
      v.ivalue = -ExprIValue(e); /* e_int holds at most INT32_MAX */
    }
    return v;
  }
  switch (ExprType(e)) {
    case e_int:
      v.code = SELECT_CODE_INTEGER;
      v.ivalue = ExprIValue(e);
      break;
    case e_boolean:
      v.code = ExprBValue(e) == 2 ? SELECT_CODE_ANY : SELECT_CODE_BOOLEAN;
      v.ivalue = ExprBValue(e) != 0;
      break;
    case e_symbol:
      v.code = SELECT_CODE_SYMBOL;
      v.sym = ExprSymValue(e);
      break;
    case e_var:
      if (const struct ForVar *fv = ForIndexOfName(ExprName(e))) v = ForIndexValue(fv);
      break;
    case e_set: {
      const struct Set *inner = ExprSValue(e);
      if (inner != nullptr && NextSet(inner) == nullptr) v = CaseValue(inner);
      break;
    }
    default:
      break;
  }
  return v;
}

/* Whether a case value (ANY, or of the selector's type) equals the
 * selector's value. */
int ValuesMatch(const SelectValue &selector, const SelectValue &value) {
  if (value.code == SELECT_CODE_ANY) return 1;
  if (value.code != selector.code) return 0;
  if (value.code == SELECT_CODE_SYMBOL) return value.sym == selector.sym;
  return value.ivalue == selector.ivalue;
}

/* The statement list of the model's type, whose positions the bits
 * follow. */
[[maybe_unused]] const struct StatementList *FlatList(struct Instance *model) {
  return GetStatementList(InstanceTypeDesc(model));
}

/* Moves to the next position, which must hold s. */
unsigned long Advance(struct Instance *model, unsigned long *position,
                      const struct Statement *s) {
  (*position)++;
  assert(GetStatement(FlatList(model), *position + 1) == s);
  (void)model;
  (void)s;
  return *position;
}

/* ---- Unselected statements ---- */

/* The shared dummy type, or NULL after the message at the statement. */
struct TypeDescription *DummyTypeFor(struct Statement *s) {
  struct TypeDescription *dummy = FinddummyType();
  if (dummy == nullptr)
    WriteStatementNote(s, "IS_A statement refers to undefined type dummy_type");
  return dummy;
}

void DummyChildren(const struct VariableList *vl, struct Instance *model,
                   struct Statement *s) {
  struct TypeDescription *dummy = DummyTypeFor(s);
  if (dummy == nullptr) return;
  for (; vl != nullptr; vl = NextVariableNode(vl)) {
    MakeDummyChild(NamePointer(vl), dummy, model, s);
  }
}

/* A relation, logical relation or WHEN of an unselected case: its slot
 * gets the dummy unless the name already finds an instance. */
void ExecuteUnSelectedEQN(struct Instance *model, const struct Name *name,
                          struct Statement *s) {
  gl_list_t found = FindFromModel(model, name);
  unsigned long n = found != nullptr ? gl_length(found) : 0;
  if (found != nullptr) gl_destroy(found);
  if (n > 1) {
    /* a name written with a range: reported, nothing placed */
    WriteStatementNote(s, "Expression name refers to more than one object");
    return;
  }
  if (n == 1) return;
  struct TypeDescription *dummy = DummyTypeFor(s);
  if (dummy != nullptr) MakeDummyChild(name, dummy, model, s);
}

void ExecuteUnSelectedFOR(struct Instance *model, struct Statement *s);

void ExecuteUnSelectedWHEN(struct Instance *model, struct Statement *s) {
  if (WhenStatName(s) != nullptr) ExecuteUnSelectedEQN(model, WhenStatName(s), s);
  for (const struct WhenList *c = WhenStatCases(s); c != nullptr; c = NextWhenCase(c)) {
    const struct StatementList *body = WhenStatementList(c);
    unsigned long n = static_cast<unsigned long>(StatementListLength(body));
    for (unsigned long k = 1; k <= n; k++) {
      struct Statement *st = GetStatement(body, k);
      switch (StatementType(st)) {
        case FOR:
          ExecuteUnSelectedFOR(model, st);
          break;
        case WHEN:
          ExecuteUnSelectedWHEN(model, st);
          break;
        case FNAME:
          break;
        default:
          /* phase 4 refuses it when the case is taken; here it is only noted */
          WriteStatementNote(st, "Inappropriate statement type in WHEN Statement");
          break;
      }
    }
  }
}

void ExecuteUnSelectedCOND(struct Instance *model, struct Statement *s) {
  const struct StatementList *body = CondStatList(s);
  unsigned long n = static_cast<unsigned long>(StatementListLength(body));
  for (unsigned long k = 1; k <= n; k++) {
    struct Statement *st = GetStatement(body, k);
    switch (StatementType(st)) {
      case FOR:
        ExecuteUnSelectedFOR(model, st);
        break;
      case RELATION:
        ExecuteUnSelectedEQN(model, RelationStatName(st), st);
        break;
      case LOGIC_RELATION:
        ExecuteUnSelectedEQN(model, LogicalRelStatName(st), st);
        break;
      default:
        WriteStatementNote(st, "Inappropriate statement type in CONDITIONAL Statement");
        break;
    }
  }
}

void ExecuteUnSelectedStatement(struct Instance *model, struct Statement *s, int in_for);

/* The parts a FOR of an unselected case would make, without iterating. */
void ExecuteUnSelectedFOR(struct Instance *model, struct Statement *s) {
  const struct StatementList *body = ForStatStmts(s);
  unsigned long n = static_cast<unsigned long>(StatementListLength(body));
  for (unsigned long k = 1; k <= n; k++) {
    ExecuteUnSelectedStatement(model, GetStatement(body, k), 1);
  }
}

/* One statement of an unselected case, or (in_for set) of a FOR in one. */
void ExecuteUnSelectedStatement(struct Instance *model, struct Statement *s, int in_for) {
  switch (StatementType(s)) {
    case ALIASES:
    case IS_A:
      DummyChildren(GetStatVarList(s), model, s);
      break;
    case RELATION:
      ExecuteUnSelectedEQN(model, RelationStatName(s), s);
      break;
    case LOGIC_RELATION:
      ExecuteUnSelectedEQN(model, LogicalRelStatName(s), s);
      break;
    case WHEN:
      ExecuteUnSelectedWHEN(model, s);
      break;
    case FOR:
      ExecuteUnSelectedFOR(model, s);
      break;
    case CONDITIONAL:
      if (in_for) {
        WriteStatementNote(
            s, "CONDITIONAL not allowed inside a FOR loop. Try FOR inside COND");
      } else {
        ExecuteUnSelectedCOND(model, s);
      }
      break;
    case SELECT:
      /* the case walk takes a nested SELECT itself */
      assert(in_for);
      WriteStatementNote(s, "SELECT not allowed inside a FOR Statement");
      break;
    case FNAME:
      if (g_fruitless_sweeps > 3) {
        WriteStatementNote(s, "FNAME not allowed inside a SELECT Statement");
      }
      break;
    case ALIASES_IS_A:
    case IS_REFINED_TO:
    case ARE_THE_SAME:
    case ARE_ALIKE:
    case ASSIGNMENT:
    case CONSTANT_ASSIGNMENT:
    case EXTERNAL:
    case CALL:
    case REF:
      break;
    default: {
      const char *text =
          in_for ? "Inappropriate statement type in declarative section unSEL FOR"
                 : "Inappropriate statement type in declarative section "
                   "unSELECTed";
      Tlm_FPrintf(g_error_stream, "%s\n", text);
      Tlm_Panic(2, "ExecuteUnSelectedStatements", "%s", text);
    }
  }
}

/* A nested SELECT of an unselected case: its bit and every case's
 * statements as unselected. */
void ExecuteUnSelectedSELECT(struct Instance *model, unsigned long *position,
                             const struct Statement *s) {
  ClearBit(InstanceBitList(model), *position);
  for (const struct SelectList *c = SelectStatCases(s); c != nullptr;
       c = NextSelectCase(c)) {
    ExecuteUnSelectedStatements(model, position, SelectStatementList(c));
  }
}

/* ---- Selected statements ---- */

/* 1 done, 0 not yet. */
int ExecuteSelectedStatement(struct Instance *model, struct Statement *s) {
  switch (StatementType(s)) {
    case ALIASES:
      return ExecuteALIASES(model, s);
    case IS_A:
      return ExecuteISA(model, s);
    case ALIASES_IS_A:
      return ExecuteAliasesIsA(model, s);
    case IS_REFINED_TO:
      return ExecuteIsRefinedTo(model, s);
    case ARE_THE_SAME:
      return ExecuteAreTheSame(model, s);
    case ARE_ALIKE:
      return ExecuteAreAlike(model, s);
    case FOR:
      return ExecuteFOR(model, s);
    case CONSTANT_ASSIGNMENT:
      return ExecuteConstantAssignment(model, s);
    case EXTERNAL:
      return ExecuteExternal(model, s);
    case RELATION:
    case LOGIC_RELATION:
    case ASSIGNMENT:
    case WHEN:
    case CALL:
    case CONDITIONAL:
    case REF:
      return 1; /* later phases */
    case FNAME:
      if (g_fruitless_sweeps > 3) {
        WriteStatementNote(s, "FNAME not allowed inside a SELECT Statement");
      }
      return 1;
    default:
      WriteStatementError(g_error_stream, s,
                          "Inappropriate statement type in declarative section SELECT\n",
                          STATIO_VERBOSE, STATIO_PLAIN);
      Tlm_Panic(2, "ExecuteSelectedStatements",
                "Inappropriate statement type in declarative section SELECT");
  }
}

/* Whether a nested SELECT of a taken case carries the pass's bit. */
int SelectHasPassBit(const struct Statement *s, int pass) {
  switch (pass) {
    case 2:
      return SelectContainsRelations(s);
    case 3:
      return SelectContainsLogRelations(s);
    case 4:
      return SelectContainsWhen(s);
    default:
      return 0;
  }
}

/* Whether the statement of a taken case is marked for the pass. */
int MarkedInPass(const struct Statement *s, int pass) {
  switch (StatementType(s)) {
    case RELATION:
      return pass == 2;
    case LOGIC_RELATION:
      return pass == 3;
    case WHEN:
      return pass == 4;
    case FOR:
      return (pass == 2 && ForContainsRelations(s)) ||
             (pass == 3 && ForContainsLogRelations(s)) ||
             (pass == 4 && ForContainsWhen(s));
    case CONDITIONAL:
      return (pass == 2 && CondContainsRelations(s)) ||
             (pass == 3 && CondContainsLogRelations(s));
    default:
      return 0;
  }
}

}  // namespace

/* ---- Analysis ---- */

int MatchTypeCodes(unsigned long count, const int *selector_codes,
                   const int *case_codes) {
  for (unsigned long k = 0; k < count; k++) {
    if (case_codes[k] != SELECT_CODE_ANY && case_codes[k] != selector_codes[k]) return 0;
  }
  return 1;
}

int CheckSELECTStatement(struct Instance *model, const struct Statement *s) {
  /* 1. the selectors: assigned constants or FOR indices */
  std::vector<int> selector_codes;
  for (const struct VariableList *vl = SelectStatVL(s); vl != nullptr;
       vl = NextVariableNode(vl)) {
    SelectValue v = SelectorValue(model, NamePointer(vl), 1);
    if (v.code < 0) return 0;
    selector_codes.push_back(v.code);
  }
  /* 2. the cases: one value of an agreeing type per selector */
  std::vector<int> case_codes;
  int otherwise = 0;
  for (const struct SelectList *c = SelectStatCases(s); c != nullptr;
       c = NextSelectCase(c)) {
    const struct Set *values = SelectSetList(c);
    if (values == nullptr) {
      if (otherwise++ > 0) return 0;
      continue;
    }
    case_codes.clear();
    for (const struct Set *node = values; node != nullptr; node = NextSet(node)) {
      SelectValue v = CaseValue(node);
      if (v.code < 0) return 0;
      case_codes.push_back(v.code);
    }
    if (case_codes.size() != selector_codes.size()) return 0;
    if (!MatchTypeCodes(case_codes.size(), selector_codes.data(), case_codes.data())) {
      return 0;
    }
  }
  return 1;
}

int AnalyzeSelectCase(struct Instance *model, const struct VariableList *selectors,
                      const struct Set *values) {
  const struct VariableList *vl = selectors;
  const struct Set *node = values;
  for (; vl != nullptr && node != nullptr;
       vl = NextVariableNode(vl), node = NextSet(node)) {
    SelectValue value = CaseValue(node);
    if (value.code < 0) {
      Tlm_FPrintf(g_error_stream, "Something wrong happens in AnalyzeSelectCase \n");
      return 0;
    }
    if (!ValuesMatch(SelectorValue(model, NamePointer(vl), 0), value)) return 0;
  }
  return vl == nullptr && node == nullptr;
}

const struct SelectList *SelectedCase(struct Instance *model, const struct Statement *s) {
  for (const struct SelectList *c = SelectStatCases(s); c != nullptr;
       c = NextSelectCase(c)) {
    if (SelectSetList(c) == nullptr ||
        AnalyzeSelectCase(model, SelectStatVL(s), SelectSetList(c))) {
      return c;
    }
  }
  return nullptr;
}

void SkipCaseStatements(unsigned long *position, const struct StatementList *body) {
  unsigned long n = static_cast<unsigned long>(StatementListLength(body));
  *position += n;
  for (unsigned long k = 1; k <= n; k++)
    *position += NestedPositions(GetStatement(body, k));
}

/* ---- Marking ---- */

void MarkSELECTStatements(struct Instance *model, unsigned long *position,
                          const struct Statement *s, int pass, unsigned long *marked) {
  if (!CheckSELECTStatement(model, s)) {
    *position += NestedPositions(s);
    return;
  }
  const struct SelectList *taken = SelectedCase(model, s);
  for (const struct SelectList *c = SelectStatCases(s); c != nullptr;
       c = NextSelectCase(c)) {
    if (c == taken) {
      SetBitsOnOfSELECTStats(model, position, SelectStatementList(c), pass, marked);
    } else {
      SkipCaseStatements(position, SelectStatementList(c));
    }
  }
}

void SetBitsOnOfSELECTStats(struct Instance *model, unsigned long *position,
                            const struct StatementList *body, int pass,
                            unsigned long *marked) {
  struct BitList *bits = InstanceBitList(model);
  assert(bits != nullptr);
  unsigned long n = static_cast<unsigned long>(StatementListLength(body));
  for (unsigned long k = 1; k <= n; k++) {
    const struct Statement *st = GetStatement(body, k);
    unsigned long at = Advance(model, position, st);
    if (pass < 2 || pass > 4) {
      Tlm_FPrintf(g_error_stream, "Wrong pass Number in SetBitsOnOfSELECTStats \n");
      *position += NestedPositions(st);
      continue;
    }
    if (StatementType(st) == SELECT) {
      if (SelectHasPassBit(st, pass)) {
        MarkSELECTStatements(model, position, st, pass, marked);
      } else {
        *position += NestedPositions(st);
      }
      continue;
    }
    if (MarkedInPass(st, pass)) {
      SetBit(bits, at);
      (*marked)++;
    }
  }
}

/* ---- Phase 1 ---- */

int ExecuteSELECT(struct Instance *model, unsigned long *position, struct Statement *s) {
  assert(StatementType(s) == SELECT);
  assert(GetStatement(FlatList(model), *position + 1) == s);
  /* 1. not decided yet: the cases keep their bits for a later sweep */
  if (!CheckSELECTStatement(model, s)) {
    WriteUnexecutedMessage(g_error_stream, s,
                           "SELECT not decided: its selectors are not all assigned "
                           "constants, or its case values do not fit them");
    *position += NestedPositions(s);
    return 0;
  }
  /* 2. the taken case runs, every other one is unselected */
  ClearBit(InstanceBitList(model), *position);
  const struct SelectList *taken = SelectedCase(model, s);
  for (const struct SelectList *c = SelectStatCases(s); c != nullptr;
       c = NextSelectCase(c)) {
    if (c == taken) {
      ExecuteSelectedStatements(model, position, SelectStatementList(c));
    } else {
      ExecuteUnSelectedStatements(model, position, SelectStatementList(c));
    }
  }
  if (taken == nullptr)
    Tlm_FPrintf(g_error_stream, "No case matched in SELECT statement\n");
  return 1;
}

void ExecuteSelectedStatements(struct Instance *model, unsigned long *position,
                               const struct StatementList *body) {
  struct BitList *bits = InstanceBitList(model);
  assert(bits != nullptr);
  unsigned long n = static_cast<unsigned long>(StatementListLength(body));
  for (unsigned long k = 1; k <= n; k++) {
    struct Statement *st = GetStatement(body, k);
    unsigned long at = Advance(model, position, st);
    if (!ReadBit(bits, at)) {
      /* done in an earlier run */
      *position += NestedPositions(st);
      continue;
    }
    if (StatementType(st) == SELECT) {
      ExecuteSELECT(model, position, st); /* its own bits and positions */
      continue;
    }
    if (ExecuteSelectedStatement(model, st)) ClearBit(bits, at);
  }
}

void ExecuteUnSelectedStatements(struct Instance *model, unsigned long *position,
                                 const struct StatementList *body) {
  struct BitList *bits = InstanceBitList(model);
  assert(bits != nullptr);
  unsigned long n = static_cast<unsigned long>(StatementListLength(body));
  for (unsigned long k = 1; k <= n; k++) {
    struct Statement *st = GetStatement(body, k);
    unsigned long at = Advance(model, position, st);
    if (StatementType(st) == SELECT) {
      ExecuteUnSelectedSELECT(model, position, st);
      continue;
    }
    if (ReadBit(bits, at)) ExecuteUnSelectedStatement(model, st, 0);
    ClearBit(bits, at);
  }
}

void MakeDummyChild(const struct Name *name, struct TypeDescription *dummy,
                    struct Instance *model, struct Statement *s) {
  assert(dummy != nullptr);
  Symbol id = name != nullptr && NameId(name) ? NameIdPtr(name) : nullptr;
  unsigned long pos =
      id != nullptr ? ChildListPos(GetChildList(InstanceTypeDesc(model)), id) : 0;
  if (pos == 0) {
    WriteStatementNote(s, "Unknown child name.  Never should happen");
    Tlm_Panic(2, "MakeDummyChild", "Unknown child name.  Never should happen");
  }
  struct Instance *held = InstanceChild(model, pos);
  if (held != nullptr) {
    /* two statements of unselected cases may name one slot (elements of one
     * relation array); the dummy already stands there */
    if (InstanceKindOf(held) == DUMMY_INST) return;
    WriteStatementNote(s,
                       "IS_A statement attempting to redefine child " + NameText(name));
    return;
  }
  struct Instance *shared = ShortCutMakeUniversalInstance(dummy);
  if (shared == nullptr) shared = CreateDummyInstance(dummy);
  /* the model is one holder of the dummy however many slots it fills, as
   * its destruction lets go of a child once */
  if (ChildIndex(model, shared) != 0) {
    StoreChildPtr(model, pos, shared);
  } else {
    LinkToParentByPos(model, shared, pos);
  }
}
