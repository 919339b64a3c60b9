// The linear solver's framework: tables, tolerances, caching, right-hand
// sides, the handle check, failure messages of the queries and the
// explicit-inverse condition estimate.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "solver/linsolqr.h"
#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"
#include "tests/solver/linsolqr_support.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

namespace {

using tlm_test::CaptureMessages;
using tlm_test::Entry;
using tlm_test::MakeDense;
using tlm_test::MakeMtx;
using tlm_test::MtxPtr;
using tlm_test::QuietTiming;
using tlm_test::SysPtr;

// Second line of the message that several calls print before a factorisation exists. The tests
// join it to each call's own first line and compare whole strings, so the eight leading spaces and
// the newline count.
const char kNotFactored[] = "        System not factored yet.\n";

// Looks up known and unknown codes in the name, text and class functions. An unknown code must
// give a fixed text, never NULL, and for factor methods class 0.
TEST(LinsolqrTables, NamesTextsAndClasses) {
  struct Row {
    int code;
    const char *name;
    const char *text;
    // Compared only in the factor loop; the reorder rows carry 0 as filler.
    int fclass;
  };
  // Codes 1 and 3, and likewise 2 and 4, share a text, so only the name tells them apart. Codes 5
  // and 6 probe the gap before 7, and 100 is a class number passed as if it were a method.
  const Row factor[] = {
      {1, "SPK1/RANKI", "SPK1 reordering with RANKI LU factoring ala Torvane.", 100},
      {2, "SPK1/RANKI+ROW", "SPK1/RANKI LU with pseudo-complete pivoting", 100},
      {3, "Fast-SPK1/RANKI", "SPK1 reordering with RANKI LU factoring ala Torvane.", 100},
      {4, "Fast-SPK1/RANKI+ROW", "SPK1/RANKI LU with pseudo-complete pivoting", 100},
      {7, "Fastest-SPK1/MR-RANKI",
       "SPK1 reordering with RANKI LU factoring ala Torvane, but fast.", 100},
      {0, "Unknown factorization method.", "Unknown factorization method.", 0},
      {5, "Unknown factorization method.", "Unknown factorization method.", 0},
      {6, "Unknown factorization method.", "Unknown factorization method.", 0},
      {100, "Unknown factorization method.", "Unknown factorization method.", 0},
      {-1, "Unknown factorization method.", "Unknown factorization method.", 0},
  };
  for (const Row &r : factor) {
    EXPECT_STREQ(r.name, linsolqr_factor_method_name(r.code)) << r.code;
    EXPECT_STREQ(r.text, linsolqr_factor_method_text(r.code)) << r.code;
    EXPECT_EQ(r.fclass, linsolqr_factor_class_of_method(r.code)) << r.code;
  }
  // Code 0 is what a system reports before any reordering has succeeded, so its unknown name is
  // one that callers can really meet.
  const Row reorder[] = {
      {1000, "Natural", "Ordering as received from user", 0},
      {2000, "SPK1", "SPK1 reordering ala Torvane.", 0},
      {3000, "TSPK1", "SPK1 reordering column wise ala Torvane.", 0},
      {0, "Unknown reordering method.", "Unknown reordering method.", 0},
      {1, "Unknown reordering method.", "Unknown reordering method.", 0},
      {4000, "Unknown reordering method.", "Unknown reordering method.", 0},
  };
  for (const Row &r : reorder) {
    EXPECT_STREQ(r.name, linsolqr_reorder_method_name(r.code)) << r.code;
    EXPECT_STREQ(r.text, linsolqr_reorder_method_text(r.code)) << r.code;
  }
  // The list is one string with commas and no spaces, and its order is part of the check. Its last
  // two names have no row in the factor table above.
  EXPECT_STREQ(
      "SPK1/RANKI,SPK1/RANKI+ROW,Fast-SPK1/RANKI,Fast-SPK1/RANKI+ROW,Fastest-SPK1/"
      "MR-RANKI,"
      "CondQR,CPQR",
      linsolqr_factor_method_list());
  tlm_test::ReleaseScratch();
}

// Pins the starting values of a system on which nothing has been set. The doubles are compared
// exactly because they are stored constants, not computed results.
TEST(LinsolqrLifeCycle, NewSystemValues) {
  linsolqr_system_t s = linsolqr_create();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(LINSOLQR_LIVE, s->integrity);
  EXPECT_EQ(0, s->fclass);
  EXPECT_EQ(0, linsolqr_factor_method(s));
  EXPECT_EQ(0, linsolqr_reorder_method(s));
  EXPECT_EQ(0, s->capacity);
  EXPECT_EQ(nullptr, linsolqr_get_matrix(s));
  EXPECT_EQ(0, linsolqr_number_of_rhs(s));
  EXPECT_EQ(1e-12, s->pivot_zero);
  EXPECT_EQ(0.1, s->ptol);
  EXPECT_EQ(0.1, s->ctol);
  EXPECT_EQ(1e-16, s->dtol);
  EXPECT_EQ(nullptr, linsolqr_get_factors(s));
  // Both ends start at -1, which is no valid position, so an untouched range cannot be mistaken
  // for the one-element range 0 to 0.
  EXPECT_EQ(-1, s->rng.low);
  EXPECT_EQ(-1, s->rng.high);
  EXPECT_EQ(-1, s->reg.row.low);
  EXPECT_EQ(-1, s->reg.col.high);
  // Starting from the largest double lets the first real pivot replace it in a minimum search.
  EXPECT_EQ(DBL_MAX, linsolqr_smallest_pivot(s));
  // The flag is global to the process, so this holds only if tests that ran earlier put it back,
  // as CachedFactorisationDoesNoWork does.
  EXPECT_EQ(1, g_linsolqr_timing);
  // The rank of an unfactored system is -1 together with a message, which keeps it apart from a
  // true rank of 0.
  std::string err = CaptureMessages([&] { EXPECT_EQ(-1, linsolqr_rank(s)); });
  EXPECT_EQ(std::string("ERROR:  (linsolqr) linsolqr_rank\n") + kNotFactored, err);
  // With no matrix set, destroying is silent; the next test shows the notice printed when one is
  // still set.
  EXPECT_EQ("", CaptureMessages([&] { linsolqr_destroy(s); }));
  tlm_test::ReleaseScratch();
}

// Destroying a system leaves the coefficient matrix alone and only prints a notice. The handle is
// a plain one here because destroying it is the step under test.
TEST(LinsolqrLifeCycle, DestroyWithTheMatrixStillSet) {
  MtxPtr m = MakeMtx(2, {{0, 0, 1.0}, {1, 1, 2.0}});
  linsolqr_system_t s = linsolqr_create();
  linsolqr_set_matrix(s, m.get());
  std::string err = CaptureMessages([&] { linsolqr_destroy(s); });
  EXPECT_EQ(
      "Notice:  (linsolqr) non-NULL coefficient matrix\n"
      "                    in linsolqr system not being\n"
      "                    destroyed with linsolqr_system_t.\n",
      err);
  // the matrix is still the caller's and usable
  mtx_coord_t c = {1, 1};
  EXPECT_EQ(2.0, mtx_value(m.get(), &c));
  EXPECT_MTX_CONSISTENT(m.get());
  tlm_test::ReleaseScratch();
}

// The three handle-check texts; the destroyed and garbage records are ones
// this test marks, never freed memory.
TEST(LinsolqrCheckSystem, NullDestroyedAndGarbage) {
  linsolqr_header fake{};
  struct Case {
    const char *what;
    linsolqr_system_t sys;
    // Written into fake.integrity before the calls. The null case has no record to read, so its
    // word plays no part.
    uint32_t word;
    const char *second;
  };
  const Case cases[] = {
      {"null", nullptr, 0, "        NULL system handle.\n"},
      {"destroyed", &fake, LINSOLQR_DESTROYED,
       "        System was recently destroyed.\n"},
      {"garbage", &fake, 0x12345678u, "        System was reused or never created.\n"},
  };
  for (const Case &c : cases) {
    // The destroyed and garbage cases point at the same record, so the word has to be set again on
    // every turn.
    fake.integrity = c.word;
    // This query adds no text of its own, so it shows the output of the handle check alone along
    // with the neutral result 0.
    std::string err =
        CaptureMessages([&] { EXPECT_EQ(0, linsolqr_number_of_rhs(c.sys)); });
    // For NULL the first line ends right after the function name. For a record it goes on with a
    // call-site number, so the expected text stops just before the number.
    std::string first = c.sys == nullptr ? "ERROR:  (linsolqr) check_system\n"
                                         : "ERROR:  (linsolqr) check_system, line ";
    // Position 0 means the output starts with this text; a match further in would fail.
    EXPECT_EQ(0u, err.find(first)) << c.what << ": " << err;
    EXPECT_NE(std::string::npos, err.find(c.second)) << c.what;
    // operations with their own refusal text add it after the check's
    struct Own {
      // The closures refer to c, v and reg of the current turn, which is why the table is built
      // inside the loop and used before the turn ends.
      std::function<void()> call;
      const char *text;
    };
    // Placeholder arguments: the handle is expected to be refused before their contents matter.
    double v[2] = {0, 0};
    mtx_region_t reg{};
    // Each entry pairs a call with the line it adds after the check's two. Setting the region
    // reports the same words as setting the matrix, and only the prep entry also checks a return
    // value.
    const Own own[] = {
        {[&] { linsolqr_destroy(c.sys); },
         "Bad linsolqr_system_t found. Not destroyed.\n"},
        {[&] { linsolqr_set_matrix(c.sys, nullptr); },
         "Bad linsolqr_system_t found. coef mtx not set.\n"},
        {[&] { linsolqr_set_region(c.sys, reg); },
         "Bad linsolqr_system_t found. coef mtx not set.\n"},
        {[&] { linsolqr_add_rhs(c.sys, v, 0); },
         "Bad linsolqr_system_t found. rhs not added.\n"},
        {[&] { linsolqr_remove_rhs(c.sys, v); },
         "Bad linsolqr_system_t found. rhs not removed.\n"},
        {[&] { linsolqr_rhs_was_modified(c.sys, v); },
         "Bad linsolqr_system_t found. rhs change ignored.\n"},
        {[&] { linsolqr_matrix_was_changed(c.sys); },
         "Bad linsolqr_system_t found. matrix change message ignored.\n"},
        {[&] { linsolqr_set_pivot_zero(c.sys, 1.0); },
         "Bad linsolqr_system_t found. set_pivot_zero ignored.\n"},
        {[&] { linsolqr_set_pivot_tolerance(c.sys, 1.0); },
         "Bad linsolqr_system_t found. set_pivot_tol ignored.\n"},
        {[&] { linsolqr_set_condition_tolerance(c.sys, 1.0); },
         "Bad linsolqr_system_t found. set_condition_tolerance ignored.\n"},
        {[&] { linsolqr_set_drop_tolerance(c.sys, 1.0); },
         "Bad linsolqr_system_t found. set_drop_tolerance ignored.\n"},
        {[&] { EXPECT_EQ(1, linsolqr_prep(c.sys, 100)); },
         "linsolqr_prep:  called with bad linsolqr_system.\n"},
    };
    for (const Own &o : own) {
      std::string e = CaptureMessages(o.call);
      EXPECT_EQ(0u, e.find(first)) << c.what << ": " << e;
      EXPECT_NE(std::string::npos, e.find(c.second)) << c.what << ": " << e;
      // Taking the tail of the same length as the operation's text pins that text to the very end
      // of the output; a plain search would also accept it in the middle.
      size_t at = e.size() - strlen(o.text);
      EXPECT_EQ(o.text, e.substr(at)) << c.what;
    }
    // the rest return their neutral results
    CaptureMessages([&] {
      // Messages are dropped here and only results count: 1 from the calls that report a status, 0
      // or NULL from the queries, and 1e20 from the condition estimate.
      EXPECT_EQ(1, linsolqr_factor(c.sys, 1));
      EXPECT_EQ(1, linsolqr_reorder(c.sys, &reg, 1000));
      EXPECT_EQ(1, linsolqr_solve(c.sys, v));
      EXPECT_EQ(nullptr, linsolqr_get_matrix(c.sys));
      EXPECT_EQ(nullptr, linsolqr_get_rhs(c.sys, 0));
      EXPECT_EQ(0.0, linsolqr_var_value(c.sys, v, 0));
      EXPECT_EQ(1, linsolqr_copy_solution(c.sys, v, v));
      EXPECT_EQ(0, linsolqr_mark_pivots(c.sys, nullptr, nullptr));
      EXPECT_EQ(nullptr, linsolqr_unpivoted_rows(c.sys));
      EXPECT_EQ(nullptr, linsolqr_row_dependence_sparse(c.sys, 0));
      EXPECT_EQ(0.0, linsolqr_org_col_dependency(c.sys, 0, 0));
      EXPECT_EQ(1e20, mtx_linsolqr_condition(c.sys, nullptr, mtx_ENTIRE_MATRIX));
    });
  }
  // the call-site numbers differ between operations
  fake.integrity = 1;
  std::string a = CaptureMessages([&] { linsolqr_number_of_rhs(&fake); });
  std::string b = CaptureMessages([&] { linsolqr_factor_method(&fake); });
  // Both calls see the same record with the same word, so the number after "line" is what can make
  // the two outputs differ.
  EXPECT_NE(a, b);
  tlm_test::ReleaseScratch();
}

// One attempt to set a tolerance. Pairing the setter with the field it writes lets a single loop
// drive all four setters.
struct ToleranceCase {
  const char *what;
  void (*set)(linsolqr_system_t, double);
  // Read as s->*c.field. It has to name the field that set writes, or the test would compare an
  // unrelated value.
  double linsolqr_header::*field;
  double value;
  // Decides two expectations: whether the field takes the value, and whether the factorisation is
  // given up.
  bool accepted;
  const char *refusal; /* the two lines, %g of value */
};

// Every accepted value must be stored and must clear the factored flag; every refused one must
// leave both as they were. Pivot zero has no upper limit of 1, so 5 passes, while pivot tolerance
// 1.5 is refused. The bounds 0 and 1 themselves are accepted.
TEST(LinsolqrTolerances, AcceptRefuseAndMarkChanged) {
  QuietTiming quiet;
  const ToleranceCase cases[] = {
      {"pivot zero 0", linsolqr_set_pivot_zero, &linsolqr_header::pivot_zero, 0.0, true,
       ""},
      {"pivot zero 1", linsolqr_set_pivot_zero, &linsolqr_header::pivot_zero, 1.0, true,
       ""},
      {"pivot zero 5", linsolqr_set_pivot_zero, &linsolqr_header::pivot_zero, 5.0, true,
       ""},
      {"pivot zero -1e-3", linsolqr_set_pivot_zero, &linsolqr_header::pivot_zero, -1e-3,
       false,
       "ERROR:  (linsolqr) linsolqr_set_pivot_zero\n        Invalid pivot zero of "
       "-0.001\n"},
      {"pivot tol 0", linsolqr_set_pivot_tolerance, &linsolqr_header::ptol, 0.0, true,
       ""},
      {"pivot tol 1", linsolqr_set_pivot_tolerance, &linsolqr_header::ptol, 1.0, true,
       ""},
      {"pivot tol 1.5", linsolqr_set_pivot_tolerance, &linsolqr_header::ptol, 1.5, false,
       "ERROR:  (linsolqr) linsolqr_set_pivot_tolerance\n"
       "        Invalid pivot tolerance of 1.5\n"},
      {"pivot tol -0.5", linsolqr_set_pivot_tolerance, &linsolqr_header::ptol, -0.5,
       false,
       "ERROR:  (linsolqr) linsolqr_set_pivot_tolerance\n"
       "        Invalid pivot tolerance of -0.5\n"},
      {"condition tol 0", linsolqr_set_condition_tolerance, &linsolqr_header::ctol, 0.0,
       true, ""},
      {"condition tol 1", linsolqr_set_condition_tolerance, &linsolqr_header::ctol, 1.0,
       true, ""},
      {"condition tol 2", linsolqr_set_condition_tolerance, &linsolqr_header::ctol, 2.0,
       false,
       "ERROR:  (linsolqr) linsolqr_set_condition_tolerance\n"
       "        Invalid condition tolerance of 2\n"},
      {"drop tol 0", linsolqr_set_drop_tolerance, &linsolqr_header::dtol, 0.0, true, ""},
      {"drop tol 1", linsolqr_set_drop_tolerance, &linsolqr_header::dtol, 1.0, true, ""},
      {"drop tol -1", linsolqr_set_drop_tolerance, &linsolqr_header::dtol, -1.0, false,
       "ERROR:  (linsolqr) linsolqr_set_drop_tolerance\n"
       "        Invalid drop tolerance of -1\n"},
      {"drop tol 1.01", linsolqr_set_drop_tolerance, &linsolqr_header::dtol, 1.01, false,
       "ERROR:  (linsolqr) linsolqr_set_drop_tolerance\n"
       "        Invalid drop tolerance of 1.01\n"},
  };
  MtxPtr m = MakeMtx(2, {{0, 0, 2.0}, {1, 1, 3.0}});
  for (const ToleranceCase &c : cases) {
    // A new system for each case keeps an accepted value from carrying over into the next one.
    SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 1);
    linsolqr_system_t s = sys.get();
    ASSERT_EQ(0, linsolqr_factor(s, 1));
    // The flag must be set beforehand, or finding it clear after the setter would prove nothing.
    ASSERT_TRUE(s->factored);
    double before = s->*c.field;
    std::string err = CaptureMessages([&] { c.set(s, c.value); });
    EXPECT_EQ(c.refusal, err) << c.what;
    // For example, pivot tolerance 1 is stored as 1, while 1.5 leaves the value read into before.
    EXPECT_EQ(c.accepted ? c.value : before, s->*c.field) << c.what;
    // The two flags are opposites: accepted means no longer factored, refused means still
    // factored.
    EXPECT_EQ(!c.accepted, s->factored != 0) << c.what;
  }
  // an unchanged value still marks the system changed
  SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 1);
  ASSERT_EQ(0, linsolqr_factor(sys.get(), 1));
  // 0.1 is the default seen in NewSystemValues, so the value does not change, yet the
  // factorisation is dropped all the same.
  linsolqr_set_pivot_tolerance(sys.get(), 0.1);
  EXPECT_FALSE(sys->factored);
  tlm_test::ReleaseScratch();
}

