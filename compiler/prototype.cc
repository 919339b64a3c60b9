/* The prototype library and the instance dump: two 1024-bucket tables
 * keyed by type-name Symbol (hashed by address), owning the instances they
 * hold. The dump keeps each bucket in name order. */
#include "compiler/prototype.h"

#include <cstdint>

#include "compiler/cmpfunc.h"
#include "utilities/list.h"
#include "utilities/print.h"
#include "utilities/ptrhash.h"

Symbol (*g_prototype_type_name_hook)(struct Instance *i) = nullptr;
void (*g_prototype_destroy_hook)(struct Instance *i) = nullptr;

namespace {

constexpr unsigned long TABLE_BUCKETS = 1024;

/* Bucket of a name: one of 1024 by the pointer-table rule. */
inline unsigned long Bucket(Symbol name) { return ptr_bucket_1024(name); }

inline void Destroy(Instance *i) {
  if (i != nullptr && g_prototype_destroy_hook != nullptr) g_prototype_destroy_hook(i);
}

/* The type name of i, or NULL after a message when it cannot be had. */
Symbol NameOf(Instance *i, const char *caller) {
  Symbol name =
      g_prototype_type_name_hook != nullptr ? g_prototype_type_name_hook(i) : nullptr;
  if (name == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s: instance without type name refused.\n", caller);
  }
  return name;
}

/* ---- Prototype library ---- */

struct ProtoEntry {
  ProtoEntry *next; /* next entry of the bucket */
  Symbol name;      /* type name */
  Instance *proto;  /* the prototype; owned */
};

ProtoEntry *g_protos[TABLE_BUCKETS] = {};
unsigned long g_proto_count = 0;

/* ---- Instance dump ---- */

struct DumpEntry {
  DumpEntry *next;     /* next entry of the bucket, names increasing */
  Symbol name;         /* type name */
  gl_list_t instances; /* dumped instances of the type; owned with them */
};

DumpEntry *g_dump[TABLE_BUCKETS] = {};
unsigned long g_dump_entries = 0;
unsigned long g_dump_instances = 0;

/* Destroys the instances of the entry and its list, and frees it. */
void FreeDumpEntry(DumpEntry *e) {
  for (unsigned long k = 1; k <= gl_length(e->instances); k++) {
    Destroy(static_cast<Instance *>(gl_fetch(e->instances, k)));
  }
  gl_destroy(e->instances);
  delete e;
}

/* The link that points at the dump entry of the name, or at the place
 * where it belongs (*link then NULL or an entry of a greater name). */
DumpEntry **DumpLink(Symbol name) {
  DumpEntry **link = &g_dump[Bucket(name)];
  while (*link != nullptr) {
    if ((*link)->name == name) break;
    if (CmpSymbols((*link)->name, name) > 0) break;
    link = &(*link)->next;
  }
  return link;
}

inline bool Found(DumpEntry *const *link, Symbol name) {
  return *link != nullptr &&
         ((*link)->name == name || CmpSymbols((*link)->name, name) == 0);
}

}  // namespace

void InitPrototypeLibrary(void) {
  for (unsigned long b = 0; b < TABLE_BUCKETS; b++) g_protos[b] = nullptr;
  g_proto_count = 0;
}

Instance *LookupPrototype(Symbol type) {
  for (ProtoEntry *e = g_protos[Bucket(type)]; e != nullptr; e = e->next) {
    if (e->name == type) return e->proto;
  }
  return nullptr;
}

void AddPrototype(Instance *i) {
  if (i == nullptr) return;
  Symbol name = NameOf(i, "AddPrototype");
  if (name == nullptr) return;
  unsigned long b = Bucket(name);
  for (ProtoEntry *e = g_protos[b]; e != nullptr; e = e->next) {
    if (e->name == name) {
      Tlm_FPrintf(g_error_stream, "Warning replacing prototype.\n");
      if (e->proto != i) Destroy(e->proto);
      e->proto = i;
      return;
    }
  }
  g_protos[b] = new ProtoEntry{g_protos[b], name, i};
  g_proto_count++;
}

