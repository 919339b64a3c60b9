/* Compile-time values: the small tagged record every compile-time expression
 * evaluates to (a real with dimensions, integer, symbol, boolean, list, set
 * or error), its constructors, list and set conversions and every operator
 * with its type and dimension rules. Errors are values; nothing here prints
 * except the ordered-set refusal. Owns the pool of list cells. */
#ifndef TLM_COMPILER_EVALUE_H
#define TLM_COMPILER_EVALUE_H

#include <cstdint>

#include "compiler/setinst.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct Dimensions;
struct Func;

enum EvalValueKind {
  EV_REAL = 0,
  EV_INTEGER = 1,
  EV_SYMBOL = 2,
  EV_BOOLEAN = 3,
  EV_LIST = 4,
  EV_SET = 5,
  EV_ERROR = 6
};

/* Codes 1 and 4 mean the value may become available later (the instantiator
 * retries the statement in a later sweep); the others are errors. */
enum EvalErrorCode {
  EVE_TYPE_CONFLICT = 0,      /* operands do not fit the operator; integer overflow */
  EVE_NAME_UNFOUND = 1,       /* a name does not (yet) denote anything */
  EVE_IMPOSSIBLE_NAME = 2,    /* a name can never denote a value */
  EVE_TEMP_REUSED = 3,        /* such-that index already used as a temporary */
  EVE_UNDEFINED_VALUE = 4,    /* the object exists but has no value yet */
  EVE_DIMENSION_CONFLICT = 5, /* real operands with inconsistent dimensions */
  EVE_BAD_SUCH_THAT = 6,      /* such-that of a bad form or non-boolean condition */
  EVE_EMPTY_CHOICE = 7,       /* CHOICE of an empty set */
  EVE_EMPTY_INTERSECTION = 8, /* INTERSECTION over an empty list */
  EVE_SET_IN_LIST = 9         /* a set named where an ordered argument list is built */
};

/* Passed and returned by value. A list value owns its list and the cells
 * in it, a set value its set; plain copies share them, and exactly one copy
 * is released with DestroyValue. */
struct EvalValue {
  enum EvalValueKind kind; /* which member of u is in use */
  int constant;            /* 1 when computed from constants only, else 0 */
  union {
    struct {
      double value;                   /* the number */
      const struct Dimensions *dimen; /* interned, never NULL */
    } r;                              /* EV_REAL */
    int32_t ivalue;                   /* EV_INTEGER */
    Symbol sym;                       /* EV_SYMBOL */
    int bvalue;                       /* EV_BOOLEAN: 0 or 1 */
    gl_list_t list;                   /* EV_LIST: EvalValue cells, owned */
    struct SetInstValue *set;         /* EV_SET: owned */
    enum EvalErrorCode error;         /* EV_ERROR */
  } u;
};
static_assert(sizeof(EvalValue) == 24, "an EvalValue is a 24-byte record");

/* ---- Cell pool ---- */

/* Creates the pool of list cells (compiler start-up). A second call, or a
 * pool that cannot be made, ends the program through Tlm_Panic (status 2). */
void InitValueManager(void);
/* Destroys the pool and forgets it; nothing when there is none. */
void DestroyValueManager(void);
/* Number of list cells currently handed out (0 without a pool). */
unsigned long ValueCellsInUse(void);

/* ---- Constructors: fill and return a value; nothing is allocated ---- */

/* Real with an interned dimensions record; constant normalised to 0/1. */
struct EvalValue CreateRealValue(double value, const struct Dimensions *dimen,
                                 int constant);
struct EvalValue CreateIntegerValue(int32_t value, int constant);
struct EvalValue CreateSymbolValue(Symbol sym, int constant);
/* Truth and constant normalised to 0/1. */
struct EvalValue CreateBooleanValue(int truth, int constant);
/* Set value with constant 1; the value takes the set over. */
struct EvalValue CreateSetValue(struct SetInstValue *set);
/* Error value with constant 0. */
struct EvalValue CreateErrorValue(enum EvalErrorCode code);
/* List value with constant 0 holding a new empty list of capacity 7 (the
 * capacity variant is for callers that know the size). */
struct EvalValue CreateEmptyListValue(void);
struct EvalValue CreateEmptyListValueSized(unsigned long capacity);

/* ---- Accessors ---- */

