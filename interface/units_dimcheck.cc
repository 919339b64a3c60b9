/* The relation dimension checker: one stack of entries for both sides of a
 * relation, walked in postfix order. */
#include "interface/units_dimcheck.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/func.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/relation_query.h"
#include "compiler/relation_types.h"
#include "utilities/print.h"

namespace {

// Gates Say and the instance name printed by Unit_FindRelDimen; the message in DimTermPops appears
// whatever its value.
int g_dim_verify = 1; /* the message switch */

/* The state of one check. */
struct Check {
  const struct Relation *rel;
  // Sized once before the walk and not resized during it, because the steps hold pointers into it.
  std::vector<DimStackEntry> stack; /* RelationDepth entries */
  size_t top = 0;                   /* entries in use */
  // Both flags only ever change to the bad state. The walk goes on after a problem, so one check
  // can report several.
  bool consistent = true;
  bool wild_problem = false;
};

// Extra arguments must be strings, so the formats use only %s. A caller may pass Text(...).c_str()
// directly, since the temporary lives until the call has returned.
void Say(const char *fmt, const char *a = nullptr, const char *b = nullptr) {
  if (g_dim_verify) Tlm_FPrintf(g_error_stream, fmt, a, b);
}

std::string Text(const Dimensions *d) {
  char *s = DimenString(d);
  std::string out = s != nullptr ? s : "";
  free(s);
  return out;
}

// A real constant 0 with wild dimensions fits any dimensions, as in x = 0.0, so it is exempt from
// the wild reports.
bool WildNotZero(const DimStackEntry &e) { return IsWild(&e.d) && !DimIsZeroReal(&e); }

bool IsDimensionless(const Dimensions *d) { return CmpDimen(d, Dimensionless()) == 0; }

// A null d counts as wild, which covers a term or variable that yields no dimensions.
void SetDims(DimStackEntry *e, const Dimensions *d) {
  if (d == nullptr) d = WildDimension();
  CopyDimensions(d, &e->d);
}

/* The entry's exponents times f; a product out of range clears consistent
 * and makes the entry dimensionless, as a non-constant power does. */
void Scale(Check *c, DimStackEntry *e, Fraction f, int status) {
  // The product goes into a separate object so that the entry still holds its old dimensions for
  // the message below.
  Dimensions scaled;
  if (status == 0 && ScaleDimensions(&scaled, &e->d, f) != nullptr) {
    e->d = scaled;
    return;
  }
  c->consistent = false;
  Say("ERROR:  Dimensions %s are\n", Text(&e->d).c_str());
  Say("        raised to a power too large.\n");
  SetDims(e, Dimensionless());
}

// Sorts the functions by the order of their ids: the four power functions scale the exponents
// (sqrt turns L^2 into L), ids above F_CBRT keep the operand's dimensions, and the rest demand
// fixed dimensions for their argument.
void FunctionStep(Check *c, DimStackEntry *e, const struct Func *func) {
  const int id = FuncId(func);
  const char *name = FuncName(func);
  const bool trig = id >= F_SIN && id <= F_TAN;
  const bool inverse = id >= F_ARCSIN && id <= F_ARCTAN;
  if (id == F_SQR || id == F_SQRT || id == F_CUBE || id == F_CBRT) {
    const Fraction f = id == F_SQR    ? CreateFraction(2, 1)
                       : id == F_SQRT ? CreateFraction(1, 2)
                       : id == F_CUBE ? CreateFraction(3, 1)
                                      : CreateFraction(1, 3);
    if (!IsWild(&e->d)) Scale(c, e, f, 0);
    return;
  }
  if (id > F_CBRT) return; /* abs, hold */
  const Dimensions *want = trig ? TrigDimension() : Dimensionless();
  if (WildNotZero(*e)) {
    c->wild_problem = true;
    Say("ERROR:  Relation has wild dimensions\n");
    Say("        in function %s.\n", name);
  } else if (!IsWild(&e->d) && CmpDimen(&e->d, want) != 0) {
    c->consistent = false;
    const std::string dims = Text(&e->d);
    if (trig || inverse) {
      Say("ERROR:  Function %s called with\n", name);
      Say("        dimensions %s.\n", dims.c_str());
    } else {
      Say("ERROR:  Function %s called\n", name);
      Say("        with dimensions %s.\n", dims.c_str());
    }
  }
  // Set even after a reported mismatch, so the enclosing terms are checked against what the
  // function yields and not against its bad argument.
  SetDims(e, inverse ? TrigDimension() : Dimensionless());
}

/* e_plus and e_minus; false when the result is already complete (kind
 * included). */
bool SumStep(Check *c, DimStackEntry *l, const DimStackEntry &r, const char *word) {
  // A wild zero on the left gives way to the whole right entry, kind and value included, so 0.0 +
  // 0.0 is still a constant zero to the steps that follow.
  if (IsWild(&l->d) && DimIsZeroReal(l)) {
    *l = r;
    return false;
  }
  if (IsWild(&l->d)) {
    if (WildNotZero(r)) {
      c->wild_problem = true;
      Say("ERROR:  %s has wild dimensions on\n", word);
      Say("        left and right hand sides.\n");
    } else if (IsWild(&r.d)) {
      // Adding a wild zero leaves the left entry as it was; with false returned the caller keeps
      // its kind too, so a constant stays usable as an exponent.
      return false;
    } else {
      c->wild_problem = true;
      Say("ERROR:  %s has wild dimensions on\n", word);
      Say("        left hand side.\n");
      // The wild side takes the known dimensions, so later terms are compared with something
      // definite.
      l->d = r.d;
    }
    return true;
  }
  if (WildNotZero(r)) {
    c->wild_problem = true;
    Say("ERROR:  %s has wild dimensions on\n", word);
    Say("        right hand side.\n");
  } else if (IsWild(&r.d)) {
    return false;
  } else if (CmpDimen(&l->d, &r.d) != 0) {
    c->consistent = false;
    Say("ERROR:  %s has dimensions %s on left\n", word, Text(&l->d).c_str());
    Say("        and dimensions %s on right.\n", Text(&r.d).c_str());
  }
  return true;
}

// Only an exponent whose entry is still of kind e_real or e_int counts as a constant. Its value
// then scales the base: L^2 raised to 0.5 becomes L. With another kind the base must be
// dimensionless or a wild zero.
void PowerStep(Check *c, DimStackEntry *l, const DimStackEntry &r) {
  if (WildNotZero(r)) {
    c->wild_problem = true;
    Say("ERROR:  Relation has wild dimensions\n");
    Say("        in exponent.\n");
  } else if (!IsDimensionless(&r.d) && !IsWild(&r.d)) {
    c->consistent = false;
    Say("ERROR:  Exponent has dimensions %s.\n", Text(&r.d).c_str());
  }
  // Wild and dimensionless bases stay as they are under a constant power, so an exponent that does
  // not fit a fraction is not reported for them.
  const bool scalable = !IsWild(&l->d) && !IsDimensionless(&l->d);
  if (r.kind == e_real) {
    int status = 0;
    const Fraction f = RealToFraction(r.rval, &status);
    if (scalable) Scale(c, l, f, status);
  } else if (r.kind == e_int) {
    int status = 0;
    const Fraction f = CreateFraction(r.ival, 1, &status);
    if (scalable) Scale(c, l, f, status);
  } else {
    if (WildNotZero(*l)) {
      c->wild_problem = true;
      Say("ERROR:  Relation has wild dimensions\n");
      Say("        raised to a non-constant power.\n");
    } else if (!IsDimensionless(&l->d) && !IsWild(&l->d)) {
      c->consistent = false;
      Say("ERROR:  Dimensions %s are\n", Text(&l->d).c_str());
      Say("        raised to a non-constant power.\n");
    }
    SetDims(l, Dimensionless());
  }
}

/* Applies one term to the stack. */
void DimensionTermStep(Check *c, const struct RelationTermUnion *term) {
  const enum ExprKind kind = TermKind(term);
  const int pops = DimTermPops(kind);
  // Operands push one entry. This test and the one in DimTermPops depend on the order of the
  // ExprKind values.
  if (kind >= e_zero && kind <= e_var) {
    assert(c->top < c->stack.size());
    // Keeps the bound when assert is compiled out.
    if (c->top >= c->stack.size()) {
      c->consistent = false;
      return;
    }
    DimStackEntry *e = &c->stack[c->top++];
    e->kind = kind;
    e->ival = 0;
    e->rval = 0;
    switch (kind) {
      case e_zero:
        SetDims(e, Dimensionless());
        break;
      case e_real:
        SetDims(e, TermDimensions(term));
        e->rval = TermReal(term);
        break;
      case e_int:
        SetDims(e, Dimensionless());
        e->ival = TermInteger(term);
        break;
      default: {
        struct Instance *var =
            RelationVar(c->rel, static_cast<unsigned long>(TermVarNumber(term)));
        SetDims(e, var != nullptr ? RealAtomDims(var) : nullptr);
        break;
      }
    }
    return;
  }
  // An operator with too few operands ends here, before the indexing below could run under the
  // bottom of the stack.
  if (pops == 0 || c->top < static_cast<size_t>(pops)) {
    Say("ERROR:  Unknown relation term type.\n");
    c->consistent = false;
    return;
  }
  if (pops == 1) {
    DimStackEntry *e = &c->stack[c->top - 1];
    if (kind == e_func) FunctionStep(c, e, TermFunc(term));
    // The new kind marks the entry as computed, so a leftover rval or ival is no longer read as a
    // constant.
    e->kind = kind;
    return;
  }
  // The right operand is on top. It is copied out, and the result overwrites the left operand in
  // place.
  const DimStackEntry r = c->stack[--c->top];
  DimStackEntry *l = &c->stack[c->top - 1];
  bool set_kind = true;
  Dimensions out;
  switch (kind) {
    case e_times:
    case e_divide:
      // A wild factor makes the product wild without a report here, even if it is 0.0. The problem
      // shows once that result meets a sum, a function, an exponent or the final comparison.
      if (IsWild(&l->d) || IsWild(&r.d)) {
        SetDims(l, WildDimension());
      } else if ((kind == e_times ? AddDimensions(&out, &l->d, &r.d)
                                  : SubDimensions(&out, &l->d, &r.d)) != nullptr) {
        l->d = out;
      } else {
        c->consistent = false; /* an exponent out of range */
        SetDims(l, WildDimension());
      }
      break;
    case e_plus:
    case e_minus:
      set_kind = SumStep(c, l, r, kind == e_plus ? "Addition" : "Subtraction");
      break;
    default:
      PowerStep(c, l, r);
      break;
  }
  if (set_kind) l->kind = kind;
}

// Terms are numbered from 1. The stack is not cleared between sides, so the left result stays in
// entry 0 and the right one lands in entry 1.
void WalkSide(Check *c, int lhs) {
  const unsigned long n = RelationLength(c->rel, lhs);
  for (unsigned long k = 1; k <= n; k++)
    DimensionTermStep(c, RelationTerm(c->rel, k, lhs));
}

}  // namespace

