/* Statement lists and METHODs: the reference-counted, ordered lists of
 * statements that bodies, cases and METHODs hold, the Procedure record of a
 * METHOD, METHOD-list inheritance, and the process-wide list of universal
 * METHODs that every type has. */
#ifndef TLM_COMPILER_STATLIST_H
#define TLM_COMPILER_STATLIST_H

#include "compiler/statement.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

/* An ordered list of statements; each statement in it holds one reference
 * for the list. */
struct StatementList {
  int ref_count;  /* holders of the list; 1 when made */
  gl_list_t list; /* Statement pointers in source order; owned */
};

/* One METHOD. */
struct Procedure {
  Symbol name;                 /* the METHOD's name */
  struct StatementList *slist; /* its statements; one reference held */
  int parse_id;                /* parse id of the owning type; 0 when none */
};

/* ---- Statement lists ---- */

/* Creates the pool every StatementList record comes from. A second call
 * while it exists, or a pool that cannot be made, ends the program (status
 * 2). */
void statlist_init_pool(void);
/* Takes back every record, destroys the pool and forgets it (if it
 * exists). */
void statlist_destroy_pool(void);

/* Wraps list (taken over with the references its statements already have)
 * with count 1. The caller holds the reference (DestroyStatementList). */
struct StatementList *NewStatementList(gl_list_t list);
/* The same over a new empty list. */
struct StatementList *NewEmptyStatementList(void);
/* Number of statements; 0 for NULL or a list without its gl_list_t.
 * Inline, as the definers' passes over a body call it for every
 * statement. */
inline int StatementListLength(const struct StatementList *list) {
  if (list == nullptr || list->list == nullptr) return 0;
  return static_cast<int>(gl_length(list->list));
}
/* Statement i counted from 1 (not a new reference); NULL for a NULL list,
 * i = 0 or i beyond the end. Inline, as StatementListLength. */
inline struct Statement *GetStatement(const struct StatementList *list, unsigned long i) {
  if (list == nullptr || list->list == nullptr || i == 0 || i > gl_length(list->list)) {
    return nullptr;
  }
  return static_cast<struct Statement *>(gl_fetch(list->list, i));
}
/* The statements of the list (still owned by it). A NULL list prints
 * "GetListF called with NULL StatementList (file:line)" and gives NULL; a
 * list whose count is 0 prints the "bad StatementList" message and still
 * gives its statements. file and line name the caller (a fixed tag). */
gl_list_t GetListF(const struct StatementList *list, const char *file, int line);
/* Position (from 1) of that very statement in the list; 0 when absent or
 * either argument is NULL. */
int StatementPosition(const struct StatementList *list, const struct Statement *s);
/* Appends s with one more reference; a NULL list is made first. Returns the
 * list appended to. */
struct StatementList *AddStatementToList(struct StatementList *list, struct Statement *s);
/* A new list (count 1) with the statements of first, then second, each
 * with one more reference; then drops the caller's reference of second.
 * first is left as it was. Both must exist. */
struct StatementList *ConcatStatementLists(struct StatementList *first,
                                           struct StatementList *second);
/* Raises the count by one and returns list (which must exist). */
struct StatementList *ShareStatementList(struct StatementList *list);
/* A new list (count 1) holding a deep copy of each statement, in order. */
struct StatementList *DuplicateStatementList(const struct StatementList *list);
/* Drops one reference; the last releases every statement in order and frees
 * the list. NULL is ignored. */
void DestroyStatementList(struct StatementList *list);
/* DestroyStatementList for a callback over untyped pointers: the one that
 * Tlm_DestroyModules is given for the GLOBAL statements of string modules. */
void DestroyModuleStatementList(void *list);
/* Order two lists pair by pair with CompareStatements (CompareISStatements
 * for the IS form); a list that is a prefix of the other sorts after it.
 * *position gets the first position that differs, or 0 when equal. */
int OrderStatementLists(const struct StatementList *a, const struct StatementList *b,
                        int *position);
int OrderISStatementLists(const struct StatementList *a, const struct StatementList *b,
                          int *position);

/* ---- Procedures ---- */

/* A new METHOD record (parse id 0) holding list's reference (may be NULL);
 * every statement of list, at any depth, gets STAT_IN_METHOD. The caller
 * frees it with FreeProcedure. */
struct Procedure *CreateProcedure(Symbol name, struct StatementList *list);
/* A new record with the same name and parse id sharing the statement list. */
struct Procedure *CloneProcedure(const struct Procedure *p);
/* A new record with the same name, parse id 0 and a deep copy of the list. */
struct Procedure *DuplicateProcedure(const struct Procedure *p);
/* Releases the statement list and frees the record; NULL is ignored. */
void FreeProcedure(struct Procedure *p);
/* FreeProcedure on every element, then destroys the list; NULL is ignored. */
void FreeProcedureList(gl_list_t list);
inline Symbol ProcName(const struct Procedure *p) { return p->name; }
inline struct StatementList *ProcStatementList(const struct Procedure *p) {
  return p->slist;
}
inline int GetProcParseId(const struct Procedure *p) { return p->parse_id; }
/* Sets the parse id and returns p. */
struct Procedure *SetProcedureParseId(struct Procedure *p, int id);
/* CmpSymbols of the two procedures' names: the order of METHOD lists. */
int CmpProcedureNames(const void *a, const void *b);
/* The METHOD list of a refinement: own's procedures (taken over) and clones
 * of the parent's METHODs that own does not define, sorted by name. own's
 * list head is destroyed. A NULL parent gives own unchanged. */
gl_list_t InheritProcedures(gl_list_t parent, gl_list_t own);
/* 0 when the lists hold the same METHODs (names and statements) in the same
 * order, else 1 with *position at the first difference. */
int ProcedureListsDiffer(gl_list_t a, gl_list_t b, int *position);

/* ---- Universal METHODs ---- */

/* The universal METHOD list (not a copy), or NULL. */
gl_list_t GetUniversalProcedures(void);
/* Takes list as the universal METHOD list (destroying the previous one with
 * its procedures unless it is the same list) and sorts it by name. NULL
 * empties it. */
void SetUniversalProcedures(gl_list_t list);

#endif
