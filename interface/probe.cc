/* The probe. Collections and entries are reached only by number, checked
 * against the collection array and the entry lists, so a number a script
 * passes is never taken for a pointer. Every check of a subcommand runs
 * before it changes anything. */
#include "interface/probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/logrel_query.h"
#include "interface/command_util.h"
#include "interface/help.h"
#include "interface/instrefs.h"
#include "interface/list_items.h"
#include "interface/qlfdid.h"
#include "interface/units_display.h"
#include "utilities/list.h"

namespace {

/* Room a new collection starts with. */
constexpr unsigned long kCollectionRoom = 100;

// Position k here, in kFilterKinds and in the on array of the filter means the same kind, and
// scripts pass their sixteen flags in this order. Reordering one table alone would make the flags
// select other kinds than the texts announce.
const char *const kFilterTexts[PROBE_FILTER_COUNT] = {
    "VisitRelations/Collect relations",
    "VisitLogRelations/Collect logical relations",
    "VisitBooleans/Collect booleans",
    "VisitIntegers/Collect integers",
    "VisitReals/Collect reals",
    "VisitSymbols/Collect symbols",
    "VisitSets/Collect sets",
    "VisitSABooleans/Collect subatomic booleans",
    "VisitSAIntegers/Collect subatomic integers",
    "VisitSAReals/Collect subatomic reals",
    "VisitSASymbols/Collect subatomic symbols",
    "VisitSASets/Collect subatomic sets",
    "VisitBooleanConstants/Collect boolean constants",
    "VisitIntegerConstants/Collect integer constants",
    "VisitRealConstants/Collect real constants",
    "VisitSymbolConstants/Collect symbol constants",
};

/* The kinds of the filter positions, in the same order. */
const enum InstanceKind kFilterKinds[PROBE_FILTER_COUNT] = {REL_INST,
                                                            LREL_INST,
                                                            BOOLEAN_ATOM_INST,
                                                            INTEGER_ATOM_INST,
                                                            REAL_ATOM_INST,
                                                            SYMBOL_ATOM_INST,
                                                            SET_ATOM_INST,
                                                            BOOLEAN_INST,
                                                            INTEGER_INST,
                                                            REAL_INST,
                                                            SYMBOL_INST,
                                                            SET_INST,
                                                            BOOLEAN_CONSTANT_INST,
                                                            INTEGER_CONSTANT_INST,
                                                            REAL_CONSTANT_INST,
                                                            SYMBOL_CONSTANT_INST};

/* The scratch state of a filtered add: the root searched, the target
 * collection and the name prefix (its length is the string's). */
struct AddScratch {
  // root and target are borrowed for the length of one tree walk: Add sets them just before it and
  // resets the whole scratch just after.
  struct Instance *root = nullptr;
  gl_list_t target = nullptr;
  std::string prefix;
  ProbeFilter filter = {};
};

/* The collections, numbered from 0, and the add scratch. */
struct ProbeState {
  // The position in this vector is the number scripts use. Collections are added at the end and
  // removed only all together, so a number keeps its meaning until everything is destroyed.
  std::vector<gl_list_t> collections;
  AddScratch scratch;
};
ProbeState g_probe;

// The entry owns a copy of the name but only borrows the instance, which may be NULL: that is the
// UNCERTAIN state. On failure nothing stays allocated. Memory comes from malloc and strdup because
// FreeEntry uses free.
ProbeEntry *NewEntry(const char *name, struct Instance *i) {
  auto *e = static_cast<ProbeEntry *>(malloc(sizeof(ProbeEntry)));
  if (e == nullptr) return nullptr;
  e->name = strdup(name);
  if (e->name == nullptr) {
    free(e);
    return nullptr;
  }
  e->instance = i;
  return e;
}

// Releases the entry and its name and leaves the instance alone, which belongs to its tree.
void FreeEntry(ProbeEntry *e) {
  if (e == nullptr) return;
  free(e->name);
  free(e);
}

// Scripts count entries from 0 and the list counts from 1, so index 0 fetches element 1. The index
// must already have been checked, as EntryIndex does.
ProbeEntry *EntryAt(gl_list_t c, unsigned long index) {
  return static_cast<ProbeEntry *>(gl_fetch(c, index + 1));
}

// The entries are freed while the list can still be walked, then the list itself.
void FreeCollection(gl_list_t c) {
  for (unsigned long k = 1; k <= gl_length(c); k++) {
    FreeEntry(static_cast<ProbeEntry *>(gl_fetch(c, k)));
  }
  gl_destroy(c);
}

/* Calls fn on every entry of collection number (all when all is set). */
template <typename Fn>
void ForEntries(bool all, unsigned long number, Fn fn) {
  // When all is set, number is ignored. fn may change an entry but must not add or remove any,
  // since the list is being walked by position.
  for (unsigned long c = 0; c < g_probe.collections.size(); c++) {
    if (!all && c != number) continue;
    gl_list_t list = g_probe.collections[c];
    for (unsigned long k = 1; k <= gl_length(list); k++) {
      fn(static_cast<ProbeEntry *>(gl_fetch(list, k)));
    }
  }
}

/* The collection number of argv[2]; false after the refusal. */
bool CollectionNumber(Tcl_Interp *interp, int argc, const char *argv[],
                      unsigned long *out) {
  // The messages use argv[1], which is present because Tlm_ProbeCmd refuses a call with fewer than
  // two words before it gets here.
  if (argc < 3) {
    Tlm_CmdFail(interp, "\nProbe collection number missing ", argv[0], " ", argv[1]);
    return false;
  }
  long n = 0;
  if (!Tlm_CmdReadLong(argv[2], &n)) {
    Tlm_CmdFail(interp, "\nError in probe collection number ", argv[0], " ", argv[1], " ",
                argv[2]);
    return false;
  }
  // The sign is tested before the cast, so a negative number never turns into a large unsigned
  // one. With two collections 0 and 1 pass and 2 is refused; with none, every number is refused.
  if (n < 0 || static_cast<unsigned long>(n) >= g_probe.collections.size()) {
    Tlm_CmdFail(interp, "\nProbe collection number out of range ", argv[0], " ", argv[1],
                " ", argv[2]);
    return false;
  }
  *out = static_cast<unsigned long>(n);
  return true;
}

/* The entry index of word in collection c; false after the refusal. */
bool EntryIndex(Tcl_Interp *interp, const char *argv[], gl_list_t c, const char *word,
                unsigned long *out) {
  // c must be the collection named by argv[2], which the messages quote. On refusal the output is
  // not written.
  long n = 0;
  if (!Tlm_CmdReadLong(word, &n)) {
    Tlm_CmdFail(interp, "\nError in collection index: ", argv[0], " ", argv[1], " ",
                argv[2], " ", word);
    return false;
  }
  // The upper bound is the current length, so an empty collection refuses every index.
  if (n < 0 || static_cast<unsigned long>(n) >= gl_length(c)) {
    Tlm_CmdFail(interp, "__probe", " ", argv[1], " ", argv[2], " ", word,
                " : index out of list range.");
    return false;
  }
  *out = static_cast<unsigned long>(n);
  return true;
}

/* The short value text of the integer, boolean, symbol and logical
 * relation kinds; false when there is none. */
bool ShortValue(struct Instance *i, std::string *out) {
  const enum InstanceKind k = InstanceKindOf(i);
  // Logical relations are answered before the assigned test below, which is for atoms and
  // constants. One without a relation gives false and leaves the text empty.
  if (k == LREL_INST) {
    const struct LogRelation *lr = GetInstanceLogRel(i);
    if (lr == nullptr) return false;
    *out = LogRelResidual(lr) ? "TRUE" : "FALSE";
    return true;
  }
  // The test comes before the switch, so no value is read from an atom that has none.
  if (!AtomAssigned(i)) {
    *out = "UNDEFINED";
    return true;
  }
  switch (k) {
    case INTEGER_INST:
    case INTEGER_ATOM_INST:
    case INTEGER_CONSTANT_INST:
      *out = std::to_string(static_cast<long>(GetIntegerAtomValue(i)));
      return true;
    case BOOLEAN_INST:
    case BOOLEAN_ATOM_INST:
    case BOOLEAN_CONSTANT_INST:
      *out = GetBooleanAtomValue(i) ? "TRUE" : "FALSE";
      return true;
    case SYMBOL_INST:
    case SYMBOL_ATOM_INST:
    case SYMBOL_CONSTANT_INST: {
      // Symbols are put in single quotes, which tells the symbol 'TRUE' from the boolean TRUE. A
      // NULL symbol is shown as an empty pair of quotes.
      const char *s = GetSymbolAtomValue(i);
      *out = std::string("'") + (s != nullptr ? s : "") + "'";
      return true;
    }
    default:
      return false;
  }
}

// These kinds get their text from Tlm_UnitValue and share none with ShowsShortValue. A kind in
// neither group, such as a set, is shown by its name alone.
bool ShowsUnits(enum InstanceKind k) {
  return k == REAL_INST || k == REAL_CONSTANT_INST || k == REAL_ATOM_INST ||
         k == REL_INST;
}

// Has to list the same kinds as ShortValue handles: a kind accepted here but unknown there would
// be shown with an equals sign and no value.
bool ShowsShortValue(enum InstanceKind k) {
  switch (k) {
    case INTEGER_INST:
    case INTEGER_ATOM_INST:
    case INTEGER_CONSTANT_INST:
    case BOOLEAN_INST:
    case BOOLEAN_ATOM_INST:
    case BOOLEAN_CONSTANT_INST:
    case SYMBOL_INST:
    case SYMBOL_ATOM_INST:
    case SYMBOL_CONSTANT_INST:
    case LREL_INST:
      return true;
    default:
      return false;
  }
}

/* The visitor of a filtered add: the name is spelled along the path of
 * child positions from the root, so each costs its depth, never a search
 * of a parent's children. */
void CollectFiltered(struct Instance *i, unsigned long *path, int depth, void *) {
  // The search parameters come from the shared scratch, not from the visitor's data pointer, which
  // Add passes as NULL. This function is therefore usable only while Add has the scratch filled.
  AddScratch &s = g_probe.scratch;
  const enum InstanceKind k = InstanceKindOf(i);
  // The position of the kind in the table picks the flag: REAL_ATOM_INST is at position 4, so the
  // word argv[8] of the add command decides. Kinds outside the table are passed over.
  int pos = 0;
  while (pos < PROBE_FILTER_COUNT && kFilterKinds[pos] != k) pos++;
  if (pos == PROBE_FILTER_COUNT || !s.filter.on[pos]) return;
  std::string name = s.prefix;
  struct Instance *at = s.root;
  // The child's name is asked of its parent, so it is appended before at moves down. With a depth
  // of 0 the name is the prefix as it stands.
  for (int d = 0; d < depth && at != nullptr; d++) {
    Tlm_RefsAppendStep(&name, ChildName(at, path[d]));
    at = InstanceChild(at, path[d]);
  }
  ProbeEntry *e = NewEntry(name.c_str(), i);
  if (e != nullptr) gl_append(s.target, e);
}

int Usage(Tcl_Interp *interp) {
  Tcl_ResetResult(interp);
  Tlm_HelpUsage(interp, "__probe");
  return TCL_ERROR;
}

int TooMany(Tcl_Interp *interp, const char *sub) {
  return Tlm_CmdFail(interp, "Too many arguments to ", "__probe", " ", sub);
}

// With four words, adds the one name, found or not. With twenty, the name is the root of a search
// and each instance of a chosen kind at or below it is added under its full name.
int Add(Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc < 4)
    return Tlm_CmdFail(interp, "Not enough arguments to ", "__probe", " ", argv[1],
                       ": need also <number> <instance>", " [filter-list]");
  unsigned long number = 0;
  if (!CollectionNumber(interp, argc, argv, &number)) return TCL_ERROR;
  gl_list_t c = g_probe.collections[number];
  const char *name = argv[3];
  // A successful search hands its instance over in g_search_inst, so adding a name also moves the
  // search instance that other commands see.
  struct Instance *found = Tlm_QlfdidSearch(name, 0) == 0 ? g_search_inst : nullptr;
  // A name that cannot be found is no error in the short form, so whatever the search left in the
  // result is dropped.
  Tcl_ResetResult(interp);
  if (argc == 4) {
    // A NULL instance is stored as it is: the entry reads UNCERTAIN until update finds its name.
    ProbeEntry *e = NewEntry(name, found);
    if (e == nullptr)
      return Tlm_CmdFail(interp, "Insufficient memory to ", argv[0], " ", argv[1]);
    gl_append(c, e);
    return TCL_OK;
  }
  if (found == nullptr)
    return Tlm_CmdFail(interp, "__probe", " ", argv[1], " ", argv[2], " ", name,
                       ": unable to locate ", name, " for search");
  // Exactly sixteen flags are accepted, twenty words in all. The check comes before the scratch is
  // filled, so a refused call leaves it as it was.
  if (argc - 4 != PROBE_FILTER_COUNT)
    return Tlm_CmdFail(interp, "Not enough arguments to ", "__probe", " ", argv[1], " ",
                       argv[2], " ", name, " [filter-list]: ", "filter-list needs ", "16",
                       " boolean values.");
  AddScratch &s = g_probe.scratch;
  s.root = found;
  s.target = c;
  s.prefix = name;
  // Only the first character counts and only 1 switches a kind on: "1" selects it, while "0",
  // "true" and "yes" do not.
  for (int k = 0; k < PROBE_FILTER_COUNT; k++) s.filter.on[k] = argv[4 + k][0] == '1';
  // path starts as NULL with no capacity; the walk gets the address of both to provide the buffer,
  // and it is freed here once the walk is over.
  unsigned long *path = nullptr;
  unsigned long capacity = 0;
  IndexedVisitInstanceTree(found, CollectFiltered, VISIT_PREFIX, 1, &path, &capacity,
                           nullptr);
  free(path);
  // Drops the borrowed root and target, so the scratch holds no pointer to a tree or list that may
  // be gone by the next command.
  s = AddScratch();
  return TCL_OK;
}

