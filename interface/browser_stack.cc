/* The browser's instance stack and its commands. Every refusal answers
 * through the command layer's helpers and leaves the stack, the search
 * pair and the tree as they were. The commands that change a tree record
 * the layer's references by name before the change and find them again
 * after it, so no reference is left on a dropped or replaced node. */
#include "interface/browser_stack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/instance_check.h"
#include "compiler/instance_merge.h"
#include "compiler/instance_query.h"
#include "compiler/instance_refine.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_types.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/logrel_query.h"
#include "compiler/typedesc.h"
#include "interface/browser_children.h"
#include "interface/command_util.h"
#include "interface/driver.h"
#include "interface/instrefs.h"
#include "interface/list_items.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "interface/units_display.h"
#include "utilities/print.h"
#include "utilities/timer.h"

namespace {

/* The deepest slot the commands fill. */
constexpr int kMaxDepth = TLM_INSTLIST_SLOTS - 1;

// Replaces whatever the interpreter's result held, so text appended earlier in the command is
// lost. It returns TCL_OK even when the text is a notice such as "Already at root; Cant backup";
// refusals that must raise a Tcl error go through Tlm_CmdFail or Tlm_CmdWrongArgs instead.
int Answer(Tcl_Interp *interp, const char *text) {
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, text, (char *)nullptr);
  return TCL_OK;
}

/* The kinds whose children are the fundamental children of an atom, and
 * the relations: the tree refuses to merge or refine them from the shell. */
bool IsAtomChildOrRelation(struct Instance *i) {
  switch (InstanceKindOf(i)) {
    case REAL_INST:
    case INTEGER_INST:
    case BOOLEAN_INST:
    case SYMBOL_INST:
    case SET_INST:
    case REL_INST:
    case LREL_INST:
      return true;
    default:
      return false;
  }
}

/* The kinds that belong to an ARE_ALIKE clique and can be refined:
 * models, atoms and constants. */
bool JoinsCliques(struct Instance *i) {
  const unsigned int k = InstanceKindOf(i);
  return k == MODEL_INST || InstKindIsAtom(k) || InstKindIsConstant(k);
}

/* "[%ld]", "['%s']" or the identifier. */
std::string NamePartText(const struct InstanceNamePart &part) {
  std::string text;
  BrowWriteNamePart(&text, part);
  return text;
}

/* Appends item to the list text out as one element, after a blank when
 * out holds elements already. */
void AppendItem(std::string *out, const std::string &item) {
  if (!out->empty()) *out += ' ';
  Tlm_ListAppendBare(out, item.c_str());
}

/* The instance "cur..." or "sea..." chooses; other words choose nothing
 * and set *bad. */
struct Instance *Choose(const char *which, bool *bad) {
  *bad = false;
  // Just the first three letters count, so "cur" and "current" choose alike. The chosen reference
  // may itself be NULL with *bad false, which is why a caller has to test *bad and the returned
  // pointer separately.
  if (strncmp(which, "cur", 3) == 0) return g_curinst;
  if (strncmp(which, "sea", 3) == 0) return g_search_inst;
  *bad = true;
  return nullptr;
}

// One row of the table that turns a kind into the text shown by "inst kind".
struct KindName {
  enum InstanceKind kind;
  const char *name;
};
// BrowKindName searches these rows from the top and reports an unrecognized kind when none
// matches, so a new InstanceKind needs a row here before the shell can name it.
const KindName kKinds[] = {
    {ERROR_INST, "ERROR_INST"},
    {REAL_INST, "REAL_INST"},
    {INTEGER_INST, "INTEGER_INST"},
    {BOOLEAN_INST, "BOOLEAN_INST"},
    {SYMBOL_INST, "SYMBOL_INST"},
    {SET_INST, "SET_INST"},
    {REAL_CONSTANT_INST, "REAL_CONSTANT_INST"},
    {BOOLEAN_CONSTANT_INST, "BOOLEAN_CONSTANT_INST"},
    {INTEGER_CONSTANT_INST, "INTEGER_CONSTANT_INST"},
    {SYMBOL_CONSTANT_INST, "SYMBOL_CONSTANT_INST"},
    {REAL_ATOM_INST, "REAL_ATOM_INST"},
    {INTEGER_ATOM_INST, "INTEGER_ATOM_INST"},
    {BOOLEAN_ATOM_INST, "BOOLEAN_ATOM_INST"},
    {SYMBOL_ATOM_INST, "SYMBOL_ATOM_INST"},
    {SET_ATOM_INST, "SET_ATOM_INST"},
    {ARRAY_INT_INST, "ARRAY_INT_INST"},
    {ARRAY_ENUM_INST, "ARRAY_ENUM_INST"},
    {MODEL_INST, "MODEL_INST"},
    {REL_INST, "REL_INST"},
    {LREL_INST, "LREL_INST"},
    {WHEN_INST, "WHEN_INST"},
    {DUMMY_INST, "DUMMY_INST"},
};

