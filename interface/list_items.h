/* Items of list answers: texts from models or users written so that every
 * answer reads back as a well-formed Tcl list with the items as given. */
#ifndef TLM_INTERFACE_LIST_ITEMS_H
#define TLM_INTERFACE_LIST_ITEMS_H

#include <string>

/* Appends item to out as one list element written in braces ("{" item "}")
 * whenever braces quote it correctly, else as Tcl quotes a list element.
 * Adds no separator. */
void Tlm_ListAppendBraced(std::string *out, const char *item);

/* Appends item to out as one list element written bare when it needs no
 * quoting, else as Tcl quotes a list element. Adds no separator. */
void Tlm_ListAppendBare(std::string *out, const char *item);

#endif