// Without indices the list is emptied in place. With indices a new list of the remaining entries
// is built and put under the same number.
int Clear(Tcl_Interp *interp, int argc, const char *argv[]) {
  unsigned long number = 0;
  if (!CollectionNumber(interp, argc, argv, &number)) return TCL_ERROR;
  gl_list_t c = g_probe.collections[number];
  if (argc == 3) {
    for (unsigned long k = 1; k <= gl_length(c); k++) {
      FreeEntry(static_cast<ProbeEntry *>(gl_fetch(c, k)));
    }
    gl_reset(c);
    Tcl_ResetResult(interp);
    return TCL_OK;
  }
  /* every index checked, and the order, before one entry goes */
  std::vector<bool> drop(gl_length(c), false);
  // Starts below every index so that 0 is accepted first. For the indices 0 2 2 the second 2 is
  // not above last and the call is refused, so strict order also rules out freeing an entry twice.
  long last = -1;
  for (int a = 3; a < argc; a++) {
    unsigned long index = 0;
    if (!EntryIndex(interp, argv, c, argv[a], &index)) return TCL_ERROR;
    if (static_cast<long>(index) <= last)
      return Tlm_CmdFail(interp, "__probe", " ", argv[1], " ", argv[2],
                         " : index out of order ", argv[a]);
    last = static_cast<long>(index);
    drop[index] = true;
  }
  // The new list is obtained before any entry is freed, so running out of memory leaves the
  // collection as it was. It never starts with less room than a fresh collection.
  gl_list_t kept =
      gl_create(gl_length(c) > kCollectionRoom ? gl_length(c) : kCollectionRoom);
  if (kept == nullptr)
    return Tlm_CmdFail(interp, "__probe", " ", argv[1], " ", argv[2],
                       " : not enough memory");
  // Each entry is either freed or handed to the new list, so the old list can go afterwards
  // without its entries. Of four entries with 1 and 3 dropped, the former 0 and 2 become 0 and 1.
  for (unsigned long k = 0; k < drop.size(); k++) {
    if (drop[k]) {
      FreeEntry(EntryAt(c, k));
    } else {
      gl_append(kept, EntryAt(c, k));
    }
  }
  gl_destroy(c);
  g_probe.collections[number] = kept;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

// The new collection goes to the end, so its number is the size less one: the first call returns
// 0, the next 1.
int Expand(Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc > 2) return TooMany(interp, argv[1]);
  gl_list_t c = gl_create(kCollectionRoom);
  if (c == nullptr)
    return Tlm_CmdFail(interp, "Insufficient memory to ", argv[0], " ", argv[1]);
  g_probe.collections.push_back(c);
  char buf[32];
  snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(g_probe.collections.size() - 1));
  // TCL_VOLATILE makes Tcl copy the text, which is needed because buf ends with this function.
  Tcl_SetResult(interp, buf, TCL_VOLATILE);
  return TCL_OK;
}

