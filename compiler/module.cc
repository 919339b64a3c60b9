/* Modules: finding and opening model files along the model search path,
 * string modules, versioned names, the chain of open modules, PROVIDE
 * aliases, and the hand-over of each module's text to the lexer. */
#include "compiler/module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "utilities/env.h"
#include "utilities/print.h"

// Ordered to match the suffix codes below MOD_SUFFIX_COUNT, so an entry must not move by itself;
// the last one is the empty suffix.
const char *const g_module_suffixes[MOD_SUFFIX_COUNT] = {".tlm", ".lib", ".t4c",
                                                         ".t4l", ".t4u", ""};

// Used by Tlm_ModuleList for kind 0 and must be set before that call. The list it returns is
// destroyed there, so the hook has to give away a list of its own.
gl_list_t (*g_module_types_hook)(Module *module) = nullptr;

namespace {

// As the upper bound in Lookup it admits every version, so the search yields the module stored
// last under the name.
constexpr unsigned long kNewestVersion = ULONG_MAX;
constexpr unsigned long kListCapacity = 20;

// Stays NULL until Store adds the first module; positions count from 1. It must hold the same
// modules as g_by_base, which is why only Store and RemoveFromList change single entries.
gl_list_t g_modules = nullptr; /* every module, in the order stored */
/* The modules of each base name, in the order stored: a lookup by name
 * need not walk every module (a session or a fuzz run may hold thousands). */
std::unordered_map<Symbol, std::vector<Module *>> g_by_base;
// The modules below it are reached through prev, each one waiting for the module it opened to be
// closed.
Module *g_current = nullptr; /* top of the chain of open modules */
// Runs on even when a string module fails to open or all modules are destroyed, so a generated
// number is not handed out twice.
int g_string_counter = 0;    /* string modules made so far */

/* The text after the last "/" or "\" (all of it when there is none). */
Symbol BaseNameOf(const char *name) {
  // For "models/a.tlm" the base is "a.tlm": the suffix stays part of the name. The result is
  // interned, so base names can serve as map keys and be compared as pointers.
  const char *base = name;
  for (const char *p = name; *p != '\0'; p++) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return AddSymbol(base);
}

/* "%s<%lu>" of the text and the version, interned. */
Symbol VersionedName(const char *base, unsigned long version) {
  std::string s = base;
  s += '<';
  s += std::to_string(version);
  s += '>';
  return AddSymbol(s.c_str());
}

// The zeroed memory gives version 0 and NULL for file, string, scan_buffer, prev and provided_by,
// which the other functions read as a closed module that is no alias.
Module *NewModule(void) {
  Module *m = static_cast<Module *>(calloc(1, sizeof(struct Module)));
  if (m != nullptr) {
    m->line = 1;
    m->times_opened = 1;
  }
  return m;
}

/* The newest module of the base name whose version is at most version,
 * searched from the end of the list. */
Module *Lookup(Symbol base, unsigned long version) {
  auto found = g_by_base.find(base);
  if (found == g_by_base.end()) return nullptr;
  const std::vector<Module *> &same = found->second;
  // Walking backwards finds the highest fitting version because versions of one name are stored in
  // rising order. With 0, 1 and 2 stored, a bound of 1 skips 2 and returns 1.
  for (auto it = same.rbegin(); it != same.rend(); ++it) {
    if ((*it)->version <= version) return *it;
  }
  return nullptr;
}

// False means the module went into neither index, so the caller still owns it and must free it.
bool Store(Module *m) {
  if (g_modules == nullptr) {
    g_modules = gl_create(kListCapacity);
    if (g_modules == nullptr) return false;
  }
  gl_append(g_modules, m);
  g_by_base[m->basename].push_back(m);
  return true;
}

// Takes the module out of both indexes but does not free it; the caller does that afterwards. The
// basename must still be valid here, as it is the key into g_by_base.
void RemoveFromList(Module *m) {
  unsigned long pos = gl_search_ptr(g_modules, m, 1);
  if (pos != 0) gl_delete(g_modules, pos, 0);
  auto found = g_by_base.find(m->basename);
  if (found == g_by_base.end()) return;
  std::vector<Module *> &same = found->second;
  for (auto it = same.begin(); it != same.end(); ++it) {
    if (*it == m) {
      same.erase(it);
      break;
    }
  }
  if (same.empty()) g_by_base.erase(found);
}

// kAbsent lets the search go on to the next directory, while kOpenFailed ends it: a file that
// exists but can't be opened is reported rather than passed over for a later one.
enum class Attempt { kAbsent, kOpened, kOpenFailed };

/* Tries one path: absent when there is nothing or not a regular file there;
 * otherwise opens it for reading (without blocking on special files) and
 * gives the file and its modification time, or the error number. */
Attempt TryPath(const std::string &path, FILE **file, long *mtime, int *error) {
#ifdef TLM_FUZZ_BUILD
  /* Fuzzed input names its own files: the fuzz build reads only files of
   * the working directory (the harness's private one). */
  if (path.find('/') != std::string::npos) return Attempt::kAbsent;
#endif
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Attempt::kAbsent;
  // Opening a FIFO that has no writer would hang without O_NONBLOCK, and the path may have come to
  // name one since the stat above.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return Attempt::kOpenFailed;
  }
  // Repeats the check on the descriptor itself, since the path could have been replaced between
  // stat and open. It also refreshes st, so the modification time belongs to the file really
  // opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Attempt::kAbsent;
  }
  int flags = fcntl(fd, F_GETFL);
  // The flag was wanted only for the open; reads through the stream should block as usual.
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *f = fdopen(fd, "r");
  if (f == nullptr) {
    *error = errno;
    // The descriptor still belongs to this function when fdopen fails. The error number is saved
    // first because close may change errno.
    close(fd);
    return Attempt::kOpenFailed;
  }
  *file = f;
  *mtime = static_cast<long>(st.st_mtime);
  return Attempt::kOpened;
}

