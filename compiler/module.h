/* Modules: the sources of modelling-language text that the lexer reads, a
 * model file found on the model search path or a string given by a command.
 * Owns the list of every module (with versioned names such as plant.tlm<0>),
 * the chain of modules open at once (REQUIRE), the PROVIDE aliases and the
 * string-module counter. Modules live until Tlm_DestroyModules. */
#ifndef TLM_COMPILER_MODULE_H
#define TLM_COMPILER_MODULE_H

#include <cstdio>
#include <ctime>

#include "compiler/scanner.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct Module {
  Symbol name;         /* versioned name "%s<%lu>" of base name and version */
  Symbol filename;     /* path the file was opened through; NULL for strings, aliases */
  Symbol basename;     /* name given, up to its last "/" or "\" removed */
  FILE *file;          /* open file while being read, else NULL */
  char *string;        /* string module: own copy of its text (two NULs behind) */
  struct Module *prev; /* module current when this one was opened */
  struct Module *provided_by; /* alias: the module that PROVIDEs the name */
  long
      time_or_index; /* file: modification time (s) when last opened; string: its index */
  unsigned long line;         /* lexer line saved when covered or closed; 1 when made */
  unsigned long times_opened; /* 1 when made, +1 per re-read of the unchanged file */
  unsigned long version;      /* 0 for the first of a base name; newest earlier + 1 */
  gl_list_t statements;       /* string module: lists of GLOBAL StatementLists, or NULL */
  ScanBuffer scan_buffer;     /* string module: lexer buffer over the text while read */
};

/* Opener status codes. */
constexpr int MOD_NAME_MISSING = -4; /* name NULL or empty */
constexpr int MOD_FAILURE = -3;      /* memory, search path, or duplicate string module */
constexpr int MOD_OPEN_FAILED =
    -2; /* found but not opened, or conflicts with an open module */
constexpr int MOD_NOT_FOUND = -1;  /* not found as given nor on the search path */
constexpr int MOD_NEW = 0;         /* new module (version 0) made and opened */
constexpr int MOD_NEW_VERSION = 1; /* changed file: new version made and opened */
constexpr int MOD_REOPENED = 2;    /* same unchanged file: existing module opened again */
constexpr int MOD_REPLACED_ALIAS =
    3; /* an alias of the name was replaced by a new module */
constexpr int MOD_INCLUDES_ITSELF = 4; /* newest module of the name is still open */
constexpr int MOD_EXISTS = 5;          /* probe only: a module of the name exists */

/* Number of recognised model-file suffixes, and the suffixes in order (the
 * last is the empty text). The openers neither add nor check a suffix. */
constexpr int MOD_SUFFIX_COUNT = 6;
extern const char *const g_module_suffixes[MOD_SUFFIX_COUNT];

/* The type library's TypesInModule, installed by the compiler start-up: a
 * new list (the caller destroys it) of the names of the non-array types the
 * module defines, or NULL. Tlm_ModuleList(0) uses it and asserts that it is
 * set. */
extern gl_list_t (*g_module_types_hook)(struct Module *module);

/* Opens the model file name (as given, else joined with "/" to each element
 * of the search path TRELMOLIBRARY) as a module, makes it current and hands
 * it to the lexer. Status (may be NULL) as the MOD_ codes; returns the new
 * or existing module, or NULL (status negative). A path that is not a
 * regular file counts as not there. */
struct Module *Tlm_OpenModule(const char *name, int *status);

/* As Tlm_OpenModule, but when a module of the base name exists already
 * (file or alias) it opens nothing: status 5 and that module. For REQUIRE. */
struct Module *Tlm_RequireModule(const char *name, int *status);

/* Makes a string module of a copy of text, named "%s_global_%d" from prefix
 * (NULL counts as "") and the incremented counter, makes it current and hands
 * it to the lexer. NULL text: status -4. A module of that name existing
 * already: message, status -3, NULL. */
struct Module *Tlm_OpenStringModule(const char *text, int *status, const char *prefix);

/* Closes the current module and resumes the one below it in the lexer.
 * 1 when no module is current before or after, else 0. */
int Tlm_CloseCurrentModule(void);

/* PROVIDE name for module m: 0 alias made; 1 m provides its own current
 * name; 2 the alias exists already; 3 an alias of another module replaced;
 * -2 a real module of that name exists; -3 storage failure; -4 bad name or m
 * an alias. */
int Tlm_ModuleCreateAlias(struct Module *m, const char *name);

/* Gives a string module a list of GLOBAL StatementLists: -1 when refused (no
 * list, empty list, no module, not a string module); 0 when the module now
 * keeps the list; 1 when the elements were appended to the module's own list
 * and the caller keeps (and destroys) the list head. */
int Tlm_AddModuleStatements(struct Module *m, gl_list_t list);

/* The module of a versioned name "name<N>" (white space around it allowed):
 * the newest module of the base name whose version is at most N, its
 * provider for an alias. A bad form is reported; NULL then or when absent. */
struct Module *Tlm_GetModuleByName(const char *s);

/* A new list (the caller destroys it) of versioned names, newest first: kind
 * 0 modules defining types, 1 string modules, 2 modules holding GLOBAL
 * statements, other kinds none. NULL when no module exists. */
gl_list_t Tlm_ModuleList(int kind);

/* Queries; each accepts NULL. Returned texts belong to the module. */
const char *Tlm_ModuleName(struct Module *m);     /* "" for NULL */
const char *Tlm_ModuleFileName(struct Module *m); /* "" for NULL or none */
const char *Tlm_ModuleBestName(
    struct Module *m); /* file name, else name, else "<UNKNOWN>"; "" for NULL */
const char *Tlm_ModuleString(struct Module *m);   /* string module's text, else NULL */
gl_list_t Tlm_ModuleStatements(struct Module *m); /* GLOBAL statement lists or NULL */
unsigned long Tlm_ModuleTimesOpened(struct Module *m); /* 0 for NULL */
struct tm *Tlm_ModuleTimeModified(
    struct Module *m); /* local time of the stamp (static); NULL for NULL */
long Tlm_ModuleStringIndex(struct Module *m); /* -1 for NULL */
struct Module *Tlm_CurrentModule(void);

/* Writes "MODULE: ...", "FILENAME: ...", "OPEN"/"CLOSED" and "FILE DATE: ..."
 * lines about the module on the stream. */
void Tlm_WriteModule(FILE *stream, struct Module *m);

/* Frees every module; destroy is called on each GLOBAL StatementList a
 * string module holds. A string module still open is reported ("Module %s
 * being destroyed while opened by lexer"); every open module is closed
 * first, so that the lexer reads none of them again. Afterwards no module
 * list exists and nothing is current. */
void Tlm_DestroyModules(void (*destroy)(void *));

#endif
