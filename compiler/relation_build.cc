/* Relation construction: the token conversion of a relation statement's
 * expression through the term pool and the token buffer, the operand links
 * of the finished sides, and the glass-box and black-box constructors. */
#include "compiler/relation_build.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/evalue.h"
#include "compiler/expr.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/fortable.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/name.h"
#include "compiler/relation_data.h"
#include "compiler/relation_simplify.h"
#include "compiler/relation_stack.h"
#include "compiler/setinst.h"
#include "compiler/sets.h"
#include "utilities/pool.h"
#include "utilities/print.h"

// Copied onto the external call of a black-box relation when CreateBlackBoxRelation makes it; the
// code here reads it and does not advance it, so relations built while it holds one value carry
// the same stamp.
int g_external_node_stamp = 0;
// Below 1 the term buffer is copied as converted; from 1 up the value is handed to SimplifyTermBuf
// as its level, and the side may come out shorter than the expression.
int g_simplify_relations = 1;

namespace {

/* The relation instantiator's scratch state: the term pool and the token
 * buffer of pointers to pool terms in postfix order. */
struct Scratch {
  // The entries of buf point into this pool, so the two are emptied together: an entry kept past
  // pool_clear_store would point at a term no longer its own.
  pool_store_t pool = nullptr;
  struct RelationTermUnion **buf = nullptr;
  long count = 0;
  long cap = 0;
};
// One scratch state serves each conversion, so only one side can be under construction at a time;
// Conversion::Side leaves it empty for the next.
Scratch g_scratch;

constexpr long kBufferStep = 1000;

void Say(const char *text) { Tlm_FPrintf(g_error_stream, "%s", text); }

/* Sets the evaluation context for a scope and gives the one it found back
 * on every way out. */
class ContextScope {
 public:
  explicit ContextScope(struct Instance *context) : saved_(GetEvaluationContext()) {
    SetEvaluationContext(context);
  }
  ~ContextScope() { SetEvaluationContext(saved_); }
  // A copy would restore the saved context a second time, possibly after another scope had set its
  // own.
  ContextScope(const ContextScope &) = delete;
  ContextScope &operator=(const ContextScope &) = delete;

 private:
  struct Instance *saved_;
};

/* Releases a value on every way out. */
struct ValueGuard {
  struct EvalValue v;
  // The guard destroys only the value it holds at the end, so code that replaces v midway must
  // destroy the old value first, as Range does for its bounds.
  ~ValueGuard() { DestroyValue(&v); }
};

// These two tests sort terms by operand count for the backward walk in SuchThat. Whatever neither
// accepts counts there as a complete operand, so a new operator kind has to be added to one of
// them.
bool IsUnaryExpr(enum ExprKind k) { return k == e_uminus || k == e_func || k == e_not; }
// The range tests lean on the order of the enumerators: the arithmetic operators must stay
// contiguous from e_plus to e_ipower and the comparisons from e_notequal to e_greatereq.
bool IsBinaryExpr(enum ExprKind k) {
  return (k >= e_plus && k <= e_ipower) || k == e_or || k == e_and || k == e_in ||
         (k >= e_notequal && k <= e_greatereq) || k == e_boolean_eq ||
         k == e_boolean_neq || k == e_st;
}

/* The numbers of the instances in a relation's variable list, which keeps
 * the order of first appearance. Short lists are searched directly; past
 * kScanLimit members a hash index is built beside the list, so that a
 * relation of n variables is built in time linear in n. */
class VarNumbers {
 public:
  explicit VarNumbers(gl_list_t vars = nullptr) : vars_(vars) {}
  // The index must go with the old list, because Find trusts a non-empty index without looking at
  // the list again.
  void Reset(gl_list_t vars) {
    vars_ = vars;
    index_.clear();
  }
  /* The number of inst in the list, 0 when it is not a member. */
  unsigned long Find(const struct Instance *inst) {
    const unsigned long n = gl_length(vars_);
    // An empty index doubles as the sign that none has been built. With 16 members the list is
    // scanned; the first search with 17 enters all of them, and later searches use only the index.
    // Numbers start at 1, which leaves 0 free for absence.
    if (index_.empty() && n <= kScanLimit) {
      for (unsigned long c = 1; c <= n; ++c) {
        if (gl_fetch(vars_, c) == inst) return c;
      }
      return 0;
    }
    if (index_.empty()) {
      index_.reserve(2 * n);
      for (unsigned long c = 1; c <= n; ++c) {
        index_.emplace(static_cast<const struct Instance *>(gl_fetch(vars_, c)), c);
      }
    }
    auto it = index_.find(inst);
    return it == index_.end() ? 0 : it->second;
  }
  /* Appends inst (not a member) and returns its number. */
  unsigned long Append(struct Instance *inst) {
    gl_append(vars_, inst);
    const unsigned long n = gl_length(vars_);
    // Without an index nothing is entered, since the Find that builds it takes in the whole list;
    // once it exists, a member missing from it would be reported absent and appended twice.
    if (!index_.empty()) index_.emplace(inst, n);
    return n;
  }

