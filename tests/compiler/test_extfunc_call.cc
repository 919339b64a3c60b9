// External calls: the walks over argument lists (flat positions, first
// occurrences, counts, flat copies, deep copies, missing inner lists), the
// call record with its subject and node stamp, releasing the argument lists
// of a relation, and the reset of the callback context.
#include "compiler/extfunc_call.h"

#include <gtest/gtest.h>

#include <vector>

#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_relation.h"
#include "tests/compiler/relation_fixture.h"
#include "utilities/list.h"

namespace {

using reltest::RelationTest;

// An inner list of the instances.
gl_list_t List(const std::vector<Instance *> &insts) {
  gl_list_t l = gl_create(insts.size() + 1);
  for (Instance *i : insts) gl_append(l, i);
  return l;
}

std::vector<Instance *> Items(gl_list_t l) {
  std::vector<Instance *> out;
  for (unsigned long c = 1; c <= gl_length(l); ++c) {
    out.push_back(static_cast<Instance *>(gl_fetch(l, c)));
  }
  return out;
}

class ExtCallTest : public RelationTest {
 protected:
  void SetUp() override {
    RelationTest::SetUp();
    std::vector<Instance *> v = Atoms({1, 2, 3, 4, 5});
    a_ = v[0], b_ = v[1], c_ = v[2], d_ = v[3], e_ = v[4];
  }
  void TearDown() override {
    for (gl_list_t l : lists_) DestroyExtArgList(l);
    lists_.clear();
    RelationTest::TearDown();
  }

  // Argument lists of the inner lists given, destroyed after the test; a
  // NULL inner list goes in before each position (from 0) named in
  // missing.
  gl_list_t Args(const std::vector<std::vector<Instance *>> &inner,
                 std::vector<size_t> missing = {}) {
    gl_list_t outer = gl_create(inner.size() + missing.size() + 1);
    for (size_t n = 0; n < inner.size(); ++n) {
      for (size_t m : missing) {
        if (m == n) gl_append(outer, nullptr);
      }
      gl_append(outer, List(inner[n]));
    }
    lists_.push_back(outer);
    return outer;
  }
  // Forgets lists that the test handed to a call record.
  void Handed(gl_list_t l) { std::erase(lists_, l); }

  Instance *a_, *b_, *c_, *d_, *e_;

 private:
  std::vector<gl_list_t> lists_;
};

TEST_F(ExtCallTest, SubjectInstanceAtEveryFlatPosition) {
  gl_list_t args = Args({{a_, b_}, {c_}, {}, {d_, e_}});
  const std::vector<Instance *> expect = {nullptr, a_, b_, c_, d_, e_, nullptr, nullptr};
  for (unsigned long pos = 0; pos < expect.size(); ++pos) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(GetSubjectInstance(args, pos), expect[pos]);
  }
  EXPECT_EQ(GetSubjectInstance(nullptr, 1), nullptr);
  // A missing inner list ends what can be reached.
  gl_list_t holed = Args({{a_}, {b_, c_}}, {1});  // {a} NULL {b c}
  EXPECT_EQ(GetSubjectInstance(holed, 1), a_);
  EXPECT_EQ(GetSubjectInstance(holed, 2), nullptr);
  EXPECT_EQ(GetSubjectInstance(holed, 3), nullptr);
}

TEST_F(ExtCallTest, ArgIndexGivesTheFirstOccurrence) {
  gl_list_t args = Args({{a_, b_}, {b_, c_}, {a_}});
  struct Case {
    Instance *inst;
    unsigned long pos;
  };
  const Case cases[] = {{a_, 1}, {b_, 2}, {c_, 4}, {d_, 0}, {nullptr, 0}};
  for (const Case &k : cases) EXPECT_EQ(ExtCallArgIndex(args, k.inst), k.pos);
  EXPECT_EQ(ExtCallArgIndex(nullptr, a_), 0u);
  gl_list_t holed = Args({{a_}, {b_}}, {1});
  EXPECT_EQ(ExtCallArgIndex(holed, a_), 1u);
  EXPECT_EQ(ExtCallArgIndex(holed, b_), 0u);  // behind the missing list
}

