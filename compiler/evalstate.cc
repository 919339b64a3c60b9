/* Evaluation state variables and their accessors. */
#include "compiler/evalstate.h"

#include "utilities/print.h"

// Defines the evaluation state, starting with no context, no FOR table and every flag 0, and plain
// accessors over it; code may also assign the variables directly.
struct Instance *g_eval_context = nullptr;
struct ForTable *g_eval_for_table = nullptr;
int g_eval_list_mode = 0;
int g_eval_set_mode = 0;
int g_eval_procedural = 0;

struct Instance *GetEvalContext(void) {
  return g_eval_context;
}

void SetEvalContext(struct Instance *context) { g_eval_context = context; }

struct ForTable *GetEvalForTable(void) {
  return g_eval_for_table;
}

void SetEvalForTable(struct ForTable *table) { g_eval_for_table = table; }

int GetEvalProcedural(void) { return g_eval_procedural; }

void SetEvalProcedural(int value, const char *tag, int line) {
  g_eval_procedural = value;
  // A null tag is printed as empty text, because %s needs a string.
  Tlm_FPrintf(g_error_stream, "SDC=%d at %s:%d\n", value, tag != nullptr ? tag : "",
              line);
}
