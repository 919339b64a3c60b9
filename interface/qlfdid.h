/* Qualified names: the text "sim.part['sym'].x[3]" turned into the instance
 * it names, step by step from a simulation's root (or, in a relative search,
 * from the saved search instance). Owns the search result g_search_inst and
 * its saved copy, the look-ups of the simulation list by name and root, the
 * qlfdid command and two small text-buffer services. */
#ifndef TLM_INTERFACE_QLFDID_H
#define TLM_INTERFACE_QLFDID_H

#include <tcl.h>

#include <string>

#include "compiler/symtab.h"
#include "utilities/list.h"

struct Instance;

/* The instance the last search reached, NULL when it failed. */
extern struct Instance *g_search_inst;
/* The start of relative searches: the qlfdid command copies g_search_inst
 * here after every parse, found or not. */
extern struct Instance *g_search_inst_saved;

/* One step of a parsed name. */
struct QlfdidPart {
  char *name; /* the step as text: identifier, "[digits]" or "['sym']"; owned */
  struct Instance *inst; /* the instance the step reached */
};

/* A part holding a copy of text as given, of "[" digits "]", or of
 * "['" sym "']"; the caller frees it with QlfdidPartDestroy. */
struct QlfdidPart *QlfdidPartCreate(const char *text, struct Instance *inst);
struct QlfdidPart *QlfdidPartCreateInt(const char *digits, struct Instance *inst);
struct QlfdidPart *QlfdidPartCreateSym(const char *sym, struct Instance *inst);
/* The fields of a part. */
const char *QlfdidPartName(const struct QlfdidPart *part);
struct Instance *QlfdidPartInstance(const struct QlfdidPart *part);
/* Frees a part with its text, or every part of a list and the list; both
 * accept NULL. */
void QlfdidPartDestroy(struct QlfdidPart *part);
void QlfdidPartListDestroy(gl_list_t parts);

/* Parses name from a simulation's root: a new list of QlfdidPart, one per
 * step, that the caller frees with QlfdidPartListDestroy, or NULL when name
 * is NULL or does not end on an instance. g_search_inst is the instance
 * reached (NULL on failure). piece, when not NULL, receives the text of the
 * step being read when the parse ended (the failed step on failure). A
 * subscript on an instance that is not an array prints "Mismatch in qlfdid
 * (%s) and simulation.\n" with the whole name on the error stream and is
 * skipped. */
gl_list_t Tlm_QlfdidParse(const char *name, std::string *piece);

/* Searches name without building a list: 0 when it ends on an instance
 * (then g_search_inst), 1 when not (NULL name or a step that does not
 * resolve; g_search_inst is then NULL). With relative 1 the search starts at
 * g_search_inst_saved, when that is set: the first identifier names its
 * child, a leading subscript its element, and the empty name the saved
 * instance itself. The mismatch message reads "Mismatch in values file
 * (%s) and simulation.\n". */
int Tlm_QlfdidSearch(const char *name, int relative);

/* Tlm_QlfdidParse without the list: 0 when name resolves (g_search_inst is
 * the instance), 1 when not. */
int Tlm_QlfdidCheck(const char *name);

/* Moves g_search_inst to its child named by kind 0 (integer subscript
 * index), 1 (symbol subscript sym) or 2 (identifier sym). Returns the
 * child's position from 1, or 0 with g_search_inst NULL when there is no
 * such child. Another kind is an internal error (Tlm_Panic). */
unsigned long CheckChildExist(int kind, long index, Symbol sym);

/* One identifier step: from no instance to the root of the simulation
 * named text, else to the child named text (CheckChildExist). */
void QlfdidStepIdentifier(const char *text);

/* The root instance, or the SIM_INST, of the simulation named name (an
 * interned symbol, compared by pointer); NULL when none. The simulation
 * list is scanned from its last entry to its first. */
struct Instance *Tlm_FindSimulationRoot(Symbol name);
struct Instance *Tlm_FindSimulation(Symbol name);
/* The name of the simulation whose root is root; NULL when none or NULL. */
Symbol Tlm_FindSimulationName(struct Instance *root);
/* 1 when no simulation is named name, 0 when one is. */
int Tlm_SimNameIsUnique(Symbol name);
/* Orders two SIM_INSTs by name (CmpSymbols): the order of the list. */
int Tlm_SimCmpNames(const void *sim1, const void *sim2);

/* A new heap buffer of length + 1 characters holding the empty text; the
 * caller frees it. A length of 0 or less is reported ("Setting length to
 * 40 due to invalid length given\n" on the error stream) and 40 used. */
char *Tlm_MakeInitString(int length);
/* Makes buffer the empty text; nothing for NULL. */
void Tlm_ResetString(char *buffer);

/* qlfdid name: the parts of the name, each followed by one blank, and
 * g_search_inst on the instance; "Orphaned " and the failed step, error,
 * when it does not resolve. g_search_inst_saved takes g_search_inst in
 * both cases. */
int Tlm_BrowQlfdidSearchCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                            const char *argv[]);

#endif
