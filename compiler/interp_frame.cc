/* METHOD frames, the user-interrupt flag and the interpreter's reports: one
 * message per code, written at the frame's current statement, and the
 * backtrace lines a caller writes when it takes over a child's error. */
#include "compiler/interp_frame.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "utilities/print.h"

// Builds and tears down the chain of frames that method calls run in, and turns the result code of
// a frame into text on its err stream. A caller fills a top frame in its own storage, and
// CreateProcFrame hangs heap-made children below it that take over the err stream and flags. The
// report routines read the frame's statement, and most of them its code too, so both must be set
// before the call. A backtrace line is written from a child frame and needs its name, so it has to
// come before DestroyProcFrame. The interrupt flag stands apart from the frames and is a volatile
// sig_atomic_t, so a signal handler may set it.
volatile sig_atomic_t g_proc_user_interrupt = 0;

void SetProcUserInterrupt(int flag) { g_proc_user_interrupt = flag; }

namespace {

// The copy comes from strdup and is released with free, not delete. Null becomes an empty string,
// so a frame's name is non-null from filling until destruction; CreateProcFrame depends on that
// when it builds a std::string from the parent's name.
char *CopyText(const char *text) { return strdup(text != nullptr ? text : ""); }

// Overwrites the fields without reading them. A frame already in use must go through
// DestroyProcFrame first, or its old name copy is lost. Depth 0 and a null parent mark the frame
// as a top frame, and DestroyProcFrame uses the null parent to tell that the storage isn't its own
// to delete.
void FillTopFrame(ProcFrame *frame, Instance *instance, const char *name, FILE *err,
                  int flags, int kind, void *debug) {
  frame->kind = kind;
  frame->state = FrameOK;
  frame->code = PROC_NO_CODE;
  frame->depth = 0;
  frame->err = err;
  frame->instance = instance;
  frame->name = CopyText(name);
  frame->proc = nullptr;
  frame->statement = nullptr;
  frame->parent = nullptr;
  frame->flags = flags;
  frame->debug = debug;
}

/* Fills fmt's one "%s" with word cut to 19 characters. */
std::string FillWord(const char *fmt, const char *word) {
  char cut[20];
  snprintf(cut, sizeof cut, "%s", word);
  // The first snprintf only measures, the second writes. For "%s expression - variable not found"
  // and the word "IF", n is 34; the string gets 34 characters and size() + 1 leaves room for the
  // terminator. The format must hold exactly one "%s", and word must not be null.
  int n = snprintf(nullptr, 0, fmt, cut);
  std::string out(static_cast<size_t>(n), '\0');
  snprintf(out.data(), out.size() + 1, fmt, cut);
  return out;
}

}  // namespace

void InitProcFrame(ProcFrame *frame, Instance *instance, const char *name, FILE *err,
                   int flags) {
  // The mask keeps bits 0, 2, 5 and 7 of the caller's flags and drops the others: 0xff is stored
  // as 0xa5. Children copy the masked value, so a dropped bit stays off down the whole chain.
  FillTopFrame(frame, instance, name, err, flags & 0xa5, PROC_FRAME_TOP, nullptr);
}

void InitDebugProcFrame(ProcFrame *frame, Instance *instance, const char *name, FILE *err,
                        int flags, void *debug) {
  // This mask is wider than the one for plain top frames: among the low twelve bits it clears just
  // bit 1, so 0xfff is stored as 0xffd. The debug pointer is kept as given and is not freed with
  // the frame.
  FillTopFrame(frame, instance, name, err, flags & 0xffd, PROC_FRAME_DEBUG, debug);
}

// Makes a heap frame that the caller must end with DestroyProcFrame. The child points at its
// parent without owning it, so the parent has to outlive it and must still have its name.
ProcFrame *CreateProcFrame(ProcFrame *parent, Instance *instance, const char *name_part,
                           Procedure *proc, int kind) {
  assert(parent != nullptr);
  ProcFrame *f = new ProcFrame();
  // Kind 0 means "same as the parent"; another value overrides it for this child.
  f->kind = kind != 0 ? kind : parent->kind;
  f->state = FrameOK;
  f->code = PROC_NO_CODE;
  f->depth = parent->depth + 1;
  f->err = parent->err;
  f->instance = instance;
  std::string name = parent->name;
  // The name grows only when the call moves to another instance: parent "a" with part "b" gives
  // "a.b", while a method run on the same instance keeps "a". A null part still adds the dot,
  // giving "a.".
  if (instance != parent->instance) {
    name += ".";
    name += name_part != nullptr ? name_part : "";
  }
  f->name = CopyText(name.c_str());
  f->proc = proc;
  f->statement = nullptr;
  f->parent = parent;
  f->flags = parent->flags;
  // The debug pointer is not inherited, unlike err and flags; from a child it can be reached only
  // through the parent links.
  f->debug = nullptr;
  return f;
}

