/* MODEL body declarations: the driver of the body passes and the four
 * passes that collect the children (declared names, relation names, WHEN
 * names, alias types). Generated names are built in growable strings. */
#include "compiler/modeldecl.h"

#include <cstring>
#include <string>
#include <vector>

#include "compiler/bodycheck.h"
#include "compiler/childlist.h"
#include "compiler/childtable.h"
#include "compiler/expr.h"
#include "compiler/fortable.h"
#include "compiler/library.h"
#include "compiler/modeldef.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "compiler/typelint.h"
#include "utilities/list.h"
#include "utilities/print.h"

namespace {

/* Longest generated child name, in characters. */
constexpr size_t kMaxGeneratedName = 1035;

// Positions count from 1, so the passes here loop from 1 up to and including the list length, and
// an empty list gives no turns.
Statement *StatAt(StatementList *list, int i) {
  return GetStatement(list, static_cast<unsigned long>(i));
}

/* The snapshot entry of the identifier, or NULL. */
ChildEntry *SnapshotEntry(gl_list_t snapshot, Symbol id) {
  if (snapshot == nullptr || id == nullptr) return nullptr;
  // Just the name of the probe is filled in, so the snapshot must be ordered by name for this
  // search to find the entry. Position 0 means not found, since list positions start at 1.
  ChildEntry key{};
  key.name = id;
  unsigned long pos = gl_search(snapshot, &key, CmpChildEntries);
  return pos == 0 ? nullptr : static_cast<ChildEntry *>(gl_fetch(snapshot, pos));
}

// A nonzero set type marks a range with two bounds, otherwise the element is a single expression.
// For 1..n+i the lower bound fails the test for i and the upper bound passes it. An empty set
// yields 0.
int SetUsesIndex(Symbol index, const Set *set) {
  for (; set != nullptr; set = NextSet(set)) {
    if (SetType(set) != 0) {
      if (ExprUsesIndex(index, GetLowerExpr(set)) ||
          ExprUsesIndex(index, GetUpperExpr(set))) {
        return 1;
      }
    } else if (ExprUsesIndex(index, GetSingleExpr(set))) {
      return 1;
    }
  }
  return 0;
}

/* A subscript [index] holding the index as a variable. */
Name *IndexSubscript(Symbol index) {
  // The subscript is a real variable term, not a quoted symbol, so that NameUsesIndex finds the
  // index again inside the generated name.
  return CreateSetName(
      CreateSingleSet(NewNameTerm(CreateIdName(index, NAME_IS_IDENTIFIER))));
}

/* The compiler-made identifier for an unnamed relation-like statement;
 * NULL after a message when no name can be made. */
Name *GeneratedIdentifier(Symbol name, const Statement *s, unsigned long n) {
  // The name is checked against the child table but not entered there, so the caller has to
  // register it before asking for the next one.
  Symbol id = MakeUniqueChildName(name, Tlm_ModuleName(StatementModule(s)), n);
  if (id == nullptr) return nullptr;
  return CreateIdName(id, NAME_IS_IDENTIFIER | NAME_IS_GENERATED);
}

// Appends a subscript just for those FOR indices the expression refers to. With i and j in scope
// and a relation using i alone, number 3 in model m becomes m_3[i], without a place for j.
Name *MakeRelationName(Symbol name, const Statement *s, const Expr *expr, unsigned long n,
                       const ForTable *table) {
  Name *result = GeneratedIdentifier(name, s, n);
  if (result == nullptr) return nullptr;
  for (unsigned long i = ForTableLength(table); i >= 1; i--) {
    Symbol index = GetForVarName(GetForTableVar(table, i));
    if (ExprUsesIndex(index, expr)) AppendName(result, IndexSubscript(index));
  }
  return result;
}

// Unlike relation names, a WHEN name gets a subscript for each index in scope, used or not: within
// two nested FORs number 4 of model m has two subscripts after m_4.
Name *MakeWhenName(Symbol name, const Statement *s, unsigned long n,
                   const ForTable *table) {
  Name *result = GeneratedIdentifier(name, s, n);
  if (result == nullptr) return nullptr;
  for (unsigned long i = ForTableLength(table); i >= 1; i--) {
    AppendName(result, IndexSubscript(GetForVarName(GetForTableVar(table, i))));
  }
  return result;
}

/* A user-written relation name must be one identifier with exactly one
 * subscript per FOR index in scope and no dotted part; compiler-made
 * names (given when a parent type was defined) are not checked. */
bool RelationNameFits(const Name *n, const ForTable *table) {
  // The first part must be an identifier. The length counts that identifier as well, so r[i][j]
  // has length 3 and fits a table of two indices. The subscripts themselves are not compared with
  // the indices, just their number.
  if (NameId(n) == 0) return false;
  if (NameAuto(n) != 0) return true;
  if (NameHasDot(n) != 0) return false;
  return static_cast<unsigned long>(NameLength(n) - 1) == ForTableLength(table);
}

// Finds or makes the relation's name, stores a made one on the statement and registers it. A
// statement inherited from a parent carries the name it got there, takes the first branch and is
// registered under that same name again.
int AddRelationChild(Symbol name, Statement *s, ForTable *table, bool logical) {
  unsigned long n = static_cast<unsigned long>(g_relation_counter);
  // The counter moves on for named relations too, so a number reflects the position among the
  // relations. If the parent's two relations come first in the body, the first unnamed one of
  // refining model b is b_3.
  g_relation_counter++;
  Name *rn = logical ? LogicalRelStatName(s) : RelationStatName(s);
  if (rn != nullptr) {
    if (!RelationNameFits(rn, table)) return DEF_INDEXED_RELATION;
  } else {
    const Expr *e = logical ? LogicalRelStatExpr(s) : RelationStatExpr(s);
    // The counter starts at 0 and n holds its value before the increment, so n + 1 makes the first
    // number 1.
    rn = MakeRelationName(name, s, e, n + 1, table);
    if (rn == nullptr) return DEF_NAME_INCORRECT;
    if (logical) {
      SetLogicalRelationStatementName(s, rn);
    } else {
      SetRelationStatementName(s, rn);
    }
  }
  return AddChildName(rn, logical ? FindLogRelType() : FindRelationType(), s);
}

// Shares g_relation_counter with the relations and runs after their pass is finished, so with
// three relations in the body the first WHEN takes number 4. A name already on the statement is
// registered without the subscript check that relations get.
int AddWhenChild(Symbol name, Statement *s, ForTable *table) {
  unsigned long n = static_cast<unsigned long>(g_relation_counter);
  g_relation_counter++;
  Name *wn = WhenStatName(s);
  if (wn == nullptr) {
    wn = MakeWhenName(name, s, n + 1, table);
    if (wn == nullptr) return DEF_NAME_INCORRECT;
    SetWhenStatementName(s, wn);
  }
  return AddChildName(wn, FindWhenType(), s);
}

/* ---- Alias resolution ---- */

constexpr int ALIAS_PENDING = 0;     /* ALIASES not yet resolved */
constexpr int ALIAS_ISA_PENDING = 1; /* ALIASES_IS_A not yet resolved */
constexpr int ALIAS_DONE = 2;        /* resolved or given up */
constexpr int ALIAS_IMPOSSIBLE = 3;  /* right side names nothing */

// A record leaves its pending state once and does not return to it. ResolveAliasTypes depends on
// that to end its loop and to report an alias just once.
struct AliasRecord {
  Statement *statement; /* the ALIASES or ALIASES_IS_A; not owned */
  int state;            /* ALIAS_... */
};

// Appends the aliases in body order. The statements of a FOR are taken in at the place of the FOR,
// so nesting does not change the order in which they are seen.
void CollectAliases(StatementList *list, std::vector<AliasRecord> &out) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    switch (StatementType(s)) {
      case ALIASES:
        out.push_back({s, ALIAS_PENDING});
        break;
      case ALIASES_IS_A:
        out.push_back({s, ALIAS_ISA_PENDING});
        break;
      case FOR:
        CollectAliases(ForStatStmts(s), out);
        break;
      default:
        break;
    }
  }
}

