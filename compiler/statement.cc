/* Statements and case lists: construction, reference counting, deep copies,
 * context and contains bits, and the two statement orderings. */
#include "compiler/statement.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "compiler/braced.h"
#include "compiler/cmpfunc.h"
#include "compiler/module.h"
#include "compiler/scanner.h"
#include "compiler/statlist.h"
#include "utilities/pool.h"
#include "utilities/print.h"
#include "utilities/slist.h"

// Builds, shares, copies, marks and compares statement records, along with the case lists that
// WHEN, SELECT and SWITCH statements hold. Records come from one pool, so statement_init_pool must
// run before the first constructor, and the kind a constructor stores decides which member of v
// the later switches read. Statements are built from the inside out: a constructor receives
// finished bodies, pushes context bits down into them and, for FOR, SELECT and CONDITIONAL,
// gathers contains bits up from them. A statement owns its lists, names, sets and expressions,
// which ReleaseStatement gives up when the last reference goes. Two comparisons exist:
// CompareStatements orders statements by content, while CompareISStatements accepts a more refined
// type on its second side and needs the type hooks installed.
const struct TypeDescription *(*g_stat_find_type_hook)(Symbol name) = nullptr;
// CompareISTypes compares the returned pointer with the description it holds for b, so the hook
// must hand back one of the two pointers it was given, or null when neither type refines the
// other. A different pointer would be read as "a is the more refined".
const struct TypeDescription *(*g_stat_more_refined_hook)(
    const struct TypeDescription *a, const struct TypeDescription *b) = nullptr;
// GetStatTypeArgCount calls this with a description obtained from g_stat_find_type_hook, so the
// two have to be installed together.
int (*g_stat_model_arg_count_hook)(const struct TypeDescription *type) = nullptr;

