/* The writers of logical relations and WHENs. Every text is written through
 * one small sink that holds either a stream or a growable string, so the
 * stream and string forms share one body; the few places where they differ
 * (WHEN spacing, the reaction to an unknown term) ask which one it is.
 * Sides are walked with an explicit stack, so a chain of any length is
 * written without deep C recursion. */
#include "compiler/logrel_write.h"

#include <cfloat>
#include <cstdarg>
#include <string>
#include <vector>

#include "compiler/expr.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_whencase.h"
#include "compiler/instance_write.h"
#include "compiler/logrel_query.h"
#include "compiler/relation_stack.h"
#include "compiler/sets.h"
#include "utilities/print.h"

namespace {

using tlm_relation::WalkStack;

/* Where a writer's text goes. */
struct Out {
  FILE *stream = nullptr; /* the stream form */
  DString *ds = nullptr;  /* the string form */

  bool IsString() const { return ds != nullptr; }
  /* Appends the text; returns the characters written. */
  int Put(const char *text) const {
    if (ds != nullptr) {
      int before = ds->length;
      DStringAppend(ds, text, -1);
      return ds->length - before;
    }
    return Tlm_FPrintf(stream, "%s", text);
  }
  int Printf(const char *format, ...) const __attribute__((format(printf, 2, 3))) {
    char buf[64];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    return Put(buf);
  }
  void Name(Instance *i, Instance *ref) const {
    if (i == nullptr) {
      Put("NULL_INSTANCE");
    } else if (ds != nullptr) {
      WriteInstanceNameDS(ds, i, ref);
    } else {
      WriteInstanceName(stream, i, ref);
    }
  }
};

/* The text of a logical operator; NULL for other kinds. */
const char *LogOpText(ExprKind k) {
  switch (k) {
    case e_boolean_eq:
    case e_boolean_neq:
    case e_or:
    case e_and:
    case e_not:
      return ExprFixedText(k);
    default:
      return nullptr;
  }
}

int LogOpPriority(ExprKind k) {
  switch (k) {
    case e_and:
      return 1;
    case e_or:
      return 2;
    case e_not:
      return 3;
    default:
      return 0;
  }
}

bool IsLeaf(ExprKind k) {
  return k == e_int || k == e_var || k == e_boolean || k == e_satisfied;
}

/* Whether the operand child of op is written in parentheses. AND and OR
 * read back as one left-associative level, so a right operand of the other
 * of the two is always parenthesised. */
bool LogNeedParen(ExprKind op, ExprKind child, bool right) {
  if (IsLeaf(child)) return false;
  if (right && (op == e_and || op == e_or) && (child == e_and || child == e_or) &&
      child != op) {
    return true;
  }
  int p = LogOpPriority(op);
  int c = LogOpPriority(child);
  if (p > c) return true;
  if (p < c) return false;
  return op == e_not && right;
}

/* The text of a leaf term (the same in every form). */
void WriteLogTerm(const Out &out, const LogRelation *lr, const LogRelTermUnion *t,
                  Instance *ref) {
  switch (LogTermKind(t)) {
    case e_int:
      out.Printf("%d", LogTermInteger(t));
      return;
    case e_var:
      out.Name(LogRelBoolVar(lr, static_cast<unsigned long>(LogTermVarNumber(t))), ref);
      return;
    case e_boolean: {
      int v = LogTermBoolean(t);
      out.Put(v == 0 ? "FALSE" : (v == 2 ? "ANY" : "TRUE"));
      return;
    }
    case e_satisfied:
      out.Put("SATISFIED(");
      out.Name(LogRelSatRel(lr, static_cast<unsigned long>(LogTermSatIndex(t))), ref);
      if (LogTermSatTolerance(t) != SATISFIED_NO_TOLERANCE) {
        out.Printf(",%g", LogTermSatTolerance(t));
      }
      out.Put(")");
      return;
    default:
      break;
  }
}

/* The infix text of the tree under root. unknown_panics: an unknown kind
 * ends the program (the side writers) instead of writing "***" (the
 * infix-tree writer). */
void WriteLogTree(const Out &out, const LogRelation *lr, const LogRelTermUnion *root,
                  Instance *ref, bool unknown_panics) {
  struct Entry {
    const LogRelTermUnion *t;
    int state; /* 1 enter, 2 between, 0 leave */
  };
  WalkStack<Entry> stack;
  stack.push({root, 1});
  while (!stack.empty()) {
    Entry e = stack.pop();
    ExprKind k = LogTermKind(e.t);
    if (IsLeaf(k)) {
      WriteLogTerm(out, lr, e.t, ref);
    } else if (k == e_or || k == e_and) {
      const LogRelTermUnion *left = LogTermBinLeft(e.t);
      const LogRelTermUnion *right = LogTermBinRight(e.t);
      if (e.state == 1) {
        stack.push({e.t, 2});
        if (LogNeedParen(k, LogTermKind(left), false)) out.Put("(");
        stack.push({left, 1});
      } else if (e.state == 2) {
        if (LogNeedParen(k, LogTermKind(left), false)) out.Put(")");
        out.Put(" ");
        out.Put(LogOpText(k));
        out.Put(" ");
        stack.push({e.t, 0});
        if (LogNeedParen(k, LogTermKind(right), true)) out.Put("(");
        stack.push({right, 1});
      } else if (LogNeedParen(k, LogTermKind(right), true)) {
        out.Put(")");
      }
    } else if (k == e_not) {
      if (e.state == 1) {
        out.Put("NOT(");
        stack.push({e.t, 0});
        stack.push({LogTermUniOperand(e.t), 1});
      } else {
        out.Put(")");
      }
    } else if (unknown_panics) {
      Tlm_Panic(
          2, "WriteLogSide",
          "Don't know this type of logical relation type.\nfunction WriteLogSide\n");
    } else {
      out.Put("***");
    }
  }
}

/* The infix text of a logical relation: left side, operator, right side,
 * from the last term of each side or from the infix roots. */
void WriteInfix(const Out &out, const LogRelation *lr, Instance *ref, bool from_roots) {
  const LogRelTermUnion *left =
      from_roots
          ? LogRelLeftRoot(lr)
          : (LogRelLength(lr, 1) > 0 ? LogRelTerm(lr, LogRelLength(lr, 1), 1) : nullptr);
  const LogRelTermUnion *right =
      from_roots
          ? LogRelRightRoot(lr)
          : (LogRelLength(lr, 0) > 0 ? LogRelTerm(lr, LogRelLength(lr, 0), 0) : nullptr);
  if (left != nullptr) WriteLogTree(out, lr, left, ref, !from_roots);
  out.Put(" ");
  out.Put(LogOpText(LogRelRelop(lr)));
  out.Put(" ");
  if (right != nullptr) WriteLogTree(out, lr, right, ref, !from_roots);
}

bool GoodRelop(const LogRelation *lr) {
  return LogRelRelop(lr) == e_boolean_eq || LogRelRelop(lr) == e_boolean_neq;
}

/* The postfix terms of one side, one blank between terms. */
void WriteLogPostfixSide(const Out &out, const LogRelation *lr, int left, Instance *ref) {
  unsigned long n = LogRelLength(lr, left);
  for (unsigned long c = 1; c <= n; c++) {
    const LogRelTermUnion *t = LogRelTerm(lr, c, left);
    if (c > 1) out.Put(" ");
    ExprKind k = LogTermKind(t);
    if (IsLeaf(k)) {
      WriteLogTerm(out, lr, t, ref);
    } else if (LogOpText(k) != nullptr && k != e_boolean_eq && k != e_boolean_neq) {
      out.Put(LogOpText(k));
    } else if (out.IsString()) {
      Tlm_FPrintf(g_error_stream, "Unknown term in WriteLogTermDS.\n");
      out.Put("ERROR");
    } else {
      Tlm_Panic(2, "WriteLogTerm", "Unknown term type in WriteLogTerm.\n");
    }
  }
}

void WritePostfix(const Out &out, const LogRelation *lr, Instance *ref) {
  WriteLogPostfixSide(out, lr, 1, ref);
  out.Put(" ");
  WriteLogPostfixSide(out, lr, 0, ref);
  out.Put(" ");
  out.Put(LogOpText(LogRelRelop(lr)));
}

const char *const kNoLogRel = "NULL logical relation\n";

char *NewString(const char *text) {
  DString ds;
  DStringInit(&ds);
  DStringAppend(&ds, text, -1);
  return DStringResult(&ds);
}

/* The WHEN block; the string form has one blank after "WHEN" and none
 * before the newline of a used instance. */
void WriteWhenBlock(const Out &out, Instance *when, Instance *ref) {
  bool string_form = out.IsString();
  /* 1. the WHEN's name */
  out.Put("NAME :");
  out.Name(when, ref);
  out.Put("\n\n");
  /* 2. its variable list */
  out.Put(string_form ? "WHEN " : "WHEN  ");
  gl_list_t vars = GetInstanceWhenVars(when);
  if (vars != nullptr) {
    unsigned long n = gl_length(vars);
    for (unsigned long c = 1; c <= n; c++) {
      out.Name(static_cast<Instance *>(gl_fetch(vars, c)), ref);
      out.Put(c < n ? ",  " : " \n");
    }
  }
  /* 3. each case with its values and references */
  gl_list_t cases = GetInstanceWhenCases(when);
  if (cases != nullptr) {
    for (unsigned long c = 1; c <= gl_length(cases); c++) {
      auto *wc = static_cast<WhenCase *>(gl_fetch(cases, c));
      out.Put("  ");
      if (WhenCaseValues(wc) != nullptr) {
        out.Put("CASE ");
        if (string_form) {
          WriteSetDS(out.ds, WhenCaseValues(wc));
        } else {
          WriteSet(out.stream, WhenCaseValues(wc));
        }
      } else {
        out.Put("OTHERWISE");
      }
      out.Put(" :\n");
      for (unsigned long r = 1; r <= WhenCaseReferenceCount(wc); r++) {
        out.Put("      ");
        out.Name(WhenCaseReference(wc, r), ref);
        out.Put(string_form ? ";\n" : "; \n");
      }
    }
    out.Put("END \n");
  }
  /* 4. the end of the case list */
  out.Put("\n");
  /* 5. the WHENs that use this one in their cases */
  gl_list_t users = GetInstanceWhens(when);
  if (users != nullptr) {
    out.Put("USED IN CASES OF: ");
    out.Put(" \n");
    for (unsigned long c = 1; c <= gl_length(users); c++) {
      out.Put("      ");
      out.Name(static_cast<Instance *>(gl_fetch(users, c)), ref);
      out.Put(" \n");
    }
  }
}

/* The stream WriteLogRelsInTree hands to WriteIfLogRel. */
FILE *g_dump_stream = nullptr;

/* Scratch number of an instance for the save record; 0 for NULL. */
unsigned long TmpNumber(Instance *i) {
  return i != nullptr ? static_cast<unsigned long>(GetTmpNum(i)) : 0ul;
}

/* The width rule of the save record: after a term that takes the line
 * above 64 characters, a new line. */
void Wrap(FILE *stream, int *width) {
  if (*width > 64) {
    Tlm_FPrintf(stream, "\n\t");
    *width = 8;
  }
}

}  // namespace

