/* Problem analysis: turns the instance tree below a root into the content
 * of a solver system (lists, records, incidences, WHENs, boundaries and the
 * first WHEN configuration). One analysis runs at a time; instances point
 * at analysis data (interface pointers) only while it runs. Owns the
 * working-record buffer kept between analyses. */
#ifndef TLM_SOLVER_SLV_ANALYZE_H
#define TLM_SOLVER_SLV_ANALYZE_H

#include "solver/slv_types.h"

/* Results of analyze_build_lists. */
enum analyze_result {
  ANALYZE_OK = 0,        /* the system holds everything the analysis made */
  ANALYZE_NO_MEMORY = 1, /* an allocation failed; nothing is left behind */
  ANALYZE_NOTHING = 2    /* nothing to build, or a bad relation or logical relation */
};

/* Fills the new system sys from the subtree under root. On a failure every
 * interface pointer is restored and everything the analysis made is freed;
 * the system's lists stay unset. */
enum analyze_result analyze_build_lists(slv_system_t sys, struct Instance *root);

/* Frees the working-record buffer (at shut-down, or by tests). */
void analyze_release_ipbuf(void);

#endif
