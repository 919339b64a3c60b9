/* The solver system commands and the units commands over the current
 * system's lists. The run commands reach the client through small trapped
 * functions whose frames hold nothing with a destructor, so a trapped
 * floating-point signal jumps back over the client's frames safely. */
#include "interface/solver_commands.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/instance_check.h"
#include "compiler/instance_enum.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_types.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/interp_frame.h"
#include "compiler/symtab.h"
#include "interface/browser_children.h"
#include "interface/help.h"
#include "interface/instrefs.h"
#include "interface/list_items.h"
#include "interface/qlfdid.h"
#include "interface/script.h"
#include "interface/solver_command_util.h"
#include "interface/units_display.h"
#include "solver/mtx.h"
#include "solver/slv_client.h"
#include "solver/slv_rel.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "solver/slv_whencfg.h"
#include "utilities/signals.h"
#include "utilities/timer.h"

namespace {

/* The Tcl handler the interrupt marks, made once per process, and the
 * interpreter its report falls back on when Tcl names none. */
Tcl_AsyncHandler g_solv_async = nullptr;
// Set by Tlm_SolvCommandsInit and cleared by Tlm_SolvMemoryCleanup; this module does not own the
// interpreter.
Tcl_Interp *g_solv_interp = nullptr;

/* The interrupt's report, run by Tcl at its next safe point. */
int InterruptReport(ClientData, Tcl_Interp *interp, int code) {
  // Printing and setting variables happen here rather than in Tlm_SolvInterruptHandler, because a
  // signal can arrive in the middle of any allocation or Tcl call. The handler only marks this
  // report, and Tcl runs it later.
  Tlm_Printf("\ntrelmo4: SIGINT caught.\n");
  Tcl_Interp *in = interp != nullptr ? interp : g_solv_interp;
  // The global flag is needed because the report can run while some Tcl procedure is active, whose
  // local scope would otherwise take the variable. With no interpreter at hand, the two lines are
  // still printed.
  if (in != nullptr)
    Tcl_SetVar2(in, "tlmSolvStatVect", "menubreak", "1", TCL_GLOBAL_ONLY);
  Tlm_Printf("Ctrl-D or click Toolbox/exit/Confirm to quit.\n");
  // Handing back the code it was given leaves the outcome of the interrupted command unchanged.
  return code;
}

/* ---- the current system against changes of instance trees ---- */

/* Every SIM_INST reached upward from inst through any parent. */
void SimsAbove(struct Instance *inst, std::vector<struct Instance *> *sims) {
  // An instance can have several parents whose paths meet again higher up. The set makes sure each
  // instance is expanded once and each simulation is reported once.
  std::unordered_set<struct Instance *> seen;
  std::vector<struct Instance *> open{inst};
  while (!open.empty()) {
    struct Instance *i = open.back();
    open.pop_back();
    // Null entries are skipped here, so a null start gives an empty list.
    if (i == nullptr || !seen.insert(i).second) continue;
    // A simulation ends its branch of the walk; the other open branches go on.
    if (InstanceKindOf(i) == SIM_INST) {
      sims->push_back(i);
      continue;
    }
    // Parents are numbered from 1. Counting down pushes parent 1 last, so it is visited first, and
    // the unsigned counter stops at 0 without wrapping.
    for (unsigned long n = NumberParents(i); n >= 1; n--)
      open.push_back(InstanceParent(i, n));
  }
}

/* 1 when a change at changed reaches the simulation that holds inst: a walk
 * upward from changed meets a SIM_INST above inst. NULL changed reaches
 * every simulation. */
bool ChangeReaches(struct Instance *changed, struct Instance *inst) {
  // This test must precede the next one: with no instance to protect the answer is false even when
  // changed is null, which otherwise reaches everything.
  if (inst == nullptr) return false;
  if (changed == nullptr) return true;
  std::vector<struct Instance *> sims;
  SimsAbove(inst, &sims);
  for (struct Instance *sim : sims) {
    // One shared simulation is enough. An instance with no simulation above it falls through to
    // false.
    if (Tlm_RefsInTree(changed, sim)) return true;
  }
  return false;
}

/* The solver layer's step of the instance references: a system whose own
 * root goes with a destroyed tree, or lies in a simulation a command
 * changes, is flushed while its instances are still whole; the two
 * instance references are cleared on their own. */
void SolverRefsStep(enum Tlm_RefsStep step, struct Instance *inst) {
  switch (step) {
    case TLM_REFS_FORGET_TREE:
      // Here the test is by subtree: a system whose root lies inside the tree being destroyed
      // goes, and one built elsewhere stays. The flush has to run in this step, before the
      // destruction, while the system's instances can still be read.
      if (g_solvsys_cur != nullptr && Tlm_RefsInTree(slv_instance(g_solvsys_cur), inst)) {
        Tlm_SolvFlushCurrent();
      }
      if (Tlm_RefsInTree(g_solvinst_cur, inst)) g_solvinst_cur = nullptr;
      if (Tlm_RefsInTree(g_solvinst_root, inst)) g_solvinst_root = nullptr;
      break;
    case TLM_REFS_SAVE_NAMES:
      // This test is wider than the one for destruction, as it works by simulation. For a system
      // built on a.c, a change at a.b in the same simulation flushes it, although neither instance
      // contains the other: the walk up from a.b meets the simulation that also holds a.c.
      if (g_solvsys_cur != nullptr && ChangeReaches(inst, slv_instance(g_solvsys_cur))) {
        Tlm_SolvFlushCurrent();
      }
      if (ChangeReaches(inst, g_solvinst_cur)) g_solvinst_cur = nullptr;
      if (ChangeReaches(inst, g_solvinst_root)) g_solvinst_root = nullptr;
      break;
    case TLM_REFS_SHUT_DOWN:
      Tlm_SolvFlushCurrent();
      // The browser's own system is destroyed besides the current one. Clearing the pointer makes
      // a repeated shut-down step harmless for it.
      if (g_browsys_cur != nullptr) system_destroy(g_browsys_cur);
      g_browsys_cur = nullptr;
      break;
  }
}

/* ---- trapped runs ---- */

typedef void (*RunOp)(slv_system_t);

/* Runs op on sys with the jump point of g_fpe_env here: 0 when it
 * finished, 1 when a floating-point trap returned. The jump buffer is put
 * back as it was, so an enclosing trapped region keeps its own. */
int RunTrapped(RunOp op, slv_system_t sys) {
  sigjmp_buf saved;
  // The buffer is copied with memcpy because sigjmp_buf may be an array type, which cannot be
  // assigned.
  memcpy(&saved, &g_fpe_env, sizeof saved);
  int trapped = 0;
  // The macro gives 0 when the jump point is set and nonzero when a trap comes back to it. It must
  // be expanded in this function, because the frame that sets a jump point has to be still active
  // when the jump is made. A trap abandons the frames of op without running destructors, so op
  // must not depend on them.
  if (TLM_TRAP_POINT(g_fpe_env) == 0) {
    op(sys);
  } else {
    // The flag is written after the jump has landed and not between setting the point and jumping,
    // so it needs no volatile.
    trapped = 1;
  }
  // Both the normal and the trapped path pass here. Skipping the restore would leave the global
  // buffer pointing into a frame that is about to end.
  memcpy(&g_fpe_env, &saved, sizeof saved);
  return trapped;
}

/* Up to steps client iterations within limit CPU seconds, one jump point
 * per step; a step in which the system is not ready or a halt was asked
 * still counts. 0 when the loop ended, 1 after a floating-point trap. */
int IterateTrapped(slv_system_t sys, int steps, double limit) {
  sigjmp_buf saved;
  memcpy(&saved, &g_fpe_env, sizeof saved);
  const double start = tm_cpu_seconds();
  // These two change after the jump point is set. Without volatile their values would be
  // indeterminate after a jump back.
  volatile int done = 0;
  volatile double elapsed = 0.0;
  int trapped = 0;
  // The time is compared between steps, so a running iteration is not cut short. With a limit of 5
  // and steps of 2 seconds, elapsed reads 2, 4 and 6: the third step still starts, and the loop
  // ends with done at 3.
  while (done < steps && elapsed < limit) {
    // The point is set again for every step. A trap ends the whole loop, and the steps already
    // finished are kept.
    if (TLM_TRAP_POINT(g_fpe_env) != 0) {
      trapped = 1;
      break;
    }
    slv_status_t status;
    // The status is read afresh each time because the previous iteration may have changed it. Once
    // the system is no longer ready, the remaining steps merely count up to the end.
    slv_get_status(sys, &status);
    if ((status.bits & SLV_STATUS_READY_TO_SOLVE) != 0 && !slv_halt_requested()) {
      slv_iterate(sys);
    }
    elapsed = tm_cpu_seconds() - start;
    done = done + 1;
  }
  memcpy(&g_fpe_env, &saved, sizeof saved);
  return trapped;
}

/* The texts of one run command. */
struct RunTexts {
  const char *call_is;   /* the usage line of a wrong count */
  const char *count;     /* the result of a wrong count */
  const char *no_system; /* the message without a system */
  const char *empty;     /* the result without a system */
  const char *trap_msg;  /* the message after a trap */
  const char *trap;      /* the result after a trap */
};

// Common body of presolve, resolve and slv_solve, which differ in their texts and in the solver
// function they pass. The refusals come in the order wrong count, no system, trap. After a trap
// the system is not flushed here, so it remains the current one.
int RunCommand(Tcl_Interp *interp, int argc, const RunTexts &t, RunOp op) {
  if (Tlm_SolvCheckCount(interp, argc, 1, 1, t.call_is, t.count) != TCL_OK)
    return TCL_ERROR;
  slv_system_t sys = Tlm_SolvNeedSystemTexts(interp, t.no_system, t.empty);
  if (sys == nullptr) return TCL_ERROR;
  if (RunTrapped(op, sys) != 0) return Tlm_SolvRefuse(interp, t.trap_msg, t.trap);
  return TCL_OK;
}

/* ---- answers ---- */

int AnswerInt(Tcl_Interp *interp, int value) {
  // The reset is needed because Tlm_SolvAppendNumber adds to the result instead of replacing it.
  Tcl_ResetResult(interp);
  Tlm_SolvAppendNumber(interp, 0, "%d", value);
  return TCL_OK;
}

/* The element of a MODEL child, or of an array child's elements that are
 * models or arrays, for get_model_children. */
void AppendModelChildren(struct Instance *i, std::string *out) {
  // Children are numbered from 1, and a slot may be null when the child has not been made; such
  // slots are skipped here and among array elements.
  const unsigned long n = NumberChildren(i);
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = InstanceChild(i, c);
    if (child == nullptr) continue;
    const enum InstanceKind kind = InstanceKindOf(child);
    std::string name;
    BrowWriteNamePart(&name, ChildName(i, c));
    // A model child contributes its plain name. An array child does not appear itself; its
    // qualifying elements do, below.
    if (kind == MODEL_INST) {
      if (!out->empty()) *out += ' ';
      Tlm_ListAppendBare(out, name.c_str());
    } else if (kind == ARRAY_INT_INST || kind == ARRAY_ENUM_INST) {
      const unsigned long m = NumberChildren(child);
      // One level of an array is opened. An element that is itself an array is listed as an item
      // and not expanded, so a caller goes deeper by asking again with that name.
      for (unsigned long e = 1; e <= m; e++) {
        struct Instance *element = InstanceChild(child, e);
        if (element == nullptr) continue;
        const enum InstanceKind ek = InstanceKindOf(element);
        // Arrays of anything but models or further arrays, such as arrays of variables, add
        // nothing to the list.
        if (ek != MODEL_INST && ek != ARRAY_INT_INST && ek != ARRAY_ENUM_INST) continue;
        // Each item starts from the array's own name part, with the element's part added behind
        // it, so it can be used relative to the instance i.
        std::string item = name;
        BrowWriteNamePart(&item, ChildName(child, e));
        *out += ' ';
        Tlm_ListAppendBraced(out, item.c_str());
      }
    }
  }
}

