// Constant folding of relation sides: postfix sides written as short texts,
// folded in a term buffer, and the result and messages compared as texts.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/func.h"
#include "compiler/relation_simplify.h"
#include "tests/support/start_up.h"
#include "tests/support/streams.h"

namespace {

// Dimensions a term text may name after a colon: L (length), T (time), A
// (angle), W (wild); none is dimensionless.
const Dimensions *Dim(const std::string &name) {
  // A colon-less real reaches here with an empty name, so the empty string has to be answered
  // before ParseDim is asked. W and A are also settled first and map to the library's own wild and
  // angle dimensions.
  if (name.empty()) return Dimensionless();
  if (name == "W") return WildDimension();
  if (name == "A") return TrigDimension();
  Dimensions d;
  ParseDim(&d, name.c_str());
  return FindOrAddDimen(&d);
}

// Inverse of Dim for the dimensions a test can name. A dimension outside that set comes out as
// ":?", so "r2:L r3:T *" is expected as "r6:?": the table then pins the value and that the
// dimension is none of the named ones, not which one it is.
std::string DimName(const Dimensions *d) {
  if (d == nullptr) return ":NULL";
  if (IsWild(d)) return ":W";
  if (SameDimen(d, Dimensionless())) return "";
  if (SameDimen(d, TrigDimension())) return ":A";
  for (const char *n : {"L", "T"}) {
    if (SameDimen(d, Dim(n))) return std::string(":") + n;
  }
  return ":?";
}

// Read in both directions: Parse looks a word up by text, Write looks a kind up to get its text.
// Parse compares whole words, so "^" and "^i" cannot be confused whatever their order here.
const struct {
  const char *text;
  ExprKind kind;
} kOps[] = {{"+", e_plus},     {"-", e_minus}, {"*", e_times},
            {"/", e_divide},   {"^", e_power}, {"^i", e_ipower},
            {"neg", e_uminus}, {"nop", e_nop}, {"=", e_equal}};

// A side in the test notation: vN a variable, iN an integer, rV[:D] a real,
// z a generic zero, operators as in kOps, and function names.
class Buffer {
 public:
  // Parsing and taking addresses are two separate passes because push_back may move the terms
  // while terms_ grows. Pointers collected in the first loop could dangle; after it terms_ no
  // longer changes size.
  explicit Buffer(const std::string &text) {
    std::istringstream in(text);
    std::string w;
    while (in >> w) terms_.push_back(Parse(w));
    for (RelationTermUnion &t : terms_) buf_.push_back(&t);
  }
  // Folds in place and returns the number of slots still in use, which the caller hands to Text.
  // Level 0 leaves the side as it was.
  int32_t Simplify(int level = 1) {
    return SimplifyTermBuf(level, buf_.data(), static_cast<int32_t>(buf_.size()));
  }
  // Writes the first len slots as words, then checks the rest of the buffer too, so one string
  // comparison covers both the result and the clearing of vacated slots.
  std::string Text(int32_t len) const {
    std::string out;
    for (int32_t c = 0; c < len; ++c) {
      if (!out.empty()) out += ' ';
      out += Write(buf_[static_cast<size_t>(c)]);
    }
    // Slots behind the result must be null. For "i2 i3 +" the result has length 1, so slots 1 and
    // 2 have to be cleared; each one that is not adds a marker that makes the comparison fail.
    for (size_t c = static_cast<size_t>(len); c < buf_.size(); ++c) {
      if (buf_[c] != nullptr) out += " <slot left>";
    }
    return out;
  }