void DestroyProcFrame(ProcFrame *frame) {
  if (frame == nullptr) return;
  // Must be read before parent is cleared below, since it decides whether the memory is deleted. A
  // top frame is merely emptied and can be filled again; a child pointer is dead after this call.
  // The err stream is left open in both cases.
  bool child = frame->parent != nullptr;
  frame->kind = PROC_FRAME_DESTROYED;
  frame->parent = nullptr;
  frame->instance = nullptr;
  frame->proc = nullptr;
  frame->statement = nullptr;
  free(frame->name);
  frame->name = nullptr;
  if (child) delete frame;
}

// Returns string literals, so the caller must not free the result. A value outside the enum yields
// a name too, not null.
const char *FrameStateName(int state) {
  switch (state) {
    case FrameOK:
      return "FrameOK";
    case FrameError:
      return "FrameError";
    case FrameBreak:
      return "FrameBreak";
    case FrameContinue:
      return "FrameContinue";
    case FrameFallthru:
      return "FrameFallthru";
    case FrameReturn:
      return "FrameReturn";
    case FrameLoop:
      return "FrameLoop";
    default:
      return "FrameUnknownEnum";
  }
}

// The flush pushes the message out at once, so it is not left in a buffer if the run stops soon
// after. ProcWriteStatementWarning and ProcWriteExtArgError do not flush.
void ProcWriteStatementReport(ProcFrame *frame, const char *message) {
  WriteStatementError(frame->err, frame->statement, message, STATIO_VERBOSE,
                      STATIO_PLAIN);
  Tlm_FFlush(frame->err);
}

void ProcWriteStatementWarning(ProcFrame *frame, const char *message) {
  WriteStatementError(frame->err, frame->statement, message, STATIO_BRIEF,
                      STATIO_WARNING);
}

// The frame's code picks a format and word fills its single "%s": PROC_IF_REAL with "IF" gives "IF
// (expression) : real valued expression illegal". A new format must keep exactly one "%s", because
// FillWord passes one argument.
void ProcWriteExprError(ProcFrame *frame, const char *word) {
  const char *fmt;
  switch (frame->code) {
    case PROC_STOP:
      fmt = "Found %s statement in METHOD";
      break;
    case PROC_IF_TYPE_CONFLICT:
      fmt = "%s expression - type conflict of operands";
      break;
    case PROC_IF_NAME_UNFOUND:
      fmt = "%s expression - variable not found";
      break;
    case PROC_IF_IMPOSSIBLE_NAME:
      fmt = "%s expression - name of impossible variable";
      break;
    case PROC_IF_UNDEFINED_VALUE:
      fmt = "%s expression - unassigned variable value";
      break;
    case PROC_IF_DIMENSION_CONFLICT:
      fmt = "%s expression - real dimensionality conflict";
      break;
    case PROC_IF_EMPTY_CHOICE:
      fmt = "%s expression - CHOICE on empty set";
      break;
    case PROC_IF_EMPTY_INTERSECTION:
      fmt = "%s expression - empty set intersection";
      break;
    case PROC_IF_OTHER_ERROR:
      fmt = "evaluating confusing %s expression";
      break;
    case PROC_IF_REAL:
      fmt = "%s (expression) : real valued expression illegal";
      break;
    case PROC_IF_INTEGER:
      fmt = "%s (expression) : integer valued expression illegal";
      break;
    case PROC_IF_SYMBOL:
      fmt = "%s (expression) : symbol valued expression illegal";
      break;
    case PROC_IF_SET:
      fmt = "%s (expression) : set valued expression illegal";
      break;
    case PROC_IF_NOT_BOOLEAN:
      fmt = "%s (expression) : expression is not boolean-valued";
      break;
    case PROC_INFINITE_LOOP:
      fmt = "%s (expression) : looping infinitely?";
      break;
    default:
      fmt = "%s unexpected error message";
      break;
  }
  ProcWriteStatementReport(frame, FillWord(fmt, word).c_str());
}

