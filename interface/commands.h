/* The command table: every start-up command of the program as one row of
 * data (name, group, texts, long-help function, client data, handler), and
 * the routine that registers the rows whose handlers exist. */
#ifndef TLM_INTERFACE_COMMANDS_H
#define TLM_INTERFACE_COMMANDS_H

#include <tcl.h>

#include "interface/help.h"

/* One start-up command. */
struct Tlm_CommandRow {
  const char *name;          /* the Tcl command name */
  const char *group;         /* its help group */
  const char *usage;         /* usage text or NULL */
  const char *shorthelp;     /* short help or NULL */
  Tlm_LongHelpProc longhelp; /* long-help function or NULL */
  int cdata;                 /* client data handed to the handler (0 or 1) */
  Tcl_CmdProc *proc; /* handler; NULL while not written yet (the row is skipped) */
};

/* Number of rows of the table. */
constexpr int TLM_COMMAND_COUNT = 222;

/* The table, TLM_COMMAND_COUNT rows. */
extern const Tlm_CommandRow g_command_table[TLM_COMMAND_COUNT];

/* Defines the explanations of the groups "system", "miscellaneous",
 * "library" and "fileio" (each just before the first registered command of
 * its group) and registers every row with a handler through Tlm_AddCommand.
 * The help registry must exist. */
void Tlm_RegisterCommands(Tcl_Interp *interp);

#endif
