/* The type library: a 1024-bucket table of the stored type descriptions by
 * name Symbol, the rules that decide whether a new definition of a stored
 * name is kept or replaces it, and the list and refinement queries. */
#include "compiler/library.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "compiler/atomdef.h"
#include "compiler/childlist.h"
#include "compiler/childtable.h"
#include "compiler/cmpfunc.h"
#include "compiler/module.h"
#include "compiler/notes.h"
#include "compiler/prototype.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"
#include "utilities/ptrhash.h"

namespace {

// Must agree with ptr_bucket_1024, whose result indexes the table directly.
constexpr unsigned long LIBRARY_BUCKETS = 1024;

/* One stored type. */
struct LibraryEntry {
  LibraryEntry *next;       /* next entry of the bucket */
  TypeDescription *desc;    /* the stored description; one reference held */
  unsigned long open_count; /* times the module had been read when the entry was made */
  Symbol name;              /* desc's name, kept here so that a lookup walking
                               the bucket reads no description */
};

LibraryEntry *g_buckets[LIBRARY_BUCKETS] = {};

/* Cached base-type names. */
struct BaseNames {
  // Filled once by InitTypeLibrary and compared as pointers from then on. AddType relies on them
  // to recognise special names, so they have to be set before the first type is added.
  Symbol symbol, real, integer, boolean;
  Symbol symbol_constant, real_constant, integer_constant, boolean_constant;
  Symbol set, when, relation, logic_relation, dummy, external;
} g_names = {};

/* The special types; plain pointers to stored (or formerly stored)
 * descriptions, no references held. */
TypeDescription *g_relation_type = nullptr;
TypeDescription *g_logrel_type = nullptr;
TypeDescription *g_when_type = nullptr;
TypeDescription *g_dummy_type = nullptr;
TypeDescription *g_set_type = nullptr;
TypeDescription *g_external_type = nullptr;

/* Bucket of a name: one of 1024 by the pointer-table rule. */
inline unsigned long Bucket(Symbol name) { return ptr_bucket_1024(name); }

LibraryEntry *FindEntry(Symbol name) {
  for (LibraryEntry *e = g_buckets[Bucket(name)]; e != nullptr; e = e->next) {
    // Symbols are unique per text, so comparing pointers is enough. A name that did not come from
    // the symbol table would not be found, even with equal text.
    if (e->name == name) return e;
  }
  return nullptr;
}

/* Calls fn on every stored description, buckets in index order, each chain
 * from its head. */
template <typename F>
void ForEachStored(F fn) {
  for (unsigned long b = 0; b < LIBRARY_BUCKETS; b++) {
    // The next pointer is read after fn returns, so fn must not remove entries. The order follows
    // pointer hashing and says nothing about names or the order of definition.
    for (LibraryEntry *e = g_buckets[b]; e != nullptr; e = e->next) fn(e->desc);
  }
}

inline bool IsArray(const TypeDescription *d) { return GetBaseType(d) == array_type; }

/* Capacity of the refinement lists of a type: 10 for a MODEL, else 200. */
inline unsigned long RefinementCapacity(const TypeDescription *d) {
  return GetBaseType(d) == model_type ? 10 : 200;
}

int CmpDescNames(const void *a, const void *b) {
  return CmpSymbols(GetName(static_cast<const TypeDescription *>(a)),
                    GetName(static_cast<const TypeDescription *>(b)));
}

/* The six special-type slots, for recording and undoing step by step. */
TypeDescription **const g_special_slots[6] = {&g_relation_type, &g_logrel_type,
                                              &g_when_type,     &g_dummy_type,
                                              &g_set_type,      &g_external_type};

/* Points the special types named like desc at desc; returns a bit per slot
 * set. */
unsigned RecordSpecialTypes(TypeDescription *desc) {
  Symbol n = GetName(desc);
  unsigned set = 0;
  // The two relation types are accepted from any module, because their definitions come from a
  // loaded library. The four below are taken only from a description without a module, so a user
  // type that reuses the name of set does not take over g_set_type.
  if (n == g_names.relation) set |= 1u << 0;
  if (n == g_names.logic_relation) set |= 1u << 1;
  if (GetModule(desc) == nullptr) {
    if (n == g_names.when) set |= 1u << 2;
    if (n == g_names.dummy) set |= 1u << 3;
    if (n == g_names.set) set |= 1u << 4;
    if (n == g_names.external) set |= 1u << 5;
  }
  for (int i = 0; i < 6; i++) {
    if ((set & (1u << i)) != 0) *g_special_slots[i] = desc;
  }
  // The caller needs the bits to undo the change. A built-in when type, for example, sets bit 2
  // alone and returns 4.
  return set;
}

/* Drops everything process-wide kept for the stored type of the entry and
 * stores desc (whose reference the entry takes over) in its place. */
void ReplaceEntry(LibraryEntry *e, TypeDescription *desc) {
  Symbol name = GetName(desc);
  // Prototype, dump and notes are looked up by name and describe the old definition. Left in
  // place, they would be served for the new type.
  DeletePrototype(name);
  EmptyDumpOfType(name);
  Symbol libs = GetNotesLoadedLibrariesId();
  if (libs != nullptr) DeleteNotesOfType(libs, name);
  /* A special type that desc did not take over (a built-in name defined
   * again in a module) must not point at a description the library lets
   * go of. */
  for (TypeDescription **slot : g_special_slots) {
    // RecordSpecialTypes ran earlier, so a slot that desc took over already points at desc and is
    // not touched. The comparison needs the old e->desc and therefore comes before the entry is
    // changed.
    if (*slot == e->desc) *slot = nullptr;
  }
  // The entry keeps its bucket and its key, which is right only while the new description has the
  // very same Symbol.
  assert(name == e->name);
  DeleteTypeDesc(e->desc);
  e->desc = desc;
}

void BuildChildren(RefinementNode *node, gl_list_t candidates, unsigned long capacity);

RefinementNode *NewNode(TypeDescription *d, unsigned long capacity) {
  // The node borrows the description without taking a reference, so a tree must not be used after
  // the library has replaced or dropped one of its types.
  return new RefinementNode{d, gl_create(capacity)};
}

/* Moves the candidates whose parent is the node's type into child nodes,
 * then builds each child's children while candidates remain. */
void BuildChildren(RefinementNode *node, gl_list_t candidates, unsigned long capacity) {
  unsigned long i = 1;
  while (i <= gl_length(candidates)) {
    TypeDescription *c = static_cast<TypeDescription *>(gl_fetch(candidates, i));
    if (GetRefinement(c) == node->desc) {
      gl_append(node->children, NewNode(c, capacity));
      // The next candidate moves into position i, so i stays. With B, C and D where B and C refine
      // the node, B goes at i = 1, C then goes at i = 1, and D stays while i becomes 2.
      gl_delete(candidates, i, 0);
    } else {
      i++;
    }
  }
  // All direct children are taken out first, then each child draws from the same shrinking list.
  // Whatever is left at the end has a parent that is not in the tree.
  for (unsigned long k = 1; k <= gl_length(node->children); k++) {
    if (gl_length(candidates) == 0) break;
    BuildChildren(static_cast<RefinementNode *>(gl_fetch(node->children, k)), candidates,
                  capacity);
  }
}

}  // namespace