// Compares enumerators by value, so the received kinds have to stay contiguous between these two
// bounds. A new origin placed among them would count as received.
bool ReceivedOrigin(int origin) {
  return origin >= child_received_alias && origin <= child_received_willbe;
}

// Completes entries that pass 1 registered without a type. It writes through the snapshot, which
// is why the later checks and CreateChildList, given the same snapshot, see the resolved types.
void SetAliasEntries(const VariableList *names, gl_list_t snapshot, TypeDescription *type,
                     int depth, int origin) {
  for (; names != nullptr; names = NextVariableNode(names)) {
    const Name *n = NamePointer(names);
    ChildEntry *e = SnapshotEntry(snapshot, NameId(n) != 0 ? NameIdPtr(n) : nullptr);
    if (e == nullptr) continue;
    if (ReceivedOrigin(origin)) {
      // The entry's own kind is kept while it turns received: a plain alias becomes
      // child_received_alias and an alias array child_received_aliasarray. When the right side is
      // not received, the origin stays untouched.
      e->origin =
          e->origin == child_alias ? child_received_alias : child_received_aliasarray;
    }
    e->type = type;
    // The new depth is the alias's own subscripts plus those of the aliased thing. A negative
    // stored depth is turned positive first: -2 gives t = -1, so with an aliased depth of 1 the
    // result is 2, while -1 gives t = 0 and leaves just the aliased depth.
    int t = e->depth + 1;
    e->depth = static_cast<short>(t > 0 ? t + depth : -t + depth);
  }
}

