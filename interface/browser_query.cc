/* The browser's queries. The answers built from "{" item "} " go through
 * the list-item helper, so a name or text that holds an unbalanced brace is
 * still one element; the values file quotes its names the same way, so
 * sourcing it hands every command the exact name. */
#include "interface/browser_query.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_types.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/library.h"
#include "compiler/logrel_query.h"
#include "compiler/relation_query.h"
#include "compiler/typedesc.h"
#include "interface/command_util.h"
#include "interface/list_items.h"
#include "interface/plot.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "utilities/print.h"

namespace {

/* A name or other text from WriteInstanceNameString and its kin, freed on
 * every path. */
struct FreeText {
  void operator()(char *s) const { free(s); }
};
using Text = std::unique_ptr<char, FreeText>;

/* The full name of i (no reference). */
std::string FullName(struct Instance *i) {
  // The writer hands back heap text, which is copied into the string and freed when s goes out of
  // scope. A NULL from the writer becomes an empty name, so callers need no check of their own.
  Text s(WriteInstanceNameString(i, nullptr));
  return s != nullptr ? std::string(s.get()) : std::string();
}

/* The name of i relative to ref; empty when i is ref (the writer would
 * print a notice for that). */
std::string RelativeName(struct Instance *i, struct Instance *ref) {
  if (i == ref) return std::string();
  Text s(WriteInstanceNameString(i, ref));
  return s != nullptr ? std::string(s.get()) : std::string();
}

/* Appends item as one element and a blank. */
void AppendItem(std::string *out, const std::string &item) {
  // The blank follows each element, the last one included, so "a" and "b" give "{a} {b} ". Tcl
  // ignores the trailing blank when it reads the list.
  Tlm_ListAppendBraced(out, item.c_str());
  *out += ' ';
}

int Answer(Tcl_Interp *interp, const std::string &text) {
  // TCL_VOLATILE makes Tcl copy the text before this returns, so callers may pass a temporary
  // string. The cast is there because the Tcl call takes a non-const pointer, and Tcl does not
  // write through it.
  Tcl_SetResult(interp, const_cast<char *>(text.c_str()), TCL_VOLATILE);
  return TCL_OK;
}

/* ---- Predicates ---- */

bool IsRelation(struct Instance *i) {
  return InstanceKindOf(i) == REL_INST || ArrayIsRelation(i);
}
bool IsLogRel(struct Instance *i) {
  return InstanceKindOf(i) == LREL_INST || ArrayIsLogRel(i);
}
bool IsWhen(struct Instance *i) {
  return InstanceKindOf(i) == WHEN_INST || ArrayIsWhen(i);
}
bool IsInWhenKind(struct Instance *i) { return BrowIsInstanceInWhen(i) != 0; }
bool IsModel(struct Instance *i) {
  return InstanceKindOf(i) == MODEL_INST || ArrayIsModel(i);
}
bool IsPlottable(struct Instance *i) { return plot_allowed(i) != 0; }

/* The common body of the predicates. */
int Predicate(Tcl_Interp *interp, int argc, const char *argv[], const char *usage,
              const char *invalid, bool (*test)(struct Instance *)) {
  if (argc != 2) return Tlm_CmdFail(interp, usage);
  struct Instance *i = nullptr;
  // A word that names neither instance is an error, while a valid word whose instance is NULL
  // answers "0". The null test stands before the call, so the test functions can use the instance
  // without checking it.
  if (BrowChooseInstance(argv[1], &i) != 0) return Tlm_CmdFail(interp, invalid);
  return Answer(interp, i != nullptr && test(i) ? "1" : "0");
}

/* ---- count_names ---- */

struct NameCounts {
  unsigned long instance = 0;
  unsigned long atom[3] = {0, 0, 0}; /* total, alii, isas */
  unsigned long lrwn[3] = {0, 0, 0};
  unsigned long model[3] = {0, 0, 0};
  unsigned long array[3] = {0, 0, 0};
  unsigned long null_total = 0; /* the visit skips missing children */
  unsigned long dummy = 0;
};

// c points to one of the three-slot arrays of NameCounts. An instance with 2 aliases and 1 ISA
// adds 1, 2 and 1, so the last two slots count names and can exceed the total in the first.
void CountOne(unsigned long *c, struct Instance *i) {
  c[0]++;
  c[1] += CountAliases(i);
  c[2] += CountISAs(i);
}

void CountNamesVisit(struct Instance *i, void *data) {
  auto *n = static_cast<NameCounts *>(data);
  n->instance++;
  const unsigned int k = InstanceKindOf(i);
  // Constants and atoms share one set of counters, and so do relations, logical relations and
  // WHENs. A kind that fits no branch still counts in the instance total, so the other totals need
  // not add up to it.
  if (InstKindIsConstant(k) || InstKindIsAtom(k)) {
    CountOne(n->atom, i);
  } else if (InstKindIsArray(k)) {
    CountOne(n->array, i);
  } else if (k == MODEL_INST) {
    CountOne(n->model, i);
  } else if (k == REL_INST || k == LREL_INST || k == WHEN_INST) {
    CountOne(n->lrwn, i);
  } else if (k == DUMMY_INST) {
    n->dummy++;
  }
}

// The leading blank separates the item from the one before, which is why the caller writes its
// first item by hand. A label "MODEL-total" with 3 adds " {MODEL-total: 3}".
void AppendCount(std::string *out, const char *label, unsigned long n) {
  *out += " {";
  *out += label;
  *out += ": " + std::to_string(n) + "}";
}

/* ---- __brow_find_type ---- */

struct TypeSearch {
  const struct TypeDescription *type;
  gl_list_t found;
};

void FindTypeVisit(struct Instance *i, void *data) {
  auto *s = static_cast<TypeSearch *>(data);
  const struct TypeDescription *own = InstanceTypeDesc(i);
  // An instance is kept when MoreRefined picks its own type over the searched one, so refinements
  // of the type are found as well as the type itself. Instances without a type description are
  // skipped before the call. The list gets the pointer and does not own the instance.
  if (own != nullptr && MoreRefined(own, s->type) == own) gl_append(s->found, i);
}

bool IsUndefined(const char *v) { return strcmp(v, "UNDEFINED") == 0; }

/* v read as a number: false when no character is consumed. */
bool ReadDouble(const char *v, double *d) {
  char *end = nullptr;
  *d = strtod(v, &end);
  // The end pointer tells a text without a number from a real 0, which the value alone cannot.
  // Trailing text is accepted: "3.5abc" reads as 3.5.
  return end != v;
}
bool ReadLong(const char *v, long *n) {
  char *end = nullptr;
  *n = strtol(v, &end, 10);
  return end != v;
}

/* Whether the tested object matches a value (high NULL) or a range. */
bool Matches(struct Instance *t, const char *low, const char *high) {
  const bool range = high != nullptr;
  // The kind tests come first so that AtomAssigned is asked just of kinds that hold a value. For
  // relations, models and arrays the result is simply false, and their cases below do not use it.
  const unsigned int k = InstanceKindOf(t);
  const bool assigned =
      (InstKindIsFundamental(k) || InstKindIsConstant(k) || InstKindIsAtom(k)) &&
      AtomAssigned(t);
  switch (k) {
    case REAL_INST:
    case REAL_CONSTANT_INST:
    case REAL_ATOM_INST: {
      // An object without a value matches the word "UNDEFINED" and nothing else. The integer and
      // symbol cases keep the same rule, and a range makes no difference to it.
      if (!assigned) return IsUndefined(low);
      const double value = RealAtomValue(t);
      // Both ends of the range belong to it and no tolerance is applied. A bound without a leading
      // number reads as 0.
      if (range) return atof(low) <= value && value <= atof(high);
      double v = 0;
      // A single value matches within an absolute 1e-8: 1.5 finds 1.500000001 but not 1.5000001.
      // For very small quantities this is wide, as 1e-9 also matches 0.
      return ReadDouble(low, &v) && fabs(v - value) < 1e-8;
    }
    case INTEGER_INST:
    case INTEGER_CONSTANT_INST:
    case INTEGER_ATOM_INST: {
      if (!assigned) return IsUndefined(low);
      const long value = GetIntegerAtomValue(t);
      if (range) return atol(low) <= value && value <= atol(high);
      long v = 0;
      // Integers have to agree exactly, and a text without digits matches none, where atol would
      // have made it match 0.
      return ReadLong(low, &v) && v == value;
    }
    case BOOLEAN_INST:
    case BOOLEAN_CONSTANT_INST:
    case BOOLEAN_ATOM_INST:
      if (IsUndefined(low)) return !assigned;
      // The value is given as a number, 1 for TRUE and 0 for FALSE, so 2 matches neither. A high
      // bound is not looked at for booleans.
      return assigned && atoi(low) == (GetBooleanAtomValue(t) ? 1 : 0);
    case SYMBOL_INST:
    case SYMBOL_CONSTANT_INST:
    case SYMBOL_ATOM_INST: {
      if (!assigned) return IsUndefined(low);
      const char *text = GetSymbolAtomValue(t);
      if (text == nullptr) return false;
      // The order is that of strcmp, byte by byte, with both ends included: the range "a" to "c"
      // holds "b" and "c" but not "cat", which sorts after "c".
      if (range) return strcmp(low, text) <= 0 && strcmp(text, high) <= 0;
      return strcmp(low, text) == 0;
    }
    case SET_INST:
    case SET_ATOM_INST:
      // Sets can be searched for being unassigned, but a set that has a value matches nothing, as
      // its contents are not compared.
      return !assigned && IsUndefined(low);
    case REL_INST: {
      const struct Relation *rel = GetInstanceRelationOnly(t);
      if (rel == nullptr) return false;
      // For a relation the value compared is its residual, with the same 1e-8 tolerance as a real
      // when no range is given.
      const double r = RelationResidual(rel);
      if (range) return atof(low) <= r && r <= atof(high);
      return fabs(r - atof(low)) < 1e-8;
    }
    case LREL_INST: {
      const struct LogRelation *lr = GetInstanceLogRelOnly(t);
      // The residual of a logical relation is compared as a whole number, so a range is answered
      // with no match instead of being read as a single value.
      if (lr == nullptr || range) return false;
      long v = 0;
      return ReadLong(low, &v) && v == LogRelResidual(lr);
    }
    case MODEL_INST:
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
    case WHEN_INST:
    case DUMMY_INST:
      // These kinds have no value to compare, so being present is enough and both low and high are
      // ignored.
      return true;
    default:
      return false;
  }
}

/* ---- bwritevalues ---- */

struct ValuesFile {
  FILE *f;
  struct Instance *start;
  // The text that starts each value line, such as "qassgn3 {". It has to bring the opening brace
  // itself, because WriteValueLine adds just the name and the closing one.
  const char *acmd;
  std::string acmd_open;   /* acmd without its final "{" */
  struct TreeNames *names; /* the names of the start instance's tree */
  DString name;            /* the name of the line being written */
};

/* The name of i relative to the start instance: from the names table (one
 * walk of the tree, so a line costs the length of its name), a child of an
 * atom or relation after its parent's name, anything else as the writer of
 * one name gives it. */
void ValueName(ValuesFile *v, struct Instance *i) {
  // The buffer is shared by all lines of the file, so the last name has to go first. For the start
  // instance it then stays empty, which is its name relative to itself.
  DStringFree(&v->name);
  if (i == v->start) return;
  // Index 0 means that the table does not hold the instance; its children of atoms and relations
  // are handled through the parent below.
  unsigned long n = TreeNamesIndex(v->names, i);
  if (n != 0) {
    WriteTreeNameDS(&v->name, v->names, n);
    return;
  }
  // The short way needs one definite parent, so an instance with several goes to the general
  // writer at the end. From here on n is the parent's index, and 0 again means that it is not in
  // the table.
  struct Instance *parent = NumberParents(i) == 1 ? InstanceParent(i, 1) : nullptr;
  n = parent != nullptr ? TreeNamesIndex(v->names, parent) : 0;
  const struct InstanceNamePart part =
      n != 0 ? ParentsName(parent, i) : InstanceNamePart{StrName, {0}};
  if (n != 0 && part.t == StrName && part.u.name != nullptr) {
    // A direct child of the start instance gets its bare name, since an empty parent name followed
    // by a dot would be wrong. Otherwise a parent "a.b" and a child "fixed" give "a.b.fixed".
    if (parent != v->start) {
      WriteTreeNameDS(&v->name, v->names, n);
      DStringAppend(&v->name, ".", 1);
    }
    DStringAppend(&v->name, part.u.name, -1);
    return;
  }
  Text s(WriteInstanceNameString(i, v->start));
  DStringAppend(&v->name, s.get(), -1);
}

bool WrittenKind(unsigned int k) {
  // Reals, integers and booleans are written, both as atoms and as their children. Constants,
  // symbols and sets are left out, so sourcing the file does not try to set them.
  return k == REAL_INST || k == INTEGER_INST || k == BOOLEAN_INST ||
         k == REAL_ATOM_INST || k == INTEGER_ATOM_INST || k == BOOLEAN_ATOM_INST;
}

/* The name as one Tcl word without braces when braces would not quote it;
 * false (and *word untouched) when braces do. */
bool NeedsElementForm(const std::string &name, std::string *word) {
  std::string quoted;
  Tlm_ListAppendBraced(&quoted, name.c_str());
  // The helper's quoting is compared with plain braces. For "a.b" both are "{a.b}" and the answer
  // is false; a name with an unbalanced brace comes back in another form, and that form is handed
  // over as the word.
  if (quoted == "{" + name + "}") return false;
  *word = quoted;
  return true;
}

void WriteValueLine(struct Instance *i, void *data) {
  auto *v = static_cast<ValuesFile *>(data);
  if (!WrittenKind(InstanceKindOf(i))) return;
  ValueName(v, i);
  const std::string name(v->name.text, static_cast<size_t>(v->name.length));
  std::string word;
  // A word that carries its own quoting must follow the command without the opening brace, hence
  // acmd_open. With acmd "qassgn3 {" the usual line is "qassgn3 {a.b} value -relative", and the
  // other form drops both braces.
  if (NeedsElementForm(name, &word)) {
    Tlm_FPrintf(v->f, "%s%s ", v->acmd_open.c_str(), word.c_str());
  } else {
    Tlm_FPrintf(v->f, "%s%s} ", v->acmd, name.c_str());
  }
  WriteAtomValue(v->f, i);
  // The names were written relative to the start instance, so the command reading them back has to
  // be told to look them up that way.
  Tlm_FPrintf(v->f, " -relative\n");
}

}  // namespace

