/* Relation writers. Every form is written by one body over a small output
 * record that appends either to a stream or to a growable string, so the
 * stream and string twins give the same texts. Sides are walked with an
 * explicit stack whose entries come from the module's pool. */
#include "compiler/relation_io.h"

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/func.h"
#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/relation_query.h"
#include "utilities/dstring.h"
#include "utilities/pool.h"
#include "utilities/print.h"

namespace {

/* ---- Module state: the stack and its pool, the formatting buffer, the
 * strings of the string writers and the dump's stream ---- */

struct RelStackEntry {
  // Entries come from g_rel_stack_pool and go back to it when popped or cleared, so none may be
  // kept by pointer past its pop.
  struct RelStackEntry *next; /* entry below, NULL at the bottom */
  long term;                  /* term index, 1-based within the side */
  int state;                  /* 1 enter, 2 between, 0 leave */
  // WriteSide fills this in for an infix binary operator, so that the second visit can repeat the
  // parenthesis test on the left operand without looking up its root again. Other pushes pass -1.
  long extra;                 /* state 2 of a binary operator: its left root */
};

// A binary operator is visited three times, in the order kEnter, kBetween, kLeave. A function or
// unary minus goes from kEnter straight to kLeave, and a leaf is written on its kEnter visit
// alone.
enum { kLeave = 0, kEnter = 1, kBetween = 2 };

// RelationIO_init_pool must have created this before a walk starts, since PushRelStack takes its
// entries from here.
pool_store_t g_rel_stack_pool = nullptr;
// WriteSide and WriteInfixSide share this one stack, and both clear it when they start. One walk
// can therefore never run inside another.
struct RelStackEntry *g_rel_stack = nullptr;
// Shared by Out::Fmt and RelationVarXName, so a text in it lasts only until the next call of
// either one.
char g_format_buffer[256];
DString g_relation_ds;         /* WriteRelationString */
DString g_postfix_ds;          /* WriteRelationPostfixString */
// NULL sends WriteIfRel's dump to g_error_stream. The tree and list writers set it for the length
// of their pass and then put the old value back.
FILE *g_dump_stream = nullptr; /* WriteIfRel */

// Moves the head on before the entry is freed, because the link to the next entry lies inside the
// entry being given back.
void ClearRelStack() {
  while (g_rel_stack != nullptr) {
    struct RelStackEntry *e = g_rel_stack;
    g_rel_stack = e->next;
    pool_free_element(g_rel_stack_pool, e);
  }
}

// The stack is last in, first out, so a caller pushes what comes later in the text first. For a
// function that is the kLeave entry with its closing parenthesis, then the argument on top of it.
void PushRelStack(long term, int state, long extra) {
  assert(g_rel_stack_pool != nullptr && "RelationIO_init_pool not called");
  auto *e = static_cast<struct RelStackEntry *>(pool_get_element(g_rel_stack_pool));
  if (e == nullptr) {
    Tlm_Panic(2, "PushRelStack", "Insufficient memory for the relation writer.\n");
  }
  e->next = g_rel_stack;
  e->term = term;
  e->state = state;
  e->extra = extra;
  g_rel_stack = e;
}

// The stack must not be empty. The top's state and extra have to be read before this call, because
// it returns the entry to the pool and hands back just the term index.
long PopRelStack() {
  struct RelStackEntry *e = g_rel_stack;
  g_rel_stack = e->next;
  const long term = e->term;
  pool_free_element(g_rel_stack_pool, e);
  return term;
}

bool RelStackNotEmpty() { return g_rel_stack != nullptr; }
int RelStackTopState() { return g_rel_stack->state; }
long RelStackTopExtra() { return g_rel_stack->extra; }

/* ---- Output ---- */

/* Where a writer's text goes: a stream, or the end of a growable string.
 * Variables are named by the callback when there is one, else relative to
 * ref. */
struct Out {
  // Exactly one of stream and ds is set by the writers. Put, Var and the functions that test ds
  // let ds decide, so a record with ds set never touches stream.
  FILE *stream = nullptr;
  DString *ds = nullptr;
  struct Instance *ref = nullptr;
  RelationVarNameFunc func = nullptr;
  void *userdata = nullptr;

  void Put(const char *text) const {
    if (ds != nullptr) {
      DStringAppend(ds, text, -1);
    } else {
      // The text is passed as an argument and not as the format, so a percent sign inside a name
      // is printed as it stands.
      Tlm_FPrintf(stream, "%s", text);
    }
  }
  /* Formats into the module's buffer, then puts it. */
  void Fmt(const char *fmt, ...) const __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 255 characters would be cut. The formats used here hold a single number with a
    // few fixed characters, which stays far below that.
    vsnprintf(g_format_buffer, sizeof g_format_buffer, fmt, ap);
    va_end(ap);
    Put(g_format_buffer);
  }
  void Var(const struct Relation *rel, unsigned long n) const {
    if (func != nullptr) {
      // The callback runs in the middle of a walk, so it must not call a writer that uses the
      // module's stack. Its text is put at once, which lets it return a buffer that it overwrites
      // on the next call, as RelationVarXName does.
      const char *text = func(rel, n, userdata);
      Put(text != nullptr ? text : "?????");
      return;
    }
    struct Instance *var = RelationVar(rel, n);
    if (var == nullptr) {
      Put("?????"); /* its atom was destroyed */
    } else if (ds != nullptr) {
      WriteInstanceNameDS(ds, var, ref);
    } else {
      WriteInstanceName(stream, var, ref);
    }
  }
};

/* Which leaf and operator texts a walk writes. */
enum Form {
  kModelling, /* the modelling language (stream, lang 0) */
  kC,         /* the C expression (lang 1) */
};