/* ---- the units commands over the system's lists ---- */

/* The texts of one of the three, by the kind of list it reads. */
struct UnitListTexts {
  const char *name;      /* the command */
  const char *expects;   /* the element of a wrong count */
  const char *null_msg;  /* the message of a missing list */
  const char *null_list; /* the element of a missing list */
  const char *bad_msg;   /* the message of an invalid index */
  const char *bad_index; /* the element of an invalid index */
  const char *weird;     /* the element of a record without a value */
};

/* Appends text as an element and answers TCL_ERROR. */
int FailElement(Tcl_Interp *interp, const char *message, const char *element) {
  // Unlike Tlm_SolvRefuse, this adds an element to the result and does not clear it first. A null
  // message means nothing is printed, for callers that have already reported or have no message.
  if (message != nullptr) Tlm_FPrintf(g_error_stream, "%s", message);
  Tcl_AppendElement(interp, element);
  return TCL_ERROR;
}

/* The instance behind entry k of one of the system's solver lists. */
typedef struct Instance *(*ListEntryInstance)(slv_system_t sys, int32_t k);
/* 1 when the system has the list; its length in *count. */
typedef bool (*ListPresent)(slv_system_t sys, int32_t *count);

// The count is filled in even when there is no list, so the return value must be checked before an
// entry is read. The two functions below work the same way.
bool RelsPresent(slv_system_t sys, int32_t *count) {
  *count = slv_get_num_solvers_rels(sys);
  return slv_get_solvers_rel_list(sys) != nullptr;
}
bool VarsPresent(slv_system_t sys, int32_t *count) {
  *count = slv_get_num_solvers_vars(sys);
  return slv_get_solvers_var_list(sys) != nullptr;
}
bool ObjsPresent(slv_system_t sys, int32_t *count) {
  *count = slv_get_num_solvers_objs(sys);
  return slv_get_solvers_obj_list(sys) != nullptr;
}
// No range check is made here or in the next two functions; UnitListValue must first bring k
// within 0 and count - 1.
struct Instance *RelEntry(slv_system_t sys, int32_t k) {
  return rel_instance(slv_get_solvers_rel_list(sys)[k]);
}
struct Instance *VarEntry(slv_system_t sys, int32_t k) {
  return var_instance(slv_get_solvers_var_list(sys)[k]);
}
// An objective is stored as a relation, so rel_instance serves for it as well.
struct Instance *ObjEntry(slv_system_t sys, int32_t k) {
  return rel_instance(slv_get_solvers_obj_list(sys)[k]);
}