int BrowChooseInstance(const char *which, struct Instance **i) {
  // Three characters decide, so "cur" and "current" are the same. A return of 0 means that the
  // word was understood, not that an instance exists: *i may be NULL. On 1, *i is left as the
  // caller set it.
  if (strncmp(which, "cur", 3) == 0) {
    *i = g_curinst;
    return 0;
  }
  if (strncmp(which, "sea", 3) == 0) {
    *i = g_search_inst;
    return 0;
  }
  return 1;
}

int BrowIsInstanceInWhen(struct Instance *i) {
  // Real kinds are absent from this list, as are models and arrays, and they answer 0. The
  // instance is not checked for NULL, which Predicate does before calling.
  switch (InstanceKindOf(i)) {
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case REL_INST:
      return 1;
    default:
      return 0;
  }
}

struct Instance *BrowChildByIdentifier(struct Instance *i, Symbol name) {
  if (i == nullptr || name == nullptr) return nullptr;
  const unsigned long n = NumberChildren(i);
  for (unsigned long k = 1; k <= n; k++) {
    const struct InstanceNamePart part = ChildName(i, k);
    // Names are compared by pointer, which works because symbols are interned; the caller must
    // pass one from AddSymbol. Children that are array elements with an index instead of a name
    // are passed over.
    if (part.t == StrName && part.u.name == name) return InstanceChild(i, k);
  }
  return nullptr;
}

