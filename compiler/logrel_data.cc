/* Construction, copies, re-pointing and destruction of logical relations.
 * A side is converted term by term into pool terms listed in the token
 * buffer, then copied by value into an array of exactly its length whose
 * operator terms are linked into an infix tree; the pool and the buffer are
 * emptied after every side. */
#include "compiler/logrel_data.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "compiler/evalstate.h"
#include "compiler/fortable.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/name.h"
#include "compiler/relation_query.h"
#include "compiler/relation_stack.h"
#include "utilities/pool.h"
#include "utilities/print.h"

namespace {

/* The scratch state of construction: one for the process. */
pool_store_t g_logrel_pool = nullptr;    /* LogRelTermUnion terms of one side */
LogRelTermUnion **g_token_buf = nullptr; /* the side's terms, in postfix order */
size_t g_token_cap = 0;                  /* slots of g_token_buf */
size_t g_token_len = 0;                  /* slots in use */

constexpr size_t kTokenChunk = 1000; /* the buffer's first size and growth */

/* 1-based position of i in list, 0 when absent. */
unsigned long Position(gl_list_t list, const Instance *i) {
  unsigned long n = gl_length(list);
  for (unsigned long c = 1; c <= n; c++) {
    if (gl_fetch(list, c) == i) return c;
  }
  return 0;
}

/* Position of i in list, appended when absent. */
unsigned long PositionOrAppend(gl_list_t list, Instance *i) {
  unsigned long p = Position(list, i);
  if (p != 0) return p;
  gl_append(list, i);
  return gl_length(list);
}

/* Appends one term to the buffer; false when the buffer cannot grow. */
bool AppendToken(LogRelTermUnion *term) {
  if (g_token_len == g_token_cap) {
    size_t cap = g_token_cap + kTokenChunk;
    void *p = realloc(g_token_buf, cap * sizeof(LogRelTermUnion *));
    if (p == nullptr) {
      Tlm_FPrintf(g_error_stream,
                  "ERROR: LogicalRelation Instantiator unable to allocate memory.\n");
      return false;
    }
    g_token_buf = static_cast<LogRelTermUnion **>(p);
    g_token_cap = cap;
  }
  g_token_buf[g_token_len++] = term;
  return true;
}

/* A new pool term of the kind, appended to the buffer; NULL when either
 * cannot be had. */
LogRelTermUnion *NewToken(ExprKind kind) {
  auto *term = static_cast<LogRelTermUnion *>(pool_get_element(g_logrel_pool));
  if (term == nullptr) return nullptr;
  memset(term, 0, sizeof(*term));
  term->t = kind;
  if (!AppendToken(term)) return nullptr;
  return term;
}

/* Takes back every term of the side being made. */
void EmptyScratch() {
  pool_clear_store(g_logrel_pool);
  g_token_len = 0;
}

/* The record of a side under construction. */
struct LogSide {
  LogRelTermUnion *terms = nullptr; /* exact-size array, NULL for none */
  long len = 0;
  LogRelTermUnion *root = nullptr;
};

/* The relation being made: its lists and the codes. */
struct Conversion {
  Instance *model;
  Instance *lrelinst;
  gl_list_t bvars;
  gl_list_t satrels;
  LogRelErrorCode *err;
  FindErrorCode *ferr;
};

/* Turns the one instance a name denotes into a term. */
bool ConvertLogVar(Conversion &cv, Instance *inst) {
  unsigned int k = inst != nullptr ? static_cast<unsigned int>(inst->t) : 0u;
  switch (k) {
    case BOOLEAN_ATOM_INST: {
      LogRelTermUnion *term = NewToken(e_var);
      if (term == nullptr) break;
      term->u.varnum = static_cast<int32_t>(PositionOrAppend(cv.bvars, inst));
      AddLogRel(inst, cv.lrelinst);
      return true;
    }
    case BOOLEAN_CONSTANT_INST: {
      if (!AtomAssigned(inst)) {
        *cv.err = LogRelErrorCode::boolean_value_undefined;
        return false;
      }
      LogRelTermUnion *term = NewToken(e_boolean);
      if (term == nullptr) break;
      term->u.bvalue = GetBooleanAtomValue(inst);
      return true;
    }
    case BOOLEAN_INST:
      *cv.err = LogRelErrorCode::incorrect_boolean_inst_type;
      return false;
    case REAL_INST:
    case REAL_CONSTANT_INST:
    case REAL_ATOM_INST:
      *cv.err = LogRelErrorCode::incorrect_real_inst_type;
      return false;
    case INTEGER_INST:
    case INTEGER_CONSTANT_INST:
    case INTEGER_ATOM_INST:
      *cv.err = LogRelErrorCode::incorrect_integer_inst_type;
      return false;
    case SYMBOL_INST:
    case SYMBOL_CONSTANT_INST:
    case SYMBOL_ATOM_INST:
      *cv.err = LogRelErrorCode::incorrect_symbol_inst_type;
      return false;
    default:
      *cv.err = LogRelErrorCode::incorrect_inst_type;
      return false;
  }
  *cv.err = LogRelErrorCode::incorrect_structure; /* no term could be had */
  return false;
}

/* The one instance a name denotes from the model, or NULL with the codes
 * set. */
Instance *FindOne(Conversion &cv, const Name *name) {
  gl_list_t found = FindInstances(cv.model, name, cv.ferr);
  if (found == nullptr) {
    *cv.err = LogRelErrorCode::find_error;
    return nullptr;
  }
  unsigned long n = gl_length(found);
  Instance *inst = n == 1 ? static_cast<Instance *>(gl_fetch(found, 1)) : nullptr;
  gl_destroy(found);
  if (n == 0) *cv.err = LogRelErrorCode::find_error;
  if (n > 1) *cv.err = LogRelErrorCode::incorrect_structure;
  if (n == 1 && inst == nullptr) *cv.err = LogRelErrorCode::incorrect_inst_type;
  return inst;
}

/* Whether a SATISFIED term may name inst. */
bool IsConditional(Instance *inst) {
  if (inst == nullptr) return false;
  if (inst->t == REL_INST) return RelationIsCond(GetInstanceRelationOnly(inst)) != 0;
  if (inst->t == LREL_INST) {
    const LogRelation *lr = GetInstanceLogRelOnly(inst);
    return lr != nullptr && lr->iscond != 0;
  }
  return false;
}

/* One expression term of a side; false with the codes set. */
bool ConvertTerm(Conversion &cv, const Expr *e) {
  switch (ExprType(e)) {
    case e_var: {
      const Name *name = ExprName(e);
      if (g_eval_for_table != nullptr) {
        Symbol id = SimpleNameIdPtr(name);
        const ForVar *fv = id != nullptr ? FindForVar(g_eval_for_table, id) : nullptr;
        if (fv != nullptr) {
          if (GetForVarKind(fv) != FOR_INTEGER) {
            *cv.err = LogRelErrorCode::incorrect_inst_type;
            return false;
          }
          LogRelTermUnion *term = NewToken(e_int);
          if (term == nullptr) break;
          term->u.ivalue = GetForVarIntValue(fv);
          return true;
        }
      }
      Instance *inst = FindOne(cv, name);
      if (inst == nullptr) return false;
      return ConvertLogVar(cv, inst);
    }
    case e_boolean: {
      LogRelTermUnion *term = NewToken(e_boolean);
      if (term == nullptr) break;
      term->u.bvalue = ExprBValue(e);
      return true;
    }
    case e_or:
    case e_and:
    case e_not:
      if (NewToken(ExprType(e)) == nullptr) break;
      return true;
    case e_satisfied: {
      Instance *inst = FindOne(cv, SatisfiedExprName(e));
      if (inst == nullptr) return false;
      if (!IsConditional(inst)) {
        *cv.err = LogRelErrorCode::incorrect_inst_type;
        return false;
      }
      LogRelTermUnion *term = NewToken(e_satisfied);
      if (term == nullptr) break;
      term->u.sat.name = SatisfiedExprName(e);
      term->u.sat.index = static_cast<int32_t>(PositionOrAppend(cv.satrels, inst));
      term->u.sat.tolerance = SatisfiedExprRValue(e);
      term->u.sat.dims = SatisfiedExprRDimensions(e);
      AddLogRel(inst, cv.lrelinst);
      return true;
    }
    default:
      *cv.err = LogRelErrorCode::incorrect_structure;
      return false;
  }
  *cv.err = LogRelErrorCode::incorrect_structure; /* no term could be had */
  return false;
}

/* Links the operator terms of a side into an infix tree; false after the
 * messages when the terms do not make one tree. */
bool Infix_MakeLogSide(LogSide *side) {
  tlm_relation::WalkStack<LogRelTermUnion *> stack;
  bool ok = true;
  for (long c = 0; c < side->len && ok; c++) {
    LogRelTermUnion *term = side->terms + c;
    switch (term->t) {
      case e_int:
      case e_var:
      case e_boolean:
      case e_satisfied:
        break;
      case e_or:
      case e_and:
        if (stack.size() < 2) {
          ok = false;
          continue;
        }
        term->u.bin.right = stack.pop();
        term->u.bin.left = stack.pop();
        break;
      case e_not:
        if (stack.empty()) {
          ok = false;
          continue;
        }
        term->u.operand = stack.pop();
        break;
      default:
        Tlm_Panic(2, "Infix_MakeLogSide",
                  "Dont know this type of logical relation term in MakeInfix\n");
    }
    stack.push(term);
  }
  if (ok && !stack.empty()) side->root = stack.pop();
  if (!ok || !stack.empty() || side->root == nullptr) {
    Tlm_FPrintf(g_error_stream, "stacksize %ld\n", static_cast<long>(stack.size()));
    Tlm_FPrintf(g_error_stream, "Something screwy with Infix_MakeLogSide\n");
    return false;
  }
  return true;
}

/* Copies the buffer into the side's own array and links it. */
bool CreateLogSide(Conversion &cv, LogSide *side) {
  if (side == nullptr) Tlm_Panic(2, "CreateLogSide", "newside == NULL");
  side->len = static_cast<long>(g_token_len);
  if (side->len == 0) return true;
  side->terms =
      static_cast<LogRelTermUnion *>(malloc(g_token_len * sizeof(LogRelTermUnion)));
  if (side->terms == nullptr) {
    Tlm_FPrintf(g_error_stream, "Create Logical Relation: Insufficient memory :-(.\n");
    *cv.err = LogRelErrorCode::incorrect_structure;
    return false;
  }
  for (size_t c = 0; c < g_token_len; c++) side->terms[c] = *g_token_buf[c];
  if (!Infix_MakeLogSide(side)) {
    free(side->terms);
    side->terms = nullptr;
    *cv.err = LogRelErrorCode::incorrect_structure;
    return false;
  }
  return true;
}

/* Converts the terms from first up to stop into side; the pool and the
 * buffer are empty afterwards. */
bool ConvertLogExpr(Conversion &cv, const Expr *first, const Expr *stop, LogSide *side) {
  bool ok = true;
  for (const Expr *e = first; e != stop && e != nullptr && ok; e = NextExpr(e)) {
    ok = ConvertTerm(cv, e);
  }
  if (ok) ok = CreateLogSide(cv, side);
  EmptyScratch();
  return ok;
}

/* The first term of the right side, or NULL with a message and the code
 * set. Every term a model can write but that has no place in a logical
 * relation is refused here. */
const Expr *FindLogRhsStart(const Expr *ex, LogRelErrorCode *err) {
  long depth = 0;
  const Expr *candidate = nullptr;
  const char *refusal = "Error finding logical relation operator.\n";
  for (const Expr *e = ex; e != nullptr; e = NextExpr(e)) {
    int k = ExprType(e);
    if ((k >= 6 && k <= 9) || k == e_boolean || k == e_satisfied ||
        (k >= e_sum && k <= e_set) || (k >= e_card && k <= e_union)) {
      if (depth == 0) candidate = e;
      depth++;
    } else if (k == e_uminus || k == e_func || k == e_not) {
      if (depth == 1) candidate = e;
    } else if ((k >= e_plus && k <= e_ipower) || k == e_or || k == e_and || k == e_in) {
      if (depth == 2) candidate = e;
      depth--;
    } else if ((k >= e_notequal && k <= e_greatereq) || k == e_boolean_eq ||
               k == e_boolean_neq) {
      if (NextExpr(e) == nullptr && candidate != nullptr) return NextExpr(candidate);
      break;
    } else if (k == e_maximize || k == e_minimize) {
      refusal =
          "Maximize and minimize are not allowed in expression.\n"
          "They are only allowed in relations.\n";
      break;
    } else if (k == e_st) {
      refusal = "Such that expressions are not allowed.\n";
      break;
    } else {
      refusal = "Unknown expression node type.\n";
      break;
    }
  }
  Tlm_FPrintf(g_error_stream, "%s", refusal);
  *err = LogRelErrorCode::incorrect_structure;
  return nullptr;
}

/* Takes lrelinst out of every instance of the list and destroys it. */
void ReleaseList(gl_list_t list, Instance *lrelinst) {
  if (list == nullptr) return;
  for (unsigned long c = gl_length(list); c >= 1; c--) {
    auto *i = static_cast<Instance *>(gl_fetch(list, c));
    if (i != nullptr) RemoveLogRel(i, lrelinst);
  }
  gl_destroy(list);
}

LogRelShare *NewShare() {
  auto *share = static_cast<LogRelShare *>(malloc(sizeof(LogRelShare)));
  if (share == nullptr) {
    Tlm_Panic(2, "CreateLogRelation", "Insufficient memory for a logical relation.\n");
  }
  share->count = 1;
  return share;
}

LogRelation *NewRecord() {
  auto *lr = static_cast<LogRelation *>(calloc(1, sizeof(LogRelation)));
  if (lr == nullptr) {
    Tlm_Panic(2, "CreateLogRelation", "Insufficient memory for a logical relation.\n");
  }
  return lr;
}

gl_list_t NewList(unsigned long capacity) {
  gl_list_t l = gl_create(capacity);
  if (l == nullptr) Tlm_Panic(2, "CreateLogRelation", "Unable to allocate a list.\n");
  return l;
}

/* The term at the same position of copy as term has in from. */
LogRelTermUnion *Moved(const LogRelTermUnion *term, const LogRelTermUnion *from,
                       LogRelTermUnion *copy) {
  return term != nullptr ? copy + (term - from) : nullptr;
}

/* Gives lr private copies of both term arrays (fatal when memory cannot be
 * had: the relation would be left half-made). */
void TakePrivateSides(LogRelation *lr) {
  LogRelTermUnion *lhs = CopyLogRelSide(lr->lhs, lr->lhs_len);
  LogRelTermUnion *rhs = CopyLogRelSide(lr->rhs, lr->rhs_len);
  if ((lr->lhs_len > 0 && lhs == nullptr) || (lr->rhs_len > 0 && rhs == nullptr)) {
    Tlm_Panic(2, "ModifiyLogRelPointers",
              "Insufficient memory for a logical relation.\n");
  }
  lr->lhs_root = Moved(lr->lhs_root, lr->lhs, lhs);
  lr->rhs_root = Moved(lr->rhs_root, lr->rhs, rhs);
  lr->lhs = lhs;
  lr->rhs = rhs;
  lr->share->count--;
  lr->share = NewShare();
}

/* In a side, terms of the kind numbered high become low, and higher numbers
 * fall by one. */
void Renumber(LogRelTermUnion *terms, long len, ExprKind kind, int32_t low,
              int32_t high) {
  for (long c = 0; c < len; c++) {
    LogRelTermUnion *t = terms + c;
    if (t->t != kind) continue;
    int32_t *num = kind == e_var ? &t->u.varnum : &t->u.sat.index;
    if (*num == high) {
      *num = low;
    } else if (*num > high) {
      (*num)--;
    }
  }
}

}  // namespace

