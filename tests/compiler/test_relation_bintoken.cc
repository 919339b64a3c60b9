// Compiled relation code: C files generated for relations built by hand,
// built with the machine's cc in private directories, loaded and evaluated;
// the failures of each step, the library's life with its shares, the trap
// around a compiled residual, and the pieces of evaluation that use it.
// Linked as the program is, so that generated libraries find the routines
// they call.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_eval.h"
#include "compiler/setinst.h"
#include "compiler/typedesc.h"
#include "tests/compiler/relation_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/streams.h"
#include "tests/support/text.h"
#include "utilities/dynaload.h"
#include "utilities/signals.h"

namespace {

using namespace reltest;

constexpr int kSlots = 12;

// The parts a, b, c, x and relation slots R1 .. R12, which sort before the
// parts, so a model destroys its relations first.
std::string SlotModel() {
  std::string text = "MODEL bt_vars;\n    a, b, c, x IS_A solver_var;\n";
  for (int k = 1; k <= kSlots; ++k) text += "    R" + std::to_string(k) + ": a = b;\n";
  return text + "END bt_vars;\n";
}

// The build the tests configure: cc over the base names, in the directory.
const std::string kBuild =
    "cc -std=gnu17 -shared -fPIC -I'" TLM_BTPROLOG_DIR "' -o bt.so bt.c";

std::vector<std::string> DirectoryEntries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent *e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

std::string Dirname(const std::string &path) { return path.substr(0, path.rfind('/')); }

class BinTokenTest : public RelationTest {
 protected:
  void SetUp() override {
    RelationTest::SetUp();
    const parser_test::Parsed p = parser_test::ParseString(SlotModel());
    ASSERT_EQ(p.result, 0) << p.messages;
    // every build directory goes below a directory of this test's own
    const char *tmp = getenv("TMPDIR");
    if (tmp != nullptr) old_tmpdir_ = tmp;
    had_tmpdir_ = tmp != nullptr;
    std::string pattern = (tmp != nullptr && *tmp) ? tmp : "/tmp";
    pattern += "/tlm_bt_test_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    tmpdir_ = buf.data();
    setenv("TMPDIR", tmpdir_.c_str(), 1);
    Options(kBuild, 0, 0, 1000);
  }

  void TearDown() override {
    for (Instance *m : models_here_) DestroyInstance(m, nullptr);
    models_here_.clear();
    RelationTest::TearDown();
    EXPECT_EQ(DirectoryEntries(tmpdir_), std::vector<std::string>())
        << "a build directory was left behind";
    rmdir(tmpdir_.c_str());
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 0);
  }

  static void Options(const std::string &build, int verbose, int housekeep,
                      unsigned long maxrels) {
    BinTokenSetOptions(strdup("bt.c"), strdup("bt.o"), strdup("bt.so"),
                       strdup(build.c_str()), strdup("rm -f"), maxrels, verbose,
                       housekeep);
  }

  // A new model of type bt_vars: a = 1.5, b = -0.5, c = 2, x = 3, and empty
  // relation instances in its slots.
  Instance *Model() {
    Instance *m = CreateModelInstance(FindType(AddSymbol("bt_vars")));
    const double values[] = {1.5, -0.5, 2.0, 3.0};
    int k = 0;
    for (const char *v : {"a", "b", "c", "x"}) {
      Instance *a = CreateRealInstance(var_type_);
      SetRealAtomValue(a, values[k++], 0);
      LinkToParentByPos(m, a, Slot(m, v));
    }
    for (int s = 1; s <= kSlots; ++s) {
      LinkToParentByPos(m, CreateRelationInstance(rel_type_, e_token),
                        Slot(m, ("R" + std::to_string(s)).c_str()));
    }
    models_here_.push_back(m);
    return m;
  }
  // Gives slot R<k> of m the relation over the named parts.
  static Instance *Put(Instance *m, int k, ExprKind relop, const Side &lhs,
                       const Side &rhs, const std::vector<const char *> &vars) {
    Instance *r = Part(m, ("R" + std::to_string(k)).c_str());
    std::vector<Instance *> v;
    for (const char *name : vars) v.push_back(Part(m, name));
    Give(r, relop, lhs, rhs, v);
    return r;
  }
  static TokenShare &Token(Instance *r) { return Rel(r)->share->s.token; }

  // BinTokenLoad of the stand-in library's entry over the relations, their
  // shares marked as the collection marks them.
  static int LoadStandIn(const std::vector<Instance *> &rels, const char *entry) {
    gl_list_t list = gl_create(rels.size() + 1);
    for (Instance *r : rels) {
      Token(r).btable = INT_MAX;
      gl_append(list, r);
    }
    const int result = BinTokenLoad(list, TLM_BT_STANDIN, entry);
    gl_destroy(list);
    return result;
  }