void InitTypeLibrary(void) {
  // The chains are not freed here. This is for a table that holds nothing yet; a filled one is
  // emptied with DestroyTypeLibrary.
  for (unsigned long b = 0; b < LIBRARY_BUCKETS; b++) g_buckets[b] = nullptr;
  g_names.symbol = BaseTypeName(symbol_type);
  g_names.real = BaseTypeName(real_type);
  g_names.integer = BaseTypeName(integer_type);
  g_names.boolean = BaseTypeName(boolean_type);
  g_names.symbol_constant = BaseTypeName(symbol_constant_type);
  g_names.real_constant = BaseTypeName(real_constant_type);
  g_names.integer_constant = BaseTypeName(integer_constant_type);
  g_names.boolean_constant = BaseTypeName(boolean_constant_type);
  g_names.set = BaseTypeName(set_type);
  g_names.when = BaseTypeName(when_type);
  g_names.relation = BaseTypeName(relation_type);
  g_names.logic_relation = BaseTypeName(logrel_type);
  g_names.dummy = BaseTypeName(dummy_type);
  g_names.external = BaseTypeName(0);
}

void ResetTypeLibrary(void) {
  // Pending messages go out before the data they speak of is torn down.
  Tlm_FFlush(g_error_stream);
  DestroyNotesDatabase(GetNotesLoadedLibrariesId());
  SetUniversalProcedures(nullptr);
  // The types go before the modules, since a stored description refers to its module. The cached
  // base names stay valid, because the reset does not touch g_names.
  DestroyTypeLibrary();
  DestroyPrototypeLibrary();
  DestroyInstanceDump();
  Tlm_DestroyModules(DestroyModuleStatementList);
  WriteChildMissing(nullptr, nullptr, nullptr);
  // Comes after the teardown, so that the built-in types meet an empty table and not their own
  // former definitions.
  DefineFundamentalTypes();
  InitNotesDatabase(GetNotesLoadedLibrariesId());
}