void InitLogRelInstantiator(void) {
  pool_init_module_store(&g_logrel_pool, "InitLogRelInstantiator", 5, 63,
                         sizeof(LogRelTermUnion), 5, 508);
  g_token_buf =
      static_cast<LogRelTermUnion **>(calloc(kTokenChunk, sizeof(LogRelTermUnion *)));
  if (g_token_buf == nullptr) {
    Tlm_Panic(2, "InitLogRelInstantiator",
              "ERROR: InitLogRelInstantiator unable to allocate memory.\n");
  }
  g_token_cap = kTokenChunk;
  g_token_len = 0;
}

void DestroyLogRelInstantiator(void) {
  pool_destroy_module_store(&g_logrel_pool);
  free(g_token_buf);
  g_token_buf = nullptr;
  g_token_cap = g_token_len = 0;
}

void LogRelTermPoolReport(void) {
  pool_report_module_store(g_logrel_pool, "LogRelTermPool");
}

struct LogRelation *CreateLogRelation(struct Instance *model, struct Instance *lrelinst,
                                      const struct Expr *ex, enum LogRelErrorCode *err,
                                      enum FindErrorCode *ferr) {
  assert(g_logrel_pool != nullptr);
  /* 1. the lists and the codes */
  Conversion cv{model, lrelinst, NewList(20), NewList(2), err, ferr};
  *err = LogRelErrorCode::okay;
  *ferr = FIND_FOUND;
  /* 2. the operator closes the expression */
  const Expr *last = ex;
  while (last != nullptr && NextExpr(last) != nullptr) last = NextExpr(last);
  LogSide lhs, rhs;
  bool ok = false;
  if (last == nullptr ||
      (ExprType(last) != e_boolean_eq && ExprType(last) != e_boolean_neq)) {
    Tlm_FPrintf(g_error_stream, "Error expression missing logical relation operator.\n");
    *err = LogRelErrorCode::incorrect_structure;
  } else if (const Expr *rhs_start = FindLogRhsStart(ex, err)) {
    /* 3., 4. the two sides */
    if (ConvertLogExpr(cv, ex, rhs_start, &lhs)) {
      ok = ConvertLogExpr(cv, rhs_start, last, &rhs);
      if (!ok) free(lhs.terms);
    }
  }
  if (!ok) {
    /* 6. nothing left behind */
    ReleaseList(cv.bvars, lrelinst);
    ReleaseList(cv.satrels, lrelinst);
    return nullptr;
  }
  /* 5. the record */
  LogRelation *lr = NewRecord();
  lr->relop = ExprType(last);
  lr->share = NewShare();
  lr->lhs_len = static_cast<int32_t>(lhs.len);
  lr->lhs = lhs.terms;
  lr->lhs_root = lhs.root;
  lr->rhs_len = static_cast<int32_t>(rhs.len);
  lr->rhs = rhs.terms;
  lr->rhs_root = rhs.root;
  lr->residual = 0;
  lr->nominal = 1;
  lr->iscond = 0;
  lr->bvars = cv.bvars;
  lr->satrels = cv.satrels;
  return lr;
}

