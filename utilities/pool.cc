/* Element pools: the texts and constants of pool_store_t around the shared
 * store body of utilities/element_store.cc. */
#include "utilities/pool.h"

#include "utilities/print.h"

// Hands out fixed-size elements through typed wrappers over the shared element store, and adds
// three helpers for a module that keeps one pool in a variable of its own. The wrappers pass kind
// along with their arguments, which selects the pool texts, growth minimum and message stream. The
// helpers are built on the wrappers and use a null pool pointer to mean that no pool exists: init
// requires it, destroy restores it and report tests it. The assertion keeps the derived records
// the same size as the base records that the shared body works on.
static_assert(sizeof(pool_store) == sizeof(element_store) &&
              sizeof(pool_statistics) == sizeof(element_store_statistics));

namespace {

// Reads g_error_stream at each call, so a stream assigned after kind was initialised is the one
// that gets the messages.
FILE *diagnostics() { return g_error_stream; }

// Being in an unnamed namespace, this kind can share its name with the constant of another store
// family without a clash at link time. The bar-pointer array grows by at least 256 slots here: a
// deltapool of 50 is raised to 256, while 400 stays 400.
const element_store_kind kind = {
    .texts =
        {
            .create_bad_input = "ERROR: (pool_create_store) : Bad input detected.\n",
            .create_no_memory = "ERROR: (pool_create_store) : Insufficient memory.\n",
            .get_null_store = "ERROR: (pool_get_element)  Called with NULL store.\n",
            .get_no_memory = "ERROR: (pool_get_element)  Insufficient memory.\n",
            .expand_bad_store = "ERROR: (pool) expand_store received bad\n"
                                "               pool_store_t. Expansion failed.\n",
            .expand_premature = "ERROR: (pool) expand_store called prematurely.\n"
                                "               Expansion will be reported as failed.\n",
            .expand_no_realloc = "ERROR: (pool) expand_store can't realloc pool.\n",
            .expand_no_memory = "ERROR: (pool) expand_store:  Insufficient memory.\n",
            .expand_partial = "WARNING: (pool) expand_store: Insufficient memory.\n"
                              "                            Doing partial expansion.\n",
            .free_too_many = "ERROR: (pool_free_element) More elements freed than\n"
                             "                           have been handed out. ",
            .clear_bad_store = "ERROR: (pool_clear_store)  Bad pool_store_t given.\n"
                               "                           Not cleared.\n",
            .clear_imbalance = "Warning: pool_clear_store: Element imbalance detected.\n",
            .destroy_bad_store = "ERROR: (pool_destroy_store)  Bad pool_store_t given.\n"
                                 "                             Not destroyed.\n",
            .check_null = "check_pool_store (pool): NULL pool_store_t!\n",
            .check_destroyed =
                "check_pool_store (pool): pool_store_t recently destroyed!\n",
            .check_corrupted = "check_pool_store (pool): pool_store_t corrupted!\n",
            .check_no_recycle = "ERROR: check_pool_store (pool): NULL recycle list!\n",
            .check_memory = "ERROR: check_pool_store (pool): Imbalanced memory.\n",
            .check_elements = "ERROR: check_pool_store (pool): Imbalanced elements.\n",
            .check_hole = "ERROR: check_pool_store (pool): Hole found in pool!\n"
                          "                                Bar ",
            .stats_null_record = "ERROR: (pool_get_stats)   Called with NULL struct\n"
                                 "                          pool_statistics.\n",
            .stats_bad_store = "ERROR: (pool_get_stats)   Bad pool_store_t given.\n"
                               "                          Returning 0s.\n",
            .print_null = "ERROR: (pool_print_store) Called with NULL\n"
                          "                          FILE or pool_store_t\n",
            .print_bad_store = "ERROR: (pool_print_store) Called with bad pool_store_t\n",
            .print_header = "pool_store_t statistics:\n",
        },
    .min_growpool = 256,
    .diagnostics = diagnostics,
};

}  // namespace

pool_store_t pool_create_store(int length, int width, unsigned eltsize, int deltalen,
                               int deltapool) {
  // The downcast relies on pool_store adding no members to element_store, and it passes a null
  // result through for the caller to test.
  return static_cast<pool_store_t>(
      estore_create(kind, length, width, eltsize, deltalen, deltapool));
}

void *pool_get_element(pool_store_t store) { return estore_get_element(kind, store); }

void pool_free_element(pool_store_t store, void *element) {
  estore_free_element(kind, store, element);
}

void pool_clear_store(pool_store_t store) { estore_clear(kind, store); }

void pool_destroy_store(pool_store_t store) { estore_destroy(kind, store); }

void pool_print_store(FILE *stream, pool_store_t store, unsigned verbosity) {
  estore_print(kind, stream, store, verbosity);
}

void pool_get_stats(struct pool_statistics *stats, pool_store_t store) {
  estore_get_stats(kind, stats, store);
}

unsigned long pool_sizeof_store(pool_store_t store) { return estore_sizeof(kind, store); }

int check_pool_store(pool_store_t store) { return estore_check(kind, store); }

// The variable behind store must hold null before the first call, since its value is the test for
// an existing pool. That test comes before the assignment, which would otherwise overwrite the one
// pointer to a live pool and lose its memory. Owner goes to Tlm_Panic twice: as an argument of its
// own and as the text for %s.
void pool_init_module_store(pool_store_t *store, const char *owner, int length, int width,
                            unsigned eltsize, int deltalen, int deltapool) {
  if (*store != nullptr) Tlm_Panic(2, owner, "ERROR: %s called twice.\n", owner);
  *store = pool_create_store(length, width, eltsize, deltalen, deltapool);
  if (*store == nullptr)
    Tlm_Panic(2, owner, "ERROR: %s unable to allocate pool.\n", owner);
}

// The early return keeps a null pool from reaching clear and destroy, which would each answer it
// with an error message. Clearing has to come first because it works on a live pool, and it also
// reports count imbalances. Setting the variable to null makes a second call harmless and lets
// pool_init_module_store run again.
void pool_destroy_module_store(pool_store_t *store) {
  if (*store == nullptr) return;
  pool_clear_store(*store);
  pool_destroy_store(*store);
  *store = nullptr;
}

// A missing pool is a normal state here, so it is handled before pool_print_store, which would
// report null as an error. The title is written without a newline, so the summary continues on its
// line.
void pool_report_module_store(pool_store_t store, const char *title) {
  if (store == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s is empty\n", title);
    return;
  }
  Tlm_FPrintf(g_error_stream, "%s ", title);
  pool_print_store(g_error_stream, store, 0);
}