  // Three relations of x = 3 tied to the stand-in library's rows 1 (traps),
  // 2 (empty) and 3 (x - 2); the result of the load.
  int PutStandInRows(Instance **trap, Instance **empty, Instance **good) {
    Instance *m = Model();
    *trap = Put(m, 1, e_equal, {V(1)}, {I(7)}, {"x"});
    *empty = Put(m, 2, e_equal, {V(1)}, {I(7)}, {"x"});
    *good = Put(m, 3, e_equal, {V(1)}, {I(2)}, {"x"});
    return LoadStandIn({*trap, *empty, *good}, "StandInEntry");
  }

  // The tree under root offers nothing (more) to compile.
  static void ExpectNothingOffered(Instance *root) {
    const tlm_test::Output out =
        tlm_test::CaptureStreams([&] { BinaryTokensCreate(root, 1); });
    EXPECT_EQ(out.err,
              "Tlm-Warning: BinaryTokensCreate found 0 or too many unique relations\n");
  }

  // Destroys a model now (its relations first).
  void DestroyModel(Instance *m) {
    std::erase(models_here_, m);
    DestroyInstance(m, nullptr);
  }

  std::string tmpdir_;

 private:
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
  std::vector<Instance *> models_here_;
};

std::string EntryName(int btable) {
  return "BinTokenArch_" + std::to_string(btable) + "_" + std::to_string(getpid());
}

std::string ReadText(const std::string &path) {
  std::string s;
  tlm_test::ReadWholeFile(path, &s);
  return s;
}

TEST_F(BinTokenTest, ThreeRelationsWithTwoTextsGiveTwoFunctionsAndThreeRows) {
  Instance *m = Model();
  Instance *r1 = Put(m, 1, e_equal, {V(1), V(2), kMinus}, {I(0)}, {"a", "b"});
  Instance *r2 = Put(m, 2, e_equal, {V(1), V(2), kMinus}, {I(0)}, {"c", "x"});
  Instance *r3 = Put(m, 3, e_equal, {V(1), V(2), kTimes}, {R(2.5)}, {"a", "b"});
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  EXPECT_EQ(out.err, "");
  const int bt = Token(r1).btable;
  ASSERT_GE(bt, 1);
  ASSERT_NE(bt, INT_MAX);
  EXPECT_EQ(Token(r2).btable, bt);
  EXPECT_EQ(Token(r3).btable, bt);
  EXPECT_EQ(Token(r1).bindex, 1);
  EXPECT_EQ(Token(r2).bindex, 2);
  EXPECT_EQ(Token(r3).bindex, 3);
  const std::string lib = BinTokenLibraryPath(bt);
  EXPECT_EQ(lib.substr(0, tmpdir_.size() + 1), tmpdir_ + "/");
  EXPECT_EQ(lib.substr(lib.size() - 6), "/bt.so");
  const std::string expected = tlm_test::Fill(
      ReadText(std::string(TLM_TEST_TEXTS) + "/bintoken_three.c.txt"), EntryName(bt));
  EXPECT_EQ(ReadText(Dirname(lib) + "/bt.c"), expected);
  double residual = 0.0;
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r1), &residual), 0);
  EXPECT_DOUBLE_EQ(residual, 2.0);
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r2), &residual), 0);
  EXPECT_DOUBLE_EQ(residual, -1.0);
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r3), &residual), 0);
  EXPECT_DOUBLE_EQ(residual, -3.25);
}

TEST_F(BinTokenTest, VerboseCommentsCountTheUsesAndTheFunctions) {
  Instance *m = Model();
  Instance *r1 = Put(m, 1, e_equal, {V(1), V(2), kMinus}, {I(0)}, {"a", "b"});
  Put(m, 2, e_equal, {V(1), V(2), kMinus}, {I(0)}, {"c", "x"});
  Options(kBuild, 1, 1, 1000);
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  EXPECT_EQ(out.err, "C Functions: 1\n");
  const int bt = Token(r1).btable;
  ASSERT_GE(bt, 1);
  // housekeeping removed the source; the library is all that is left
  EXPECT_EQ(DirectoryEntries(Dirname(BinTokenLibraryPath(bt))),
            std::vector<std::string>{"bt.so"});
}