// Folds the types of the listed names into one ancestor they share. All names must also agree in
// status and depth. The first name that fails ends the walk with NULL, and status then tells the
// caller whether waiting can help (NOT_YET) or not (UNKNOWN).
TypeDescription *CommonElementType(const VariableList *names, gl_list_t snapshot,
                                   NameTypeStatus *status, int *depth, int *origin) {
  TypeDescription *result = nullptr;
  NameTypeStatus first_status = NAME_TYPE_SCALAR;
  int first_depth = 0;
  bool received = false;
  bool first = true;
  for (; names != nullptr; names = NextVariableNode(names)) {
    const Name *n = NamePointer(names);
    NameTypeStatus st = NAME_TYPE_IMPOSSIBLE;
    int d = 0;
    int o = 0;
    TypeDescription *t = FindNameType(n, snapshot, &st, &d, &o);
    if (t == nullptr) {
      switch (st) {
        case NAME_TYPE_SCALAR:
        case NAME_TYPE_ARRAY:
          Tlm_Panic(2, "CommonElementType", "good FRC codes not seen if type is NULL");
        case NAME_TYPE_IMPOSSIBLE:
        case NAME_TYPE_SUBATOMIC:
          TypeLintName(g_error_stream, n, "Impossible/subatomic name: ", DEF_LEVEL_ERROR);
          *status = NAME_TYPE_UNKNOWN;
          return nullptr;
        // No message here: the name may depend on an alias that a later round resolves, and
        // ResolveAliasTypes will call again.
        case NAME_TYPE_NOT_YET:
          *status = NAME_TYPE_NOT_YET;
          return nullptr;
        default:
          TypeLintName(g_error_stream, n, "Type indeterminate name: ", DEF_LEVEL_ERROR);
          *status = NAME_TYPE_UNKNOWN;
          return nullptr;
      }
    }
    // The first name sets the status and depth that the others are measured against; there is
    // nothing yet to compare its type with.
    if (first) {
      first = false;
      result = t;
      first_status = st;
      first_depth = d;
      received = ReceivedOrigin(o);
      continue;
    }
    const TypeDescription *common = GreatestCommonAncestor(result, t);
    if (common == nullptr) {
      TypeLintName(g_error_stream, n, "Type incompatible name: ", DEF_LEVEL_ERROR);
      *status = NAME_TYPE_UNKNOWN;
      return nullptr;
    }
    // The ancestor replaces the running type, so the result can just move up the refinement tree.
    // If b and c both refine a, the names of types b and c give a, and a further b leaves it at a.
    result = const_cast<TypeDescription *>(common);
    // Sharing an ancestor is not enough: a scalar of depth 0 followed by an array of depth 1 is
    // refused even when both have the same type.
    if (st != first_status || d != first_depth) {
      TypeLintName(g_error_stream, n,
                   "Array dimensionally incompatible name: ", DEF_LEVEL_ERROR);
      *status = NAME_TYPE_UNKNOWN;
      return nullptr;
    }
    // One received element is enough to make the whole alias array received.
    received = received || ReceivedOrigin(o);
  }
  *status = first_status;
  *depth = first_depth;
  *origin = received ? child_received_aliasarray : child_aliasarray;
  return result;
}

}  // namespace

// Follows the entries' own links instead of the table cursor. The entries must be in strcmp order,
// because the walk gives up at the first larger name: looking for "b" in a, c stops at c.
int ChildNameUsed(const char *name) {
  for (const ChildEntry *e = FirstChildEntry(); e != nullptr; e = e->next) {
    int c = strcmp(e->name, name);
    if (c == 0) return 1;
    if (c > 0) return 0;
  }
  return 0;
}

