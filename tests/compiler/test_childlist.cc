// Child lists (positions, lookup, comparison, cleaned copies), bit lists,
// instance byte sizes and the child-detail writers.
#include "compiler/childlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/instance_types.h"
#include "compiler/module.h"
#include "compiler/typedesc.h"
#include "statement_helpers.h"

namespace {

using stat_test::Capture;
using stat_test::Sym;

// The fixture owns the entries and their statements, and the lists that tests build only point at
// them. A test destroys its own lists and child lists and leaves the entries to TearDown.
class ChildListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // real_ is made before intg_, and the comparison test depends on that order: the type made
    // first compares as the smaller one.
    real_ = CreateAtomTypeDesc(Sym("solver_var"), real_type, nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0, nullptr, 0, 0.0, Dimensionless(), 0,
                               0, nullptr);
    intg_ = CreateAtomTypeDesc(Sym("counter"), integer_type, nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0, nullptr, 0, 0.0, Dimensionless(), 0,
                               0, nullptr);
  }
  void TearDown() override {
    // Entries go before the types they point to. By now each test should have destroyed its child
    // lists, since these hold references to the types.
    for (ChildEntry *e : entries_) {
      ReleaseStatement(e->statement);
      delete e;
    }
    DeleteTypeDesc(real_);
    DeleteTypeDesc(intg_);
  }
  // An entry declared by "name IS_A type" unless a statement is given.
  ChildEntry *Entry(const char *name, TypeDescription *type, Statement *s = nullptr,
                    unsigned flags = child_visible, short depth = 0,
                    unsigned short origin = child_isa) {
    // The default statement says solver_var whatever type is passed. The type of the child comes
    // from the type argument, so an entry made with intg_ is still an integer child.
    if (s == nullptr)
      s = NewIsAStatement(stat_test::VL({name}), Sym("solver_var"), nullptr, nullptr);
    ChildEntry *e =
        new ChildEntry{Sym(name), type, s, flags, depth, origin, nullptr, nullptr};
    // Recording the entry hands it, and a statement passed in by the test, to TearDown. A test
    // must therefore not release that statement itself, and an early return from an ASSERT does
    // not leak it.
    entries_.push_back(e);
    return e;
  }
  // Keeps the given order and stores plain pointers, so one entry may stand in several lists at
  // once.
  static gl_list_t ListOf(std::initializer_list<ChildEntry *> es) {
    gl_list_t l = gl_create(es.size());
    for (ChildEntry *e : es) gl_append(l, e);
    return l;
  }

  TypeDescription *real_ = nullptr;
  TypeDescription *intg_ = nullptr;
  std::vector<ChildEntry *> entries_;
};

// Entries arrive as b, a, c and must end up at positions 2, 1 and 3.
TEST_F(ChildListTest, PositionsFollowNameOrderAndCallerListIsSorted) {
  ChildEntry *b = Entry("b", real_);
  ChildEntry *a = Entry("a", intg_);
  ChildEntry *c = Entry("c", real_);
  gl_list_t l = ListOf({b, a, c});
  // Counted after the entries exist and before the child list does, so the difference is what the
  // child list itself takes: b and c are real_, a is not, which makes 2.
  unsigned long real_refs = GetRefCount(real_);
  ChildList *cl = CreateChildList(l);
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(GetRefCount(real_), real_refs + 2);  // each kept entry holds one
  // The list was b, a, c before the call, so the sorting was done in the caller's own list and not
  // in a private copy.
  EXPECT_EQ(gl_fetch(l, 1), a);
  EXPECT_EQ(gl_fetch(l, 2), b);
  EXPECT_EQ(gl_fetch(l, 3), c);
  ASSERT_EQ(ChildListLength(cl), 3u);
  EXPECT_EQ(ChildListPos(cl, Sym("a")), 1u);
  EXPECT_EQ(ChildListPos(cl, Sym("b")), 2u);
  EXPECT_EQ(ChildListPos(cl, Sym("c")), 3u);
  EXPECT_EQ(ChildListName(cl, 2), Sym("b"));
  EXPECT_EQ(ChildListTypeDesc(cl, 1), intg_);
  EXPECT_EQ(ChildListStatement(cl, 3), c->statement);
  // Positions start at 1, which leaves 0 free to mean that the name is absent.
  EXPECT_EQ(ChildListPos(cl, Sym("d")), 0u);
  char same_text[] = "a";  // equal text, not the interned Symbol
  // Lookup goes by the address of the symbol, not by its characters, so callers have to pass a
  // name taken from the symbol table.
  EXPECT_EQ(ChildListPos(cl, same_text), 0u);
  // The caller's list is destroyed first: the child list has its own entries and must not need it
  // any more.
  gl_destroy(l);
  DestroyChildList(cl);
  EXPECT_EQ(GetRefCount(real_), real_refs);
}

