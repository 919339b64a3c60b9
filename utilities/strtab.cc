/* String table: buckets of singly linked entries, hashed with hashpjw, with a
 * one-entry cache of the last entry found. */
#include "utilities/strtab.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "utilities/hashpjw.h"
#include "utilities/print.h"

namespace {

/* Allocations of the table are assumed to succeed; running out of memory
 * ends the program with a message rather than a stray NULL. */
void *checked_malloc(size_t bytes, const char *function) {
  void *p = malloc(bytes);
  if (p == nullptr) Tlm_Panic(2, function, "Out of memory (%zu bytes).\n", bytes);
  return p;
}

strtab_entry **bucket_of(strtab_t table, const char *key) {
  return &table->buckets[hashpjw(key, table->size)];
}

/* Address of the link in the chain from head that points at the entry with
 * key, or at the NULL that ends the chain when there is none. */
strtab_entry **find_link(strtab_entry **head, const char *key) {
  strtab_entry **link = head;
  while (*link != nullptr && strcmp((*link)->key, key) != 0) link = &(*link)->next;
  return link;
}

}  // namespace

strtab_t strtab_create(unsigned long buckets) {
  if (buckets == 0) buckets = 1;
  strtab_t table = static_cast<strtab_t>(checked_malloc(sizeof *table, "strtab_create"));
  table->size = buckets;
  table->count = 0;
  table->buckets = static_cast<strtab_entry **>(calloc(buckets, sizeof(strtab_entry *)));
  if (table->buckets == nullptr) Tlm_Panic(2, "strtab_create", "Out of memory.\n");
  table->last_found = nullptr;
  return table;
}

void strtab_add(strtab_t table, void *data, const char *key) {
  assert(table != nullptr && key != nullptr);
  strtab_entry **head = bucket_of(table, key);
  if (*find_link(head, key) != nullptr) return; /* the first data under a key stays */
  size_t length = strlen(key);
  strtab_entry *entry =
      static_cast<strtab_entry *>(checked_malloc(sizeof *entry, "strtab_add"));
  entry->key = static_cast<char *>(checked_malloc(length + 1, "strtab_add"));
  memcpy(entry->key, key, length + 1);
  entry->data = data;
  entry->next = *head;
  *head = entry;
  table->count++;
  table->last_found = entry;
}

void *strtab_lookup(strtab_t table, const char *key) {
  assert(table != nullptr && key != nullptr);
  strtab_entry *entry = *find_link(bucket_of(table, key), key);
  table->last_found = entry;
  return entry != nullptr ? entry->data : nullptr;
}

void *strtab_remove(strtab_t table, const char *key) {
  assert(table != nullptr && key != nullptr);
  strtab_entry **link = find_link(bucket_of(table, key), key);
  strtab_entry *entry = *link;
  if (entry == nullptr) return nullptr;
  *link = entry->next;
  if (table->last_found == entry) table->last_found = nullptr;
  void *data = entry->data;
  free(entry->key);
  free(entry);
  assert(table->count > 0);
  table->count--;
  return data;
}

void strtab_apply_all(strtab_t table, strtab_action_t action) {
  assert(table != nullptr && action != nullptr);
  for (unsigned long b = 0; b < table->size; ++b)
    for (strtab_entry *e = table->buckets[b]; e != nullptr; e = e->next) action(e->data);
}

void strtab_apply_all_with(strtab_t table, strtab_action_with_t action, void *user) {
  assert(table != nullptr && action != nullptr);
  for (unsigned long b = 0; b < table->size; ++b)
    for (strtab_entry *e = table->buckets[b]; e != nullptr; e = e->next)
      action(e->data, user);
}

void strtab_destroy(strtab_t table, int dispose) {
  if (table == nullptr) return;
  for (unsigned long b = 0; b < table->size; ++b) {
    strtab_entry *e = table->buckets[b];
    while (e != nullptr) {
      strtab_entry *next = e->next;
      if (dispose) free(e->data);
      free(e->key);
      free(e);
      e = next;
    }
  }
  free(table->buckets);
  free(table);
}