void ReportOpenFailure(int error, const char *path) {
  switch (error) {
    case ENOENT:
      Tlm_FPrintf(g_error_stream, "File %s doesn't exist.\n", path);
      break;
    case EIO:
      Tlm_FPrintf(g_error_stream, "I/O error in reading %s.\n", path);
      break;
    case EACCES:
      Tlm_FPrintf(g_error_stream, "Directory protections don't allow you to access %s.\n",
                  path);
      break;
    case EFAULT:
      Tlm_FPrintf(g_error_stream, "Filename pointer or buffer pointer was bad.\n");
      break;
    case ENOTDIR:
      Tlm_FPrintf(g_error_stream,
                  "A component of the path name, %s, is not a directory.\n", path);
      break;
    case ENAMETOOLONG:
      Tlm_FPrintf(g_error_stream, "The path for %s is too long.\n", path);
      break;
    default:
      Tlm_FPrintf(g_error_stream,
                  "File not available for unknown reasons.\nerrno = %d.\n", error);
      break;
  }
}

// The lexer has to let go of the stream before fclose makes the pointer invalid.
void CloseFile(FILE *file) {
  ScanForgetFile(file);
  fclose(file);
}

/* Finds and opens a file module (probe: only when no module of the base name
 * exists). */
Module *FindModuleFile(const char *name, int *status, bool probe) {
  // Modules are matched by base name alone, so the same file name in two directories counts as one
  // module with several versions. The newest of them decides below whether to reuse, replace,
  // refuse or add.
  Symbol base = BaseNameOf(name);
  Module *existing = Lookup(base, kNewestVersion);
  // A probe is content with whatever holds the name, even an alias, and returns before touching
  // the disk.
  if (probe && existing != nullptr) {
    *status = MOD_EXISTS;
    return existing;
  }

  FILE *file = nullptr;
  long mtime = 0;
  int error = 0;
  std::string path = name;
  // The name is tried as given first; the directories of the search path follow only if nothing is
  // there.
  Attempt attempt = TryPath(path, &file, &mtime, &error);
  if (attempt == Attempt::kAbsent) {
    int count = 0;
    char **elements = Tlm_GetPathElements("TRELMOLIBRARY", &count);
    if (count == -1) {
      free(elements);
      *status = MOD_FAILURE;
      return nullptr;
    }
    for (int i = 0; i < count && attempt == Attempt::kAbsent; i++) {
      path = elements[i];
      // Joins with exactly one slash: "lib" and "lib/" both give "lib/a.tlm".
      if (path.empty() || path.back() != '/') path += '/';
      path += name;
      attempt = TryPath(path, &file, &mtime, &error);
    }
    // path is a string of its own, so it stays usable for the messages and the file name below
    // once the elements are gone.
    free(elements);
  }
  if (attempt == Attempt::kAbsent) {
    Tlm_FPrintf(g_error_stream, "Unable to locate file for module %s\n", name);
    *status = MOD_NOT_FOUND;
    return nullptr;
  }
  if (attempt == Attempt::kOpenFailed) {
    ReportOpenFailure(error, path.c_str());
    *status = MOD_OPEN_FAILED;
    return nullptr;
  }

  // Interning makes the comparison with existing->filename below a plain pointer comparison.
  Symbol filename = AddSymbol(path.c_str());
  unsigned long version = 0;
  *status = MOD_NEW;
  if (existing != nullptr) {
    // A real file takes the name over from an alias and starts at version 0. An alias owns no
    // string, statements or file, so free is enough; the module that provided it is untouched.
    if (existing->provided_by != nullptr) {
      RemoveFromList(existing);
      free(existing);
      *status = MOD_REPLACED_ALIAS;
    } else if (existing->file != nullptr) {
      /* The newest module of the name is being read right now. */
      if (existing->filename != filename) {
        Tlm_FPrintf(g_error_stream,
                    "While reading file \"%s\" for module %s,\n"
                    "\treceived a request to read \"%s\" as module %s\n",
                    Tlm_ModuleFileName(existing), existing->basename, filename, base);
        CloseFile(file);
        *status = MOD_OPEN_FAILED;
        return nullptr;
      }
      // Both times must agree because the text already read and the text still to come would
      // otherwise stem from different states of the file.
      if (existing->time_or_index != mtime) {
        Tlm_FPrintf(g_error_stream,
                    "Timestamp on file \"%s\" changed\nwhile file was open for reading\n",
                    Tlm_ModuleFileName(existing));
        CloseFile(file);
        *status = MOD_OPEN_FAILED;
        return nullptr;
      }
      Tlm_FPrintf(g_error_stream,
                  "Tlm-Warn: Module %s includes itself either directly or indirectly\n"
                  "\tIgnoring....\n",
                  base);
      // Only the second stream is closed; reading continues through existing->file.
      CloseFile(file);
      *status = MOD_INCLUDES_ITSELF;
      return existing;
    } else if (existing->filename != filename || existing->time_or_index != mtime) {
      // Another path or another modification time makes a new module beside the old one. If
      // "a.tlm<0>" is known and the file was changed since, the result is "a.tlm<1>", and version
      // 0 can still be looked up.
      version = existing->version + 1;
      *status = MOD_NEW_VERSION;
    } else {
      // Same file, same time and not open: the old module is reused with its name and version, and
      // no second entry is stored. Since NewModule starts times_opened at 1, the second opening
      // makes it 2.
      existing->file = file;
      existing->time_or_index = mtime;
      existing->times_opened++;
      *status = MOD_REOPENED;
      return existing;
    }
  }

  Module *m = NewModule();
  if (m == nullptr) {
    CloseFile(file);
    *status = MOD_FAILURE;
    return nullptr;
  }
  m->basename = base;
  m->filename = filename;
  m->file = file;
  m->time_or_index = mtime;
  m->version = version;
  m->name = VersionedName(base, version);
  // On failure the stream is closed here, and a plain free suffices because a file module has no
  // string copy.
  if (!Store(m)) {
    CloseFile(file);
    free(m);
    *status = MOD_FAILURE;
    return nullptr;
  }
  return m;
}

