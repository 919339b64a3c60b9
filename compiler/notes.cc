/* NOTES databases: note records, committing into the chain and the two
 * indexes, queries, held tokens and the pattern matcher. */
#include "compiler/notes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

/* One key of an index bucket with the notes entered under it. */
struct IndexEntry {
  Symbol key;       /* type, id or METHOD name */
  IndexEntry *next; /* next entry of the bucket */
  gl_list_t notes;  /* notes entered under the key, each counted */
};

}  // namespace

// The chain is the main holder of a note and is not counted in its refcount; the refcount is the
// number of index entries that list the note. A note with a type, an id and a method has refcount
// 3 and needs four calls of DestroyNote, three for the indexes and one for the chain, before it is
// freed. Held token lists add no count.
struct NotesDatabase {
  struct Note *chain;                    /* all committed notes, newest first */
  gl_list_t tokens;                      /* held query lists, or NULL */
  Symbol id;                             /* name of the database */
  struct NotesDatabase *next;            /* next database, older */
  IndexEntry *type_index[NOTES_BUCKETS]; /* by type */
  IndexEntry *id_index[NOTES_BUCKETS];   /* by id and by METHOD name */
  int retired;                           /* emptied, waiting to be unlinked */
};

namespace {

struct NotesDatabase *g_databases = nullptr; /* newest first */
// One counter serves all databases, so a serial is not reused when a database is destroyed. The
// first note gets 1, which leaves 0 free to mean no note.
long g_note_serial = 0;                      /* serial of the last note made */
Symbol g_loaded_libraries = nullptr;
Symbol g_all_files = nullptr;
Symbol g_inline = nullptr;
Symbol g_self = nullptr;

// Hashes the address of the symbol and not its text, so keys must be interned. The product wraps
// at 32 bits and the shift keeps its top 12 bits: address 16 gives 476374736 and then 454, before
// the mask. The mask reaches every bucket only when NOTES_BUCKETS is a power of two.
unsigned Bucket(Symbol key) {
  uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
  return static_cast<unsigned>(((address * 29773421u) >> 20) & (NOTES_BUCKETS - 1));
}

struct NotesDatabase *FindDatabase(Symbol id) {
  for (struct NotesDatabase *db = g_databases; db != nullptr; db = db->next) {
    // A retired database is passed over, so nothing can be found in or added to one that has been
    // emptied but not yet unlinked.
    if (db->id == id && !db->retired) return db;
  }
  return nullptr;
}

IndexEntry *FindEntry(IndexEntry **index, Symbol key) {
  for (IndexEntry *e = index[Bucket(key)]; e != nullptr; e = e->next) {
    if (e->key == key) return e;
  }
  return nullptr;
}

/* Appends the note under the key, making the entry when needed. */
int AddToIndex(IndexEntry **index, Symbol key, struct Note *note,
               unsigned long capacity) {
  IndexEntry *e = FindEntry(index, key);
  if (e == nullptr) {
    e = static_cast<IndexEntry *>(malloc(sizeof(IndexEntry)));
    // Returning here leaves the bucket and the note's refcount untouched, so the count still
    // equals the number of entries that list the note.
    if (e == nullptr) return 1;
    e->notes = gl_create(capacity);
    if (e->notes == nullptr) {
      free(e);
      return 1;
    }
    e->key = key;
    unsigned b = Bucket(key);
    // The entry goes to the front of its bucket only once it has its list and key, so a failed
    // allocation never leaves a half-made entry behind.
    e->next = index[b];
    index[b] = e;
  }
  gl_append(e->notes, note);
  // Must go with every append, because EmptyIndex and DeleteNotesOfType call DestroyNote once for
  // each listing.
  note->refcount++;
  return 0;
}

int EnterNote(struct NotesDatabase *db, struct Note *note) {
  // The note is linked into the chain before any indexing that can fail, so the database owns it
  // whatever the result.
  note->next = db->chain;
  db->chain = note;
  int result = 0;
  // Ids and METHOD names share one index. A note whose id and method are the same symbol is listed
  // twice under that key and counted twice. The results are joined with |=, so several failures
  // for one note still give 1.
  if (note->id != nullptr) result |= AddToIndex(db->id_index, note->id, note, 2);
  if (note->method != nullptr) result |= AddToIndex(db->id_index, note->method, note, 2);
  if (note->type != nullptr) result |= AddToIndex(db->type_index, note->type, note, 5);
  return result;
}

bool InChain(const struct NotesDatabase *db, const struct Note *note) {
  // Only addresses are compared; the note passed in is not read.
  for (const struct Note *n = db->chain; n != nullptr; n = n->next) {
    if (n == note) return true;
  }
  return false;
}

void ReleaseAllTokens(struct NotesDatabase *db) {
  if (db->tokens == nullptr) return;
  // Lists count their elements from 1. Only the lists are destroyed, and no note counts are
  // dropped because holding a list raised none.
  for (unsigned long i = 1; i <= gl_length(db->tokens); i++) {
    gl_destroy(static_cast<gl_list_t>(gl_fetch(db->tokens, i)));
  }
  gl_destroy(db->tokens);
  db->tokens = nullptr;
}

void EmptyIndex(IndexEntry **index) {
  for (int b = 0; b < NOTES_BUCKETS; b++) {
    IndexEntry *e = index[b];
    while (e != nullptr) {
      IndexEntry *next = e->next;
      for (unsigned long i = 1; i <= gl_length(e->notes); i++) {
        // Gives back the one count this listing added. While the note is still in the chain this
        // does not free it, so a note listed elsewhere too remains valid.
        DestroyNote(static_cast<struct Note *>(gl_fetch(e->notes, i)));
      }
      gl_destroy(e->notes);
      free(e);
      e = next;
    }
    index[b] = nullptr;
  }
}

void EmptyDatabase(struct NotesDatabase *db) {
  // The order matters: token lists go first, then both indexes bring each refcount down to 0, and
  // only then does the pass over the chain really free the notes. Walking the chain first would
  // merely lower counts and lose the links.
  ReleaseAllTokens(db);
  EmptyIndex(db->type_index);
  EmptyIndex(db->id_index);
  struct Note *n = db->chain;
  while (n != nullptr) {
    struct Note *next = n->next;
    DestroyNote(n);
    n = next;
  }
  db->chain = nullptr;
  // The struct stays in the list of databases until DestroyNotesDatabase unlinks it, so a walk
  // over the list can go on past it.
  db->retired = 1;
}

// A NULL want is not a wildcard: it accepts only notes that lack the value. Only nd_wild accepts
// everything.
bool Accepts(Symbol want, Symbol have) { return want == nd_wild || want == have; }

/* A list of accepted values: nd_wild accepts all, NULL nothing. */
bool ListAccepts(gl_list_t list, const void *value, const void *wild) {
  if (list == nullptr) return false;
  // nd_wild may be passed in place of a list, so this test has to come before gl_length reads the
  // argument as one.
  if (static_cast<const void *>(list) == static_cast<const void *>(nd_wild)) return true;
  for (unsigned long i = 1; i <= gl_length(list); i++) {
    const void *v = gl_fetch(list, i);
    // The wildcard may also stand as an element inside the list, and then any value passes.
    if (v == value || v == wild) return true;
  }
  return false;
}

// Puts a kind number into pointer form, so that ListAccepts can compare kinds and symbols with the
// same code.
void *KindValue(int kind) {
  return reinterpret_cast<void *>(static_cast<intptr_t>(kind));
}

}  // namespace

