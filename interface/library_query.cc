/* libr_query. Tokens and note records are numbers that scripts pass back:
 * a token is looked up in the table below and checked with the database
 * before use, a record is a note's serial number looked up in its
 * database; neither is ever turned into a pointer. Answers that quote
 * model text are written so that every answer is a well-formed Tcl list. */
#include "interface/library_query.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "compiler/braced.h"
#include "compiler/childlist.h"
#include "compiler/extfunc_registry.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/notes.h"
#include "compiler/statlist.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "interface/command_util.h"
#include "interface/help.h"
#include "interface/list_items.h"
#include "utilities/list.h"

namespace {

/* A held notes list handed to scripts. */
struct TokenEntry {
  // Compared by pointer in LookUpToken and Notes, which relies on AddSymbol giving equal texts the
  // same Symbol.
  Symbol db;      /* database holding the list */
  // The address alone does not prove that the list is still held, so it is checked with
  // FindNotesToken before use. Code here gives the list up through ReleaseNotesToken and does not
  // destroy it.
  gl_list_t list; /* the held list; owned by the database */
};

// An entry can outlive its list, because the database may drop lists without telling this table.
// LookUpToken removes such an entry when it meets one.
std::map<long, TokenEntry> g_tokens; /* token number -> held list */
// The counter only goes up, even when the table is cleared, so an old number kept by a script
// cannot come to name a newer list.
long g_next_token = 2;               /* 1 means "all tokens"; 0 is never a token */

// Tlm_LibrQueryCmd accepts a first word only if it stands here. Each name also needs a branch in
// that function's chain, since a name without one would give an empty result and TCL_OK.
const char *const kOptions[] = {
    "-ancestors",    "-basemethods", "-catalog",           "-childnames",  "-childinfo",
    "-definition",   "-exists",      "-externalfunctions", "-findtype",    "-filetypes",
    "-fundamentals", "-language",    "-methods",           "-modulelist",  "-notes",
    "-notesdump",    "-notekinds",   "-notesmatch",        "-notesdblist", "-roottypes",
};

/* Query state collected from the modifiers. */
struct Query {
  // In the Symbol fields NULL means that the modifier was not given. When a modifier is repeated
  // the last value wins.
  Symbol type = nullptr;
  Symbol dbid = nullptr;
  Symbol child = nullptr;
  Symbol method = nullptr;
  Symbol language = nullptr;
  // Points into argv and is not copied, so it is good only while the command runs.
  const char *pattern = nullptr;
  // A separate flag is needed because a script may pass any number, 0 included, as the record.
  bool has_record = false;
  long record = 0;
  // Set by both -destroytoken and -notestoken. The option decides what happens to the token:
  // -notes releases it, while -notesdump and -notesmatch read from it.
  bool has_token = false;
  long token = 0;
  // Stays 0 when neither word is given, which -modulelist takes as module type 0 and NotesDump as
  // a request for the default width.
  int integer = 0; /* -mtype and -textwidth */
};

// Stands in for absent symbols, because the Tcl calls and std::string need a real C string.
const char *Text(Symbol s) { return s != nullptr ? s : ""; }

/* Remembers a held list under a new number. A list address that a stale
 * entry still names (the database freed that list and made a new one at the
 * same address) loses the stale entry. */
long RegisterToken(Symbol db, gl_list_t list) {
  // The walk covers the whole table and compares list addresses only. erase returns the following
  // entry, so the iterator moves on by itself in that branch and is stepped by hand in the other.
  for (auto it = g_tokens.begin(); it != g_tokens.end();) {
    if (it->second.list == list) {
      it = g_tokens.erase(it);
    } else {
      ++it;
    }
  }
  long n = g_next_token++;
  g_tokens[n] = TokenEntry{db, list};
  return n;
}

/* The held list of token n of that database, or NULL when the number is
 * unknown, belongs to another database or its list is no longer held. */
gl_list_t LookUpToken(Symbol db, long n) {
  // A number that belongs to another database fails but keeps its entry, so it still works with
  // its own database. Only an entry whose list is no longer held is erased.
  auto it = g_tokens.find(n);
  if (it == g_tokens.end() || it->second.db != db) return nullptr;
  if (FindNotesToken(db, it->second.list) != it->second.list) {
    g_tokens.erase(it);
    return nullptr;
  }
  return it->second.list;
}

/* The name a note is about: its id, or the text of the name of a kind-2
 * note. */
std::string NoteName(const struct Note *n) {
  // The id wins when there is one. Otherwise the name is written to a heap text, which is copied
  // and freed here, and a note with neither gives an empty string.
  if (GetNoteId(n) != nullptr) return GetNoteId(n);
  if (const struct Name *name =
          static_cast<const struct Name *>(GetNoteData(n, nd_name))) {
    char *s = WriteNameString(name);
    std::string out = s != nullptr ? s : "";
    free(s);
    return out;
  }
  return "";
}

const char *NoteText(const struct Note *n) {
  const char *s = BracedTextString(GetNoteText(n));
  return s != nullptr ? s : "";
}

// gl lists count from 1, so the reversed index is len + 1 - k: with three elements k = 1, 2, 3
// fetches 3, 2, 1. The list stays the caller's to destroy.
void AppendSymbols(Tcl_Interp *interp, gl_list_t list, bool last_first) {
  unsigned long len = gl_length(list);
  for (unsigned long k = 1; k <= len; k++) {
    unsigned long i = last_first ? len + 1 - k : k;
    Tcl_AppendElement(interp, Text(static_cast<Symbol>(gl_fetch(list, i))));
  }
}

void AppendProcedureNames(Tcl_Interp *interp, gl_list_t procs) {
  for (unsigned long i = 1; i <= gl_length(procs); i++) {
    Tcl_AppendElement(
        interp,
        Text(ProcName(static_cast<const struct Procedure *>(gl_fetch(procs, i)))));
  }
}

// With roots_only, a type that refines another is left out. Names are appended to whatever the
// interpreter result already holds, so the caller must have reset it.
void AppendTypeNames(Tcl_Interp *interp, gl_list_t descs, bool roots_only) {
  for (unsigned long i = 1; i <= gl_length(descs); i++) {
    const struct TypeDescription *d =
        static_cast<const struct TypeDescription *>(gl_fetch(descs, i));
    if (roots_only && GetRefinement(d) != nullptr) continue;
    Tcl_AppendElement(interp, Text(GetName(d)));
  }
}

// Answers in three ways: without a type it gives the header that describes the fields, with a type
// the records of all its children, and with a type and a child that one record.
int ChildInfo(Tcl_Interp *interp, const Query &q, const struct TypeDescription *desc) {
  if (desc == nullptr) {
    Tcl_SetResult(interp, (char *)GetChildDetailsHeader(), TCL_VOLATILE);
    return TCL_OK;
  }
  const struct ChildList *cl = GetChildList(desc);
  unsigned long first = 1;
  unsigned long last = ChildListLength(cl);
  if (q.child != nullptr) {
    // Positions start at 1, so 0 is free to mean that the child is absent. A type without a child
    // list takes the same path and reports the child as not found.
    unsigned long pos = cl != nullptr ? ChildListPos(cl, q.child) : 0;
    if (pos == 0) return Tlm_CmdFail(interp, "child ", q.child, " not found");
    first = last = pos;
  }
  std::string out;
  for (unsigned long i = first; i <= last; i++) {
    char *rec = WriteChildDetails(cl, i);
    if (rec == nullptr) continue;
    if (!out.empty()) out += ' ';
    out += rec;
    free(rec);
  }
  // TCL_VOLATILE makes Tcl copy the text, which is needed because out is destroyed when the
  // function returns.
  Tcl_SetResult(interp, out.data(), TCL_VOLATILE);
  return TCL_OK;
}

// The caller destroys the list. Notes uses it to wrap single filter values, as GetNotesList takes
// a list for each filter.
gl_list_t OneElementList(void *p) {
  gl_list_t l = gl_create(1);
  gl_append(l, p);
  return l;
}

// Does one of three jobs, tested in this order: a token releases held lists, no record starts a
// search that returns a new token, and a record returns the fields of that one note.
int Notes(Tcl_Interp *interp, const Query &q) {
  char buf[32];
  if (q.has_token) {
    // Token 1 releases every held list of this database, and only this database's entries leave
    // the table. Tokens of other databases remain usable.
    if (q.token == 1) {
      ReleaseNotesToken(q.dbid, NOTES_ALL_TOKENS);
      for (auto it = g_tokens.begin(); it != g_tokens.end();) {
        if (it->second.db == q.dbid) {
          it = g_tokens.erase(it);
        } else {
          ++it;
        }
      }
    } else if (gl_list_t list = LookUpToken(q.dbid, q.token)) {
      ReleaseNotesToken(q.dbid, list);
      g_tokens.erase(q.token);
    }
    return TCL_OK;
  }
  if (!q.has_record) {
    // A modifier that is missing or given as an empty string becomes NOTES_ANY, so it does not
    // narrow the search. The const_cast is there only because gl lists store void pointers.
    auto any = [](Symbol s) -> void * {
      return const_cast<char *>(s != nullptr && SymbolLength(s) > 0 ? s : NOTES_ANY);
    };
    gl_list_t types = OneElementList(any(q.type));
    gl_list_t langs = OneElementList(any(q.language));
    gl_list_t ids = OneElementList(any(q.child));
    gl_list_t methods = OneElementList(any(q.method));
    // The list holds the enumerator values themselves, cast to pointers, so its elements must not
    // be dereferenced. Only notes of these two kinds are searched for.
    gl_list_t kinds = gl_create(2);
    gl_append(kinds, reinterpret_cast<void *>(static_cast<uintptr_t>(nd_plain)));
    gl_append(kinds, reinterpret_cast<void *>(static_cast<uintptr_t>(nd_name)));
    gl_list_t found = GetNotesList(q.dbid, types, langs, ids, methods, kinds);
    gl_destroy(types);
    gl_destroy(langs);
    gl_destroy(ids);
    gl_destroy(methods);
    gl_destroy(kinds);
    // Scripts get 0 when nothing was found. As numbering starts at 2, this cannot be mistaken for
    // a token.
    if (found == nullptr) {
      Tcl_SetResult(interp, (char *)"0", TCL_STATIC);
      return TCL_OK;
    }
    // Once the hold succeeds the database owns the list. If it is refused the list still belongs
    // to this function and must be destroyed here.
    if (HoldNotesToken(q.dbid, found) == nullptr) {
      gl_destroy(found);
      Tcl_SetResult(interp, (char *)"0", TCL_STATIC);
      return TCL_OK;
    }
    snprintf(buf, sizeof buf, "%ld", RegisterToken(q.dbid, found));
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
    return TCL_OK;
  }
  struct Note *n = FindNoteBySerial(q.dbid, q.record);
  if (n == nullptr) return Tlm_CmdFail(interp, "note not found in ", Text(q.dbid));
  // The outer braces make the whole answer a list of one element, a tuple of seven fields: type,
  // language, name, method, text, file and line. Scripts pick fields by position, so the order
  // must stay.
  std::string out = "{";
  Tlm_ListAppendBraced(&out, Text(GetNoteType(n)));
  out += ' ';
  Tlm_ListAppendBraced(&out, Text(GetNoteLanguage(n)));
  out += ' ';
  Tlm_ListAppendBraced(&out, NoteName(n).c_str());
  out += ' ';
  Tlm_ListAppendBraced(&out, Text(GetNoteMethod(n)));
  out += ' ';
  Tlm_ListAppendBraced(&out, NoteText(n));
  out += ' ';
  Tlm_ListAppendBraced(&out, GetNoteFilename(n) != nullptr ? GetNoteFilename(n) : "");
  out += ' ';
  snprintf(buf, sizeof buf, "%d", GetNoteLineNum(n));
  Tlm_ListAppendBraced(&out, buf);
  out += "} ";
  Tcl_SetResult(interp, out.data(), TCL_VOLATILE);
  return TCL_OK;
}

// Builds seven parallel columns, one item per note in each. Every item pairs a value with the
// note's index, so a script can sort one column and still find the matching items in the others.
int NotesDump(Tcl_Interp *interp, const Query &q) {
  // A width of 0 counts as not given and becomes 15, while 3 or -1 is raised to 5. The floor also
  // keeps width - 3 positive for the cut made below.
  int width = q.integer == 0 ? 15 : q.integer;
  if (width < 5) width = 5;
  gl_list_t notes = nullptr;
  // Records who owns the list. One gathered here must be destroyed on each way out, but one
  // reached through a token belongs to the database and must be left alone.
  bool gathered = false;
  if (q.has_token) {
    notes = LookUpToken(q.dbid, q.token);
    if (notes == nullptr)
      return Tlm_CmdFail(interp, "NOTES database token given not valid");
  } else {
    notes = GetNotes(q.dbid, NOTES_ANY, NOTES_ANY, NOTES_ANY, NOTES_ANY, 0);
    gathered = true;
  }
  Tcl_ResetResult(interp);
  if (gl_length(notes) == 0) {
    if (gathered) gl_destroy(notes);
    return TCL_OK;
  }
  std::string cols[7];
  // Counts the notes written, not list positions, so a skipped note leaves no gap in the
  // numbering.
  int index = 0;
  char buf[64];
  // Appends one value and index pair to a column. An empty value is written as ~, so that the
  // field remains visible.
  auto entry = [&](std::string *col, const char *value) {
    *col += '{';
    Tlm_ListAppendBraced(col, value[0] != '\0' ? value : "~");
    snprintf(buf, sizeof buf, " %d} ", index);
    *col += buf;
  };
  // Goes from the last note to the first. The unsigned k ends the loop on reaching 0, which is not
  // a valid gl position.
  for (unsigned long k = gl_length(notes); k >= 1; k--) {
    const struct Note *n = static_cast<const struct Note *>(gl_fetch(notes, k));
    if (GetNoteKind(n) == nd_vlist) continue;
    entry(&cols[0], Text(GetNoteType(n)));
    entry(&cols[1], Text(GetNoteLanguage(n)));
    entry(&cols[2], NoteName(n).c_str());
    entry(&cols[3], Text(GetNoteMethod(n)));
    std::string text = NoteText(n);
    // A text as long as the width is cut too, so at width 15 a text of 15 or more bytes keeps its
    // first 12 and gains three dots. At width 5 only two bytes of the text remain.
    if (static_cast<int>(text.size()) >= width) {
      text = text.substr(0, static_cast<size_t>(width - 3)) + "...";
    }
    entry(&cols[4], text.c_str());
    std::string fileline = GetNoteFilename(n) != nullptr ? GetNoteFilename(n) : "~";
    fileline += ':' + std::to_string(GetNoteLineNum(n));
    entry(&cols[5], fileline.c_str());
    // Gives the serial number that -notes accepts after -record, which lets a script go from a row
    // of the dump to the full note.
    snprintf(buf, sizeof buf, "{%ld %d} ", GetNoteSerial(n), index);
    cols[6] += buf;
    index++;
  }
  if (gathered) gl_destroy(notes);
  // Each column becomes one braced element, and the separator closes one column and opens the
  // next. The result is a list of seven lists.
  std::string out = "{";
  for (int c = 0; c < 7; c++) {
    if (c > 0) out += "} {";
    out += cols[c];
  }
  out += "}";
  Tcl_SetResult(interp, out.data(), TCL_VOLATILE);
  return TCL_OK;
}

// On a bad pattern Tcl returns NULL and leaves its message in the interpreter, which NotesMatch
// reads later to tell an error from an empty match.
void *CompileRegexp(void *user_data, const char *pattern) {
  return Tcl_RegExpCompile(static_cast<Tcl_Interp *>(user_data), pattern);
}

// Tcl takes the last argument as the start of the whole string, which decides where ^ may match.
// Comparing with 1 makes an execution error, reported as -1, count as no match.
int MatchRegexp(void *user_data, void *compiled, const char *text,
                const char *text_again) {
  return Tcl_RegExpExec(static_cast<Tcl_Interp *>(user_data),
                        static_cast<Tcl_RegExp>(compiled), text, text_again) == 1;
}

// Searches the whole database, or only the notes of a given token, and returns the matches under a
// new token. The token that was searched stays held.
int NotesMatch(Tcl_Interp *interp, const Query &q) {
  if (q.pattern == nullptr)
    return Tlm_CmdFail(interp, "NOTES match needs pattern string to match");
  gl_list_t token = nullptr;
  if (q.has_token) {
    token = LookUpToken(q.dbid, q.token);
    if (token == nullptr)
      return Tlm_CmdFail(interp, "NOTES database token given not valid");
  }
  // The interpreter travels through the matcher as user data and comes back as the first argument
  // of both callbacks.
  struct NotesMatcher *m = CreateNotesMatcher(interp, CompileRegexp, MatchRegexp);
  if (m == nullptr)
    return Tlm_CmdFail(interp, "NOTES match unable to set up regexp engine");
  // The result must be empty before the search, because any text found there afterwards is taken
  // for a regular expression error.
  Tcl_ResetResult(interp);
  gl_list_t found = GetMatchingNotes(q.dbid, q.pattern, token, m);
  DestroyNotesMatcher(m);
  if (gl_length(found) > 0 && HoldNotesToken(q.dbid, found) != nullptr) {
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", RegisterToken(q.dbid, found));
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
    return TCL_OK;
  }
  // Reached when nothing matched or the database refused the hold, so the list is still ours to
  // destroy. An empty interpreter result then means plain no match and gives 0, while a message
  // left by Tcl is returned as an error.
  gl_destroy(found);
  if (Tcl_GetStringResult(interp)[0] == '\0') {
    Tcl_SetResult(interp, (char *)"0", TCL_STATIC);
    return TCL_OK;
  }
  return TCL_ERROR;
}

// Returns the code of Tlm_CmdFail, so a branch that needs a type can report the problem and leave
// in one statement.
int NeedsType(Tcl_Interp *interp, const char *option) {
  return Tlm_CmdFail(interp, "Option '", option,
                     "' to libr_query needs -type <typename>");
}

}  // namespace

