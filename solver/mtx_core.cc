/* Sparse matrix core: masters and slaves, order and capacity, element lookup,
 * insertion and removal, clearing, the iterators, sparse vectors and the
 * package's process-wide state (iterator cursors, add-series state, scratch
 * vectors), which lives here and nowhere else. */
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "utilities/print.h"

namespace {

// Passed with __LINE__ to check_matrix, so its messages name the operation in this file that was
// given the bad handle.
constexpr char kTag[] = "mtx_core.cc";

/* Process-wide state of the package, all zero at start. */
mtx_element_t *g_row_cursor = nullptr; /* element the row iterator returned last */
mtx_element_t *g_col_cursor = nullptr; /* element the column iterator returned last */
// The row starts at -1 and the matrix pointers at null, so the assertions in the two delete
// functions hold for a live matrix while nothing is grabbed.
struct mtx_add_series_state g_add_series = {nullptr, nullptr, -1, nullptr};
// In these four records the third value is the entry size in bytes, used for allocation and
// clearing. The last is the line of the current grab, 0 meaning free.
struct mtx_scratch_vector g_null_mark = {nullptr, 0, 1, 0};
struct mtx_scratch_vector g_null_sum = {nullptr, 0, sizeof(double), 0};
struct mtx_scratch_vector g_null_index = {nullptr, 0, sizeof(int32_t), 0};
struct mtx_scratch_vector g_null_row_vector = {nullptr, 0, sizeof(mtx_element_t *), 0};

/* A permutation array of n entries behind its leading -1 slot, the entries
 * 0..keep-1 copied from old and the identity from keep on; null when memory
 * runs out. */
int32_t *new_perm_array(int32_t n, const int32_t *old, int32_t keep) {
  // One slot more than n is allocated and the result points past it, so arr[-1] is -1 and mtx_NONE
  // translates without a test. With n 3, keep 2 and old {1, 0} the block holds {-1, 1, 0, 2} and
  // arr sees {1, 0, 2}. For n 0 there is still one slot, so null can only mean that memory ran
  // out.
  int32_t *base =
      static_cast<int32_t *>(malloc((static_cast<size_t>(n) + 1) * sizeof(int32_t)));
  if (base == nullptr) return nullptr;
  base[0] = -1;
  int32_t *arr = base + 1;
  if (keep > 0) memcpy(arr, old, static_cast<size_t>(keep) * sizeof(int32_t));
  for (int32_t k = keep; k < n; ++k) arr[k] = k;
  return arr;
}

void free_perm_array(int32_t *arr) {
  // The allocation starts one slot before the pointer kept in the matrix, so freeing arr itself
  // would be invalid.
  if (arr != nullptr) free(arr - 1);
}

void mark_and_free(mtx_matrix_t mtx) {
  mtx->integrity = MTX_DESTROYED;
  free(mtx);
}

/* Returns every element of a slave's own lists to the shared store. */
void free_own_elements(mtx_matrix_t mtx) {
  // Each element sits in exactly one row list and one column list, so walking the rows alone frees
  // it once. The walk covers the capacity, as the heads do, and not just the order.
  for (int32_t r = 0; r < mtx->capacity; ++r) {
    mtx_element_t *elt = mtx->hdr_row[r];
    while (elt != nullptr) {
      // The link is read first because the element belongs to the store again once it has been
      // freed.
      mtx_element_t *next = elt->next_in_row;
      mem_free_element(mtx->ms, elt);
      elt = next;
    }
    mtx->hdr_row[r] = nullptr;
  }
  // The column lists now lead to freed elements, so their heads are reset without being followed.
  for (int32_t c = 0; c < mtx->capacity; ++c) mtx->hdr_col[c] = nullptr;
  mtx->last_value = nullptr;
}

void destroy_slave(mtx_matrix_t master, mtx_matrix_t slave) {
  if (master->integrity != MTX_LIVE || slave->integrity != MTX_LIVE) {
    Tlm_FPrintf(g_error_stream,
                "destroy_slave(mtx) called with corrupt slave or master\n");
    return;
  }
  int32_t at = -1;
  // Both directions of the relation are tested: the slave must name this master and must also
  // stand in its list. Otherwise nothing is changed.
  if (master->master == nullptr && slave->master == master) {
    for (int32_t k = 0; k < master->nslaves; ++k) {
      if (master->slaves[k] == slave) {
        at = k;
        break;
      }
    }
  }
  if (at < 0) {
    Tlm_FPrintf(g_error_stream,
                "destroy_slave(mtx) called with mismatched slave/master pair\n");
    return;
  }
  // Closing the gap keeps the remaining slaves in order of creation. With slaves A, B, C and B
  // destroyed, the list becomes A, C.
  for (int32_t k = at + 1; k < master->nslaves; ++k)
    master->slaves[k - 1] = master->slaves[k];
  // The emptied array is set to null as well as freed, because mtx_create_slave passes it to
  // realloc, which then starts a new one.
  if (--master->nslaves == 0) {
    free(master->slaves);
    master->slaves = nullptr;
  }
  // Only the elements, the heads and the record are the slave's own. The permutation arrays, block
  // data and store belong to the master and must survive this call.
  free_own_elements(slave);
  free(slave->hdr_row);
  free(slave->hdr_col);
  mark_and_free(slave);
}

void destroy_master(mtx_matrix_t mtx) {
  for (int32_t k = 0; k < mtx->nslaves; ++k) {
    mtx_matrix_t slave = mtx->slaves[k];
    if (slave == nullptr || slave->integrity != MTX_LIVE) {
      Tlm_FPrintf(g_error_stream,
                  "mtx_destroy: Corrupt slave found while destroying master.\n");
      Tlm_FPrintf(g_error_stream, "             Slave %d being abandoned.\n", k);
      continue;
    }
    // No element is returned one by one here: the slaves' elements live in the master's store and
    // go with it below.
    free(slave->hdr_row);
    free(slave->hdr_col);
    mark_and_free(slave);
  }
  free(mtx->slaves);
  mem_destroy_store(mtx->ms);
  free(mtx->hdr_row);
  free(mtx->hdr_col);
  free_perm_array(mtx->perm_row.org_to_cur);
  free_perm_array(mtx->perm_row.cur_to_org);
  free_perm_array(mtx->perm_col.org_to_cur);
  free_perm_array(mtx->perm_col.cur_to_org);
  // The data pointer can be null when mtx_create calls this for a matrix whose allocations partly
  // failed.
  if (mtx->data != nullptr) free(mtx->data->block.block);
  free(mtx->data);
  mark_and_free(mtx);
}

/* Removes from mtx every element whose current row or column is at position
 * m or beyond (m below the order): the rows are unlinked with disclaiming,
 * then every column list is swept once and the remaining row lists once. */
void drop_beyond(mtx_matrix_t mtx, mtx_matrix_t master, int32_t m) {
  // Positions are walked up to the old order, so mtx_set_order must call this before it lowers
  // master->order.
  const int32_t *row_org = master->perm_row.cur_to_org;
  const int32_t *col_org = master->perm_col.cur_to_org;
  const int32_t order = master->order;
  // First pass: elements of the dropped rows are marked with row -1 and leave their row lists, but
  // stay in their column lists. Unlinking each from its column at once would need a search per
  // element.
  for (int32_t r = m; r < order; ++r) {
    for (mtx_element_t *elt = mtx->hdr_row[row_org[r]]; elt != nullptr;
         elt = elt->next_in_row)
      elt->row = elt->col = -1;
    mtx->hdr_row[row_org[r]] = nullptr;
  }
  for (int32_t c = 0; c < order; ++c) {
    // The link is the address of the pointer that leads to the element, so the head and an inner
    // element are removed the same way.
    mtx_element_t **link = &mtx->hdr_col[col_org[c]];
    while (*link != nullptr) {
      mtx_element_t *elt = *link;
      // This test comes before the column test because a marked element has already left its row
      // and can be freed here. Shrinking 3 to 2, the elements at (2,0) and (2,2) end here, while
      // the one at (0,2) is only unlinked and marked, then freed by the sweep of row 0.
      if (elt->row < 0) {
        *link = elt->next_in_col;
        mem_free_element(mtx->ms, elt);
      } else if (c >= m) {
        *link = elt->next_in_col;
        elt->row = elt->col = -1;
      } else {
        link = &elt->next_in_col;
      }
    }
  }
  for (int32_t r = 0; r < m; ++r) mtx_sweep_row(mtx, row_org[r]);
  mtx->last_value = nullptr;
}

/* Grows the heads of mtx to n entries (new ones null); false when memory
 * runs out (the arrays kept are still valid for the old capacity). */
bool grow_heads(mtx_matrix_t mtx, int32_t n) {
  // The old length is taken from mtx->capacity, so the caller may raise the capacity only after
  // this has succeeded.
  size_t old = static_cast<size_t>(mtx->capacity);
  size_t bytes = static_cast<size_t>(n) * sizeof(mtx_element_t *);
  mtx_element_t **rows = static_cast<mtx_element_t **>(realloc(mtx->hdr_row, bytes));
  if (rows == nullptr) return false;
  // The new pointer is stored at once because realloc may have moved the block. If the column
  // array then fails, the row array is merely longer than the capacity, and a later attempt clears
  // its tail again.
  mtx->hdr_row = rows;
  memset(rows + old, 0, (static_cast<size_t>(n) - old) * sizeof(mtx_element_t *));
  mtx_element_t **cols = static_cast<mtx_element_t **>(realloc(mtx->hdr_col, bytes));
  if (cols == nullptr) return false;
  mtx->hdr_col = cols;
  memset(cols + old, 0, (static_cast<size_t>(n) - old) * sizeof(mtx_element_t *));
  return true;
}

/* Grows the master and all its slaves to capacity m; false, with nothing
 * but spare head room changed, when memory runs out. */
bool grow_capacity(mtx_matrix_t master, int32_t m) {
  const int32_t cap = master->capacity;
  // All new arrays and heads are obtained before a permutation is replaced, so a failure leaves
  // the matrix usable at its old capacity. Copying cap entries, not just order entries, keeps the
  // permutation of positions beyond the current order.
  int32_t *arrs[4] = {
      new_perm_array(m, master->perm_row.org_to_cur, cap),
      new_perm_array(m, master->perm_row.cur_to_org, cap),
      new_perm_array(m, master->perm_col.org_to_cur, cap),
      new_perm_array(m, master->perm_col.cur_to_org, cap),
  };
  bool ok = arrs[0] && arrs[1] && arrs[2] && arrs[3] && grow_heads(master, m);
  for (int32_t k = 0; ok && k < master->nslaves; ++k)
    ok = grow_heads(master->slaves[k], m);
  if (!ok) {
    // Some of the four may be null at this point, which free_perm_array accepts.
    for (int32_t *a : arrs) free_perm_array(a);
    return false;
  }
  free_perm_array(master->perm_row.org_to_cur);
  free_perm_array(master->perm_row.cur_to_org);
  free_perm_array(master->perm_col.org_to_cur);
  free_perm_array(master->perm_col.cur_to_org);
  master->perm_row.org_to_cur = arrs[0];
  master->perm_row.cur_to_org = arrs[1];
  master->perm_col.org_to_cur = arrs[2];
  master->perm_col.cur_to_org = arrs[3];
  master->capacity = m;
  // Slaves hold copies of the array pointers, so each must be given the new ones; the old arrays
  // have just been freed.
  for (int32_t k = 0; k < master->nslaves; ++k) {
    mtx_matrix_t slave = master->slaves[k];
    slave->perm_row.org_to_cur = arrs[0];
    slave->perm_row.cur_to_org = arrs[1];
    slave->perm_col.org_to_cur = arrs[2];
    slave->perm_col.cur_to_org = arrs[3];
    slave->capacity = m;
  }
  return true;
}

/* Clears the current rows and columns of region from mtx: the rows' elements
 * inside the column range are unlinked with disclaiming, then the column
 * lists of the range are swept. */
void clear_region_elements(mtx_matrix_t mtx, const mtx_region_t *region) {
  // Permutations are read through the master, while the lists walked are those of mtx itself, so
  // clearing a slave's region leaves the elements of its master and of other slaves alone.
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t *row_org = master->perm_row.cur_to_org;
  const int32_t *col_org = master->perm_col.cur_to_org;
  const int32_t *col_cur = master->perm_col.org_to_cur;
  for (int32_t r = region->row.low; r <= region->row.high; ++r) {
    mtx_element_t **link = &mtx->hdr_row[row_org[r]];
    while (*link != nullptr) {
      mtx_element_t *elt = *link;
      // An element already disclaimed has left its column list, so this row list holds its last
      // link and it can be freed.
      if (elt->row < 0) {
        *link = elt->next_in_row;
        mem_free_element(mtx->ms, elt);
      } else if (mtx_in_range(&region->col, col_cur[elt->col])) {
        *link = elt->next_in_row;
        elt->row = elt->col = -1;
      } else {
        link = &elt->next_in_row;
      }
    }
  }
  // Each element marked above is still linked in its column. Its current column lies in this
  // range, so sweeping the range finds every one of them.
  for (int32_t c = region->col.low; c <= region->col.high; ++c)
    mtx_sweep_col(mtx, col_org[c]);
  // The remembered element may be among those freed, and mtx_set_value would otherwise read it.
  mtx->last_value = nullptr;
}

}  // namespace