 private:
  static constexpr unsigned long kScanLimit = 16;
  gl_list_t vars_;
  std::unordered_map<const struct Instance *, unsigned long> index_;
};

/* One conversion: the scope, the variable list under construction and the
 * outcome. */
class Conversion {
 public:
  // Both outcome codes start as success and are overwritten only on failure. The list created here
  // has no destructor behind it: it either goes to the relation through vars() or is dropped by
  // Abandon.
  Conversion(struct Instance *model, struct Instance *relinst, enum RelErrorCode *err,
             enum FindErrorCode *ferr)
      : model_(model), relinst_(relinst), err_(err), ferr_(ferr) {
    vars_ = gl_create(20);
    numbers_.Reset(vars_);
    *err_ = okay;
    *ferr_ = FIND_FOUND;
  }

  gl_list_t vars() const { return vars_; }
  /* Takes relinst out of every variable collected and drops the list. */
  void Abandon() {
    // Undoes the AddRelation that RelVar made once per list member. The index is unsigned and the
    // loop stops at 0, so an empty list is passed over without wrapping.
    for (unsigned long c = gl_length(vars_); c >= 1; --c) {
      RemoveRelation(static_cast<struct Instance *>(gl_fetch(vars_, c)), relinst_);
    }
    gl_destroy(vars_);
    vars_ = nullptr;
  }

  /* Converts first .. stop (not included) into the buffer and makes the
   * side; false on failure. The pool and buffer are empty afterwards. */
  bool Side(const struct Expr *first, const struct Expr *stop,
            struct RelationTermUnion **terms, int32_t *len, int32_t *root) {
    // At top level a name must denote exactly one instance, so the join operator is never used and
    // e_nop stands in for it. MakeSide copies the terms by value, which is why the pool may be
    // cleared right after it, and it is cleared on failure too.
    bool ok = Terms(first, stop, false, e_nop) && MakeSide(terms, len, root);
    pool_clear_store(g_scratch.pool);
    g_scratch.count = 0;
    return ok;
  }

 private:
  // The result is always false, so a caller can record the code and leave in one return statement.
  // A null msg prints nothing, and the find code is left as it was.
  bool Fail(enum RelErrorCode code, const char *msg = nullptr) {
    if (msg != nullptr) Say(msg);
    *err_ = code;
    return false;
  }
  // Sets both codes: find_error in *err_ tells the caller that the detail is in *ferr_.
  bool FailFind(enum FindErrorCode code) {
    *err_ = find_error;
    *ferr_ = code;
    return false;
  }
  /* The find code of an evaluation error. */
  bool FigureOutError(enum EvalErrorCode code) {
    switch (code) {
      case EVE_NAME_UNFOUND:
        return FailFind(FIND_NOT_YET_MADE);
      case EVE_UNDEFINED_VALUE:
        return FailFind(FIND_SUBSCRIPT_UNDEFINED);
      default:
        return FailFind(FIND_IMPOSSIBLE);
    }
  }

  /* A new pool term appended to the buffer; NULL (the conversion failed)
   * when the pool or the buffer cannot grow. */
  struct RelationTermUnion *Emit(enum ExprKind kind) {
    Scratch &s = g_scratch;
    if (s.count == s.cap) {
      // The result goes to a separate pointer because a failed realloc leaves the old block valid;
      // s.buf then still owns it and DestroyRelInstantiator can free it. Growth is by 1000
      // entries, so the 1001st term causes the first one.
      auto *bigger = static_cast<struct RelationTermUnion **>(
          realloc(s.buf, sizeof(struct RelationTermUnion *) * (s.cap + kBufferStep)));
      if (bigger == nullptr) {
        Say("ERROR: Relation Instantiator unable to allocate memory.\n");
        Fail(incorrect_structure);
        return nullptr;
      }
      s.buf = bigger;
      s.cap += kBufferStep;
    }
    auto *t = static_cast<struct RelationTermUnion *>(pool_get_element(s.pool));
    if (t == nullptr) {
      Say("ERROR: Relation Instantiator unable to allocate memory.\n");
      Fail(incorrect_structure);
      return nullptr;
    }
    // Each field gets a defined value here, since the callers fill in only those their kind of
    // term needs. The term is counted last, so a failed Emit leaves the buffer length unchanged.
    t->t = kind;
    t->i = 0;
    t->u.value = 0.0;
    t->p.dims = nullptr;
    s.buf[s.count++] = t;
    return t;
  }
  bool EmitInt(int32_t v) {
    struct RelationTermUnion *t = Emit(e_int);
    if (t != nullptr) t->i = v;
    return t != nullptr;
  }
  bool EmitReal(double v, const struct Dimensions *dims) {
    struct RelationTermUnion *t = Emit(e_real);
    if (t == nullptr) return false;
    t->u.value = v;
    t->p.dims = dims;
    return true;
  }
  bool EmitZero() {
    struct RelationTermUnion *t = Emit(e_zero);
    if (t != nullptr) t->p.dims = WildDimension();
    return t != nullptr;
  }

