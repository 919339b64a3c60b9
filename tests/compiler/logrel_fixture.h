// Shared by the logical-relation tests: a model type with boolean atoms,
// constants, relations (plain and conditional) and logical relation
// statements read from model text; a tree of it made through the instance
// API (every part linked, relation records given by hand); and logical
// relations built from the parsed statements.
#ifndef TLM_TESTS_COMPILER_LOGREL_FIXTURE_H
#define TLM_TESTS_COMPILER_LOGREL_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/instance_name.h"
#include "compiler/logrel_data.h"
#include "compiler/logrel_query.h"
#include "compiler/relation_query.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "tests/compiler/instance_helpers.h"
#include "tests/support/pool_report.h"
#include "tests/support/relation_terms.h"

namespace logrel_test {

using instance_test::Sym;
using instance_test::Type;

inline const char *const kLogicModels = R"(
MODEL logic;
    a, b, c IS_A flag;
    t IS_A bool_true;
    f IS_A bool_false;
    u IS_A bool_unset;
    x, y IS_A solver_var;
    n IS_A count;
    r1: x = y;
    CONDITIONAL
        cr: x = y;
        cle: x <= y;
        cl: a == b;
        FOR i IN [1..2] CREATE
            ra[i]: x = y;
        END FOR;
    END CONDITIONAL;
    s1, s2 IS_A set OF integer;
    l_in: a == (1 IN INTERSECTION[s1, s2]);
    l_many: SATISFIED(ra[1..2]) == TRUE;
    l_ab: a == b;
    l_aa: a == a;
    l_neq: a != b;
    l_t: a == t;
    l_u: a == u;
    l_x: a == x;
    l_n: a == n;
    l_fb: a == x.fixed;
    l_satc: SATISFIED(cr) == TRUE;
    l_satt: SATISFIED(cr, 1e-10) == TRUE;
    l_satr: SATISFIED(r1) == TRUE;
    l_satl: SATISFIED(cl) == a;
    l_st: a == (b | c);
    l_nest: a AND (b OR c) == NOT(b) OR c AND a;
    l_ff: f == t;
    l_any: ANY == TRUE;
    l_missing: a == nothing;
    l_not: a == NOT(b);
    l_naa: a != a;
    l_sat01: SATISFIED(cr, 0.1) == TRUE;
    l_satle: SATISFIED(cle, 0.1) == TRUE;
    w_andor: a AND b OR c == TRUE;
    w_orand: a OR (b AND c) == TRUE;
    w_chain: a OR b OR c == TRUE;
    w_same: a AND (b AND c) == TRUE;
    w_not: NOT(a AND b) == NOT(c);
    l_const: a AND TRUE == FALSE OR b;
    l_long: a OR b OR a OR b OR a OR b OR a OR b == TRUE;
END logic;

MODEL ops;
    x, y IS_A solver_var;
    CONDITIONAL
        r: x = y;
    END CONDITIONAL;
    s: SATISFIED(r, 0.5) == TRUE;
    s0: SATISFIED(r) == TRUE;
END ops;
)";

// A logic model made through the instance API, with the logical relations
// asked for built from the statements of its type.
class LogRelTest : public instance_test::InstanceTest {
 public:
  void SetUp() override {
    InstanceTest::SetUp();
    parser_test::Parsed own = parser_test::ParseString(kLogicModels);
    ASSERT_EQ(own.result, 0) << own.messages;
  }

  // A logic model with every part made and linked, relation records for
  // r1, cr and cle (cr and cle conditional) unless told otherwise, kept for
  // the teardown.
  Instance *MakeLogic(bool relation_records = true) {
    Instance *m = Keep(Make("logic"));
    for (const char *p : {"a", "b", "c", "t", "f", "u", "x", "y", "n"}) {
      Link(m, p, Make(ChildTypeName(m, p)));
    }
    for (const char *r : {"r1", "cr", "cle"}) {
      Link(m, r, CreateRelationInstance(FindRelationType(), e_token));
    }
    for (const char *l : kLogRelNames) Link(m, l, CreateLogRelInstance(FindLogRelType()));
    if (!relation_records) return m;
    Instance *x = Child(m, "x");
    Instance *y = Child(m, "y");
    using reltest::V;
    reltest::GiveTokenRelation(Child(m, "r1"), e_equal, {V(1)}, {V(2)}, {x, y});
    Relation *cr =
        reltest::GiveTokenRelation(Child(m, "cr"), e_equal, {V(1)}, {V(2)}, {x, y});
    SetRelationIsCond(cr);
    Relation *cle =
        reltest::GiveTokenRelation(Child(m, "cle"), e_lesseq, {V(1)}, {V(2)}, {x, y});
    SetRelationIsCond(cle);
    return m;
  }

