/* Instance kinds: the word that opens every node of an instance tree, and the
 * bits of it that operations test. The values are bit combinations, so a
 * kind answers both "which node is this" and "what sort of node is it". */
#ifndef TLM_COMPILER_INSTANCE_ENUM_H
#define TLM_COMPILER_INSTANCE_ENUM_H

/* The first field of every instance node (a 32-bit word). */
enum InstanceKind : unsigned int {
  ERROR_INST = 0,                /* no instance (the kind of a NULL pointer) */
  REAL_INST = 0x81,              /* fundamental real child */
  INTEGER_INST = 0x82,           /* fundamental integer child */
  BOOLEAN_INST = 0x84,           /* fundamental boolean child */
  SYMBOL_INST = 0x88,            /* fundamental symbol child */
  SET_INST = 0x90,               /* fundamental set child */
  REAL_CONSTANT_INST = 0x101,    /* real constant */
  BOOLEAN_CONSTANT_INST = 0x102, /* boolean constant */
  INTEGER_CONSTANT_INST = 0x104, /* integer constant */
  SYMBOL_CONSTANT_INST = 0x108,  /* symbol constant */
  REAL_ATOM_INST = 0x201,        /* real atom (a solver variable) */
  INTEGER_ATOM_INST = 0x202,     /* integer atom */
  BOOLEAN_ATOM_INST = 0x204,     /* boolean atom */
  SYMBOL_ATOM_INST = 0x208,      /* symbol atom */
  SET_ATOM_INST = 0x210,         /* set atom */
  SIM_INST = 0x400,              /* simulation: the top of one tree */
  ARRAY_INT_INST = 0x422,        /* one level of an integer-indexed array */
  ARRAY_ENUM_INST = 0x428,       /* one level of a symbol-indexed array */
  MODEL_INST = 0xC00,            /* model */
  REL_INST = 0x1000,             /* real relation */
  LREL_INST = 0x2000,            /* logical relation */
  WHEN_INST = 0x4000,            /* WHEN */
  DUMMY_INST = 0x10000           /* shared placeholder of unselected parts */
};

/* Bits of an InstanceKind (plain constants, so that they combine with
 * InstanceKind values without enum conversions). */
typedef unsigned int InstanceKindBits;
/* fundamental child of an atom, relation or logical relation */
constexpr InstanceKindBits IFUND = 0x80;
constexpr InstanceKindBits ICONS = 0x100; /* constant */
constexpr InstanceKindBits IATOM = 0x200; /* atom */
/* has children of its own: simulation, arrays, model */
constexpr InstanceKindBits ICHILD = 0x400;
constexpr InstanceKindBits IARR = 0x20; /* with ICHILD: an array level */
/* this value and above is not an instance at all */
constexpr InstanceKindBits IERRINST = 0x20000;

/* 1 when the kind is one of the two array kinds. */
inline int InstKindIsArray(unsigned int k) {
  return (k & (ICHILD | IARR)) == (ICHILD | IARR);
}
/* 1 when a node of the kind has no children of its own: fundamentals,
 * constants, WHENs and the dummy. */
inline int InstKindIsChildless(unsigned int k) {
  return (k & (IFUND | ICONS | WHEN_INST | DUMMY_INST)) != 0;
}
/* 1 when the word cannot be the kind of an instance node. */
inline int InstKindIsBad(unsigned int k) { return k >= IERRINST; }
inline int InstKindIsFundamental(unsigned int k) { return (k & IFUND) != 0; }
inline int InstKindIsConstant(unsigned int k) { return (k & ICONS) != 0; }
inline int InstKindIsAtom(unsigned int k) { return (k & IATOM) != 0; }

#endif