  /* The term of one instance a name denotes. */
  bool RelVar(struct Instance *inst) {
    // A null instance is mapped to ERROR_INST before its kind is asked for and so ends in the
    // default case as an incorrect instance type.
    switch (inst == nullptr ? ERROR_INST : InstanceKindOf(inst)) {
      case REAL_ATOM_INST: {
        // The first appearance appends the variable and registers the relation with it; later ones
        // reuse the number, so x + y + x yields 1, 2, 1 with two registrations. Registering
        // precedes Emit, but the variable is already in the list, so Abandon still undoes it if
        // Emit fails.
        unsigned long n = numbers_.Find(inst);
        if (n == 0) {
          n = numbers_.Append(inst);
          AddRelation(inst, relinst_);
        }
        struct RelationTermUnion *t = Emit(e_var);
        if (t != nullptr) t->i = static_cast<int32_t>(n);
        return t != nullptr;
      }
      case REAL_CONSTANT_INST:
        // Constants enter the relation by value and do not join the variable list, so they must be
        // assigned, and a real one must have a definite dimension, before the relation can be
        // built.
        if (!AtomAssigned(inst)) return Fail(real_value_undefined);
        if (IsWild(RealAtomDims(inst))) return Fail(real_value_wild);
        return EmitReal(RealAtomValue(inst), RealAtomDims(inst));
      case INTEGER_CONSTANT_INST:
        if (!AtomAssigned(inst)) return Fail(integer_value_undefined);
        return EmitInt(GetIntegerAtomValue(inst));
      case REAL_INST:
        return Fail(incorrect_real_inst_type);
      case INTEGER_INST:
      case INTEGER_ATOM_INST:
        return Fail(incorrect_integer_inst_type);
      case BOOLEAN_INST:
      case BOOLEAN_ATOM_INST:
      case BOOLEAN_CONSTANT_INST:
        return Fail(incorrect_boolean_inst_type);
      case SYMBOL_INST:
      case SYMBOL_ATOM_INST:
      case SYMBOL_CONSTANT_INST:
        return Fail(incorrect_symbol_inst_type);
      default:
        return Fail(incorrect_inst_type);
    }
  }

  /* A name: a temporary (inside SUM and PROD), a FOR index or the
   * instances it denotes; several only where many is true, joined by join. */
  bool NameTerm(const struct Name *name, bool sub, bool many, enum ExprKind join) {
    // The order of lookup decides which meaning wins: inside SUM or PROD a temporary hides a FOR
    // index of the same name, and either hides an instance. A name without a simple identifier
    // goes straight to the instance search.
    const Symbol id = SimpleNameIdPtr(name);
    if (id != nullptr && sub && TempVarExists(id)) {
      const struct EvalValue v = TempVarValue(id);
      if (ValueKind(v) != EV_INTEGER) {
        return Fail(incorrect_inst_type,
                    "Non-integer temporary variable used in expression.\n");
      }
      return EmitInt(IntegerValue(v));
    }
    if (id != nullptr && GetEvaluationForTable() != nullptr) {
      const struct ForVar *fv = FindForVar(GetEvaluationForTable(), id);
      if (fv != nullptr) {
        if (GetForVarKind(fv) != FOR_INTEGER) {
          return Fail(incorrect_inst_type,
                      sub ? "Non-integer FOR variable used in expression.\n" : nullptr);
        }
        return EmitInt(GetForVarIntValue(fv));
      }
    }
    enum FindErrorCode ferr = FIND_FOUND;
    gl_list_t found;
    {
      ContextScope scope(GetEvaluationContext());  // FindInstances clears it
      found = FindInstances(model_, name, &ferr);
    }
    if (found == nullptr) {
      if (ferr == FIND_IMPOSSIBLE) {
        Say("Impossible name or subscript : \n");
        WriteName(g_error_stream, name);
        Say("\n");
      }
      return FailFind(ferr);
    }
    const unsigned long n = gl_length(found);
    bool ok = true;
    // A null list was a failed search; an empty one is a search that found nothing. The empty list
    // fails here with a message when one instance is wanted, and after the loop without one when
    // several are allowed.
    if (n != 1 && !many) {
      ok = Fail(incorrect_structure, sub ? "incorrect_structure in ConvertSubExpr 1\n"
                                         : "incorrect_structure in ConvertExpr 1\n");
    }
    for (unsigned long c = 1; ok && c <= n; ++c) {
      ok = RelVar(static_cast<struct Instance *>(gl_fetch(found, c)));
      // The operator follows each instance from the second on, which keeps the buffer in postfix
      // order: three instances under SUM give 1 2 + 3 +, and a single one gives no operator.
      if (ok && c > 1) ok = Emit(join) != nullptr;
    }
    if (ok && n == 0) ok = Fail(incorrect_structure);
    gl_destroy(found);
    return ok;
  }