// These tests rest on the order of the enumerators in ExprKind. A kind added inside one of the
// ranges is classed with its neighbours without further change here.
bool IsRelop(int relop) { return relop >= e_notequal && relop <= e_minimize; }
bool IsObjective(int relop) { return relop == e_maximize || relop == e_minimize; }
bool IsLeaf(enum ExprKind k) { return k >= e_zero && k <= e_var; }
bool IsBinary(enum ExprKind k) { return k >= e_plus && k <= e_ipower; }
bool IsTermKind(enum ExprKind k) { return k >= e_zero && k <= e_ipower; }

/* The operator texts (those of the expression writer); NULL for a kind
 * that has none. */
const char *OpText(int k) {
  // e_func is left out because its text depends on the function of the term. The walks take that
  // from FuncName or FuncCName.
  const bool op = (k >= e_uminus && k <= e_ipower && k != e_func) ||
                  (k >= e_notequal && k <= e_minimize);
  return op ? ExprFixedText(static_cast<enum ExprKind>(k)) : nullptr;
}

void WriteOp(const Out &out, int k) {
  const char *text = OpText(k);
  if (text == nullptr) Tlm_Panic(2, "WriteOp", "Unknown term in WriteOp.\n");
  out.Put(text);
}

void WriteOpDS(const Out &out, int k) {
  const char *text = OpText(k);
  if (text == nullptr) {
    Tlm_FPrintf(g_error_stream, "Unknown term in WriteOpDS.\n");
    text = "ERROR";
  }
  out.Put(text);
}

// A higher number binds tighter. Leaves and functions get 0, but NeedParen answers for them as
// children before it compares priorities.
int OpPriority(enum ExprKind k) {
  switch (k) {
    case e_plus:
    case e_minus:
      return 1;
    case e_times:
    case e_divide:
      return 2;
    case e_uminus:
      return 3;
    case e_power:
    case e_ipower:
      return 4;
    default:
      return 0;
  }
}

bool NeedParen(enum ExprKind op, enum ExprKind child, bool right) {
  if (IsLeaf(child) || child == e_func) return false;
  const int po = OpPriority(op);
  const int pc = OpPriority(child);
  // The child binds more loosely than the operator, as in (a + b) * c with 1 against 2, or a ^
  // (-b) with 3 against 4.
  if (po > pc) return true;
  if (po < pc) return false;
  // At equal priority the text reads from left to right, so a right operand under minus or divide
  // must keep its parentheses: a - (b - c) is not a - b - c. Under plus or times they are dropped,
  // and a + (b + c) is written a + b + c.
  return right && (op == e_minus || op == e_divide);
}

bool IsNegativeConstant(const struct RelationTermUnion *t) {
  // The sign bit is tested instead of a comparison with 0 because negative zero prints with a
  // minus sign too, yet is not less than 0.
  if (TermKind(t) == e_real) return std::signbit(TermReal(t));
  if (TermKind(t) == e_int) return TermInteger(t) < 0;
  return false;
}

/* Whether the operand of a unary minus is written in parentheses: a sum,
 * difference, product or quotient, a term of no known kind, and also a
 * unary minus or a negative constant, so that no "--" is ever written (in
 * C that is a decrement). */
bool UminusParen(const struct RelationTermUnion *operand) {
  const enum ExprKind k = TermKind(operand);
  // A power is left bare, since it binds tighter than the minus: -a ^ b already reads as -(a ^ b).
  if ((k >= e_plus && k <= e_divide) || !IsTermKind(k)) return true;
  return k == e_uminus || IsNegativeConstant(operand);
}

/* Whether the left operand of binary op k is parenthesised. "^" is
 * right-associative and binds tighter than unary minus, so in the infix
 * forms a power or a negative constant on the left of a power is
 * parenthesised too: (a ^ b) ^ c, (-2) ^ x. */
bool LeftParen(enum ExprKind k, const struct RelationTermUnion *left) {
  if (NeedParen(k, TermKind(left), false)) return true;
  if (k != e_power && k != e_ipower) return false;
  const enum ExprKind lk = TermKind(left);
  return lk == e_power || lk == e_ipower || IsNegativeConstant(left);
}

/* Term i (1-based) of the side. */
const struct RelationTermUnion *Term(const struct Relation *rel, long i, int lhs) {
  return RelationTerm(rel, static_cast<unsigned long>(i), lhs);
}

/* Root (1-based index) of the left operand of the binary term i, read from
 * the term's operand link: a scan back over the right operand would make a
 * side nested n deep cost n^2. */
long LeftHandSide(const struct Relation *rel, long i, int lhs) {
  // In postfix order the right operand's root is always the term just before its operator, at i -
  // 1, but the left root lies further back by the length of the right operand. That is why only
  // the left one needs a lookup.
  const struct RelationTermUnion *t = Term(rel, i, lhs);
  if (!IsBinary(TermKind(t))) {
    Tlm_Panic(2, "LeftHandSide",
              "Don't know this type of relation type.\n(%d) in function LeftHandSide\n",
              static_cast<int>(TermKind(t)));
  }
  // Both pointers must lie in the same side's array. The left operand comes earlier, so the
  // difference is negative: in a b c - - the last operator is term 5 and its left root term 1,
  // giving 5 + (-4) = 1.
  return i + (TermBinLeft(t) - t);
}

/* The text of a leaf in the infix forms. next is the kind of the term that
 * follows it in the side (e_nop at the end). */
