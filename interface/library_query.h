/* libr_query: the one query command over the type library, the modules and
 * the NOTES databases. Owns the table of notes tokens handed to scripts:
 * small numbers (from 2, never reused within a run) that stand for a held
 * list of one database. */
#ifndef TLM_INTERFACE_LIBRARY_QUERY_H
#define TLM_INTERFACE_LIBRARY_QUERY_H

#include <tcl.h>

/* libr_query option [modifier value ...], and its long help. */
int Tlm_LibrQueryCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
char *Tlm_LibrQueryHelp(void);

/* Empties the token table (the held lists themselves belong to their
 * databases). For libr_destroy_types and shut-down. */
void Tlm_LibrQueryForgetTokens(void);

#endif
