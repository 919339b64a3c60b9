/* The browser's listings of the equations under an instance: relations,
 * logical relations and WHENs, split into plain and conditional ones, in
 * the modelling language or in postfix form, and for one variable the
 * relations, logical relations or WHENs that use it. */
#ifndef TLM_INTERFACE_BROWSER_LISTINGS_H
#define TLM_INTERFACE_BROWSER_LISTINGS_H

#include <tcl.h>

#include "utilities/list.h"

/* The collected instances: [0] plain, [1] conditional. NULL until a
 * command needs them; kept between calls only when a call is given
 * "save". The lists do not own the instances. */
extern gl_list_t g_brow_rel_lists[2];
extern gl_list_t g_brow_logrel_lists[2];
extern gl_list_t g_brow_when_list;

/* Empties the saved lists (they hold instance pointers that a tree change
 * may free); the lists themselves stay. */
void BrowListingsForget(void);
/* Destroys the lists (NULL afterwards). */
void BrowListingsDestroy(void);

/* The Tcl commands. */
int Tlm_BrowGetRelsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowGetCondRelsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowGetRelsPFCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowRelsForAtomCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowGetLogRelsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowGetCondLogRelsCmd(ClientData, Tcl_Interp *interp, int argc,
                              const char *argv[]);
int Tlm_BrowGetLogRelsPFCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowLogRelsForAtomCmd(ClientData, Tcl_Interp *interp, int argc,
                              const char *argv[]);
int Tlm_BrowGetWhensCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowWhensForInstanceCmd(ClientData, Tcl_Interp *interp, int argc,
                                const char *argv[]);

#endif
