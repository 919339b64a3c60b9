/* WHEN configuration: selects the current case of every WHEN from the
 * current discrete values and switches the active flags of relations,
 * logical relations, variables and discrete variables to match; numbers
 * the leaf cases, decides whether the cases of a WHEN share one structure,
 * and activates chosen cases or all alternatives. The configuration lives
 * in the record flags. Lists of discrete variables are NULL-terminated
 * arrays, as the system's lists are. */
#ifndef TLM_SOLVER_SLV_WHENCFG_H
#define TLM_SOLVER_SLV_WHENCFG_H

#include <cstdint>

#include "solver/slv_types.h"

/* Sets (on) or clears CASE_CURRENT on every case of the WHEN and of its
 * nested WHENs, and the active flags of their relations and logical
 * relations. */
void whencfg_set_case_contents(slv_when_t *w, int on);
/* Makes the first matching case of the WHEN current (an OTHERWISE reached
 * first wins) and selects within its nested WHENs; "No case matched in
 * when\n" when none matches. */
void whencfg_select_case(slv_when_t *w);
/* Makes the case current, activates its relations and logical relations
 * and selects within its nested WHENs. */
void whencfg_activate_case_contents(slv_case_t *c);
/* Every WHEN of the listed variables with all contents active; the
 * active-in-an-alternative flag then marks the variables of active solver
 * relations. */
void whencfg_activate_all_alternatives(slv_system_t sys, slv_dis_t **dvars);
/* Every WHEN of the listed variables with all contents inactive; the
 * current-equation flag recomputed on the solver relations. */
void whencfg_deactivate_alternatives(slv_system_t sys, slv_dis_t **dvars);
/* Every WHEN of the listed variables: all contents off, then the leaf cases
 * whose numbers are in cases[0..n-1] (and the cases above them) on. */
void whencfg_activate_cases(slv_system_t sys, const int32_t *cases, int32_t n,
                            slv_dis_t **dvars);
void whencfg_activate_listed_cases(const int32_t *cases, int32_t n, slv_when_t *w);
/* 1 when some leaf below the case has its number in cases[0..n-1]. */
int whencfg_case_has_listed_leaf(const int32_t *cases, int32_t n, const slv_case_t *c);
/* The new-equation flag on the active, included equalities without the
 * current-equation flag. */
void whencfg_mark_subregion_rels(slv_system_t sys);
/* The active flag on the variables of the active solver relations. */
void whencfg_mark_active_vars(slv_system_t sys);
/* A new array (the caller frees it) holding 0 and then the numbers of the
 * current leaf cases, each WHEN once; *count gets their number. NULL (count
 * untouched) for a NULL list or when memory runs out. */
int32_t *whencfg_get_current_cases(slv_dis_t **dvars, int32_t *count);
/* Marks the current case of the WHEN (case flags only). */
void whencfg_mark_case(slv_when_t *w);
/* Numbers the leaf cases of the WHEN and its nested ones from the running
 * counter; the WHEN keeps how many were numbered under it. */
void whencfg_number_leaf_cases(slv_when_t *w);
/* Records each case's structure and sets or clears WHEN_CHANGES_STRUCTURE;
 * 1 when all cases are alike, else 0. vars is the master variable list. */
int whencfg_check_same_structure(slv_when_t *w, slv_var_t **vars, int32_t nvars);
/* Records the case's relation count, canonical relation order and
 * incident master indices (a new array the case owns). */
void whencfg_case_structure(slv_case_t *c, slv_var_t **vars, int32_t nvars);
/* Orders the case's relations by incidence count, then by their sorted
 * master indices; ties keep list order. */
void whencfg_sort_case_rels(slv_case_t *c);
/* Whether every case of the WHEN has the structure of the first; a single
 * case is never alike, no cases are. */
int whencfg_cases_alike(const slv_when_t *w);
int whencfg_case_pair_alike(const slv_case_t *a, const slv_case_t *b);
/* The first configuration, made once by the analysis over the master WHENs,
 * the solver relations and logical relations and the master variables. */
void whencfg_analyze_structures(int32_t n, slv_when_t **whens, slv_rel_t **rels,
                                int32_t nrels, slv_logrel_t **logrels, int32_t nlogrels,
                                slv_var_t **vars, int32_t nvars);
/* The whole configuration again from the current discrete values. */
void whencfg_reconfigure(slv_system_t sys);
/* whencfg_reconfigure and 1; 0 and nothing done when inst is given and is
 * no variable of a WHEN of the system. */
int whencfg_reanalyze(slv_system_t sys, struct Instance *inst);

#endif
