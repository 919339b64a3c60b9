/* Expressions: term pool, constructors, copy and destruction, ordering, the
 * stream and growable-string writers, and the parser's syntax queries. */
#include "compiler/expr.h"

#include <cstring>

#include "compiler/cmpfunc.h"
#include "compiler/dimen.h"
#include "compiler/func.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "utilities/dstring.h"
#include "utilities/pool.h"
#include "utilities/print.h"
#include "utilities/slist.h"

namespace {

// Builds, copies, orders, prints and frees postfix expressions held as singly linked lists of pool
// records, where kind decides which payload member may be read. The constructors and CopyExprList
// draw terms through GetTerm, and DestroyExprList hands them back to the same pool, so
// exprs_init_pool has to run before the first term is made. Both writers ask ExprFixedText first
// and look at the payload only when it returns NULL. The ordering goes kind by kind and then
// through OrderTerms. Besides the pool, the only shared state is the parse-relations switch, which
// nothing else here reads.
pool_store_t g_exprs_pool = nullptr;
int g_parse_relations = 1;

struct Expr *GetTerm(enum ExprKind kind) {
  auto *e = static_cast<struct Expr *>(pool_get_element(g_exprs_pool));
  if (e == nullptr) {
    Tlm_Panic(2, "NewExprTerm", "ERROR: no memory for an expression term.\n");
  }
  // A pool element may be a reused one with an old payload in it. Clearing it gives operator terms
  // a null payload and makes an e_zero term hold 0.0 with NULL dimensions without further work.
  std::memset(static_cast<void *>(e), 0, sizeof(*e));
  e->next = nullptr;
  e->kind = kind;
  return e;
}

// The one test of whether v.set is in use; construction, copying, destruction and ordering rely on
// it. A new set-holding kind has to be added here and in SetOpening, or its set would be neither
// copied nor freed.
bool HoldsSet(enum ExprKind kind) {
  switch (kind) {
    case e_sum:
    case e_prod:
    case e_set:
    case e_card:
    case e_choice:
    case e_union:
    case e_inter:
      return true;
    default:
      return false;
  }
}

// Comparing instead of subtracting cannot overflow. A NaN on either side makes both comparisons
// false, so it counts as equal to any number.
int Sign(double a, double b) { return (a > b) - (a < b); }
int Sign(long a, long b) { return (a > b) - (a < b); }
int Sign(int c) { return (c > 0) - (c < 0); }

/* The opening text of a set-holding term. */
const char *SetOpening(enum ExprKind kind) {
  switch (kind) {
    case e_sum:
      return "SUM[";
    case e_prod:
      return "PROD[";
    case e_set:
      return "[";
    case e_card:
      return "CARD[";
    case e_choice:
      return "CHOICE[";
    case e_union:
      return "UNION[";
    case e_inter:
      return "INTERSECTION[";
    default:
      return "";
  }
}

// Values other than 0 and 2 read as TRUE; BooleanRank groups them the same way, so terms that
// print alike also compare equal.
const char *BooleanText(int value) {
  if (value == 0) return "FALSE";
  if (value == 2) return "ANY";
  return "TRUE";
}

/* Rank of a boolean value in the order FALSE < TRUE < ANY. */
int BooleanRank(int value) {
  if (value == 0) return 0;
  if (value == 2) return 2;
  return 1;
}

}  // namespace

// Three outcomes: a text, NULL for a kind whose payload must be written, and "<term>" for kinds
// that are not expression terms, such as e_nop or e_par. Payload kinds are listed one by one
// because the writers treat a NULL result they have no case for as a set-holding term and read
// v.set; a new payload kind therefore needs its own case in both writers as well.
const char *ExprFixedText(enum ExprKind kind) {
  switch (kind) {
    case e_zero:
      return "0";
    case e_uminus:
      return "-";
    case e_plus:
      return "+";
    case e_minus:
      return "-";
    case e_times:
      return "*";
    case e_divide:
      return "/";
    case e_power:
      return "^";
    // Same text as e_power, so written output does not show which of the two kinds a term has.
    case e_ipower:
      return "^";
    case e_notequal:
      return "<>";
    case e_equal:
      return "=";
    case e_less:
      return "<";
    case e_greater:
      return ">";
    case e_lesseq:
      return "<=";
    case e_greatereq:
      return ">=";
    case e_maximize:
      return "MAXIMIZE";
    case e_minimize:
      return "MINIMIZE";
    case e_boolean_eq:
      return "==";
    case e_boolean_neq:
      return "!=";
    case e_or:
      return "OR";
    case e_and:
      return "AND";
    case e_not:
      return "NOT";
    case e_in:
      return "IN";
    case e_st:
      return "|";
    case e_real:
    case e_int:
    case e_var:
    case e_func:
    case e_boolean:
    case e_satisfied:
    case e_sum:
    case e_prod:
    case e_symbol:
    case e_set:
    case e_card:
    case e_choice:
    case e_union:
    case e_inter:
    case e_qstring:
      return nullptr;
    default:
      return "<term>";
  }
}