// Relation names copied into the generated comments cannot end them.
TEST_F(BinTokenTest, ANameHoldingACommentEndStaysInsideTheComment) {
  gl_list_t indices = gl_create(1);
  gl_append(indices, CreateIndexType(nullptr, 0));
  TypeDescription *array_type =
      CreateArrayTypeDesc(nullptr, rel_type_, 0, 1, 0, 0, indices);
  Instance *array = CreateArrayInstance(array_type, 1);
  SetInstValue *keys = CreateEmptySet();
  AppendStringElement(keys, AddSymbol("p*/q"));
  ExpandArray(array, 1, keys, nullptr, nullptr, nullptr);
  DestroySet(keys);
  ASSERT_EQ(NumberChildren(array), 1u);
  Instance *r = InstanceChild(array, 1);
  Give(r, e_equal, {V(1)}, {R(0.5)}, {Atom(4.0)});
  // kept: verbose and no housekeeping, so the source can be read
  Options(kBuild, 1, 0, 1000);
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { BinaryTokensCreate(array, 1); });
  EXPECT_EQ(out.err, "C Functions: 1\n");
  const int bt = Token(r).btable;
  ASSERT_GE(bt, 1);
  ASSERT_NE(bt, INT_MAX);
  const std::string source = ReadText(Dirname(BinTokenLibraryPath(bt)) + "/bt.c");
  EXPECT_NE(source.find(" * ['p* /q']\n */\n"), std::string::npos) << source;
  EXPECT_EQ(source.find("p*/q"), std::string::npos) << source;
  double residual = 0.0;
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r), &residual), 0);
  EXPECT_DOUBLE_EQ(residual, 3.5);
  DestroyInstance(array, nullptr);
  EXPECT_EQ(BinTokenLibraryPath(bt), nullptr);
}

// One table of relations: the compiled residual equals the interpreted one.
TEST_F(BinTokenTest, CompiledResidualsEqualTheInterpretedOnes) {
  struct Case {
    ExprKind relop;
    Side lhs, rhs;
    std::vector<const char *> vars;
  };
  const std::vector<Case> cases = {
      {e_equal,
       {V(1), V(2), kPlus, V(3), kTimes},
       {V(4), I(2), kDivide},
       {"a", "b", "c", "x"}},
      {e_less, {V(1), kUminus, kUminus}, {V(2), R(-1.25), kUminus, kMinus}, {"a", "b"}},
      {e_equal, {V(1), V(2), kPower, V(3), kPower}, {V(4)}, {"c", "a", "x", "b"}},
      {e_equal, {R(-2), V(1), kPower}, {V(1), I(3), kIpower}, {"x"}},
      {e_greatereq,
       {V(1), F(F_LN), V(2), F(F_EXP), kPlus},
       {V(1), F(F_SQRT)},
       {"x", "b"}},
      {e_equal,
       {V(1), F(F_SQR), V(2), F(F_CUBE), kMinus},
       {V(3), F(F_CBRT)},
       {"a", "b", "c"}},
      {e_equal,
       {V(1), F(F_LNM), V(2), F(F_ARCSINH), kTimes},
       {V(2), F(F_ARCTANH)},
       {"a", "b"}},
      {e_equal,
       {V(1), F(F_ARCCOSH), V(2), F(F_HOLD), kDivide},
       {V(3), F(F_ABS)},
       {"x", "a", "b"}},
      {e_equal,
       {V(1), F(F_SIN), V(2), F(F_COS), kTimes, V(3), F(F_TAN), kPlus},
       {Z()},
       {"a", "b", "c"}},
      {e_equal,
       {V(1), F(F_ARCTAN), V(2), F(F_ARCSIN), kMinus, V(2), F(F_ARCCOS), kPlus},
       {V(1), F(F_LOG10)},
       {"x", "b"}},
      {e_equal,
       {V(1), F(F_SINH), V(2), F(F_COSH), kPlus, V(2), F(F_TANH), kMinus},
       {I(-4)},
       {"a", "b"}},
      {e_maximize, {V(1), V(2), kTimes, V(3), kUminus, kMinus}, {}, {"a", "b", "c"}},
  };
  Instance *m = Model();
  // b = -0.5 is inside (-1, 1) for the inverse functions that need it; c = 2
  // is at least 1 for arccosh where x = 3 is used
  std::vector<Instance *> rels;
  int k = 1;
  for (const Case &c : cases) rels.push_back(Put(m, k++, c.relop, c.lhs, c.rhs, c.vars));
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  EXPECT_EQ(out.err, "");
  for (size_t c = 0; c < rels.size(); ++c) {
    SCOPED_TRACE(c);
    double compiled = 0.0, interpreted = 0.0;
    ASSERT_EQ(RelationCalcResidualBinary(Rel(rels[c]), &compiled), 0);
    ASSERT_EQ(RelationCalcResidualPostfix(rels[c], &interpreted), 0);
    EXPECT_DOUBLE_EQ(compiled, interpreted);
  }
  // and at other values
  SetValue(Part(m, "a"), 0.25);
  SetValue(Part(m, "x"), 7.0);
  for (size_t c = 0; c < rels.size(); ++c) {
    SCOPED_TRACE(c);
    double compiled = 0.0, interpreted = 0.0;
    ASSERT_EQ(RelationCalcResidualBinary(Rel(rels[c]), &compiled), 0);
    ASSERT_EQ(RelationCalcResidualPostfix(rels[c], &interpreted), 0);
    EXPECT_DOUBLE_EQ(compiled, interpreted);
  }
}