struct Note *CreateNote(Symbol type, Symbol language, Symbol id, Symbol method,
                        const char *file, struct BracedText *text, int line, void *data,
                        int kind) {
  // No note is made without text, and the text then stays with the caller. On success the note
  // takes over the caller's hold on it, and DestroyNote gives it up.
  if (text == nullptr) return nullptr;
  struct Note *note = static_cast<struct Note *>(calloc(1, sizeof(struct Note)));
  if (note == nullptr) return nullptr;
  // An unknown kind becomes plain and its data is not kept, so nothing later casts or frees data
  // of unknown type.
  if (kind < nd_name || kind > nd_extra5) {
    kind = nd_plain;
    data = nullptr;
  }
  // A name is copied and the caller keeps its own. A variable list is stored as given, and since
  // DestroyNote frees it, the caller must not free it after success.
  if (kind == nd_name) data = CopyName(static_cast<const struct Name *>(data));
  note->type = type;
  note->id = id;
  note->method = method;
  note->language = language;
  // Interning the path means the caller's buffer need not outlive the call.
  note->file = file != nullptr ? AddSymbol(file) : nullptr;
  note->text = text;
  note->data = data;
  note->line = line;
  note->kind = kind;
  note->serial = ++g_note_serial;
  return note;
}

struct Note *CopyNote(const struct Note *note) {
  if (note == nullptr) return nullptr;
  struct Note *copy = static_cast<struct Note *>(calloc(1, sizeof(struct Note)));
  if (copy == nullptr) return nullptr;
  copy->type = note->type;
  copy->id = note->id;
  copy->method = note->method;
  copy->language = note->language;
  copy->file = note->file;
  // The text is shared and not duplicated, so each copy needs its own hold for its own DestroyNote
  // to give up.
  copy->text = ShareBracedText(note->text);
  copy->line = note->line;
  copy->db = note->db;
  // A copy is a note in its own right with a new serial. Its refcount and chain link start at zero
  // from calloc, whatever those of the source are.
  copy->serial = ++g_note_serial;
  switch (note->kind) {
    case nd_name:
      copy->kind = nd_name;
      copy->data = CopyName(static_cast<const struct Name *>(note->data));
      break;
    case nd_extra4:
    // For these two kinds both notes point to the same data, which DestroyNote leaves alone.
    case nd_extra5:
      copy->kind = note->kind;
      copy->data = note->data;
      break;
    default:
      // Other kinds lose their data. This matters for nd_vlist: if the copy kept the pointer, both
      // notes would free the same variable list.
      copy->kind = nd_plain;
      break;
  }
  return copy;
}

