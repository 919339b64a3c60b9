/* Environment store: a list of entries sorted by name (strcmp order), each
 * with its own list of element texts. Texts are malloc'd so that a variable's
 * elements can be freed with gl_free_and_destroy. Lists are parsed straight
 * from the caller's text, with no length limit. */
#include "utilities/env.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "utilities/list.h"

namespace {

struct EnvEntry {
  char *name;         /* own copy of the variable's name, no white space */
  gl_list_t elements; /* element texts (malloc'd, owned), in order added */
};

gl_list_t g_env_store = nullptr; /* EnvEntry pointers sorted by name */

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char *copy_text(std::string_view s) {
  char *t = static_cast<char *>(malloc(s.size() + 1));
  if (t == nullptr) return nullptr;
  if (!s.empty()) memcpy(t, s.data(), s.size());
  t[s.size()] = '\0';
  return t;
}

/* The name with its outer white space dropped; false when nothing is left or
 * white space remains inside. */
bool clean_name(std::string_view raw, std::string_view *name) {
  size_t b = 0, e = raw.size();
  while (b < e && is_space(raw[b])) ++b;
  while (e > b && is_space(raw[e - 1])) --e;
  if (b == e) return false;
  for (size_t i = b; i < e; ++i)
    if (is_space(raw[i])) return false;
  *name = raw.substr(b, e - b);
  return true;
}

int cmp_entries(const void *a, const void *b) {
  return strcmp(static_cast<const EnvEntry *>(a)->name,
                static_cast<const EnvEntry *>(b)->name);
}

/* Compares an entry with a key that points to a std::string_view; the order
 * is strcmp's (both compare as unsigned char). */
int cmp_entry_key(const void *entry, const void *key) {
  std::string_view name(static_cast<const EnvEntry *>(entry)->name);
  int c = name.compare(*static_cast<const std::string_view *>(key));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

EnvEntry *find_entry(std::string_view name) {
  unsigned long pos = gl_search(g_env_store, &name, cmp_entry_key);
  return pos == 0 ? nullptr : static_cast<EnvEntry *>(gl_fetch(g_env_store, pos));
}

/* A new entry for name holding elements, inserted in sorted place; NULL when
 * memory runs out (elements are then not taken). */
EnvEntry *insert_entry(std::string_view name, gl_list_t elements) {
  EnvEntry *entry = static_cast<EnvEntry *>(malloc(sizeof *entry));
  char *copy = entry != nullptr ? copy_text(name) : nullptr;
  if (copy == nullptr) {
    free(entry);
    return nullptr;
  }
  entry->name = copy;
  entry->elements = elements;
  gl_insert_sorted(g_env_store, entry, cmp_entries);
  return entry;
}

/* Parses a list text into a new element list; NULL when the list begins with
 * ";" (an empty element) or memory runs out. */
gl_list_t parse_list(std::string_view v) {
  gl_list_t elements = gl_create(4);
  if (elements == nullptr) return nullptr;
  size_t i = 0;
  while (i < v.size() && is_space(v[i])) ++i;
  while (i < v.size()) {
    size_t start = i;
    while (i < v.size() && v[i] != TLM_ENV_SEPARATOR) ++i;
    size_t end = i;
    while (end > start && is_space(v[end - 1])) --end;
    char *element = end > start ? copy_text(v.substr(start, end - start)) : nullptr;
    if (element == nullptr) {
      gl_free_and_destroy(elements);
      return nullptr;
    }
    gl_append(elements, element);
    while (i < v.size() && (is_space(v[i]) || v[i] == TLM_ENV_SEPARATOR)) ++i;
  }
  return elements;
}

/* Replaces the value of name by the list text, or leaves it alone when the
 * text is refused. 0 or 1. */
int set_variable(std::string_view name, std::string_view list) {
  gl_list_t elements = parse_list(list);
  if (elements == nullptr) return 1;
  EnvEntry *entry = find_entry(name);
  if (entry != nullptr) {
    gl_free_and_destroy(entry->elements);
    entry->elements = elements;
    return 0;
  }
  if (insert_entry(name, elements) == nullptr) {
    gl_free_and_destroy(elements);
    return 1;
  }
  return 0;
}

void free_entry(void *p) {
  EnvEntry *entry = static_cast<EnvEntry *>(p);
  gl_free_and_destroy(entry->elements);
  free(entry->name);
  free(entry);
}

const char *element_text(const void *p) { return static_cast<const char *>(p); }
const char *entry_name(const void *p) { return static_cast<const EnvEntry *>(p)->name; }

/* One heap block: length+1 pointers (the last NULL) followed by copies of
 * the texts that text_of gives for the list's items, which the pointers point
 * to. NULL when memory runs out. */
char **pack_texts(gl_list_t list, const char *(*text_of)(const void *)) {
  const unsigned long n = gl_length(list);
  size_t bytes = (n + 1) * sizeof(char *);
  for (unsigned long k = 1; k <= n; ++k) bytes += strlen(text_of(gl_fetch(list, k))) + 1;
  char **block = static_cast<char **>(malloc(bytes));
  if (block == nullptr) return nullptr;
  char *text = reinterpret_cast<char *>(block + n + 1);
  for (unsigned long k = 1; k <= n; ++k) {
    const char *t = text_of(gl_fetch(list, k));
    size_t len = strlen(t) + 1;
    memcpy(text, t, len);
    block[k - 1] = text;
    text += len;
  }
  block[n] = nullptr;
  return block;
}

}  // namespace

int Tlm_InitEnvStore(int capacity) {
  if (g_env_store != nullptr) return 1;
  g_env_store = gl_create(capacity > 0 ? static_cast<unsigned long>(capacity) : 0);
  return g_env_store == nullptr ? 1 : 0;
}

void Tlm_DestroyEnvStore(void) {
  if (g_env_store == nullptr) return;
  gl_iterate(g_env_store, free_entry);
  gl_destroy(g_env_store);
  g_env_store = nullptr;
}

int Tlm_SetPathList(const char *name, const char *list) {
  if (g_env_store == nullptr || name == nullptr || list == nullptr || name[0] == '\0' ||
      list[0] == '\0')
    return 1;
  std::string_view clean;
  if (!clean_name(name, &clean)) return 1;
  return set_variable(clean, list);
}

int Tlm_PutEnv(const char *text) {
  if (g_env_store == nullptr || text == nullptr) return 1;
  const char *eq = strchr(text, '=');
  if (eq == nullptr) return 1;
  std::string_view clean;
  if (!clean_name(std::string_view(text, static_cast<size_t>(eq - text)), &clean))
    return 1;
  return set_variable(clean, eq + 1);
}

int Tlm_ImportEnvVar(const char *name) {
  if (name == nullptr) return 1;
  const char *value = getenv(name);
  if (value == nullptr || value[0] == '\0') return 1;
  return Tlm_SetPathList(name, value);
}

int Tlm_AppendPath(const char *name, const char *element) {
  if (g_env_store == nullptr || name == nullptr || element == nullptr ||
      name[0] == '\0' || element[0] == '\0')
    return 1;
  std::string_view clean;
  if (!clean_name(name, &clean)) return 1;
  char *copy = copy_text(element);
  if (copy == nullptr) return 1;
  EnvEntry *entry = find_entry(clean);
  if (entry == nullptr) {
    gl_list_t elements = gl_create(4);
    if (elements == nullptr || (entry = insert_entry(clean, elements)) == nullptr) {
      gl_destroy(elements);
      free(copy);
      return 1;
    }
  }
  gl_append(entry->elements, copy);
  return 0;
}

char **Tlm_GetPathElements(const char *name, int *count) {
  auto set_count = [count](int c) {
    if (count != nullptr) *count = c;
  };
  if (g_env_store == nullptr || name == nullptr) {
    set_count(-1);
    return nullptr;
  }
  EnvEntry *entry = name[0] != '\0' ? find_entry(name) : nullptr;
  if (entry == nullptr) {
    set_count(0);
    return nullptr;
  }
  char **block = pack_texts(entry->elements, element_text);
  set_count(block == nullptr ? -1 : static_cast<int>(gl_length(entry->elements)));
  return block;
}

char *Tlm_GetEnv(const char *name) {
  if (g_env_store == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  EnvEntry *entry = find_entry(name);
  if (entry == nullptr) return nullptr;
  const unsigned long n = gl_length(entry->elements);
  size_t bytes = 1;
  for (unsigned long k = 1; k <= n; ++k)
    bytes += strlen(static_cast<const char *>(gl_fetch(entry->elements, k))) + 1;
  char *text = static_cast<char *>(malloc(bytes));
  if (text == nullptr) return nullptr;
  char *at = text;
  for (unsigned long k = 1; k <= n; ++k) {
    if (k > 1) *at++ = TLM_ENV_SEPARATOR;
    const char *element = static_cast<const char *>(gl_fetch(entry->elements, k));
    size_t len = strlen(element);
    memcpy(at, element, len);
    at += len;
  }
  *at = '\0';
  return text;
}

char **Tlm_GetEnvNames(int *count) {
  if (g_env_store == nullptr) {
    if (count != nullptr) *count = -1;
    return nullptr;
  }
  char **block = pack_texts(g_env_store, entry_name);
  if (count != nullptr)
    *count = block == nullptr ? -1 : static_cast<int>(gl_length(g_env_store));
  return block;
}
