/* The instantiation driver: checks that a type may stand alone, makes the
 * simulation and its root, drives phases 1 to 5 over it with their timing
 * lines, hands the black boxes' external variable table to the simulation
 * and runs the default METHOD; also re-instantiation and PATCH types. */
#include "compiler/instantiate_driver.h"

#include <cassert>
#include <ctime>

#include "compiler/evalstate.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_name.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_visit.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/instantiate_pass3.h"
#include "compiler/instantiate_pass4.h"
#include "compiler/instantiate_pass5.h"
#include "compiler/interp_run.h"
#include "compiler/library.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

namespace {

/* Milliseconds between two readings of clock(). */
unsigned long Millis(clock_t from, clock_t to) {
  return static_cast<unsigned long>((to - from) * 1000 / CLOCKS_PER_SEC);
}

/* Puts g_eval_procedural back on every exit: instantiation is declarative
 * whatever the caller was doing. */
struct DeclarativeScope {
  int saved = g_eval_procedural;
  DeclarativeScope() { g_eval_procedural = 0; }
  ~DeclarativeScope() { g_eval_procedural = saved; }
  DeclarativeScope(const DeclarativeScope &) = delete;
  DeclarativeScope &operator=(const DeclarativeScope &) = delete;
};

/* The intervals of one run of the phases. */
struct PhaseTimes {
  unsigned long phase[5] = {0, 0, 0, 0, 0};
  unsigned long total = 0;
};

int AnyUnexecuted(void) {
  for (unsigned long slot : g_unexecuted_phase) {
    if (slot != 0) return 1;
  }
  return 0;
}

void WriteContainedOnly(void) {
  Tlm_FPrintf(g_error_stream, "They can only be contained in models or arrays.\n");
}

void WriteNotAlone(void) {
  Tlm_FPrintf(g_error_stream,
              "You cannot instance arrays and relations by themselves.\n");
  WriteContainedOnly();
}

/* Phases 2 to 4 over root: the marking visit, then the phase. With
 * on_line, each interval is written as the phase ends; NULL root from a
 * phase ends the run (NULL) or, for a re-instantiation (insane set),
 * the program. */
struct Instance *RunPhases2To4(struct Instance *root, clock_t *clock_at, PhaseTimes *t,
                               int on_line, int insane) {
  struct Phase {
    void (*mark)(struct Instance *);
    struct Instance *(*run)(struct Instance *, unsigned long *);
    const char *line;
    const char *insane;
  };
  static const Phase phases[3] = {
      {Pass2MarkStatements, Pass2InstantiateModel, "Phase 2 relations \t\t%lu\n",
       "Reinstantiation phase 2 went insane. Bye!\n"},
      {Pass3MarkStatements, Pass3InstantiateModel, "Phase 3 logicals \t\t%lu\n",
       "Reinstantiation phase 3 went insane. Bye!\n"},
      {Pass4MarkStatements, Pass4InstantiateModel, "Phase 4 when-case \t\t%lu\n",
       "Reinstantiation phase 4 went insane. Bye!\n"},
  };
  for (int k = 0; k < 3; k++) {
    if (root == nullptr) {
      if (insane) Tlm_Panic(2, "ReinstantiateInstance", "%s", phases[k].insane);
      return nullptr;
    }
    VisitInstanceTree(root, phases[k].mark, 0, 0);
    root = phases[k].run(root, &g_unexecuted_phase[k + 1]);
    clock_t now = clock();
    t->phase[k + 1] = Millis(*clock_at, now);
    *clock_at = now;
    if (on_line) Tlm_FPrintf(g_error_stream, phases[k].line, t->phase[k + 1]);
  }
  return root;
}

/* Phase 5 when nothing was left undone, else the two warning lines. */
void RunPhase5(struct Instance *root) {
  if (AnyUnexecuted()) {
    Tlm_FPrintf(g_error_stream, "There are unexecuted statements in the instance.\n");
    Tlm_FPrintf(g_error_stream, "Default assignments not executed.\n");
  } else {
    Pass5InstantiateModel(root);
  }
}

/* The simulation at the top of the first-parent chain above i, or NULL
 * when the tree hangs in no simulation. */
struct Instance *OwningSimulation(struct Instance *i) {
  while (i != nullptr && InstanceKindOf(i) != SIM_INST) {
    i = NumberParents(i) > 0 ? InstanceParent(i, 1) : nullptr;
  }
  return i;
}

}  // namespace

