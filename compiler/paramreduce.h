/* Parameter reduction: checks the :== statements a refining MODEL writes in
 * its REFINES clause against the parent's parameters, and works out which
 * parent parameters the new type absorbs and which it must declare again. */
#ifndef TLM_COMPILER_PARAMREDUCE_H
#define TLM_COMPILER_PARAMREDUCE_H

#include "compiler/symtab.h"

struct StatementList;
struct TypeDescription;

/* Checks the reductions against the parent's parameters. Both out lists are
 * set to NULL first; on success *remaining holds the parent's parameters
 * still to be declared (in order) and *absorbed the parent's absorbed
 * statements followed by the newly reduced parameter statements, each
 * followed by the reductions that assign it; both are new lists whose
 * statements gain one reference each, owned by the caller. Returns 0, or a
 * diagnostic code already reported at the statement concerned; on failure
 * *remaining is NULL and *absorbed, when already made, is still handed back
 * for the caller to release. */
int ReduceModelParameters(Symbol name, const struct TypeDescription *parent,
                          struct StatementList *reductions,
                          struct StatementList **remaining,
                          struct StatementList **absorbed);

#endif