/* ---- process-wide state ---- */

mtx_element_t **mtx_row_cursor(void) { return &g_row_cursor; }
mtx_element_t **mtx_col_cursor(void) { return &g_col_cursor; }
// The accessors return addresses, so other parts of the package work on the one shared state and
// can change it in place.
struct mtx_add_series_state *mtx_add_series_state(void) {
  return &g_add_series;
}
struct mtx_scratch_vector *mtx_null_mark(void) {
  return &g_null_mark;
}
struct mtx_scratch_vector *mtx_null_sum(void) {
  return &g_null_sum;
}
struct mtx_scratch_vector *mtx_null_index(void) {
  return &g_null_index;
}
struct mtx_scratch_vector *mtx_null_row_vector(void) {
  return &g_null_row_vector;
}

/* ---- integrity, creation and destruction ---- */

bool check_matrix(mtx_matrix_t mtx, const char *file, int line) {
  if (mtx == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) check_matrix\n");
    Tlm_FPrintf(g_error_stream, "        NULL matrix in %s line %d.\n", file, line);
    return false;
  }
  if (mtx->integrity != MTX_LIVE) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) check_matrix\n");
    if (mtx->integrity == MTX_DESTROYED)
      Tlm_FPrintf(g_error_stream, "        Matrix deceased found in %s line %d.\n", file,
                  line);
    else
      Tlm_FPrintf(g_error_stream, "        Matrix garbage found in %s line %d.\n", file,
                  line);
    return false;
  }
  // The handle's own mark is tested before its master pointer is followed. The recursion ends
  // after one step, because mtx_create_slave refuses a slave as master. The caller's file and line
  // are passed on, so a message about the master still names the original call.
  if (mtx->master != nullptr) return check_matrix(mtx->master, file, line);
  return true;
}

