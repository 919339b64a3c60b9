/* Permutations and blocks of a matrix: lookups, swaps and diagonal moves, the
 * output assignment (a maximal matching placed on the diagonal), the
 * partition into diagonal blocks and the block queries. Both graph searches
 * run on explicit stacks, so their depth is not bounded by the call stack. */
#include <algorithm>
#include <cstdlib>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "utilities/print.h"

namespace {

constexpr char kTag[] = "mtx_perms.cc";

void swap_perm(struct mtx_perm *perm, int32_t a, int32_t b) {
  if (a == b) return;
  int32_t x = perm->cur_to_org[a];
  int32_t y = perm->cur_to_org[b];
  perm->cur_to_org[a] = y;
  perm->cur_to_org[b] = x;
  perm->org_to_cur[x] = b;
  perm->org_to_cur[y] = a;
  perm->parity = static_cast<char>(!perm->parity);
}

/* One frame of the explicit stacks: a position and the next element of its
 * list still to look at. */
struct frame {
  int32_t pos;
  mtx_element_t *next;
};

/* Augmenting path search for row i of the output assignment: columns
 * i..n-1 are free, column k < i is taken by row k. Visits rows in the order
 * of the recursive search (first a free column of the row, else each taken
 * column of the row in list order); on success the columns along the path are
 * swapped and the free column found is returned, else -1 with nothing
 * changed. */
int32_t assign_path(mtx_matrix_t mtx, int32_t i, int32_t n, int32_t stamp, int32_t *visit,
                    frame *stack) {
  const int32_t *row_org = mtx->perm_row.cur_to_org;
  const int32_t *col_cur = mtx->perm_col.org_to_cur;
  int32_t top = 0;
  stack[0] = {i, nullptr};
  bool fresh = true; /* the top frame has not looked for a free column yet */
  while (top >= 0) {
    frame *f = &stack[top];
    if (fresh) {
      fresh = false;
      mtx_element_t *head = mtx->hdr_row[row_org[f->pos]];
      for (mtx_element_t *elt = head; elt != nullptr; elt = elt->next_in_row) {
        int32_t c = col_cur[elt->col];
        if (c >= i && c < n) {
          /* 3. success: every frame on the path takes its column */
          for (int32_t k = top; k >= 0; --k) swap_perm(&mtx->perm_col, c, stack[k].pos);
          return c;
        }
      }
      visit[f->pos] = stamp;
      f->next = head;
    }
    mtx_element_t *elt = f->next;
    while (elt != nullptr) {
      int32_t k = col_cur[elt->col];
      if (k < i && visit[k] != stamp) break;
      elt = elt->next_in_row;
    }
    if (elt == nullptr) {
      --top; /* no path through this row; the caller goes on with its next */
      continue;
    }
    f->next = elt->next_in_row;
    stack[++top] = {col_cur[elt->col], nullptr};
    fresh = true;
  }
  return -1;
}

/* Moves rows (columns) without elements behind the nonempty ones from
 * position m on, then, when the first empty one is below limit, the empty ones
 * of original number at least limit behind the others. */
void place_unassigned(mtx_matrix_t mtx, int32_t m, int32_t limit, bool rows) {
  const int32_t n = mtx->order;
  struct mtx_perm *perm = rows ? &mtx->perm_row : &mtx->perm_col;
  mtx_element_t **heads = rows ? mtx->hdr_row : mtx->hdr_col;
  int32_t k = m;
  int32_t e = n - 1;
  while (e >= k) {
    if (heads[perm->cur_to_org[k]] != nullptr) {
      ++k;
    } else {
      swap_perm(perm, k, e);
      --e;
    }
  }
  if (k < limit) {
    e = n - 1;
    while (e >= k) {
      if (perm->cur_to_org[k] < limit) {
        ++k;
      } else {
        swap_perm(perm, k, e);
        --e;
      }
    }
  }
}

/* The partition into diagonal blocks over vertices 0..end-1, an edge from
 * vertex p to each position c in range where p's row (by_cols: column) has an
 * element. Tarjan's search with the stack kept inside the permutation
 * (positions t..end-1), on an explicit stack of frames that visits vertices
 * as the recursive form does. links holds end entries: links at stack
 * positions, block sizes at block start positions. Returns the number of
 * blocks; sizes[start] gives each block's size. */
int32_t partition_run(mtx_matrix_t mtx, int32_t end, const mtx_range_t *range,
                      bool by_cols, int32_t *links, frame *stack) {
  struct mtx_perm *first = by_cols ? &mtx->perm_col : &mtx->perm_row;
  struct mtx_perm *second = by_cols ? &mtx->perm_row : &mtx->perm_col;
  mtx_element_t **heads = by_cols ? mtx->hdr_col : mtx->hdr_row;
  const int32_t *other_cur =
      by_cols ? mtx->perm_row.org_to_cur : mtx->perm_col.org_to_cur;
  int32_t d = 0;
  int32_t t = end;
  int32_t nblocks = 0;
  int32_t top = -1;
  auto start_step = [&](int32_t v) {
    /* 1. push the vertex at t-1 */
    --t;
    swap_perm(first, v, t);
    swap_perm(second, v, t);
    links[t] = t;
    stack[++top] = {t, heads[first->cur_to_org[t]]};
  };
  while (d < t) {
    start_step(d);
    while (top >= 0) {
      frame *f = &stack[top];
      const int32_t p = f->pos;
      /* 2. the vertex's edges in list order */
      bool descended = false;
      while (f->next != nullptr) {
        mtx_element_t *elt = f->next;
        f->next = by_cols ? elt->next_in_col : elt->next_in_row;
        int32_t c = other_cur[by_cols ? elt->row : elt->col];
        if (!mtx_in_range(range, c)) continue;
        if (d <= c && c < t) {
          start_step(c);
          descended = true;
          break;
        }
        if (c >= t) links[p] = std::max(links[p], links[c]);
      }
      if (descended) continue;
      int32_t ret = p;
      if (links[p] == p) {
        /* 4. p closes a block: move it and everything above it to d.. */
        ++nblocks;
        links[d] = p - t + 1;
        while (p >= t) {
          swap_perm(first, t, d);
          swap_perm(second, t, d);
          ++t;
          ++d;
        }
        ret = d - 1;
      }
      --top;
      if (top >= 0 && ret >= t) {
        int32_t q = stack[top].pos;
        links[q] = std::max(links[q], links[ret]);
      }
    }
  }
  return nblocks;
}

/* Runs the partition over 0..end-1 and returns a new region array of the
 * blocks (null for none) in *regions with their count; false when memory
 * runs out (nothing changed). */
bool partition_blocks(mtx_matrix_t mtx, int32_t end, const mtx_range_t *range,
                      bool by_cols, mtx_region_t **regions, int32_t *nblocks) {
  *regions = nullptr;
  *nblocks = 0;
  if (end <= 0) return true;
  int32_t *links =
      static_cast<int32_t *>(malloc(static_cast<size_t>(end) * sizeof(int32_t)));
  frame *stack = static_cast<frame *>(malloc(static_cast<size_t>(end) * sizeof(frame)));
  if (links == nullptr || stack == nullptr) {
    free(links);
    free(stack);
    return false;
  }
  int32_t count = partition_run(mtx, end, range, by_cols, links, stack);
  free(stack);
  mtx_region_t *out = static_cast<mtx_region_t *>(
      malloc(static_cast<size_t>(count) * sizeof(mtx_region_t)));
  if (out == nullptr) {
    /* The permutation is already in block order; only the list is lost. */
    free(links);
    return false;
  }
  int32_t pos = 0;
  for (int32_t j = 0; j < count; ++j) {
    int32_t size = links[pos];
    mtx_make_region(&out[j], pos, pos + size - 1, pos, pos + size - 1);
    pos += size;
  }
  free(links);
  *regions = out;
  *nblocks = count;
  return true;
}

void store_partition(mtx_matrix_t mtx, bool by_cols, const char *name) {
  bool live = check_matrix(mtx, kTag, __LINE__);
  if (!live || mtx_master(mtx)->data->rank < 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) %s\n", name);
    Tlm_FPrintf(g_error_stream, "        Matrix not output assigned.\n");
    if (!live) return;
  }
  mtx_matrix_t master = mtx_master(mtx);
  int32_t rank = master->data->rank;
  mtx_range_t range;
  mtx_make_range(&range, 0, rank - 1);
  mtx_region_t *regions;
  int32_t nblocks;
  if (!partition_blocks(master, rank, &range, by_cols, &regions, &nblocks)) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) %s\n", name);
    Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
    return;
  }
  free(master->data->block.block);
  master->data->block.block = regions;
  master->data->block.nblocks = nblocks;
}