void DestroyLogRelation(struct LogRelation *lr, struct Instance *lrelinst) {
  if (lr == nullptr) return;
  if (lr->share != nullptr) {
    assert(lr->share->count > 0);
    if (--lr->share->count == 0) {
      free(lr->lhs);
      free(lr->rhs);
      free(lr->share);
    }
  }
  ReleaseList(lr->bvars, lrelinst);
  ReleaseList(lr->satrels, lrelinst);
  free(lr);
}

void ModifiyLogRelPointers(gl_list_t list, struct LogRelation *lr, struct Instance *old,
                           struct Instance *new_inst) {
  /* 1. nothing to change */
  if (old == new_inst || list == nullptr) return;
  /* 2. where the old instance stands */
  unsigned long a = Position(list, old);
  /* 3. a removal clears its slot */
  if (new_inst == nullptr) {
    if (a != 0) gl_store(list, a, nullptr);
    return;
  }
  /* 4. an old instance missing from the list is reported */
  if (a == 0) {
    Tlm_FPrintf(g_error_stream, "Warning ModifiyLogRelPointers not found.\n");
    Tlm_FPrintf(g_error_stream, "This shouldn't effect your usage at all.\n");
    return;
  }
  /* 5. the new instance in the old one's slot; when it was in the list already, the two
   * entries become one and the terms are renumbered */
  unsigned long b = Position(list, new_inst);
  gl_store(list, a, new_inst);
  if (b == 0) return;
  ExprKind kind;
  if (new_inst->t == BOOLEAN_ATOM_INST) {
    kind = e_var;
  } else if (new_inst->t == REL_INST || new_inst->t == LREL_INST) {
    kind = e_satisfied;
  } else {
    Tlm_Panic(2, "ModifiyLogRelPointers",
              "Wrong instance type passed to ChangeLogRelPointers\n");
  }
  if (lr->share != nullptr && lr->share->count > 1) TakePrivateSides(lr);
  unsigned long low = a < b ? a : b;
  unsigned long high = a < b ? b : a;
  gl_delete(list, high, 0);
  Renumber(lr->lhs, lr->lhs_len, kind, static_cast<int32_t>(low),
           static_cast<int32_t>(high));
  Renumber(lr->rhs, lr->rhs_len, kind, static_cast<int32_t>(low),
           static_cast<int32_t>(high));
}

