// Phase 5 of instantiation over trees that phase 1 built from model text:
// the depth rule between an outer model's defaults and a part's, the kinds
// and dimensions a default accepts, FORs of defaults and the taken case of
// a SELECT, and the reports of what cannot be applied.
#include <gtest/gtest.h>

#include <string>

#include "compiler/dimen.h"
#include "compiler/evalstate.h"
#include "compiler/evalue.h"
#include "compiler/fortable.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instantiate_for.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass5.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "instance_helpers.h"
#include "pass1_fixture.h"

namespace {

using instance_test::Sym;
using instance_test::Type;
using instantiate_test::Outcome;

// The fixture goes straight from phase 1 to phase 5, so relations of phases 2 to 4 are not made
// here. The static helpers turn a missing instance into a value no test expects, so a wrong path
// shows up as a failed comparison instead of a null dereference.
class Pass5Test : public instantiate_test::Pass1Fixture {
 public:
  // Phase 1 over a new model of the type, then phase 5 over its tree.
  Outcome Defaults(const char *type) {
    Outcome r = Instantiate(type);
    if (r.root != nullptr) {
      // The phase 5 capture replaces the phase 1 messages, so r.messages holds only what phase 5
      // wrote. A test that must see phase 1's reports has to call Instantiate itself. A null root
      // skips phase 5 and keeps the phase 1 text, which is then the only clue to the failure.
      r.messages = parser_test::Capture([&] { Pass5InstantiateModel(r.root); });
    }
    return r;
  }