int CheckInstantiable(struct TypeDescription *type) {
  if (type == nullptr) return 1;
  switch (GetBaseType(type)) {
    case real_type:
    case integer_type:
    case boolean_type:
    case symbol_type:
    case set_type:
    case real_constant_type:
    case integer_constant_type:
    case boolean_constant_type:
    case symbol_constant_type:
    case dummy_type:
      return 0;
    case model_type:
      if (GetModelParameterCount(type) == 0) return 0;
      Tlm_FPrintf(g_error_stream,
                  "You cannot instance parameterized types by themselves yet.\n");
      WriteContainedOnly();
      return 1;
    case array_type:
    case relation_type:
    case logrel_type:
    case when_type:
      WriteNotAlone();
      return 1;
    default:
      /* A PATCH (or anything else) is made by code, not by model text: a
       * consistent state, refused. */
      Tlm_FPrintf(g_error_stream, "Unknown definition type.\n");
      return 1;
  }
}

struct Instance *CreateRootInstance(struct TypeDescription *type, int intset) {
  assert(type != nullptr);
  if (GetUniversalFlag(type)) {
    if (struct Instance *u = ShortCutMakeUniversalInstance(type)) return u;
  }
  switch (GetBaseType(type)) {
    case real_type:
    case real_constant_type:
      return CreateRealInstance(type);
    case integer_type:
    case integer_constant_type:
      return CreateIntegerInstance(type);
    case boolean_type:
    case boolean_constant_type:
      return CreateBooleanInstance(type);
    case symbol_type:
    case symbol_constant_type:
      return CreateSymbolInstance(type);
    case set_type:
      return CreateSetInstance(type, intset);
    case model_type:
      return InstantiateModelInPhases(type);
    case dummy_type:
      return CreateDummyInstance(type);
    case array_type:
    case relation_type:
    case logrel_type:
    case when_type:
      WriteNotAlone();
      return nullptr;
    default:
      Tlm_FPrintf(g_error_stream, "Unknown definition type.\n");
      return nullptr;
  }
}

struct Instance *InstantiateModelInPhases(struct TypeDescription *type) {
  assert(type != nullptr && GetBaseType(type) == model_type);
  ResetUnexecutedSlots();
  PhaseTimes t;
  /* 1. the models */
  clock_t start = clock();
  struct Instance *root = Pass1InstantiateModel(type, &g_unexecuted_phase[0], nullptr);
  clock_t at = clock();
  t.phase[0] = Millis(start, at);
  Tlm_FPrintf(g_error_stream, "Phase 1 models \t\t%lu\n", t.phase[0]);
  if (root == nullptr) return nullptr;
  /* 2.-4. relations, logical relations, WHENs */
  root = RunPhases2To4(root, &at, &t, 1, 0);
  if (root == nullptr) return nullptr;
  /* 5. the defaults, when everything else was done */
  RunPhase5(root);
  clock_t end = clock();
  t.phase[4] = Millis(at, end);
  Tlm_FPrintf(g_error_stream, "Phase 5 defaults \t\t%lu\n", t.phase[4]);
  /* 6. the summary of an incomplete run */
  if (AnyUnexecuted()) {
    Tlm_FPrintf(g_error_stream, "Compilation times (%s):\n", "milliseconds");
    Tlm_FPrintf(g_error_stream, "Phase 1 models \t\t%lu\n", t.phase[0]);
    Tlm_FPrintf(g_error_stream, "Phase 2 relations \t\t%lu\n", t.phase[1]);
    Tlm_FPrintf(g_error_stream, "Phase 3 logical \t\t%lu\n", t.phase[2]);
    Tlm_FPrintf(g_error_stream, "Phase 4 when-case \t\t%lu\n", t.phase[3]);
    Tlm_FPrintf(g_error_stream, "Phase 5 defaults\t\t%lu\n", t.phase[4]);
  }
  /* 7. the total time */
  Tlm_FPrintf(g_error_stream, "Total\t\t%lu\n", Millis(start, end));
  return root;
}

