/* MODEL definitions: the checks of a whole parsed MODEL in their fixed
 * order (syntax errors, lint, parent, parameters, UNIVERSAL, WHERE, body)
 * and the building of its type description. Every way out leaves the child
 * table empty; a refused definition releases every piece it was given. */
#include "compiler/modeldef.h"

#include <string>

#include "compiler/childlist.h"
#include "compiler/childtable.h"
#include "compiler/evaluate.h"
#include "compiler/library.h"
#include "compiler/modeldecl.h"
#include "compiler/name.h"
#include "compiler/paramreduce.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "compiler/typelint.h"
#include "utilities/list.h"
#include "utilities/print.h"

// Numbers the relations, logical relations and WHENs of the definition in progress. It is shared
// by the naming passes in modeldecl.cc, so two definitions cannot be under way at once without
// mixing their numbers.
int g_relation_counter = 0;

namespace {

// Takes positions from 1 to the list length, as the loops below use them.
Statement *StatAt(StatementList *list, int i) {
  return GetStatement(list, static_cast<unsigned long>(i));
}

/* A new list holding the statements of list (each gains a reference). */
StatementList *CopyOfList(StatementList *list) {
  // Concatenating with an empty list is used here for its new list. A parent's list can thus be
  // handed on and destroyed by the new definition while the parent keeps its own.
  return ConcatStatementLists(list, NewEmptyStatementList());
}

// Checks that the names used in an array parameter's subscripts are known already. For x[1..n] it
// looks up n and accepts it as a scalar integer constant, symbol constant or set. It stops at the
// first bad name and prints the subscript set holding it.
int CheckArrayParameterSubscripts(const Name *name) {
  gl_list_t snapshot = ChildEntrySnapshot();
  int result = 0;
  // Starts after the first part, which is the parameter's identifier. Parts that are identifiers
  // have no set and are passed over.
  for (const Name *n = NextName(name); n != nullptr && result == 0; n = NextName(n)) {
    if (NameId(n) != 0) continue;
    gl_list_t needed = SetNamesNeeded(NameSetPtr(n));
    unsigned long len = gl_length(needed);
    for (unsigned long i = 1; i <= len; i++) {
      const Name *nm = static_cast<const Name *>(gl_fetch(needed, i));
      NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
      int depth = 0;
      int origin = 0;
      const TypeDescription *t = FindNameType(nm, snapshot, &status, &depth, &origin);
      if (t == nullptr || status != NAME_TYPE_SCALAR ||
          (GetBaseType(t) != integer_constant_type &&
           GetBaseType(t) != symbol_constant_type && GetBaseType(t) != set_type)) {
        if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR, "Undefined subscript: [")) {
          WriteSet(g_error_stream, NameSetPtr(n));
          Tlm_FPrintf(g_error_stream, "]\n");
        }
        result = DEF_NAME_MISSING;
        // Leaves the inner loop alone, so the list of needed names is still destroyed below. The
        // nonzero result then ends the outer loop.
        break;
      }
    }
    gl_destroy(needed);
  }
  gl_destroy(snapshot);
  return result;
}

