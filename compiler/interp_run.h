/* The METHOD interpreter: runs the statements of a METHOD on an instance
 * tree, from their parsed form, inside a chain of frames (interp_frame.h).
 * Owns the process-wide nesting depth and nesting limit. */
#ifndef TLM_COMPILER_INTERP_RUN_H
#define TLM_COMPILER_INTERP_RUN_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "compiler/instance_name.h"

#include "compiler/symtab.h"
#include "utilities/list.h"

struct EvalValue;
struct Expr;
struct Instance;
struct Name;
struct Procedure;
struct Set;
struct VariableList;
struct ProcFrame;
struct Statement;
struct StatementList;

/* Runs the METHOD named method (a plain name or a.b.m) from instance, with
 * name the top of every message name, reports to err and flags
 * (PROC_FLAG_STOP, PROC_FLAG_BACKTRACE). Resets the nesting depth and the
 * user-interrupt flag. Returns -1 when all went well, else a ProcErrorCode
 * (without the stop flag only nesting failures and interrupts come back). */
int32_t RunProc(struct Instance *instance, const struct Name *method, const char *name,
                FILE *err, int flags);
/* The same for the METHOD method of type type_name (T::m). */
int32_t RunTypeProc(struct Instance *instance, const struct Name *type_name,
                    const struct Name *method, const char *name, FILE *err, int flags);

/* The METHOD called name of the instance's type, else of the UNIVERSAL
 * list; NULL when neither has it. Not a copy. */
struct Procedure *LookupProc(struct Instance *instance, Symbol name);
/* Bisection of a name-sorted METHOD list; NULL for a NULL list or a name
 * not in it. */
struct Procedure *LookupProcInList(gl_list_t list, Symbol name);

/* The largest nesting limit. Each nested METHOD body takes C stack (about
 * 0.4 KB, 1.2 KB with a few loops and IFs around the RUN under the
 * sanitizers); this many levels stay well inside the usual 8 MB. */
constexpr unsigned long kProcStackLimitMax = 2000;

/* The nesting limit (initially 20). A limit of 2 or less, one above
 * kProcStackLimitMax, and any change while a METHOD runs, is refused with a
 * message on g_error_stream. */
unsigned long GetProcStackLimit(void);
void SetProcStackLimit(unsigned long limit);

/* The result code of a finished frame: the code for FrameError and
 * FrameReturn, 5 for FrameBreak, 6 for FrameContinue and FrameLoop, 7 for
 * FrameFallthru, else -1. */
int32_t FrameResultCode(const struct ProcFrame *frame);

/* The statements, for the interpreter's own parts: each leaves its outcome
 * in the frame's state and code. */
void RunStatementList(struct ProcFrame *frame, struct StatementList *list);
void RunSwitchStatement(struct ProcFrame *frame, struct Statement *s);
void RunAssignmentStatement(struct ProcFrame *frame, struct Statement *s);
void RunExternalStatement(struct ProcFrame *frame, struct Statement *s);
/* The SWITCH case test of the values (NULL: OTHERWISE) in arm case_number:
 * leaves PROC_CASE_MATCHED or PROC_CASE_UNMATCHED in the frame's code, or
 * reports the case error and sets FrameError. */
void AnalyzeSwitchCase(struct ProcFrame *frame, struct VariableList *vars,
                       struct Set *values, int case_number);
/* Stores the value into one instance by its kind; false after the refusal
 * was set in the frame and reported. */
bool AssignAtomValue(struct Instance *i, const struct EvalValue &value,
                     struct ProcFrame *frame);

/* The value of expr evaluated from the frame's instance (the evaluation
 * context set for the call and NULL afterwards); the caller releases it. */
struct EvalValue ProcEvaluate(struct ProcFrame *frame, const struct Expr *expr);

/* An EXTERNAL argument whose name denotes nothing: its number (from 1)
 * and the find status. */
struct ExtArgFailure {
  unsigned arg;              /* the argument's number, from 1 */
  enum FindErrorCode status; /* why FindInstances found nothing */
};
/* The argument lists of an EXTERNAL call from context: one list of the
 * instances each name denotes, in the order written (subscripts keep their
 * written order); SELF, when it names no part, is the context itself. A
 * failed name gets an empty list and an entry in failures. The caller
 * destroys the result with DestroyExtArgList. */
gl_list_t BuildExternalArgs(struct Instance *context, const struct VariableList *args,
                            std::vector<struct ExtArgFailure> *failures);

/* Runs the default METHOD method (NULL: none) of a new simulation whose
 * root is root, reporting under sim_name with flags stop and backtrace; only
 * for a MODEL root. The result is not examined. */
void RunDefaultMethod(struct Instance *root, Symbol sim_name, Symbol method);

#endif
