/* Plot files: an instance whose type refines plt_plot_symbol or
 * plt_plot_integer describes a plot (title, axis labels and settings, an
 * array of curves of points); this module tells such instances apart and
 * writes their data for a plain reader, gnuplot or Xgraph. */
#ifndef TLM_INTERFACE_PLOT_H
#define TLM_INTERFACE_PLOT_H

#include <cstdio>

struct Instance;

/* The format of the next plot file: 0 plain, 1 gnuplot, 2 xgraph (any
 * other value writes no header and no legends). Persists between files. */
extern int g_plot_format;

/* Interns the type and child names the writer looks for; called before
 * each use, so a library loaded after start-up is seen. */
void plot_init_names(void);

/* 1 when i's type is one of the plot types or refines one, else 0 (also
 * for NULL and when the library defines neither plot type). */
int plot_allowed(struct Instance *i);

/* Writes the plot data of plot to the file at path in g_plot_format.
 * Nothing for a NULL plot; a file that cannot be opened writes "ERROR:
 * plot_prepare_file: Cannot open <path> for writing.\n" on the error stream
 * and nothing else. Missing or unassigned children are skipped. */
void plot_prepare_file(struct Instance *plot, const char *path);

/* One line "<label>  <value>\n" for the child name of plot when it exists
 * and is assigned and is a real, integer, boolean (0/1) or symbol. */
void plot_write_field(FILE *stream, struct Instance *plot, const char *label,
                      const char *name);
/* The legend separator and the points of one curve. */
void plot_write_legend(FILE *stream, struct Instance *curve);
void plot_write_curve(FILE *stream, struct Instance *curve);

#endif