// Registers one name of a parameter statement. received is 1 for the model's own parameters and 0
// for those absorbed from a parent. The caller must clear the table on failure, since the name may
// have been entered before its subscripts were found wrong.
int AddParameterName(Name *name, TypeDescription *type, Statement *s, int received) {
  if (name == nullptr || NameId(name) == 0) {
    TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                   "Bad name structure found in parameter list.\n");
    return DEF_NAME_INCORRECT;
  }
  Symbol id = NameIdPtr(name);
  // The depth is the number of parts after the identifier, so x[1..n][1..m] has length 3 and is
  // entered with depth 2.
  switch (AddChildEntry(id, type, NameLength(name) - 1, s, received)) {
    case 0: {
      // After a refused insertion the cursor stands on the entry that already has the name, which
      // gives the place of the first declaration. It has to be read before other table calls move
      // it.
      const ChildEntry *old = ChildEntryCursor();
      if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR, "Parameter \"%s\" redeclared.",
                         id)) {
        // When the name is repeated within one statement, pointing at the earlier declaration
        // would show the same statement again, so just the line is ended.
        if (old == nullptr || old->statement == s) {
          Tlm_FPrintf(g_error_stream, "\n");
        } else {
          WriteStatementError(g_error_stream, old->statement,
                              "  First seen:", STATIO_VERBOSE, STATIO_PLAIN);
        }
      }
      return DEF_NAME_DUPLICATE;
    }
    case -1:
      /* printed whatever the threshold, as every memory failure is */
      TypeLintPrintfUnfiltered(g_error_stream, DEF_LEVEL_FATAL,
                               "Insufficient memory during parameter parse.\n");
      return DEF_ILLEGAL;
    default:
      break;
  }
  // This runs after the insertion, but the subscripts can still use just what has been registered
  // so far. A size must therefore come before the array that uses it. Absorbed parameters, passed
  // with received 0, are not checked here.
  if (NextName(name) != nullptr && received == 1 &&
      CheckArrayParameterSubscripts(name) != 0) {
    if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                       "Array parameter \"%s\" uses undefined subscript.\n", id)) {
      Tlm_FPrintf(g_error_stream,
                  "  Subscript must be defined by constant leading parameters.\n");
    }
    return DEF_NAME_INCORRECT;
  }
  return 0;
}

/* The WITH_VALUE of a WILL_BE may use only scalar atoms and constants
 * registered before it. */
int CheckWithValue(const Statement *s) {
  if (StatementType(s) != WILLBE)
    Tlm_Panic(2, "CheckWithValue", "StatementType(stat)!=WILLBE");
  const Expr *value = GetStatCheckValue(s);
  // A WILL_BE without WITH_VALUE has nothing to compute, so this is success.
  if (value == nullptr) return 0;
  // AddParameterChildren calls this before it registers the statement's own names, so they are
  // absent from the snapshot unless declared earlier. A value that refers to the parameter being
  // declared counts as undefined.
  gl_list_t snapshot = ChildEntrySnapshot();
  gl_list_t needed = EvaluateNamesNeeded(value, nullptr, nullptr);
  int errors = 0;
  unsigned long n = gl_length(needed);
  for (unsigned long i = 1; i <= n; i++) {
    const Name *nm = static_cast<const Name *>(gl_fetch(needed, i));
    NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
    int depth = 0;
    int origin = 0;
    const TypeDescription *t = FindNameType(nm, snapshot, &status, &depth, &origin);
    if (t == nullptr) {
      TypeLintName(g_error_stream, nm, "Undefined WITH_VALUE variable name ",
                   DEF_LEVEL_ERROR);
      errors++;
    } else if (status != NAME_TYPE_SCALAR ||
               (GetBaseType(t) & (TK_ATOM | TK_CONSTANT)) == 0) {
      TypeLintName(g_error_stream, nm,
                   "Incorrect non-scalar/non-set type: ", DEF_LEVEL_ERROR);
      errors++;
    }
  }
  gl_destroy(needed);
  gl_destroy(snapshot);
  // The loop goes on after an error so that each bad name is printed, and they are then folded
  // into a single code.
  return errors != 0 ? DEF_ILLEGAL : 0;
}

// Registers the names from left to right, all with the statement's type. A failure empties the
// whole child table, including parameters entered by earlier statements, so the definition cannot
// go on after it.
int RegisterParameter(Statement *s, int received) {
  TypeDescription *type = FindType(GetStatType(s));
  for (VariableList *vl = GetStatVarList(s); vl != nullptr; vl = NextVariableNode(vl)) {
    int c = AddParameterName(NamePointer(vl), type, s, received);
    if (c != 0) {
      ClearChildEntries();
      return TypeLintError(g_error_stream, s, c);
    }
  }
  return 0;
}

