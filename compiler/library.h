/* The type library: every named type currently defined (built-ins, relation
 * types, and the MODEL, ATOM, CONSTANT and relation definitions read from
 * modules), found by name Symbol. Owns one reference to each stored
 * description and the six special-type pointers; answers the definition
 * lists and refinement reports. Array descriptions are never stored here. */
#ifndef TLM_COMPILER_LIBRARY_H
#define TLM_COMPILER_LIBRARY_H

#include "compiler/symtab.h"
#include "utilities/list.h"

struct Module;
struct TypeDescription;

/* One node of a refinement report: a type and the nodes of its direct
 * refinements. */
struct RefinementNode {
  struct TypeDescription *desc; /* the type; no reference held */
  gl_list_t children;           /* RefinementNode records of its refinements; owned */
};

/* Empties the table and caches the base-type names (DefineBaseTypeNames
 * must have run). The compiler start-up installs the library's lookups as
 * the statement and module hooks. */
void InitTypeLibrary(void);

/* Empties the library of everything loaded and defines the fundamental
 * types again, in this order: the error stream flushed, the notes the parser filled (the
 * "Loaded Libraries" database, made again empty at the end), the METHODs defined for all
 * types, the types, the prototypes, the dumped instances, every module (a module still
 * open is closed and the lexer stops reading it) with the GLOBAL statements of string
 * modules, the child names already reported missing. Simulations are not touched. */
void ResetTypeLibrary(void);

/* Drops the library's reference to every stored description, frees the
 * entries, frees the child-entry records the type definer recycles and
 * clears the six special types. The library may be filled again after. */
void DestroyTypeLibrary(void);

/* The stored description of that name, or NULL (no message). The library
 * keeps its reference. */
struct TypeDescription *FindType(Symbol name);

/* Enters desc under its name, taking over the caller's reference. 1 when
 * desc is now stored; 0 when it is not, in which case desc has been
 * released (unless it already was the stored description). A stored type
 * of the same name that is replaced loses its prototype, dumped instances
 * and notes; instances and refinements that still hold it keep it alive.
 * Messages (kept equivalent, multiple definitions, conflicts, updates) go
 * to the error stream. */
int AddType(struct TypeDescription *desc);

/* The special types; when unset, two lines on the error stream and NULL. */
struct TypeDescription *FindRelationType(void);
struct TypeDescription *FindLogRelType(void);
struct TypeDescription *FindSetType(void);
struct TypeDescription *FindWhenType(void);
struct TypeDescription *FinddummyType(void);
struct TypeDescription *FindExternalType(void);

/* 1 when name is one of the nine fundamental base-type names (integer,
 * real, symbol, boolean, set and the four constant kinds), else 0. */
int CheckFundamental(Symbol name);

/* New lists the caller destroys (gl_destroy; the elements stay owned by
 * the library or are Symbols). */

/* Stored descriptions without module, in bucket order. */
gl_list_t FundamentalTypeList(void);
/* All stored non-array descriptions, sorted by name text. */
gl_list_t DefinitionList(void);
/* Names of the stored non-array descriptions of that module (NULL matches
 * nothing), in bucket order. */
gl_list_t TypesInModule(struct Module *module);
/* Names of the stored non-array descriptions whose parent is named name. */
gl_list_t ImmediateRefinements(Symbol name);
/* Names of the stored non-array types more refined than the named one (it
 * excluded); an empty list when the name is not stored. */
gl_list_t AllRefinements(Symbol name);
/* The same as descriptions, for desc (NULL: an empty list). */
gl_list_t AllRefinementTypes(const struct TypeDescription *desc);

/* A new tree of the refinements of the named type (NULL when not stored);
 * stored refinements of replaced versions are reported on the error
 * stream. The caller frees it with DestroyRefinementTree. */
struct RefinementNode *RefinementTree(Symbol name);
/* Frees the nodes and their lists, not the descriptions; NULL is ignored. */
void DestroyRefinementTree(struct RefinementNode *tree);

/* 1 when some stored non-array description has desc as its parent. */
int IsTypeRefined(const struct TypeDescription *desc);

#endif