// Shared body of the three units commands. The present and entry functions passed in must read the
// same list, because the count from one is the bound for the other. The checks run in the order
// words, system, list, index, kind of instance, and each depends on those before it.
int UnitListValue(Tcl_Interp *interp, int argc, const char *argv[],
                  const UnitListTexts &t, ListPresent present, ListEntryInstance entry) {
  if (argc != 2) return FailElement(interp, nullptr, t.expects);
  if (g_solvsys_cur == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s called with NULL pointer\n", t.name);
    std::string element = std::string(t.name) + " called without slv_system";
    return FailElement(interp, nullptr, element.c_str());
  }
  int32_t count = 0;
  // A missing list has its own answer, so a script can tell it from an index that is out of range.
  if (!present(g_solvsys_cur, &count))
    return FailElement(interp, t.null_msg, t.null_list);
  int k = -1;
  // With a count of 5 the indices 0 to 4 pass, and with a count of 0 none does. The reset mode
  // matters here: it drops the parser's text, so that the result holds the one element appended
  // below.
  if (Tlm_SolvGetInt(interp, argv[1], &k, TLM_SOLV_PARSE_RESET) != TCL_OK || k < 0 ||
      k >= count) {
    Tcl_AppendElement(interp, t.bad_index);
    Tlm_FPrintf(g_error_stream, "%s", t.bad_msg);
    return TCL_ERROR;
  }
  struct Instance *i = entry(g_solvsys_cur, k);
  // Must come before Tlm_UnitValue, since an instance that is not dimensionable has no value with
  // units to show.
  if (!Unit_IsDimensionable(i)) return FailElement(interp, nullptr, t.weird);
  const char *text = Tlm_UnitValue(i);
  // A null text becomes an empty element, so a successful command yields an element in either
  // case.
  Tcl_AppendElement(interp, text != nullptr ? text : "");
  return TCL_OK;
}

}  // namespace

/* ---- set-up and shut-down ---- */

void Tlm_SolvCommandsInit(Tcl_Interp *interp) {
  g_solv_interp = interp;
  // A second call takes over the new interpreter but keeps the first handler, so there is one
  // handler per process; making another would lose the pointer needed to delete the first.
  if (g_solv_async == nullptr) g_solv_async = Tcl_AsyncCreate(InterruptReport, nullptr);
  /* the solver layer's references, which the instance-reference module
   * below it cannot call up to */
  g_refs_solver_hook = SolverRefsStep;
}