void WriteWhen(FILE *stream, struct Instance *when, struct Instance *ref) {
  Out out;
  out.stream = stream;
  WriteWhenBlock(out, when, ref);
}

char *WriteWhenString(struct Instance *when, struct Instance *ref) {
  DString ds;
  DStringInit(&ds);
  Out out;
  out.ds = &ds;
  WriteWhenBlock(out, when, ref);
  char *s = DStringResult(&ds);
  if (s == nullptr) Tlm_FPrintf(stderr, "Memory error in WriteWhenString\n");
  return s;
}

void WriteLogicalRelation(FILE *stream, const struct LogRelation *lr,
                          struct Instance *ref) {
  if (!GoodRelop(lr)) {
    Tlm_FPrintf(g_error_stream, "Unexpected Relop in WriteLogicalRelation\n");
    return;
  }
  Out out;
  out.stream = stream;
  WriteInfix(out, lr, ref, false);
}

void WriteLogRelInstance(FILE *stream, struct Instance *lrelinst, struct Instance *ref) {
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) {
    Tlm_FPrintf(stream, "%s", kNoLogRel);
    return;
  }
  WriteLogicalRelation(stream, lr, ref);
}

void WriteLogRelDS(DString *ds, const struct LogRelation *lr, struct Instance *ref) {
  if (!GoodRelop(lr)) {
    Tlm_FPrintf(g_error_stream, "Unexpected Relop in WriteLogRelDS\n");
    DStringAppend(ds, "BADRELOPR", -1);
    return;
  }
  Out out;
  out.ds = ds;
  WriteInfix(out, lr, ref, false);
}