  // The cardinality is worked out while the relation is built and enters it as a plain integer
  // term, so the finished relation keeps no link to the set.
  bool Card(const struct Set *set) {
    ValueGuard v{};
    ValueGuard card{};
    {
      ContextScope scope(model_);
      v.v = EvaluateSet(set, InstanceEvaluateName);
    }
    ValueGuard members{CreateSetFromList(v.v)};
    card.v = CardValue(members.v);
    if (ValueKind(card.v) == EV_INTEGER) return EmitInt(IntegerValue(card.v));
    if (ValueKind(card.v) == EV_ERROR) return FigureOutError(ErrorValue(card.v));
    Say("This message should never occur.\n");
    Tlm_FPrintf(g_error_stream, "Please report it to %s.\n", TRELMO_CONTACT);
    return Fail(incorrect_structure);
  }

  /* The integers of a range element, each joined to the elements before. */
  bool Range(const struct Set *node, enum ExprKind join, long *emitted) {
    ValueGuard lo{};
    ValueGuard hi{};
    {
      ContextScope scope(model_);
      lo.v = EvaluateExpr(node->value, nullptr, InstanceEvaluateName);
      hi.v = EvaluateExpr(node->upper, nullptr, InstanceEvaluateName);
    }
    for (ValueGuard *b : {&lo, &hi}) {
      // A real zero with wild dimension is taken as the integer 0, so it can serve as a bound. The
      // guard owns one value at a time, hence the destroy before the replacement.
      if (ValueKind(b->v) == EV_REAL && RealValue(b->v) == 0.0 &&
          IsWild(RealValueDimensions(b->v))) {
        DestroyValue(&b->v);
        b->v = CreateIntegerValue(0, 1);
      }
    }
    if (ValueKind(lo.v) == EV_ERROR) return FigureOutError(ErrorValue(lo.v));
    if (ValueKind(hi.v) == EV_ERROR) return FigureOutError(ErrorValue(hi.v));
    if (ValueKind(lo.v) != EV_INTEGER || ValueKind(hi.v) != EV_INTEGER) {
      return Fail(incorrect_structure, "incorrect_structure in ProcessListRange\n");
    }
    const int64_t first = IntegerValue(lo.v);
    const int64_t last = IntegerValue(hi.v);
    // The size is checked before the first term is emitted, so an oversized range does not fill
    // the pool. A range such as 3..2 skips the test and the loop below, adding nothing and still
    // succeeding.
    if (last >= first && static_cast<uint64_t>(last - first + 1) > g_eval_set_limit) {
      Tlm_FPrintf(g_error_stream,
                  "The range %ld..%ld in a relation has %ld members, more than the "
                  "limit of %lu.\n",
                  static_cast<long>(first), static_cast<long>(last),
                  static_cast<long>(last - first + 1), g_eval_set_limit);
      return Fail(incorrect_structure);
    }
    for (int64_t i = first; i <= last; ++i) {
      if (!EmitInt(static_cast<int32_t>(i))) return false;
      // The count is shared with the elements before this range. For 2..4 as the first element the
      // output is 2 3 + 4 +; after an earlier element the 2 is joined as well.
      if (*emitted > 0 && Emit(join) == nullptr) return false;
      ++*emitted;
    }
    return true;
  }

