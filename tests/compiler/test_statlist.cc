// Statement lists and METHODs: concatenation and reference counts through
// share and destroy, the list orderings against a prefix and themselves,
// METHOD context marking at every depth, METHOD inheritance, list
// differences and the universal METHOD list.
#include "compiler/statlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statement_helpers.h"

namespace {

using namespace stat_test;

// Exercises statement lists and the procedures that hold them, by reading reference counts,
// positions and pointers after each step. Lists built with L take over the reference their
// statements were made with, so a count read later shows which lists still hold a statement.
// Procedures in turn hold a counted statement list: a clone shares it, a duplicate gets its own.
// Positions start at 1 in statement lists and procedure lists alike. The universal procedure list
// is global state, and the test that sets it clears it again.
class StatListTest : public ::testing::Test {};

// The two inputs are treated differently: p stays a list of its own and its statements gain a
// reference, while q is used up and must not be touched or destroyed afterwards.
TEST_F(StatListTest, ConcatHoldsBothInOrderAndReleasesSecond) {
  std::vector<Statement *> ps = {IsA("a", "real"), IsA("b", "real")};
  std::vector<Statement *> qs = {IsA("c", "real"), IsA("d", "real"), IsA("e", "real")};
  StatementList *p = L({ps[0], ps[1]});
  StatementList *q = L({qs[0], qs[1], qs[2]});
  StatementList *r = ConcatStatementLists(p, q);
  ASSERT_EQ(StatementListLength(r), 5);
  for (int i = 0; i < 2; i++) EXPECT_EQ(GetStatement(r, i + 1), ps[i]);
  // The statements of q follow the two of p, so index 0 of qs is at position 3 of r and index 2 at
  // position 5.
  for (int i = 0; i < 3; i++) EXPECT_EQ(GetStatement(r, i + 3), qs[i]);
  EXPECT_EQ(r->ref_count, 1);
  EXPECT_EQ(p->ref_count, 1);
  EXPECT_EQ(StatementListLength(p), 2);
  // One reference belongs to p and one to r.
  for (Statement *s : ps) EXPECT_EQ(StatementRefCount(s), 2);
  for (Statement *s : qs) EXPECT_EQ(StatementRefCount(s), 1);  // q is gone, r holds them
  // r was the last holder of the statements in qs, so those pointers are dead from here on. Those
  // in ps live on through p.
  DestroyStatementList(r);
  for (Statement *s : ps) EXPECT_EQ(StatementRefCount(s), 1);
  DestroyStatementList(p);
}

TEST_F(StatListTest, SharedListIsFreedByTheLastDestroy) {
  Statement *s = IsA("x", "real");
  ShareStatement(s);  // a holder outside the list, to watch the count
  StatementList *l = L({s});
  // Sharing returns the same list with its count raised, so two destroys are needed to free it.
  EXPECT_EQ(ShareStatementList(l), l);
  EXPECT_EQ(l->ref_count, 2);
  DestroyStatementList(l);
  EXPECT_EQ(l->ref_count, 1);
  // The two references are the outside holder and the list. Sharing the list did not touch the
  // counts of its statements.
  EXPECT_EQ(StatementRefCount(s), 2);
  DestroyStatementList(l);
  EXPECT_EQ(StatementRefCount(s), 1);
  ReleaseStatement(s);
  DestroyStatementList(nullptr);
}

TEST_F(StatListTest, BasicQueries) {
  EXPECT_EQ(StatementListLength(nullptr), 0);
  EXPECT_EQ(GetStatement(nullptr, 1), nullptr);
  Statement *a = IsA("a", "real");
  Statement *b = IsA("b", "real");
  // Adding to a null list makes a new one. Adding to an existing list, as below, gives that same
  // list back.
  StatementList *l = AddStatementToList(nullptr, a);
  ReleaseStatement(a);  // the list holds its own reference
  EXPECT_EQ(AddStatementToList(l, b), l);
  ReleaseStatement(b);
  EXPECT_EQ(StatementListLength(l), 2);
  // Valid positions here are 1 and 2, and the places just outside on either side give null rather
  // than failing.
  EXPECT_EQ(GetStatement(l, 0), nullptr);
  EXPECT_EQ(GetStatement(l, 2), b);
  EXPECT_EQ(GetStatement(l, 3), nullptr);
  EXPECT_EQ(StatementPosition(l, b), 2);
  Statement *other = IsA("b", "real");
  EXPECT_EQ(StatementPosition(l, other), 0);  // equal is not the same
  EXPECT_EQ(StatementPosition(nullptr, b), 0);
  EXPECT_EQ(StatementPosition(l, nullptr), 0);
  ReleaseStatement(other);

  // The text and number passed to GetListF appear in its complaint. The first call is good and
  // writes nothing, so exactly two lines are expected.
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetListF(l, "caller", 7), l->list);
  EXPECT_EQ(GetListF(nullptr, "caller", 8), nullptr);
  // A count of 0 makes the list look bad: GetListF complains but still returns the inner list. The
  // count goes back to 1 before the list is used and destroyed below.
  l->ref_count = 0;
  EXPECT_EQ(GetListF(l, "caller", 9), l->list);
  l->ref_count = 1;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GetListF called with NULL StatementList (caller:8)\n"
            "GetListF called with bad StatementList (caller:9)\n");

  // The duplicate holds new statements, so the pointers differ while the ordering still finds the
  // lists equal.
  StatementList *d = DuplicateStatementList(l);
  ASSERT_EQ(StatementListLength(d), 2);
  EXPECT_NE(GetStatement(d, 1), GetStatement(l, 1));
  // Starting from -1 shows that the ordering itself writes 0 when there is no difference.
  int pos = -1;
  EXPECT_EQ(OrderStatementLists(l, d, &pos), 0);
  EXPECT_EQ(pos, 0);
  DestroyStatementList(l);
  DestroyStatementList(d);

  StatementList *e = NewEmptyStatementList();
  EXPECT_EQ(StatementListLength(e), 0);
  DestroyStatementList(e);
}

