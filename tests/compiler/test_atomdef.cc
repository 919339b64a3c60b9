// Atom, constant, relation and PATCH definitions and the built-in types:
// refinement checks, inherited and mismatched dimensions and defaults, child
// defaults worked out from the body, the constant rules with their style
// remarks, and the refusal of defaults of the wrong kind.
#include "compiler/atomdef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/childtable.h"
#include "compiler/expr.h"
#include "compiler/statlist.h"
#include "compiler/typewrite.h"
#include "typedef_helpers.h"

namespace {

using stat_test::E;
using stat_test::IsA;
using stat_test::L;
using stat_test::N;
using stat_test::Sym;
using stat_test::VL;
using typedef_test::CaptureStreams;
using typedef_test::Dims;
using typedef_test::Output;

// Every comparison below is against the whole text, so the three spaces after the colon count.
// Messages about one statement inside an atom body, and those of PATCH definitions, come without
// this prefix, and their expected strings are written out in full.
const std::string kErr = "Tlm-Error:   ";
const std::string kStyle = "Tlm-Style:   ";

// The right-hand side goes straight into the new statement, so each call needs an expression built
// for it alone.
Statement *Assign(const char *var, Expr *rhs) {
  return NewAssignmentStatement(N(var), rhs);
}
Expr *RealTerm(double v, const Dimensions *d) { return NewRealTerm(v, d); }

// A METHOD list of one METHOD, so that the release of METHODs on a refusal
// is seen by the leak checker.
gl_list_t OneMethod(const char *name) {
  gl_list_t l = gl_create(2);
  gl_append(l, CreateProcedure(Sym(name), L({Assign("x", E("1"))})));
  return l;
}

// A type that has gone through Keep can be named as a parent by later definitions in the same
// test. A type that is only inspected is released with DeleteNewTypeDesc instead, which leaves its
// name free for the next case.
class AtomDef : public typedef_test::TypeLibraryTest {
 protected:
  // CreateAtomTypeDef as the parser calls it for ATOM name REFINES parent.
  static TypeDescription *Atom(const char *name, const char *parent, StatementList *body,
                               const Dimensions *dim = nullptr, int defaulted = 0,
                               int kind = DEFAULT_REAL, double rval = 0.0, long ival = 0,
                               Symbol sval = nullptr, gl_list_t methods = nullptr,
                               int universal = 0) {
    // Left-out arguments become neutral ones: a null body turns into an empty list and null
    // dimensions into wild ones, which take over the parent's. The closing 0 is the syntax error
    // argument; a test that wants it nonzero has to call CreateAtomTypeDef itself. While defaulted
    // is 0, kind and the three values have no effect.
    return CreateAtomTypeDef(Sym(name), parent != nullptr ? Sym(parent) : nullptr,
                             real_type, nullptr, universal,
                             body != nullptr ? body : L({}), methods, defaulted, kind,
                             rval, dim != nullptr ? dim : WildDimension(), ival, sval, 0);
  }
  static TypeDescription *Constant(const char *name, const char *parent,
                                   int has_value = 0, int kind = DEFAULT_REAL,
                                   double rval = 0.0, long ival = 0,
                                   Symbol sval = nullptr, const Dimensions *dim = nullptr,
                                   int universal = 0) {
    // The argument order differs from CreateAtomTypeDef: here the dimensions follow the integer
    // and symbol values, there they sit between the real and integer values. As in Atom, null
    // dimensions become wild and the closing 0 means no syntax errors.
    return CreateConstantTypeDef(Sym(name), parent != nullptr ? Sym(parent) : nullptr,
                                 nullptr, universal, has_value, kind, rval, ival, sval,
                                 dim != nullptr ? dim : WildDimension(), 0);
  }
  static const ChildDesc *Child(const TypeDescription *d, const char *name) {
    // ChildListPos counts from 1 and gives 0 for an unknown name, while the description array
    // counts from 0, hence the pos - 1. A missing child is recorded as a failure and comes back as
    // null, so a caller that goes on to read it should assert on the pointer first.
    unsigned long pos = ChildListPos(GetChildList(d), Sym(name));
    EXPECT_NE(pos, 0u) << name;
    return pos == 0 ? nullptr : &GetChildDesc(d)[pos - 1];
  }
};

std::vector<std::string> Names(gl_list_t l) {
  std::vector<std::string> out;
  // gl_list positions run from 1 up to and including the length.
  for (unsigned long i = 1; i <= gl_length(l); i++) {
    out.push_back(GetName(static_cast<TypeDescription *>(gl_fetch(l, i))));
  }
  return out;
}

TEST_F(AtomDef, FundamentalTypesAreExactlyTheBuiltInsAndComeBackAfterEmptying) {
  // The names stand in byte order, where capitals sort before small letters, so EXTERNAL_MODEL
  // leads and unSELECTed_part comes before when. The comparison is of whole vectors, so a new
  // built-in must be put in at its sorted place.
  const std::vector<std::string> expected = {"EXTERNAL_MODEL",   "boolean",
                                             "boolean_constant", "integer",
                                             "integer_constant", "real",
                                             "real_constant",    "set",
                                             "symbol",           "symbol_constant",
                                             "unSELECTed_part",  "when"};
  // The first round checks the built-ins the fixture starts with, the second the ones made again
  // at the end of the first.
  for (int round = 0; round < 2; round++) {
    gl_list_t defs = DefinitionList();
    EXPECT_EQ(Names(defs), expected) << "round " << round;
    // Only the list itself is released; the descriptions it pointed at are looked up again just
    // below.
    gl_destroy(defs);
    const struct {
      const char *name;
      type_kind kind;
    } kinds[] = {{"real", real_type},
                 {"integer", integer_type},
                 {"symbol", symbol_type},
                 {"boolean", boolean_type},
                 {"set", set_type},
                 {"real_constant", real_constant_type},
                 {"integer_constant", integer_constant_type},
                 {"symbol_constant", symbol_constant_type},
                 {"boolean_constant", boolean_constant_type},
                 {"when", when_type},
                 {"EXTERNAL_MODEL", model_type},
                 {"unSELECTed_part", dummy_type}};
    for (const auto &k : kinds) {
      TypeDescription *d = FindType(Sym(k.name));
      ASSERT_NE(d, nullptr) << k.name;
      EXPECT_EQ(GetBaseType(d), k.kind) << k.name;
      // A built-in belongs to no module and refines nothing, which sets it apart from a type
      // defined through Atom or Constant.
      EXPECT_EQ(GetModule(d), nullptr) << k.name;
      EXPECT_EQ(GetRefinement(d), nullptr) << k.name;
    }
    TypeDescription *real = FindType(Sym("real"));
    EXPECT_EQ(ChildListLength(GetChildList(real)), 0u);
    EXPECT_EQ(AtomDefaulted(real), 0);
    EXPECT_TRUE(IsWild(real->u.atom.dimp));
    // With no children, the expected size is that of the bare real atom, so the description array
    // is passed only to satisfy the signature.
    EXPECT_EQ(GetByteSize(real), RealAtomByteLength(0, GetChildDesc(real)));
    EXPECT_EQ(GetByteSize(FindType(Sym("integer_constant"))),
              ConstantByteLength(INTEGER_CONSTANT_INST));
    // In the second round these lines also show that the finders follow the newly made types and
    // do not hand out descriptions from before the emptying.
    EXPECT_EQ(FindSetType(), FindType(Sym("set")));
    EXPECT_EQ(FindWhenType(), FindType(Sym("when")));
    EXPECT_EQ(FinddummyType(), FindType(Sym("unSELECTed_part")));
    EXPECT_EQ(FindExternalType(), FindType(Sym("EXTERNAL_MODEL")));
    // Empty the library and make the built-ins again, as the delete-all
    // command does.
    DestroyTypeLibrary();
    // The order matters: the old library goes first, an empty one is set up, and only then can the
    // built-ins be defined into it. This runs in both rounds, so the test ends with the built-ins
    // in place.
    InitTypeLibrary();
    Output out = CaptureStreams([] { DefineFundamentalTypes(); });
    EXPECT_EQ(out.err, "");
  }
}

TEST_F(AtomDef, RefusedParentsAndSyntaxErrors) {
  // A relation type in the library, so that it can be named as a parent.
  ASSERT_NE(Keep(CreateRelationTypeDef(nullptr, Sym("relation"), L({}), nullptr)),
            nullptr);
  // These cover a model, a constant, a WHEN, the dummy type and a relation. The built-in set is
  // not in the list, because it counts as an atom type: WrongKindDefaultsAreRefused gets past this
  // check with it and fails on the default instead.
  const char *non_atoms[] = {"EXTERNAL_MODEL", "real_constant", "when", "unSELECTed_part",
                             "relation"};
  for (const char *parent : non_atoms) {
    TypeDescription *d = nullptr;
    Output out = CaptureStreams([&] {
      d = Atom("x", parent, L({IsA("a", "real")}), nullptr, 0, 0, 0, 0, nullptr,
               OneMethod("m"));
    });
    EXPECT_EQ(d, nullptr) << parent;
    EXPECT_EQ(out.err,
              kErr + "Atom x attempts to refine a non-ATOM type " + parent + ".\n");
  }
  TypeDescription *d = nullptr;
  // An unknown parent has its own message, distinct from that for a parent that exists but is not
  // an atom.
  Output out = CaptureStreams([&] { d = Atom("x", "nothing", nullptr); });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(out.err, kErr + "Unable to locate type nothing for x's type definition.\n");

  out = CaptureStreams([&] {
    // Called directly because Atom fixes the last argument at 0. Parent, body and dimensions are
    // all acceptable here, so the 2 alone causes the refusal.
    d = CreateAtomTypeDef(Sym("x"), Sym("real"), real_type, nullptr, 0,
                          L({IsA("a", "real")}), OneMethod("m"), 0, DEFAULT_REAL, 0.0,
                          WildDimension(), 0, nullptr, 2);
  });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(out.err, kErr + "Atom definition \"x\" abandoned due to syntax errors.\n");
  EXPECT_EQ(FindType(Sym("x")), nullptr);
}

TEST_F(AtomDef, DimensionsAreInheritedAndMismatchesRefused) {
  // Equal dimensions share one pointer, so the tests compare dimensions by address, even between
  // separate calls of Dims.
  const Dimensions *len = Dims({"L"});
  TypeDescription *distance = Keep(Atom("distance", "real", nullptr, len));
  ASSERT_NE(distance, nullptr);
  EXPECT_EQ(distance->u.atom.dimp, len);
  // Wild refining L keeps L; a second L is fine.
  TypeDescription *d2 = Keep(Atom("distance2", "distance", nullptr));
  ASSERT_NE(d2, nullptr);
  EXPECT_EQ(d2->u.atom.dimp, len);
  EXPECT_EQ(GetRefinement(d2), distance);
  TypeDescription *bad = nullptr;
  // Both sides are set and differ, M against L. Wild dimensions on the refinement would have been
  // accepted, as with distance2 above.
  Output out =
      CaptureStreams([&] { bad = Atom("heavy", "distance", nullptr, Dims({"M"})); });
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(
      out.err,
      kErr + "Dimensions of atom refinement heavy don't match those of distance.\n");
}

TEST_F(AtomDef, DefaultsAreInheritedByKind) {
  struct Case {
    const char *base;
    int kind;
    double rval;
    long ival;
    const char *sval;
  };
  // A boolean default travels in the integer argument, 1 for TRUE, so only real and symbol use the
  // other two value arguments.
  const Case cases[] = {{"real", DEFAULT_REAL, 3.5, 0, nullptr},
                        {"integer", DEFAULT_INTEGER, 0, 42, nullptr},
                        {"boolean", DEFAULT_BOOLEAN, 0, 1, nullptr},
                        {"symbol", DEFAULT_SYMBOL, 0, 0, "red"}};
  // The child always passes DEFAULT_REAL, even under an integer, boolean or symbol parent. With
  // defaulted 1 that kind would be refused for them; with 0 it is not looked at, and for c_integer
  // the result is the parent's 42, not 77 or 99.
  for (const Case &c : cases) {
    std::string parent = std::string("p_") + c.base;
    std::string child = std::string("c_") + c.base;
    TypeDescription *p =
        Keep(Atom(parent.c_str(), c.base, nullptr, nullptr, 1, c.kind, c.rval, c.ival,
                  c.sval != nullptr ? Sym(c.sval) : nullptr));
    ASSERT_NE(p, nullptr) << c.base;
    // No default of its own: the parent's, whatever stale values are given.
    TypeDescription *d = Keep(Atom(child.c_str(), parent.c_str(), nullptr, nullptr, 0,
                                   DEFAULT_REAL, 99.0, 77, Sym("stale")));
    ASSERT_NE(d, nullptr) << c.base;
    // The child counts as having a default although it was given none, so a refinement of the
    // child would inherit it in turn.
    EXPECT_EQ(AtomDefaulted(d), 1) << c.base;
    // The default has to be read through the member that fits the base type. A new row of another
    // base type needs its own branch here, or the default label reports a failure.
    switch (GetBaseType(d)) {
      case real_type:
        EXPECT_EQ(d->u.atom.defval.real, 3.5);
        break;
      case integer_type:
        EXPECT_EQ(GetIntDefault(d), 42);
        break;
      case boolean_type:
        EXPECT_EQ(d->u.atom.defval.integer, 1);
        break;
      case symbol_type:
        EXPECT_EQ(GetSymDefault(d), Sym("red"));
        break;
      default:
        ADD_FAILURE() << c.base;
    }
  }
  // A default of its own wins over the parent's.
  TypeDescription *own =
      Keep(Atom("own", "p_real", nullptr, nullptr, 1, DEFAULT_REAL, 1.25));
  ASSERT_NE(own, nullptr);
  // p_real is still in the library from the loop above with 3.5, so 1.25 can only be the
  // refinement's own default.
  EXPECT_EQ(own->u.atom.defval.real, 1.25);
  // An integer literal as the default of a real atom is its value as a real.
  TypeDescription *lit =
      Keep(Atom("lit", "real", nullptr, nullptr, 1, DEFAULT_INTEGER, 0.0, 7));
  ASSERT_NE(lit, nullptr);
  // The 7 came in through the integer argument while the real one was 0.0, so this shows that the
  // value is converted and not just taken from the real argument.
  EXPECT_EQ(lit->u.atom.defval.real, 7.0);
}

TEST_F(AtomDef, WrongKindDefaultsAreRefused) {
  struct Case {
    const char *base;
    int kind;
    const char *word;
  };
  // ATOM i REFINES integer DEFAULT 2.5; ATOM r REFINES real DEFAULT TRUE; ...
  const Case cases[] = {
      {"integer", DEFAULT_REAL, "real"},      {"real", DEFAULT_BOOLEAN, "boolean"},
      {"real", DEFAULT_SYMBOL, "symbol"},     {"boolean", DEFAULT_INTEGER, "integer"},
      {"symbol", DEFAULT_REAL, "real"},       {"set", DEFAULT_INTEGER, "integer"},
      {"integer", DEFAULT_BOOLEAN, "boolean"}};
  for (const Case &c : cases) {
    TypeDescription *d = nullptr;
    Output out = CaptureStreams([&] {
      // The real, integer and symbol values are all filled in for every row, so the refusal
      // depends on the kind alone and not on which value happens to be set.
      d = Atom("w", c.base, L({IsA("a", "real")}), nullptr, 1, c.kind, 2.5, 1, Sym("s"),
               OneMethod("m"));
    });
    EXPECT_EQ(d, nullptr) << c.base << " " << c.word;
    EXPECT_EQ(out.err, kErr + "Atom w of type " + c.base + " cannot take a " + c.word +
                           " value.\n");
  }
  // Through a refinement the kind is the parent's.
  ASSERT_NE(Keep(Atom("count", "integer", nullptr)), nullptr);
  TypeDescription *d = nullptr;
  Output out = CaptureStreams(
      [&] { d = Atom("n", "count", nullptr, nullptr, 1, DEFAULT_REAL, 2.5); });
  EXPECT_EQ(d, nullptr);
  // The message names the base type integer, not the parent count that the definition mentions.
  EXPECT_EQ(out.err, kErr + "Atom n of type integer cannot take a real value.\n");
  // An integer that does not fit in 32 bits.
  out = CaptureStreams([&] {
    // 1L << 40 is 1099511627776, far above the 32-bit limit of 2147483647. The kind is right, so
    // only the range check can refuse it. The shift itself needs a 64-bit long.
    d = Atom("big", "integer", nullptr, nullptr, 1, DEFAULT_INTEGER, 0, 1L << 40);
  });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(out.err,
            kErr + "Integer value 1099511627776 of Atom big does not fit in 32 bits.\n");
}

TEST_F(AtomDef, BoundsDefaultCopiedFromEarlierChild) {
  // lower_bound := 0 {m}; upper_bound := lower_bound;
  const Dimensions *m = Dims({"L"});
  TypeDescription *d = nullptr;
  Output out = CaptureStreams([&] {
    // Both children are declared before any assignment, and lower_bound gets its value before
    // upper_bound reads it. The statements take effect in list order, so swapping the last two
    // would leave nothing to copy.
    d = Atom("bounded", "real",
             L({IsA("lower_bound", "real"), IsA("upper_bound", "real"),
                Assign("lower_bound", RealTerm(0.0, m)),
                Assign("upper_bound", E("lower_bound"))}));
  });
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(out.err, "");
  // upper_bound never names a dimension itself; it receives both the value 0 and the length
  // dimension from lower_bound.
  for (const char *child : {"lower_bound", "upper_bound"}) {
    const ChildDesc *c = Child(d, child);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ChildDescType(c), real_child) << child;
    EXPECT_EQ(ValueAssigned(c), 1) << child;
    EXPECT_EQ(RealDefaultValue(c), 0.0) << child;
    EXPECT_EQ(RealDimensions(c), m) << child;
  }
  // The size has to follow the two children found in the body, not the bare real atom the type
  // refines.
  EXPECT_EQ(GetByteSize(d), RealAtomByteLength(2, GetChildDesc(d)));
  Keep(d);
}