int Filters(Tcl_Interp *interp) {
  Tcl_ResetResult(interp);
  for (const char *text : kFilterTexts) Tcl_AppendElement(interp, text);
  return TCL_OK;
}

// Indices may come in any order and may repeat, as nothing is changed. The text is handed over
// only at the end, so one bad index gives an error and no partial list. An empty collection gives
// an empty result.
int Get(Tcl_Interp *interp, int argc, const char *argv[]) {
  unsigned long number = 0;
  if (!CollectionNumber(interp, argc, argv, &number)) return TCL_ERROR;
  gl_list_t c = g_probe.collections[number];
  std::string out;
  if (argc == 3) {
    for (unsigned long k = 0; k < gl_length(c); k++) ProbeEntryText(&out, EntryAt(c, k));
  } else {
    for (int a = 3; a < argc; a++) {
      unsigned long index = 0;
      if (!EntryIndex(interp, argv, c, argv[a], &index)) return TCL_ERROR;
      ProbeEntryText(&out, EntryAt(c, index));
    }
  }
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, out.c_str(), (char *)nullptr);
  return TCL_OK;
}

/* name and qlfdid: the entry of argv[2] argv[3]; NULL after the refusal. */
ProbeEntry *OneEntry(Tcl_Interp *interp, int argc, const char *argv[]) {
  // The index is required here, unlike for get, so any word count but four is refused before the
  // number is read.
  if (argc != 4) {
    Tlm_CmdFail(interp, "__probe", " ", argv[1], " <number> <index>");
    return nullptr;
  }
  unsigned long number = 0, index = 0;
  if (!CollectionNumber(interp, argc, argv, &number)) return nullptr;
  gl_list_t c = g_probe.collections[number];
  if (!EntryIndex(interp, argv, c, argv[3], &index)) return nullptr;
  return EntryAt(c, index);
}

