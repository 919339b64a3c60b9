/* The probe: numbered collections of qualified names, each remembered with
 * the instance it named when last resolved (or none: UNCERTAIN), filled one
 * by one or by a search of a tree for chosen kinds, shown with their
 * values. Owns the collections and the scratch state of a filtered add. */
#ifndef TLM_INTERFACE_PROBE_H
#define TLM_INTERFACE_PROBE_H

#include <tcl.h>

#include <string>

struct Instance;

/* One entry of a collection. */
struct ProbeEntry {
  char *name;                /* the qualified name, owned by the entry */
  struct Instance *instance; /* the instance it named, NULL when UNCERTAIN */
};

/* Number of kind filters of a filtered add. */
constexpr int PROBE_FILTER_COUNT = 16;

/* Which instance kinds a filtered add collects, one switch per filter
 * word: relations, logical relations, the boolean, integer, real, symbol
 * and set atoms, the same five as fundamental children, and the boolean,
 * integer, real and symbol constants. */
struct ProbeFilter {
  bool on[PROBE_FILTER_COUNT];
};

/* Appends the text of the entry to out: "{" name " = " value "} " for the
 * kinds with a value (units through the units display, "????" when it
 * gives none), "{" name " = UNCERTAIN} " without an instance, "{" name "} "
 * for other kinds, the element "UNDEFINED probe entry" for NULL. The item
 * is quoted as one list element when its name needs it. */
void ProbeEntryText(std::string *out, const struct ProbeEntry *entry);

/* __probe option args: see ProbeHelp. */
int Tlm_ProbeCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
/* The long help of __probe: one line per subcommand; a new heap text. */
char *ProbeHelp(void);

/* Reference steps (interface/instrefs). in_tree(i, data) answers whether
 * i lies in the tree that goes; every entry whose instance does becomes
 * UNCERTAIN, its name kept. */
void Tlm_ProbeForgetTree(bool (*in_tree)(struct Instance *i, void *data), void *data);
/* After a tree changed: every entry that has an instance is found again by
 * its own name, or becomes UNCERTAIN. The old instances are not read.
 * Moves g_search_inst. */
void Tlm_ProbeFindAgain(void);
/* Frees every collection and the scratch state; no collection is left. */
void Tlm_ProbeDestroyAll(void);

#endif
