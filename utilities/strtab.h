/* String table: a chained hash table keyed by NUL-terminated texts, mapping
 * each key to one caller's data pointer. The table owns its entries and its
 * own copies of the keys; the data stay the caller's unless the table is
 * destroyed with dispose. */
#ifndef TLM_UTILITIES_STRTAB_H
#define TLM_UTILITIES_STRTAB_H

struct strtab_entry {
  char *key;                 /* the table's own copy of the key text */
  void *data;                /* the caller's data, not owned */
  struct strtab_entry *next; /* next entry of the same bucket, or NULL */
};

struct strtab {
  unsigned long size;              /* number of buckets, fixed, at least 1 */
  unsigned long count;             /* number of entries */
  struct strtab_entry **buckets;   /* size chain heads, newest entry first */
  struct strtab_entry *last_found; /* entry of the last add or lookup, or NULL */
};
typedef struct strtab *strtab_t;

/* The actions that strtab_apply_all and strtab_apply_all_with call. */
typedef void (*strtab_action_t)(void *data);
typedef void (*strtab_action_with_t)(void *data, void *user);

/* Makes an empty table of the given number of buckets (0 is raised to 1).
 * The caller destroys it with strtab_destroy. */
strtab_t strtab_create(unsigned long buckets);

/* Stores data under a copy of key (not NULL). If an entry with an equal key
 * exists, nothing changes and data is not stored: a caller that must not lose
 * data checks with strtab_lookup first. A new entry goes to the front of its
 * bucket and becomes the last entry found. */
void strtab_add(strtab_t table, void *data, const char *key);

/* Returns the data stored under key, or NULL when there is none. The entry
 * found becomes the last entry found; a miss clears it. */
void *strtab_lookup(strtab_t table, const char *key);

/* Removes the entry stored under key and returns its data (still the
 * caller's), or NULL when there is none. The entry and its key copy are
 * freed. */
void *strtab_remove(strtab_t table, const char *key);

/* Calls action on the data of every entry: bucket 0 first, each bucket from
 * the front of its chain (newest first). The action must not add to or remove
 * from the table. */
void strtab_apply_all(strtab_t table, strtab_action_t action);

/* As strtab_apply_all, passing user as the action's second argument. */
void strtab_apply_all_with(strtab_t table, strtab_action_with_t action, void *user);

/* Frees every entry and key copy, the data too (with free) when dispose is
 * nonzero, then the table. NULL does nothing. */
void strtab_destroy(strtab_t table, int dispose);

#endif