int EntryName(Tcl_Interp *interp, int argc, const char *argv[]) {
  ProbeEntry *e = OneEntry(interp, argc, argv);
  if (e == nullptr) return TCL_ERROR;
  // Tcl gets its own copy, because the entry's name is freed when the entry is cleared or trashed.
  Tcl_SetResult(interp, e->name, TCL_VOLATILE);
  return TCL_OK;
}

int Qlfdid(Tcl_Interp *interp, int argc, const char *argv[]) {
  ProbeEntry *e = OneEntry(interp, argc, argv);
  if (e == nullptr) return TCL_ERROR;
  // Both globals are set even for an UNCERTAIN entry, which therefore leaves no search instance
  // behind; the script learns of it from the 0.
  g_search_inst = e->instance;
  g_search_inst_saved = e->instance;
  Tcl_SetResult(interp, (char *)(e->instance != nullptr ? "1" : "0"), TCL_STATIC);
  return TCL_OK;
}

// Two words ask for the number of collections, three for the length of one. The count of
// collections is also the number the next expand will return.
int Size(Tcl_Interp *interp, int argc, const char *argv[]) {
  char buf[32];
  if (argc == 2) {
    snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(g_probe.collections.size()));
  } else {
    unsigned long number = 0;
    if (!CollectionNumber(interp, argc, argv, &number)) return TCL_ERROR;
    snprintf(buf, sizeof buf, "%d",
             static_cast<int>(gl_length(g_probe.collections[number])));
  }
  Tcl_SetResult(interp, buf, TCL_VOLATILE);
  return TCL_OK;
}

