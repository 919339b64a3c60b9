// The browser's stack and its commands: walking a simulation, listing and
// printing, the instance queries, and the tree changes with the references
// that must follow them.
#include <gtest/gtest.h>

#include <string>

#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "interface/browser_stack.h"
#include "tests/interface/browser_fixture.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Drives the commands that walk, list and change a simulation, and checks the globals behind them
// as well as their answers. The path from the root to the current instance lies in g_instlist,
// whose slots count from 1 and whose top is g_instlist_depth, and slots above the depth may still
// hold instances. Separate references hold the root, the search instance and the saved search. The
// later tests merge, refine or join instances, which can drop or move nodes, and then require
// these references to point to the right node in the changed tree.
class BrowserStackTest : public interface_test::BrowserTest {
 protected:
  // A chain of 40 models d39 > d38 > ... > d0, each holding the next as
  // c, and the simulation deep of d39: "deep" and 39 ".c" name 40 levels.
  void MakeDeep() {
    // The models are written in rising order because each one names the model before it. The
    // loop's first round gives "MODEL d1; c IS_A d0; END d1;".
    std::string text = "MODEL d0; g IS_A gauge; END d0;\n";
    for (int k = 1; k < 40; k++) {
      text += "MODEL d" + std::to_string(k) + "; c IS_A d" + std::to_string(k - 1) +
              "; END d" + std::to_string(k) + ";\n";
    }
    // The braces hand the whole text, with its semicolons and newlines, to the command as a single
    // argument.
    ASSERT_EQ(RunQuiet("libr_parsestring {" + text + "}").code, TCL_OK);
    ASSERT_TRUE(MakeSim("d39", "deep"));
  }
  // The count includes the root name, so Chain(1) is "deep" and Chain(3) is "deep.c.c". The
  // argument is thus the stack depth the path needs.
  static std::string Chain(int parts) {
    std::string name = "deep";
    for (int k = 1; k < parts; k++) name += ".c";
    return name;
  }
};