TEST_F(AtomDef, BoundsDefaultUsedBeforeItsDeclaration) {
  // upper_bound := lower_bound written before lower_bound IS_A real.
  TypeDescription *d = nullptr;
  // The body is worked through once, in order. At the second statement lower_bound is not declared
  // yet, so the copy is reported and dropped; the two later statements then declare it and give it
  // 0 with dimension L. The copy is not tried again.
  Output out = CaptureStreams([&] {
    d = Atom("early", "real",
             L({IsA("upper_bound", "real"), Assign("upper_bound", E("lower_bound")),
                IsA("lower_bound", "real"),
                Assign("lower_bound", RealTerm(0.0, Dims({"L"})))}));
  });
  // A bad child default does not refuse the atom. It is still made, with upper_bound present but
  // unassigned.
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(out.err,
            "Identifier used before being defined in atom definition.\n"
            "Assignment type conflict :1\n"
            "  upper_bound := lower_bound;\n");
  const ChildDesc *up = Child(d, "upper_bound");
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(ChildDescType(up), real_child);
  EXPECT_EQ(ValueAssigned(up), 0);
  const ChildDesc *low = Child(d, "lower_bound");
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(ValueAssigned(low), 1);
  EXPECT_EQ(RealDimensions(low), Dims({"L"}));
  DeleteNewTypeDesc(d);
}

