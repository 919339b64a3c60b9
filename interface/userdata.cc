/* User data. Records are found by their id text in the table, never by an
 * address a script passes; each command checks its words before it changes
 * the table. */
#include "interface/userdata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "interface/command_util.h"
#include "interface/instrefs.h"
#include "interface/list_items.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "utilities/hashpjw.h"
#include "utilities/print.h"

namespace {

/* Room the pair list of a new snapshot starts with. */
constexpr size_t kPairRoom = 1000;

const char *const kKindNames[] = {"real_info", "probe_info", "inst_info", "list_info"};

/* The table (each bucket's chain with its head at the back, so the newest
 * record is last) and the two counters. */
struct UserDataState {
  std::vector<std::unique_ptr<UserData>> buckets[USERDATA_BUCKETS];
  int created = 0;          /* numbers the ids __userdata_create makes */
  int initialised = 0;      /* __userdata_init empties the table while 0 */
  bool names_saved = false; /* the records hold the names of a tree change */
};
UserDataState g_ud;

std::vector<std::unique_ptr<UserData>> &Bucket(const char *id) {
  return g_ud.buckets[hashpjw(id, USERDATA_BUCKETS)];
}

/* Calls fn on every record, bucket by bucket, each chain from its head. */
template <typename Fn>
void ForRecords(Fn fn) {
  for (auto &bucket : g_ud.buckets) {
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) fn(it->get());
  }
}

void EmptyTable() {
  for (auto &bucket : g_ud.buckets) {
    std::vector<std::unique_ptr<UserData>>().swap(bucket);
  }
}

/* What a record holds is released before the record goes: a list_info
 * list is freed, its elements are not. */
void Release(UserData *r) {
  if (r->kind == list_info && r->list != nullptr) {
    gl_destroy(r->list);
    r->list = nullptr;
  }
}

/* Every record released, the table emptied and the initialisation counter
 * back to 0; the creation counter never goes back. */
void ReleaseAll() {
  ForRecords([](UserData *r) { Release(r); });
  EmptyTable();
  g_ud.initialised = 0;
  g_ud.names_saved = false;
}

bool RealInfoWithPairs(const UserData *r) {
  return r != nullptr && r->kind == real_info && !r->pairs.empty();
}

/* Full names of many instances in one call: each parent's name and the
 * positions of its children are worked out once, so naming every real of a
 * tree costs about the size of the tree, not a search of an array's
 * elements for each one. Valid while the tree does not change. */
class Namer {
 public:
  /* The full name of i ("sim.part[2].x"); empty for NULL or an instance
   * that no simulation holds. */
  const std::string &Name(struct Instance *i) {
    if (i == nullptr) return empty_;
    auto known = names_.find(i);
    if (known != names_.end()) return known->second;
    std::string name;
    if (InstanceKindOf(i) != SIM_INST && NumberParents(i) > 0) {
      struct Instance *parent = InstanceParent(i, 1);
      if (InstanceKindOf(parent) == SIM_INST) {
        const struct InstanceNamePart part = ParentsName(parent, i);
        if (part.t == StrName && part.u.name != nullptr) name = part.u.name;
      } else {
        const std::string &above = Name(parent);
        const unsigned long n = Position(parent, i);
        if (!above.empty() && n > 0) {
          name = above;
          if (!Tlm_RefsAppendStep(&name, ChildName(parent, n))) name.clear();
        }
      }
    }
    return names_.emplace(i, std::move(name)).first->second;
  }

 private:
  /* The 1-based position of child among parent's children, 0 when absent. */
  unsigned long Position(struct Instance *parent, struct Instance *child) {
    /* a short list is scanned; a long one is mapped once */
    if (NumberChildren(parent) <= kScanned) return ChildIndex(parent, child);
    auto &positions = positions_[parent];
    if (positions.empty()) {
      const unsigned long count = NumberChildren(parent);
      positions.reserve(count);
      for (unsigned long n = 1; n <= count; n++) {
        struct Instance *c = InstanceChild(parent, n);
        if (c != nullptr) positions.emplace(c, n);
      }
    }
    auto at = positions.find(child);
    return at != positions.end() ? at->second : 0;
  }

  static constexpr unsigned long kScanned = 32;
  std::string empty_;
  std::unordered_map<struct Instance *, std::string> names_;
  std::unordered_map<struct Instance *,
                     std::unordered_map<struct Instance *, unsigned long>>
      positions_;
};