  // The instance a dotted path of plain names denotes from the root.
  static Instance *Path(Instance *root, const std::string &path) {
    Instance *i = root;
    size_t start = 0;
    // Each turn takes one name up to the next dot. For "p.x" the first turn finds the dot at 1,
    // looks up "p" and moves start to 2; the second finds no dot, looks up "x" and breaks. A name
    // that is not found makes i null, which ends the loop and is returned.
    while (i != nullptr && start <= path.size()) {
      size_t dot = path.find('.', start);
      // With no dot left, npos is passed as the length, and substr then takes the rest of the
      // string.
      std::string part = path.substr(start, dot == std::string::npos ? dot : dot - start);
      i = Find(i, part.c_str());
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return i;
  }
  static double Real(Instance *root, const std::string &path) {
    Instance *i = Path(root, path);
    // -999.0 stands for a path that leads nowhere; no model in these tests gives a real that
    // value.
    return i != nullptr ? RealAtomValue(i) : -999.0;
  }
  static int Boolean(Instance *root, const std::string &path) {
    Instance *i = Path(root, path);
    // -1 lies outside the 0 and 1 expected of a boolean, so a missing instance cannot pass for
    // FALSE.
    return i != nullptr ? GetBooleanAtomValue(i) : -1;
  }
};

TEST_F(Pass5Test, AnOuterModelsDefaultWinsOverAPartsForRealsAndBooleans) {
  Load(R"(
MODEL part;
    x IS_A length;
    b IS_A boolean;
    k IS_A count;
    x := 3 {meter};
    b := TRUE;
    k := 9;
END part;

MODEL outer;
    p IS_A part;
    p.x := 5 {meter};
    p.b := FALSE;
    p.k := 4;
END outer;
)");
  // The part on its own is the baseline: its defaults 3 and TRUE do take effect when it is the
  // root. Without this, the results for the outer model could also come from part defaults that
  // are not run at all.
  Outcome alone = Defaults("part");
  ASSERT_NE(alone.root, nullptr);
  EXPECT_EQ(alone.messages, "");
  EXPECT_DOUBLE_EQ(Real(alone.root, "x"), 3.0);
  EXPECT_EQ(Boolean(alone.root, "b"), 1);

  Outcome r = Defaults("outer");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  // The statements for p.x run at depth 1 in outer and again, one level deeper, in part. The
  // deeper one is refused, so 5 stays and not 3.
  EXPECT_DOUBLE_EQ(Real(r.root, "p.x"), 5.0);
  EXPECT_EQ(Boolean(r.root, "p.b"), 0);
  // the outer model (depth 1) set them; the part's own defaults were refused
  EXPECT_EQ(DepthAssigned(Path(r.root, "p.x")), 1);
  EXPECT_EQ(DepthAssigned(Path(r.root, "p.b")), 1);
  // integers keep no depth: the part, visited after its parent, sets last
  EXPECT_EQ(GetIntegerAtomValue(Path(r.root, "p.k")), 9);
}

TEST_F(Pass5Test, ARealKeepsTheLastOfTwoDefaultsABooleanTheFirst) {
  Load(R"(
MODEL twice;
    x IS_A length;
    b IS_A boolean;
    x := 2 {meter};
    x := 4 {meter};
    b := FALSE;
    b := TRUE;
END twice;
)");
  // Both defaults of an atom stand in the same model and so have the same depth. At equal depth a
  // real is written again, 2 and then 4, while a boolean that has been set refuses the second
  // value, so TRUE does not replace FALSE.
  Outcome r = Defaults("twice");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_DOUBLE_EQ(Real(r.root, "x"), 4.0);
  EXPECT_EQ(Boolean(r.root, "b"), 0);
}

TEST_F(Pass5Test, AWildRealTakesTheDimensionsOfItsDefault) {
  Load(R"(
MODEL wild;
    w IS_A anything;
    v IS_A anything;
    w := 3;
    v := 2 {meter};
END wild;
)");
  Outcome r = Defaults("wild");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  // The bare 3 is dimensionless and 2 {meter} is a length, so two atoms of the same wild type end
  // with different dimensions. Neither default may be reported as inconsistent, since a wild atom
  // has no dimensions to conflict with.
  EXPECT_DOUBLE_EQ(Real(r.root, "w"), 3.0);
  EXPECT_EQ(RealAtomDims(Path(r.root, "w")), Dimensionless());
  EXPECT_DOUBLE_EQ(Real(r.root, "v"), 2.0);
  EXPECT_FALSE(IsWild(RealAtomDims(Path(r.root, "v"))));
  EXPECT_TRUE(
      SameDimen(RealAtomDims(Path(r.root, "v")), RealAtomDims(Path(r.root, "v"))));
  EXPECT_FALSE(SameDimen(RealAtomDims(Path(r.root, "v")), Dimensionless()));
}

// One row is one bad default and the report expected for it. The written form differs from the
// source for values with units: "x := 2 {kilogram};" comes back as "x := 2;".
struct RefusedDefault {
  const char *statement;  // a default over the parts below
  const char *message;
  const char *written;  // the statement as the message writes it (without units)
};

TEST_F(Pass5Test, DefaultsOfTheWrongKindOrDimensionsAreReportedAndSkipped) {
  // The rows cover a wrong kind for each sort of atom, then wrong dimensions, then a missing
  // target. The bare "x := 2;" is refused because x already has the dimensions of a length, unlike
  // a wild real. a[5] is outside the declared range 1..2, so there is no instance to set.
  const RefusedDefault cases[] = {
      {"x := TRUE;", "Bad real default value", "  x := TRUE;\n"},
      {"x := 'a';", "Bad real default value", "  x := 'a';\n"},
      {"x := 2 {kilogram};", "Default right hand side is dimensionally inconsistent",
       "  x := 2;\n"},
      {"x := 2;", "Default right hand side is dimensionally inconsistent", "  x := 2;\n"},
      {"k := 1.5;", "Bad integer default value", "  k := 1.5;\n"},
      {"b := 1;", "Bad boolean default value", "  b := 1;\n"},
      {"t := 3;", "Bad symbol default value", "  t := 3;\n"},
      {"a[5] := 1 {meter};", "Nonexistent LHS variable in default statement.",
       "  a[5] := 1;\n"},
  };
  for (const RefusedDefault &c : cases) {
    SCOPED_TRACE(c.statement);
    Load(std::string(R"(
MODEL refused;
    x IS_A length;
    f IS_A fraction;
    k IS_A count;
    b IS_A boolean;
    t IS_A label;
    a[1..2] IS_A length;
    )") + c.statement +
         R"(
    f := 2;
END refused;
)");
    Outcome r = Defaults("refused");
    ASSERT_NE(r.root, nullptr);
    EXPECT_EQ(r.messages, std::string(c.message) + At(9) + c.written);
    // the atom keeps what it had, and the next default still runs
    EXPECT_DOUBLE_EQ(Real(r.root, "x"), 1.0);
    EXPECT_EQ(GetIntegerAtomValue(Path(r.root, "k")), -3);
    EXPECT_EQ(Boolean(r.root, "b"), 0);
    EXPECT_EQ(GetSymbolAtomValue(Path(r.root, "t")), Sym("none"));
    // The default for f stands after the refused one, so the 2 shows that a refusal ends one
    // statement and not the whole list.
    EXPECT_DOUBLE_EQ(Real(r.root, "f"), 2.0);
  }
}

TEST_F(Pass5Test, IntegerAndSymbolDefaultsAreStored) {
  Load(R"(
MODEL others;
    k IS_A count;
    t IS_A label;
    k := 12;
    t := 'blue';
END others;
)");
  Outcome r = Defaults("others");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  // 12 and 'blue' differ from the -3 and 'none' that untouched atoms of these types hold in the
  // test above, so the results can only come from the defaults.
  EXPECT_EQ(GetIntegerAtomValue(Path(r.root, "k")), 12);
  EXPECT_EQ(GetSymbolAtomValue(Path(r.root, "t")), Sym("blue"));
}

// A model whose only defaults stand in a FOR gets them too.
TEST_F(Pass5Test, AForOfDefaultsSetsEachElement) {
  // The inner range starts at the outer index, so n is written several times: i = 1 sets n[1..3]
  // to 1, i = 2 sets n[2..3] to 2 and i = 3 sets n[3] to 3. The result 1, 2, 3 needs the outer
  // index visible in the inner FOR, ascending order, and integers that take the last value.
  Load(R"(
MODEL for_defaults;
    x[1..3] IS_A length;
    n[1..3] IS_A count;
    FOR i IN [1..3] CREATE
        x[i] := i * 2 {meter};
        FOR j IN [i..3] CREATE
            n[j] := i;
        END FOR;
    END FOR;
END for_defaults;
)");
  Outcome r = Defaults("for_defaults");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *x = Find(r.root, "x");
  Instance *n = Find(r.root, "n");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(n, nullptr);
  for (unsigned long k = 1; k <= 3; k++) {
    EXPECT_DOUBLE_EQ(RealAtomValue(InstanceChild(x, k)), 2.0 * k) << k;
    EXPECT_EQ(GetIntegerAtomValue(InstanceChild(n, k)), static_cast<int>(k)) << k;
  }
}

TEST_F(Pass5Test, AForOfDefaultsOverAnUndefinedSetIsReported) {
  Load(R"(
MODEL undefined_for;
    s IS_A set OF integer_constant;
    x[1..3] IS_A length;
    FOR i IN s CREATE
        x[i] := 2 {meter};
    END FOR;
END undefined_for;
)");
  Outcome r = Defaults("undefined_for");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "Error in default stage.\nFOR has undefined values" + At(7) +
                            "  FOR i IN s CREATE\n"
                            "      x[i] := 2;\n"
                            "  END;\n");
}

TEST_F(Pass5Test, AForOfDefaultsOverSomethingElseThanASetIsReported) {
  Load(R"(
MODEL wrong_for;
    n IS_A integer_constant;
    x[1..3] IS_A length;
    n :== 2;
    FOR i IN n CREATE
        x[i] := 2 {meter};
    END FOR;
END wrong_for;
)");
  Outcome r = Defaults("wrong_for");
  ASSERT_NE(r.root, nullptr);
  // Here n does have a value, 2, but an integer is no set, so the wrong type is reported and not
  // an undefined value.
  EXPECT_EQ(r.messages,
            "Error during default stage.\nFOR expression returns the wrong type" + At(8) +
                "  FOR i IN n CREATE\n"
                "      x[i] := 2;\n"
                "  END;\n");
}

TEST_F(Pass5Test, AForOfDefaultsWhoseIndexIsAlreadyInTheTableRunsNothing) {
  Load(R"(
MODEL duplicate_for;
    x[1..3] IS_A length;
    FOR i IN [1..3] CREATE
        x[i] := 2 {meter};
    END FOR;
END duplicate_for;
)");
  // Only phase 1 is run, so that x[1..3] exists with its initial values and the FOR of defaults
  // has not yet been executed when the test calls it by hand.
  Outcome r = Instantiate("duplicate_for");
  ASSERT_NE(r.root, nullptr);
  Statement *loop = GetStatement(GetStatementList(Type("duplicate_for")), 2);
  ASSERT_NE(loop, nullptr);
  ASSERT_EQ(StatementType(loop), FOR);
  // The evaluator finds FOR indices through this global. The test puts in a table that already
  // holds i = 1, then destroys it and puts the old one back, so that later tests do not see the
  // index.
  ForTable *saved = g_eval_for_table;
  g_eval_for_table = CreateForTable();
  ForVar *fv = CreateForVar(Sym("i"));
  SetForVarKind(fv, FOR_INTEGER);
  SetForVarIntValue(fv, 1);
  AddForVar(g_eval_for_table, fv);
  unsigned long depth = 0;
  std::string messages =
      parser_test::Capture([&] { ExecuteDefaultFOR(r.root, loop, &depth); });
  DestroyForTable(g_eval_for_table);
  g_eval_for_table = saved;
  // The last line of the report lists the table's contents, here the one index the test added. It
  // shows that the failed FOR left the earlier i at 1.
  EXPECT_EQ(messages,
            "Error during default stage.\nFOR construct uses duplicate index variable" +
                At(6) +
                "  FOR i IN [1..3] CREATE\n"
                "      x[i] := 2;\n"
                "  END;\n"
                " i = 1,\n");
  // x[1] still has its initial 1 and not 2: the body is not run even for the value that i already
  // has.
  EXPECT_DOUBLE_EQ(RealAtomValue(InstanceChild(Find(r.root, "x"), 1)), 1.0);
}

struct ForError {
  EvalErrorCode code;
  const char *message;
};

TEST_F(Pass5Test, ReportForEvalErrorTable) {
  Load(R"(
MODEL reported;
    x[1..3] IS_A length;
    FOR i IN [1..3] CREATE
        x[i] := 2 {meter};
    END FOR;
END reported;
)");
  Statement *loop = GetStatement(GetStatementList(Type("reported")), 2);
  ASSERT_NE(loop, nullptr);
  // The last three codes have no text of their own and share the fallback. EVE_UNDEFINED_VALUE is
  // among them, so the "FOR has undefined values" report of the earlier test is not written by
  // ReportForEvalError. The statement is passed only to be printed after the message.
  const ForError cases[] = {
      {EVE_TYPE_CONFLICT, "Type conflict in FOR expression"},
      {EVE_IMPOSSIBLE_NAME, "Impossible instance in FOR expression"},
      {EVE_TEMP_REUSED, "Temporary variable reused in FOR expression"},
      {EVE_DIMENSION_CONFLICT, "Dimension conflict in FOR expression"},
      {EVE_BAD_SUCH_THAT, "Incorrect such that expression in FOR expression"},
      {EVE_EMPTY_CHOICE, "CHOICE is called on an empty set in FOR expression"},
      {EVE_EMPTY_INTERSECTION, "Empty INTERSECTION() in FOR expression"},
      {EVE_NAME_UNFOUND, "Unexpected error in FOR expression"},
      {EVE_UNDEFINED_VALUE, "Unexpected error in FOR expression"},
      {EVE_SET_IN_LIST, "Unexpected error in FOR expression"},
  };
  for (const ForError &c : cases) {
    SCOPED_TRACE(c.message);
    std::string messages =
        parser_test::Capture([&] { ReportForEvalError(loop, CreateErrorValue(c.code)); });
    EXPECT_EQ(messages, c.message + At(6) +
                            "  FOR i IN [1..3] CREATE\n"
                            "      x[i] := 2;\n"
                            "  END;\n");
  }
}

TEST_F(Pass5Test, OnlyTheTakenCaseOfASelectSetsItsDefaults) {
  Load(R"(
MODEL select_defaults;
    c, d IS_A integer_constant;
    x IS_A length;
    u IS_A length;
    c :== 2;
    d :== 1;
    SELECT (c)
    CASE 1:
        x := 1 {meter};
        SELECT (d)
        CASE 1:
            u := 8 {meter};
        END SELECT;
    CASE 2:
        x := 2 {meter};
        y[1..2] IS_A length;
        FOR i IN [1..2] CREATE
            y[i] := 3 {meter};
        END FOR;
        SELECT (d)
        CASE 1:
            u := 9 {meter};
        OTHERWISE:
            u := 10 {meter};
        END SELECT;
    END SELECT;
    z IS_A length;
    z := 7 {meter};
END select_defaults;
)");
  // With c = 2 and d = 1 the second case is taken, and in it the inner CASE 1, giving x = 2 and u
  // = 9. The inner SELECT of the first case would match d as well and give u = 8, so walking into
  // a case not taken would show. z follows the outer SELECT and needs the walk to resume right
  // after it.
  Outcome r = Defaults("select_defaults");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_DOUBLE_EQ(Real(r.root, "x"), 2.0);
  EXPECT_DOUBLE_EQ(Real(r.root, "u"), 9.0);
  EXPECT_DOUBLE_EQ(Real(r.root, "z"), 7.0);
  Instance *y = Find(r.root, "y");
  ASSERT_NE(y, nullptr);
  EXPECT_DOUBLE_EQ(RealAtomValue(InstanceChild(y, 1)), 3.0);
  EXPECT_DOUBLE_EQ(RealAtomValue(InstanceChild(y, 2)), 3.0);
}

TEST_F(Pass5Test, AnUndecidedSelectSetsNoneOfItsDefaultsAndTheRestRun) {
  Load(R"(
MODEL undecided_defaults;
    c IS_A integer_constant;
    x IS_A length;
    SELECT (c)
    CASE 1:
        x := 1 {meter};
    OTHERWISE:
        x := 2 {meter};
    END SELECT;
    z IS_A length;
    z := 7 {meter};
END undecided_defaults;
)");
  Outcome r = Defaults("undecided_defaults");
  ASSERT_NE(r.root, nullptr);
  // Phase 1 does report an undecided SELECT, but Defaults keeps only the phase 5 text, and phase 5
  // passes over the statement in silence.
  EXPECT_EQ(r.messages, "");
  // A 2 here would mean that OTHERWISE had been used for a selector without a value; it applies
  // only once the selector is known and no earlier case matches.
  EXPECT_DOUBLE_EQ(Real(r.root, "x"), 1.0);  // the type's own default
  EXPECT_DOUBLE_EQ(Real(r.root, "z"), 7.0);
}

TEST_F(Pass5Test, ANullRootAndOtherKindsAreLeftAlone) {
  // Null has to be accepted by each of the three entry points: the two that execute must return
  // without writing a message, and the list lookup must answer null.
  std::string messages = parser_test::Capture([] {
    Pass5InstantiateModel(nullptr);
    ExecuteModelDefaults(nullptr);
  });
  EXPECT_EQ(messages, "");
  EXPECT_EQ(ModelStatementList(nullptr), nullptr);
}

}  // namespace