TEST_F(BinTokenTest, ASecondCompileLoadsAsTheNextEntryFromANewPath) {
  Instance *m1 = Model();
  Instance *r1 = Put(m1, 1, e_equal, {V(1)}, {I(2)}, {"a"});
  tlm_test::CaptureStreams([&] { BinaryTokensCreate(m1, 1); });
  Instance *m2 = Model();
  Instance *r2 = Put(m2, 1, e_equal, {V(1), V(2), kTimes}, {I(2)}, {"a", "b"});
  tlm_test::CaptureStreams([&] { BinaryTokensCreate(m2, 1); });
  const int first = Token(r1).btable;
  ASSERT_GE(first, 1);
  EXPECT_EQ(Token(r2).btable, first + 1);
  const std::string p1 = BinTokenLibraryPath(first);
  const std::string p2 = BinTokenLibraryPath(first + 1);
  EXPECT_NE(Dirname(p1), Dirname(p2));
  EXPECT_NE(Tlm_DynamicSymbol(p2.c_str(), EntryName(first + 1).c_str()), nullptr);
  double residual = 0.0;
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r1), &residual), 0);
  EXPECT_DOUBLE_EQ(residual, -0.5);
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r2), &residual), 0);
  EXPECT_DOUBLE_EQ(residual, -2.75);
  // a tree compiled already offers nothing again
  ExpectNothingOffered(m1);
}

TEST_F(BinTokenTest, TheLibraryUnloadsWithItsLastShareNotBefore) {
  Instance *m = Model();
  Instance *r1 = Put(m, 1, e_equal, {V(1)}, {I(2)}, {"a"});
  Put(m, 2, e_equal, {V(1)}, {I(3)}, {"b"});
  tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  // a relation outside the model sharing the first one's share, over an
  // atom of its own
  Instance *r3 = RelInst();
  struct Relation *copy = CreateRelationStructure(e_equal, 0);
  copy->share = Rel(r1)->share;
  copy->share->count++;
  copy->vars = gl_create(1);
  Instance *own = Atom(1.5);
  gl_append(copy->vars, own);
  AddRelation(own, r3);
  Attach(r3, copy);
  const int bt = Token(r1).btable;
  ASSERT_GE(bt, 1);
  EXPECT_EQ(Token(r3).btable, bt);
  const std::string lib = BinTokenLibraryPath(bt);
  const std::string entry = EntryName(bt);
  // the model goes with R1 and R2; R1 leaves its share to r3
  DestroyModel(m);
  EXPECT_NE(BinTokenLibraryPath(bt), nullptr);
  EXPECT_NE(Tlm_DynamicSymbol(lib.c_str(), entry.c_str()), nullptr);
  double residual = 0.0;
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r3), &residual), 0);
  EXPECT_DOUBLE_EQ(residual, -0.5);
  Destroy(r3);
  EXPECT_EQ(BinTokenLibraryPath(bt), nullptr);
  EXPECT_NE(access(lib.c_str(), F_OK), 0);
  tlm_test::CaptureStreams(
      [&] { EXPECT_EQ(Tlm_DynamicSymbol(lib.c_str(), entry.c_str()), nullptr); });
}

// Two variables of a compiled share made one in place (as a merge does):
// the share forgets its compiled code and evaluates by interpretation.
TEST_F(BinTokenTest, AShareRenumberedInPlaceLeavesItsCompiledCode) {
  Instance *m = Model();
  // a + b * c = 0 over (a, b, c)
  Instance *r =
      Put(m, 1, e_equal, {V(1), V(2), V(3), kTimes, kPlus}, {Z()}, {"a", "b", "c"});
  tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  const int bt = Token(r).btable;
  ASSERT_GE(bt, 1);
  ASSERT_NE(bt, INT_MAX);
  // b becomes a: entry 2 goes, terms numbered 2 become 1, 3 becomes 2
  struct Relation *rel = Rel(r);
  Instance *b = RelationVar(rel, 2);
  RemoveRelation(b, r);
  gl_delete(rel->vars, 2, 0);
  TokenShare &t = Token(r);
  for (int c = 0; c < t.lhs_len; ++c) {
    if (t.lhs[c].t == e_var && t.lhs[c].i >= 2) t.lhs[c].i = t.lhs[c].i == 2 ? 1 : 2;
  }
  BinTokenForgetShare(rel->share);
  EXPECT_EQ(Token(r).btable, 0);
  EXPECT_EQ(Token(r).bindex, 0);
  // its only reference: the library is gone
  EXPECT_EQ(BinTokenLibraryPath(bt), nullptr);
  double compiled = 0.0, interpreted = 0.0;
  EXPECT_EQ(RelationCalcResidualBinary(rel, &compiled), 1);
  EXPECT_EQ(RelationCalcResidualPostfix(r, &interpreted), 0);
  EXPECT_DOUBLE_EQ(interpreted, 1.5 + 1.5 * 2.0);
  // a collected share keeps its mark
  t.btable = INT_MAX;
  BinTokenForgetShare(rel->share);
  EXPECT_EQ(Token(r).btable, INT_MAX);
  t.btable = 0;
}