// The names are added in numeric order but sorted as text, where part_10 comes before part_2, so
// the position of a child is not its insertion number. Each position is turned into a name and
// back.
TEST_F(ChildListTest, ManyChildrenAreAllFoundThroughTheIndex) {
  gl_list_t l = gl_create(300);
  for (int i = 0; i < 300; i++) {
    std::string n = "part_" + std::to_string(i);
    gl_append(l, Entry(Sym(n.c_str()), real_));
  }
  ChildList *cl = CreateChildList(l);
  ASSERT_NE(cl, nullptr);
  for (unsigned long i = 1; i <= 300; i++) {
    EXPECT_EQ(ChildListPos(cl, ChildListName(cl, i)), i);
    // Position 1 has no predecessor. The comparison is strict, so it would also catch a name that
    // occurs twice.
    if (i > 1) {
      EXPECT_LT(CmpSymbols(ChildListName(cl, i - 1), ChildListName(cl, i)), 0);
    }
  }
  gl_destroy(l);
  DestroyChildList(cl);
}

TEST_F(ChildListTest, CopiesCleanDepthAndOriginAndRefuseUntypedEntries) {
  // x carries a negative depth and the origin 9, and both are stored as 0. y has acceptable
  // values, depth 2 and a received alias, and keeps them.
  gl_list_t l =
      ListOf({Entry("x", real_, nullptr, child_visible, -2, 9),
              Entry("y", real_, nullptr, child_visible, 2, child_received_alias)});
  ChildList *cl = CreateChildList(l);
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(ChildListArrayDepth(cl, 1), 0);
  EXPECT_EQ(ChildListOrigin(cl, 1), 0u);
  EXPECT_EQ(ChildListArrayDepth(cl, 2), 2);
  EXPECT_EQ(ChildListOrigin(cl, 2), static_cast<unsigned>(child_received_alias));
  // A received alias answers yes to both questions, whether it is an alias and whether it was
  // received.
  EXPECT_EQ(ChildListIsAlias(cl, 2), 1);
  EXPECT_EQ(ChildListIsReceived(cl, 2), 1);
  EXPECT_EQ(ChildListIsAlias(cl, 1), 0);
  // Only the three flag bits can be changed; a value other than 1 clears.
  ChildListSetFlag(cl, 1, child_passed, 1);
  ChildListSetFlag(cl, 1, 0x40, 1);
  EXPECT_EQ(ChildListFlags(cl, 1), child_visible | child_passed);
  ChildListSetFlag(cl, 1, child_visible, 2);
  EXPECT_EQ(ChildListFlags(cl, 1), child_passed);
  DestroyChildList(cl);
  gl_destroy(l);

  // p has a type and q has none. Any reference taken for p has to be given back when q makes the
  // whole list fail, so the count must be unchanged afterwards.
  unsigned long refs = GetRefCount(real_);
  gl_list_t bad = ListOf({Entry("p", real_), Entry("q", nullptr)});
  EXPECT_EQ(CreateChildList(bad), nullptr);
  EXPECT_EQ(GetRefCount(real_), refs);
  gl_destroy(bad);
}