Symbol MakeUniqueChildName(Symbol name, const char *module_name, unsigned long n) {
  // The number alone does not make the name unique, since a declared child or one from a parent
  // may already be called t_1. Hence the test against the table before the name is interned.
  std::string candidate = std::string(name) + "_" + std::to_string(n);
  if (candidate.size() > kMaxGeneratedName) {
    TypeLintPrintf(
        g_error_stream, DEF_LEVEL_ERROR,
        "Unable to generate a child name for %s: the name would be longer than "
        "%lu characters.\n  The statement is in module %s.\n",
        name, static_cast<unsigned long>(kMaxGeneratedName),
        module_name != nullptr ? module_name : "");
    return nullptr;
  }
  if (ChildNameUsed(candidate.c_str()) == 0) return AddSymbol(candidate.c_str());
  // Each round adds one character and tries 26 letters in it. A round that fails leaves z in
  // place, so the next round extends that name. The test leaves room for the character about to be
  // added, which keeps the length within the limit.
  while (candidate.size() + 1 <= kMaxGeneratedName) {
    candidate.push_back('a');
    for (char c = 'a'; c <= 'z'; c++) {
      candidate.back() = c;
      if (ChildNameUsed(candidate.c_str()) == 0) return AddSymbol(candidate.c_str());
    }
  }
  TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                 "Unable to generate unique name.\n  The statement is in module %s.\n"
                 "  Insufficiently unique name is \n%s.\n",
                 module_name != nullptr ? module_name : "", candidate.c_str());
  return nullptr;
}

int NameUsesIndex(Symbol index, const Name *name) {
  if (name == nullptr) return 0;
  Symbol simple = SimpleNameIdPtr(name);
  // Symbols are interned, so comparing the pointers compares the names.
  if (simple != nullptr) return simple == index ? 1 : 0;
  for (const Name *n = name; n != nullptr; n = NextName(n)) {
    // In a compound name the identifiers are member names and do not count as uses of the index.
    // For index i, x[i].y is a use while x.i is not.
    if (NameId(n) == 0 && SetUsesIndex(index, NameSetPtr(n))) return 1;
  }
  return 0;
}

// Walks the expression as a flat chain of terms, so operators and numbers pass through the default
// case and need no recursion. Recursion happens through the subscripts and sets, by way of
// NameUsesIndex and SetUsesIndex.
int ExprUsesIndex(Symbol index, const Expr *expr) {
  for (const Expr *e = expr; e != nullptr; e = NextExpr(e)) {
    switch (ExprType(e)) {
      case e_var:
        if (NameUsesIndex(index, ExprName(e))) return 1;
        break;
      case e_sum:
      case e_prod:
      case e_set:
      case e_card:
      case e_choice:
      case e_union:
      case e_inter:
        if (SetUsesIndex(index, ExprSValue(e))) return 1;
        break;
      default:
        break;
    }
  }
  return 0;
}

// Aliases and REF names are entered with no type. ResolveAliasTypes supplies the alias types
// later, once all names of the body are known, so an alias may stand before the thing it names.
int AddBodyChildren(StatementList *list) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    int c = 0;
    switch (StatementType(s)) {
      case ALIASES:
        c = AddVariableListChildren(GetStatVarList(s), nullptr, s);
        break;
      case IS_A:
      case WILLBE:
        c = AddVariableListChildren(GetStatVarList(s), FindType(GetStatType(s)), s);
        break;
      case ALIASES_IS_A:
        c = AddVariableListChildren(ArrayStatNewNameList(s), nullptr, s);
        // This statement declares two groups of names, the new array and the set that indexes it.
        // The second is registered just when the first went in, so the first code is the one
        // reported.
        if (c == 0) c = AddVariableListChildren(ArrayStatSetNameList(s), nullptr, s);
        break;
      case REF:
        c = AddVariableListChildren(ReferenceStatVlist(s), nullptr, s);
        break;
      case FOR:
        c = AddBodyChildren(ForStatStmts(s));
        break;
      case CONDITIONAL:
        c = AddBodyChildren(CondStatList(s));
        break;
      default:
        break;
    }
    if (c != 0) return TypeLintError(g_error_stream, s, c);
  }
  return 0;
}

