/* The solver system: one numerical problem made from a subtree of an
 * instance tree. It owns the master and solver lists of every record kind,
 * the record buffers and incidence spaces the problem analysis made, the
 * external-relation caches, the symbol list and the block information.
 * The framework is single-threaded, and one analysis runs at a time. A
 * system must be destroyed before the simulation it was built from. */
#ifndef TLM_SOLVER_SLV_SYSTEM_H
#define TLM_SOLVER_SLV_SYSTEM_H

#include <csignal>
#include <cstdint>

#include "solver/mtx.h"
#include "solver/slv_conditional.h"
#include "solver/slv_logrel.h"
#include "solver/slv_rel.h"
#include "solver/slv_types.h"
#include "solver/slv_var.h"
#include "utilities/list.h"

/* Block structure of the real or the logical problem; filled by the
 * partitioning. */
typedef struct slv_block_info {
  int32_t nblocks;     /* 0 until partitioned */
  mtx_region_t *block; /* nblocks regions in solver-index coordinates; owned
                          by the system */
  int32_t rank;        /* structural rank of the output assignment */
  int32_t rows;        /* relations taking part */
  int32_t cols;        /* variables taking part */
  int32_t fixed;       /* incident variables not taking part */
  int32_t unincluded;  /* relations left out */
  int32_t reorder[3];  /* reorder settings; the third the last applied */
} slv_block_info_t;

/* The solvers' halt flag: set by the solver commands' interrupt handler (so
 * it is a sig_atomic_t) and by the halt command; read through
 * slv_halt_requested. */
extern volatile sig_atomic_t g_slv_halt_flag;
static_assert(sizeof(sig_atomic_t) == sizeof(int), "the halt flag is an int");

/* A new empty system: no lists, client index -1 and the next serial
 * number; NULL when memory runs out. The system build starts from it. */
slv_system_t slv_create(void);
/* A new system built from the subtree under root: the solver types are
 * looked up, the problem analysis makes every list and record, and
 * "Time to build system = %g\n" is printed. NULL (after the messages of the
 * type lookups or of the analysis) when it cannot be built. The caller
 * destroys the result with system_destroy, before the simulation it was
 * built from. */
slv_system_t system_build(struct Instance *root);
/* Frees the system and everything it owns; the last call of each external
 * cache's function is made first. NULL is accepted. */
void system_destroy(slv_system_t sys);

/* Releases the memory the solver side keeps for reuse, in this order: the
 * matrix package's scratch vectors, the linear solver's scratch, the
 * analysis' buffer and the relation manager's (root finder and derivative
 * scratch). Each may run any number of times; every buffer is made again on
 * next use. Called at program exit. */
void slv_release_reused_memory(void);

/* The serial number (from 1, one per system made, failed builds too). */
int32_t slv_system_id(slv_system_t sys);
/* The root instance; NULL after "ERROR: slv_instance called with NULL
 * system\n" for a NULL system. */
struct Instance *slv_instance(slv_system_t sys);
void slv_set_instance(slv_system_t sys, struct Instance *root);
/* Addresses of the block informations (owned by the system). */
slv_block_info_t *slv_get_block_info(slv_system_t sys);
slv_block_info_t *slv_get_log_block_info(slv_system_t sys);
/* The same; a NULL system prints its message and gives NULL. */
slv_block_info_t *slv_get_solvers_blocks(slv_system_t sys);
slv_block_info_t *slv_get_solvers_log_blocks(slv_system_t sys);
/* Frees the old region array and stores count and regions (malloc'ed; the
 * system owns them from then on). Bad arguments print their message and
 * change nothing. */
void slv_set_solvers_blocks(slv_system_t sys, int32_t count, mtx_region_t *regions);
void slv_set_solvers_log_blocks(slv_system_t sys, int32_t count, mtx_region_t *regions);
int32_t slv_get_num_models(slv_system_t sys);
void slv_set_num_models(slv_system_t sys, int32_t count);
/* The symbol list (struct dis_symbol entries), owned by the system. */
gl_list_t slv_get_symbol_list(slv_system_t sys);
/* Destroys the old list and keeps the new one. */
void slv_set_symbol_list(slv_system_t sys, gl_list_t symbols);
slv_rel_t *slv_get_obj_relation(slv_system_t sys);
void slv_set_obj_relation(slv_system_t sys, slv_rel_t *obj);
int32_t slv_need_consistency(slv_system_t sys);
void slv_set_need_consistency(slv_system_t sys, int32_t need);
/* 1 when the halt flag is set, else 0. */
int slv_halt_requested(void);

