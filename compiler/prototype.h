/* The prototype library (at most one finished instance per type name, from
 * which later instances of the type are copied) and the instance dump
 * (instances no longer used, filed by type name). Both own the instances
 * they hold; the instance tree supplies how to name and destroy one. */
#ifndef TLM_COMPILER_PROTOTYPE_H
#define TLM_COMPILER_PROTOTYPE_H

#include "compiler/symtab.h"

struct Instance;

/* ---- Hooks the instance tree sets ----
 * The tables never look inside an instance: the type name under which one
 * is filed (InstanceType) and its destruction as a top instance
 * (DestroyInstance without parent) come through these. Unset, an instance
 * cannot be filed (the add operations refuse it with a message) and one
 * that is dropped is left as it is. */

/* The type name of an instance. */
extern Symbol (*g_prototype_type_name_hook)(struct Instance *i);
/* Destroys an instance that no parent holds. */
extern void (*g_prototype_destroy_hook)(struct Instance *i);

/* ---- Prototype library ---- */

/* Empties the 1024 buckets and the count (start-up). Any entries still
 * there are forgotten, not destroyed. */
void InitPrototypeLibrary(void);
/* The prototype of the type name, or NULL; the library keeps it. */
struct Instance *LookupPrototype(Symbol type);
/* Files i (taken over) under its type name. An existing prototype of that
 * name draws "Warning replacing prototype.\n" and is destroyed. A NULL i,
 * or one whose name cannot be had, is refused (nothing stored). */
void AddPrototype(struct Instance *i);
/* Removes and destroys the prototype of the type name; nothing if none. */
void DeletePrototype(Symbol type);
/* Destroys every prototype and empties the library (shut-down, and when
 * all types are deleted). */
void DestroyPrototypeLibrary(void);
/* Number of prototypes held. */
unsigned long PrototypeCount(void);

/* ---- Instance dump ---- */

/* Empties the buckets and both counters (start-up). */
void InitInstanceDump(void);
/* Destroys every dumped instance and every entry; counters 0. */
void DestroyInstanceDump(void);
/* Destroys the dumped instances of the type name and its entry; NULL or an
 * empty name is ignored. */
void EmptyDumpOfType(Symbol type);
/* Files i (taken over) in the dump under its type name; NULL is ignored, an
 * instance whose name cannot be had is refused. */
void AddInstanceToDump(struct Instance *i);
/* Removes and returns (the caller then owns it) the last dumped instance
 * of the type name, or NULL when there is none. */
struct Instance *FindInstanceInDump(Symbol type);
/* When the dump holds more than 10 instances in all, destroys instances
 * from the end of every entry's list until none holds more than 10. */
void TrimInstanceDump(void);
/* Number of dumped instances, and of type entries. */
unsigned long InstanceDumpCount(void);
unsigned long InstanceDumpTypeCount(void);

#endif
