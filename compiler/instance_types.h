/* Node layouts of the instance tree: one record per InstanceKind, each
 * opening with the kind word, and the fundamental child records that atoms,
 * relations and logical relations keep in the same allocation as themselves.
 * Only the instance-tree accessors read these fields; everything else holds
 * Instance pointers and uses those accessors and the interface pointer. */
#ifndef TLM_COMPILER_INSTANCE_TYPES_H
#define TLM_COMPILER_INSTANCE_TYPES_H

#include <climits>
#include <cstddef>

#include "compiler/dimen.h"
#include "compiler/instance_enum.h"
#include "compiler/setinst.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct TypeDescription;
struct BitList;
struct Relation;
struct LogRelation;
struct ExtVarTable;
struct PendingEntry;

/* Opaque slot of every non-fundamental node through which the front ends
 * and the solver analysis tie their own records to an instance. The tree
 * only stores, returns and swaps it. */
typedef void *InterfacePtr;

/* What every node starts with; a pointer to any node may be read as this to
 * learn its kind. */
struct Instance {
  enum InstanceKind t; /* kind of the node */
};

/* Bits of the instance flag word of models, relations and logical
 * relations (InstanceFlagBits). The anonymous-type classification keeps its
 * marks in the separate anon_flags field, never in this word. */
constexpr unsigned int MODEL_IN_WHEN = 0x2; /* model referred to by a WHEN */
constexpr unsigned int RELN_IN_CONDITIONAL =
    0x2;                                   /* relation written inside CONDITIONAL */
constexpr unsigned int RELN_IN_WHEN = 0x4; /* relation referred to by a WHEN */
constexpr unsigned int LRELN_IN_CONDITIONAL =
    0x10;                                    /* logical relation inside CONDITIONAL */
constexpr unsigned int LRELN_IN_WHEN = 0x20; /* logical relation referred to by a WHEN */

/* Constant flag bits. A constant is mutable only while CONST_ASSIGNED is
 * clear; a boolean constant keeps its value in CONST_BOOL_VALUE. */
constexpr unsigned int CONST_ASSIGNED = 0x1;
constexpr unsigned int CONST_BOOL_VALUE = 0x2;

/* Value of the filler words that keep later fields on 8-byte boundaries;
 * nothing reads them. */
constexpr int INSTANCE_FILLER = INT_MAX;

/* ---- Nodes with children of their own ---- */

/* MODEL_INST; allocated with one child pointer per child of the type's
 * ChildList after the record (ModelChildPtrs). */
struct ModelInstance {
  enum InstanceKind t;          /* MODEL_INST */
  struct PendingEntry *pending; /* pending-list node while statements wait, else NULL */
  InterfacePtr interface_ptr;   /* front-end/solver slot; NULL at creation */
  gl_list_t parents;            /* parent instances, sorted by address */
  gl_list_t whens;              /* WHENs referring to this model, or NULL */
  struct TypeDescription *desc; /* the type; one reference held */
  struct Instance *alike_ptr;   /* next member of the ARE_ALIKE clique ring */
  struct BitList *executed;     /* one bit per statement of the type: still to do */
  int visit;                    /* number of the last walk that reached the node */
  int tmp_num;                  /* scratch number of walkers, copiers, writers */
  unsigned int flags;           /* instance flag word (MODEL_IN_WHEN) */
  unsigned int anon_flags;      /* anonymous-type classification marks */
};

/* ARRAY_INT_INST and ARRAY_ENUM_INST: one subscript level. */
struct ArrayInstance {
  enum InstanceKind t;          /* ARRAY_INT_INST or ARRAY_ENUM_INST */
  struct PendingEntry *pending; /* pending-list node while statements wait, else NULL */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  struct TypeDescription *desc; /* the array type; one reference held */
  gl_list_t parents;            /* parent instances, sorted by address */
  gl_list_t children;           /* ArrayChild records; NULL until expanded */
  int level;                    /* subscript position, 0 for the first */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
};