void DestroyTypeLibrary(void) {
  for (unsigned long b = 0; b < LIBRARY_BUCKETS; b++) {
    LibraryEntry *e = g_buckets[b];
    while (e != nullptr) {
      LibraryEntry *next = e->next;
      DeleteTypeDesc(e->desc);
      delete e;
      e = next;
    }
    g_buckets[b] = nullptr;
  }
  DestroyChildEntryRecycle();
  // The slots hold no references, so clearing them is all they need. Left alone, they would point
  // at descriptions the library has released.
  for (TypeDescription **slot : g_special_slots) *slot = nullptr;
}

// The result is borrowed. It can go stale as soon as AddType replaces the type or the library is
// destroyed. A NULL name is simply not found.
TypeDescription *FindType(Symbol name) {
  if (name == nullptr) return nullptr;
  LibraryEntry *e = FindEntry(name);
  return e != nullptr ? e->desc : nullptr;
}

int AddType(TypeDescription *desc) {
  // Returns 1 when desc is now stored and 0 when it is not. The reference passes to the library
  // either way: a refused or redundant desc is deleted here, so after a 0 the caller must not go
  // on using it unless it was the stored description itself.
  if (desc == nullptr) return 0;
  Symbol name = GetName(desc);
  /* Every relation and logical relation is made of the type stored under
   * these two names: one of another kind would give them its layout. */
  if ((name == g_names.relation && GetBaseType(desc) != relation_type) ||
      (name == g_names.logic_relation && GetBaseType(desc) != logrel_type)) {
    Tlm_FPrintf(g_error_stream,
                "Type %s of module %s refused: the name belongs to the %s "
                "definition.\n",
                name, Tlm_ModuleName(GetModule(desc)),
                name == g_names.relation ? "relation" : "logical relation");
    // The refusal comes before RecordSpecialTypes, so no special slot can be left pointing at the
    // deleted description.
    DeleteNewTypeDesc(desc);
    return 0;
  }
  LibraryEntry *e = FindEntry(name);
  // Must come before the equivalence test: a description is equivalent to itself, and that branch
  // would delete the one in the table.
  if (e != nullptr && e->desc == desc) return 0;
  if (e != nullptr && TypesAreEquivalent(e->desc, desc)) {
    Tlm_FPrintf(g_error_stream, "  Keeping equivalent %s loaded from %s.\n", name,
                Tlm_ModuleName(GetModule(e->desc)));
    DeleteNewTypeDesc(desc);
    return 0;
  }
  // The slots move to desc before it is certain that desc will be kept. The branch below that
  // keeps the old type has to move them back.
  unsigned specials = RecordSpecialTypes(desc);
  if (e == nullptr) {
    unsigned long b = Bucket(name);
    // The new entry becomes the head of its chain. The open count stored with it later tells a
    // second reading of the module from a second definition within one reading.
    g_buckets[b] = new LibraryEntry{g_buckets[b], desc,
                                    Tlm_ModuleTimesOpened(GetModule(desc)), name};
    return 1;
  }
  TypeDescription *old = e->desc;
  Module *mod = GetModule(desc);
  if (mod == GetModule(old)) {
    // If the entry was made when the module had been opened once and the count is now 2, the
    // module was read again. If the count is still 1, the same reading defines the name twice, and
    // the later definition wins with a message.
    if (Tlm_ModuleTimesOpened(mod) > e->open_count) {
      // Parents are compared by pointer. If the parent type was itself replaced, the new
      // description refines the new parent, the pointers differ, and the replacement below goes
      // ahead without a message.
      if (GetRefinement(desc) == GetRefinement(old)) {
        /* The unchanged module read again: keep what is stored. */
        for (int i = 0; i < 6; i++) {
          if ((specials & (1u << i)) != 0) *g_special_slots[i] = old;
        }
        DeleteNewTypeDesc(desc);
        return 0;
      }
    } else {
      Tlm_FPrintf(g_error_stream, "Multiple definitions of type %s in module %s.\n", name,
                  Tlm_ModuleName(mod));
      Tlm_FPrintf(g_error_stream, "  Overwriting previous definition.\n");
    }
  } else if (strcmp(Tlm_ModuleName(mod), Tlm_ModuleName(GetModule(old))) != 0) {
    Tlm_FPrintf(g_error_stream, "Type definition of %s in module %s conflicts\n", name,
                Tlm_ModuleName(mod));
    Tlm_FPrintf(g_error_stream, "with definition in module %s.\n",
                Tlm_ModuleName(GetModule(old)));
    Tlm_FPrintf(g_error_stream, "  Overwriting previous definition.\n");
  } else {
    Tlm_FPrintf(g_error_stream, "Updating %s.\n", name);
  }
  // Types that refine the old description keep pointing at it. RefinementTree later lists them as
  // refining a type that is no longer current.
  ReplaceEntry(e, desc);
  return 1;
}

