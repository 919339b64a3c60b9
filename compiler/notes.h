/* NOTES databases: the documentation notes of model text (NOTES blocks and
 * inline double-quoted notes), kept per database in one chain and in two
 * hash indexes (by type; by id and METHOD name), queried by the notes
 * commands, with held query results (tokens) and a pattern matcher the
 * caller supplies. Owns the chain of databases and their notes. */
#ifndef TLM_COMPILER_NOTES_H
#define TLM_COMPILER_NOTES_H

#include <cstdint>

#include "compiler/braced.h"
#include "compiler/name.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

/* What a note's data is. */
enum NoteData {
  nd_plain = 1,  /* no data */
  nd_name = 2,   /* a compound Name, the note's own copy */
  nd_vlist = 3,  /* the VariableList a NOTES entry is about, owned */
  nd_extra4 = 4, /* data carried, not owned; the parser never makes these */
  nd_extra5 = 5  /* likewise */
};

/* In queries: "any" in place of a Symbol or of a list of accepted values;
 * inside a list of accepted values it makes the list accept everything. */
#define nd_wild (reinterpret_cast<Symbol>(static_cast<uintptr_t>(0x11)))
#define NOTES_ANY nd_wild
/* DestroyNotesDatabase of every database; ReleaseNotesToken of every token. */
#define NOTES_ALL_DATABASES (reinterpret_cast<Symbol>(static_cast<uintptr_t>(1)))
#define NOTES_ALL_TOKENS (reinterpret_cast<gl_list_t>(static_cast<uintptr_t>(1)))

/* Buckets of each index of a database. */
constexpr int NOTES_BUCKETS = 1024;

struct NotesDatabase;

struct Note {
  Symbol type;              /* type the note is about, or NULL */
  Symbol id;                /* child name it is about, "SELF" for the type, or NULL */
  Symbol method;            /* METHOD it was written in or is about, or NULL */
  Symbol language;          /* language of the note ("inline" for inline notes) or NULL */
  Symbol file;              /* module best name of the source (interned) */
  struct BracedText *text;  /* one reference owned */
  void *data;               /* by kind: Name (own copy), VariableList (owned), other */
  int line;                 /* source line */
  int kind;                 /* enum NoteData */
  int refcount;             /* index lists holding the note */
  struct NotesDatabase *db; /* database it was committed to, or NULL */
  struct Note *next;        /* next note of the database chain */
  long serial;              /* number given when made, never reused within a run */
};

/* Compiles a pattern: the compiled form, or 0 when the pattern is bad. */
typedef void *(*NMCompileFunc)(void *user_data, const char *pattern);
/* 1 when the text matches the compiled pattern (the text is passed twice). */
typedef int (*NMMatchFunc)(void *user_data, void *compiled, const char *text,
                           const char *text_again);

struct NotesMatcher {
  uint32_t tag;          /* NOTES_MATCHER_TAG while live, all bits set when destroyed */
  void *user_data;       /* handed to both callbacks */
  NMCompileFunc compile; /* pattern -> compiled form */
  NMMatchFunc match;     /* compiled form, text -> 1 on a match */
};
constexpr uint32_t NOTES_MATCHER_TAG = 0x4e4f5445u;

/* ---- Notes ---- */

/* A new note, or NULL when text is NULL or memory runs out. The note takes
 * over the text's reference. Kind 2: data is a Name that the note copies
 * (the caller keeps its own); kind 3: data is a VariableList the note takes
 * over; kinds 4, 5: data is kept, not owned; any other kind becomes 1 and
 * data is not kept. The file text is interned. */
struct Note *CreateNote(Symbol type, Symbol language, Symbol id, Symbol method,
                        const char *file, struct BracedText *text, int line, void *data,
                        int kind);

/* A new note with the same type, language, id, database, method, file,
 * line and (shared) text, not in any index. Kind 2 gets its own copy of the
 * name, kinds 4 and 5 keep their data, any other kind becomes 1 without
 * data. NULL for NULL. */
struct Note *CopyNote(const struct Note *note);

/* Held by index lists: one holder fewer. Otherwise frees the text
 * reference, the owned data (the Name of kind 2, the VariableList of kind
 * 3) and the note. NULL is ignored. */
void DestroyNote(struct Note *note);

/* Field accessors; each accepts NULL (NULL, 0 for the line, 1 for the
 * kind). GetNoteData gives the data only when the note has that kind. */
Symbol GetNoteType(const struct Note *note);
Symbol GetNoteLanguage(const struct Note *note);
Symbol GetNoteId(const struct Note *note);
Symbol GetNoteMethod(const struct Note *note);
const char *GetNoteFilename(const struct Note *note);
struct BracedText *GetNoteText(const struct Note *note);
int GetNoteLineNum(const struct Note *note);
int GetNoteKind(const struct Note *note);
void *GetNoteData(const struct Note *note, int kind);
/* The note's serial number (from 1; 0 for NULL): every note made by
 * CreateNote or CopyNote gets the next one, so that scripts can name a note
 * by a number that no later note reuses. */