namespace {

// Relies on the kinds being numbered from 0 up to STAT_KIND_LAST. A kind added past that limit
// would make the context setters and AddContext panic, and a new kind also needs its own case in
// ReleaseStatement and DuplicateStatement, whose defaults panic.
bool KindValid(int kind) { return kind >= 0 && kind <= STAT_KIND_LAST; }

// Null means the store was never made, which AllocStatement tests before drawing from it.
// Constructors and DuplicateStatement take records here and ReleaseStatement puts them back, so a
// statement must not be handed to free().
pool_store_t g_statement_pool = nullptr; /* every Statement record */

/* Pool parameters: bars to start with, statements per bar, least growth. */
constexpr int STATEMENT_POOL_LENGTH = 10;
// With 10 bars of 256 statements the starting size is 10 * 256 = 2560 records.
constexpr int STATEMENT_POOL_WIDTH = 256;
constexpr int STATEMENT_POOL_DELTALEN = 10;
constexpr int STATEMENT_POOL_DELTAPOOL = 200;

/* An uninitialised record from the pool; who: the operation, for the
 * message when the pool was never made. */
Statement *AllocStatement(const char *who) {
  if (g_statement_pool == nullptr) {
    Tlm_Panic(2, who, "Statement made before statement_init_pool.\n");
  }
  Statement *s = static_cast<Statement *>(pool_get_element(g_statement_pool));
  if (s == nullptr) Tlm_Panic(2, who, "Out of memory making a statement.\n");
  return s;
}

// Common first step of the constructors. It stamps the record with the current module and with the
// line the scanner has reached at this moment, so a statement must be made while both still
// describe its source text. The caller starts out holding the single reference.
Statement *NewStat(StatementKind kind) {
  Statement *s = AllocStatement("NewStatement");
  // Pool records arrive with old contents. Clearing them makes any field that a constructor leaves
  // alone null or 0.
  memset(s, 0, sizeof *s);
  s->kind = kind;
  s->context = 0;
  s->module = Tlm_CurrentModule();
  s->line = LineNum();
  s->ref_count = 1;
  return s;
}

/* -1, 0, 1 of two ints / unsigned ints: the larger after. */
template <typename T>
int CmpNum(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

/* OF types of IS_A and WILLBE: when either is present a missing one sorts
 * first, two present ones by CmpSymbols. */
int CmpOfTypes(Symbol a, Symbol b) {
  // With a missing type on one side only, a = null gives -1 and b = null gives 1. This is the
  // reverse of CompareStatements, where a missing statement sorts last.
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  return CmpSymbols(a, b);
}

// When this is true for either name, CompareStatements does not let a difference in names settle
// the order of two relations or WHENs, and goes on to their contents.
bool NameFirstNodeIdOrGenerated(const Name *n) {
  return n != nullptr && (NameBits(n) & (NAME_IS_IDENTIFIER | NAME_IS_GENERATED)) != 0;
}

// OrderStatementLists also reports a position through its last argument; the orderings here need
// just the sign, so it is dropped.
int CmpStatLists(const StatementList *a, const StatementList *b) {
  int pos;
  return OrderStatementLists(a, b, &pos);
}

/* ---- Case lists, one implementation for the three families ---- */

template <typename C>
C *NewCase(Set *values, StatementList *statements) {
  // Works for any record with next, values and statements fields, which the three case types must
  // therefore keep. Cases come from malloc and not from the statement pool, hence the plain free()
  // in FreeCase. The case takes over both arguments.
  C *c = static_cast<C *>(malloc(sizeof(C)));
  if (c == nullptr) Tlm_Panic(2, "NewCase", "Out of memory making a case.\n");
  c->next = nullptr;
  c->values = values;
  c->statements = statements;
  return c;
}

template <typename C>
C *LinkCases(C *first, C *list) {
  return slist_append(first, list);
}

template <typename C>
C *ReverseCases(C *list) {
  return slist_reverse(list);
}

template <typename C>
void FreeCase(C *c) {
  // Frees one node and never looks at c->next, so the caller must have saved or unlinked the rest
  // of the list first.
  if (c == nullptr) return;
  if (c->values != nullptr) {
    // A set of one node is given up with ReleaseSetNode and a longer one with ReleaseSetList. Both
    // are the release counterparts of the CopySetByReference used in DuplicateCase, unlike the
    // DestroySetList and CopySetList pair used for sets held directly by a statement.
    if (c->values->next != nullptr) {
      ReleaseSetList(c->values);
    } else {
      ReleaseSetNode(c->values);
    }
  }
  DestroyStatementList(c->statements);
  free(c);
}

template <typename C>
void FreeCaseList(C *list) {
  while (list != nullptr) {
    // The successor has to be read before FreeCase, because the node is gone afterwards.
    C *next = list->next;
    FreeCase(list);
    list = next;
  }
}

template <typename C>
C *DuplicateCase(const C *c) {
  if (c == nullptr) return nullptr;
  // A case without statements stays without them in the copy, and null is not passed on to
  // DuplicateStatementList.
  StatementList *sl =
      c->statements != nullptr ? DuplicateStatementList(c->statements) : nullptr;
  // The new case has a null next, so it stands alone until DuplicateCaseList or the caller links
  // it.
  return NewCase<C>(CopySetByReference(c->values), sl);
}

template <typename C>
C *DuplicateCaseList(const C *list) {
  C *head = nullptr;
  // Keeping the tail lets each copy be appended in one step and preserves the order of the cases.
  // An empty list gives null.
  C *tail = nullptr;
  for (; list != nullptr; list = list->next) {
    C *c = DuplicateCase(list);
    if (tail == nullptr) {
      head = c;
    } else {
      tail->next = c;
    }
    tail = c;
  }
  return head;
}

template <typename C>
int OrderCases(const VariableList *vla, const C *ca, const VariableList *vlb,
               const C *cb) {
  // The variable lists come first, since the values of the cases are matched against them; the
  // cases are compared only when the lists are equal.
  int r = OrderVariableLists(vla, vlb);
  if (r != 0) return r;
  for (; ca != nullptr && cb != nullptr; ca = ca->next, cb = cb->next) {
    // Cases are compared in pairs by position, values before statements, and the first difference
    // decides. The same cases in another order can therefore compare as different.
    r = OrderSets(ca->values, cb->values);
    if (r != 0) return r;
    r = CmpStatLists(ca->statements, cb->statements);
    if (r != 0) return r;
  }
  return 0;
}

template <typename C>
void AddContextToCases(const C *c, int bits) {
  // Marks the statements of every case, and through AddContext whatever is nested in them. A null
  // list is left at once.
  for (; c != nullptr; c = c->next) AddContext(c->statements, bits);
}

/* The IS_A / WILLBE / IS_REFINED_TO type rule of CompareISStatements: 0
 * when the types are the same or b's refines a's (go on comparing), else
 * the result to give. Unknown types never match. */
int CompareISTypes(Symbol ta, Symbol tb) {
  if (ta == tb) return 0;
  /* installed by the compiler start-up: without them every type would be
   * unknown and two different parameter types would silently never match */
  assert(g_stat_find_type_hook != nullptr && g_stat_more_refined_hook != nullptr);
  // Two different symbols may still lead to one description, which counts as the same type. If
  // either lookup finds nothing the answer is 1.
  const TypeDescription *da = g_stat_find_type_hook(ta);
  const TypeDescription *db = g_stat_find_type_hook(tb);
  if (da == nullptr || db == nullptr) return 1;
  if (da == db) return 0;
  // Suppose tank refines vessel. With a = vessel and b = tank the hook gives b's description and
  // the result is 0; with a = tank and b = vessel it gives a's, and the result is -1.
  const TypeDescription *more = g_stat_more_refined_hook(da, db);
  if (more == db) return 0;
  // Unrelated types give 1 whichever side they are on, so swapping the arguments does not flip the
  // sign. The result tells match from mismatch and must not be used as a sorting key.
  return more == nullptr ? 1 : -1;
}

}  // namespace

// Must run before any statement is constructed or duplicated, as AllocStatement panics without the
// store.
void statement_init_pool(void) {
  pool_init_module_store(&g_statement_pool, "statement_init_pool", STATEMENT_POOL_LENGTH,
                         STATEMENT_POOL_WIDTH, sizeof(Statement), STATEMENT_POOL_DELTALEN,
                         STATEMENT_POOL_DELTAPOOL);
}

// Statement records live inside this store, so release them all beforehand. Destroying the store
// does not go through ReleaseStatement, which is what gives up the names, lists and expressions a
// statement holds.
void statement_destroy_pool(void) { pool_destroy_module_store(&g_statement_pool); }

/* ---- Constructors ---- */

Statement *NewAliasesStatement(VariableList *vl, Name *aliased) {
  // Here and in the constructors below, the lists, names, sets and expressions passed in become
  // the property of the statement. ReleaseStatement destroys them, so the caller must not free
  // them or give them to a second statement.
  Statement *s = NewStat(ALIASES);
  s->v.ali.vl = vl;
  s->v.ali.aliased = aliased;
  return s;
}

Statement *NewArrayAliasesStatement(VariableList *new_name, VariableList *aliased,
                                    VariableList *set_name, int intset, Set *values) {
  // The three variable lists have the same type, so the compiler cannot catch swapped arguments:
  // new_name comes first in the call, then aliased, then set_name.
  Statement *s = NewStat(ALIASES_IS_A);
  s->v.ais.aliased = aliased;
  s->v.ais.new_name = new_name;
  s->v.ais.set_name = set_name;
  s->v.ais.intset = intset;
  s->v.ais.values = values;
  return s;
}

Statement *NewIsAStatement(VariableList *vl, Symbol type, Set *args, Symbol of_type) {
  Statement *s = NewStat(IS_A);
  s->v.isa.vl = vl;
  s->v.isa.type = type;
  s->v.isa.typeargs = args;
  s->v.isa.of_type = of_type;
  // An IS_A never has a value; only WILLBE does. ReleaseStatement and DuplicateStatement treat
  // both kinds alike and so read this field here too.
  s->v.isa.value = nullptr;
  return s;
}

Statement *NewWillBeStatement(VariableList *vl, Symbol type, Set *args, Symbol of_type,
                              Expr *value) {
  Statement *s = NewStat(WILLBE);
  s->v.isa.vl = vl;
  s->v.isa.type = type;
  s->v.isa.typeargs = args;
  s->v.isa.of_type = of_type;
  s->v.isa.value = value;
  return s;
}

Statement *NewRefinesStatement(VariableList *vl, Symbol type, Set *args) {
  Statement *s = NewStat(IS_REFINED_TO);
  s->v.isa.vl = vl;
  s->v.isa.type = type;
  s->v.isa.typeargs = args;
  // A refinement has no OF type, and both comparisons skip the field for this kind.
  s->v.isa.of_type = nullptr;
  s->v.isa.value = nullptr;
  return s;
}

// The four kinds built through here differ in kind alone and share v.vlist, which is why the later
// switches group them.
static Statement *NewVlistStatement(StatementKind kind, VariableList *vl) {
  Statement *s = NewStat(kind);
  s->v.vlist.vl = vl;
  return s;
}

Statement *NewAreTheSameStatement(VariableList *vl) {
  return NewVlistStatement(ARE_THE_SAME, vl);
}
Statement *NewAreAlikeStatement(VariableList *vl) {
  return NewVlistStatement(ARE_ALIKE, vl);
}
Statement *NewWillBeTheSameStatement(VariableList *vl) {
  return NewVlistStatement(WILL_BE_THE_SAME, vl);
}
Statement *NewWillNotBeTheSameStatement(VariableList *vl) {
  return NewVlistStatement(WILL_NOT_BE_THE_SAME, vl);
}

Statement *NewForStatement(Symbol index, Expr *set, StatementList *body, int order,
                           int for_kind) {
  Statement *s = NewStat(FOR);
  s->v.f.index = index;
  s->v.f.set = set;
  s->v.f.body = body;
  s->v.f.order = order;
  s->v.f.for_kind = for_kind;
  // The bits are computed once, from the body as it is now. Statements appended to the body later
  // are not reflected here, nor in an enclosing statement that reads this field, so the body must
  // be complete.
  s->v.f.contains = ListContainsBits(body);
  // Reaches nested statements as well, so a relation two levels down is also marked as being in a
  // FOR.
  AddContext(body, STAT_IN_FOR);
  return s;
}

Statement *CreateFlow(int flow, const char *message) {
  // Rejects values outside FLOW_BREAK to FLOW_STOP, which works as long as those two stay the
  // first and last flow values.
  if (flow < FLOW_BREAK || flow > FLOW_STOP) {
    Tlm_Panic(2, "CreateFlow", "CreateFlow called with unknown flow of control enum");
  }
  Statement *s = NewStat(FLOW_CONTROL);
  s->v.flow.flow = flow;
  // The message is optional and stays null when absent; otherwise it becomes a braced text that
  // this statement owns.
  s->v.flow.message =
      message != nullptr ? CreateBracedText(message, AddSymbol("stop")) : nullptr;
  return s;
}

Statement *NewRelationStatement(Name *name, Expr *relation) {
  Statement *s = NewStat(RELATION);
  s->v.rel.name = name;
  s->v.rel.relation = relation;
  return s;
}

Statement *NewLogicalRelationStatement(Name *name, Expr *relation) {
  Statement *s = NewStat(LOGIC_RELATION);
  s->v.rel.name = name;
  s->v.rel.relation = relation;
  return s;
}

Statement *NewAssignmentStatement(Name *var, Expr *rhs) {
  Statement *s = NewStat(ASSIGNMENT);
  s->v.asgn.var = var;
  s->v.asgn.rhs = rhs;
  return s;
}

Statement *NewConstantAssignmentStatement(Name *var, Expr *rhs) {
  Statement *s = NewStat(CONSTANT_ASSIGNMENT);
  s->v.asgn.var = var;
  s->v.asgn.rhs = rhs;
  return s;
}

Statement *NewRunStatement(Name *method, Name *type_name) {
  Statement *s = NewStat(RUN);
  s->v.run.method = method;
  s->v.run.type_name = type_name;
  return s;
}

Statement *NewIfStatement(Expr *test, StatementList *then_list,
                          StatementList *else_list) {
  Statement *s = NewStat(IF);
  s->v.ifs.test = test;
  s->v.ifs.then_list = then_list;
  s->v.ifs.else_list = else_list;
  // Both branches get the same bit, so the context does not tell whether a statement sits in the
  // THEN or the ELSE part.
  AddContext(then_list, STAT_IN_IF);
  AddContext(else_list, STAT_IN_IF);
  return s;
}

Statement *NewWhenStatement(Name *name, VariableList *vl, WhenList *cases) {
  Statement *s = NewStat(WHEN);
  s->v.when.name = name;
  s->v.when.vl = vl;
  s->v.when.cases = cases;
  AddContextToCases(cases, STAT_IN_WHEN);
  return s;
}

Statement *NewUseStatement(Name *name) {
  Statement *s = NewStat(FNAME);
  s->v.use.name = name;
  return s;
}

Statement *NewSelectStatement(VariableList *vl, SelectList *cases) {
  Statement *s = NewStat(SELECT);
  s->v.sel.vl = vl;
  s->v.sel.cases = cases;
  // Stored so that an enclosing SELECT can add this total without walking these cases again. It
  // relies on inner SELECTs being built first, and is not updated if a case list changes
  // afterwards.
  s->v.sel.n_statements = CountSelectStatements(cases);
  unsigned int bits = 0;
  // Gathers the bits of all cases together, so the field says what occurs somewhere in the SELECT
  // and not in which case.
  for (const SelectList *c = cases; c != nullptr; c = c->next)
    bits |= ListContainsBits(c->statements);
  s->v.sel.contains = bits;
  AddContextToCases(cases, STAT_IN_SELECT);
  return s;
}

Statement *NewSwitchStatement(VariableList *vl, SwitchList *cases) {
  Statement *s = NewStat(SWITCH);
  s->v.sw.vl = vl;
  s->v.sw.cases = cases;
  AddContextToCases(cases, STAT_IN_SWITCH);
  return s;
}

Statement *NewWhileStatement(Expr *test, StatementList *body) {
  Statement *s = NewStat(WHILE);
  s->v.loop.test = test;
  s->v.loop.body = body;
  AddContext(body, STAT_IN_WHILE);
  return s;
}

Statement *NewExternalStatement(int mode, Name *rel_name, Symbol func_name,
                                VariableList *args, Name *data, Name *scope) {
  Statement *s = NewStat(EXTERNAL);
  s->v.ext.mode = mode;
  s->v.ext.rel_name = rel_name;
  s->v.ext.func_name = func_name;
  s->v.ext.args = args;
  s->v.ext.data = data;
  s->v.ext.scope = scope;
  return s;
}

Statement *NewCallStatement(Symbol func_name, Set *args) {
  Statement *s = NewStat(CALL);
  s->v.call.func_name = func_name;
  s->v.call.args = args;
  return s;
}

Statement *NewRefStatement(VariableList *vl, Symbol type, Symbol of_type, int mode) {
  Statement *s = NewStat(REF);
  s->v.ref.mode = mode;
  s->v.ref.type = type;
  s->v.ref.of_type = of_type;
  s->v.ref.vl = vl;
  return s;
}

Statement *NewConditionalStatement(StatementList *body) {
  Statement *s = NewStat(CONDITIONAL);
  s->v.cond.body = body;
  AddContext(body, STAT_IN_CONDITIONAL);
  // The context marking above does not influence these bits, which depend on statement kinds and
  // on the contains fields of nested statements.
  s->v.cond.contains = ListContainsBits(body);
  return s;
}

void SetRelationStatementName(Statement *s, Name *name) {
  // The kind tells which member of v is in use, so calling this on another kind would overwrite
  // unrelated data.
  assert(s->kind == RELATION);
  // Setting the name it already has must not destroy it, or the statement would keep a dangling
  // pointer. Otherwise the old name is destroyed, which ends the use of any pointer to it, and the
  // statement owns the new one. Holders of a shared statement all see the change.
  if (s->v.rel.name != name) DestroyName(s->v.rel.name);
  s->v.rel.name = name;
}

void SetLogicalRelationStatementName(Statement *s, Name *name) {
  assert(s->kind == LOGIC_RELATION);
  if (s->v.rel.name != name) DestroyName(s->v.rel.name);
  s->v.rel.name = name;
}

void SetWhenStatementName(Statement *s, Name *name) {
  assert(s->kind == WHEN);
  // The same ownership rule as for relation names: the old name goes unless it is the very one
  // being set.
  if (s->v.when.name != name) DestroyName(s->v.when.name);
  s->v.when.name = name;
}

/* ---- References and copies ---- */

Statement *ShareStatement(Statement *s) {
  // A count of 0 or less means the record has already been released. Every share must be matched
  // by one ReleaseStatement call.
  assert(s != nullptr && s->ref_count > 0);
  s->ref_count++;
  return s;
}

void ReleaseStatement(Statement *s) {
  if (s == nullptr) return;
  assert(s->ref_count > 0);
  // While other holders remain, just the count drops. For example, a new statement shared once has
  // count 2: the first release leaves 1 and returns here, the second reaches 0 and goes on to free
  // the contents.
  if (--s->ref_count > 0) return;
  // Symbols such as type, of_type, index and func_name are not given up here, since the statement
  // merely refers to them. Each piece freed below must have a matching copy in DuplicateStatement.
  switch (s->kind) {
    case ALIASES:
      FreeVariableList(s->v.ali.vl);
      DestroyName(s->v.ali.aliased);
      break;
    case IS_A:
    case WILLBE:
    case IS_REFINED_TO:
      FreeVariableList(s->v.isa.vl);
      DestroySetList(s->v.isa.typeargs);
      DestroyExprList(s->v.isa.value);
      break;
    case ALIASES_IS_A:
      FreeVariableList(s->v.ais.aliased);
      FreeVariableList(s->v.ais.new_name);
      FreeVariableList(s->v.ais.set_name);
      DestroySetList(s->v.ais.values);
      break;
    case ARE_THE_SAME:
    case ARE_ALIKE:
    case WILL_BE_THE_SAME:
    case WILL_NOT_BE_THE_SAME:
      FreeVariableList(s->v.vlist.vl);
      break;
    case FLOW_CONTROL:
      DestroyBracedText(s->v.flow.message);
      break;
    case FOR:
      DestroyExprList(s->v.f.set);
      DestroyStatementList(s->v.f.body);
      break;
    case RELATION:
    case LOGIC_RELATION:
      DestroyName(s->v.rel.name);
      DestroyExprList(s->v.rel.relation);
      break;
    case ASSIGNMENT:
    case CONSTANT_ASSIGNMENT:
      DestroyName(s->v.asgn.var);
      DestroyExprList(s->v.asgn.rhs);
      break;
    case RUN:
      DestroyName(s->v.run.method);
      DestroyName(s->v.run.type_name);
      break;
    case IF:
      DestroyExprList(s->v.ifs.test);
      DestroyStatementList(s->v.ifs.then_list);
      DestroyStatementList(s->v.ifs.else_list);
      break;
    case WHEN:
      DestroyName(s->v.when.name);
      FreeVariableList(s->v.when.vl);
      FreeWhenList(s->v.when.cases);
      break;
    case FNAME:
      DestroyName(s->v.use.name);
      break;
    case SELECT:
      FreeVariableList(s->v.sel.vl);
      FreeSelectList(s->v.sel.cases);
      break;
    case SWITCH:
      FreeVariableList(s->v.sw.vl);
      FreeSwitchList(s->v.sw.cases);
      break;
    case WHILE:
      DestroyExprList(s->v.loop.test);
      DestroyStatementList(s->v.loop.body);
      break;
    case EXTERNAL:
      DestroyName(s->v.ext.rel_name);
      FreeVariableList(s->v.ext.args);
      DestroyName(s->v.ext.data);
      DestroyName(s->v.ext.scope);
      break;
    case CALL:
      DestroySetList(s->v.call.args);
      break;
    case REF:
      FreeVariableList(s->v.ref.vl);
      break;
    case CONDITIONAL:
      DestroyStatementList(s->v.cond.body);
      break;
    default:
      Tlm_Panic(2, "ReleaseStatement",
                "ReleaseStatement called with unknown statement type.\n");
  }
  // Comes last because the switch still reads kind and v from the record.
  pool_free_element(g_statement_pool, s);
}

static StatementList *DupList(const StatementList *l) {
  // Keeps a missing list, such as an absent ELSE part, missing in the copy.
  return l != nullptr ? DuplicateStatementList(l) : nullptr;
}

Statement *DuplicateStatement(const Statement *s) {
  assert(s != nullptr);
  // The assignment that follows carries over the plain fields: kind, context, module, line,
  // symbols, modes and the stored contains bits and counts. The copy thus reports the source
  // position of the original and not the scanner's present one.
  Statement *d = AllocStatement("DuplicateStatement");
  *d = *s;
  // The assignment also brought along the original's count, but the copy has a single holder. With
  // the old value it might never be freed.
  d->ref_count = 1;
  // After the assignment both records point at the same pieces. Each case replaces the owned
  // pointers with copies; a piece left out here would have two owners and be destroyed twice.
  switch (s->kind) {
    case ALIASES:
      d->v.ali.vl = DuplicateVariableList(s->v.ali.vl);
      d->v.ali.aliased = CopyName(s->v.ali.aliased);
      break;
    case IS_A:
    case WILLBE:
    case IS_REFINED_TO:
      d->v.isa.vl = DuplicateVariableList(s->v.isa.vl);
      d->v.isa.typeargs = CopySetList(s->v.isa.typeargs);
      d->v.isa.value = CopyExprList(s->v.isa.value);
      break;
    case ALIASES_IS_A:
      d->v.ais.aliased = DuplicateVariableList(s->v.ais.aliased);
      d->v.ais.new_name = DuplicateVariableList(s->v.ais.new_name);
      d->v.ais.set_name = DuplicateVariableList(s->v.ais.set_name);
      d->v.ais.values = CopySetList(s->v.ais.values);
      break;
    case ARE_THE_SAME:
    case ARE_ALIKE:
    case WILL_BE_THE_SAME:
    case WILL_NOT_BE_THE_SAME:
      d->v.vlist.vl = DuplicateVariableList(s->v.vlist.vl);
      break;
    case FLOW_CONTROL:
      // The text is shared instead of copied, and each statement gives up its own hold through
      // DestroyBracedText in ReleaseStatement.
      d->v.flow.message = ShareBracedText(s->v.flow.message);
      break;
    case FOR:
      d->v.f.set = CopyExprList(s->v.f.set);
      d->v.f.body = DupList(s->v.f.body);
      break;
    case RELATION:
    case LOGIC_RELATION:
      d->v.rel.name = CopyName(s->v.rel.name);
      d->v.rel.relation = CopyExprList(s->v.rel.relation);
      break;
    case ASSIGNMENT:
    case CONSTANT_ASSIGNMENT:
      d->v.asgn.var = CopyName(s->v.asgn.var);
      d->v.asgn.rhs = CopyExprList(s->v.asgn.rhs);
      break;
    case RUN:
      d->v.run.method = CopyName(s->v.run.method);
      d->v.run.type_name = CopyName(s->v.run.type_name);
      break;
    case IF:
      d->v.ifs.test = CopyExprList(s->v.ifs.test);
      d->v.ifs.then_list = DupList(s->v.ifs.then_list);
      d->v.ifs.else_list = DupList(s->v.ifs.else_list);
      break;
    case WHEN:
      d->v.when.name = CopyName(s->v.when.name);
      d->v.when.vl = DuplicateVariableList(s->v.when.vl);
      d->v.when.cases = DuplicateWhenList(s->v.when.cases);
      break;
    case FNAME:
      d->v.use.name = CopyName(s->v.use.name);
      break;
    case SELECT:
      d->v.sel.vl = DuplicateVariableList(s->v.sel.vl);
      d->v.sel.cases = DuplicateSelectList(s->v.sel.cases);
      break;
    case SWITCH:
      d->v.sw.vl = DuplicateVariableList(s->v.sw.vl);
      d->v.sw.cases = DuplicateSwitchList(s->v.sw.cases);
      break;
    case WHILE:
      d->v.loop.test = CopyExprList(s->v.loop.test);
      d->v.loop.body = DupList(s->v.loop.body);
      break;
    case EXTERNAL:
      d->v.ext.rel_name = CopyName(s->v.ext.rel_name);
      d->v.ext.args = DuplicateVariableList(s->v.ext.args);
      d->v.ext.data = CopyName(s->v.ext.data);
      d->v.ext.scope = CopyName(s->v.ext.scope);
      break;
    case CALL:
      d->v.call.args = CopySetList(s->v.call.args);
      break;
    case REF:
      d->v.ref.vl = DuplicateVariableList(s->v.ref.vl);
      break;
    case CONDITIONAL:
      d->v.cond.body = DupList(s->v.cond.body);
      break;
    default:
      free(d);
      Tlm_Panic(2, "DuplicateStatement",
                "DuplicateStatement called with unknown statement type.\n");
  }
  return d;
}

/* ---- Context bits ---- */

int GetStatContext(const Statement *s) {
  if (!KindValid(s->kind)) {
    // Reading from a bad record is reported and answered with 0, while the two setters below
    // panic.
    Tlm_FPrintf(g_error_stream, "GetStatContext called on incorrect statement type.\n");
    return 0;
  }
  return s->context;
}

// Replaces the whole context, whereas MarkStatContext adds to it. With a context of 1 and bits of
// 4, this leaves 4 and MarkStatContext leaves 5. Neither goes down into nested statements;
// AddContext does.
void SetStatContext(Statement *s, int bits) {
  if (!KindValid(s->kind)) {
    Tlm_Panic(2, "SetStatContext",
              "SetStatContext called on incorrect statement type.\n");
  }
  s->context = bits;
}

void MarkStatContext(Statement *s, int bits) {
  if (!KindValid(s->kind)) {
    Tlm_Panic(2, "MarkStatContext",
              "MarkStatContext called on incorrect statement type.\n");
  }
  s->context |= bits;
}

void AddContext(StatementList *list, int bits) {
  // List positions run from 1 to n, not from 0.
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = GetStatement(list, static_cast<unsigned long>(i));
    // Bits accumulate as enclosing statements are built. A relation in a FOR inside an IF is first
    // marked STAT_IN_FOR by NewForStatement, then STAT_IN_IF by NewIfStatement. The mark is kept
    // in the record itself, so it shows in every list that shares the statement.
    s->context |= bits;
    if (!KindValid(s->kind)) {
      Tlm_Panic(2, "AddContext", "AddContext called with bad statement list.\n");
    }
    // Each kind that has a body must be listed here, or statements inside it would miss the
    // context of the outer ones.
    switch (s->kind) {
      case IF:
        AddContext(s->v.ifs.then_list, bits);
        AddContext(s->v.ifs.else_list, bits);
        break;
      case FOR:
        AddContext(s->v.f.body, bits);
        break;
      case WHEN:
        AddContextToCases(s->v.when.cases, bits);
        break;
      case SELECT:
        AddContextToCases(s->v.sel.cases, bits);
        break;
      case SWITCH:
        AddContextToCases(s->v.sw.cases, bits);
        break;
      case WHILE:
        AddContext(s->v.loop.body, bits);
        break;
      case CONDITIONAL:
        AddContext(s->v.cond.body, bits);
        break;
      default:
        break;
    }
  }
}

