/* Script utilities: the link between the Tcl variable
 * tlmScripVect(menubreak) and g_script_interrupt, and the commands
 * script_eval, tlm_clock, fastraise and stringcompact. Owns the link. */
#ifndef TLM_INTERFACE_SCRIPT_H
#define TLM_INTERFACE_SCRIPT_H

#include <tcl.h>

#include <csignal>

/* 1 while an interrupt of scripts is pending, else 0. Linked (as an
 * integer) to tlmScripVect(menubreak) while the link exists; a signal
 * handler may set it, so it is read and written as volatile. */
extern volatile int g_script_interrupt;
static_assert(sizeof(sig_atomic_t) == sizeof(int),
              "the interrupt flag is a sig_atomic_t");

/* start nonzero: creates the link (0; 0 also when it exists already; 1 when
 * the name buffer cannot be made; 2 when tlmScripVect(menubreak) cannot be
 * set). start 0: removes it (0; 1 when there is none). */
int Tlm_ScriptConfigureInterrupt(int start, Tcl_Interp *interp);

/* script_eval script: evaluates it at global level unless an interrupt is
 * pending (then the interrupt is cleared and the command fails). */
int ScriptEval(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

/* tlm_clock script [n]: times n evaluations; its long help. */
int Tlm_ClockCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
char *Tlm_ClockHelp(void);

/* fastraise window: raises a toplevel directly through X. Fails in the text
 * shell, where there are no windows. */
int tlm_raise(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

/* stringcompact text: the text with runs of blanks outside braces made one. */
int Tlm_StringCompactCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                         const char *argv[]);

/* srefine type search qlfdid: brefine of the instance the name gives;
 * smerge qlfdid1 qlfdid2: merges the two instances the names give. */
int Tlm_SRefineCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SMergeCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

#endif