TEST_F(AtomDef, ChildDefaultsOfEveryKind) {
  struct Case {
    const char *what;
    // The body is held as a function so that its statements are built only when the case runs, and
    // each definition gets a fresh list to take over.
    std::function<StatementList *()> body;
    std::string err;
    std::function<void(const TypeDescription *)> check;
  };
  const Case cases[] = {
      {"set child without OF",
       [] { return L({NewIsAStatement(VL({"s"}), Sym("set"), nullptr, nullptr)}); },
       "Missing OF clause in set IS_A declaration :1\n  s IS_A set;\n"
       "Treating as set OF symbol to allow continued processing...\n",
       [](const TypeDescription *d) {
         const ChildDesc *c = &GetChildDesc(d)[0];
         EXPECT_EQ(ChildDescType(c), set_child);
         EXPECT_EQ(ValueAssigned(c), 0);
         // Without a usable OF type the set falls back to a set of symbols, so the integer flag is
         // 0. The next case reaches the same fallback from an OF type that is given but not
         // accepted.
         EXPECT_EQ(SetIsIntegerSet(c), 0);
       }},
      {"set child of a wrong OF type",
       [] {
         return L(
             {NewIsAStatement(VL({"s"}), Sym("set"), nullptr, Sym("integer_constant"))});
       },
       "Incorrect OF type in set IS_A declaration :1\n  s IS_A set OF integer_constant;\n"
       "Treating as set OF symbol to allow continued processing...\n",
       [](const TypeDescription *d) {
         EXPECT_EQ(SetIsIntegerSet(&GetChildDesc(d)[0]), 0);
       }},
      {"integer set with a default",
       [] {
         return L({NewIsAStatement(VL({"s"}), Sym("set"), nullptr, Sym("integer")),
                   Assign("s", NewSetTerm(stat_test::S({"1", "3"})))});
       },
       "",
       [](const TypeDescription *d) {
         const ChildDesc *c = &GetChildDesc(d)[0];
         EXPECT_EQ(SetIsIntegerSet(c), 1);
         ASSERT_EQ(ValueAssigned(c), 1);
         // The members 1 and 3 are counted, which tells a stored set from one that is merely
         // flagged as assigned.
         EXPECT_EQ(Cardinality(SetDefault(c)), 2u);
       }},
      {"integer, boolean and symbol defaults; the last real value wins",
       [] {
         // E takes its expression in postfix order, so 2 3 * is 6 for n. For r the 5 replaces the
         // 1, since a real child may be assigned again with agreeing dimensions, and a plain
         // number makes it dimensionless.
         return L({IsA("n", "integer"), IsA("b", "boolean"), IsA("y", "symbol"),
                   IsA("r", "real"), Assign("n", E("2 3 *")), Assign("b", E("TRUE")),
                   Assign("y", NewSymbolTerm(Sym("on"))), Assign("r", E("1")),
                   Assign("r", E("5"))});
       },
       "",
       [](const TypeDescription *d) {
         // Children are stored in name order, not in the order of declaration, which was n, b, y,
         // r. Adding a child to the body can shift these indexes.
         const ChildDesc *c = GetChildDesc(d);  // b, n, r, y
         EXPECT_EQ(BooleanDefault(&c[0]), 1);
         EXPECT_EQ(IntegerDefault(&c[1]), 6);
         EXPECT_EQ(RealDefaultValue(&c[2]), 5.0);
         EXPECT_EQ(RealDimensions(&c[2]), Dimensionless());
         EXPECT_EQ(SymbolDefault(&c[3]), Sym("on"));
       }},
      {"type conflicts and second symbol assignment",
       [] {
         // Each bad assignment is reported and skipped on its own: a real for an integer child, a
         // second value for a symbol child, and an integer for a boolean child. Unlike a real
         // child, a symbol child keeps its first value, so y stays 'a'.
         return L({IsA("n", "integer"), IsA("y", "symbol"), IsA("b", "boolean"),
                   Assign("n", NewRealTerm(2.5, Dimensionless())),
                   Assign("y", NewSymbolTerm(Sym("a"))),
                   Assign("y", NewSymbolTerm(Sym("b"))), Assign("b", E("3"))});
       },
       "Assignment type conflict :1\n  n := 2.5;\n"
       "Attempt to reassign to a symbol atom child :1\n  y := 'b';\n"
       "Assignment type conflict :1\n  b := 3;\n",
       [](const TypeDescription *d) {
         const ChildDesc *c = GetChildDesc(d);  // b, n, y
         EXPECT_EQ(ValueAssigned(&c[0]), 0);
         EXPECT_EQ(ValueAssigned(&c[1]), 0);
         EXPECT_EQ(SymbolDefault(&c[2]), Sym("a"));
       }},
      {"dimensionally inconsistent reassignment",
       [] {
         // The first assignment settles the dimension as L. The second brings T and is dropped
         // whole, so the old value 1.0 stays along with the old dimension.
         return L({IsA("r", "real"), Assign("r", NewRealTerm(1.0, Dims({"L"}))),
                   Assign("r", NewRealTerm(2.0, Dims({"T"})))});
       },
       "Dimensionally inconsistent assignment :1\n  r := 2;\n",
       [](const TypeDescription *d) {
         EXPECT_EQ(RealDefaultValue(&GetChildDesc(d)[0]), 1.0);
         EXPECT_EQ(RealDimensions(&GetChildDesc(d)[0]), Dims({"L"}));
       }},
      {"assignment to an undefined child",
       [] {
         // q is never declared, so its assignment is reported and r, the only child, is left
         // without a value.
         return L({IsA("r", "real"), Assign("q", E("1"))});
       },
       "Assignment to undefined atom child :1\n  q := 1;\n",
       [](const TypeDescription *d) {
         EXPECT_EQ(ValueAssigned(&GetChildDesc(d)[0]), 0);
       }},
      {"child of a refined atom type",
       [] {
         // An atom type that itself refines a built-in is not accepted as the type of a child. The
         // statement is skipped and the atom is still made, with r as its single child.
         return L({IsA("r", "real"), IsA("x", "solver_var")});
       },
       "Illegal statement in atom definition. Skipping it. :1\n  x IS_A solver_var;\n"
       "Bad atom definition: t. Statements left unexecuted.\n",
       [](const TypeDescription *d) { EXPECT_EQ(ChildListLength(GetChildList(d)), 1u); }},
  };
  // This has to be in the library before the loop, so that the last case fails because solver_var
  // is a refined type and not because the name is unknown.
  ASSERT_NE(Keep(Atom("solver_var", "real", nullptr)), nullptr);
  for (const Case &c : cases) {
    TypeDescription *d = nullptr;
    Output out = CaptureStreams([&] { d = Atom("t", "real", c.body()); });
    ASSERT_NE(d, nullptr) << c.what;
    EXPECT_EQ(out.err, c.err) << c.what;
    c.check(d);
    DeleteNewTypeDesc(d);
    // Back at 0 after each case, so no child entries carry over into the next one, which reuses
    // the type name t.
    EXPECT_EQ(ChildEntryCount(), 0u) << c.what;
  }
}