long GetNoteSerial(const struct Note *note);

/* The key symbols "Loaded Libraries" (the database the parser fills),
 * "All Known Files", "inline" (language of inline notes) and "SELF" (id of
 * a note about its type). Made by InitNotesDatabase. */
Symbol GetNotesLoadedLibrariesId(void);
Symbol GetNotesAllFilesId(void);
Symbol GetNotesInlineLang(void);
Symbol GetNotesSelfId(void);

/* ---- Databases ---- */

/* Makes the key symbols; with an id, also a new empty database under it in
 * front of the others (0). Without an id, or out of memory: 1. */
int InitNotesDatabase(Symbol id);

/* A new list (the caller destroys it) of the ids of the live databases,
 * newest first. */
gl_list_t ListNotesDatabases(void);

/* Empties and frees the database of the id, or every database for
 * NOTES_ALL_DATABASES; its notes and held tokens go with it. */
void DestroyNotesDatabase(Symbol id);

/* Results of CommitNote. */
enum NotesCommitResult {
  NOTES_COMMITTED = 0,     /* entered and indexed; the database owns it */
  NOTES_NOT_ENTERED = 1,   /* no database has the id (or no note): the caller
                            * keeps the note and frees it */
  NOTES_PARTLY_ENTERED = 2 /* entered, so the database owns it, but memory ran
                            * out for an index entry or a derived note */
};

/* Enters the note (and, for a kind-3 note, one derived note per name of its
 * list: by id for a plain identifier, else kind 2 with a copy of the name)
 * in the newest database of the id, which then owns them. Returns a
 * NotesCommitResult; only NOTES_NOT_ENTERED leaves the note to the caller. */
int CommitNote(Symbol dbid, struct Note *note);

/* Removes and frees every note about the type in the database, also from
 * the database's held tokens. */
void DeleteNotesOfType(Symbol dbid, Symbol type);

/* ---- Queries ----
 * Each works on the newest database of dbid and gives NULL when there is
 * none; a result is a new list of the database's notes (in chain order
 * unless said otherwise) that the caller destroys with gl_destroy. */

/* Notes whose type, language, id and METHOD equal the arguments (nd_wild
 * matches anything) and whose kind equals kind (0 matches any). */
gl_list_t GetNotes(Symbol dbid, Symbol type, Symbol language, Symbol id, Symbol method,
                   int kind);

/* As GetNotes with a list of accepted values per field: a list accepts a
 * value it contains, and everything when it contains nd_wild (kinds: 0,
 * stored as pointer-sized integers); nd_wild in place of a list accepts
 * everything, NULL accepts nothing. */
gl_list_t GetNotesList(Symbol dbid, gl_list_t types, gl_list_t languages, gl_list_t ids,
                       gl_list_t methods, gl_list_t kinds);

/* A list holding the note when it is in the database, else an empty list. */
gl_list_t GetExactNote(Symbol dbid, const struct Note *note);

/* The database's note with that serial number, or NULL (also for a missing
 * database). The database keeps the note. */
struct Note *FindNoteBySerial(Symbol dbid, long serial);

/* Each language of the database's notes once, in increasing address order
 * (the list is marked sorted). */
gl_list_t GetNoteLanguages(Symbol dbid);

/* The notes of the held token (or of the whole database when token is
 * NULL), last to first, whose text matches the pattern through the matcher;
 * kind-3 notes and notes without text are skipped. NULL for a missing
 * database, an empty or NULL pattern, an unusable matcher, a token the
 * database does not hold or no candidates; an empty list when the pattern
 * does not compile. */
gl_list_t GetMatchingNotes(Symbol dbid, const char *pattern, gl_list_t token,
                           struct NotesMatcher *matcher);

/* ---- Tokens: query results kept for the commands ---- */

/* Keeps the list as a token of the database, which then owns it; returns
 * it. NULL (nothing kept) for a missing database, a NULL list, or a
 * non-empty list whose first note is not in the database. */
gl_list_t HoldNotesToken(Symbol dbid, gl_list_t list);
/* The list when the database holds it as a token, else NULL. */
gl_list_t FindNotesToken(Symbol dbid, gl_list_t list);
/* Destroys the held token list (every token for NOTES_ALL_TOKENS); a list
 * that is not held is left alone. */
void ReleaseNotesToken(Symbol dbid, gl_list_t list);

/* ---- Matchers ---- */

/* A new matcher (the caller destroys it), NULL when a callback is
 * missing. */
struct NotesMatcher *CreateNotesMatcher(void *user_data, NMCompileFunc compile,
                                        NMMatchFunc match);
/* Frees a matcher whose tag is valid (setting it to all bits first); any
 * other record is left alone. */
void DestroyNotesMatcher(struct NotesMatcher *matcher);

#endif
