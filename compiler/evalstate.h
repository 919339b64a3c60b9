/* Evaluation state: the five process-wide variables that tell name lookup
 * inside compile-time expressions where and how to look (the context
 * instance, the FOR indices in scope, list mode, set mode and whether
 * METHODS run), with the accessors over those same variables. */
#ifndef TLM_COMPILER_EVALSTATE_H
#define TLM_COMPILER_EVALSTATE_H

struct Instance;
struct ForTable;

/* The instance against which names inside expressions are resolved, or
 * NULL. Name resolution sets it for one walk; callers set it around each
 * evaluation. Not owned. */
extern struct Instance *g_eval_context;
/* The FOR index variables in scope, or NULL. Not owned. */
extern struct ForTable *g_eval_for_table;
/* 1 while the names of an argument list or WITH_VALUE list are resolved:
 * subscripts then keep the order written, and set instances are refused. */
extern int g_eval_list_mode;
/* 1 while the set evaluator evaluates a set (subscript) expression. */
extern int g_eval_set_mode;
/* 1 while METHODS run, 0 while a MODEL is compiled. */
extern int g_eval_procedural;

/* The same variables under the names the instantiator's code uses. */
inline int &g_evaluating_set = g_eval_set_mode;
inline int &g_ordered_subscripts = g_eval_list_mode;

/* Saves the evaluation context and the declarative-context flag and puts
 * them back on every exit of the scope it lives in. */
struct EvalStateScope {
  struct Instance *context = g_eval_context;
  int procedural = g_eval_procedural;
  EvalStateScope() = default;
  ~EvalStateScope() {
    g_eval_context = context;
    g_eval_procedural = procedural;
  }
  EvalStateScope(const EvalStateScope &) = delete;
  EvalStateScope &operator=(const EvalStateScope &) = delete;
};

/* Accessors; the code of the system touches the variables directly. */
struct Instance *GetEvalContext(void);
void SetEvalContext(struct Instance *context);
struct ForTable *GetEvalForTable(void);
void SetEvalForTable(struct ForTable *table);
int GetEvalProcedural(void);
/* Sets g_eval_procedural and writes "SDC=%d at %s:%d\n" (the new value, the
 * caller's tag and line) on g_error_stream. */
void SetEvalProcedural(int value, const char *tag, int line);

/* The instantiator's names for the same accessors. */
inline struct Instance *GetEvaluationContext(void) { return GetEvalContext(); }
inline void SetEvaluationContext(struct Instance *context) { SetEvalContext(context); }
inline struct ForTable *GetEvaluationForTable(void) { return GetEvalForTable(); }
inline void SetEvaluationForTable(struct ForTable *table) { SetEvalForTable(table); }
inline int GetDeclarativeContext(void) { return GetEvalProcedural(); }
/* As SetEvalProcedural, with the fixed tag "compiler" and the caller's line. */
inline void SetDeclarativeContext(int value, int line = __builtin_LINE()) {
  SetEvalProcedural(value, "compiler", line);
}

#endif