/* SIM_INST: the top of one instance tree. */
struct SimInstance {
  enum InstanceKind t;          /* SIM_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  struct TypeDescription *desc; /* type of the root; one reference held */
  Symbol name;                  /* simulation name */
  struct ExtVarTable *extvars;  /* external-relation table, NULL until moved in */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  struct Instance *root;        /* the single child: the simulation's model */
};

/* DUMMY_INST: the shared placeholder of unselected SELECT parts. */
struct DummyInstance {
  enum InstanceKind t;          /* DUMMY_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  struct TypeDescription *desc; /* the dummy type; one reference held */
  int visit;                    /* last walk that reached the node */
  int ref_count;                /* number of places that refer to it */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
};

/* ---- Atoms ----
 * Each atom record is followed in its allocation by its child pointers
 * (AtomChildPtrSlots of them) and then its child records. The first eight
 * fields are the common atom head, at the same offsets in every atom. */

struct CommonAtomInstance {
  enum InstanceKind t;          /* one of the five atom kinds */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  gl_list_t parents;            /* parent instances, sorted by address */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the atom type; one reference held */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
};

struct RealAtomInstance {
  enum InstanceKind t;          /* REAL_ATOM_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  gl_list_t parents;            /* parent instances, sorted by address */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the atom type; one reference held */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  double value;                 /* current value */
  const Dimensions *dimen;      /* dimensions of the value */
  gl_list_t relations;          /* relations using this variable, or NULL */
  unsigned int assigned;        /* times the value was set; nonzero: assigned */
  int depth;                    /* tree depth of the last set, -1 for a default */
};

struct IntegerAtomInstance {
  enum InstanceKind t;          /* INTEGER_ATOM_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  gl_list_t parents;            /* parent instances, sorted by address */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the atom type; one reference held */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  unsigned int assigned;        /* times the value was set */
  gl_list_t whens;              /* WHENs switching on this atom, or NULL */
  int depth;                    /* tree depth of the last set, -1 for a default */
  int value;                    /* current value */
};

struct BooleanAtomInstance {
  enum InstanceKind t;          /* BOOLEAN_ATOM_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  gl_list_t parents;            /* parent instances, sorted by address */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the atom type; one reference held */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  gl_list_t logrelations;       /* logical relations using this atom, or NULL */
  gl_list_t whens;              /* WHENs switching on this atom, or NULL */
  unsigned int assigned;        /* times the value was set */
  int depth;                    /* tree depth of the last set, -1 for a default */
  int value;                    /* 0 or 1 */
  int padding;                  /* filler, INSTANCE_FILLER */
};

struct SymbolAtomInstance {
  enum InstanceKind t;          /* SYMBOL_ATOM_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  gl_list_t parents;            /* parent instances, sorted by address */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the atom type; one reference held */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  gl_list_t whens;              /* WHENs switching on this atom, or NULL */
  Symbol value;                 /* NULL while unassigned */
};

struct SetAtomInstance {
  enum InstanceKind t;          /* SET_ATOM_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  gl_list_t parents;            /* parent instances, sorted by address */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the atom type; one reference held */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  int int_set;                  /* 1 a set of integers, 0 of symbols */
  struct SetInstValue *list;    /* the value, NULL while unassigned; owned */
};

/* ---- Constants (no children) ---- */

struct RealConstantInstance {
  enum InstanceKind t;          /* REAL_CONSTANT_INST */
  unsigned int vflag;           /* CONST_ASSIGNED */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  double value;                 /* the value */
  gl_list_t parents;            /* parent instances, sorted by address */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the constant type; one reference held */
  const Dimensions *dimen;      /* dimensions of the value */
};

struct BooleanConstantInstance {
  enum InstanceKind t;          /* BOOLEAN_CONSTANT_INST */
  unsigned int vflag;           /* CONST_ASSIGNED, CONST_BOOL_VALUE */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  gl_list_t parents;            /* parent instances, sorted by address */
  gl_list_t whens;              /* WHENs switching on this constant, or NULL */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the constant type; one reference held */
};