 private:
  // Turns one word into a term. Operators are tried first, so "neg" and "nop" never reach the
  // function lookup. The v, i and r forms need a digit next (or a minus sign for i and r), which
  // lets a function name starting with one of these letters fall through to LookupFunc.
  static RelationTermUnion Parse(const std::string &w) {
    RelationTermUnion t{};
    for (const auto &op : kOps) {
      if (w == op.text) {
        t.t = op.kind;
        return t;
      }
    }
    if (w == "z") {
      t.t = e_zero;
      t.p.dims = WildDimension();
    } else if (w[0] == 'v' && w.size() > 1 && isdigit(w[1])) {
      t.t = e_var;
      t.i = std::atoi(w.c_str() + 1);
    } else if (w[0] == 'i' && w.size() > 1 && (isdigit(w[1]) || w[1] == '-')) {
      t.t = e_int;
      t.i = static_cast<int32_t>(std::atol(w.c_str() + 1));
    } else if (w[0] == 'r' && w.size() > 1 && (isdigit(w[1]) || w[1] == '-')) {
      // For "r2.5:L" the colon is at 4, so the value is the 3 characters "2.5" and the dimension
      // name is "L". Without a colon, npos - 1 still reaches past the end of the word, so substr
      // takes the whole rest and the dimension is dimensionless.
      const size_t colon = w.find(':');
      t.t = e_real;
      t.u.value = std::strtod(w.substr(1, colon - 1).c_str(), nullptr);
      t.p.dims = Dim(colon == std::string::npos ? "" : w.substr(colon + 1));
    } else {
      t.t = e_func;
      t.p.func = LookupFunc(w.c_str());
      // A misspelt function name in a table row fails here with the word shown, instead of only as
      // a puzzling difference in the folded text.
      EXPECT_NE(t.p.func, nullptr) << w;
    }
    return t;
  }
  static std::string Write(const RelationTermUnion *t) {
    if (t == nullptr) return "<NULL>";
    char text[64];  // room for any double
    switch (t->t) {
      case e_zero:
        return "z";
      case e_var:
        return "v" + std::to_string(t->i);
      case e_int:
        return "i" + std::to_string(t->i);
      // to_chars writes no terminating zero, so the string is built from the start and the
      // returned end pointer. Shortest form decides the notation: 100000 becomes "1e+05", while
      // 1048576 stays in plain digits.
      case e_real:
        // the shortest text that reads back as the same double
        return "r" +
               std::string(text,
                           std::to_chars(text, text + sizeof text, t->u.value).ptr) +
               DimName(t->p.dims);
      case e_func:
        return FuncName(t->p.func);
      default:
        for (const auto &op : kOps) {
          if (op.kind == t->t) return op.text;
        }
        return "?";
    }
  }