// Takes the cause from frame->code, so the code must be stored before the call; an unlisted code
// still produces a general message rather than silence.
void ProcWriteAssignmentError(ProcFrame *frame) {
  const char *m;
  switch (frame->code) {
    case PROC_ASGN_CONSTANT:
      m = "Assignment to a set or constant instance";
      break;
    case PROC_ASGN_BOGUS:
      m = "Assignment to bogus instance type.";
      break;
    case PROC_ASGN_DIMENSION:
      m = "Dimensionally inconsistent assignment";
      break;
    case PROC_ASGN_COMPOUND:
      m = "Assignment to a non-atomic instance";
      break;
    case PROC_ASGN_NOT_BOOLEAN:
      m = "Right hand side of assignment is not a boolean";
      break;
    case PROC_ASGN_NOT_INTEGER:
      m = "Right hand side of assignment is not an integer";
      break;
    case PROC_ASGN_NOT_REAL:
      m = "Right hand side of assignment is not a real expression";
      break;
    case PROC_ASGN_NOT_SYMBOL:
      m = "Right hand side of assignment is not a symbol";
      break;
    case PROC_ASGN_NO_LHS:
      m = "Undefined or NULL instance in left hand side of :=.";
      break;
    case PROC_ASGN_RHS_ERROR:
      m = "Error evaluating assignment right hand side";
      break;
    default:
      m = "Assignment (:=) unexpected error message";
      break;
  }
  ProcWriteStatementReport(frame, m);
}

void ProcWriteForError(ProcFrame *frame) {
  const char *m;
  switch (frame->code) {
    case PROC_FOR_DUPLICATE:
      m = "FOR/DO uses duplicate index variable";
      break;
    case PROC_FOR_SET_ERROR:
      m = "Error evaluating FOR/DO index set";
      break;
    case PROC_FOR_NOT_SET:
      m = "FOR/DO index expression is not a set";
      break;
    default:
      m = "FOR/DO unexpected error message";
      break;
  }
  ProcWriteStatementReport(frame, m);
}

void ProcWriteRunError(ProcFrame *frame) {
  const char *m;
  switch (frame->code) {
    // Both depth codes share one text here; ProcWriteBacktrace is where they are told apart.
    case PROC_STACK_EXCEEDED:
    case PROC_STACK_OVERFLOW:
      m = "METHOD call too deeply nested in statement";
      break;
    case PROC_BAD_NAME:
      m = "Bad method name in RUN statement\n";
      break;
    case PROC_NAME_MALFORMED:
      m = "Illegal name use in RUN statement\n";
      break;
    case PROC_TYPE_UNCONFORMABLE:
      m = "Unconformable types in RUN statement\n";
      break;
    case PROC_METHOD_NOT_FOUND:
      m = "Method not found in RUN statement\n";
      break;
    default: /* PROC_TYPE_NOT_FOUND and any other */
      m = "Type name not found in RUN statement\n";
      break;
  }
  ProcWriteStatementReport(frame, m);
}

// Arg is the position of the SWITCH argument and case_number that of the arm; the arm shows up
// only in messages whose second value is set to it. PROC_CASE_INTEGER with case 3 and arg 2 gives
// "Noninteger instance for argument 2 in arm 3."
void ProcWriteCaseError(ProcFrame *frame, int case_number, int arg) {
  char arm[40];
  snprintf(arm, sizeof arm, "in arm %d.", case_number);
  const char *fmt;
  // Stays empty for failures not tied to one arm, so the "%s" at the end of those formats adds
  // nothing.
  const char *second = "";
  switch (frame->code) {
    case PROC_UNEXPECTED_OK:
      fmt = "Unexpected 'OK' message for SWITCH argument %d %s";
      break;
    case PROC_CASE_UNDEFINED:
      fmt = "Variable %d value UNDEFINED in SWITCH %s";
      break;
    case PROC_CASE_BOOLEAN:
      fmt = "Nonboolean instance for argument %d %s";
      second = arm;
      break;
    case PROC_CASE_INTEGER:
      fmt = "Noninteger instance for argument %d %s";
      second = arm;
      break;
    case PROC_CASE_SYMBOL:
      fmt = "Nonsymbol instance for argument %d %s";
      second = arm;
      break;
    case PROC_CASE_WRONG_INDEX:
      fmt = "Incorrect index expression in AnalyzeSwitchCase";
      break;
    case PROC_CASE_WRONG_VALUE:
      fmt = "Wrong value expression in AnalyzeSwitchCase";
      break;
    case PROC_CASE_EXTRA_VALUE:
      fmt = "Multiple instances for a variable in a SWITCH statement";
      break;
    case PROC_NAME_MALFORMED:
      fmt = "Incorrect name (subscript?) for SWITCH argument %d %s";
      break;
    case PROC_NAME_UNDEFINED:
      fmt = "Undefined name for SWITCH argument %d %s";
      break;
    case PROC_NAME_NOT_MADE:
      fmt = "NULL (as yet unmade) instance for SWITCH argument %d %s";
      break;
    default:
      fmt = "Confusion in ProcWriteCaseError, %d %s";
      second = arm;
      break;
  }
  std::string message;
  // Three of the texts have no placeholders and are used as they stand. The others must take an
  // int and then a string, in that order, to fit the shared snprintf calls.
  if (strchr(fmt, '%') == nullptr) {
    message = fmt;
  } else {
    int n = snprintf(nullptr, 0, fmt, arg, second);
    message.assign(static_cast<size_t>(n), '\0');
    snprintf(message.data(), message.size() + 1, fmt, arg, second);
  }
  ProcWriteStatementReport(frame, message.c_str());
}