gl_list_t BrowFindTypeCandidates(struct Instance *i, int argc, const char *argv[]) {
  if (argc < 3 || i == nullptr) return nullptr;
  TypeSearch s{FindType(AddSymbol(argv[2])), nullptr};
  // NULL means that the search could not be made: too few words, no instance or an unknown type. A
  // search that finds nothing gives an empty list instead, and in both that and the normal case
  // the caller destroys the list.
  if (s.type == nullptr) return nullptr;
  s.found = gl_create(40);
  VisitInstanceTreeWithData(i, FindTypeVisit, VISIT_PREFIX, 0, &s);
  return s.found;
}

gl_list_t BrowFindTypeFilter(gl_list_t candidates, int argc, const char *argv[]) {
  const unsigned long n = gl_length(candidates);
  // The result holds at most as many items as there are candidates, so the list is made that
  // large, with a small capacity when there are none. It is a new list, and the candidates stay
  // with the caller.
  gl_list_t kept = gl_create(n > 0 ? n : 2);
  // "VALUE" or "UNDEFINED" in place of an attribute name makes the candidate itself the tested
  // object, which suits searches for atoms by their own value.
  const bool self = argc >= 4 && (strcmp(argv[3], "VALUE") == 0 || IsUndefined(argv[3]));
  const Symbol attr = argc >= 4 && !self ? AddSymbol(argv[3]) : nullptr;
  for (unsigned long k = 1; k <= n; k++) {
    auto *c = static_cast<struct Instance *>(gl_fetch(candidates, k));
    if (argc < 4) {
      gl_append(kept, c);
      continue;
    }
    struct Instance *t = self ? c : BrowChildByIdentifier(c, attr);
    // The word count chooses the test. Fewer than four was handled above; four keep the candidates
    // that lack the named attribute; five compare it with one value; six or more use a range. For
    // "current solver_var upper_bound 0 10" the bounds are 0 and 10, and candidates without that
    // child are dropped.
    const bool keep = argc == 4      ? t == nullptr
                      : t == nullptr ? false
                                     : Matches(t, argv[4], argc >= 6 ? argv[5] : nullptr);
    if (keep) gl_append(kept, c);
  }
  return kept;
}