int NameRelations(Symbol name, StatementList *list, ForTable *table) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    int c = 0;
    switch (StatementType(s)) {
      case FOR:
        // The index is in scope for the nested statements alone. It is taken off before c is
        // looked at, so the table is balanced on the error path as well.
        AddForVar(table, CreateForVar(ForStatIndex(s)));
        c = NameRelations(name, ForStatStmts(s), table);
        RemoveForVar(table);
        // The nested call has already reported this code at the statement concerned, so it is
        // passed up without a second report for the FOR.
        if (c != 0) return c;
        continue;
      case RELATION:
        c = AddRelationChild(name, s, table, false);
        break;
      case LOGIC_RELATION:
        c = AddRelationChild(name, s, table, true);
        break;
      case EXTERNAL:
        // An EXTERNAL registers just the name it carries. It gets no generated one and does not
        // move the relation counter.
        if (ExternalStatRelName(s) != nullptr) {
          c = AddChildName(ExternalStatRelName(s), FindExternalType(), s);
        }
        break;
      case CONDITIONAL:
        c = NameRelations(name, CondStatList(s), table);
        break;
      default:
        break;
    }
    if (c != 0) return TypeLintError(g_error_stream, s, c);
  }
  return 0;
}

// Looks for WHENs in FOR bodies and in the cases of other WHENs. The outer WHEN is named before
// its cases are searched, so it has the lower number: an outer one numbered 4 is followed by a
// nested one numbered 5.
int NameWhens(Symbol name, StatementList *list, ForTable *table) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    if (StatementType(s) == FOR) {
      AddForVar(table, CreateForVar(ForStatIndex(s)));
      int c = NameWhens(name, ForStatStmts(s), table);
      RemoveForVar(table);
      if (c != 0) return c;
    } else if (StatementType(s) == WHEN) {
      int c = AddWhenChild(name, s, table);
      // The loop condition tests c first, so a failure in naming the WHEN or in one case keeps the
      // remaining cases from being visited.
      for (WhenList *w = WhenStatCases(s); c == 0 && w != nullptr; w = NextWhenCase(w)) {
        c = NameWhens(name, WhenStatementList(w), table);
      }
      if (c != 0) return TypeLintError(g_error_stream, s, c);
    }
  }
  return 0;
}

int ResolveAliasTypes(StatementList *body, gl_list_t snapshot) {
  std::vector<AliasRecord> records;
  CollectAliases(body, records);
  // Tries the last alias first. The order affects how many rounds are needed, not which aliases
  // can be resolved, since those still waiting are tried again in the next round.
  std::vector<AliasRecord> order(records.rbegin(), records.rend());
  int errors = 0;
  bool progress = true;
  // Ends after finitely many rounds: wherever progress is set, a record becomes ALIAS_DONE as
  // well, so n aliases allow at most n rounds with progress and one more without.
  while (progress) {
    progress = false;
    for (AliasRecord &r : order) {
      Statement *s = r.statement;
      NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
      int depth = 0;
      int origin = 0;
      if (r.state == ALIAS_PENDING) {
        TypeDescription *t =
            FindNameType(AliasStatName(s), snapshot, &status, &depth, &origin);
        if (t != nullptr) {
          progress = true;
          SetAliasEntries(GetStatVarList(s), snapshot, t, depth, origin);
          r.state = ALIAS_DONE;
          continue;
        }
        switch (status) {
          case NAME_TYPE_IMPOSSIBLE:
            // The changed state keeps later rounds from trying the statement again, so the error
            // is printed and counted once. It also keeps the closing loop from calling it
            // recursive.
            r.state = ALIAS_IMPOSSIBLE;
            MarkStatContext(s, STAT_WRONG);
            WriteStatementError(g_error_stream, s, "Impossible RHS of ALIASES",
                                STATIO_VERBOSE, STATIO_PLAIN);
            WriteStatementLastWarning(g_error_stream, s);
            errors++;
            break;
          case NAME_TYPE_SUBATOMIC:
            r.state = ALIAS_DONE;
            MarkStatContext(s, STAT_WRONG);
            WriteStatementError(g_error_stream, s, "Illegal subatomic RHS of ALIASES",
                                STATIO_VERBOSE, STATIO_PLAIN);
            WriteStatementLastWarning(g_error_stream, s);
            errors++;
            break;
          // Stays pending and is not an error yet. If another alias is settled in this round, the
          // statement gets another try.
          case NAME_TYPE_NOT_YET:
            break;
          case NAME_TYPE_UNKNOWN:
            WriteStatementError(g_warning_stream, s, "Unable to determine child basetype",
                                STATIO_VERBOSE, STATIO_PLAIN);
            errors++;
            progress = true;
            r.state = ALIAS_DONE;
            break;
          default:
            Tlm_Panic(2, "ResolveAliasTypes",
                      "NOT REACHED should never see other values");
        }
      } else if (r.state == ALIAS_ISA_PENDING) {
        TypeDescription *t = CommonElementType(ArrayStatAliasedList(s), snapshot, &status,
                                               &depth, &origin);
        if (t != nullptr) {
          progress = true;
          SetAliasEntries(ArrayStatNewNameList(s), snapshot, t, depth, origin);
          r.state = ALIAS_DONE;
          continue;
        }
        switch (status) {
          case NAME_TYPE_NOT_YET:
            break;
          // CommonElementType has already reported the offending element and turned impossible and
          // subatomic into UNKNOWN. The message here adds the statement it belongs to.
          case NAME_TYPE_IMPOSSIBLE:
          case NAME_TYPE_SUBATOMIC:
          case NAME_TYPE_UNKNOWN:
            MarkStatContext(s, STAT_WRONG);
            WriteStatementError(
                g_warning_stream, s,
                "Unable to determine common ancestor type for array elements",
                STATIO_VERBOSE, STATIO_PLAIN);
            WriteStatementLastWarning(g_error_stream, s);
            errors++;
            progress = true;
            r.state = ALIAS_DONE;
            break;
          default:
            Tlm_Panic(2, "ResolveAliasTypes",
                      "NOT REACHED should never see other values");
        }
      }
    }
  }
  for (const AliasRecord &r : order) {
    // Still pending after a round without progress means nothing is left that could settle it.
    // With a aliasing b and b aliasing a, each waits for the other and both are reported here.
    if (r.state == ALIAS_PENDING || r.state == ALIAS_ISA_PENDING) {
      WriteStatementError(g_error_stream, r.statement,
                          "Probably involved in recursive ALIASES", STATIO_BRIEF,
                          STATIO_ERROR);
      errors++;
    }
  }
  return errors;
}

