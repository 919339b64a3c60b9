/* Type descriptions: the finished, shareable, reference-counted description
 * of one type (ATOM, CONSTANT, MODEL, array, PATCH, relation, logical
 * relation, WHEN, dummy), with constructors, release, refinement queries,
 * the equivalence test, index types and the base-type names. Owns the
 * parse-id counter, the shared array descriptions and the two shared index
 * types. */
#ifndef TLM_COMPILER_TYPEDESC_H
#define TLM_COMPILER_TYPEDESC_H

#include <cstdint>
#include <cstdio>

#include "compiler/childdesc.h"
#include "compiler/dimen.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct ChildList;
struct Module;
struct Set;
struct Statement;
struct StatementList;

/* Kind bits and the kinds made of them. */
enum type_kind : uint32_t {
  TK_REAL = 0x1,      /* real valued */
  TK_INT = 0x2,       /* integer valued */
  TK_BOOL = 0x4,      /* boolean valued */
  TK_SYM = 0x8,       /* symbol valued */
  TK_SET = 0x10,      /* set valued */
  TK_ATOM = 0x20,     /* ATOM */
  TK_CONSTANT = 0x40, /* CONSTANT */
  TK_COMPOUND = 0x80, /* has parts */
  TK_MODEL = 0x100,   /* MODEL */
  TK_ARRAY = 0x200,   /* array */
  TK_PATCH = 0x400,   /* PATCH */
  TK_REL = 0x1000,    /* relation */
  TK_LOGREL = 0x2000, /* logical relation */
  TK_WHEN = 0x4000,   /* WHEN */
  TK_EQN = 0x8000,    /* relation-like */
  TK_DUMMY = 0x10000, /* dummy */

  real_type = 0x21,
  integer_type = 0x22,
  boolean_type = 0x24,
  symbol_type = 0x28,
  set_type = 0x30,
  real_constant_type = 0x41,
  integer_constant_type = 0x42,
  boolean_constant_type = 0x44,
  symbol_constant_type = 0x48,
  model_type = 0x180,
  array_type = 0x280,
  patch_type = 0x480,
  relation_type = 0x9000,
  logrel_type = 0xA000,
  when_type = 0xC000,
  dummy_type = 0x10000
};

/* Type flag bits. */
constexpr unsigned short TYPEHASDEFAULTS = 0x1; /* the body holds default assignments */
constexpr unsigned short TYPEHASPARAMETERS =
    0x2;                                   /* the type or a part of it takes parameters */
constexpr unsigned short TYPESHOW = 0x100; /* instances are shown when browsing */

/* Kind word a released description is stamped with before it is freed. */
constexpr uint32_t TYPEDESC_RELEASED = 0xFFFE0800u;

/* One subscript level of an array type. */
struct IndexType {
  struct Set *set; /* the subscript's Set list, or NULL; owned */
  Symbol sptr;     /* the set written as text, or NULL */
  int int_index;   /* 1 integer subscripts, 0 symbol subscripts */
};

/* A default or constant value; which member is used follows the kind. */
union TypeValue {
  double real;   /* real atoms and constants */
  int integer;   /* integer atoms and constants; boolean ones (0 or 1) */
  Symbol symbol; /* symbol atoms and constants */
};