TEST_F(BinTokenTest, MaxrelsZeroWritesNothing) {
  Instance *m = Model();
  Instance *r = Put(m, 1, e_equal, {V(1)}, {I(2)}, {"a"});
  Options(kBuild, 1, 0, 0);
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(Token(r).btable, 0);
  EXPECT_EQ(DirectoryEntries(tmpdir_), std::vector<std::string>());
}

TEST_F(BinTokenTest, MoreRelationsThanMaxrelsAreNotCompiled) {
  Instance *m = Model();
  Instance *r1 = Put(m, 1, e_equal, {V(1)}, {I(2)}, {"a"});
  Instance *r2 = Put(m, 2, e_equal, {V(1)}, {I(3)}, {"b"});
  Options(kBuild, 0, 0, 1);
  ExpectNothingOffered(m);
  // the collection took its marks back: both can be compiled later
  EXPECT_EQ(Token(r1).btable, 0);
  EXPECT_EQ(Token(r2).btable, 0);
  Options(kBuild, 0, 0, 2);
  tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  EXPECT_GE(Token(r1).btable, 1);
  EXPECT_EQ(Token(r2).btable, Token(r1).btable);
}

TEST_F(BinTokenTest, ABuildThatExitsWithTwoLeavesTheRelationsInterpreted) {
  Instance *m = Model();
  Instance *r = Put(m, 1, e_equal, {V(1)}, {I(2)}, {"a"});
  Options("exit 2", 0, 0, 1000);
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  EXPECT_EQ(out.err, "\nBUILD returned 2\nrelation_bintoken: Unable to build binary\n");
  EXPECT_EQ(Token(r).btable, INT_MAX);
  double residual = 0.0;
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r), &residual), 1);
  EXPECT_EQ(RelationCalcResidualPostfix(r, &residual), 0);
  EXPECT_DOUBLE_EQ(residual, -0.5);
  ExpectNothingOffered(m);
}

TEST_F(BinTokenTest, AVerboseFailedBuildKeepsItsDirectoryAndSaysWhere) {
  Instance *m = Model();
  Put(m, 1, e_equal, {V(1)}, {I(2)}, {"a"});
  Options("exit 3", 1, 0, 1000);
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  const std::vector<std::string> kept = DirectoryEntries(tmpdir_);
  ASSERT_EQ(kept.size(), 1u);
  const std::string dir = tmpdir_ + "/" + kept[0];
  EXPECT_EQ(out.err,
            "C Functions: 1\n\nBUILD returned 3\nrelation_bintoken: Unable to build "
            "binary\nThe generated code is kept in " +
                dir + "\n");
  EXPECT_EQ(DirectoryEntries(dir), std::vector<std::string>{"bt.c"});
  unlink((dir + "/bt.c").c_str());
  rmdir(dir.c_str());
}

TEST_F(BinTokenTest, MissingOptionsOrMethodsAreRefused) {
  Instance *m = Model();
  Instance *r = Put(m, 1, e_equal, {V(1)}, {I(2)}, {"a"});
  struct Case {
    const char *library;
    const char *build;
    const char *delete_command;
  };
  const Case cases[] = {{"bt.so", nullptr, "rm -f"},
                        {"bt.so", kBuild.c_str(), nullptr},
                        {nullptr, kBuild.c_str(), "rm -f"}};
  for (const Case &c : cases) {
    BinTokenSetOptions(strdup("bt.c"), nullptr, c.library ? strdup(c.library) : nullptr,
                       c.build ? strdup(c.build) : nullptr,
                       c.delete_command ? strdup(c.delete_command) : nullptr, 1000, 0, 0);
    const tlm_test::Output out =
        tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
    EXPECT_EQ(out.err, "Tlm-Error:   BinaryTokensCreate called with no options set.");
    EXPECT_EQ(Token(r).btable, 0);
  }
  Options(kBuild, 0, 0, 1000);
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 2); });
  EXPECT_EQ(out.err,
            "Tlm-Error:   BinaryTokensCreate called with\n  unavailable method 2");
  // collected, so not offered again
  EXPECT_EQ(Token(r).btable, INT_MAX);
}

// Shut-down's step: the table forgotten, the options back at their start
// values (no names, maxrels 1).
TEST_F(BinTokenTest, ClearingTheTablesResetsTheOptions) {
  Instance *m = Model();
  Instance *r = Put(m, 1, e_equal, {V(1)}, {I(2)}, {"a"});
  BinTokenClearTables();
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  EXPECT_EQ(out.err, "Tlm-Error:   BinaryTokensCreate called with no options set.");
  EXPECT_EQ(Token(r).btable, 0);
  EXPECT_EQ(BinTokenLibraryPath(1), nullptr);
}

