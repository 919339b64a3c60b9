// Compiler start-up and shut-down: what start-up leaves (the fundamental
// types only, an empty simulation list, the hooks), the simplify flag,
// start-up again after shut-down in one process with models loaded in
// between, the pools empty after shut-down, and a second start-up refused.
// This program starts and stops the compiler itself.
#include "compiler/compiler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/evaluate.h"
#include "compiler/expr.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_anon.h"
#include "compiler/instance_array.h"
#include "compiler/instance_check.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_hooks.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_save.h"
#include "compiler/instance_write.h"
#include "compiler/library.h"
#include "compiler/logrel_data.h"
#include "compiler/logrel_eval.h"
#include "compiler/logrel_query.h"
#include "compiler/logrel_write.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/notes.h"
#include "compiler/parser.h"
#include "compiler/prototype.h"
#include "compiler/relation_build.h"
#include "compiler/relation_io.h"
#include "compiler/relation_query.h"
#include "compiler/scanner.h"
#include "compiler/setinst.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "tests/support/capture.h"
#include "tests/support/pool_report.h"
#include "utilities/env.h"
#include "utilities/print.h"

namespace {

// Parses text as a string module and closes what the parse left open;
// returns what it printed on the error stream.
std::string Load(const char *text) {
  return tlm_test::Capture([&](FILE *f) {
    FILE *saved = g_error_stream;
    g_error_stream = f;
    Tlm_LoadModelString(text, "c", nullptr, nullptr);
    g_error_stream = saved;
  });
}

// Names of the stored types that came from a module.
std::vector<std::string> LoadedTypes() {
  std::vector<std::string> out;
  gl_list_t all = DefinitionList();
  for (unsigned long i = 1; i <= gl_length(all); i++) {
    const TypeDescription *d = static_cast<TypeDescription *>(gl_fetch(all, i));
    if (GetModule(d) != nullptr) out.push_back(GetName(d));
  }
  gl_destroy(all);
  return out;
}

// Elements in use of the Name, Expr, Set, set-value, array-child and
// pending-entry pools, in that order (-1 for a pool that does not exist).
std::vector<long> PoolsInUse() {
  return {
      tlm_test::StderrElementsInUse(name_pool_report),
      tlm_test::StderrElementsInUse(exprs_pool_report),
      tlm_test::StderrElementsInUse(sets_pool_report),
      tlm_test::ElementsInUse(tlm_test::Capture([](FILE *f) { ReportSetManager(f); })),
      tlm_test::StderrElementsInUse(ReportInstanceNanny),
      tlm_test::ElementsInUse(tlm_test::Capture([](FILE *f) { ReportPendingPool(f); }))};
}

const char *const kModels =
    "DEFINITION relation\nEND relation;\n"
    "ATOM flow REFINES real DEFAULT 1.0;\nEND flow;\n"
    "MODEL tank;\n  f[1..3] IS_A flow;\n  n IS_A integer_constant;\n  n :== 3;\n"
    "  f[1] = f[2] + f[3];\nEND tank;\n";

TEST(CompilerStartUp, LeavesFundamentalTypesAnEmptySimulationListAndTheHooks) {
  ASSERT_EQ(Tlm_CompilerInit(0), 0);
  ASSERT_NE(g_simulation_list, nullptr);
  EXPECT_EQ(gl_length(g_simulation_list), 0u);
  EXPECT_TRUE(LoadedTypes().empty());
  gl_list_t all = DefinitionList();
  gl_list_t fundamentals = FundamentalTypeList();
  EXPECT_EQ(gl_length(all), gl_length(fundamentals));
  EXPECT_GE(gl_length(fundamentals), 9u);
  gl_destroy(all);
  gl_destroy(fundamentals);
  for (const char *name : {"real", "integer", "boolean", "symbol", "set", "real_constant",
                           "integer_constant", "boolean_constant", "symbol_constant"}) {
    EXPECT_NE(FindType(AddSymbol(name)), nullptr) << name;
  }
  EXPECT_EQ(g_instance_destroy_hook, IgnoreInstanceDeleted);
  EXPECT_EQ(g_instance_move_hook, IgnoreInstanceReplaced);
  EXPECT_NE(g_stat_find_type_hook, nullptr);
  EXPECT_NE(g_stat_more_refined_hook, nullptr);
  EXPECT_NE(g_stat_model_arg_count_hook, nullptr);
  EXPECT_EQ(g_module_types_hook, TypesInModule);
  EXPECT_EQ(g_scan_open_type_hook, ParserOpenTypeName);
  EXPECT_EQ(g_prototype_type_name_hook, InstanceType);
  EXPECT_NE(g_prototype_destroy_hook, nullptr);
  EXPECT_NE(g_relation_destroy_hook, nullptr);
  EXPECT_EQ(g_stat_relation_length_hook, RelationLength);
  EXPECT_EQ(g_stat_relation_var_count_hook, RelationVarCount);
  EXPECT_NE(g_relation_description_hook, nullptr);
  EXPECT_EQ(g_relation_vars_hook, RelationVarList);
  EXPECT_EQ(g_save_logrelation_hook, SaveLogRelation);
  EXPECT_EQ(g_eval_satisfied_func, InstanceEvaluateSatisfiedName);
  Tlm_CompilerDestroy();
  EXPECT_EQ(g_simulation_list, nullptr);
  EXPECT_EQ(g_instance_destroy_hook, nullptr);
  EXPECT_EQ(g_instance_move_hook, nullptr);
  EXPECT_EQ(g_stat_find_type_hook, nullptr);
  EXPECT_EQ(g_module_types_hook, nullptr);
  EXPECT_EQ(g_scan_open_type_hook, nullptr);
  EXPECT_EQ(g_prototype_type_name_hook, nullptr);
  EXPECT_EQ(g_prototype_destroy_hook, nullptr);
  EXPECT_EQ(g_relation_destroy_hook, nullptr);
  EXPECT_EQ(g_stat_relation_length_hook, nullptr);
  EXPECT_EQ(g_stat_relation_var_count_hook, nullptr);
  EXPECT_EQ(g_relation_description_hook, nullptr);
  EXPECT_EQ(g_relation_vars_hook, nullptr);
  EXPECT_EQ(g_save_logrelation_hook, nullptr);
  EXPECT_EQ(g_eval_satisfied_func, nullptr);
}

TEST(CompilerStartUp, SimplifyFlagZeroKeepsTheSettingNonzeroSetsOne) {
  struct Case {
    int before;
    int flag;
    int after;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {0, 7, 1}, {1, -2, 1}};
  for (const Case &c : cases) {
    g_simplify_relations = c.before;
    ASSERT_EQ(Tlm_CompilerInit(c.flag), 0);
    EXPECT_EQ(g_simplify_relations, c.after) << c.before << " " << c.flag;
    Tlm_CompilerDestroy();
  }
  g_simplify_relations = 1;
}

TEST(CompilerStartUp, StartsAgainAfterShutDownWithModelsLoadedInBetween) {
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Tlm_CompilerInit(1), 0);
    EXPECT_TRUE(LoadedTypes().empty());
    std::vector<long> at_start = PoolsInUse();
    EXPECT_EQ(Load(kModels), "");
    EXPECT_EQ(LoadedTypes(), (std::vector<std::string>{"flow", "relation", "tank"}));
    // The library's own reset leaves the pools as start-up left them.
    ResetTypeLibrary();
    EXPECT_TRUE(LoadedTypes().empty());
    EXPECT_EQ(PoolsInUse(), at_start);
    // Shut down with the models loaded (and a module of a string).
    EXPECT_EQ(Load(kModels), "");
    Tlm_CompilerDestroy();
    // No pool is left, so none reports an element in use.
    EXPECT_EQ(PoolsInUse(), (std::vector<long>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(tlm_test::Capture([](FILE *f) { ReportSetManager(f); }), "");
  }
}

// The library's reset, as the command that deletes all types runs it: only
// the fundamental types are left, no module and no notes of loaded files,
// and a string module still half read is dropped by the lexer with the rest.
TEST(TypeLibraryReset, LeavesOnlyFundamentalTypesNoModulesAndNoNotes) {
  ASSERT_EQ(Tlm_CompilerInit(0), 0);
  EXPECT_EQ(Load("DEFINITION relation\nEND relation;\n"
                 "MODEL noted;\n  x IS_A real;\n"
                 "NOTES\n  'description' SELF {A model with a note.}\nEND NOTES;\n"
                 "END noted;\n"),
            "");
  gl_list_t notes =
      GetNotes(GetNotesLoadedLibrariesId(), nd_wild, nd_wild, nd_wild, nd_wild, 0);
  ASSERT_NE(notes, nullptr);
  EXPECT_GE(gl_length(notes), 1u);
  gl_destroy(notes);
  int status = 0;
  Module *open = Tlm_OpenStringModule("MODEL half;\n  y IS_A real;\n", &status, "c");
  ASSERT_NE(open, nullptr);
  std::string name = open->name;
  ASSERT_NE(zz_lex(), 0);
  std::string out = tlm_test::Capture([](FILE *f) {
    FILE *saved = g_error_stream;
    g_error_stream = f;
    ResetTypeLibrary();
    g_error_stream = saved;
  });
  EXPECT_EQ(out, "Module " + name + " being destroyed while opened by lexer\n");
  EXPECT_TRUE(LoadedTypes().empty());
  EXPECT_NE(FindType(AddSymbol("integer_constant")), nullptr);
  EXPECT_EQ(Tlm_ModuleList(1), nullptr);
  EXPECT_EQ(Tlm_CurrentModule(), nullptr);
  EXPECT_EQ(ScanBufferDepth(), 0);
  EXPECT_EQ(zz_lex(), 0);
  notes = GetNotes(GetNotesLoadedLibrariesId(), nd_wild, nd_wild, nd_wild, nd_wild, 0);
  ASSERT_NE(notes, nullptr);  // the database is there again, empty
  EXPECT_EQ(gl_length(notes), 0u);
  gl_destroy(notes);
  // The library takes the same definitions again.
  EXPECT_EQ(Load("DEFINITION relation\nEND relation;\nMODEL noted;\nEND noted;\n"), "");
  EXPECT_EQ(LoadedTypes(), (std::vector<std::string>{"noted", "relation"}));
  Tlm_CompilerDestroy();
}

// A model file with a relation, a logical relation and a WHEN, read from
// the model search path.
const char *const kCycleModels =
    "DEFINITION relation\n  included IS_A boolean;\n  included := TRUE;\nEND relation;\n"
    "DEFINITION logic_relation\n  included IS_A boolean;\nEND logic_relation;\n"
    "ATOM solver_var REFINES real;\n  fixed IS_A boolean;\nEND solver_var;\n"
    "MODEL plant;\n  x, y IS_A solver_var;\n  on IS_A boolean;\n"
    "  eq: x = y;\n  logic: on == TRUE;\n"
    "  sw: WHEN (on)\n  CASE TRUE:\n    USE eq;\n  END WHEN;\nEND plant;\n";

// A private folder holding the model file, removed at the end.
class ModelFolder {
 public:
  ModelFolder() {
    char pattern[] = "/tmp/tlm_cycle_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    FILE *f = fopen(File().c_str(), "w");
    if (f == nullptr) return;
    fputs(kCycleModels, f);
    fclose(f);
  }
  ~ModelFolder() {
    remove(File().c_str());
    rmdir(dir_.c_str());
  }
  const std::string &Dir() const { return dir_; }
  std::string File() const { return dir_ + "/plant.tlm"; }

