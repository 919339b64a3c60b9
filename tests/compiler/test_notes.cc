// NOTES databases: committing a NOTES entry about several names, every
// query form, held tokens, the matcher, deleting a type's notes, and the
// ownership of braced texts and of kind-2 names.
#include "compiler/notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/braced.h"
#include "compiler/name.h"
#include "compiler/symtab.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace {

// Equal texts give the same pointer, so the tests can compare a note's symbols with EXPECT_EQ and
// no text comparison.
Symbol S(const char *text) { return AddSymbol(text); }

// a.b.c style dotted name from its parts.
struct Name *Dotted(const std::vector<const char *> &parts) {
  // Starts from null and keeps the head that AppendName returns. The caller owns the resulting
  // chain unless it hands it on, for example inside a variable list.
  struct Name *name = nullptr;
  for (const char *p : parts)
    name = AppendName(name, CreateIdName(S(p), NAME_IS_IDENTIFIER));
  return name;
}

// Takes an untyped pointer because GetNoteData returns one. A null text becomes an empty string,
// and free accepts null.
std::string NameText(const void *name) {
  char *s = WriteNameString(static_cast<const struct Name *>(name));
  std::string out = s != nullptr ? s : "";
  free(s);
  return out;
}

std::vector<struct Note *> Notes(gl_list_t list) {
  std::vector<struct Note *> out;
  // List positions run from 1 up to and including the length, so an empty list skips the loop.
  for (unsigned long i = 1; i <= gl_length(list); i++) {
    out.push_back(static_cast<struct Note *>(gl_fetch(list, i)));
  }
  return out;
}

// Takes the query result apart and destroys it.
std::vector<struct Note *> Take(gl_list_t list) {
  // The pointers must be copied out before the list is destroyed. The notes outlive the list,
  // which is why tests can go on using them. The argument must not be null, so queries on an
  // unknown database are not passed through here.
  std::vector<struct Note *> out = Notes(list);
  gl_destroy(list);
  return out;
}

gl_list_t ListOf(const std::vector<const void *> &items) {
  // The extra place keeps the requested capacity above zero when there are no items.
  gl_list_t l = gl_create(items.size() + 1);
  // A null item is stored like any other; the ids list in QueriesByEveryField depends on that.
  for (const void *p : items) gl_append(l, const_cast<void *>(p));
  return l;
}

// Packs a small kind number into a pointer, because the lists hold nothing but pointers. It must
// never be dereferenced.
void *Kind(int k) { return reinterpret_cast<void *>(static_cast<intptr_t>(k)); }

// The matcher's callbacks: the compiled pattern is the pattern itself, a
// match is a substring; "bad" does not compile.
void *CompileSubstring(void *user, const char *pattern) {
  // The user pointer counts the calls. It is raised before the pattern is looked at, so a pattern
  // that fails to compile is counted too.
  ++*static_cast<int *>(user);
  return strcmp(pattern, "bad") == 0 ? nullptr : const_cast<char *>(pattern);
}
int MatchSubstring(void *, void *compiled, const char *text, const char *again) {
  // Both text arguments must be the same pointer. If the caller passed anything else the result
  // would be 0 and the expected matches would be missing.
  return text == again && strstr(text, static_cast<const char *>(compiled)) != nullptr
             ? 1
             : 0;
}

class NotesDb : public ::testing::Test {
 protected:
  // The database the compiler start-up made, emptied and made again after
  // each test.
  void SetUp() override {
    // Also checks before each test that a database without an id is refused, with 1 as the failure
    // result.
    EXPECT_EQ(InitNotesDatabase(nullptr), 1);
    db_ = GetNotesLoadedLibrariesId();
  }
  void TearDown() override {
    // Committed notes are freed with the database, so a test destroys only those notes it did not
    // commit. The new, empty database of the same id gives the next test a fresh start.
    DestroyNotesDatabase(db_);
    ASSERT_EQ(InitNotesDatabase(db_), 0);
  }

