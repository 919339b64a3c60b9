/* The compile-time expression evaluator: a stack machine over the postfix
 * terms of an expression, the evaluation of set element lists, such-that
 * expressions over temporaries, and the lists of names an expression needs.
 * Owns the recycle table of value stacks. */
#ifndef TLM_COMPILER_EVALUATE_H
#define TLM_COMPILER_EVALUATE_H

#include "compiler/evalue.h"
#include "utilities/list.h"

struct Expr;
struct Name;
struct Set;

/* Gives the value of a name that is not a temporary. The caller of the
 * function owns the returned value (sets copied); a name not available yet
 * gives EVE_NAME_UNFOUND or EVE_UNDEFINED_VALUE. */
typedef struct EvalValue (*EvalNameFunc)(const struct Name *name);

/* Gives the truth of a SATISFIED term (the relation's name and the
 * tolerance, SATISFIED_NO_TOLERANCE when none was written). */
typedef struct EvalValue (*EvalSatisfiedFunc)(const struct Name *name, double tolerance);

/* The most members a set expression may have: a set of more (counted
 * before any member of a range is made) is refused with EVE_TYPE_CONFLICT,
 * and the range that crossed the limit is reported on the error stream once
 * per set node, however often the statement holding it is retried.
 * Process-wide; no command sets it, and the fuzz driver lowers it. */
constexpr unsigned long EVAL_SET_LIMIT_DEFAULT = 10000000UL; /* about 0.3 GB of values */
extern unsigned long g_eval_set_limit;

/* A cap on the members that such-that expressions visit, for a program
 * that evaluates models it cannot trust to be small (the fuzz driver): each
 * member visited counts one in g_eval_such_that_count, and once the count
 * passes g_eval_such_that_limit every such-that expression gives
 * EVE_UNDEFINED_VALUE, so the statement holding it stays pending and the
 * simulation comes back incomplete. The caller sets the count back to 0
 * when it starts a new piece of work. Process-wide; 0, the default, is no
 * limit, and no command sets one. */
extern unsigned long g_eval_such_that_limit;
extern unsigned long g_eval_such_that_count;

/* Set by the instance tree when it is built; while NULL a SATISFIED term
 * evaluates to EVE_NAME_UNFOUND. */
extern EvalSatisfiedFunc g_eval_satisfied_func;

/* The value of the terms from first up to, not including, stop (NULL: to
 * the end). A plain identifier naming a temporary takes the temporary's
 * value; every other name goes to name_func (NULL: EVE_NAME_UNFOUND). An
 * empty or malformed term list gives EVE_TYPE_CONFLICT. The caller owns
 * the result and releases it with DestroyValue. A term kind that cannot
 * occur in an expression ends the program through Tlm_Panic. */
struct EvalValue EvaluateExpr(const struct Expr *first, const struct Expr *stop,
                              EvalNameFunc name_func);

/* The list value of a set element list: single elements evaluated in
 * order, integer ranges expanded to their members (none when the lower
 * bound is greater), or the first error. Bounds that are not both integers,
 * and more members than g_eval_set_limit, give EVE_TYPE_CONFLICT. g_eval_set_mode is 1
 * during the evaluation and restored on return. The caller owns the result. */
struct EvalValue EvaluateSet(const struct Set *set, EvalNameFunc name_func);

/* Appends to list (a new one of capacity 3 when NULL) every distinct name
 * (by CompareNames) the terms from first up to stop depend on, with the
 * names inside subscripts and set element lists; plain identifiers naming
 * temporaries, and such-that indices, are left out. Returns the list,
 * which the caller destroys; the names stay owned by the expression. */
gl_list_t EvaluateNamesNeeded(const struct Expr *first, const struct Expr *stop,
                              gl_list_t list);
/* The same without the names that appear inside subscripts. */
gl_list_t EvaluateNamesNeededShallow(const struct Expr *first, const struct Expr *stop,
                                     gl_list_t list);
/* A new list (capacity 3) of the names the elements of a set expression
 * depend on, element by element (a range's lower bound before its upper),
 * as EvaluateNamesNeeded gives them. The caller destroys the list. */
gl_list_t SetNamesNeeded(const struct Set *set);

/* Frees every value stack kept for reuse (compiler shut-down); returns how
 * many there were. */
unsigned long FreeEvaluationStacks(void);

#endif