// The rows are one continuous session: each starts from the stack the row above left, so their
// order matters. An index may go down to a level already on the stack but not beyond the depth. At
// depth 2 "rootn 3" is refused, while 0 and 40 are rejected as arguments with another message.
TEST_F(BrowserStackTest, NavigationMovesTheStack) {
  struct Case {
    const char *script;
    Answer want;
    // The stack as text: the depth, the names in the slots up to that depth, then the current
    // instance after the bar.
    const char *stack;
  } cases[] = {
      {"rootinit s", Ok(""), "1: s | s"},
      {"root a", Ok(""), "2: s s.a | s.a"},
      {"root 3", Ok(""), "3: s s.a s.a[3] | s.a[3]"},
      {"root b", Ok(""), "4: s s.a s.a[3] s.a[3].b | s.a[3].b"},
      {"root lower_bound", Ok(""),
       "5: s s.a s.a[3] s.a[3].b s.a[3].b.lower_bound | s.a[3].b.lower_bound"},
      {"root x", Err("At leaves of the Instance Tree"),
       "5: s s.a s.a[3] s.a[3].b s.a[3].b.lower_bound | s.a[3].b.lower_bound"},
      {"rootn 5", Ok(""),
       "5: s s.a s.a[3] s.a[3].b s.a[3].b.lower_bound | s.a[3].b.lower_bound"},
      {"rootn 2", Ok(""), "2: s s.a | s.a"},
      {"rootn 3", Err("Invalid index to \"rootn\" use \"root\" instead"),
       "2: s s.a | s.a"},
      {"rootn 40", Err("Invalid args to \"rootn\""), "2: s s.a | s.a"},
      {"rootn 0", Err("Invalid args to \"rootn\""), "2: s s.a | s.a"},
      {"rootn", Err("wrong # args to \"rootn\""), "2: s s.a | s.a"},
      {"root nosuch", Err("Child not found - check your root"), "2: s s.a | s.a"},
      {"root", Err("wrong # args to root"), "2: s s.a | s.a"},
      {"oldinst", Ok(""), "1: s | s"},
      {"oldinst", Ok("Already at root; Cant backup"), "1: s | s"},
      {"oldinst x", Err("wrong # args to oldinst"), "1: s | s"},
      {"root k0", Ok(""), "2: s s.k0 | s.k0"},
      {"root x", Ok(""), "3: s s.k0 s.k0[0] | s.k0[0]"},
      {"btransfer {s.a[2].b}", Ok(""), "4: s s.a s.a[2] s.a[2].b | s.a[2].b"},
      {"btransfer s.nosuch", Err("Search instance not found\nnosuch"),
       "4: s s.a s.a[2] s.a[2].b | s.a[2].b"},
      {"btransfer s.a.b", Err("Search instance not found\nb"),
       "4: s s.a s.a[2] s.a[2].b | s.a[2].b"},
      {"btransfer", Err("wrong # args : Usage is \"transfer name\""),
       "4: s s.a s.a[2] s.a[2].b | s.a[2].b"},
      {"rootinit", Ok("g_instlist initialized\n"), "0: | NULL"},
      {"root a", Err("Call exp_b $sim$  first!!"), "0: | NULL"},
      {"oldinst", Err("Current Instance is NULL; not backing up!!"), "0: | NULL"},
      {"rootinit s", Ok(""), "1: s | s"},
      {"rootinit nosuch", Err("simulation not found in \"rootinit\""), "0: | NULL"},
      {"rootinit s t", Err("wrong # args: Usage \"rootinit $sim$\""), "0: | NULL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunQuiet(c.script), c.want);
    // The stack is compared after refusals too. Most of them must leave it as it was, but a
    // rootinit with an unknown simulation or too many arguments empties it.
    EXPECT_EQ(Stack(), c.stack);
  }
  // The last rows are failed calls of rootinit, which must leave no root behind.
  EXPECT_EQ(g_rootinst, nullptr);
}

TEST_F(BrowserStackTest, StartingTheStackWritesItsMessages) {
  std::string messages;
  // Starting the stack reports through the message output and leaves the result empty. The form
  // without an argument, further down, does the reverse.
  EXPECT_EQ(RunQuiet("rootinit s", &messages), Ok(""));
  EXPECT_EQ(messages, "g_instlist initialized\n");
  EXPECT_EQ(g_rootinst, At("s"));
  EXPECT_EQ(Tlm_GetCurrentSim(), Tlm_FindSimulation(AddSymbol("s")));
  // An unknown simulation clears the stack twice and forgets the root.
  EXPECT_EQ(RunQuiet("rootinit nosuch", &messages).code, TCL_ERROR);
  EXPECT_EQ(messages, "g_instlist initialized\ng_instlist initialized\n");
  EXPECT_EQ(g_rootinst, nullptr);
  EXPECT_EQ(Tlm_GetCurrentSim(), nullptr);
  // Without an argument only the depth, the current instance and the root
  // go; the slots stay, and nothing is written.
  EXPECT_EQ(RunQuiet("btransfer s.a", &messages), Ok(""));
  EXPECT_EQ(RunQuiet("rootinit", &messages), Ok("g_instlist initialized\n"));
  EXPECT_EQ(messages, "");
  EXPECT_EQ(g_instlist[2], At("s.a"));
  // A missing slot below the top: oldinst lowers the depth, then refuses.
  EXPECT_EQ(RunQuiet("btransfer {s.a[1].b}"), Ok(""));
  // The path s.a[1].b fills slots 1 to 4, so slot 3 is the one oldinst steps back to. Emptying it
  // by hand produces a state that the commands tried here do not create themselves.
  g_instlist[3] = nullptr;
  EXPECT_EQ(RunQuiet("oldinst"), Err("Something is wrong -- previous inst NULL"));
  EXPECT_EQ(g_instlist_depth, 3);
  EXPECT_EQ(g_curinst, At("s.a[1].b"));
  // The depth went from 4 to 3 although oldinst failed. It is put back to 4 so that index 3 lies
  // inside the stack again and rootn meets the empty slot. Unlike oldinst, rootn leaves the depth
  // alone when it refuses.
  g_instlist_depth = 4;
  EXPECT_EQ(RunQuiet("rootn 3"), Err("Instance for this index, is NULL or not found"));
  EXPECT_EQ(g_instlist_depth, 4);
}

TEST_F(BrowserStackTest, TheStackHoldsThirtyNineLevels) {
  MakeDeep();
  EXPECT_EQ(RunQuiet("btransfer " + Chain(39)), Ok(""));
  EXPECT_EQ(g_instlist_depth, 39);
  EXPECT_EQ(g_curinst, At(Chain(39)));
  const std::string full = Stack();
  // The current instance is level 39 and does have a child c, since the chain has 40 levels. The
  // refusal therefore comes from the size of the stack and not from a missing child.
  EXPECT_EQ(RunQuiet("root c"), Err("root: the browser stack holds at most 39 levels"));
  EXPECT_EQ(RunQuiet("btransfer " + Chain(40)),
            Err("btransfer: the browser stack holds at most 39 levels"));
  // A refused btransfer must not leave a half-filled path behind, so the text of the stack is the
  // same as before both calls.
  EXPECT_EQ(Stack(), full);
}

// The result is the child's position counted from 1, and 0 means no match. Subscripts are given
// bare: 3 finds s.a[3], but [3] does not, and y finds s.sa['y'], but the quoted form does not. In
// s.k0 the text x gives the first child, just as "root x" moves to s.k0[0] in the navigation test.
TEST_F(BrowserStackTest, ChildByNameMatchesSubscriptsByNumber) {
  struct Case {
    const char *parent, *text;
    unsigned long want;
  } cases[] = {
      {"s.a", "3", 3},  {"s.a", "[3]", 0},  {"s.a", "7", 0},      {"s.k0", "x", 1},
      {"s.sa", "y", 2}, {"s.sa", "'y'", 0}, {"s.x", "secret", 3}, {"s", "nosuch", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " " + c.text);
    EXPECT_EQ(ChildbyNameChar(At(c.parent), c.text), c.want);
  }
  // Quiet returns what was written while the function ran, so the value 0 and the message are both
  // checked in one call.
  EXPECT_EQ(Quiet([] { EXPECT_EQ(ChildbyNameChar(nullptr, "a"), 0u); }),
            "Null Instance or name in ChildbyNameChar\n");
}

TEST_F(BrowserStackTest, ListingAndPrinting) {
  std::string out;
  struct Case {
    const char *script;
    Answer want;
    const char *out;
  } cases[] = {
      {"ilist", Ok("No instances to list"), ""},
      {"bstatistics", Ok("No instances to profile"), ""},
      {"bprint", Ok(""), ""},
      {"btransfer {s.u[3].w['water'].b}", Ok(""), ""},
      {"ilist", Ok(""), "u\n[3]\nw\n['water']\nb\n"},
      {"ilist x", Err("wrong # args to \"instlist\""), ""},
      {"btransfer s.x.fixed", Ok(""), ""},
      {"bprint", Ok(""), "BOOLEAN INSTANCE.\nType: boolean\nValue: FALSE\n"},
      {"bprint x", Ok(""), "BOOLEAN INSTANCE.\nType: boolean\nValue: FALSE\n"},
      {"bprint x y", Err("wrong #args to bprint"), ""},
      {"bstatistics x", Err("wrong # args to \"bstatistics\""), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunOut(c.script, &out), c.want);
    EXPECT_EQ(out, c.out);
  }
  EXPECT_EQ(RunOut("btransfer s.p1; bstatistics", &out), Ok(""));
  // Only the heading is looked for, so the figures of the statistics may change without touching
  // this test.
  EXPECT_NE(out.find("Clique statistics"), std::string::npos) << out;
  // The stack still has entries, but the current instance is gone. This is a different refusal
  // from the empty stack in the table, with its own message.
  g_curinst = nullptr;
  EXPECT_EQ(RunQuiet("bstatistics"), Err("Null current instance"));
}

// Options may be shortened, but not below what tells them apart: typ, chi and atomv work, while
// na, is and atom are refused, the last being the start of both atomchild and atomvalue. The word
// search picks the search instance only when it is the last argument. "typ whatever" and "typ
// search extra" both answer for the current instance.
TEST_F(BrowserStackTest, InstAnswersEveryOption) {
  struct Case {
    const char *inst, *script;
    Answer want;
  } cases[] = {
      {"s", "inst",
       Err("Usage : inst <name, type, kind, old, nchild, nparents, child, "
           "parent, atomchild, isassignable, isfixable, ismutable, "
           "isconstant, iswhenvar, operands, atomvalue> [current,search]")},
      {"s", "inst nosuch", Err("unrecognized command to inst")},
      {"s", "inst na", Err("unrecognized command to inst")},
      {"s", "inst is", Err("unrecognized command to inst")},
      {"s", "inst atom", Err("unrecognized command to inst")},
      {"s", "inst type", Ok("browse")},
      {"s", "inst typ current", Ok("browse")},
      {"s", "inst typ whatever", Ok("browse")},
      {"s", "inst typ search", Err("NULL_INSTANCE")},
      {"s", "inst typ search extra", Ok("browse")},
      {"s", "inst parents", Ok("s")},
      {"s", "inst nparents", Ok("1")},
      {"s", "inst atomvalue",
       Err("Only atomic instances, constants or relations have "
           "the notion of value")},
      {"s.a", "inst kind", Ok("ARRAY_INT_INST")},
      {"s.sa", "inst kind", Ok("ARRAY_ENUM_INST")},
      {"s.a", "inst child", Ok("[1] [2] [3]")},
      {"s.sa", "inst chi", Ok("['x'] ['y']")},
      {"s.sa['x']", "inst parents", Ok("['x']")},
      {"s.odd", "inst child", Ok("\\['a\\{b'\\]")},
      {"s.odd", "llength [inst child]", Ok("1")},
      {"s.a", "inst nchild", Ok("3")},
      {"s.a", "inst type", Ok("")},
      {"s.p1", "inst kind", Ok("MODEL_INST")},
      {"s.x", "inst kind", Ok("REAL_ATOM_INST")},
      {"s.x", "inst type", Ok("gauge")},
      {"s.x", "inst child", Ok("fixed lower_bound secret steps tag")},
      {"s.x", "inst atomchild", Ok("0")},
      {"s.x", "inst isassignable", Ok("1")},
      {"s.x", "inst isas", Ok("1")},
      {"s.x", "inst isfixable", Ok("0")},
      {"s.x", "inst ismutable", Ok("1")},
      {"s.x", "inst isconstant", Ok("0")},
      {"s.x", "inst atomvalue", Ok("2 kilogram")},
      {"s.x", "inst atomv", Ok("2 kilogram")},
      {"s.rho", "inst atomvalue", Ok("UNDEFINED")},
      {"s.n", "inst kind", Ok("INTEGER_ATOM_INST")},
      {"s.n", "inst iswhenvar", Ok("0")},
      {"s.flag", "inst kind", Ok("BOOLEAN_ATOM_INST")},
      {"s.flag", "inst iswhenvar", Ok("1")},
      {"s.flag2", "inst iswhenvar", Ok("0")},
      {"s.flag", "inst isfixable", Ok("1")},
      {"s.sym", "inst kind", Ok("SYMBOL_ATOM_INST")},
      {"s.sym", "inst atomvalue", Ok("UNDEFINED")},
      {"s.abc", "inst kind", Ok("SET_ATOM_INST")},
      {"s.abc", "inst atomvalue", Ok("1 2 3 ")},
      {"s.names", "inst atomvalue", Ok("'a' 'b' ")},
      {"s.abc", "inst ismutable", Ok("0")},
      {"s.rc", "inst kind", Ok("REAL_CONSTANT_INST")},
      {"s.rc", "inst atomvalue", Ok("3 kilogram")},
      {"s.rc", "inst isconstant", Ok("1")},
      {"s.rc", "inst isassignable", Ok("0")},
      {"s.rc", "inst ismutable", Ok("0")},
      {"s.ic", "inst kind", Ok("INTEGER_CONSTANT_INST")},
      {"s.ic", "inst atomvalue", Ok("4")},
      {"s.bc", "inst kind", Ok("BOOLEAN_CONSTANT_INST")},
      {"s.bc", "inst atomvalue", Ok("TRUE")},
      {"s.scs", "inst kind", Ok("SYMBOL_CONSTANT_INST")},
      {"s.scs", "inst atomvalue", Ok("fixed")},
      {"s.free_n", "inst ismutable", Ok("1")},
      {"s.x.lower_bound", "inst kind", Ok("REAL_INST")},
      {"s.x.lower_bound", "inst atomchild", Ok("1")},
      {"s.x.lower_bound", "inst atomc", Ok("1")},
      {"s.x.lower_bound", "inst child", Ok("0")},
      {"s.x.lower_bound", "inst nchild", Ok("0")},
      {"s.x.lower_bound", "inst parents", Ok("lower_bound")},
      {"s.x.lower_bound", "inst atomvalue", Ok("1 kilogram")},
      {"s.x.fixed", "inst kind", Ok("BOOLEAN_INST")},
      {"s.x.fixed", "inst isfixable", Ok("1")},
      {"s.x.fixed", "inst atomvalue", Ok("FALSE")},
      {"s.x.steps", "inst kind", Ok("INTEGER_INST")},
      {"s.x.tag", "inst kind", Ok("SYMBOL_INST")},
      {"s.x.tag", "inst atomvalue", Ok("plain")},
      {"s.r1", "inst kind", Ok("REL_INST")},
      {"s.r1", "inst atomvalue", Ok("1.79769e+308 kilogram")},
      {"s.r1", "inst operands", Ok("x ia[1]")},
      {"s.r1", "inst ope", Ok("x ia[1]")},
      {"s.u[1].tie", "inst operands", Ok("w['water'].b w['oil'].b")},
      {"s.lr1", "inst kind", Ok("LREL_INST")},
      {"s.lr1", "inst atomvalue", Ok("FALSE")},
      {"s.lr1", "inst operands", Ok("flag flag2")},
      {"s.sw", "inst kind", Ok("WHEN_INST")},
      {"s.sw", "inst operands", Ok("flag")},
      {"s.sw", "inst atomvalue",
       Err("Only atomic instances, constants or relations have "
           "the notion of value")},
      {"s.x", "inst operands", Ok("")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.inst) + ": " + c.script);
    g_curinst = At(c.inst);
    // A path that no longer exists must end the test here. Otherwise the row would run on NULL and
    // fail with a misleading message.
    ASSERT_NE(g_curinst, nullptr);
    // With no search instance, a row that gets an answer must have taken it from the current one.
    g_search_inst = nullptr;
    EXPECT_EQ(RunQuiet(c.script), c.want);
  }
}