void DestroyNote(struct Note *note) {
  if (note == nullptr) return;
  // With a count left, the call only gives up one index listing. The text and data go when a call
  // finds the count at 0.
  if (note->refcount > 0) {
    note->refcount--;
    return;
  }
  DestroyBracedText(note->text);
  // Only variable lists and names are owned by the note; data of other kinds is not freed here.
  if (note->kind == nd_vlist) {
    FreeVariableList(static_cast<struct VariableList *>(note->data));
  } else if (note->kind == nd_name) {
    DestroyName(static_cast<struct Name *>(note->data));
  }
  free(note);
}

Symbol GetNoteType(const struct Note *note) {
  return note != nullptr ? note->type : nullptr;
}
Symbol GetNoteLanguage(const struct Note *note) {
  return note != nullptr ? note->language : nullptr;
}
Symbol GetNoteId(const struct Note *note) { return note != nullptr ? note->id : nullptr; }
Symbol GetNoteMethod(const struct Note *note) {
  return note != nullptr ? note->method : nullptr;
}
const char *GetNoteFilename(const struct Note *note) {
  return note != nullptr ? note->file : nullptr;
}
struct BracedText *GetNoteText(const struct Note *note) {
  return note != nullptr ? note->text : nullptr;
}
int GetNoteLineNum(const struct Note *note) { return note != nullptr ? note->line : 0; }
int GetNoteKind(const struct Note *note) {
  return note != nullptr ? note->kind : nd_plain;
}
void *GetNoteData(const struct Note *note, int kind) {
  // The caller names the kind it expects and gets NULL when the note is of another, so data is not
  // cast to the wrong type.
  return note != nullptr && note->kind == kind ? note->data : nullptr;
}

long GetNoteSerial(const struct Note *note) { return note != nullptr ? note->serial : 0; }

// The fixed symbols returned by these four are NULL until the first call of InitNotesDatabase.
Symbol GetNotesLoadedLibrariesId(void) { return g_loaded_libraries; }
Symbol GetNotesAllFilesId(void) { return g_all_files; }
Symbol GetNotesInlineLang(void) { return g_inline; }
Symbol GetNotesSelfId(void) { return g_self; }

int InitNotesDatabase(Symbol id) {
  g_loaded_libraries = AddSymbol("Loaded Libraries");
  g_all_files = AddSymbol("All Known Files");
  g_inline = AddSymbol("inline");
  g_self = AddSymbol("SELF");
  // The fixed symbols above are set even when no database is asked for, so a call with NULL
  // returns 1 but still prepares them.
  if (id == nullptr) return 1;
  struct NotesDatabase *db =
      static_cast<struct NotesDatabase *>(calloc(1, sizeof(struct NotesDatabase)));
  if (db == nullptr) return 1;
  db->id = id;
  db->next = g_databases;
  // The new database goes to the front, where FindDatabase meets it before older ones.
  g_databases = db;
  return 0;
}