void WriteLeaf(const Out &out, const struct Relation *rel,
               const struct RelationTermUnion *t, Form form, enum ExprKind next) {
  switch (TermKind(t)) {
    case e_zero:
      out.Put(form == kC ? "0.0" : "0");
      break;
    case e_real:
      if (form == kC) {
        // %.18g gives more than the 17 digits that bring a double back exactly. The cast keeps the
        // constant floating: 2.0 prints as 2, which alone would be an integer in C.
        out.Fmt("(double) %.18g", TermReal(t));
      } else {
        out.Fmt("%g", TermReal(t));
      }
      break;
    case e_int:
      /* only the exponent of an integer power stays an integer in C */
      if (form == kC && next != e_ipower) {
        // The .0 prevents integer division in the C text, so that 1 / 2 is written 1.0 / 2.0 and
        // yields 0.5.
        out.Fmt("%d.0", TermInteger(t));
      } else {
        out.Fmt("%d", TermInteger(t));
      }
      break;
    case e_var:
      out.Var(rel, static_cast<unsigned long>(TermVarNumber(t)));
      break;
    default:
      assert(!"not a leaf");
      break;
  }
}

/* One side in infix from its postfix array, without recursion. A string
 * writer's walk (out.ds set) names itself WriteSideDS in its messages. */
void WriteSide(const Out &out, const struct Relation *rel, int lhs, Form form) {
  const long n = static_cast<long>(RelationLength(rel, lhs));
  const char *fn = out.ds != nullptr ? "WriteSideDS" : "WriteSide";
  // Entries left behind by a walk that was abandoned part way would otherwise be popped as terms
  // of this side.
  ClearRelStack();
  if (n <= 0) return;
  PushRelStack(n, kEnter, -1);
  while (RelStackNotEmpty()) {
    // State and extra are fetched first because the pop gives the entry away.
    const int state = RelStackTopState();
    const long extra = RelStackTopExtra();
    const long i = PopRelStack();
    const struct RelationTermUnion *t = Term(rel, i, lhs);
    const enum ExprKind k = TermKind(t);
    switch (k) {
      case e_zero:
      case e_real:
      case e_int:
      case e_var: {
        // The exponent of an integer power stands directly before its e_ipower, so the following
        // kind identifies it. In 3 2 e_ipower the 3 is followed by an integer and becomes 3.0,
        // while the 2 stays 2.
        const enum ExprKind next = i < n ? TermKind(Term(rel, i + 1, lhs)) : e_nop;
        WriteLeaf(out, rel, t, form, next);
        break;
      }
      case e_func:
        if (state == kEnter) {
          out.Put(form == kC ? FuncCName(TermFunc(t)) : FuncName(TermFunc(t)));
          out.Put("(");
          PushRelStack(i, kLeave, -1);
          // The argument's root is the term just before the function, as is the operand of a unary
          // minus below.
          PushRelStack(i - 1, kEnter, -1);
        } else {
          out.Put(")");
        }
        break;
      case e_uminus: {
        // Worked out anew on both visits, as the entry does not store it. The two answers must
        // agree or the parentheses would not balance.
        const bool paren = UminusParen(Term(rel, i - 1, lhs));
        if (state == kEnter) {
          out.Put("-");
          PushRelStack(i, kLeave, -1);
          if (paren) out.Put("(");
          PushRelStack(i - 1, kEnter, -1);
        } else if (paren) {
          out.Put(")");
        }
        break;
      }
      case e_power:
      case e_ipower:
        // C has no power operator, so both powers become calls: a real one gives pow((a) , (b ))
        // and an integer one tlm_ipow((a) , 2). The operands are enclosed by the call itself, so
        // LeftParen and NeedParen are not consulted.
        if (form == kC) {
          const bool real = k == e_power;
          if (state == kEnter) {
            out.Put(real ? "pow((" : "tlm_ipow((");
            PushRelStack(i, kBetween, -1);
            PushRelStack(LeftHandSide(rel, i, lhs), kEnter, -1);
          } else if (state == kBetween) {
            out.Put(real ? ") , (" : ") , ");
            PushRelStack(i, kLeave, -1);
            PushRelStack(i - 1, kEnter, -1);
          } else if (state == kLeave) {
            out.Put(real ? " ))" : ")");
          } else {
            Tlm_Panic(2, "WriteSideDS", "Don't know this type of stack first");
          }
          break;
        }
        [[fallthrough]];
      case e_plus:
      case e_minus:
      case e_times:
      case e_divide:
        if (state == kEnter) {
          const long l = LeftHandSide(rel, i, lhs);
          if (LeftParen(k, Term(rel, l, lhs))) out.Put("(");
          // Pushed before the left operand so that it surfaces once that whole subtree has been
          // written, which is the place for the operator.
          PushRelStack(i, kBetween, l);
          PushRelStack(l, kEnter, -1);
        } else if (state == kBetween) {
          if (LeftParen(k, Term(rel, extra, lhs))) out.Put(")");
          out.Put(" ");
          out.Put(OpText(k));
          out.Put(" ");
          PushRelStack(i, kLeave, -1);
          if (NeedParen(k, TermKind(Term(rel, i - 1, lhs)), true)) out.Put("(");
          PushRelStack(i - 1, kEnter, -1);
        } else {
          // Must be the same test as the one that wrote the opening parenthesis in the kBetween
          // visit.
          if (NeedParen(k, TermKind(Term(rel, i - 1, lhs)), true)) out.Put(")");
        }
        break;
      default:
        // Emptied before the panic so that no entry of the failed walk stays on the shared stack.
        ClearRelStack();
        if (out.ds != nullptr) {
          Tlm_Panic(2, fn, "Don't know this type of relation token");
        }
        Tlm_Panic(2, fn, "Don't know this type of relation type: function WriteSide\n");
    }
  }
}

