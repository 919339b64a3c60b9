/* The boundary between the program and the optimiser library libnlpshim.so:
 * the five entry points the library exports, the callback numbers and one
 * pointer type per callback. Plain C types only; both sides include this
 * header and nothing else of either side crosses. The comments say what the
 * library reads from and writes to every position. */
#ifndef TLM_NLPSHIM_NLPSHIM_H
#define TLM_NLPSHIM_NLPSHIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* The callback numbers. Every callback returns int; 0 unless said
 * otherwise. Every argument is a pointer; the user memory handed to
 * COICSM is passed back last (for NLPSHIM_PROGRESS sixth, with one more
 * argument seventh). Texts are not NUL-terminated: their length comes with
 * them. Rows and columns are numbered from 1. */
enum {
  NLPSHIM_SIZES = 0,         /* nlpshim_sizes_fn, required */
  NLPSHIM_STRUCTURE = 1,     /* nlpshim_structure_fn, required */
  NLPSHIM_FUNCTION = 7,      /* nlpshim_function_fn, required */
  NLPSHIM_SECOND = 8,        /* second derivatives: never called */
  NLPSHIM_STATUS = 9,        /* nlpshim_status_fn, required */
  NLPSHIM_SOLUTION = 10,     /* nlpshim_solution_fn, required */
  NLPSHIM_DIRECTIONAL = 11,  /* never called */
  NLPSHIM_ERR_VARIABLE = 17, /* nlpshim_err_variable_fn */
  NLPSHIM_ERR_ROW = 18,      /* nlpshim_err_row_fn */
  NLPSHIM_ERR_ELEMENT = 19,  /* nlpshim_err_element_fn */
  NLPSHIM_MESSAGES = 20,     /* nlpshim_messages_fn */
  NLPSHIM_PROGRESS = 21,     /* nlpshim_progress_fn */
  NLPSHIM_INFEASIBLE = 23,   /* nlpshim_infeasible_fn */
  NLPSHIM_PRINT_LINE = 25,   /* nlpshim_print_line_fn */
  NLPSHIM_OPTIONS = 27,      /* nlpshim_options_fn */
  NLPSHIM_NUMBERS = 28       /* numbers run 0 .. NLPSHIM_NUMBERS - 1 */
};

/* Sizes of the fixed arrays the library hands out. */
enum {
  NLPSHIM_SIZE_INTS = 32,    /* int array of NLPSHIM_SIZES */
  NLPSHIM_SIZE_DOUBLES = 16, /* double array of NLPSHIM_SIZES */
  NLPSHIM_NAME_LENGTH = 8,   /* option names */
  NLPSHIM_MESSAGE_SLOT = 80  /* one message line's slot */
};

/* The generic type under which callbacks are registered. */
typedef void (*nlpshim_fn)(void);

/* 0: (ignored, ints, ignored, doubles, usr). Both arrays arrive zeroed.
 * Read: ints[0] columns n, [1] rows m (the objective row included), [2]
 * Jacobian nonzeros nz, [5] sense (+1 maximise, otherwise minimise), [6]
 * objective row (0 none, else 1..m), [7] iteration limit, [8] error limit;
 * doubles[0] the "no upper bound" mark, [1] the "no lower bound" mark (a
 * bound at or beyond them is absent), [6] the time limit in seconds. */
typedef int (*nlpshim_sizes_fn)(void *, int *ints, void *, double *doubles, void *usr);

/* 1: (lower[n], start[n], upper[n], basis_hint[n], row_type[m], ignored,
 * row_value[m], ignored, column_start[n + 1], row_number[nz],
 * jacobian[nz], nonlinear[nz], ignored, &m, &(n + 1), &nz, usr).
 * Expected back: column starts from 1, nondecreasing, the last nz + 1, the
 * entries of column j (1-based) at positions column_start[j-1] - 1 ..
 * column_start[j] - 2; row numbers in 1..m, no row twice in a column; row
 * type 3 for the objective row and 0 (equality, right-hand side 0) for
 * every other; basis hint 1 marks a preferred basic column. Row values and
 * Jacobian values are not read. A nonzero result refuses the sizes. */
typedef int (*nlpshim_structure_fn)(double *lower, double *start, double *upper,
                                    int *hint, int *row_type, void *, double *row_value,
                                    void *, int *column_start, int *row_number,
                                    double *jacobian, int *nonlinear, void *, int *rows,
                                    int *starts, int *nonzeros, void *usr);

