/* Adding METHODs to a type and replacing METHODs it has, carried down to
 * every refinement that did not write a METHOD of that name itself; the
 * same two operations on the universal METHOD list that every type has
 * (DEFINITION MODEL). Owns nothing. */
#ifndef TLM_COMPILER_METHODS_H
#define TLM_COMPILER_METHODS_H

#include "utilities/list.h"

struct Procedure;
struct TypeDescription;

/* The value the parser passes instead of a type for DEFINITION MODEL;
 * never a real description and never dereferenced. */
#define DEFINITION_MODEL_MARKER (reinterpret_cast<struct TypeDescription *>(1))

/* ADD METHODS: adds the METHODs of the list (Procedures, in any order) to
 * t and the refinements below it, or to the universal list for
 * DEFINITION_MODEL_MARKER. 0 on success, otherwise nonzero (for the marker,
 * the number of METHODs refused).
 * Ownership: for the marker the list and its METHODs are always consumed
 * (even when the statement is abandoned for syntax errors). For a real
 * type, on success the list and its METHODs are destroyed (copies went into
 * the types); on failure, or when t is NULL or syntaxErrorCount is nonzero,
 * the caller keeps the list and destroys it. */
int AddMethods(struct TypeDescription *t, gl_list_t methods, int syntaxErrorCount);

/* REPLACE METHODS: replaces the METHODs of t (and the inherited copies
 * below it) by those of the list, or those of the universal list for the
 * marker. Results and ownership as for AddMethods. */
int ReplaceMethods(struct TypeDescription *t, gl_list_t methods, int syntaxErrorCount);

/* Stamps each METHOD of the list that has no owner with parseId, walking
 * from the last entry to the first; returns how many entries were absent
 * (NULL) or already owned (those are left as they are). */
int SetProcedureParseIds(int parseId, gl_list_t methods);

/* Inserts a copy of m (same parse id, shared statements) into t's METHODs
 * at its sorted place and into each refinement's, stopping at a type that
 * has a METHOD of that name already. A type without a METHOD list gets
 * one. m stays the caller's. */
void AddMethodToTypeTree(struct TypeDescription *t, struct Procedure *m);

/* Replaces t's METHOD of m's name by a copy of m, and the same in each
 * refinement, stopping at a type whose METHOD of that name was written
 * after m's owner (a larger parse id). A type lacking the METHOD gets a
 * copy inserted. m stays the caller's. */
void ReplaceMethodInTypeTree(struct TypeDescription *t, struct Procedure *m);

#endif