/* A token relation in infix (modelling language or C). */
void WriteTokenRelation(const Out &out, const struct Relation *rel, Form form) {
  const int relop = RelationRelop(rel);
  if (!IsRelop(relop)) {
    if (out.ds != nullptr) {
      Tlm_FPrintf(g_error_stream, "Unexpected Relop in WriteTokenRelationDS\n");
      // A string result carries a visible marker in place of the relation, while the stream form
      // writes nothing except the message on the error stream.
      out.Put("BADRELOPR");
    } else {
      Tlm_FPrintf(g_error_stream, "Unexpected Relop in WriteTokenRelation\n");
    }
    return;
  }
  // The C text is the residual, left side minus right side, so the relational operator does not
  // appear: x + 1 = y gives ( x + 1.0 ) - ( y ). An objective has its expression in the left side
  // and gives that side alone.
  if (form == kC) {
    out.Put("( ");
    WriteSide(out, rel, 1, form);
    if (IsObjective(relop)) {
      out.Put(" )");
    } else {
      out.Put(" ) - ( ");
      WriteSide(out, rel, 0, form);
      out.Put(" )");
    }
    return;
  }
  if (IsObjective(relop)) {
    out.Put(OpText(relop));
    out.Put(" ");
    WriteSide(out, rel, 1, form);
    return;
  }
  WriteSide(out, rel, 1, form);
  out.Put(" ");
  out.Put(OpText(relop));
  out.Put(" ");
  WriteSide(out, rel, 0, form);
}

/* Writes the name of an instance relative to out's reference. */
void InstanceNameOut(const Out &out, struct Instance *i) {
  if (i == nullptr) {
    out.Put("?????");
  } else if (out.ds != nullptr) {
    WriteInstanceNameDS(out.ds, i, out.ref);
  } else {
    WriteInstanceName(out.stream, i, out.ref);
  }
}

/* A glass box: f(a, b ; 2)= (the name callback is not used). */
void WriteGlassBoxRelation(const Out &out, const struct Relation *rel) {
  Symbol name = ExtFuncName(RelationGlassBoxFunc(rel));
  out.Put(name != nullptr ? name : "");
  out.Put("(");
  gl_list_t vars = RelationVarList(rel);
  if (vars == nullptr) {
    // With no variable list the index is left out as well, so the text is the name, then ( ) and
    // the operator.
    out.Put(" )");
  } else {
    for (unsigned long c = 1; c <= gl_length(vars); ++c) {
      if (c > 1) out.Put(", ");
      InstanceNameOut(out, static_cast<struct Instance *>(gl_fetch(vars, c)));
    }
    out.Fmt(" ; %d)", RelationGlassBoxIndex(rel));
  }
  const char *op = OpText(RelationRelop(rel));
  if (op != nullptr) out.Put(op);
}

/* A black box: " f(" then each argument list, its names separated by ", "
 * and ended by a newline, the lists separated by ", ", then ");\n". */
void WriteBlackBoxRelation(const Out &out, const struct Relation *rel) {
  const struct ExtCall *call = RelationBlackBoxCall(rel);
  Symbol name = call != nullptr ? ExtFuncName(ExtCallExtFunc(call)) : nullptr;
  out.Put(" ");
  out.Put(name != nullptr ? name : "");
  out.Put("(");
  gl_list_t lists = call != nullptr ? ExtCallArgs(call) : nullptr;
  const unsigned long n = gl_length(lists);
  if (n == 0) {
    out.Put(");\n ");
    return;
  }
  for (unsigned long c = 1; c <= n; ++c) {
    auto list = static_cast<gl_list_t>(gl_fetch(lists, c));
    const unsigned long len = gl_length(list);
    for (unsigned long k = 1; k <= len; ++k) {
      InstanceNameOut(out, static_cast<struct Instance *>(gl_fetch(list, k)));
      // Two lists a, b and c come out as f(a, b, a newline, then a comma with c, a newline and the
      // closing line. The newline belongs to the last name of a list, so an empty list writes
      // none.
      out.Put(k < len ? ", " : "\n");
    }
    out.Put(c < n ? ", " : ");\n");
  }
}

// The callers let through just the two external forms, so whatever is not e_glassbox is a black
// box here. The language and the name callback given to WriteRelationString have no effect on
// either.
void WriteExternalRelation(const Out &out, const struct Relation *rel,
                           enum ExprKind form) {
  if (form == e_glassbox) {
    WriteGlassBoxRelation(out, rel);
  } else {
    WriteBlackBoxRelation(out, rel);
  }
}

/* ---- Postfix ---- */

void WritePostfixTerm(const Out &out, const struct Relation *rel,
                      const struct RelationTermUnion *t) {
  // The two outputs differ on purpose of form: a string gets 0.0 for zero and reals with 18 digits
  // and a cast, a stream gets 0 and the six digits of %g. Integers are alike in both.
  const bool string = out.ds != nullptr;
  const enum ExprKind k = TermKind(t);
  switch (k) {
    case e_zero:
      out.Put(string ? "0.0" : "0");
      break;
    case e_real:
      if (string) {
        out.Fmt("(double) %.18g", TermReal(t));
      } else {
        out.Fmt("%g", TermReal(t));
      }
      break;
    case e_int:
      out.Fmt("%d", TermInteger(t));
      break;
    case e_var:
      out.Var(rel, static_cast<unsigned long>(TermVarNumber(t)));
      break;
    case e_func:
      out.Put(FuncName(TermFunc(t)));
      break;
    case e_uminus:
      // A word of its own keeps the unary minus apart from the binary one, which postfix text
      // could not otherwise tell: a b - NEG stands for -(a - b).
      out.Put("NEG");
      break;
    case e_plus:
    case e_minus:
    case e_times:
    case e_divide:
    case e_power:
    case e_ipower:
      if (string) {
        WriteOpDS(out, k);
      } else {
        WriteOp(out, k);
      }
      break;
    default:
      if (!string) Tlm_Panic(2, "WriteTerm", "Unknown term type in WriteTerm.\n");
      Tlm_FPrintf(g_error_stream, "Unknown term in WriteTermDS.\n");
      out.Put("ERROR");
      break;
  }
}