  /* summand, index, set expression, e_in, e_st: the summand once per member
   * of the set with the index as a temporary. */
  bool SuchThat(const struct Expr *element, enum ExprKind join, long *emitted) {
    std::vector<const struct Expr *> t;
    // The terms are linked forwards only, and finding where the set expression starts needs a walk
    // backwards, so they are gathered in an array first.
    for (const struct Expr *e = element; e != nullptr; e = e->next) t.push_back(e);
    auto bad = [&](const char *msg) {
      Say(msg);
      if (!t.empty()) {
        Say("such that expression (RPN):\n\t");
        WriteExpr(g_error_stream, element);
        Say("\n");
      }
      return Fail(incorrect_structure);
    };
    const size_t n = t.size();
    if (n < 5 || t[n - 1]->kind != e_st || t[n - 2]->kind != e_in) {
      return Fail(incorrect_structure, "incorrect_structure in ConvertSuchThat 2\n");
    }
    /* the set expression ends before e_in: walk back to its first term */
    long need = 1;
    size_t s = n - 2;
    while (need > 0 && s > 0) {
      const enum ExprKind k = t[--s]->kind;
      // Counts the operands still owed. A binary operator settles one and asks for two, a unary
      // one changes nothing, and an operand settles one. For a set written A B + the count goes 1,
      // 2, 1, 0, and s stops at A.
      need += IsBinaryExpr(k) ? 1 : (IsUnaryExpr(k) ? 0 : -1);
    }
    // Two terms at least must precede the set: the index and one term of summand. In the shortest
    // form, x[i], i, S, e_in, e_st, the walk starts at s = 3 and stops at s = 2, with the index at
    // 1.
    if (need != 0 || s < 2) {
      return Fail(incorrect_structure, "incorrect_structure in ConvertSuchThat 2\n");
    }
    const struct Expr *index = t[s - 1];
    if (index->kind != e_var || SimpleNameIdPtr(index->v.name) == nullptr) {
      return bad("incorrect_structure in ConvertSuchThat 1\n");
    }
    const Symbol id = SimpleNameIdPtr(index->v.name);
    ValueGuard set{};
    {
      ContextScope scope(model_);
      set.v = EvaluateExpr(t[s], t[n - 2], InstanceEvaluateName);
    }
    if (ValueKind(set.v) != EV_SET)
      return bad("incorrect_structure in ConvertSuchThat 1\n");
    const struct SetInstValue *members = SetValue(set.v);
    // Nothing is emitted and the count stays as it was, so SumProd supplies the neutral value if
    // no other element contributes.
    if (KindOfSet(members) == empty_set) return true;
    // Temporaries are found by name alone, so a nested sum reusing the index of an enclosing one
    // would overwrite it and then remove it.
    if (TempVarExists(id)) {
      Tlm_FPrintf(g_error_stream, "Reused temporary variable %s.\n", id);
      return Fail(incorrect_structure);
    }
    // From here to RemoveTemp there is no return: failures travel in ok, because a temporary left
    // behind would make the next use of this name fail as reused.
    AddTemp(id);
    const long before = *emitted;
    long done = 0;
    bool ok = true;
    for (unsigned long k = 1; ok && k <= Cardinality(members); ++k) {
      if (KindOfSet(members) == integer_set) {
        SetTemp(id,
                CreateIntegerValue(static_cast<int32_t>(FetchIntMember(members, k)), 1));
      } else {
        SetTemp(id, CreateSymbolValue(FetchStrMember(members, k), 1));
      }
      const long start = g_scratch.count;
      ok = Terms(element, index, true, join);
      if (ok && g_scratch.count > start) {
        if (done > 0) ok = Emit(join) != nullptr;
        ++done;
      }
    }
    RemoveTemp(id);
    if (ok && done > 0) {
      // The members are first joined among themselves, then the result is joined once to what came
      // before and counted as one operand. An element a followed by x[i] over 1..2 gives a x1 x2 +
      // +.
      if (before > 0) ok = Emit(join) != nullptr;
      ++*emitted;
    }
    return ok;
  }

  /* SUM (join e_plus) or PROD (join e_times) over a set element list. */
  bool SumProd(const struct Set *list, enum ExprKind kind) {
    const enum ExprKind join = kind == e_sum ? e_plus : e_times;
    long emitted = 0;
    for (const struct Set *node = list; node != nullptr; node = node->next) {
      // An element takes one of three routes: a range becomes integers, one containing e_st is
      // expanded per member, and the rest is converted as it stands. All share the emitted count,
      // which decides whether a join operator is due.
      if (node->range) {
        if (!Range(node, join, &emitted)) return false;
        continue;
      }
      bool such_that = false;
      for (const struct Expr *e = node->value; e != nullptr; e = e->next) {
        if (e->kind == e_st) such_that = true;
      }
      if (such_that) {
        if (!SuchThat(node->value, join, &emitted)) return false;
        continue;
      }
      const long start = g_scratch.count;
      if (!Terms(node->value, nullptr, true, join)) return false;
      if (g_scratch.count > start) {
        if (emitted > 0 && Emit(join) == nullptr) return false;
        ++emitted;
      }
    }
    if (emitted > 0) return true;
    // With no operand emitted the neutral value stands in, so the surrounding expression still
    // finds its operand: a dimensionless 1.0 for PROD, a zero of wild dimension for SUM.
    return kind == e_prod ? EmitReal(1.0, Dimensionless()) : EmitZero();
  }

  /* The terms first .. stop (not included); sub: an element of SUM or PROD,
   * whose last name may denote several instances, joined by join. */
  bool Terms(const struct Expr *first, const struct Expr *stop, bool sub,
             enum ExprKind join) {
    // The expression is already in postfix order, so terms are emitted as met. SUM and PROD come
    // back here through SumProd for their elements, and a null stop runs to the end of the list.
    for (const struct Expr *e = first; e != stop && e != nullptr; e = e->next) {
      bool ok = true;
      switch (e->kind) {
        case e_zero:
          ok = EmitZero();
          break;
        case e_real:
          ok = EmitReal(e->v.r.value, e->v.r.dimen);
          break;
        case e_int:
          ok = EmitInt(e->v.ivalue);
          break;
        case e_var:
          // In postfix a name can be the last term only if it is the whole element, so SUM over x
          // may expand to many instances while SUM over 2*x needs x to denote one.
          ok = NameTerm(e->v.name, sub, sub && (e->next == stop || e->next == nullptr),
                        join);
          break;
        case e_uminus:
        case e_plus:
        case e_minus:
        case e_times:
        case e_divide:
        case e_power:
        case e_ipower:
          ok = Emit(e->kind) != nullptr;
          break;
        case e_func: {
          struct RelationTermUnion *t = Emit(e_func);
          if (t != nullptr) t->p.func = e->v.func;
          ok = t != nullptr;
          break;
        }
        case e_sum:
        case e_prod:
          ok = SumProd(e->v.set, e->kind);
          break;
        case e_card:
          ok = Card(e->v.set);
          break;
        default:
          ok = Fail(incorrect_structure, sub ? "incorrect_structure in ConvertSubExpr 2\n"
                                             : "incorrect_structure in ConvertExpr 2\n");
          break;
      }
      if (!ok) return false;
    }
    return true;
  }