void DeletePrototype(Symbol type) {
  for (ProtoEntry **link = &g_protos[Bucket(type)]; *link != nullptr;
       link = &(*link)->next) {
    ProtoEntry *e = *link;
    if (e->name == type) {
      *link = e->next;
      Destroy(e->proto);
      delete e;
      g_proto_count--;
      return;
    }
  }
}

void DestroyPrototypeLibrary(void) {
  for (unsigned long b = 0; b < TABLE_BUCKETS; b++) {
    ProtoEntry *e = g_protos[b];
    while (e != nullptr) {
      ProtoEntry *next = e->next;
      Destroy(e->proto);
      delete e;
      e = next;
    }
    g_protos[b] = nullptr;
  }
  g_proto_count = 0;
}

unsigned long PrototypeCount(void) { return g_proto_count; }

void InitInstanceDump(void) {
  for (unsigned long b = 0; b < TABLE_BUCKETS; b++) g_dump[b] = nullptr;
  g_dump_entries = 0;
  g_dump_instances = 0;
}

void DestroyInstanceDump(void) {
  if (g_dump_instances == 0 && g_dump_entries == 0) return;
  for (unsigned long b = 0; b < TABLE_BUCKETS; b++) {
    DumpEntry *e = g_dump[b];
    while (e != nullptr) {
      DumpEntry *next = e->next;
      FreeDumpEntry(e);
      e = next;
    }
    g_dump[b] = nullptr;
  }
  g_dump_entries = 0;
  g_dump_instances = 0;
}

void EmptyDumpOfType(Symbol type) {
  if (type == nullptr || type[0] == '\0') return;
  DumpEntry **link = DumpLink(type);
  if (!Found(link, type)) return;
  DumpEntry *e = *link;
  *link = e->next;
  g_dump_instances -= gl_length(e->instances);
  g_dump_entries--;
  FreeDumpEntry(e);
}

void AddInstanceToDump(Instance *i) {
  if (i == nullptr) return;
  Symbol name = NameOf(i, "AddInstanceToDump");
  if (name == nullptr) return;
  DumpEntry **link = DumpLink(name);
  if (Found(link, name)) {
    gl_append((*link)->instances, i);
  } else {
    DumpEntry *e = new DumpEntry{*link, name, gl_create(10)};
    gl_append(e->instances, i);
    *link = e;
    g_dump_entries++;
  }
  g_dump_instances++;
}

Instance *FindInstanceInDump(Symbol type) {
  if (type == nullptr || type[0] == '\0') return nullptr;
  DumpEntry **link = DumpLink(type);
  if (!Found(link, type)) return nullptr;
  DumpEntry *e = *link;
  unsigned long n = gl_length(e->instances);
  Instance *i = static_cast<Instance *>(gl_fetch(e->instances, n));
  gl_delete(e->instances, n, 0);
  g_dump_instances--;
  if (n == 1) {
    *link = e->next;
    gl_destroy(e->instances);
    delete e;
    g_dump_entries--;
  }
  return i;
}

void TrimInstanceDump(void) {
  constexpr unsigned long KEEP = 10;
  if (g_dump_instances <= KEEP) return;
  for (unsigned long b = 0; b < TABLE_BUCKETS; b++) {
    for (DumpEntry *e = g_dump[b]; e != nullptr; e = e->next) {
      while (gl_length(e->instances) > KEEP) {
        unsigned long n = gl_length(e->instances);
        Destroy(static_cast<Instance *>(gl_fetch(e->instances, n)));
        gl_delete(e->instances, n, 0);
        g_dump_instances--;
      }
    }
  }
}

unsigned long InstanceDumpCount(void) { return g_dump_instances; }
unsigned long InstanceDumpTypeCount(void) { return g_dump_entries; }