void WritePostfixSide(const Out &out, const struct Relation *rel, int lhs) {
  const unsigned long n = RelationLength(rel, lhs);
  for (unsigned long c = 1; c <= n; ++c) {
    if (c > 1) out.Put(" ");
    WritePostfixTerm(out, rel, RelationTerm(rel, c, lhs));
  }
}

/* 0 when written, 1 when the form or the operator was refused (after the
 * message). */
int WritePostfix(const Out &out, struct Instance *relinst) {
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(relinst, &form);
  if (rel == nullptr || form != e_token) return 1;
  const int relop = RelationRelop(rel);
  if (!IsRelop(relop)) {
    Tlm_FPrintf(g_error_stream, "Unexpected Relop in WriteRelationPostfix\n");
    return 1;
  }
  if (IsObjective(relop)) {
    out.Put(OpText(relop));
    out.Put(" ");
    WritePostfixSide(out, rel, 1);
    return 0;
  }
  WritePostfixSide(out, rel, 1);
  out.Put(" ");
  WritePostfixSide(out, rel, 0);
  out.Put(" ");
  out.Put(OpText(relop));
  return 0;
}

/* ---- Infix from the operand trees ---- */

/* Writes the tree under the root term (index root, 1-based) of a side,
 * walking the operand links with the module's stack. */
void WriteInfixSide(const Out &out, const struct Relation *rel, int lhs) {
  const struct RelationTermUnion *root =
      lhs ? RelationLhsRoot(rel) : RelationRhsRoot(rel);
  ClearRelStack();
  // Checked before term 1 is fetched, since a side without a root has no tree to measure from.
  if (root == nullptr) return;
  const struct RelationTermUnion *base = RelationTerm(rel, 1, lhs);
  // Turns a link into the 1-based index kept on the stack; the side's first term gives 0 + 1 = 1.
  auto index = [base](const struct RelationTermUnion *t) { return (t - base) + 1; };
  PushRelStack(index(root), kEnter, -1);
  while (RelStackNotEmpty()) {
    const int state = RelStackTopState();
    const long i = PopRelStack();
    const struct RelationTermUnion *t = Term(rel, i, lhs);
    const enum ExprKind k = TermKind(t);
    if (IsLeaf(k)) {
      // The following kind matters to the C form alone, so e_nop will do here.
      WriteLeaf(out, rel, t, kModelling, e_nop);
    } else if (k == e_func || k == e_uminus) {
      if (state == kEnter) {
        out.Put(k == e_func ? FuncName(TermFunc(t)) : "-");
        out.Put("(");
        PushRelStack(i, kLeave, -1);
        PushRelStack(index(k == e_func ? TermFuncArg(t) : TermUniOperand(t)), kEnter, -1);
      } else {
        out.Put(")");
      }
    } else if (IsBinary(k)) {
      // Both links are at hand on each visit, so unlike WriteSide this walk does not need the
      // extra field.
      const struct RelationTermUnion *l = TermBinLeft(t);
      const struct RelationTermUnion *r = TermBinRight(t);
      if (state == kEnter) {
        if (LeftParen(k, l)) out.Put("(");
        PushRelStack(i, kBetween, -1);
        PushRelStack(index(l), kEnter, -1);
      } else if (state == kBetween) {
        if (LeftParen(k, l)) out.Put(")");
        out.Put(" ");
        out.Put(OpText(k));
        out.Put(" ");
        if (NeedParen(k, TermKind(r), true)) out.Put("(");
        PushRelStack(i, kLeave, -1);
        PushRelStack(index(r), kEnter, -1);
      } else if (NeedParen(k, TermKind(r), true)) {
        out.Put(")");
      }
    } else {
      // An unknown kind leaves this mark and the walk continues, where WriteSide would panic.
      out.Put("***");
    }
  }
}

/* ---- Save record ---- */

/* Adds what was just printed to the width counter and breaks the line
 * after a term that takes it above 64. */
void CountWidth(FILE *stream, int printed, int *width) {
  *width += printed;
  // Strictly above 64: from a start of 16, twelve terms of 4 characters reach 64 and stay on the
  // line, and the thirteenth makes 68 and is followed by the break.
  if (*width > 64) {
    Tlm_FPrintf(stream, "\n\t");
    *width = 8;
  }
}

void SaveTokenOpcodes(FILE *stream, const struct Relation *rel, int lhs,
                      gl_list_t constants) {
  const unsigned long n = RelationLength(rel, lhs);
  if (n == 0) return;
  Tlm_FPrintf(stream, "\t$OPCODES %d : ", lhs);
  int width = 16;
  for (unsigned long c = 1; c <= n; ++c) {
    const struct RelationTermUnion *t = RelationTerm(rel, c, lhs);
    const enum ExprKind k = TermKind(t);
    int printed = Tlm_FPrintf(stream, " %d ", static_cast<int>(k));
    switch (k) {
      case e_zero:
      case e_real:
      case e_int:
        // A constant is written as its position in this list, which both sides share. If the right
        // side, saved first, holds one constant, the first one of the left side gets number 2.
        // Equal constants are not merged, and the list borrows pointers to the terms.
        gl_append(constants, const_cast<struct RelationTermUnion *>(t));
        printed += Tlm_FPrintf(stream, "%lu", gl_length(constants));
        break;
      case e_var:
        printed +=
            Tlm_FPrintf(stream, "%lu", static_cast<unsigned long>(TermVarNumber(t)));
        break;
      case e_func:
        printed += Tlm_FPrintf(stream, "%d", static_cast<int>(FuncId(TermFunc(t))));
        break;
      default:
        // Known operators need no operand after their kind number; an unknown kind gets a 0 there.
        if (!IsTermKind(k)) printed += Tlm_FPrintf(stream, "%d", 0);
        break;
    }
    CountWidth(stream, printed, &width);
  }
  Tlm_FPrintf(stream, ";\n");
}