struct IntegerConstantInstance {
  enum InstanceKind t;          /* INTEGER_CONSTANT_INST */
  unsigned int vflag;           /* CONST_ASSIGNED */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  int value;                    /* the value */
  gl_list_t parents;            /* parent instances, sorted by address */
  gl_list_t whens;              /* WHENs switching on this constant, or NULL */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the constant type; one reference held */
};

struct SymbolConstantInstance {
  enum InstanceKind t;          /* SYMBOL_CONSTANT_INST */
  unsigned int vflag;           /* CONST_ASSIGNED */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  gl_list_t parents;            /* parent instances, sorted by address */
  gl_list_t whens;              /* WHENs switching on this constant, or NULL */
  struct Instance *alike_ptr;   /* clique ring */
  struct TypeDescription *desc; /* the constant type; one reference held */
  Symbol value;                 /* NULL while unassigned */
};

/* ---- Relations, logical relations, WHENs ----
 * Relations and logical relations are followed by child pointers and child
 * records as atoms are. */

struct RelationInstance {
  enum InstanceKind t;          /* REL_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  struct Instance *parent[2];   /* first and second parent, NULL when absent */
  struct TypeDescription *desc; /* the relation type; one reference held */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  unsigned int flags;           /* RELN_IN_CONDITIONAL, RELN_IN_WHEN */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  int form;             /* ExprKind of the form: e_token, e_glassbox, e_blackbox */
  struct Relation *ptr; /* the relation, NULL until set; owned */
  gl_list_t whens;      /* WHENs referring to it, or NULL */
  gl_list_t logrels;    /* logical relations using it in SATISFIED, or NULL */
};

struct LogRelInstance {
  enum InstanceKind t;          /* LREL_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  struct Instance *parent[2];   /* first and second parent */
  struct TypeDescription *desc; /* the logical-relation type; one reference held */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  struct LogRelation *ptr;      /* the logical relation, NULL until set; owned */
  gl_list_t whens;              /* WHENs referring to it, or NULL */
  gl_list_t logrels;            /* logical relations using it in SATISFIED, or NULL */
  unsigned int flags;           /* LRELN_IN_CONDITIONAL, LRELN_IN_WHEN */
  unsigned int anon_flags;      /* anonymous-type classification marks */
  int padding;                  /* filler, INSTANCE_FILLER */
};

struct WhenInstance {
  enum InstanceKind t;          /* WHEN_INST */
  InterfacePtr interface_ptr;   /* front-end/solver slot */
  struct Instance *parent[2];   /* first and second parent */
  gl_list_t whens;              /* enclosing WHENs whose cases refer to this one */
  gl_list_t cases;              /* WhenCase records */
  gl_list_t bvar;               /* instances the WHEN switches on */
  struct TypeDescription *desc; /* the WHEN type; one reference held */
  int visit;                    /* last walk that reached the node */
  int tmp_num;                  /* scratch number */
  unsigned int anon_flags;      /* anonymous-type classification marks */
};

/* ---- Fundamental child records ----
 * Laid out inside their owner's allocation. parent_offset is the distance
 * in bytes from the owner's start to the record (0: no owner); it survives a
 * byte copy of the whole owner. */

struct RealInstance {
  enum InstanceKind t;     /* REAL_INST */
  unsigned int assigned;   /* times the value was set */
  int parent_offset;       /* bytes back to the owner, 0 for none */
  const Dimensions *dimen; /* wild until set */
  double value;            /* current value */
  int depth;               /* tree depth of the last set, -1 for a default */
  int padding;             /* filler, INSTANCE_FILLER */
};