struct TypeDescription {
  Symbol name;                     /* type name */
  enum type_kind t;                /* kind word */
  short universal;                 /* nonzero: one instance serves every use */
  unsigned short flags;            /* TYPEHASDEFAULTS, TYPEHASPARAMETERS, TYPESHOW */
  struct TypeDescription *refines; /* parent (a PATCH: patched type); one reference */
  struct Module *mod;              /* defining module; NULL for built-ins */
  struct ChildList *children;      /* child list or NULL; owned */
  gl_list_t methods;               /* Procedures sorted by name, or NULL; owned */
  struct StatementList *stats;     /* statements or NULL; one reference held */
  gl_list_t refiners; /* direct refinements by CmpTypeDescs, or NULL; no references */
  uint32_t ref_count; /* holders */
  int32_t parse_id;   /* creation serial, from 1; negated on release */
  /* The parts of each kind. They are kept apart rather than overlaid, so
   * that a description is never read through another kind's fields; the
   * parts of other kinds stay zero. */
  struct {
    struct {
      struct StatementList *plist;    /* parameter list; one reference held */
      struct StatementList *absorbed; /* parameters a refinement fixed; one reference */
      struct StatementList *rlist;    /* argument assignments written with REFINES */
      struct StatementList *wlist;    /* WHERE list; one reference held */
      int argcount;                   /* CountModelArguments of plist; 0 for PATCH */
    } modarg;                         /* model_type (zero for patch_type) */
    struct {
      unsigned int byte_length;    /* bytes of one instance with its children */
      struct ChildDesc *childinfo; /* child defaults in child-list order; owned */
      int defaulted;               /* 1 when the type gives a default value */
      union TypeValue defval;      /* the default (set atoms and relations: none) */
      const Dimensions *dimp;      /* dimensions (atoms); NULL for relations */
    } atom;                        /* atom kinds, relation_type, logrel_type */
    struct {
      unsigned int byte_length; /* bytes of one instance */
      union TypeValue value;    /* the value */
      int defaulted;            /* 1 when the type gives the value */
      const Dimensions *dimp;   /* real constants only, else NULL */
    } constant;                 /* constant kinds */
    struct {
      gl_list_t indices;            /* IndexTypes, outermost first; owned */
      struct TypeDescription *desc; /* element type; one reference held */
      int isintset;                 /* elements are sets of integers */
      int isrelation;               /* elements are relations */
      int islogrel;                 /* elements are logical relations */
      int iswhen;                   /* elements are WHENs */
    } array;                        /* array_type */
  } u;
};

/* ---- Base-type names ---- */

/* Interns the 17 base-type names (compiler start-up, after the symbol
 * table); calling it again interns them again, which after a new symbol
 * table makes the stored names valid again. */
void DefineBaseTypeNames(void);
/* The interned base-type name of a kind ("EXTERNAL_MODEL" for any value
 * that is not one of the kinds); NULL before DefineBaseTypeNames. */
Symbol BaseTypeName(uint32_t kind);

/* ---- Constructors ----
 * Each returns a new description with reference count 1, a fresh parse id
 * and no refiners (NULL only when memory runs out). The description takes
 * over what it is given (child list, METHOD list, ChildDesc array, index
 * list, and the caller's reference of each StatementList); a given parent or
 * element type gains one reference. MODEL, atom and constant descriptions
 * with a parent are entered in the parent's refiners list; MODEL and atom
 * constructors stamp their unowned METHODs with the new parse id
 * (SetProcedureParseIds). */

struct TypeDescription *CreateModelTypeDesc(
    Symbol name, struct TypeDescription *refines, struct Module *mod,
    struct ChildList *children, gl_list_t methods, struct StatementList *stats,
    int universal, struct StatementList *parameters, struct StatementList *reductions,
    struct StatementList *absorbed, struct StatementList *wheres);

/* A kind that is not an atom kind draws "CreateAtomTypeDesc called with
 * unexpected type for %s\n"; the description is still made, without a
 * default value. A boolean default is stored as 0 or 1. */
struct TypeDescription *CreateAtomTypeDesc(
    Symbol name, enum type_kind t, struct TypeDescription *refines, struct Module *mod,
    struct ChildList *children, gl_list_t methods, struct StatementList *stats,
    unsigned int byte_length, struct ChildDesc *childinfo, int defaulted, double rval,
    const Dimensions *dim, int universal, int ival, Symbol sval);

/* Statements: a new empty list; no METHODs. A kind that is not a constant
 * kind ends the program (a caller's bug). Dimensions kept for real
 * constants only. */