/* ---- Contains bits ---- */

unsigned int ListContainsBits(const StatementList *list) {
  unsigned int bits = 0;
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    const Statement *s = GetStatement(list, static_cast<unsigned long>(i));
    switch (s->kind) {
      case RELATION:
        bits |= CONTAINS_RELATION;
        break;
      case ASSIGNMENT:
        bits |= CONTAINS_ASSIGNMENT;
        break;
      case CONSTANT_ASSIGNMENT:
        bits |= CONTAINS_CONSTANT_ASSIGNMENT;
        break;
      case ALIASES:
        bits |= CONTAINS_ALIASES;
        break;
      case IS_A:
        bits |= CONTAINS_IS_A;
        break;
      case WILLBE:
        bits |= CONTAINS_WILLBE;
        break;
      case ARE_THE_SAME:
        bits |= CONTAINS_ARE_THE_SAME;
        break;
      case IS_REFINED_TO:
        bits |= CONTAINS_IS_REFINED_TO;
        break;
      case LOGIC_RELATION:
        bits |= CONTAINS_LOGIC_RELATION;
        break;
      case WHEN:
        // Records the WHEN itself but nothing about the statements in its cases.
        bits |= CONTAINS_WHEN;
        break;
      case ARE_ALIKE:
        bits |= CONTAINS_ARE_ALIKE;
        break;
      case WILL_BE_THE_SAME:
        bits |= CONTAINS_WILL_BE_THE_SAME;
        break;
      case ALIASES_IS_A:
        bits |= CONTAINS_ALIASES_IS_A;
        break;
      case WILL_NOT_BE_THE_SAME:
        bits |= CONTAINS_WILL_NOT_BE_THE_SAME;
        break;
      case FOR:
        // A FOR adds what its body contains and no bit of its own, so a FOR with an empty body
        // adds nothing.
        bits |= s->v.f.contains;
        break;
      case SELECT:
        bits |= CONTAINS_SELECT | s->v.sel.contains;
        break;
      case CONDITIONAL:
        // Adds its own bit as well as those of its body: a CONDITIONAL around one relation yields
        // CONTAINS_CONDITIONAL and CONTAINS_RELATION.
        bits |= CONTAINS_CONDITIONAL | s->v.cond.contains;
        break;
      default:
        break;
    }
  }
  return bits;
}