struct Instance *InstantiateSimulation(Symbol type_name, Symbol sim_name, int intset,
                                       Symbol method) {
  /* 1. a change of the instance trees */
  g_instantiation_changed++;
  /* 2. the type */
  struct TypeDescription *type = FindType(type_name);
  if (type == nullptr) {
    Tlm_FPrintf(g_error_stream, "Cannot find the type for %s in the library\n",
                type_name != nullptr ? type_name : "(null)");
    return nullptr;
  }
  /* 3. only a MODEL or an atom type is instantiated */
  if (CheckInstantiable(type)) return nullptr;
  DeclarativeScope declarative;
  /* A table left current by an earlier run belongs to no new simulation. */
  ClearCurrentExtVarTable();
  /* 4. the simulation and its root */
  ResetFruitlessSweeps();
  ResetInstanceNodeCount();
  struct Instance *sim = CreateSimulationInstance(type, sim_name);
  struct Instance *root = CreateRootInstance(type, intset);
  if (root == nullptr) {
    /* No simulation without a root, nor the table its run started. */
    ClearCurrentExtVarTable();
    DestroySimulation(sim);
    return nullptr;
  }
  LinkToParentByPos(sim, root, 1);
  /* 5. the black boxes' table goes with the simulation */
  if (struct ExtVarTable *table = TakeCurrentExtVarTable())
    SetSimulationExtVars(sim, table);
  /* 6. the default METHOD */
  ResetFruitlessSweeps();
  RunDefaultMethod(root, sim_name, method);
  return sim;
}

void ReinstantiateInstance(struct Instance *i) {
  /* 1. a change of the instance trees */
  g_instantiation_changed++;
  if (i == nullptr || (InstanceKindOf(i) & ICHILD) == 0) return;
  struct Instance *sim = OwningSimulation(i);
  if (InstanceKindOf(i) == SIM_INST) {
    i = GetSimulationRoot(i);
    if (i == nullptr || (InstanceKindOf(i) & ICHILD) == 0) return;
  }
  DeclarativeScope declarative;
  /* Black boxes made now get their slots in the owner's table. */
  struct ExtVarTable *previous = nullptr;
  if (sim != nullptr) previous = PushSimulationExtVars(sim);
  /* 2. phase 1 over the existing tree */
  ResetUnexecutedSlots();
  ResetInstanceNodeCount();
  PhaseTimes t;
  clock_t start = clock();
  struct Instance *root = Pass1InstantiateModel(nullptr, &g_unexecuted_phase[0], i);
  clock_t at = clock();
  t.phase[0] = Millis(start, at);
  /* 3. phases 2 to 4 */
  root = RunPhases2To4(root, &at, &t, 0, 1);
  if (root == nullptr) {
    Tlm_Panic(2, "ReinstantiateInstance", "Reinstantiation phase 5 went insane. Bye!\n");
  }
  /* 4. phase 5: the defaults */
  RunPhase5(root);
  clock_t end = clock();
  t.phase[4] = Millis(at, end);
  if (sim != nullptr) PopSimulationExtVars(sim, previous);
  /* 5. the times */
  Tlm_FPrintf(g_error_stream, "Reinstantiation times (%s):\n", "milliseconds");
  Tlm_FPrintf(g_error_stream, "Phase 1 models \t\t%lu\n", t.phase[0]);
  Tlm_FPrintf(g_error_stream, "Phase 2 relations \t\t%lu\n", t.phase[1]);
  Tlm_FPrintf(g_error_stream, "Phase 3 logicals \t\t%lu\n", t.phase[2]);
  Tlm_FPrintf(g_error_stream, "Phase 4 when-case \t\t%lu\n", t.phase[3]);
  Tlm_FPrintf(g_error_stream, "Phase 5 defaults \t\t%lu\n", t.phase[4]);
  Tlm_FPrintf(g_error_stream, "Total\t\t%lu\n", Millis(start, end));
}