TEST_F(BrowserStackTest, InstOnSpecialInstances) {
  std::string out;
  // The name on standard output, once, and an empty result.
  g_curinst = At("s.u[2].w['oil'].b");
  EXPECT_EQ(RunOut("inst name", &out), Ok(""));
  EXPECT_EQ(out, "s.u[2].w['oil'].b\n");
  g_search_inst = At("s.x");
  EXPECT_EQ(RunOut("inst nam search", &out), Ok(""));
  EXPECT_EQ(out, "s.x\n");
  // A constant is assignable until it is assigned.
  g_curinst = At("s.free_sc");
  EXPECT_EQ(RunQuiet("inst isassignable"), Ok("1"));
  // The value is set directly on the constant. From then on it is no longer assignable, and its
  // text can be read back.
  SetSymbolAtomValue(g_curinst, AddSymbol("late"));
  EXPECT_EQ(RunQuiet("inst isassignable"), Ok("0"));
  EXPECT_EQ(RunQuiet("inst atomvalue"), Ok("late"));
  // The simulation itself: no parents, and a kind without a name.
  g_curinst = Tlm_FindSimulation(AddSymbol("s"));
  EXPECT_EQ(RunQuiet("inst nparents"), Ok(""));
  EXPECT_EQ(RunQuiet("inst parents"), Ok("0"));
  std::string messages;
  // The command fails with an empty result. The reason is found in the message output alone.
  EXPECT_EQ(RunQuiet("inst kind", &messages), Err(""));
  EXPECT_EQ(messages, "Unrecognized instance kind ?maybe simulation?\n");
  // A node whose kind word names no instance has no value to show.
  struct Instance bad = {ERROR_INST};
  g_curinst = &bad;
  EXPECT_EQ(
      RunQuiet("inst atomvalue"),
      Err("Only atomic instances, constants or relations have the notion of value"));
  EXPECT_EQ(RunQuiet("inst kind"), Ok("ERROR_INST"));
  // Besides testing NULL, this drops the pointer to the local node before that node goes out of
  // scope.
  g_curinst = nullptr;
  EXPECT_EQ(RunQuiet("inst kind"), Err("NULL_INSTANCE"));
}