mtx_matrix_t mtx_create(void) {
  // Zeroed memory already gives order and capacity 0, null heads and no slaves. The null master
  // pointer is what makes the record a master throughout the package.
  mtx_matrix_t mtx = static_cast<mtx_matrix_t>(calloc(1, sizeof(struct mtx_header)));
  if (mtx == nullptr) return nullptr;
  mtx->ms = mem_create_store(MTX_STORE_BARS, MTX_STORE_WIDTH, sizeof(mtx_element_t),
                             MTX_STORE_GROW, MTX_STORE_POOL_GROW);
  // Even for order 0 the arrays exist with their leading -1, so mtx_NONE can be translated in an
  // empty matrix.
  mtx->perm_row.org_to_cur = new_perm_array(0, nullptr, 0);
  mtx->perm_row.cur_to_org = new_perm_array(0, nullptr, 0);
  mtx->perm_col.org_to_cur = new_perm_array(0, nullptr, 0);
  mtx->perm_col.cur_to_org = new_perm_array(0, nullptr, 0);
  mtx->data =
      static_cast<struct mtx_block_data *>(calloc(1, sizeof(struct mtx_block_data)));
  mtx->integrity = MTX_LIVE;
  if (mtx->ms == nullptr || mtx->perm_row.org_to_cur == nullptr ||
      mtx->perm_row.cur_to_org == nullptr || mtx->perm_col.org_to_cur == nullptr ||
      mtx->perm_col.cur_to_org == nullptr || mtx->data == nullptr) {
    destroy_master(mtx);
    return nullptr;
  }
  // Zero would read as assigned with rank 0 and partitioned into no blocks, so both are set to -1
  // to say that neither has happened.
  mtx->data->rank = -1;
  mtx->data->block.nblocks = -1;
  mtx->data->block.block = nullptr;
  return mtx;
}