TypeDescription *FindRelationType(void) {
  // The message does not stop the call: NULL is returned, and the caller has to check for it. The
  // same holds for the other special-type lookups below.
  if (g_relation_type == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "FindRelationType called before RELATION_DEFINITION set.\n");
    Tlm_FPrintf(g_error_stream, "You need a system.lib or equivalent loaded.\n");
  }
  return g_relation_type;
}

TypeDescription *FindLogRelType(void) {
  if (g_logrel_type == nullptr) {
    Tlm_FPrintf(g_error_stream, "FindLogRelType called before logrel defined.\n");
    Tlm_FPrintf(g_error_stream, "You need a system.lib or equivalent loaded.\n");
  }
  return g_logrel_type;
}

TypeDescription *FindSetType(void) {
  if (g_set_type == nullptr) {
    Tlm_FPrintf(g_error_stream, "FindSetType called before set defined.\n");
    Tlm_FPrintf(g_error_stream, "This is extremely odd!.\n");
  }
  return g_set_type;
}

TypeDescription *FindWhenType(void) {
  if (g_when_type == nullptr) {
    Tlm_FPrintf(g_error_stream, "FindWhenType called before when defined.\n");
    Tlm_FPrintf(g_error_stream, "This is extremely odd!.\n");
  }
  return g_when_type;
}

TypeDescription *FinddummyType(void) {
  if (g_dummy_type == nullptr) {
    Tlm_FPrintf(g_error_stream, "FinddummyType called before when defined.\n");
    Tlm_FPrintf(g_error_stream, "This is extremely odd!.\n");
  }
  return g_dummy_type;
}

TypeDescription *FindExternalType(void) {
  if (g_external_type == nullptr) {
    Tlm_FPrintf(g_error_stream, "FindExternalType called before external defined.\n");
    Tlm_FPrintf(g_error_stream, "This is extremely odd!.\n");
  }
  return g_external_type;
}

int CheckFundamental(Symbol name) {
  if (name == nullptr) return 0;
  // The answer goes by name alone, whether or not a type is stored under it. The relation, logical
  // relation, when, dummy and external names are not counted as fundamental.
  return (name == g_names.integer || name == g_names.real || name == g_names.symbol ||
          name == g_names.boolean || name == g_names.set ||
          name == g_names.boolean_constant || name == g_names.integer_constant ||
          name == g_names.real_constant || name == g_names.symbol_constant)
             ? 1
             : 0;
}

gl_list_t FundamentalTypeList(void) {
  gl_list_t list = gl_create(40);
  ForEachStored([list](TypeDescription *d) {
    // Built-in means having no module, which differs from CheckFundamental: a built-in dummy type
    // is listed here, while a built-in name redefined in a module is not.
    if (GetModule(d) == nullptr) gl_append(list, d);
  });
  return list;
}

gl_list_t DefinitionList(void) {
  gl_list_t list = gl_create(200);
  ForEachStored([list](TypeDescription *d) {
    if (!IsArray(d)) gl_append(list, d);
  });
  // Without the sort the order would depend on symbol addresses and could change from run to run.
  // The entries are borrowed descriptions, so the caller frees only the list.
  gl_sort(list, CmpDescNames);
  return list;
}