int Tlm_BrowIsRelationCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return Predicate(interp, argc, argv,
                   "wrong # args : Usage __brow_isrelation ?cuurent?search?",
                   "invalid args to \"__brow_isrelation\"", IsRelation);
}

int Tlm_BrowIsLogRelCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return Predicate(interp, argc, argv,
                   "wrong # args : Usage __brow_islogrel ?current?search?",
                   "invalid args to \"__brow_islogrel\"", IsLogRel);
}

int Tlm_BrowIsWhenCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return Predicate(interp, argc, argv,
                   "wrong # args : Usage __brow_iswhen ?current?search?",
                   "invalid args to \"__brow_iswhen\"", IsWhen);
}

int Tlm_BrowIsInstanceInWhenCmd(ClientData, Tcl_Interp *interp, int argc,
                                const char *argv[]) {
  return Predicate(interp, argc, argv,
                   "wrong # args: Usage __brow_isintanceinwhen ?current?search?",
                   "invalid args to \"__brow_isinstanceinwhen\"", IsInWhenKind);
}

int Tlm_BrowIsModelCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return Predicate(interp, argc, argv,
                   "wrong # args : Usage __brow_ismodel ?cuurent?search?",
                   "invalid args to \"__brow_ismodel\"", IsModel);
}

int Tlm_BrowIsPlottableCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return Predicate(interp, argc, argv,
                   "wrong # args : Usage \"b_isplottable ?cur?search?",
                   "invalid args to b_isplottable", IsPlottable);
}