mtx_matrix_t mtx_create_slave(mtx_matrix_t master) {
  if (!check_matrix(master, kTag, __LINE__)) return nullptr;
  // Slaves are never nested, which lets one step to mtx->master reach the permutations and the
  // store.
  if (master->master != nullptr) return nullptr;
  mtx_matrix_t slave = nullptr;
  mtx_matrix_t *slaves = nullptr;
  // With capacity 0 the slave stays null and control falls through to the failure branch below.
  if (master->capacity > 0)
    slave = static_cast<mtx_matrix_t>(calloc(1, sizeof(struct mtx_header)));
  if (slave != nullptr) {
    slave->hdr_row = static_cast<mtx_element_t **>(
        calloc(static_cast<size_t>(master->capacity), sizeof(mtx_element_t *)));
    slave->hdr_col = static_cast<mtx_element_t **>(
        calloc(static_cast<size_t>(master->capacity), sizeof(mtx_element_t *)));
    if (slave->hdr_row != nullptr && slave->hdr_col != nullptr)
      slaves = static_cast<mtx_matrix_t *>(
          realloc(master->slaves,
                  (static_cast<size_t>(master->nslaves) + 1) * sizeof(mtx_matrix_t)));
  }
  // The list pointer is still null if an earlier allocation failed or realloc did, so one test
  // covers every case. A failed realloc leaves the master's old list valid, and the master is
  // unchanged.
  if (slaves == nullptr) {
    if (slave != nullptr) {
      free(slave->hdr_row);
      free(slave->hdr_col);
      free(slave);
    }
    Tlm_FPrintf(g_error_stream, "mtx_create_slave: Insufficient memory.\n");
    return nullptr;
  }
  // The longer list is stored now because realloc may have released the old one.
  master->slaves = slaves;
  slaves[master->nslaves++] = slave;
  slave->integrity = MTX_LIVE;
  slave->order = master->order;
  slave->capacity = master->capacity;
  slave->nslaves = 0;
  slave->last_value = nullptr;
  slave->ms = master->ms;
  // The copied records hold pointers to the master's arrays, so exchanges of entries made there
  // are seen by the slave. Replacing the arrays themselves requires updating each slave, as
  // grow_capacity does.
  slave->perm_row = master->perm_row;
  slave->perm_col = master->perm_col;
  slave->data = master->data;
  slave->master = master;
  slave->slaves = nullptr;
  return slave;
}