/* Binary search of the block list for the block whose row (column) range
 * holds pos. */
int32_t block_containing(mtx_matrix_t mtx, int32_t pos, mtx_region_t *region,
                         bool by_col) {
  if (!mtx_output_assigned(mtx)) return 0;
  const mtx_block_t *bl = &mtx_master(mtx)->data->block;
  int32_t lo = 0;
  int32_t hi = bl->nblocks - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    const mtx_range_t *r = by_col ? &bl->block[mid].col : &bl->block[mid].row;
    if (r->high < pos) {
      lo = mid + 1;
    } else if (r->low > pos) {
      hi = mid - 1;
    } else {
      *region = bl->block[mid];
      return mid;
    }
  }
  return -1;
}

}  // namespace

int32_t mtx_org_of_row(mtx_matrix_t mtx, int32_t cur) {
  return mtx_master(mtx)->perm_row.cur_to_org[cur];
}
int32_t mtx_org_of_col(mtx_matrix_t mtx, int32_t cur) {
  return mtx_master(mtx)->perm_col.cur_to_org[cur];
}
int32_t mtx_row_of_org(mtx_matrix_t mtx, int32_t org) {
  return mtx_master(mtx)->perm_row.org_to_cur[org];
}
int32_t mtx_col_of_org(mtx_matrix_t mtx, int32_t org) {
  return mtx_master(mtx)->perm_col.org_to_cur[org];
}