// Works from the code argument, not from frame->code, so the frame's own code may hold something
// else. The frame supplies only the stream and the statement.
void ProcWriteExtArgError(ProcFrame *frame, const char *func, int32_t code,
                          unsigned arg) {
  std::string message;
  // The generic parameter lets the number keep its own type: unsigned for the "%u" format, int for
  // the "%d" ones. With one fixed type, a format and its argument would disagree.
  auto fill = [&](const char *fmt, auto number) {
    int n = snprintf(nullptr, 0, fmt, func, number);
    message.assign(static_cast<size_t>(n), '\0');
    snprintf(message.data(), message.size() + 1, fmt, func, number);
  };
  switch (code) {
    case PROC_UNEXPECTED_OK:
      fill("EXTERNAL %s: Unexpected 'OK' message for argument %u", arg);
      break;
    case PROC_NAME_MALFORMED:
      fill("EXTERNAL %s: Incorrect name (subscript?) for argument %d",
           static_cast<int>(arg));
      break;
    case PROC_NAME_UNDEFINED:
      fill("EXTERNAL %s: Undefined name for argument %d", static_cast<int>(arg));
      break;
    case PROC_NAME_NOT_MADE:
      fill("EXTERNAL %s: NULL (as yet unmade) instance for argument %d",
           static_cast<int>(arg));
      break;
    default:
      // Leaves before the write, so an unlisted code reports nothing, unlike the default branches
      // of the other report routines.
      return;
  }
  WriteStatementError(frame->err, frame->statement, message.c_str(), STATIO_BRIEF,
                      STATIO_ERROR);
}

void ProcWriteBacktrace(const ProcFrame *child, const Name *type_name,
                        const Name *method) {
  FILE *err = child->err;
  // Comes before the flag test, so a child that ended with PROC_RETURN leaves no trace even when
  // backtraces are switched on.
  if (child->code == PROC_RETURN) return;
  // Tested ahead of the flag so that an overflow gets its own heading line. Both stack codes are
  // reported even without PROC_FLAG_BACKTRACE; other codes need the flag.
  if (child->code == PROC_STACK_OVERFLOW) {
    Tlm_FPrintf(err, "Initialization stack overflow (possible recursion) in call to\n");
  } else if ((child->flags & PROC_FLAG_BACKTRACE) != 0 ||
             child->code == PROC_STACK_EXCEEDED) {
    Tlm_FPrintf(err, "  In call to");
  } else {
    return;
  }
  Tlm_FPrintf(err, " METHOD ");
  // The type prefix is optional: with type T and method m the line reads "  In call to METHOD T::m
  // (depth 2) in instance a.b", and with a null type_name just "METHOD m".
  if (type_name != nullptr) {
    WriteName(err, type_name);
    Tlm_FPrintf(err, "::");
  }
  WriteName(err, method);
  Tlm_FPrintf(err, " (depth %d) in instance %s\n", child->depth, child->name);
  // A child that has no current statement has no source position, so the file and line are left
  // out.
  if (child->statement != nullptr) {
    Tlm_FPrintf(err, "    Line %lu, File: %s.\n", StatementLineNum(child->statement),
                Tlm_ModuleBestName(StatementModule(child->statement)));
  }
}