/* Makes the module current and hands its text to the lexer at line 1. */
void MakeCurrent(Module *m) {
  if (g_current != nullptr) g_current->line = LineNum();
  m->prev = g_current;
  g_current = m;
  if (m->scan_buffer != nullptr) {
    SetScanBuffer(m->scan_buffer, 1, 1);
  } else {
    SetScanFile(m->file, 1);
  }
}

Module *OpenFileModule(const char *name, int *status, bool probe) {
  int local = 0;
  // Lets callers pass NULL for status, while the code below can write and read it without a test.
  if (status == nullptr) status = &local;
  if (name == nullptr || *name == '\0') {
    *status = MOD_NAME_MISSING;
    return nullptr;
  }
  Module *m = FindModuleFile(name, status, probe);
  // Neither of these modules may be made current. One that includes itself is already in the
  // chain, and setting its prev again would close the chain into a loop; an existing one found by
  // a probe was not opened.
  if (m == nullptr || *status == MOD_INCLUDES_ITSELF || *status == MOD_EXISTS) return m;
  MakeCurrent(m);
  return m;
}

// Leaves file and statements alone: callers must have dealt with them before. The names are
// interned symbols and are not freed.
void FreeModule(Module *m) {
  free(m->string);
  free(m);
}

}  // namespace