/* Writes statement k of both lists for a position mismatch. */
void WriteMismatch(const char *fmt, unsigned long k, Symbol name, Symbol refines,
                   const Statement *news, const Statement *olds) {
  // A zero return means the message was held back by the reporting threshold. The statements that
  // explain it are then left out too, instead of being printed without their heading.
  if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR, fmt, k, name, refines) == 0) return;
  WriteStatement(g_error_stream, news, 2);
  Tlm_FPrintf(g_error_stream, "  Must match:\n");
  WriteStatement(g_error_stream, olds, 2);
}

/* The common comparison of parameter and WHERE lists; where selects the
 * texts of the WHERE form. */
int CompareLists(Symbol name, Symbol refines, StatementList *old_list,
                 StatementList *new_list, bool where) {
  int n = StatementListLength(new_list);
  int r = StatementListLength(old_list);
  // With enough statements the first r are compared by position and the rest are accepted as
  // additions of the refining model. For an old list of 2 and a new one of 3, numbers 1 and 2 must
  // match and number 3 is free.
  if (n >= r) {
    if (n == 0) return 0;
    for (int k = 1; k <= r; k++) {
      Statement *olds = StatAt(old_list, k);
      Statement *news = StatAt(new_list, k);
      if (CompareISStatements(olds, news) != 0) {
        WriteMismatch(where ? "WHERE statement %lu mismatch between %s and %s.\n"
                            : "Parameter %lu mismatch between %s and %s.\n",
                      static_cast<unsigned long>(k), name, refines, news, olds);
        return DEF_ILLEGAL_PARAM;
      }
    }
    return 0;
  }
  if (TypeLintPrintf(
          g_error_stream, DEF_LEVEL_ERROR,
          where ? "WHERE list mismatch with %s.\n" : "Parameter list mismatch with %s.\n",
          refines) == 0) {
    // The refusal does not depend on the printing: the code is returned even when the message is
    // filtered out.
    return DEF_ILLEGAL_PARAM;
  }
  Tlm_FPrintf(g_error_stream, "  %s is missing declarations:\n", name);
  const Statement *first_missing = nullptr;
  // The lists already fail because the new one is shorter; this loop just works out what to print.
  // It searches the new list at all positions, so for old a, b, c and new a, c it names b alone
  // and does not complain that c has moved.
  for (int k = 1; k <= r; k++) {
    Statement *olds = StatAt(old_list, k);
    bool found = false;
    for (int j = 1; j <= n && !found; j++) {
      found = CompareISStatements(StatAt(new_list, j), olds) == 0;
    }
    if (found) continue;
    if (first_missing == nullptr) first_missing = olds;
    WriteStatement(g_error_stream, olds, 2);
  }
  if (where) return DEF_ILLEGAL_PARAM;
  // An IS_A missing from the list suggests a parameter that was meant to be given a value in the
  // REFINES clause, hence the extra text. Lists of WHERE statements have returned before this
  // point.
  if (first_missing != nullptr && StatementType(first_missing) == IS_A) {
    Tlm_FPrintf(g_error_stream,
                "  The first missing declaration is an IS_A; it may be\n");
    Tlm_FPrintf(g_error_stream, "  that you forgot some :== in the REFINES() list.\n");
  }
  Tlm_FPrintf(g_error_stream, "  Hint:\n  %s  %s  %s  %s  %s  %s  %s",
              "Parameter definitions in a refining MODEL must match in order\n",
              "the parameters of the MODEL being refined. The type of a parameter\n",
              "in the new MODEL may be more refined than the corresponding\n",
              "parameter in the old MODEL.\n",
              "An IS_A statement in the old MODEL whose variable is assigned\n",
              "in the REFINES() clause of the new MODEL must not be repeated\n",
              "in the parameter list of the new MODEL.\n\n");
  return DEF_ILLEGAL_PARAM;
}

/* The parameter steps with a parent; 0 or nonzero after the messages.
 * *absorbed receives the absorbed list (released by the caller on
 * failure). */