void Tlm_SolvMemoryCleanup(void) {
  slv_release_reused_memory();
  // After this the null pointer keeps Tlm_SolvInterruptHandler from marking a deleted handler, and
  // it lets a later Tlm_SolvCommandsInit make a new one.
  if (g_solv_async != nullptr) Tcl_AsyncDelete(g_solv_async);
  g_solv_async = nullptr;
  g_solv_interp = nullptr;
}

// Runs as a signal handler, so it sets flags and marks the report, leaving the printing to
// InterruptReport. Several flags are set because different parts of the program look at different
// ones; script_eval, for example, refuses its next script while g_script_interrupt is set.
void Tlm_SolvInterruptHandler(int) {
  g_slv_halt_flag = 1;
  g_script_interrupt = 1;
  SetProcUserInterrupt(1);
  Tlm_SignalRecover(0);
  // Tcl_AsyncMark is the Tcl call made for use inside signal handlers. Before set-up and after
  // clean-up there is no handler, and the flags above are all that is left of the interrupt.
  if (g_solv_async != nullptr) Tcl_AsyncMark(g_solv_async);
}

/* ---- building and flushing ---- */

int Tlm_SolvImportQlfdidCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  if (argc < 2 || argc > 3) {
    return Tlm_CmdFail(interp, "slv_import_qlfdid <qlfdid> [test]");
  }
  // The presence of a third word is what counts; its spelling is not looked at. In test mode the
  // function returns before it reaches the current system, so asking whether an instance can be
  // imported does not disturb one already built.
  const bool test = argc == 3;
  /* 1. the search, always with the name alone */
  const int code = Tlm_BrowQlfdidSearchCmd(cdata, interp, 2, argv);
  // The result is copied because the reset below wipes it, and the text is needed later both for
  // the messages and for the split.
  const std::string found = Tcl_GetStringResult(interp);
  Tcl_ResetResult(interp);
  if (code != TCL_OK) {
    Tlm_FPrintf(g_error_stream, "slv_import_qlfdid: Tlm_BrowQlfdidSearchCmd error\n");
    Tlm_CmdFail(interp, "slv_import_qlfdid: Tlm_BrowQlfdidSearchCmd: ", found.c_str());
    return code;
  }
  // Taken straight after the search, since g_search_inst is shared and holds whatever the latest
  // search found.
  struct Instance *inst = g_search_inst;
  /* 2. the simulation named by the first step */
  int n = 0;
  const char **parts = nullptr;
  // Tcl allocates the array of parts on success alone, so the failing path has nothing to free.
  const int split = Tcl_SplitList(interp, found.c_str(), &n, &parts);
  if (split != TCL_OK) {
    Tlm_FPrintf(g_error_stream, "wierdness in slv_import_qlfdid splitlist.\n");
    Tlm_CmdFail(interp, "slv_import_qlfdid: error in split list for sim");
    return split;
  }
  // The first part of the search answer names the simulation. The root must be resolved before the
  // array is freed, since parts[0] points into that block. An empty answer gives n of 0 and so a
  // null root.
  struct Instance *root = n > 0 ? Tlm_FindSimulationRoot(AddSymbol(parts[0])) : nullptr;
  Tcl_Free(reinterpret_cast<char *>(parts));
  if (root == nullptr) {
    Tlm_FPrintf(g_error_stream, "NULL simulation found by slv_import_qlfdid. %s\n",
                found.c_str());
    return Tlm_CmdFail(interp, "slv_import_qlfdid: Simulation specified not found.");
  }
  /* 3. only models are solved */
  if (inst == nullptr || InstanceKindOf(inst) != MODEL_INST) {
    // In test mode "1" means the instance cannot be imported and "0" means it can, both with
    // TCL_OK; without it the same condition is an error.
    if (test) {
      Tcl_SetResult(interp, const_cast<char *>("1"), TCL_STATIC);
      return TCL_OK;
    }
    return Tlm_SolvRefuse(interp, "Instance imported is not a solvable kind.\n",
                          "Instance kind not MODEL.");
  }
  /* 4. nor incomplete ones */
  const unsigned long pendings = NumberPendingInstances(inst);
  if (pendings > 0) {
    if (test) {
      // The test answers with a single digit, so the details of what is pending go to the error
      // stream.
      CheckInstanceLevel(g_error_stream, inst, 5);
      Tcl_SetResult(interp, const_cast<char *>("1"), TCL_STATIC);
      return TCL_OK;
    }
    Tlm_FPrintf(g_error_stream, "Instance imported is incomplete: %ld pendings.\n",
                static_cast<long>(pendings));
    return Tlm_CmdFail(interp, "Instance has pendings: Not imported.");
  }
  /* 5. the test ends here */
  if (test) {
    Tcl_SetResult(interp, const_cast<char *>("0"), TCL_STATIC);
    return TCL_OK;
  }
  /* 6. the same instance, nothing compiled since: keep the system */
  if (g_solvsys_cur == nullptr) g_instantiation_changed = 1;
  if (g_solvinst_cur == inst && g_instantiation_changed == 0) {
    // The client already in use is selected again on the kept system, and the answer is the same
    // as after a fresh build.
    slv_select_solver(g_solvsys_cur, slv_current_solver_index(g_solvsys_cur));
    Tcl_SetResult(interp, const_cast<char *>("Solver instance created."), TCL_STATIC);
    return TCL_OK;
  }
  /* 7. build again, keeping the selected client's index */
  g_solvinst_cur = inst;
  // Both references are set before the build, so they name the requested instance even when the
  // build fails.
  g_solvinst_root = root;
  int32_t client = 0;
  if (g_solvsys_cur != nullptr) {
    // The index has to be read before the system is destroyed. A negative one, meaning no selected
    // client, falls back to client 0.
    client = slv_current_solver_index(g_solvsys_cur);
    if (client < 0) client = 0;
    system_destroy(g_solvsys_cur);
  }
  // The result goes straight into the global, replacing the pointer to the system just destroyed.
  // If the build fails the current system is therefore null, not the old one.
  g_solvsys_cur = system_build(inst);
  if (g_solvsys_cur == nullptr) {
    return Tlm_SolvRefuse(interp, "system_build returned NULL.\n",
                          "Bad relations found: solve system not created.");
  }
  slv_select_solver(g_solvsys_cur, client);
  // Cleared after a successful build and nowhere earlier, so a failed one leaves the next import
  // unable to take the shortcut.
  g_instantiation_changed = 0;
  Tcl_SetResult(interp, const_cast<char *>("Solver instance created."), TCL_STATIC);
  return TCL_OK;
}