int CountSelectStatements(const SelectList *cases) {
  int count = 0;
  for (; cases != nullptr; cases = cases->next) {
    int n = StatementListLength(cases->statements);
    count += n;
    for (int i = 1; i <= n; i++) {
      const Statement *s = GetStatement(cases->statements, static_cast<unsigned long>(i));
      // A nested SELECT counts once as a statement and again through its contents. With cases of 2
      // and 3 statements, one of them a SELECT whose own total is 4, the result is 2 + 3 + 4 = 9.
      // Bodies of other kinds are not counted.
      if (s->kind == SELECT) count += s->v.sel.n_statements;
    }
  }
  return count;
}

/* ---- Queries ---- */

VariableList *GetStatVarList(const Statement *s) {
  // The list still belongs to the statement, so the caller must not free it. WHEN, SELECT, SWITCH,
  // EXTERNAL and REF carry variable lists too but give null here.
  switch (s->kind) {
    case ALIASES:
      return s->v.ali.vl;
    case IS_A:
    case WILLBE:
    case IS_REFINED_TO:
      return s->v.isa.vl;
    case ALIASES_IS_A:
      // Of the three lists of this kind it is the aliased one that is returned, not new_name or
      // set_name.
      return s->v.ais.aliased;
    case ARE_THE_SAME:
    case ARE_ALIKE:
    case WILL_BE_THE_SAME:
    case WILL_NOT_BE_THE_SAME:
      return s->v.vlist.vl;
    default:
      return nullptr;
  }
}

