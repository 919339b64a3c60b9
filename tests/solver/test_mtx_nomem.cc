// Running out of memory: this program replaces the C library's malloc,
// calloc and realloc by versions that can fail one chosen call, and runs
// each allocating operation with its first, second, ... allocation failing
// until it succeeds. Every failure must leave the matrix as it was (and
// consistent) and say so where the operation reports it. The sanitizer
// build keeps its own allocator, so there the cases are skipped.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

#if defined(__SANITIZE_ADDRESS__)
#define TLM_NOMEM_SKIP 1
#else
#define TLM_NOMEM_SKIP 0

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t n, size_t size);
extern "C" void *__libc_realloc(void *p, size_t size);

namespace {
long g_countdown = -1; /* allocations left before the one that fails; -1 none */

bool fail_now() {
  if (g_countdown < 0) return false;
  return g_countdown-- == 0;
}
}  // namespace

extern "C" void *malloc(size_t size) {
  return fail_now() ? nullptr : __libc_malloc(size);
}
extern "C" void *calloc(size_t n, size_t size) {
  return fail_now() ? nullptr : __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t size) {
  return fail_now() ? nullptr : __libc_realloc(p, size);
}
#endif

namespace {

using tlm_test::CaptureMessages;
using tlm_test::ColOrgs;
using tlm_test::MakeMtx;
using tlm_test::MtxPtr;
using tlm_test::OrgEntries;
using tlm_test::RowOrgs;

// Runs op with its k-th allocation failing, for k = 0, 1, ... until a run
// allocates fewer than k + 1 times; calls check(failed, messages) after each
// run, failed telling whether the injected failure was hit.
template <typename Op, typename Check>
void ForEachFailure(Op op, Check check) {
#if !TLM_NOMEM_SKIP
  for (long k = 0; k < 1000; ++k) {
    bool hit = false;
    std::string err = CaptureMessages([&] {
      g_countdown = k;
      op();
      hit = g_countdown < 0;
      g_countdown = -1;
    });
    check(hit, err);
    if (!hit) return;
  }
  ADD_FAILURE() << "no run without a failure";
#else
  (void)op;
  (void)check;
#endif
}

#define SKIP_UNDER_SANITIZER() \
  if (TLM_NOMEM_SKIP) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced"

// A 6x6 matrix whose output assignment needs augmenting paths.
MtxPtr Sample() {
  MtxPtr m = MakeMtx(6, {{0, 1, 1},
                         {1, 0, 1},
                         {1, 2, 1},
                         {2, 1, 1},
                         {3, 3, 1},
                         {3, 4, 1},
                         {4, 5, 1},
                         {5, 3, 1},
                         {2, 4, 1}});
  mtx_swap_rows(m.get(), 0, 5);
  mtx_swap_cols(m.get(), 1, 4);
  return m;
}

TEST(MtxNoMemory, OutputAssignLeavesTheMatrixUnassigned) {
  SKIP_UNDER_SANITIZER();
  MtxPtr m = Sample();
  const auto rows = RowOrgs(m.get()), cols = ColOrgs(m.get());
  int failures = 0;
  ForEachFailure(
      [&] { mtx_output_assign(m.get(), 6, 6); },
      [&](bool failed, const std::string &err) {
        if (!failed) return;
        ++failures;
        EXPECT_EQ("ERROR:  (mtx) mtx_output_assign\n        Insufficient memory.\n", err);
        EXPECT_FALSE(mtx_output_assigned(m.get()));
        EXPECT_EQ(-1, mtx_master(m.get())->data->block.nblocks);
        EXPECT_EQ(rows, RowOrgs(m.get()));
        EXPECT_EQ(cols, ColOrgs(m.get()));
        EXPECT_MTX_CONSISTENT(m.get());
      });
  EXPECT_GT(failures, 0);
  EXPECT_EQ(5, mtx_assigned_rank(m.get()));  // columns 0 and 2 share their one row
}

TEST(MtxNoMemory, PartitionKeepsItsBlocks) {
  SKIP_UNDER_SANITIZER();
  MtxPtr m = Sample();
  mtx_output_assign(m.get(), 6, 6);
  ForEachFailure(
      [&] { mtx_partition(m.get()); },
      [&](bool failed, const std::string &err) {
        EXPECT_MTX_CONSISTENT(m.get());
        if (!failed) return;
        EXPECT_EQ("ERROR:  (mtx) mtx_partition\n        Insufficient memory.\n", err);
        EXPECT_EQ(1, mtx_number_of_blocks(m.get()));
      });
  EXPECT_GT(mtx_number_of_blocks(m.get()), 1);
}

TEST(MtxNoMemory, SetOrderSlaveSparseCopyPivotAndReorder) {
  SKIP_UNDER_SANITIZER();
  MtxPtr m = Sample();
  mtx_matrix_t slave = mtx_create_slave(m.get());
  const auto before = OrgEntries(m.get());
  ForEachFailure(
      [&] { mtx_set_order(m.get(), 40); },
      [&](bool failed, const std::string &err) {
        EXPECT_MTX_CONSISTENT(m.get());
        EXPECT_EQ(before, OrgEntries(m.get()));
        if (!failed) return;
        EXPECT_EQ("ERROR:  (mtx) mtx_set_order\n        Insufficient memory.\n", err);
        EXPECT_EQ(6, mtx_order(m.get()));
        EXPECT_EQ(6, mtx_capacity(slave));
      });
  EXPECT_EQ(40, mtx_capacity(slave));
  mtx_set_order(m.get(), 6);

  mtx_matrix_t made = nullptr;
  ForEachFailure([&] { made = mtx_create_slave(m.get()); },
                 [&](bool failed, const std::string &err) {
                   if (!failed) return;
                   EXPECT_EQ(nullptr, made);
                   EXPECT_EQ("mtx_create_slave: Insufficient memory.\n", err);
                   EXPECT_EQ(1, m->nslaves);
                 });
  EXPECT_NE(nullptr, made);
  EXPECT_EQ(2, m->nslaves);

  mtx_sparse_t *sp = nullptr;
  ForEachFailure([&] { sp = mtx_create_sparse(4); },
                 [&](bool failed, const std::string &err) {
                   if (!failed) return;
                   EXPECT_EQ(nullptr, sp);
                   EXPECT_EQ("ERROR: (mtx_create_sparse) Insufficient memory.\n", err);
                 });
  EXPECT_NE(nullptr, sp);
  mtx_destroy_sparse(sp);

  mtx_matrix_t copy = nullptr;
  int copies = 0;
  ForEachFailure(
      [&] { copy = mtx_copy_with_options(m.get(), true, true, mtx_ENTIRE_MATRIX, 0.0); },
      [&](bool failed, const std::string &) {
        EXPECT_MTX_CONSISTENT(m.get());
        if (copy == nullptr) return;
        ++copies;
        EXPECT_FALSE(failed && copies > 1);
        EXPECT_MTX_CONSISTENT(copy);
        EXPECT_EQ(before, OrgEntries(copy));
        mtx_destroy(copy);
      });
  EXPECT_GT(copies, 0);

  // The pivot search grabs three scratch vectors; each run starts with none
  // allocated, so that every grab allocates.
  auto forget_scratch = [] {
    mtx_release_scratch();
    for (mtx_scratch_vector *v : {mtx_null_sum(), mtx_null_index()}) {
      free(v->data);
      v->data = nullptr;
      v->capacity = 0;
      v->inuse_line = 0;
    }
  };
  forget_scratch();
  double pivot = 0.0;
  ForEachFailure(
      [&] {
        mtx_coord_t at = {0, 0};
        double value = 0;
        pivot = mtx_get_pivot_col(m.get(), &at, nullptr, &value, 0.1, 0.0);
      },
      [&](bool failed, const std::string &err) {
        for (const mtx_scratch_vector *v :
             {mtx_null_mark(), mtx_null_sum(), mtx_null_index()})
          EXPECT_EQ(0, v->inuse_line);
        if (failed) {
          EXPECT_EQ(0.0, pivot);
          EXPECT_NE(std::string::npos,
                    err.find("Error: (mtx) mtx_get_pivot_col. Insufficient memory.\n"));
          forget_scratch();
        }
      });
  EXPECT_EQ(1.0, pivot);

  mtx_region_t reg;
  const auto rows = RowOrgs(m.get());
  ForEachFailure(
      [&] { mtx_reorder(m.get(), mtx_make_region(&reg, 0, 5, 0, 5), mtx_SPK1); },
      [&](bool failed, const std::string &err) {
        EXPECT_MTX_CONSISTENT(m.get());
        if (!failed) return;
        EXPECT_EQ("ERROR:  (mtx) spk1_reorder\n        Insufficient memory.\n", err);
        EXPECT_EQ(rows, RowOrgs(m.get()));
      });
}

}  // namespace