// Looks for the file at each call, so a file changed since the last opening gives a new version.
Module *Tlm_OpenModule(const char *name, int *status) {
  return OpenFileModule(name, status, false);
}

// Opens the file only if no module of that base name is known; with MOD_EXISTS the current module
// stays as it was.
Module *Tlm_RequireModule(const char *name, int *status) {
  return OpenFileModule(name, status, true);
}

Module *Tlm_OpenStringModule(const char *text, int *status, const char *prefix) {
  int local = 0;
  if (status == nullptr) status = &local;
  if (text == nullptr) {
    *status = MOD_NAME_MISSING;
    return nullptr;
  }
  size_t length = strlen(text);
  g_string_counter++;
  // Builds names such as "x_global_3" for prefix "x" and counter 3, or "_global_3" when the prefix
  // is NULL.
  std::string n = prefix != nullptr ? prefix : "";
  n += "_global_";
  n += std::to_string(g_string_counter);

  Symbol base = BaseNameOf(n.c_str());
  // The number is fresh, but a file module or an alias may already bear the same name; then the
  // request is refused instead of adding a version.
  if (Lookup(base, kNewestVersion) != nullptr) {
    Tlm_FPrintf(g_error_stream,
                "String buffer \"%s\" misunderstoodwhile opening for reading\n", base);
    *status = MOD_FAILURE;
    return nullptr;
  }
  // Leaves room for two zero bytes after the text; the length passed to PushScanString doesn't
  // count them. The module owns this copy, so the caller may release its text after the call.
  char *copy = static_cast<char *>(malloc(length + 2));
  Module *m = NewModule();
  if (copy == nullptr || m == nullptr) {
    free(copy);
    free(m);
    *status = MOD_FAILURE;
    return nullptr;
  }
  memcpy(copy, text, length);
  copy[length] = copy[length + 1] = '\0';
  m->string = copy;
  m->basename = base;
  // For a string module this field holds the running number instead of a modification time.
  m->time_or_index = g_string_counter;
  m->name = VersionedName(n.c_str(), 0);
  if (!Store(m)) {
    FreeModule(m);
    *status = MOD_FAILURE;
    return nullptr;
  }
  m->scan_buffer = PushScanString(copy, length);
  if (m->scan_buffer == nullptr) {
    Tlm_FPrintf(g_error_stream, "Error:\tNo room to read string module %s.\n", m->name);
    // The module was stored before the push, so it must leave both indexes before it is freed, or
    // they would keep a dangling pointer.
    RemoveFromList(m);
    FreeModule(m);
    *status = MOD_FAILURE;
    return nullptr;
  }
  *status = MOD_NEW;
  MakeCurrent(m);
  return m;
}