// Lists are compared entry by entry, and diff receives the position of the first mismatch. Each
// list below differs from abc in one respect, so every row isolates one rule.
TEST_F(ChildListTest, CompareChildListsReportsTheFirstDifference) {
  ChildEntry *a = Entry("a", real_);
  ChildEntry *b = Entry("b", real_);
  ChildEntry *c = Entry("c", real_);
  ChildEntry *c2 = Entry("c", real_, nullptr, child_visible | child_supported);
  ChildEntry *b_int = Entry("b", intg_);  // intg_ was made after real_
  ChildEntry *b_deep = Entry("b", real_, nullptr, child_visible, 1);
  gl_list_t l1 = ListOf({a, b, c}), l2 = ListOf({a, b, c2}), l3 = ListOf({a, b});
  gl_list_t l4 = ListOf({a, b_int, c}), l5 = ListOf({a, b_deep, c}), l6 = ListOf({a, c});
  // l7 has the same members as l1 but gives a separate child list. Equal contents have to be
  // tested with two objects, because comparing a list with itself behaves differently, as checked
  // after the table.
  gl_list_t l7 = ListOf({a, b, c});
  ChildList *abc = CreateChildList(l1), *flags3 = CreateChildList(l2);
  ChildList *ab = CreateChildList(l3), *type2 = CreateChildList(l4);
  ChildList *depth2 = CreateChildList(l5), *ac = CreateChildList(l6);
  ChildList *abc2 = CreateChildList(l7);
  gl_list_t none = gl_create(1);
  ChildList *empty = CreateChildList(none);

  // A smaller flag value, type or depth in the first list gives -1, and swapping the arguments
  // gives 1. Length works the other way round: the longer list gives -1, with diff at the first
  // extra entry, 3 for abc against ab. When one list is empty, diff is 0 and not 1.
  struct Row {
    const char *what;
    ChildList *x, *y;
    int result;
    unsigned long diff;
  } rows[] = {
      {"equal copies", abc, abc2, 0, 0},
      {"flags of entry 3", abc, flags3, -1, 3},
      {"flags of entry 3 reversed", flags3, abc, 1, 3},
      {"a longer", abc, ab, -1, 3},
      {"b longer", ab, abc, 1, 3},
      {"names", abc, ac, -1, 2},
      {"type parse ids", abc, type2, -1, 2},
      {"type parse ids reversed", type2, abc, 1, 2},
      {"depth", abc, depth2, -1, 2},
      {"depth reversed", depth2, abc, 1, 2},
      {"empty first", empty, abc, 1, 0},
      {"empty second", abc, empty, -1, 0},
  };
  for (const Row &r : rows) {
    // No row expects 99, so a diff that was left unwritten shows up as a failure.
    unsigned long diff = 99;
    EXPECT_EQ(CompareChildLists(r.x, r.y, &diff), r.result) << r.what;
    EXPECT_EQ(diff, r.diff) << r.what;
  }
  unsigned long untouched = 99;
  // With the same list on both sides the result is 0 and diff is not written, whereas two equal
  // copies set it to 0.
  EXPECT_EQ(CompareChildLists(abc, abc, &untouched), 0);
  EXPECT_EQ(untouched, 99u);

  for (ChildList *cl : {abc, flags3, ab, type2, depth2, ac, abc2, empty})
    DestroyChildList(cl);
  for (gl_list_t l : {l1, l2, l3, l4, l5, l6, l7, none}) gl_destroy(l);
}

