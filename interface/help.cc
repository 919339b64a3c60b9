/* Command registry and help: two sorted lists (commands by name, groups by
 * name), each group with a sorted member list. Every text a record keeps is
 * a copy owned by the record, so a command whose name the caller frees later
 * (a run-time command deleted from Tcl) still reads safely in help all. */
#include "interface/help.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utilities/list.h"
#include "utilities/print.h"

namespace {

// Keeps the help texts of Tcl commands and answers questions about them from two sorted lists. A
// registration creates or refreshes one command record in the master list, then links that same
// record into the member list of its group, making the group on demand. The master list owns the
// records, while member lists only point at them, so moving or tearing down a group leaves its
// commands alone. Tlm_HelpInit must run before texts are filed, since until then they are dropped,
// and Tlm_HelpDestroy returns to that state.
struct HelpCommand {
  int reserved;    /* always 0 */
  char *name;      /* owned copy */
  char *group;     /* owned copy, NULL while in no group */
  char *usage;     /* owned copy or NULL */
  char *shorthelp; /* owned copy or NULL */
  char *longhelp;  /* owned heap text or NULL */
};

// Created by Tlm_HelpDefineGroup or as a side effect of filing a command under an unknown name.
// Its name is the sort key of g_help_groups and must stay unchanged while it is listed.
struct HelpGroup {
  char *name;         /* owned copy */
  char *explanation;  /* owned copy, begins "Explanation" */
  gl_list_t commands; /* HelpCommand records sorted by name; not owned */
};

// Null means the registry does not exist; look-ups then find nothing and filing does nothing.
// Positions in these lists count from 1, which leaves 0 free to mean "not found".
gl_list_t g_help_commands = nullptr; /* all HelpCommand records by name; owned */
gl_list_t g_help_groups = nullptr;   /* all HelpGroup records by name; owned */

constexpr int kMaxHelpPieces = 100;
constexpr size_t kLongPiece = 509;
// Begins with "Explanation" so that groups made on demand meet the same rule that
// Tlm_HelpDefineGroup enforces on its callers; NewGroup itself does not check.
const char kNoExplanation[] = "Explanation: none given yet.";

// NULL comes back both for a NULL text and when memory runs out, so an optional text that could
// not be copied later reads as one that was not given.
char *CopyText(const char *s) {
  if (s == nullptr) return nullptr;
  size_t n = strlen(s) + 1;
  char *c = static_cast<char *>(malloc(n));
  if (c != nullptr) memcpy(c, s, n);
  return c;
}

// The same order must serve insertion and search, or look-ups miss records. It is plain byte
// order, so "Help" sorts before "help" and the two are different commands.
int CompareCommands(const void *a, const void *b) {
  return strcmp(static_cast<const HelpCommand *>(a)->name,
                static_cast<const HelpCommand *>(b)->name);
}

int CompareGroups(const void *a, const void *b) {
  return strcmp(static_cast<const HelpGroup *>(a)->name,
                static_cast<const HelpGroup *>(b)->name);
}

HelpCommand *FindCommand(const char *name) {
  if (g_help_commands == nullptr || name == nullptr) return nullptr;
  // A stack record serves as search key. CompareCommands reads nothing but the name and does not
  // write it, which makes the const_cast harmless.
  HelpCommand key{0, const_cast<char *>(name), nullptr, nullptr, nullptr, nullptr};
  unsigned long pos = gl_search(g_help_commands, &key, CompareCommands);
  return pos ? static_cast<HelpCommand *>(gl_fetch(g_help_commands, pos)) : nullptr;
}

HelpGroup *FindGroup(const char *name) {
  if (g_help_groups == nullptr || name == nullptr) return nullptr;
  HelpGroup key{const_cast<char *>(name), nullptr, nullptr};
  unsigned long pos = gl_search(g_help_groups, &key, CompareGroups);
  return pos ? static_cast<HelpGroup *>(gl_fetch(g_help_groups, pos)) : nullptr;
}

// The caller must have checked that the name is not yet taken and that g_help_groups exists. The
// group enters the list only once all its parts are allocated, so no look-up meets a half-built
// one.
HelpGroup *NewGroup(const char *name, const char *explanation) {
  HelpGroup *g = static_cast<HelpGroup *>(calloc(1, sizeof(HelpGroup)));
  if (g == nullptr) return nullptr;
  g->name = CopyText(name);
  g->explanation = CopyText(explanation);
  g->commands = gl_create(30);
  if (g->name == nullptr || g->explanation == nullptr || g->commands == nullptr) {
    free(g->name);
    free(g->explanation);
    gl_destroy(g->commands);
    free(g);
    return nullptr;
  }
  gl_insert_sorted(g_help_groups, g, CompareGroups);
  return g;
}

/* Puts the record in the named group, leaving its old one. */
void Tlm_HelpSetGroup(HelpCommand *rec, const char *group) {
  // Filing again under the same group is a no-op. The FindGroup test covers a record that kept a
  // group name although NewGroup had failed; it goes on below and tries to create the group again.
  if (rec->group != nullptr && group != nullptr && strcmp(rec->group, group) == 0 &&
      FindGroup(group) != nullptr) {
    return;
  }
  if (rec->group != nullptr) {
    HelpGroup *old = FindGroup(rec->group);
    if (old != nullptr) {
      // Search by pointer finds this very record. Only the link is removed, because the record
      // stays in use here and in g_help_commands.
      unsigned long pos = gl_search_ptr(old->commands, rec, 1);
      if (pos) gl_delete(old->commands, pos, 0);
    }
    free(rec->group);
    rec->group = nullptr;
  }
  // A record without a group is still shown by "help all" but not by "help commands", which walks
  // the groups.
  if (group == nullptr) return;
  rec->group = CopyText(group);
  HelpGroup *g = FindGroup(group);
  if (g == nullptr) g = NewGroup(group, kNoExplanation);
  if (g == nullptr) return;
  if (gl_search_ptr(g->commands, rec, 1) == 0)
    gl_insert_sorted(g->commands, rec, CompareCommands);
}

// Tcl_AppendResult takes NULL as the end of its arguments, so a missing text is skipped here.
void AppendIf(Tcl_Interp *interp, const char *text) {
  if (text != nullptr) Tcl_AppendResult(interp, text, (char *)nullptr);
}

}  // namespace