gl_list_t ListNotesDatabases(void) {
  gl_list_t ids = gl_create(4);
  if (ids == nullptr) return nullptr;
  for (struct NotesDatabase *db = g_databases; db != nullptr; db = db->next) {
    if (!db->retired) gl_append(ids, const_cast<char *>(db->id));
  }
  return ids;
}

void DestroyNotesDatabase(Symbol id) {
  bool all = id == NOTES_ALL_DATABASES;
  // Works in two passes: this one empties and retires the databases, the next unlinks and frees
  // them. For a single id it stops at the first match.
  for (struct NotesDatabase *db = g_databases; db != nullptr; db = db->next) {
    if (db->retired) continue;
    if (all) {
      EmptyDatabase(db);
    } else if (db->id == id) {
      EmptyDatabase(db);
      break;
    }
  }
  // link is the address of the pointer that leads to the current database, so removing the first
  // one needs no special case.
  struct NotesDatabase **link = &g_databases;
  while (*link != nullptr) {
    struct NotesDatabase *db = *link;
    if (db->retired) {
      *link = db->next;
      free(db);
    } else {
      link = &db->next;
    }
  }
}

int CommitNote(Symbol dbid, struct Note *note) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr || note == nullptr) return NOTES_NOT_ENTERED;
  // Set before any copying, because CopyNote passes the db pointer on to the copies.
  note->db = db;
  /* Failures from here on are counted, not undone: every note EnterNote has
   * linked into the chain belongs to the database, whatever index append
   * failed for it, and the database frees it when emptied. The caller must
   * therefore not free the note on NOTES_PARTLY_ENTERED. */
  int result = 0;
  // A note on a variable list is entered once per variable and then as itself. For the list a, b.c
  // the chain gains three notes: a plain one with id a, one of kind nd_name holding b.c, and the
  // original.
  if (note->kind == nd_vlist) {
    for (const struct VariableList *vl =
             static_cast<const struct VariableList *>(note->data);
         vl != nullptr; vl = NextVariableNode(vl)) {
      struct Note *copy = CopyNote(note);
      if (copy == nullptr) {
        // A failed copy is counted and the loop goes on, so the remaining variables still get
        // their notes.
        result++;
        continue;
      }
      const struct Name *name = NamePointer(vl);
      Symbol simple = SimpleNameIdPtr(name);
      if (simple != nullptr) {
        copy->id = simple;
      } else {
        // A compound name has no single symbol to serve as id, so the copy carries the whole name
        // as data and keeps the id of the original note.
        copy->kind = nd_name;
        copy->data = CopyName(name);
      }
      result += EnterNote(db, copy);
    }
  }
  // The original is entered last and so stands before its copies in the chain.
  result += EnterNote(db, note);
  return result == 0 ? NOTES_COMMITTED : NOTES_PARTLY_ENTERED;
}

void DeleteNotesOfType(Symbol dbid, Symbol type) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr) return;
  IndexEntry **link = &db->type_index[Bucket(type)];
  while (*link != nullptr && (*link)->key != type) link = &(*link)->next;
  IndexEntry *entry = *link;
  if (entry == nullptr) return;
  /* Held tokens must not keep the notes that are about to go. */
  if (db->tokens != nullptr) {
    for (unsigned long t = 1; t <= gl_length(db->tokens); t++) {
      gl_list_t token = static_cast<gl_list_t>(gl_fetch(db->tokens, t));
      // Runs backwards so that a deletion moves only elements already seen. Going forwards,
      // deleting element 2 of 3 would move the third into its place and the loop would skip it.
      for (unsigned long i = gl_length(token); i >= 1; i--) {
        if (static_cast<struct Note *>(gl_fetch(token, i))->type == type)
          gl_delete(token, i, 0);
      }
    }
  }
  *link = entry->next;
  // The entry is already out of its bucket. Each call here only drops the count for the type
  // index, as the chain still holds the notes.
  for (unsigned long i = 1; i <= gl_length(entry->notes); i++) {
    DestroyNote(static_cast<struct Note *>(gl_fetch(entry->notes, i)));
  }
  gl_destroy(entry->notes);
  free(entry);
  // Notes of one type can lie under any id or method, so every bucket has to be searched. An entry
  // whose list becomes empty stays and is used again by AddToIndex.
  for (int b = 0; b < NOTES_BUCKETS; b++) {
    for (IndexEntry *e = db->id_index[b]; e != nullptr; e = e->next) {
      for (unsigned long i = gl_length(e->notes); i >= 1; i--) {
        struct Note *n = static_cast<struct Note *>(gl_fetch(e->notes, i));
        if (n->type == type) {
          gl_delete(e->notes, i, 0);
          DestroyNote(n);
        }
      }
    }
  }
  // The chain comes last: the index listings are gone and the counts are 0, so DestroyNote now
  // frees the notes. The link is moved past a note before it is freed.
  struct Note **nlink = &db->chain;
  while (*nlink != nullptr) {
    struct Note *n = *nlink;
    if (n->type == type) {
      *nlink = n->next;
      DestroyNote(n);
    } else {
      nlink = &n->next;
    }
  }
}

