// Random sequences of mutating operations on a master and two slaves,
// checked after every step against a reference model (elements by original
// coordinate, permutations by position) and the consistency checker.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "tests/support/mtx_check.h"

namespace {

using tlm_test::Entry;
using tlm_test::MtxPtr;
using tlm_test::OrgEntries;

using Elements = std::map<std::pair<int32_t, int32_t>, double>;

// What the matrices should hold: one element map per matrix (0 the master)
// and the permutations cur->org of rows and columns over the capacity.
struct Model {
  // Can be smaller than rows.size() and cols.size(): those grow but do not shrink, so positions at
  // or past the order keep their permutation entries for a later growth.
  int32_t order = 0;
  std::vector<int32_t> rows, cols;
  // Keys are original coordinates, so swaps leave these maps alone. A key holding 0.0 is a stored
  // element and differs from an absent key.
  std::vector<Elements> elts;

  int32_t org_row(int32_t cur) const { return rows[cur]; }
  int32_t org_col(int32_t cur) const { return cols[cur]; }
  int32_t cur_row(int32_t org) const {
    // Searches the whole capacity, not just the order, so an element stranded by a shrink still
    // gets a position (at or past the new order) that remove_if can test.
    for (size_t k = 0; k < rows.size(); ++k)
      if (rows[k] == org) return static_cast<int32_t>(k);
    return -1;
  }
  int32_t cur_col(int32_t org) const {
    for (size_t k = 0; k < cols.size(); ++k)
      if (cols[k] == org) return static_cast<int32_t>(k);
    return -1;
  }
  // Removes the elements of matrix i at current positions for which drop
  // (cur row, cur col) holds.
  template <typename Pred>
  void remove_if(size_t i, Pred drop) {
    // erase returns the next iterator, so the loop advances by itself just when the element stays.
    for (auto it = elts[i].begin(); it != elts[i].end();) {
      if (drop(cur_row(it->first.first), cur_col(it->first.second)))
        it = elts[i].erase(it);
      else
        ++it;
    }
  }
};

std::vector<Entry> Sorted(const Elements &e) {
  std::vector<Entry> out;
  // The map iterates by row, then column, which gives a fixed order to compare with OrgEntries.
  for (const auto &[k, v] : e) out.push_back({k.first, k.second, v});
  return out;
}

TEST(MtxRandomOps, AgainstAReferenceModel) {
  // The fixed seed makes failures repeatable. One generator feeds all runs, so adding or removing
  // a single draw changes every later step.
  std::mt19937 rng(12345);
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    MtxPtr master(mtx_create());
    Model model;
    model.elts.resize(3);
    mtx_set_order(master.get(), 6);
    model.order = 6;
    for (int32_t k = 0; k < 6; ++k) {
      model.rows.push_back(k);
      model.cols.push_back(k);
    }
    mtx_matrix_t mats[3] = {master.get(), mtx_create_slave(master.get()),
                            mtx_create_slave(master.get())};
    // Takes the remainder by model.order, so it must not be called while the order is 0.
    auto pos = [&]() { return static_cast<int32_t>(rng() % model.order); };
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      // Any of the three may be the handle for an operation. Swaps and order changes act on all of
      // them through it, while element changes mostly stay in the chosen one.
      const size_t which = rng() % 3;
      mtx_matrix_t m = mats[which];
      Elements &e = model.elts[which];
      const int op = static_cast<int>(rng() % 12);
      // Must come before the first pos() call. No model entries are added: rows and cols already
      // hold at least 6, and the shrink to 0 emptied all element maps. The checks at the end of
      // the step are skipped here.
      if (model.order == 0) {
        mtx_set_order(m, 4);
        model.order = 4;
        continue;
      }
      mtx_range_t rng_buf;
      const mtx_range_t *range = nullptr;
      // Half of the steps pass no range, which means the whole row or column. The others get
      // ordered bounds, so a range here holds at least one position.
      if (rng() % 2 == 0) {
        int32_t a = pos(), b = pos();
        range = mtx_make_range(&rng_buf, std::min(a, b), std::max(a, b));
      }
      auto in = [&](int32_t p) {
        return range == nullptr || (range->low <= p && p <= range->high);
      };
      switch (op) {
        case 0:
        case 1: {  // set a value, sometimes 0.0
          mtx_coord_t at = {pos(), pos()};
          double v = (rng() % 4 == 0) ? 0.0 : static_cast<double>(rng() % 9) - 4.0;
          mtx_set_value(m, &at, v);
          auto key = std::make_pair(model.org_row(at.row), model.org_col(at.col));
          // Writing 0.0 to an absent position creates nothing, but writing it over an existing
          // element keeps that element with value 0.0.
          if (e.count(key) != 0 || v != 0.0) e[key] = v;
          break;
        }
        case 2: {  // read a value
          mtx_coord_t at = {pos(), pos()};
          auto key = std::make_pair(model.org_row(at.row), model.org_col(at.col));
          // The count test comes first because e[key] alone would insert a 0.0 element into the
          // model.
          EXPECT_EQ(e.count(key) ? e[key] : 0.0, mtx_value(m, &at));
          break;
        }
        case 3: {  // clear a row or a column inside a range
          int32_t p = pos();
          if (rng() % 2 == 0) {
            mtx_clear_row(m, p, range);
            model.remove_if(which, [&](int32_t r, int32_t c) { return r == p && in(c); });
          } else {
            mtx_clear_col(m, p, range);
            model.remove_if(which, [&](int32_t r, int32_t c) { return c == p && in(r); });
          }
          break;
        }
        case 4: {  // scale a row or a column
          int32_t p = pos();
          const double factors[] = {0.0, 1.0, -1.0, 2.0};
          double f = factors[rng() % 4];
          bool by_row = rng() % 2 == 0;
          if (by_row)
            mtx_scale_row(m, p, f, range);
          else
            mtx_scale_col(m, p, f, range);
          // A factor of 0.0 removes the elements instead of storing zeros. The other factors keep
          // each element, even one that already holds 0.0.
          if (f == 0.0) {
            model.remove_if(which, [&](int32_t r, int32_t c) {
              return by_row ? (r == p && in(c)) : (c == p && in(r));
            });
          } else {
            for (auto &[k, v] : e) {
              int32_t r = model.cur_row(k.first), c = model.cur_col(k.second);
              if (by_row ? (r == p && in(c)) : (c == p && in(r))) v *= f;
            }
          }
          break;
        }
        case 5: {  // swap rows or columns
          int32_t a = pos(), b = pos();
          if (rng() % 2 == 0) {
            mtx_swap_rows(m, a, b);
            // One swap in the model stands for all three matrices, since they share the
            // permutations.
            std::swap(model.rows[a], model.rows[b]);
          } else {
            mtx_swap_cols(m, a, b);
            std::swap(model.cols[a], model.cols[b]);
          }
          break;
        }
        case 6: {  // change the order
          int32_t n = static_cast<int32_t>(rng() % 9);
          mtx_set_order(m, n);
          // A shrink requested through any one matrix drops the cut-off elements of all three.
          if (n < model.order)
            for (size_t i = 0; i < 3; ++i)
              model.remove_if(i, [&](int32_t r, int32_t c) { return r >= n || c >= n; });
          // Starts at the old capacity, not the old order. Going 6, 3, 5 adds nothing, and
          // positions 3 and 4 get back the originals they held; going on to 8 appends 6 and 7.
          for (int32_t k = static_cast<int32_t>(model.rows.size()); k < n; ++k) {
            model.rows.push_back(k);
            model.cols.push_back(k);
          }
          model.order = n;
          break;
        }
        case 7: {  // clear a region, or everything
          if (rng() % 4 == 0) {
            mtx_clear_region(m, mtx_ENTIRE_MATRIX);
            // Clearing the entire master also empties the slaves, while clearing an entire slave
            // touches just that slave. With an explicit region below, even the master loses just
            // its own elements.
            if (which == 0)
              for (Elements &x : model.elts) x.clear();
            else
              e.clear();
          } else {
            int32_t a = pos(), b = pos(), c = pos(), d = pos();
            mtx_region_t reg;
            mtx_make_region(&reg, std::min(a, b), std::max(a, b), std::min(c, d),
                            std::max(c, d));
            mtx_clear_region(m, &reg);
            model.remove_if(which, [&](int32_t r, int32_t cc) {
              return reg.row.low <= r && r <= reg.row.high && reg.col.low <= cc &&
                     cc <= reg.col.high;
            });
          }
          break;
        }
        case 8: {  // steal a row into a vector, change it, fill it back
          int32_t p = pos();
          std::vector<double> vec(model.order, 0.0);
          mtx_steal_cur_row_vec(m, p, vec.data(), range);
          // Positions outside the range are still 0.0 here and are not filled back, so the
          // elements there stay in the matrix unscaled.
          for (double &v : vec) v *= 3.0;
          mtx_fill_cur_row_vec(m, p, vec.data(), range);
          for (auto it = e.begin(); it != e.end();) {
            int32_t r = model.cur_row(it->first.first),
                    c = model.cur_col(it->first.second);
            if (r == p && in(c)) {
              // In the dense vector a stored 0.0 looks the same as no element, and the fill skips
              // zeros.
              if (it->second == 0.0) {
                it = e.erase(it);  // a 0.0 element does not come back
                continue;
              }
              it->second *= 3.0;
            }
            ++it;
          }
          break;
        }
        case 9: {  // an add series
          int32_t t = pos();
          // The flag is drawn separately for grab and release, so mixed pairs are covered too.
          mtx_add_row_series_init(m, t, rng() % 2 == 0);
          for (int k = 0; k < 2; ++k) {
            int32_t s = pos();
            if (s == t) continue;
            double f = static_cast<double>(rng() % 5) - 2.0;
            mtx_add_row_series(s, f, range);
            // The products are collected first so that e is not changed while it is being walked.
            Elements add;
            for (const auto &[key, v] : e)
              if (model.cur_row(key.first) == s && in(model.cur_col(key.second)))
                add[{model.org_row(t), key.second}] = f * v;
            // Zero products still create elements, and sums that cancel stay as 0.0.
            for (const auto &[key, v] : add) {
              if (e.count(key))
                e[key] += v;
              else
                e[key] = v;
            }
          }
          // The series has to be released within the step, because a later grab is refused while
          // one is active.
          mtx_add_row_series_init(m, mtx_NONE, rng() % 2 == 0);
          break;
        }
        case 10: {  // steal into a sparse vector and put it back by insertion
          int32_t p = pos();
          mtx_sparse_t *sp = mtx_create_sparse(model.order);
          ASSERT_FALSE(mtx_steal_org_row_sparse(m, p, sp, range));
          // The steal reports original column numbers, which is what the insertion takes. The
          // model is left unchanged, so stored 0.0 elements must come back here, unlike in the
          // dense round trip.
          for (int32_t k = 0; k < sp->len; ++k) {
            mtx_coord_t at = {model.org_row(p), sp->idata[k]};
            mtx_insert_org_value(m, &at, sp->data[k]);
          }
          mtx_destroy_sparse(sp);
          break;
        }
        default: {  // copy with a region and compare
          int32_t a = pos(), b = pos();
          mtx_region_t reg;
          mtx_make_region(&reg, std::min(a, b), std::max(a, b), 0, model.order - 1);
          // With a drop of 0.0 the copy keeps all elements of the chosen rows, stored zeros
          // included.
          MtxPtr copy(mtx_copy_with_options(m, false, true, &reg, 0.0));
          EXPECT_MTX_CONSISTENT(copy.get());
          Elements want;
          for (const auto &[key, v] : e) {
            int32_t r = model.cur_row(key.first);
            if (r >= reg.row.low && r <= reg.row.high) want[key] = v;
          }
          EXPECT_EQ(Sorted(want), OrgEntries(copy.get()));
          break;
        }
      }
      // ASSERT, not EXPECT: once model and matrices differ, the later steps would report nothing
      // useful.
      ASSERT_EQ("", tlm_test::MtxFaultAll(master.get()));
      for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(Sorted(model.elts[i]), OrgEntries(mats[i])) << i;
      // Rows are read through the master and columns through a slave, which also checks that the
      // permutations are shared.
      for (int32_t k = 0; k < model.order; ++k) {
        ASSERT_EQ(model.rows[k], mtx_org_of_row(master.get(), k));
        ASSERT_EQ(model.cols[k], mtx_org_of_col(mats[2], k));
      }
    }
  }
}

}  // namespace
