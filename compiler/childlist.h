/* Child lists: the parts a type declares, sorted and hashed by name, each
 * with its expected type, declaring statement, flags, origin and array depth;
 * the byte sizes of atom, constant and relation instances with their
 * fundamental children; and the child-detail writers. A child list owns its
 * copies of the entries and one reference to each entry's type. */
#ifndef TLM_COMPILER_CHILDLIST_H
#define TLM_COMPILER_CHILDLIST_H

#include <cstdio>

#include "compiler/childdesc.h"
#include "compiler/instance_enum.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct Name;
struct Statement;
struct TypeDescription;

/* Child flag bits. */
constexpr unsigned int child_visible = 0x1;   /* shown when browsing */
constexpr unsigned int child_supported = 0x2; /* a supported attribute */
constexpr unsigned int child_passed = 0x4;    /* passed as an argument */

/* How a child was declared. */
enum ChildOrigin : unsigned short {
  child_origin_none = 0,
  child_alias = 1,               /* ALIASES */
  child_aliasarray = 2,          /* ALIASES/IS_A (array of aliases) */
  child_isa = 3,                 /* IS_A */
  child_willbe = 4,              /* WILL_BE */
  child_received_alias = 5,      /* 1, received through the parameter list */
  child_received_aliasarray = 6, /* 2, received */
  child_received_isa = 7,        /* 3, received */
  child_received_willbe = 8      /* 4, received */
};

/* A child as the type-definition code collects it (the child table links
 * these through prev and next) and hands it to CreateChildList. */
struct ChildEntry {
  Symbol name;                  /* child name without subscripts */
  struct TypeDescription *type; /* type guessed for the child, or NULL while unknown */
  struct Statement *statement;  /* declaring statement; not owned */
  unsigned int flags;           /* child_visible, child_supported, child_passed */
  short depth; /* subscripts to reach an object of the type; <0 unresolved alias */
  unsigned short origin;   /* ChildOrigin */
  struct ChildEntry *prev; /* child table links; unused by child lists */
  struct ChildEntry *next;
};

/* Order of child entries: CmpSymbols of the names. */
int CmpChildEntries(const void *a, const void *b);

struct ChildList;

/* A new child list from a list of ChildEntry pointers, or NULL (nothing
 * made) when an entry has no type or memory runs out. The entries list is
 * sorted by name in place first unless it is marked sorted. Each entry is
 * copied (its type gains a reference; a negative depth becomes 0, an origin
 * outside 1..8 becomes 0). The caller keeps its entries and list. */
struct ChildList *CreateChildList(gl_list_t entries);
/* Releases each child's type and frees the list; NULL is ignored. */
void DestroyChildList(struct ChildList *cl);

/* Positional accessors; 1 <= i <= length is not tested. */
unsigned long ChildListLength(const struct ChildList *cl); /* 0 for NULL */
Symbol ChildListName(const struct ChildList *cl, unsigned long i);
struct TypeDescription *ChildListTypeDesc(const struct ChildList *cl, unsigned long i);
struct Statement *ChildListStatement(const struct ChildList *cl, unsigned long i);
unsigned int ChildListFlags(const struct ChildList *cl, unsigned long i);
unsigned int ChildListOrigin(const struct ChildList *cl, unsigned long i);
int ChildListArrayDepth(const struct ChildList *cl, unsigned long i);
/* 1 when the origin is 1, 2, 5 or 6. */
int ChildListIsAlias(const struct ChildList *cl, unsigned long i);
/* 1 when the origin is 5..8. */
int ChildListIsReceived(const struct ChildList *cl, unsigned long i);
/* For bit child_visible, child_supported or child_passed: sets it when value
 * is 1, clears it for any other value; other bits are ignored. */
void ChildListSetFlag(struct ChildList *cl, unsigned long i, unsigned int bit, int value);
/* Position of the child named by that very Symbol, 0 when absent. */
unsigned long ChildListPos(const struct ChildList *cl, Symbol name);

/* Three-way comparison of two child lists (0 when they hold the same
 * children). Unless a and b are the same list, *first_diff gets the position
 * where the comparison stopped (n + 1 when the shorter list's n entries are
 * equal, 0 for equal lists). */
int CompareChildLists(const struct ChildList *a, const struct ChildList *b,
                      unsigned long *first_diff);

/* ---- Instance byte sizes ----
 * The block of an atom, relation or logical relation: its record, an even
 * number of child pointer slots, then each child's record in child order. */

/* Bytes of the pointer slots and child records for n children described by
 * descs; a description of an unknown kind ends the program. */
unsigned long ChildMemory(unsigned long n, const struct ChildDesc *descs);
unsigned long RealAtomByteLength(unsigned long n, const struct ChildDesc *descs);
unsigned long IntegerAtomByteLength(unsigned long n, const struct ChildDesc *descs);
unsigned long BooleanAtomByteLength(unsigned long n, const struct ChildDesc *descs);
unsigned long SymbolAtomByteLength(unsigned long n, const struct ChildDesc *descs);
unsigned long SetAtomByteLength(unsigned long n, const struct ChildDesc *descs);
unsigned long RelationByteLength(unsigned long n, const struct ChildDesc *descs);
unsigned long LogRelByteLength(unsigned long n, const struct ChildDesc *descs);
/* The record size of one of the four constant kinds; any other kind ends
 * the program. */
unsigned long ConstantByteLength(enum InstanceKind kind);

/* ---- Child details ---- */

/* The 16 braced field descriptions separated by blanks; the same static text
 * on every call. */
const char *GetChildDetailsHeader(void);
/* A new text (the caller frees it) of the 16 braced fields of child i, or
 * NULL when cl is NULL or empty or i is out of range. When the declaring
 * statement does not hold the child's name, the plain name is the full
 * name. */
char *WriteChildDetails(const struct ChildList *cl, unsigned long i);
/* The Name under which the statement declares the child name (relation,
 * logical-relation and WHEN children: the statement's own name), or NULL. */
const struct Name *FindChildNameInStatement(const struct Statement *s, Symbol name,
                                            const struct TypeDescription *type);
/* Writes "%s: child %s not found.\n" once per child name; with any argument
 * NULL it forgets the names reported (and frees its memory). */
void WriteChildMissing(FILE *stream, const char *prefix, Symbol child_name);
/* Writes the child list for debugging, each entry with where it was
 * declared. */
void WriteChildList(FILE *stream, const struct ChildList *cl);

#endif