// Returns 0 when an including module was resumed and 1 when nothing is left to read, including the
// case where no module was open.
int Tlm_CloseCurrentModule(void) {
  if (g_current == nullptr) return 1;
  Module *m = g_current;
  m->line = LineNum();
  if (m->file != nullptr) {
    CloseFile(m->file);
    // A NULL file is what marks the module as closed. Were it left set, the next opening would be
    // taken for a module including itself.
    m->file = nullptr;
  } else if (m->scan_buffer != nullptr) {
    ScanBuffer b = m->scan_buffer;
    m->scan_buffer = nullptr;
    PopScanBuffer(b);
  }
  g_current = m->prev;
  m->prev = nullptr;
  if (g_current == nullptr) return 1;
  // A module still in the chain has either its scan buffer or its file, so one of the two can be
  // resumed at the line saved by MakeCurrent.
  if (g_current->scan_buffer != nullptr) {
    SetScanBuffer(g_current->scan_buffer, g_current->line, 0);
  } else {
    SetScanFile(g_current->file, g_current->line);
  }
  return 0;
}

// An alias is a small module holding just a base name, a versioned name and a pointer to its
// provider. Returns 0 for a new alias, 1 or 2 when nothing needed doing, 3 when another alias was
// replaced, and a negative code on failure.
int Tlm_ModuleCreateAlias(Module *m, const char *name) {
  if (name == nullptr || *name == '\0' || m == nullptr) return -4;
  // Keeping aliases out of provided_by means one step always reaches the real module. It also
  // matters because an alias can be freed when it is replaced, which would leave the pointer
  // dangling.
  if (m->provided_by != nullptr) {
    Tlm_FPrintf(g_error_stream,
                "Error: Tlm_ModuleCreateAlias: Module %s is a module-alias\n"
                "  Module to alias must not be a module-alias\n",
                m->name);
    return -4;
  }
  Symbol base = BaseNameOf(name);
  Module *existing = Lookup(base, kNewestVersion);
  int result = 0;
  if (existing != nullptr) {
    if (existing->provided_by == nullptr) {
      // The module being read already has this name, so the request is met without a message.
      if (existing == g_current) return 1;
      Tlm_FPrintf(g_error_stream,
                  "Error: File \"%s\" cannot PROVIDE \"%s\"\n"
                  "  because a module with that name already exists (%s)\n",
                  Tlm_ModuleFileName(m), base, existing->name);
      return -2;
    }
    if (existing->provided_by == m) return 2;
    // Warns only if the providers come from different files; a newer version of the same file
    // takes over its earlier PROVIDE silently.
    if (existing->provided_by->filename != m->filename) {
      Tlm_FPrintf(g_warning_stream,
                  "Warning: PROVIDE \"%s\" in file \"%s\" overwrites\n"
                  "  PROVIDE \"%s\" in file \"%s\"\n",
                  base, Tlm_ModuleFileName(m), existing->basename,
                  Tlm_ModuleFileName(existing->provided_by));
    }
    // Removed before the new alias is stored, so a name has at most one alias.
    RemoveFromList(existing);
    free(existing);
    result = 3;
  }
  Module *alias = NewModule();
  if (alias == nullptr) return -3;
  alias->basename = base;
  alias->provided_by = m;
  alias->name = VersionedName(base, 0);
  if (!Store(alias)) {
    free(alias);
    return -3;
  }
  return result;
}