// A list sorts before its own prefix, so the longer one comes first. The position reported is the
// first place where the statements differ or one list has ended: x, y, z against x, y gives 3.
TEST_F(StatListTest, OrderAgainstPrefixAndItself) {
  Statement *x = IsA("x", "real");
  Statement *y = IsA("y", "real");
  Statement *z = IsA("z", "real");
  // Each list takes over one reference per statement, so every use is shared first. The references
  // from IsA stay with the test and are released at the end.
  StatementList *longer = L({ShareStatement(x), ShareStatement(y), ShareStatement(z)});
  StatementList *prefix = L({ShareStatement(x), ShareStatement(y)});
  StatementList *differs = L({ShareStatement(x), ShareStatement(z)});
  StatementList *empty = NewEmptyStatementList();
  // The result is the sign of the comparison, and position is 0 when the lists are equal. An empty
  // list and a null one count as equal.
  struct Case {
    const char *what;
    StatementList *a, *b;
    int result, position;
  } cases[] = {
      {"longer against its prefix", longer, prefix, -1, 3},
      {"prefix against the longer", prefix, longer, 1, 3},
      {"itself", longer, longer, 0, 0},
      {"second statement differs", prefix, differs, -1, 2},
      {"only a has statements", prefix, empty, -1, 1},
      {"only b has statements", empty, prefix, 1, 1},
      {"empty and NULL", empty, nullptr, 0, 0},
      {"both NULL", nullptr, nullptr, 0, 0},
  };
  for (const Case &c : cases) {
    int pos = -1;
    EXPECT_EQ(Sign(OrderStatementLists(c.a, c.b, &pos)), c.result) << c.what;
    EXPECT_EQ(pos, c.position) << c.what;
    // Reset so that the position left by the first ordering cannot satisfy the check on the
    // second.
    pos = -1;
    EXPECT_EQ(Sign(OrderISStatementLists(c.a, c.b, &pos)), c.result) << c.what << " (IS)";
    EXPECT_EQ(pos, c.position) << c.what << " (IS)";
  }
  for (StatementList *l : {longer, prefix, differs, empty}) DestroyStatementList(l);
  for (Statement *s : {x, y, z}) ReleaseStatement(s);
}