int Tlm_SolvFlushSolverCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  // The words given are ignored and the command succeeds whether or not a system was there.
  Tlm_SolvFlushCurrent();
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_SolvCheckSysCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  return Tlm_SolvAnswerBool(interp, g_solvsys_cur != nullptr);
}

int Tlm_SolvCheckSimCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (Tlm_SolvCheckCount(interp, argc, 2, 2, "call is: slv_checksim <simname>\n",
                         "error in call to slv_checksim") != TCL_OK) {
    return TCL_ERROR;
  }
  // The lookup is stored in the shared root reference, so this check has a lasting effect: the
  // solver's root becomes this simulation, or null when the name is unknown.
  g_solvinst_root = Tlm_FindSimulationRoot(AddSymbol(argv[1]));
  if (g_solvinst_root == nullptr) {
    return Tlm_SolvRefuse(interp, "Solve called with NULL root instance.\n",
                          "Simulation specified not found.");
  }
  const unsigned long pendings = NumberPendingInstances(g_solvinst_root);
  if (pendings > 0) Tlm_FPrintf(g_error_stream, "Found %lu pendings.", pendings);
  // Mind the sense: "1" reports that something is still pending, "0" that the simulation is
  // complete.
  return Tlm_SolvAnswerBool(interp, pendings > 0);
}

int Tlm_SolvGetModelChildrenCmd(ClientData, Tcl_Interp *interp, int argc,
                                const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "expected get_model_children <qlfdid>");
  // The search returns 0 for a find, so a nonzero value is the failure.
  if (Tlm_QlfdidSearch(argv[1], 0) != 0) {
    return Tlm_CmdFail(interp, "get_model_children: QlfdidSearch error: ", argv[1],
                       " not found");
  }
  struct Instance *i = g_search_inst;
  const enum InstanceKind kind = InstanceKindOf(i);
  if (kind != MODEL_INST && kind != ARRAY_INT_INST && kind != ARRAY_ENUM_INST) {
    return Tlm_SolvRefuse(interp, "Instance specified is not a model or array.\n",
                          "Only MODEL and ARRAY instances may have model children.");
  }
  std::string out;
  AppendModelChildren(i, &out);
  // TCL_VOLATILE makes Tcl copy the text before the local string is destroyed.
  Tcl_SetResult(interp, out.data(), TCL_VOLATILE);
  return TCL_OK;
}

/* ---- clients ---- */

int Tlm_SolvAvailableCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  Tcl_ResetResult(interp);
  // Names are listed in index order from 0, so the position of a name is the number
  // slv_select_solver expects.
  for (int32_t k = 0; k < slv_number_of_solvers(); k++) {
    Tcl_AppendElement(interp, slv_solver_name(k));
  }
  return TCL_OK;
}

int Tlm_SolvSelectSolverCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  if (Tlm_SolvCheckCount(interp, argc, 2, 2, "call is: slv_select_solver <N>\n",
                         "1 argument expected for slv_select_solver") != TCL_OK) {
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "slv_select_solver");
  if (sys == nullptr) return TCL_ERROR;
  int n = -1;
  // The start value -1 survives a failed parse, so a word that is no number is reported as solver
  // -1. With three solvers the numbers 0 to 2 pass.
  if (Tlm_SolvGetInt(interp, argv[1], &n, TLM_SOLV_PARSE_RESET) != TCL_OK || n < 0 ||
      n >= slv_number_of_solvers()) {
    Tlm_FPrintf(g_error_stream, "unknown solver (%d). Not selected!\n", n);
    return Tlm_CmdFail(interp, "Solver not available.");
  }
  // The client in use is not selected a second time; its number is simply answered.
  if (n == slv_current_solver_index(sys)) return AnswerInt(interp, n);
  // The answer is the index slv_select_solver returns, which a script should read instead of
  // assuming the number it asked for.
  return AnswerInt(interp, slv_select_solver(sys, n));
}

int Tlm_SolvGetSolverCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (Tlm_SolvCheckCount(interp, argc, 1, 1, "call is: slv_get_solver <N>\n",
                         "No args allowed for slv_get_solver") != TCL_OK) {
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "slv_get_solver");
  if (sys == nullptr) return TCL_ERROR;
  // Selecting a solver and asking for it give their answer in the same plain form, so the two
  // results can be compared directly.
  return AnswerInt(interp, slv_current_solver_index(sys));
}