void mtx_destroy(mtx_matrix_t mtx) {
  if (!check_matrix(mtx, kTag, __LINE__)) return;
  if (mtx->master != nullptr)
    destroy_slave(mtx->master, mtx);
  else
    destroy_master(mtx);
}

int32_t mtx_order(mtx_matrix_t mtx) {
  if (!check_matrix(mtx, kTag, __LINE__)) return -1;
  return mtx->order;
}

int32_t mtx_capacity(mtx_matrix_t mtx) {
  if (!check_matrix(mtx, kTag, __LINE__)) return -1;
  return mtx->capacity;
}

void mtx_set_order(mtx_matrix_t mtx, int32_t order) {
  if (!check_matrix(mtx, kTag, __LINE__)) return;
  mtx_matrix_t master = mtx_master(mtx);
  if (order < 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_set_order\n");
    Tlm_FPrintf(g_error_stream, "        Invalid order %d.\n", order);
    return;
  }
  // Capacity only grows. Going from 5 to 3 empties positions 3 and 4 but keeps capacity 5, so a
  // later order of 4 allocates nothing. On failure the order stays as it was.
  if (order > master->capacity && !grow_capacity(master, order)) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_set_order\n");
    Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
    return;
  }
  // The order is lowered only after the master and each slave have been emptied beyond it, since
  // drop_beyond needs the old value.
  if (order < master->order) {
    drop_beyond(master, master, order);
    for (int32_t k = 0; k < master->nslaves; ++k)
      drop_beyond(master->slaves[k], master, order);
  }
  master->order = order;
  for (int32_t k = 0; k < master->nslaves; ++k) master->slaves[k]->order = order;
}

void mtx_clear_region(mtx_matrix_t mtx, const mtx_region_t *region) {
  if (region == mtx_ENTIRE_MATRIX && mtx->master == nullptr) {
    // With capacity 0 the heads are null and there is nothing to clear.
    if (mtx->capacity == 0) return;
    size_t bytes = static_cast<size_t>(mtx->capacity) * sizeof(mtx_element_t *);
    // Clearing the store takes back the elements of the slaves too, so every head and remembered
    // element in the master and its slaves must be reset below, or they would lead into memory
    // that can be handed out again.
    mem_clear_store(mtx->ms);
    mtx->last_value = nullptr;
    memset(mtx->hdr_row, 0, bytes);
    memset(mtx->hdr_col, 0, bytes);
    for (int32_t k = 0; k < mtx->nslaves; ++k) {
      mtx_matrix_t slave = mtx->slaves[k];
      slave->last_value = nullptr;
      memset(slave->hdr_row, 0, bytes);
      memset(slave->hdr_col, 0, bytes);
    }
    return;
  }
  // Only a slave gets here. It shares its store with others, so its elements are removed
  // individually; order 0 gives the range 0..-1, which selects nothing.
  if (region == mtx_ENTIRE_MATRIX) {
    mtx_region_t whole;
    mtx_make_region(&whole, 0, mtx->order - 1, 0, mtx->order - 1);
    clear_region_elements(mtx, &whole);
    return;
  }
  clear_region_elements(mtx, region);
}