TEST_F(AtomDef, ArrayOrDottedChildRefusesTheWholeAtom) {
  // Builds a[1..2] by joining a set subscript to the plain name a. Each name goes into one body
  // only, since the definition takes over the statements it is given.
  Name *sub = AppendName(N("a"), CreateSetName(stat_test::S({"1..2"})));
  const struct {
    const char *what;
    Name *name;
  } cases[] = {{"subscripted", sub}, {"dotted", N("b.c")}};
  for (const auto &c : cases) {
    TypeDescription *d = nullptr;
    Output out = CaptureStreams([&] {
      // The good child r comes first on purpose: an unsuitable name refuses the whole atom,
      // whereas an unsuitable type, as in ChildDefaultsOfEveryKind, costs only its own statement.
      d = Atom("arr", "real",
               L({IsA("r", "real"), NewIsAStatement(NewVariableListNode(c.name),
                                                    Sym("real"), nullptr, nullptr)}),
               nullptr, 0, 0, 0, 0, nullptr, OneMethod("m"));
    });
    EXPECT_EQ(d, nullptr) << c.what;
    // Searching for parts of the output leaves room for the offending statement, which differs
    // between the two cases.
    EXPECT_NE(
        out.err.find(kErr + " Line 1: \n  Atom children must be plain names, without "
                            "subscripts or dots. Definition refused.\n"),
        std::string::npos)
        << out.err;
    EXPECT_NE(out.err.find(kErr + "CreateAtomTypeDef: unable to MakeAtomChildList\n"),
              std::string::npos)
        << out.err;
    EXPECT_EQ(ChildEntryCount(), 0u);
  }
}