TEST_F(BrowserStackTest, MergeRefusalsChangeNothing) {
  // The two refusals about atoms differ by one blank: with the current instance at fault the
  // second line starts with "merging", with the search instance at fault it starts with "
  // merging". The rows thus also pin which of the two was found unfit.
  struct Case {
    const char *cur, *search;
    const char *script;
    Answer want;
  } cases[] = {
      {"s.p1", "s.p3", "bmerge x", Err("wrong # args: Usage \"bmerge\"")},
      {"s.x.lower_bound", "s.p3", "bmerge",
       Err("TrelmoIV does not allow\nmerging of \nchildren of Atoms.")},
      {"s.lr1", "s.p3", "bmerge",
       Err("TrelmoIV does not allow\nmerging of \nchildren of Atoms.")},
      {"s.p1", "s.x.fixed", "bmerge",
       Err("TrelmoIV does not allow\n merging of \nchildren of Atoms.")},
      {"s.p1", "s.r1", "bmerge",
       Err("TrelmoIV does not allow\n merging of \nchildren of Atoms.")},
      {"s.p1", "s.oc", "bmerge", Err("Error in merging instances")},
      {"s.p1", "", "bmerge", Err("Error in merging instances")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cur) + " " + c.search);
    g_curinst = At(c.cur);
    g_search_inst = c.search[0] != '\0' ? At(c.search) : nullptr;
    // The pointers are kept to show that a refused merge clears neither reference, not even when
    // one was NULL from the start.
    struct Instance *cur = g_curinst, *search = g_search_inst;
    EXPECT_EQ(RunQuiet(c.script), c.want);
    EXPECT_EQ(g_curinst, cur);
    EXPECT_EQ(g_search_inst, search);
  }
  // Children of the parts from the refused merges are still reachable, so no part was dropped
  // halfway.
  EXPECT_NE(At("s.oc.q"), nullptr);
  EXPECT_NE(At("s.p1.v"), nullptr);
}