// A second factor call with the same method on an unchanged system must return success without
// factoring again. The timing line serves as the evidence, since one is printed for each
// factorisation really done.
TEST(LinsolqrFactor, CachedFactorisationDoesNoWork) {
  MtxPtr m = MakeMtx(2, {{0, 0, 2.0}, {1, 1, 3.0}, {1, 0, 1.0}});
  SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 1);
  int saved = g_linsolqr_timing;
  // Timing has to be on here, because with no line printed the two calls could not be told apart.
  // The old value is put back after the capture.
  g_linsolqr_timing = 1;
  std::string err = CaptureMessages([&] {
    EXPECT_EQ(0, linsolqr_factor(sys.get(), 3));
    EXPECT_EQ(0, linsolqr_factor(sys.get(), 3));
  });
  g_linsolqr_timing = saved;
  // The 3 is the number of entries put into the matrix. The time itself varies from run to run, so
  // the text is matched only up to it.
  EXPECT_EQ(0u, err.find("A-NNZ: 3 Factor time: ")) << err;
  EXPECT_NE(std::string::npos, err.find(" Fill 1\n")) << err;
  // The first and last occurrence are at the same place only if there is exactly one timing line,
  // so the second call did no work.
  EXPECT_EQ(err.find("A-NNZ"), err.rfind("A-NNZ")) << "one timing line: " << err;
  tlm_test::ReleaseScratch();
}