TEST_F(BinTokenTest, TheErrorTexts) {
  const tlm_test::Output out = tlm_test::CaptureStreams([] {
    for (int code = 0; code <= 6; ++code) BinTokenErrorMessage(code);
  });
  EXPECT_EQ(out.err,
            "relation_bintoken: A-ok\n"
            "relation_bintoken: Bad relation found in code generation\n"
            "relation_bintoken: Unable to write file\n"
            "relation_bintoken: Unable to build binary\n"
            "relation_bintoken: Loaded binary does not match code written\n"
            "relation_bintoken: Insufficient memory to write code.\n"
            "relation_bintoken: Unknown error in BinTokenErrorMessage\n");
}

TEST_F(BinTokenTest, ExportingIsRefusedWhenPendingOrEmpty) {
  TableC rows[2] = {{nullptr, nullptr}, {nullptr, nullptr}};
  EXPECT_EQ(ExportBinTokenCTable(nullptr, 2), 1);
  EXPECT_EQ(ExportBinTokenCTable(rows, 0), 1);
  EXPECT_EQ(ExportBinTokenCTable(rows, 2), 0);
  EXPECT_EQ(ExportBinTokenCTable(rows, 2), 1);  // one is pending
  // a load that fails clears the pending table
  const tlm_test::Output out = tlm_test::CaptureStreams(
      [&] { EXPECT_EQ(BinTokenLoad(nullptr, "/nonexistent/lib.so", "Entry"), 4); });
  EXPECT_NE(out.err.find("Load failure of /nonexistent/lib.so:Entry\n"),
            std::string::npos);
  EXPECT_EQ(ExportBinTokenCTable(rows, 2), 0);
  tlm_test::CaptureStreams([&] { BinTokenLoad(nullptr, nullptr, nullptr); });
  EXPECT_EQ(ExportBinTokenCTable(rows, 2), 0);
  tlm_test::CaptureStreams([&] { BinTokenLoad(nullptr, nullptr, nullptr); });
}

// The stand-in library: row 1 traps, row 2 is empty, row 3 is x - 2.
TEST_F(BinTokenTest, TrappedAndEmptyRowsFallBackToTheInterpreter) {
  Instance *trap = nullptr, *empty = nullptr, *good = nullptr;
  ASSERT_EQ(PutStandInRows(&trap, &empty, &good), 0);
  const int bt = Token(trap).btable;
  double residual = -1.0;
  double x[1] = {3.0};
  EXPECT_EQ(BinTokenCalcResidual(bt, 1, x, &residual), 1);
  EXPECT_EQ(BinTokenCalcResidual(bt, 1, x, &residual), 1);  // the second trap too
  EXPECT_EQ(RelationCalcResidualBinary(Rel(trap), &residual), 1);
  EXPECT_EQ(RelationCalcResidualPostfix(trap, &residual), 0);
  EXPECT_DOUBLE_EQ(residual, -4.0);
  EXPECT_EQ(RelationCalcResidualBinary(Rel(empty), &residual), 1);
  EXPECT_EQ(RelationCalcResidualPostfix(empty, &residual), 0);
  EXPECT_DOUBLE_EQ(residual, -4.0);
  EXPECT_EQ(RelationCalcResidualBinary(Rel(good), &residual), 0);
  EXPECT_DOUBLE_EQ(residual, 1.0);
  // rows beyond the table and numbers naming no library
  EXPECT_EQ(BinTokenCalcResidual(bt, 4, x, &residual), 1);
  EXPECT_EQ(BinTokenCalcResidual(bt, 0, x, &residual), 1);
  EXPECT_EQ(BinTokenCalcResidual(bt + 1, 1, x, &residual), 1);
  EXPECT_EQ(BinTokenCalcResidual(INT_MAX, 1, x, &residual), 1);
  EXPECT_EQ(BinTokenCalcResidual(0, 1, x, &residual), 1);
}

// Compiled calls made while the caller holds the floating-point trap.
struct HeldCalls {
  int btable = 0;
  double x[1] = {3.0};
  int results[3] = {-1, -1, -1};
  double residual = -1.0;
};

void CallRowsUnderTheTrap(void *data) {
  auto *c = static_cast<HeldCalls *>(data);
  c->results[0] = BinTokenCalcResidual(c->btable, 1, c->x, &c->residual);
  c->results[1] = BinTokenCalcResidual(c->btable, 1, c->x, &c->residual);
  c->results[2] = BinTokenCalcResidual(c->btable, 3, c->x, &c->residual);
}