int Tlm_SolvEligibleSolverCmd(ClientData, Tcl_Interp *interp, int argc,
                              const char *argv[]) {
  if (Tlm_SolvCheckCount(interp, argc, 2, 3,
                         "call is: slv_eligible_solver <solver number> [all]\n",
                         "slv_eligible_solver: solver number expected") != TCL_OK) {
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "slv_eligible_solver");
  if (sys == nullptr) return TCL_ERROR;
  int n = -1;
  if (Tlm_SolvGetInt(interp, argv[1], &n, TLM_SOLV_PARSE_RESET) != TCL_OK || n < 0 ||
      n >= slv_number_of_solvers()) {
    return Tlm_CmdFail(interp, "slv_eligible_solver: called with invalid solver number");
  }
  slv_parameters_t p;
  slv_get_parameters(sys, &p);
  // The table needs both the extra word, whatever it says, and an output_less_important stream in
  // the system's parameters. Without that stream the command quietly gives the answer for the one
  // solver.
  if (argc == 3 && p.output_less_important != nullptr) {
    /* each row asks its own client */
    const int32_t selected = slv_current_solver_index(sys);
    Tlm_FPrintf(g_error_stream, "Solver   Name       ?Eligible\n");
    Tlm_FPrintf(g_error_stream, "-----------------------------\n");
    for (int32_t k = 0; k < slv_number_of_solvers(); k++) {
      // The star marks the client in use, which need not be the one the command was asked about.
      Tlm_FPrintf(g_error_stream, "%c%3d     %-11s    %s\n", k == selected ? '*' : ' ', k,
                  slv_solver_name(k), slv_eligible_solver_index(sys, k) ? "YES" : "NO");
    }
  }
  // The result concerns solver n alone, whether or not the table was printed.
  return Tlm_SolvAnswerBool(interp, slv_eligible_solver_index(sys, n));
}

/* ---- running ---- */

int Tlm_SolvPresolveCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  static const RunTexts texts = {"call is: presolve <no args>\n",
                                 "no arguments allowed for presolve",
                                 "Presolve called with NULL system.\n",
                                 "empty solver context.",
                                 "Floating point exception in slv_presolve!!\n",
                                 " Floating point exception in slv_presolve. Help!"};
  // The texts are static because RunCommand takes them by reference and they are the same at each
  // call; slv_presolve is the function run inside the jump point.
  return RunCommand(interp, argc, texts, slv_presolve);
}

int Tlm_SolvResolveCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  static const RunTexts texts = {"call is: resolve <no args>\n",
                                 "no arguments allowed for resolve",
                                 "Resolve called with NULL system.\n",
                                 "empty solver context.",
                                 "Floating point exception in slv_resolve!!\n",
                                 " Floating point exception in slv_resolve. Help!"};
  // Takes the same path as presolve, through RunCommand and RunTrapped, with slv_resolve as the
  // operation.
  return RunCommand(interp, argc, texts, slv_resolve);
}

int Tlm_SolvSolveCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  static const RunTexts texts = {"call is: slv_solve <no args>\n",
                                 "no arguments allowed for slv_solve",
                                 "slv_solve called with NULL system.\n",
                                 " empty solver context.",
                                 "Floating point exception in slv_solve!!\n",
                                 " Floating point exception in slv_solve. Help!"};
  // Runs the whole solve under a single jump point, so a trap ends it altogether.
  // Tlm_SolvIterateCmd sets one per step and adds a time limit.
  return RunCommand(interp, argc, texts, slv_solve);
}