void Tlm_HelpRecordCommand(const char *name, const char *group, const char *usage,
                           const char *shorthelp, char *longhelptext) {
  if (g_help_commands == nullptr || name == nullptr) {
    // Ownership of longhelptext passes in on entry, so each early return has to free it.
    free(longhelptext);
    return;
  }
  HelpCommand *rec = FindCommand(name);
  bool fresh = rec == nullptr;
  if (fresh) {
    rec = static_cast<HelpCommand *>(calloc(1, sizeof(HelpCommand)));
    if (rec == nullptr) {
      free(longhelptext);
      return;
    }
    rec->name = CopyText(name);
    if (rec->name == nullptr) {
      free(rec);
      free(longhelptext);
      return;
    }
  }
  // From here new and known records take the same path: old texts are released (NULL in a fresh,
  // zeroed record) and the new ones replace all three, so a NULL argument erases an earlier text.
  rec->reserved = 0;
  free(rec->usage);
  free(rec->shorthelp);
  free(rec->longhelp);
  rec->usage = CopyText(usage);
  rec->shorthelp = CopyText(shorthelp);
  rec->longhelp = longhelptext;
  Tlm_HelpSetGroup(rec, group);
  // A known record already sits at its sorted place, as its name does not change; inserting it
  // again would list it twice and free it twice in Tlm_HelpDestroy.
  if (fresh) gl_insert_sorted(g_help_commands, rec, CompareCommands);
}

void Tlm_AddCommand(Tcl_Interp *interp, const char *name, Tcl_CmdProc *proc,
                    ClientData cdata, Tcl_CmdDeleteProc *deleteproc, const char *group,
                    const char *usage, const char *shorthelp, Tlm_LongHelpProc longhelp) {
  // The Tcl command is created even when the registry is absent. The longhelp procedure runs once,
  // now, not each time help is asked for.
  Tcl_CreateCommand(interp, name, proc, cdata, deleteproc);
  Tlm_HelpRecordCommand(name, group, usage, shorthelp,
                        longhelp != nullptr ? longhelp() : nullptr);
}

int Tlm_HelpCheck(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc < 2 || argv[1][0] != '-') return 0;
  // For a lone "-" this reads the terminating zero and the switch is declined. Only the first
  // letter counts, so "-help" works like "-h".
  char c = argv[1][1];
  if (c != 'h' && c != 'H') return 0;
  // Texts are looked up under argv[0], the name used in the call. If no record has that name, the
  // result is just the name, a colon and line breaks.
  Tcl_AppendResult(interp, argv[0], ":\n", (char *)nullptr);
  if (c == 'h') {
    Tlm_HelpShort(interp, argv[0]);
    Tcl_AppendResult(interp, "\n", (char *)nullptr);
    Tlm_HelpUsage(interp, argv[0]);
  } else {
    Tlm_HelpLong(interp, argv[0]);
  }
  return 3;
}

