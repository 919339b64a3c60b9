/* The listings. One visit collects the relations, logical relations or
 * WHENs of a tree into the process-wide lists; each command then writes
 * the texts of its part as list elements through the list-item helper, so
 * a text that holds an unbalanced brace is still one element. */
#include "interface/browser_listings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/expr.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_types.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/logrel_query.h"
#include "compiler/logrel_write.h"
#include "compiler/relation_io.h"
#include "compiler/relation_query.h"
#include "interface/browser_query.h"
#include "interface/command_util.h"
#include "interface/list_items.h"
#include "utilities/print.h"

gl_list_t g_brow_rel_lists[2] = {nullptr, nullptr};
gl_list_t g_brow_logrel_lists[2] = {nullptr, nullptr};
gl_list_t g_brow_when_list = nullptr;

namespace {

constexpr unsigned long kListRoom = 40;

/* The writers' texts for an instance without its record. */
constexpr const char kNullRelation[] = "NULL relation\n";
constexpr const char kNullLogRel[] = "NULL logical relation\n";

enum class Collect { kRelations, kLogRelations, kWhens };

/* The lists one kind of listing fills. */
struct Lists {
  gl_list_t *plain;
  gl_list_t *cond; /* NULL for WHENs */
};

Lists ListsOf(Collect what) {
  switch (what) {
    case Collect::kRelations:
      return {&g_brow_rel_lists[0], &g_brow_rel_lists[1]};
    case Collect::kLogRelations:
      return {&g_brow_logrel_lists[0], &g_brow_logrel_lists[1]};
    case Collect::kWhens:
      break;
  }
  return {&g_brow_when_list, nullptr};
}

void Ensure(gl_list_t *list) {
  if (list != nullptr && *list == nullptr) *list = gl_create(kListRoom);
}

void Drop(gl_list_t *list) {
  if (list == nullptr) return;
  gl_destroy(*list);
  *list = nullptr;
}

struct Visit {
  Collect what;
  Lists lists;
};

/* Sorts one visited instance into the plain or conditional list. */
void CollectVisit(struct Instance *i, void *data) {
  auto *v = static_cast<Visit *>(data);
  const unsigned int k = InstanceKindOf(i);
  switch (v->what) {
    case Collect::kRelations:
      if (k == REL_INST) {
        const struct Relation *rel = GetInstanceRelationOnly(i);
        gl_append(
            rel != nullptr && RelationIsCond(rel) ? *v->lists.cond : *v->lists.plain, i);
      }
      break;
    case Collect::kLogRelations:
      if (k == LREL_INST) {
        const struct LogRelation *lr = GetInstanceLogRelOnly(i);
        gl_append(lr != nullptr && LogRelIsCond(lr) ? *v->lists.cond : *v->lists.plain,
                  i);
      }
      break;
    case Collect::kWhens:
      if (k == WHEN_INST) gl_append(*v->lists.plain, i);
      break;
  }
}

/* Creates the lists when needed and appends the instances of i's tree. */
Lists CollectTree(Collect what, struct Instance *i) {
  Visit v{what, ListsOf(what)};
  Ensure(v.lists.plain);
  Ensure(v.lists.cond);
  VisitInstanceTreeWithData(i, CollectVisit, VISIT_PREFIX, 0, &v);
  return v.lists;
}

void DropLists(const Lists &l) {
  Drop(l.plain);
  Drop(l.cond);
}

/* Appends text as one element and a blank; the text is freed. A NULL text
 * (a writer that could not write the relation) adds the writer's missing
 * relation text. */
void AppendText(std::string *out, char *text, const char *missing) {
  Tlm_ListAppendBraced(out, text != nullptr ? text : missing);
  *out += ' ';
  free(text);
}

void AppendHeading(std::string *out, const char *heading) {
  Tlm_ListAppendBraced(out, heading);
  *out += ' ';
}

char *RelationText(struct Instance *i) {
  return WriteRelationString(i, nullptr, nullptr, nullptr, 0, nullptr);
}

/* The full names of the variables of many relations: a names table of the
 * whole simulation, found in one walk, so a listing costs the size of the
 * tree and its texts instead of one upward search per variable. */
class VariableNames {
 public:
  /* A table for the simulation that holds i; none when i lies in no
   * simulation (the writer then names each variable itself). */
  explicit VariableNames(struct Instance *i) {
    DStringInit(&name_);
    struct Instance *top = i;
    while (top != nullptr && InstanceKindOf(top) != SIM_INST && NumberParents(top) > 0) {
      top = InstanceParent(top, 1);
    }
    if (top != nullptr && InstanceKindOf(top) == SIM_INST) names_ = FindTreeNames(top);
  }
  ~VariableNames() {
    DestroyTreeNames(names_);
    DStringFree(&name_);
  }
  VariableNames(const VariableNames &) = delete;
  VariableNames &operator=(const VariableNames &) = delete;