char *WriteLogRelToString(struct Instance *lrelinst, struct Instance *ref) {
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) return NewString(kNoLogRel);
  DString ds;
  DStringInit(&ds);
  WriteLogRelDS(&ds, lr, ref);
  return DStringResult(&ds);
}

void WriteLogRelInfix(FILE *stream, struct Instance *lrelinst, struct Instance *ref) {
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) {
    Tlm_FPrintf(stream, "%s", kNoLogRel);
    return;
  }
  if (!GoodRelop(lr)) {
    Tlm_FPrintf(g_error_stream, "Unexpected Relop in WriteLogRelInfix\n");
    return;
  }
  Out out;
  out.stream = stream;
  WriteInfix(out, lr, ref, true);
}

void WriteLogRelPostfix(FILE *stream, struct Instance *lrelinst, struct Instance *ref) {
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) {
    Tlm_FPrintf(stream, "%s", kNoLogRel);
    return;
  }
  if (!GoodRelop(lr)) {
    Tlm_FPrintf(g_error_stream, "Unexpected boolean Relop in WriteLogRelPostfix\n");
    return;
  }
  Out out;
  out.stream = stream;
  WritePostfix(out, lr, ref);
}

char *WriteLogRelPostfixToString(struct Instance *lrelinst, struct Instance *ref) {
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) return NewString(kNoLogRel);
  if (!GoodRelop(lr)) {
    Tlm_FPrintf(g_error_stream,
                "Unexpected boolean Relop in WriteLogRelPostfixToString\n");
    return NewString("");
  }
  DString ds;
  DStringInit(&ds);
  Out out;
  out.ds = &ds;
  WritePostfix(out, lr, ref);
  return DStringResult(&ds);
}

