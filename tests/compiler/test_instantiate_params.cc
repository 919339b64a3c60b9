// Phase 1 parameter passing over types read from model text: arguments
// bound to value and reference parameters, absorbed statements of a
// refining type, the WHERE checks, arguments that wait and arguments that
// never fit, and IS_REFINED_TO to a parameterised type.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/evalstate.h"
#include "compiler/fortable.h"
#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instantiate_array.h"
#include "compiler/instantiate_params.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "instance_helpers.h"
#include "pass1_fixture.h"
#include "statement_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;
using instantiate_test::Outcome;

// The parameterised types every test reads before its own models.
const char *const kTypes = R"(
MODEL vessel;
    v IS_A length;
END vessel;
MODEL heated REFINES vessel;
    q IS_A length;
END heated;
MODEL cooled REFINES vessel;
    c IS_A length;
END cooled;
MODEL user(
    h WILL_BE heated;
);
END user;
MODEL takes(
    n IS_A integer_constant;
);
END takes;
MODEL ptank(
    feed WILL_BE molar_rate;
    drain WILL_BE molar_rate;
    n IS_A integer_constant;
) WHERE (
    feed, drain WILL_NOT_BE_THE_SAME;
    n >= 1;
) REFINES vessel;
    x[1..n] IS_A fraction;
END ptank;
MODEL big_ptank(
    feed WILL_BE molar_rate;
    drain WILL_BE molar_rate;
    n IS_A integer_constant;
) WHERE (
    feed, drain WILL_NOT_BE_THE_SAME;
    n >= 1;
) REFINES ptank;
    cover IS_A length;
END big_ptank;
MODEL sized_ptank(
    feed WILL_BE molar_rate;
    drain WILL_BE molar_rate;
) WHERE (
    feed, drain WILL_NOT_BE_THE_SAME;
    n >= 1;
) REFINES ptank(
    n :== 3;
);
END sized_ptank;
MODEL row_user(
    m IS_A integer_constant;
    y[1..m] WILL_BE length;
);
END row_user;
MODEL grid_user(
    m IS_A integer_constant;
    y[1..m][1..m] WILL_BE length;
);
END grid_user;
MODEL with_value(
    c WILL_BE integer_constant WITH_VALUE 3;
);
END with_value;
MODEL value_row(
    m IS_A integer_constant;
    z[1..m] IS_A integer_constant;
);
END value_row;
MODEL value_grid(
    m IS_A integer_constant;
    z[1..m][1..m] IS_A integer_constant;
);
END value_grid;
MODEL same_pair(
    a WILL_BE vessel;
    b WILL_BE vessel;
) WHERE (
    a, b WILL_BE_THE_SAME;
);
END same_pair;
MODEL checked(
    k IS_A integer_constant;
    c WILL_BE integer_constant WITH_VALUE k;
);
END checked;
MODEL fixed_check(
    c WILL_BE integer_constant WITH_VALUE k;
) REFINES checked(
    k :== 5;
);
END fixed_check;
MODEL bounded(
    n IS_A integer_constant;
    m IS_A integer_constant;
) WHERE (
    FOR k IN [1..n] CHECK
        k <= m;
    END FOR;
);
END bounded;
)";

// Expected reports are built from the loaded text rather than from written line numbers: LoadWith
// keeps the text, AtLine turns a piece of it into a location, and FinalWarning and ParameterError
// put that location into whole reports. LoadWith therefore has to run before any of these three.
// Adding lines to kTypes does not disturb the tests, but rewording a statement they search for
// does.
class ParamsTest : public instantiate_test::Pass1Fixture {
 public:
  // Reads the types and the test's own models.
  void LoadWith(const std::string &models) {
    text_ = std::string(kTypes) + models;
    Load(text_);
  }

  // The location of the first line of the loaded text holding the needle,
  // as the messages write it.
  std::string AtLine(const std::string &needle) const {
    // The first match wins, and kTypes is searched before the test's own models. A needle that
    // occurs in several types needs enough of the following lines to single one out; the location
    // is then that of the needle's first line.
    size_t pos = text_.find(needle);
    EXPECT_NE(pos, std::string::npos) << needle;
    unsigned long line = 1;
    // The line is one more than the newlines before the match. A missing needle gives npos, so the
    // bound on the text's size ends the loop; the test has then already failed at the check above.
    for (size_t k = 0; k < pos && k < text_.size(); k++) line += text_[k] == '\n';
    return At(line);
  }

  // The text a statement marked wrong ends with.
  std::string FinalWarning(const std::string &needle) const {
    // The location's last character is dropped because the literal that follows brings its own
    // line end.
    std::string at = AtLine(needle);
    return "  Incorrect statement (final warning) at" + at.substr(0, at.size() - 1) +
           "\n  All future occurences of this statement will be ignored.\n\n";
  }

  // The report of a parameter code at the statement.
  std::string ParameterError(const std::string &text, const std::string &argument,
                             const std::string &statement) const {
    // The statement serves both as the needle and as the text the report prints, so a model must
    // spell it exactly as the messages write it, spaces included. The argument line brings its own
    // newline, and is "" for errors that concern no single argument.
    std::string out = "Parameter passing error: " + text + "\n" + argument +
                      "Error in executing statement:" + AtLine(statement) + "  " +
                      statement + "\n";
    return out + FinalWarning(statement);
  }

