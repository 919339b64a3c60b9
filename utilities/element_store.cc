/* Element stores: elements carved from bars of equal elements, freed ones
 * kept on a recycle list threaded through their first words, with counters
 * for the checks and the statistics report. One body for both store kinds. */
#include "utilities/element_store.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "utilities/print.h"

namespace {

/* The link a recycled element carries in its first word. */
void *next_of(void *element) {
  void *next;
  memcpy(&next, element, sizeof next);
  return next;
}

void set_next(void *element, void *next) { memcpy(element, &next, sizeof next); }

unsigned long bytes_held(const element_store *s) {
  return sizeof(element_store) +
         static_cast<unsigned long>(s->barsize) * static_cast<unsigned long>(s->len) +
         static_cast<unsigned long>(s->maxlen) * sizeof(char *);
}

/* The checks of estore_check that read only the record: null, destroyed or
 * corrupted (2), lost recycle list, imbalanced memory or elements (1), with
 * their messages; 0 when all hold. Constant time. */
int check_record(const element_store_kind &kind, element_store *s) {
  const element_store_texts &t = kind.texts;
  FILE *err = kind.diagnostics();
  if (s == nullptr) {
    Tlm_FPrintf(err, "%s", t.check_null);
    return 2;
  }
  if (s->integrity != ESTORE_LIVE) {
    Tlm_FPrintf(err, "%s",
                s->integrity == ESTORE_DESTROYED ? t.check_destroyed : t.check_corrupted);
    return 2;
  }
  if (s->onlist > 0 && s->recycle == nullptr) {
    Tlm_FPrintf(err, "%s", t.check_no_recycle);
    return 1;
  }
  if (s->returned > s->active) {
    Tlm_FPrintf(err, "%s", t.check_memory);
    return 1;
  }
  if (s->onlist + s->inuse != s->highwater) {
    Tlm_FPrintf(err, "%s", t.check_elements);
    return 1;
  }
  return 0;
}

/* Adds at least n bars (at least expand). Returns 1 on success, a partial
 * expansion included, 0 on failure with the store as it was. */
int expand_store(const element_store_kind &kind, element_store *s, int n) {
  const element_store_texts &t = kind.texts;
  FILE *err = kind.diagnostics();
  /* Only the record is checked here: every bar below len was made by this
   * routine, which never leaves a hole, and walking the bars on every
   * expansion would make filling a large store quadratic in its bars. */
  if (check_record(kind, s) == 2) {
    Tlm_FPrintf(err, "%s", t.expand_bad_store);
    return 0;
  }
  if (s->inuse < s->total) {
    Tlm_FPrintf(err, "%s", t.expand_premature);
    return 0;
  }
  if (n < s->expand) n = s->expand;
  /* A store whose counts would overflow cannot be served more memory. */
  if (n > INT_MAX - s->len ||
      static_cast<long>(s->len + n) * s->wid > static_cast<long>(INT_MAX)) {
    Tlm_FPrintf(err, "%s", t.expand_no_memory);
    return 0;
  }
  const int newlen = s->len + n;
  if (newlen > s->maxlen) {
    const int grow = s->growpool > n ? s->growpool : n;
    if (grow > INT_MAX - s->maxlen) {
      Tlm_FPrintf(err, "%s", t.expand_no_realloc);
      return 0;
    }
    const int newmax = s->maxlen + grow;
    char **pool = static_cast<char **>(
        realloc(s->pool, static_cast<size_t>(newmax) * sizeof(char *)));
    if (pool == nullptr) {
      Tlm_FPrintf(err, "%s", t.expand_no_realloc);
      return 0;
    }
    for (int i = s->maxlen; i < newmax; ++i) pool[i] = nullptr;
    s->pool = pool;
    s->maxlen = newmax;
  }
  int made = s->len;
  for (; made < newlen; ++made) {
    s->pool[made] = static_cast<char *>(malloc(s->barsize));
    if (s->pool[made] == nullptr) break;
  }
  if (made == s->len) {
    Tlm_FPrintf(err, "%s", t.expand_no_memory);
    return 0;
  }
  if (made < newlen) Tlm_FPrintf(err, "%s", t.expand_partial);
  s->len = made;
  s->total = s->len * s->wid;
  return 1;
}

/* Stores with fewer carved elements keep their recycle list as it is. */
constexpr int kOrderAtLeast = 1024;

/* Every carved element is on the recycle list: relinks the list in the
 * order the elements were carved (bar by bar, in address order within a
 * bar), so that the next elements handed out lie side by side in memory,
 * not in the scattered order in which a large structure was freed. The
 * counts and the set of elements on the list stay as they are. */
void order_recycle_list(element_store *s) {
  assert(s->onlist == s->highwater && s->inuse == 0);
  void *head = nullptr;
  for (int bar = s->curbar; bar >= 0; --bar) {
    const int carved = bar == s->curbar ? s->curelt : s->wid;
    char *base = s->pool[bar];
    for (int e = carved - 1; e >= 0; --e) {
      void *element = base + static_cast<size_t>(e) * s->eltsize;
      set_next(element, head);
      head = element;
    }
  }
  s->recycle = head;
  s->freed_unordered = 0;
}

}  // namespace