int Tlm_SolvIterateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  static const char *const kCallIs = "call is: slv_iterate <steps> [timelimit]\n";
  // Too many and too few words are tested apart, since each has its own result text; that is why
  // Tlm_SolvCheckCount is not used here.
  if (argc > 3)
    return Tlm_SolvRefuse(interp, kCallIs, "too many arguments to slv_iterate");
  if (argc < 2) {
    return Tlm_SolvRefuse(interp, kCallIs, "need an iteration count for slv_iterate");
  }
  int steps = 0;
  // At least one step is required. The words are checked before the system, so a bad count is
  // reported even when there is no system.
  if (Tlm_SolvGetInt(interp, argv[1], &steps, TLM_SOLV_PARSE_RESET) != TCL_OK ||
      steps < 1) {
    return Tlm_SolvRefuse(interp, "slv_iterate called with bad step count.\n",
                          "slv_iterate called with bad step count.");
  }
  // Default limit in CPU seconds, used when the third word is absent. A given limit below 0.1 is
  // refused, so "0.1" is the smallest accepted.
  double limit = 5.0;
  if (argc == 3 &&
      (Tlm_SolvGetDouble(interp, argv[2], &limit, TLM_SOLV_PARSE_RESET) != TCL_OK ||
       limit < 0.1)) {
    return Tlm_SolvRefuse(interp, "slv_iterate called with bad time limit.\n",
                          "slv_iterate called with bad time limit.");
  }
  slv_system_t sys = Tlm_SolvNeedSystemTexts(
      interp, "slv_iterate called with NULL system.\n", " empty solver context.");
  if (sys == nullptr) return TCL_ERROR;
  // The steps done before a trap stay in effect; the refusal reports the trap and undoes nothing.
  if (IterateTrapped(sys, steps, limit) != 0) {
    return Tlm_SolvRefuse(interp, "Floating point exception in slv_iterate!!\n",
                          " Floating point exception in slv_iterate. Help!");
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_SolvReanalyzeCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (Tlm_SolvCheckCount(interp, argc, 1, 1, "call is: slv_reanalyze <no args>\n",
                         "wong # arguments for slv_reanalyze") != TCL_OK) {
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvNeedSystemTexts(
      interp, "Reanalyze called with NULL system.\n", "empty solver context.");
  if (sys == nullptr) return TCL_ERROR;
  // Works on the current system in place: the system and its selected client are kept, where an
  // import might build anew.
  whencfg_reanalyze(sys, nullptr);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_SolvCheckAndReanalyzeCmd(ClientData, Tcl_Interp *interp, int argc,
                                 const char *[]) {
  if (Tlm_SolvCheckCount(interp, argc, 2, 2,
                         "call is: slv_check_and_reanalyze <instance_name>\n",
                         "wong # arguments for slv_check_and_reanalyze") != TCL_OK) {
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvNeedSystemTexts(
      interp, "CheckAndReanalyze called with NULL system.\n", "empty solver context.");
  if (sys == nullptr) return TCL_ERROR;
  whencfg_reanalyze(sys, nullptr);
  // Success is reported by TCL_OK with an empty result.
  Tcl_ResetResult(interp);
  return TCL_OK;
}

/* ---- objectives ---- */

int Tlm_SolvGetObjListCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (Tlm_SolvCheckCount(interp, argc, 2, 2, "call is: slv_get_obj_list <out>\n",
                         "slv_get_obj_list wants output device.") != TCL_OK) {
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "slv_get_obj_list");
  if (sys == nullptr) return TCL_ERROR;
  int dev = 3;
  if (Tlm_SolvReadDevice(interp, "slv_get_obj_list", argv[1], &dev) != TCL_OK) {
    return TCL_ERROR;
  }
  // slv_list_included_objs hands back an array that this function must free. Starting from null
  // keeps the free below valid when no array was made.
  int32_t *list = nullptr;
  int32_t n = slv_list_included_objs(sys, &list);
  // A negative count is treated as no objectives, so the result form gives "{}" and the loops do
  // not run.
  if (n < 0) n = 0;
  // On devices 0 and 1 nothing further is put in the result, so this is what leaves it empty.
  Tcl_ResetResult(interp);
  Tlm_SolvWriteIndexList(interp, dev, "Objective indices:\n", list, n);
  free(list);
  return TCL_OK;
}

int Tlm_SolvSetObjByNumCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (Tlm_SolvCheckCount(interp, argc, 2, 2, "call is: slv_set_obj_by_num <num>\n",
                         "slv_set_obj_by_num wants objective number.") != TCL_OK) {
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "slv_set_obj_by_num");
  if (sys == nullptr) return TCL_ERROR;
  // The start value must be one that the test refuses; -1 would not do, because here it is a valid
  // request for no objective.
  int num = -2;
  const int32_t nobjs = slv_get_num_solvers_objs(sys);
  slv_rel_t **objs = slv_get_solvers_obj_list(sys);
  // The number -1 passes even without an objective list. Any other number needs a list and must
  // lie within it: with two objectives, -1, 0 and 1 are accepted.
  if (Tlm_SolvGetInt(interp, argv[1], &num, TLM_SOLV_PARSE_RESET) != TCL_OK ||
      (num != -1 && (num < 0 || num >= nobjs || objs == nullptr))) {
    return Tlm_SolvRefuse(interp, "slv_set_obj_by_num: invalid objective number\n",
                          "slv_set_obj_by_num: invalid objective number");
  }
  // A null relation leaves the system without an objective; the -1 test also keeps objs from being
  // indexed with it.
  slv_set_obj_relation(sys, num == -1 ? nullptr : objs[num]);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_SolvGetObjNumCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                         const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (Tlm_SolvCheckCount(interp, argc, 2, 2, "call is: slv_get_obj_num <out>\n",
                         "slv_get_obj_num wants output device.") != TCL_OK) {
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "slv_get_obj_num");
  if (sys == nullptr) return TCL_ERROR;
  int dev = 3;
  if (Tlm_SolvReadDevice(interp, "slv_get_obj_num", argv[1], &dev) != TCL_OK) {
    return TCL_ERROR;
  }
  const int32_t index = slv_current_obj_index(sys);
  Tcl_ResetResult(interp);
  // The result form ends in a blank, so objective 3 reads "3 ". A script should read it as a
  // number or list item rather than compare the text.
  if (dev == TLM_SOLV_DEV_RESULT) {
    Tlm_SolvAppendNumber(interp, 0, "%d ", index);
  } else {
    Tlm_SolvDevPrintf(interp, dev, "Objective index: ");
    Tlm_SolvDevPrintf(interp, dev, "%d\n", index);
  }
  return TCL_OK;
}

char *Tlm_SolvGetObjNumHelp(void) {
  // The closing null ends the variable list of text pieces; further pieces go before it.
  return HelpBuildString(
      " *  slv_get_obj_num gets the solver list index for the current \n",
      " *  objective. If the objective is NULL, -1 is returned.\n", (char *)nullptr);
}

/* ---- the basis ---- */

int Tlm_SolvSetIndependentCmd(ClientData, Tcl_Interp *interp, int argc,
                              const char *argv[]) {
  /* 1. the words, the system, its matrix and its variables */
  if (argc < 2) {
    return Tlm_SolvRefuse(interp, "call is: slv_set_independent <ndx ...>\n",
                          "slv_set_independent wants at least 1 var index");
  }
  slv_system_t sys =
      Tlm_SolvNeedSystemTexts(interp, "slv_set_independent called with NULL pointer\n",
                              "slv_set_independent without slv_system");
  if (sys == nullptr) return TCL_ERROR;
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  if (mtx == nullptr) {
    return Tlm_SolvRefuse(interp, "slv_set_independent found no matrix. odd!\n",
                          "slv_set_independent found no matrix. odd!");
  }
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  if (vars == nullptr) {
    return Tlm_SolvRefuse(interp, "slv_set_independent called with NULL varlist\n",
                          "slv_set_independent called without varlist");
  }
  /* 2. the non-basic columns that can take the variables */
  const var_filter_t active = {VAR_ACTIVE | VAR_INCIDENT, VAR_ACTIVE | VAR_INCIDENT};
  // Columns 0 to rank - 1 hold the basis and rank to last the remaining active, incident
  // variables. With 10 such variables and a rank of 7, last is 9 and columns 7 to 9 are non-basic.
  int32_t last = slv_count_solvers_vars(sys, &active) - 1;
  const int32_t rank = mtx_assigned_rank(mtx);
  const int given = argc - 1;
  // The number of non-basic columns bounds the request: in the case of rank 7 and last 9 at most 9
  // - 7 + 1 = 3 variables may be named.
  if (given > last - rank + 1) {
    return Tlm_SolvRefuse(interp, "slv_set_independent called with too many vars\n",
                          "slv_set_independent called with too many vars");
  }
  /* 3. the original column of each non-basic column, and the indices */
  std::vector<int32_t> original;
  // This snapshot shows later which column a change of basis has altered. Entry 0 stands for
  // column rank.
  for (int32_t c = rank; c <= last; c++) original.push_back(mtx_org_of_col(mtx, c));
  const int32_t nvars = slv_get_num_solvers_vars(sys);
  std::vector<int> indices;
  for (int k = 1; k < argc; k++) {
    int v = -1;
    // Every index is checked before the first change, so one bad word leaves the basis untouched.
    if (Tlm_SolvGetInt(interp, argv[k], &v, TLM_SOLV_PARSE_RESET) != TCL_OK || v < 0 ||
        v >= nvars) {
      Tlm_FPrintf(g_error_stream,
                  "slv_set_independent: %d is not number in variable list\n", v);
      return Tlm_CmdFail(interp, "slv_set_independent: invalid variable number");
    }
    indices.push_back(v);
  }
  /* 4. each variable out of the basis, its column moved behind the others */
  Tcl_ResetResult(interp);
  for (int v : indices) {
    if (slv_change_basis(sys, v, rank)) {
      for (int32_t c = rank; c <= last; c++) {
        const size_t at = static_cast<size_t>(c - rank);
        // Suppose rank is 7, last is 9 and the snapshot is 20, 21, 22. Variable 5 leaves the basis
        // and variable 20 enters, so column 7 now shows 5 instead of 20. Columns 7 and 9 are
        // swapped, and so are entries 0 and 2, giving 22, 21, 20.
        if (mtx_org_of_col(mtx, c) != original[at]) {
          mtx_swap_cols(mtx, c, last);
          // The snapshot is swapped along with the columns. If it were not, the next variable's
          // scan would take this swap for a change of basis.
          std::swap(original[at], original[static_cast<size_t>(last - rank)]);
          break;
        }
      }
      // The column just filled drops out of the range, so later scans and swaps leave it alone. In
      // the case above last becomes 8, and columns 7 and 8 still match the first two entries.
      last--;
    } else {
      // The name is a heap text owned by this function, and it may be null, so it is replaced for
      // printing and freed afterwards.
      char *name = var_name_string(sys, vars[v]);
      Tlm_FPrintf(g_error_stream, "Unable to remove %s from the basis.\n",
                  name != nullptr ? name : "");
      free(name);
      // The result collects the variables that could not be removed. An empty result means that
      // all went, and TCL_OK is returned in both cases, so a script must look at the list.
      Tlm_SolvAppendNumber(interp, 1, "%d", v);
    }
  }
  return TCL_OK;
}

/* ---- halting and signals ---- */

int Tlm_SolvSetHaltFlagCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "wrong # args : Usage slv_set_haltflag");
  // Any nonzero number is stored as 1. A word that does not start with a number reads as 0 and so
  // clears the flag.
  g_slv_halt_flag = strtol(argv[1], nullptr, 10) != 0 ? 1 : 0;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_SolvTrapFPCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                      const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  // A handler is pushed at every call, so calls can nest, and each needs its own call of
  // Tlm_SolvUnTrapFPCmd.
  Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap);
  /* one interrupt handler is enough, however many solves trap */
  if (Tlm_SignalHandlerTop(SIGINT) != Tlm_SolvInterruptHandler) {
    Tlm_SignalHandlerPush(SIGINT, Tlm_SolvInterruptHandler);
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_SolvUnTrapFPCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  // Takes back one push of the floating-point handler. The interrupt handler is left in place,
  // which is why Tlm_SolvTrapFPCmd tests for it before pushing it again.
  Tlm_SignalHandlerPop(SIGFPE, Tlm_SignalTrap);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

/* ---- units over the system's lists ---- */

int Tlm_UnitSlvGetRelValCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  static const UnitListTexts texts = {"u_slvgetrelval",
                                      "u_slvgetrelval expects solver relation index.",
                                      "NULL relation list found in u_slvgetrelval\n",
                                      "u_slvgetrelval called with null rellist",
                                      "u_slvgetrelval: relation index invalid.\n",
                                      "u_slvgetrelval: equation requested does not exist",
                                      "u_slvgetrelval called on wierd object."};
  // RelsPresent and RelEntry must be passed as a pair, since the index is checked against the
  // count of the first and used by the second.
  return UnitListValue(interp, argc, argv, texts, RelsPresent, RelEntry);
}

