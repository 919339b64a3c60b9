/* The command tlm_env: scripts' access to the environment store. */
#ifndef TLM_INTERFACE_ENVCMD_H
#define TLM_INTERFACE_ENVCMD_H

#include <tcl.h>

/* tlm_env option args; the option is chosen by its first letter. */
int Tlm_EnvCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

/* The long help of tlm_env (a new heap text). */
char *Tlm_EnvHelp(void);

#endif
