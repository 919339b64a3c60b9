/* References into instance trees. Membership of a tree is decided by
 * walking parents upward, remembered per call, so the cost follows the
 * number of references held, not the size of the tree. */
#include "interface/instrefs.h"

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/instance_query.h"
#include "compiler/instance_types.h"
#include "compiler/instance_write.h"
#include "interface/browser_children.h"
#include "interface/browser_listings.h"
#include "interface/plot.h"
#include "interface/probe.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "interface/units_dimcheck.h"
#include "interface/units_display.h"
#include "interface/userdata.h"

namespace {

/* Answers "does this instance lie in the tree of sim" for one call. */
class TreeTest {
 public:
  explicit TreeTest(struct Instance *sim) : sim_(sim) {}
  bool In(struct Instance *i) {
    if (i == nullptr) return false;
    if (i == sim_) return true;
    auto known = seen_.find(i);
    if (known != seen_.end()) return known->second;
    seen_[i] = false; /* guards against cycles while the walk is open */
    bool in = false;
    for (unsigned long n = NumberParents(i); n >= 1 && !in; n--) {
      in = In(InstanceParent(i, n));
    }
    seen_[i] = in;
    return in;
  }

 private:
  struct Instance *sim_;
  std::unordered_map<struct Instance *, bool> seen_;
};

/* The membership test handed to the modules that keep references. */
bool InTree(struct Instance *i, void *tree) {
  return static_cast<TreeTest *>(tree)->In(i);
}

/* The full name of an instance; empty for NULL. */
std::string FullName(struct Instance *i) {
  if (i == nullptr) return std::string();
  char *s = WriteInstanceNameString(i, nullptr);
  std::string out = s != nullptr ? s : "";
  free(s);
  return out;
}

/* The name of child as a step below its parent, appended to path; false
 * when parent does not hold child. */
bool AppendStep(std::string *path, struct Instance *parent, struct Instance *child) {
  if (parent == nullptr || child == nullptr || SearchForParent(child, parent) == 0)
    return false;
  return Tlm_RefsAppendStep(path, ParentsName(parent, child));
}

/* Each reference by name: "" for NULL. */
struct SavedNames {
  bool active = false;
  std::string search, search_saved, curinst, rootinst;
  std::vector<std::string> slots; /* slots 1 up to the last filled one */
  int depth = 0;
};
SavedNames g_saved;

/* The instance name resolves to now, NULL when it does not (or is empty). */
struct Instance *Find(const std::string &name) {
  if (name.empty()) return nullptr;
  return Tlm_QlfdidSearch(name.c_str(), 0) == 0 ? g_search_inst : nullptr;
}

void EmptyBrowser() {
  for (struct Instance *&slot : g_instlist) slot = nullptr;
  g_instlist_depth = 0;
  g_curinst = nullptr;
  g_rootinst = nullptr;
}

}  // namespace

Tlm_RefsSolverHookFn g_refs_solver_hook = nullptr;

int Tlm_RefsInTree(struct Instance *inst, struct Instance *sim) {
  if (inst == nullptr || sim == nullptr) return 0;
  TreeTest tree(sim);
  return tree.In(inst) ? 1 : 0;
}

bool Tlm_RefsAppendStep(std::string *path, const struct InstanceNamePart &part) {
  switch (part.t) {
    case IntArrayIndex:
      *path += "[" + std::to_string(part.u.index) + "]";
      return true;
    case StrArrayIndex:
      *path += "['" + std::string(part.u.name) + "']";
      return true;
    case StrName:
      if (part.u.name == nullptr || part.u.name[0] == '\0') return false;
      *path += ".";
      *path += part.u.name;
      return true;
  }
  return false;
}

void Tlm_RefsForgetTree(struct Instance *sim) {
  if (sim == nullptr) return;
  if (g_refs_solver_hook != nullptr) g_refs_solver_hook(TLM_REFS_FORGET_TREE, sim);
  BrowListingsForget(); /* the saved listings may hold instances of the tree */
  TreeTest tree(sim);
  if (tree.In(g_search_inst)) g_search_inst = nullptr;
  if (tree.In(g_search_inst_saved)) g_search_inst_saved = nullptr;
  if (tree.In(g_instlist[1])) {
    EmptyBrowser();
  } else {
    if (tree.In(g_curinst)) g_curinst = nullptr;
    if (tree.In(g_rootinst)) g_rootinst = nullptr;
  }
  Tlm_ProbeForgetTree(InTree, &tree);
  UserData_ForgetTree(InTree, &tree);
}

void Tlm_RefsSaveNames(struct Instance *changed) {
  if (g_refs_solver_hook != nullptr) g_refs_solver_hook(TLM_REFS_SAVE_NAMES, changed);
  BrowListingsForget(); /* the change may free instances the listings hold */
  g_saved = SavedNames();
  g_saved.active = true;
  g_saved.search = FullName(g_search_inst);
  g_saved.search_saved = FullName(g_search_inst_saved);
  g_saved.curinst = FullName(g_curinst);
  g_saved.rootinst = FullName(g_rootinst);
  /* the stack by its path: each slot named as a child of the one below,
   * also the slots above the depth that rootn and oldinst left filled */
  g_saved.depth = g_instlist_depth;
  std::string path;
  for (int k = 1; k < TLM_INSTLIST_SLOTS && g_instlist[k] != nullptr; k++) {
    if (k == 1 || !AppendStep(&path, g_instlist[k - 1], g_instlist[k])) {
      path = FullName(g_instlist[k]);
    }
    g_saved.slots.push_back(path);
    if (k <= g_instlist_depth && g_instlist[k] == g_curinst) g_saved.curinst = path;
    if (k == 1 && g_instlist[k] == g_rootinst) g_saved.rootinst = path;
  }
  UserData_SaveNames();
}

void Tlm_RefsRestoreNames(void) {
  if (!g_saved.active) return;
  g_curinst = Find(g_saved.curinst);
  g_rootinst = Find(g_saved.rootinst);
  int filled = 0;
  for (const std::string &name : g_saved.slots) {
    struct Instance *i = Find(name);
    if (i == nullptr) break;
    g_instlist[++filled] = i;
  }
  for (int k = filled + 1; k < TLM_INSTLIST_SLOTS; k++) g_instlist[k] = nullptr;
  g_instlist_depth = g_saved.depth < filled ? g_saved.depth : filled;
  Tlm_ProbeFindAgain();
  UserData_FindAgain();
  /* the search pair last, since every look-up above moves g_search_inst */
  g_search_inst_saved = Find(g_saved.search_saved);
  g_search_inst = Find(g_saved.search);
  g_saved = SavedNames();
}

void Tlm_CommandStateDestroy(void) {
  if (g_refs_solver_hook != nullptr) g_refs_solver_hook(TLM_REFS_SHUT_DOWN, nullptr);
  g_search_inst = nullptr;
  g_search_inst_saved = nullptr;
  EmptyBrowser();
  Tlm_SetCurrentSim(nullptr);
  g_saved = SavedNames();
  Unit_DestroyDisplayState();
  Unit_SetDimVerify(1);
  g_brow_show_value = 0;
  g_brow_child_limit = 0;
  Tlm_ProbeDestroyAll();
  UserData_DestroyAll();
  BrowListingsDestroy();
  g_plot_format = 0;
}
