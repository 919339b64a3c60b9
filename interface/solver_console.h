/* The line console: a text console on the shell's input that drives a
 * solver by hand (parameters, status, listings, solver choice, the run
 * steps, a dump and a plot file), reached through the command solve. It
 * keeps a system of its own, built from the browser's instance, between
 * runs. */
#ifndef TLM_INTERFACE_SOLVER_CONSOLE_H
#define TLM_INTERFACE_SOLVER_CONSOLE_H

#include <tcl.h>

#include "interface/instrefs.h"

struct Instance;

/* solve <n>: makes the browser's instance the solver instance and runs the
 * console on it; empty after the console returns. */
int Tlm_SolveCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

/* Runs the console on inst until the user leaves it (or the input ends).
 * 0, or -1 when no system could be built for inst (the console was not
 * entered). */
int solver_console(struct Instance *inst);

/* The console's step of the instance references: destroys and clears the
 * console's system when its instance is in the destroyed tree, when a
 * change reaches its simulation (or any simulation), and at shut-down. */
void Tlm_ConsoleRefsStep(enum Tlm_RefsStep step, struct Instance *inst);

#endif