/* The kinds Tlm_BrowInstAtomValue writes a value text for. */
bool HasValueText(unsigned int k) {
  // Keep this in step with the switch in Tlm_BrowInstAtomValue: a kind accepted here without a
  // case there reaches the default branch, which calls Tlm_Panic.
  return InstKindIsFundamental(k) || InstKindIsConstant(k) || InstKindIsAtom(k) ||
         k == REL_INST || k == LREL_INST || k == DUMMY_INST;
}

/* The kinds whose value the atomvalue option of inst shows: "UNDEFINED"
 * while unassigned. */
bool ShowsAssignedValue(unsigned int k) {
  // Relations and logical relations are left out, so "inst atomvalue" does not ask AtomAssigned
  // about them; a logical relation without its LogRelation writes its own "UNDEFINED".
  return InstKindIsFundamental(k) || InstKindIsConstant(k) || InstKindIsAtom(k);
}

}  // namespace

// Empties every slot, slot 0 included, and sets the depth to 0. It does not touch g_curinst,
// g_rootinst or g_search_inst; a caller that drops the browsed tree has to reset those itself.
void Tlm_BrowClearInstList(void) {
  for (struct Instance *&slot : g_instlist) slot = nullptr;
  g_instlist_depth = 0;
  Tlm_FPrintf(g_error_stream, "g_instlist initialized\n");
  Tlm_FFlush(g_error_stream);
}

// Starts browsing at the root of the named simulation and returns 0, or 1 when the name is NULL or
// has no root. A NULL name changes nothing, but for any other name the old stack is cleared before
// the lookup, so an unknown name ends with nothing browsed and no current simulation.
int Tlm_BrowRootInit(const char *name) {
  if (name == nullptr) return 1;
  Tlm_BrowClearInstList();
  Symbol sym = AddSymbol(name);
  struct Instance *root = Tlm_FindSimulationRoot(sym);
  if (root != nullptr) {
    g_curinst = root;
    g_rootinst = root;
    // The stack counts from 1: the root sits in slot 1 and slot 0 stays NULL. Tlm_BrowOldInstCmd
    // relies on that empty slot when the depth is 0.
    g_instlist[1] = root;
    g_instlist_depth = 1;
    Tlm_SetCurrentSim(Tlm_FindSimulation(sym));
    return 0;
  }
  g_curinst = nullptr;
  g_rootinst = nullptr;
  Tlm_BrowClearInstList();
  Tlm_SetCurrentSim(nullptr);
  return 1;
}

// Returns the number of the child, counted from 1 as InstanceChild expects, or 0 when none matches
// or an argument is NULL. The number is a position, not an array index: in an array whose indices
// are 5, 6 and 7, the text "6" matches the second child and gives 2.
unsigned long ChildbyNameChar(struct Instance *i, const char *text) {
  if (i == nullptr || text == nullptr) {
    Tlm_FPrintf(g_error_stream, "Null Instance or name in ChildbyNameChar\n");
    Tlm_FFlush(g_error_stream);
    return 0;
  }
  const long index = strtol(text, nullptr, 10);
  Symbol sym = AddSymbol(text);
  const unsigned long n = NumberChildren(i);
  for (unsigned long c = 1; c <= n; c++) {
    // Each child decides how the text is read: an integer-indexed one is compared with the parsed
    // number, any other with the symbol. Symbols are compared by pointer, which works because
    // AddSymbol yields one pointer for equal texts.
    const struct InstanceNamePart part = ChildName(i, c);
    if (part.t == IntArrayIndex ? part.u.index == index : part.u.name == sym) return c;
  }
  return 0;
}