char *HelpBuildString(const char *first, ...) {
  const char *pieces[kMaxHelpPieces];
  int count = 0;
  pieces[count++] = first;
  va_list ap;
  va_start(ap, first);
  const char *s;
  // The count is tested before va_arg, so nothing is read past the hundredth text.
  while (count < kMaxHelpPieces && (s = va_arg(ap, const char *)) != nullptr) {
    pieces[count++] = s;
  }
  va_end(ap);
  // A NULL first text dooms the result, but the remaining pieces are still checked so that their
  // problems are reported too. Only pieces[0] can be NULL, since the loop above stops at any later
  // one.
  bool failed = first == nullptr;
  size_t total = 0;
  for (int i = 0; i < count; i++) {
    if (pieces[i] == nullptr) continue;
    size_t len = strlen(pieces[i]);
    // Only later pieces must be non-empty: "" followed by "ab" gives "ab", while "ab" followed by
    // "" fails.
    if (i > 0 && len == 0) {
      Tlm_FPrintf(g_error_stream, "Empty string passed to HelpBuildString.\n%s%s%s",
                  "\nPrevious string was:\n", pieces[i - 1] ? pieces[i - 1] : "",
                  "\nExpect core.\n");
      failed = true;
    } else if (i > 0 && len >= kLongPiece) {
      Tlm_FPrintf(g_error_stream, "String %d long passed to HelpBuildString.\n>>%s\n%s",
                  static_cast<int>(len), pieces[i], "<<This is non-portable\n");
    }
    total += len;
  }
  if (failed) return nullptr;
  // For "ab" and "cde" total is 5 and 6 bytes are allocated, the last for the terminator.
  char *out = static_cast<char *>(malloc(total + 1));
  if (out == nullptr) return nullptr;
  char *p = out;
  for (int i = 0; i < count; i++) {
    size_t len = strlen(pieces[i]);
    memcpy(p, pieces[i], len);
    p += len;
  }
  *p = '\0';
  return out;
}

int Tlm_HelpInit(void) {
  // A second call keeps the existing lists and their records.
  if (g_help_commands == nullptr) g_help_commands = gl_create(200);
  if (g_help_groups == nullptr) g_help_groups = gl_create(20);
  return 0;
}

int Tlm_HelpDestroy(void) {
  // Groups go first and free only their own texts and member lists; the records they point at are
  // freed once, through the master list below.
  for (unsigned long i = 1; i <= gl_length(g_help_groups); i++) {
    HelpGroup *g = static_cast<HelpGroup *>(gl_fetch(g_help_groups, i));
    gl_destroy(g->commands);
    free(g->name);
    free(g->explanation);
    free(g);
  }
  for (unsigned long i = 1; i <= gl_length(g_help_commands); i++) {
    HelpCommand *c = static_cast<HelpCommand *>(gl_fetch(g_help_commands, i));
    free(c->name);
    free(c->group);
    free(c->usage);
    free(c->shorthelp);
    free(c->longhelp);
    free(c);
  }
  gl_destroy(g_help_groups);
  gl_destroy(g_help_commands);
  // Cleared so that later look-ups find nothing and Tlm_HelpInit can build a new registry.
  g_help_groups = nullptr;
  g_help_commands = nullptr;
  return 0;
}

int Tlm_HelpDefineGroup(const char *group, const char *explanation) {
  // "Explanation" is 11 letters, so that word alone is accepted. The result is also 1 for a
  // missing group name, a missing registry or failed allocation.
  if (explanation == nullptr || strlen(explanation) < 11 ||
      strncmp(explanation, "Explanation", 11) != 0 || group == nullptr ||
      g_help_groups == nullptr) {
    return 1;
  }
  HelpGroup *g = FindGroup(group);
  if (g == nullptr) return NewGroup(group, explanation) == nullptr ? 1 : 0;
  // Copied before the old text is freed, so a failed allocation leaves the group as it was.
  char *copy = CopyText(explanation);
  if (copy == nullptr) return 1;
  free(g->explanation);
  g->explanation = copy;
  return 0;
}

// The returned pointer, like those of the two functions below, is valid until the command is filed
// again or the registry is destroyed.
const char *Tlm_HelpUsage(Tcl_Interp *interp, const char *name) {
  HelpCommand *c = FindCommand(name);
  if (c == nullptr) return nullptr;
  AppendIf(interp, c->usage);
  return c->usage;
}

const char *Tlm_HelpShort(Tcl_Interp *interp, const char *name) {
  HelpCommand *c = FindCommand(name);
  if (c == nullptr) return nullptr;
  AppendIf(interp, c->shorthelp);
  return c->shorthelp;
}