struct IntegerInstance {
  enum InstanceKind t;   /* INTEGER_INST */
  unsigned int assigned; /* times the value was set */
  int parent_offset;     /* bytes back to the owner */
  int value;             /* current value */
  int depth;             /* tree depth of the last set */
  int padding;           /* filler, INSTANCE_FILLER */
};

struct BooleanInstance {
  enum InstanceKind t;   /* BOOLEAN_INST */
  unsigned int assigned; /* times the value was set */
  int parent_offset;     /* bytes back to the owner */
  int value;             /* 0 or 1 */
  int depth;             /* tree depth of the last set, -1 for a default */
  int padding;           /* filler, INSTANCE_FILLER */
};

struct SetInstance {
  enum InstanceKind t;       /* SET_INST */
  int int_set;               /* 1 a set of integers, 0 of symbols */
  int parent_offset;         /* bytes back to the owner */
  struct SetInstValue *list; /* the value, NULL while unassigned; owned */
};

struct SymbolInstance {
  enum InstanceKind t; /* SYMBOL_INST */
  int padding;         /* filler */
  int parent_offset;   /* bytes back to the owner */
  Symbol value;        /* NULL while unassigned */
};

/* How a parent names one of its children; passed by value. */
enum NamePartKind : int {
  IntArrayIndex = 0, /* integer subscript */
  StrArrayIndex = 1, /* symbol subscript */
  StrName = 2        /* identifier */
};
struct InstanceNamePart {
  enum NamePartKind t; /* which of the three */
  union {
    long index;  /* IntArrayIndex */
    Symbol name; /* StrArrayIndex, StrName */
  } u;
};

/* ---- Layout facts other code relies on ---- */

static_assert(offsetof(struct Instance, t) == 0, "the kind opens every node");
/* Models and arrays share the pending entry and interface slots. */
static_assert(offsetof(struct ModelInstance, pending) ==
              offsetof(struct ArrayInstance, pending));
static_assert(offsetof(struct ModelInstance, interface_ptr) ==
              offsetof(struct ArrayInstance, interface_ptr));
/* The common atom head sits at the same offsets in every atom record. */
#define TLM_SAME_ATOM_HEAD(A)                                                         \
  static_assert(offsetof(A, interface_ptr) ==                                         \
                offsetof(CommonAtomInstance, interface_ptr));                         \
  static_assert(offsetof(A, parents) == offsetof(CommonAtomInstance, parents));       \
  static_assert(offsetof(A, alike_ptr) == offsetof(CommonAtomInstance, alike_ptr));   \
  static_assert(offsetof(A, desc) == offsetof(CommonAtomInstance, desc));             \
  static_assert(offsetof(A, visit) == offsetof(CommonAtomInstance, visit));           \
  static_assert(offsetof(A, tmp_num) == offsetof(CommonAtomInstance, tmp_num));       \
  static_assert(offsetof(A, anon_flags) == offsetof(CommonAtomInstance, anon_flags)); \
  static_assert(sizeof(A) % 8 == 0, "child pointers follow on an 8-byte boundary");
TLM_SAME_ATOM_HEAD(RealAtomInstance)
TLM_SAME_ATOM_HEAD(IntegerAtomInstance)
TLM_SAME_ATOM_HEAD(BooleanAtomInstance)
TLM_SAME_ATOM_HEAD(SymbolAtomInstance)
TLM_SAME_ATOM_HEAD(SetAtomInstance)
#undef TLM_SAME_ATOM_HEAD
/* The constants share their first six fields. */
#define TLM_SAME_CONSTANT_HEAD(C)                                                 \
  static_assert(offsetof(C, vflag) == offsetof(RealConstantInstance, vflag));     \
  static_assert(offsetof(C, visit) == offsetof(RealConstantInstance, visit));     \
  static_assert(offsetof(C, tmp_num) == offsetof(RealConstantInstance, tmp_num)); \
  static_assert(offsetof(C, interface_ptr) ==                                     \
                offsetof(RealConstantInstance, interface_ptr));                   \
  static_assert(offsetof(C, anon_flags) == offsetof(RealConstantInstance, anon_flags));