int Unit_GetDimVerify(void) { return g_dim_verify; }

void Unit_SetDimVerify(int on) { g_dim_verify = on ? 1 : 0; }

int DimTermPops(enum ExprKind kind) {
  if (kind >= e_zero && kind <= e_ipower) return ArgsForRealToken(kind);
  Tlm_FPrintf(g_error_stream, "Unknown relation term type.\n");
  return 0;
}

// An integer 0 or an e_zero term does not qualify; those are pushed as dimensionless, not wild.
int DimIsZeroReal(const struct DimStackEntry *e) {
  return e->kind == e_real && e->rval == 0.0 ? 1 : 0;
}

Fraction RealToFraction(double x, int *status) {
  long den = 10000;
  // Drops decimals until the numerator fits: 0.5 gives 5000/10000, 12.5 gives 12500/1000, and 1/3
  // becomes 3333/10000, so it is not exact.
  const double ax = std::fabs(x);
  while (den > 1 && ax * static_cast<double>(den) > 32767.0) den /= 10;
  // Rounds the magnitude to the nearest integer; the sign is put back afterwards, so x and -x
  // round alike.
  const double scaled = ax * static_cast<double>(den) + 0.5;
  // Written as a negated test so that NaN fails it as well as infinity and large values, which
  // keeps the cast to long defined.
  if (!(scaled < 2147483647.0)) {
    if (status != nullptr) *status = 1;
    return CreateFraction(0, 1);
  }
  long num = static_cast<long>(scaled);
  if (x < 0) num = -num;
  return CreateFraction(num, den, status);
}