void exprs_init_pool(void) {
  pool_init_module_store(&g_exprs_pool, "exprs_init_pool", 10, 127, sizeof(struct Expr),
                         10, 500);
}

// Only the term storage goes back here. Names and sets owned by terms still alive are released by
// DestroyExprList, which has to run first, and any Expr pointer kept past this call dangles.
void exprs_destroy_pool(void) { pool_destroy_module_store(&g_exprs_pool); }

void exprs_pool_report(void) { pool_report_module_store(g_exprs_pool, "ExprsPool"); }

struct Expr *NewNameTerm(struct Name *name) {
  struct Expr *e = GetTerm(e_var);
  e->v.name = name;
  return e;
}

// Such a term must not reach DestroyExprList, which would hand memory to the pool that never came
// from it. The name stays for the caller to dispose of.
void InitVarExpr(struct Expr *term, struct Name *name) {
  std::memset(static_cast<void *>(term), 0, sizeof(*term));
  term->next = nullptr;
  term->kind = e_var;
  term->v.name = name;
}

// The kind is not checked. Asking for a payload kind such as e_var here would yield a term whose
// name is NULL.
struct Expr *NewOperatorTerm(enum ExprKind kind) {
  return GetTerm(kind);
}

struct Expr *CreateIntExpr(int32_t value) {
  struct Expr *e = GetTerm(e_int);
  e->v.ivalue = value;
  return e;
}

struct Expr *NewRealTerm(double value, const struct Dimensions *dimensions) {
  struct Expr *e = GetTerm(e_real);
  e->v.r.value = value;
  e->v.r.dimen = dimensions;
  return e;
}

struct Expr *NewSymbolTerm(Symbol symbol) {
  struct Expr *e = GetTerm(e_symbol);
  e->v.sym = symbol;
  return e;
}

struct Expr *NewFunctionTerm(const struct Func *func) {
  struct Expr *e = GetTerm(e_func);
  e->v.func = func;
  return e;
}

static struct Expr *NewBooleanTerm(int value) {
  struct Expr *e = GetTerm(e_boolean);
  e->v.bvalue = value;
  return e;
}

struct Expr *NewTrueTerm(void) {
  return NewBooleanTerm(1);
}
struct Expr *NewFalseTerm(void) {
  return NewBooleanTerm(0);
}
struct Expr *NewAnyTerm(void) {
  return NewBooleanTerm(2);
}

struct Expr *NewSatisfiedTerm(struct Name *name, double tolerance,
                              const struct Dimensions *dimensions) {
  struct Expr *e = GetTerm(e_satisfied);
  e->v.sat.tolerance = tolerance;
  e->v.sat.dimen = dimensions;
  e->v.sat.name = name;
  return e;
}

struct Expr *NewSetTerm(struct Set *set) {
  struct Expr *e = GetTerm(e_set);
  e->v.set = set;
  return e;
}

struct Expr *NewSetOperatorTerm(enum ExprKind kind, struct Set *set) {
  // Copying and destruction find the set by kind, so a set stored under another kind would be
  // dropped by the copy and leaked at the end. e_set passes the test too and gives the same term
  // as NewSetTerm.
  if (!HoldsSet(kind)) {
    Tlm_Panic(2, "NewSetOperatorTerm", "ERROR: kind %d holds no set.\n",
              static_cast<int>(kind));
  }
  struct Expr *e = GetTerm(kind);
  e->v.set = set;
  return e;
}

// Only the pointer is stored, so the string has to outlive the term and every copy made of it.
struct Expr *NewStringTerm(const char *string) {
  struct Expr *e = GetTerm(e_qstring);
  e->v.str = string;
  return e;
}

struct Expr *SetTermNext(struct Expr *term, struct Expr *next) {
  term->next = next;
  return term;
}

struct Expr *AppendTerms(struct Expr *a, struct Expr *b) {
  return slist_append(a, b);
}

int TermCount(const struct Expr *expr) { return slist_length(expr); }