  struct Note *Plain(const char *type, const char *lang, const char *id,
                     const char *method, const char *text, int line = 1) {
    // Null arguments must stay null and not go through S, because a null field has a meaning of
    // its own in queries. The note is not committed: the caller commits or destroys it.
    return CreateNote(type ? S(type) : nullptr, lang ? S(lang) : nullptr,
                      id ? S(id) : nullptr, method ? S(method) : nullptr, "plant.tlm",
                      CreateBracedText(text, nullptr), line, nullptr, nd_plain);
  }
  // The NOTES entry "'en' a, b.c {text}" of type t: the entry and its two
  // derived notes, newest first.
  std::vector<struct Note *> CommitAboutAandBC(const char *type, const char *text) {
    struct VariableList *vl = NewVariableListNode(Dotted({"a"}));
    SetVariableListNext(vl, NewVariableListNode(Dotted({"b", "c"})));
    struct Note *entry = CreateNote(S(type), S("en"), nullptr, nullptr, "plant.tlm",
                                    CreateBracedText(text, nullptr), 12, vl, nd_vlist);
    // The note takes over the variable list, so the list is not freed here. Committing also
    // creates one derived note for each of the two names.
    EXPECT_EQ(CommitNote(db_, entry), 0);
    // The query selects by type alone, so the result has exactly three notes only if the type had
    // none before the call.
    return Take(GetNotes(db_, S(type), nd_wild, nd_wild, nd_wild, 0));
  }
  Symbol db_ = nullptr;
};

TEST_F(NotesDb, EntryAboutSeveralNamesCommitsThreeNotes) {
  std::vector<struct Note *> three = CommitAboutAandBC("tank", "level and flow");
  ASSERT_EQ(three.size(), 3u);
  // Newest first means that the notes were stored as a, then b.c, then the entry. The plain name a
  // became the id of a plain note, while the dotted b.c cannot be one symbol and is kept as a name
  // with a null id.
  struct Note *entry = three[0], *bc = three[1], *a = three[2];
  EXPECT_EQ(GetNoteKind(entry), nd_vlist);
  EXPECT_EQ(GetNoteId(entry), nullptr);
  EXPECT_NE(GetNoteData(entry, nd_vlist), nullptr);
  EXPECT_EQ(GetNoteKind(bc), nd_name);
  EXPECT_EQ(GetNoteId(bc), nullptr);
  EXPECT_EQ(NameText(GetNoteData(bc, nd_name)), "b.c");
  // the derived note's name is its own copy, not the variable list's
  auto *vl = static_cast<struct VariableList *>(GetNoteData(entry, nd_vlist));
  EXPECT_NE(GetNoteData(bc, nd_name), NamePointer(NextVariableNode(vl)));
  EXPECT_EQ(GetNoteKind(a), nd_plain);
  EXPECT_EQ(GetNoteId(a), S("a"));
  EXPECT_EQ(GetNoteData(a, nd_name), nullptr);
  for (struct Note *n : three) {
    EXPECT_EQ(GetNoteLanguage(n), S("en"));
    EXPECT_STREQ(GetNoteFilename(n), "plant.tlm");
    EXPECT_EQ(GetNoteLineNum(n), 12);
    EXPECT_EQ(GetNoteText(n), GetNoteText(entry));  // one shared text
    EXPECT_STREQ(BracedTextString(GetNoteText(n)), "level and flow");
  }
  // The count holds the owners beyond the first: three notes share the text, so it is 2.
  EXPECT_EQ(GetNoteText(entry)->references, 2);
  EXPECT_EQ(Take(GetNotes(db_, nd_wild, S("en"), nd_wild, nd_wild, 0)), three);
}