// Walks through the ways factoring fails: an unknown method, a system not prepared, no matrix, and
// a region too large.
TEST(LinsolqrFactor, UnknownMethodAndUnpreparedSystem) {
  QuietTiming quiet;
  MtxPtr m = MakeMtx(2, {{0, 0, 2.0}, {1, 1, 3.0}});
  SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 1);
  ASSERT_EQ(0, linsolqr_factor(sys.get(), 7));
  // An unknown method fails without a message. The stored method stays 7, but the existing
  // factorisation is lost, so the caller has to factor again.
  std::string err = CaptureMessages([&] { EXPECT_EQ(1, linsolqr_factor(sys.get(), 5)); });
  EXPECT_EQ("", err);
  EXPECT_EQ(7, linsolqr_factor_method(sys.get()));
  EXPECT_FALSE(sys->factored);
  // the next factor call with the stored method does the work again
  EXPECT_EQ(0, linsolqr_factor(sys.get(), 7));
  EXPECT_TRUE(sys->factored);
  // a system never prepared refuses a known method with the error line
  SysPtr raw(linsolqr_create());
  // The matrix is set but linsolqr_prep is left out, so the refusal comes from the missing
  // preparation alone.
  linsolqr_set_matrix(raw.get(), m.get());
  err = CaptureMessages([&] { EXPECT_EQ(1, linsolqr_factor(raw.get(), 1)); });
  EXPECT_EQ("Error 1 in factoring with SPK1/RANKI\n", err);
  // A failed call does not record the method it was asked for.
  EXPECT_EQ(0, linsolqr_factor_method(raw.get()));
  // and a system without a matrix
  SysPtr nomat(linsolqr_create());
  linsolqr_prep(nomat.get(), 100);
  // The inner message has no newline, so the error line follows it directly in the expected text.
  err = CaptureMessages([&] { EXPECT_EQ(1, linsolqr_factor(nomat.get(), 3)); });
  EXPECT_EQ(
      "linsolqr: insure_lu_capacity called with NULL pointer"
      "Error 1 in factoring with Fast-SPK1/RANKI\n",
      err);
  // a region outside the matrix
  mtx_region_t bad;
  // Positions in a matrix of order 2 run from 0 to 1, so an upper end of 2 is one too many.
  linsolqr_set_region(sys.get(), *mtx_make_region(&bad, 0, 2, 0, 2));
  // Marks the earlier factorisation as out of date, so that the next call has to look at the new
  // region and cannot return success from the cache.
  linsolqr_matrix_was_changed(sys.get());
  err = CaptureMessages([&] { EXPECT_EQ(1, linsolqr_factor(sys.get(), 7)); });
  EXPECT_EQ(
      "ERROR:  (linsolqr) linsolqr_factor\n        Region outside the matrix.\n"
      "Error 1 in factoring with Fastest-SPK1/MR-RANKI\n",
      err);
  tlm_test::ReleaseScratch();
}