struct Expr *CopyExprList(const struct Expr *expr) {
  struct Expr *head = nullptr;
  // tail points at the link to fill next: first head itself, then the next field of the latest
  // copy. The first term thus needs no special case, and an empty input leaves head NULL.
  struct Expr **tail = &head;
  for (; expr != nullptr; expr = expr->next) {
    struct Expr *c = GetTerm(expr->kind);
    switch (expr->kind) {
      // e_zero keeps its value and dimensions in the same member as e_real, so both are copied
      // whole.
      case e_zero:
      case e_real:
        c->v.r = expr->v.r;
        break;
      case e_int:
        c->v.ivalue = expr->v.ivalue;
        break;
      case e_func:
        c->v.func = expr->v.func;
        break;
      case e_boolean:
        c->v.bvalue = expr->v.bvalue;
        break;
      case e_symbol:
        c->v.sym = expr->v.sym;
        break;
      case e_qstring:
        c->v.str = expr->v.str;
        break;
      case e_var:
        // Each term destroys its own name, so sharing the pointer would free the name twice once
        // both lists are destroyed.
        c->v.name = CopyName(expr->v.name);
        break;
      case e_satisfied:
        c->v.sat.tolerance = expr->v.sat.tolerance;
        c->v.sat.dimen = expr->v.sat.dimen;
        c->v.sat.name = CopyName(expr->v.sat.name);
        break;
      default:
        // Operators fall through here with nothing to copy and keep the zeroed payload from
        // GetTerm.
        if (HoldsSet(expr->kind)) c->v.set = CopySetList(expr->v.set);
        break;
    }
    *tail = c;
    tail = &c->next;
  }
  return head;
}

void DestroyExprList(struct Expr *expr) {
  while (expr != nullptr) {
    // Read before the term is freed, since its memory belongs to the pool afterwards.
    struct Expr *next = expr->next;
    if (expr->kind == e_var) {
      DestroyName(expr->v.name);
    } else if (expr->kind == e_satisfied) {
      DestroyName(expr->v.sat.name);
    } else if (HoldsSet(expr->kind)) {
      DestroySetList(expr->v.set);
    }
    pool_free_element(g_exprs_pool, expr);
    expr = next;
  }
}

/* Two terms of the same kind by their payload: -1, 0 or 1. */
static int OrderTerms(const struct Expr *a, const struct Expr *b) {
  // Both terms must have the same kind, because the payload of b is read by the kind of a.
  // OrderExprs checks this before calling.
  switch (a->kind) {
    case e_var:
      return Sign(CompareNames(a->v.name, b->v.name));
    case e_func:
      // Functions are ordered by their names rather than by record address, which keeps the order
      // the same from run to run.
      return Sign(std::strcmp(FuncName(a->v.func), FuncName(b->v.func)));
    case e_int:
      // The casts choose the long overload; two plain int arguments would be ambiguous between the
      // long and double versions.
      return Sign(static_cast<long>(a->v.ivalue), static_cast<long>(b->v.ivalue));
    case e_real: {
      int c = Sign(a->v.r.value, b->v.r.value);
      // Dimensions only break ties: 2 and 3 are ordered by value whatever their units, while two
      // equal values with different dimensions still compare as different.
      return c != 0 ? c : Sign(CmpDimen(a->v.r.dimen, b->v.r.dimen));
    }
    case e_satisfied: {
      int c = Sign(CompareNames(a->v.sat.name, b->v.sat.name));
      if (c == 0) c = Sign(a->v.sat.tolerance, b->v.sat.tolerance);
      if (c == 0) c = Sign(CmpDimen(a->v.sat.dimen, b->v.sat.dimen));
      return c;
    }
    case e_boolean:
      return Sign(static_cast<long>(BooleanRank(a->v.bvalue)),
                  static_cast<long>(BooleanRank(b->v.bvalue)));
    case e_symbol:
      return Sign(CmpSymbols(a->v.sym, b->v.sym));
    case e_qstring: {
      const char *sa = a->v.str != nullptr ? a->v.str : "";
      const char *sb = b->v.str != nullptr ? b->v.str : "";
      return Sign(std::strcmp(sa, sb));
    }
    default:
      // Kinds without a set, such as operators and e_zero, carry nothing to tell them apart, so
      // two of them are equal.
      if (HoldsSet(a->kind)) return OrderSets(a->v.set, b->v.set);
      return 0;
  }
}