TEST_F(ExtCallTest, CountsAndFlatListsOverRangesOfInnerLists) {
  gl_list_t args = Args({{a_, b_}, {c_}, {}, {d_, e_}});
  struct Case {
    unsigned long first, last;
    std::vector<Instance *> flat;
  };
  const Case cases[] = {
      {1, 1, {a_, b_}},
      {1, 2, {a_, b_, c_}},
      {2, 4, {c_, d_, e_}},
      {3, 3, {}},
      {1, 4, {a_, b_, c_, d_, e_}},
      {1, 0, {}},  // an empty range: a black box without inputs
      {5, 4, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.first) + ".." + std::to_string(k.last));
    EXPECT_EQ(ExtCallCountArgs(args, k.first, k.last), k.flat.size());
    gl_list_t flat = ExtCallLinearArgs(args, k.first, k.last);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(Items(flat), k.flat);
    gl_destroy(flat);
  }
  // Beyond the last list, and over a missing one: nothing.
  gl_list_t holed = Args({{a_}, {b_}}, {1});  // {a} NULL {b}
  struct Missing {
    gl_list_t args;
    unsigned long first, last;
  };
  const Missing missing[] = {
      {args, 4, 5}, {args, 0, 1}, {holed, 1, 3}, {holed, 2, 2}, {nullptr, 1, 1}};
  for (const Missing &k : missing) {
    SCOPED_TRACE(std::to_string(k.first) + ".." + std::to_string(k.last));
    EXPECT_EQ(ExtCallCountArgs(k.args, k.first, k.last), 0u);
    EXPECT_EQ(ExtCallLinearArgs(k.args, k.first, k.last), nullptr);
  }
  EXPECT_EQ(ExtCallCountArgs(holed, 1, 1), 1u);  // before the missing list
}

TEST_F(ExtCallTest, CopiesAreDeepOverTheSameInstances) {
  gl_list_t args = Args({{a_, b_}, {}, {c_}});
  gl_list_t copy = ExtCallCopyArgLists(args);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(gl_length(copy), 3u);
  for (unsigned long n = 1; n <= 3; ++n) {
    gl_list_t mine = static_cast<gl_list_t>(gl_fetch(copy, n));
    gl_list_t theirs = static_cast<gl_list_t>(gl_fetch(args, n));
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(Items(mine), Items(theirs));
  }
  EXPECT_NE(copy, args);
  DestroyExtArgList(copy);
  EXPECT_EQ(Items(static_cast<gl_list_t>(gl_fetch(args, 1))),
            (std::vector<Instance *>{a_, b_}));
  EXPECT_EQ(ExtCallCopyArgLists(Args({{a_}, {b_}}, {1})), nullptr);
  EXPECT_EQ(ExtCallCopyArgLists(nullptr), nullptr);
  gl_list_t none = ExtCallCopyArgLists(Args({}));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(gl_length(none), 0u);
  DestroyExtArgList(none);
  DestroyExtArgList(nullptr);
}

TEST_F(ExtCallTest, ACallRecordKeepsItsFunctionArgumentsAndSubject) {
  ExtFunc *f = LookupExtFunc("tlm_free_all_variables");
  gl_list_t args = Args({{a_, b_}, {c_}, {d_}});
  Handed(args);
  ExtCall *call = CreateExtCall(f, args, d_, nullptr);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(ExtCallExtFunc(call), f);
  EXPECT_EQ(ExtCallArgs(call), args);
  EXPECT_EQ(ExtCallSubjectIndex(call), 4u);
  EXPECT_EQ(ExtCallSubject(call), d_);
  EXPECT_EQ(ExtCallDataInstance(call), nullptr);
  EXPECT_EQ(ExtCallNodeStamp(call), -1);
  ExtCallSetNodeStamp(call, 12);
  EXPECT_EQ(ExtCallNodeStamp(call), 12);
  ExtCallSetNodeStamp(call, 30);  // set once
  EXPECT_EQ(ExtCallNodeStamp(call), 12);
  ExtCallSetNodeStamp(call, -1);
  EXPECT_EQ(ExtCallNodeStamp(call), 12);
  DestroyExtCall(call);  // with its lists

  // No output instance, or one that is not an argument: no subject.
  gl_list_t more = Args({{a_}});
  Handed(more);
  for (Instance *subject : {static_cast<Instance *>(nullptr), e_}) {
    ExtCall *c = CreateExtCall(f, subject == nullptr ? more : nullptr, subject, nullptr);
    EXPECT_EQ(ExtCallSubjectIndex(c), 0u);
    EXPECT_EQ(ExtCallSubject(c), nullptr);
    DestroyExtCall(c);
  }
  DestroyExtCall(nullptr);
}