  char *Text(struct Instance *rel) {
    if (names_ == nullptr) return RelationText(rel);
    return WriteRelationString(rel, nullptr, Name, this, 0, nullptr);
  }

 private:
  static const char *Name(const struct Relation *rel, unsigned long n, void *data) {
    auto *self = static_cast<VariableNames *>(data);
    DStringFree(&self->name_);
    struct Instance *var = RelationVar(rel, n);
    const unsigned long at = TreeNamesIndex(self->names_, var);
    if (at != 0) {
      WriteTreeNameDS(&self->name_, self->names_, at);
    } else {
      char *full = var != nullptr ? WriteInstanceNameString(var, nullptr) : nullptr;
      DStringAppend(&self->name_, full != nullptr ? full : "?????", -1);
      free(full);
    }
    return self->name_.text;
  }

  struct TreeNames *names_ = nullptr;
  DString name_;
};

/* The modelling-language texts of each relation of list. */
void AppendRelations(std::string *out, gl_list_t list, VariableNames *names) {
  const unsigned long n = gl_length(list);
  for (unsigned long k = 1; k <= n; k++) {
    AppendText(out, names->Text(static_cast<struct Instance *>(gl_fetch(list, k))),
               kNullRelation);
  }
}

/* The element texts of each instance of list. */
void AppendEach(std::string *out, gl_list_t list, char *(*text)(struct Instance *),
                const char *missing) {
  const unsigned long n = gl_length(list);
  for (unsigned long k = 1; k <= n; k++) {
    AppendText(out, text(static_cast<struct Instance *>(gl_fetch(list, k))), missing);
  }
}

char *LogRelText(struct Instance *i) { return WriteLogRelToString(i, nullptr); }
char *LogRelPostfixText(struct Instance *i) {
  return WriteLogRelPostfixToString(i, nullptr);
}
char *WhenText(struct Instance *i) { return WriteWhenString(i, nullptr); }

/* What a listing command writes from its lists. */
enum class Listing {
  kRels,
  kCondRels,
  kRelsPostfix,
  kLogRels,
  kCondLogRels,
  kLogRelsPostfix
};

void WriteListing(std::string *out, Listing kind, const Lists &l, struct Instance *i) {
  switch (kind) {
    case Listing::kRels: {
      VariableNames names(i);
      AppendRelations(out, *l.plain, &names);
      if (gl_length(*l.cond) > 0) {
        AppendHeading(out, "The following Relations are Conditional: ");
        AppendRelations(out, *l.cond, &names);
      }
      break;
    }
    case Listing::kCondRels: {
      VariableNames names(i);
      AppendRelations(out, *l.cond, &names);
      break;
    }
    case Listing::kRelsPostfix: {
      const unsigned long n = gl_length(*l.plain);
      for (unsigned long k = 1; k <= n; k++) {
        auto *i = static_cast<struct Instance *>(gl_fetch(*l.plain, k));
        if (GetInstanceRelationType(i) != e_token) {
          Tlm_FPrintf(g_error_stream, "relation type not yet supported\n");
          continue;
        }
        AppendText(out, WriteRelationPostfixString(i, nullptr), kNullRelation);
      }
      break;
    }
    case Listing::kLogRels:
      AppendEach(out, *l.plain, LogRelText, kNullLogRel);
      if (gl_length(*l.cond) > 0) {
        AppendHeading(out, "The following LogRels are Conditional: ");
        AppendEach(out, *l.cond, LogRelText, kNullLogRel);
      }
      break;
    case Listing::kCondLogRels:
      AppendEach(out, *l.cond, LogRelText, kNullLogRel);
      break;
    case Listing::kLogRelsPostfix:
      AppendEach(out, *l.plain, LogRelPostfixText, kNullLogRel);
      break;
  }
}

bool SaveWord(int argc, const char *argv[]) {
  return argc == 3 && strncmp(argv[2], "save", 4) == 0;
}

/* The body of the six relation and logical-relation listings. */
int ListingCmd(Tcl_Interp *interp, int argc, const char *argv[], Listing kind,
               const char *usage, const char *invalid) {
  if (argc != 2 && argc != 3) return Tlm_CmdFail(interp, "wrong # args : ", usage);
  struct Instance *i = nullptr;
  if (BrowChooseInstance(argv[1], &i) != 0) return Tlm_CmdFail(interp, invalid);
  if (i == nullptr) return Tlm_CmdFail(interp, "");
  const bool relations = kind == Listing::kRels || kind == Listing::kCondRels ||
                         kind == Listing::kRelsPostfix;
  const Lists l =
      CollectTree(relations ? Collect::kRelations : Collect::kLogRelations, i);
  std::string out;
  WriteListing(&out, kind, l, i);
  if (!SaveWord(argc, argv)) DropLists(l);
  Tcl_SetResult(interp, const_cast<char *>(out.c_str()), TCL_VOLATILE);
  return TCL_OK;
}

/* The instance of a one-argument command: 0 with *i set, else the answer
 * already given. */
int OneInstance(Tcl_Interp *interp, int argc, const char *argv[], const char *usage,
                const char *invalid, struct Instance **i) {
  if (argc != 2) return Tlm_CmdFail(interp, "wrong # args : ", usage);
  if (BrowChooseInstance(argv[1], i) != 0) return Tlm_CmdFail(interp, invalid);
  if (*i == nullptr) return Tlm_CmdFail(interp, "");
  return TCL_OK;
}

/* The heading and the WHENs that refer to i, nothing when none does. */
void AppendWhensOf(std::string *out, struct Instance *i, const char *heading) {
  const unsigned long n = WhensCount(i);
  if (n == 0) return;
  AppendHeading(out, heading);
  for (unsigned long k = 1; k <= n; k++) {
    AppendText(out, WhenText(WhensForInstance(i, k)), "");
  }
}

/* The relations or logical relations that use a variable: how to count
 * and fetch them, their text and the mark of a conditional one. */
struct Users {
  unsigned long (*count)(struct Instance *);
  struct Instance *(*fetch)(struct Instance *, unsigned long);
  char *(*text)(struct Instance *);
  const char *missing; /* the text of one without its record */
  bool (*cond)(struct Instance *);
  const char *cond_mark; /* appended inside the element of a conditional one */
};

bool RelIsCond(struct Instance *rel) {
  const struct Relation *body = GetInstanceRelationOnly(rel);
  return body != nullptr && RelationIsCond(body) != 0;
}
bool LogRelInstIsCond(struct Instance *lrel) {
  const struct LogRelation *body = GetInstanceLogRelOnly(lrel);
  return body != nullptr && LogRelIsCond(body) != 0;
}

const Users kRelationUsers = {RelationsCount, RelationsForAtom,
                              RelationText,   kNullRelation,
                              RelIsCond,      "    Conditional Relation"};
const Users kLogRelUsers = {LogRelationsCount, LogRelationsForInstance,
                            LogRelText,        kNullLogRel,
                            LogRelInstIsCond,  "    Conditional Logical Relation"};

/* Answers each user of i as one element: its text and, for a conditional
 * one, the mark; TCL_OK (an empty result when nothing uses i). */
int AnswerUsers(Tcl_Interp *interp, struct Instance *i, const Users &u) {
  std::string out;
  const unsigned long n = u.count(i);
  for (unsigned long r = 1; r <= n; r++) {
    struct Instance *user = u.fetch(i, r);
    char *text = u.text(user);
    std::string item = text != nullptr ? text : u.missing;
    free(text);
    if (u.cond(user)) item += u.cond_mark;
    AppendHeading(&out, item.c_str());
  }
  Tcl_SetResult(interp, const_cast<char *>(out.c_str()), TCL_VOLATILE);
  return TCL_OK;
}

}  // namespace