/* The lists of the twelve kinds. Each list is an array of record pointers
 * with a NULL after the last, and its count. A master setter frees the
 * master array it replaces; a solver setter never frees the array it
 * replaces (whoever replaces one owns the old one) and needs the master
 * list first. The getters give the array (NULL, with a warning, when
 * absent). Count getters give 0 for a NULL system; counters count the
 * records passing the filter. Arrays handed to a setter are malloc'ed and
 * owned by the system until replaced or destroyed. */
/* vars */
void slv_set_master_var_list(slv_system_t sys, slv_var_t **list, int32_t count);
void slv_set_solvers_var_list(slv_system_t sys, slv_var_t **list, int32_t count);
slv_var_t **slv_get_solvers_var_list(slv_system_t sys);
slv_var_t **slv_get_master_var_list(slv_system_t sys);
int32_t slv_get_num_solvers_vars(slv_system_t sys);
int32_t slv_get_num_master_vars(slv_system_t sys);
int32_t slv_count_solvers_vars(slv_system_t sys, const var_filter_t *filter);
int32_t slv_count_master_vars(slv_system_t sys, const var_filter_t *filter);
/* dvars */
void slv_set_master_dvar_list(slv_system_t sys, slv_dis_t **list, int32_t count);
void slv_set_solvers_dvar_list(slv_system_t sys, slv_dis_t **list, int32_t count);
slv_dis_t **slv_get_solvers_dvar_list(slv_system_t sys);
slv_dis_t **slv_get_master_dvar_list(slv_system_t sys);
int32_t slv_get_num_solvers_dvars(slv_system_t sys);
int32_t slv_get_num_master_dvars(slv_system_t sys);
int32_t slv_count_solvers_dvars(slv_system_t sys, const dis_filter_t *filter);
int32_t slv_count_master_dvars(slv_system_t sys, const dis_filter_t *filter);
/* rels */
void slv_set_master_rel_list(slv_system_t sys, slv_rel_t **list, int32_t count);
void slv_set_solvers_rel_list(slv_system_t sys, slv_rel_t **list, int32_t count);
slv_rel_t **slv_get_solvers_rel_list(slv_system_t sys);
slv_rel_t **slv_get_master_rel_list(slv_system_t sys);
int32_t slv_get_num_solvers_rels(slv_system_t sys);
int32_t slv_get_num_master_rels(slv_system_t sys);
int32_t slv_count_solvers_rels(slv_system_t sys, const rel_filter_t *filter);
int32_t slv_count_master_rels(slv_system_t sys, const rel_filter_t *filter);
/* objs */
void slv_set_master_obj_list(slv_system_t sys, slv_rel_t **list, int32_t count);
void slv_set_solvers_obj_list(slv_system_t sys, slv_rel_t **list, int32_t count);
slv_rel_t **slv_get_solvers_obj_list(slv_system_t sys);
slv_rel_t **slv_get_master_obj_list(slv_system_t sys);
int32_t slv_get_num_solvers_objs(slv_system_t sys);
int32_t slv_get_num_master_objs(slv_system_t sys);
int32_t slv_count_solvers_objs(slv_system_t sys, const rel_filter_t *filter);
int32_t slv_count_master_objs(slv_system_t sys, const rel_filter_t *filter);
/* condrels */
void slv_set_master_condrel_list(slv_system_t sys, slv_rel_t **list, int32_t count);
void slv_set_solvers_condrel_list(slv_system_t sys, slv_rel_t **list, int32_t count);
slv_rel_t **slv_get_solvers_condrel_list(slv_system_t sys);
slv_rel_t **slv_get_master_condrel_list(slv_system_t sys);
int32_t slv_get_num_solvers_condrels(slv_system_t sys);
int32_t slv_get_num_master_condrels(slv_system_t sys);
int32_t slv_count_solvers_condrels(slv_system_t sys, const rel_filter_t *filter);
int32_t slv_count_master_condrels(slv_system_t sys, const rel_filter_t *filter);
/* logrels */
void slv_set_master_logrel_list(slv_system_t sys, slv_logrel_t **list, int32_t count);
void slv_set_solvers_logrel_list(slv_system_t sys, slv_logrel_t **list, int32_t count);
slv_logrel_t **slv_get_solvers_logrel_list(slv_system_t sys);
slv_logrel_t **slv_get_master_logrel_list(slv_system_t sys);
int32_t slv_get_num_solvers_logrels(slv_system_t sys);
int32_t slv_get_num_master_logrels(slv_system_t sys);
int32_t slv_count_solvers_logrels(slv_system_t sys, const logrel_filter_t *filter);
int32_t slv_count_master_logrels(slv_system_t sys, const logrel_filter_t *filter);
/* condlogrels */
void slv_set_master_condlogrel_list(slv_system_t sys, slv_logrel_t **list, int32_t count);
void slv_set_solvers_condlogrel_list(slv_system_t sys, slv_logrel_t **list,
                                     int32_t count);