int Tlm_BrowInameCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc > 2) {
    return Tlm_CmdFail(interp, "wrong # args: Usage \"__brow_iname\" ?current?search?");
  }
  struct Instance *i = g_curinst;
  // Without an argument the current instance is named. A NULL instance is not an error here but
  // answers the text "NULL_INSTANCE", which scripts can test for.
  if (argc == 2 && BrowChooseInstance(argv[1], &i) != 0) {
    return Tlm_CmdFail(interp, "Invalid args to \"__brow_iname\"");
  }
  return Answer(interp, i != nullptr ? FullName(i) : "NULL_INSTANCE");
}

namespace {

/* The body of aliases and isas. */
int NamesAnswer(Tcl_Interp *interp, int argc, const char *argv[], const char *usage,
                const char *none, const char *nameless,
                gl_list_t (*names)(struct Instance *)) {
  if (argc != 2) return Tlm_CmdFail(interp, usage);
  struct Instance *i = nullptr;
  if (BrowChooseInstance(argv[1], &i) != 0 || i == nullptr)
    return Tlm_CmdFail(interp, none);
  gl_list_t list = names(i);
  const unsigned long n = gl_length(list);
  std::string out;
  for (unsigned long k = 1; k <= n; k++) {
    AppendItem(&out, static_cast<const char *>(gl_fetch(list, k)));
  }
  // The names are heap texts belonging to this list, so they are freed with it. AppendItem has
  // copied them by then, and freeing before the empty test keeps the refusal from leaking the
  // list.
  if (list != nullptr) gl_free_and_destroy(list);
  if (n == 0) return Tlm_CmdFail(interp, nameless);
  return Answer(interp, out);
}

}  // namespace

