/* The incidence plot: the incidence pattern of the current solver system
 * drawn on a Tk canvas, one small bitmap per incidence, with four global
 * arrays that map plot rows and columns back to relations and variables;
 * and mtxhelp, the list of the plot group. */
#ifndef TLM_INTERFACE_MTX_PLOT_H
#define TLM_INTERFACE_MTX_PLOT_H

#include <tcl.h>

#include "solver/slv_types.h"

/* The grid of one plot (freed before the command returns). */
struct Tlm_PlotData {
  int rows;         /* active solver relations */
  int relations;    /* the same count: the length of rel_to_row */
  int cols;         /* active, incident solver variables of solver_var type */
  int variables;    /* solver variables */
  int plotted_cols; /* copy of cols */
  int alloc_bits;   /* bit k set when array k below must be freed */
  int *row_to_rel;  /* rows + 1: solver relation index of each plot row */
  int *rel_to_row;  /* relations + 1: plot row of each relation */
  int *col_to_var;  /* cols + 1: solver variable index of each plot column */
  int *var_to_col;  /* variables + 1: plot column of each variable, -1 none */
  char *fixed;      /* variables + 1: 1 when the variable is fixed */
  slv_var_t **vlist;
  slv_rel_t **rlist;
};

/* Fills pd from sys; 0, or 1 after a message (pd then holds nothing to
 * free). */
int Fill_GPI_Plot_Data(Tlm_PlotData *pd, slv_system_t sys);
/* Frees the arrays of pd named by its allocation bits. */
void Free_GPI_Plot_Data(Tlm_PlotData *pd);

/* mtx_gui_plot_incidence sf xoff yoff cname bmfg bmbg ra ca va ea */
int mtx_gui_plot_incidence(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
/* mtxhelp [s or l] */
int mtxhelp(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

#endif