struct TypeDescription *CreateConstantTypeDesc(Symbol name, enum type_kind t,
                                               struct TypeDescription *refines,
                                               struct Module *mod,
                                               unsigned int byte_length, int defaulted,
                                               double rval, const Dimensions *dim,
                                               int ival, Symbol sval, int universal);

/* relation_type named "relation" and logrel_type named "logic_relation";
 * no parent. */
struct TypeDescription *CreateRelationTypeDesc(
    struct Module *mod, struct ChildList *children, gl_list_t methods,
    struct StatementList *stats, unsigned int byte_length, struct ChildDesc *childinfo);
struct TypeDescription *CreateLogRelTypeDesc(
    struct Module *mod, struct ChildList *children, gl_list_t methods,
    struct StatementList *stats, unsigned int byte_length, struct ChildDesc *childinfo);
/* when_type named "when"; no parent. */
struct TypeDescription *CreateWhenTypeDesc(struct Module *mod, gl_list_t methods,
                                           struct StatementList *stats);
/* patch_type whose parent is the patched type (not entered in its refiners);
 * argument count 0. */
struct TypeDescription *CreatePatchTypeDesc(Symbol name, struct TypeDescription *patched,
                                            struct Module *mod, gl_list_t methods,
                                            struct StatementList *stats);
/* dummy_type: no module, no parent, a new empty statement list, universal 1. */
struct TypeDescription *CreateDummyTypeDesc(Symbol name);

/* The shared array description for (module, element type, the four flags as
 * truth values, equal index list): an existing one gains a reference and the
 * given index list is destroyed; otherwise a new one named "array_%lu" is
 * made, taking over the list. Never entered in the type library. */
struct TypeDescription *CreateArrayTypeDesc(struct Module *mod,
                                            struct TypeDescription *desc, int isintset,
                                            int isrel, int islog, int iswhen,
                                            gl_list_t indices);

/* ---- Index types ---- */

/* A new IndexType taking over set, with the set's text interned (NULL set:
 * no text). The caller frees it with DestroyIndexType. */
struct IndexType *CreateIndexType(struct Set *set, int int_index);
/* One of the two shared index types without set (integer or symbol); never
 * freed. */
struct IndexType *DummyIndexType(int int_index);
/* Frees an index type with its set list; the shared ones and NULL are
 * ignored. */
void DestroyIndexType(struct IndexType *ind);
/* 1 when both lists are as long and each pair is the same record or two
 * records with the same is-int value and the same set text (both present). */
int IndexTypeListsEqual(gl_list_t a, gl_list_t b);
inline struct Set *GetIndexSet(const struct IndexType *i) { return i->set; }
inline Symbol GetIndexSetStr(const struct IndexType *i) { return i->sptr; }
inline int GetIndexType(const struct IndexType *i) { return i->int_index; }

/* ---- References ---- */

/* Adds one reference and returns d. */
struct TypeDescription *CopyTypeDesc(struct TypeDescription *d);
/* Drops one reference; the last one releases the description (its parent
 * reference, refiner link, child list, statements, METHODs and kind-specific
 * parts). NULL is ignored. */
void DeleteTypeDesc(struct TypeDescription *d);
/* For a description just made and not kept: "New type definition %s with
 * unexpectedly high ref_count\n" when other holders exist, then
 * DeleteTypeDesc. */
void DeleteNewTypeDesc(struct TypeDescription *d);

/* ---- Refiners ---- */

/* Order of refiners lists: 0 for the same record, else CmpSymbols of the
 * names, else -1 when a's parse id is lower or equal, else 1. */
int CmpTypeDescs(const void *a, const void *b);
/* Enters child in parent's refiners list at its sorted place (the list made
 * on first use). A missing argument ends the program. */
void AddTypeRefiner(struct TypeDescription *parent, struct TypeDescription *child);
/* Removes child from parent's refiners list; absent: "Attempt to unlink
 * corrupted type descriptions" on the error stream. */