int GetStatTypeArgCount(const Statement *s) {
  // A result of 0 has three possible meanings: the statement has no type, its type is unknown, or
  // the type takes no arguments.
  if (!StatHasTypeFields(s)) return 0;
  /* installed by the compiler start-up; unset, every type would take no
   * arguments */
  assert(g_stat_find_type_hook != nullptr && g_stat_model_arg_count_hook != nullptr);
  const TypeDescription *d = g_stat_find_type_hook(s->v.isa.type);
  if (d == nullptr) return 0;
  return g_stat_model_arg_count_hook(d);
}

/* ---- Comparison ---- */

int CompareStatements(const Statement *a, const Statement *b) {
  // Covers two null pointers as well; a single null sorts after any statement.
  if (a == b) return 0;
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  // Kinds sort by their numeric value, so renumbering them changes the order. Past this line both
  // statements use the same member of v.
  if (a->kind != b->kind) return a->kind > b->kind ? 1 : -1;
  if (!KindValid(a->kind)) {
    Tlm_FPrintf(g_error_stream, "CompareStatements called with unknown statement\n");
    return 0;
  }
  int r;
  switch (a->kind) {
    case ALIASES:
      // In every case the first nonzero result decides. Module, line, context bits and reference
      // count take no part, so equal statements from different places compare as 0.
      r = CompareNames(a->v.ali.aliased, b->v.ali.aliased);
      if (r != 0) return r;
      return OrderVariableLists(a->v.ali.vl, b->v.ali.vl);
    case IS_A:
    case WILLBE:
    case IS_REFINED_TO:
      if (a->kind != IS_REFINED_TO) {
        r = CmpOfTypes(a->v.isa.of_type, b->v.isa.of_type);
        if (r != 0) return r;
      }
      r = CmpSymbols(a->v.isa.type, b->v.isa.type);
      if (r != 0) return r;
      r = OrderSets(a->v.isa.typeargs, b->v.isa.typeargs);
      if (r != 0) return r;
      r = OrderVariableLists(a->v.isa.vl, b->v.isa.vl);
      // For IS_A and IS_REFINED_TO the variable lists are the last key; a WILLBE goes on to its
      // value.
      if (r != 0 || a->kind != WILLBE) return r;
      return OrderExprs(a->v.isa.value, b->v.isa.value);
    case ALIASES_IS_A:
      r = OrderVariableLists(a->v.ais.new_name, b->v.ais.new_name);
      if (r != 0) return r;
      r = OrderVariableLists(a->v.ais.aliased, b->v.ais.aliased);
      if (r != 0) return r;
      r = OrderVariableLists(a->v.ais.set_name, b->v.ais.set_name);
      if (r != 0) return r;
      if (a->v.ais.intset == b->v.ais.intset)
        return OrderSets(a->v.ais.values, b->v.ais.values);
      // Reached when one side holds integers and the other symbols. The two calls mirror each
      // other, so swapping a and b reverses the sign.
      return a->v.ais.intset
                 ? CmpSymbols(AddSymbol("integer_constant"), AddSymbol("symbol_constant"))
                 : CmpSymbols(AddSymbol("symbol_constant"),
                              AddSymbol("integer_constant"));
    case ARE_THE_SAME:
    case ARE_ALIKE:
    case WILL_BE_THE_SAME:
    case WILL_NOT_BE_THE_SAME:
      return OrderVariableLists(a->v.vlist.vl, b->v.vlist.vl);
    case FLOW_CONTROL:
      return CmpNum(a->v.flow.flow, b->v.flow.flow);
    case FOR:
      // Identical symbols need no call, so CmpSymbols runs just for differing pointers.
      if (a->v.f.index != b->v.f.index) {
        r = CmpSymbols(a->v.f.index, b->v.f.index);
        if (r != 0) return r;
      }
      // These plain numbers are tested before the set and the body, so statements that differ in
      // them are told apart without comparing expressions or lists.
      r = CmpNum(a->v.f.contains, b->v.f.contains);
      if (r != 0) return r;
      r = CmpNum(a->v.f.order, b->v.f.order);
      if (r != 0) return r;
      r = CmpNum(a->v.f.for_kind, b->v.f.for_kind);
      if (r != 0) return r;
      r = OrderExprs(a->v.f.set, b->v.f.set);
      if (r != 0) return r;
      return CmpStatLists(a->v.f.body, b->v.f.body);
    case RELATION:
    case LOGIC_RELATION: {
      const Name *na = a->v.rel.name;
      const Name *nb = b->v.rel.name;
      /* An unnamed relation is compared by its expression. */
      if (na == nullptr || nb == nullptr)
        return OrderExprs(a->v.rel.relation, b->v.rel.relation);
      r = CompareNames(na, nb);
      // A name difference stands only if neither name is an identifier or generated one by
      // NameFirstNodeIdOrGenerated. Otherwise, and when the names are equal, the expressions
      // decide, so two relations with unlike plain names but equal expressions compare as 0.
      if (r == 0 || NameFirstNodeIdOrGenerated(na) || NameFirstNodeIdOrGenerated(nb)) {
        return OrderExprs(a->v.rel.relation, b->v.rel.relation);
      }
      return r;
    }
    case ASSIGNMENT:
    case CONSTANT_ASSIGNMENT:
      r = CompareNames(a->v.asgn.var, b->v.asgn.var);
      if (r != 0) return r;
      return OrderExprs(a->v.asgn.rhs, b->v.asgn.rhs);
    case RUN:
      r = CompareNames(a->v.run.method, b->v.run.method);
      if (r != 0) return r;
      return CompareNames(a->v.run.type_name, b->v.run.type_name);
    case IF:
      r = OrderExprs(a->v.ifs.test, b->v.ifs.test);
      if (r != 0) return r;
      r = CmpStatLists(a->v.ifs.then_list, b->v.ifs.then_list);
      if (r != 0) return r;
      return CmpStatLists(a->v.ifs.else_list, b->v.ifs.else_list);
    case WHEN: {
      const Name *na = a->v.when.name;
      const Name *nb = b->v.when.name;
      /* An unnamed WHEN is compared by its cases. */
      if (na != nullptr && nb != nullptr) {
        // Follows the rule for relations, with the cases taking the place of the expression.
        // OrderWhenCases also compares the variable lists.
        r = CompareNames(na, nb);
        if (r != 0 && !NameFirstNodeIdOrGenerated(na) && !NameFirstNodeIdOrGenerated(nb))
          return r;
      }
      return OrderWhenCases(a, b);
    }
    case FNAME:
      return CompareNames(a->v.use.name, b->v.use.name);
    case SELECT:
      // Unlike stored bits or totals settle the order without visiting the cases.
      r = CmpNum(a->v.sel.contains, b->v.sel.contains);
      if (r != 0) return r;
      r = CmpNum(a->v.sel.n_statements, b->v.sel.n_statements);
      if (r != 0) return r;
      return OrderSelectCases(a, b);
    case SWITCH:
      return OrderSwitchCases(a, b);
    case WHILE:
      r = OrderExprs(a->v.loop.test, b->v.loop.test);
      if (r != 0) return r;
      return CmpStatLists(a->v.loop.body, b->v.loop.body);
    case EXTERNAL: {
      // strcmp must not be given null, so a missing function name is replaced by a literal.
      const char *fa = a->v.ext.func_name != nullptr ? a->v.ext.func_name : "";
      const char *fb = b->v.ext.func_name != nullptr ? b->v.ext.func_name : "";
      r = strcmp(fa, fb);
      // strcmp may return any negative or positive number; callers here get -1 or 1.
      if (r != 0) return r < 0 ? -1 : 1;
      r = CmpNum(a->v.ext.mode, b->v.ext.mode);
      if (r != 0) return r;
      r = CompareNames(a->v.ext.rel_name, b->v.ext.rel_name);
      if (r != 0) return r;
      r = CompareNames(a->v.ext.scope, b->v.ext.scope);
      if (r != 0) return r;
      r = CompareNames(a->v.ext.data, b->v.ext.data);
      if (r != 0) return r;
      return OrderVariableLists(a->v.ext.args, b->v.ext.args);
    }
    case CALL:
      if (a->v.call.func_name != b->v.call.func_name) {
        r = CmpSymbols(a->v.call.func_name, b->v.call.func_name);
        if (r != 0) return r;
      }
      return OrderSets(a->v.call.args, b->v.call.args);
    case REF:
      Tlm_Panic(2, "CompareStatements", "Don't know how to compare REF statements\n");
    case CONDITIONAL:
      return CmpStatLists(a->v.cond.body, b->v.cond.body);
  }
  return 0;
}