int Tlm_UnitSlvGetVarValCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  static const UnitListTexts texts = {"u_slvgetvarval",
                                      "u_slvgetvarval expects solver variable index.",
                                      "NULL variable list found in u_slvgetvarval\n",
                                      "u_slvgetvarval called with null varlist",
                                      "u_slvgetvarval: variable index invalid.\n",
                                      "u_slvgetvarval: variable requested does not exist",
                                      "u_slvgetrelval called on wierd object."};
  // The index counts in the solver's variable list, the same numbering slv_set_independent uses
  // for its arguments.
  return UnitListValue(interp, argc, argv, texts, VarsPresent, VarEntry);
}

int Tlm_UnitSlvGetObjValCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  static const UnitListTexts texts = {
      "u_slvgetobjval",
      "u_slvgetobjval expects solver objective index.",
      "NULL objective list found in u_slvgetobjval\n",
      "u_slvgetobjval called with null objlist",
      "u_slvgetobjval: objective index invalid.\n",
      "u_slvgetobjval: objective requested does not exist",
      "u_slvgetobjval called on wierd object."};
  // The index is the one slv_set_obj_by_num takes, except that -1, which there means no objective,
  // is refused here as invalid.
  return UnitListValue(interp, argc, argv, texts, ObjsPresent, ObjEntry);
}