// The merge drops one of two parts; every reference that pointed into the
// dropped one (the slots above the depth, the saved search) is found again
// on the survivor.
TEST_F(BrowserStackTest, MergeKeepsReferencesOnTheSurvivor) {
  // qlfdid sets the saved search as well as the search instance. The search is replaced below, so
  // the saved one stays behind as a separate reference into s.p3.
  EXPECT_EQ(RunQuiet("qlfdid s.p3"), Ok("s p3 "));
  // Going to v and back up leaves s.p3.v in slot 3 while the depth is 2, which gives the merge a
  // slot above the depth to look after.
  EXPECT_EQ(RunQuiet("btransfer s.p3.v; rootn 2"), Ok(""));
  // Taken before the merge to learn afterwards which part survived. It is only compared and never
  // followed, since the node may be gone.
  struct Instance *p3 = At("s.p3");
  g_search_inst = At("s.p1");
  EXPECT_EQ(RunQuiet("bmerge"), Ok(""));
  struct Instance *survivor = At("s.p3");
  ASSERT_EQ(At("s.p1"), survivor);
  // The test does not fix which part is kept. The reference to the kept one stays and the
  // reference to the dropped one becomes NULL, so either the current or the search instance is
  // lost, but never both.
  if (survivor == p3) {
    EXPECT_EQ(g_curinst, survivor);
    EXPECT_EQ(g_search_inst, nullptr);
  } else {
    EXPECT_EQ(g_curinst, nullptr);
    EXPECT_EQ(g_search_inst, survivor);
  }
  EXPECT_EQ(g_instlist_depth, 2);
  EXPECT_EQ(g_instlist[2], survivor);
  // The slot held the v of the old s.p3. It must now hold the v found under the survivor,
  // whichever part that is.
  EXPECT_EQ(g_instlist[3], At("s.p3.v"));
  EXPECT_EQ(g_rootinst, At("s"));
  EXPECT_EQ(g_search_inst_saved, survivor);
  // The survivor is reached again through the stack and relatively.
  std::string out;
  EXPECT_EQ(RunQuiet("rootn 1; root p1; root v"), Ok(""));
  EXPECT_EQ(RunOut("inst name", &out), Ok(""));
  // The survivor can be reached as p1 and as p3, so the expected text comes from Name and is not
  // spelled out.
  EXPECT_EQ(out, Name(At("s.p3.v")) + "\n");
  // A relative name starts from the saved search instance. By now the current instance is v
  // itself, so v can only be found below the survivor that the saved search holds.
  EXPECT_EQ(RunQuiet("qassgn3 v 5 kilogram -relative"), Ok(""));
  EXPECT_EQ(RealAtomValue(At("s.p1.v")), 5.0);
  EXPECT_EQ(RunQuiet("qlfdid s.p1"), Ok("s p1 "));
  EXPECT_EQ(RunOut("inst name search", &out), Ok(""));
  EXPECT_EQ(out, Name(survivor) + "\n");
}

