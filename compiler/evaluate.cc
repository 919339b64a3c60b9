/* The expression evaluator. Each evaluation sizes its stack by one pass
 * over the terms and takes it from a per-capacity recycle chain, so that
 * evaluations may nest (a name function may evaluate subscripts) and
 * repeated evaluations allocate nothing. Pushes and pops are checked, so
 * a malformed term list gives an error value instead of a stray access. */
#include "compiler/evaluate.h"

#include <climits>
#include <cstdlib>

#include "compiler/dimen.h"
#include "compiler/evalstate.h"
#include "compiler/expr.h"
#include "compiler/fortable.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "utilities/print.h"

// Evaluates postfix term lists to values: EvaluateExpr measures the stack depth, takes a stack,
// lets ExecuteTerm run the terms in order and returns the single value left. A list holding a
// such-that term goes to EvaluateSuchThat instead, which loops over a set with a temporary index
// variable and calls EvaluateExpr for the elements. EvaluateSet builds the list values for the set
// operators and calls EvaluateExpr for its elements and bounds, so the two recurse. CollectNames
// walks the same structures without evaluating them and gathers the names they refer to. The kept
// stacks and the such-that counter are shared by all evaluations.
EvalSatisfiedFunc g_eval_satisfied_func = nullptr;
// Largest number of members EvaluateSet lets one list reach; a set of exactly this size still
// passes.
unsigned long g_eval_set_limit = EVAL_SET_LIMIT_DEFAULT;
// Bound on such-that iterations, where 0 means no bound. The count below runs on from one
// evaluation to the next, nested ones included, and advances only while a bound is set.
unsigned long g_eval_such_that_limit = 0;
unsigned long g_eval_such_that_count = 0;

