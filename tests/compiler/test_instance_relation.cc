// Relation and WHEN access: back-reference lists in order of addition
// without duplicates, the records of relations and WHENs, the redirection
// of WHEN references, the variable and case lists, WHEN cases with their
// shared value lists, and the flag words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/expr.h"
#include "compiler/instance_whencase.h"
#include "compiler/sets.h"
#include "instance_helpers.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;

// Fixture for access to relations and WHENs. Tests build gl_list_t input with List() and read
// results back through Entries(), so one vector comparison checks members, order and null places
// together.
class Relations : public InstanceTest {
 public:
  Instance *When() { return Keep(CreateWhenInstance(FindWhenType())); }
  // The caller owns the returned list. gl_destroy on it leaves the instances alone, and null
  // members are stored as entries of their own.
  static gl_list_t List(std::vector<Instance *> members) {
    gl_list_t l = gl_create(members.size());
    for (Instance *m : members) gl_append(l, m);
    return l;
  }
  static std::vector<Instance *> Entries(gl_list_t l) {
    std::vector<Instance *> v;
    // gl_list_t places count from 1, so the loop runs up to and including gl_length.
    for (unsigned long n = 1; n <= gl_length(l); n++) {
      v.push_back(static_cast<Instance *>(gl_fetch(l, n)));
    }
    return v;
  }
};

TEST_F(Relations, BackReferencesKeepTheOrderOfAdditionOnce) {
  Instance *k = Keep(Make("count"));
  EXPECT_EQ(WhensCount(k), 0u);
  EXPECT_EQ(GetInstanceWhens(k), nullptr);
  Instance *w1 = When();
  Instance *w2 = When();
  Instance *w3 = When();
  // The last two additions repeat w1 and w3 and must change nothing: five calls leave three
  // entries, ordered by first addition and not by address.
  for (Instance *w : {w3, w1, w2, w1, w3}) AddWhen(k, w);
  EXPECT_EQ(Entries(GetInstanceWhens(k)), (std::vector<Instance *>{w3, w1, w2}));
  RemoveWhen(k, w1);
  RemoveWhen(k, w1);  // absent: nothing
  EXPECT_EQ(Entries(GetInstanceWhens(k)), (std::vector<Instance *>{w3, w2}));
  EXPECT_EQ(WhensForInstance(k, 2), w2);
  RemoveWhen(k, w3);
  RemoveWhen(k, w2);
  // An emptied list differs from one never made: before the first AddWhen the same call gave null.
  EXPECT_NE(GetInstanceWhens(k), nullptr);  // removal keeps the list

  Instance *a = Keep(Make("length"));
  Instance *r = Keep(CreateRelationInstance(FindRelationType(), e_token));
  EXPECT_EQ(RelationsCount(a), 0u);
  AddRelation(a, r);
  AddRelation(a, r);
  EXPECT_EQ(RelationsCount(a), 1u);
  EXPECT_EQ(RelationsForAtom(a, 1), r);
  // The relation passed here was never added to a, so the one entry for r must survive.
  RemoveRelation(a, Keep(CreateRelationInstance(FindRelationType(), e_token)));
  EXPECT_EQ(RelationsCount(a), 1u);
  RemoveRelation(a, r);
  EXPECT_EQ(RelationsCount(a), 0u);

  Instance *b = Keep(Make("flag"));
  Instance *l = Keep(CreateLogRelInstance(FindLogRelType()));
  AddLogRel(b, l);
  // A relation can carry logical relation back references just as a boolean can, so r gets its own
  // list, separate from that of b.
  AddLogRel(r, l);
  AddLogRel(b, l);
  EXPECT_EQ(LogRelationsCount(b), 1u);
  EXPECT_EQ(LogRelationsForInstance(r, 1), l);
  RemoveLogRel(b, l);
  RemoveLogRel(r, l);
  EXPECT_EQ(LogRelationsCount(r), 0u);
}

TEST_F(Relations, KindErrorsEndTheProgram) {
  Instance *a = Keep(Make("length"));
  Instance *k = Keep(Make("count"));
  // EXPECT_EXIT runs its statement in a child process, so the exit does not end the test and
  // changes made there are not seen here. With no relations on a, even place 1 is out of bounds.
  EXPECT_EXIT(RelationsForAtom(a, 1), ::testing::ExitedWithCode(2),
              "c out of bounds in RelationsForAtom");
  EXPECT_EXIT(RelationsCount(k), ::testing::ExitedWithCode(2),
              "RelationsCount called with inappropriate argument");
  EXPECT_EXIT(AddWhen(a, When()), ::testing::ExitedWithCode(2),
              "AddWhen called with inappropriate argument");
  Instance *r = Keep(CreateRelationInstance(FindRelationType(), e_token));
  int dummy = 0;
  // The first assignment is accepted because r has no record yet; the second ends the program even
  // though it passes the same pointer. The address of dummy serves only as a non-null value.
  SetInstanceRelation(r, reinterpret_cast<Relation *>(&dummy), e_token);
  EXPECT_EXIT(SetInstanceRelation(r, reinterpret_cast<Relation *>(&dummy), e_token),
              ::testing::ExitedWithCode(2), "Attempt to reassign RelationPointer");
  // The field is cleared directly, so that r does not reach the fixture's cleanup still holding
  // the address of a local int.
  reinterpret_cast<RelationInstance *>(r)->ptr = nullptr;  // not a real record
}