int OrderExprs(const struct Expr *a, const struct Expr *b) {
  // Also covers two NULL expressions, so past the next two tests both lists have at least one
  // term.
  if (a == b) return 0;
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  while (a != nullptr && b != nullptr) {
    // Kind outranks value: the integer 1 (kind 8) sorts after the real 5.0 (kind 7), although its
    // number is smaller.
    if (a->kind != b->kind) return a->kind > b->kind ? 1 : -1;
    int c = OrderTerms(a, b);
    if (c != 0) return c;
    a = a->next;
    b = b->next;
  }
  // All shared positions were equal, so the lengths decide. For a = "x" and b = "x 2 +", a runs
  // out first and the result is 1, putting the shorter one last in line with NULL sorting after
  // everything.
  if (b != nullptr) return 1;
  if (a != nullptr) return -1;
  return 0;
}

void WriteExprNode(FILE *stream, const struct Expr *term) {
  const char *fixed = ExprFixedText(term->kind);
  if (fixed != nullptr) {
    Tlm_FPrintf(stream, "%s", fixed);
    return;
  }
  switch (term->kind) {
    case e_real:
      Tlm_FPrintf(stream, "%g", term->v.r.value);
      break;
    case e_int:
      Tlm_FPrintf(stream, "%d", static_cast<int>(term->v.ivalue));
      break;
    case e_var:
      WriteName(stream, term->v.name);
      break;
    case e_func:
      Tlm_FPrintf(stream, "%s", FuncName(term->v.func));
      break;
    case e_boolean:
      Tlm_FPrintf(stream, "%s", BooleanText(term->v.bvalue));
      break;
    case e_satisfied:
      Tlm_FPrintf(stream, "SATISFIED(");
      WriteName(stream, term->v.sat.name);
      // An exact comparison is enough, because the marker is stored unchanged and never computed.
      // Without this test a term given no tolerance would print a huge number.
      if (term->v.sat.tolerance != SATISFIED_NO_TOLERANCE) {
        Tlm_FPrintf(stream, ",%g", term->v.sat.tolerance);
      }
      Tlm_FPrintf(stream, ")");
      break;
    case e_symbol:
      Tlm_FPrintf(stream, "'%s'", term->v.sym != nullptr ? term->v.sym : "");
      break;
    case e_qstring:
      Tlm_FPrintf(stream, "\"%s\"", term->v.str != nullptr ? term->v.str : "");
      break;
    // Reached only by set-holding kinds as long as ExprFixedText returns text for every kind that
    // has no case above; otherwise v.set would be read from another payload.
    default:  // the set-holding kinds
      Tlm_FPrintf(stream, "%s", SetOpening(term->kind));
      WriteSet(stream, term->v.set);
      Tlm_FPrintf(stream, "]");
      break;
  }
}

void WriteExpr(FILE *stream, const struct Expr *expr) {
  for (; expr != nullptr; expr = expr->next) {
    WriteExprNode(stream, expr);
    // Written only between terms, so the list x, 2, + comes out as "x 2 +" with no blank at the
    // end.
    if (expr->next != nullptr) Tlm_FPrintf(stream, " ");
  }
}

void AppendTermText(struct DString *dstring, const struct Expr *term) {
  const char *fixed = ExprFixedText(term->kind);
  if (fixed != nullptr) {
    DStringAppend(dstring, fixed, -1);
    return;
  }
  // Holds formatted numbers only: an int32_t needs at most 11 characters and a %g result about 13,
  // plus the comma of a tolerance. Names, symbols and strings have no such bound and are appended
  // directly.
  char buf[64];
  switch (term->kind) {
    case e_real:
      // %g keeps six significant digits, so 1234567 becomes 1.23457e+06; reading the text back
      // need not give the same value. The dimensions are not written.
      std::snprintf(buf, sizeof(buf), "%g", term->v.r.value);
      DStringAppend(dstring, buf, -1);
      break;
    case e_int:
      std::snprintf(buf, sizeof(buf), "%d", static_cast<int>(term->v.ivalue));
      DStringAppend(dstring, buf, -1);
      break;
    case e_var:
      AppendNameText(dstring, term->v.name);
      break;
    case e_func:
      DStringAppend(dstring, FuncName(term->v.func), -1);
      break;
    case e_boolean:
      DStringAppend(dstring, BooleanText(term->v.bvalue), -1);
      break;
    case e_satisfied:
      DStringAppend(dstring, "SATISFIED(", -1);
      AppendNameText(dstring, term->v.sat.name);
      if (term->v.sat.tolerance != SATISFIED_NO_TOLERANCE) {
        std::snprintf(buf, sizeof(buf), ",%g", term->v.sat.tolerance);
        DStringAppend(dstring, buf, -1);
      }
      DStringAppend(dstring, ")", -1);
      break;
    case e_symbol:
      DStringAppend(dstring, "'", -1);
      DStringAppend(dstring, term->v.sym, -1);
      DStringAppend(dstring, "'", -1);
      break;
    case e_qstring:
      DStringAppend(dstring, "\"", -1);
      DStringAppend(dstring, term->v.str, -1);
      DStringAppend(dstring, "\"", -1);
      break;
    default:  // the set-holding kinds
      DStringAppend(dstring, SetOpening(term->kind), -1);
      WriteSetDS(dstring, term->v.set);
      DStringAppend(dstring, "]", -1);
      break;
  }
}