TEST_F(ChildListTest, ChildDetailsGiveSixteenBracedFields) {
  // x[1..3] IS_A solver_var;  on line 12 of plant.tlm
  Module mod{};
  mod.filename = Sym("plant.tlm");
  // Builds the name x[1..3], an identifier followed by a set subscript. The default statement of
  // Entry would declare a plain x, so this one is made by hand.
  Name *xn = AppendName(CreateIdName(Sym("x"), NAME_IS_IDENTIFIER),
                        CreateSetName(stat_test::S({"1..3"})));
  Statement *s =
      NewIsAStatement(NewVariableListNode(xn), Sym("solver_var"), nullptr, nullptr);
  // These statements do not come from the parser, so their module and line are filled in here.
  // They reappear as the fields {plant.tlm} and {12}.
  s->module = &mod;
  s->line = 12;
  // a child the declaring statement does not name: its plain name is used
  Statement *other =
      NewIsAStatement(stat_test::VL({"y"}), Sym("counter"), nullptr, nullptr);
  other->module = &mod;
  other->line = 14;
  gl_list_t l =
      ListOf({Entry("x", real_, s, child_visible | child_passed, 1, child_received_isa),
              Entry("z", intg_, other, child_supported, 0, child_aliasarray)});
  ChildList *cl = CreateChildList(l);
  ASSERT_NE(cl, nullptr);

  char *t1 = WriteChildDetails(cl, 1);
  ASSERT_NE(t1, nullptr);
  // The first field is the bare name, while {x[1..3]} near the end is the name as declared, with
  // its subscript. The last field stays empty, matching the header text that calls it not
  // implemented.
  EXPECT_STREQ(t1,
               "{x} {0} {0} {1} {0} {1} {1} {0} {1} {solver_var} {real} {1} {x[1..3]} "
               "{plant.tlm} {12} {}");
  // The text belongs to the caller and is released with free.
  free(t1);
  char *t2 = WriteChildDetails(cl, 2);
  // The second field, the alias flag, is 1 here because the origin is child_aliasarray; for x, a
  // received IS_A, it was 0.
  EXPECT_STREQ(t2,
               "{z} {1} {1} {0} {0} {0} {0} {1} {0} {counter} {integer} {0} {z} "
               "{plant.tlm} {14} {}");
  free(t2);
  // The list has two entries, so 0 and 3 lie just outside the valid range. These and a null list
  // give a null pointer, not an empty text.
  EXPECT_EQ(WriteChildDetails(cl, 0), nullptr);
  EXPECT_EQ(WriteChildDetails(cl, 3), nullptr);
  EXPECT_EQ(WriteChildDetails(nullptr, 1), nullptr);

  std::string header = GetChildDetailsHeader();
  // Searching backwards from index 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(header.rfind(
                "{localname-string-{link name without subscripts}} {alias-boolean-", 0),
            0u);
  EXPECT_NE(header.find("} {line-integer-{line in defining module}} "
                        "{statement-string-{not implemented}}"),
            std::string::npos);
  EXPECT_EQ(GetChildDetailsHeader(), GetChildDetailsHeader());

  // The numbers come from the entries above: ARRAY is the depth, origin 7 is child_received_isa,
  // and bits 5 is child_visible with child_passed. For z, origin 2 is child_aliasarray and bits 2
  // is child_supported.
  std::string listed = Capture([cl](FILE *f) { WriteChildList(f, cl); });
  EXPECT_EQ(listed.rfind("Child list is 2 long.\n"
                         "1 name=\"x\" type=\"solver_var\" ARRAY=1 origin=7 bits=5\n"
                         "  Declared at  plant.tlm:12\n",
                         0),
            0u)
      << listed;
  EXPECT_NE(listed.find("2 name=\"z\" type=\"counter\" ARRAY=0 origin=2 bits=2\n"),
            std::string::npos);
  EXPECT_EQ(Capture([](FILE *f) { WriteChildList(f, nullptr); }),
            "Child list is empty\n");
  DestroyChildList(cl);
  gl_destroy(l);
}

// The names already reported are remembered between calls, so the second report of flow prints
// nothing while T still gets its own line.
TEST(ChildMissing, EachNameIsReportedOnceUntilForgotten) {
  Symbol a = AddSymbol("flow"), b = AddSymbol("T");
  std::string out = Capture([&](FILE *f) {
    WriteChildMissing(f, "mixer", a);
    WriteChildMissing(f, "mixer", a);
    WriteChildMissing(f, "mixer", b);
  });
  EXPECT_EQ(out, "mixer: child flow not found.\nmixer: child T not found.\n");
  // A call with null arguments prints nothing and forgets the remembered names, after which flow
  // can be reported again.
  WriteChildMissing(nullptr, nullptr, nullptr);
  out = Capture([&](FILE *f) { WriteChildMissing(f, "tank", a); });
  EXPECT_EQ(out, "tank: child flow not found.\n");
  // The memory outlives this test, so it is emptied again for whatever runs next in the same
  // process.
  WriteChildMissing(nullptr, nullptr, nullptr);
}