TEST_F(Relations, RecordsAndLists) {
  Instance *r = Keep(CreateRelationInstance(FindRelationType(), e_glassbox));
  int form = 0;
  // The kind given at creation is reported through form even while the record is null, hence form
  // starts at a different value.
  EXPECT_EQ(GetInstanceRelation(r, &form), nullptr);
  EXPECT_EQ(form, e_glassbox);
  EXPECT_EQ(GetInstanceRelToModify(r, &form), nullptr);
  Instance *l = Keep(CreateLogRelInstance(FindLogRelType()));
  EXPECT_EQ(GetInstanceLogRel(l), nullptr);
  EXPECT_EQ(GetInstanceLogRelOnly(l), nullptr);
  Instance *w = When();
  Instance *b1 = Keep(Make("flag"));
  Instance *b2 = Keep(Make("flag"));
  gl_list_t first = List({b1});
  SetWhenVarList(w, first);
  gl_list_t both = List({b1, b2});
  // Copying also enters w in the WHEN list of each member, which is why b2 already counts one WHEN
  // before the copy is given to w.
  gl_list_t second = CopyWhenBVarList(w, both);
  gl_destroy(both);
  EXPECT_EQ(WhensCount(b2), 1u);
  SetWhenVarList(w, second);  // replaces, the old list is the caller's
  // This list may go only after the replacement above, since w was using it until then.
  gl_destroy(first);
  EXPECT_EQ(NumberWhenVariables(w), 2u);
  EXPECT_EQ(WhenVariable(w, 2), b2);
  EXPECT_EQ(InstanceInWhenVarList(b1, w), 1);
  EXPECT_EQ(InstanceInWhenVarList(Keep(Make("flag")), w), 0);
}

TEST_F(Relations, CopiedVariableListsKeepNullEntriesAndRefuseDuplicates) {
  Instance *w = When();
  Instance *b = Keep(Make("flag"));
  Instance *k = Keep(Make("count"));
  // Null entries hold their places: the copy must have four entries, with b at 2 and k at 4.
  gl_list_t src = List({nullptr, b, nullptr, k});
  gl_list_t copy = CopyWhenBVarList(w, src);
  EXPECT_EQ(Entries(copy), (std::vector<Instance *>{nullptr, b, nullptr, k}));
  EXPECT_EQ(WhensForInstance(b, 1), w);
  EXPECT_EQ(WhensForInstance(k, 1), w);
  // A null source gives a new empty list, not null, and the caller has to destroy it.
  gl_list_t empty = CopyWhenBVarList(w, nullptr);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(gl_length(empty), 0u);
  gl_destroy(empty);
  std::string msg;
  Instance *m = Keep(Make("box"));
  gl_list_t odd = List({m});
  // A model is the wrong kind of variable, but this costs only a message: the call returns, and
  // its result is destroyed on the spot. A duplicate, below, ends the program instead.
  msg = parser_test::Capture([&] { gl_destroy(CopyWhenBVarList(w, odd)); });
  EXPECT_EQ(msg, "Incorrect instance in When Variable list\n");
  gl_list_t twice = List({b, b});
  EXPECT_EXIT(CopyWhenBVarList(w, twice), ::testing::ExitedWithCode(2),
              "Corrupted variable list in CopyWhenBVarList");
  // Undoes the back references made by the copy, passing over the null entries at places 1 and 3
  // to reach b and k.
  DetachWhenVariables(copy, w);
  EXPECT_EQ(WhensCount(b), 0u);
  EXPECT_EQ(WhensCount(k), 0u);
  for (gl_list_t l : {src, odd, twice}) gl_destroy(l);
}