element_store *estore_create(const element_store_kind &kind, int length, int width,
                             unsigned eltsize, int deltalen, int deltapool) {
  const element_store_texts &t = kind.texts;
  FILE *err = kind.diagnostics();
  if (length < 1 || width < 1 || deltalen < 1) {
    Tlm_FPrintf(err, "%s", t.create_bad_input);
    return nullptr;
  }
  if (length < 2) length = 2;
  if (width < 5) width = 5;
  /* Multiples of 8 keep the recycle link and every pointer or double field
   * of an element aligned. */
  unsigned long size = eltsize < sizeof(void *) ? sizeof(void *) : eltsize;
  size = (size + 7UL) & ~7UL;
  /* Sizes whose bar or element count cannot be represented are bad input. */
  if (size * static_cast<unsigned long>(width) > UINT_MAX ||
      static_cast<long>(length) * width > static_cast<long>(INT_MAX)) {
    Tlm_FPrintf(err, "%s", t.create_bad_input);
    return nullptr;
  }
  element_store *s = static_cast<element_store *>(calloc(1, sizeof(element_store)));
  if (s == nullptr) {
    Tlm_FPrintf(err, "%s", t.create_no_memory);
    return nullptr;
  }
  s->integrity = ESTORE_LIVE;
  s->len = s->maxlen = length;
  s->wid = width;
  s->expand = deltalen;
  s->eltsize = static_cast<unsigned>(size);
  s->eltsize_req = eltsize;
  s->barsize = static_cast<unsigned>(size) * static_cast<unsigned>(width);
  s->total = length * width;
  s->growpool = deltapool > kind.min_growpool ? deltapool : kind.min_growpool;
  s->pool = static_cast<char **>(calloc(static_cast<size_t>(length), sizeof(char *)));
  int made = 0;
  if (s->pool != nullptr) {
    for (; made < length; ++made) {
      s->pool[made] = static_cast<char *>(malloc(s->barsize));
      if (s->pool[made] == nullptr) break;
    }
  }
  if (made < length) {
    Tlm_FPrintf(err, "%s", t.create_no_memory);
    for (int i = 0; i < made; ++i) free(s->pool[i]);
    free(s->pool);
    s->integrity = ESTORE_DESTROYED;
    free(s);
    return nullptr;
  }
  return s;
}

void *estore_get_element(const element_store_kind &kind, element_store *s) {
  if (s == nullptr) {
    Tlm_FPrintf(kind.diagnostics(), "%s", kind.texts.get_null_store);
    return nullptr;
  }
  void *element;
  if (s->recycle != nullptr) {
    element = s->recycle;
    s->recycle = next_of(element);
    s->onlist--;
    /* The list runs through memory in the order elements were freed, so
     * the next element's link is rarely in cache: fetch it now, while the
     * caller fills this one, not when the next element is asked for. */
    if (s->recycle != nullptr) __builtin_prefetch(s->recycle, 1);
  } else {
    if (s->curelt == s->wid) {
      /* The next bar must exist before carving moves onto it, so that a
       * failed expansion leaves the store where it was. */
      if (s->curbar + 1 >= s->len && !expand_store(kind, s, 1)) {
        Tlm_FPrintf(kind.diagnostics(), "%s", kind.texts.get_no_memory);
        return nullptr;
      }
      s->curbar++;
      s->curelt = 0;
    }
    assert(s->curbar < s->len && s->pool[s->curbar] != nullptr);
    element = s->pool[s->curbar] + static_cast<size_t>(s->curelt) * s->eltsize;
    s->curelt++;
    s->highwater++;
  }
  s->inuse++;
  s->active++;
  return element;
}

void estore_free_element(const element_store_kind &kind, element_store *s,
                         void *element) {
  if (element == nullptr) return;
  assert(s != nullptr);
  set_next(element, s->recycle);
  s->recycle = element;
  s->onlist++;
  s->returned++;
  s->inuse--;
  if (s->inuse < 0)
    Tlm_FPrintf(kind.diagnostics(), "%s(%d)\n", kind.texts.free_too_many, -s->inuse);
  /* When the last element of a large store comes back (a library or a tree
   * destroyed), the list is put in address order once the elements freed
   * since the last ordering are at least half of those carved: the
   * relinking, one pass over the carved elements, is paid for by those
   * frees. */
  if (s->freed_unordered < INT_MAX) s->freed_unordered++;
  if (s->inuse == 0 && s->onlist == s->highwater && s->highwater >= kOrderAtLeast &&
      s->freed_unordered >= s->highwater / 2) {
    order_recycle_list(s);
  }
}

void estore_clear(const element_store_kind &kind, element_store *s) {
  if (estore_check(kind, s) == 2) {
    Tlm_FPrintf(kind.diagnostics(), "%s", kind.texts.clear_bad_store);
    return;
  }
  s->returned += s->inuse;
  if (s->active != s->returned || s->onlist + s->inuse != s->highwater ||
      static_cast<long>(s->curbar) * s->wid + s->curelt != s->highwater)
    Tlm_FPrintf(kind.diagnostics(), "%s", kind.texts.clear_imbalance);
  s->inuse = 0;
  s->highwater = 0;
  s->curbar = 0;
  s->curelt = 0;
  s->onlist = 0;
  s->recycle = nullptr;
  s->freed_unordered = 0;
}