  static Instance *Child(Instance *i, const char *name) {
    // The name is looked up in the type the instance has now, so a refined part also answers to
    // the names its new type adds. Positions start at 1; 0 means that the type has no such name.
    unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(i)), Sym(name));
    return pos != 0 ? InstanceChild(i, pos) : nullptr;
  }

  // k counts from 1 over the type's statements, not over the names they declare: "f1, f2 IS_A
  // molar_rate;" is one statement, so the IS_A after it is number 2.
  static Statement *StatementOf(const char *type, unsigned long k) {
    return GetStatement(GetStatementList(Type(type)), k);
  }

 private:
  // The text of the latest LoadWith. Tests that load once per case replace it each time, so
  // locations have to be asked for before the next load.
  std::string text_;
};

// The end of the report on statements left pending; the line with their number comes before it.
const char *const kPendingTail =
    "---- Pass 1 pending: -------------\n"
    "(Total object check suppressed.)\n"
    "---- End pass 1 pending-----------\n";

TEST_F(ParamsTest, ATypeWithoutParametersGivesNoArgumentInstance) {
  LoadWith(R"(
MODEL plain_user;
    a IS_A vessel;
END plain_user;
)");
  Outcome r = Instantiate("plain_user");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Statement *s = StatementOf("plain_user", 1);
  // Starts as a real instance, so that the null expected below can only have been stored by the
  // call.
  Instance *arg = r.root;
  EXPECT_EQ(MakeParameterInst(r.root, s, &arg, 1), 1);
  EXPECT_EQ(arg, nullptr);
  EXPECT_EQ(MakeParameterInst(r.root, s, nullptr, 0), 1);
}

// t is declared before k gets its value, so its IS_A cannot be completed when it is first met.
// Empty messages and an empty slot count show that waiting for a value which does arrive leaves no
// trace.
TEST_F(ParamsTest, ValueAndReferenceArgumentsReachTheNewPart) {
  LoadWith(R"(
MODEL plant;
    f1, f2 IS_A molar_rate;
    k IS_A integer_constant;
    t IS_A ptank(f1, f2, k);
    k :== 2;
    g[1..2], h[1..2] IS_A molar_rate;
    FOR i IN [1..2] CREATE
        u[i] IS_A ptank(g[i], h[i], i);
    END FOR;
END plant;
)");
  Outcome r = Instantiate("plant");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *t = Find(r.root, "t");
  ASSERT_NE(t, nullptr);
  // References are shared, values copied.
  EXPECT_EQ(Child(t, "feed"), Find(r.root, "f1"));
  EXPECT_EQ(Child(t, "drain"), Find(r.root, "f2"));
  // The two parents are the root and t, which holds the same object as its feed.
  EXPECT_EQ(NumberParents(Find(r.root, "f1")), 2u);
  ASSERT_NE(Child(t, "n"), nullptr);
  EXPECT_NE(Child(t, "n"), Find(r.root, "k"));
  EXPECT_EQ(GetIntegerAtomValue(Child(t, "n")), 2);
  // x is declared over 1..n, so its keys show that n had its value, 2, before the array was
  // expanded.
  EXPECT_EQ(Keys(Child(t, "x")), "[1,2]");
  EXPECT_NE(Child(t, "v"), nullptr);
  // The loop's elements got the index value as their n.
  Instance *u = Find(r.root, "u");
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(Keys(u), "[1,2]");
  Instance *u2 = InstanceChild(u, 2);
  EXPECT_EQ(GetIntegerAtomValue(Child(u2, "n")), 2);
  EXPECT_EQ(Keys(Child(u2, "x")), "[1,2]");
  EXPECT_EQ(Child(u2, "feed"), InstanceChild(Find(r.root, "g"), 2));
}

// A vessel may still become heated, so passing one where heated is required is a reason to wait
// and not an error. The two models differ only in whether that refinement ever comes.
TEST_F(ParamsTest, ALessRefinedReferenceWaitsUntilItIsRefined) {
  LoadWith(R"(
MODEL waits;
    v IS_A vessel;
    u IS_A user(v);
END waits;
MODEL completes;
    v IS_A vessel;
    u IS_A user(v);
    v IS_REFINED_TO heated;
END completes;
)");
  // Never refined: the reason is written once, in the last sweep.
  Outcome r = Instantiate("waits");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages,
            "Parameter list waiting on sufficient type or value of:\n"
            "  Argument 1:v\n"
            "Instance not sufficiently refined" +
                AtLine("u IS_A user(v);") +
                "  u IS_A user(v);\n"
                "Possibly undefined arguments in IS_A statement." +
                AtLine("u IS_A user(v);") +
                "  u IS_A user(v);\n"
                "There are 1 unexecuted Phase 1 statements in the instance.\n" +
                kPendingTail);
  // One statement is still pending, in step with the number in the message; the runs that finish
  // give 0 here.
  EXPECT_EQ(r.slot, 1u);
  EXPECT_EQ(Find(r.root, "u"), nullptr);
  // Waiting does not mark the statement wrong. A marked statement would be ignored from then on,
  // even in an instance where v does get refined.
  EXPECT_FALSE(StatWrong(StatementOf("waits", 2)));
  // Refined by a later statement: the IS_A runs in the next sweep.
  Outcome c = Instantiate("completes");
  ASSERT_NE(c.root, nullptr);
  EXPECT_EQ(c.messages, "");
  EXPECT_EQ(c.slot, 0u);
  Instance *v = Find(c.root, "v");
  EXPECT_EQ(InstanceTypeDesc(v), Type("heated"));
  ASSERT_NE(Find(c.root, "u"), nullptr);
  EXPECT_EQ(Child(Find(c.root, "u"), "h"), v);
}

