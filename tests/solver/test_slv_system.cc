// The solver system and its lists: the setters, getters, counts and
// counters of the twelve record kinds with their texts, the hand-over of
// buffers, the block information, the simple fields, serial numbers, and
// the list operations of the clients over records of a real model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "compiler/instance_value.h"
#include "solver/slv_system.h"
#include "system_helpers.h"

namespace {

using tlm_test::CaptureMessages;

// A list array of n distinct dummy records (never dereferenced by the list
// operations under test), NULL-terminated; malloc'ed, for the system.
void **Array(int32_t n) {
  // calloc zeroes the extra slot, so the array of n entries ends in NULL without a separate store:
  // Array(2) allocates three slots and leaves the third as terminator.
  auto **a = static_cast<void **>(calloc(static_cast<size_t>(n) + 1, sizeof(void *)));
  // Each entry points at its own slot. That makes the records distinct and non-null without
  // allocating any, and leaves a single block to free.
  for (int32_t i = 0; i < n; ++i) a[i] = &a[i];
  return a;
}

// One row describes one record kind: the exact texts its functions print and type-erased calls to
// them. Untyped arrays and std::function let a single test body run over kinds whose records have
// different C types.
struct Kind {
  const char *word;
  const char *solver_first; /* the solver setter's text without a master list */
  bool stored;              /* it stores the list all the same */
  // The texts the two getters print when no list is set. An empty string means the getter stays
  // silent, as the master getters of unattached and disunatt do.
  const char *solver_absent;
  const char *master_absent;
  std::function<void(slv_system_t, void **, int32_t)> set_master, set_solver;
  std::function<void **(slv_system_t)> get_solver, get_master;
  std::function<int32_t(slv_system_t)> num_solver, num_master;
  std::function<int32_t(slv_system_t, const struct slv_filter *)> count_solver,
      count_master;
};

// L is the name used in the list setters and getters, W the one in the num and count functions,
// and T the record type. The eight lambdas come out in the order of the function members of Kind.
// Neighbours such as get_solver and get_master have the same type, so a swap here would compile
// and only show up as failing expectations.
#define KIND_CALLS(L, W, T)                                              \
  [](slv_system_t s, void **l, int32_t n) {                              \
    slv_set_master_##L##_list(s, reinterpret_cast<T **>(l), n);          \
  },                                                                     \
      [](slv_system_t s, void **l, int32_t n) {                          \
        slv_set_solvers_##L##_list(s, reinterpret_cast<T **>(l), n);     \
      },                                                                 \
      [](slv_system_t s) {                                               \
        return reinterpret_cast<void **>(slv_get_solvers_##L##_list(s)); \
      },                                                                 \
      [](slv_system_t s) {                                               \
        return reinterpret_cast<void **>(slv_get_master_##L##_list(s));  \
      },                                                                 \
      [](slv_system_t s) { return slv_get_num_solvers_##W(s); },         \
      [](slv_system_t s) { return slv_get_num_master_##W(s); },          \
      [](slv_system_t s, const struct slv_filter *f) {                   \
        return slv_count_solvers_##W(s, f);                              \
      },                                                                 \
      [](slv_system_t s, const struct slv_filter *f) {                   \
        return slv_count_master_##W(s, f);                               \
      }

// The table is a function-local static, built on the first call and then shared by reference. The
// third value of a row decides which branch of the ownership rules the test follows: it is true
// for pars, unattached and disunatt, and false for the other nine.
const std::vector<Kind> &Kinds() {
  static const std::vector<Kind> kinds = {
      {"vars", "slv_set_solvers_var_list called before slv_set_master_var_list\n", false,
       "slv_get_solvers_var_list returning NULL?\n",
       "slv_get_master_var_list returning NULL?\n", KIND_CALLS(var, vars, slv_var_t)},
      {"dvars", "slv_set_solvers_dvar_list called before slv_set_master_dvar_list\n",
       false, "dvar_list is NULL\n", "dvar_list is NULL\n",
       KIND_CALLS(dvar, dvars, slv_dis_t)},
      {"rels", "slv_set_solvers_rel_list called before slv_set_master_rel_list\n", false,
       "slv_get_solvers_rel_list returning NULL?\n",
       "slv_get_master_rel_list returning NULL?\n", KIND_CALLS(rel, rels, slv_rel_t)},
      {"objs", "", false, "slv_get_solvers_obj_list returning NULL?\n",
       "slv_get_master_obj_list returning NULL?\n", KIND_CALLS(obj, objs, slv_rel_t)},
      {"condrels",
       "slv_set_solvers_condrel_list called before slv_set_master_condrel_list\n", false,
       "condrel_list is NULL?\n", "condrel_list is NULL\n",
       KIND_CALLS(condrel, condrels, slv_rel_t)},
      {"logrels",
       "slv_set_solvers_logrel_list called before slv_set_master_logrel_list\n", false,
       "logrel_list is NULL\n", "logrel_list is NULL\n",
       KIND_CALLS(logrel, logrels, slv_logrel_t)},
      {"condlogrels", "", false, "logrel_list is NULL\n", "logrel_list is NULL\n",
       KIND_CALLS(condlogrel, condlogrels, slv_logrel_t)},
      {"whens", "slv_set_solvers_when_list called before slv_set_master_when_list\n",
       false, "when_list is NULL\n", "when_list is NULL\n",
       KIND_CALLS(when, whens, slv_when_t)},
      {"bnds", "slv_set_solvers_bnd_list called before slv_set_master_bnd_list\n", false,
       "bnd_list is NULL\n", "bnd_list is NULL\n", KIND_CALLS(bnd, bnds, slv_bnd_t)},
      {"pars", "slv_set_solvers_par_list called before slv_set_master_par_list\n", true,
       "slv_get_solvers_par_list returning NULL?\n",
       "slv_get_master_par_list returning NULL?\n", KIND_CALLS(par, pars, slv_var_t)},
      {"unattached",
       "slv_set_solvers_unattached_list called before slv_set_master_unattached_list\n",
       true, "slv_get_solvers_unattached_list returning NULL?\n", "",
       KIND_CALLS(unattached, unattached, slv_var_t)},
      {"disunatt",
       "slv_set_solvers_disunatt_list called before slv_set_master_disunatt_list\n", true,
       "slv_get_solvers_disunatt_list returning NULL?\n", "",
       KIND_CALLS(disunatt, disunatt, slv_dis_t)},
  };
  return kinds;
}

#undef KIND_CALLS

class SystemListsTest : public slv_test::SystemTest {};

// Absent lists warn, the solver setter needs the master list (stored or
// not per kind), null systems and filters are reported by name.
TEST_F(SystemListsTest, TwelveKindsFollowTheListRules) {
  // A fresh system per kind keeps the lists of one row from hiding the absent-list warnings of the
  // next.
  for (const Kind &k : Kinds()) {
    SCOPED_TRACE(k.word);
    slv_system_t sys = slv_create();
    ASSERT_NE(sys, nullptr);
    std::string w = k.word;
    // The start value is a non-null dummy, so the null checks below prove that the getter really
    // returned NULL and that got was not merely left untouched.
    void **got = reinterpret_cast<void **>(1);
    EXPECT_EQ(CaptureMessages([&] { got = k.get_solver(sys); }), k.solver_absent);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(CaptureMessages([&] { got = k.get_master(sys); }), k.master_absent);
    EXPECT_EQ(got, nullptr);

    // The solver setter runs before any master list exists. For pars the array is kept and the
    // getter then returns it silently with a count of 2; for vars it is refused, the getter still
    // warns and the count stays 0.
    void **early = Array(2);
    EXPECT_EQ(CaptureMessages([&] { k.set_solver(sys, early, 2); }), k.solver_first);
    EXPECT_EQ(CaptureMessages([&] { got = k.get_solver(sys); }),
              k.stored ? "" : k.solver_absent);
    EXPECT_EQ(got, k.stored ? early : nullptr);
    EXPECT_EQ(k.num_solver(sys), k.stored ? 2 : 0);
    // A refused array was not taken over, so it is still the test's to free. A stored one must
    // stay alive until the next solver setter call has replaced it, which is why its free comes
    // later.
    if (!k.stored) free(early);

    void **master = Array(3);
    void **solver = Array(3);
    k.set_master(sys, master, 3);
    k.set_solver(sys, solver, 3);  // replaces, never frees: the early one is ours
    if (k.stored) free(early);
    EXPECT_EQ(k.get_master(sys), master);
    EXPECT_EQ(k.get_solver(sys), solver);
    EXPECT_EQ(k.num_master(sys), 3);
    EXPECT_EQ(k.num_solver(sys), 3);
    // A shorter list shows that the count follows the array handed over last, from 3 to 1. After
    // this call master must not be touched again, while master2 and solver are left to the system.
    void **master2 = Array(1);
    k.set_master(sys, master2, 1);  // frees the replaced master array
    EXPECT_EQ(k.num_master(sys), 1);

    // A null system gives 0 from both count getters, and the solver getter runs first because the
    // expected text depends on the order.
    std::string nums = CaptureMessages([&] {
      EXPECT_EQ(k.num_solver(nullptr), 0);
      EXPECT_EQ(k.num_master(nullptr), 0);
    });
    std::string want = "slv_get_num_solvers_" + w + " called with NULL system.\n";
    // The master getter of condlogrels returns 0 without a message, so its line is left out of the
    // expected text.
    if (w != "condlogrels")
      want += "slv_get_num_master_" + w + " called with NULL system.\n";
    EXPECT_EQ(nums, want);

    // The first two calls pass a valid system with a null filter, the third a null system as well.
    // Both situations give 0 and the same text, so the solver line is expected twice around the
    // master line.
    std::string counts = CaptureMessages([&] {
      EXPECT_EQ(k.count_solver(sys, nullptr), 0);
      EXPECT_EQ(k.count_master(sys, nullptr), 0);
      EXPECT_EQ(k.count_solver(nullptr, nullptr), 0);
    });
    want = "slv_count_solvers_" + w + " called with NULL\n";
    // For condrels the master count prints nothing, which leaves the two solver lines next to each
    // other.
    if (w != "condrels") want += "slv_count_master_" + w + " called with NULL\n";
    want += "slv_count_solvers_" + w + " called with NULL\n";
    EXPECT_EQ(counts, want);
    // The lists of the other kinds were never set on this system, so destroying it prints
    // warnings. They are captured and dropped here; the test below compares that text.
    std::string ignored = CaptureMessages([&] { system_destroy(sys); });
  }
}

// Destroying a system whose lists were never set prints the getters'
// warnings: the twelve master getters, then the twelve solver getters.
TEST_F(SystemListsTest, DestroyingAnEmptySystemWarnsForEveryList) {
  slv_system_t sys = slv_create();
  // The system is destroyed directly and not passed to Keep, because the destruction itself has to
  // happen while messages are being captured.
  std::string out = CaptureMessages([&] { system_destroy(sys); });
  EXPECT_EQ(out, slv_test::Expected("unset_lists.expected"));
}

TEST_F(SystemListsTest, SerialNumbersAreConsecutive) {
  slv_system_t a = Keep(slv_create());
  slv_system_t b = Keep(slv_create());
  // Only the difference is checked, since systems created by earlier tests in the same process
  // move the absolute number. The two creations must follow each other directly for the step to be
  // 1.
  EXPECT_EQ(slv_system_id(b), slv_system_id(a) + 1);
}

TEST_F(SystemListsTest, NullSystemsAreReported) {
  // The calls run in the order of the expected lines, one line per call. Getters that return a
  // pointer give NULL and those that return a number give 0, so a caller sees a harmless value
  // besides the message.
  std::string out = CaptureMessages([] {
    EXPECT_EQ(slv_instance(nullptr), nullptr);
    slv_set_instance(nullptr, nullptr);
    EXPECT_EQ(slv_get_solvers_blocks(nullptr), nullptr);
    EXPECT_EQ(slv_get_solvers_log_blocks(nullptr), nullptr);
    slv_set_solvers_blocks(nullptr, 0, nullptr);
    slv_set_solvers_log_blocks(nullptr, 0, nullptr);
    EXPECT_EQ(slv_get_num_models(nullptr), 0);
    slv_set_num_models(nullptr, 1);
    EXPECT_EQ(slv_get_symbol_list(nullptr), nullptr);
    EXPECT_EQ(slv_get_obj_relation(nullptr), nullptr);
    slv_set_obj_relation(nullptr, nullptr);
    EXPECT_EQ(slv_need_consistency(nullptr), 0);
    slv_set_need_consistency(nullptr, 1);
  });
  // The comparison is exact, including the prefixes, which differ: some texts start with ERROR and
  // a space, one has no space after the colon, and the last five have no prefix.
  EXPECT_EQ(out,
            "ERROR: slv_instance called with NULL system\n"
            "ERROR: slv_set_instance called with NULL system\n"
            "ERROR: slv_get_solvers_blocks called with NULL system\n"
            "ERROR: slv_get_solvers_log_blocks called with NULL system\n"
            "ERROR: slv_set_solvers_blocks called with NULL system or bad len.\n"
            "ERROR:slv_set_solvers_log_blocks called with NULL system or bad len\n"
            "ERROR: slv_get_num_models called with NULL system\n"
            "ERROR: slv_set_num_models called with NULL system\n"
            "slv_get_symbol_list called with NULL system.\n"
            "slv_get_obj_relation called with NULL system.\n"
            "slv_set_obj_relation called with NULL system.\n"
            "slv_need_consistency called with NULL system.\n"
            "slv_set_need_consistency called with NULL system.\n");
}

// Regions replace the old ones (freed); bad lengths and data are refused.
TEST_F(SystemListsTest, BlockRegionsAreOwnedByTheSystem) {
  slv_system_t sys = Keep(slv_create());
  // The regions come from calloc because the system releases them with the C allocator when they
  // are replaced. After the second setter call r1 is dangling, and only r2 may be compared.
  auto *r1 = static_cast<mtx_region_t *>(calloc(2, sizeof(mtx_region_t)));
  auto *r2 = static_cast<mtx_region_t *>(calloc(1, sizeof(mtx_region_t)));
  slv_set_solvers_blocks(sys, 2, r1);
  slv_set_solvers_blocks(sys, 1, r2);  // r1 freed
  EXPECT_EQ(slv_get_block_info(sys)->nblocks, 1);
  EXPECT_EQ(slv_get_solvers_blocks(sys)->block, r2);
  std::string out = CaptureMessages([&] {
    // Two checks are told apart here: a length of -1 is refused as a bad length, while a length of
    // 3 without an array passes that check and is refused as bad data.
    slv_set_solvers_blocks(sys, -1, nullptr);
    slv_set_solvers_blocks(sys, 3, nullptr);
    slv_set_solvers_log_blocks(sys, -1, nullptr);
    slv_set_solvers_log_blocks(sys, 3, nullptr);
  });
  EXPECT_EQ(out,
            "ERROR: slv_set_solvers_blocks called with NULL system or bad len.\n"
            "ERROR: slv_set_solvers_blocks called with bad data.\n"
            "ERROR:slv_set_solvers_log_blocks called with NULL system or bad len\n"
            "ERROR: slv_set_solvers_log_blocks called with bad data.\n");
  // The refused calls left the stored region alone, so a failed setter neither clears nor frees
  // what was there.
  EXPECT_EQ(slv_get_block_info(sys)->block, r2);
  // Logical blocks have their own block information, so this hand-over does not replace r2.
  auto *l1 = static_cast<mtx_region_t *>(calloc(1, sizeof(mtx_region_t)));
  slv_set_solvers_log_blocks(sys, 1, l1);
  EXPECT_EQ(slv_get_log_block_info(sys)->block, l1);
}

TEST_F(SystemListsTest, SimpleFieldsAndHaltFlag) {
  slv_system_t sys = Keep(slv_create());
  slv_set_num_models(sys, 4);
  EXPECT_EQ(slv_get_num_models(sys), 4);
  slv_set_need_consistency(sys, 1);
  EXPECT_EQ(slv_need_consistency(sys), 1);
  gl_list_t symbols = gl_create(2);
  dis_symbol_code("a", symbols);
  slv_set_symbol_list(sys, symbols);
  EXPECT_EQ(slv_get_symbol_list(sys), symbols);
  // From here on symbols points at a destroyed list and must not be used. The new empty list
  // belongs to the system.
  slv_set_symbol_list(sys, gl_create(2));  // the old list is destroyed
  EXPECT_EQ(slv_halt_requested(), 0);
  // The flag is a global and not part of a system, so slv_halt_requested takes no argument. It has
  // to be put back to 0 at the end, or later tests in the same process would see a halt request.
  g_slv_halt_flag = 1;
  EXPECT_EQ(slv_halt_requested(), 1);
  g_slv_halt_flag = 0;
}

// A second hand-over of a buffer, space or cache array cannot happen in a
// consistent program: the panic tagged with the setter's name.
TEST_F(SystemListsTest, SecondHandOverPanics) {
  struct Case {
    const char *name;
    void (*twice)(slv_system_t);
  };
  // The buffers are null and the lengths 0, so no memory has to be prepared. The lambdas capture
  // nothing, which lets them convert to the plain function pointer in Case.
  const Case cases[] = {
      {"slv_set_var_buf", [](slv_system_t s) { slv_set_var_buf(s, nullptr); }},
      {"slv_set_dvar_buf", [](slv_system_t s) { slv_set_dvar_buf(s, nullptr, 0); }},
      {"slv_set_rel_buf", [](slv_system_t s) { slv_set_rel_buf(s, nullptr, 0); }},
      {"slv_set_when_buf", [](slv_system_t s) { slv_set_when_buf(s, nullptr, 0); }},
      {"slv_set_bnd_buf", [](slv_system_t s) { slv_set_bnd_buf(s, nullptr, 0); }},
      {"slv_set_incidence", [](slv_system_t s) { slv_set_incidence(s, nullptr); }},
      {"slv_set_varincidence", [](slv_system_t s) { slv_set_varincidence(s, nullptr); }},
      {"slv_set_logincidence", [](slv_system_t s) { slv_set_logincidence(s, nullptr); }},
      {"slv_set_extrel_list", [](slv_system_t s) { slv_set_extrel_list(s, nullptr, 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The panic ends the process, so the two calls run in a death test's child process while the
    // parent checks exit code 2 and the message on stderr. The name in the pattern ties the panic
    // to the setter that was called twice.
    EXPECT_EXIT(
        {
          slv_system_t sys = slv_create();
          c.twice(sys);
          c.twice(sys);
        },
        ::testing::ExitedWithCode(2),
        std::string("TRELMO PANIC!!  in function \"") + c.name);
  }
}

// The values are chosen around the bounds: a sits exactly on its lower bound 0, b is midway in 0
// to 10 but has a tiny nominal, c is above its upper bound with 11, and d is below its lower bound
// with -1. The atom u has a nominal of 3.0 and no value, and only o1 stays included.
const char kVarsModel[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "ATOM undefaulted REFINES real;\n"
    "    nominal IS_A real;\n"
    "    nominal := 3.0;\n"
    "END undefaulted;\n"
    "MODEL near;\n"
    "    a, b, c, d IS_A solver_var;\n"
    "    u IS_A undefaulted;\n"
    "    o1: MINIMIZE a;\n"
    "    o2: MINIMIZE b;\n"
    "METHODS\n"
    "    METHOD values;\n"
    "        a := 0 {?}; a.lower_bound := 0 {?}; a.upper_bound := 10 {?};\n"
    "        b := 5 {?}; b.lower_bound := 0 {?}; b.upper_bound := 10 {?};\n"
    "        b.nominal := 0.001 {?};\n"
    "        c := 11 {?}; c.lower_bound := 0 {?}; c.upper_bound := 10 {?};\n"
    "        d := -1 {?}; d.lower_bound := 0 {?}; d.upper_bound := 0 {?};\n"
    "        o2.included := FALSE;\n"
    "    END values;\n"
    "END near;\n";

// The system is put together by hand from four variables of the simulated model, not by a full
// build. List positions are therefore known in advance: 0 to 3 stand for a, b, c and d in the
// master and the solver list alike.
class ListOperationsTest : public slv_test::SystemTest {
 public:
  void SetUp() override {
    SystemTest::SetUp();
    Load(kVarsModel);
    root_ = Simulate("near", "values");
    ASSERT_NE(root_, nullptr);
    ASSERT_EQ(set_solver_types(), 0);
    ASSERT_EQ(set_boolean_types(), 0);
    rel_refresh_symbols();
    sys_ = Keep(slv_create());
    const char *names[] = {"a", "b", "c", "d"};
    // Five slots for four variables: the zeroed last one terminates the list.
    auto **list = static_cast<slv_var_t **>(calloc(5, sizeof(slv_var_t *)));
    for (int i = 0; i < 4; ++i) {
      vars_[i] = slv_var_t{
          At(root_, names[i]), nullptr, 0, i, i, VAR_ACTIVE | VAR_SVAR | VAR_INCIDENT};
      list[i] = &vars_[i];
    }
    slv_set_master_var_list(sys_, list, 4);
    // The solver list needs an array of its own although it holds the same pointers, because each
    // array is handed over to the system. It also has to follow the master list, without which the
    // setter for variables refuses it.
    auto **solver = static_cast<slv_var_t **>(calloc(5, sizeof(slv_var_t *)));
    for (int i = 0; i < 4; ++i) solver[i] = list[i];
    slv_set_solvers_var_list(sys_, solver, 4);
  }

  Instance *root_ = nullptr;
  slv_system_t sys_ = nullptr;
  // The records live in the fixture; the system receives only arrays of pointers to them, so a
  // test can change a record's flags directly and the system sees it.
  slv_var_t vars_[4];
};

// Entries 0 and 1 are the counts, positions from entry 2, lower bounds
// first; epsilon 0 finds only the variables outside their bounds.
TEST_F(ListOperationsTest, NearBoundsListsLowerThenUpper) {
  struct Case {
    double epsilon;
    std::vector<int32_t> want;
  };
  // With epsilon 0 the result is one lower and one upper entry: d at position 3, then c at
  // position 2. The variable a, exactly on its bound, is not found until epsilon is 0.5, which
  // gives two lower entries, 0 and 3, before the upper entry 2.
  const Case cases[] = {
      {0.0, {1, 1, 3, 2}},
      {0.5, {2, 1, 0, 3, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.epsilon);
    int32_t *list = nullptr;
    int32_t n = slv_find_near_bounds(sys_, c.epsilon, &list);
    ASSERT_NE(list, nullptr);
    // The return value counts positions only, without the two leading counts: four entries give 2,
    // five give 3.
    EXPECT_EQ(n, static_cast<int32_t>(c.want.size()) - 2);
    EXPECT_EQ(std::vector<int32_t>(list, list + c.want.size()), c.want);
    free(list);
  }
  // a fixed variable is not considered
  var_set_flagbit(&vars_[3], VAR_FIXED, 1);
  // With d fixed only c is left, so the lower count drops to 0 and the upper count stays 1. Each
  // call allocates a new array, which the caller frees.
  int32_t *list = nullptr;
  EXPECT_EQ(slv_find_near_bounds(sys_, 0.0, &list), 1);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(list[0], 0);
  free(list);
}

TEST_F(ListOperationsTest, FarFromNominals) {
  int32_t *list = nullptr;
  // |v - nominal| / nominal: a 1, b 4999, c 10, d 2
  int32_t n = slv_find_far_from_nominals(sys_, 5.0, &list);
  // Only b and c exceed 5. The small nominal of b is what puts it there: (5 - 0.001) / 0.001 is
  // 4999. Unlike the near-bounds list, this array has no leading counts, so positions start at
  // entry 0.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 2);
  free(list);
}

TEST_F(ListOperationsTest, UnassignedVariablesTakeTheirNominal) {
  slv_var_t v{At(root_, "u"), nullptr, 0, 0, 0, 0};
  // The precondition matters: if the atom already had a value, the expected 3.0 below would say
  // nothing about the defaulting.
  ASSERT_EQ(AtomAssigned(At(root_, "u")), 0);
  slv_system_t sys = Keep(slv_create());
  auto **list = static_cast<slv_var_t **>(calloc(2, sizeof(slv_var_t *)));
  list[0] = &v;
  slv_set_master_var_list(sys, list, 1);
  auto **solver = static_cast<slv_var_t **>(calloc(2, sizeof(slv_var_t *)));
  solver[0] = &v;
  slv_set_solvers_var_list(sys, solver, 1);
  slv_default_unassigned_vars(sys);
  EXPECT_EQ(var_value(&v), 3.0);
  // assigned variables keep their value
  slv_default_unassigned_vars(sys_);
  EXPECT_EQ(var_value(&vars_[2]), 11.0);
}

TEST_F(ListOperationsTest, IncludedObjectivesAndTheCurrentOne) {
  int32_t *list = nullptr;
  // No objective lists are set yet. The function reports 0 without the getters' warnings and still
  // allocates an array, holding just the terminator -1, that must be freed.
  EXPECT_EQ(CaptureMessages([&] { EXPECT_EQ(slv_list_included_objs(sys_, &list), 0); }),
            "");
  EXPECT_EQ(list[0], -1);
  free(list);
  EXPECT_EQ(slv_current_obj_index(sys_), -1);

  slv_rel_t objs[2];
  rel_create(At(root_, "o1"), &objs[0]);
  rel_create(At(root_, "o2"), &objs[1]);
  rel_included(&objs[1]);
  auto **master = static_cast<slv_rel_t **>(calloc(3, sizeof(slv_rel_t *)));
  auto **solver = static_cast<slv_rel_t **>(calloc(3, sizeof(slv_rel_t *)));
  // The solver list holds the two objectives in the opposite order of the master list, so that an
  // index shows which list it refers to. With equal orders a mix-up would go unnoticed.
  master[0] = solver[1] = &objs[0];
  master[1] = solver[0] = &objs[1];
  slv_set_master_obj_list(sys_, master, 2);
  slv_set_solvers_obj_list(sys_, solver, 2);
  EXPECT_EQ(slv_list_included_objs(sys_, &list), 1);
  // Only o1 is included. It is entry 0 of the master list but entry 1 of the solver list, so the
  // expected 1 proves that solver positions are returned.
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], -1);
  free(list);
  slv_set_obj_relation(sys_, &objs[0]);
  // The current objective is again located in the solver list: objs[0] gives 1 there, where the
  // master list would give 0.
  EXPECT_EQ(slv_current_obj_index(sys_), 1);
}

}  // namespace