slv_logrel_t **slv_get_solvers_condlogrel_list(slv_system_t sys);
slv_logrel_t **slv_get_master_condlogrel_list(slv_system_t sys);
int32_t slv_get_num_solvers_condlogrels(slv_system_t sys);
int32_t slv_get_num_master_condlogrels(slv_system_t sys);
int32_t slv_count_solvers_condlogrels(slv_system_t sys, const logrel_filter_t *filter);
int32_t slv_count_master_condlogrels(slv_system_t sys, const logrel_filter_t *filter);
/* whens */
void slv_set_master_when_list(slv_system_t sys, slv_when_t **list, int32_t count);
void slv_set_solvers_when_list(slv_system_t sys, slv_when_t **list, int32_t count);
slv_when_t **slv_get_solvers_when_list(slv_system_t sys);
slv_when_t **slv_get_master_when_list(slv_system_t sys);
int32_t slv_get_num_solvers_whens(slv_system_t sys);
int32_t slv_get_num_master_whens(slv_system_t sys);
int32_t slv_count_solvers_whens(slv_system_t sys, const when_filter_t *filter);
int32_t slv_count_master_whens(slv_system_t sys, const when_filter_t *filter);
/* bnds */
void slv_set_master_bnd_list(slv_system_t sys, slv_bnd_t **list, int32_t count);
void slv_set_solvers_bnd_list(slv_system_t sys, slv_bnd_t **list, int32_t count);
slv_bnd_t **slv_get_solvers_bnd_list(slv_system_t sys);
slv_bnd_t **slv_get_master_bnd_list(slv_system_t sys);
int32_t slv_get_num_solvers_bnds(slv_system_t sys);
int32_t slv_get_num_master_bnds(slv_system_t sys);
int32_t slv_count_solvers_bnds(slv_system_t sys, const bnd_filter_t *filter);
int32_t slv_count_master_bnds(slv_system_t sys, const bnd_filter_t *filter);
/* pars */
void slv_set_master_par_list(slv_system_t sys, slv_var_t **list, int32_t count);
void slv_set_solvers_par_list(slv_system_t sys, slv_var_t **list, int32_t count);
slv_var_t **slv_get_solvers_par_list(slv_system_t sys);
slv_var_t **slv_get_master_par_list(slv_system_t sys);
int32_t slv_get_num_solvers_pars(slv_system_t sys);
int32_t slv_get_num_master_pars(slv_system_t sys);
int32_t slv_count_solvers_pars(slv_system_t sys, const var_filter_t *filter);
int32_t slv_count_master_pars(slv_system_t sys, const var_filter_t *filter);
/* unattached */
void slv_set_master_unattached_list(slv_system_t sys, slv_var_t **list, int32_t count);
void slv_set_solvers_unattached_list(slv_system_t sys, slv_var_t **list, int32_t count);
slv_var_t **slv_get_solvers_unattached_list(slv_system_t sys);
slv_var_t **slv_get_master_unattached_list(slv_system_t sys);
int32_t slv_get_num_solvers_unattached(slv_system_t sys);
int32_t slv_get_num_master_unattached(slv_system_t sys);
int32_t slv_count_solvers_unattached(slv_system_t sys, const var_filter_t *filter);
int32_t slv_count_master_unattached(slv_system_t sys, const var_filter_t *filter);
/* disunatt */
void slv_set_master_disunatt_list(slv_system_t sys, slv_dis_t **list, int32_t count);
void slv_set_solvers_disunatt_list(slv_system_t sys, slv_dis_t **list, int32_t count);
slv_dis_t **slv_get_solvers_disunatt_list(slv_system_t sys);
slv_dis_t **slv_get_master_disunatt_list(slv_system_t sys);
int32_t slv_get_num_solvers_disunatt(slv_system_t sys);
int32_t slv_get_num_master_disunatt(slv_system_t sys);
int32_t slv_count_solvers_disunatt(slv_system_t sys, const dis_filter_t *filter);
int32_t slv_count_master_disunatt(slv_system_t sys, const dis_filter_t *filter);