// A rejected type leaves the current instance as it is. Two rows succeed without changing
// anything: s.p3 already has the type base_a, and s.pb is of the richer rich_b and stays so, as
// the lines after the loop confirm.
TEST_F(BrowserStackTest, RefineChecksTheTypesFirst) {
  struct Case {
    const char *cur;
    const char *script;
    Answer want;
  } cases[] = {
      {"s.p3", "brefine rich_b",
       Err("wrong # args : Usage \"brefine\" type ?cur?search?")},
      {"s.p3", "brefine rich_b xyz", Err("Invalid args to brefine")},
      {"s.p3", "brefine rich_b search", Err("Cannot refine a NULL instance")},
      {"s.x.lower_bound", "brefine rich_b current",
       Err("TrelmoIV does not allow\nrefinement of\nchildren of ATOMs")},
      {"s.r1", "brefine rich_b current",
       Err("TrelmoIV does not allow\nrefinement of\nchildren of ATOMs")},
      {"s.p3", "brefine nosuch current", Err("Type not found")},
      {"s.p3", "brefine base_a current", Ok("")},
      {"s.pb", "brefine base_a current", Ok("")},
      {"s.p3", "brefine other_c current",
       Err("Types are not conformable\nor the Library is inconsistent")},
      {"s.a", "brefine leaf current",
       Err("Types are not conformable\nor the Library is inconsistent")},
      {"s.sw", "brefine rich_b current",
       Err("Types are not conformable\nor the Library is inconsistent")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cur) + ": " + c.script);
    g_curinst = At(c.cur);
    // The row with the word search relies on this NULL, which is refused before the type is looked
    // at.
    g_search_inst = nullptr;
    struct Instance *cur = g_curinst;
    EXPECT_EQ(RunQuiet(c.script), c.want);
    EXPECT_EQ(g_curinst, cur);
  }
  EXPECT_EQ(std::string(InstanceType(At("s.p3"))), "base_a");
  EXPECT_EQ(std::string(InstanceType(At("s.pb"))), "rich_b");
}