// Forgets the numbers only and frees no lists, as those belong to their databases. Every token
// that a script still keeps becomes unknown from here on.
void Tlm_LibrQueryForgetTokens(void) { g_tokens.clear(); }

// Checks the option first, then reads the modifiers into a Query, looks up the type and runs the
// branch for the option. Branches that only append to the result fall through to TCL_OK at the
// end, and the others return their own code.
int Tlm_LibrQueryCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc < 2) return Tlm_CmdFail(interp, "libr_query called without arguments");
  const char *option = argv[1];
  bool known = false;
  for (const char *o : kOptions) known = known || strcmp(o, option) == 0;
  if (!known)
    return Tlm_CmdFail(interp, "Unknown option '", option, "' to ", "libr_query");
  Query q;
  // Modifiers come in pairs of word and value, hence the step of 2. They are not matched against
  // the option, so one that the option does not use is read and then ignored.
  for (int i = 2; i < argc; i += 2) {
    const char *word = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    Symbol *sym = strcmp(word, "-type") == 0       ? &q.type
                  : strcmp(word, "-dbid") == 0     ? &q.dbid
                  : strcmp(word, "-child") == 0    ? &q.child
                  : strcmp(word, "-method") == 0   ? &q.method
                  : strcmp(word, "-language") == 0 ? &q.language
                                                   : nullptr;
    bool is_pattern = strcmp(word, "-pattern") == 0;
    bool is_token =
        strcmp(word, "-destroytoken") == 0 || strcmp(word, "-notestoken") == 0;
    bool is_record = strcmp(word, "-record") == 0;
    bool is_int = strcmp(word, "-mtype") == 0 || strcmp(word, "-textwidth") == 0;
    if (sym == nullptr && !is_pattern && !is_token && !is_record && !is_int) {
      return Tlm_CmdFail(interp, "Unknown option '", word, "' to ", "libr_query");
    }
    // A known modifier that stands last without a value ends the loop, and the query runs with
    // what was read so far. An unknown word has already failed above, even in last place.
    if (value == nullptr) break;
    if (sym != nullptr) {
      *sym = AddSymbol(value);
    } else if (is_pattern) {
      q.pattern = value;
    } else if (is_token || is_record) {
      long v = 0;
      if (Tcl_ExprLong(interp, value, &v) != TCL_OK) return TCL_ERROR;
      if (is_token) {
        q.has_token = true;
        q.token = v;
      } else {
        q.has_record = true;
        q.record = v;
      }
    } else if (Tcl_GetInt(interp, value, &q.integer) != TCL_OK) {
      return TCL_ERROR;
    }
  }
  struct TypeDescription *desc = nullptr;
  // An unknown type is an error for every option but -exists, which has to answer 0 for it.
  // Without -type desc stays NULL, and the branches that need a type test for that.
  if (q.type != nullptr) {
    desc = FindType(q.type);
    if (desc == nullptr && strcmp(option, "-exists") != 0) {
      return Tlm_CmdFail(interp, "Unknown type '", q.type, "' to ", "libr_query");
    }
  }
  // The branches below mostly append, so anything left in the result by earlier calls would end up
  // in the answer.
  Tcl_ResetResult(interp);
  std::string opt = option;
  if (opt == "-ancestors") {
    if (desc == nullptr) return NeedsType(interp, option);
    gl_list_t names = GetAncestorNames(desc);
    if (names == nullptr) return Tlm_CmdFail(interp, "-ancestors: out of memory");
    AppendSymbols(interp, names, false);
    gl_destroy(names);
  } else if (opt == "-basemethods") {
    // This list is not destroyed here, nor is the one from GetInitializationList under -methods,
    // unlike the lists from DefinitionList and FundamentalTypeList.
    AppendProcedureNames(interp, GetUniversalProcedures());
  } else if (opt == "-catalog" || opt == "-roottypes") {
    gl_list_t defs = DefinitionList();
    AppendTypeNames(interp, defs, opt == "-roottypes");
    gl_destroy(defs);
  } else if (opt == "-childnames") {
    if (desc == nullptr) return NeedsType(interp, option);
    const struct ChildList *cl = GetChildList(desc);
    for (unsigned long i = 1; i <= ChildListLength(cl); i++) {
      Tcl_AppendElement(interp, Text(ChildListName(cl, i)));
    }
  } else if (opt == "-childinfo") {
    return ChildInfo(interp, q, desc);
  } else if (opt == "-definition" || opt == "-language") {
    return Tlm_CmdFail(interp, "Unimplemented option '", option, "' in ", "libr_query");
  } else if (opt == "-exists") {
    // Without -type the answer is 0 as well. Both strings are literals, so TCL_STATIC lets Tcl use
    // them without a copy.
    Tcl_SetResult(interp, (char *)(desc != nullptr ? "1" : "0"), TCL_STATIC);
  } else if (opt == "-externalfunctions") {
    char *list = ExtFuncLibraryString();
    if (list != nullptr) {
      // Tcl has to copy the text here because it is freed on the next line. A NULL list leaves the
      // result empty.
      Tcl_SetResult(interp, list, TCL_VOLATILE);
      free(list);
    }
  } else if (opt == "-findtype") {
    if (desc == nullptr) return NeedsType(interp, option);
    // A type without a module is taken to be a fundamental one, so there is no module name to
    // give.
    if (GetModule(desc) == nullptr) {
      return Tlm_CmdFail(interp, "libr_query: Type ", q.type, " is a fundamental type");
    }
    Tcl_AppendResult(interp, Tlm_ModuleName(GetModule(desc)), (char *)nullptr);
  } else if (opt == "-filetypes") {
    for (const char *s : {".tlm", ".lib", ".t4c", ".t4l", ".t4u"})
      Tcl_AppendElement(interp, s);
  } else if (opt == "-fundamentals") {
    gl_list_t f = FundamentalTypeList();
    AppendTypeNames(interp, f, false);
    gl_destroy(f);
  } else if (opt == "-methods") {
    if (desc == nullptr) return NeedsType(interp, option);
    AppendProcedureNames(interp, GetInitializationList(desc));
  } else if (opt == "-modulelist") {
    // Checked before the call, so Tlm_ModuleList sees only 0, 1 or 2. Without -mtype the value is
    // 0.
    if (q.integer < 0 || q.integer > 2)
      return Tlm_CmdFail(interp, "module_type given not in [0 .. 2]");
    gl_list_t mods = Tlm_ModuleList(q.integer);
    for (unsigned long k = gl_length(mods); k >= 1; k--) {
      Tcl_AppendElement(interp, static_cast<const char *>(gl_fetch(mods, k)));
    }
    gl_destroy(mods);
  } else if (opt == "-notes") {
    return Notes(interp, q);
  } else if (opt == "-notesdump") {
    return NotesDump(interp, q);
  } else if (opt == "-notekinds") {
    gl_list_t langs = GetNoteLanguages(q.dbid);
    // NULL means that the database is not known, which is an error, whereas an empty list would
    // simply give an empty result.
    if (langs == nullptr) return Tlm_CmdFail(interp, "dbid invalid: ", Text(q.dbid));
    AppendSymbols(interp, langs, true);
    gl_destroy(langs);
  } else if (opt == "-notesmatch") {
    return NotesMatch(interp, q);
  } else if (opt == "-notesdblist") {
    gl_list_t dbs = ListNotesDatabases();
    AppendSymbols(interp, dbs, true);
    gl_destroy(dbs);
  }
  return TCL_OK;
}