// A refused class is not just ignored: the class goes from 100 back to 0, leaving the system
// unprepared.
TEST(LinsolqrPrep, UnsupportedClass) {
  SysPtr sys(linsolqr_create());
  ASSERT_EQ(0, linsolqr_prep(sys.get(), 100));
  EXPECT_EQ(100, sys->fclass);
  std::string err = CaptureMessages([&] { EXPECT_EQ(1, linsolqr_prep(sys.get(), 200)); });
  EXPECT_EQ("linsolqr_prep:  called with unsupported factor class\n", err);
  EXPECT_EQ(0, sys->fclass);
  tlm_test::ReleaseScratch();
}

TEST(LinsolqrReorder, RefusalsAndTheUnknownMethodName) {
  MtxPtr m = MakeMtx(3, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {0, 2, 1.0}});
  SysPtr sys(linsolqr_create());
  linsolqr_set_matrix(sys.get(), m.get());
  mtx_region_t reg;
  // Three rows by two columns, so that the range taken from the region can be told from its row
  // range.
  mtx_make_region(&reg, 0, 2, 0, 1);
  struct Case {
    int code;
    const char *err;
  };
  // The system has a matrix but no factor class yet. The two SPK1 orderings explain their refusal,
  // while an unknown code gets only the general error line.
  const Case unprepared[] = {
      {2000,
       "linsolqr_reorder:  spk1 reorder called on system\n"
       "                   with inappropriate factor class\n"
       "Error 1 in reordering with SPK1\n"},
      {3000,
       "linsolqr_reorder:  tspk1 reorder called on system\n"
       "                   with inappropriate factor method\n"
       "Error 1 in reordering with TSPK1\n"},
      {17, "Error 1 in reordering with Unknown reordering method.\n"},
  };
  for (const Case &c : unprepared) {
    std::string err =
        CaptureMessages([&] { EXPECT_EQ(1, linsolqr_reorder(sys.get(), &reg, c.code)); });
    EXPECT_EQ(c.err, err);
    // The method stays 0 after each refusal, so the next case starts from the same state.
    EXPECT_EQ(0, linsolqr_reorder_method(sys.get()));
    EXPECT_STREQ("Unknown reordering method.",
                 linsolqr_reorder_method_name(linsolqr_reorder_method(sys.get())));
  }
  // no region: refused
  std::string err =
      CaptureMessages([&] { EXPECT_EQ(1, linsolqr_reorder(sys.get(), nullptr, 1000)); });
  EXPECT_EQ("Error 1 in reordering with Natural\n", err);
  EXPECT_EQ(0, linsolqr_reorder_method(sys.get()));
  // Natural ordering works before linsolqr_prep has been called; SPK1 succeeds only after the call
  // further down.
  EXPECT_EQ(0, linsolqr_reorder(sys.get(), &reg, 1000));
  EXPECT_EQ(1000, linsolqr_reorder_method(sys.get()));
  EXPECT_EQ(0, sys->rng.low);
  // The range ends at 1, the region's last column, and not at 2, its last row.
  EXPECT_EQ(1, sys->rng.high);
  linsolqr_prep(sys.get(), 100);
  EXPECT_EQ(0, linsolqr_reorder(sys.get(), &reg, 2000));
  EXPECT_EQ(2000, linsolqr_reorder_method(sys.get()));
  EXPECT_MTX_CONSISTENT(m.get());
  tlm_test::ReleaseScratch();
}