// Replaces the stack with the instances of a parsed name and returns 0; 1 means an empty list or
// an unknown simulation, 2 a list that does not fit. A name of three parts fills slots 1 to 3,
// sets the depth to 3 and makes slot 3 the current instance. The list stays the caller's to
// destroy.
int BrowTransfer(gl_list_t parts) {
  const unsigned long n = gl_length(parts);
  if (n == 0) return 1;
  // The length is checked before Tlm_BrowRootInit because that call clears the stack; a list that
  // is too long therefore leaves the old stack in place, and the loop below cannot write past the
  // last slot.
  if (n > static_cast<unsigned long>(kMaxDepth)) return 2;
  auto *first = static_cast<struct QlfdidPart *>(gl_fetch(parts, 1));
  // The first part names the simulation. Starting there also sets g_rootinst and the current
  // simulation, which the loop that fills the slots does not do.
  if (Tlm_BrowRootInit(QlfdidPartName(first)) != 0) return 1;
  for (unsigned long k = 1; k <= n; k++) {
    auto *part = static_cast<struct QlfdidPart *>(gl_fetch(parts, k));
    g_instlist[k] = QlfdidPartInstance(part);
  }
  g_instlist_depth = static_cast<int>(n);
  g_curinst = g_instlist[n];
  return 0;
}

// Appends the value to the interpreter's result without resetting it, so the caller clears the
// result first. Except for logical relations it does not check whether a value was assigned;
// Tlm_BrowInstQueryCmd does that with AtomAssigned before calling.
int Tlm_BrowInstAtomValue(Tcl_Interp *interp, struct Instance *i) {
  const unsigned int k = InstanceKindOf(i);
  char buf[64];
  switch (k) {
    case REAL_INST:
    case REAL_CONSTANT_INST:
    case REAL_ATOM_INST:
    case REL_INST: {
      const char *text = Tlm_UnitValue(i);
      if (text != nullptr) Tcl_AppendResult(interp, text, (char *)nullptr);
      return 0;
    }
    case INTEGER_INST:
    case INTEGER_CONSTANT_INST:
    case INTEGER_ATOM_INST:
      snprintf(buf, sizeof buf, "%ld", static_cast<long>(GetIntegerAtomValue(i)));
      Tcl_AppendResult(interp, buf, (char *)nullptr);
      return 0;
    case BOOLEAN_INST:
    case BOOLEAN_CONSTANT_INST:
    case BOOLEAN_ATOM_INST:
      Tcl_AppendResult(interp, GetBooleanAtomValue(i) ? "TRUE" : "FALSE",
                       (char *)nullptr);
      return 0;
    case SYMBOL_INST:
    case SYMBOL_CONSTANT_INST:
    case SYMBOL_ATOM_INST: {
      Symbol s = GetSymbolAtomValue(i);
      if (s != nullptr) Tcl_AppendResult(interp, s, (char *)nullptr);
      return 0;
    }
    case SET_INST:
    case SET_ATOM_INST: {
      const struct SetInstValue *set = SetAtomList(i);
      // A missing set counts as empty and adds no text. Each member is followed by a blank, the
      // last one too: the integers 1 and 2 give "1 2 ", the strings a and b give "'a' 'b' ".
      const unsigned long n = set != nullptr ? Cardinality(set) : 0;
      std::string text;
      for (unsigned long e = 1; e <= n; e++) {
        if (KindOfSet(set) == integer_set) {
          text += std::to_string(FetchIntMember(set, e)) + " ";
        } else {
          text += std::string("'") + FetchStrMember(set, e) + "' ";
        }
      }
      Tcl_AppendResult(interp, text.c_str(), (char *)nullptr);
      return 0;
    }
    case LREL_INST: {
      const struct LogRelation *lr = GetInstanceLogRelOnly(i);
      const char *text = lr == nullptr        ? "UNDEFINED"
                         : LogRelResidual(lr) ? "TRUE"
                                              : "FALSE";
      Tcl_AppendResult(interp, text, (char *)nullptr);
      return 0;
    }
    case DUMMY_INST:
      return 0;
    default:
      Tlm_Panic(2, "Tlm_BrowInstAtomValue",
                "Unrecognized atom type in Tlm_BrowInstAtomValue\n");
  }
}

// Merges the two instances and then lets PostMergeRefineCliques work on the result, a step that is
// skipped when the merge fails. Returns the surviving instance, or NULL on failure or for a NULL
// argument. References held elsewhere are not updated here; Tlm_BrowMergeCmd saves and restores
// them around the call.
struct Instance *BrowMergeInstances(struct Instance *i1, struct Instance *i2) {
  if (i1 == nullptr || i2 == nullptr) return nullptr;
  struct Instance *merged = MergeInstances(i1, i2);
  if (merged != nullptr) PostMergeRefineCliques(merged);
  return merged;
}