void BrowListingsForget(void) {
  for (gl_list_t l : g_brow_rel_lists) {
    if (l != nullptr) gl_reset(l);
  }
  for (gl_list_t l : g_brow_logrel_lists) {
    if (l != nullptr) gl_reset(l);
  }
  if (g_brow_when_list != nullptr) gl_reset(g_brow_when_list);
}

void BrowListingsDestroy(void) {
  for (gl_list_t &l : g_brow_rel_lists) Drop(&l);
  for (gl_list_t &l : g_brow_logrel_lists) Drop(&l);
  Drop(&g_brow_when_list);
}

int Tlm_BrowGetRelsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return ListingCmd(interp, argc, argv, Listing::kRels,
                    "Usage \"bgetrels\" ?cur?search? save",
                    "invalid args to  \"bgetrels\"");
}

int Tlm_BrowGetCondRelsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return ListingCmd(interp, argc, argv, Listing::kCondRels,
                    "Usage \"bgetcondrels\" ?cur?search? save",
                    "invalid args to  \"bgetcondrels\"");
}

int Tlm_BrowGetRelsPFCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return ListingCmd(interp, argc, argv, Listing::kRelsPostfix,
                    "Usage \"bmake_rels\" ?cur?search? save",
                    "invalid args to  \"bmake_rels\"");
}