int ParentParameters(Symbol name, Symbol refines, const TypeDescription *parent,
                     StatementList *parameters, StatementList *reductions,
                     StatementList *where, StatementList **absorbed) {
  // Tells apart three kinds of parent: one with parameters still open, one without them but given
  // reductions, which is refused, and one without them that may have absorbed some earlier. On the
  // paths that succeed, absorbed parameters are registered before the model's own.
  StatementList *parent_params = GetModelParameterList(parent);
  StatementList *parent_absorbed = GetModelAbsorbedParameters(parent);
  if (StatementListLength(parent_params) > 0) {
    StatementList *remaining = nullptr;
    if (StatementListLength(reductions) == 0) {
      // With no reductions all of the parent's parameters stay open, and its absorbed ones are
      // taken over as they are. Otherwise ReduceModelParameters divides them into the two lists.
      remaining = CopyOfList(parent_params);
      if (StatementListLength(parent_absorbed) > 0)
        *absorbed = CopyOfList(parent_absorbed);
    } else {
      int c = ReduceModelParameters(name, parent, reductions, &remaining, absorbed);
      if (c != 0) {
        DestroyStatementList(remaining);
        return c;
      }
    }
    // Absorbed parameters go in first, so subscripts and WITH_VALUE expressions in the new
    // parameter list can refer to them.
    if (AddParameterChildren(name, *absorbed, 0) != 0) {
      if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                         "Model %s victim of bizarre error 2.\n", name)) {
        WriteStatementList(g_error_stream, *absorbed, 2);
      }
      DestroyStatementList(remaining);
      return DEF_ILLEGAL;
    }
    // The comparison comes before the new parameters are registered, so a wrong list is explained
    // as a mismatch with the parent. remaining is needed just up to here and is destroyed before c
    // is tested.
    int c = CompareParameterLists(name, refines, remaining, parameters);
    DestroyStatementList(remaining);
    if (c != 0) return c;
    c = AddParameterChildren(name, parameters, 1);
    if (c == 0)
      c = CompareWhereLists(name, refines, GetModelParameterWheres(parent), where);
    return c;
  }
  if (StatementListLength(reductions) > 0) {
    if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                       "Model %s attempts to reduce non-parameters in %s.\n", name,
                       refines)) {
      WriteStatementList(g_error_stream, reductions, 4);
    }
    return DEF_ILLEGAL;
  }
  if (StatementListLength(parent_absorbed) > 0) {
    *absorbed = CopyOfList(parent_absorbed);
    if (AddParameterChildren(name, *absorbed, 0) != 0) {
      TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                     "Model %s victim of bizarre error 1.\n", name);
      return DEF_ILLEGAL;
    }
  }
  // The parent has no open parameters, so there is nothing to compare with and the model's own
  // list is registered as it stands.
  return AddParameterChildren(name, parameters, 1);
}

}  // namespace

// Releases the pieces a definition was given together with the absorbed list built on the way. The
// child list is not among them, so CreateModelTypeDef has to destroy that itself.
void DestroyDefinitionParts(StatementList *body, gl_list_t methods,
                            StatementList *parameters, StatementList *reductions,
                            StatementList *absorbed, StatementList *where) {
  DestroyStatementList(body);
  DestroyStatementList(parameters);
  DestroyStatementList(reductions);
  DestroyStatementList(absorbed);
  DestroyStatementList(where);
  FreeProcedureList(methods);
}

// Works in list order, so a statement sees just the parameters before it: n IS_A integer_constant
// has to precede x[1..n]. Where names or values are refused the child table is emptied, while a
// statement of the wrong kind returns its code without a message.
int AddParameterChildren(Symbol name, StatementList *list, int received) {
  (void)name;
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    switch (StatementType(s)) {
      case IS_A: {
        int c = RegisterParameter(s, received);
        if (c != 0) return c;
        break;
      }
      case WILLBE: {
        // The value is checked before the names are registered; the other way round, a parameter
        // could be used in its own WITH_VALUE.
        int c = CheckWithValue(s);
        if (c != 0) {
          ClearChildEntries();
          TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                         "WITH_VALUE must be computable from leading parameters.\n");
          return TypeLintError(g_error_stream, s, c);
        }
        c = RegisterParameter(s, received);
        if (c != 0) return c;
        break;
      }
      // A constant assignment gives a value to a name and declares none, so it adds nothing to the
      // table.
      case CONSTANT_ASSIGNMENT:
        break;
      default:
        return DEF_STAT_MISLOCATED;
    }
  }
  return 0;
}