/* ---- elements ---- */

mtx_element_t *mtx_find_element(mtx_matrix_t mtx, int32_t org_row, int32_t org_col) {
  // Takes original numbers and searches the row list linearly, so the cost grows with the row's
  // length. Neither the remembered element nor the iterator cursors change.
  mtx_element_t *elt = mtx->hdr_row[org_row];
  while (elt != nullptr && elt->col != org_col) elt = elt->next_in_row;
  return elt;
}

mtx_element_t *mtx_create_element_value(mtx_matrix_t mtx, int32_t org_row,
                                        int32_t org_col, double value) {
  // The element is taken from the store before a list is touched, so a null result leaves the
  // matrix unchanged.
  mtx_element_t *elt = static_cast<mtx_element_t *>(mem_get_element(mtx->ms));
  if (elt == nullptr) return nullptr;
  elt->value = value;
  elt->row = org_row;
  elt->col = org_col;
  // Linking at the front of both lists needs no search and is why the iterators return the newest
  // element first: columns 4 and then 7 inserted in one row come back as 7, 4.
  elt->next_in_row = mtx->hdr_row[org_row];
  mtx->hdr_row[org_row] = elt;
  elt->next_in_col = mtx->hdr_col[org_col];
  mtx->hdr_col[org_col] = elt;
  return elt;
}

// The link must be the pointer that leads to the element in its row list, either the head or a
// predecessor's next_in_row. Afterwards it holds the following element, so a loop that deletes
// must not advance the link itself.
void mtx_delete_element_in_row(mtx_matrix_t mtx, mtx_element_t **link) {
  mtx_element_t *elt = *link;
  /* the add series keeps a map of its target row's elements */
  assert(g_add_series.mtx != mtx || elt->row != g_add_series.org_row);
  *link = elt->next_in_row;
  // The lists are singly linked, so the column is walked from its head to find the pointer to this
  // element; the cost grows with the column's length.
  mtx_element_t **clink = &mtx->hdr_col[elt->col];
  while (*clink != elt) {
    assert(*clink != nullptr);
    clink = &(*clink)->next_in_col;
  }
  *clink = elt->next_in_col;
  mem_free_element(mtx->ms, elt);
  mtx->last_value = nullptr;
}

void mtx_delete_element_in_col(mtx_matrix_t mtx, mtx_element_t **link) {
  mtx_element_t *elt = *link;
  assert(g_add_series.mtx != mtx || elt->row != g_add_series.org_row);
  *link = elt->next_in_col;
  // Here the column link is given and the row list has to be searched for the other one.
  mtx_element_t **rlink = &mtx->hdr_row[elt->row];
  while (*rlink != elt) {
    assert(*rlink != nullptr);
    rlink = &(*rlink)->next_in_row;
  }
  *rlink = elt->next_in_row;
  mem_free_element(mtx->ms, elt);
  mtx->last_value = nullptr;
}

// Frees the marked elements of one column. They must already be out of their row lists, because
// this removes their last link; that is why marking and unlinking in the rows comes first.
void mtx_sweep_col(mtx_matrix_t mtx, int32_t org_col) {
  mtx_element_t **link = &mtx->hdr_col[org_col];
  while (*link != nullptr) {
    mtx_element_t *elt = *link;
    if (elt->row < 0) {
      *link = elt->next_in_col;
      mem_free_element(mtx->ms, elt);
    } else {
      link = &elt->next_in_col;
    }
  }
  mtx->last_value = nullptr;
}

void mtx_sweep_row(mtx_matrix_t mtx, int32_t org_row) {
  mtx_element_t **link = &mtx->hdr_row[org_row];
  while (*link != nullptr) {
    mtx_element_t *elt = *link;
    if (elt->row < 0) {
      *link = elt->next_in_row;
      mem_free_element(mtx->ms, elt);
    } else {
      link = &elt->next_in_row;
    }
  }
  mtx->last_value = nullptr;
}

double mtx_value(mtx_matrix_t mtx, const mtx_coord_t *coord) {
  mtx_matrix_t master = mtx_master(mtx);
  int32_t r = master->perm_row.cur_to_org[coord->row];
  int32_t c = master->perm_col.cur_to_org[coord->col];
  // The result is stored even when it is null, so an element found by an earlier call is not kept.
  mtx->last_value = mtx_find_element(mtx, r, c);
  return mtx->last_value != nullptr ? mtx->last_value->value : 0.0;
}