  /* The buffer folded, copied into an exact-size array and linked. */
  bool MakeSide(struct RelationTermUnion **terms, int32_t *len, int32_t *root) {
    Scratch &s = g_scratch;
    long n = s.count;
    // Term positions and the links between them are 32-bit, so a longer side could not be
    // addressed.
    if (n > INT32_MAX) return Fail(incorrect_structure, "Relation side too long.\n");
    if (g_simplify_relations >= 1)
      n = SimplifyTermBuf(g_simplify_relations, s.buf, static_cast<int32_t>(n));
    if (n <= 0) return Fail(incorrect_structure);
    auto *a = static_cast<struct RelationTermUnion *>(
        malloc(sizeof(struct RelationTermUnion) * n));
    if (a == nullptr)
      return Fail(incorrect_structure,
                  "Create Token Relation: Insufficient memory :-(.\n");
    // Copying by value frees the side from the pool, which Side clears as soon as this returns.
    for (long c = 0; c < n; ++c) a[c] = *s.buf[c];
    /* operand links, with a stack of the operand roots waiting */
    tlm_relation::WalkStack<int32_t> st;
    bool bad = false;
    auto pop = [&]() -> int32_t {
      // An operator short of operands only sets the flag and gets a dummy 0; the loop runs on, and
      // the array is discarded at the check below.
      if (st.empty()) {
        bad = true;
        return 0;
      }
      return st.pop();
    };
    // Links are offsets from the operator to its operand, not positions. In x y + the operator at
    // 2 pops y first, since it was pushed last: u.right = 1 - 2 = -1, then i = 0 - 2 = -2. A
    // function keeps its argument in u.right, a unary minus in i.
    for (int32_t c = 0; c < n; ++c) {
      struct RelationTermUnion &t = a[c];
      switch (t.t) {
        case e_zero:
        case e_real:
        case e_int:
        case e_var:
          break;
        case e_func:
          t.u.right = pop() - c;
          break;
        case e_uminus:
          t.i = pop() - c;
          break;
        case e_plus:
        case e_minus:
        case e_times:
        case e_divide:
        case e_power:
        case e_ipower:
          t.u.right = pop() - c;
          t.i = pop() - c;
          break;
        default:
          free(a);
          Tlm_Panic(2, "MakeInfix",
                    "Dont know this type of relation term in MakeInfix\n");
      }
      st.push(c);
    }
    // A well-formed side leaves exactly one root. Anything still on the stack after this pop is an
    // operand no operator used.
    const int32_t r = pop();
    if (bad || !st.empty()) {
      Tlm_FPrintf(g_error_stream, "stacksize %ld\n", static_cast<long>(st.size()));
      Say("Something screwy with Infix_MakeSide\n");
      free(a);
      return Fail(incorrect_structure);
    }
    *terms = a;
    *len = static_cast<int32_t>(n);
    *root = r;
    return true;
  }