void ExecutePatchExternals(struct Instance *inst, struct Instance *root,
                           struct StatementList *list) {
  unsigned long n = static_cast<unsigned long>(StatementListLength(list));
  for (unsigned long k = 1; k <= n; k++) {
    struct Statement *s = GetStatement(list, k);
    if (StatementType(s) != EXTERNAL) continue;
    struct Instance *scope = inst;
    if (const struct Name *name = ExternalStatScope(s)) {
      struct Instance *context = g_eval_context;
      enum FindErrorCode err = FIND_FOUND;
      gl_list_t found = FindInstances(root, name, &err);
      g_eval_context = context;
      unsigned long count = found != nullptr ? gl_length(found) : 0;
      if (count == 1) {
        scope = static_cast<struct Instance *>(gl_fetch(found, 1));
      } else if (count == 0) {
        Tlm_FPrintf(g_error_stream, "Unable to find scope instance !!\n");
        scope = root;
      }
      if (found != nullptr) gl_destroy(found);
      if (count > 1) {
        Tlm_FPrintf(g_error_stream, "More than 1 scope instance found !!\n");
        continue;
      }
    }
    if (!ExecuteExternal(scope, s)) {
      /* No later sweep will retry it. */
      WriteStatementError(g_error_stream, s,
                          "The EXTERNAL statement of the patch could not be executed: "
                          "its instances are not made or not defined.",
                          STATIO_BRIEF, STATIO_ERROR);
    }
  }
}

struct Instance *InstantiatePatch(Symbol patch_name, Symbol sim_name, int intset) {
  /* 1. the patch */
  g_instantiation_changed++;
  const char *text = patch_name != nullptr ? patch_name : "(null)";
  struct TypeDescription *patch = FindType(patch_name);
  if (patch == nullptr) {
    Tlm_FPrintf(g_error_stream, "Cannot find the patch %s in the libary\n", text);
    return nullptr;
  }
  if (GetBaseType(patch) != patch_type) {
    Tlm_FPrintf(g_error_stream, "Given type \"%s\" is not a patch\n", text);
    return nullptr;
  }
  /* 2. the patched type, without relations */
  int saved = GetRelnInstFlags();
  SetRelnInstFlags(3);
  struct TypeDescription *patched = GetRefinement(patch);
  struct Instance *sim = InstantiateSimulation(
      patched != nullptr ? GetName(patched) : nullptr, sim_name, intset, nullptr);
  /* 3. the patch's EXTERNAL statements */
  if (sim != nullptr) {
    struct Instance *root = GetSimulationRoot(sim);
    if (root == nullptr) {
      Tlm_FPrintf(g_error_stream, "NULL root instance\n");
    } else {
      DeclarativeScope declarative;
      struct ExtVarTable *previous = PushSimulationExtVars(sim);
      ExecutePatchExternals(root, root, GetStatementList(patch));
      PopSimulationExtVars(sim, previous);
    }
  } else {
    Tlm_FPrintf(g_error_stream, "Instantiation failure: NULL simulation\n");
  }
  /* 4. the relation flags put back */
  SetRelnInstFlags(saved);
  return sim;
}
