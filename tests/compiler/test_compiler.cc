// Compiler start-up and shut-down: what start-up leaves (the fundamental
// types only, an empty simulation list, the hooks), the simplify flag,
// start-up again after shut-down in one process with models loaded in
// between, the pools empty after shut-down, and a second start-up refused.
// This program starts and stops the compiler itself.
#include "compiler/compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/expr.h"
#include "compiler/instance_hooks.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/notes.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/setinst.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "tests/support/capture.h"
#include "tests/support/pool_report.h"
#include "utilities/print.h"

namespace {

// Parses text as a string module and closes what the parse left open;
// returns what it printed on the error stream.
std::string Load(const char *text) {
  return tlm_test::Capture([&](FILE *f) {
    FILE *saved = g_error_stream;
    g_error_stream = f;
    int status = 0;
    if (Tlm_OpenStringModule(text, &status, "c") != nullptr) zz_parse();
    while (Tlm_CurrentModule() != nullptr) Tlm_CloseCurrentModule();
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

// Elements in use of the Name, Expr, Set and set-value pools, in that order
// (-1 for a pool that does not exist).
std::vector<long> PoolsInUse() {
  return {
      tlm_test::StderrElementsInUse(name_pool_report),
      tlm_test::StderrElementsInUse(exprs_pool_report),
      tlm_test::StderrElementsInUse(sets_pool_report),
      tlm_test::ElementsInUse(tlm_test::Capture([](FILE *f) { ReportSetManager(f); }))};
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
  Tlm_CompilerDestroy();
  EXPECT_EQ(g_simulation_list, nullptr);
  EXPECT_EQ(g_instance_destroy_hook, nullptr);
  EXPECT_EQ(g_instance_move_hook, nullptr);
  EXPECT_EQ(g_stat_find_type_hook, nullptr);
  EXPECT_EQ(g_module_types_hook, nullptr);
  EXPECT_EQ(g_scan_open_type_hook, nullptr);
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
    EXPECT_EQ(PoolsInUse(), (std::vector<long>{-1, -1, -1, -1}));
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

TEST(CompilerStartUpDeathTest, SecondStartUpEndsThroughThePanicRoutine) {
  ASSERT_EQ(Tlm_CompilerInit(0), 0);
  EXPECT_EXIT(Tlm_CompilerInit(0), ::testing::ExitedWithCode(2),
              "ERROR: gl_init_pool called twice\\.");
  Tlm_CompilerDestroy();
}

}  // namespace