int mtx_row_parity(mtx_matrix_t mtx) { return mtx_master(mtx)->perm_row.parity; }
int mtx_col_parity(mtx_matrix_t mtx) { return mtx_master(mtx)->perm_col.parity; }

void mtx_swap_rows(mtx_matrix_t mtx, int32_t a, int32_t b) {
  swap_perm(&mtx_master(mtx)->perm_row, a, b);
}

void mtx_swap_cols(mtx_matrix_t mtx, int32_t a, int32_t b) {
  swap_perm(&mtx_master(mtx)->perm_col, a, b);
}

void mtx_move_diagonal(mtx_matrix_t mtx, int32_t from, int32_t to) {
  mtx_matrix_t master = mtx_master(mtx);
  for (struct mtx_perm *perm : {&master->perm_row, &master->perm_col}) {
    int32_t moving = perm->cur_to_org[from];
    if (from < to) {
      for (int32_t k = from; k < to; ++k) {
        perm->cur_to_org[k] = perm->cur_to_org[k + 1];
        perm->org_to_cur[perm->cur_to_org[k]] = k;
      }
    } else {
      for (int32_t k = from; k > to; --k) {
        perm->cur_to_org[k] = perm->cur_to_org[k - 1];
        perm->org_to_cur[perm->cur_to_org[k]] = k;
      }
    }
    perm->cur_to_org[to] = moving;
    perm->org_to_cur[moving] = to;
    if ((from - to) % 2 != 0) perm->parity = static_cast<char>(!perm->parity);
  }
}

void mtx_output_assign(mtx_matrix_t mtx, int32_t row_limit, int32_t col_limit) {
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t n = master->order;
  size_t slots = static_cast<size_t>(std::max(n, 1));
  int32_t *visit = static_cast<int32_t *>(calloc(slots, sizeof(int32_t)));
  frame *stack = static_cast<frame *>(malloc(slots * sizeof(frame)));
  mtx_region_t *block = static_cast<mtx_region_t *>(malloc(sizeof(mtx_region_t)));
  if (visit == nullptr || stack == nullptr || block == nullptr) {
    free(visit);
    free(stack);
    free(block);
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_output_assign\n");
    Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
    return;
  }
  /* 2. rows 0..i-1 are assigned; rows m..n-1 have no path */
  int32_t stamp = 1;
  int32_t m = n;
  int32_t i = 0;
  while (i < m) {
    const int32_t *row_org = master->perm_row.cur_to_org;
    const int32_t *col_org = master->perm_col.cur_to_org;
    if (mtx_find_element(master, row_org[i], col_org[i]) != nullptr ||
        assign_path(master, i, n, stamp, visit, stack) >= 0) {
      ++i;
    } else {
      swap_perm(&master->perm_row, i, m - 1);
      --m;
    }
    ++stamp;
  }
  /* 4. rank and the one block */
  master->data->rank = m;
  free(master->data->block.block);
  if (m > 0) {
    mtx_make_region(block, 0, m - 1, 0, m - 1);
    master->data->block.block = block;
    master->data->block.nblocks = 1;
  } else {
    free(block);
    master->data->block.block = nullptr;
    master->data->block.nblocks = 0;
  }
  /* 5, 6. rows and columns behind the assigned part */
  place_unassigned(master, m, row_limit, true);
  place_unassigned(master, m, col_limit, false);
  free(visit);
  free(stack);
}