void mtx_set_value(mtx_matrix_t mtx, const mtx_coord_t *coord, double value) {
  mtx_matrix_t master = mtx_master(mtx);
  int32_t r = master->perm_row.cur_to_org[coord->row];
  int32_t c = master->perm_col.cur_to_org[coord->col];
  // The remembered element saves a second search when a value is read and then written at the same
  // place. It is compared by original numbers, so after a swap the same current coordinate gives a
  // different r or c and leads to a fresh search.
  mtx_element_t *elt = mtx->last_value;
  if (elt == nullptr || elt->row != r || elt->col != c) elt = mtx_find_element(mtx, r, c);
  if (elt != nullptr)
    elt->value = value;
  else if (value != 0.0)
    elt = mtx_create_element_value(mtx, r, c, value);
  // This is null when 0.0 was given for an empty position, and the next call then searches.
  mtx->last_value = elt;
}

void mtx_insert_value(mtx_matrix_t mtx, const mtx_coord_t *coord, double value) {
  // A second element at an occupied position would be linked in front of the old one, and
  // mtx_find_element would return only the newer, while the iterators and sums would meet both.
  mtx_matrix_t master = mtx_master(mtx);
  mtx_create_element_value(mtx, master->perm_row.cur_to_org[coord->row],
                           master->perm_col.cur_to_org[coord->col], value);
}

void mtx_insert_org_value(mtx_matrix_t mtx, const mtx_coord_t *coord, double value) {
  mtx_create_element_value(mtx, coord->row, coord->col, value);
}

/* ---- iterators ---- */

double mtx_next_in_row(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range) {
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t *tocur = master->perm_col.org_to_cur;
  if (coord->col == mtx_NONE) {
    if (coord->row < 0 || coord->row >= mtx->order) return 0.0;
    g_row_cursor = mtx_next_row_elt(mtx->hdr_row[master->perm_row.cur_to_org[coord->row]],
                                    range, tocur);
  } else if (g_row_cursor != nullptr) {
    // Continues from the cursor's own link. The coordinate only signals that this is not a start,
    // so its column need not match the element returned last.
    g_row_cursor = mtx_next_row_elt(g_row_cursor->next_in_row, range, tocur);
  }
  // At the end the column is mtx_NONE, which is also the start marker, so one more call would
  // begin the row again. Loops must test the column after each call and not the value, since a
  // stored element may be 0.0.
  if (g_row_cursor == nullptr) {
    coord->col = mtx_NONE;
    return 0.0;
  }
  coord->col = tocur[g_row_cursor->col];
  return g_row_cursor->value;
}

double mtx_next_in_col(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range) {
  mtx_matrix_t master = mtx_master(mtx);
  // Row positions are translated here, as the range and the result are rows. The cursor is
  // separate from the row iterator's, so a column iteration may run inside a row iteration.
  const int32_t *tocur = master->perm_row.org_to_cur;
  if (coord->row == mtx_NONE) {
    if (coord->col < 0 || coord->col >= mtx->order) return 0.0;
    g_col_cursor = mtx_next_col_elt(mtx->hdr_col[master->perm_col.cur_to_org[coord->col]],
                                    range, tocur);
  } else if (g_col_cursor != nullptr) {
    g_col_cursor = mtx_next_col_elt(g_col_cursor->next_in_col, range, tocur);
  }
  if (g_col_cursor == nullptr) {
    coord->row = mtx_NONE;
    return 0.0;
  }
  coord->row = tocur[g_col_cursor->row];
  return g_col_cursor->value;
}

/* ---- small records and vectors ---- */

mtx_range_t *mtx_make_range(mtx_range_t *range, int32_t low, int32_t high) {
  range->low = low;
  range->high = high;
  return range;
}

mtx_region_t *mtx_make_region(mtx_region_t *region, int32_t row_low, int32_t row_high,
                              int32_t col_low, int32_t col_high) {
  mtx_make_range(&region->row, row_low, row_high);
  mtx_make_range(&region->col, col_low, col_high);
  return region;
}

void mtx_clear_int_vector(int32_t *vec, int32_t len) {
  if (vec != nullptr && len > 0)
    memset(vec, 0, static_cast<size_t>(len) * sizeof(int32_t));
}

void mtx_clear_real_vector(double *vec, int32_t len) {
  for (int32_t k = 0; vec != nullptr && k < len; ++k) vec[k] = 0.0;
}