// Only string modules accept statements. Returns 0 when the list itself becomes the module's, 1
// when its members were appended to an earlier list, and -1 when refused.
int Tlm_AddModuleStatements(Module *m, gl_list_t list) {
  if (list == nullptr || gl_length(list) == 0 || m == nullptr || m->string == nullptr ||
      m->file != nullptr) {
    return -1;
  }
  if (m->statements == nullptr) {
    m->statements = list;
    return 0;
  }
  gl_append_list(m->statements, list);
  return 1;
}

Module *Tlm_GetModuleByName(const char *s) {
  if (g_modules == nullptr || s == nullptr) return nullptr;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  std::string text = s;
  size_t first = 0;
  while (first < text.size() && is_space(text[first])) first++;
  size_t last = text.size();
  while (last > first && is_space(text[last - 1])) last--;
  text = text.substr(first, last - first);

  size_t open = std::string::npos;
  // Three characters are the least for "<", one digit and ">". In "a.tlm<12>" the scan starts at
  // the ">" at index 8 and steps back over the digits to 6; index 5 holds "<", so open becomes 5.
  bool good = text.size() >= 3 && text.back() == '>';
  if (good) {
    size_t i = text.size() - 1;
    while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') i--;
    good = i < text.size() - 1 && i > 0 && text[i - 1] == '<';
    if (good) open = i - 1;
  }
  // An open of 0 means there is no name before the version, as in "<1>".
  if (!good || open == 0) {
    Tlm_FPrintf(g_error_stream,
                "Bad format for module name %s, no version number found\n", text.c_str());
    return nullptr;
  }
  std::string digits = text.substr(open + 1, text.size() - open - 2);
  // strtoul sets errno on overflow but doesn't clear it on success, so an old ERANGE would be
  // mistaken for a new one.
  errno = 0;
  unsigned long version = strtoul(digits.c_str(), nullptr, 10);
  if (errno == ERANGE) version = kNewestVersion;
  std::string name = text.substr(0, open);
  // The number is an upper bound, not an exact match: asking for "a.tlm<5>" when versions 0 to 2
  // exist gives version 2.
  Module *m = Lookup(BaseNameOf(name.c_str()), version);
  if (m == nullptr) return nullptr;
  return m->provided_by != nullptr ? m->provided_by : m;
}

gl_list_t Tlm_ModuleList(int kind) {
  if (g_modules == nullptr) return nullptr;
  gl_list_t result = gl_create(gl_length(g_modules));
  if (result == nullptr) return nullptr;
  // Runs from the newest module to the oldest; the unsigned index ends at 0 without wrapping
  // because the test is i >= 1. An unknown kind gives an empty list, not NULL.
  for (unsigned long i = gl_length(g_modules); i >= 1; i--) {
    Module *m = static_cast<Module *>(gl_fetch(g_modules, i));
    bool take = false;
    switch (kind) {
      case 0:
        /* installed by the compiler start-up; unset, no module would seem
         * to define a type */
        assert(g_module_types_hook != nullptr);
        // Aliases are passed over, since their provider has its own place in the list.
        if (m->provided_by == nullptr) {
          gl_list_t types = g_module_types_hook(m);
          take = gl_length(types) > 0;
          gl_destroy(types);
        }
        break;
      case 1:
        // Holds for closed string modules too, as closing drops the scan buffer but keeps the
        // text.
        take = m->string != nullptr;
        break;
      case 2:
        take = gl_length(m->statements) > 0;
        break;
      default:
        break;
    }
    // The list holds the interned names themselves, not copies or modules, so its user must not
    // free or change them.
    if (take) gl_append(result, const_cast<char *>(m->name));
  }
  return result;
}

const char *Tlm_ModuleName(Module *m) {
  return m != nullptr && m->name != nullptr ? m->name : "";
}

