/* Type display commands: type names, definitions written back as model
 * text, ancestors, refinements (as lists and as a tree), parts, children
 * and defining files. They read the type library and change nothing. */
#ifndef TLM_INTERFACE_TYPE_DISPLAY_H
#define TLM_INTERFACE_TYPE_DISPLAY_H

#include <tcl.h>

#include <string>

struct RefinementNode;

/* Handlers (Tcl_CmdProc). Tlm_DRefinesMeCmd serves drefines_me (client
 * data 0: direct refinements) and drefines_meall (1: all of them). */
int Tlm_DDefineCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_DDiffDefineCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_DispCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_HierCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_DRefinesMeCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_DRefinementTreeCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_DGetPartsCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_DChildCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_FileByTypeCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_DIsRootTypeCmd(ClientData, Tcl_Interp *, int, const char *[]);

/* Appends the tree as nested lists: "{" name " {" subtrees "}} ", the
 * children with subtrees first, then the leaves, each in list order. */
void Tlm_WriteRefinementTree(std::string *out, const struct RefinementNode *node);

#endif
