// The instance writers over trees made from parsed types: shortest names,
// every name of a merged instance, IS_A names, atom values, the long
// descriptions (expected texts in instance_write/ beside this file),
// interface pointers lent and given back, array shapes, and the visitor that
// reports NULL children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/statement.h"
#include "name_helpers.h"
#include "tests/support/capture.h"
#include "tests/support/streams.h"
#include "tests/support/text.h"

#ifndef TLM_WRITER_TEXTS
#error "TLM_WRITER_TEXTS must name the folder of the expected texts"
#endif

namespace {

using name_test::GridTest;
using name_test::Sym;
using name_test::Type;

// The order of the statements in tiny matters: DescriptionOfAModel addresses them by position,
// where later is the fifth and the relation the seventh. A line added above them would shift the
// bits that test sets.
const char *const kWriterModels = R"(
MODEL twin;
    p IS_A length;
    q ALIASES p;
END twin;

MODEL tiny;
    p IS_A length;
    q IS_A count;
    hid IS_A flag;
    gone IS_A length;
    later IS_A length;
    arr[1..2] IS_A length;
    p = later;
END tiny;
)";

// The helpers turn each writer's output into a string, so that the tests can compare whole texts.
class Writers : public GridTest {
 public:
  void SetUp() override {
    // The base goes first, because the models parsed next use length, count and flag without
    // declaring them.
    GridTest::SetUp();
    parser_test::Parsed own = parser_test::ParseString(kWriterModels);
    ASSERT_EQ(own.result, 0) << own.messages;
  }
  static std::string Name(Instance *i, Instance *ref) {
    return tlm_test::Capture([&](FILE *f) { WriteInstanceName(f, i, ref); });
  }
  static std::string Described(Instance *i) {
    return tlm_test::Capture([&](FILE *f) { WriteInstance(f, i); });
  }
  static std::string Expected(const char *file) {
    std::string text;
    // A file that cannot be read fails the test with its name, so the comparison that follows is
    // not the only clue.
    EXPECT_TRUE(
        tlm_test::ReadWholeFile(std::string(TLM_WRITER_TEXTS) + "/" + file, &text))
        << file;
    return text;
  }
  // A cell whose slot b holds what it is given instead of an atom of its
  // own.
  static Instance *CellSharing(Instance *b) {
    Instance *cell = Make("cell");
    for (const char *c : {"a", "c", "on", "k", "tag", "g"})
      Link(cell, c, Make(ChildTypeName(cell, c)));
    Link(cell, "b", b);
    return cell;
  }
};