const char *Tlm_ModuleFileName(Module *m) {
  return m != nullptr && m->filename != nullptr ? m->filename : "";
}

// String modules and aliases have no file name, so they fall back to the versioned name.
const char *Tlm_ModuleBestName(Module *m) {
  if (m == nullptr) return "";
  if (m->filename != nullptr) return m->filename;
  if (m->name != nullptr) return m->name;
  return "<UNKNOWN>";
}

const char *Tlm_ModuleString(Module *m) { return m != nullptr ? m->string : nullptr; }

gl_list_t Tlm_ModuleStatements(Module *m) {
  return m != nullptr ? m->statements : nullptr;
}

unsigned long Tlm_ModuleTimesOpened(Module *m) {
  return m != nullptr ? m->times_opened : 0;
}

// The result lies in localtime's shared storage, so a later call may overwrite it; copy it to keep
// it.
struct tm *Tlm_ModuleTimeModified(Module *m) {
  if (m == nullptr) return nullptr;
  time_t t = static_cast<time_t>(m->time_or_index);
  return localtime(&t);
}

// Reads the field that Tlm_ModuleTimeModified takes as a time; it is the running number only for
// string modules.
long Tlm_ModuleStringIndex(Module *m) { return m != nullptr ? m->time_or_index : -1; }

Module *Tlm_CurrentModule(void) { return g_current; }

void Tlm_WriteModule(FILE *stream, Module *m) {
  if (m == nullptr) return;
  Tlm_FPrintf(stream, "MODULE: %s\nFILENAME: %s\n", Tlm_ModuleName(m),
              Tlm_ModuleFileName(m));
  Tlm_FPrintf(stream, "%s", m->file != nullptr ? "OPEN\n" : "CLOSED\n");
  time_t t = static_cast<time_t>(m->time_or_index);
  struct tm local;
  char date[64];
  const char *text = nullptr;
  // asctime_r ends its text with a newline and needs 26 bytes, which date exceeds. The fallback
  // text brings its own newline for the same reason.
  if (localtime_r(&t, &local) != nullptr) text = asctime_r(&local, date);
  Tlm_FPrintf(stream, "FILE DATE: %s", text != nullptr ? text : "unknown\n");
}

void Tlm_DestroyModules(void (*destroy)(void *)) {
  if (g_modules == nullptr) return;
  for (unsigned long i = 1; i <= gl_length(g_modules); i++) {
    Module *m = static_cast<Module *>(gl_fetch(g_modules, i));
    if (m->statements != nullptr) {
      // Without a destroy function only the lists are released and the statements are left to
      // whoever else holds them.
      if (destroy != nullptr) {
        for (unsigned long j = 1; j <= gl_length(m->statements); j++) {
          destroy(gl_fetch(m->statements, j));
        }
      }
      gl_destroy(m->statements);
    }
    if (m->scan_buffer != nullptr) {
      Tlm_FPrintf(g_error_stream, "Module %s being destroyed while opened by lexer\n",
                  m->name);
    }
  }
  /* The lexer stops reading every open module, innermost first: a string
   * module's buffer is dropped (else it would resume under the next
   * module's text), a file is closed and forgotten by its buffers; the
   * chain of open modules is then empty. */
  while (g_current != nullptr) Tlm_CloseCurrentModule();
  // Modules are freed only after the chain is closed, because closing one module reads the one
  // below it through prev. FreeModule also suits aliases, whose string is NULL.
  for (unsigned long i = 1; i <= gl_length(g_modules); i++) {
    Module *m = static_cast<Module *>(gl_fetch(g_modules, i));
    if (m->file != nullptr) CloseFile(m->file);
    FreeModule(m);
  }
  gl_destroy(g_modules);
  // NULL makes Store create a new list, so modules can be opened again after this call.
  g_modules = nullptr;
  g_by_base.clear();
  g_current = nullptr;
}