// One refused statement with the pieces of its expected report. The statement has to be the last
// one in body, because the test takes the last statement of the model as the one marked wrong.
struct RefusedCase {
  const char *what;
  const char *body;        // statements of the model refused
  const char *statement;   // the statement refused
  unsigned long position;  // its place in the model's statements
  const char *before;      // what the check writes before the parameter error
  const char *text;        // the code's text
  const char *argument;    // the argument line, "" when none
};

TEST_F(ParamsTest, ArgumentsThatCanNeverFitAreReportedOnce) {
  // None of these can be cured by waiting. Merging o with a cooled makes it a cooled, which is not
  // a heated and cannot become one, whereas a plain vessel would only wait. A constant that
  // already holds 4 will not turn into the required 3, and 'a' is a symbol where an integer is
  // wanted.
  const RefusedCase cases[] = {
      {"an unrelated type",
       "o IS_A vessel;\n    k IS_A cooled;\n    o, k ARE_THE_SAME;\n    u IS_A user(o);",
       "u IS_A user(o);", 4, "", "Incompatible argument type.", "  Argument 1:o\n"},
      {"a failing WITH_VALUE",
       "c IS_A integer_constant;\n    c :== 4;\n    w IS_A with_value(c);",
       "w IS_A with_value(c);", 3, "", "Argument value != required value",
       "  Argument 1:c\n"},
      {"a value of the wrong kind", "w IS_A takes('a');", "w IS_A takes('a');", 1,
       "Attempt to assign a non-integer value to an integer instance",
       "Incompatible argument type.", "  Argument 1:'a'\n"},
  };
  for (const RefusedCase &c : cases) {
    SCOPED_TRACE(c.what);
    LoadWith(std::string("\nMODEL refused;\n    ") + c.body + "\nEND refused;\n");
    Outcome r = Instantiate("refused");
    ASSERT_NE(r.root, nullptr);
    // What the check writes is written at the statement.
    std::string before = *c.before == '\0'
                             ? ""
                             : c.before + AtLine(c.statement) + "  " + c.statement + "\n";
    EXPECT_EQ(r.messages, before + ParameterError(c.text, c.argument, c.statement));
    EXPECT_EQ(r.slot, 0u);
    // No bit is left set for the root's statements: the refused one is finished with, not kept for
    // another sweep.
    EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
    Statement *s =
        StatementOf("refused", StatementListLength(GetStatementList(Type("refused"))));
    EXPECT_TRUE(StatWrong(s));
    for (const char *part : {"u", "w"}) {
      // Each case declares either u or w, and the test on the position skips the name this model
      // lacks. The refused name is still in the type's child list, but its slot stays empty.
      if (ChildListPos(GetChildList(Type("refused")), Sym(part)) != 0) {
        EXPECT_EQ(Find(r.root, part), nullptr);
      }
    }
    // Every case defines a model named refused, so the fixture is taken down and set up again
    // between cases. Nothing from r may be used after this. The last round leaves a fixture that
    // is set up, as the framework's own TearDown expects.
    TearDown();
    SetUp();
  }
}

