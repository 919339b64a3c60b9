// Loading model files again and again: an unchanged file, or two in turn,
// leaves the heap and the resident size flat (what an equivalent definition
// brings is freed); a changed file and string modules add only the module
// records the front end keeps.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <string>

#include "compiler/modeldef.h"
#include "front_end_helpers.h"
#include "parser_helpers.h"
#include "tests/support/heap.h"

using namespace parser_test;

namespace {

const std::string kModels = TLM_PARSER_MODELS;

using tlm_test::HeapInUse;

// Resident size in bytes.
long Resident() {
  long pages = 0, resident = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

// What the heap and the resident size may drift by over 180 loads without
// anything being kept: the allocator's own bookkeeping and the element pools
// settling. One kept type description per load would be far more.
constexpr long kHeapNoise = 4096;
constexpr long kResidentNoise = 256 * 1024;

// The resident size is compared in plain builds only: the address
// sanitizer keeps freed blocks in quarantine (its byte count above is what
// it checks).
void ExpectResidentFlat(long growth) {
#if defined(__SANITIZE_ADDRESS__)
  (void)growth;
#else
  EXPECT_LE(growth, kResidentNoise);
#endif
}

class RepeatedLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tlm_test::SetModelSearchPath(kModels); }
  void SetUp() override { SetParseRelations(1); }
  void TearDown() override {
    EXPECT_EQ(Tlm_CurrentModule(), nullptr);
    Capture(ResetTypeLibrary);
  }
  // Loads the file and checks that it parsed.
  static void Load(const std::string &path) {
    Parsed p = ParseFile(path);
    ASSERT_EQ(p.result, 0) << path << "\n" << p.messages;
  }
};

// A small library of its own: units, atoms, a MODEL with NOTES and METHODS.
const char *kSmall =
    "UNITS\n    cm = {meter/100};\nEND UNITS;\n"
    "ATOM width REFINES real DIMENSION L DEFAULT 1 {cm};\nEND width;\n"
    "MODEL box;\n    w, h IS_A width;\n    r: w = 2 * h;\n"
    "NOTES\n    'description' SELF {A box.}\nEND NOTES;\n"
    "METHODS\nMETHOD reset;\n    w := 1 {cm};\nEND reset;\nEND box;\n";

TEST_F(RepeatedLoad, SameFileTwoHundredTimesStaysFlat) {
  const std::string base = kModels + "/base.tlm";
  for (int i = 0; i < 19; i++) Load(base);
  Parsed again = ParseFile(base);
  EXPECT_NE(again.messages.find("Keeping equivalent length"), std::string::npos)
      << again.messages;
  long heap = HeapInUse();
  long resident = Resident();
  for (int i = 20; i < 200; i++) Load(base);
  long heap_growth = HeapInUse() - heap;
  long resident_growth = Resident() - resident;
  Tlm_Printf("same file, loads 21 to 200: heap %+ld bytes, resident %+ld bytes\n",
             heap_growth, resident_growth);
  EXPECT_LE(heap_growth, kHeapNoise);
  ExpectResidentFlat(resident_growth);
  int status = 0;
  Module *m = Tlm_OpenModule(base.c_str(), &status);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(status, MOD_REOPENED);
  EXPECT_EQ(Tlm_ModuleTimesOpened(m), 201UL);
  CloseAllModules();
}

TEST_F(RepeatedLoad, TwoFilesInTurnStayFlat) {
  front_end_test::TempDir dir;
  const std::string small = dir.Write("small.tlm", kSmall, 1700000000);
  const std::string base = kModels + "/base.tlm";
  for (int i = 0; i < 20; i++) {
    Load(small);
    Load(base);
  }
  long heap = HeapInUse();
  long resident = Resident();
  for (int i = 20; i < 200; i++) {
    Load(small);
    Load(base);
  }
  long heap_growth = HeapInUse() - heap;
  long resident_growth = Resident() - resident;
  Tlm_Printf("two files, loads 21 to 200 of each: heap %+ld bytes, resident %+ld bytes\n",
             heap_growth, resident_growth);
  EXPECT_LE(heap_growth, kHeapNoise);
  ExpectResidentFlat(resident_growth);
}

// An ADD NOTES block commits its notes again each time the file is read;
// that is the one record an unchanged file adds per load.
TEST_F(RepeatedLoad, AddNotesCommitsOneNotePerLoad) {
  front_end_test::TempDir dir;
  const std::string extra = dir.Write(
      "extra.tlm",
      std::string(kSmall) + "ADD NOTES IN box;\n    'author' SELF {me}\nEND NOTES;\n",
      1700000000);
  auto count = [] {
    gl_list_t notes = GetNotes(GetNotesLoadedLibrariesId(), AddSymbol("box"),
                               AddSymbol("author"), nd_wild, nd_wild, 0);
    unsigned long n = notes != nullptr ? gl_length(notes) : 0;
    if (notes != nullptr) gl_destroy(notes);
    return n;
  };
  for (int i = 0; i < 20; i++) Load(extra);
  unsigned long after_warm_up = count();
  EXPECT_GT(after_warm_up, 0UL);
  const int kLoads = 100;
  long heap = HeapInUse();
  for (int i = 0; i < kLoads; i++) Load(extra);
  long per_load = (HeapInUse() - heap) / kLoads;
  Tlm_Printf("unchanged file with ADD NOTES: %ld bytes per load\n", per_load);
  EXPECT_EQ(count(), after_warm_up / 20 * (20 + kLoads));
  EXPECT_LE(per_load, 512);
}

// Each changed version of a file is a new module record that stays; its
// types replace those of the version before, which are freed.
TEST_F(RepeatedLoad, ChangedFileAddsOnlyModuleRecords) {
  front_end_test::TempDir dir;
  const std::string small = dir.Write("small.tlm", kSmall, 1700000000);
  for (int i = 1; i <= 5; i++) {
    front_end_test::TempDir::SetMtime(small, 1700000000 + i);
    Load(small);
  }
  const int kLoads = 100;
  long heap = HeapInUse();
  for (int i = 1; i <= kLoads; i++) {
    front_end_test::TempDir::SetMtime(small, 1700000100 + i);
    Load(small);
  }
  long per_load = (HeapInUse() - heap) / kLoads;
  Tlm_Printf("changed file: %ld bytes per load\n", per_load);
  // A module record, its two interned names and a list slot.
  EXPECT_LE(per_load, 256);
  int status = 0;
  Module *m = Tlm_OpenModule(small.c_str(), &status);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Tlm_ModuleName(m), std::string("small.tlm<104>"));
  CloseAllModules();
}

// A string module keeps its record and its own copy of the text.
TEST_F(RepeatedLoad, StringModulesAddTheirRecordAndText) {
  const std::string text =
      "ATOM speed REFINES real DIMENSION L/T DEFAULT 3 {meter/second};\nEND speed;\n";
  for (int i = 0; i < 5; i++) ASSERT_EQ(ParseString(text).result, 0);
  const int kLoads = 100;
  long heap = HeapInUse();
  for (int i = 0; i < kLoads; i++) ASSERT_EQ(ParseString(text).result, 0);
  long per_load = (HeapInUse() - heap) / kLoads;
  Tlm_Printf("string module of %lu characters: %ld bytes per load\n",
             static_cast<unsigned long>(text.size()), per_load);
  // The record, the text copy, the two interned names and a list slot.
  EXPECT_LE(per_load, static_cast<long>(text.size()) + 384);
}

}  // namespace
