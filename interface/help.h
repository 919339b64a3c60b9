/* Command registry and help: every command of the program is created through
 * Tlm_AddCommand, which also files its group, usage, short help and long
 * help. Owns the command and group records and copies of every text they
 * keep; answers the help command and the -h/-H switch of every command. */
#ifndef TLM_INTERFACE_HELP_H
#define TLM_INTERFACE_HELP_H

#include <tcl.h>

/* Makes a command's long help: a new heap text (usually from
 * HelpBuildString) that the registry takes over, or NULL for none. */
typedef char *(*Tlm_LongHelpProc)(void);

/* Creates the Tcl command name (handler, client data and delete procedure
 * are handed to Tcl_CreateCommand as given), then files its help: the long
 * help from longhelp (when given) and copies of name, group, usage and
 * shorthelp (each may be NULL). A second registration of a name updates its
 * record and moves it to the new group. */
void Tlm_AddCommand(Tcl_Interp *interp, const char *name, Tcl_CmdProc *proc,
                    ClientData cdata, Tcl_CmdDeleteProc *deleteproc, const char *group,
                    const char *usage, const char *shorthelp, Tlm_LongHelpProc longhelp);

/* Files the help of name without creating a command; the texts are copied,
 * longhelptext is taken over (freed by the registry). */
void Tlm_HelpRecordCommand(const char *name, const char *group, const char *usage,
                           const char *shorthelp, char *longhelptext);

/* The shared help switch. When argc >= 2 and argv[1] begins "-h" or "-H",
 * appends argv[0], ":\n" and the short help, "\n" and usage ("-h") or the long
 * help ("-H") to the result and returns 3; otherwise 0 and nothing changes. */
int Tlm_HelpCheck(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

/* Joins first and the texts after it, up to a NULL or 100 texts in all, into
 * one new heap text the caller frees. An empty text after the first is
 * reported on the error stream and makes the result NULL; a text of 509
 * characters or more is reported and used. NULL when memory runs out. */
char *HelpBuildString(const char *first, ...);

/* Creates the empty registry. Returns 0. */
int Tlm_HelpInit(void);

/* Frees every group and command record with the texts they own, and the
 * registry. Returns 0. Commands still in Tcl are not touched. */
int Tlm_HelpDestroy(void);

/* Creates the group or replaces its explanation (copied). Returns 1 and
 * changes nothing when explanation is NULL, shorter than 11 characters or
 * does not begin with "Explanation"; 0 otherwise. */
int Tlm_HelpDefineGroup(const char *group, const char *explanation);

/* Append the usage, short help or long help of the named command to the
 * interpreter's result and return that text (owned by the registry); NULL
 * and nothing appended when the command is unknown or the text missing. */
const char *Tlm_HelpUsage(Tcl_Interp *interp, const char *name);
const char *Tlm_HelpShort(Tcl_Interp *interp, const char *name);
const char *Tlm_HelpLong(Tcl_Interp *interp, const char *name);

/* The help command, and its long help. */
int Tlm_HelpCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
char *Tlm_HelpCmdLongHelp(void);

#endif