TEST_F(Writers, NamesRelativeToAModelAndToNoReference) {
  Instance *grid = MakeGrid();
  // The grid moves from the fixture to the simulation linked below, which then takes it along when
  // it is destroyed.
  Forget(grid);
  Instance *sim = Keep(CreateSimulationInstance(Type("grid"), Sym("sim1")));
  LinkToParentByPos(sim, grid, 1);
  Instance *x3 = InstanceChild(Child(grid, "x"), 3);
  Instance *ya = InstanceChild(Child(grid, "y"), 1);
  Instance *v = InstanceChild(Child(InstanceChild(Child(grid, "rows"), 2), "v"), 1);
  EXPECT_EQ(Name(x3, grid), "x[3]");
  EXPECT_EQ(Name(ya, grid), "y['a']");
  EXPECT_EQ(Name(v, grid), "rows[2].v[1]");
  EXPECT_EQ(Name(Child(x3, "fixed"), grid), "x[3].fixed");
  // Without a reference the name starts at the simulation, and the root model adds no part of its
  // own: the grid itself is just sim1.
  EXPECT_EQ(Name(x3, nullptr), "sim1.x[3]");
  EXPECT_EQ(Name(grid, nullptr), "sim1");
  // Relative to an array, the name opens with the subscript and has no leading dot.
  EXPECT_EQ(Name(v, Child(grid, "rows")), "[2].v[1]");
  std::string s = tlm_test::Capture([&](FILE *f) { WriteAnyInstanceName(f, v); });
  EXPECT_EQ(s, "sim1.rows[2].v[1]");
  // The text is allocated for the caller, who frees it.
  char *text = WriteInstanceNameString(ya, nullptr);
  EXPECT_STREQ(text, "sim1.y['a']");
  free(text);
  DString ds;
  DStringInit(&ds);
  DStringAppend(&ds, "name: ", -1);
  // The name is appended, so the text already in the string stays in front of it.
  WriteInstanceNameDS(&ds, x3, grid);
  EXPECT_STREQ(ds.text, "name: x[3]");
  DStringFree(&ds);
  // No path to the reference, and the instance as its own reference.
  std::string out;
  // Two results are checked apart: the question marks go to the output in place of the name, the
  // explanation to the messages.
  std::string messages =
      tlm_test::CaptureMessages([&] { out = Name(x3, Child(grid, "y")); });
  EXPECT_EQ(out, "?????");
  EXPECT_EQ(messages, "Cannot print name.\n");
  // Between an instance and itself there is no name to write, so the output is empty and the
  // message gives the full name instead.
  messages = tlm_test::CaptureMessages([&] { out = Name(x3, x3); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(messages,
            "WriteInstanceName called with i,ref both pointing to:\nsim1.x[3]\n");
  // The path runs upwards, from the instance to the reference. The last entry, the grid, only
  // marks the end and is not written.
  gl_list_t up = gl_create(3);
  gl_append(up, x3);
  gl_append(up, Child(grid, "x"));
  gl_append(up, grid);
  text = NamePathString(up);
  EXPECT_STREQ(text, "x[3]");
  free(text);
  gl_destroy(up);
}

TEST_F(Writers, AMergedPartIsWrittenWithItsShortestName) {
  Instance *box = Keep(Make("box"));
  Instance *c1 = Link(box, "c1", MakeCell());
  Instance *a = Child(c1, "a");
  Instance *c2 = Link(box, "c2", CellSharing(a));
  // c1.a and c2.b are equally long: the parent listed last wins, and parent
  // lists are ordered by address.
  Instance *last = CmpPtrs(c1, c2) > 0 ? c1 : c2;
  EXPECT_EQ(InstanceParent(a, 2), last);
  EXPECT_EQ(Name(a, nullptr), last == c1 ? "c1.a" : "c2.b");
  EXPECT_EQ(Name(a, box), last == c1 ? "c1.a" : "c2.b");
  // A name one part shorter wins, wherever its parent is listed.
  Link(box, "m", a);
  EXPECT_EQ(Name(a, nullptr), "m");
  EXPECT_EQ(CountAliases(a), 3u);
  std::string all = tlm_test::Capture([&](FILE *f) { WriteAllNames(f, a); });
  // The paths through the parents from the last one, each parent's in
  // order.
  std::vector<std::string> names;
  // Parents are numbered from 1, so counting down ends at 0 without the unsigned index wrapping.
  for (unsigned long p = NumberParents(a); p >= 1; p--) {
    Instance *parent = InstanceParent(a, p);
    names.push_back(parent == box ? "m" : parent == c1 ? "c1.a" : "c2.b");
  }
  EXPECT_EQ(all,
            "Number of names: 3\n" + names[0] + "\n" + names[1] + "\n" + names[2] + "\n");
  // Both the list and the strings in it belong to the caller, so each string is freed before the
  // list goes.
  gl_list_t aliases = WriteAliases(a);
  ASSERT_EQ(gl_length(aliases), 3u);
  for (unsigned long k = 1; k <= 3; k++) {
    EXPECT_EQ(static_cast<char *>(gl_fetch(aliases, k)), names[k - 1]);
    free(gl_fetch(aliases, k));
  }
  gl_destroy(aliases);
}

TEST_F(Writers, AChildInTwoSlotsHasTwoNames) {
  Instance *box = Keep(Make("box"));
  Instance *c1 = Link(box, "c1", Make("cell"));
  Instance *a = Link(c1, "a", Make("length"));
  // Only the slot is filled. The number of parents stays 1, so names have to be counted by slots
  // and not by parents.
  StoreChildPtr(c1, Slot(c1, "b"), a);  // the same parent again
  EXPECT_EQ(NumberParents(a), 1u);
  EXPECT_EQ(CountAliases(a), 2u);
  std::string all = tlm_test::Capture([&](FILE *f) { WriteAllNames(f, a); });
  EXPECT_EQ(all, "Number of names: 2\nc1.a\nc1.b\n");
  StoreChildPtr(c1, Slot(c1, "b"), nullptr);
}

TEST_F(Writers, AliasesAreNamesButNotIsANames) {
  Instance *twin = Keep(Make("twin"));
  Instance *p = Link(twin, "p", Make("length"));
  StoreChildPtr(twin, Slot(twin, "q"), p);
  EXPECT_EQ(CountAliases(p), 2u);
  // Only p comes from an IS_A statement; q comes from ALIASES and is left out.
  EXPECT_EQ(CountISAs(p), 1u);
  // The rule holds for each part of a path: p.fixed counts, q.fixed does not, although both lead
  // to the same flag.
  EXPECT_EQ(CountISAs(Child(p, "fixed")), 1u);
  gl_list_t isas = WriteISAs(p);
  ASSERT_EQ(gl_length(isas), 1u);
  EXPECT_STREQ(static_cast<char *>(gl_fetch(isas, 1)), "p");
  free(gl_fetch(isas, 1));
  gl_destroy(isas);
  std::string out = tlm_test::Capture([&](FILE *f) { WriteISANames(f, p); });
  EXPECT_EQ(out, "Number of names: 1\np\n");
  // The clique writer does not filter by statement, so the aliased name appears as well.
  out = tlm_test::Capture([&](FILE *f) { WriteCliqueNames(f, p); });
  EXPECT_EQ(out, "Number of names: 2\np\nq\n");
  StoreChildPtr(twin, Slot(twin, "q"), nullptr);
}

TEST_F(Writers, AtomValues) {
  Instance *grid = MakeGrid();
  Instance *t = Child(grid, "t");
  SetRealAtomValue(t, 0.1, 0);
  SetSymbolAtomValue(Child(grid, "tag"), Sym("blue"));
  auto value = [](Instance *i) {
    return tlm_test::Capture([&](FILE *f) { WriteAtomValue(f, i); });
  };
  // The value is written with 18 significant digits, which shows that 0.1 has no exact binary
  // form.
  EXPECT_EQ(value(t), "0.100000000000000006");
  // An atom or set without a value is written as UNDEFINED and does not fail.
  EXPECT_EQ(value(Child(grid, "u")), "UNDEFINED");
  EXPECT_EQ(value(Child(grid, "ids")), "UNDEFINED");
  EXPECT_EQ(value(Child(grid, "n")), "2");
  EXPECT_EQ(value(Child(grid, "k")), "3");
  EXPECT_EQ(value(Child(grid, "yes_c")), "TRUE");
  EXPECT_EQ(value(Child(t, "fixed")), "FALSE");
  EXPECT_EQ(value(Child(grid, "tag")), "'blue'");
  EXPECT_EQ(value(Child(grid, "s")), "[1,3]");
  EXPECT_EQ(value(Child(grid, "x")), "");    // not an atom
  Instance *fresh = Keep(Make("anything"));  // no default
  EXPECT_EQ(value(fresh), "UNDEFINED");
}

TEST_F(Writers, DescriptionsOfAtomsConstantsAndArrays) {
  Instance *grid = MakeGrid();
  SetSymbolAtomValue(Child(grid, "tag"), Sym("blue"));
  SetBooleanAtomValue(Child(grid, "on"), 0, 0);
  std::string out;
  // All descriptions are joined under headings and compared with one file, so this order has to
  // match the order in that file.
  for (const char *c : {"t", "u", "g", "n", "k", "on", "yes_c", "tag", "red", "s", "ids",
                        "x", "y", "z"}) {
    out += std::string("== ") + c + "\n" + Described(Child(grid, c));
  }
  out += "== t.fixed\n" + Described(Child(Child(grid, "t"), "fixed"));
  out += "== t.lower_bound\n" + Described(Child(Child(grid, "t"), "lower_bound"));
  out += "== rows\n" + Described(Child(grid, "rows"));
  EXPECT_EQ(out, Expected("atoms.expected"));
}

TEST_F(Writers, DescriptionOfAModel) {
  Instance *tiny = Keep(Make("tiny"));
  Link(tiny, "p", Make("length"));
  Link(tiny, "q", Make("count"));
  Link(tiny, "hid", Make("flag"));
  Link(tiny, "arr", IntArray(Type("length"), {1, 2}));
  SetRealAtomValue(Child(tiny, "p"), 1.5, 0);
  // The child list belongs to the type, not to this instance, so a flag changed here holds for
  // every tiny until it is set back below.
  ChildList *cl = GetChildList(InstanceTypeDesc(tiny));
  ChildListSetFlag(cl, Slot(tiny, "hid"), child_visible, 0);
  // The slots gone and later are both empty, but for different reasons: one statement is marked
  // wrong, the other is still pending.
  MarkStatContext(ChildListStatement(cl, Slot(tiny, "gone")), STAT_WRONG);
  // Only the relation and the declaration of later are still to do.
  BitList *bits = InstanceBitList(tiny);
  // All bits are cleared first, so that pending statements are exactly those chosen next. Bits
  // count from 0 and statements from 1, hence bit 4 for statement 5.
  for (unsigned long k = 0; k < BListLength(bits); k++) ClearBit(bits, k);
  SetBit(bits, 4);  // statement 5
  SetBit(bits, 6);  // statement 7
  EXPECT_EQ(Described(tiny), Expected("model.expected"));
  // Nothing pending, nothing hidden.
  ClearBit(bits, 4);
  ClearBit(bits, 6);
  // This undoes the earlier change to the shared type and, with no bits set, leaves nothing for
  // the pending or hidden parts to list.
  ChildListSetFlag(cl, Slot(tiny, "hid"), child_visible, 1);
  std::string out = Described(tiny);
  EXPECT_EQ(out.find("PENDING"), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
}

TEST_F(Writers, TheDummyASimulationAndANullElement) {
  Instance *box = Keep(Make("box"));
  Instance *d = CreateDummyInstance(FinddummyType());
  LinkToParentByPos(box, d, Slot(box, "m"));
  EXPECT_EQ(Described(d), "GlobalDummyInstance\n");
  // The two writers describe the dummy differently: a fixed title in the full description, a short
  // phrase where a type or value is expected.
  std::string out = tlm_test::Capture([&](FILE *f) { WriteTypeOrValue(f, d); });
  EXPECT_EQ(out, "unSELECTed_part");

  Instance *sim = Keep(CreateSimulationInstance(Type("twin"), Sym("sim2")));
  Instance *twin = Make("twin");
  LinkToParentByPos(sim, twin, 1);
  // Describing a simulation goes on into its model. Neither statement of the new twin has been
  // carried out, so both are listed as pending and both slots are shown as empty for the time
  // being.
  EXPECT_EQ(Described(sim),
            "SIMULATION INSTANCE.\nName: sim2\nMODEL INSTANCE.\nType: twin\n"
            "PENDING STATEMENTS\n    p IS_A length;\n    q ALIASES p;\n"
            "CHILDREN\nName                          Type\n"
            "p                             NULL_INSTANCE TEMPORARILY\n"
            "q                             NULL_INSTANCE TEMPORARILY\n");

  // The subscript and the position differ: the only element has subscript 4 but is child 1.
  Instance *x = Keep(IntArray(Type("length"), {4}));
  Instance *element = InstanceChild(x, 1);
  // An empty array element is written without the TEMPORARILY that an empty slot of a model gets.
  StoreChildPtr(x, 1, nullptr);
  EXPECT_EQ(Described(x),
            "ARRAY INSTANCE INDEXED BY integer.\nIndirected = 0. Deref# = 1\n"
            "4                             NULL_INSTANCE\n");
  // The element goes back into its slot, so that the array holds it again when it is cleaned up.
  StoreChildPtr(x, 1, element);
  std::string messages =
      tlm_test::CaptureMessages([&] { WriteInstance(stdout, nullptr); });
  EXPECT_EQ(messages, "WriteInstance called with NULL instance.\n");
}

// Interface pointers lent to every atom of a tree.
InterfacePtr Lend(Instance *i, void *user) {
  // Returning null declines the instance: it keeps the pointer it had, as the grid does below.
  if (InstanceKindOf(i) != REAL_ATOM_INST) return nullptr;
  return static_cast<int *>(user);
}
int g_given_back = 0;
void GiveBack(Instance *, InterfacePtr p, void *user) {
  // Only the pointer that was lent counts, so the total also proves that each atom returned the
  // right one.
  if (p == user) g_given_back++;
}

TEST_F(Writers, InterfacePointersComeBackOnPop) {
  Instance *grid = MakeGrid();
  Instance *t = Child(grid, "t");
  int own = 0, lent = 0;
  SetInterfacePtr(t, &own);
  std::string messages = tlm_test::CaptureMessages(
      [&] { EXPECT_EQ(PushInterfacePtrs(grid, nullptr, 0, 0, nullptr), nullptr); });
  EXPECT_EQ(messages, "Error in PushInterfacePtrs call.\n");
  gl_list_t saved = PushInterfacePtrs(grid, Lend, 5, VISIT_PREFIX, &lent);
  ASSERT_NE(saved, nullptr);
  // t, three of x, two of y, a thousand of big, four of rows.
  EXPECT_EQ(gl_length(saved), 2u * 1010u);
  EXPECT_EQ(GetInterfacePtr(t), &lent);
  EXPECT_EQ(GetInterfacePtr(InstanceChild(Child(grid, "x"), 2)), &lent);
  EXPECT_EQ(GetInterfacePtr(grid), nullptr);
  g_given_back = 0;
  // Popping hands each lent pointer to GiveBack and restores what was there before: the address of
  // own for t, null for x[2].
  PopInterfacePtrs(saved, GiveBack, &lent);
  EXPECT_EQ(g_given_back, 1010);
  EXPECT_EQ(GetInterfacePtr(t), &own);
  EXPECT_EQ(GetInterfacePtr(InstanceChild(Child(grid, "x"), 2)), nullptr);
  // The variable own dies with this test body, while the grid lives until the fixture cleans up,
  // so the pointer must not stay behind.
  SetInterfacePtr(t, nullptr);
  // Popping a null list is allowed and does nothing.
  PopInterfacePtrs(nullptr, GiveBack, nullptr);
}

TEST_F(Writers, ArrayShapes) {
  Instance *grid = MakeGrid();
  Instance *empty = Keep(IntArray(Type("length"), {}));
  // An array without elements has nothing to judge by, so the questions are answered with 0, as
  // they are for null.
  EXPECT_EQ(ArrayIsRelation(empty), 0);
  EXPECT_EQ(ArrayIsModel(empty), 0);
  EXPECT_EQ(ArrayIsRelation(nullptr), 0);
  EXPECT_EQ(ArrayIsRelation(Child(grid, "rel")), 1);
  EXPECT_EQ(ArrayIsModel(Child(grid, "rel")), 0);
  EXPECT_EQ(ArrayIsModel(Child(grid, "m")), 1);
  EXPECT_EQ(ArrayIsModel(Child(grid, "rows")), 1);
  EXPECT_EQ(ArrayIsLogRel(Child(grid, "x")), 0);
  EXPECT_EQ(ArrayIsWhen(Child(grid, "z")), 0);
  Instance *whens = Keep(CreateArrayInstance(ArrayType(Type("cell"), {1}), 1));
  SetInstValue *one = IntSet({1});
  // The element handed in is a WHEN, although the array was declared over cell. The answer follows
  // what the array holds, not its declared type.
  ExpandArray(whens, 1, one, CreateWhenInstance(FindWhenType()), nullptr, nullptr);
  DestroySet(one);
  EXPECT_EQ(ArrayIsWhen(whens), 1);
}

int g_visited = 0;
void CountVisit(Instance *) { g_visited++; }

TEST_F(Writers, TheSlowVisitorReportsNullChildren) {
  Instance *box = Keep(Make("box"));
  Instance *c1 = Link(box, "c1", MakeCell());
  Link(box, "c2", Make("cell"));
  Instance *r1 = Child(c1, "r1");
  // One slot of the otherwise full cell is emptied, so that c1 has exactly one null child to
  // report.
  StoreChildPtr(c1, Slot(c1, "r1"), nullptr);
  g_visited = 0;
  std::string messages =
      tlm_test::CaptureMessages([&] { SlowVisitInstanceTree(box, CountVisit, 0, 0); });
  // A parent reports after its children, so the box comes last. Its name is empty because nothing
  // lies above it, and its one null child is m.
  EXPECT_EQ(messages,
            "Found 1 NULL children of c1.\nFound 9 NULL children of c2.\n"
            "Found 1 NULL children of .\n");
  // Eight of the nine slots of c1 are still filled, and with the three models that makes 11.
  EXPECT_EQ(g_visited, 11);  // box, c1, c2 and c1's atoms and WHEN
  // The relation goes back to its cell, which would otherwise no longer hold it at clean-up.
  StoreChildPtr(c1, Slot(c1, "r1"), r1);
  messages = tlm_test::CaptureMessages(
      [&] { SlowVisitInstanceTree(nullptr, CountVisit, 0, 0); });
  EXPECT_EQ(messages, "SlowVisitInstanceTree called with NULL.\n");
}

}  // namespace