// Writes the values in list order, so that the numbers in the opcode lines find them. It must
// therefore run after both sides have gone through SaveTokenOpcodes.
void SaveTokenConstants(FILE *stream, gl_list_t constants) {
  const unsigned long n = gl_length(constants);
  if (n == 0) return;
  Tlm_FPrintf(stream, "\t$CONSTANTS : ");
  for (unsigned long c = 1; c <= n; ++c) {
    const auto *t = static_cast<const struct RelationTermUnion *>(gl_fetch(constants, c));
    double value = 0.0;
    switch (TermKind(t)) {
      case e_zero:
        value = 0.0;
        break;
      case e_real:
        value = TermReal(t);
        break;
      case e_int:
        // Integers are written as doubles like the reals; the kind number in the opcode line still
        // tells them apart.
        value = static_cast<double>(TermInteger(t));
        break;
      default:
        Tlm_Panic(2, "SaveTokenConstants", "Illegal term in SaveTokenConstants\n");
    }
    Tlm_FPrintf(stream, "%12.8e ", value);
  }
  Tlm_FPrintf(stream, ";\n");
}

void SaveRelationVariables(FILE *stream, const struct Relation *rel) {
  const unsigned long n = RelationVarCount(rel);
  if (n == 0) return;
  Tlm_FPrintf(stream, "\t$VARIABLES : ");
  int width = 16;
  for (unsigned long c = 1; c <= n; ++c) {
    struct Instance *var = RelationVar(rel, c);
    // A destroyed variable is written as 0 and not skipped, because the opcode lines refer to
    // variables by position and the later ones would otherwise shift. The numbers are the
    // instances' temporary numbers, which must be assigned before saving.
    const unsigned long num =
        var != nullptr ? static_cast<unsigned long>(GetTmpNum(var)) : 0UL;
    CountWidth(stream, Tlm_FPrintf(stream, " %lu ", num), &width);
  }
  Tlm_FPrintf(stream, ";\n");
}

/* The $RELATION record of a glass box; nothing without arguments. */
void SaveGlassBoxRelation(FILE *stream, struct Instance *relinst) {
  const struct Relation *rel = GetInstanceRelationOnly(relinst);
  // Reads the glass box member of the share directly, which is valid for that form alone.
  // SaveGlassBox checks the form before it calls here.
  const int nargs = rel->share->s.gbox.nargs;
  if (nargs == 0) return;
  // The header's $COUNT comes from nargs and the $VARIABLES line from the variable list, so a
  // record is written only when the two agree.
  if (RelationVarCount(rel) != static_cast<unsigned long>(nargs)) {
    Tlm_FPrintf(g_error_stream, "Corrupted arguements in glassbox relation\n");
    return;
  }
  Symbol name = ExtFuncName(RelationGlassBoxFunc(rel));
  Tlm_FPrintf(stream, "$RELATION %lu {\n",
              static_cast<unsigned long>(GetTmpNum(relinst)));
  Tlm_FPrintf(stream, "\t$KIND %d, $RELOP %d, $COUNT %d;\n", static_cast<int>(e_glassbox),
              static_cast<int>(RelationRelop(rel)), nargs);
  Tlm_FPrintf(stream, "\t$BASETYPE %s;\n", name != nullptr ? name : "");
  Tlm_FPrintf(stream, "\t$INDEX %d\n", RelationGlassBoxIndex(rel));
  SaveRelationVariables(stream, rel);
  Tlm_FPrintf(stream, "}\n\n");
}

/* ---- The debug dump ---- */

/* Writes a string form and frees it; NULL is shown as "nullstring". */
void DumpString(FILE *stream, char *text) {
  Tlm_FPrintf(stream, "%s", text != nullptr ? text : "nullstring");
  // Takes ownership of the text, so callers must not use it afterwards. Freeing NULL does nothing.
  free(text);
}

void WriteIfRelVisit(struct Instance *i) { WriteIfRel(i); }

}  // namespace

/* ---- The stack pool ---- */

void RelationIO_init_pool(void) {
  pool_init_module_store(&g_rel_stack_pool, "RelationIO_init_pool", 2, 20,
                         sizeof(struct RelStackEntry), 1, 5);
}

// The head is reset first, so that a later ClearRelStack does not follow entries whose storage is
// gone.
void RelationIO_destroy_pool(void) {
  g_rel_stack = nullptr; /* its entries go back with the pool */
  pool_destroy_module_store(&g_rel_stack_pool);
}

void RelationIO_report_pool(void) {
  pool_report_module_store(g_rel_stack_pool, "rel_stacksPool");
}

/* ---- Modelling language and C ---- */

void WriteRelation(FILE *stream, struct Instance *relinst, struct Instance *ref) {
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(relinst, &form);
  if (rel == nullptr) {
    Tlm_FPrintf(stream, "NULL relation\n");
    return;
  }
  Out out;
  out.stream = stream;
  out.ref = ref;
  switch (form) {
    case e_token:
      WriteTokenRelation(out, rel, kModelling);
      break;
    case e_glassbox:
    case e_blackbox:
      WriteExternalRelation(out, rel, static_cast<enum ExprKind>(form));
      break;
    default:
      Tlm_FPrintf(g_error_stream, "Unknown relation type in WriteRelation\n");
      break;
  }
}

