/* What only the linear solver's own files and its tests see: the system and
 * right-hand-side records, the LU data, the factorisation entry points and
 * the shared elimination data of the fastest method. */
#ifndef TLM_SOLVER_LINSOLQR_INTERNAL_H
#define TLM_SOLVER_LINSOLQR_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "solver/linsolqr.h"

/* Integrity words of a live and of a destroyed system. */
constexpr uint32_t LINSOLQR_LIVE = 0x6c51a3e5u;
constexpr uint32_t LINSOLQR_DESTROYED = 0x0dead51du;

/* Guard words of g_ba_elimdata. */
constexpr int BA_GUARD_1 = 0x2b1a5eed;
constexpr int BA_GUARD_2 = 0x5eed2b1a;

/* Levels of the fastest method's order records. */
constexpr int BA_NOT_PIVOTED = -2147483647 - 1;
constexpr int BA_DEPENDENT = BA_NOT_PIVOTED + 10;

typedef struct linsolqr_rhs {
  double *rhs;               /* the caller's vector, capacity long; the key */
  double *solution;          /* owned, capacity long; calloc'ed, never cleared */
  uint8_t solved;            /* the solution is current */
  uint8_t transpose;         /* 0: A x = b; 1: A^T x = b */
  struct linsolqr_rhs *next; /* the record added before this one */
  /* Indices of solution the last solve may have left nonzero (the
   * originals of its pivoted block); the next solve zeroes them. */
  int *touched;
  int ntouched;
  int touched_cap;
} linsolqr_rhs_t;

typedef struct linsolqr_lu_data {
  double *pivots; /* signed pivot of each position low..high (by original
                     column inside the fastest method) */
  double *work;   /* dense work vector */
  int capacity;   /* length of both arrays */
} linsolqr_lu_data_t;

struct linsolqr_header {
  uint32_t integrity;         /* LINSOLQR_LIVE, LINSOLQR_DESTROYED once freed */
  int fclass;                 /* linsolqr_factor_class_t */
  int fmethod;                /* linsolqr_factor_method_t, 0 none */
  int rmethod;                /* linsolqr_reorder_method_t, 0 none */
  int capacity;               /* length of every solution vector; only grows */
  mtx_matrix_t coef;          /* the caller's matrix, never destroyed here */
  linsolqr_rhs_t *rl;         /* right-hand sides, newest first */
  int rlength;                /* number of records in rl */
  double pivot_zero;          /* smallest magnitude accepted as a pivot */
  double ptol;                /* relative threshold of the pivot choice */
  double ctol;                /* condition tolerance (stored, not used) */
  double dtol;                /* fill of at most this magnitude is dropped */
  mtx_matrix_t factors;       /* owned copy of the region being factored */
  mtx_matrix_t inverse;       /* slave of factors (methods 3, 4, 7), or NULL */
  uint8_t factored;           /* the factors are current */
  uint8_t rowdeps;            /* row dependencies computed since the change */
  uint8_t coldeps;            /* column dependencies computed since the change */
  mtx_range_t rng;            /* active range low, high; -1, -1 at creation */
  mtx_region_t reg;           /* the region given by linsolqr_set_region */
  int rank;                   /* pivots accepted by the last factorisation */
  double smallest_pivot;      /* smallest accepted pivot magnitude */
  linsolqr_lu_data_t *ludata; /* made by linsolqr_prep for class 100 */
  /* What the factors matrix holds, so that it is refilled in place rather
   * than copied whole: the matrix it was copied from (NULL: none yet) and
   * the region whose elements it holds. */
  mtx_matrix_t copied_from;
  mtx_region_t held;
  uint8_t ever_factored; /* a factorisation has been made */
  /* Work areas of the fastest method kept from one factorisation to the
   * next, so that a block costs no allocation: the sparse row (NULL until
   * first needed) and the heap of its pivoted columns, ba_cap entries each;
   * owned, freed with the system. */
  mtx_sparse_t *ba_row;
  int *ba_heap;
  int ba_cap;
};

/* One order record of the fastest method, per original column. */
struct ba_order {
  int row;   /* original row of the column's pivot */
  int to_e;  /* next record towards the eliminated end, or -1 */
  int to_a;  /* next record towards the accepted end, or -1 */
  int level; /* pivot level, BA_NOT_PIVOTED or BA_DEPENDENT */
};

/* One work record of the fastest method, per original column. */
struct ba_work {
  int prev;   /* not used: the work list S is kept as a heap by key */
  int next;   /* next column in the work list U, or -1 */
  int key;    /* final position of the column's pivot */
  int marker; /* -1: in no list; else the column's own number */
};

struct ba_elimdata {
  int guard1;             /* BA_GUARD_1 */
  struct ba_order *order; /* capacity records */
  struct ba_work *work;   /* capacity records */
  int capacity;           /* records allocated in both arrays */
  int count;              /* records in use */
  int guard2;             /* BA_GUARD_2 */
};

extern struct ba_elimdata g_ba_elimdata;

/* Allocation seam of the fastest method: when set, it is called before each
 * of the method's two allocations (1: the sparse row, 2: the elimination
 * data) and a nonzero result makes that allocation fail. Tests only. */
extern int (*g_ba_fail_alloc)(int which);

/* Grows both LU arrays to the coefficient matrix's capacity (contents kept,
 * new entries not cleared); 1 with a message when something is missing or
 * memory runs out, else 0. */
int insure_lu_capacity(linsolqr_system_t sys);

/* Methods 1 and 2 on the region: 0, or 1 for another method, no LU data or
 * no memory. */
int ranki_factor(linsolqr_system_t sys, mtx_region_t *region);
/* Methods 3, 4 and 7 on the region: 0, or 1 likewise (and after the
 * fastest method's "Insufficient memory" messages). */
int fast_ranki_factor(linsolqr_system_t sys, mtx_region_t *region);
/* The body of method 7, run by fast_ranki_factor: 0, or 1 when memory runs
 * out. */
int rankiba2_factor(linsolqr_system_t sys);

/* Solves in place on the record's solution vector: 0. */
int ranki_solve(linsolqr_system_t sys, linsolqr_rhs_t *rec);
int fast_ranki_solve(linsolqr_system_t sys, linsolqr_rhs_t *rec);

/* The dependency computations: methods 1 and 2, and methods 3, 4 and 7. */
void ranki_calc_row_dependencies(linsolqr_system_t sys);
void ranki_calc_col_dependencies(linsolqr_system_t sys);
void fast_ranki_calc_row_dependencies(linsolqr_system_t sys);
void fast_ranki_calc_col_dependencies(linsolqr_system_t sys);

/* Sets the active range from a region: the square common to its row and
 * column ranges. */
void linsolqr_active_range(linsolqr_system_t sys, const mtx_region_t *region);

/* Resets g_ba_elimdata for n columns (n = 0 releases it): 0, or 1 when
 * memory runs out. Only the records of the original columns at positions
 * col_low..col_high of the matrix are initialised: no other column can meet
 * the elimination. */
int ba_reset(int n, mtx_matrix_t mtx, int col_low, int col_high);

#endif