  // The expression of the named logical relation statement of a type,
  // looked for in CONDITIONAL blocks too.
  static const Expr *Statement(const char *type, const char *name) {
    const Expr *e = FindIn(GetStatementList(Type(type)), Sym(name));
    EXPECT_NE(e, nullptr) << name;
    return e;
  }
  static const Expr *FindIn(const StatementList *sl, Symbol name) {
    for (unsigned long k = 1; k <= static_cast<unsigned long>(StatementListLength(sl));
         k++) {
      const struct Statement *s = GetStatement(sl, k);
      if (StatementType(s) == LOGIC_RELATION &&
          SimpleNameIdPtr(LogicalRelStatName(s)) == name) {
        return LogicalRelStatExpr(s);
      }
      if (StatementType(s) == CONDITIONAL) {
        if (const Expr *e = FindIn(CondStatList(s), name)) return e;
      }
    }
    return nullptr;
  }

  // The outcome of one conversion.
  struct Built {
    LogRelation *lr = nullptr;
    LogRelErrorCode err = LogRelErrorCode::okay;
    FindErrorCode ferr = FIND_FOUND;
    std::string messages;
  };
  // Builds the named logical relation of model m (from the statements of
  // type) and stores it in m's part of that name when it succeeds.
  static Built Build(Instance *m, const char *name, const char *type = "logic") {
    Built b;
    Instance *lrel = Child(m, name);
    const Expr *ex = Statement(type, name);
    b.messages = parser_test::Capture(
        [&] { b.lr = CreateLogRelation(m, lrel, ex, &b.err, &b.ferr); });
    EXPECT_EQ(TermsInPool(), 0) << name;
    if (b.lr != nullptr) SetInstanceLogRel(lrel, b.lr);
    return b;
  }
  // Builds it and expects success.
  static LogRelation *Make(Instance *m, const char *name) {
    Built b = Build(m, name);
    EXPECT_NE(b.lr, nullptr) << name << ": " << static_cast<int>(b.err) << " "
                             << b.messages;
    return b.lr;
  }
  using InstanceTest::Make;

  static long TermsInPool() {
    return tlm_test::StderrElementsInUse(LogRelTermPoolReport);
  }

  // The terms of a side as "kind:number" words, for comparisons.
  static std::string Terms(const LogRelation *lr, int left) {
    std::string out;
    for (unsigned long k = 1; k <= LogRelLength(lr, left); k++) {
      const LogRelTermUnion *t = LogRelTerm(lr, k, left);
      if (!out.empty()) out += ' ';
      switch (LogTermKind(t)) {
        case e_var:
          out += "v" + std::to_string(LogTermVarNumber(t));
          break;
        case e_int:
          out += "i" + std::to_string(LogTermInteger(t));
          break;
        case e_boolean:
          out += "b" + std::to_string(LogTermBoolean(t));
          break;
        case e_satisfied:
          out += "s" + std::to_string(LogTermSatIndex(t));
          break;
        case e_or:
          out += "OR";
          break;
        case e_and:
          out += "AND";
          break;
        case e_not:
          out += "NOT";
          break;
        default:
          out += "?";
      }
    }
    return out;
  }

  static inline const std::vector<const char *> kLogRelNames = {
      "cl",      "l_ab",    "l_aa",   "l_neq",     "l_t",     "l_u",     "l_x",
      "l_n",     "l_fb",    "l_satc", "l_satt",    "l_satr",  "l_satl",  "l_st",
      "l_nest",  "l_ff",    "l_any",  "l_missing", "l_not",   "l_naa",   "l_sat01",
      "l_satle", "l_in",    "l_many", "w_andor",   "w_orand", "w_chain", "w_same",
      "w_not",   "l_const", "l_long"};
};

}  // namespace logrel_test

#endif