void RemoveTypeRefiner(struct TypeDescription *parent, struct TypeDescription *child);

/* ---- Queries ---- */

/* Of two descriptions of one kind where one descends from the other (or they
 * are the same), the more refined; NULL otherwise or when either is NULL. */
const struct TypeDescription *MoreRefined(const struct TypeDescription *a,
                                          const struct TypeDescription *b);
/* The most refined description that both are or descend from; NULL when
 * either is NULL, the kinds differ or the roots differ. */
const struct TypeDescription *GreatestCommonAncestor(const struct TypeDescription *a,
                                                     const struct TypeDescription *b);
/* A new list (the caller destroys it) of the ancestors' names, nearest
 * first; NULL when memory runs out. */
gl_list_t GetAncestorNames(const struct TypeDescription *d);
/* 1 when the two describe the same type (the test that decides whether a
 * re-read definition changed); distinct array, PATCH, WHEN and dummy
 * descriptions never are. */
int TypesAreEquivalent(const struct TypeDescription *a, const struct TypeDescription *b);
/* The library type an IS_A, IS_REFINED_TO or WILLBE names (through
 * g_stat_find_type_hook; NULL until the type library sets it); NULL for a
 * statement naming no type or "set". Procedural kinds draw "GetStatTypeDesc
 * called with unknown stat type\n"; other kinds give NULL silently. */
const struct TypeDescription *GetStatTypeDesc(const struct Statement *s);
/* TYPEHASDEFAULTS when a top-level statement of the list is an ASSIGNMENT,
 * else 0. */
unsigned short TypeHasDefaultStatements(const struct StatementList *stats);
/* TYPEHASPARAMETERS when the parameter list is not empty or a part
 * declared in the statements (FOR bodies and SELECT cases included) has a
 * type with TYPEHASPARAMETERS, else 0. */
unsigned short TypeHasParameterizedParts(const struct StatementList *stats,
                                         const struct StatementList *parameters);
/* Statements of the parameter list, plus for each WILLBE the number of its
 * names minus one. */
int CountModelArguments(const struct StatementList *parameters);

/* Sets TYPESHOW when on is nonzero, else clears it. */
void SetTypeShowBit(struct TypeDescription *d, int on);
inline int TypeShow(const struct TypeDescription *d) {
  return (d->flags & TYPESHOW) != 0;
}

/* Explains on the error stream why two same-named types do not conform;
 * nothing when the kinds differ. */
void WriteTypeVersionConflict(const struct TypeDescription *a,
                              const struct TypeDescription *b);
/* Writes the counter and the shared array descriptions on the stream, each
 * as the type writer writes it (WriteDefinition), newest first. */
void WriteArrayTypeDescs(FILE *stream);

/* ---- Read accessors ---- */

inline Symbol GetName(const struct TypeDescription *d) { return d->name; }
inline enum type_kind GetBaseType(const struct TypeDescription *d) { return d->t; }
inline int GetUniversalFlag(const struct TypeDescription *d) { return d->universal; }
inline unsigned short GetTypeFlags(const struct TypeDescription *d) { return d->flags; }
inline int TypeHasDefaults(const struct TypeDescription *d) {
  return (d->flags & TYPEHASDEFAULTS) != 0;
}
inline int TypeHasParameters(const struct TypeDescription *d) {
  return (d->flags & TYPEHASPARAMETERS) != 0;
}
inline struct TypeDescription *GetRefinement(const struct TypeDescription *d) {
  return d->refines;
}
inline struct Module *GetModule(const struct TypeDescription *d) { return d->mod; }
inline struct ChildList *GetChildList(const struct TypeDescription *d) {
  return d->children;
}
inline gl_list_t GetInitializationList(const struct TypeDescription *d) {
  return d->methods;
}
inline struct StatementList *GetStatementList(const struct TypeDescription *d) {
  return d->stats;
}
inline gl_list_t GetRefiners(const struct TypeDescription *d) { return d->refiners; }
inline unsigned long GetRefCount(const struct TypeDescription *d) { return d->ref_count; }
inline long GetParseId(const struct TypeDescription *d) { return d->parse_id; }