// Arguments the type checks of the parser refuse in model text, in
// statements built in code over parts made from model text.
TEST_F(ParamsTest, ArgumentsRefusedWhenTheyReachTheInstantiator) {
  LoadWith(R"(
MODEL parts;
    a[1..2] IS_A length;
    b[1..2][1..2] IS_A length;
    s, x IS_A length;
    f IS_A molar_rate;
END parts;
)");
  Outcome r = Instantiate("parts");
  ASSERT_NE(r.root, nullptr);
  ASSERT_EQ(r.messages, "");
  // One argument list that does not suit its type. The args are expressions in postfix form, as
  // the messages print them: "2 f *" is two times f.
  struct Case {
    const char *what;
    const char *type;
    std::initializer_list<const char *> args;
    int code;
    const char *text;
    const char *argument;
    const char *written;  // the statement as the messages write it
  };
  // The array cases pass 2 for m, which agrees with the ranges of a and b, so only the number of
  // subscript levels can be at fault: b has two where row_user declares one, and a has one where
  // grid_user declares two.
  const Case cases[] = {
      {"one subscript level too many",
       "row_user",
       {"2", "b"},
       -2,
       "Array object given has with too many/too few subscripts.",
       "  Argument 2:b\n",
       "  w IS_A row_user(2, b);\n"},
      {"one subscript level too few",
       "grid_user",
       {"2", "a"},
       -2,
       "Array object given has with too many/too few subscripts.",
       "  Argument 2:a\n",
       "  w IS_A grid_user(2, a);\n"},
      {"a scalar for an array",
       "row_user",
       {"2", "s"},
       -2,
       "Incompatible argument type.",
       "  Argument 2:s\n",
       "  w IS_A row_user(2, s);\n"},
      {"a variable as a value",
       "takes",
       {"x"},
       -9,
       "Bad expression passed to IS_A",
       "  Argument 1:x\n",
       "  w IS_A takes(x);\n"},
      {"an expression for a reference",
       "ptank",
       {"f", "2 f *", "1"},
       -7,
       "Nonexistent argument. (bad set in array expression, probably)",
       "  Argument 2:2 f *\n",
       "  w IS_A ptank(f, 2 f *, 1);\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Mode 1 hands back an argument instance and mode 0 has nowhere to store one; both must give
    // the same code and the same report. The statement is built anew for each, since the first
    // call marks it wrong.
    for (int mode : {1, 0}) {
      Statement *s = NewIsAStatement(stat_test::VL({"w"}), Sym(c.type),
                                     stat_test::S(c.args), nullptr);
      // With no module and a fixed line the location is written as ":42", so the expected text
      // does not depend on any file.
      s->module = nullptr;
      s->line = 42;
      // A non-null start shows that a refusal clears the pointer, and 9 is not a code any case
      // expects.
      Instance *arg = r.root;
      int code = 9;
      std::string out = parser_test::Capture(
          [&] { code = MakeParameterInst(r.root, s, mode == 1 ? &arg : nullptr, mode); });
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(out,
                std::string("Parameter passing error: ") + c.text + "\n" + c.argument +
                    "Error in executing statement: :42\n" + c.written +
                    "  Incorrect statement (final warning) at :42\n"
                    "  All future occurences of this statement will be ignored.\n\n");
      EXPECT_TRUE(StatWrong(s));
      if (mode == 1) {
        EXPECT_EQ(arg, nullptr);
      }
      ReleaseStatement(s);
    }
  }
  // Nothing was left holding the parts.
  EXPECT_EQ(NumberParents(Find(r.root, "b")), 1u);
  // In the ptank case f is itself a fitting first argument and the call fails on the second. An
  // argument instance left behind would show up here as a second parent of f.
  EXPECT_EQ(NumberParents(Find(r.root, "f")), 1u);
}

// The three IS_A statements come before the assignments, so the row has to wait for its values.
// The wrong ones pass 1 with arrays over 1..1, which leaves the number of levels as the only
// mismatch: g has two for one declared, one has one for two declared.
TEST_F(ParamsTest, ArraysPassedByValueAreCopiedWithTheirLevelsChecked) {
  LoadWith(R"(
MODEL arrays;
    c[1..2], one[1..1] IS_A integer_constant;
    g[1..1][1..1] IS_A integer_constant;
    row IS_A value_row(2, c);
    too_many IS_A value_row(1, g);
    too_few IS_A value_grid(1, one);
    c[1] :== 5;
    c[2] :== 6;
    one[1] :== 7;
    g[1][1] :== 8;
END arrays;
)");
  Outcome r = Instantiate("arrays");
  ASSERT_NE(r.root, nullptr);
  const char *const levels = "Array object given has with too many/too few subscripts.";
  EXPECT_EQ(r.messages,
            ParameterError(levels, "  Argument 2:g\n", "too_many IS_A value_row(1, g);") +
                ParameterError(levels, "  Argument 2:one\n",
                               "too_few IS_A value_grid(1, one);"));
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(Find(r.root, "too_many"), nullptr);
  EXPECT_EQ(Find(r.root, "too_few"), nullptr);
  // The row waited for its values and then got a copy of its own.
  Instance *row = Find(r.root, "row");
  ASSERT_NE(row, nullptr);
  Instance *z = Child(row, "z");
  ASSERT_NE(z, nullptr);
  EXPECT_NE(z, Find(r.root, "c"));
  EXPECT_EQ(Keys(z), "[1,2]");
  EXPECT_EQ(GetIntegerAtomValue(InstanceChild(z, 2)), 6);
  // The copy belongs to the row alone and c still belongs to the root alone. A shared array would
  // have two parents instead.
  EXPECT_EQ(NumberParents(z), 1u);
  EXPECT_EQ(NumberParents(Find(r.root, "c")), 1u);
}

// The value 4 fails against the required 3 and the value 3 passes. The wording of the report is
// checked with the other refusals; here it is the parent links that count, as they show whether a
// refused argument was let go.
TEST_F(ParamsTest, AFailingWithValueStoresNothing) {
  LoadWith(R"(
MODEL refused;
    c IS_A integer_constant;
    c :== 4;
    w IS_A with_value(c);
    d IS_A integer_constant;
    d :== 3;
    ok IS_A with_value(d);
END refused;
)");
  Outcome r = Instantiate("refused");
  ASSERT_NE(r.root, nullptr);
  // The argument instance is gone and held nothing of c.
  EXPECT_EQ(NumberParents(Find(r.root, "c")), 1u);
  EXPECT_EQ(InstanceParent(Find(r.root, "c"), 1), r.root);
  EXPECT_EQ(Find(r.root, "w"), nullptr);
  // An equal value is shared.
  ASSERT_NE(Find(r.root, "ok"), nullptr);
  EXPECT_EQ(Child(Find(r.root, "ok"), "c"), Find(r.root, "d"));
  // The root and ok: WITH_VALUE belongs to a WILL_BE parameter, so the object itself is passed and
  // not a copy of its value.
  EXPECT_EQ(NumberParents(Find(r.root, "d")), 2u);
}

TEST_F(ParamsTest, AFalseWhereConditionRefusesTheIsA) {
  LoadWith(R"(
MODEL refused;
    f1, f2 IS_A molar_rate;
    t IS_A ptank(f1, f2, 0);
END refused;
)");
  Outcome r = Instantiate("refused");
  ASSERT_NE(r.root, nullptr);
  // The condition's own report comes first, in postfix form and at its line inside the type,
  // followed by the error at the IS_A. The needle takes in the line after the condition because
  // big_ptank and sized_ptank repeat the same condition.
  EXPECT_EQ(r.messages, "Arguments do not conform to requirements" +
                            AtLine("    n >= 1;\n) REFINES vessel;") + "  n 1 >=;\n" +
                            ParameterError("WHERE condition unsatisfied", "",
                                           "t IS_A ptank(f1, f2, 0);"));
  EXPECT_TRUE(StatWrong(StatementOf("refused", 2)));
  EXPECT_EQ(Find(r.root, "t"), nullptr);
  // Only the root is left as a parent, so the argument instance that held f1 as feed did not
  // outlive the refusal.
  EXPECT_EQ(NumberParents(Find(r.root, "f1")), 1u);
}

// After the merge f1 and f2 name one instance, which is then passed as both feed and drain. The n
// of 2 meets the other condition, so only WILL_NOT_BE_THE_SAME can refuse.
TEST_F(ParamsTest, MergedInstancesFailWillNotBeTheSame) {
  LoadWith(R"(
MODEL refused;
    f1, f2 IS_A molar_rate;
    f1, f2 ARE_THE_SAME;
    t IS_A ptank(f1, f2, 2);
END refused;
)");
  Outcome r = Instantiate("refused");
  ASSERT_NE(r.root, nullptr);
  const std::string where =
      "    feed, drain WILL_NOT_BE_THE_SAME;\n    n >= 1;\n) REFINES vessel;";
  EXPECT_EQ(r.messages,
            "WILL_NOT_BE_THE_SAME statement contains identical/merged instances" +
                AtLine(where) + "  feed, drain WILL_NOT_BE_THE_SAME;\n" +
                ParameterError("Merged instances found in WILL_NOT_BE_THE_SAME.", "",
                               "t IS_A ptank(f1, f2, 2);"));
  EXPECT_EQ(Find(r.root, "t"), nullptr);
}

// sized_ptank takes two arguments where ptank takes three; the third, n, is set to 3 by the
// REFINES clause. It must be in place before the WHERE condition on n and the array over 1..n are
// dealt with.
TEST_F(ParamsTest, AbsorbedStatementsOfARefiningTypeFixTheirParameters) {
  LoadWith(R"(
MODEL plant;
    f1, f2 IS_A molar_rate;
    t IS_A sized_ptank(f1, f2);
END plant;
)");
  Outcome r = Instantiate("plant");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *t = Find(r.root, "t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(InstanceTypeDesc(t), Type("sized_ptank"));
  // n came from the REFINES clause, x was made over it.
  ASSERT_NE(Child(t, "n"), nullptr);
  EXPECT_EQ(GetIntegerAtomValue(Child(t, "n")), 3);
  // The fixed n belongs to t alone, as no object of the plant was passed for it.
  EXPECT_EQ(NumberParents(Child(t, "n")), 1u);
  EXPECT_EQ(Keys(Child(t, "x")), "[1,2,3]");
  EXPECT_EQ(Child(t, "feed"), Find(r.root, "f1"));
  EXPECT_TRUE(BListEmpty(InstanceBitList(t)));
}

// Two vessels that are still apart may be merged later, so the first IS_A waits and goes through
// once they are. A heated and a cooled both refine vessel but neither refines the other, so they
// can never become one instance and the second IS_A is refused at once instead of waiting.
TEST_F(ParamsTest, WillBeTheSameWaitsForTheMergeAndRefusesUnconformableParts) {
  LoadWith(R"(
MODEL waits_for_merge;
    p, q IS_A vessel;
    u IS_A same_pair(p, q);
    p, q ARE_THE_SAME;
END waits_for_merge;
MODEL never_same;
    hp IS_A heated;
    cq IS_A cooled;
    u IS_A same_pair(hp, cq);
END never_same;
)");
  Outcome r = Instantiate("waits_for_merge");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  ASSERT_NE(Find(r.root, "u"), nullptr);
  EXPECT_EQ(Child(Find(r.root, "u"), "a"), Child(Find(r.root, "u"), "b"));
  Outcome n = Instantiate("never_same");
  ASSERT_NE(n.root, nullptr);
  EXPECT_EQ(n.messages,
            "WILL_BE_THE_SAME statement contains incompatible instances" +
                AtLine("    a, b WILL_BE_THE_SAME;") + "  a, b WILL_BE_THE_SAME;\n" +
                ParameterError("Incorrect instance named in WILL_BE_THE_SAME.", "",
                               "u IS_A same_pair(hp, cq);"));
  EXPECT_EQ(Find(n.root, "u"), nullptr);
}

// The 2 passed as m makes the declared range 1..2. The array over 1..3 has the right number of
// levels but the wrong subscripts; the one over 1..2 fits and is shared.
TEST_F(ParamsTest, ArraySubscriptsAreComparedWithTheDeclaredRange) {
  LoadWith(R"(
MODEL ranges;
    a3[1..3] IS_A length;
    w IS_A row_user(2, a3);
    a2[1..2] IS_A length;
    ok IS_A row_user(2, a2);
END ranges;
)");
  Outcome r = Instantiate("ranges");
  ASSERT_NE(r.root, nullptr);
  // Both arrays are written in full first.
  const std::string tail = ParameterError("Mismatch in range of array subscripts.",
                                          "  Argument 2:a3\n", "w IS_A row_user(2, a3);");
  // Besides showing that something comes before the tail, this guards the subtraction below: the
  // sizes are unsigned, and a shorter message would wrap round to a huge start position.
  ASSERT_GT(r.messages.size(), tail.size()) << r.messages;
  EXPECT_EQ(r.messages.substr(r.messages.size() - tail.size()), tail);
  EXPECT_EQ(Find(r.root, "w"), nullptr);
  ASSERT_NE(Find(r.root, "ok"), nullptr);
  EXPECT_EQ(Child(Find(r.root, "ok"), "y"), Find(r.root, "a2"));
  EXPECT_EQ(NumberParents(Find(r.root, "a3")), 1u);
}

// The required value of c is k, which the caller does not pass: the REFINES clause sets it to 5.
// The check can only be made once that assignment has been carried out; then 4 is refused and 5
// accepted.
TEST_F(ParamsTest, AWithValueOverAnAbsorbedParameterIsCheckedAfterIt) {
  LoadWith(R"(
MODEL checks;
    four, five IS_A integer_constant;
    four :== 4;
    five :== 5;
    w IS_A fixed_check(four);
    ok IS_A fixed_check(five);
END checks;
)");
  Outcome r = Instantiate("checks");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages,
            ParameterError("Argument value != required value", "  Argument 1:four\n",
                           "w IS_A fixed_check(four);"));
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(Find(r.root, "w"), nullptr);
  Instance *ok = Find(r.root, "ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(Child(ok, "c"), Find(r.root, "five"));
  EXPECT_EQ(GetIntegerAtomValue(Child(ok, "k")), 5);
  EXPECT_EQ(NumberParents(Find(r.root, "four")), 1u);
}

TEST_F(ParamsTest, ALoopIndexIsNotInTheScopeOfTheTypesOwnStatements) {
  // The loop's k is not fixed_check's k, which its REFINES clause fixes.
  LoadWith(R"(
MODEL looped;
    five IS_A integer_constant;
    five :== 5;
    FOR k IN [1..2] CREATE
        w[k] IS_A fixed_check(five);
    END FOR;
END looped;
)");
  Outcome r = Instantiate("looped");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *w = Find(r.root, "w");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Keys(w), "[1,2]");
  // The loop's k is 1 and then 2 while each element's own k stays 5. If the loop index were
  // visible to the type's statements, c would be compared with 1 or 2 and the IS_A refused.
  for (unsigned long e = 1; e <= 2; e++) {
    EXPECT_EQ(GetIntegerAtomValue(Child(InstanceChild(w, e), "k")), 5);
    EXPECT_EQ(Child(InstanceChild(w, e), "c"), Find(r.root, "five"));
  }
}

TEST_F(ParamsTest, AUniversalTypeWithAbsorbedStatementsIsMadeOnce) {
  LoadWith(R"(
UNIVERSAL MODEL three_takes REFINES takes(
    n :== 3;
);
END three_takes;
MODEL holder;
    b IS_A three_takes;
END holder;
MODEL shares;
    a IS_A three_takes;
    h IS_A holder;
    b IS_A three_takes;
END shares;
)");
  Outcome r = Instantiate("shares");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *a = Find(r.root, "a");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(Find(r.root, "h"), nullptr);
  // The holder's part is the very instance the root already has, although it was declared in
  // another model.
  EXPECT_EQ(Child(Find(r.root, "h"), "b"), a);
  // Two slots of the root hold it; the root is one of its two parents.
  EXPECT_EQ(Find(r.root, "b"), a);
  // Parents are counted once each, not once per slot: the root holds the instance as a and as b
  // but counts as one, and the holder is the other.
  EXPECT_EQ(NumberParents(a), 2u);
  EXPECT_EQ(ShortCutMakeUniversalInstance(Type("three_takes")), a);
  EXPECT_EQ(GetIntegerAtomValue(Child(a, "n")), 3);
}

// bounded(n, m) asks that each k in 1..n be at most m. For (2, 3) both 1 and 2 pass; for (0, 0)
// the range 1..0 is empty; for (3, 2) the values 1 and 2 pass and 3 fails.
TEST_F(ParamsTest, WhereForChecksEveryIndexValue) {
  LoadWith(R"(
MODEL loops;
    fits IS_A bounded(2, 3);
    none IS_A bounded(0, 0);
    over IS_A bounded(3, 2);
END loops;
)");
  Outcome r = Instantiate("loops");
  ASSERT_NE(r.root, nullptr);
  EXPECT_NE(Find(r.root, "fits"), nullptr);
  EXPECT_NE(Find(r.root, "none"), nullptr);  // an empty set checks nothing
  EXPECT_EQ(Find(r.root, "over"), nullptr);
  // Only the failing index value is reported, as "k = 3" after the condition. The values that
  // passed before it write nothing.
  EXPECT_EQ(r.messages, "Arguments do not conform to requirements" +
                            AtLine("        k <= m;") + "  k m <=;\n k = 3,\n" +
                            ParameterError("WHERE condition unsatisfied", "",
                                           "over IS_A bounded(3, 2);"));
}

TEST_F(ParamsTest, WhereForOverAWrongSetRefusesTheIsA) {
  LoadWith(R"(
MODEL symbol_range(
    s IS_A symbol_constant;
) WHERE (
    FOR k IN [1..s] CHECK
        k >= 1;
    END FOR;
);
END symbol_range;
MODEL wrong;
    w IS_A symbol_range('a');
END wrong;
)");
  Outcome r = Instantiate("wrong");
  ASSERT_NE(r.root, nullptr);
  // The loop is reported at the line of its END FOR. bounded closes its loop with the same two
  // lines, so the needle runs on to the END of the type.
  EXPECT_EQ(r.messages, "Type conflict in FOR expression" +
                            AtLine("    END FOR;\n);\nEND symbol_range;") +
                            "  FOR k IN [1..s] CHECK\n      k 1 >=;\n  END;\n" +
                            ParameterError("Improper FOR loop in WHERE statements", "",
                                           "w IS_A symbol_range('a');"));
  EXPECT_EQ(Find(r.root, "w"), nullptr);
}

TEST_F(ParamsTest, WhereForRefusesWhatCanNeverLoop) {
  LoadWith("");
  Statement *loop = GetStatement(GetModelParameterWheres(Type("bounded")), 1);
  ASSERT_EQ(StatementType(loop), FOR);
  // A bare instance with no arguments bound, so n has no value and the range 1..n cannot be worked
  // out.
  Instance *arginst = CreateModelInstance(Type("bounded"));
  const std::string at = AtLine("    END FOR;\n);\nEND bounded;");
  const std::string loop_text = "  FOR k IN [1..n] CHECK\n      k m <=;\n  END;\n";
  // n not there yet: the loop cannot be checked.
  int code = 9;
  std::string out = parser_test::Capture([&] { code = CheckWhereFOR(arginst, loop); });
  EXPECT_EQ(code, -21);
  EXPECT_EQ(out, "FOR has undefined values" + at + loop_text);
  // The table set up for the loop must be gone after a failure too; one left behind would be taken
  // for an enclosing loop by later evaluations.
  EXPECT_EQ(g_eval_for_table, nullptr);
  // An index already in use by an enclosing loop.
  struct ForTable *table = CreateForTable();
  struct ForVar *k = CreateForVar(Sym("k"));
  SetForVarKind(k, FOR_INTEGER);
  AddForVar(table, k);
  // Makes the call believe it runs inside a loop that already uses k. n is still undefined, yet
  // only the duplicate is reported, so the index is checked before the range.
  g_eval_for_table = table;
  out = parser_test::Capture([&] { code = CheckWhereFOR(arginst, loop); });
  // Reset before the checks, since the table is destroyed below and the global must not go on
  // pointing to it.
  g_eval_for_table = nullptr;
  EXPECT_EQ(code, -21);
  EXPECT_EQ(out,
            "FOR construct uses duplicate index variable" + at + loop_text + " k = 0,\n");
  // The enclosing loop's table keeps its single k: the refused loop neither added a second nor
  // removed the first.
  EXPECT_EQ(ForTableLength(table), 1u);
  DestroyForTable(table);
  DestroyInstance(arginst, nullptr);
}

TEST_F(ParamsTest, RefinementToAParameterisedType) {
  LoadWith(R"(
MODEL plant;
    f1, f2 IS_A molar_rate;
    t IS_A vessel;
    t IS_REFINED_TO ptank(f1, f2, 2);
    fixed IS_A vessel;
    fixed IS_REFINED_TO sized_ptank(f1, f2);
END plant;
)");
  Outcome r = Instantiate("plant");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *t = Find(r.root, "t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(InstanceTypeDesc(t), Type("ptank"));
  EXPECT_EQ(Child(t, "feed"), Find(r.root, "f1"));
  EXPECT_EQ(Child(t, "drain"), Find(r.root, "f2"));
  EXPECT_EQ(GetIntegerAtomValue(Child(t, "n")), 2);
  EXPECT_EQ(Keys(Child(t, "x")), "[1,2]");
  EXPECT_NE(Child(t, "v"), nullptr);
  EXPECT_TRUE(BListEmpty(InstanceBitList(t)));
  // The part the REFINES clause fixes comes with the refinement.
  Instance *fixed = Find(r.root, "fixed");
  EXPECT_EQ(InstanceTypeDesc(fixed), Type("sized_ptank"));
  EXPECT_EQ(GetIntegerAtomValue(Child(fixed, "n")), 3);
  EXPECT_EQ(Keys(Child(fixed, "x")), "[1,2,3]");
  // The root, t and fixed, since both refinements took f1 itself as their feed.
  EXPECT_EQ(NumberParents(Find(r.root, "f1")), 3u);
}

// ARE_ALIKE ties the types of a and b together, while the arguments are given for a alone, so the
// refinement is refused and both stay vessels. The report has no parameter passing header and is
// therefore put together here without ParameterError.
TEST_F(ParamsTest, AParameterisedTargetOnACliqueIsRefused) {
  LoadWith(R"(
MODEL plant;
    f1, f2 IS_A molar_rate;
    a, b IS_A vessel;
    a, b ARE_ALIKE;
    a IS_REFINED_TO ptank(f1, f2, 2);
END plant;
)");
  Outcome r = Instantiate("plant");
  ASSERT_NE(r.root, nullptr);
  const std::string s = "a IS_REFINED_TO ptank(f1, f2, 2);";
  EXPECT_EQ(r.messages,
            "ARE_ALIKE'd instance: a\n"
            "Refinement of clique to parameterized type family disallowed" +
                AtLine(s) + "  " + s + "\n" + FinalWarning(s));
  EXPECT_EQ(InstanceTypeDesc(Find(r.root, "a")), Type("vessel"));
  EXPECT_EQ(InstanceTypeDesc(Find(r.root, "b")), Type("vessel"));
}

TEST_F(ParamsTest, RefinementMustKeepTheArgumentsOfTheIsA) {
  // One refinement of a ptank that was made with f1, f2 and n. An empty text marks the cases where
  // the refinement is carried out, and the test branches on that.
  struct Case {
    const char *what;
    int n;                   // the n the IS_A passes
    const char *refinement;  // the IS_REFINED_TO
    const char *target;      // the type it refines to
    const char *before;      // what the check writes, "" for none
    const char *text;        // the code's text, "" when the refinement is done
  };
  const Case cases[] = {
      {"another value", 2, "t IS_REFINED_TO big_ptank(f1, f2, 3);", "big_ptank",
       "Incompatible constants: n\n", "Refinement cannot reassign constant value."},
      {"another object", 2, "t IS_REFINED_TO big_ptank(f3, f2, 2);", "big_ptank",
       "Different object passed for: feed\n",
       "Refinement must pass in same objects used in IS_A."},
      {"the same arguments", 2, "t IS_REFINED_TO big_ptank(f1, f2, 2);", "big_ptank", "",
       ""},
      // sized_ptank has ptank's children: compared slot by slot, its absorbed
      // n against the one the IS_A passed.
      {"another value than the REFINES clause fixes", 2,
       "t IS_REFINED_TO sized_ptank(f1, f2);", "sized_ptank",
       "Incompatible constants: n\n", "Refinement cannot reassign constant value."},
      {"the value the REFINES clause fixes", 3, "t IS_REFINED_TO sized_ptank(f1, f2);",
       "sized_ptank", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LoadWith(std::string(R"(
MODEL plant;
    f1, f2, f3 IS_A molar_rate;
    t IS_A ptank(f1, f2, )") +
             std::to_string(c.n) + ");\n    " + c.refinement + "\nEND plant;\n");
    Outcome r = Instantiate("plant");
    ASSERT_NE(r.root, nullptr);
    Instance *t = Find(r.root, "t");
    ASSERT_NE(t, nullptr);
    if (*c.text == '\0') {
      EXPECT_EQ(r.messages, "");
      EXPECT_EQ(InstanceTypeDesc(t), Type(c.target));
      EXPECT_EQ(Child(t, "feed"), Find(r.root, "f1"));
      EXPECT_TRUE(BListEmpty(InstanceBitList(t)));
    } else {
      // A refused refinement leaves the part as the IS_A made it, still a ptank. Statement 3 is
      // the IS_REFINED_TO, after the molar_rate declaration and the IS_A.
      EXPECT_EQ(r.messages, c.before + ParameterError(c.text, "", c.refinement));
      EXPECT_EQ(InstanceTypeDesc(t), Type("ptank"));
      EXPECT_TRUE(StatWrong(StatementOf("plant", 3)));
    }
    // Holds on both branches: a refinement either agrees with the n of the IS_A or is refused, but
    // does not change it.
    EXPECT_EQ(GetIntegerAtomValue(Child(t, "n")), c.n);
    // f3 is offered only in the case of another object. It must not stay attached to anything but
    // the root once that refinement is refused.
    EXPECT_EQ(NumberParents(Find(r.root, "f3")), 1u);
    TearDown();
    SetUp();
  }
  // A refinement that adds children gets them made.
  LoadWith(R"(
MODEL grows;
    f1, f2 IS_A molar_rate;
    t IS_A ptank(f1, f2, 2);
    t IS_REFINED_TO big_ptank(f1, f2, 2);
END grows;
)");
  Outcome g = Instantiate("grows");
  ASSERT_NE(g.root, nullptr);
  // ptank has no cover; the part exists only because the refinement to big_ptank went on to make
  // what the new type adds.
  EXPECT_NE(Child(Find(g.root, "t"), "cover"), nullptr);
}

}  // namespace