gl_list_t GetNotes(Symbol dbid, Symbol type, Symbol language, Symbol id, Symbol method,
                   int kind) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr) return nullptr;
  gl_list_t result = gl_create(10);
  if (result == nullptr) return nullptr;
  // Walks the whole chain and does not use the indexes, so the result is newest first. No match
  // gives an empty list, while NULL means no such database or no memory. The notes are not counted
  // for the result, so it must not be read after they are deleted.
  for (struct Note *n = db->chain; n != nullptr; n = n->next) {
    if (Accepts(type, n->type) && Accepts(language, n->language) && Accepts(id, n->id) &&
        Accepts(method, n->method) && (kind == 0 || kind == n->kind)) {
      gl_append(result, n);
    }
  }
  return result;
}

gl_list_t GetNotesList(Symbol dbid, gl_list_t types, gl_list_t languages, gl_list_t ids,
                       gl_list_t methods, gl_list_t kinds) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr) return nullptr;
  gl_list_t result = gl_create(10);
  if (result == nullptr) return nullptr;
  for (struct Note *n = db->chain; n != nullptr; n = n->next) {
    // All five tests must pass, and a NULL list accepts nothing, so a criterion that does not
    // matter has to be given as nd_wild. Kind 0 inside the kinds list accepts every kind.
    if (ListAccepts(types, n->type, nd_wild) &&
        ListAccepts(languages, n->language, nd_wild) &&
        ListAccepts(ids, n->id, nd_wild) && ListAccepts(methods, n->method, nd_wild) &&
        ListAccepts(kinds, KindValue(n->kind), KindValue(0))) {
      gl_append(result, n);
    }
  }
  return result;
}

gl_list_t GetExactNote(Symbol dbid, const struct Note *note) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr) return nullptr;
  gl_list_t result = gl_create(1);
  // A note that is not in this database gives an empty list and not NULL.
  if (result != nullptr && note != nullptr && InChain(db, note)) {
    gl_append(result, const_cast<struct Note *>(note));
  }
  return result;
}

struct Note *FindNoteBySerial(Symbol dbid, long serial) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr || serial <= 0) return nullptr;
  for (struct Note *n = db->chain; n != nullptr; n = n->next) {
    if (n->serial == serial) return n;
  }
  return nullptr;
}

gl_list_t GetNoteLanguages(Symbol dbid) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr) return nullptr;
  std::vector<uintptr_t> languages;
  for (struct Note *n = db->chain; n != nullptr; n = n->next) {
    if (n->language != nullptr)
      languages.push_back(reinterpret_cast<uintptr_t>(n->language));
  }
  // Sorting brings equal addresses together so that unique can drop the repeats: notes in
  // languages x, y, x give two elements. The order is that of the addresses, not alphabetical.
  std::sort(languages.begin(), languages.end());
  languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
  gl_list_t result = gl_create(languages.size());
  if (result == nullptr) return nullptr;
  for (uintptr_t l : languages) gl_append(result, reinterpret_cast<void *>(l));
  // Correct only because the elements were appended in ascending order of address.
  gl_set_sorted(result);
  return result;
}