  // Owns the terms; buf_ holds pointers into it. Resizing this vector, or copying a Buffer, would
  // leave buf_ pointing at the wrong storage.
  std::vector<RelationTermUnion> terms_;
  std::vector<RelationTermUnion *> buf_;
};

struct FoldCase {
  const char *in;
  // Repeats the input when nothing can be folded. A refused fold may still leave a partial change,
  // as when "i0 i0 ^" keeps its operands but becomes "i0 i0 ^i".
  const char *out;
  // The complete message output, not a fragment; an empty string demands that the fold is silent.
  const char *messages;
};

// One text serves several refusals: a wrong dimension ("r1:L sin"), an argument outside the domain
// ("i-4 sqrt") and an overflowing result ("r1e200 sqr").
const char *const kIncons = "Can't simplify inconsistent argument to unary function.\n";

// Number kinds matter as much as values. Dimensionless whole results of sums, powers and functions
// turn into integers while small (1.5 + 1.5 gives i3, 2^10 gives i1024) but stay real when larger
// (100000, 2^20). Dividing a variable by a constant becomes a product with the reciprocal, and "i6
// i3 /" gives the real r2. A product with z removes the whole other operand, as in "v4 v1 v2 + v3
// * z * +", unless a function stands over the z.
const FoldCase kFolds[] = {
    // leaves and additions of zero
    {"v1", "v1", ""},
    {"v1 i0 +", "v1", ""},
    {"i0 v1 +", "v1", ""},
    {"z v1 +", "v1", ""},
    {"v1 r0 -", "v1", ""},
    {"i0 v1 -", "v1 neg", ""},
    {"v1 i0 -", "v1", ""},
    {"v1 v2 + i0 +", "v1 v2 +", ""},
    // unary minus
    {"i3 neg", "i-3", ""},
    {"r2.5:L neg", "r-2.5:L", ""},
    {"z neg", "z", ""},
    {"v1 neg", "v1 neg", ""},
    {"i-2147483648 neg", "r2147483648", ""},
    // sums and differences of constants
    {"i2 i3 +", "i5", ""},
    {"i2 i3 -", "i-1", ""},
    {"r1.5 r1.5 +", "i3", ""},
    {"r99999.5 r0.5 +", "r1e+05", ""},
    {"r2:L r3:L +", "r5:L", ""},
    {"r2:L r3:L -", "r-1:L", ""},
    {"i1 r2.5 +", "r3.5", ""},
    {"z r2.5:L -", "r-2.5:L", ""},
    {"r2.5 i1 +", "r3.5", ""},
    {"r2 i1 +", "i3", ""},
    {"r2 i1 -", "i1", ""},
    {"r0:W i4 +", "i4", ""},
    {"r2:L i1 +", "r2:L i1 +",
     "Can't simplify dimensionally inconsistent arguments to +.\n"},
    {"r1:L r1:T +", "r1:L r1:T +",
     "Can't simplify dimensionally inconsistent arguments to +.\n"},
    {"r1:L r1:T -", "r1:L r1:T -",
     "Can't simplify dimensionally inconsistent arguments to -.\n"},
    {"r2:L i1 -", "r2:L i1 -",
     "Can't simplify dimensionally inconsistent arguments to -.\n"},
    {"z i5 -", "i-5", ""},
    {"v1 r2 r3 + *", "v1 i5 *", ""},
    // sums of integers beyond 32 bits become reals
    {"i2147483647 i1 +", "r2147483648", ""},
    {"i-2147483647 i2 -", "r-2147483649", ""},
    {"z i-2147483648 -", "r2147483648", ""},
    {"r2 i2147483647 +", "r2147483649", ""},
    // products
    {"i2 i3 *", "i6", ""},
    {"r2.5 i2 *", "r5", ""},
    {"i2 r2.5:L *", "r5:L", ""},
    {"r2:L r3:T *", "r6:?", ""},
    {"r2:W r3 *", "r2:W r3 *",
     "Mult. by wild or fractional dimension constant not folded.\n"},
    {"i65536 i65536 *", "r4294967296", ""},
    {"i2 v1 *", "i2 v1 *", ""},
    {"v1 i2 *", "v1 i2 *", ""},
    {"v1 z *", "z", ""},
    {"z v1 *", "z", ""},
    {"v4 v1 v2 + v3 * z * +", "v4", ""},
    {"v1 z lnm *", "v1 z lnm *", ""},
    // quotients
    {"v1 i4 /", "v1 r0.25 *", ""},
    {"v1 r4:T /", "v1 r0.25:? *", ""},
    {"i6 i3 /", "r2", ""},
    {"r6:L r3:L /", "r2", ""},
    {"r6:L i3 /", "r2:L", ""},
    {"z v1 /", "z", ""},
    {"v1 z lnm /", "v1 z lnm /", ""},
    {"v1 i0 /", "v1 i0 /", "Division by constant 0 not simplified.\n"},
    {"v1 z /", "v1 z /", "Division by constant 0 not simplified.\n"},
    // powers
    {"v1 r2 ^", "v1 i2 ^i", ""},
    {"v1 i0 ^", "i1", ""},
    {"v2 v1 v3 * ^ z ^", "i1", ""},
    {"i2 i10 ^", "i1024", ""},
    {"i2 i20 ^", "r1048576", ""},
    {"i10 i400 ^", "i10 i400 ^i", ""},
    {"i2 i-1 ^i", "r0.5", ""},
    {"i0 i-1 ^i", "i0 i-1 ^i", ""},
    {"r3:L i2 ^i", "r9:?", ""},
    {"r1:L i40000 ^i", "r1:L i40000 ^i",
     "Dimensional overflow in exponentiation of constant.\n"},
    {"i1 i2 + i0 i0 ^ +", "i3 i0 i0 ^i +", "0 raised to 0 power is undefined.\n"},
    {"r-8 r0.5 ^", "r-8 r0.5 ^", "Illegal negative base raised to nonintegral power.\n"},
    {"i-8 r0.5 ^", "i-8 r0.5 ^", "Illegal negative base raised to nonintegral power.\n"},
    {"r4 r0.5 ^", "r2", ""},
    {"i0 r0.5 ^", "i0", ""},
    {"v1 r0.5 ^", "v1 r0.5 ^", ""},
    {"r1:L r0.5 ^", "r1:L r0.5 ^",
     "Illegal dimensioned base raised to nonintegral power.\n"},
    {"r2 r0.5:L ^", "r2 r0.5:L ^", "Illegal dimensioned exponent found in power.\n"},
    {"i10 r1000.5 ^", "i10 r1000.5 ^", ""},
    // functions of constants
    {"z sin", "i0", ""},
    {"z cos", "i1", ""},
    {"z exp", "i1", ""},
    {"i0 sin", "i0 sin", kIncons},
    {"i0 ln", "i0 ln", kIncons},
    {"z ln", "z ln", kIncons},
    {"i0 arccos", "r1.5707963267948966:A", ""},
    {"z arctan", "r0:A", ""},
    {"r0:L sqr", "r0:?", ""},
    {"z abs", "r0:W", ""},
    {"i800 exp", "i800 exp", kIncons},
    {"i0 exp", "i1", ""},
    {"i4 sqrt", "i2", ""},
    {"i2 sqrt", "r1.4142135623730951", ""},
    {"i-4 sqrt", "i-4 sqrt", kIncons},
    {"r1e200 sqr", "r1e+200 sqr", kIncons},
    {"r2 arcsin", "r2 arcsin", kIncons},
    {"r1:A sin", "r0.8414709848078965", ""},
    {"r1:L sin", "r1:L sin", kIncons},
    {"r-3:L abs", "r3:L", ""},
    {"i5 hold", "i5", ""},
    {"i5 lnm", "i5 lnm", ""},
    {"z lnm", "z lnm", ""},
    {"v1 i2 i3 + sqr *", "v1 i25 *", ""},
    // what is not simplified
    {"v1 v2 nop +", "v1 v2 +", ""},
    {"v1 v2 =", "v1 v2 =",
     "Unexpected token in relation simplification.\nReturning early.\n"},
    {"+ v1", "+ v1", "Compiler cannot simplify malformed expression\n"},
};

class SimplifyTest : public ::testing::Test {
 protected:
  void TearDown() override { SimplifyTermBuf(0, nullptr, 0); }
};

// Each row gets a fresh Buffer because folding rewrites the slots. The length comes out through
// the captured variable, since CaptureMessages itself returns the messages.
TEST_F(SimplifyTest, FoldsEachCaseOfTheTable) {
  for (const FoldCase &c : kFolds) {
    Buffer b(c.in);
    int32_t len = 0;
    const std::string msgs = tlm_test::CaptureMessages([&] { len = b.Simplify(); });
    EXPECT_EQ(b.Text(len), c.out) << c.in;
    EXPECT_EQ(msgs, c.messages) << c.in;
  }
}

TEST_F(SimplifyTest, SwitchedOffOrEmptyKeepsEveryTerm) {
  // At level 1 these would become "i5", "v1" and "v1 r0.25 *", so unchanged text shows that level
  // 0 really stops the folding.
  for (const char *in : {"i2 i3 +", "v1 i0 +", "v1 i4 /"}) {
    Buffer b(in);
    EXPECT_EQ(b.Text(b.Simplify(0)), in);
  }
  EXPECT_EQ(SimplifyTermBuf(1, nullptr, 0), 0);
}

// The function walks down from the given stack position over one operator's operands and returns
// the position just below them: -1 when they reach the bottom of the stack, -2 when the expression
// is malformed.
TEST_F(SimplifyTest, SubExpressionBoundsOnTheIndexStack) {
  // kept positions of v1 v2 + v3 (the stack after the sum was kept)
  RelationTermUnion v{}, plus{};
  v.t = e_var;
  plus.t = e_plus;
  RelationTermUnion *buf[] = {&v, &v, &plus, &v};
  const int32_t stack[] = {0, 1, 2, 3};
  // The product takes v at 3 as its right operand and the sum at 2 as its left; the sum takes 1
  // and 0, leaving -1. A unary minus over position 1 takes just that variable and leaves 0.
  EXPECT_EQ(SimplifyTermBuf_SubExpr(stack, buf, 3, e_times), -1);
  EXPECT_EQ(SimplifyTermBuf_SubExpr(stack, buf, 2, e_uminus), -1);
  EXPECT_EQ(SimplifyTermBuf_SubExpr(stack, buf, 1, e_uminus), 0);
  std::string msgs = tlm_test::CaptureMessages(
      [&] { EXPECT_EQ(SimplifyTermBuf_SubExpr(stack, buf, -1, e_times), -2); });
  EXPECT_EQ(msgs, "SimplifyTermBuf_SubExpr given malformed subexpression.\n");
  RelationTermUnion bad{};
  bad.t = e_equal;
  // An equality cannot be an operand inside a side, so the walk stops at it with -2, and the
  // message carries the number of its kind.
  RelationTermUnion *badbuf[] = {&v, &bad};
  msgs = tlm_test::CaptureMessages(
      [&] { EXPECT_EQ(SimplifyTermBuf_SubExpr(stack, badbuf, 1, e_times), -2); });
  EXPECT_EQ(msgs, "SimplifyTermBuf_SubExpr found illegal argument type (20).\n");
}

// Operands here are those taken from the postfix stack, so e_nop counts as 0, like a variable.
// Since 0 is a valid answer, an unsuitable kind is told apart by -1 and a message.
TEST_F(SimplifyTest, OperandCountsOfTermKinds) {
  const struct {
    ExprKind kind;
    int args;
  } cases[] = {{e_nop, 0},      {e_var, 0},      {e_uminus, 1}, {e_func, 1},
               {e_maximize, 1}, {e_minimize, 1}, {e_plus, 2},   {e_ipower, 2},
               {e_equal, 2},    {e_greatereq, 2}};
  for (const auto &c : cases) EXPECT_EQ(ArgsForToken(c.kind), c.args) << c.kind;
  std::string msgs =
      tlm_test::CaptureMessages([] { EXPECT_EQ(ArgsForToken(e_sum), -1); });
  EXPECT_EQ(msgs, "ArgsForToken called with illegal token type.\n");
}

}  // namespace
