// Instance kinds and node layouts: the kind bits, where the fundamental
// children of an atom start for odd and even child counts, owners found
// through parent offsets also after a byte copy, and boolean constant flags.
#include "compiler/instance_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/childdesc.h"
#include "compiler/childlist.h"
#include "compiler/instance_enum.h"

namespace {

// One row per kind gives the expected answer of five predicates. The trace prints the numeric
// kind, so a failure inside the loop can be matched to its row.
TEST(InstanceKinds, BitsClassifyEveryKind) {
  struct Row {
    InstanceKind k;
    bool array, childless, fundamental, constant, atom;
  };
  // The columns are independent: WHEN_INST and DUMMY_INST have no children yet are neither
  // fundamental nor constant.
  const Row rows[] = {
      {REAL_INST, false, true, true, false, false},
      {SET_INST, false, true, true, false, false},
      {BOOLEAN_CONSTANT_INST, false, true, false, true, false},
      {SYMBOL_CONSTANT_INST, false, true, false, true, false},
      {REAL_ATOM_INST, false, false, false, false, true},
      {SET_ATOM_INST, false, false, false, false, true},
      {SIM_INST, false, false, false, false, false},
      {ARRAY_INT_INST, true, false, false, false, false},
      {ARRAY_ENUM_INST, true, false, false, false, false},
      {MODEL_INST, false, false, false, false, false},
      {REL_INST, false, false, false, false, false},
      {WHEN_INST, false, true, false, false, false},
      {DUMMY_INST, false, true, false, false, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(static_cast<unsigned>(r.k));
    // Comparing with 0 first turns whatever nonzero value the predicate yields into a plain true,
    // so it can be matched with the bool.
    EXPECT_EQ(InstKindIsArray(r.k) != 0, r.array);
    EXPECT_EQ(InstKindIsChildless(r.k) != 0, r.childless);
    EXPECT_EQ(InstKindIsFundamental(r.k) != 0, r.fundamental);
    EXPECT_EQ(InstKindIsConstant(r.k) != 0, r.constant);
    EXPECT_EQ(InstKindIsAtom(r.k) != 0, r.atom);
    EXPECT_FALSE(InstKindIsBad(r.k));
  }
  // Models and simulations have children but are not arrays.
  EXPECT_EQ(MODEL_INST & ICHILD, ICHILD);
  EXPECT_EQ(SIM_INST & IARR, 0u);
  EXPECT_TRUE(InstKindIsBad(0x20000));
  EXPECT_TRUE(InstKindIsBad(0xFFFE0800u));
}

// Lays out a real atom from its descriptions the way instance creation does:
// pointers after the record, records after an even number of slots.
struct AtomBlock {
  // Start of a single heap block that also holds the pointer slots and the child records, so
  // free(atom) releases the children too.
  RealAtomInstance *atom;
  unsigned long n;
  // Byte length of the whole block, needed to copy the atom together with its children.
  unsigned long size;
};

// Builds the block in one walk: rec starts at the first child record and moves on by the size of
// each record written. The caller frees the result.
AtomBlock MakeRealAtom(const std::vector<ChildDescKind> &kinds) {
  unsigned long n = kinds.size();
  // The descriptions serve just to compute the block size and are destroyed before returning; the
  // atom keeps no link to them.
  ChildDesc *d = CreateChildDescArray(n);
  for (unsigned long i = 0; i < n; i++) d[i].kind = kinds[i];
  unsigned long size = RealAtomByteLength(n, d);
  void *block = calloc(1, size);
  RealAtomInstance *a = static_cast<RealAtomInstance *>(block);
  a->t = REAL_ATOM_INST;
  Instance **ptrs = ChildPtrsAfter(a, sizeof(RealAtomInstance));
  char *rec = ChildRecordsAfter(a, sizeof(RealAtomInstance), n);
  for (unsigned long i = 0; i < n; i++) {
    Instance *c = reinterpret_cast<Instance *>(rec);
    // Distance from the block start to this record, taken before rec moves on. FundamentalOwner
    // relies on it to get from a child back to the atom.
    int off = static_cast<int>(rec - static_cast<char *>(block));
    switch (kinds[i]) {
      case real_child: {
        RealInstance *r = reinterpret_cast<RealInstance *>(rec);
        r->t = REAL_INST;
        r->parent_offset = off;
        r->padding = INSTANCE_FILLER;
        rec += sizeof(RealInstance);
        break;
      }
      case boolean_child: {
        BooleanInstance *b = reinterpret_cast<BooleanInstance *>(rec);
        b->t = BOOLEAN_INST;
        b->parent_offset = off;
        rec += sizeof(BooleanInstance);
        break;
      }
      // Kinds other than real_child and boolean_child get a symbol record; symbol_child is the one
      // such kind passed here.
      default: {
        SymbolInstance *s = reinterpret_cast<SymbolInstance *>(rec);
        s->t = SYMBOL_INST;
        s->parent_offset = off;
        rec += sizeof(SymbolInstance);
        break;
      }
    }
    ptrs[i] = c;
  }
  // The walk must end exactly at the computed length, which ties RealAtomByteLength to the record
  // sizes and the padding used above.
  EXPECT_EQ(static_cast<unsigned long>(rec - static_cast<char *>(block)), size);
  DestroyChildDescArray(d, n);
  return {a, n, size};
}

TEST(NodeLayout, FirstChildRecordFollowsAnEvenNumberOfPointerSlots) {
  for (unsigned long n : {1UL, 2UL, 3UL, 4UL}) {
    SCOPED_TRACE(n);
    std::vector<ChildDescKind> kinds(n, real_child);
    AtomBlock b = MakeRealAtom(kinds);
    char *base = reinterpret_cast<char *>(b.atom);
    Instance **ptrs = ChildPtrsAfter(b.atom, sizeof(RealAtomInstance));
    char *first = reinterpret_cast<char *>(ptrs[0]);
    // With 8-byte pointers and n = 3, the pointers fill 24 bytes and the first record starts at
    // 32, a gap of 8. With n = 4 both are at 32.
    char *after_last_ptr = reinterpret_cast<char *>(ptrs + n);
    // odd: one spare slot after the last pointer; even: directly after it
    EXPECT_EQ(first - after_last_ptr, static_cast<long>((n % 2) * sizeof(Instance *)));
    EXPECT_EQ((first - base) % 8, 0);
    free(b.atom);
  }
  // The slot count rounds up to even: 3 becomes 4, while 0 stays 0 and reserves nothing.
  EXPECT_EQ(AtomChildPtrSlots(3), 4u);
  EXPECT_EQ(AtomChildPtrSlots(0), 0u);
}

// Parent offsets are relative to the block, so they hold at a new address. The child pointers are
// absolute and still lead into the original until they are rewritten.
TEST(NodeLayout, ParentOffsetsSurviveAByteCopyWithRecomputedPointers) {
  AtomBlock b = MakeRealAtom({real_child, boolean_child, symbol_child});
  Instance **ptrs = ChildPtrsAfter(b.atom, sizeof(RealAtomInstance));
  for (unsigned long i = 0; i < b.n; i++) {
    EXPECT_EQ(FundamentalOwner(ptrs[i]), reinterpret_cast<Instance *>(b.atom));
  }
  void *copy = malloc(b.size);
  memcpy(copy, b.atom, b.size);
  // Only the child pointers are recomputed for the copy.
  Instance **cptrs = ChildPtrsAfter(copy, sizeof(RealAtomInstance));
  for (unsigned long i = 0; i < b.n; i++) {
    // Keeps the child's distance from its block start and applies it to the copy's start.
    cptrs[i] = reinterpret_cast<Instance *>(
        static_cast<char *>(copy) +
        (reinterpret_cast<char *>(ptrs[i]) - reinterpret_cast<char *>(b.atom)));
    EXPECT_EQ(FundamentalOwner(cptrs[i]), static_cast<Instance *>(copy));
    EXPECT_EQ(cptrs[i]->t, ptrs[i]->t);
  }
  EXPECT_EQ(cptrs[0]->t, REAL_INST);
  EXPECT_EQ(cptrs[1]->t, BOOLEAN_INST);
  EXPECT_EQ(cptrs[2]->t, SYMBOL_INST);
  // A record with offset 0 has no owner.
  RealInstance loose{};
  // Value initialization has left parent_offset at 0, which FundamentalOwner must take as "no
  // owner" rather than return the record itself.
  loose.t = REAL_INST;
  EXPECT_EQ(FundamentalOwner(reinterpret_cast<Instance *>(&loose)), nullptr);
  free(copy);
  free(b.atom);
}

// 0x1 means assigned with the value false; 0x3 adds the second bit and means assigned and true.
// Testing the value bit alone would not tell false from unassigned.
TEST(NodeLayout, BooleanConstantValueIsBitTwoOfItsFlags) {
  struct Row {
    unsigned int flags;
    bool assigned, value;
  };
  const Row rows[] = {{0x0, false, false}, {0x1, true, false}, {0x3, true, true}};
  for (const Row &r : rows) {
    BooleanConstantInstance c{};
    c.t = BOOLEAN_CONSTANT_INST;
    c.vflag = r.flags;
    EXPECT_EQ((c.vflag & CONST_ASSIGNED) != 0, r.assigned) << r.flags;
    EXPECT_EQ((c.vflag & CONST_BOOL_VALUE) != 0, r.value) << r.flags;
  }
}

// Different offsets mean that storing one word cannot overwrite the other.
TEST(NodeLayout, AnonymousFlagsHaveTheirOwnWordBesideTheInstanceFlags) {
  EXPECT_NE(offsetof(ModelInstance, flags), offsetof(ModelInstance, anon_flags));
  EXPECT_NE(offsetof(RelationInstance, flags), offsetof(RelationInstance, anon_flags));
  EXPECT_NE(offsetof(LogRelInstance, flags), offsetof(LogRelInstance, anon_flags));
}

}  // namespace