TEST_F(NotesDb, QueriesByEveryField) {
  std::vector<struct Note *> about = CommitAboutAandBC("tank", "level and flow");
  // This note differs from the others in language, id and method, so a query on any one of those
  // fields can single it out.
  struct Note *self = CreateNote(
      S("tank"), GetNotesInlineLang(), GetNotesSelfId(), S("reset"), "plant.tlm",
      CreateBracedText("a tank", S("inline")), 3, nullptr, nd_plain);
  struct Note *pump = Plain("pump", "en", "a", nullptr, "pump flow");
  ASSERT_EQ(CommitNote(db_, self), 0);
  ASSERT_EQ(CommitNote(db_, pump), 0);
  struct Note *entry = about[0], *bc = about[1], *a = about[2];
  using V = std::vector<struct Note *>;
  // Results come newest first. The filters keep this order, so each expected list below is this
  // one with some notes left out.
  const V all = {pump, self, entry, bc, a};

  struct Query {
    const char *what;
    Symbol type, lang, id, method;
    int kind;
    V expected;
  };
  // nd_wild accepts any value, while null accepts only notes whose field is null: a null method
  // finds every note but self. Kind 0 accepts every kind. Conditions are combined, so the id a
  // finds pump and a, and adding the type tank leaves just a.
  const std::vector<Query> queries = {
      {"everything", nd_wild, nd_wild, nd_wild, nd_wild, 0, all},
      {"by type", S("tank"), nd_wild, nd_wild, nd_wild, 0, {self, entry, bc, a}},
      {"by language", nd_wild, S("inline"), nd_wild, nd_wild, 0, {self}},
      {"by id", nd_wild, nd_wild, S("a"), nd_wild, 0, {pump, a}},
      {"by id SELF", nd_wild, nd_wild, GetNotesSelfId(), nd_wild, 0, {self}},
      {"by method", nd_wild, nd_wild, nd_wild, S("reset"), 0, {self}},
      {"without method", nd_wild, nd_wild, nd_wild, nullptr, 0, {pump, entry, bc, a}},
      {"by kind", nd_wild, nd_wild, nd_wild, nd_wild, nd_name, {bc}},
      {"type and id", S("tank"), nd_wild, S("a"), nd_wild, 0, {a}},
      {"nothing", S("valve"), nd_wild, nd_wild, nd_wild, 0, {}},
  };
  for (const Query &q : queries) {
    SCOPED_TRACE(q.what);
    EXPECT_EQ(Take(GetNotes(db_, q.type, q.lang, q.id, q.method, q.kind)), q.expected);
  }

  gl_list_t wild_list = ListOf({nd_wild});
  gl_list_t tank = ListOf({S("tank")});
  gl_list_t langs = ListOf({S("en"), S("fr")});
  // A field passes if it equals any element of its list. This one accepts the id a as well as
  // notes with no id, so of all five notes only self drops out.
  gl_list_t ids = ListOf({S("a"), nullptr});
  gl_list_t kinds_any = ListOf({Kind(0)});
  gl_list_t kinds_12 = ListOf({Kind(1), Kind(2)});
  // The wild value itself is passed in place of a list. It is no real list, so it is left out of
  // the loop that destroys the others.
  gl_list_t wild = reinterpret_cast<gl_list_t>(const_cast<char *>(nd_wild));
  struct ListQuery {
    const char *what;
    gl_list_t types, langs, ids, methods, kinds;
    V expected;
  };
  // Null means something else here than in GetNotes: a null list accepts no note at all, whereas a
  // list with a null element accepts notes whose field is null. Kinds 1 and 2 leave out the entry,
  // which is of kind 3.
  const std::vector<ListQuery> list_queries = {
      {"all wild", wild, wild, wild, wild, wild, all},
      {"lists holding the wild value", wild_list, wild_list, wild_list, wild_list,
       kinds_any, all},
      {"NULL methods accepts nothing", wild, wild, wild, nullptr, wild, {}},
      {"types and languages", tank, langs, wild, wild, wild, {entry, bc, a}},
      {"ids with NULL", wild, wild, ids, wild, wild, {pump, entry, bc, a}},
      {"kinds 1 and 2 of tank", tank, wild, wild, wild, kinds_12, {self, bc, a}},
  };
  for (const ListQuery &q : list_queries) {
    SCOPED_TRACE(q.what);
    EXPECT_EQ(Take(GetNotesList(db_, q.types, q.langs, q.ids, q.methods, q.kinds)),
              q.expected);
  }
  for (gl_list_t l : {wild_list, tank, langs, ids, kinds_any, kinds_12}) gl_destroy(l);

  // Exact note, languages, an unknown database.
  EXPECT_EQ(Take(GetExactNote(db_, bc)), V({bc}));
  // A note with the same type and language that was never committed must not be found. It still
  // belongs to the test, which destroys it.
  struct Note *loose = Plain("tank", "en", nullptr, nullptr, "not committed");
  EXPECT_EQ(Take(GetExactNote(db_, loose)), V());
  DestroyNote(loose);
  gl_list_t languages = GetNoteLanguages(db_);
  ASSERT_EQ(gl_length(languages), 2u);
  EXPECT_TRUE(gl_sorted(languages));
  // The order is that of the symbols' addresses and not of their texts, so it is unknown in
  // advance which language comes first.
  EXPECT_LT(reinterpret_cast<uintptr_t>(gl_fetch(languages, 1)),
            reinterpret_cast<uintptr_t>(gl_fetch(languages, 2)));
  // The two positions are 1 and 2 in either order, so their product is 2. A language that was not
  // found would give position 0 and make the product 0.
  EXPECT_EQ(
      gl_search_ptr(languages, S("inline"), 1) * gl_search_ptr(languages, S("en"), 1),
      2u);
  gl_destroy(languages);
  Symbol nowhere = S("No Such Database");
  // An unknown database gives null, unlike a known one without matching notes, which gives an
  // empty list.
  EXPECT_EQ(GetNotes(nowhere, nd_wild, nd_wild, nd_wild, nd_wild, 0), nullptr);
  EXPECT_EQ(GetNotesList(nowhere, wild, wild, wild, wild, wild), nullptr);
  EXPECT_EQ(GetExactNote(nowhere, bc), nullptr);
  EXPECT_EQ(GetNoteLanguages(nowhere), nullptr);
  // The refused commit leaves the note with its present owner, here the database it was committed
  // to earlier.
  EXPECT_EQ(CommitNote(nowhere, pump), 1);
}