int Tlm_BrowGetLogRelsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return ListingCmd(interp, argc, argv, Listing::kLogRels,
                    "Usage \"bgetlogrels\" ?cur?search? save",
                    "invalid args to  \"bgetlogrels\"");
}

int Tlm_BrowGetCondLogRelsCmd(ClientData, Tcl_Interp *interp, int argc,
                              const char *argv[]) {
  return ListingCmd(interp, argc, argv, Listing::kCondLogRels,
                    "Usage \"bgetcondlogrels\" ?cur?search? save",
                    "invalid args to \"bgetcondlogrels\"");
}

int Tlm_BrowGetLogRelsPFCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  return ListingCmd(interp, argc, argv, Listing::kLogRelsPostfix,
                    "Usage \"bgetlogrelspf\" ?cur?search? save",
                    "invalid args to \"bgetlogrelspf\"");
}

int Tlm_BrowRelsForAtomCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  struct Instance *i = nullptr;
  if (OneInstance(interp, argc, argv, "Usage :__brow_relsforatom ?cur?search?",
                  "invalid args to \"__brow_relsforatom\"", &i) != TCL_OK) {
    return TCL_ERROR;
  }
  const unsigned int k = InstanceKindOf(i);
  if (k != REAL_ATOM_INST && k != REAL_CONSTANT_INST) {
    return Tlm_CmdFail(interp, "At the moment only real atoms ",
                       "are allowed in relations");
  }
  return AnswerUsers(interp, i, kRelationUsers);
}

int Tlm_BrowLogRelsForAtomCmd(ClientData, Tcl_Interp *interp, int argc,
                              const char *argv[]) {
  struct Instance *i = nullptr;
  if (OneInstance(interp, argc, argv, "Usage :__brow_lrelsforatom ?cur?search?",
                  "invalid args to \"__brow_lrelsforatom\"", &i) != TCL_OK) {
    return TCL_ERROR;
  }
  const unsigned int k = InstanceKindOf(i);
  if (k != BOOLEAN_ATOM_INST && k != BOOLEAN_CONSTANT_INST) {
    return Tlm_CmdFail(interp, "Only boolean atoms are allowed", "in logical relations");
  }
  return AnswerUsers(interp, i, kLogRelUsers);
}

int Tlm_BrowGetWhensCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2 && argc != 3) {
    return Tlm_CmdFail(interp,
                       "wrong # args : ", "Usage \"bgetwhens\" ?cur?search? save");
  }
  struct Instance *i = nullptr;
  if (BrowChooseInstance(argv[1], &i) != 0) {
    return Tlm_CmdFail(interp, "invalid args to \"bgetwhens\"");
  }
  if (i == nullptr) return Tlm_CmdFail(interp, "");
  /* 1. every WHEN of the tree */
  const Lists l = CollectTree(Collect::kWhens, i);
  /* 2. their texts */
  std::string out;
  if (gl_length(*l.plain) > 0) {
    AppendHeading(&out, "WHENs in this Instance: ");
    AppendEach(&out, *l.plain, WhenText, "");
  }
  /* 3. and 4. the WHENs that refer to the instance, by its kind; another
   * kind leaves the list in place */
  const unsigned int k = InstanceKindOf(i);
  if (k == MODEL_INST || k == WHEN_INST) {
    AppendWhensOf(&out, i, "This Instance is used in CASEs OF: ");
  } else if (k != ARRAY_INT_INST && k != ARRAY_ENUM_INST) {
    return Tlm_CmdFail(interp, out.c_str(), "Inappropriate instance called",
                       "in BrowWriteWhenList");
  }
  if (!SaveWord(argc, argv)) DropLists(l);
  Tcl_SetResult(interp, const_cast<char *>(out.c_str()), TCL_VOLATILE);
  return TCL_OK;
}

int Tlm_BrowWhensForInstanceCmd(ClientData, Tcl_Interp *interp, int argc,
                                const char *argv[]) {
  struct Instance *i = nullptr;
  if (OneInstance(interp, argc, argv, "Usage :__brow_whensforinstance ?cur?search?",
                  "invalid args to \"__brow_whensforinstance\"", &i) != TCL_OK) {
    return TCL_ERROR;
  }
  if (!BrowIsInstanceInWhen(i)) {
    return Tlm_CmdFail(interp, "Inappropriate instance called",
                       "in BrowWriteWhensForInstance");
  }
  std::string out;
  AppendWhensOf(&out, i, "WHENs including this instance are: ");
  Tcl_SetResult(interp, const_cast<char *>(out.c_str()), TCL_VOLATILE);
  return TCL_OK;
}