inline enum EvalValueKind ValueKind(struct EvalValue v) { return v.kind; }
inline int IsConstantValue(struct EvalValue v) { return v.constant; }
inline double RealValue(struct EvalValue v) { return v.u.r.value; }
inline const struct Dimensions *RealValueDimensions(struct EvalValue v) {
  return v.u.r.dimen;
}
inline int32_t IntegerValue(struct EvalValue v) { return v.u.ivalue; }
inline Symbol SymbolValue(struct EvalValue v) { return v.u.sym; }
inline int BooleanValue(struct EvalValue v) { return v.u.bvalue; }
inline gl_list_t ListValue(struct EvalValue v) { return v.u.list; }
inline struct SetInstValue *SetValue(struct EvalValue v) { return v.u.set; }
inline enum EvalErrorCode ErrorValue(struct EvalValue v) { return v.u.error; }

/* ---- Lists and release ---- */

/* Appends elem to the list value *list. A list elem has its cells moved to
 * the end (one level of flattening) and its list head destroyed; any other
 * elem is copied into a new cell. The list takes over what elem owned, so
 * the caller must not release elem afterwards. */
void AppendToListValue(struct EvalValue *list, struct EvalValue elem);
/* Releases what *v owns (the cells of a list, recursively, or its set) and
 * turns *v into an error value (EVE_TYPE_CONFLICT) owning nothing. Values
 * of the other kinds only change kind. */
void DestroyValue(struct EvalValue *v);

/* ---- Conversions to sets (new values; the input is not changed) ---- */

/* A sorted set without duplicates from an integer, a symbol, a set (copied)
 * or a list of those; an error is returned as it is; mixed kinds or other
 * kinds give a type-conflict error and leave nothing allocated. Constant 1. */
struct EvalValue CreateSetFromList(struct EvalValue v);
/* As CreateSetFromList but keeping list order and duplicates; constant 0.
 * A set given directly is refused with two lines on g_error_stream and a
 * type-conflict error. */
struct EvalValue CreateOrderedSetFromList(struct EvalValue v);

/* ---- Operators ----
 * Operands are taken by value (left first) and are neither consumed nor
 * changed; the caller releases them after the call. A result never shares
 * a list or set with an operand. An error operand is the result (the left
 * one first, except for InValues). */

struct EvalValue AddValues(struct EvalValue left, struct EvalValue right);
struct EvalValue SubtractValues(struct EvalValue left, struct EvalValue right);
struct EvalValue MultiplyValues(struct EvalValue left, struct EvalValue right);
/* Integer division truncates toward zero; a zero divisor and
 * INT32_MIN / -1 give a type-conflict error. */
struct EvalValue DivideValues(struct EvalValue left, struct EvalValue right);
/* Serves both power operators. */
struct EvalValue PowerValues(struct EvalValue left, struct EvalValue right);

struct EvalValue EqualValues(struct EvalValue left, struct EvalValue right);
struct EvalValue NotEqualValues(struct EvalValue left, struct EvalValue right);
struct EvalValue LessValues(struct EvalValue left, struct EvalValue right);
struct EvalValue LessEqualValues(struct EvalValue left, struct EvalValue right);
struct EvalValue GreaterValues(struct EvalValue left, struct EvalValue right);
struct EvalValue GreaterEqualValues(struct EvalValue left, struct EvalValue right);

struct EvalValue OrValues(struct EvalValue left, struct EvalValue right);
struct EvalValue AndValues(struct EvalValue left, struct EvalValue right);
/* element IN set: the set operand's error wins over the element's. */
struct EvalValue InValues(struct EvalValue element, struct EvalValue set);
struct EvalValue NegateValue(struct EvalValue v);
struct EvalValue NotValue(struct EvalValue v);
/* A built-in function applied to an integer or real operand. */
struct EvalValue FuncValue(const struct Func *func, struct EvalValue v);

/* Folds over the list value made from a construct's set elements. */
struct EvalValue SumValues(struct EvalValue v);
struct EvalValue ProdValues(struct EvalValue v);
struct EvalValue UnionValues(struct EvalValue v);
struct EvalValue IntersectValues(struct EvalValue v);
/* CARD and CHOICE of a set value; results are constant. */
struct EvalValue CardValue(struct EvalValue v);
struct EvalValue ChoiceValue(struct EvalValue v);

#endif