namespace {

/* Runs a pass over a fresh FOR table, destroying it after. */
template <typename Pass>
int WithForTable(Pass pass) {
  // Each pass starts with an empty table, so no index from an earlier pass is in scope. The table
  // is destroyed whatever code the pass returns.
  ForTable *table = CreateForTable();
  int c = pass(table);
  DestroyForTable(table);
  return c;
}

}  // namespace

// Runs the passes as a chain in which a failure breaks out to the common cleanup with result still
// NULL. The order matters: the first three fill the table, the fourth completes the alias types,
// and the checks after it rely on both.
ChildList *MakeModelChildList(Symbol name, StatementList *body) {
  gl_list_t snapshot = nullptr;
  ChildList *result = nullptr;
  do {
    if (AddBodyChildren(body) != 0) break;
    if (WithForTable([&](ForTable *t) { return NameRelations(name, body, t); }) != 0)
      break;
    if (WithForTable([&](ForTable *t) { return NameWhens(name, body, t); }) != 0) break;
    // Taken once the last names are registered. A name added to the table after this point would
    // be missing from the checks and from the finished ChildList.
    snapshot = ChildEntrySnapshot();
    if (ResolveAliasTypes(body, snapshot) > 0) break;
    if (WithForTable([&](ForTable *t) {
          return CheckForStatements(body, snapshot, t, name);
        }) != 0) {
      break;
    }
    if (CheckAliasesRhsKinds(body, snapshot) != 0) break;
    if (CheckMergeStatements(body, snapshot) != 0) break;
    gl_list_t forinfo = gl_create(4);
    int c = CheckRefinements(body, snapshot, forinfo, body);
    // CheckRefinements may leave entries in forinfo, so they are cleared before the list itself
    // goes. The code is examined after that, which releases both on failure too.
    ClearForInfo(forinfo);
    gl_destroy(forinfo);
    if (c != 0) break;
    if (WithForTable(
            [&](ForTable *t) { return CheckArgumentLists(body, snapshot, t); }) != 0) {
      break;
    }
    if (WithForTable([&](ForTable *t) {
          return CheckAssignments(name, body, snapshot, t);
        }) != 0) {
      break;
    }
    if (WithForTable(
            [&](ForTable *t) { return CheckRelations(name, body, snapshot, t); }) != 0) {
      break;
    }
    result = CreateChildList(snapshot);
    if (result == nullptr) {
      Tlm_FPrintf(g_error_stream, "Unable to determine a child type in \"%s.\"\n", name);
    }
  } while (false);
  // The snapshot goes before the table it was taken from is cleared. This runs on success as well,
  // so the next definition finds an empty table.
  if (snapshot != nullptr) gl_destroy(snapshot);
  ClearChildEntries();
  return result;
}
