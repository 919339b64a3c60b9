/* Folding of constant sub-expressions in the token buffer of a relation side
 * under construction: sums, products, quotients and powers of constants,
 * additions of zero, products by a generic zero, zero exponents, integral
 * real exponents and built-in functions of constants, with dimensions
 * checked on the way. Owns the index stack the pass keeps between calls. */
#ifndef TLM_COMPILER_RELATION_SIMPLIFY_H
#define TLM_COMPILER_RELATION_SIMPLIFY_H

#include <cstdint>

#include "compiler/relation_types.h"

/* Folds the side buf[0 .. len-1] (pointers to terms in postfix order, terms
 * owned by the caller's pool) in place and gives its new length; the
 * pointers from the new length on are NULL. Terms are rewritten, pointers
 * moved and cleared; no term is freed. With level below 1 or len 0 the
 * index stack is released and len comes back unchanged. A malformed side, a
 * division by a constant zero, 0 ^ 0 and the other refusals print their
 * message and end the walk early: the terms from there on stay as they
 * were, the folds made before stay. When the index stack cannot grow,
 * "Insufficient memory in relation processor\n" and len unchanged. */
int32_t SimplifyTermBuf(int level, struct RelationTermUnion **buf, int32_t len);

/* For the kept positions stack[0 .. start] of buf: the stack position just
 * before the first kept term of the sub-expression, operand of an operator
 * of kind kind, whose last kept term is at stack position start; -1 when it
 * begins at the bottom. -2 when the walk meets a kind outside e_zero ..
 * e_ipower ("SimplifyTermBuf_SubExpr found illegal argument type (%d).\n")
 * or when start is negative or the stack ends first
 * ("SimplifyTermBuf_SubExpr given malformed subexpression.\n"). */
int32_t SimplifyTermBuf_SubExpr(const int32_t *stack,
                                struct RelationTermUnion *const *buf, int32_t start,
                                enum ExprKind kind);

/* Operands a term of kind kind takes: 0 for e_nop .. e_var, 1 for e_uminus,
 * e_func and the objectives, 2 for the binary operators and the relational
 * operators; any other kind prints "ArgsForToken called with illegal token
 * type.\n" and gives -1. */
int ArgsForToken(enum ExprKind kind);

/* Evaluates the e_func term func at the constant term arg (e_zero, e_real
 * or e_int): 0 when func became that constant (the caller drops arg), 1 when
 * the function is not folded (lnm, an unknown function), -1 when the
 * argument does not suit the function (dimensions, domain, overflow). */
int SimplifyFuncTerm(const struct RelationTermUnion *arg, struct RelationTermUnion *func);

#endif