TEST(ByteSizes, BlockIsRecordEvenPointerSlotsAndChildRecords) {
  ChildDesc d[3];
  MakeRealChildDesc(&d[0], 0, 0.0, nullptr);
  MakeBooleanChildDesc(&d[1], 0, 0);
  MakeSymbolChildDesc(&d[2], 0, nullptr);
  const unsigned long ptr = sizeof(Instance *);
  // Pointer slots are rounded up to an even number: 3 children take 4 slots, 1 or 2 take 2, and
  // none take 0. With 8-byte pointers that is 32 bytes of slots here, followed by the three child
  // records.
  unsigned long children =
      4 * ptr + sizeof(RealInstance) + sizeof(IntegerInstance) + sizeof(SetInstance);
  EXPECT_EQ(ChildMemory(3, d), children);  // three children, four slots
  // The parent kinds differ only in the record at the front; the part for the children is the same
  // sum in each.
  EXPECT_EQ(RealAtomByteLength(3, d), sizeof(RealAtomInstance) + children);
  EXPECT_EQ(BooleanAtomByteLength(3, d), sizeof(BooleanAtomInstance) + children);
  EXPECT_EQ(RelationByteLength(3, d), sizeof(RelationInstance) + children);
  EXPECT_EQ(LogRelByteLength(3, d), sizeof(LogRelInstance) + children);
  // boolean children take an integer record, symbol children a set record
  ChildDesc e[2];
  MakeIntegerChildDesc(&e[0], 0, 0);
  MakeSetChildDesc(&e[1], 0, 1, nullptr);
  EXPECT_EQ(ChildMemory(2, e), 2 * ptr + sizeof(IntegerInstance) + sizeof(SetInstance));
  // Starting at d[1] gives the boolean and the symbol child, which must need exactly as much room
  // as the integer and the set child in e.
  EXPECT_EQ(ChildMemory(2, &d[1]), ChildMemory(2, e));
  // With a count of 0 no description is needed, so null is accepted and only the record remains.
  EXPECT_EQ(IntegerAtomByteLength(0, nullptr), sizeof(IntegerAtomInstance));
  EXPECT_EQ(SymbolAtomByteLength(1, &d[2]),
            sizeof(SymbolAtomInstance) + 2 * ptr + sizeof(SetInstance));
  EXPECT_EQ(SetAtomByteLength(0, nullptr), sizeof(SetAtomInstance));
  EXPECT_EQ(ConstantByteLength(REAL_CONSTANT_INST), sizeof(RealConstantInstance));
  EXPECT_EQ(ConstantByteLength(BOOLEAN_CONSTANT_INST), sizeof(BooleanConstantInstance));
  EXPECT_EQ(ConstantByteLength(INTEGER_CONSTANT_INST), sizeof(IntegerConstantInstance));
  EXPECT_EQ(ConstantByteLength(SYMBOL_CONSTANT_INST), sizeof(SymbolConstantInstance));
}

TEST(ByteSizesDeathTest, UnknownKindsEndTheProgram) {
  // A zeroed description has the kind bad_child, for which there is no record size. The second
  // call passes an atom kind where a constant kind is required.
  ChildDesc bad{};
  EXPECT_DEATH(ChildMemory(1, &bad), "Bad ChildDesc struct passed to ChildMemory");
  EXPECT_DEATH(ConstantByteLength(REAL_ATOM_INST),
               "Bytelength of unknown constant type requested");
}

/* ---- Bit lists ---- */

std::string Bits(const BitList *b) {
  // Bit 0 is written first, so a string reads from left to right by index: "0000000001" has bit 9
  // set.
  std::string s;
  for (unsigned long i = 0; i < BListLength(b); i++) s += ReadBit(b, i) ? '1' : '0';
  return s;
}