// The METHOD mark has to reach statements nested inside others, not just the two at the top of the
// body.
TEST_F(StatListTest, CreateProcedureMarksEveryLevel) {
  Statement *inner = NewAssignmentStatement(N("a"), E("1"));
  Statement *ifs =
      NewIfStatement(E("c"), L({inner}), L({NewRunStatement(N("m"), nullptr)}));
  Statement *fs = NewForStatement(Sym("i"), E("s"), L({ifs}), FOR_ORDER_NONE, FOR_DO);
  Statement *top = NewAssignmentStatement(N("b"), E("2"));
  StatementList *body = L({fs, top});
  Procedure *p = CreateProcedure(Sym("values"), body);
  EXPECT_EQ(ProcName(p), Sym("values"));
  EXPECT_EQ(ProcStatementList(p), body);
  EXPECT_EQ(GetProcParseId(p), 0);
  // Counting the visits keeps the check from passing on an incomplete walk: the FOR, the IF, one
  // statement in each IF branch and the last assignment make 5.
  int seen = 0;
  ForEachNested(body, [&](Statement *s) {
    seen++;
    EXPECT_TRUE(StatInMETHOD(s)) << StatementType(s);
  });
  EXPECT_EQ(seen, 5);
  // The context bits add up: inner sits in an IF inside a FOR inside the METHOD, and the exact
  // comparison rules out further bits.
  EXPECT_EQ(GetStatContext(inner), STAT_IN_METHOD | STAT_IN_FOR | STAT_IN_IF);
  EXPECT_EQ(SetProcedureParseId(p, 12), p);
  EXPECT_EQ(GetProcParseId(p), 12);

  // A clone shares the statement list and keeps the parse id 12. A duplicate copies the statements
  // and starts again at parse id 0.
  Procedure *clone = CloneProcedure(p);
  EXPECT_EQ(ProcStatementList(clone), body);
  EXPECT_EQ(body->ref_count, 2);
  EXPECT_EQ(GetProcParseId(clone), 12);
  Procedure *dup = DuplicateProcedure(p);
  EXPECT_NE(ProcStatementList(dup), body);
  EXPECT_EQ(GetProcParseId(dup), 0);
  int pos;
  EXPECT_EQ(OrderStatementLists(ProcStatementList(dup), body, &pos), 0);
  // The clone still holds body after this, which is why its count can be read until the clone is
  // freed.
  FreeProcedure(p);
  FreeProcedure(dup);
  EXPECT_EQ(body->ref_count, 1);
  FreeProcedure(clone);
  FreeProcedure(nullptr);

  // A procedure may be made without statements, and freeing it must cope with the null list.
  Procedure *empty = CreateProcedure(Sym("nothing"), nullptr);
  FreeProcedure(empty);
}

// Each procedure runs its own name, so two made for the same name have equal bodies and two made
// for different names do not. The caller frees the list and its procedures.
gl_list_t Methods(std::initializer_list<const char *> names) {
  gl_list_t l = gl_create(names.size());
  for (const char *n : names)
    gl_append(l, CreateProcedure(Sym(n), L({NewRunStatement(N(n), nullptr)})));
  return l;
}

// Counts from 1, as gl_fetch does.
Procedure *At(gl_list_t l, unsigned long i) {
  return static_cast<Procedure *>(gl_fetch(l, i));
}