/* 7: (x[n], value, derivatives[n], &row, ignored, &mode, &errors,
 * &new_point, ignored, ignored, usr). One row per call; mode 1 asks for the
 * value, 2 for the derivatives, written at the column's 0-based position.
 * new_point is 1 on the first call after x changed. The value arrives as
 * NaN and the row's pattern entries as 0.0; the callback adds 1 to errors
 * when the evaluation fails. */
typedef int (*nlpshim_function_fn)(double *x, double *value, double *derivatives,
                                   int *row, void *, int *mode, int *errors,
                                   int *new_point, void *, void *, void *usr);

/* 9: (&first_code, &second_code, &iterations, &objective, usr). */
typedef int (*nlpshim_status_fn)(int *first, int *second, int *iterations,
                                 double *objective, void *usr);

/* 10: (x[n], ignored, basis_status[n], five ignored, &n, ignored, usr).
 * Basis status: 0 at the lower bound, 1 at the upper bound, 2 basic, 3
 * superbasic. */
typedef int (*nlpshim_solution_fn)(double *x, void *, int *status, void *, void *, void *,
                                   void *, void *, int *count, void *, void *usr);

/* 17: (&column, &length, text, usr). */
typedef int (*nlpshim_err_variable_fn)(int *column, int *length, char *text, void *usr);
/* 18: (&row, &length, text, usr). */
typedef int (*nlpshim_err_row_fn)(int *row, int *length, char *text, void *usr);
/* 19: (&column, &row, ignored, &length, text, usr). */
typedef int (*nlpshim_err_element_fn)(int *column, int *row, void *, int *length,
                                      char *text, void *usr);
/* 20: (&count, ignored, lengths[count], text, usr): line i at text + 80 i. */
typedef int (*nlpshim_messages_fn)(int *count, void *, int *lengths, char *text,
                                   void *usr);

/* 21: (ignored, ints, ignored, doubles, ignored, usr, extra). ints[0]
 * iteration, [1] phase (0 regular, 1 restoration), [2] constraint rows
 * violated, [3] 0, [4] n less the constraint rows; doubles[0] primal
 * infeasibility, [1] objective in the model's sense, [2] dual
 * infeasibility. A nonzero result stops the run after this iteration. */
typedef int (*nlpshim_progress_fn)(void *, int *ints, void *, double *doubles, void *,
                                   void *usr, void *extra);

/* 23: (&column, &row, &value, &residual, usr): a violated row, the column
 * of its largest derivative and that column's value. */
typedef int (*nlpshim_infeasible_fn)(int *column, int *row, double *value,
                                     double *residual, void *usr);

/* 25: (text, &length, usr): one line. */
typedef int (*nlpshim_print_line_fn)(char *text, int *length, void *usr);

/* 27: (name[8], &real, &integer, ignored, usr). Called until the name comes
 * back as 8 blanks, at most 64 times. Used: "LFITER" iteration limit,
 * "LFILOG" progress every so many iterations, "RTREDG" dual infeasibility
 * tolerance, "RTNWMA" constraint violation tolerance. */
typedef int (*nlpshim_options_fn)(char *name, double *real, int *integer, void *,
                                  void *usr);

/* Records f for number (0..27) until the next registration; f may be 0.
 * Returns 0, or 1 for a number outside the range (nothing recorded). */
int register_conopt_function(int number, nlpshim_fn f);

/* Clears number. Returns 0, or 1 for a number outside the range. */
int unregister_conopt_function(int number);

/* Not supported: returns 1. */
int COICRM(void);

/* *three must be 3; sizes = {n, m, nz}. Stores the work memory the run
 * needs, in doubles, 64 + 4 (n + m + nz), in *estimate and 0 in *word.
 * Returns 0, or 1 for null or negative arguments. */
int COIMEM(int *three, int *sizes, int *word, int *estimate);

/* Runs one optimisation through the registered callbacks, handing usermem
 * back to each. Returns 0 after a run (its outcome goes to the status
 * callback), or 2 when an argument is null or one of the numbers 0, 1, 7,
 * 9, 10 has no function (nothing is called). The library keeps no pointer
 * after it returns.
 *
 * Outcome codes (first, second): 1 optimal / 2 locally optimal with 1
 * normal completion; 3 unbounded, 4 too many equations, 5 locally
 * infeasible, 6 infeasible iterate, 7 feasible iterate, 13 no solution;
 * second 2 interrupted (iteration limit or the progress callback), 3 time
 * limit, 4 terminated, 5 evaluation errors, 6 set-up error. */
int COICSM(int *start, void *usermem, int *memsize, double *mem, int *word1, int *word2);

#ifdef __cplusplus
}
#endif

#endif
