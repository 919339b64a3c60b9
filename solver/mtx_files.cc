/* Matrix files: the region file (permutations, blocks and elements by
 * original number), the incidence plot, and the CSR and SMMS forms of a
 * region. Element lines follow each row's list order; the caller owns the
 * stream. */
#include <algorithm>
#include <cstdlib>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "utilities/print.h"

namespace {

// Writes a sparse matrix, or a rectangular region of it, to a stream in four text forms. Each
// writer first passes its arguments through writer_region, which settles the region in current
// positions, then prints a heading and walks the elements row by row. The region form keeps
// original numbers and the permutations; the others print current positions, which the CSR and
// SMMS forms shift to the region's corner plus the caller's offset. Writers return 0 when done and
// 1 on a refused region or failed allocation; progress and errors go to g_error_stream, not to the
// output.
constexpr char kTag[] = "mtx_files.cc";

/* A range is acceptable when empty or inside 0..order-1. */
bool range_ok(const mtx_range_t &r, int32_t order) {
  // The empty test comes first, so an empty range passes whatever its bounds are, such as 0..-1
  // for a matrix of order 0.
  return r.high < r.low || (r.low >= 0 && r.high < order);
}

/* Checks the matrix and the region and gives the region to write (the whole
 * matrix for mtx_ENTIRE_MATRIX); false, with the messages, for a bad matrix
 * or a region not inside the matrix. */
bool writer_region(mtx_matrix_t mtx, const mtx_region_t *region, const char *name,
                   mtx_region_t *out) {
  if (!check_matrix(mtx, kTag, __LINE__)) return false;
  // The marker is compared as a pointer before any field of region is read.
  if (region == mtx_ENTIRE_MATRIX) {
    mtx_make_region(out, 0, mtx->order - 1, 0, mtx->order - 1);
    return true;
  }
  if (!range_ok(region->row, mtx->order) || !range_ok(region->col, mtx->order)) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) %s\n", name);
    Tlm_FPrintf(g_error_stream, "        Region outside the matrix.\n");
    return false;
  }
  *out = *region;
  return true;
}

/* Calls fn(element, current row, current column) for the region's elements,
 * row by row in list order. */
template <typename Fn>
void each_element(mtx_matrix_t mtx, const mtx_region_t &reg, Fn fn) {
  for (int32_t r = reg.row.low; r <= reg.row.high; ++r)
    mtx_each_in_row(mtx, r, &reg.col,
                    [&](const mtx_element_t *elt, int32_t c) { fn(elt, r, c); });
}

int32_t region_rows(const mtx_region_t &reg) {
  // Clamped at 0 because an empty range may have high well below low: 5..2 would otherwise give
  // -2.
  return std::max(reg.row.high - reg.row.low + 1, 0);
}

/* n entries "%8d " with a line end after every eighth. */
void write_index_lines(FILE *fp, const int32_t *v, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    Tlm_FPrintf(fp, "%8d ", v[k]);
    // Ten entries give a line of eight and an open line of two, which the caller's next newline
    // ends.
    if ((k + 1) % 8 == 0) Tlm_FPrintf(fp, "\n");
  }
}

void write_perm(FILE *fp, const int32_t *v, int32_t n) {
  for (int32_t k = 0; k < n; ++k) Tlm_FPrintf(fp, "%d\n", v[k]);
}

}  // namespace

int mtx_write_region(FILE *fp, mtx_matrix_t mtx, const mtx_region_t *region) {
  mtx_region_t reg;
  if (!writer_region(mtx, region, "mtx_write_region", &reg)) return 1;
  // A slave has its own elements but shares its master's permutations and block data, so those are
  // read through the master.
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t n = mtx->order;
  Tlm_FPrintf(fp, "mtx_matrix_data.\n%d\n", n);
  Tlm_FPrintf(fp, "%d\n%d\n%d\n%d\n", reg.row.low, reg.row.high, reg.col.low,
              reg.col.high);
  write_perm(fp, master->perm_row.cur_to_org, n);
  write_perm(fp, master->perm_row.org_to_cur, n);
  write_perm(fp, master->perm_col.cur_to_org, n);
  write_perm(fp, master->perm_col.org_to_cur, n);
  // This tests the caller's pointer, not reg: a region that spells out all positions still gets no
  // block section.
  if (region != mtx_ENTIRE_MATRIX) {
    Tlm_FPrintf(fp, "#endperm\n");
  } else {
    const struct mtx_block_data *data = master->data;
    Tlm_FPrintf(fp, "#endperm_beginblock\n%d\n%d\n", data->block.nblocks, data->rank);
    for (int32_t b = 0; b < data->block.nblocks; ++b) {
      const mtx_region_t &blk = data->block.block[b];
      Tlm_FPrintf(fp, "%d\n%d\n%d\n%d\n", blk.row.low, blk.row.high, blk.col.low,
                  blk.col.high);
    }
    Tlm_FPrintf(fp, "#endblock\n");
  }
  each_element(mtx, reg, [&](const mtx_element_t *elt, int32_t, int32_t) {
    // Original numbers don't depend on the permutations, and 20 significant digits are enough to
    // read a double back exactly.
    Tlm_FPrintf(fp, "%d %d %.20g\n", elt->row, elt->col, elt->value);
  });
  return 0;
}