// Refining a part refines its ARE_ALIKE partner too; both are
// re-instantiated, and the references into the moved nodes follow them.
TEST_F(BrowserStackTest, RefineReachesTheCliqueAndKeepsReferences) {
  // The saved search points into the partner s.p2 while the stack below points into s.p1. One
  // refinement thus has to carry along references in both members of the clique.
  EXPECT_EQ(RunQuiet("qlfdid s.p2.v"), Ok("s p2 v "));
  EXPECT_EQ(RunQuiet("btransfer s.p1.v; rootn 2"), Ok(""));
  EXPECT_EQ(RunQuiet("brefine rich_b current"), Ok(""));
  for (const char *part : {"s.p1", "s.p2"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(std::string(InstanceType(At(part))), "rich_b");
    EXPECT_NE(At(std::string(part) + ".extra"), nullptr);
  }
  // s.p3 is not alike with the other two and must keep its type.
  EXPECT_EQ(std::string(InstanceType(At("s.p3"))), "base_a");
  EXPECT_EQ(g_curinst, At("s.p1"));
  EXPECT_EQ(g_instlist[2], At("s.p1"));
  EXPECT_EQ(g_instlist[3], At("s.p1.v"));
  // btransfer made s.p1.v the search instance but left the saved search at s.p2.v. The two are
  // therefore checked against different parts.
  EXPECT_EQ(g_search_inst, At("s.p1.v"));
  EXPECT_EQ(g_search_inst_saved, At("s.p2.v"));
  // The empty name stands for the saved search instance itself, so the 4 must arrive in s.p2.v. A
  // reference left on the old node would not show it there.
  EXPECT_EQ(RunQuiet("qassgn3 {} 4 kilogram -relative"), Ok(""));
  EXPECT_EQ(RealAtomValue(At("s.p2.v")), 4.0);
  // The root itself grows: the root and every slot follow it.
  EXPECT_EQ(RunQuiet("btransfer s.p3.v; rootn 1"), Ok(""));
  EXPECT_EQ(RunQuiet("brefine browse_more current"), Ok(""));
  EXPECT_EQ(std::string(InstanceType(At("s"))), "browse_more");
  EXPECT_EQ(g_rootinst, At("s"));
  EXPECT_EQ(g_curinst, At("s"));
  EXPECT_EQ(g_instlist[1], At("s"));
  EXPECT_EQ(g_instlist[3], At("s.p3.v"));
  std::string out;
  EXPECT_EQ(RunQuiet("root p3"), Ok(""));
  EXPECT_EQ(RunOut("inst name", &out), Ok(""));
  EXPECT_EQ(out, "s.p3\n");
  // The simulation now accepts a value for more, so the refined root has that part in place.
  EXPECT_EQ(RunQuiet("qassgn2 s.more 6 kilogram"), Ok(""));
}

TEST_F(BrowserStackTest, MakeAlikeJoinsCliquesOfUsableInstances) {
  // The two words after the command are counted but not read: "a b" gets past the argument check
  // and fails on the instances. Arrays, relations, WHENs and children of atoms are refused by
  // kind, even against themselves. Unrelated types fail later with the other message.
  struct Case {
    const char *cur, *search;
    const char *script;
    Answer want;
  } cases[] = {
      {"s.p3", "s.pb", "bmakealike a",
       Err("wrong # args : Usage \"bmakealike\" current search")},
      {"s.p3", "", "bmakealike a b", Err("Invalid instances in b_makealike")},
      {"s.x.lower_bound", "s.x.secret", "bmakealike a b",
       Err("Invalid instances in b_makealike")},
      {"s.a", "s.u", "bmakealike a b", Err("Invalid instances in b_makealike")},
      {"s.r1", "s.r1", "bmakealike a b", Err("Invalid instances in b_makealike")},
      {"s.sw", "s.sw", "bmakealike a b", Err("Invalid instances in b_makealike")},
      {"s.p3", "s.oc", "bmakealike a b", Err("Instances are unconformable")},
      {"s.p3", "s.x", "bmakealike a b", Err("Instances are unconformable")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cur) + " " + c.search);
    g_curinst = At(c.cur);
    g_search_inst = c.search[0] != '\0' ? At(c.search) : nullptr;
    EXPECT_EQ(RunQuiet(c.script), c.want);
  }
  // The members of a clique form a ring, and an instance alone in its clique is its own next
  // member. This shows the refusals above joined nothing.
  EXPECT_EQ(NextCliqueMember(At("s.p3")), At("s.p3"));
  // A part of base_a made alike with one of rich_b is refined to rich_b;
  // the references into it follow the refined node.
  EXPECT_EQ(RunQuiet("qlfdid s.p3.v"), Ok("s p3 v "));
  EXPECT_EQ(RunQuiet("btransfer s.p3.v; rootn 2"), Ok(""));
  g_search_inst = At("s.pb");
  EXPECT_EQ(RunQuiet("bmakealike current search"), Ok(""));
  EXPECT_EQ(std::string(InstanceType(At("s.p3"))), "rich_b");
  // Checked in both directions, because a ring of two needs each member to lead to the other.
  EXPECT_EQ(NextCliqueMember(At("s.p3")), At("s.pb"));
  EXPECT_EQ(NextCliqueMember(At("s.pb")), At("s.p3"));
  EXPECT_EQ(g_curinst, At("s.p3"));
  EXPECT_EQ(g_search_inst, At("s.pb"));
  EXPECT_EQ(g_instlist[2], At("s.p3"));
  EXPECT_EQ(g_instlist[3], At("s.p3.v"));
  EXPECT_EQ(g_search_inst_saved, At("s.p3.v"));
  // Both halves depend on the refinement. The value goes to the saved search s.p3.v, and extra can
  // be entered only because the current s.p3 is now a rich_b.
  EXPECT_EQ(RunQuiet("qassgn3 {} 3 -relative; root extra"), Ok(""));
  EXPECT_EQ(RealAtomValue(At("s.p3.v")), 3.0);
  // Two atoms of one type.
  EXPECT_EQ(RunQuiet("btransfer {s.ia[1]}; qlfdid {s.ia[2]}"), Ok("s ia [2] "));
  EXPECT_EQ(RunQuiet("bmakealike current search"), Ok(""));
  EXPECT_EQ(NextCliqueMember(At("s.ia[1]")), At("s.ia[2]"));
}