// Checks the names in the WHERE list against the parameters in the snapshot. Relations are let
// through without a look at their names; the merge statements need a type for each listed name. A
// FOR is searched recursively, and its code goes up without a second report.
int CheckWhereNames(Symbol name, StatementList *where, gl_list_t snapshot) {
  int n = StatementListLength(where);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(where, i);
    switch (StatementType(s)) {
      case FOR: {
        int c = CheckWhereNames(name, ForStatStmts(s), snapshot);
        if (c != 0) return c;
        break;
      }
      case RELATION:
      case LOGIC_RELATION:
        break;
      case WILL_BE_THE_SAME:
      case WILL_NOT_BE_THE_SAME: {
        // Collected in a flag so that the whole name list is checked first: with two undefined
        // names both are printed, followed by one error for the statement.
        bool missing = false;
        for (const VariableList *vl = GetStatVarList(s); vl != nullptr;
             vl = NextVariableNode(vl)) {
          NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
          int depth = 0;
          int origin = 0;
          const Name *nm = NamePointer(vl);
          if (FindNameType(nm, snapshot, &status, &depth, &origin) != nullptr) continue;
          std::string text = std::string("In ") + name + ":\n";
          TypeLintMessage(g_error_stream, text.c_str(), DEF_MISC_ERROR, 1);
          TypeLintName(g_error_stream, nm, "Undefined or unmergeable part name ",
                       DEF_LEVEL_ERROR);
          missing = true;
        }
        if (missing) return TypeLintError(g_error_stream, s, DEF_WBTS_NAMES);
        break;
      }
      case WILLBE:
        return TypeLintError(g_error_stream, s, DEF_WHERE_WILLBE);
      default:
        return TypeLintError(g_error_stream, s, DEF_ILLEGAL);
    }
  }
  return 0;
}

int CompareParameterLists(Symbol name, Symbol refines, StatementList *remaining,
                          StatementList *parameters) {
  return CompareLists(name, refines, remaining, parameters, false);
}

int CompareWhereLists(Symbol name, Symbol refines, StatementList *old_where,
                      StatementList *new_where) {
  return CompareLists(name, refines, old_where, new_where, true);
}

// Appends the contents of the SELECT's cases, in order and depth first. A nested SELECT is kept
// and followed at once by its own contents: cases {a, SELECT {b}} and {c} give a, the inner
// SELECT, b, c.
void FlattenSelectCases(StatementList *target, Statement *select) {
  for (SelectList *c = SelectStatCases(select); c != nullptr; c = NextSelectCase(c)) {
    StatementList *stats = SelectStatementList(c);
    int n = StatementListLength(stats);
    for (int i = 1; i <= n; i++) {
      Statement *s = StatAt(stats, i);
      AddStatementToList(target, s);
      if (StatementType(s) == SELECT) FlattenSelectCases(target, s);
    }
  }
}