int Tlm_BrowAliasesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return NamesAnswer(interp, argc, argv,
                     "wrong # args : Usage \"aliases\" ?current?search?",
                     "No instance found or usage error: aliases <current,search>",
                     "aliases: Instance with no names??", WriteAliases);
}

int Tlm_BrowISAsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return NamesAnswer(interp, argc, argv, "wrong # args : Usage \"isas\" <current,search>",
                     "No instance found or usage error: isas <current, search>",
                     "isas: Instance with no names?", WriteISAs);
}

int Tlm_BrowCliquesCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  if (g_curinst == nullptr) return Tlm_CmdFail(interp, "NULL_INSTANCE in \"clique\"");
  std::string out;
  struct Instance *member = g_curinst;
  do {
    AppendItem(&out, FullName(member));
    // The members form a ring, so the walk ends when it is back at the current instance. As the
    // test comes after the body, an instance that is alone in its clique is still listed once.
    member = NextCliqueMember(member);
  } while (member != nullptr && member != g_curinst);
  return Answer(interp, out);
}

int Tlm_BrowCountNamesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) {
    return Tlm_CmdFail(interp, "wrong # args : Usage \"count_names\" <current,search>");
  }
  struct Instance *i = nullptr;
  if (BrowChooseInstance(argv[1], &i) != 0 || i == nullptr) {
    return Tlm_CmdFail(interp,
                       "No instance found or usage error: count_names <current, search>");
  }
  NameCounts n;
  // One walk fills all the counters, and the answer below is then put together in a fixed order.
  // Zero counts are written too, so a script finds each label at the same place.
  VisitInstanceTreeWithData(i, CountNamesVisit, VISIT_PREFIX, 0, &n);
  std::string out = "{INSTANCE-total: " + std::to_string(n.instance) + "}";
  AppendCount(&out, "MODEL-total", n.model[0]);
  AppendCount(&out, "MODEL-alii", n.model[1]);
  AppendCount(&out, "MODEL-isas", n.model[2]);
  AppendCount(&out, "ARRAY-total", n.array[0]);
  AppendCount(&out, "ARRAY-alii", n.array[1]);
  AppendCount(&out, "ARRAY-isas", n.array[2]);
  AppendCount(&out, "ATOM-total", n.atom[0]);
  AppendCount(&out, "ATOM-alii", n.atom[1]);
  AppendCount(&out, "ATOM-isas", n.atom[2]);
  AppendCount(&out, "LRWN-total", n.lrwn[0]);
  AppendCount(&out, "LRWN-alii", n.lrwn[1]);
  AppendCount(&out, "LRWN-isas", n.lrwn[2]);
  AppendCount(&out, "NULL-total", n.null_total);
  AppendCount(&out, "DUMMY-total", n.dummy);
  return Answer(interp, out);
}

int Tlm_BrowIsTypeRefinedCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1) return Tlm_CmdFail(interp, "wrong # args to \"is_type_refined\"");
  if (g_curinst == nullptr) return Tlm_CmdFail(interp, "is_type_refined called on null.");
  return Answer(interp, IsTypeRefined(InstanceTypeDesc(g_curinst)) ? "1" : "0");
}

