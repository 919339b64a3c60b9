/* Library commands: load model files and strings into the type library,
 * list and describe modules, empty the library, hide and show types and
 * parts, and read or set the compiler options. */
#ifndef TLM_INTERFACE_LIBRARY_CMDS_H
#define TLM_INTERFACE_LIBRARY_CMDS_H

#include <tcl.h>

/* One compiler option that tlm_compiler_option reads and sets. */
struct Tlm_CompilerOption {
  int *variable;    /* the process-wide setting */
  const char *name; /* option name with its minus sign */
  int low;          /* lowest value accepted */
  int high;         /* highest value accepted */
};

/* The four options, in the order tlm_compiler_option lists them. */
constexpr int TLM_COMPILER_OPTION_COUNT = 4;
extern const Tlm_CompilerOption Tlm_CompilerOptions[TLM_COMPILER_OPTION_COUNT];

/* Handlers (Tcl_CmdProc) and long helps (new heap texts). */
int Tlm_CompilerOptionCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_LibrReadCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_LibrParseStringCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_LibrTypesInModuleCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_LibrModuleInfoCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_LibrDestroyTypesCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_LibrHideTypeCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_LibrUnHideTypeCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_LibrTypeIsShownCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_GnuTextCmd(ClientData, Tcl_Interp *, int, const char *[]);

char *Tlm_CompilerOptionHelp(void);
char *Tlm_LibrReadHelp(void);
char *Tlm_LibrParseStringHelp(void);
char *Tlm_LibrTypesInModuleHelp(void);
char *Tlm_LibrDestroyTypesHelp(void);
char *Tlm_LibrModuleInfoHelp(void);
char *Tlm_LibrHideTypeHelp(void);
char *Tlm_LibrUnHideTypeHelp(void);
char *Tlm_LibrTypeIsShownHelp(void);

#endif