  struct Instance *model_;
  struct Instance *relinst_;
  enum RelErrorCode *err_;
  enum FindErrorCode *ferr_;
  gl_list_t vars_;
  VarNumbers numbers_; /* finds the members of vars_ */
};

/* The first term of the right side of an expression ending in a relational
 * operator; NULL with *bad set for a term no relation may hold. */
const struct Expr *FindRhsStart(const struct Expr *ex, bool *bad) {
  *bad = false;
  // Depth is the number of complete operands so far, and candidate the last term that left exactly
  // one. For x y + z = the candidates are x, then the plus; z raises the depth to 2, so the right
  // side starts after the plus, at z.
  long depth = 0;
  const struct Expr *candidate = nullptr;
  for (const struct Expr *e = ex; e != nullptr; e = e->next) {
    const enum ExprKind k = e->kind;
    if (k >= e_notequal && k <= e_greatereq) {
      // The comparison must be the very last term and follow a complete left side; otherwise the
      // result is NULL with *bad false, and the caller prints its own message.
      return e->next == nullptr && candidate != nullptr ? candidate->next : nullptr;
    }
    if (k == e_maximize || k == e_minimize) {
      Say("Maximize and minimize are not allowed in expression.\nThey are only allowed "
          "in "
          "relations.\n");
      *bad = true;
      return nullptr;
    }
    if (k == e_st) {
      Say("Such that expressions are not allowed.\n");
      *bad = true;
      return nullptr;
    }
    if ((k >= e_zero && k <= e_var) || k == e_boolean || (k >= e_sum && k <= e_set) ||
        (k >= e_card && k <= e_inter)) {
      if (depth == 0) candidate = e;
      ++depth;
    } else if (k == e_uminus || k == e_func || k == e_not) {
      // At depth 1 the operator applies to the whole left side so far and extends it; at greater
      // depth it belongs to a later operand.
      if (depth == 1) candidate = e;
    } else if ((k >= e_plus && k <= e_ipower) || k == e_or || k == e_and || k == e_in) {
      if (depth == 2) candidate = e;
      --depth;
    } else {
      Say("Unknown expression node type.\n");
      *bad = true;
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

// Has to run before the first CreateTokenRelation, because Emit draws its terms from the pool made
// here. A second call without a shut-down between would lose the first pool and buffer, so it ends
// in a panic.
void InitRelInstantiator(void) {
  Scratch &s = g_scratch;
  if (s.pool != nullptr || s.buf != nullptr) {
    Tlm_Panic(2, "InitRelInstantiator", "ERROR: InitRelInstantiator called twice.\n");
  }
  pool_init_module_store(&s.pool, "InitRelInstantiator", 5, 63,
                         sizeof(struct RelationTermUnion), 5, 508);
  s.buf = static_cast<struct RelationTermUnion **>(
      calloc(kBufferStep, sizeof(struct RelationTermUnion *)));
  if (s.buf == nullptr) {
    Tlm_Panic(2, "InitRelInstantiator",
              "ERROR: InitRelInstantiator unable to allocate memory.\n");
  }
  s.cap = kBufferStep;
  s.count = 0;
}

void DestroyRelInstantiator(void) {
  Scratch &s = g_scratch;
  free(s.buf);
  s.buf = nullptr;
  // The capacity must fall to 0 with the buffer: a stale one would make Emit skip the reallocation
  // and write through a null pointer.
  s.cap = 0;
  s.count = 0;
  SimplifyTermBuf(0, nullptr, 0);
  pool_destroy_module_store(&s.pool);
}

void RelInstantiatorPoolReport(void) {
  pool_report_module_store(g_scratch.pool, "RelationTermPool");
}

// Splits the expression at its relational operator, converts each side through Conversion::Side
// and ties the two arrays and the variable list into a new relation. On failure the result is
// NULL, the codes say why, and the variables no longer list relinst.
struct Relation *CreateTokenRelation(struct Instance *model, struct Instance *relinst,
                                     const struct Expr *ex, enum RelErrorCode *err,
                                     enum FindErrorCode *ferr) {
  Conversion conv(model, relinst, err, ferr);
  auto give_up = [&]() -> struct Relation * {
    conv.Abandon();
    return nullptr;
  };
  /* 2. the relational operator closes the expression */
  const struct Expr *last = ex;
  while (last != nullptr && last->next != nullptr) last = last->next;
  // The test relies on the comparisons and the two objective kinds lying together in the
  // enumeration, from e_notequal to e_minimize. An empty expression leaves last null and fails
  // here too.
  if (last == nullptr || last->kind < e_notequal || last->kind > e_minimize) {
    Say("Error expression missing relational operator.\n");
    *err = incorrect_structure;
    return give_up();
  }
  TokenShare side{};
  // A root of -1 marks a side that does not exist; for an objective the right side keeps it, with
  // a null array and length 0.
  side.lhs_root = side.rhs_root = -1;
  if (last->kind == e_maximize || last->kind == e_minimize) {
    /* 3. an objective has a left side only */
    bool bad = false;
    for (const struct Expr *e = ex; e != last; e = e->next) {
      if (e->kind == e_st || e->kind == e_maximize || e->kind == e_minimize) bad = true;
    }
    if (bad || !conv.Side(ex, last, &side.lhs, &side.lhs_len, &side.lhs_root)) {
      if (bad) {
        Say("Such that expressions are not allowed.\n");
        *err = incorrect_structure;
      }
      return give_up();
    }
  } else {
    /* 4. both sides */
    bool bad = false;
    const struct Expr *rhs = FindRhsStart(ex, &bad);
    if (rhs == nullptr) {
      if (!bad) Say("Error finding relational operator.\n");
      *err = incorrect_structure;
      return give_up();
    }
    // Both sides go through the same Conversion, so variable numbers run on from left to right: in
    // x = y + x, x is 1 on both sides and y is 2.
    if (!conv.Side(ex, rhs, &side.lhs, &side.lhs_len, &side.lhs_root)) return give_up();
    if (!conv.Side(rhs, last, &side.rhs, &side.rhs_len, &side.rhs_root)) {
      // Abandon knows only the variable list, so the finished left array has to be freed here.
      free(side.lhs);
      return give_up();
    }
  }
  /* 5. the relation */
  struct Relation *rel = CreateRelationStructure(last->kind, 1);
  rel->share->count = 1;
  rel->share->s.token = side;
  rel->vars = conv.vars();
  return rel;
}

namespace {

/* Numbers the instances of args into vars (each new one listing relinst)
 * and writes the numbers into idx. */
void NumberArguments(struct Instance *relinst, gl_list_t args, VarNumbers &numbers,
                     int *idx, const char *repeated) {
  // The position in idx counts from 0, the numbers stored count from 1. Arguments a, b, a give 1,
  // 2, 1: the repeat is announced but keeps its first number, and relinst is registered with a
  // only once.
  for (unsigned long c = 1; c <= gl_length(args); ++c) {
    auto *a = static_cast<struct Instance *>(gl_fetch(args, c));
    unsigned long n = numbers.Find(a);
    if (n != 0) {
      Say(repeated);
    } else {
      n = numbers.Append(a);
      AddRelation(a, relinst);
    }
    idx[c - 1] = static_cast<int>(n);
  }
}

}  // namespace

// The checks come before anything is allocated or registered, so a NULL result leaves the
// arguments untouched. nargs counts repeated arguments while the variable list holds each instance
// once: a, b, a gives 3 and 2.
struct Relation *CreateGlassBoxRelation(struct Instance *relinst, struct ExtFunc *efunc,
                                        gl_list_t args, int index, enum ExprKind relop) {
  if (efunc == nullptr || ExtFuncKindOf(efunc) != EXTFUNC_GLASSBOX) {
    Say("CreateGlassBoxRelation: the function is not a glass box.\n");
    return nullptr;
  }
  if (index < 0 || static_cast<unsigned long>(index) >= ExtFuncTableLength(efunc)) {
    Tlm_FPrintf(g_error_stream,
                "CreateGlassBoxRelation: index %d is beyond the %lu functions of %s.\n",
                index, ExtFuncTableLength(efunc), ExtFuncName(efunc));
    return nullptr;
  }
  const unsigned long n = gl_length(args);
  struct Relation *rel = CreateRelationStructure(relop, 1);
  rel->share->count = 1;
  rel->share->s.gbox.efunc = efunc;
  rel->share->s.gbox.nargs = static_cast<int>(n);
  rel->share->s.gbox.index = index;
  if (n > 0) {
    // The extra zeroed entry leaves a 0 after the last argument, which no variable number can
    // equal.
    int *idx = static_cast<int *>(calloc(n + 1, sizeof(int)));
    if (idx == nullptr) Tlm_Panic(2, "CreateGlassBoxRelation", "Insufficient memory.\n");
    rel->vars = gl_create(n);
    VarNumbers numbers(rel->vars);
    NumberArguments(relinst, args, numbers, idx,
                    "Incidence for external relation will be inaccurate\n");
    rel->share->s.gbox.args = idx;
  }
  return rel;
}

// Numbers the inputs first and the output after them, then wraps the call in an equality relation.
// The call gets a copy of arglist, so that list stays with the caller.
struct Relation *CreateBlackBoxRelation(struct Instance *relinst, struct ExtFunc *efunc,
                                        gl_list_t arglist, struct Instance *output,
                                        gl_list_t inputs, struct Instance *data) {
  if (efunc == nullptr || ExtFuncKindOf(efunc) != EXTFUNC_BLACKBOX) {
    Say("CreateBlackBoxRelation: the function is not a black box.\n");
    return nullptr;
  }
  const unsigned long n = gl_length(inputs);
  // Room for n inputs, the output at idx[n] and a closing 0 at idx[n + 1] left by calloc.
  int *idx = static_cast<int *>(calloc(n + 2, sizeof(int)));
  if (idx == nullptr) Tlm_Panic(2, "CreateBlackBoxRelation", "Insufficient memory.\n");
  gl_list_t vars = gl_create(n + 1);
  VarNumbers numbers(vars);
  NumberArguments(relinst, inputs, numbers, idx,
                  "Incidence for external relation will be inaccurate\n");
  unsigned long out = numbers.Find(output);
  // An output that is also an input is announced but accepted: it shares the input's number and is
  // not registered again, so the list is one shorter than usual.
  if (out != 0) {
    Say("An input and output variable are the same !!\n");
  } else {
    out = numbers.Append(output);
    AddRelation(output, relinst);
  }
  idx[n] = static_cast<int>(out);
  struct ExtCall *call = CreateExtCall(efunc, ExtCallCopyArgLists(arglist), output, data);
  ExtCallSetNodeStamp(call, g_external_node_stamp);
  struct Relation *rel = CreateRelationStructure(e_equal, 1);
  rel->share->count = 1;
  rel->share->s.bbox.ext = call;
  rel->share->s.bbox.args = idx;
  rel->vars = vars;
  return rel;
}