gl_list_t CopyLogRelation(struct Instance *dest, gl_list_t mapped) {
  if (mapped == nullptr) return NewList(1);
  unsigned long n = gl_length(mapped);
  gl_list_t out = NewList(n > 0 ? n : 1);
  for (unsigned long c = 1; c <= n; c++) {
    auto *i = static_cast<Instance *>(gl_fetch(mapped, c));
    if (i != nullptr && Position(out, i) != 0) {
      Tlm_Panic(2, "CopyLogRelation", "Corrupted instance list in CopyLogRelation\n");
    }
    gl_append(out, i);
    if (i != nullptr) AddLogRel(i, dest);
  }
  return out;
}

struct LogRelTermUnion *CopyLogRelSide(const struct LogRelTermUnion *terms, long len) {
  if (terms == nullptr || len <= 0) return nullptr;
  auto *copy = static_cast<LogRelTermUnion *>(malloc(len * sizeof(LogRelTermUnion)));
  if (copy == nullptr) {
    Tlm_FPrintf(g_error_stream, "Copy Logical Relation: Insufficient memory :-(.\n");
    return nullptr;
  }
  if (CopyLogSideTerms(terms, len, copy) != 0) {
    Tlm_Panic(2, "CopyLogRelSide", "Unknown term type in CopyLogRelSide\n");
  }
  return copy;
}