TEST_F(Relations, ModifiyWhenPointersReplacesOnce) {
  Instance *a = Keep(Make("count"));
  Instance *b = Keep(Make("count"));
  Instance *c = Keep(Make("count"));
  gl_list_t l = List({a, c, b});
  ModifiyWhenPointers(l, b, a);  // a is already there: once, at the earlier place
  EXPECT_EQ(Entries(l), (std::vector<Instance *>{a, c}));
  // Replacing with null blanks the place instead of closing the gap, so the length stays 2.
  ModifiyWhenPointers(l, c, nullptr);
  EXPECT_EQ(Entries(l), (std::vector<Instance *>{a, nullptr}));
  std::string msg = parser_test::Capture([&] { ModifiyWhenPointers(l, b, c); });
  EXPECT_EQ(msg,
            "Warning ModifiyWhenPointers not found.\n"
            "This shouldn't effect your usage at all.\n");
  // Replacing an entry with itself must not count as a duplicate, or a would be dropped.
  ModifiyWhenPointers(l, a, a);
  EXPECT_EQ(Entries(l), (std::vector<Instance *>{a, nullptr}));
  gl_destroy(l);
}

TEST_F(Relations, WhenCasesShareTheirValuesByReference) {
  Set *values = AppendSetElements(CreateSingleSet(CreateIntExpr(1)),
                                  CreateSingleSet(CreateIntExpr(2)));
  WhenCase *c = CreateWhenCase(values, nullptr);
  // The case's own count starts at 0 and is separate from the count kept on its value list.
  EXPECT_EQ(WhenCaseReferenceCount(c), 0u);
  EXPECT_EQ(WhenCaseActive(c), 0);
  WhenCase *d = CopyWhenCase(c);
  EXPECT_EQ(WhenCaseValues(d), values);
  // One reference belongs to c and one to d, which share the same list; destroying d brings the
  // count back to 1.
  EXPECT_EQ(values->references, 2);
  DestroyWhenCase(d);
  EXPECT_EQ(values->references, 1);  // the source's values stay valid
  EXPECT_EQ(SetLength(WhenCaseValues(c)), 2);
  DestroyWhenCase(c);  // the last reference frees the list (LeakSanitizer)
  // A case may have no values at all. Its reference list is handed over, so the test does not
  // destroy it.
  WhenCase *otherwise = CreateWhenCase(nullptr, gl_create(2));
  DestroyWhenCase(otherwise);
  DestroyWhenCase(nullptr);
}

TEST_F(Relations, ACaseForgetsWhatItReferredTo) {
  Instance *w = When();
  Instance *m = Keep(Make("box"));
  Instance *r = Keep(CreateRelationInstance(FindRelationType(), e_token));
  gl_list_t refs = List({m, nullptr, r});
  // The copy enters w with m and r and keeps the null at place 2; refs itself remains the
  // caller's.
  gl_list_t copy = CopyWhenCaseRefList(w, refs);
  gl_destroy(refs);
  gl_list_t cases = gl_create(2);
  gl_append(cases, CreateWhenCase(CopySetByReference(nullptr), copy));
  SetWhenCases(w, cases);
  EXPECT_EQ(NumberWhenCases(w), 1u);
  EXPECT_EQ(WhensCount(m), 1u);
  // The relation goes: its entry in the case stays, empty.
  Forget(r);
  DestroyInstance(r, nullptr);
  EXPECT_EQ(Entries(WhenCaseReferences(WhenCaseAt(w, 1))),
            (std::vector<Instance *>{m, nullptr, nullptr}));
  // The WHEN goes: the model forgets it.
  Forget(w);
  DestroyInstance(w, nullptr);
  // The fixture still holds m, so a back reference left behind would point at a destroyed WHEN.
  EXPECT_EQ(WhensCount(m), 0u);
}

TEST_F(Relations, FlagWords) {
  Instance *m = Keep(Make("box"));
  Instance *r = Keep(CreateRelationInstance(FindRelationType(), e_token));
  Instance *l = Keep(CreateLogRelInstance(FindLogRelType()));
  model_set_flagbit(m, MODEL_IN_WHEN, 1);
  relinst_set_flagbit(r, RELN_IN_CONDITIONAL | RELN_IN_WHEN, 1);
  // Clearing one bit must leave the other bit set by the call above.
  relinst_set_flagbit(r, RELN_IN_CONDITIONAL, 0);
  logrelinst_set_flagbit(l, LRELN_IN_WHEN, 1);
  EXPECT_EQ(model_flags(m), MODEL_IN_WHEN);
  // The result is the flag word masked with the bits asked for, not 0 or 1: of the two asked for,
  // only RELN_IN_WHEN comes back.
  EXPECT_EQ(relinst_flagbit(r, RELN_IN_WHEN | RELN_IN_CONDITIONAL), RELN_IN_WHEN);
  EXPECT_EQ(logrelinst_flagbit(l, LRELN_IN_WHEN), LRELN_IN_WHEN);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(model_flagbit(nullptr, 1), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: model_flagbit called with bad model.\n");
  model_set_flags(m, 0);
  relinst_set_flags(r, 0);
  logrelinst_set_flags(l, 0);
  // The three words are joined with OR, so the result is 0 only if each of them was cleared.
  EXPECT_EQ(relinst_flags(r) | logrelinst_flags(l) | model_flags(m), 0u);
}

}  // namespace