gl_list_t TypesInModule(Module *module) {
  gl_list_t list = gl_create(20);
  // Returning early keeps the built-in types out, because their module is NULL too and would
  // compare equal.
  if (module == nullptr) return list;
  ForEachStored([list, module](TypeDescription *d) {
    // The list holds names, not descriptions. The cast only fits them to the list's untyped
    // pointers; the texts belong to the symbol table and must not be written to.
    if (!IsArray(d) && GetModule(d) == module)
      gl_append(list, const_cast<char *>(GetName(d)));
  });
  return list;
}

gl_list_t ImmediateRefinements(Symbol name) {
  gl_list_t list = gl_create(40);
  ForEachStored([list, name](TypeDescription *d) {
    // The parent is matched by name, so a type that refines a replaced description of that name
    // still counts. IsTypeRefined compares pointers and would not count it.
    if (!IsArray(d) && GetRefinement(d) != nullptr && GetName(GetRefinement(d)) == name) {
      gl_append(list, const_cast<char *>(GetName(d)));
    }
  });
  return list;
}

gl_list_t AllRefinementTypes(const TypeDescription *desc) {
  if (desc == nullptr) return gl_create(1);
  gl_list_t list = gl_create(RefinementCapacity(desc));
  ForEachStored([list, desc](TypeDescription *q) {
    // MoreRefined gives back q when q lies below desc at any depth, so grandchildren are included.
    // desc itself is excluded explicitly.
    if (q != desc && !IsArray(q) && MoreRefined(desc, q) == q) gl_append(list, q);
  });
  return list;
}

gl_list_t AllRefinements(Symbol name) {
  TypeDescription *p = FindType(name);
  if (p == nullptr) return gl_create(1);
  gl_list_t list = gl_create(RefinementCapacity(p));
  ForEachStored([list, p](TypeDescription *q) {
    if (q != p && !IsArray(q) && MoreRefined(p, q) == q) {
      gl_append(list, const_cast<char *>(GetName(q)));
    }
  });
  return list;
}

RefinementNode *RefinementTree(Symbol name) {
  TypeDescription *p = FindType(name);
  if (p == nullptr) return nullptr;
  unsigned long capacity = RefinementCapacity(p);
  RefinementNode *root = NewNode(p, capacity);
  gl_list_t candidates = AllRefinementTypes(p);
  if (gl_length(candidates) > 0) BuildChildren(root, candidates, capacity);
  // Suppose C refines B, B refines A, and B has been replaced. C is still a candidate for A, but
  // its parent is the old B, which is in no node, so C stays in the list and is reported here
  // instead of appearing in the tree.
  if (gl_length(candidates) > 0) {
    Tlm_FPrintf(g_error_stream, "The following types in the current library\n");
    Tlm_FPrintf(g_error_stream, "refine old types refining %s\n", name);
    Tlm_FPrintf(g_error_stream, "that are no longer current. Use of these types.\n");
    Tlm_FPrintf(g_error_stream, "Current type (refines):       replaced type:\n");
    for (unsigned long i = 1; i <= gl_length(candidates); i++) {
      TypeDescription *c = static_cast<TypeDescription *>(gl_fetch(candidates, i));
      Tlm_FPrintf(g_error_stream, "%-30s", GetName(c));
      Tlm_FPrintf(g_error_stream, "%s\n",
                  GetRefinement(c) != nullptr ? GetName(GetRefinement(c))
                                              : "null_type_description!!");
    }
  }
  // Only the list goes. The tree is the caller's to release with DestroyRefinementTree.
  gl_destroy(candidates);
  return root;
}

void DestroyRefinementTree(RefinementNode *tree) {
  if (tree == nullptr) return;
  for (unsigned long i = 1; i <= gl_length(tree->children); i++) {
    // Children are destroyed before the list that leads to them. The descriptions are left alone,
    // as the nodes never held references to them.
    DestroyRefinementTree(static_cast<RefinementNode *>(gl_fetch(tree->children, i)));
  }
  gl_destroy(tree->children);
  delete tree;
}

int IsTypeRefined(const TypeDescription *desc) {
  if (desc == nullptr) return 0;
  for (unsigned long b = 0; b < LIBRARY_BUCKETS; b++) {
    for (LibraryEntry *e = g_buckets[b]; e != nullptr; e = e->next) {
      // Only direct refinements of this very description count, and the first one settles the
      // answer. The loop is written out because ForEachStored cannot stop early.
      if (!IsArray(e->desc) && GetRefinement(e->desc) == desc) return 1;
    }
  }
  return 0;
}
