/* The pending list: the instantiator's one work list of the models and
 * arrays that still have statements to execute or levels to expand. Each
 * entry and its instance point at each other (the handshake), so the tree
 * can ask in constant time whether an instance is pending. Also the count
 * of unfinished work below an instance, and the pool of the parameter
 * records phase 1 uses. Wrong calls are reported on the error stream and
 * change nothing; a failed pool ends the program. */
#ifndef TLM_COMPILER_INSTANCE_PENDING_H
#define TLM_COMPILER_INSTANCE_PENDING_H

#include <cstdio>

#include "compiler/instance_types.h"

/* One node of the doubly linked list. */
struct PendingEntry {
  struct PendingEntry *next; /* toward the bottom */
  struct PendingEntry *prev; /* toward the top */
  struct Instance *inst;     /* the pending model or array */
};

/* A record of the parameter checks of phase 1 (filled by the
 * instantiator); only its pool lives here. */
struct parpendingentry {
  struct Set *arg;              /* argument Set node, NULL for absorbed */
  struct Statement *s;          /* the statement */
  struct Instance *inst;        /* instance being checked */
  struct parpendingentry *next; /* next record of the chain */
  int status;                   /* pp_ERR .. pp_DONE */
  int argn;                     /* i for parameter i, -n for absorbed n */
};

/* ---- Pools ---- */

void InitPendingPool(void);
void DestroyPendingPool(void);
/* "PendingPool is empty\n" without a pool, then "PendingPool " and the
 * pool's summary, on the stream. */
void ReportPendingPool(FILE *stream);
void ppe_init_pool(void);
/* Takes every record back and destroys the pool; 0 when there was none. */
int ppe_destroy_pool(void);
/* A fresh record; an empty pool ends the program. */
struct parpendingentry *CreatePPE(void);
void DestroyPPE(struct parpendingentry *p);
void ppe_report_pool(void);

/* ---- List ---- */

/* Empties the list, clearing the pending field of every instance on it. */
void ClearPendingList(void);
unsigned long NumberPending(void);
/* Puts i below entry (at the top for NULL) and returns the new entry. The
 * caller guarantees i is not pending yet. */
struct PendingEntry *InsertPendingEntry(struct PendingEntry *entry, struct Instance *i);
/* Puts i at the bottom. */
void AppendPendingInstance(struct Instance *i);
/* Re-points new_inst's entry from old to new_inst. */
void MovePendingInstance(struct Instance *old, struct Instance *new_inst);
/* Takes i off the list and clears its pending field. */
void RemoveInstance(struct Instance *i);
/* 1 when i's pending field names an entry that names i back. */
int InstanceIsPending(struct Instance *i);
struct PendingEntry *TopOfPendingList(void);
struct PendingEntry *BottomOfPendingList(void);
struct Instance *PendingInstance(const struct PendingEntry *e);
/* The n-th entry from the top (1-based); NULL for 0 or past the end. */
struct PendingEntry *PendingEntryAt(unsigned long n);
void MovePendingToBottom(struct PendingEntry *e);

/* ---- Unfinished work ---- */

/* The models below i that still have a statement to execute plus the
 * arrays not fully expanded (arrays of relations and logical relations
 * left out); NULL prints a message and gives 1. */
unsigned long NumberPendingInstances(struct Instance *i);
/* 1 when some child of i is an array, neither of relations nor of logical
 * relations, that is not fully expanded. A memo (NULL: none) keeps what
 * was found over the calls of one walk, so that the levels of a deep array
 * are not walked again from each level. */
struct RectangleMemo;
int HasUnexpandedArrays(struct Instance *i, struct RectangleMemo *memo = nullptr);

#endif
