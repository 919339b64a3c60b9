/* Phase 1 FOR loops: the readiness tests a FOR asks of its body, and the
 * loop itself, which runs every pass in one sweep or none. The FOR table of
 * a running loop is installed in g_eval_for_table only while it runs. */
#ifndef TLM_COMPILER_INSTANTIATE_FOR_H
#define TLM_COMPILER_INSTANTIATE_FOR_H

#include <type_traits>

#include "compiler/evalstate.h"
#include "compiler/evalue.h"
#include "compiler/fortable.h"
#include "compiler/instance_types.h"
#include "compiler/statement.h"

/* 1 when every pass of the FOR can run now: installs a fresh FOR table,
 * runs the loop (RunForLoop) and restores the caller's table; 0 when a
 * pass is not ready yet (nothing changed). */
int ExecuteFOR(struct Instance *model, struct Statement *s);

/* 1 when every statement of the body is ready for every index value (or
 * the loop will report why it cannot run); 0 as soon as one is not ready
 * or the set is not yet defined. Uses the FOR table installed now; changes
 * nothing in the tree. */
int CheckFOR(struct Instance *model, struct Statement *s);

/* Readiness of one statement of a FOR body: 1 ready (or never runnable and
 * reported by the run), 0 not yet. Changes nothing in the tree. */
int CheckStatement(struct Instance *model, struct Statement *s);

/* Runs the loop in the installed FOR table: one pass of the body per
 * element of the set. A duplicate index, an undefined or wrong set is
 * reported and the loop skipped. */
void RunForLoop(struct Instance *model, struct Statement *s);

/* Runs each statement of the body once for the current index values. A
 * statement that cannot be done now is reported with the index values. */
void ExecuteForBody(struct Instance *model, struct StatementList *body);

/* The statement message for an error value (not a name unfound or an
 * undefined value) of a FOR set expression. */
void ReportForEvalError(const struct Statement *s, struct EvalValue value);

/* For its lifetime, a new empty FOR table is the installed one; the table
 * installed before comes back at the end. */
struct ScopedForTable {
  struct ForTable *saved = g_eval_for_table;
  ScopedForTable() { g_eval_for_table = CreateForTable(); }
  ~ScopedForTable() {
    DestroyForTable(g_eval_for_table);
    g_eval_for_table = saved;
  }
  ScopedForTable(const ScopedForTable &) = delete;
  ScopedForTable &operator=(const ScopedForTable &) = delete;
};

/* A FOR of the later phases (relations, logical relations, WHENs) in the
 * installed FOR table: the set is evaluated with the model as context and
 * body(arg) runs once per element, in increasing order with the index
 * bound, until it gives 0. Returns 1 when every element ran (a set of no
 * elements runs nothing), 0 when the body stopped the loop or the set
 * cannot be used. Unless quiet, a duplicate index ("FOR construct uses
 * duplicate index variable"), a set not defined yet (undefined_text),
 * another evaluation error or a member beyond 32 bits (ReportForEvalError)
 * and a value that is no set are reported at the statement. */
int RunPhaseFor(struct Instance *model, struct Statement *s, const char *undefined_text,
                int quiet, int (*body)(void *arg), void *arg);

/* The same with a callable body giving int. */
template <typename Body>
int RunPhaseFor(struct Instance *model, struct Statement *s, const char *undefined_text,
                int quiet, Body body) {
  using B = std::remove_reference_t<Body>;
  return RunPhaseFor(
      model, s, undefined_text, quiet,
      +[](void *arg) -> int { return (*static_cast<B *>(arg))(); }, &body);
}

#endif