// Takes over the lists it is given. On success they are handed to the new type description, and on
// each refusal fail destroys them, so the caller must not touch them afterwards. The stages run in
// a fixed order because later ones rely on the table and lists that earlier ones prepared.
TypeDescription *CreateModelTypeDef(Symbol name, Symbol refines, Module *module,
                                    int universal, StatementList *body, gl_list_t methods,
                                    StatementList *parameters, StatementList *reductions,
                                    StatementList *where, int errors) {
  StatementList *absorbed = nullptr;
  // Captures by reference on purpose: body, methods and absorbed are replaced along the way, and
  // the versions current at the moment of failure are the ones to destroy. A capture by value
  // would release lists that have already been given up.
  auto fail = [&]() -> TypeDescription * {
    ClearChildEntries();
    DestroyDefinitionParts(body, methods, parameters, reductions, absorbed, where);
    return nullptr;
  };

  // Restarts the numbering, so generated names depend on this definition alone and not on the
  // models defined before it.
  g_relation_counter = 0;
  // Gives the later stages a list to walk for a model without a body, also when it then receives
  // the parent's statements.
  if (body == nullptr) body = NewEmptyStatementList();
  if (errors != 0) {
    TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                   "Model definition \"%s\" abandoned due to syntax errors.\n", name);
    return fail();
  }

  // The checks stop at the first that fails, so the messages come from one part of the definition
  // at a time.
  if (LintParameterList(g_error_stream, name, parameters) != 0 ||
      LintWhereList(g_error_stream, name, where) != 0 ||
      LintReductions(g_error_stream, name, reductions) != 0 ||
      LintBodyStatements(g_error_stream, name, body, 0) != 0 ||
      LintMethods(g_error_stream, name, methods, LINT_IN_METHOD) != 0) {
    return fail();
  }

  AddContext(parameters, STAT_IN_PARAMETERS);
  AddContext(where, STAT_IN_WHERE);

  // Puts statements from the cases at the top level, where the child passes find them, since those
  // passes do not look inside a SELECT. This is done before the parent's statements are joined on,
  // as the parent's body went through the same step in its own definition.
  if ((ListContainsBits(body) & CONTAINS_SELECT) != 0) {
    StatementList *flat = NewEmptyStatementList();
    int n = StatementListLength(body);
    for (int i = 1; i <= n; i++) {
      Statement *s = StatAt(body, i);
      AddStatementToList(flat, s);
      if (StatementType(s) == SELECT) FlattenSelectCases(flat, s);
    }
    // The old list is given up just after its statements are in the flat one, and body is pointed
    // at the new list so that fail destroys the right one.
    DestroyStatementList(body);
    body = flat;
  }

  TypeDescription *parent = nullptr;
  if (refines != nullptr) {
    parent = FindType(refines);
    if (parent == nullptr) {
      TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                     "Unable to locate type %s for %s's type definition.\n", refines,
                     name);
      return fail();
    }
    if (GetBaseType(parent) != model_type) {
      TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                     "Model %s attempts to refine non-MODEL type %s.\n", name, refines);
      return fail();
    }
    if (GetStatementList(parent) != nullptr) {
      // The parent's statements come first, so inherited relations keep the leading numbers and
      // the model's own are counted after them.
      body = ConcatStatementLists(GetStatementList(parent), body);
    }
    methods = InheritProcedures(GetInitializationList(parent), methods);
    // UNIVERSAL is inherited and cannot be dropped by a refinement. The test against parameters
    // therefore has to wait until the parent has been read.
    if (GetUniversalFlag(parent) != 0) universal = 1;
    if (ParentParameters(name, refines, parent, parameters, reductions, where,
                         &absorbed) != 0) {
      return fail();
    }
  } else if (AddParameterChildren(name, parameters, 1) != 0) {
    return fail();
  }

  if (universal != 0 && StatementListLength(parameters) > 0) {
    if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                       "UNIVERSAL type %s cannot have parameters\n", name)) {
      Tlm_FPrintf(g_error_stream,
                  "  because only the first instance of the type could set them.\n");
    }
    return fail();
  }

  // Taken after the parameters and before the body, so WHERE statements can refer to parameters,
  // absorbed ones included, but not to children declared in the body.
  gl_list_t snapshot = ChildEntrySnapshot();
  int c = CheckWhereNames(name, where, snapshot);
  gl_destroy(snapshot);
  if (c != 0) return fail();

  // Leaves the child table empty whether it succeeds or not, so the successful path below needs no
  // clearing of its own.
  ChildList *children = MakeModelChildList(name, body);
  if (children == nullptr) return fail();

  TypeDescription *d =
      CreateModelTypeDesc(name, parent, module, children, methods, body, universal,
                          parameters, reductions, absorbed, where);
  if (d == nullptr) {
    // The children are known just to this function at this point, and fail does not cover them.
    DestroyChildList(children);
    return fail();
  }
  return d;
}