TEST_F(NotesDb, MatcherAndTokens) {
  std::vector<struct Note *> about = CommitAboutAandBC("tank", "level and flow");
  struct Note *pump = Plain("pump", "en", "p", nullptr, "pump flow");
  struct Note *valve = Plain("valve", "en", "v", nullptr, "valve");
  ASSERT_EQ(CommitNote(db_, pump), 0);
  ASSERT_EQ(CommitNote(db_, valve), 0);
  struct Note *bc = about[1], *a = about[2];
  using V = std::vector<struct Note *>;

  int compiled = 0;
  struct NotesMatcher *m =
      CreateNotesMatcher(&compiled, CompileSubstring, MatchSubstring);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(CreateNotesMatcher(&compiled, nullptr, MatchSubstring), nullptr);
  EXPECT_EQ(CreateNotesMatcher(&compiled, CompileSubstring, nullptr), nullptr);

  // Last to first over all notes; the kind-3 entry is skipped.
  EXPECT_EQ(Take(GetMatchingNotes(db_, "flow", nullptr, m)), V({a, bc, pump}));
  // A pattern that does not compile gives an empty list, while the missing or empty pattern below
  // gives null. The pattern is compiled once per query and not once per note, so two queries make
  // the count 2.
  EXPECT_EQ(Take(GetMatchingNotes(db_, "bad", nullptr, m)), V());
  EXPECT_EQ(compiled, 2);
  EXPECT_EQ(GetMatchingNotes(db_, "", nullptr, m), nullptr);
  EXPECT_EQ(GetMatchingNotes(db_, nullptr, nullptr, m), nullptr);
  EXPECT_EQ(GetMatchingNotes(db_, "flow", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetMatchingNotes(S("No Such Database"), "flow", nullptr, m), nullptr);

  // Tokens: held lists of the database's notes.
  gl_list_t token =
      GetNotes(db_, nd_wild, nd_wild, nd_wild, nd_wild, nd_plain);  // valve pump a
  // Once held, the list belongs to the database, so the test does not destroy it. A refused list
  // stays with the test, as foreign shows below.
  ASSERT_EQ(HoldNotesToken(db_, token), token);
  EXPECT_EQ(HoldNotesToken(db_, token), token);  // held once only
  EXPECT_EQ(FindNotesToken(db_, token), token);
  // Only the notes in the token are searched, again from last to first: valve, pump, a gives a,
  // then pump. The note about b.c matches the text but is not in the token.
  EXPECT_EQ(Take(GetMatchingNotes(db_, "flow", token, m)), V({a, pump}));
  gl_list_t unheld = ListOf({pump});
  EXPECT_EQ(FindNotesToken(db_, unheld), nullptr);
  EXPECT_EQ(GetMatchingNotes(db_, "flow", unheld, m), nullptr);
  struct Note *loose = Plain("pump", "en", nullptr, nullptr, "loose");
  gl_list_t foreign = ListOf({loose});
  // A list is refused if it holds a note that is not in the database.
  EXPECT_EQ(HoldNotesToken(db_, foreign), nullptr);
  EXPECT_EQ(HoldNotesToken(db_, nullptr), nullptr);
  gl_list_t empty = gl_create(2);
  EXPECT_EQ(HoldNotesToken(db_, empty), empty);
  EXPECT_EQ(GetMatchingNotes(db_, "flow", empty, m), nullptr);  // no candidates

  ReleaseNotesToken(db_, unheld);  // not held: left alone
  EXPECT_EQ(gl_length(unheld), 1u);
  ReleaseNotesToken(db_, token);
  // From here on token serves only as an address to look up; its contents must not be read.
  EXPECT_EQ(FindNotesToken(db_, token), nullptr);
  EXPECT_EQ(FindNotesToken(db_, empty), empty);
  ReleaseNotesToken(db_, NOTES_ALL_TOKENS);
  EXPECT_EQ(FindNotesToken(db_, empty), nullptr);
  gl_destroy(unheld);
  gl_destroy(foreign);
  DestroyNote(loose);

  DestroyNotesMatcher(m);
  // The tag is 0 and the struct lies on the stack, so an attempt to free it would corrupt memory.
  // The tag is what tells a live matcher from this one.
  struct NotesMatcher fake = {0, nullptr, CompileSubstring, MatchSubstring};
  DestroyNotesMatcher(&fake);  // not a live matcher: nothing is freed
  DestroyNotesMatcher(nullptr);
  EXPECT_EQ(fake.tag, 0u);
}

TEST_F(NotesDb, DeletingATypesNotesLeavesNoTrace) {
  std::vector<struct Note *> tank = CommitAboutAandBC("tank", "tank text");
  std::vector<struct Note *> pump = CommitAboutAandBC("pump", "pump text");
  struct Note *reset =
      CreateNote(S("tank"), S("en"), S("reset"), S("reset"), "plant.tlm",
                 CreateBracedText("reset tank", nullptr), 4, nullptr, nd_plain);
  ASSERT_EQ(CommitNote(db_, reset), 0);
  using V = std::vector<struct Note *>;
  gl_list_t token = GetNotes(db_, nd_wild, nd_wild, nd_wild, nd_wild, 0);
  // Two entries with three notes each and the single reset note make 7.
  ASSERT_EQ(gl_length(token), 7u);
  ASSERT_EQ(HoldNotesToken(db_, token), token);

  DeleteNotesOfType(db_, S("valve"));  // no notes: nothing changes
  EXPECT_EQ(Take(GetNotes(db_, nd_wild, nd_wild, nd_wild, nd_wild, 0)).size(), 7u);

  DeleteNotesOfType(db_, S("tank"));
  EXPECT_EQ(Take(GetNotes(db_, nd_wild, nd_wild, nd_wild, nd_wild, 0)), pump);
  EXPECT_EQ(Take(GetNotes(db_, S("tank"), nd_wild, nd_wild, nd_wild, 0)), V());
  EXPECT_EQ(Take(GetNotes(db_, nd_wild, nd_wild, S("reset"), nd_wild, 0)), V());
  // Deleting a type shrinks the held list in place and does not release it. The tank notes must
  // leave it as well, or the token would keep pointers to freed notes.
  EXPECT_EQ(FindNotesToken(db_, token), token);
  EXPECT_EQ(Notes(token), pump);
  int compiled = 0;
  struct NotesMatcher *m =
      CreateNotesMatcher(&compiled, CompileSubstring, MatchSubstring);
  // The token holds entry, b.c, a of pump. Read from last to first without the entry, that gives
  // pump[2], then pump[1].
  EXPECT_EQ(Take(GetMatchingNotes(db_, "text", token, m)), V({pump[2], pump[1]}));
  DestroyNotesMatcher(m);

  // The type can take notes again, and the database empties cleanly.
  std::vector<struct Note *> again = CommitAboutAandBC("tank", "new text");
  EXPECT_EQ(again.size(), 3u);
  DeleteNotesOfType(db_, S("pump"));
  EXPECT_EQ(Take(GetNotes(db_, nd_wild, nd_wild, nd_wild, nd_wild, 0)), again);
  // A token is a snapshot that loses deleted notes but does not gain new ones: the three new tank
  // notes are in the database and not in the token. It is still held at the end, so it is left to
  // the database.
  EXPECT_EQ(gl_length(token), 0u);
}

TEST_F(NotesDb, DatabasesByIdNewestFirst) {
  Symbol other = S("Scratch");
  ASSERT_EQ(InitNotesDatabase(other), 0);
  struct Note *older = Plain("t", "en", nullptr, nullptr, "in the older");
  ASSERT_EQ(CommitNote(other, older), 0);
  // A repeated id is accepted. The newer database hides the older one from commits and queries
  // until it is destroyed.
  ASSERT_EQ(InitNotesDatabase(other), 0);  // a second database of the same id
  struct Note *newer = Plain("t", "en", nullptr, nullptr, "in the newer");
  ASSERT_EQ(CommitNote(other, newer), 0);
  using V = std::vector<struct Note *>;
  EXPECT_EQ(Take(GetNotes(other, nd_wild, nd_wild, nd_wild, nd_wild, 0)), V({newer}));
  EXPECT_EQ(Take(GetNotes(db_, nd_wild, nd_wild, nd_wild, nd_wild, 0)), V());

  // The two new ones before the standing databases of the start-up.
  std::vector<void *> ids = {const_cast<char *>(other), const_cast<char *>(other)};
  gl_list_t list = ListNotesDatabases();
  std::vector<void *> got;
  for (unsigned long i = 1; i <= gl_length(list); i++) got.push_back(gl_fetch(list, i));
  gl_destroy(list);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(std::vector<void *>(got.begin(), got.begin() + 2), ids);
  std::vector<void *> standing(got.begin() + 2, got.end());
  // The order of the two standing databases depends on whether an earlier TearDown has made db_
  // again, so both sides are sorted before they are compared.
  std::sort(standing.begin(), standing.end());
  std::vector<void *> want = {const_cast<char *>(db_),
                              const_cast<char *>(GetNotesAllFilesId())};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(standing, want);

  DestroyNotesDatabase(S("No Such Database"));  // changes nothing
  EXPECT_EQ(Take(GetNotes(other, nd_wild, nd_wild, nd_wild, nd_wild, 0)), V({newer}));
  DestroyNotesDatabase(other);  // the newer one
  EXPECT_EQ(Take(GetNotes(other, nd_wild, nd_wild, nd_wild, nd_wild, 0)), V({older}));
  DestroyNotesDatabase(other);
  EXPECT_EQ(GetNotes(other, nd_wild, nd_wild, nd_wild, nd_wild, 0), nullptr);
  list = ListNotesDatabases();
  EXPECT_EQ(gl_length(list), 2u);
  gl_destroy(list);
  // This removes the start-up databases too. TearDown makes only db_ again, so the one for all
  // files has to be restored below, or later tests would miss it. Destroying db_ a second time in
  // TearDown changes nothing.
  DestroyNotesDatabase(NOTES_ALL_DATABASES);
  list = ListNotesDatabases();
  EXPECT_EQ(gl_length(list), 0u);
  gl_destroy(list);
  ASSERT_EQ(InitNotesDatabase(GetNotesAllFilesId()), 0);  // back as the start-up left it
  EXPECT_EQ(GetNotesAllFilesId(), S("All Known Files"));
  EXPECT_EQ(GetNotesInlineLang(), S("inline"));
  EXPECT_EQ(GetNotesSelfId(), S("SELF"));
}

TEST_F(NotesDb, SharedTextSurvivesItsFirstRelease) {
  struct BracedText *bt = CreateBracedText("shared words", S("inline"));
  ASSERT_NE(bt, nullptr);
  EXPECT_EQ(BracedTextLength(bt), 12);
  EXPECT_EQ(BracedTextSlot(bt), S("inline"));
  // A text with a single owner has the count 0. Creating the note takes over that ownership
  // without raising the count; only the copy raises it to 1.
  EXPECT_EQ(bt->references, 0);
  struct Note *note =
      CreateNote(S("t"), S("en"), nullptr, nullptr, "f", bt, 1, nullptr, 1);
  struct Note *copy = CopyNote(note);
  EXPECT_EQ(GetNoteText(copy), bt);
  EXPECT_EQ(bt->references, 1);
  DestroyNote(note);
  EXPECT_STREQ(BracedTextString(GetNoteText(copy)), "shared words");
  DestroyNote(copy);  // frees the text (ASan checks)

  struct BracedText *t = CreateBracedText("x", nullptr);
  // Sharing returns the same pointer and adds an owner, so two calls of DestroyBracedText are
  // needed: the first takes back the share and the second frees the text.
  EXPECT_EQ(ShareBracedText(t), t);
  EXPECT_EQ(ShareBracedText(nullptr), nullptr);
  DestroyBracedText(t);
  EXPECT_STREQ(BracedTextString(t), "x");
  DestroyBracedText(t);
  DestroyBracedText(nullptr);
  EXPECT_EQ(CreateBracedText(nullptr, nullptr), nullptr);
  EXPECT_EQ(BracedTextString(nullptr), nullptr);
  EXPECT_EQ(BracedTextLength(nullptr), 0);
}

TEST_F(NotesDb, KindTwoNotesOwnTheirNames) {
  struct Name *name = Dotted({"b", "c"});
  struct Note *note =
      CreateNote(S("t"), S("en"), nullptr, nullptr, "f",
                 CreateBracedText("about b.c", nullptr), 2, name, nd_name);
  ASSERT_NE(note, nullptr);
  // The note made its own copy of the name, so the caller still has to destroy the one it passed
  // in. This differs from a variable list, which the note takes over.
  EXPECT_NE(GetNoteData(note, nd_name), name);
  DestroyName(name);  // the caller's own
  struct Note *copy = CopyNote(note);
  EXPECT_NE(GetNoteData(copy, nd_name), GetNoteData(note, nd_name));
  EXPECT_EQ(NameText(GetNoteData(copy, nd_name)), "b.c");
  // The data is handed out only for the note's own kind; asking a kind-2 note for plain data gives
  // null.
  EXPECT_EQ(GetNoteData(copy, nd_plain), nullptr);
  ASSERT_EQ(CommitNote(db_, copy), 0);  // the database frees the copy later
  DestroyNote(note);

  // Kinds 4 and 5 carry data they do not own; other kinds drop it.
  int outside = 7;
  for (int kind : {4, 5}) {
    struct Note *n = CreateNote(nullptr, nullptr, nullptr, nullptr, nullptr,
                                CreateBracedText("x", nullptr), 0, &outside, kind);
    struct Note *c = CopyNote(n);
    EXPECT_EQ(GetNoteData(c, kind), &outside);
    DestroyNote(n);
    DestroyNote(c);
  }
  // These kind numbers are turned into plain notes, and the pointer that came with them is neither
  // kept nor freed.
  for (int kind : {0, 1, 6, -3}) {
    struct Note *n = CreateNote(nullptr, nullptr, nullptr, nullptr, nullptr,
                                CreateBracedText("x", nullptr), 0, &outside, kind);
    EXPECT_EQ(GetNoteKind(n), nd_plain);
    EXPECT_EQ(GetNoteData(n, nd_plain), nullptr);
    DestroyNote(n);
  }
  EXPECT_EQ(outside, 7);
  // A copy of a kind-3 note is plain and owns nothing.
  struct Note *entry = CreateNote(nullptr, nullptr, nullptr, nullptr, nullptr,
                                  CreateBracedText("x", nullptr), 0,
                                  NewVariableListNode(Dotted({"q"})), nd_vlist);
  // The variable list is not carried over, so destroying both notes frees it just once, with the
  // entry.
  struct Note *plain = CopyNote(entry);
  EXPECT_EQ(GetNoteKind(plain), nd_plain);
  EXPECT_EQ(GetNoteData(plain, nd_vlist), nullptr);
  DestroyNote(entry);
  DestroyNote(plain);

  // A note cannot exist without a text: the result is null and there is nothing to destroy.
  EXPECT_EQ(
      CreateNote(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1),
      nullptr);
  EXPECT_EQ(CopyNote(nullptr), nullptr);
  DestroyNote(nullptr);
  EXPECT_EQ(GetNoteKind(nullptr), nd_plain);
  EXPECT_EQ(GetNoteLineNum(nullptr), 0);
  EXPECT_EQ(GetNoteText(nullptr), nullptr);
  EXPECT_EQ(GetNoteType(nullptr), nullptr);
}

}  // namespace