int Tlm_BrowPrepPlotFileCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  /* 1. the arguments and the instance */
  if (argc < 3 || argc > 5) {
    return Tlm_CmdFail(interp,
                       "wrong # args : ", "Usage \"b_prepplotfile\" inst filename type");
  }
  struct Instance *i = nullptr;
  if (BrowChooseInstance(argv[1], &i) != 0) {
    return Tlm_CmdFail(interp, "invalid args to b_prepplotfile");
  }
  if (i == nullptr) return Tlm_CmdFail(interp, "NULL Instance -- Nothing to plot");
  /* 2. the format: plain by default, kept with four arguments */
  if (argc == 3) {
    g_plot_format = 0;
  } else if (argc == 4) {
    // Only the start of the format name is compared: "plain", "gnu" and "xgrap" are enough. A name
    // that fits none selects the plain format and is not refused.
    if (strncmp(argv[3], "plain_plot", 5) == 0) {
      g_plot_format = 0;
    } else if (strncmp(argv[3], "gnu_plot", 3) == 0) {
      g_plot_format = 1;
    } else if (strncmp(argv[3], "xgraph_plot", 5) == 0) {
      g_plot_format = 2;
    } else {
      g_plot_format = 0;
    }
  }
  /* 3. the file */
  plot_prepare_file(i, argv[2]);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_BrowWriteValuesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  /* 1. the arguments; the fifth is not used */
  if (argc != 5 && argc != 6) {
    return Tlm_CmdFail(interp, "wrong # args: Usage : \"bwritevalues\" ",
                       "filename  acmd  current?root?search?qualified ",
                       "dummy_name?qlfdid  <fast_slow>");
  }
  /* 2. the start instance */
  struct Instance *start = nullptr;
  // The first letter decides which instance is used. The fourth argument is read just for 'q',
  // where a successful check has put the named instance into g_search_inst; for the others it is a
  // placeholder.
  switch (argv[3][0]) {
    case 'c':
      start = g_curinst;
      break;
    case 'r':
      start = g_rootinst;
      break;
    case 's':
      start = g_search_inst;
      break;
    case 'q':
      start = Tlm_QlfdidCheck(argv[4]) == 0 ? g_search_inst : nullptr;
      break;
    default:
      break;
  }
  // The instance is settled before the file is opened, so a bad one leaves an existing values file
  // intact.
  if (start == nullptr) return Tlm_CmdFail(interp, "bwritevalues given bad instance.");
  /* 3. the file */
  FILE *f = fopen(argv[1], "w");
  if (f == nullptr) return Tlm_CmdFail(interp, "bwritevalues: unable to open data file.");
  /* 4. the first line, then one line per value, the start instance first */
  ValuesFile v{f, start, argv[2], argv[2], FindTreeNames(start), {}};
  DStringInit(&v.name);
  // The closing brace is supplied by WriteValueLine, so the opening one has to be removed for
  // names that are quoted in another way. A command text that does not end in "{" is left alone.
  if (!v.acmd_open.empty() && v.acmd_open.back() == '{') v.acmd_open.pop_back();
  const std::string top = FullName(start);
  std::string word;
  // The first line names the start instance in full and goes through the same quoting test as the
  // value lines. It has to come before them, because their names are relative to this instance.
  if (NeedsElementForm(top, &word)) {
    Tlm_FPrintf(f, "qlfdid %s\n", word.c_str());
  } else {
    Tlm_FPrintf(f, "qlfdid {%s}\n", top.c_str());
  }
  VisitInstanceTreeWithData(start, WriteValueLine, VISIT_PREFIX, 1, &v);
  // The walk reads the name buffer and the names table for its lines, so both are released after
  // it has ended.
  DStringFree(&v.name);
  DestroyTreeNames(v.names);
  fclose(f);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_BrowFindTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  /* 1. the count */
  if (argc < 3) {
    return Tlm_CmdFail(interp, "wrong # args: Usage \"__brow_find_type\" ",
                       "<current,search> type [attribute [<lowvalue,matchvalue> "
                       "[highvalue]]]");
  }
  /* 2. the arguments echoed */
  for (int k = 0; k < argc; k++) Tlm_FPrintf(g_error_stream, "%d %s\n", k, argv[k]);
  /* 3. the instance */
  struct Instance *i = nullptr;
  // The return value is not needed: for an unknown word i keeps its NULL, and both cases end in
  // the same refusal.
  BrowChooseInstance(argv[1], &i);
  if (i == nullptr) {
    Tlm_FPrintf(g_error_stream, "__brow_find_type called incorrectly.\n");
    return Tlm_CmdFail(interp, "__brow_find_type instance is NULL !");
  }
  /* 4. the type */
  if (FindType(AddSymbol(argv[2])) == nullptr) {
    return Tlm_CmdFail(interp, "Type given does not exist");
  }
  /* 5. and 6. the candidates, filtered by the attribute */
  gl_list_t candidates = BrowFindTypeCandidates(i, argc, argv);
  gl_list_t kept = BrowFindTypeFilter(candidates, argc, argv);
  // Destroying this list frees the list alone. The instances belong to the tree, and the kept list
  // still points to them.
  gl_destroy(candidates);
  /* 7. the names relative to the searched instance */
  std::string out;
  const unsigned long n = gl_length(kept);
  for (unsigned long k = 1; k <= n; k++) {
    // When the searched instance itself matches, its relative name is empty and it appears as an
    // empty element, so the number of elements still equals the number of matches.
    AppendItem(&out, RelativeName(static_cast<struct Instance *>(gl_fetch(kept, k)), i));
  }
  gl_destroy(kept);
  return Answer(interp, out);
}

