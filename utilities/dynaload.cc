/* Shared-library loading over dlopen/dlsym/dlclose. The remembered
 * libraries form a singly linked list, newest first; the same path may be
 * remembered more than once and lookups find the newest. */
#include "utilities/dynaload.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utilities/print.h"

namespace {

struct DynEntry {
  char *path;     /* own copy of the path the library was loaded from */
  void *handle;   /* the loader's handle */
  DynEntry *next; /* the next older entry, or NULL */
};

DynEntry *g_dyn_list = nullptr; /* remembered libraries, newest first */

DynEntry *find_entry(const char *path) {
  for (DynEntry *e = g_dyn_list; e != nullptr; e = e->next)
    if (strcmp(e->path, path) == 0) return e;
  return nullptr;
}

/* A new unlinked entry holding a copy of path, or NULL when memory runs
 * out. */
DynEntry *new_entry(const char *path) {
  DynEntry *e = static_cast<DynEntry *>(malloc(sizeof *e));
  if (e == nullptr) return nullptr;
  size_t len = strlen(path);
  e->path = static_cast<char *>(malloc(len + 1));
  if (e->path == nullptr) {
    free(e);
    return nullptr;
  }
  memcpy(e->path, path, len + 1);
  e->handle = nullptr;
  e->next = nullptr;
  return e;
}

void free_entry(DynEntry *e) {
  free(e->path);
  free(e);
}

void remember(DynEntry *e) {
  e->next = g_dyn_list;
  g_dyn_list = e;
}

const char *text_or_null(const char *s) { return s != nullptr ? s : "(null)"; }

}  // namespace

int Tlm_DynamicLoad(const char *path, const char *initfn) {
  if (path == nullptr) {
    /* dlopen(NULL) would hand back the program itself */
    Tlm_FPrintf(stderr, "Tlm_DynamicLoad: LoadLibrary failed\n");
    return 1;
  }
  if (find_entry(path) != nullptr)
    Tlm_FPrintf(stderr, "Attempt to load already loaded %s\n", path);
  /* The entry comes first, so that running out of memory leaves nothing
   * loaded and no initialisation run. */
  DynEntry *entry = new_entry(path);
  if (entry == nullptr) {
    Tlm_FPrintf(stderr, "Tlm_DynamicLoad malloc fail (%s)\n", path);
    return 1;
  }
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    free_entry(entry);
    Tlm_FPrintf(stderr, "Tlm_DynamicLoad: LoadLibrary failed\n");
    return 1;
  }
  entry->handle = handle;
  if (initfn == nullptr) {
    remember(entry);
    return 0;
  }
  void *sym = dlsym(handle, initfn);
  if (sym == nullptr) {
    Tlm_FPrintf(stderr, "Tlm_DynamicLoad: Required function not found\n");
    dlclose(handle);
    free_entry(entry);
    return 1;
  }
  int (*init)(void) = reinterpret_cast<int (*)(void)>(sym);
  int result = init();
  if (result == 0)
    remember(entry);
  else
    free_entry(entry); /* the library stays loaded: its code may be in use */
  return result;
}

void *Tlm_DynamicSymbol(const char *path, const char *name) {
  if (path == nullptr || name == nullptr) {
    Tlm_FPrintf(stderr, "Unable to find needed library or function (%s) in (%s)\n",
                text_or_null(name), text_or_null(path));
    return nullptr;
  }
  DynEntry *e = find_entry(path);
  if (e == nullptr) {
    Tlm_FPrintf(stderr, "Unable to find needed library %s\n", path);
    return nullptr;
  }
  void *addr = dlsym(e->handle, name);
  if (addr == nullptr) {
    Tlm_FPrintf(stderr, "Unable to find needed symbol %s in %s\n", name, path);
    Tlm_FPrintf(stderr, "Error type %s\n", "unknown");
  }
  return addr;
}

int Tlm_DynamicUnLoad(const char *path) {
  DynEntry **link = &g_dyn_list;
  while (*link != nullptr && (path == nullptr || strcmp((*link)->path, path) != 0))
    link = &(*link)->next;
  if (path == nullptr || *link == nullptr) {
    Tlm_FPrintf(stderr, "Tlm_DynamicUnLoad: unable to remember %s\n", text_or_null(path));
    return -3;
  }
  DynEntry *e = *link;
  *link = e->next;
  Tlm_FPrintf(stderr, "Tlm_DynamicUnLoad: forgetting %s \n", path);
  void *handle = e->handle;
  free_entry(e);
  /* dlclose gives 0 on success; this function's callers expect nonzero */
  return dlclose(handle) == 0 ? 1 : 0;
}