namespace {

TEST_F(NotesDb, SerialNumbersNameNotesAndAreNeverReused) {
  struct Note *first = Plain("tank", "en", "a", nullptr, "one");
  struct Note *second = Plain("tank", "en", "b", nullptr, "two");
  EXPECT_GT(GetNoteSerial(first), 0);
  // Each creation takes the next number, and so does a copy: if first has n, second has n + 1 and
  // the copy n + 2. Real numbers are above 0, which leaves 0 free to mean no note.
  EXPECT_EQ(GetNoteSerial(second), GetNoteSerial(first) + 1);
  struct Note *copy = CopyNote(first);
  EXPECT_EQ(GetNoteSerial(copy), GetNoteSerial(second) + 1);
  EXPECT_EQ(GetNoteSerial(nullptr), 0);
  ASSERT_EQ(CommitNote(db_, first), 0);
  ASSERT_EQ(CommitNote(db_, second), 0);
  // The numbers must be read before the type is deleted, because first and second point to freed
  // notes after that.
  long s1 = GetNoteSerial(first);
  long s2 = GetNoteSerial(second);
  EXPECT_EQ(FindNoteBySerial(db_, s1), first);
  EXPECT_EQ(FindNoteBySerial(db_, s2), second);
  EXPECT_EQ(FindNoteBySerial(db_, GetNoteSerial(copy)), nullptr);  // not committed
  EXPECT_EQ(FindNoteBySerial(db_, 0), nullptr);
  EXPECT_EQ(FindNoteBySerial(S("no such database"), s1), nullptr);
  DeleteNotesOfType(db_, S("tank"));
  EXPECT_EQ(FindNoteBySerial(db_, s1), nullptr);
  struct Note *later = Plain("tank", "en", "a", nullptr, "three");
  // Deleting notes does not give their numbers back, so a number kept from a deleted note cannot
  // come to mean a different one.
  EXPECT_GT(GetNoteSerial(later), GetNoteSerial(copy));
  DestroyNote(later);
  DestroyNote(copy);
}

}  // namespace