TEST(BitLists, OperationsTable) {
  struct Row {
    const char *what;
    BitList *(*make)();
    const char *bits;
    // The expected size is 4 bytes plus one for every 8 bits begun: 10 bits give 4 + 2 = 6 and 20
    // bits give 4 + 3 = 7. first is an index counted from 0, or the length plus 1 when no bit is
    // set, so 10 clear bits give 11.
    unsigned long size, first;
    int empty;
  };
  const Row rows[] = {
      {"no bits", [] { return CreateBList(0); }, "", 4, 1, 1},
      {"10 clear", [] { return CreateBList(10); }, "0000000000", 6, 11, 1},
      {"10 set", [] { return CreateFBList(10); }, "1111111111", 6, 0, 0},
      {"set all cleared",
       [] {
         // The ten bits end inside the second byte. Whatever that byte holds beyond bit 9 must not
         // make the list look occupied.
         BitList *b = CreateFBList(10);
         for (unsigned long i = 0; i < 10; i++) ClearBit(b, i);
         return b;
       },
       "0000000000", 6, 11, 1},
      {"only bit 9",
       [] {
         // Bit 9 lies in the second byte, so the search has to get past a first byte that is all
         // clear.
         BitList *b = CreateBList(10);
         SetBit(b, 9);
         return b;
       },
       "0000000001", 6, 9, 0},
      {"assign",
       [] {
         BitList *b = CreateBList(3);
         // A value other than 0 sets the bit, so 5 counts as 1. Bit 2 is set and then cleared,
         // which shows that 0 really clears.
         AssignBit(b, 1, 5);
         AssignBit(b, 2, 1);
         AssignBit(b, 2, 0);
         return b;
       },
       "010", 5, 1, 0},
      {"expand set 6 to 20",
       [] {
         // Bits 6 and 7 are new but share a byte with the six old ones, so they must be set inside
         // the existing byte. The old clear bits 0, 2, 3 and 5 stay clear.
         BitList *b = CreateBList(6);
         SetBit(b, 1);
         SetBit(b, 4);
         return ExpandFBList(b, 20);
       },
       "01001011111111111111", 7, 1, 0},
      {"expand clear keeps bits",
       [] {
         BitList *b = CreateFBList(3);
         return ExpandBList(b, 17);
       },
       "11100000000000000", 7, 0, 0},
      // Bits dropped by a shrink never come back and never count.
      {"shrink drops set bits",
       [] {
         BitList *b = CreateBList(16);
         // Five bits leave the indexes 0 to 4. Bit 5 sits in the byte that is partly kept and bit
         // 12 in one that is dropped, so growing back to 16 checks both kinds of loss.
         SetBit(b, 5);
         SetBit(b, 12);
         // The list returned by the call replaces the old pointer, and later calls must use that
         // one.
         b = ExpandBList(b, 5);
         return ExpandBList(b, 16);
       },
       "0000000000000000", 6, 17, 1},
      {"shrink within a byte",
       [] {
         BitList *b = CreateFBList(8);
         return ExpandBList(b, 3);
       },
       "111", 5, 0, 0},
      {"shrink all set then read",
       [] {
         BitList *b = CreateBList(12);
         // Bit 10 shares the second byte with bit 8, which is kept. The expected first of 10 is
         // the length plus 1, 9 + 1, and not the dropped bit; the expected empty flag of 1 tells
         // the two apart.
         SetBit(b, 10);
         return ExpandBList(b, 9);
       },
       "000000000", 6, 10, 1},
  };
  for (const Row &r : rows) {
    BitList *b = r.make();
    ASSERT_NE(b, nullptr) << r.what;
    EXPECT_EQ(Bits(b), r.bits) << r.what;
    EXPECT_EQ(BListSize(b), r.size) << r.what;
    EXPECT_EQ(FirstNonZeroBit(b), r.first) << r.what;
    EXPECT_EQ(BListEmpty(b), r.empty) << r.what;
    DestroyBList(b);
  }
  // A null list has size 0, unlike a list of no bits, which still takes 4 bytes.
  EXPECT_EQ(BListSize(nullptr), 0u);
}

TEST(BitLists, CopyOverwriteIntersectUnion) {
  BitList *a = CreateBList(12);
  SetBit(a, 0);
  SetBit(a, 9);
  // b must be independent of a: it is narrowed below, and a is then used again with its bits 0 and
  // 9 intact.
  BitList *b = CopyBList(a);
  EXPECT_EQ(Bits(b), Bits(a));
  BitList *c = CreateBList(12);
  SetBit(c, 9);
  SetBit(c, 11);
  // The first argument receives the result. b holds 0 and 9, c holds 9 and 11, so only 9 is left
  // in b; the two unions then bring back 0 and add 11.
  IntersectBLists(b, c);
  EXPECT_EQ(Bits(b), "000000000100");
  UnionBLists(b, a);
  UnionBLists(b, c);
  EXPECT_EQ(Bits(b), "100000000101");
  // Here the source comes first and the target second, the reverse of the two operations above: a
  // takes over the bits 9 and 11 of c.
  OverwriteBList(c, a);
  EXPECT_EQ(Bits(a), "000000000101");

  // 12 and 13 bits both fit in two bytes, so the lists are equal in size and the mismatch can be
  // seen only from the number of bits.
  BitList *other = CreateBList(13);
  testing::internal::CaptureStderr();
  IntersectBLists(b, other);
  UnionBLists(b, other);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Bad bit list intersection\nBad bit list union\n");
  // After the two complaints the target has kept its bits, so a mismatch has no partial effect.
  EXPECT_EQ(Bits(b), "100000000101");
  // A mismatch in overwriting ends the program instead of printing and going on. The death test
  // runs the call in a process of its own, so the lists here can still be destroyed.
  EXPECT_DEATH(OverwriteBList(other, a), "src and target bitlists of uneven size");
  for (BitList *x : {a, b, c, other}) DestroyBList(x);
}

}  // namespace