int BrowIsAtomChild(struct Instance *i) {
  if (i == nullptr) return 0;
  const unsigned int k = InstanceKindOf(i);
  return InstKindIsFundamental(k) || k == ERROR_INST;
}

// Real, integer and boolean atoms and the four scalar atom children can be assigned again and
// again. Constants and symbol atoms take a value once, so they count as assignable just while
// AtomAssigned is false. Sets, relations, models and arrays give 0.
int BrowIsAssignable(struct Instance *i) {
  if (i == nullptr) return 0;
  switch (InstanceKindOf(i)) {
    case REAL_INST:
    case INTEGER_INST:
    case BOOLEAN_INST:
    case SYMBOL_INST:
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
      return 1;
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
    case SYMBOL_ATOM_INST:
      return AtomAssigned(i) ? 0 : 1;
    default:
      return 0;
  }
}

int BrowIsFixable(struct Instance *i) {
  const unsigned int k = InstanceKindOf(i);
  return i != nullptr && (k == BOOLEAN_ATOM_INST || k == BOOLEAN_INST);
}

// Sets are turned away before AtomMutable is asked, although they belong to the fundamental and
// atom kinds that the next test lets through.
int BrowIsMutable(struct Instance *i) {
  if (i == nullptr) return 0;
  const unsigned int k = InstanceKindOf(i);
  if (k == SET_INST || k == SET_ATOM_INST) return 0;
  if (!InstKindIsFundamental(k) && !InstKindIsConstant(k) && !InstKindIsAtom(k)) return 0;
  return AtomMutable(i) ? 1 : 0;
}

int BrowIsConstant(struct Instance *i) {
  return i != nullptr && InstKindIsConstant(InstanceKindOf(i));
}

// Gives 1 for an integer, boolean or symbol atom that at least one WHEN refers to. The kind is
// tested first, so WhensCount is asked about these three kinds alone.
int BrowIsWhenVar(struct Instance *i) {
  if (i == nullptr) return 0;
  const unsigned int k = InstanceKindOf(i);
  if (k != INTEGER_ATOM_INST && k != BOOLEAN_ATOM_INST && k != SYMBOL_ATOM_INST) return 0;
  return WhensCount(i) > 0 ? 1 : 0;
}

int BrowIsAtom(struct Instance *i) {
  return i != nullptr && InstKindIsAtom(InstanceKindOf(i));
}

// Returns 0 with the text in *name, or 1 with *name untouched and a message on the error stream.
int BrowKindName(struct Instance *i, std::string *name) {
  const unsigned int k = InstanceKindOf(i);
  for (const KindName &kn : kKinds) {
    if (kn.kind == k) {
      *name = kn.name;
      return 0;
    }
  }
  Tlm_FPrintf(g_error_stream, "Unrecognized instance kind ?maybe simulation?\n");
  Tlm_FFlush(g_error_stream);
  return 1;
}

// The return value tells whether there is nothing to list: 1 for no children or a NULL instance, 0
// otherwise. *n is written in both cases, so a caller that just wants the count may ignore the
// return value.
int BrowNumChildren(struct Instance *i, unsigned long *n) {
  *n = i != nullptr ? NumberChildren(i) : 0;
  return *n == 0 ? 1 : 0;
}

int BrowNumParents(struct Instance *i, unsigned long *n) {
  *n = i != nullptr ? NumberParents(i) : 0;
  return *n == 0 ? 1 : 0;
}

// Climbs through the first parent at each level until it meets a model; other parents of a shared
// instance are not tried. The search starts above i, so a model is never its own answer. A
// relation inside an array climbs past the array to the model that holds it. NULL when no model
// lies above.
struct Instance *BrowNearestModel(struct Instance *i) {
  if (i == nullptr) return nullptr;
  for (struct Instance *p = NumberParents(i) > 0 ? InstanceParent(i, 1) : nullptr;
       p != nullptr; p = NumberParents(p) > 0 ? InstanceParent(p, 1) : nullptr) {
    if (InstanceKindOf(p) == MODEL_INST) return p;
  }
  return nullptr;
}