void SaveLogRelation(FILE *stream, struct Instance *lrelinst) {
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) return;
  /* 1., 2. */
  Tlm_FPrintf(stream, "$LOGRELATION %lu {\n", TmpNumber(lrelinst));
  Tlm_FPrintf(stream, "\t$COUNT %lu;\n", LogRelBoolVarCount(lr));
  /* 3. the right side (0) first, then the left (1) */
  std::vector<const LogRelTermUnion *> constants;
  for (int side = 0; side <= 1; side++) {
    unsigned long n = LogRelLength(lr, side);
    if (n == 0) continue;
    Tlm_FPrintf(stream, "\t$LOPCODES %d : ", side);
    int width = 16;
    for (unsigned long c = 1; c <= n; c++) {
      const LogRelTermUnion *t = LogRelTerm(lr, c, side);
      ExprKind k = LogTermKind(t);
      int printed = Tlm_FPrintf(stream, " %d ", static_cast<int>(k));
      switch (k) {
        case e_int:
        case e_boolean:
          constants.push_back(t);
          printed +=
              Tlm_FPrintf(stream, "%lu", static_cast<unsigned long>(constants.size()));
          break;
        case e_var:
          printed +=
              Tlm_FPrintf(stream, "%lu", static_cast<unsigned long>(LogTermVarNumber(t)));
          break;
        case e_or:
        case e_and:
        case e_not:
          break;
        case e_satisfied: {
          printed += Tlm_FPrintf(stream, "%d", 23);
          Instance *named =
              LogRelSatRel(lr, static_cast<unsigned long>(LogTermSatIndex(t)));
          printed += Tlm_FPrintf(stream, " %lu ", TmpNumber(named));
          if (LogTermSatTolerance(t) != SATISFIED_NO_TOLERANCE) {
            printed += Tlm_FPrintf(stream, "%12.8e", LogTermSatTolerance(t));
          }
          break;
        }
        default:
          printed += Tlm_FPrintf(stream, "%d", 0);
          break;
      }
      width += printed;
      Wrap(stream, &width);
    }
    Tlm_FPrintf(stream, ";\n");
  }
  /* 4. the boolean constants */
  if (!constants.empty()) {
    Tlm_FPrintf(stream, "\t$BCONSTANTS : ");
    for (const LogRelTermUnion *t : constants) {
      int value = LogTermKind(t) == e_int ? LogTermInteger(t) : LogTermBoolean(t);
      Tlm_FPrintf(stream, "%d ", value);
    }
    Tlm_FPrintf(stream, ";\n");
  }
  /* 5. the boolean variables */
  if (LogRelBoolVarCount(lr) > 0) {
    Tlm_FPrintf(stream, "\t$BVARIABLES : ");
    int width = 16;
    for (unsigned long c = 1; c <= LogRelBoolVarCount(lr); c++) {
      width += Tlm_FPrintf(stream, " %lu ", TmpNumber(LogRelBoolVar(lr, c)));
      Wrap(stream, &width);
    }
    Tlm_FPrintf(stream, ";\n");
  }
  /* 6. the closing brace */
  Tlm_FPrintf(stream, "}\n\n");
}