void WriteExprDS(struct DString *dstring, const struct Expr *expr) {
  for (; expr != nullptr; expr = expr->next) {
    AppendTermText(dstring, expr);
    if (expr->next != nullptr) DStringAppend(dstring, " ", -1);
  }
}

// Takes a plain int so that a raw code outside the enumeration can be passed and still gets a
// printable answer. The results are string literals that the caller must not free.
const char *ExprEnumName(int kind) {
  switch (kind) {
    case e_nop:
      return "e_nop";
    case e_undefined:
      return "e_undefined";
    case e_glassbox:
      return "e_glassbox";
    case e_blackbox:
      return "e_blackbox";
    case e_opcode:
      return "e_opcode";
    case e_token:
      return "e_token";
    case e_zero:
      return "e_zero";
    case e_real:
      return "e_real";
    case e_int:
      return "e_int";
    case e_var:
      return "e_var";
    case e_uminus:
      return "e_uminus";
    case e_func:
      return "e_func";
    case e_plus:
      return "e_plus";
    case e_minus:
      return "e_minus";
    case e_times:
      return "e_times";
    case e_divide:
      return "e_divide";
    case e_power:
      return "e_power";
    case e_ipower:
      return "e_ipower";
    case e_notequal:
      return "e_notequal";
    case e_equal:
      return "e_equal";
    case e_less:
      return "e_less";
    case e_greater:
      return "e_greater";
    case e_lesseq:
      return "e_lesseq";
    case e_greatereq:
      return "e_greatereq";
    case e_maximize:
      return "e_maximize";
    case e_minimize:
      return "e_minimize";
    case e_boolean:
      return "e_boolean";
    case e_or:
      return "e_or";
    case e_and:
      return "e_and";
    case e_not:
      return "e_not";
    case e_subexpr:
      return "e_subexpr";
    case e_const:
      return "e_const";
    case e_par:
      return "e_par";
    case e_sum:
      return "e_sum";
    case e_prod:
      return "e_prod";
    case e_symbol:
      return "e_symbol";
    case e_set:
      return "e_set";
    case e_in:
      return "e_in";
    case e_st:
      return "e_st";
    case e_card:
      return "e_card";
    case e_choice:
      return "e_choice";
    case e_union:
      return "e_union";
    case e_inter:
      return "e_inter";
    case e_qstring:
      return "e_qstring";
    default:
      return "UNKNOWN_TYPE";  // 18, 27, 28, 33 and outside 0..47
  }
}

int CountRelationOperators(const struct Expr *expr) {
  int n = 0;
  for (; expr != nullptr; expr = expr->next) {
    int k = expr->kind;
    // The range test depends on kinds 19 to 24 staying contiguous in ExprKind. The boolean pair is
    // tested apart because the objectives, 25 and 26, lie in between. Only the top-level list is
    // walked, so an operator inside the set of a SUM term is not counted.
    if ((k >= e_notequal && k <= e_greatereq) || k == e_boolean_eq || k == e_boolean_neq)
      n++;
  }
  return n;
}

int HasRealRelationOperator(const struct Expr *expr) {
  for (; expr != nullptr; expr = expr->next) {
    int k = expr->kind;
    // The upper bound takes in the objectives but stops short of == and !=. The terms p, q, ==
    // therefore give 0 here while CountRelationOperators gives 1.
    if (k >= e_notequal && k <= e_minimize) return 1;
  }
  return 0;
}

// The flag is kept as given, without reducing it to 0 or 1, and holds for every later parse until
// it is set again. Code that turns it off for one parse should save ParseRelationsFlag first and
// restore it.
void SetParseRelations(int flag) { g_parse_relations = flag; }

int ParseRelationsFlag(void) { return g_parse_relations; }