// Right-hand sides are kept in the order added and told apart by address. Duplicates and NULL are
// dropped without a message.
TEST(LinsolqrRhs, ListManagement) {
  SysPtr sys(linsolqr_create());
  // Left unfilled, because the test uses only the addresses.
  double a[2], b[2], c[2];
  linsolqr_system_t s = sys.get();
  std::string err = CaptureMessages([&] {
    linsolqr_add_rhs(s, a, 0);
    linsolqr_add_rhs(s, b, 1);
    // The third argument differs from the first time a was added, but the same address still
    // counts as a duplicate.
    linsolqr_add_rhs(s, a, 1);        // duplicate: ignored
    linsolqr_add_rhs(s, nullptr, 0);  // NULL: ignored
    linsolqr_add_rhs(s, c, 0);
  });
  EXPECT_EQ("", err);
  EXPECT_EQ(3, linsolqr_number_of_rhs(s));
  EXPECT_EQ(a, linsolqr_get_rhs(s, 0));
  EXPECT_EQ(b, linsolqr_get_rhs(s, 1));
  // Finding c at index 2 shows that neither the duplicate nor NULL took up a place.
  EXPECT_EQ(c, linsolqr_get_rhs(s, 2));
  // An index just past the end, or a negative one, gives NULL.
  EXPECT_EQ(nullptr, linsolqr_get_rhs(s, 3));
  EXPECT_EQ(nullptr, linsolqr_get_rhs(s, -1));
  linsolqr_remove_rhs(s, a);
  EXPECT_EQ(2, linsolqr_number_of_rhs(s));
  // Removal closes the gap: b moves from 1 to 0 and c from 2 to 1, so indexes held by a caller
  // change.
  EXPECT_EQ(b, linsolqr_get_rhs(s, 0));
  EXPECT_EQ(c, linsolqr_get_rhs(s, 1));
  EXPECT_EQ(nullptr, linsolqr_get_rhs(s, 2));
  err = CaptureMessages([&] { linsolqr_remove_rhs(s, a); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_remove_rhs\n        Rhs does not exist.\n", err);
  // Removing NULL is silent, unlike removing an array that is not on the list.
  EXPECT_EQ("", CaptureMessages([&] { linsolqr_remove_rhs(s, nullptr); }));
  err = CaptureMessages([&] { linsolqr_rhs_was_modified(s, a); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_rhs_was_modified\n        Rhs does not exist.\n",
            err);
  EXPECT_EQ(2, linsolqr_number_of_rhs(s));
  tlm_test::ReleaseScratch();
}

// Solving, the value queries and their failure lines, on a permuted 3x3.
TEST(LinsolqrSolve, FailuresAndTheMendedMissingRhs) {
  QuietTiming quiet;
  // A = [[2,1,0],[0,3,0],[1,0,4]] by original coordinate
  MtxPtr m =
      MakeMtx(3, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 3.0}, {2, 0, 1.0}, {2, 2, 4.0}});
  // The swaps make positions differ from original numbers: position 0 now holds original row 2.
  // The right-hand side and solution below still go by original numbers.
  mtx_swap_rows(m.get(), 0, 2);
  mtx_swap_cols(m.get(), 0, 1);
  SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 2);
  linsolqr_system_t s = sys.get();
  // With x = (1, 1, 1) the rows of A give 2+1 = 3, 3 and 1+4 = 5. The -7 in out is a marker that
  // shows whether a failed copy wrote anything.
  std::vector<double> b = {3.0, 3.0, 5.0}, other(3, 0.0), out(3, -7.0);
  linsolqr_add_rhs(s, b.data(), 0);
  std::string err = CaptureMessages([&] { EXPECT_EQ(1, linsolqr_solve(s, b.data())); });
  EXPECT_EQ(std::string("ERROR:  (linsolqr) linsolqr_solve\n") + kNotFactored, err);
  err = CaptureMessages([&] { EXPECT_EQ(0.0, linsolqr_var_value(s, b.data(), 0)); });
  EXPECT_EQ(std::string("ERROR:  (linsolqr) linsolqr_var_value\n") + kNotFactored, err);
  err = CaptureMessages(
      [&] { EXPECT_EQ(1, linsolqr_copy_solution(s, b.data(), out.data())); });
  EXPECT_EQ(std::string("ERROR:  (linsolqr) linsolqr_copy_solution\n") + kNotFactored,
            err);
  EXPECT_EQ(0, linsolqr_mark_pivots(s, nullptr, nullptr));
  err = CaptureMessages([&] { EXPECT_EQ(nullptr, linsolqr_unpivoted_rows(s)); });
  EXPECT_EQ(std::string("ERROR:  (linsolqr) linsolqr_unpivoted_rows\n") + kNotFactored,
            err);
  err = CaptureMessages([&] { EXPECT_EQ(nullptr, linsolqr_unpivoted_cols(s)); });
  EXPECT_EQ(std::string("ERROR:  (linsolqr) linsolqr_unpivoted_cols\n") + kNotFactored,
            err);
  err = CaptureMessages([&] { linsolqr_calc_row_dependencies(s); });
  EXPECT_EQ(
      std::string("ERROR:  (linsolqr) linsolqr_calc_row_dependencies\n") + kNotFactored,
      err);

  ASSERT_EQ(0, linsolqr_factor(s, 2));
  // Once the system is factored, the complaint changes from the missing factorisation to the
  // missing solve.
  err = CaptureMessages([&] { EXPECT_EQ(0.0, linsolqr_var_value(s, b.data(), 0)); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_var_value\n        Rhs not solved yet.\n", err);
  err = CaptureMessages(
      [&] { EXPECT_EQ(1, linsolqr_copy_solution(s, b.data(), out.data())); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_copy_solution\n        Rhs not solved yet.\n",
            err);
  // mended: a right-hand side not on the list, or NULL, fails
  err = CaptureMessages([&] { EXPECT_EQ(1, linsolqr_solve(s, other.data())); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_solve\n        Rhs not found on list.\n", err);
  // NULL gets its own text, different from that for an array which is not on the list.
  err = CaptureMessages([&] { EXPECT_EQ(1, linsolqr_solve(s, nullptr)); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_solve\n        No rhs exist at all.\n", err);
  ASSERT_EQ(0, linsolqr_solve(s, b.data()));
  // x = (1, 1, 1) by original column
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(1.0, linsolqr_var_value(s, b.data(), k), 1e-14);
  // a second solve of a solved rhs leaves the solution alone
  b[0] = 100.0;
  // The change to b[0] was not announced with linsolqr_rhs_was_modified, so nothing is solved
  // again. A fresh solve would give x0 = (100 - 1) / 2 = 49.5 instead of 1.
  EXPECT_EQ(0, linsolqr_solve(s, b.data()));
  EXPECT_NEAR(1.0, linsolqr_var_value(s, b.data(), 0), 1e-14);
  err = CaptureMessages([&] { EXPECT_EQ(0.0, linsolqr_var_value(s, other.data(), 0)); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_var_value\n        Rhs does not exist.\n", err);
  err = CaptureMessages([&] { EXPECT_EQ(0.0, linsolqr_var_value(s, nullptr, 0)); });
  EXPECT_EQ(
      "ERROR:  (linsolqr) linsolqr_var_value\n"
      "        NULL rhs given does not exist, idiot.\n"
      "        Returning 0.0.\n",
      err);
  err = CaptureMessages(
      [&] { EXPECT_EQ(1, linsolqr_copy_solution(s, other.data(), out.data())); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_copy_solution\n        Rhs not found.\n", err);
  // mended: NULL is not found either, and the vector stays untouched
  err = CaptureMessages(
      [&] { EXPECT_EQ(1, linsolqr_copy_solution(s, nullptr, out.data())); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_copy_solution\n        Rhs not found.\n", err);
  // Four failed copies were handed out by now: before factoring, before solving, with an unknown
  // array and with NULL. None of them wrote to it.
  EXPECT_EQ(std::vector<double>(3, -7.0), out);
  EXPECT_EQ(0, linsolqr_copy_solution(s, b.data(), out.data()));
  for (double v : out) EXPECT_NEAR(1.0, v, 1e-14);
  // after a tolerance change the system is unfactored: the solve complains
  // and carries on with the last factors
  linsolqr_set_pivot_tolerance(s, 0.1);
  // Needed so that the next call really solves; a right-hand side still marked as solved would be
  // passed over, as seen above.
  linsolqr_rhs_was_modified(s, b.data());
  b[0] = 3.0;
  // The message is printed although the call returns 0, so the result alone does not tell that old
  // factors were used.
  err = CaptureMessages([&] { EXPECT_EQ(0, linsolqr_solve(s, b.data())); });
  EXPECT_EQ(std::string("ERROR:  (linsolqr) linsolqr_solve\n") + kNotFactored, err);
  EXPECT_MTX_CONSISTENT(linsolqr_get_factors(s));
  // a dependency method message
  s->fmethod = 0;
  s->factored = 1;
  // The fields were set by hand so that the call gets past the factored check and fails on the
  // method instead. The two dots in the expected text are one from the method's name and one from
  // the message.
  err = CaptureMessages([&] { linsolqr_calc_col_dependencies(s); });
  EXPECT_EQ(
      "ERROR:  (linsolqr) linsolqr_calc_col_dependencies\n"
      "        Don't know how to calculate for method Unknown factorization method..\n",
      err);
  // Puts back the method that made the factors before the system goes out of scope.
  s->fmethod = 2;
  tlm_test::ReleaseScratch();
}

TEST(LinsolqrDependency, OrgColDependencyRefusal) {
  QuietTiming quiet;
  // column 2 = column 0 + column 1
  MtxPtr m = MakeDense({{1, 0, 1}, {0, 1, 1}, {1, 1, 2}});
  SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 2);
  ASSERT_EQ(0, linsolqr_factor(sys.get(), 1));
  // Two pivots leave position 2 of the factors to the dependent column, and positions 0 and 1 to
  // the independent ones.
  ASSERT_EQ(2, linsolqr_rank(sys.get()));
  // Must run before the dependency queries below, which read its results.
  linsolqr_calc_col_dependencies(sys.get());
  mtx_matrix_t f = linsolqr_get_factors(sys.get());
  // The original number is asked of the factors, since pivoting may have moved the columns.
  int dep = mtx_org_of_col(f, 2);
  std::string err = CaptureMessages(
      [&] { EXPECT_EQ(0.0, linsolqr_org_col_dependency(sys.get(), 0, dep)); });
  EXPECT_EQ("ERROR:  (linsolqr) linsolqr_org_col_dependency\n        Original col " +
                std::to_string(dep) + " is not independent.\n        Returning 0.0.\n",
            err);
  int p0 = mtx_org_of_col(f, 0), p1 = mtx_org_of_col(f, 1);
  // An independent column depends on itself with factor 1 and on another independent column with
  // 0.
  EXPECT_EQ(1.0, linsolqr_org_col_dependency(sys.get(), p0, p0));
  EXPECT_EQ(0.0, linsolqr_org_col_dependency(sys.get(), p0, p1));
  // dependent column 2 = 1 * column 0 + 1 * column 1
  EXPECT_NEAR(1.0, linsolqr_org_col_dependency(sys.get(), 2, 0), 1e-14);
  EXPECT_NEAR(1.0, linsolqr_org_col_dependency(sys.get(), 2, 1), 1e-14);
  // not computed for rows: NULL without a message
  EXPECT_EQ("", CaptureMessages([&] {
              EXPECT_EQ(nullptr,
                        linsolqr_row_dependence_sparse(sys.get(), mtx_org_of_row(f, 2)));
            }));
  tlm_test::ReleaseScratch();
}

TEST(LinsolqrCondition, IdentityAndNeverAssigned) {
  QuietTiming quiet;
  MtxPtr m = MakeMtx(2, {{0, 0, 1.0}, {1, 1, 1.0}});
  // Needed for the estimate: the second half of this test leaves it out and gets 0.
  mtx_output_assign(m.get(), 2, 2);
  SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 1);
  ASSERT_EQ(0, linsolqr_factor(sys.get(), 7));
  double k = 0.0;
  std::string err = CaptureMessages(
      [&] { k = mtx_linsolqr_condition(sys.get(), m.get(), mtx_ENTIRE_MATRIX); });
  // The norm is the root of the summed squares: for the identity and its inverse sqrt(1 + 1) =
  // 1.41421 each, and their product is 2.
  EXPECT_NEAR(2.0, k, 1e-14);
  EXPECT_EQ(0u, err.find("Time to compute explicit inverse by linsolqr = ")) << err;
  EXPECT_NE(std::string::npos, err.find("\nA norm = 1.41421\tA_inverse norm = 1.41421; "
                                        "condition # = 2\n"))
      << err;
  // The estimate leaves no right-hand side of its own behind on the list.
  EXPECT_EQ(0, linsolqr_number_of_rhs(sys.get()));
  // never output assigned: rank -1, no solve, 0.0
  MtxPtr raw = MakeMtx(2, {{0, 0, 1.0}, {1, 1, 1.0}});
  SysPtr rs = tlm_test::MakeSystem(raw.get(), 0, 1);
  err = CaptureMessages(
      [&] { k = mtx_linsolqr_condition(rs.get(), raw.get(), mtx_ENTIRE_MATRIX); });
  EXPECT_EQ(0.0, k);
  EXPECT_NE(std::string::npos,
            err.find("A norm = 0\tA_inverse norm = 0; condition # = 0\n"));
  // This system was never factored, so any attempt to solve would have printed a line naming
  // linsolqr_solve.
  EXPECT_EQ(std::string::npos, err.find("linsolqr_solve")) << err;
  // null matrix, and a system without a matrix: 1e20 before any work
  EXPECT_EQ(
      "", CaptureMessages([&] {
        EXPECT_EQ(1e20, mtx_linsolqr_condition(sys.get(), nullptr, mtx_ENTIRE_MATRIX));
        // Destroyed inside the capture as well, which stays silent because no matrix was set.
        SysPtr empty(linsolqr_create());
        EXPECT_EQ(1e20, mtx_linsolqr_condition(empty.get(), m.get(), mtx_ENTIRE_MATRIX));
      }));
  tlm_test::ReleaseScratch();
}

// Mended: a system that factored a 50x50 matrix before the 2x2 one has a
// capacity of 50; the estimate's arrays follow it (ASan watches).
TEST(LinsolqrCondition, SystemThatFactoredALargerMatrix) {
  QuietTiming quiet;
  std::vector<Entry> diag;
  for (int k = 0; k < 50; ++k) diag.push_back({k, k, 2.0});
  MtxPtr big = MakeMtx(50, diag);
  MtxPtr small = MakeMtx(2, {{0, 0, 1.0}, {1, 1, 1.0}});
  mtx_output_assign(small.get(), 2, 2);
  SysPtr sys = tlm_test::MakeSystem(big.get(), 0, 49);
  ASSERT_EQ(0, linsolqr_factor(sys.get(), 3));
  // The matrix and region are exchanged first and the change is announced after that, so the
  // second factorisation works on the 2x2 matrix and not on the cached result.
  linsolqr_set_matrix(sys.get(), small.get());
  mtx_region_t reg;
  linsolqr_set_region(sys.get(), *mtx_make_region(&reg, 0, 1, 0, 1));
  linsolqr_matrix_was_changed(sys.get());
  ASSERT_EQ(0, linsolqr_factor(sys.get(), 3));
  // Capacity does not shrink with the matrix: it stays at 50 while the order is now 2. Without
  // this the case would not be exercised.
  EXPECT_EQ(50, sys->capacity);
  double k = 0.0;
  CaptureMessages(
      [&] { k = mtx_linsolqr_condition(sys.get(), small.get(), mtx_ENTIRE_MATRIX); });
  EXPECT_NEAR(2.0, k, 1e-14);
  tlm_test::ReleaseScratch();
}

}  // namespace