/* Hand-over of what the analysis made; each at most once per system (a
 * second call is an internal error). The system frees them. */
void slv_set_var_buf(slv_system_t sys, slv_var_t *buf);
void slv_set_par_buf(slv_system_t sys, slv_var_t *buf);
void slv_set_unattached_buf(slv_system_t sys, slv_var_t *buf);
void slv_set_dvar_buf(slv_system_t sys, slv_dis_t *buf, int32_t count);
void slv_set_disunatt_buf(slv_system_t sys, slv_dis_t *buf);
/* The relation buffers carry their counts, so that the external nodes of
 * their records are freed with them. */
void slv_set_rel_buf(slv_system_t sys, slv_rel_t *buf, int32_t count);
void slv_set_condrel_buf(slv_system_t sys, slv_rel_t *buf, int32_t count);
void slv_set_obj_buf(slv_system_t sys, slv_rel_t *buf, int32_t count);
void slv_set_logrel_buf(slv_system_t sys, slv_logrel_t *buf);
void slv_set_condlogrel_buf(slv_system_t sys, slv_logrel_t *buf);
void slv_set_when_buf(slv_system_t sys, slv_when_t *buf, int32_t count);
void slv_set_bnd_buf(slv_system_t sys, slv_bnd_t *buf, int32_t count);
/* The relation, variable and logical-relation incidence spaces; each may be
 * NULL. */
void slv_set_incidence(slv_system_t sys, slv_var_t **space);
void slv_set_varincidence(slv_system_t sys, slv_rel_t **space);
void slv_set_logincidence(slv_system_t sys, slv_dis_t **space);
/* The count and NULL-terminated array of external-relation caches. */
void slv_set_extrel_list(slv_system_t sys, ext_relcache_t **caches, int32_t count);
/* The caches and their number. */
ext_relcache_t **slv_get_extrel_list(slv_system_t sys);
int32_t slv_get_num_extrels(slv_system_t sys);

/* Every solver variable never assigned gets its nominal as value. */
void slv_default_unassigned_vars(slv_system_t sys);
/* Every solver discrete variable never assigned gets the value 1. */
void slv_default_unassigned_dvars(slv_system_t sys);
/* *list gets a new array (the caller frees it): the solver positions of the
 * included objectives, then -1. Returns their number (-1 with *list NULL
 * when memory runs out). */
int32_t slv_list_included_objs(slv_system_t sys, int32_t **list);
/* Position of the objective in the solver objective list; -1 when none. */
int32_t slv_current_obj_index(slv_system_t sys);
/* *list gets a new array (the caller frees it): the counts near the lower
 * and near the upper bound in entries 0 and 1, then the solver positions of
 * the free, active, incident solver variables within epsilon (relative to
 * the nominal) of their lower, then of their upper bound. Returns the
 * number of positions. */
int32_t slv_find_near_bounds(slv_system_t sys, double epsilon, int32_t **list);
/* *list gets a new array (the caller frees it; no terminator) of the
 * positions of those variables farther than bignum nominals from their
 * nominal. Returns their number. */
int32_t slv_find_far_from_nominals(slv_system_t sys, double bignum, int32_t **list);

#endif
