/* External calls: the argument lists of a call, the call record that a
 * black-box relation keeps, and the context record handed to every external
 * callback. A call record owns its argument lists, not the instances in
 * them. */
#ifndef TLM_COMPILER_EXTFUNC_CALL_H
#define TLM_COMPILER_EXTFUNC_CALL_H

#include "compiler/extfunc_registry.h"
#include "compiler/instance_types.h"
#include "utilities/list.h"

/* An argument list of a call (an "ExtArgList"): a gl_list_t of inner
 * gl_list_t, one per formal argument in the order written, each holding
 * every instance its argument denotes. For a black box the first input-count
 * lists are the inputs and the next output-count lists the outputs. A flat
 * position counts the instances of all inner lists in order, from 1. An
 * inner list that is NULL, or not there, ends the usable data. */

/* Flags of ExtCallContext.flags. */
constexpr unsigned int EXTCALL_FIRST_CALL = 0x1;  /* the init before the evaluations */
constexpr unsigned int EXTCALL_LAST_CALL = 0x2;   /* the init after them */
constexpr unsigned int EXTCALL_CHECK_ARGS = 0x4;  /* the function may check its
                                                     arguments */
constexpr unsigned int EXTCALL_UNUSED_8 = 0x8;    /* never set */
constexpr unsigned int EXTCALL_DERIV_PASS = 0x10; /* the solver side's derivative pass */
constexpr unsigned int EXTCALL_FUNC_PASS = 0x20;  /* the solver side's function pass */
constexpr unsigned int EXTCALL_UNUSED_40 = 0x40;  /* never set */

/* The first argument of every external callback; lives for one evaluation
 * on the caller's stack. */
struct ExtCallContext {
  int nodestamp;      /* the call's node stamp; 0 after reset */
  int status;         /* 5 after reset; further values are the function's */
  void *user_data;    /* for the function's own use; NULL after reset */
  unsigned int flags; /* the seven EXTCALL_ flags above; clear after reset */
};

/* The call record of a black-box relation; one per relation (relations made
 * by one statement have equal argument lists and one node stamp). */
struct ExtCall {
  struct ExtFunc *efunc;     /* the function; the registry owns it */
  gl_list_t arglist;         /* the relation's own argument lists; owned */
  struct Instance **data;    /* slot of the external-relation variable table
                                that holds the data instance, or NULL; reading
                                through it follows a replaced instance */
  struct ExtVarTable *table; /* the table of that slot, which the record
                                holds as long as it lives; NULL without */
  unsigned long subject;     /* flat position of the output instance, 0: none */
  int nodestamp;             /* -1 until set once */
};

/* Resets node stamp 0, status 5, user data NULL and every flag. NULL is
 * accepted. */
void InitExtCallContext(struct ExtCallContext *context);

/* A new call record of efunc over arglist, which the record takes over.
 * When data is not NULL it is entered in the current external-relation
 * variable table (made when there is none) and the record keeps its slot
 * and a hold on the table. The subject index is the first flat position of
 * subject in arglist (0 when subject is NULL or not there). Node stamp -1.
 * The caller owns the record (ExtCallDestroyArgLists with the relation,
 * then DestroyExtCall). */
struct ExtCall *CreateExtCall(struct ExtFunc *efunc, gl_list_t arglist,
                              struct Instance *subject, struct Instance *data);

/* Frees the record and, when still held, its argument lists (the instances
 * untouched), and lets go of the table of its data slot. NULL is
 * accepted. */
void DestroyExtCall(struct ExtCall *call);

struct ExtFunc *ExtCallExtFunc(const struct ExtCall *call);
gl_list_t ExtCallArgs(const struct ExtCall *call);
unsigned long ExtCallSubjectIndex(const struct ExtCall *call);
int ExtCallNodeStamp(const struct ExtCall *call);
/* Stores stamp while the stamp is still -1; later calls change nothing. */
void ExtCallSetNodeStamp(struct ExtCall *call, int stamp);
/* The instance in the data slot, NULL when there is none. */
struct Instance *ExtCallDataInstance(const struct ExtCall *call);
/* GetSubjectInstance of the record's arguments and subject index. */
struct Instance *ExtCallSubject(const struct ExtCall *call);

/* The instance at flat position pos (from 1); NULL for NULL lists, position
 * 0, a position beyond the end, or a missing inner list before it. */
struct Instance *GetSubjectInstance(gl_list_t arglist, unsigned long pos);

/* The flat position of the first occurrence of inst; 0 when it is not
 * there (before a missing inner list) or either is NULL. */
unsigned long ExtCallArgIndex(gl_list_t arglist, struct Instance *inst);

/* The number of instances in inner lists first..last (from 1); 0 for NULL
 * lists or when one of those lists is missing. An empty range (last <
 * first) gives 0. */
unsigned long ExtCallCountArgs(gl_list_t arglist, unsigned long first,
                               unsigned long last);

/* A new flat list (the caller destroys it) of the instances of inner lists
 * first..last in order; empty for an empty range; NULL for NULL lists or
 * when one of those lists is missing. */
gl_list_t ExtCallLinearArgs(gl_list_t arglist, unsigned long first, unsigned long last);

/* A deep copy: new outer and inner lists holding the same instances; NULL
 * for NULL lists or when an inner list is missing. The caller owns it. */
gl_list_t ExtCallCopyArgLists(gl_list_t arglist);

/* Destroys every inner list and the outer list; the instances are untouched.
 * NULL is accepted, as are missing inner lists. */
void DestroyExtArgList(gl_list_t arglist);

/* Takes relinst out of the relation list of every argument instance (each
 * inner list from its last element to its first), then destroys the inner
 * lists and the outer list; the record holds none afterwards. An instance
 * whose list lacks relinst is left as it is. */
void ExtCallDestroyArgLists(struct ExtCall *call, struct Instance *relinst);

#endif