int CompareISStatements(const Statement *a, const Statement *b) {
  if (a == b) return 0;
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  // From here on the order of the arguments matters: a is the side that asks for a type and b the
  // side that may offer a more refined one.
  if (a->kind != b->kind) return a->kind > b->kind ? 1 : -1;
  if (!KindValid(a->kind)) {
    Tlm_FPrintf(g_error_stream, "CompareISStatements called with unknown statement\n");
    return 1;
  }
  int r;
  switch (a->kind) {
    case IS_A:
    case WILLBE:
    case IS_REFINED_TO:
      if (a->kind != IS_REFINED_TO) {
        r = CmpOfTypes(a->v.isa.of_type, b->v.isa.of_type);
        if (r != 0) return r;
      }
      // The one step that differs from CompareStatements for these kinds: a 0 can also mean that
      // b's type refines a's. The arguments, variables and value must still match after that.
      r = CompareISTypes(a->v.isa.type, b->v.isa.type);
      if (r != 0) return r;
      r = OrderSets(a->v.isa.typeargs, b->v.isa.typeargs);
      if (r != 0) return r;
      r = OrderVariableLists(a->v.isa.vl, b->v.isa.vl);
      // A WILLBE on side a without a value places no demand on b's value, so the comparison ends
      // here. If a has one, b's must compare equal.
      if (r != 0 || a->kind != WILLBE || a->v.isa.value == nullptr) return r;
      return OrderExprs(a->v.isa.value, b->v.isa.value);
    case WILL_BE_THE_SAME:
    case WILL_NOT_BE_THE_SAME:
      return OrderVariableLists(a->v.vlist.vl, b->v.vlist.vl);
    case FOR: {
      if (a->v.f.index != b->v.f.index) {
        r = CmpSymbols(a->v.f.index, b->v.f.index);
        if (r != 0) return r;
      }
      r = CmpNum(a->v.f.contains, b->v.f.contains);
      if (r != 0) return r;
      r = CmpNum(a->v.f.order, b->v.f.order);
      if (r != 0) return r;
      r = CmpNum(a->v.f.for_kind, b->v.f.for_kind);
      if (r != 0) return r;
      r = OrderExprs(a->v.f.set, b->v.f.set);
      if (r != 0) return r;
      int pos;
      // Uses the IS ordering for the body too, so the refinement rule also holds for statements
      // within the loop.
      return OrderISStatementLists(a->v.f.body, b->v.f.body, &pos);
    }
    case RELATION:
    case LOGIC_RELATION:
      // No types are involved, so the ordinary comparison with its naming rule applies.
      return CompareStatements(a, b);
    default:
      // Kinds such as IF or ASSIGNMENT have no place in this comparison. The message is printed
      // and -1 says no match; it does not mean that a sorts first.
      Tlm_FPrintf(g_error_stream,
                  "CompareISStatements called with incorrect statement\n");
      return -1;
  }
}

