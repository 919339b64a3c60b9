/* The browser's child list: the children of the current or search instance
 * as a Tcl list, one braced element per shown child, with their types
 * ("x IS_A mass") or their values in display units ("x = 3 kilogram"), and
 * the short value, set, name and dimension texts the list is made of. Owns
 * the display mode and the child number of the last listing. */
#ifndef TLM_INTERFACE_BROWSER_CHILDREN_H
#define TLM_INTERFACE_BROWSER_CHILDREN_H

#include <tcl.h>

#include <string>

#include "compiler/dimen.h"
#include "compiler/instance_types.h"

struct Instance;
struct SetInstValue;

/* The display mode: 0 types (at start), 1 values; kept between listings. */
extern int g_brow_show_value;
/* 0 (all children) or the child number N of the last listing. */
extern int g_brow_child_limit;

/* brow_child_list which N-or-all [TYPE|VALUE] [ATOMS] [PASSED]. */
int Tlm_BrowChildListCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                         const char *argv[]);

/* Appends the elements for the children of i by its kind (atoms and
 * relations their fundamental children, arrays their elements, models
 * their parts, with the ATOMS and PASSED filters); a simulation gives the
 * result "Unrecognized type in BrowWriteInstance". Returns 0. */
int BrowWriteInstance(Tcl_Interp *interp, struct Instance *i, int atoms, int passed);

/* Appends the elements for the children of an atom, relation or logical
 * relation i, in the display mode and with the child number of the last
 * listing; 1 (nothing appended) for NULL or an instance without children,
 * else 0. */
int BrowWriteAtomChildren(Tcl_Interp *interp, struct Instance *i);

/* Appends one step of a name to buf: "[%ld]", "['%s']" or the identifier. */
void BrowWriteNamePart(std::string *buf, struct InstanceNamePart part);

/* Appends the type or value text of child (position pos of parent; child
 * NULL for a missing one) to buf: " IS_A ..." in type mode, " = " and the
 * short value in value mode. */
void AtomWriteTypeOrValue(std::string *buf, struct Instance *parent,
                          struct Instance *child, unsigned long pos);

/* Appends the short value text of i to buf: symbols quoted, reals "%.6g",
 * relations their residual at the display precision, sets in brackets,
 * "UNDEFINED" while unassigned. 1 for a relation or logical relation
 * without its record (nothing appended), else 0. */
int BrowInstAtomValue(std::string *buf, struct Instance *i);

/* Appends a set value in brackets ("[1,2,3]", "['a','b']", "[]" for an
 * empty set of unknown kind or none); a long list is cut with "...]" once the text
 * reaches 176 characters. 1 after "Error in BrowWriteSet\n" on standard
 * error for a set of impossible kind. */
int BrowWriteSet(std::string *buf, const struct SetInstValue *set);

/* 1 when the elements of an array whose first element is elem are shown
 * (their type has TYPESHOW; nested arrays by their own first element;
 * NULL gives 1), else 0. */
int BrowTypeOfArrayIsShown(struct Instance *elem);

/* Appends the dimensions to buf: "*" when wild, else "M^1*L^-3" and
 * "L^(1/2)" factors in the order of the base dimensions; the buffer
 * becomes empty when no exponent is nonzero. */
void BrowWriteDimensions(std::string *buf, const Dimensions *d);

#endif