 private:
  std::string dir_;
};

// Reads the module found on the model search path; what it printed on the
// error stream.
std::string LoadFile(const char *name) {
  return tlm_test::Capture([&](FILE *f) {
    FILE *saved = g_error_stream;
    g_error_stream = f;
    Tlm_LoadModelFile(name, 1, nullptr, nullptr);
    g_error_stream = saved;
  });
}

Instance *MakeInstance(const char *type) {
  TypeDescription *d = FindType(AddSymbol(type));
  EXPECT_NE(d, nullptr) << type;
  if (GetBaseType(d) == boolean_type) return CreateBooleanInstance(d);
  if (GetBaseType(d) == model_type) return CreateModelInstance(d);
  return CreateRealInstance(d);
}

void LinkPart(Instance *model, const char *slot, Instance *child) {
  unsigned long pos =
      ChildListPos(GetChildList(InstanceTypeDesc(model)), AddSymbol(slot));
  ASSERT_NE(pos, 0u) << slot;
  LinkToParentByPos(model, child, pos);
}

// The expression of the relation or logical relation statement of that
// label in plant's statement list.
const Expr *PlantStatement(const char *label) {
  const StatementList *sl = GetStatementList(FindType(AddSymbol("plant")));
  Symbol name = AddSymbol(label);
  for (unsigned long k = 1; k <= static_cast<unsigned long>(StatementListLength(sl));
       k++) {
    const Statement *s = GetStatement(sl, k);
    if (StatementType(s) == RELATION && NameIdPtr(RelationStatName(s)) == name)
      return RelationStatExpr(s);
    if (StatementType(s) == LOGIC_RELATION &&
        SimpleNameIdPtr(LogicalRelStatName(s)) == name)
      return LogicalRelStatExpr(s);
  }
  ADD_FAILURE() << "no statement " << label;
  return nullptr;
}

// Elements in use of the pools of relation and logical-relation
// construction, the relation writer and the parameter-pending entries, in
// that order (-1 for a pool that does not exist).
std::vector<long> BuildPoolsInUse() {
  return {tlm_test::StderrElementsInUse(RelInstantiatorPoolReport),
          tlm_test::StderrElementsInUse(LogRelTermPoolReport),
          tlm_test::StderrElementsInUse(RelationIO_report_pool),
          tlm_test::StderrElementsInUse(ppe_report_pool)};
}

// A simulation of plant with every part made, on the simulation list: its
// relation eq and its logical relation logic built from their statements
// over the parts of the root.
void OpenSimulation() {
  Instance *sim = CreateSimulationInstance(FindType(AddSymbol("plant")), AddSymbol("s1"));
  Instance *root = MakeInstance("plant");
  LinkToParentByPos(sim, root, 1);
  gl_append(g_simulation_list, sim);
  Instance *x = MakeInstance("solver_var");
  Instance *y = MakeInstance("solver_var");
  Instance *on = MakeInstance("boolean");
  LinkPart(root, "x", x);
  LinkPart(root, "y", y);
  LinkPart(root, "on", on);
  Instance *eq = CreateRelationInstance(FindRelationType(), e_token);
  LinkPart(root, "eq", eq);
  Instance *logic = CreateLogRelInstance(FindLogRelType());
  LinkPart(root, "logic", logic);
  LinkPart(root, "sw", CreateWhenInstance(FindWhenType()));
  const Expr *eq_ex = PlantStatement("eq");
  const Expr *logic_ex = PlantStatement("logic");
  ASSERT_NE(eq_ex, nullptr);
  ASSERT_NE(logic_ex, nullptr);
  RelErrorCode err = okay;
  FindErrorCode ferr = FIND_FOUND;
  Relation *rel = CreateTokenRelation(root, eq, eq_ex, &err, &ferr);
  ASSERT_NE(rel, nullptr) << static_cast<int>(err) << " " << static_cast<int>(ferr);
  SetInstanceRelation(eq, rel, e_token);
  ASSERT_EQ(RelationVarCount(rel), 2u);
  EXPECT_EQ(RelationVar(rel, 1), x);
  EXPECT_EQ(RelationVar(rel, 2), y);
  EXPECT_EQ(RelationsCount(x), 1u);
  LogRelErrorCode lerr = LogRelErrorCode::okay;
  LogRelation *lr = CreateLogRelation(root, logic, logic_ex, &lerr, &ferr);
  ASSERT_NE(lr, nullptr) << static_cast<int>(lerr) << " " << static_cast<int>(ferr);
  SetInstanceLogRel(logic, lr);
  ASSERT_EQ(LogRelBoolVarCount(lr), 1u);
  EXPECT_EQ(LogRelBoolVar(lr, 1), on);
}

// Three cycles in one process, each shut down with a simulation open (its
// relation and logical relation, built from the model text, among what is
// destroyed before the types and symbols); after each, no pool is left
// with an element in use.
TEST(CompilerCycle, ShutsDownWithASimulationOpenThreeTimes) {
  ModelFolder folder;
  ASSERT_FALSE(folder.Dir().empty());
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Tlm_CompilerInit(0), 0);
    EXPECT_EQ(gl_length(g_simulation_list), 0u);
    EXPECT_TRUE(LoadedTypes().empty());
    EXPECT_EQ(tlm_test::Capture([](FILE *f) { PrintExtFuncLibrary(f); }),
              "tlm_free_all_variables\nthe efficient version of TRELMO III clear\n");
    // the store is new: the search path is set again
    EXPECT_EQ(Tlm_GetEnv("TRELMOLIBRARY"), nullptr);
    ASSERT_EQ(Tlm_SetPathList("TRELMOLIBRARY", folder.Dir().c_str()), 0);
    EXPECT_EQ(LoadFile("plant.tlm"), "");
    EXPECT_EQ(LoadedTypes(), (std::vector<std::string>{"logic_relation", "plant",
                                                       "relation", "solver_var"}));
    OpenSimulation();
    if (::testing::Test::HasFatalFailure()) {
      Tlm_CompilerDestroy();
      return;
    }
    ASSERT_EQ(gl_length(g_simulation_list), 1u);
    Instance *root =
        GetSimulationRoot(static_cast<Instance *>(gl_fetch(g_simulation_list, 1)));
    // the reports run over the open tree
    std::string saved = tlm_test::Capture([&](FILE *f) { SaveInstanceTree(f, root, 0); });
    EXPECT_NE(saved.find("$LOGRELATION 2 {\n\t$COUNT 1;\n\t$LOPCODES 0 :  29 1;\n"
                         "\t$LOPCODES 1 :  9 1;\n\t$BCONSTANTS : 1 ;\n"
                         "\t$BVARIABLES :  3 ;\n}\n\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("$GRAPH 7 {\n\t7 -> 1,2,3,4,5,6;\n}\n"), std::string::npos)
        << saved;
    std::string stats = tlm_test::Capture([&](FILE *f) { InstanceStatistics(f, root); });
    EXPECT_NE(stats.find("Total number of relation terms:    2\n"), std::string::npos)
        << stats;
    // the reports read live pools while the compiler runs
    std::vector<long> open = PoolsInUse();
    EXPECT_GT(open[0], 0);  // the statements' names
    EXPECT_EQ(open[4], 0);  // no array in the tree
    EXPECT_EQ(open[5], 0);  // nothing on the pending list
    // construction left no term behind
    std::vector<long> building = BuildPoolsInUse();
    EXPECT_EQ(building[0], 0);
    EXPECT_EQ(building[1], 0);
    ::testing::internal::CaptureStderr();
    Tlm_CompilerDestroy();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Destroying simulations\n");
    EXPECT_EQ(g_simulation_list, nullptr);
    EXPECT_EQ(PoolsInUse(), (std::vector<long>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(BuildPoolsInUse(), (std::vector<long>{-1, -1, -1, -1}));
  }
}

TEST(CompilerStartUpDeathTest, SecondStartUpEndsThroughThePanicRoutine) {
  ASSERT_EQ(Tlm_CompilerInit(0), 0);
  EXPECT_EXIT(Tlm_CompilerInit(0), ::testing::ExitedWithCode(2),
              "ERROR: gl_init_pool called twice\\.");
  Tlm_CompilerDestroy();
}

}  // namespace