int Tlm_BrowRelopCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFail(interp, "wrong #args : Usage __brow_reln_relop ?cur?seach?");
  // Whatever does not start with "cur" means the search instance here, so a mistyped word is not
  // refused as it is in the predicates.
  struct Instance *i = strncmp(argv[1], "cur", 3) == 0 ? g_curinst : g_search_inst;
  if (i == nullptr) return Tlm_CmdFail(interp, "Null relation instance");
  if (InstanceKindOf(i) != REL_INST) {
    return Tlm_CmdFail(interp, "given instance is not a relation");
  }
  const struct Relation *rel = GetInstanceRelationOnly(i);
  if (rel == nullptr) return Tlm_CmdFail(interp, "Instance has NULL relation");
  // Strict and non-strict comparisons share an answer: both < and <= give "less", both > and >=
  // give "greater". A caller cannot tell them apart from this result.
  switch (RelationRelop(rel)) {
    case e_notequal:
      return Answer(interp, "notequal");
    case e_equal:
      return Answer(interp, "equal");
    case e_less:
    case e_lesseq:
      return Answer(interp, "less");
    case e_greater:
    case e_greatereq:
      return Answer(interp, "greater");
    case e_maximize:
      return Answer(interp, "maximize");
    case e_minimize:
      return Answer(interp, "minimize");
    default:
      return Tlm_CmdFail(interp, "Unknown relation type ???");
  }
}

int Tlm_BrowClearVarsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  /* 1. the instance */
  struct Instance *i = g_curinst;
  if (argc == 2) {
    // A given name is looked up as a full name and becomes the search instance as a side effect.
    // Without one, the current instance is cleared and the search instance stays.
    if (Tlm_QlfdidSearch(argv[1], 0) != 0) {
      return Tlm_CmdFail(
          interp, "free_all_vars: Tlm_BrowClearVarsCmd: ", "Could not find instance.");
    }
    i = g_search_inst;
  } else if (argc > 2) {
    return Tlm_CmdFail(interp, "wrong # args: Usage free_all_vars [qlfdid]");
  }
  /* 2. none */
  if (i == nullptr) return Tlm_CmdFail(interp, "Instance not found");
  /* 3. clear */
  if (Tlm_ClearVarsInTree(i) != 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (BrowserQuery) \n");
    Tlm_FPrintf(g_error_stream, "        Type solver_var not defined.\n");
    Tlm_FPrintf(g_error_stream, "        definition needed to clear vars.\n");
    return Tlm_CmdFail(interp, "ERROR: solver_var undefined. no action taken");
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}