int CopyLogSideTerms(const struct LogRelTermUnion *terms, long len,
                     struct LogRelTermUnion *copy) {
  memcpy(copy, terms, static_cast<size_t>(len) * sizeof(LogRelTermUnion));
  for (long c = 0; c < len; c++) {
    LogRelTermUnion *t = copy + c;
    switch (t->t) {
      case e_or:
      case e_and:
        t->u.bin.left = Moved(t->u.bin.left, terms, copy);
        t->u.bin.right = Moved(t->u.bin.right, terms, copy);
        break;
      case e_not:
        t->u.operand = Moved(t->u.operand, terms, copy);
        break;
      case e_int:
      case e_var:
      case e_boolean:
      case e_satisfied:
        break;
      default:
        return 1;
    }
  }
  return 0;
}

struct LogRelation *CopyLogRelByReference(struct Instance *src, struct Instance *dest,
                                          gl_list_t bvars, gl_list_t satrels) {
  const LogRelation *from = GetInstanceLogRelOnly(src);
  if (from == nullptr) return nullptr;
  LogRelation *lr = NewRecord();
  *lr = *from;
  assert(lr->share != nullptr);
  lr->share->count++;
  lr->bvars = CopyLogRelation(dest, bvars);
  lr->satrels = CopyLogRelation(dest, satrels);
  return lr;
}