gl_list_t GetMatchingNotes(Symbol dbid, const char *pattern, gl_list_t token,
                           struct NotesMatcher *matcher) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr || pattern == nullptr || *pattern == '\0' || matcher == nullptr ||
      matcher->compile == nullptr || matcher->match == nullptr) {
    return nullptr;
  }
  gl_list_t candidates = nullptr;
  gl_list_t all = nullptr;
  if (token != nullptr) {
    // Only a list held by this database is accepted as a token. It stays the property of the
    // database, which is why the list made in the other branch is kept separately in all.
    candidates = FindNotesToken(dbid, token);
    if (candidates == nullptr) return nullptr;
  } else {
    all = GetNotes(dbid, nd_wild, nd_wild, nd_wild, nd_wild, 0);
    candidates = all;
  }
  if (gl_length(candidates) == 0) {
    gl_destroy(all);
    return nullptr;
  }
  gl_list_t result = gl_create(10);
  // A pattern that does not compile leaves the result empty, not NULL.
  void *compiled =
      result != nullptr ? matcher->compile(matcher->user_data, pattern) : nullptr;
  if (compiled != nullptr) {
    // Goes from the last candidate to the first, so a search of the whole database gives the
    // oldest match first: serials 3, 2, 1 in the chain come out as 1, 2, 3.
    for (unsigned long i = gl_length(candidates); i >= 1; i--) {
      struct Note *n = static_cast<struct Note *>(gl_fetch(candidates, i));
      // CommitNote entered a copy for each variable with the same text, so the copies are matched
      // in place of the list note itself.
      if (n->kind == nd_vlist || n->text == nullptr) continue;
      const char *text = BracedTextString(n->text);
      // Only a return of exactly 1 counts as a match; any other value leaves the note out.
      if (matcher->match(matcher->user_data, compiled, text, text) == 1)
        gl_append(result, n);
    }
  }
  gl_destroy(all);
  return result;
}

gl_list_t HoldNotesToken(Symbol dbid, gl_list_t list) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr || list == nullptr) return nullptr;
  // Only the first element is checked against the database, and an empty list is accepted.
  if (gl_length(list) > 0 &&
      !InChain(db, static_cast<struct Note *>(gl_fetch(list, 1)))) {
    return nullptr;
  }
  // A list already held is not added again, since ReleaseAllTokens would then destroy it twice.
  if (FindNotesToken(dbid, list) != nullptr) return list;
  if (db->tokens == nullptr) {
    db->tokens = gl_create(4);
    if (db->tokens == nullptr) return nullptr;
  }
  // From here the database owns the list and destroys it on release or when it is emptied, so the
  // caller must not destroy it.
  gl_append(db->tokens, list);
  return list;
}

gl_list_t FindNotesToken(Symbol dbid, gl_list_t list) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr || list == nullptr || db->tokens == nullptr) return nullptr;
  for (unsigned long i = 1; i <= gl_length(db->tokens); i++) {
    // Compares the list pointers themselves, so another list with the same notes is not found.
    if (gl_fetch(db->tokens, i) == list) return list;
  }
  return nullptr;
}

void ReleaseNotesToken(Symbol dbid, gl_list_t list) {
  struct NotesDatabase *db = FindDatabase(dbid);
  if (db == nullptr || db->tokens == nullptr) return;
  // This special value is no list and must be dealt with before the search below.
  if (list == NOTES_ALL_TOKENS) {
    ReleaseAllTokens(db);
    return;
  }
  for (unsigned long i = 1; i <= gl_length(db->tokens); i++) {
    if (gl_fetch(db->tokens, i) == list) {
      // Taken out of the token list before it is destroyed, so no dangling pointer stays behind.
      // Each list is held once, so the search can stop here. A list that is not held is left
      // alone.
      gl_delete(db->tokens, i, 0);
      gl_destroy(list);
      return;
    }
  }
}

struct NotesMatcher *CreateNotesMatcher(void *user_data, NMCompileFunc compile,
                                        NMMatchFunc match) {
  if (compile == nullptr || match == nullptr) return nullptr;
  struct NotesMatcher *m =
      static_cast<struct NotesMatcher *>(malloc(sizeof(struct NotesMatcher)));
  if (m == nullptr) return nullptr;
  // The mark that DestroyNotesMatcher checks before it frees anything.
  m->tag = NOTES_MATCHER_TAG;
  m->user_data = user_data;
  m->compile = compile;
  m->match = match;
  return m;
}

void DestroyNotesMatcher(struct NotesMatcher *matcher) {
  if (matcher == nullptr || matcher->tag != NOTES_MATCHER_TAG) return;
  matcher->tag = UINT32_MAX;
  // Only the matcher goes; user_data remains with whoever supplied it.
  free(matcher);
}