/* trash and update: the collection of argv[2], or every one; false after
 * the refusal. */
bool OneOrAll(Tcl_Interp *interp, int argc, const char *argv[], bool *all,
              unsigned long *number) {
  // When the number is left out all is set and number stays as the caller had it, so callers must
  // look at all first.
  if (argc > 3) {
    TooMany(interp, argv[1]);
    return false;
  }
  *all = argc == 2;
  return *all || CollectionNumber(interp, argc, argv, number);
}

int Trash(Tcl_Interp *interp, int argc, const char *argv[]) {
  bool all = false;
  unsigned long number = 0;
  if (!OneOrAll(interp, argc, argv, &all, &number)) return TCL_ERROR;
  for (unsigned long c = 0; c < g_probe.collections.size(); c++) {
    if (!all && c != number) continue;
    gl_list_t list = g_probe.collections[c];
    // The list is packed in place: to is the next slot to fill and never passes k, so no unread
    // entry is overwritten. For A, UNCERTAIN, C the middle one is freed, C moves to slot 2 and to
    // ends at 3. Slot 3 still points to C, so the leftover tail is cut off without freeing what it
    // points to.
    unsigned long to = 1;
    for (unsigned long k = 1; k <= gl_length(list); k++) {
      auto *e = static_cast<ProbeEntry *>(gl_fetch(list, k));
      if (e->instance == nullptr) {
        FreeEntry(e);
      } else {
        gl_store(list, to++, e);
      }
    }
    while (gl_length(list) >= to) gl_delete(list, gl_length(list), 0);
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

// Only entries without an instance are searched for; the others keep theirs, even if their name
// would now lead elsewhere. A name still not found stays UNCERTAIN.
int Update(Tcl_Interp *interp, int argc, const char *argv[]) {
  bool all = false;
  unsigned long number = 0;
  if (!OneOrAll(interp, argc, argv, &all, &number)) return TCL_ERROR;
  ForEntries(all, number, [](ProbeEntry *e) {
    if (e->instance == nullptr && Tlm_QlfdidSearch(e->name, 0) == 0)
      e->instance = g_search_inst;
  });
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace

// Appends one list element and a blank after it, since the list helper adds no separator; entries
// can thus be written one after another. An assigned symbol x named a.b gives {a.b = 'x'}.
void ProbeEntryText(std::string *out, const struct ProbeEntry *entry) {
  if (entry == nullptr) {
    Tlm_ListAppendBraced(out, "UNDEFINED probe entry");
    *out += ' ';
    return;
  }
  // The text is put together unquoted and quoted once at the end, so braces or blanks in a name or
  // symbol still leave one well-formed element.
  std::string item = entry->name;
  struct Instance *i = entry->instance;
  if (i == nullptr) {
    item += " = UNCERTAIN";
  } else if (ShowsUnits(InstanceKindOf(i))) {
    const char *v = Tlm_UnitValue(i);
    item += " = ";
    item += v != nullptr ? v : "????";
  } else if (ShowsShortValue(InstanceKindOf(i))) {
    std::string v;
    ShortValue(i, &v);
    item += " = " + v;
  }
  Tlm_ListAppendBraced(out, item.c_str());
  *out += ' ';
}

// Only the first letter of the subcommand is looked at, so "a" and "add" do the same. An empty
// word matches no case and gets the usage. Each handler checks its own word count.
int Tlm_ProbeCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc < 2) return Usage(interp);
  switch (argv[1][0]) {
    case 'a':
      return Add(interp, argc, argv);
    case 'c':
      return Clear(interp, argc, argv);
    case 'd':
      // Numbering starts again from 0 with the next expand, so numbers a script kept from before
      // must not be used.
      Tlm_ProbeDestroyAll();
      Tcl_ResetResult(interp);
      return TCL_OK;
    case 'e':
      return Expand(interp, argc, argv);
    case 'f':
      return Filters(interp);
    case 'g':
      return Get(interp, argc, argv);
    case 'i':
      // Names and collections stay, so a later update can look every entry up again.
      ForEntries(true, 0, [](ProbeEntry *e) { e->instance = nullptr; });
      Tcl_ResetResult(interp);
      return TCL_OK;
    case 'n':
      return EntryName(interp, argc, argv);
    case 'q':
      return Qlfdid(interp, argc, argv);
    case 's':
      return Size(interp, argc, argv);
    case 't':
      return Trash(interp, argc, argv);
    case 'u':
      return Update(interp, argc, argv);
    default:
      return Usage(interp);
  }
}

char *ProbeHelp(void) {
  // The closing nullptr marks the end of the variable argument list and has to stay last when
  // lines are added.
  return HelpBuildString(
      "__probe add <number> <qlfdid> [16 filters]: adds the name, or with filters every "
      "instance below it of the chosen kinds, to the collection\n",
      "__probe clear <number> [indices]: removes every entry, or those at the strictly "
      "increasing indices\n",
      "__probe destroy: removes every collection\n",
      "__probe expand: adds an empty collection and returns its number\n",
      "__probe filters: returns the sixteen filter descriptions in order\n",
      "__probe get <number> [indices]: returns the entries with their values\n",
      "__probe invalidate: makes every name UNCERTAIN\n",
      "__probe name <number> <index>: returns the entry's name\n",
      "__probe qlfdid <number> <index>: makes the entry's instance the search instance; "
      "1 when it has one, 0 when UNCERTAIN\n",
      "__probe size [number]: the number of collections, or of the collection's "
      "entries\n",
      "__probe trash [number]: removes the UNCERTAIN entries\n",
      "__probe update [number]: looks the UNCERTAIN names up again\n", nullptr);
}

// Clears the instance of each entry that in_tree accepts and keeps its name, so update can look it
// up later. Entries that are already UNCERTAIN are never passed to in_tree.
void Tlm_ProbeForgetTree(bool (*in_tree)(struct Instance *i, void *data), void *data) {
  ForEntries(true, 0, [&](ProbeEntry *e) {
    if (e->instance != nullptr && in_tree(e->instance, data)) e->instance = nullptr;
  });
}

// The reverse choice to update: entries that have an instance are searched for again by name, and
// UNCERTAIN ones stay so. The old pointer is only compared with NULL, never followed, and is
// replaced by NULL when the name no longer leads anywhere.
void Tlm_ProbeFindAgain(void) {
  ForEntries(true, 0, [](ProbeEntry *e) {
    if (e->instance == nullptr) return;
    e->instance = Tlm_QlfdidSearch(e->name, 0) == 0 ? g_search_inst : nullptr;
  });
}

// The lists are freed before the vector that holds them is emptied, and resetting the scratch
// removes a target that could point to one of them. With no collections it does nothing harmful,
// so it can be called repeatedly.
void Tlm_ProbeDestroyAll(void) {
  for (gl_list_t c : g_probe.collections) FreeCollection(c);
  g_probe.collections.clear();
  g_probe.collections.shrink_to_fit();
  g_probe.scratch = AddScratch();
}