void WriteIfLogRel(struct Instance *i) {
  if (i == nullptr) {
    Tlm_FPrintf(g_error_stream, "null child pointer in WriteIfLogRel\n");
    return;
  }
  if (i->t != LREL_INST) return;
  FILE *stream = g_dump_stream != nullptr ? g_dump_stream : stdout;
  /* the nearest model or simulation above names the parts */
  Instance *ref = NumberParents(i) > 0 ? InstanceParent(i, 1) : nullptr;
  while (ref != nullptr && ref->t != MODEL_INST && ref->t != SIM_INST) {
    ref = NumberParents(ref) > 0 ? InstanceParent(ref, 1) : nullptr;
  }
  Tlm_FPrintf(stream, "\n");
  WriteInstanceName(stream, i, nullptr);
  Tlm_FPrintf(stream, "\n");
  WriteLogRelInstance(stream, i, ref);
  Tlm_FPrintf(stream, "\n\n");
  WriteLogRelPostfix(stream, i, ref);
  Tlm_FPrintf(stream, "\n");
}

void WriteLogRelsInTree(FILE *stream, struct Instance *root) {
  if (stream == nullptr || root == nullptr) return;
  g_dump_stream = stream;
  SlowVisitInstanceTree(root, WriteIfLogRel, VISIT_PREFIX, 0);
  g_dump_stream = nullptr;
}

int WriteLogRelDescription(FILE *stream, struct Instance *lrelinst) {
  WriteLogRelInstance(stream, lrelinst, nullptr);
  Tlm_FPrintf(stream, "\n");
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) return 0;
  Tlm_FPrintf(stream, "Nominal: %s\n", LogRelNominal(lr) ? "TRUE" : "FALSE");
  Tlm_FPrintf(stream, "Residual: %s\n", LogRelResidual(lr) ? "TRUE" : "FALSE");
  if (LogRelIsCond(lr)) Tlm_FPrintf(stream, "Logical Relation is Conditional\n");
  return 1;
}
