// The type-definition writer: the full and the difference form of atoms
// (with parent, dimensions, default, children and refinements), constants,
// relation and built-in types, and the field dump of array descriptions,
// all as exact text. The types come from the definers' own entry points.
#include "compiler/typewrite.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/childdesc.h"
#include "compiler/childlist.h"
#include "compiler/statlist.h"
#include "typedef_helpers.h"

namespace {

using stat_test::Capture;
using stat_test::E;
using stat_test::IsA;
using stat_test::L;
using stat_test::N;
using stat_test::S;
using stat_test::Sym;
using typedef_test::CaptureStreams;
using typedef_test::Dims;

// Builds the statement var := rhs, used both for values in type bodies and inside method bodies.
Statement *Assign(const char *var, Expr *rhs) {
  return NewAssignmentStatement(N(var), rhs);
}

// Each method gets the same body, fixed := TRUE, so in the expected text the methods differ only
// by name and their order is easy to check.
gl_list_t Methods(std::initializer_list<const char *> names) {
  gl_list_t l = gl_create(4);
  for (const char *n : names) {
    gl_append(l, CreateProcedure(Sym(n), L({Assign("fixed", E("TRUE"))})));
  }
  return l;
}

// The two forms are compared on the same description: Full shows a type with what it inherits,
// Diff mainly what it adds to its parent. The definitions go through Keep of the base fixture, and
// FindType looks up the built-in types by name.
class TypeWrite : public typedef_test::TypeLibraryTest {
 protected:
  // The kind selects which of rval, ival and sval holds the default, and callers fill the others
  // with zero or null. The definer takes its arguments in another order, with the methods before
  // the default and the dimension between rval and ival, so take care when adding a parameter. The
  // result can be null, so tests assert on it before use.
  static TypeDescription *Atom(const char *name, const char *parent, StatementList *body,
                               const Dimensions *dim, int defaulted, int kind,
                               double rval, long ival, Symbol sval, gl_list_t methods) {
    return Keep(CreateAtomTypeDef(Sym(name), Sym(parent), real_type, nullptr, 0, body,
                                  methods, defaulted, kind, rval, dim, ival, sval, 0));
  }
  static std::string Full(const TypeDescription *d) {
    return Capture([&](FILE *f) { WriteDefinition(f, d); });
  }
  static std::string Diff(const TypeDescription *d) {
    return Capture([&](FILE *f) { WriteDiffDefinition(f, d); });
  }
};

TEST_F(TypeWrite, AtomWithParentDimensionsAndDefault) {
  // One dimension serves both the atom and the constant 0.25 below. It shows up as L^1 in the
  // header, while the assignment prints the bare number.
  const Dimensions *len = Dims({"L"});
  // Three children are declared but only two get a value, which leaves lower_bound open for the
  // refinement to assign.
  TypeDescription *sv = Atom(
      "solver_var", "real",
      L({IsA("lower_bound", "real"), IsA("upper_bound", "real"), IsA("fixed", "boolean"),
         Assign("upper_bound", E("100")), Assign("fixed", E("FALSE"))}),
      len, 1, DEFAULT_REAL, 0.5, 0, nullptr, Methods({"clear"}));
  ASSERT_NE(sv, nullptr);
  // This atom is given a wild dimension and no default of its own. The DIMENSION L^1 and DEFAULT
  // 0.5 in its full form therefore come from solver_var.
  TypeDescription *dist =
      Atom("distance", "solver_var", L({Assign("lower_bound", NewRealTerm(0.25, len))}),
           WildDimension(), 0, DEFAULT_REAL, 0, 0, nullptr, Methods({"specify"}));
  ASSERT_NE(dist, nullptr);
  // It is defined after distance yet printed before it in the parent's list, so that list does not
  // follow the order of definition.
  ASSERT_NE(Atom("altitude", "solver_var", L({}), WildDimension(), 0, DEFAULT_REAL, 0, 0,
                 nullptr, nullptr),
            nullptr);

  // Inherited statements come first and the atom's own last, and the methods follow the same
  // order: clear from solver_var, then specify. The child table goes by name instead, so fixed
  // leads although it was declared third. Its names are right-aligned to 20 columns, for example 9
  // spaces before the 11 letters of lower_bound.
  EXPECT_EQ(Full(dist),
            "ATOM distance REFINES solver_var DIMENSION L^1 DEFAULT 0.5;\n"
            "    lower_bound IS_A real;\n"
            "    upper_bound IS_A real;\n"
            "    fixed IS_A boolean;\n"
            "    upper_bound := 100;\n"
            "    fixed := FALSE;\n"
            "    lower_bound := 0.25;\n"
            "METHODS\n"
            "METHOD clear;\n"
            "    fixed := TRUE;\n"
            "END clear;\n"
            "METHOD specify;\n"
            "    fixed := TRUE;\n"
            "END specify;\n"
            "END distance;\n"
            "               CHILD VALUE\n"
            "               fixed FALSE\n"
            "         lower_bound 0.25\n"
            "         upper_bound 100\n"
            "\n");
  // Of six statements only the one added here is left. The difference form also leaves out the
  // default, the child table and the methods, including specify, which is this atom's own.
  EXPECT_EQ(Diff(dist),
            "ATOM distance REFINES solver_var DIMENSION L^1;\n"
            "    lower_bound := 0.25;\n"
            "END distance;\n");
  // The parent lists its two refinements, each on its own line; its
  // unassigned child is UNDEFINED.
  EXPECT_EQ(Full(sv),
            "ATOM solver_var REFINES real DIMENSION L^1 DEFAULT 0.5;\n"
            "    lower_bound IS_A real;\n"
            "    upper_bound IS_A real;\n"
            "    fixed IS_A boolean;\n"
            "    upper_bound := 100;\n"
            "    fixed := FALSE;\n"
            "METHODS\n"
            "METHOD clear;\n"
            "    fixed := TRUE;\n"
            "END clear;\n"
            "END solver_var;\n"
            "               CHILD VALUE\n"
            "               fixed FALSE\n"
            "         lower_bound UNDEFINED\n"
            "         upper_bound 100\n"
            "\n"
            "(* DIRECT REFINEMENTS:\n"
            "altitude\n"
            "distance*)\n");
  // A built-in atom has no parent: its difference form writes all of its
  // (no) statements.
  EXPECT_EQ(Diff(FindType(Sym("real"))), "ATOM real DIMENSION *;\nEND real;\n");
}

// Each default is read from the slot its kind names: red from sval, -3 from ival. None of these
// headers has a DIMENSION clause, although a wild dimension is passed each time.
TEST_F(TypeWrite, AtomsOfOtherKinds) {
  TypeDescription *colour = Atom("colour", "symbol", L({}), WildDimension(), 1,
                                 DEFAULT_SYMBOL, 0, 0, Sym("red"), nullptr);
  TypeDescription *count = Atom("count", "integer", L({}), WildDimension(), 1,
                                DEFAULT_INTEGER, 0, -3, nullptr, nullptr);
  // A boolean default travels in ival, so the 1 given here is printed as TRUE.
  TypeDescription *flag = Atom("flag", "boolean", L({}), WildDimension(), 1,
                               DEFAULT_BOOLEAN, 0, 1, nullptr, nullptr);
  // With the defaulted flag at 0 the kind and its zero value are ignored, and the header has no
  // DEFAULT clause.
  TypeDescription *pick =
      Atom("pick", "set",
           L({NewIsAStatement(stat_test::VL({"s"}), Sym("set"), nullptr, Sym("integer")),
              Assign("s", NewSetTerm(S({"1", "2"})))}),
           WildDimension(), 0, DEFAULT_REAL, 0, 0, nullptr, nullptr);
  ASSERT_TRUE(colour != nullptr && count != nullptr && flag != nullptr &&
              pick != nullptr);
  // The METHODS line is written even when there are no methods. Without children the table is left
  // out together with its heading, and just the blank line remains.
  EXPECT_EQ(Full(colour),
            "ATOM colour REFINES symbol DEFAULT red;\nMETHODS\nEND colour;\n\n");
  EXPECT_EQ(Full(count),
            "ATOM count REFINES integer DEFAULT -3;\nMETHODS\nEND count;\n\n");
  EXPECT_EQ(Full(flag),
            "ATOM flag REFINES boolean DEFAULT TRUE;\nMETHODS\nEND flag;\n\n");
  // The same set is spaced in two ways: [1, 2] in the statement and [1,2] in the child table. Both
  // spellings are part of the exact text.
  EXPECT_EQ(Full(pick),
            "ATOM pick REFINES set;\n"
            "    s IS_A set OF integer;\n"
            "    s := [1, 2];\n"
            "METHODS\n"
            "END pick;\n"
            "               CHILD VALUE\n"
            "                   s [1,2]\n"
            "\n");
  EXPECT_EQ(Diff(pick),
            "ATOM pick REFINES set;\n    s IS_A set OF integer;\n"
            "    s := [1, 2];\nEND pick;\n");
}

TEST_F(TypeWrite, Constants) {
  g_compiler_warnings = 0;
  // The two flags before the kind are both 1 here, and the header shows UNIVERSAL and DEFAULT; n
  // passes 0 for both and shows neither. Unlike the atom definer, this one takes the dimension
  // after the symbol value.
  TypeDescription *g =
      Keep(CreateConstantTypeDef(Sym("g"), Sym("real_constant"), nullptr, 1, 1,
                                 DEFAULT_REAL, 9.81, 0, nullptr, Dims({"L"}), 0));
  ASSERT_NE(g, nullptr);
  // This constant is never printed itself. It exists so that g has a refinement to list.
  ASSERT_NE(Keep(CreateConstantTypeDef(Sym("g_copy"), Sym("g"), nullptr, 0, 0,
                                       DEFAULT_REAL, 0, 0, nullptr, WildDimension(), 0)),
            nullptr);
  TypeDescription *n =
      Keep(CreateConstantTypeDef(Sym("n"), Sym("integer_constant"), nullptr, 0, 0,
                                 DEFAULT_INTEGER, 0, 0, nullptr, WildDimension(), 0));
  TypeDescription *who =
      Keep(CreateConstantTypeDef(Sym("who"), Sym("symbol_constant"), nullptr, 1, 1,
                                 DEFAULT_SYMBOL, 0, 0, Sym("me"), WildDimension(), 0));
  ASSERT_TRUE(n != nullptr && who != nullptr);
  EXPECT_EQ(Full(g),
            "UNIVERSAL CONSTANT g REFINES real_constant DIMENSION L^1 DEFAULT 9.81;\n"
            "\n(* DIRECT REFINEMENTS:\ng_copy*)\n");
  // The difference form keeps UNIVERSAL and the dimension but drops the default, the refinements
  // and the closing blank line.
  EXPECT_EQ(Diff(g), "UNIVERSAL CONSTANT g REFINES real_constant DIMENSION L^1;\n");
  // No dimension is printed for an integer constant, while the built-in real_constant below shows
  // its wild one as *.
  EXPECT_EQ(Full(n), "CONSTANT n REFINES integer_constant;\n\n");
  EXPECT_EQ(Full(who), "UNIVERSAL CONSTANT who REFINES symbol_constant DEFAULT me;\n\n");
  EXPECT_EQ(Diff(who), "UNIVERSAL CONSTANT who REFINES symbol_constant;\n");
  // Only direct refinements are listed: g appears, but g_copy, which refines g, does not.
  EXPECT_EQ(Full(FindType(Sym("real_constant"))),
            "CONSTANT real_constant DIMENSION *;\n\n(* DIRECT REFINEMENTS:\ng*)\n");
}

TEST_F(TypeWrite, RelationAndBuiltInTypes) {
  // The body assigns included and leaves tag alone, so the child table shows one value and one
  // UNDEFINED.
  TypeDescription *rel =
      Keep(CreateRelationTypeDef(nullptr, Sym("relation"),
                                 L({IsA("included", "boolean"), IsA("tag", "symbol"),
                                    Assign("included", E("TRUE"))}),
                                 nullptr));
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(Full(rel),
            "RELATION relation;\n"
            "    included IS_A boolean;\n"
            "    tag IS_A symbol;\n"
            "    included := TRUE;\n"
            "METHODS\n"
            "END relation;\n"
            "               CHILD VALUE\n"
            "            included TRUE\n"
            "                 tag UNDEFINED\n"
            "\n");
  EXPECT_EQ(Full(FindType(Sym("EXTERNAL_MODEL"))),
            "MODEL EXTERNAL_MODEL;\nMETHODS\nEND EXTERNAL_MODEL;\n\n");
  // For a model the difference form drops the METHODS line but keeps the blank line after END,
  // which the atoms' difference form does not have.
  EXPECT_EQ(Diff(FindType(Sym("EXTERNAL_MODEL"))),
            "MODEL EXTERNAL_MODEL;\nEND EXTERNAL_MODEL;\n\n");
  EXPECT_EQ(Full(FindType(Sym("when"))), "WHEN when;\n\n");
  // The two spaces after UNIVERSAL are part of the exact text.
  EXPECT_EQ(Full(FindType(Sym("unSELECTed_part"))),
            "UNIVERSAL  unSELECTed_part (* no properties *)\n");
  // This type has a full form but no difference form, so nothing at all is written.
  EXPECT_EQ(Diff(FindType(Sym("when"))), "");
}

TEST_F(TypeWrite, ArrayTypeDump) {
  // The four zeros passed below are the IsInt, IsRel, IsLog and IsWhen values of the dump, in that
  // order. The null first argument shows up as the line "Not defined in a module!".
  TypeDescription *real = FindType(Sym("real"));
  gl_list_t one = gl_create(2);
  gl_append(one, DummyIndexType(1));
  TypeDescription *a = CreateArrayTypeDesc(nullptr, real, 0, 0, 0, 0, one);
  ASSERT_NE(a, nullptr);
  // The test passes no name for the array, so it reads back the one the description was given
  // instead of fixing it in the expected text.
  std::string name = GetName(a);
  std::string flags;
  // The dump has a Flags line only when the flags are not zero, so the expected text is put
  // together from the actual value.
  if (GetTypeFlags(a) != 0) flags = "Flags = " + std::to_string(GetTypeFlags(a)) + "\n";
  EXPECT_EQ(Full(a), name + "\n" + flags +
                         "Not defined in a module!\n"
                         "Reference count 1\n"
                         "Base type:  real\n"
                         "IsInt,IsRel,IsLog,IsWhen = 0 0 0 0\n"
                         "sptr = NULL\n"
                         "int_index = 1\n"
                         "set = \n");
  EXPECT_EQ(Diff(a), "");
  // Two levels, the second with its set written out.
  gl_list_t two = gl_create(2);
  gl_append(two, DummyIndexType(0));
  // A real index type fills in what the dummy leaves empty: sptr holds the set as quoted text and
  // the set itself is written after it. The dummy entry before it prints NULL and an empty set,
  // and the entries appear in list order.
  gl_append(two, CreateIndexType(S({"1..3"}), 1));
  TypeDescription *b =
      CreateArrayTypeDesc(nullptr, FindType(Sym("boolean")), 0, 0, 1, 0, two);
  ASSERT_NE(b, nullptr);
  std::string bflags;
  if (GetTypeFlags(b) != 0) bflags = "Flags = " + std::to_string(GetTypeFlags(b)) + "\n";
  EXPECT_EQ(Full(b), std::string(GetName(b)) + "\n" + bflags +
                         "Not defined in a module!\n"
                         "Reference count 1\n"
                         "Base type:  boolean\n"
                         "IsInt,IsRel,IsLog,IsWhen = 0 0 1 0\n"
                         "sptr = NULL\n"
                         "int_index = 0\n"
                         "set = \n"
                         "sptr = \"1..3\"\n"
                         "int_index = 1\n"
                         "set = 1..3\n");
  // These descriptions were not passed to Keep, and the dump shows a reference count of 1, so the
  // test has to delete them itself.
  DeleteTypeDesc(a);
  DeleteTypeDesc(b);
}

TEST_F(TypeWrite, SmallWriters) {
  // A null description is written as a fixed word, so a caller need not check for null before
  // printing a type name.
  EXPECT_EQ(Capture([](FILE *f) { WriteTypeName(f, nullptr); }), "NULL_TYPE");
  WriteTypeName(nullptr, FindType(Sym("real")));  // no file: nothing, no crash
  EXPECT_EQ(Capture([](FILE *f) { WriteRefinementList(f, nullptr); }), "");
  // A type that has no default value prints a star.
  EXPECT_EQ(Capture([&](FILE *f) { WriteDefaultValue(f, FindType(Sym("when"))); }), "*");
  EXPECT_EQ(Capture([](FILE *f) { WriteProcedureList(f, nullptr); }), "");
  // A description never filled in writes nothing on the file and reports
  // the corruption on the error stream.
  TypeDescription *t = Atom("one_child", "real", L({IsA("c", "real")}), WildDimension(),
                            0, DEFAULT_REAL, 0, 0, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  // The array needs one entry for each child in the list, here just c. Its entry is deliberately
  // left as created, with no value set.
  ChildDesc *blank = CreateChildDescArray(1);
  std::string file;
  // The two captures are nested because the writer uses two outputs: the inner one collects the
  // text on the file, the outer one what goes to the error stream.
  typedef_test::Output out = CaptureStreams([&] {
    file = Capture([&](FILE *f) { WriteChildren(f, GetChildList(t), blank); });
  });
  // The heading, the padded name and the space after it are already written when the bad entry is
  // noticed, so the line ends there without a value or a newline.
  EXPECT_EQ(file, "               CHILD VALUE\n                   c ");
  EXPECT_EQ(
      out.err,
      "WriteChildren called with bad_child of atom\n memory has been corrupted !\n");
  // The length must be the one the array was created with.
  DestroyChildDescArray(blank, 1);
}

}  // namespace
