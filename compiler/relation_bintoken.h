/* Compiled relation code: the token relations of a new simulation written
 * as C functions, built into a shared library by the build command in a
 * private directory, loaded, and evaluated from there. Owns the options,
 * the table of loaded libraries and the table a library exports while it is
 * being loaded. A relation whose compiled code cannot be had evaluates
 * through the interpreter; residuals never silently change. */
#ifndef TLM_COMPILER_RELATION_BINTOKEN_H
#define TLM_COMPILER_RELATION_BINTOKEN_H

#include "compiler/func.h"
#include "compiler/relation_types.h"
#include "utilities/list.h"

struct Instance;

/* One row of a library's exported table (see btprolog.h, which declares
 * the same record for the generated code): the residual function and an
 * unused gradient function. */
struct TableC {
  void (*F)(double *x, double *residual);
  void (*G)(double *x, double *gradient);
};

/* Stores the options; the strings are taken over (heap copies, freed when
 * replaced). Source, object and library name files of each build's private
 * directory by their base names; the build command runs in that directory.
 * maxrels 0 switches compilation off. Gives 0. */
int BinTokenSetOptions(char *source, char *object, char *library, char *build,
                       char *delete_command, unsigned long maxrels, int verbose,
                       int housekeep);

/* Compiles the token relations under root whose shares are not compiled
 * yet, with method 1 (C), the only one. Every failure is reported; the
 * relations it concerns stay interpreted and are not offered again. */
void BinaryTokensCreate(struct Instance *root, int method);

/* Loads the library at path as the next library number, calls its entry
 * point and ties relation i of the list (shares marked INT_MAX) to row i of
 * the table it exports. 0, or 4 after "Load failure of %s:%s\n" (the
 * relations are left as they were). The pending exported table is clear
 * afterwards on every path. The library's file is the caller's. */
int BinTokenLoad(gl_list_t relations, const char *path, const char *entry);

/* The residual function of row bindex of library btable, called with the
 * variable values x under the floating-point trap: 0 with *residual
 * written, 1 when there is no such function or it trapped. */
int BinTokenCalcResidual(int btable, int bindex, double *x, double *residual);

/* BinTokenCalcResidual without a trap of its own, for the items of a pass
 * run by Tlm_RunTrappedEach on SIGFPE: a trap abandons the call and lands at
 * the pass's jump point. */
int BinTokenCallResidual(int btable, int bindex, double *x, double *residual);

/* The residual function of row bindex of library btable when its table has
 * a function per row (the tables generated code exports), for such a pass to
 * call directly: NULL when there is none or the table is of the other kind,
 * which BinTokenCallResidual serves. */
typedef void (*BinTokenRowFn)(double *x, double *residual);
BinTokenRowFn BinTokenRowFunction(int btable, int bindex);

/* Ties the token relation of relinst to a library entry. Nothing for other
 * instances and forms. A nonzero btable on a share that is neither marked
 * collected (INT_MAX) nor being cleared ends the program ("ERROR: Relation
 * bintokens already set.\n"); 0, 0 is always taken. */
void RelationSetBinTokens(struct Instance *relinst, int btable, int bindex);

/* Drops one reference of library number btable; the last unloads it and
 * removes its file and private directory. Nothing for a number that names
 * no loaded library (negative, INT_MAX, beyond the used count, free). */
void BinTokenDeleteReference(int btable);

/* Forgets the compiled code of one token share: a share that names a
 * loaded library drops its reference and gets btable and bindex 0. For the
 * relation code that renumbers a share's variables in place (a merge of two
 * of its variables), after which the compiled function would read the old
 * numbering. A share marked INT_MAX keeps its mark. */
void BinTokenForgetShare(struct RelationShare *share);

/* The file of loaded library btable (the table keeps it), or NULL. */
const char *BinTokenLibraryPath(int btable);

/* Forgets the table of libraries (they stay loaded; their files and
 * directories are removed), sets its counts to 0 and resets the options to
 * their start values. Compiler shut-down. */
void BinTokenClearTables(void);

/* Prints "%s: %s\n" with this module's tag and the text of a result code
 * of the compilation steps on the error stream. */
void BinTokenErrorMessage(int code);

/* Hands the program the table a library exports, from inside its entry
 * point during BinTokenLoad: 1 (refused) when a table is already pending,
 * table is NULL or size is 0 or less; else 0. */
extern "C" TLM_EXPORT int ExportBinTokenCTable(struct TableC *table, int size);

#endif