// The data instance goes into the current external-relation variable
// table; calls naming one data instance share its slot, so a replaced
// instance is seen by both.
TEST_F(ExtCallTest, ADataInstanceIsKeptThroughOneSlotOfTheVariableTable) {
  ClearCurrentExtVarTable();
  ExtFunc *f = LookupExtFunc("tlm_free_all_variables");
  Instance *data = Three({1, 2, 3});
  Instance *other = Three({4, 5, 6});
  ExtCall *first = CreateExtCall(f, nullptr, nullptr, data);
  ExtCall *second = CreateExtCall(f, nullptr, nullptr, data);
  ExtCall *third = CreateExtCall(f, nullptr, nullptr, other);
  ASSERT_NE(GetCurrentExtVarTable(), nullptr);
  EXPECT_EQ(GetCurrentExtVarTable()->slots.size(), 2u);
  EXPECT_EQ(ExtCallDataInstance(first), data);
  EXPECT_EQ(ExtCallDataInstance(second), data);
  EXPECT_EQ(ExtCallDataInstance(third), other);
  EXPECT_EQ(first->data, second->data);
  EXPECT_NE(first->data, third->data);
  int added = 1;
  EXPECT_EQ(AddVarToTable(data, &added), first->data);
  EXPECT_EQ(added, 0);
  FixExternalVars(data, other);
  EXPECT_EQ(ExtCallDataInstance(first), other);
  EXPECT_EQ(ExtCallDataInstance(second), other);
  for (ExtCall *c : {first, second, third}) DestroyExtCall(c);
  ClearCurrentExtVarTable();
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
}

// A call record holds the table of its slot: a table left current by calls
// made outside an instantiation, cleared by the next one, lives on for its
// records and still follows replacements; the last record frees it (the
// leak checker watches).
TEST_F(ExtCallTest, ARecordKeepsTheTableOfItsSlotAfterTheTableIsCleared) {
  ClearCurrentExtVarTable();
  ExtFunc *f = LookupExtFunc("tlm_free_all_variables");
  Instance *data = Three({1, 2, 3});
  Instance *other = Three({4, 5, 6});
  ExtCall *first = CreateExtCall(f, nullptr, nullptr, data);
  ExtCall *second = CreateExtCall(f, nullptr, nullptr, data);
  ClearCurrentExtVarTable();
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  EXPECT_EQ(ExtCallDataInstance(first), data);
  DestroyExtCall(first);
  FixExternalVars(data, other);
  EXPECT_EQ(ExtCallDataInstance(second), other);
  DestroyExtCall(second);
}

// The relation is taken out of every argument's relation list, also of an
// argument named twice; other relations stay.
TEST_F(ExtCallTest, DestroyingTheArgumentListsDetachesTheRelation) {
  Instance *relinst = CreateRelationInstance(rel_type_, e_blackbox);
  Instance *other = CreateRelationInstance(rel_type_, e_blackbox);
  gl_list_t args = Args({{a_, b_}, {b_}, {c_}});
  Handed(args);
  for (Instance *atom : {a_, b_, c_}) {
    AddRelation(atom, relinst);
    AddRelation(atom, other);
  }
  AddRelation(d_, relinst);  // not an argument: stays
  ExtCall *call =
      CreateExtCall(LookupExtFunc("tlm_free_all_variables"), args, c_, nullptr);
  ExtCallDestroyArgLists(call, relinst);
  EXPECT_EQ(ExtCallArgs(call), nullptr);
  for (Instance *atom : {a_, b_, c_}) {
    ASSERT_EQ(RelationsCount(atom), 1u);
    EXPECT_EQ(RelationsForAtom(atom, 1), other);
    RemoveRelation(atom, other);
  }
  EXPECT_EQ(RelationsCount(d_), 1u);
  RemoveRelation(d_, relinst);
  EXPECT_EQ(ExtCallSubject(call), nullptr);
  DestroyExtCall(call);
  DestroyInstance(relinst, nullptr);
  DestroyInstance(other, nullptr);
}

TEST(CallContext, ResetGivesStampZeroStatusFiveAndNoFlags) {
  int mine = 0;
  ExtCallContext ctx{17, 0, &mine, EXTCALL_FIRST_CALL | EXTCALL_FUNC_PASS | 0x7f};
  InitExtCallContext(&ctx);
  EXPECT_EQ(ctx.nodestamp, 0);
  EXPECT_EQ(ctx.status, 5);
  EXPECT_EQ(ctx.user_data, nullptr);
  EXPECT_EQ(ctx.flags, 0u);
  InitExtCallContext(nullptr);
  // Seven distinct one-bit flags.
  const unsigned int bits[] = {EXTCALL_FIRST_CALL, EXTCALL_LAST_CALL,  EXTCALL_CHECK_ARGS,
                               EXTCALL_UNUSED_8,   EXTCALL_DERIV_PASS, EXTCALL_FUNC_PASS,
                               EXTCALL_UNUSED_40};
  unsigned int all = 0;
  for (unsigned int b : bits) {
    EXPECT_EQ(b & (b - 1), 0u);
    all |= b;
  }
  EXPECT_EQ(all, 0x7fu);
}

}  // namespace