int mtx_write_region_plot(FILE *fp, mtx_matrix_t mtx, const mtx_region_t *region) {
  mtx_region_t reg;
  if (!writer_region(mtx, region, "mtx_write_region_plot", &reg)) return 1;
  Tlm_FPrintf(g_error_stream, "Generating plot file with %d rows, %d nonzeros\n",
              region_rows(reg), mtx_nonzeros_in_region(mtx, region));
  Tlm_FPrintf(fp, "TitleText:   Structural Analysis\n");
  Tlm_FPrintf(fp, "XUnitText:   Variables\n");
  Tlm_FPrintf(fp, "YUnitText:   Relations\n\n");
  Tlm_FPrintf(fp, "\"incidence\"\n");
  each_element(mtx, reg, [&](const mtx_element_t *, int32_t r, int32_t c) {
    // The column is x and the negated row is y, so row 0 plots at the top: row 2, column 5 gives
    // "5  -2".
    Tlm_FPrintf(fp, "%d  %d\n", c, -r);
  });
  return 0;
}

int mtx_write_region_csr(FILE *fp, mtx_matrix_t mtx, const mtx_region_t *region,
                         int offset) {
  mtx_region_t reg;
  if (!writer_region(mtx, region, "mtx_write_region_csr", &reg)) return 1;
  const int32_t rows = region_rows(reg);
  const int32_t nz = mtx_nonzeros_in_region(mtx, &reg);
  // The spare entries keep the size above zero, so a null result means failure even for a region
  // with no elements.
  int32_t *cols =
      static_cast<int32_t *>(calloc(static_cast<size_t>(nz) + 8, sizeof(int32_t)));
  int32_t *ptrs =
      static_cast<int32_t *>(calloc(static_cast<size_t>(rows) + 9, sizeof(int32_t)));
  if (cols == nullptr || ptrs == nullptr) {
    free(cols);
    free(ptrs);
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_write_region_csr\n");
    Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
    return 1;
  }
  Tlm_FPrintf(g_error_stream, "Generating csr file with %d rows, %d nonzeros\n", rows,
              nz);
  Tlm_FPrintf(fp, "%d %d\n", rows, nz);
  int32_t k = 0;
  ptrs[0] = offset;
  for (int32_t i = 0; i < rows; ++i) {
    const int32_t r = reg.row.low + i;
    mtx_region_t one = reg;
    one.row.low = one.row.high = r;
    const int32_t before = k;
    // Values go out during the walk while column indices are held in cols, since the file lists
    // all values before any index. The walk must find no more than the nz elements counted above.
    each_element(mtx, one, [&](const mtx_element_t *elt, int32_t, int32_t c) {
      Tlm_FPrintf(fp, "%20.8e\n", elt->value);
      cols[k++] = c - reg.col.low + offset;
    });
    if (k == before)
      Tlm_FPrintf(g_error_stream, "Warning: Empty row found at incidence %d, row %d\n", k,
                  r);
    // An empty row repeats the previous pointer. With offset 1 and rows of 2, 0 and 1 elements,
    // ptrs becomes 1, 3, 3, 4.
    ptrs[i + 1] = offset + k;
  }
  Tlm_FPrintf(fp, "\n\n");
  write_index_lines(fp, cols, nz);
  Tlm_FPrintf(fp, "\n\n");
  write_index_lines(fp, ptrs, rows + 1);
  Tlm_FPrintf(fp, "\n\n");
  free(cols);
  free(ptrs);
  return 0;
}

int mtx_write_region_smms(FILE *fp, mtx_matrix_t mtx, const mtx_region_t *region,
                          int offset) {
  mtx_region_t reg;
  if (!writer_region(mtx, region, "mtx_write_region_smms", &reg)) return 1;
  const int32_t rows = region_rows(reg);
  const int32_t cols = std::max(reg.col.high - reg.col.low + 1, 0);
  Tlm_FPrintf(g_error_stream, "Generating smms file with %d rows, %d nonzeros\n", rows,
              mtx_nonzeros_in_region(mtx, &reg));
  Tlm_FPrintf(fp, "%d %d\n", rows, cols);
  each_element(mtx, reg, [&](const mtx_element_t *elt, int32_t r, int32_t c) {
    // With offset 1, a region starting at row 3, column 2 writes its element at (4, 2) as "2 1".
    Tlm_FPrintf(fp, "%d %d %20.8e\n", r - reg.row.low + offset, c - reg.col.low + offset,
                elt->value);
  });
  // Closing line after the last element; with offset 1 no element has these indices.
  Tlm_FPrintf(fp, "0 0 0.0\n");
  return 0;
}