// Appends the operand names of a relation, logical relation or WHEN as a Tcl list, each written
// relative to the nearest model above i. Any other kind leaves the result as it was.
void BrowWriteOperands(Tcl_Interp *interp, struct Instance *i) {
  const unsigned int k = InstanceKindOf(i);
  if (i == nullptr || (k != REL_INST && k != LREL_INST && k != WHEN_INST)) return;
  gl_list_t ops = InstanceOperands(i);
  struct Instance *ref = BrowNearestModel(i);
  std::string list;
  for (unsigned long n = 1; n <= gl_length(ops); n++) {
    char *name =
        WriteInstanceNameString(static_cast<struct Instance *>(gl_fetch(ops, n)), ref);
    AppendItem(&list, name != nullptr ? name : "");
    // Each name is a separately allocated string owned by this loop; AppendItem has already copied
    // it into the list text.
    free(name);
  }
  // Destroys the list alone; the operands are instances of the tree and stay alive.
  if (ops != nullptr) gl_destroy(ops);
  Tcl_AppendResult(interp, list.c_str(), (char *)nullptr);
}

int Tlm_BrowRootInitCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  // Without an argument the command just forgets the position. The slots keep their old pointers,
  // so code that reads the stack must go by g_instlist_depth and not by whether a slot is NULL.
  if (argc == 1) {
    g_curinst = nullptr;
    g_rootinst = nullptr;
    g_instlist_depth = 0;
    return Answer(interp, "g_instlist initialized\n");
  }
  if (argc != 2) return Tlm_CmdWrongArgs(interp, ": Usage \"rootinit $sim$\"");
  if (Tlm_BrowRootInit(argv[1]) != 0)
    return Tlm_CmdFail(interp, "simulation not found in \"rootinit\"");
  return Answer(interp, "");
}

// Moves one level down, to the child of the current instance that the argument names, and pushes
// it on the stack.
int Tlm_BrowRootCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdWrongArgs(interp, " to root");
  if (g_curinst == nullptr) return Tlm_CmdFail(interp, "Call exp_b $sim$  first!!");
  if (NumberChildren(g_curinst) == 0)
    return Tlm_CmdFail(interp, "At leaves of the Instance Tree");
  const unsigned long c = ChildbyNameChar(g_curinst, argv[1]);
  if (c == 0) return Tlm_CmdFail(interp, "Child not found - check your root");
  // This has to come before g_curinst is changed, so that a refusal leaves the current instance
  // and the stack in agreement. The push below increments the depth first, so at a depth of
  // kMaxDepth it would write past the array. The 39 in the message is a literal and must follow
  // kMaxDepth.
  if (g_instlist_depth >= kMaxDepth)
    return Tlm_CmdFail(interp, "root: the browser stack holds at most 39 levels");
  g_curinst = InstanceChild(g_curinst, c);
  g_instlist[++g_instlist_depth] = g_curinst;
  return Answer(interp, "");
}

// Goes back up to level n of the stack; it never goes deeper. At depth 5, "rootn 2" makes slot 2
// current and sets the depth to 2, "rootn 5" changes nothing and "rootn 6" is refused.
int Tlm_BrowRootNCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdWrongArgs(interp, " to \"rootn\"");
  const long n = strtol(argv[1], nullptr, 10);
  if (n < 1 || n > kMaxDepth) return Tlm_CmdFail(interp, "Invalid args to \"rootn\"");
  if (n < g_instlist_depth) {
    if (g_instlist[n] == nullptr)
      return Tlm_CmdFail(interp, "Instance for this index, is NULL or not found");
    g_instlist_depth = static_cast<int>(n);
    g_curinst = g_instlist[n];
    return Answer(interp, "");
  }
  if (n == g_instlist_depth) return Answer(interp, "");
  return Tlm_CmdFail(interp, "Invalid index to \"rootn\" use \"root\" instead");
}

// Steps back one level: at depth 3 the depth becomes 2 and slot 2 becomes the current instance. At
// the root it answers with a notice and succeeds.
int Tlm_BrowOldInstCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1) return Tlm_CmdWrongArgs(interp, " to oldinst");
  if (g_instlist_depth == 1) return Answer(interp, "Already at root; Cant backup");
  /* the depth is 0 when nothing is browsed: slot 0 is always empty */
  const int top = g_instlist_depth > 0 ? g_instlist_depth : 0;
  g_curinst = g_instlist[top];
  if (g_curinst == nullptr)
    return Tlm_CmdFail(interp, "Current Instance is NULL; not backing up!!");
  g_instlist_depth--;
  if (g_instlist[g_instlist_depth] == nullptr)
    return Tlm_CmdFail(interp, "Something is wrong -- previous inst NULL");
  g_curinst = g_instlist[g_instlist_depth];
  return Answer(interp, "");
}