char *DimenString(const Dimensions *d) {
  std::string out;
  if (d == nullptr || IsWild(d)) {
    out = "*";
  } else {
    for (int k = 0; k < NUM_DIMENS; k++) {
      const Fraction f = GetDimFraction(d, k);
      // Zero exponents are skipped, which is why a dimensionless value gives an empty text.
      if (Numerator(f) == 0) continue;
      if (!out.empty()) out += " * ";
      out += DimName(k);
      if (Denominator(f) != 1) {
        out += "^(" + std::to_string(Numerator(f)) + "/" +
               std::to_string(Denominator(f)) + ")";
      } else if (Numerator(f) != 1) {
        out += "^" + std::to_string(Numerator(f));
      }
    }
  }
  return strdup(out.c_str());
}

int CheckRelationDimensions(const struct Relation *rel, Dimensions *dims) {
  const Dimensions *stored = RelationDim(rel);
  // Stored wild dimensions do not count as an answer, so such a relation is checked again.
  if (stored != nullptr && !IsWild(stored)) {
    CopyDimensions(stored, dims);
    return 2;
  }
  Check c;
  c.rel = rel;
  const enum ExprKind relop = RelationRelop(rel);
  if (relop < e_notequal || relop > e_minimize) {
    Say("ERROR:  Unknown relation type.\n");
    CopyDimensions(WildDimension(), dims);
    return 0;
  }
  // The extra entry also guarantees that the stack is never empty.
  c.stack.resize(static_cast<size_t>(RelationDepth(rel)) + 1);
  // An objective has just one expression, held as the left side, so there is nothing to compare it
  // with.
  if (relop == e_maximize || relop == e_minimize) {
    WalkSide(&c, 1);
    if (c.top >= 1 && WildNotZero(c.stack[0])) {
      c.wild_problem = true;
      Say("ERROR:  Objective has wild dimensions.\n");
    }
  } else {
    WalkSide(&c, 1);
    WalkSide(&c, 0);
    if (c.top < 2) {
      c.consistent = false;
    } else {
      const DimStackEntry &l = c.stack[0];
      const DimStackEntry &r = c.stack[1];
      // A wild zero on either side is accepted. Both sides are tested, so each gets its own
      // message.
      if (IsWild(&l.d) || IsWild(&r.d)) {
        if (WildNotZero(l)) {
          c.wild_problem = true;
          Say("ERROR:  Relation has wild dimensions\n");
          Say("        on left hand side.\n");
        }
        if (WildNotZero(r)) {
          c.wild_problem = true;
          Say("ERROR:  Relation has wild dimensions\n");
          Say("        on right hand side.\n");
        }
      } else if (CmpDimen(&l.d, &r.d) != 0) {
        c.consistent = false;
        Say("ERROR:  Relation has dimensions %s on left\n", Text(&l.d).c_str());
        Say("        and dimensions %s on right.\n", Text(&r.d).c_str());
      }
    }
  }
  // Filled in after a failed check too. For 0.0 = x the answer is 1 with wild dimensions, as entry
  // 0 is the constant.
  CopyDimensions(c.top >= 1 ? &c.stack[0].d : WildDimension(), dims);
  return c.consistent && !c.wild_problem ? 1 : 0;
}

const Dimensions *Unit_FindRelDimen(struct Instance *relinst) {
  int form = 0;
  struct Relation *rel = GetInstanceRelation(relinst, &form);
  if (form < e_glassbox || form > e_token) {
    Tlm_Panic(2, "Unit_FindRelDimen",
              "Type is not a relation type in Unit_FindRelDimen\n");
  }
  if (form != e_token) {
    Say("Dimensionality checking not supported for these relns\n");
    return WildDimension();
  }
  Dimensions d;
  switch (CheckRelationDimensions(rel, &d)) {
    case 1: {
      // The relation keeps the interned pointer, because d is a local that ends with this call.
      const Dimensions *interned = FindOrAddDimen(&d);
      SetRelationDim(rel, interned);
      return interned;
    }
    case 2:
      return FindOrAddDimen(&d);
    default:
      if (g_dim_verify) {
        Tlm_FPrintf(g_error_stream, "An inconsistency was found in ");
        WriteInstanceName(g_error_stream, relinst, nullptr);
        Tlm_FPrintf(g_error_stream, "\n");
      }
      // Nothing is stored on failure, so the next call repeats the check and its messages.
      return WildDimension();
  }
}