struct Instance *FindByName(const std::string &name) {
  if (name.empty()) return nullptr;
  return Tlm_QlfdidSearch(name.c_str(), 0) == 0 ? g_search_inst : nullptr;
}

}  // namespace

struct UserData *UserDataCreate(const char *id, enum UserDataKind kind) {
  if (kind < real_info || kind > list_info) {
    Tlm_Panic(2, "UserDataCreate", "Unknown information type in UserDataCreate\n");
  }
  if (id == nullptr || UserDataLookup(id) != nullptr) return nullptr;
  auto r = std::make_unique<UserData>();
  r->id = id;
  r->kind = kind;
  r->instance = nullptr;
  r->list = nullptr;
  UserData *made = r.get();
  Bucket(id).push_back(std::move(r));
  return made;
}

struct UserData *UserDataLookup(const char *id) {
  if (id == nullptr) return nullptr;
  for (auto &r : Bucket(id)) {
    if (r->id == id) return r.get();
  }
  return nullptr;
}

void UserDataRemove(const char *id) {
  if (id == nullptr) return;
  auto &bucket = Bucket(id);
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    if ((*it)->id == id) {
      Release(it->get());
      bucket.erase(it);
      return;
    }
  }
}

void UserDataSaveValuesFunc(struct Instance *i, void *data) {
  auto *pairs = static_cast<std::vector<RealValuePair> *>(data);
  switch (InstanceKindOf(i)) {
    case REAL_ATOM_INST:
    case REAL_INST:
      pairs->push_back({i, AtomAssigned(i) ? RealAtomValue(i) : 0.0});
      return;
    case ERROR_INST:
      Tlm_FPrintf(stderr, "invalid type in switch in UserDataSaveValuesFunc\n");
      return;
    default:
      return;
  }
}

void UserDataSaveValues(struct Instance *root, std::vector<RealValuePair> *pairs) {
  if (root == nullptr || pairs == nullptr) return;
  if (pairs->capacity() < kPairRoom) pairs->reserve(kPairRoom);
  VisitInstanceTreeWithData(root, UserDataSaveValuesFunc, VISIT_PREFIX, 1, pairs);
}

void UserData_RestoreRealInfo(struct UserData *record) {
  if (!RealInfoWithPairs(record)) {
    Tlm_FPrintf(g_error_stream, "Major error in UserData_RestoreRealInfo\n");
    return;
  }
  for (const RealValuePair &p : record->pairs) SetRealAtomValue(p.instance, p.value, 0);
}

void UserData_UpdateRealInfo(struct UserData *record) {
  if (!RealInfoWithPairs(record)) {
    Tlm_FPrintf(g_error_stream, "Major error in UserData_RestoreRealInfo\n");
    return;
  }
  for (RealValuePair &p : record->pairs) {
    p.value = AtomAssigned(p.instance) ? RealAtomValue(p.instance) : 0.0;
  }
}

int Tlm_UserDataInitCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  if (g_ud.initialised == 0) EmptyTable();
  g_ud.initialised++;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_UserDataCreateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFail(interp, "wrong # args : Usage __userdata_create type");
  static const char *const kPrefixes[] = {"real", "prob", "inst", "list"};
  int kind = -1;
  for (int k = 0; k < 4 && kind < 0; k++) {
    if (strncmp(argv[1], kPrefixes[k], 4) == 0) kind = k;
  }
  if (kind < 0) return Tlm_CmdFail(interp, "Unknown user_data type given");
  /* an id a save has taken is passed over, so the new record is always in
   * the table */
  std::string id;
  do {
    id = std::string(argv[1]) + std::to_string(g_ud.created++);
  } while (UserDataLookup(id.c_str()) != nullptr);
  UserDataCreate(id.c_str(), static_cast<enum UserDataKind>(kind));
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, id.c_str(), (char *)nullptr);
  return TCL_OK;
}

