/* Library import of the modelling language (IMPORT f FROM lib;): the name
 * of the shared library a model asks for, and the loader of this build,
 * which links every external function statically and loads nothing. */
#ifndef TLM_COMPILER_EXTLIB_H
#define TLM_COMPILER_EXTLIB_H

#include "compiler/symtab.h"

/* The interned symbol of the library file name, the name followed by
 * ".so.1.0". NULL for a NULL name. */
Symbol ExtLibrarySymbolName(const char *name);

/* Reports on the error stream that the build is statically linked and the
 * libraries are preloaded; loads nothing and returns 0. Neither argument is
 * used beyond that. */
int LoadExtLibraryStatic(Symbol library, Symbol what);

#endif
