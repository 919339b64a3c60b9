/* Child descriptions: the default of one fundamental child (an attribute
 * such as a real's bounds or a boolean's "fixed" flag) of an ATOM, relation
 * or logical-relation type, kept by the type in an array in child-list order.
 * An array belongs to the type description that holds it; the set value of a
 * set description belongs to the description. */
#ifndef TLM_COMPILER_CHILDDESC_H
#define TLM_COMPILER_CHILDDESC_H

#include "compiler/dimen.h"
#include "compiler/instance_enum.h"
#include "compiler/setinst.h"
#include "compiler/symtab.h"

/* What a child description describes. */
enum ChildDescKind : int {
  bad_child = 0,     /* not a valid child */
  real_child = 1,    /* real value with dimensions */
  integer_child = 2, /* integer value */
  boolean_child = 3, /* boolean value */
  set_child = 4,     /* set value */
  symbol_child = 5   /* symbol value */
};

struct ChildDesc {
  int kind;     /* ChildDescKind */
  int assigned; /* 1 if the type gives the child a default value, else 0 */
  union {
    double rvalue;          /* real child: the default */
    int ivalue;             /* integer child: the default */
    int bvalue;             /* boolean child: the default, stored as given */
    struct SetInstValue *s; /* set child: the default or NULL; owned */
    Symbol sym;             /* symbol child: the default or NULL */
  } u;
  int is_int_set;         /* set child: 1 a set of integers, 0 of symbols */
  const Dimensions *dims; /* real child: dimensions of the default */
};

/* A new array of n descriptions, every field zeroed (kind bad_child), so
 * that destroying a partly filled array is safe. n of 0 gives a valid
 * one-element allocation. NULL when memory runs out. The caller frees it
 * with DestroyChildDescArray. */
struct ChildDesc *CreateChildDescArray(unsigned long n);

/* One new description with every field 0 (kind bad_child); freed with
 * DestroyChildDescArray (count 0 or 1). NULL when memory runs out. */
struct ChildDesc *CreateEmptyChildDesc(void);

/* Destroys the set value of every set description among the first n that
 * has one, then frees the array. NULL does nothing. */
void DestroyChildDescArray(struct ChildDesc *array, unsigned long n);

/* Fill d as one kind of description. The assigned flag (and for sets the
 * integer-set flag) is normalised to 0/1; fields the kind does not use are
 * 0. A set value given is taken over by the description; a value already in
 * d is not freed (the caller overwrites only what it owns). */
void MakeRealChildDesc(struct ChildDesc *d, int assigned, double value,
                       const Dimensions *dims);
void MakeIntegerChildDesc(struct ChildDesc *d, int assigned, int value);
/* The value is stored unchanged (2 stays 2); only assigned is normalised. */
void MakeBooleanChildDesc(struct ChildDesc *d, int assigned, int value);
void MakeSetChildDesc(struct ChildDesc *d, int assigned, int is_int_set,
                      struct SetInstValue *value);
void MakeSymbolChildDesc(struct ChildDesc *d, int assigned, Symbol value);

/* Sets every field of d to 0 (the set value, if any, is not freed). */
void ClearChildDesc(struct ChildDesc *d);

/* Element n (1-based, not range-checked) of an array: a copy of it, and a
 * copy of d stored into it. A set value is shared by the copies, not
 * duplicated: exactly one of them may own it. */
inline struct ChildDesc GetChildArrayElement(const struct ChildDesc *array,
                                             unsigned long n) {
  return array[n - 1];
}
inline void AssignChildArrayElement(struct ChildDesc *array, unsigned long n,
                                    struct ChildDesc d) {
  array[n - 1] = d;
}

/* Field readers. The value readers do not check the kind. */
inline int ChildDescType(const struct ChildDesc *d) { return d->kind; }
inline int ValueAssigned(const struct ChildDesc *d) { return d->assigned; }
inline double RealDefaultValue(const struct ChildDesc *d) { return d->u.rvalue; }
inline int IntegerDefault(const struct ChildDesc *d) { return d->u.ivalue; }
inline int BooleanDefault(const struct ChildDesc *d) { return d->u.bvalue; }
inline struct SetInstValue *SetDefault(const struct ChildDesc *d) { return d->u.s; }
inline Symbol SymbolDefault(const struct ChildDesc *d) { return d->u.sym; }
inline int SetIsIntegerSet(const struct ChildDesc *d) { return d->is_int_set; }
inline const Dimensions *RealDimensions(const struct ChildDesc *d) { return d->dims; }

#endif