int Tlm_BrowTransferCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdWrongArgs(interp, " : Usage is \"transfer name\"");
  std::string piece;
  // When the name cannot be followed, the parser returns NULL and leaves in piece the text that
  // the error message reports.
  gl_list_t parts = Tlm_QlfdidParse(argv[1], &piece);
  if (parts == nullptr) {
    return Tlm_CmdFail(interp, "Search instance not found\n", piece.c_str());
  }
  // Checked here as well as in BrowTransfer so that a name that is too long is refused with its
  // own message. The part list belongs to this command and is destroyed on each path that leaves
  // after the parse.
  if (gl_length(parts) > static_cast<unsigned long>(kMaxDepth)) {
    QlfdidPartListDestroy(parts);
    return Tlm_CmdFail(interp, "btransfer: the browser stack holds at most 39 levels");
  }
  const int failed = BrowTransfer(parts);
  QlfdidPartListDestroy(parts);
  return Answer(interp, failed ? "Major Error in BrowTransfer" : "");
}

int Tlm_BrowStatisticsCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1) return Tlm_CmdWrongArgs(interp, " to \"bstatistics\"");
  // An empty stack is an ordinary answer, while a NULL current instance above a filled stack is an
  // error; the second can arise when Tlm_BrowMergeCmd clears g_curinst.
  if (g_instlist_depth == 0) return Answer(interp, "No instances to profile");
  if (g_curinst == nullptr) return Tlm_CmdFail(interp, "Null current instance");
  InstanceStatistics(stdout, g_curinst);
  return Answer(interp, "");
}

int Tlm_BrowInstListCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1) return Tlm_CmdWrongArgs(interp, " to \"instlist\"");
  if (g_instlist_depth == 0) return Answer(interp, "No instances to list");
  // Prints the step from each level to the next, so a depth of 3 gives two lines and the root
  // itself is not printed. A pair that is no longer parent and child has a ChildIndex of 0 and is
  // passed over.
  for (int k = 1; k < g_instlist_depth; k++) {
    struct Instance *parent = g_instlist[k];
    struct Instance *child = g_instlist[k + 1];
    if (parent == nullptr || child == nullptr) continue;
    const unsigned long c = ChildIndex(parent, child);
    if (c == 0) continue;
    Tlm_Printf("%s\n", NamePartText(ChildName(parent, c)).c_str());
  }
  return Answer(interp, "");
}

int Tlm_BrowPrintCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc > 2) return Tlm_CmdFail(interp, "wrong #args to bprint");
  // Prints the instance on top of the stack, not g_curinst. With nothing browsed it prints nothing
  // and still succeeds.
  struct Instance *top = g_instlist_depth > 0 ? g_instlist[g_instlist_depth] : nullptr;
  if (top != nullptr) WriteInstance(stdout, top);
  return Answer(interp, "");
}