// With the trap held around many calls (an evaluation list, a solver's
// pass), a compiled row that traps fails only itself: the calls after it
// run, every trap is reported once, and the stack is left as it was.
TEST_F(BinTokenTest, ATrapUnderAHeldTrapFailsOnlyItsOwnRelation) {
  Instance *trap = nullptr, *empty = nullptr, *good = nullptr;
  ASSERT_EQ(PutStandInRows(&trap, &empty, &good), 0);
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  HeldCalls calls;
  calls.btable = Token(trap).btable;
  int held = -1;
  tlm_test::Output out = tlm_test::CaptureStreams(
      [&] { held = Tlm_RunTrapped(SIGFPE, CallRowsUnderTheTrap, &calls); });
  EXPECT_EQ(held, 0);
  EXPECT_EQ(calls.results[0], 1);
  EXPECT_EQ(calls.results[1], 1);
  EXPECT_EQ(calls.results[2], 0);
  EXPECT_DOUBLE_EQ(calls.residual, 1.0);
  EXPECT_EQ(out.err, "Tlm_SignalTrap: SIGFPE caught\nTlm_SignalTrap: SIGFPE caught\n");
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  // the evaluation list holds the trap itself: both trapping rows run
  gl_list_t list = gl_create(3);
  for (Instance *r : {trap, good, trap}) gl_append(list, r);
  out = tlm_test::CaptureStreams([&] { EvaluateRelationList(list, 0); });
  gl_destroy(list);
  EXPECT_EQ(out.err, "Tlm_SignalTrap: SIGFPE caught\nTlm_SignalTrap: SIGFPE caught\n");
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  // a lone call sets the trap up itself, as before
  double residual = -1.0;
  out = tlm_test::CaptureStreams(
      [&] { EXPECT_EQ(RelationCalcResidualBinary(Rel(trap), &residual), 1); });
  EXPECT_EQ(out.err, "Tlm_SignalTrap: SIGFPE caught\n");
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  EXPECT_EQ(RelationCalcResidualBinary(Rel(good), &residual), 0);
  EXPECT_DOUBLE_EQ(residual, 1.0);
}

// A relation over more variables than the compiled call gathers on the
// stack reads them from the work buffer: the sum of k * x_k for 40 atoms.
TEST_F(BinTokenTest, AWideRelationGathersEveryValue) {
  for (int n : {16, 17, 40}) {
    SCOPED_TRACE(n);
    Side lhs;
    std::vector<Instance *> atoms;
    for (int k = 1; k <= n; ++k) {
      atoms.push_back(Atom(0.5 + 0.25 * k));
      Append(&lhs, {I(k), V(k), kTimes});
      if (k > 1) lhs.push_back(kPlus);
    }
    Instance *r = Relate(e_equal, lhs, {R(3.0)}, atoms);
    tlm_test::CaptureStreams([&] { BinaryTokensCreate(r, 1); });
    ASSERT_GE(Token(r).btable, 1);
    ASSERT_NE(Token(r).btable, INT_MAX);
    double compiled = 0.0, interpreted = 1.0;
    ASSERT_EQ(RelationCalcResidualBinary(Rel(r), &compiled), 0);
    ASSERT_EQ(RelationCalcResidualPostfix(r, &interpreted), 0);
    EXPECT_EQ(compiled, interpreted);
  }
}

// A pass over many relations in one call gives each what its own call
// gives, bit for bit: a row that traps fails alone after its message, a
// relation without compiled code, without a relation record or with a lost
// variable fails, nothing is written for a failure, and the error number
// is as it was.
TEST_F(BinTokenTest, APassGivesEachRelationWhatItsOwnCallGives) {
  Instance *trap = nullptr, *empty = nullptr, *good = nullptr;
  ASSERT_EQ(PutStandInRows(&trap, &empty, &good), 0);
  Instance *m = Model();
  Instance *product = Put(m, 1, e_equal, {V(1), V(2), kTimes}, {R(2.5)}, {"a", "c"});
  Instance *power =
      Put(m, 2, e_equal, {V(1), I(3), kIpower}, {V(2), F(F_EXP)}, {"x", "b"});
  Instance *lost_atom = Atom(4.0);
  Instance *lost = Put(m, 3, e_equal, {V(1), V(2), kMinus}, {I(0)}, {"a", "b"});
  tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  ASSERT_GE(Token(product).btable, 1);
  ASSERT_NE(Token(product).btable, INT_MAX);
  Instance *plain = Put(m, 4, e_equal, {V(1)}, {I(1)}, {"a"});  // after the build
  // the lost relation's second variable becomes an atom of its own, destroyed
  Instance *b = RelationVar(Rel(lost), 2);
  RemoveRelation(b, lost);
  gl_store(Rel(lost)->vars, 2, lost_atom);
  AddRelation(lost_atom, lost);
  ForgetAtom(lost_atom);
  DestroyInstance(lost_atom, nullptr);
  ASSERT_EQ(RelationVar(Rel(lost), 2), nullptr);

  const std::vector<Instance *> order = {good,  trap, product, empty, nullptr,
                                         power, trap, plain,   lost,  good};
  std::vector<const Relation *> rels;
  for (Instance *r : order) rels.push_back(r != nullptr ? Rel(r) : nullptr);
  const double kUnset = -4242.0;
  std::vector<double> each(order.size(), kUnset);
  std::vector<int> each_status(order.size(), -1);
  tlm_test::CaptureStreams([&] {
    for (size_t k = 0; k < rels.size(); ++k)
      each_status[k] = RelationCalcResidualBinary(rels[k], &each[k]);
  });
  EXPECT_EQ(each_status, (std::vector<int>{0, 1, 0, 1, 1, 0, 1, 1, 1, 0}));
  const std::string two_traps =
      "Tlm_SignalTrap: SIGFPE caught\nTlm_SignalTrap: SIGFPE caught\n";
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  for (bool held : {false, true}) {
    SCOPED_TRACE(held);
    std::vector<double> residuals(order.size(), kUnset);
    std::vector<int> status(order.size(), -1);
    struct Call {
      const std::vector<const Relation *> *rels;
      double *residuals;
      int *status;
    } call = {&rels, residuals.data(), status.data()};
    auto run = [](void *data) {
      auto *c = static_cast<Call *>(data);
      RelationCalcResidualsBinary(c->rels->data(), c->rels->size(), c->residuals,
                                  c->status);
    };
    errno = EINTR;
    const tlm_test::Output out = tlm_test::CaptureStreams([&] {
      if (held) {
        EXPECT_EQ(Tlm_RunTrapped(SIGFPE, run, &call), 0);
      } else {
        run(&call);
      }
    });
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(out.err, two_traps);
    EXPECT_EQ(status, each_status);
    EXPECT_EQ(memcmp(residuals.data(), each.data(), each.size() * sizeof(double)), 0);
    EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  }
  // neither array: only the traps' messages
  const tlm_test::Output out = tlm_test::CaptureStreams(
      [&] { RelationCalcResidualsBinary(rels.data(), rels.size(), nullptr, nullptr); });
  EXPECT_EQ(out.err, two_traps);
}