namespace {

/* One value stack; while kept for reuse, next links the chain. */
struct EvalStack {
  EvalValue *data;        /* capacity slots */
  unsigned long capacity; /* slots in data */
  unsigned long count;    /* values on the stack */
  EvalStack *next;        /* next kept stack of the same capacity */
};

constexpr unsigned long kStackChains = 20; /* capacities 0..19 are kept */
// Indexed by exact capacity: a request for 3 slots is served from chain 3 or by a new allocation,
// not by a larger kept stack.
EvalStack *g_stack_chains[kStackChains] = {};

// Unlinks a kept stack from its chain before handing it out, so a nested evaluation needing the
// same capacity gets a different one. Each stack taken must go back through ReturnStack.
EvalStack *TakeStack(unsigned long capacity) {
  if (capacity < kStackChains && g_stack_chains[capacity] != nullptr) {
    EvalStack *s = g_stack_chains[capacity];
    g_stack_chains[capacity] = s->next;
    s->count = 0;
    s->next = nullptr;
    return s;
  }
  auto *s = static_cast<EvalStack *>(malloc(sizeof(EvalStack)));
  // At least one slot is requested, because malloc(0) may return NULL and would then look like a
  // failed allocation.
  EvalValue *data =
      static_cast<EvalValue *>(malloc(sizeof(EvalValue) * (capacity > 0 ? capacity : 1)));
  if (s == nullptr || data == nullptr)
    Tlm_Panic(2, "EvaluateExpr", "Unable to allocate a value stack.\n");
  s->data = data;
  s->capacity = capacity;
  s->count = 0;
  s->next = nullptr;
  return s;
}

/* Releases the values left on the stack and keeps or frees it. */
void ReturnStack(EvalStack *s) {
  while (s->count > 0) DestroyValue(&s->data[--s->count]);
  // A stack of 19 slots goes back on its chain with its data block intact; one of 20 slots is
  // freed.
  if (s->capacity < kStackChains) {
    s->next = g_stack_chains[s->capacity];
    g_stack_chains[s->capacity] = s;
  } else {
    free(s->data);
    free(s);
  }
}

// On failure the stack has not taken v, so the caller still holds it and must release it.
bool Push(EvalStack *s, EvalValue v) {
  if (s->count >= s->capacity) return false;
  s->data[s->count++] = v;
  return true;
}

// Moves the top value out: the slot no longer counts, so ReturnStack will not destroy it and the
// caller must. On an empty stack *v is not written.
bool Pop(EvalStack *s, EvalValue *v) {
  if (s->count == 0) return false;
  *v = s->data[--s->count];
  return true;
}

// The kinds whose operand is a set read with ExprSValue rather than values on the stack. Keep this
// in step with the set cases of ExecuteTerm, or CollectNames will miss names inside a set.
bool IsSetHolding(ExprKind k) {
  return k == e_sum || k == e_prod || k == e_set || k == e_card || k == e_choice ||
         k == e_union || k == e_inter;
}

/* Kinds that never occur in an expression term list. */
bool NotAnExpressionKind(int k) {
  // The two comparisons rely on the enum order, with e_zero as the lowest and e_inter as the
  // highest kind accepted. The kinds named after them lie inside that range and are refused one by
  // one.
  return k < e_zero || k > e_inter || k == 18 || k == e_subexpr || k == e_const ||
         k == e_par;
}

/* The stack-depth change of a term: +1 pushing, 0 one-operand, -1 others. */
int DepthChange(ExprKind k) {
  switch (k) {
    case e_zero:
    case e_real:
    case e_int:
    case e_var:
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
      // Set operators count as pushes, since their set is evaluated by separate EvaluateExpr calls
      // on stacks of their own and only the result lands here.
      return 1;
    case e_uminus:
    case e_func:
    case e_not:
      return 0;
    default:
      // An operator with two operands pops two values and pushes one. A new kind that pushes or
      // takes one operand must be listed above, or the stack will be sized too small.
      return -1;
  }
}

/* Largest stack depth of the terms, with the checks of the depth pass. */
unsigned long StackDepth(const Expr *first, const Expr *stop) {
  // For the terms a, b, c, +, * the depth runs 1, 2, 3, 2, 1, so the result is 3. The maximum
  // starts at 0 and cannot fall, so the cast is exact even when a malformed list drives depth
  // negative.
  long depth = 0, most = 0;
  for (const Expr *t = first; t != nullptr && t != stop; t = t->next) {
    if (NotAnExpressionKind(t->kind)) {
      Tlm_Panic(2, "EvaluateExpr", "Unknown expression node type.\n");
    }
    if (t->kind == e_maximize || t->kind == e_minimize) {
      Tlm_Panic(2, "EvaluateExpr",
                "Maximize and minimize aren't allowed in expressions.\n"
                "They are only allowed in relations.\n");
    }
    if (t->kind == e_st) {
      Tlm_Panic(2, "EvaluateExpr",
                "Such that in atoms is unsupported for the time being.\n");
    }
    depth += DepthChange(t->kind);
    if (depth > most) most = depth;
  }
  return static_cast<unsigned long>(most);
}

// Looks only at the terms of this list; a such-that inside a set operand is found when that set's
// own elements are evaluated or collected.
const Expr *FindSuchThat(const Expr *first, const Expr *stop) {
  for (const Expr *t = first; t != nullptr && t != stop; t = t->next) {
    if (t->kind == e_st) return t;
  }
  return nullptr;
}

/* The parts of a such-that expression: operand one is first..end1, operand
 * two end1->next..end2, then the such-that term. */
enum class StForm { kBad, kLeft, kRight };

// Points into the caller's term list and owns nothing. Both end pointers are inclusive while a
// stop argument is exclusive, so a caller that wants the first operand passes end1->next as stop.
struct SuchThat {
  StForm form;      /* which operand is "index IN set" */
  const Expr *end1; /* last term of the first operand */
  const Expr *end2; /* last term of the second operand */
  const Expr *st;   /* the such-that term */
};

// Splits the list by tracking stack depth, without evaluating anything. The form stays kBad unless
// the such-that term is last, two operands stand before it and one of them ends in IN. The name
// who only labels panics.
SuchThat ClassifySuchThat(const Expr *first, const Expr *stop, const char *who) {
  SuchThat r{StForm::kBad, nullptr, nullptr, nullptr};
  long depth = 0;
  const Expr *prev = nullptr;
  const Expr *t = first;
  for (; t != nullptr && t != stop && t->kind != e_st; t = t->next) {
    if (NotAnExpressionKind(t->kind))
      Tlm_Panic(2, who, "Unknown expression node type.\n");
    if (t->kind == e_maximize || t->kind == e_minimize) {
      Tlm_Panic(2, who,
                "Maximize and minimize are not allowed in expression.\n"
                "They are only allowed in relations.\n");
    }
    depth += DepthChange(t->kind);
    // Depth 1 means the terms so far make one complete operand, and the last such term ends the
    // first operand, since the second one stays at depth 2 or more. For i, S, IN, a, b, < the
    // depths are 1, 2, 1, 2, 3, 2, so end1 is IN and end2 is <.
    if (depth == 1) r.end1 = t;
    prev = t;
  }
  r.st = t;
  r.end2 = prev;
  /* The such-that term must close the list, and both operands must exist. */
  if (t == nullptr || t == stop || t->kind != e_st) return r;
  if (t->next != stop) return r;
  if (r.end1 == nullptr || r.end1 == r.end2) return r;
  // The first operand is tested first, so when both end in IN it supplies the index and the second
  // is the condition.
  if (r.end1->kind == e_in) {
    r.form = StForm::kLeft;
  } else if (r.end2->kind == e_in) {
    r.form = StForm::kRight;
  }
  return r;
}

// Turns member k, counted from 1, into a constant value. Integer members are fetched as long but
// values hold 32 bits, so a member outside that range clears *ok and gives an error instead of
// being cut short.
EvalValue ElementValue(const SetInstValue *set, unsigned long k, bool *ok) {
  *ok = true;
  if (KindOfSet(set) == integer_set) {
    long n = FetchIntMember(set, k);
    if (n < INT32_MIN || n > INT32_MAX) {
      *ok = false;
      return CreateErrorValue(EVE_TYPE_CONFLICT);
    }
    return CreateIntegerValue(static_cast<int32_t>(n), 1);
  }
  return CreateSymbolValue(FetchStrMember(set, k), 1);
}

/* Evaluates an "index IN set" operand: index is its first term, in its
 * e_in term. On success *set holds the set value and the index has been
 * added as a temporary, and the result is an empty list value; otherwise
 * the result is the final value (an error or an empty list) and nothing is
 * held. */
EvalValue PrepareIndex(const Expr *index, const Expr *in, EvalNameFunc name_func,
                       EvalValue *set, bool *iterate) {
  *iterate = false;
  // The index must be a variable with a simple name, because temporaries are looked up by that one
  // identifier; a qualified or subscripted name is refused.
  Symbol id = index->kind == e_var ? SimpleNameIdPtr(ExprName(index)) : nullptr;
  if (id == nullptr) return CreateErrorValue(EVE_BAD_SUCH_THAT);
  const Expr *set_first = index->next;
  // The set is evaluated before the index is added, so it cannot refer to its own index. When IN
  // follows the index directly there is no set to evaluate.
  EvalValue s = set_first == in ? CreateErrorValue(EVE_TYPE_CONFLICT)
                                : EvaluateExpr(set_first, in, name_func);
  switch (s.kind) {
    case EV_ERROR:
      return s;
    case EV_SET:
      break;
    case EV_INTEGER:
      Tlm_FPrintf(g_error_stream,
                  "Tlm-Error: Found integer constant where set expected: ");
      WriteExprNode(g_error_stream, set_first);
      Tlm_FPrintf(g_error_stream, "\n");
      return CreateErrorValue(EVE_TYPE_CONFLICT);
    case EV_SYMBOL:
      Tlm_FPrintf(g_error_stream,
                  "Tlm-Error: Found symbol constant where set expected: ");
      WriteExprNode(g_error_stream, set_first);
      Tlm_FPrintf(g_error_stream, "\n");
      return CreateErrorValue(EVE_TYPE_CONFLICT);
    default:
      DestroyValue(&s);
      return CreateErrorValue(EVE_TYPE_CONFLICT);
  }
  // An empty set ends the work here with an empty list, before the reuse test, so a clashing index
  // name is not reported in that case.
  if (KindOfSet(s.u.set) == empty_set) {
    DestroyValue(&s);
    return CreateEmptyListValueSized(2);
  }
  // An enclosing such-that may already use this name. Adding it again would mix up the two loops,
  // so the inner one fails.
  if (TempVarExists(id)) {
    Tlm_FPrintf(g_error_stream, "Reused temporary variable %s.\n", id);
    DestroyValue(&s);
    return CreateErrorValue(EVE_TEMP_REUSED);
  }
  *set = s;
  *iterate = true;
  // From here the caller must pair this with RemoveTemp on each way out, or later lookups of the
  // name would still find the temporary.
  AddTemp(id);
  return CreateEmptyListValue();
}

// Left form, index IN set | condition, collects the elements whose condition is true; right form,
// expression | index IN set, collects the value of the expression for each element. The first
// error discards the partial list and becomes the result.
EvalValue EvaluateSuchThat(const Expr *first, const Expr *stop, EvalNameFunc name_func) {
  SuchThat st = ClassifySuchThat(first, stop, "EvaluateExpr");
  if (st.form == StForm::kBad) return CreateErrorValue(EVE_BAD_SUCH_THAT);
  const Expr *index = st.form == StForm::kLeft ? first : st.end1->next;
  const Expr *in = st.form == StForm::kLeft ? st.end1 : st.end2;
  EvalValue set;
  bool iterate;
  EvalValue list = PrepareIndex(index, in, name_func, &set, &iterate);
  if (!iterate) return list;
  Symbol id = SimpleNameIdPtr(ExprName(index));
  unsigned long n = Cardinality(set.u.set);
  for (unsigned long k = 1; k <= n; k++) {
    bool ok;
    EvalValue elem{};
    EvalValue v;
    // With a limit of 2, the third iteration raises the count to 3 and fails with
    // EVE_UNDEFINED_VALUE. Later iterations fail the same way until the count is changed.
    if (g_eval_such_that_limit != 0 &&
        ++g_eval_such_that_count > g_eval_such_that_limit) {
      g_eval_such_that_count = g_eval_such_that_limit + 1; /* stays past it, no wrap */
      ok = false;
      v = CreateErrorValue(EVE_UNDEFINED_VALUE);
    } else if (elem = ElementValue(set.u.set, k, &ok); !ok) {
      v = elem;
    } else {
      // The temporary gets its element before the body runs, since ExecuteTerm reads it whenever
      // the index name occurs.
      SetTemp(id, elem);
      if (st.form == StForm::kLeft) {
        /* The condition: the terms after IN up to the such-that term. */
        v = in->next == st.st ? CreateErrorValue(EVE_TYPE_CONFLICT)
                              : EvaluateExpr(in->next, st.st, name_func);
        // A false condition just skips the element. A result that is neither boolean nor an error
        // means the operand was no condition, and the whole expression fails.
        if (v.kind == EV_BOOLEAN) {
          if (v.u.bvalue) AppendToListValue(&list, elem);
          continue;
        }
        if (v.kind != EV_ERROR) {
          DestroyValue(&v);
          v = CreateErrorValue(EVE_BAD_SUCH_THAT);
        }
      } else {
        /* The expression: the terms of the first operand. */
        v = EvaluateExpr(first, st.end1->next, name_func);
        if (v.kind != EV_ERROR) {
          AppendToListValue(&list, v);
          continue;
        }
      }
    }
    // Reached only on failure: the loop's successful paths all use continue. The temporary goes
    // first, then the set and the partial list, and v carries the error out.
    RemoveTemp(id);
    DestroyValue(&set);
    DestroyValue(&list);
    return v;
  }
  RemoveTemp(id);
  DestroyValue(&set);
  return list;
}

/* Executes one term on the stack; false when the stack does not hold the
 * operands or has no room for the result. */
bool ExecuteTerm(EvalStack *s, const Expr *t, EvalNameFunc name_func) {
  EvalValue a, b, r;
  switch (t->kind) {
    case e_zero:
      // Zero gets the wild dimension so that it can match a partner of any dimension.
      return Push(s, CreateRealValue(0.0, WildDimension(), 1));
    case e_real:
      return Push(s, CreateRealValue(ExprRValue(t), ExprRDimensions(t), 1));
    case e_int:
      return Push(s, CreateIntegerValue(ExprIValue(t), 1));
    case e_boolean:
      return Push(s, CreateBooleanValue(ExprBValue(t) != 0, 1));
    case e_symbol:
      return Push(s, CreateSymbolValue(ExprSymValue(t), 1));
    case e_var: {
      const Name *name = ExprName(t);
      Symbol id = SimpleNameIdPtr(name);
      // Temporaries are tried before name_func, so a such-that index hides an outside name spelled
      // the same.
      if (id != nullptr && TempVarExists(id)) return Push(s, TempVarValue(id));
      r = name_func != nullptr ? name_func(name) : CreateErrorValue(EVE_NAME_UNFOUND);
      if (!Push(s, r)) {
        DestroyValue(&r);
        return false;
      }
      return true;
    }
    case e_satisfied:
      r = g_eval_satisfied_func != nullptr
              ? g_eval_satisfied_func(SatisfiedExprName(t), SatisfiedExprRValue(t))
              : CreateErrorValue(EVE_NAME_UNFOUND);
      if (!Push(s, r)) {
        DestroyValue(&r);
        return false;
      }
      return true;
    case e_uminus:
    case e_func:
    case e_not:
      if (!Pop(s, &a)) return false;
      // The operators leave their operand alone, so it is destroyed here once the result exists.
      // The pop has freed a slot, so the push that follows has room.
      r = t->kind == e_uminus ? NegateValue(a)
          : t->kind == e_not  ? NotValue(a)
                              : FuncValue(ExprFunc(t), a);
      DestroyValue(&a);
      return Push(s, r);
    case e_sum:
    case e_prod:
    case e_union:
    case e_inter:
    case e_set:
    case e_card:
    case e_choice: {
      // The set's elements are evaluated on other stacks, so s is not touched until the result is
      // pushed.
      EvalValue list = EvaluateSet(ExprSValue(t), name_func);
      switch (t->kind) {
        case e_sum:
          r = SumValues(list);
          break;
        case e_prod:
          r = ProdValues(list);
          break;
        case e_union:
          r = UnionValues(list);
          break;
        case e_inter:
          r = IntersectValues(list);
          break;
        case e_set:
          r = CreateSetFromList(list);
          break;
        default: {
          // Cardinality and choice work on a set, not on a list, so an intermediate set is built
          // and released here.
          EvalValue set = CreateSetFromList(list);
          r = t->kind == e_card ? CardValue(set) : ChoiceValue(set);
          DestroyValue(&set);
          break;
        }
      }
      DestroyValue(&list);
      if (!Push(s, r)) {
        DestroyValue(&r);
        return false;
      }
      return true;
    }
    default:
      break;
  }
  /* Two operands. */
  EvalValue (*op)(EvalValue, EvalValue) = nullptr;
  // Only the function is chosen here; popping, calling and releasing are shared below. A new
  // two-operand kind needs just a case in this switch, as DepthChange already gives it -1.
  switch (t->kind) {
    case e_plus:
      op = AddValues;
      break;
    case e_minus:
      op = SubtractValues;
      break;
    case e_times:
      op = MultiplyValues;
      break;
    case e_divide:
      op = DivideValues;
      break;
    case e_power:
    case e_ipower:
      op = PowerValues;
      break;
    case e_equal:
    case e_boolean_eq:
      op = EqualValues;
      break;
    case e_notequal:
    case e_boolean_neq:
      op = NotEqualValues;
      break;
    case e_less:
      op = LessValues;
      break;
    case e_greater:
      op = GreaterValues;
      break;
    case e_lesseq:
      op = LessEqualValues;
      break;
    case e_greatereq:
      op = GreaterEqualValues;
      break;
    case e_or:
      op = OrValues;
      break;
    case e_and:
      op = AndValues;
      break;
    case e_in:
      op = InValues;
      break;
    case e_maximize:
    case e_minimize:
      Tlm_Panic(2, "EvaluateExpr",
                "Maximize and minimize are not allowed in expression.\n"
                "They are only allowed in relations.\n");
    case e_st:
      Tlm_Panic(2, "EvaluateExpr", "Something is royally wrong is EvaluateExpr.\n");
    default:
      Tlm_Panic(2, "EvaluateExpr", "Unknown expression node in EvaluateExpr.\n");
  }
  // The right operand was pushed last and so comes off first. For 7, 3, minus this gives b = 3 and
  // a = 7, and op(a, b) computes 7 - 3.
  if (!Pop(s, &b)) return false;
  if (!Pop(s, &a)) {
    DestroyValue(&b);
    return false;
  }
  r = op(a, b);
  DestroyValue(&a);
  DestroyValue(&b);
  return Push(s, r);
}

/* ---- Names needed ---- */

void AddName(gl_list_t list, const Name *name) {
  unsigned long n = gl_length(list);
  for (unsigned long i = 1; i <= n; i++) {
    if (CompareNames(static_cast<const Name *>(gl_fetch(list, i)), name) == 0) return;
  }
  gl_append(list, const_cast<Name *>(name));
}

void CollectNames(const Expr *first, const Expr *stop, gl_list_t list, bool shallow);

// A range contributes the names of both bounds, a single element those of its one expression. The
// null stop makes CollectNames read each expression to its end.
void CollectSetNames(const Set *set, gl_list_t list, bool shallow) {
  for (const Set *e = set; e != nullptr; e = NextSet(e)) {
    if (SetType(e) != 0) {
      CollectNames(GetLowerExpr(e), nullptr, list, shallow);
      CollectNames(GetUpperExpr(e), nullptr, list, shallow);
    } else {
      CollectNames(GetSingleExpr(e), nullptr, list, shallow);
    }
  }
}

/* The names of a such-that expression; always collected deep. */
void CollectSuchThatNames(const Expr *first, const Expr *stop, gl_list_t list) {
  SuchThat st = ClassifySuchThat(first, stop, "EvaluateNamesNeeded");
  if (st.form == StForm::kBad) return;
  bool left = st.form == StForm::kLeft;
  const Expr *index = left ? first : st.end1->next;
  const Expr *in = left ? st.end1 : st.end2;
  /* The condition (left form) or the expression (right form). */
  const Expr *body_first = left ? in->next : first;
  // The body ends before the such-that term in the left form and before the index term in the
  // right form.
  const Expr *body_stop = left ? st.st : st.end1->next;
  if (index->kind != e_var) return;
  Symbol id = SimpleNameIdPtr(ExprName(index));
  if (id == nullptr) {
    CollectNames(body_first, body_stop, list, false);
    return;
  }
  // Collected before the index becomes a temporary, in the order PrepareIndex uses, so a use of
  // the same name inside the set is still reported as needed.
  CollectNames(index->next, in, list, false);
  if (TempVarExists(id)) {
    Tlm_FPrintf(g_error_stream, "Reused temporary variable %s.\n", id);
    if (!left) return;
  }
  // Only the presence of the temporary matters here, no value is set: it makes CollectNames leave
  // the index out. For x[i] | i IN S the list gets x[i] and S but not i.
  AddTemp(id);
  CollectNames(body_first, body_stop, list, false);
  RemoveTemp(id);
}

void CollectNames(const Expr *first, const Expr *stop, gl_list_t list, bool shallow) {
  const char *who = shallow ? "EvaluateNamesNeededShallow" : "EvaluateNamesNeeded";
  // The shallow flag is dropped on this path, so a such-that expression yields the names in its
  // subscripts too.
  if (FindSuchThat(first, stop) != nullptr) {
    CollectSuchThatNames(first, stop, list);
    return;
  }
  for (const Expr *t = first; t != nullptr && t != stop; t = t->next) {
    if (NotAnExpressionKind(t->kind)) {
      Tlm_Panic(2, who,
                shallow ? "Unknown expression in EvaluateNamesNeededShallow.\n"
                        : "Unknown expression node in EvaluateNamesNeeded.\n");
    }
    if (t->kind == e_var) {
      const Name *name = ExprName(t);
      Symbol id = SimpleNameIdPtr(name);
      // For a[k] a shallow call records a[k] alone; a deep call goes on through the name parts and
      // records k as well.
      if (id == nullptr || !TempVarExists(id)) AddName(list, name);
      if (shallow) continue;
      for (const Name *n = NextName(name); n != nullptr; n = NextName(n)) {
        if (!NameId(n)) CollectSetNames(NameSetPtr(n), list, false);
      }
    } else if (IsSetHolding(t->kind)) {
      CollectSetNames(ExprSValue(t), list, shallow);
    } else if (t->kind == e_st) {
      Tlm_Panic(2, who,
                shallow ? "Something is wrong in EvaluateNamesNeededShallow.\n"
                        : "Something is royally wrong is EvaluateNamesNeeded.\n");
    }
  }
}

/* Members of the list value so far. */
uint64_t ListMembers(EvalValue list) { return gl_length(ListValue(list)); }

/* Reports the element (a range, with its bounds, or a single element)
 * that would take the set past the limit, once per node. */
void ReportSetTooLarge(const Set *node, int32_t lo, int32_t hi, uint64_t total) {
  // The flag sits in the set node itself, hence the const_cast. It keeps a set that is evaluated
  // again and again from repeating the message, while the evaluation still fails each time.
  if (node->size_reported) return;
  const_cast<Set *>(node)->size_reported = 1;
  Tlm_FPrintf(g_error_stream, "Tlm-Error: Set too large: the %s ",
              SetType(node) != 0 ? "range" : "element");
  WriteSetNode(g_error_stream, node);
  if (SetType(node) != 0) Tlm_FPrintf(g_error_stream, " (%d to %d)", lo, hi);
  Tlm_FPrintf(g_error_stream,
              " would make a set of %llu members, more than the limit of %lu.\n",
              static_cast<unsigned long long>(total), g_eval_set_limit);
}

// A list passed in is extended, so a caller can gather the names of several expressions in one
// list; NULL starts a new one.
gl_list_t NamesList(gl_list_t list) {
  if (list != nullptr) return list;
  list = gl_create(3);
  if (list == nullptr)
    Tlm_Panic(2, "EvaluateNamesNeeded", "Unable to allocate a list.\n");
  return list;
}

}  // namespace

