/* The external relation variable table. Counts the holders of each table
 * and keeps every live table in one list, so that a replacement reaches the
 * slots of all of them. */
#include "compiler/instance_extvars.h"

#include "compiler/instance_create.h"
#include "compiler/instance_fields.h"
#include "utilities/print.h"

using namespace instance_fields;

namespace {

/* The table the running instantiation fills, or NULL. */
ExtVarTable *g_current_extvars = nullptr;
/* The first of every live table. */
ExtVarTable *g_live_extvars = nullptr;

void Repoint(ExtVarTable *table, Instance *old, Instance *new_inst) {
  if (table == nullptr) return;
  for (Instance *&slot : table->slots) {
    if (slot == old) slot = new_inst;
  }
}

/* A new live table with one holder. */
ExtVarTable *NewTable() {
  auto *t = new ExtVarTable;
  t->holders = 1;
  t->next = g_live_extvars;
  if (g_live_extvars != nullptr) g_live_extvars->prev = t;
  g_live_extvars = t;
  return t;
}

SimInstance *Sim(Instance *sim, const char *who) {
  if (sim == nullptr || sim->t != SIM_INST)
    Tlm_Panic(2, who, "A simulation instance is needed.\n");
  return As<SimInstance>(sim);
}

}  // namespace

void CreateExtVarTable(void) {
  if (g_current_extvars == nullptr) g_current_extvars = NewTable();
}

struct Instance **AddVarToTable(struct Instance *i, int *added) {
  *added = 0;
  /* An empty slot would end every scan of the table early. */
  if (i == nullptr) return nullptr;
  CreateExtVarTable();
  for (Instance *&slot : g_current_extvars->slots) {
    if (slot == i) {
      *added = 0;
      return &slot;
    }
  }
  g_current_extvars->slots.push_back(i);
  *added = 1;
  return &g_current_extvars->slots.back();
}

void FixExternalVars(struct Instance *old, struct Instance *new_inst) {
  if (old == new_inst) return;
  if (old == nullptr || new_inst == nullptr) {
    Tlm_Panic(2, "FixExternalVars",
              "Internal error in FixExternalVars\nCannot handle NULL instances... "
              "exiting.\n");
  }
  /* A universal data instance may be in several simulations and copies. */
  for (ExtVarTable *t = g_live_extvars; t != nullptr; t = t->next)
    Repoint(t, old, new_inst);
}

gl_list_t FindExtVarSlots(struct Instance *i) {
  if (i == nullptr || g_current_extvars == nullptr) return nullptr;
  gl_list_t found = nullptr;
  for (Instance *&slot : g_current_extvars->slots) {
    if (slot != i) continue;
    if (found == nullptr) found = gl_create(2);
    if (found == nullptr) Tlm_Panic(2, "FindExtVarSlots", "Unable to allocate a list.\n");
    gl_append(found, &slot);
  }
  return found;
}

struct ExtVarTable *GetCurrentExtVarTable(void) {
  return g_current_extvars;
}

struct ExtVarTable *TakeCurrentExtVarTable(void) {
  ExtVarTable *t = g_current_extvars;
  g_current_extvars = nullptr;
  return t;
}

void ClearCurrentExtVarTable(void) { DestroyExtVarTable(TakeCurrentExtVarTable()); }

void HoldExtVarTable(struct ExtVarTable *table) {
  if (table != nullptr) table->holders++;
}

void SetSimulationExtVars(struct Instance *sim, struct ExtVarTable *table) {
  SimInstance *s = Sim(sim, "SetSimulationExtVars");
  if (s->extvars == table) return;
  DestroyExtVarTable(s->extvars);
  s->extvars = table;
}

struct ExtVarTable *GetSimulationExtVars(struct Instance *sim) {
  return Sim(sim, "GetSimulationExtVars")->extvars;
}

struct ExtVarTable *PushSimulationExtVars(struct Instance *sim) {
  SimInstance *s = Sim(sim, "PushSimulationExtVars");
  ExtVarTable *previous = g_current_extvars;
  g_current_extvars = s->extvars;
  HoldExtVarTable(g_current_extvars); /* the current-table role */
  return previous;
}

void PopSimulationExtVars(struct Instance *sim, struct ExtVarTable *previous) {
  SimInstance *s = Sim(sim, "PopSimulationExtVars");
  /* A simulation without a table gets the one its black boxes made, with
   * the current-table role's hold; otherwise the role lets go. */
  if (s->extvars == nullptr) {
    s->extvars = g_current_extvars;
  } else {
    DestroyExtVarTable(g_current_extvars);
  }
  g_current_extvars = previous;
}

void DestroyExtVarTable(struct ExtVarTable *table) {
  if (table == nullptr || --table->holders > 0) return;
  if (table == g_current_extvars) g_current_extvars = nullptr;
  if (table->prev != nullptr) table->prev->next = table->next;
  if (table->next != nullptr) table->next->prev = table->prev;
  if (g_live_extvars == table) g_live_extvars = table->next;
  delete table;
}
