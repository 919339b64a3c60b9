/* METHOD frames: the record in which each METHOD runs (control-flow state,
 * error code, depth, the name messages report under), the user-interrupt
 * flag, and the reports the interpreter writes at a failing statement,
 * with the backtrace lines of the chain of calls. */
#ifndef TLM_COMPILER_INTERP_FRAME_H
#define TLM_COMPILER_INTERP_FRAME_H

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "compiler/symtab.h"

struct Instance;
struct Name;
struct Procedure;
struct Statement;

/* The control-flow state of a frame. */
enum FrameState : int {
  FrameOK = 0,
  FrameError = 1,
  FrameBreak = 2,
  FrameContinue = 3,
  FrameFallthru = 4,
  FrameReturn = 5,
  FrameLoop = 6
};

/* The error and flow codes a frame holds (-1 while none is set). */
enum ProcErrorCode : int32_t {
  PROC_NO_CODE = -1,
  PROC_UNEXPECTED_OK = 1,       /* a lookup succeeded where failure was expected;
                                   the final code of every EXTERNAL failure */
  PROC_BREAK = 5,               /* BREAK */
  PROC_CONTINUE = 6,            /* CONTINUE */
  PROC_FALLTHRU = 7,            /* FALL_THROUGH */
  PROC_RETURN = 8,              /* RETURN */
  PROC_STOP = 9,                /* STOP */
  PROC_STACK_EXCEEDED = 10,     /* a called METHOD did not run: nesting too deep */
  PROC_STACK_OVERFLOW = 11,     /* nesting limit exceeded in this frame */
  PROC_CASE_MATCHED = 12,       /* SWITCH case matches (internal) */
  PROC_CASE_UNMATCHED = 13,     /* SWITCH case does not match (internal) */
  PROC_CASE_UNDEFINED = 14,     /* SWITCH variable has no value */
  PROC_CASE_BOOLEAN = 15,       /* SWITCH variable not boolean */
  PROC_CASE_INTEGER = 16,       /* SWITCH variable not integer */
  PROC_CASE_SYMBOL = 17,        /* SWITCH variable not symbol */
  PROC_CASE_WRONG_INDEX = 18,   /* SWITCH case name not an integer/symbol index */
  PROC_CASE_WRONG_VALUE = 19,   /* SWITCH case value of a kind not compared */
  PROC_CASE_EXTRA_VALUE = 20,   /* SWITCH variable names several instances */
  PROC_BAD_STATEMENT = 21,      /* statement kind not allowed in METHODS */
  PROC_BAD_NAME = 22,           /* RUN: METHOD name is not an identifier */
  PROC_FOR_DUPLICATE = 23,      /* FOR index already in use */
  PROC_FOR_SET_ERROR = 24,      /* FOR index set gave an error */
  PROC_FOR_NOT_SET = 25,        /* FOR index expression is not a set */
  PROC_NAME_MALFORMED = 26,     /* subscript where an identifier is needed */
  PROC_NAME_UNDEFINED = 27,     /* a subscript value not yet known */
  PROC_NAME_NOT_MADE = 28,      /* the instance is not made yet */
  PROC_TYPE_NOT_FOUND = 29,     /* RUN: type not found */
  PROC_TYPE_UNCONFORMABLE = 30, /* RUN: types do not refine each other */
  PROC_METHOD_NOT_FOUND = 31,   /* RUN: METHOD not found */
  PROC_IF_TYPE_CONFLICT = 32,   /* condition errors from evaluation values */
  PROC_IF_NAME_UNFOUND = 33,
  PROC_IF_IMPOSSIBLE_NAME = 34,
  PROC_IF_UNDEFINED_VALUE = 35,
  PROC_IF_DIMENSION_CONFLICT = 36,
  PROC_IF_EMPTY_CHOICE = 37,
  PROC_IF_EMPTY_INTERSECTION = 38,
  PROC_IF_OTHER_ERROR = 39,
  PROC_IF_REAL = 40, /* the condition is a real, integer, symbol, set/list */
  PROC_IF_INTEGER = 41,
  PROC_IF_SYMBOL = 42,
  PROC_IF_SET = 43,
  PROC_IF_NOT_BOOLEAN = 44,   /* the condition is of an unexpected kind */
  PROC_USER_INTERRUPT = 45,   /* the user interrupted the run */
  PROC_INFINITE_LOOP = 46,    /* WHILE ran out of passes */
  PROC_ASGN_CONSTANT = 47,    /* assignment to a set or constant */
  PROC_ASGN_BOGUS = 48,       /* assignment to a kind that takes no value */
  PROC_ASGN_DIMENSION = 49,   /* dimensionally inconsistent assignment */
  PROC_ASGN_COMPOUND = 50,    /* assignment to an array, model or relation */
  PROC_ASGN_NOT_BOOLEAN = 51, /* right-hand side not a boolean */
  PROC_ASGN_NOT_INTEGER = 52, /* right-hand side not an integer */
  PROC_ASGN_NOT_REAL = 53,    /* right-hand side not a real or integer */
  PROC_ASGN_NOT_SYMBOL = 54,  /* right-hand side not a symbol */
  PROC_ASGN_NO_LHS = 55,      /* left-hand side names no instance */
  PROC_ASGN_RHS_ERROR = 56    /* right-hand side gave an error value */
};