TEST_F(AtomDef, DuplicateChildRefusesTheAtom) {
  Statement *first = IsA("a", "real");
  TypeDescription *d = nullptr;
  Output out = CaptureStreams([&] {
    // The clash is in the name alone. The types differ here, but RelationDefinitions has the same
    // name declared twice with the same type refused too. The message quotes the earlier statement
    // first, then the repeated one.
    d = Atom("dup", "real", L({first, IsA("a", "integer")}));
  });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(
      out.err,
      kErr + "Same instance name \"a\" used twice.  First seen: :1\n  a IS_A real;\n" +
          kErr +
          " Line 1: \n  Name of a part has been reused (failure)\n  a IS_A integer;\n" +
          kErr + "CreateAtomTypeDef: unable to MakeAtomChildList\n");
  EXPECT_EQ(ChildEntryCount(), 0u);
}

TEST_F(AtomDef, RefinementCarriesParentStatementsChildrenAndMethods) {
  TypeDescription *sv = Keep(Atom("solver_var", "real",
                                  L({IsA("lower_bound", "real"), IsA("fixed", "boolean"),
                                     Assign("lower_bound", RealTerm(-1.0, Dims({"L"}))),
                                     Assign("fixed", E("FALSE"))}),
                                  Dims({"L"}), 0, 0, 0, 0, nullptr, OneMethod("clear")));
  ASSERT_NE(sv, nullptr);
  // No dimensions are given, so they stay wild and L has to come from solver_var. The body only
  // assigns: lower_bound is never declared here and is known through the parent's statements.
  TypeDescription *pos = Keep(Atom("position", "solver_var",
                                   L({Assign("lower_bound", RealTerm(0.0, Dims({"L"})))}),
                                   nullptr, 0, 0, 0, 0, nullptr, OneMethod("specify")));
  ASSERT_NE(pos, nullptr);
  // Four statements from the parent and one of its own make five, the parent's first.
  EXPECT_EQ(StatementListLength(GetStatementList(pos)), 5);
  // The same pointer, not an equal copy: parent and refinement share the inherited statements.
  EXPECT_EQ(GetStatement(GetStatementList(pos), 1),
            GetStatement(GetStatementList(sv), 1));
  EXPECT_EQ(ChildListLength(GetChildList(pos)), 2u);
  // The combined list assigns -1 and then 0, and the later value wins. This depends on the
  // parent's statements standing before the refinement's own.
  EXPECT_EQ(RealDefaultValue(Child(pos, "lower_bound")), 0.0);
  // FALSE is stored as 0, so the assigned flag is checked too; the value alone could not tell
  // FALSE from no default.
  EXPECT_EQ(ValueAssigned(Child(pos, "fixed")), 1);
  EXPECT_EQ(BooleanDefault(Child(pos, "fixed")), 0);
  // The METHODs are joined like the statements, with the parent's clear ahead of specify.
  ASSERT_EQ(gl_length(GetInitializationList(pos)), 2u);
  EXPECT_EQ(ProcName(static_cast<Procedure *>(gl_fetch(GetInitializationList(pos), 1))),
            Sym("clear"));
  EXPECT_EQ(pos->u.atom.dimp, Dims({"L"}));
  // A universal parent makes the refinement universal.
  TypeDescription *u =
      Keep(Atom("uatom", "real", nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 1));
  ASSERT_NE(u, nullptr);
  // The universal argument is 0 here, so the flag can only come from uatom.
  TypeDescription *ur = Keep(Atom("uatom2", "uatom", nullptr));
  ASSERT_NE(ur, nullptr);
  EXPECT_NE(GetUniversalFlag(ur), 0);
}