// The parent offers a and c, the own list c and b. The result is a, b, c in name order, with the
// parent's c dropped in favour of the own one.
TEST_F(StatListTest, InheritProceduresOwnWinInheritedAreClones) {
  gl_list_t parent = Methods({"a", "c"});
  // A parse id that is not 0 shows below that the clone of a carries it over.
  SetProcedureParseId(At(parent, 1), 5);
  gl_list_t own = Methods({"c", "b"});
  Procedure *own_b = At(own, 2);
  Procedure *own_c = At(own, 1);
  // The own procedures pass into the result, so own is not freed separately at the end. The parent
  // keeps its procedures and is freed by itself.
  gl_list_t result = InheritProcedures(parent, own);
  ASSERT_EQ(gl_length(result), 3u);
  EXPECT_EQ(ProcName(At(result, 1)), Sym("a"));
  EXPECT_EQ(At(result, 2), own_b);
  EXPECT_EQ(At(result, 3), own_c);
  Procedure *a = At(result, 1);
  EXPECT_NE(a, At(parent, 1));
  EXPECT_EQ(ProcStatementList(a), ProcStatementList(At(parent, 1)));
  // One holder is the parent's procedure and the other its clone.
  EXPECT_EQ(ProcStatementList(a)->ref_count, 2);
  EXPECT_EQ(GetProcParseId(a), 5);

  // A NULL own list inherits everything; a NULL parent gives own back.
  gl_list_t all = InheritProcedures(parent, nullptr);
  ASSERT_EQ(gl_length(all), 2u);
  EXPECT_EQ(ProcName(At(all, 2)), Sym("c"));
  EXPECT_EQ(InheritProcedures(nullptr, all), all);

  // An odd starting value shows that the position is left alone when the lists do not differ.
  int pos = -7;
  EXPECT_EQ(ProcedureListsDiffer(all, all, &pos), 0);
  EXPECT_EQ(pos, -7);
  EXPECT_EQ(ProcedureListsDiffer(all, parent, &pos),
            0);  // clones: same names and statements
  EXPECT_EQ(ProcedureListsDiffer(all, nullptr, &pos), 1);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(ProcedureListsDiffer(all, result, &pos), 1);  // c versus b
  EXPECT_EQ(pos, 2);
  gl_list_t just_a = Methods({"a"});
  // The names agree at 1, and just_a has ended at 2, which counts as the first difference.
  EXPECT_EQ(ProcedureListsDiffer(just_a, all, &pos), 1);
  EXPECT_EQ(pos, 2);
  // The name is the same but the statements are not, which is enough to make the lists differ at
  // position 1.
  gl_list_t other_a = gl_create(1);
  gl_append(other_a, CreateProcedure(Sym("a"), L({NewRunStatement(N("zzz"), nullptr)})));
  EXPECT_EQ(ProcedureListsDiffer(just_a, other_a, &pos), 1);
  EXPECT_EQ(pos, 1);

  for (gl_list_t l : {result, all, parent, just_a, other_a}) FreeProcedureList(l);
  FreeProcedureList(nullptr);
}

TEST_F(StatListTest, UniversalProcedures) {
  // Needs a process in which no universal list is set yet, and the last lines leave it that way.
  EXPECT_EQ(GetUniversalProcedures(), nullptr);
  // Given out of name order on purpose. Setting the list sorts it in place, so u itself becomes
  // check_self, default_self, reset.
  gl_list_t u = Methods({"reset", "default_self", "check_self"});
  SetUniversalProcedures(u);
  EXPECT_EQ(GetUniversalProcedures(), u);
  EXPECT_EQ(ProcName(At(u, 1)), Sym("check_self"));
  EXPECT_EQ(ProcName(At(u, 3)), Sym("reset"));
  // The current list again: nothing freed, only sorted.
  gl_append(u, CreateProcedure(Sym("a_first"), nullptr));
  SetUniversalProcedures(u);
  EXPECT_EQ(GetUniversalProcedures(), u);
  EXPECT_EQ(ProcName(At(u, 1)), Sym("a_first"));
  EXPECT_EQ(gl_length(u), 4u);
  // A new list replaces and frees the old one (ASan watches).
  SetUniversalProcedures(Methods({"z"}));
  EXPECT_EQ(gl_length(GetUniversalProcedures()), 1u);
  SetUniversalProcedures(nullptr);
  EXPECT_EQ(GetUniversalProcedures(), nullptr);
}

}  // namespace
