/* The record and the one body of code shared by the two element stores,
 * pool_store_t (utilities/pool.h) and mem_store_t (utilities/mem.h). They
 * differ only in their message texts, the least growth of the bar-pointer
 * array and the stream their diagnostics go to, which a store kind holds.
 * Callers use pool.h or mem.h; only pool.cc and mem.cc call estore_. */
#ifndef TLM_UTILITIES_ELEMENT_STORE_H
#define TLM_UTILITIES_ELEMENT_STORE_H

#include <cstdio>

/* Integrity word of a live store and of a destroyed one. */
constexpr int ESTORE_LIVE = 345676543;
constexpr int ESTORE_DESTROYED = 765434567;

struct element_store {
  int integrity;        /* ESTORE_LIVE, ESTORE_DESTROYED, else corrupted */
  int maxlen;           /* slots in pool */
  char **pool;          /* bars in 0..len-1; slots len..maxlen-1 are NULL */
  void *recycle;        /* first freed element, linked through first words */
  long active;          /* elements handed out over the store's life */
  long returned;        /* elements given back over the store's life */
  unsigned eltsize;     /* bytes per element: a multiple of 8, >= a pointer */
  unsigned eltsize_req; /* bytes per element as requested */
  unsigned barsize;     /* eltsize * wid, bytes per bar */
  int len;              /* bars allocated */
  int wid;              /* elements per bar, at least 5 */
  int expand;           /* least bars added by one expansion */
  int growpool;         /* least slots added when pool must grow */
  int curbar;           /* bar being carved */
  int curelt;           /* next uncarved element in that bar */
  int onlist;           /* elements on the recycle list */
  int total;            /* len * wid, elements the bars hold */
  int highwater;        /* elements carved since creation or the last clear */
  int inuse;            /* elements handed out and not given back */
  int freed_unordered;  /* elements given back since the recycle list was
                           last put in address order */
};

struct element_store_statistics {
  double mem_efficiency; /* inuse * eltsize_req / bytes held */
  double recycle_rate;   /* active / highwater, 0 while nothing was carved */
  int elt_total;         /* elements the bars hold */
  int elt_carved;        /* highwater */
  int elt_inuse;         /* elements in use */
  int elt_onlist;        /* elements on the recycle list */
  int elt_size;          /* eltsize, bytes */
  int bars;              /* bars allocated */
  int bar_width;         /* elements per bar */
};

/* The texts one kind of store prints, each whole (several lines where the
 * message has several). free_too_many and check_hole are followed by the
 * number and the end of their line: "(%d)\n" and "%d is NULL.\n". */
struct element_store_texts {
  const char *create_bad_input;
  const char *create_no_memory;
  const char *get_null_store;
  const char *get_no_memory;
  const char *expand_bad_store;
  const char *expand_premature;
  const char *expand_no_realloc;
  const char *expand_no_memory;
  const char *expand_partial;
  const char *free_too_many;
  const char *clear_bad_store;
  const char *clear_imbalance;
  const char *destroy_bad_store;
  const char *check_null;
  const char *check_destroyed;
  const char *check_corrupted;
  const char *check_no_recycle;
  const char *check_memory;
  const char *check_elements;
  const char *check_hole;
  const char *stats_null_record;
  const char *stats_bad_store;
  const char *print_null;
  const char *print_bad_store;
  const char *print_header;
};

/* What tells one kind of store from the other. */
struct element_store_kind {
  element_store_texts texts;
  int min_growpool;       /* least growth of the bar-pointer array */
  FILE *(*diagnostics)(); /* stream of the kind's messages */
};

/* The operations of pool.h / mem.h, with the same contracts, for the given
 * kind. estore_create returns a record of sizeof(element_store) bytes that
 * the wrapper hands out as its own record type. */
element_store *estore_create(const element_store_kind &kind, int length, int width,
                             unsigned eltsize, int deltalen, int deltapool);
void *estore_get_element(const element_store_kind &kind, element_store *store);
void estore_free_element(const element_store_kind &kind, element_store *store,
                         void *element);
void estore_clear(const element_store_kind &kind, element_store *store);
void estore_destroy(const element_store_kind &kind, element_store *store);
void estore_print(const element_store_kind &kind, FILE *stream, element_store *store,
                  unsigned verbosity);
void estore_get_stats(const element_store_kind &kind, element_store_statistics *stats,
                      element_store *store);
unsigned long estore_sizeof(const element_store_kind &kind, element_store *store);
int estore_check(const element_store_kind &kind, element_store *store);

#endif