/* Frame flags. */
constexpr int PROC_FLAG_STOP = 1;      /* stop on the first error */
constexpr int PROC_FLAG_BACKTRACE = 4; /* write backtrace lines */

/* Frame kinds. */
constexpr int PROC_FRAME_TOP = 1;       /* a top frame */
constexpr int PROC_FRAME_DEBUG = 2;     /* a top frame with a debug record */
constexpr int PROC_FRAME_DESTROYED = 6; /* written just before release */

struct ProcFrame {
  int32_t kind;                /* PROC_FRAME_*; a child takes its parent's */
  enum FrameState state;       /* control-flow state */
  int32_t code;                /* ProcErrorCode; PROC_NO_CODE while unset */
  int32_t depth;               /* 0 for a top frame, parent's + 1 for a child */
  FILE *err;                   /* receives the reports; not owned */
  struct Instance *instance;   /* the METHOD's context instance; not owned */
  char *name;                  /* names the instance in reports; owned */
  struct Procedure *proc;      /* the METHOD run; NULL in a top frame */
  struct Statement *statement; /* the statement being run, or NULL */
  struct ProcFrame *parent;    /* the calling frame; NULL for a top frame */
  int flags;                   /* PROC_FLAG_*; children inherit them */
  void *debug;                 /* kind 2 only; the caller's, not read here */
};

/* The frame takes FrameError and the code. */
inline void ProcSetError(struct ProcFrame *frame, int32_t code) {
  frame->state = FrameError;
  frame->code = code;
}

/* Fills a top frame: kind 1, FrameOK, no code, depth 0, a copy of name
 * (NULL reads as ""), flags masked with 0xa5. DestroyProcFrame frees the
 * copy; the frame record itself is the caller's. */
void InitProcFrame(struct ProcFrame *frame, struct Instance *instance, const char *name,
                   FILE *err, int flags);
/* The same with kind 2, flags masked with 0xffd and the debug record (the
 * caller's; the frame only carries it). */
void InitDebugProcFrame(struct ProcFrame *frame, struct Instance *instance,
                        const char *name, FILE *err, int flags, void *debug);
/* A new child frame of parent for a METHOD run on instance: kind (0: the
 * parent's), stream and flags from the parent, depth + 1, and the name
 * "<parent's name>.<name_part>" (just the parent's name when instance is the
 * parent's own). Released with DestroyProcFrame. */
struct ProcFrame *CreateProcFrame(struct ProcFrame *parent, struct Instance *instance,
                                  const char *name_part, struct Procedure *proc,
                                  int kind);
/* Writes kind 6, clears the links and frees the name; a frame made by
 * CreateProcFrame is freed as well. NULL is ignored. */
void DestroyProcFrame(struct ProcFrame *frame);
/* "FrameOK" ... "FrameLoop"; "FrameUnknownEnum" for any other value. */
const char *FrameStateName(int state);

/* The user-interrupt flag: 1 stops a running METHOD after its current
 * statement. Only written here, so a signal handler may set it. */
extern volatile sig_atomic_t g_proc_user_interrupt;
void SetProcUserInterrupt(int flag);

/* ---- Reports at the frame's current statement ---- */

/* The message with the statement and the FOR indices in scope, flushed. */
void ProcWriteStatementReport(struct ProcFrame *frame, const char *message);
/* The message as a warning at the statement, not flushed. */
void ProcWriteStatementWarning(struct ProcFrame *frame, const char *message);
/* The report of the frame's code for an IF, WHILE or STOP (word). */
void ProcWriteExprError(struct ProcFrame *frame, const char *word);
/* The report of the frame's code for an assignment, a FOR or a RUN. */
void ProcWriteAssignmentError(struct ProcFrame *frame);
void ProcWriteForError(struct ProcFrame *frame);
void ProcWriteRunError(struct ProcFrame *frame);
/* The SWITCH case error of the frame's code in arm case_number (-1 for
 * OTHERWISE) at argument arg. */
void ProcWriteCaseError(struct ProcFrame *frame, int case_number, int arg);
/* The report of one failed EXTERNAL argument (its code, 1 or 26 to 28). */
void ProcWriteExtArgError(struct ProcFrame *frame, const char *func, int32_t code,
                          unsigned arg);
/* The backtrace lines of a finished child frame, naming the call by the
 * METHOD name of the RUN (and its type name for T::m, else NULL). */
void ProcWriteBacktrace(const struct ProcFrame *child, const struct Name *type_name,
                        const struct Name *method);

#endif
