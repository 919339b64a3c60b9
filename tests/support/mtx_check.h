// Test support for the sparse matrices: a consistency checker that reads the
// matrix records directly, and small builders and readers by original and by
// current coordinate.
#ifndef TLM_TESTS_SUPPORT_MTX_CHECK_H
#define TLM_TESTS_SUPPORT_MTX_CHECK_H

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"

namespace tlm_test {

// The first rule of a consistent matrix that mtx breaks, or "" when it keeps
// them all: permutations inverse to each other below the capacity (with the
// leading -1 slot), no element at positions order..capacity-1, every element
// in the lists of its own original row and column and in no other, no
// disclaimed element, equal counts by rows and by columns, and a last element
// found that is still in the matrix. A slave must also agree with its master.
inline std::string MtxFault(mtx_matrix_t mtx) {
  if (mtx == nullptr) return "null matrix";
  if (mtx->integrity != MTX_LIVE) return "matrix not live";
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t cap = mtx->capacity;
  const int32_t order = mtx->order;
  if (cap < order) return "capacity below order";
  if (mtx != master) {
    if (cap != master->capacity || order != master->order) return "slave size differs";
    if (mtx->perm_row.cur_to_org != master->perm_row.cur_to_org ||
        mtx->perm_col.org_to_cur != master->perm_col.org_to_cur ||
        mtx->data != master->data || mtx->ms != master->ms)
      return "slave does not share the master's data";
  }
  for (const mtx_perm *perm : {&master->perm_row, &master->perm_col}) {
    if (perm->org_to_cur[-1] != -1 || perm->cur_to_org[-1] != -1)
      return "leading slot not -1";
    for (int32_t k = 0; k < cap; ++k) {
      int32_t o = perm->cur_to_org[k];
      if (o < 0 || o >= cap || perm->org_to_cur[o] != k)
        return "permutations not inverse at " + std::to_string(k);
    }
    if (perm->parity != 0 && perm->parity != 1) return "parity not 0 or 1";
  }
  for (int32_t k = order; k < cap; ++k) {
    if (mtx->hdr_row[master->perm_row.cur_to_org[k]] != nullptr)
      return "element in row beyond the order at " + std::to_string(k);
    if (mtx->hdr_col[master->perm_col.cur_to_org[k]] != nullptr)
      return "element in column beyond the order at " + std::to_string(k);
  }
  const long limit = 100000000;
  std::set<const mtx_element_t *> by_rows;
  std::set<const mtx_element_t *> by_cols;
  for (int32_t r = 0; r < cap; ++r) {
    for (const mtx_element_t *elt = mtx->hdr_row[r]; elt != nullptr;
         elt = elt->next_in_row) {
      if (elt->row < 0 || elt->col < 0) return "disclaimed element in row list";
      if (elt->row != r) return "element in the list of another row";
      if (elt->col >= cap) return "element column beyond the capacity";
      if (!by_rows.insert(elt).second || static_cast<long>(by_rows.size()) > limit)
        return "row list cycle";
    }
  }
  for (int32_t c = 0; c < cap; ++c) {
    for (const mtx_element_t *elt = mtx->hdr_col[c]; elt != nullptr;
         elt = elt->next_in_col) {
      if (elt->row < 0 || elt->col < 0) return "disclaimed element in column list";
      if (elt->col != c) return "element in the list of another column";
      if (!by_cols.insert(elt).second || static_cast<long>(by_cols.size()) > limit)
        return "column list cycle";
    }
  }
  if (by_rows.size() != by_cols.size()) return "counts by rows and columns differ";
  if (by_rows != by_cols) return "row and column lists hold different elements";
  if (mtx->last_value != nullptr && by_rows.count(mtx->last_value) == 0)
    return "last element found is not in the matrix";
  return "";
}

// MtxFault of a master and each of its slaves, or of one slave.
inline std::string MtxFaultAll(mtx_matrix_t mtx) {
  std::string fault = MtxFault(mtx);
  if (!fault.empty() || mtx->master != nullptr) return fault;
  for (int32_t k = 0; k < mtx->nslaves; ++k) {
    fault = MtxFault(mtx->slaves[k]);
    if (!fault.empty()) return "slave " + std::to_string(k) + ": " + fault;
  }
  return "";
}

#define EXPECT_MTX_CONSISTENT(m) EXPECT_EQ("", ::tlm_test::MtxFaultAll(m))

// One element by coordinate (original or current, as the user says).
struct Entry {
  int32_t row;
  int32_t col;
  double value;
  bool operator==(const Entry &o) const {
    return row == o.row && col == o.col && value == o.value;
  }
  bool operator<(const Entry &o) const {
    return std::tie(row, col, value) < std::tie(o.row, o.col, o.value);
  }
};

struct MtxDeleter {
  void operator()(mtx_header *m) const { mtx_destroy(m); }
};
using MtxPtr = std::unique_ptr<mtx_header, MtxDeleter>;

// A master of order n holding the entries at original coordinates, inserted
// in the order given (so each list runs from the last inserted).
inline MtxPtr MakeMtx(int32_t n, const std::vector<Entry> &org_entries) {
  MtxPtr m(mtx_create());
  mtx_set_order(m.get(), n);
  for (const Entry &e : org_entries) {
    mtx_coord_t c = {e.row, e.col};
    mtx_insert_org_value(m.get(), &c, e.value);
  }
  return m;
}

// Applies rounds random row swaps and column swaps (positions from rng).
template <typename Rng>
void ShuffleMtx(mtx_matrix_t mtx, Rng &rng, int32_t rounds) {
  const uint32_t n = static_cast<uint32_t>(mtx_order(mtx));
  for (int32_t k = 0; k < rounds; ++k) {
    mtx_swap_rows(mtx, static_cast<int32_t>(rng() % n), static_cast<int32_t>(rng() % n));
    mtx_swap_cols(mtx, static_cast<int32_t>(rng() % n), static_cast<int32_t>(rng() % n));
  }
}

// Every element by original coordinate, sorted.
inline std::vector<Entry> OrgEntries(mtx_matrix_t mtx) {
  std::vector<Entry> out;
  for (int32_t r = 0; r < mtx->capacity; ++r)
    for (const mtx_element_t *e = mtx->hdr_row[r]; e != nullptr; e = e->next_in_row)
      out.push_back({e->row, e->col, e->value});
  std::sort(out.begin(), out.end());
  return out;
}

// Every element by current coordinate, sorted.
inline std::vector<Entry> CurEntries(mtx_matrix_t mtx) {
  std::vector<Entry> out;
  for (const Entry &e : OrgEntries(mtx))
    out.push_back({mtx_row_of_org(mtx, e.row), mtx_col_of_org(mtx, e.col), e.value});
  std::sort(out.begin(), out.end());
  return out;
}

// The dense matrix by current coordinate (order x order).
inline std::vector<std::vector<double>> DenseCur(mtx_matrix_t mtx) {
  std::vector<std::vector<double>> d(mtx->order, std::vector<double>(mtx->order, 0.0));
  for (const Entry &e : CurEntries(mtx)) d[e.row][e.col] += e.value;
  return d;
}

// The original columns of original row r in list order.
inline std::vector<int32_t> RowListCols(mtx_matrix_t mtx, int32_t org_row) {
  std::vector<int32_t> out;
  for (const mtx_element_t *e = mtx->hdr_row[org_row]; e != nullptr; e = e->next_in_row)
    out.push_back(e->col);
  return out;
}

// The permutation cur->org of rows (columns) 0..order-1.
inline std::vector<int32_t> RowOrgs(mtx_matrix_t mtx) {
  std::vector<int32_t> out;
  for (int32_t k = 0; k < mtx_order(mtx); ++k) out.push_back(mtx_org_of_row(mtx, k));
  return out;
}
inline std::vector<int32_t> ColOrgs(mtx_matrix_t mtx) {
  std::vector<int32_t> out;
  for (int32_t k = 0; k < mtx_order(mtx); ++k) out.push_back(mtx_org_of_col(mtx, k));
  return out;
}

}  // namespace tlm_test

#endif
