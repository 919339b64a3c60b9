/* The browser's questions about the current or search instance: kind
 * predicates, names, aliases, IS_A names and cliques, name counts, type
 * refinement, instances of a type filtered by an attribute, the operator of
 * a relation and plottability; and two commands over a whole tree: the
 * values file (bwritevalues) and freeing every variable (free_all_vars). */
#ifndef TLM_INTERFACE_BROWSER_QUERY_H
#define TLM_INTERFACE_BROWSER_QUERY_H

#include <tcl.h>

#include "compiler/symtab.h"
#include "utilities/list.h"

struct Instance;

/* Chooses the instance of a which argument: g_curinst when it begins with
 * "cur", g_search_inst when it begins with "sea". Returns 0 with the choice
 * in *i (which may be NULL), 1 for any other text (*i untouched). */
int BrowChooseInstance(const char *which, struct Instance **i);

/* 1 when i is of a kind a WHEN can refer to: a boolean, integer or symbol
 * constant or atom (integer, boolean and symbol atoms), or a relation;
 * else 0 (also for NULL). */
int BrowIsInstanceInWhen(struct Instance *i);

/* The child of i whose identifier is name, or NULL (also for NULL i and
 * for an instance without children). Writes nothing. */
struct Instance *BrowChildByIdentifier(struct Instance *i, Symbol name);

/* A new list of the instances of the tree under i (models and arrays
 * entered, i itself included) whose type is the type named argv[2] or
 * refines it, in visit order; NULL when argc < 3, i is NULL or the type
 * does not exist. The list does not own the instances; the caller destroys
 * it. */
gl_list_t BrowFindTypeCandidates(struct Instance *i, int argc, const char *argv[]);

/* Keeps the candidates that pass the attribute test of argv[3] (with the
 * match value argv[4], or the range argv[4]..argv[5]) and returns them as a
 * new list; candidates is left as it was (the caller destroys both). With
 * argc < 4 a copy of candidates. */
gl_list_t BrowFindTypeFilter(gl_list_t candidates, int argc, const char *argv[]);

/* The Tcl commands. */
int Tlm_BrowIsRelationCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowIsLogRelCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowIsWhenCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowIsInstanceInWhenCmd(ClientData, Tcl_Interp *interp, int argc,
                                const char *argv[]);
int Tlm_BrowIsModelCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowIsPlottableCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowInameCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowAliasesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowISAsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowCliquesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowCountNamesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowIsTypeRefinedCmd(ClientData, Tcl_Interp *interp, int argc,
                             const char *argv[]);
int Tlm_BrowPrepPlotFileCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowWriteValuesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowFindTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowRelopCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
/* free_all_vars: clears the fixed flag of every solver_var of a tree. */
int Tlm_BrowClearVarsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

#endif