void estore_destroy(const element_store_kind &kind, element_store *s) {
  if (s == nullptr || s->integrity != ESTORE_LIVE) {
    Tlm_FPrintf(kind.diagnostics(), "%s", kind.texts.destroy_bad_store);
    return;
  }
  for (int i = 0; i < s->len; ++i) free(s->pool[i]);
  free(s->pool);
  s->integrity = ESTORE_DESTROYED;
  free(s);
}

int estore_check(const element_store_kind &kind, element_store *s) {
  const int rating = check_record(kind, s);
  if (rating != 0) return rating;
  for (int i = 0; i < s->len; ++i) {
    if (s->pool[i] == nullptr) {
      Tlm_FPrintf(kind.diagnostics(), "%s%d is NULL.\n", kind.texts.check_hole, i);
      return 2;
    }
  }
  return 0;
}

void estore_get_stats(const element_store_kind &kind, element_store_statistics *stats,
                      element_store *s) {
  if (stats == nullptr) {
    Tlm_FPrintf(kind.diagnostics(), "%s", kind.texts.stats_null_record);
    return;
  }
  if (estore_check(kind, s) == 2) {
    *stats = element_store_statistics{};
    Tlm_FPrintf(kind.diagnostics(), "%s", kind.texts.stats_bad_store);
    return;
  }
  stats->mem_efficiency =
      static_cast<double>(s->inuse) * s->eltsize_req / static_cast<double>(bytes_held(s));
  stats->recycle_rate =
      s->highwater > 0 ? static_cast<double>(s->active) / s->highwater : 0.0;
  stats->elt_total = s->total;
  stats->elt_carved = s->highwater;
  stats->elt_inuse = s->inuse;
  stats->elt_onlist = s->onlist;
  stats->elt_size = static_cast<int>(s->eltsize);
  stats->bars = s->len;
  stats->bar_width = s->wid;
}

unsigned long estore_sizeof(const element_store_kind &kind, element_store *s) {
  if (estore_check(kind, s) == 2) return 0;
  return bytes_held(s);
}

void estore_print(const element_store_kind &kind, FILE *stream, element_store *s,
                  unsigned verbosity) {
  if (stream == nullptr || s == nullptr) {
    Tlm_FPrintf(kind.diagnostics(), "%s", kind.texts.print_null);
    return;
  }
  if (estore_check(kind, s) == 2) {
    Tlm_FPrintf(kind.diagnostics(), "%s", kind.texts.print_bad_store);
    return;
  }
  const unsigned long bytes = bytes_held(s);
  Tlm_FPrintf(stream, "%s", kind.texts.print_header);
  if (verbosity != 0) {
    Tlm_FPrintf(stream, "INTERNAL (integrity OK if = %d):\n", ESTORE_LIVE);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "integrity", s->integrity);
    Tlm_FPrintf(stream, "%-30s %-20ld\n", "active", s->active);
    Tlm_FPrintf(stream, "%-30s %-20ld\n", "returned", s->returned);
    Tlm_FPrintf(stream, "%-30s %-20u\n", "eltsize", s->eltsize);
    Tlm_FPrintf(stream, "%-30s %-20u\n", "barsize", s->barsize);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "pool length", s->len);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "pool maxlength", s->maxlen);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "bar width", s->wid);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "pool extension", s->growpool);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "pool fill rate", s->expand);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "current bar", s->curbar);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "current elt", s->curelt);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "total elts", s->total);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "highwater", s->highwater);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "elt on list", s->onlist);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "elt in use", s->inuse);
  }
  if (verbosity == 0 || verbosity >= 2) {
    const double req = s->eltsize_req;
    Tlm_FPrintf(stream, "SUMMARY:\n");
    Tlm_FPrintf(stream, "%-30s %-20d\n", "Pointers in pool", s->maxlen);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "Pointers allocated", s->len);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "Elements in pool", s->total);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "Elements in use", s->inuse);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "Elements waiting recycle", s->onlist);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "Elements unused", s->total - s->highwater);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "Working deltapool", s->growpool);
    Tlm_FPrintf(stream, "%-30s %-20d\n", "Working deltalen", s->expand);
    Tlm_FPrintf(stream, "%-30s %-20g\n", "Element efficiency", req / s->eltsize);
    Tlm_FPrintf(stream, "%-30s %-20g\n", "Memory efficiency (w/recycle)",
                s->highwater * req / static_cast<double>(bytes));
    Tlm_FPrintf(stream, "%-30s %-20g\n", "Memory efficiency (instant)",
                s->inuse * req / static_cast<double>(bytes));
    Tlm_FPrintf(stream, "%-30s %-20g\n", "Recycle rate",
                s->highwater > 0 ? static_cast<double>(s->active) / s->highwater : 0.0);
  }
  Tlm_FPrintf(stream, "%-30s %-20lu\n", "Total bytes in store", bytes);
}