mtx_sparse_t *mtx_create_sparse(int32_t cap) {
  mtx_sparse_t *sp = nullptr;
  // A negative capacity allocates nothing and is reported like a lack of memory.
  if (cap >= 0) sp = static_cast<mtx_sparse_t *>(malloc(sizeof(mtx_sparse_t)));
  if (sp == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: (mtx_create_sparse) Insufficient memory.\n");
    return nullptr;
  }
  // At least one entry is allocated because malloc(0) may return null, which would look like a
  // failure. The recorded capacity stays 0.
  size_t n = cap > 0 ? static_cast<size_t>(cap) : 1;
  sp->data = static_cast<double *>(malloc(n * sizeof(double)));
  if (sp->data == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: (mtx_create_sparse) Insufficient memory.\n");
    free(sp);
    return nullptr;
  }
  sp->idata = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
  if (sp->idata == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: (mtx_create_sparse) Insufficient memory.\n");
    free(sp->data);
    free(sp);
    return nullptr;
  }
  sp->cap = cap;
  sp->len = 0;
  return sp;
}

void mtx_destroy_sparse(mtx_sparse_t *sp) {
  if (sp == nullptr) return;
  free(sp->data);
  free(sp->idata);
  free(sp);
}

void mtx_destroy_block_list(mtx_block_t *bl) {
  if (bl == nullptr) return;
  free(bl->block);
  free(bl);
}

/* ---- dense element maps ---- */

void mtx_renull_using_row(mtx_matrix_t mtx, int32_t org_row, mtx_element_t **vec) {
  // Resets just the entries that this row's elements can have set, at their original columns, so
  // the cost follows the row and not the order. An element removed from the row after it was
  // mapped would leave its entry behind.
  for (mtx_element_t *elt = mtx->hdr_row[org_row]; elt != nullptr; elt = elt->next_in_row)
    vec[elt->col] = nullptr;
}

void mtx_renull_all(mtx_matrix_t mtx, mtx_element_t **vec) {
  for (int32_t k = 0; k < mtx->order; ++k) vec[k] = nullptr;
}

/* ---- scratch vectors ---- */

void *mtx_grab_scratch_vector(int32_t n, int line, const char *file,
                              struct mtx_scratch_vector *vec, const char *name) {
  // A nonzero line means that an earlier grab was not released. The call still goes on after the
  // warning, and the earlier holder then shares or loses the data.
  if (vec->inuse_line != 0) {
    Tlm_FPrintf(g_error_stream, "Warning: (%s) mtx_%s called while data in use\n", file,
                name);
    Tlm_FPrintf(g_error_stream, "         Last called line: %d, this call line %d\n",
                vec->inuse_line, line);
    // The earlier holder may have left values behind, so the whole capacity is cleared, not just n
    // entries: a vector of 10 doubles grabbed for 8 has all 80 bytes zeroed. One that is too small
    // is replaced by zeroed memory below.
    if (n > 0 && vec->capacity >= n)
      memset(vec->data, 0, static_cast<size_t>(vec->capacity) * vec->elt_size);
  }
  // A length of 0 or less is the request to free the vector, so the null result here is not an
  // error.
  if (n <= 0) {
    free(vec->data);
    vec->data = nullptr;
    vec->capacity = 0;
    vec->inuse_line = 0;
    return nullptr;
  }
  // The old contents are not wanted, so the vector is replaced by a zeroed one and not resized.
  // When the capacity suffices, the storage comes back as it was last left, so users must zero
  // what they wrote before releasing it.
  if (vec->capacity < n) {
    free(vec->data);
    vec->data = calloc(static_cast<size_t>(n), static_cast<size_t>(vec->elt_size));
    if (vec->data == nullptr) {
      vec->capacity = 0;
      vec->inuse_line = 0;
      Tlm_FPrintf(g_error_stream, "ERROR: memory allocation failed in mtx_%s.\n", name);
      return nullptr;
    }
    vec->capacity = n;
  }
  vec->inuse_line = line;
  return vec->data;
}

void mtx_release_scratch_vector(int line, const char *file,
                                struct mtx_scratch_vector *vec, const char *name) {
  // Release only drops the in-use mark: the storage is kept for the next grab and its contents are
  // not cleared.
  if (vec->inuse_line == 0)
    Tlm_FPrintf(g_error_stream,
                "Warning:  (%s) mtx_%s_release called (line %d) on vector not in use\n",
                file, name, line);
  vec->inuse_line = 0;
}

void mtx_release_scratch(void) {
  for (struct mtx_scratch_vector *vec : {&g_null_mark, &g_null_row_vector}) {
    // Resetting capacity and line with the pointer makes the next grab allocate afresh without an
    // in-use warning.
    free(vec->data);
    vec->data = nullptr;
    vec->capacity = 0;
    vec->inuse_line = 0;
  }
}