// The text is passed in pieces, and the null char pointer that ends them must stay last. The
// column order given for -notesdump has to agree with the one NotesDump writes.
char *Tlm_LibrQueryHelp(void) {
  return HelpBuildString(
      " *  Should be expanded to handle many other queries and eliminate\n"
      " *  most of the libr_ functions. Some of the following are unimplemented\n",
      " *  -ancestors -type typename\n"
      " *    Returns the names of types that type REFINES from most to least.\n",
      " *  -basemethods\n *    Returns the names of methods defined on DEFINITION "
      "MODEL.\n",
      " *  -catalog\n *     Returns list of all formal types ATOMic and MODEL.\n",
      " *  -childnames -type typename\n *     Returns list of children of type.\n",
      " *  -childinfo [-type typename [-child childname]]\n"
      " *     Returns metasyntactic info if type nor child given.\n"
      " *     Returns info for all children if type given but childname omitted.\n"
      " *     Returns info for childname if type and child given.\n",
      " *  -definition -type typename [-method methodname]\n"
      " *     Returns definition of type in standard string form,unless\n"
      " *     methodname is given, in which case just gives method.\n",
      " *  -exists -type typename\n *     Returns 1 if typename exists, or 0 if not.\n",
      " *  -externalfunctions\n *     Returns list of all external functions loaded.\n",
      " *  -findtype -type typename\n *     Returns the module defining type.\n",
      " *  -filetypes\n"
      " *     Returns list of expected TRELMO source code filename suffixes.\n"
      " *     Extensions other than these are probably not trelmo MODEL/ATOM/unit\n"
      " *     code. The compiler will dutifully attempt to eat any file of any\n"
      " *     name; it is not restricted to any particular extension, or lack of\n"
      " *     extension.\n",
      " *  -fundamentals\n"
      " *     Returns a list containing the names of the fundamental types.\n",
      " *  -language -type typename [-child childname] [-method methodname]\n"
      " *     Returns languages of NOTES on typename if no option other than -type\n"
      " *     Returns languages of NOTES on childname if given.\n"
      " *     Returns languages of NOTES on methodname if given.\n",
      " *  -methods -type typename\n"
      " *     Returns a list containing the names of the methods on type given.\n",
      " *  -modulelist -mtype mt\n"
      " *    Returns a list of modules that have types defined if mt == 0\n"
      " *    Returns a list of interactive modules if mt == 1\n"
      " *    Returns a list of interactive modules with global statements if mt == 2\n",
      " *  -notes -dbid $db -record $noteid\n"
      " *     Returns data of noteid given, if it is a known record of db.\n"
      " *     Data is a tuple {type language child method text}.\n",
      " *  -notesdblist\n *     Returns known dbids in a list.\n",
      " *  -notes -dbid db -type typename -language keyword \n"
      " *     [-child childname] [-method methodname]\n"
      " *     Returns token to notes on typename in language keyword\n"
      " *       if no modifiers given,\n"
      " *       or on childname in type if childname given,\n"
      " *       or on methodname in type if methodname given, etc.\n"
      " *     The returned token should be destroyed when done with it by\n",
      " *  -notes -dbid $db -destroytoken $token\n"
      " *     If you forget, destroytoken will be done automagically when\n"
      " *     next you delete all types in the library or exit.\n",
      " *  -notesdump -dbid db [-textwidth n] [-notestoken token]\n"
      " *     Returns the list of all notes, with texts abbreviated,\n"
      " *     unless -notestoken $token given in which case returns just those.\n"
      " *     If a string is empty in some field, it becomes ~\n"
      " *     If n < 5, n=5 is assumed. If n not specified, n = 15.\n"
      " *     List is a tuple of identically sorted lists:\n"
      " *     {types} {langs} {names} {methods} {textabbrs} {filelines} {recnums}\n",
      " *  -notekinds -dbid db\n *     Returns the list of languages known in the "
      "database.\n",
      " *  -notesmatch -dbid -db -pattern string [-notestoken token]\n"
      " *     Returns token to the list of notes with text matching string.\n"
      " *     If notestoken is not given, searches whole database, else searches\n"
      " *     just those notes in the token.\n",
      " *  -roottypes\n"
      " *    Returns a list of all types (base or otherwise) that are not\n"
      " *    refinements of other types. These may be the roots of hierarchies.\n",
      (char *)nullptr);
}