struct LogRelation *CopyLogRelToModify(struct Instance *src, struct Instance *dest,
                                       gl_list_t bvars, gl_list_t satrels) {
  const LogRelation *from = GetInstanceLogRelOnly(src);
  if (from == nullptr) return nullptr;
  LogRelation *lr = NewRecord();
  lr->relop = from->relop;
  lr->residual = from->residual;
  lr->nominal = from->nominal;
  lr->iscond = from->iscond;
  lr->lhs_len = from->lhs_len;
  lr->rhs_len = from->rhs_len;
  lr->lhs = CopyLogRelSide(from->lhs, from->lhs_len);
  lr->rhs = CopyLogRelSide(from->rhs, from->rhs_len);
  if ((lr->lhs_len > 0 && lr->lhs == nullptr) ||
      (lr->rhs_len > 0 && lr->rhs == nullptr)) {
    free(lr->lhs);
    free(lr->rhs);
    free(lr);
    return nullptr;
  }
  lr->lhs_root = Moved(from->lhs_root, from->lhs, lr->lhs);
  lr->rhs_root = Moved(from->rhs_root, from->rhs, lr->rhs);
  lr->share = NewShare();
  lr->bvars = CopyLogRelation(dest, bvars);
  lr->satrels = CopyLogRelation(dest, satrels);
  return lr;
}
