/* Element stores of the sparse matrices: the texts and constants of
 * mem_store_t around the shared store body of utilities/element_store.cc. */
#include "utilities/mem.h"

#include "utilities/print.h"

// Gives sparse-matrix code its own typed front to the shared element store. Each function adds one
// constant, kind, to its arguments and hands the work to the matching estore_ routine, so
// allocation, recycling and checking happen there, and kind supplies the messages, the growth
// minimum and the message stream. State lives in the store record that the caller holds from
// create to destroy; this code keeps no variable of its own. The assertion stops the build if a
// field is added to either derived record, because the shared body knows just the base fields.
static_assert(sizeof(mem_store) == sizeof(element_store) &&
              sizeof(mem_statistics) == sizeof(element_store_statistics));

namespace {

// A function and not a stored stream, so stderr is looked up when a message is due and not while
// kind is being initialised.
FILE *diagnostics() { return stderr; }

// Designated initialisers must follow the declaration order of the members, and a text left out
// would silently become a null pointer or empty value. free_too_many and check_hole end in a space
// without a newline, which leaves the line open for further output. min_growpool is the floor for
// growing the bar-pointer array: a deltapool of 100 gives 1024 slots, one of 3000 gives 3000.
const element_store_kind kind = {
    .texts =
        {
            .create_bad_input = "ERROR: (mem_create_store) : Bad input detected.\n",
            .create_no_memory = "ERROR: (mem_create_store) : Insufficient memory.\n",
            .get_null_store = "ERROR: (mem_get_element)  Called with NULL store.\n",
            .get_no_memory = "ERROR: (mem_get_element)  Insufficient memory.\n",
            .expand_bad_store = "ERROR: (mem) expand_store received bad\n"
                                "               mem_store_t. Expansion failed.\n",
            .expand_premature = "ERROR: (mem) expand_store called prematurely.\n"
                                "               Expansion will be reported as failed.\n",
            .expand_no_realloc = "ERROR: (mem) expand_store can't realloc pool.\n",
            .expand_no_memory = "ERROR: (mem) expand_store:  Insufficient memory.\n",
            .expand_partial = "WARNING: (mem) expand_store: Insufficient memory.\n"
                              "                             Doing partial expansion.\n",
            .free_too_many = "ERROR: (mem_free_element) More elements freed than\n"
                             "                          have been handed out. ",
            .clear_bad_store = "ERROR: (mem_clear_store)  Bad mem_store_t given.\n"
                               "                          Not cleared.\n",
            .clear_imbalance = "Warning: mem_clear_store: Element imbalance detected.\n",
            .destroy_bad_store = "ERROR: (mem_destroy_store)  Bad mem_store_t given.\n"
                                 "                            Not destroyed.\n",
            .check_null = "check_mem_store (mem): NULL mem_store_t!\n",
            .check_destroyed = "check_mem_store (mem): mem_store_t recently destroyed!\n",
            .check_corrupted = "check_mem_store (mem): mem_store_t corrupted!\n",
            .check_no_recycle = "ERROR: check_mem_store (mem): NULL recycle list!\n",
            .check_memory = "ERROR: check_mem_store (mem): Imbalanced memory.\n",
            .check_elements = "ERROR: check_mem_store (mem): Imbalanced elements.\n",
            .check_hole = "ERROR: check_mem_store (mem): Hole found in pool!\n"
                          "                                Bar ",
            .stats_null_record = "ERROR: (mem_get_stats)   Called with NULL struct\n"
                                 "                         mem_statistics.\n",
            .stats_bad_store = "ERROR: (mem_get_stats)   Bad mem_store_t given.\n"
                               "                         Returning 0s.\n",
            .print_null = "ERROR: (mem_print_store) Called with NULL\n"
                          "                         FILE or mem_store_t\n",
            .print_bad_store = "ERROR: (mem_print_store) Called with bad mem_store_t\n",
            .print_header = "mem_store_t statistics:\n",
        },
    .min_growpool = 1024,
    .diagnostics = diagnostics,
};

}  // namespace

mem_store_t mem_create_store(int length, int width, unsigned eltsize, int deltalen,
                             int deltapool) {
  // The cast gives the record its mem_store type, which fits because mem_store adds no members; a
  // null result stays null. With length 1, width 3 and eltsize 12, the minimums make this 2 bars
  // of 5 elements of 16 bytes, so 80 bytes a bar.
  return static_cast<mem_store_t>(
      estore_create(kind, length, width, eltsize, deltalen, deltapool));
}

void *mem_get_element(mem_store_t store) { return estore_get_element(kind, store); }

void mem_free_element(mem_store_t store, void *element) {
  estore_free_element(kind, store, element);
}

void mem_clear_store(mem_store_t store) { estore_clear(kind, store); }

void mem_destroy_store(mem_store_t store) { estore_destroy(kind, store); }

void mem_print_store(FILE *stream, mem_store_t store, unsigned verbosity) {
  estore_print(kind, stream, store, verbosity);
}

void mem_get_stats(struct mem_statistics *stats, mem_store_t store) {
  estore_get_stats(kind, stats, store);
}

unsigned long mem_sizeof_store(mem_store_t store) { return estore_sizeof(kind, store); }

int check_mem_store(mem_store_t store) { return estore_check(kind, store); }