const char *Tlm_HelpLong(Tcl_Interp *interp, const char *name) {
  HelpCommand *c = FindCommand(name);
  if (c == nullptr) return nullptr;
  AppendIf(interp, c->longhelp);
  return c->longhelp;
}

int Tlm_HelpCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]) {
  // Tested before the argument count, so "help -h" with further words still prints help instead of
  // an error.
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc == 1) {
    Tlm_HelpLong(interp, argv[0]);
    return TCL_OK;
  }
  if (argc > 2) {
    Tcl_SetResult(interp, (char *)"Too many arguments to help. Try help -h", TCL_STATIC);
    return TCL_ERROR;
  }
  const char *x = argv[1];
  // The order of the tests decides what a name means: group, then documented command, then
  // keyword. A group called "all" would therefore hide the full listing.
  if (HelpGroup *g = FindGroup(x)) {
    if (g->explanation != nullptr) Tcl_AppendElement(interp, g->explanation);
    for (unsigned long i = 1; i <= gl_length(g->commands); i++) {
      Tcl_AppendElement(interp,
                        static_cast<HelpCommand *>(gl_fetch(g->commands, i))->name);
    }
    return TCL_OK;
  }
  HelpCommand *c = FindCommand(x);
  // A record without any text falls through to the keywords and, failing those, to the
  // "undocumented" error.
  if (c != nullptr &&
      (c->usage != nullptr || c->shorthelp != nullptr || c->longhelp != nullptr)) {
    // Missing texts become "" because a NULL in the middle would end the argument list and cut off
    // the lines after it.
    Tcl_AppendResult(interp, "Usage: ", c->usage ? c->usage : "",
                     "\nSummary: ", c->shorthelp ? c->shorthelp : "", "\nDetails:\n",
                     c->longhelp ? c->longhelp : "", (char *)nullptr);
    return TCL_OK;
  }
  if (strcmp(x, "all") == 0) {
    for (unsigned long i = 1; i <= gl_length(g_help_commands); i++) {
      Tcl_AppendElement(interp,
                        static_cast<HelpCommand *>(gl_fetch(g_help_commands, i))->name);
    }
    return TCL_OK;
  }
  if (strcmp(x, "commands") == 0) {
    for (unsigned long i = 1; i <= gl_length(g_help_groups); i++) {
      HelpGroup *g = static_cast<HelpGroup *>(gl_fetch(g_help_groups, i));
      // The braces are written by hand so that "GROUP name:" forms a single list element ahead of
      // the group's commands.
      Tcl_AppendResult(interp, " {GROUP ", g->name, ":} ", (char *)nullptr);
      for (unsigned long j = 1; j <= gl_length(g->commands); j++) {
        Tcl_AppendElement(interp,
                          static_cast<HelpCommand *>(gl_fetch(g->commands, j))->name);
      }
    }
    return TCL_OK;
  }
  if (strcmp(x, "groups") == 0) {
    for (unsigned long i = 1; i <= gl_length(g_help_groups); i++) {
      Tcl_AppendElement(interp,
                        static_cast<HelpGroup *>(gl_fetch(g_help_groups, i))->name);
    }
    return TCL_OK;
  }
  Tcl_AppendResult(interp, "Unknown or undocumented command: ", x, (char *)nullptr);
  return TCL_ERROR;
}

char *Tlm_HelpCmdLongHelp(void) {
  // Commas separate the pieces, while adjacent literals merge into one; each piece must be
  // non-empty, or the whole help becomes NULL. The final NULL is cast because a variadic call does
  // not convert it to a pointer.
  return HelpBuildString(
      " * Returns help on a registered command name, or command group name,\n"
      " * or the list of commands alphabetized or the list groups alphabetized,\n"
      " * or the list of commands alphabetized by groups.\n"
      " * For help on specific commands you can also try: <commandname> -h\n"
      " * Most of our callbacks supply their own help.\n",
      " *\n * help examples:\n"
      " * help -h         returns a short definition & UNIX man page style syntax.\n"
      " * help -H         returns a long explanation\n"
      " * help help       returns this text.\n",
      " * help system     returns the description of the system group.\n"
      " * help groups     returns the alphabetized list of group names.\n"
      " * help all        returns the alphabetized list of commands.\n"
      " * help commands   returns the alphabetized listing of groups.\n *\n",
      " * All output is to the tcl interpreter in the form of list elements.\n"
      " * For better formatted help output, use Help which has the same\n"
      " * syntax as this command but writes the output more neatly to stdout.\n",
      (char *)nullptr);
}