char *WriteRelationString(struct Instance *relinst, struct Instance *ref,
                          RelationVarNameFunc func, void *userdata, int lang, int *len) {
  if (lang != 0 && lang != 1) {
    Tlm_Panic(2, "WriteRelationString", "Unknown lang in WriteRelationString.\n");
  }
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(relinst, &form);
  if (rel == nullptr) {
    // 14 is the length of the text returned below: 13 characters and the newline.
    if (len != nullptr) *len = 14;
    return strdup("NULL relation\n");
  }
  if (form != e_token && form != e_glassbox && form != e_blackbox) {
    Tlm_FPrintf(g_error_stream, "Unknown relation type in WriteRelationString\n");
    // Here the result is NULL and the length -1, so a caller has to allow for NULL. The other
    // results are allocated texts that the caller frees.
    if (len != nullptr) *len = -1;
    return nullptr;
  }
  DStringInit(&g_relation_ds);
  Out out;
  out.ds = &g_relation_ds;
  out.ref = ref;
  out.func = func;
  out.userdata = userdata;
  if (form == e_token) {
    WriteTokenRelation(out, rel, lang == 1 ? kC : kModelling);
  } else {
    WriteExternalRelation(out, rel, static_cast<enum ExprKind>(form));
  }
  // Taken while g_relation_ds still holds the text, before DStringResult hands it over.
  if (len != nullptr) *len = g_relation_ds.length;
  return DStringResult(&g_relation_ds);
}

// Returns 1 when the numbers were written and 0 when there is no relation; WriteRelation has then
// already put its NULL text on the stream. Names are full, as no reference is given.
int WriteRelationDescription(FILE *stream, struct Instance *relinst) {
  WriteRelation(stream, relinst, nullptr);
  Tlm_FPrintf(stream, "\n");
  const struct Relation *rel = GetInstanceRelationOnly(relinst);
  if (rel == nullptr) return 0;
  Tlm_FPrintf(stream, "Residual: %g\n", RelationResidual(rel));
  Tlm_FPrintf(stream, "Multiplier: %g\n", RelationMultiplier(rel));
  Tlm_FPrintf(stream, "Nominal: %g\n", RelationNominal(rel));
  if (RelationIsCond(rel)) Tlm_FPrintf(stream, "Relation is Conditional\n");
  return 1;
}

/* ---- Postfix and infix trees ---- */

void WriteRelationPostfix(FILE *stream, struct Instance *relinst, struct Instance *ref) {
  int form = 0;
  GetInstanceRelation(relinst, &form);
  if (form != e_token) {
    Tlm_FPrintf(g_error_stream, "Invalid relation type in WriteRelationPostfix\n");
    return;
  }
  Out out;
  out.stream = stream;
  out.ref = ref;
  WritePostfix(out, relinst);
}

char *WriteRelationPostfixString(struct Instance *relinst, struct Instance *ref) {
  int form = 0;
  GetInstanceRelation(relinst, &form);
  if (form != e_token) {
    Tlm_FPrintf(g_error_stream, "Invalid relation type in WriteRelationPostfixString\n");
    return strdup("WriteRelationPostfixString called on non-token relation.");
  }
  DStringInit(&g_postfix_ds);
  Out out;
  out.ds = &g_postfix_ds;
  out.ref = ref;
  if (WritePostfix(out, relinst) != 0) DStringFree(&g_postfix_ds);
  return DStringResult(&g_postfix_ds);
}

void Infix_WriteRelation(FILE *stream, struct Instance *relinst, struct Instance *ref) {
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(relinst, &form);
  if (form != e_token || rel == nullptr) {
    Tlm_FPrintf(g_error_stream, "Invalid relation type in Infix_WriteRelation\n");
    return;
  }
  const int relop = RelationRelop(rel);
  if (!IsRelop(relop)) {
    Tlm_FPrintf(g_error_stream, "Unexpected Relop in Infix_WriteRelation\n");
    return;
  }
  Out out;
  out.stream = stream;
  out.ref = ref;
  if (IsObjective(relop)) {
    out.Put(OpText(relop));
    out.Put(" ");
    WriteInfixSide(out, rel, 1);
    return;
  }
  WriteInfixSide(out, rel, 1);
  out.Put(" ");
  out.Put(OpText(relop));
  out.Put(" ");
  WriteInfixSide(out, rel, 0);
}

// With the default format variable 3 is x3, and with prefix x[ and suffix ] it is x[3]. The result
// lies in the shared formatting buffer and must be used before the next name or number is
// formatted. Number 0 gives NULL, which Out::Var shows as question marks.
const char *RelationVarXName(const struct Relation *rel, unsigned long varnum,
                             void *format) {
  (void)rel;
  if (varnum == 0) return nullptr;
  static const struct RelationVarNameFormat kDefault = {"x", nullptr, ""};
  const auto *f = format != nullptr
                      ? static_cast<const struct RelationVarNameFormat *>(format)
                      : &kDefault;
  // The map is indexed with the 1-based variable number itself, so it needs an entry for the
  // highest number and its entry 0 is not read.
  const unsigned long number = f->index_map != nullptr ? f->index_map[varnum] : varnum;
  // The limits of 110 keep the whole name in the buffer: 110 + 20 digits of a 64-bit number + 110
  // is 240, below 256, so a long prefix cannot push out the number.
  snprintf(g_format_buffer, sizeof g_format_buffer, "%.110s%lu%.110s",
           f->prefix != nullptr ? f->prefix : "", number,
           f->suffix != nullptr ? f->suffix : "");
  return g_format_buffer;
}

/* ---- Save record ---- */