TLM_SAME_CONSTANT_HEAD(BooleanConstantInstance)
TLM_SAME_CONSTANT_HEAD(IntegerConstantInstance)
TLM_SAME_CONSTANT_HEAD(SymbolConstantInstance)
#undef TLM_SAME_CONSTANT_HEAD
/* Relations, logical relations and WHENs share the interface and parent
 * slots; relations and logical relations also the type, visit and scratch
 * fields. */
static_assert(offsetof(RelationInstance, interface_ptr) ==
              offsetof(LogRelInstance, interface_ptr));
static_assert(offsetof(RelationInstance, interface_ptr) ==
              offsetof(WhenInstance, interface_ptr));
static_assert(offsetof(RelationInstance, parent) == offsetof(LogRelInstance, parent));
static_assert(offsetof(RelationInstance, parent) == offsetof(WhenInstance, parent));
static_assert(offsetof(RelationInstance, desc) == offsetof(LogRelInstance, desc));
static_assert(offsetof(RelationInstance, visit) == offsetof(LogRelInstance, visit));
static_assert(offsetof(RelationInstance, tmp_num) == offsetof(LogRelInstance, tmp_num));
static_assert(sizeof(RelationInstance) % 8 == 0 && sizeof(LogRelInstance) % 8 == 0);
static_assert(sizeof(ModelInstance) % 8 == 0, "model child pointers follow the record");
/* Every fundamental record finds its owner through the same field. */
static_assert(offsetof(RealInstance, parent_offset) ==
              offsetof(IntegerInstance, parent_offset));
static_assert(offsetof(RealInstance, parent_offset) ==
              offsetof(BooleanInstance, parent_offset));
static_assert(offsetof(RealInstance, parent_offset) ==
              offsetof(SetInstance, parent_offset));
static_assert(offsetof(RealInstance, parent_offset) ==
              offsetof(SymbolInstance, parent_offset));
/* Child records keep each other on 8-byte boundaries; a boolean record is
 * the size of an integer one and a symbol record the size of a set one. */
static_assert(sizeof(RealInstance) % 8 == 0 && sizeof(IntegerInstance) % 8 == 0 &&
              sizeof(SetInstance) % 8 == 0);
static_assert(sizeof(BooleanInstance) == sizeof(IntegerInstance));
static_assert(sizeof(SymbolInstance) == sizeof(SetInstance));

/* ---- Block arithmetic of nodes with fundamental children ---- */

/* Pointer slots for n children: n rounded up to an even number, so that the
 * child records start on an 8-byte boundary whatever the pointer size. */
inline unsigned long AtomChildPtrSlots(unsigned long n) { return n + (n & 1UL); }

/* Where the child pointers of an atom, relation or logical relation start:
 * right after its record of recsize bytes. */
inline struct Instance **ChildPtrsAfter(void *node, size_t recsize) {
  return reinterpret_cast<struct Instance **>(static_cast<char *>(node) + recsize);
}
/* Where its child records start: after the even number of pointer slots. */
inline char *ChildRecordsAfter(void *node, size_t recsize, unsigned long n) {
  return static_cast<char *>(node) + recsize +
         AtomChildPtrSlots(n) * sizeof(struct Instance *);
}

/* The child pointers of a model (one per child of its type's ChildList). */
inline struct Instance **ModelChildPtrs(struct ModelInstance *m) {
  return reinterpret_cast<struct Instance **>(m + 1);
}

/* The owner of a fundamental child record, or NULL when its parent offset
 * is 0. The child's kind is not checked. */
inline struct Instance *FundamentalOwner(struct Instance *child) {
  int off = reinterpret_cast<struct RealInstance *>(child)->parent_offset;
  if (off == 0) return nullptr;
  return reinterpret_cast<struct Instance *>(reinterpret_cast<char *>(child) - off);
}

#endif