int Tlm_UserDataDestroyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc < 2 || argc > 3)
    return Tlm_CmdFail(interp, "wrong # args : Usage __userdata_destroy ?one?all? <id>");
  if (strcmp(argv[1], "all") == 0) {
    ReleaseAll();
    Tcl_ResetResult(interp);
    return TCL_OK;
  }
  if (strcmp(argv[1], "one") != 0 || argc != 3)
    return Tlm_CmdFail(interp, "incorrect args to __userdata_destroy");
  UserDataRemove(argv[2]);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_UserDataSaveCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3) return Tlm_CmdFail(interp, "__userdata_save from to");
  struct Instance *ref = nullptr;
  if (strncmp(argv[1], "cur", 3) == 0) {
    ref = g_curinst;
  } else if (strncmp(argv[1], "sea", 3) == 0) {
    ref = g_search_inst;
  } else {
    const UserData *holder = UserDataLookup(argv[1]);
    if (holder == nullptr || holder->kind != inst_info)
      return Tlm_CmdFail(interp, "Error with the reference instance");
    ref = holder->instance;
  }
  if (ref == nullptr) return Tlm_CmdFail(interp, "reference instance is NULL");
  UserData *to = UserDataLookup(argv[2]);
  if (to != nullptr && to->kind != real_info)
    return Tlm_CmdFail(interp, "Incompatible types with Saving Values");
  if (to == nullptr) {
    to = UserDataCreate(argv[2], real_info);
    UserDataSaveValues(ref, &to->pairs);
  } else {
    UserData_UpdateRealInfo(to);
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_UserDataRestoreCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "wrong # args : Usage __userdata_restore id");
  UserData *r = UserDataLookup(argv[1]);
  if (r == nullptr) return Tlm_CmdFail(interp, "user_data requested does not exist");
  if (!RealInfoWithPairs(r)) return Tlm_CmdFail(interp, "cannot restore non real_info");
  UserData_RestoreRealInfo(r);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_UserDataQueryCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3)
    return Tlm_CmdFail(interp, "wrong # args : __userdata_query ?type?exists? id");
  const UserData *r = UserDataLookup(argv[2]);
  const char *answer = nullptr;
  if (strncmp(argv[1], "type", 4) == 0) {
    answer = r != nullptr ? kKindNames[r->kind] : "error_info";
  } else if (strncmp(argv[1], "exis", 4) == 0) {
    answer = r != nullptr ? "1" : "0";
  } else {
    return Tlm_CmdFail(interp, "Invalid args to __userdata_query");
  }
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, answer, (char *)nullptr);
  return TCL_OK;
}

int Tlm_UserDataPrintCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  std::string out = "{";
  ForRecords([&](const UserData *r) {
    const std::string item = " " + r->id + " " + kKindNames[r->kind];
    Tlm_ListAppendBraced(&out, item.c_str());
    out += ' ';
  });
  out += "}";
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, out.c_str(), (char *)nullptr);
  return TCL_OK;
}

void UserData_ForgetTree(bool (*in_tree)(struct Instance *i, void *data), void *data) {
  ForRecords([&](UserData *r) {
    if (r->kind == inst_info && r->instance != nullptr && in_tree(r->instance, data)) {
      r->instance = nullptr;
    }
    if (r->kind != real_info) return;
    std::vector<RealValuePair> kept;
    kept.reserve(r->pairs.size());
    for (const RealValuePair &p : r->pairs) {
      if (!in_tree(p.instance, data)) kept.push_back(p);
    }
    r->pairs.swap(kept);
  });
}

void UserData_SaveNames(void) {
  Namer namer;
  ForRecords([&](UserData *r) {
    r->names.clear();
    if (r->kind == inst_info) r->names.push_back(namer.Name(r->instance));
    if (r->kind != real_info) return;
    r->names.reserve(r->pairs.size());
    for (const RealValuePair &p : r->pairs) r->names.push_back(namer.Name(p.instance));
  });
  g_ud.names_saved = true;
}

void UserData_FindAgain(void) {
  if (!g_ud.names_saved) return;
  ForRecords([](UserData *r) {
    /* a record made since the save has no names: it keeps what it holds */
    const bool named =
        r->kind == inst_info ? r->names.size() == 1 : r->names.size() == r->pairs.size();
    if (r->kind == inst_info && named) r->instance = FindByName(r->names[0]);
    if (r->kind == real_info && named) {
      std::vector<RealValuePair> kept;
      kept.reserve(r->pairs.size());
      for (size_t k = 0; k < r->pairs.size(); k++) {
        struct Instance *i = FindByName(r->names[k]);
        if (i != nullptr) kept.push_back({i, r->pairs[k].value});
      }
      r->pairs.swap(kept);
    }
    std::vector<std::string>().swap(r->names);
  });
  g_ud.names_saved = false;
}

void UserData_DestroyAll(void) {
  ReleaseAll();
  g_ud.created = 0;
}