// These forms take their instances by name and do not need the stack. The refused rows run first,
// and the success below shows that s.p3 came through them unrefined and unmerged. The messages
// again tell which name was at fault: a full stop before the first, a colon before the second.
TEST_F(BrowserStackTest, ScriptRefineAndMerge) {
  struct Case {
    const char *script;
    Answer want;
  } cases[] = {
      {"srefine rich_b search",
       Err("wrong # args : Usage srefine <type> search <qlfdid>")},
      {"srefine rich_b search s.nosuch",
       Err("srefine: QlfdidSearch error,s.nosuch not found.")},
      {"srefine other_c search s.p3",
       Err("Types are not conformable\nor the Library is inconsistent")},
      {"smerge s.p1", Err("wrong # args : Usage smerge <qlfdid> <qlfdid>")},
      {"smerge s.nosuch s.p1", Err("smerge: QlfdidSearch: s.nosuch not found,")},
      {"smerge s.p1 s.nosuch", Err("smerge: QlfdidSearch: s.nosuch not found,")},
      {"smerge s.x.lower_bound s.p1",
       Err("TrelmoIV does not allow merging of children of Atoms.s.x.lower_bound")},
      {"smerge s.p1 s.x.fixed",
       Err("TrelmoIV does not allow merging of children of Atoms:s.x.fixed")},
      {"smerge s.r1 s.p1",
       Err("TrelmoIV does not allow merging of children of Atoms.s.r1")},
      {"smerge s.p3 s.oc", Err("Error in merging instances.")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunQuiet(c.script), c.want);
  }
  EXPECT_EQ(RunQuiet("srefine rich_b search s.p3"), Ok(""));
  EXPECT_EQ(std::string(InstanceType(At("s.p3"))), "rich_b");
  // The refined instance is left as the search instance, so a script can go on from it.
  EXPECT_EQ(g_search_inst, At("s.p3"));
  // The second name's instance may be the one dropped: the search
  // instance is the survivor.
  EXPECT_EQ(RunQuiet("btransfer s.p2.v; rootn 1"), Ok(""));
  EXPECT_EQ(RunQuiet("smerge s.p1 s.p2"), Ok(""));
  struct Instance *survivor = At("s.p1");
  EXPECT_EQ(At("s.p2"), survivor);
  EXPECT_EQ(g_search_inst, survivor);
  EXPECT_EQ(g_instlist[2], survivor);
  EXPECT_EQ(g_instlist[3], At("s.p1.v"));
  std::string out;
  EXPECT_EQ(RunOut("inst name search", &out), Ok(""));
  // Both p1 and p2 name the survivor, so the expected name is again taken from Name.
  EXPECT_EQ(out, Name(survivor) + "\n");
}

}  // namespace