/* ---- Case lists ---- */

SwitchList *NewSwitchCase(Set *values, StatementList *sl) {
  return NewCase<SwitchList>(values, sl);
}
SwitchList *LinkSwitchCases(SwitchList *first, SwitchList *list) {
  return LinkCases(first, list);
}
SwitchList *ReverseSwitchCases(SwitchList *list) { return ReverseCases(list); }
// Frees one case. For cases linked together use FreeSwitchList, as this leaves a preceding node
// pointing at freed memory.
void FreeSwitchCase(SwitchList *node) { FreeCase(node); }
void FreeSwitchList(SwitchList *list) { FreeCaseList(list); }
SwitchList *DuplicateSwitchCase(const SwitchList *node) { return DuplicateCase(node); }
SwitchList *DuplicateSwitchList(const SwitchList *list) {
  return DuplicateCaseList(list);
}
int OrderSwitchCases(const Statement *a, const Statement *b) {
  // The fields of v.sw are meaningful for SWITCH alone. The select and when versions below guard
  // their own members in the same way.
  assert(a->kind == SWITCH && b->kind == SWITCH);
  return OrderCases(a->v.sw.vl, a->v.sw.cases, b->v.sw.vl, b->v.sw.cases);
}

SelectList *NewSelectCase(Set *values, StatementList *sl) {
  return NewCase<SelectList>(values, sl);
}
SelectList *LinkSelectCases(SelectList *first, SelectList *list) {
  return LinkCases(first, list);
}
SelectList *ReverseSelectCases(SelectList *list) { return ReverseCases(list); }
void FreeSelectCase(SelectList *node) { FreeCase(node); }
void FreeSelectList(SelectList *list) { FreeCaseList(list); }
SelectList *DuplicateSelectCase(const SelectList *node) { return DuplicateCase(node); }
SelectList *DuplicateSelectList(const SelectList *list) {
  return DuplicateCaseList(list);
}
// Looks at variables and cases but not at the stored bits and totals, which CompareStatements
// checks before calling this.
int OrderSelectCases(const Statement *a, const Statement *b) {
  assert(a->kind == SELECT && b->kind == SELECT);
  return OrderCases(a->v.sel.vl, a->v.sel.cases, b->v.sel.vl, b->v.sel.cases);
}

WhenList *NewWhenCase(Set *values, StatementList *sl) {
  return NewCase<WhenList>(values, sl);
}
WhenList *LinkWhenCases(WhenList *first, WhenList *list) {
  return LinkCases(first, list);
}
WhenList *ReverseWhenCases(WhenList *list) { return ReverseCases(list); }
void FreeWhenCase(WhenList *node) { FreeCase(node); }
void FreeWhenList(WhenList *list) { FreeCaseList(list); }
WhenList *DuplicateWhenCase(const WhenList *node) { return DuplicateCase(node); }
WhenList *DuplicateWhenList(const WhenList *list) { return DuplicateCaseList(list); }
// Leaves out the names of the WHENs; CompareStatements weighs those first and comes here when they
// do not settle the order.
int OrderWhenCases(const Statement *a, const Statement *b) {
  assert(a->kind == WHEN && b->kind == WHEN);
  return OrderCases(a->v.when.vl, a->v.when.cases, b->v.when.vl, b->v.when.cases);
}