// Answers one question about the current instance, or about the search instance when the second
// word begins with "sea". The options are tried in turn and compared by their first letters only,
// so "inst nch" works like "inst nchild". Most answers go into the Tcl result, but the name is
// written to standard output.
int Tlm_BrowInstQueryCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc == 1) {
    return Tlm_CmdFail(interp, "Usage : inst <",
                       "name, type, kind, old, nchild, nparents, child, parent",
                       ", atomchild, isassignable, isfixable, ismutable, isconstant, "
                       "iswhenvar, operands",
                       ", atomvalue> [current,search]");
  }
  struct Instance *i = g_curinst;
  if (argc == 3) i = strncmp(argv[2], "sea", 3) == 0 ? g_search_inst : g_curinst;
  if (i == nullptr) return Tlm_CmdFail(interp, "NULL_INSTANCE");
  const char *opt = argv[1];
  // The count is the number of leading letters that must match. It has to be long enough to tell
  // the options apart: atomchild and atomvalue share "atom" and so need five.
  auto is = [opt](const char *word, size_t n) { return strncmp(opt, word, n) == 0; };
  // Needed because BrowWriteOperands and Tlm_BrowInstAtomValue append to the result instead of
  // replacing it.
  Tcl_ResetResult(interp);
  char buf[64];
  if (is("name", 3)) {
    WriteInstanceName(stdout, i, nullptr);
    Tlm_Printf("\n");
    return TCL_OK;
  }
  if (is("operands", 3)) {
    BrowWriteOperands(interp, i);
    return TCL_OK;
  }
  if (is("type", 3)) return Answer(interp, InstanceType(i));
  if (is("kind", 3)) {
    std::string name;
    if (BrowKindName(i, &name) != 0) return TCL_ERROR;
    return Answer(interp, name.c_str());
  }
  if (is("atomchild", 5)) return Answer(interp, BrowIsAtomChild(i) ? "1" : "0");
  if (is("isassignable", 4)) return Answer(interp, BrowIsAssignable(i) ? "1" : "0");
  if (is("isfixable", 3)) return Answer(interp, BrowIsFixable(i) ? "1" : "0");
  if (is("ismutable", 3)) return Answer(interp, BrowIsMutable(i) ? "1" : "0");
  if (is("isconstant", 3)) return Answer(interp, BrowIsConstant(i) ? "1" : "0");
  if (is("iswhenvar", 3)) return Answer(interp, BrowIsWhenVar(i) ? "1" : "0");
  if (is("atomvalue", 5)) {
    const unsigned int k = InstanceKindOf(i);
    // The dummy is refused here although HasValueText accepts it, since its value text is empty.
    if (!HasValueText(k) || k == DUMMY_INST) {
      return Tlm_CmdFail(interp,
                         "Only atomic instances, constants or relations have the "
                         "notion of value");
    }
    // Must precede the call below, which would otherwise read the value of an atom that has none
    // yet.
    if (ShowsAssignedValue(k) && !AtomAssigned(i)) return Answer(interp, "UNDEFINED");
    Tlm_BrowInstAtomValue(interp, i);
    return TCL_OK;
  }
  if (is("child", 3)) {
    unsigned long n = 0;
    // An instance without children answers "0" rather than an empty list; the parents option does
    // the same.
    if (BrowNumChildren(i, &n) != 0) return Answer(interp, "0");
    std::string list;
    for (unsigned long c = 1; c <= n; c++)
      AppendItem(&list, NamePartText(ChildName(i, c)));
    return Answer(interp, list.c_str());
  }
  if (is("parents", 3)) {
    unsigned long n = 0;
    if (BrowNumParents(i, &n) != 0) return Answer(interp, "0");
    std::string list;
    for (unsigned long p = 1; p <= n; p++) {
      AppendItem(&list, NamePartText(ParentsName(InstanceParent(i, p), i)));
    }
    return Answer(interp, list.c_str());
  }
  if (is("nchild", 3)) {
    unsigned long n = 0;
    // The return value can be ignored, since n is set to 0 when there are no children and "0" is
    // then the right answer.
    BrowNumChildren(i, &n);
    snprintf(buf, sizeof buf, "%lu", n);
    return Answer(interp, buf);
  }
  if (is("nparents", 3)) {
    unsigned long n = 0;
    if (BrowNumParents(i, &n) != 0) return TCL_OK;
    snprintf(buf, sizeof buf, "%lu", n);
    return Answer(interp, buf);
  }
  return Tlm_CmdFail(interp, "unrecognized command to inst");
}

// Merges the search instance into one with the current instance. Atom children and relations are
// refused before anything is recorded or changed. Afterwards just one of the two references is
// kept, the one that stands for the surviving instance.
int Tlm_BrowMergeCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1) return Tlm_CmdWrongArgs(interp, ": Usage \"bmerge\"");
  if (IsAtomChildOrRelation(g_curinst)) {
    return Tlm_CmdFail(interp, "TrelmoIV does not allow\nmerging ",
                       "of \nchildren of Atoms.");
  }
  if (IsAtomChildOrRelation(g_search_inst)) {
    return Tlm_CmdFail(interp, "TrelmoIV does not allow\n merging ",
                       "of \nchildren of Atoms.");
  }
  if (g_curinst == nullptr || g_search_inst == nullptr)
    return Tlm_CmdFail(interp, "Error in merging instances");
  // Kept because restoring the references may change g_curinst. After the merge this pointer may
  // name a dropped node, so it is compared with the result and not followed.
  struct Instance *cur = g_curinst;
  Tlm_RefsSaveNames(nullptr);
  struct Instance *merged = BrowMergeInstances(g_curinst, g_search_inst);
  // Runs before the result is tested, so the references recorded above are found again whether the
  // merge succeeded or not.
  Tlm_RefsRestoreNames();
  if (merged == nullptr) return Tlm_CmdFail(interp, "Error in merging instances");
  if (merged == cur) {
    g_search_inst = nullptr;
  } else {
    g_curinst = nullptr;
  }
  return Answer(interp, "");
}