bool mtx_output_assigned(mtx_matrix_t mtx) {
  if (!check_matrix(mtx, kTag, __LINE__)) return false;
  return mtx_master(mtx)->data->rank >= 0;
}

int32_t mtx_assigned_rank(mtx_matrix_t mtx) {
  if (!check_matrix(mtx, kTag, __LINE__)) return -1;
  return mtx_master(mtx)->data->rank;
}

int32_t mtx_full_diagonal(mtx_matrix_t mtx, const mtx_range_t *range, bool noisy) {
  if (mtx == nullptr || range == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_full_diagonal sent NULL.\n");
    return -1;
  }
  if (mtx->integrity == MTX_LIVE && mtx_master(mtx)->integrity == MTX_LIVE &&
      mtx_master(mtx)->data->rank >= 0 && range->high < mtx_master(mtx)->data->rank)
    return 0;
  if (!check_matrix(mtx, kTag, __LINE__)) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_full_diagonal sent bad mtx.\n");
    return -1;
  }
  if (range->low < 0 || range->high >= mtx->order) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_full_diagonal sent bad rng.\n");
    return -1;
  }
  mtx_matrix_t master = mtx_master(mtx);
  int32_t holes = 0;
  for (int32_t k = range->low; k <= range->high; ++k) {
    if (mtx_find_element(mtx, master->perm_row.cur_to_org[k],
                         master->perm_col.cur_to_org[k]) == nullptr) {
      ++holes;
      if (noisy)
        Tlm_FPrintf(g_error_stream, "mtx: mtx_full_diagonal found hole at %d.\n", k);
    }
  }
  return holes;
}

mtx_block_t *mtx_block_partition(mtx_matrix_t mtx, const mtx_region_t *region) {
  if (!check_matrix(mtx, kTag, __LINE__)) return nullptr;
  mtx_matrix_t master = mtx_master(mtx);
  mtx_region_t whole;
  if (region == mtx_ENTIRE_MATRIX)
    region = mtx_make_region(&whole, 0, master->order - 1, 0, master->order - 1);
  if (region->row.high >= master->order ||
      (region->row.low < 0 && region->row.low <= region->row.high)) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_block_partition\n");
    Tlm_FPrintf(g_error_stream, "        Region outside the matrix.\n");
    return nullptr;
  }
  if (master->data->rank < 0 && mtx_full_diagonal(mtx, &region->row, true) != 0) {
    Tlm_FPrintf(g_error_stream, "WARNING:  (mtx) mtx_block_partition\n");
    Tlm_FPrintf(g_error_stream, "          Assignment bad. partitioning may be bad..\n");
  }
  mtx_region_t *regions;
  int32_t nblocks;
  if (!partition_blocks(master, region->row.high + 1, &region->row, false, &regions,
                        &nblocks) ||
      nblocks == 0)
    return nullptr;
  mtx_block_t *bl = static_cast<mtx_block_t *>(malloc(sizeof(mtx_block_t)));
  if (bl == nullptr) {
    free(regions);
    return nullptr;
  }
  bl->nblocks = nblocks;
  bl->block = regions;
  return bl;
}

void mtx_partition(mtx_matrix_t mtx) { store_partition(mtx, false, "mtx_partition"); }

void mtx_ut_partition(mtx_matrix_t mtx) {
  store_partition(mtx, true, "mtx_ut_partition");
}

int32_t mtx_number_of_blocks(mtx_matrix_t mtx) {
  if (!mtx_output_assigned(mtx)) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_number_of_blocks\n");
    Tlm_FPrintf(g_error_stream, "        Matrix not output assigned.\n");
    if (mtx == nullptr || mtx->integrity != MTX_LIVE) return -1;
  }
  return mtx_master(mtx)->data->block.nblocks;
}

int32_t mtx_get_block(mtx_matrix_t mtx, int32_t index, mtx_region_t *region) {
  if (mtx_output_assigned(mtx)) {
    const mtx_block_t *bl = &mtx_master(mtx)->data->block;
    if (index >= 0 && index < bl->nblocks) {
      *region = bl->block[index];
      return 0;
    }
  }
  int32_t order = (mtx != nullptr && mtx->integrity == MTX_LIVE) ? mtx->order : 0;
  mtx_make_region(region, 0, order - 1, 0, order - 1);
  return -1;
}

int32_t mtx_block_containing_row(mtx_matrix_t mtx, int32_t row, mtx_region_t *region) {
  return block_containing(mtx, row, region, false);
}

int32_t mtx_block_containing_col(mtx_matrix_t mtx, int32_t col, mtx_region_t *region) {
  return block_containing(mtx, col, region, true);
}