TEST_F(BinTokenTest, AnEntryPointThatExportsNothingIsALoadFailure) {
  Instance *m = Model();
  Instance *r = Put(m, 1, e_equal, {V(1)}, {I(7)}, {"x"});
  const tlm_test::Output out =
      tlm_test::CaptureStreams([&] { EXPECT_EQ(LoadStandIn({r}, "StandInSilent"), 4); });
  EXPECT_EQ(out.err,
            std::string("Load failure of ") + TLM_BT_STANDIN + ":StandInSilent\n");
  EXPECT_EQ(Token(r).btable, INT_MAX);
  Token(r).btable = 0;
}

TEST_F(BinTokenTest, EvaluationListsAndTheComparisonUseTheCompiledCode) {
  Instance *m = Model();
  Instance *r = Put(m, 1, e_equal, {V(1), V(2), kTimes}, {R(0.25)}, {"a", "c"});
  tlm_test::CaptureStreams([&] { BinaryTokensCreate(m, 1); });
  ASSERT_GE(Token(r).btable, 1);
  gl_list_t list = gl_create(1);
  gl_append(list, r);
  EvaluateRelationList(list, 0);
  gl_destroy(list);
  const std::string printed = tlm_test::Capture([&](FILE *f) {
    FILE *old = stdout;
    stdout = f;
    CompareBinaryResidual(r);
    stdout = old;
  });
  EXPECT_EQ(printed,
            "binary residual  = 2.75\n"
            "postfix safe res = 2.75\n"
            "postfix residual = 2.75\n"
            "  infix residual = 2.75\n"
            "(Unchanged residuals = 3.14159027182799999\n\n");
  // no compiled code: the comparison skips the plain residuals
  Instance *plain = Put(m, 2, e_equal, {V(1)}, {I(1)}, {"a"});
  std::string skipped;
  const tlm_test::Output out = tlm_test::CaptureStreams([&] {
    skipped = tlm_test::Capture([&](FILE *f) {
      FILE *old = stdout;
      stdout = f;
      CompareBinaryResidual(plain);
      stdout = old;
    });
  });
  EXPECT_EQ(out.err, "Skipping Postfix,Infix\n");
  EXPECT_EQ(skipped,
            "binary residual  = 3.14159027182799999\n"
            "postfix safe res = 0.5\n"
            "!!!!!!!ERROR!!!!!!! 0 \n"
            "(Unchanged residuals = 3.14159027182799999\n\n");
}

TEST_F(BinTokenTest, ARelationWithoutVariablesHasNoCompiledResidual) {
  Instance *r = Relate(e_equal, {I(1)}, {I(2)}, {});
  double residual = 0.0;
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r), &residual), 1);
  EXPECT_EQ(RelationCalcResidualBinary(nullptr, &residual), 1);
  EXPECT_EQ(RelationCalcResidualBinary(Rel(r), nullptr), 1);
}

using BinTokenDeathTest = BinTokenTest;

TEST_F(BinTokenDeathTest, SettingTheTokensOfACompiledShareEndsTheProgram) {
  Instance *r = Relate(e_equal, {V(1)}, {I(2)}, {Atom(1.0)});
  RelationSetBinTokens(r, 0, 0);  // always taken
  EXPECT_EQ(Token(r).btable, 0);
  EXPECT_EXIT(RelationSetBinTokens(r, 3, 1), ::testing::ExitedWithCode(2),
              "ERROR: Relation bintokens already set.");
}

}  // namespace