// Refines the chosen instance, together with its clique, to the named type. A type equal to its
// own, or one it already refines, succeeds without a change; a type on another branch is refused.
// If B refines A, asking for A on an instance of B does nothing, while asking for B on an instance
// of A refines it.
int Tlm_BrowRefineCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3)
    return Tlm_CmdWrongArgs(interp, " : Usage \"brefine\" type ?cur?search?");
  bool bad = false;
  struct Instance *i = Choose(argv[2], &bad);
  if (bad) return Tlm_CmdFail(interp, "Invalid args to brefine");
  if (i == nullptr) return Tlm_CmdFail(interp, "Cannot refine a NULL instance");
  if (IsAtomChildOrRelation(i)) {
    return Tlm_CmdFail(interp,
                       "TrelmoIV does not allow\nrefinement of\nchildren of ATOMs");
  }
  struct TypeDescription *target = Tlm_CmdFindType(argv[1]);
  if (target == nullptr) return Tlm_CmdFail(interp, "Type not found");
  struct TypeDescription *own = InstanceTypeDesc(i);
  if (target == own) return Answer(interp, "");
  const struct TypeDescription *more =
      own != nullptr ? MoreRefined(own, target) : nullptr;
  /* arrays, WHENs and the dummy have no refinements of their own */
  if (more == nullptr || !JoinsCliques(i)) {
    return Tlm_CmdFail(interp, "Types are not conformable\n",
                       "or the Library is inconsistent");
  }
  // The instance is already more refined than the type asked for, and refinement does not go
  // backwards.
  if (more == own) return Answer(interp, "");
  Tlm_RefsSaveNames(i);
  // Goes on with the returned instance, not with i, because refinement may replace the node. The
  // cast is needed because MoreRefined hands back a const pointer.
  struct Instance *r =
      RefineClique(i, const_cast<struct TypeDescription *>(more), nullptr);
  if (r != nullptr) {
    // The clique is a ring, so the walk ends when it comes back to r. The test stands at the end
    // so that a clique of one member is still reinstantiated once.
    struct Instance *member = r;
    do {
      const double start = tm_cpu_seconds();
      ReinstantiateInstance(member);
      if (g_compiler_timing) {
        Tlm_Printf("Reinstantiation CPU time = %g seconds\n", tm_cpu_seconds() - start);
      }
      member = NextCliqueMember(member);
    } while (member != r);
  }
  /* the chosen reference was recorded by name: it now names the refined
   * instance */
  Tlm_RefsRestoreNames();
  return Answer(interp, "");
}

// Puts the current and the search instance into one ARE_ALIKE clique. When their types differ, the
// less refined one is first refined to the other's type, so the two cliques are joined at equal
// types.
int Tlm_BrowMakeAlikeCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 3)
    return Tlm_CmdWrongArgs(interp, " : Usage \"bmakealike\" current search");
  struct Instance *cur = g_curinst;
  struct Instance *sea = g_search_inst;
  if (!JoinsCliques(cur) || !JoinsCliques(sea))
    return Tlm_CmdFail(interp, "Invalid instances in b_makealike");
  struct TypeDescription *tc = InstanceTypeDesc(cur);
  struct TypeDescription *ts = InstanceTypeDesc(sea);
  // Equal types need no refinement, so the cliques are joined directly and no references have to
  // be recorded.
  if (tc == ts) {
    MergeCliques(cur, sea);
    return Answer(interp, "");
  }
  const struct TypeDescription *more = MoreRefined(tc, ts);
  // Related types are not enough: the two instances must also be of the same kind.
  if (more == nullptr || InstanceKindOf(cur) != InstanceKindOf(sea))
    return Tlm_CmdFail(interp, "Instances are unconformable");
  Tlm_RefsSaveNames(nullptr);
  auto *type = const_cast<struct TypeDescription *>(more);
  // The side that already has the more refined type is left alone. The other local pointer is
  // replaced by what RefineClique returns, so that MergeCliques is given the refined node; if
  // refinement returns NULL, the cliques are not joined.
  if (more == tc) {
    sea = RefineClique(sea, type, nullptr);
  } else {
    cur = RefineClique(cur, type, nullptr);
  }
  if (cur != nullptr && sea != nullptr) MergeCliques(cur, sea);
  Tlm_RefsRestoreNames();
  return Answer(interp, "");
}