/* Kind predicates. */
inline int BaseTypeIsAtomic(const struct TypeDescription *d) {
  return (d->t & TK_ATOM) != 0;
}
inline int BaseTypeIsConstant(const struct TypeDescription *d) {
  return d->t == real_constant_type || d->t == integer_constant_type ||
         d->t == boolean_constant_type || d->t == symbol_constant_type;
}
inline int BaseTypeIsEquation(const struct TypeDescription *d) {
  return (d->t & TK_EQN) != 0;
}

/* MODEL parts; the argument count is 0 for every other kind (PATCH
 * included). The lists are NULL for every other kind. */
struct StatementList *GetModelParameterList(const struct TypeDescription *d);
struct StatementList *GetModelAbsorbedParameters(const struct TypeDescription *d);
struct StatementList *GetModelParameterReductions(const struct TypeDescription *d);
struct StatementList *GetModelParameterWheres(const struct TypeDescription *d);
int GetModelParameterCount(const struct TypeDescription *d);

/* Atoms, constants, relations and logical relations: bytes of one
 * instance (0 for other kinds). */
unsigned int GetByteSize(const struct TypeDescription *d);
/* Atoms, relations and logical relations: the ChildDesc array (NULL for
 * other kinds). */
struct ChildDesc *GetChildDesc(const struct TypeDescription *d);

/* Atom defaults (the kind is not checked). */
inline int AtomDefaulted(const struct TypeDescription *d) { return d->u.atom.defaulted; }
inline long GetIntDefault(const struct TypeDescription *d) {
  return d->u.atom.defval.integer;
}
inline Symbol GetSymDefault(const struct TypeDescription *d) {
  return d->u.atom.defval.symbol;
}
/* Guarded accessors: file and line name the caller (a fixed tag) in the
 * message written when the kind is wrong. */
double GetRealDefault(const struct TypeDescription *d, const char *file, int line);
int GetBoolDefault(const struct TypeDescription *d, const char *file, int line);
/* Dimensions of an atom kind / of a constant kind; the wild dimensions after
 * the message for any other kind. */
const Dimensions *GetRealDimens(const struct TypeDescription *d, const char *file,
                                int line);
const Dimensions *GetConstDimens(const struct TypeDescription *d, const char *file,
                                 int line);

/* Constant values (the kind is not checked). */
inline int ConstantDefaulted(const struct TypeDescription *d) {
  return d->u.constant.defaulted;
}
inline double GetConstantDefReal(const struct TypeDescription *d) {
  return d->u.constant.value.real;
}
inline long GetConstantDefInteger(const struct TypeDescription *d) {
  return d->u.constant.value.integer;
}
inline int GetConstantDefBoolean(const struct TypeDescription *d) {
  return d->u.constant.value.integer;
}
inline Symbol GetConstantDefSymbol(const struct TypeDescription *d) {
  return d->u.constant.value.symbol;
}

/* Arrays (the kind is not checked). */
inline struct TypeDescription *GetArrayBaseType(const struct TypeDescription *d) {
  return d->u.array.desc;
}
inline gl_list_t GetArrayIndexList(const struct TypeDescription *d) {
  return d->u.array.indices;
}
inline int GetArrayBaseIsInt(const struct TypeDescription *d) {
  return d->u.array.isintset;
}
inline int GetArrayBaseIsRelation(const struct TypeDescription *d) {
  return d->u.array.isrelation;
}
inline int GetArrayBaseIsLogRel(const struct TypeDescription *d) {
  return d->u.array.islogrel;
}
inline int GetArrayBaseIsWhen(const struct TypeDescription *d) {
  return d->u.array.iswhen;
}

#endif