void SaveTokenRelation(FILE *stream, struct Instance *relinst) {
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(relinst, &form);
  if (form != e_token || rel == nullptr) {
    Tlm_FPrintf(g_error_stream, "Invalid relation type in SaveTokenRelation\n");
    return;
  }
  Tlm_FPrintf(stream, "$RELATION %lu {\n",
              static_cast<unsigned long>(GetTmpNum(relinst)));
  Tlm_FPrintf(stream, "\t$KIND %d, $RELOP %d, $COUNT %lu;\n", static_cast<int>(e_token),
              static_cast<int>(RelationRelop(rel)), RelationVarCount(rel));
  gl_list_t constants = gl_create(20);
  // The right side goes first, which fixes the numbering of the constants. Both sides must use the
  // same list, and it has to live until the constants are written.
  SaveTokenOpcodes(stream, rel, 0, constants);
  SaveTokenOpcodes(stream, rel, 1, constants);
  SaveTokenConstants(stream, constants);
  gl_destroy(constants);
  SaveRelationVariables(stream, rel);
  Tlm_FPrintf(stream, "}\n\n");
}

void SaveGlassBox(FILE *stream, struct Instance *relinst) {
  int form = 0;
  GetInstanceRelation(relinst, &form);
  switch (form) {
    case e_token:
      SaveTokenRelation(stream, relinst);
      break;
    case e_blackbox:
      Tlm_FPrintf(g_error_stream, "Relation type not supported in SaveGlassBox\n");
      break;
    case e_glassbox:
      SaveGlassBoxRelation(stream, relinst);
      break;
    default:
      break; /* no record for other forms */
  }
}

int ConversionIsValid(enum ExprKind old, enum ExprKind new_kind) {
  // Tested first, so equal kinds are accepted even when they are not relation kinds, without the
  // message below.
  if (old == new_kind) return 1;
  switch (old) {
    case e_glassbox:
    case e_blackbox:
    case e_opcode:
      return 0;
    case e_token:
      // A token relation converts to any kind but a black box, whereas the external and opcode
      // forms convert to nothing except themselves.
      return new_kind != e_blackbox;
    default:
      Tlm_FPrintf(g_error_stream, "ConversionIsValid called with nonrelation type.\n");
      return 0;
  }
}

/* ---- Debug dump ---- */

void WriteIfRel(struct Instance *i) {
  FILE *stream = g_dump_stream != nullptr ? g_dump_stream : g_error_stream;
  if (i == nullptr) {
    Tlm_FPrintf(g_error_stream, "null child pointer in WriteIfRel\n");
    return;
  }
  if (InstanceKindOf(i) != REL_INST) return;
  Tlm_FPrintf(stream, "\n");
  WriteInstanceName(stream, i, nullptr);
  Tlm_FPrintf(stream, "\n");
  /* the nearest model or simulation above; with none, names are full */
  struct Instance *ref = i;
  do {
    // The climb starts at the parent, so the relation itself is never its own reference, and it
    // follows the first parent where there are several.
    ref = NumberParents(ref) > 0 ? InstanceParent(ref, 1) : nullptr;
  } while (ref != nullptr && InstanceKindOf(ref) != MODEL_INST &&
           InstanceKindOf(ref) != SIM_INST);

  Tlm_FPrintf(stream, "INFIX\n");
  WriteRelation(stream, i, ref);
  Tlm_FPrintf(stream, "\n");
  // Flushing after each section keeps the finished ones readable if a later writer panics.
  fflush(stream);

  Tlm_FPrintf(stream, "STRING-INFIX\n");
  DumpString(stream, WriteRelationString(i, ref, nullptr, nullptr, 0, nullptr));
  Tlm_FPrintf(stream, "\n");
  fflush(stream);

  Tlm_FPrintf(stream, "STRING-X-TRELMO\n");
  DumpString(stream, WriteRelationString(i, ref, RelationVarXName, nullptr, 0, nullptr));
  Tlm_FPrintf(stream, "\n");
  fflush(stream);

  struct RelationVarNameFormat c_names = {"x[", nullptr, "]"};
  // This one text serves two sections, first wrapped and then as it is. DumpString frees it, so
  // the wrapped print has to come first.
  char *c_text = WriteRelationString(i, ref, RelationVarXName, &c_names, 1, nullptr);
  Tlm_FPrintf(stream, "STRING-C-pretty\n");
  if (c_text != nullptr) {
    print_wrapped_text(stream, c_text, 60, 8); /* ends its last line */
  } else {
    Tlm_FPrintf(stream, "nullstring\n");
  }
  fflush(stream);
  Tlm_FPrintf(stream, "STRING-C\n");
  DumpString(stream, c_text);
  Tlm_FPrintf(stream, "\n");
  fflush(stream);

  Tlm_FPrintf(stream, "POSTFIX\n");
  WriteRelationPostfix(stream, i, ref);
  Tlm_FPrintf(stream, "\n");
  fflush(stream);
}

void WriteRelationsInTree(FILE *stream, struct Instance *root) {
  if (stream == nullptr || root == nullptr) return;
  FILE *old = g_dump_stream;
  // The visit function receives nothing but the instance, so the stream reaches WriteIfRel through
  // this variable.
  g_dump_stream = stream;
  VisitInstanceTree(root, WriteIfRelVisit, 0, 0);
  g_dump_stream = old;
}

void WriteRelationsInList(FILE *stream, gl_list_t list) {
  if (stream == nullptr || list == nullptr) return;
  FILE *old = g_dump_stream;
  g_dump_stream = stream;
  for (unsigned long c = 1; c <= gl_length(list); ++c) {
    // A NULL entry is reported on the error stream by WriteIfRel and the pass goes on; instances
    // that are not relations are skipped silently.
    WriteIfRel(static_cast<struct Instance *>(gl_fetch(list, c)));
  }
  g_dump_stream = old;
}