TEST_F(AtomDef, ConstantRefinementRules) {
  TypeDescription *d = nullptr;
  Output out = CaptureStreams([&] { d = Constant("c", nullptr); });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(out.err, kErr + "Constants must refine constant basetypes.\n");
  out = CaptureStreams([&] { d = Constant("c", "nothing"); });
  EXPECT_EQ(out.err, kErr + "Unable to locate type nothing for c's type definition.\n");
  // real exists but is an atom type, so it draws the non-Constant message and not the one for an
  // unknown name.
  out = CaptureStreams([&] { d = Constant("c", "real"); });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(out.err, kErr + "Constant c attempts to refine a non-Constant type real.\n");
  out = CaptureStreams([&] {
    // Called directly for the nonzero last argument, which Constant fixes at 0. The parent is
    // valid, so nothing else can refuse it.
    d = CreateConstantTypeDef(Sym("c"), Sym("real_constant"), nullptr, 0, 0, DEFAULT_REAL,
                              0, 0, nullptr, WildDimension(), 1);
  });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(out.err,
            kErr + "Constant definition \"c\" abandoned due to syntax errors.\n");

  // A valued constant; its refinement carries the value and may not set one.
  g_compiler_warnings = 0;
  // The value is the integer literal 2 on a real constant and is stored as 2.0, the same
  // conversion as for a real atom's default.
  TypeDescription *two = Keep(Constant("two_m", "real_constant", 1, DEFAULT_INTEGER, 0, 2,
                                       nullptr, Dims({"L"}), 1));
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(GetConstantDefReal(two), 2.0);
  EXPECT_EQ(two->u.constant.dimp, Dims({"L"}));
  // A constant's value is final. An atom refinement may replace the default it inherits; here any
  // value on the refinement is refused.
  out = CaptureStreams([&] { d = Constant("three", "two_m", 1, DEFAULT_REAL, 3.0); });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(out.err, kErr + "Constant refinement three reassigns value of two_m.\n");
  // No value, no universal flag and wild dimensions are passed, so all four properties checked
  // below come from two_m.
  TypeDescription *again = Keep(Constant("two_again", "two_m"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ConstantDefaulted(again), 1);
  EXPECT_EQ(GetConstantDefReal(again), 2.0);
  EXPECT_NE(GetUniversalFlag(again), 0);
  EXPECT_EQ(again->u.constant.dimp, Dims({"L"}));
  // No value is given this time, so the refusal is due to M against L and not to the rule on
  // setting a value again.
  out = CaptureStreams(
      [&] { d = Constant("heavy", "two_m", 0, 0, 0, 0, nullptr, Dims({"M"})); });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(
      out.err,
      kErr + "Dimensions of constant refinement heavy don't match those of two_m.\n");
  // Every kind hands its value down.
  ASSERT_NE(Keep(Constant("seven", "integer_constant", 1, DEFAULT_INTEGER, 0, 7)),
            nullptr);
  ASSERT_NE(Keep(Constant("yes", "boolean_constant", 1, DEFAULT_BOOLEAN, 0, 1)), nullptr);
  ASSERT_NE(Keep(Constant("name", "symbol_constant", 1, DEFAULT_SYMBOL, 0, 0, Sym("n2"))),
            nullptr);
  TypeDescription *s = Keep(Constant("seven2", "seven"));
  TypeDescription *y = Keep(Constant("yes2", "yes"));
  TypeDescription *n = Keep(Constant("name2", "name"));
  ASSERT_TRUE(s != nullptr && y != nullptr && n != nullptr);
  EXPECT_EQ(GetConstantDefInteger(s), 7);
  EXPECT_EQ(GetConstantDefBoolean(y), 1);
  EXPECT_EQ(GetConstantDefSymbol(n), Sym("n2"));
}

TEST_F(AtomDef, ConstantStyleRemarksFollowCompilerWarnings) {
  // Both universal and valued, so it draws no remark itself, whatever g_compiler_warnings holds at
  // this point.
  ASSERT_NE(Keep(Constant("uvalued", "real_constant", 1, DEFAULT_REAL, 1.5, 0, nullptr,
                          nullptr, 1)),
            nullptr);
  struct Case {
    const char *name;
    const char *parent;
    int universal;
    int has_value;
    const char *remark;  // with g_compiler_warnings 1
  };
  const Case cases[] = {
      {"u_empty", "real_constant", 1, 0, "Universal Constant should be assigned."},
      {"plain_valued", "real_constant", 0, 1, "Assigned Constant better if Universal."},
      {"u_valued", "real_constant", 1, 1, nullptr},
      {"plain_empty", "real_constant", 0, 0, nullptr},
      // Universal through its parent and assigned through it too: no remark.
      {"inherits", "uvalued", 0, 0, nullptr},
  };
  // Each name is defined once per setting. That works because every constant is released at the
  // end of its pass and none goes through Keep.
  for (int warnings : {1, 0}) {
    for (const Case &c : cases) {
      g_compiler_warnings = warnings;
      TypeDescription *d = nullptr;
      Output out = CaptureStreams([&] {
        // 4.0 is passed for every row but counts only where has_value is 1.
        d = Constant(c.name, c.parent, c.has_value, DEFAULT_REAL, 4.0, 0, nullptr,
                     nullptr, c.universal);
      });
      // A remark does not stop the definition: the constant is made either way, and nothing goes
      // to the error stream.
      ASSERT_NE(d, nullptr) << c.name;
      EXPECT_EQ(out.err, "") << c.name;
      std::string expected;
      if (warnings != 0 && c.remark != nullptr) {
        // For u_empty this gives "Tlm-Style:   (u_empty): Universal Constant should be assigned."
        // and a line end.
        expected = kStyle + "(" + c.name + "): " + c.remark + "\n";
      }
      EXPECT_EQ(out.warn, expected) << c.name << " warnings " << warnings;
      DeleteNewTypeDesc(d);
    }
  }
}

TEST_F(AtomDef, WrongKindConstantValuesAreRefused) {
  struct Case {
    const char *base;
    int kind;
    const char *word;
  };
  // CONSTANT c REFINES integer_constant :== 2.5; CONSTANT r REFINES real_constant :==
  // TRUE; ...
  const Case cases[] = {{"integer_constant", DEFAULT_REAL, "real"},
                        {"real_constant", DEFAULT_BOOLEAN, "boolean"},
                        {"boolean_constant", DEFAULT_INTEGER, "integer"},
                        {"symbol_constant", DEFAULT_REAL, "real"},
                        {"real_constant", DEFAULT_SYMBOL, "symbol"}};
  for (const Case &c : cases) {
    TypeDescription *d = nullptr;
    // As in the atom test, all three values are filled in, so the kind alone decides.
    Output out =
        CaptureStreams([&] { d = Constant("c", c.base, 1, c.kind, 2.5, 1, Sym("s")); });
    EXPECT_EQ(d, nullptr) << c.base;
    EXPECT_EQ(out.err, kErr + "Constant c of type " + c.base + " cannot take a " +
                           c.word + " value.\n");
    // These constants are valued and not universal, which would earn a style remark with warnings
    // on. A refused constant must add nothing to the warning stream.
    EXPECT_EQ(out.warn, "");
  }
}

TEST_F(AtomDef, RelationDefinitions) {
  TypeDescription *rel = Keep(
      CreateRelationTypeDef(nullptr, Sym("relation"),
                            L({IsA("included", "boolean"), IsA("nominal", "real"),
                               Assign("included", E("TRUE")), Assign("nominal", E("1"))}),
                            OneMethod("scale")));
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(GetBaseType(rel), relation_type);
  // The finder gives back this very description, the one stored under the name relation.
  EXPECT_EQ(FindRelationType(), rel);
  EXPECT_EQ(ChildListLength(GetChildList(rel)), 2u);
  EXPECT_EQ(GetByteSize(rel), RelationByteLength(2, GetChildDesc(rel)));
  TypeDescription *lrel = Keep(CreateLogRelTypeDef(
      nullptr, Sym("logic_relation"), L({IsA("included", "boolean")}), nullptr));
  ASSERT_NE(lrel, nullptr);
  EXPECT_EQ(GetBaseType(lrel), logrel_type);
  EXPECT_EQ(GetByteSize(lrel), LogRelByteLength(1, GetChildDesc(lrel)));
  // Refused bodies release the statements and METHODs they were given.
  Name *sub = AppendName(N("a"), CreateSetName(stat_test::S({"1"})));
  TypeDescription *d = nullptr;
  // The captured text is dropped: the wording is checked in the atom tests, and here only the null
  // result and the child entries matter.
  CaptureStreams([&] {
    d = CreateRelationTypeDef(
        nullptr, Sym("relation"),
        L({NewIsAStatement(NewVariableListNode(sub), Sym("real"), nullptr, nullptr)}),
        OneMethod("m"));
  });
  EXPECT_EQ(d, nullptr);
  CaptureStreams([&] {
    d = CreateLogRelTypeDef(nullptr, Sym("logic_relation"),
                            L({IsA("a", "boolean"), IsA("a", "boolean")}),
                            OneMethod("m"));
  });
  EXPECT_EQ(d, nullptr);
  // The two kept types have three children between them, yet 0 is expected. The count therefore
  // does not cover children of finished types; it shows that the refused bodies left no entries
  // behind.
  EXPECT_EQ(ChildEntryCount(), 0u);
}

TEST_F(AtomDef, PatchDefinitions) {
  TypeDescription *d = nullptr;
  // The missing name is reported before the syntax errors.
  Output out = CaptureStreams([&] {
    // Both faults are present at once, a null original name and a nonzero error argument, so the
    // message shows which is checked first.
    d = CreatePatchTypeDef(Sym("p"), nullptr, nullptr, L({}), OneMethod("m"), 1);
  });
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(out.err, "Unable to locate the original type for the patch p\n");
  out = CaptureStreams([&] {
    // The original type exists now, so the same nonzero argument is what stops the definition.
    d = CreatePatchTypeDef(Sym("p"), Sym("real"), nullptr, L({}), OneMethod("m"), 1);
  });
  EXPECT_EQ(out.err, "Patch \"p\" abandoned due to syntax errors\n");
  out = CaptureStreams([&] {
    // With the error argument at 0 the lookup of the original decides, and its message names the
    // type that was not found.
    d = CreatePatchTypeDef(Sym("p"), Sym("nothing"), nullptr, L({}), OneMethod("m"), 0);
  });
  EXPECT_EQ(out.err, "Unable to locate the original type, nothing, for the patch p\n");
  // EXTERNAL_MODEL is the built-in of model type, so it can serve as the original without defining
  // a model first. The result has the patch base type and keeps the original as its refinement.
  d = CreatePatchTypeDef(Sym("p"), Sym("EXTERNAL_MODEL"), nullptr, L({}), OneMethod("m"),
                         0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GetBaseType(d), patch_type);
  EXPECT_EQ(GetRefinement(d), FindType(Sym("EXTERNAL_MODEL")));
  DeleteNewTypeDesc(d);
}

}  // namespace