EvalValue EvaluateExpr(const Expr *first, const Expr *stop, EvalNameFunc name_func) {
  if (first == nullptr || first == stop) return CreateErrorValue(EVE_TYPE_CONFLICT);
  // This test must come before StackDepth, which panics on a such-that term.
  if (FindSuchThat(first, stop) != nullptr)
    return EvaluateSuchThat(first, stop, name_func);
  unsigned long depth = StackDepth(first, stop);
  // Depth 0 means that no term pushes a value, so the list cannot produce a result.
  if (depth == 0) return CreateErrorValue(EVE_TYPE_CONFLICT);
  EvalStack *s = TakeStack(depth);
  bool ok = true;
  for (const Expr *t = first; ok && t != nullptr && t != stop; t = t->next) {
    ok = ExecuteTerm(s, t, name_func);
  }
  EvalValue result;
  // A well-formed list leaves exactly one value. Popping it moves it out of the stack before
  // ReturnStack destroys whatever is left; with two values left, neither is popped and both are
  // destroyed.
  if (!ok || s->count != 1 || !Pop(s, &result))
    result = CreateErrorValue(EVE_TYPE_CONFLICT);
  ReturnStack(s);
  return result;
}

EvalValue EvaluateSet(const Set *set, EvalNameFunc name_func) {
  int saved = g_eval_set_mode;
  // Set mode is on while elements and bounds are evaluated. The earlier value is kept because sets
  // nest, and each return has to put it back.
  g_eval_set_mode = 1;
  EvalValue list = CreateEmptyListValue();
  for (const Set *e = set; e != nullptr; e = NextSet(e)) {
    if (SetType(e) == 0) {
      EvalValue v = EvaluateExpr(GetSingleExpr(e), nullptr, name_func);
      if (v.kind == EV_ERROR) {
        DestroyValue(&list);
        g_eval_set_mode = saved;
        return v;
      }
      AppendToListValue(&list, v);
      // A single element is checked after it has been appended, as it adds at most one member
      // beyond the limit. A range is checked before any member is made.
      if (ListMembers(list) > g_eval_set_limit) {
        ReportSetTooLarge(e, 0, 0, ListMembers(list));
        DestroyValue(&list);
        g_eval_set_mode = saved;
        return CreateErrorValue(EVE_TYPE_CONFLICT);
      }
      continue;
    }
    EvalValue lo = EvaluateExpr(GetLowerExpr(e), nullptr, name_func);
    if (lo.kind == EV_ERROR) {
      DestroyValue(&list);
      g_eval_set_mode = saved;
      return lo;
    }
    EvalValue hi = EvaluateExpr(GetUpperExpr(e), nullptr, name_func);
    if (hi.kind == EV_ERROR) {
      DestroyValue(&lo);
      DestroyValue(&list);
      g_eval_set_mode = saved;
      return hi;
    }
    if (lo.kind != EV_INTEGER || hi.kind != EV_INTEGER) {
      DestroyValue(&lo);
      DestroyValue(&hi);
      DestroyValue(&list);
      g_eval_set_mode = saved;
      return CreateErrorValue(EVE_TYPE_CONFLICT);
    }
    /* Counted in 64 bits, before any member is made, so that neither the
     * count nor the loop below can overflow and no list outgrows the
     * limit. */
    int64_t members = static_cast<int64_t>(hi.u.ivalue) - lo.u.ivalue + 1;
    // A range whose upper bound is below its lower one is empty: 5..3 counts -1 and becomes 0.
    // Without this the unsigned conversion below would make a huge total.
    if (members < 0) members = 0;
    // Repeated members count again: with 1, 2, 3 already in the list, the range 2..4 brings the
    // total to 6.
    uint64_t total = ListMembers(list) + static_cast<uint64_t>(members);
    if (total > g_eval_set_limit) {
      ReportSetTooLarge(e, lo.u.ivalue, hi.u.ivalue, total);
      DestroyValue(&list);
      g_eval_set_mode = saved;
      return CreateErrorValue(EVE_TYPE_CONFLICT);
    }
    for (int64_t i = lo.u.ivalue; i <= hi.u.ivalue; i++) {
      AppendToListValue(&list, CreateIntegerValue(static_cast<int32_t>(i), 1));
    }
  }
  g_eval_set_mode = saved;
  return list;
}

gl_list_t EvaluateNamesNeeded(const Expr *first, const Expr *stop, gl_list_t list) {
  list = NamesList(list);
  CollectNames(first, stop, list, false);
  return list;
}

gl_list_t EvaluateNamesNeededShallow(const Expr *first, const Expr *stop,
                                     gl_list_t list) {
  list = NamesList(list);
  CollectNames(first, stop, list, true);
  return list;
}

// Starts a new list and collects deep, including names used in subscripts.
gl_list_t SetNamesNeeded(const Set *set) {
  gl_list_t list = NamesList(nullptr);
  CollectSetNames(set, list, false);
  return list;
}

// Frees the kept stacks and returns how many there were. Stacks in use by a running evaluation are
// on no chain and are not touched.
unsigned long FreeEvaluationStacks(void) {
  unsigned long count = 0;
  // The reference makes the loop update the chain heads themselves. They end up null, so a later
  // evaluation simply allocates again.
  for (EvalStack *&chain : g_stack_chains) {
    while (chain != nullptr) {
      EvalStack *next = chain->next;
      free(chain->data);
      free(chain);
      chain = next;
      count++;
    }
  }
  return count;
}
