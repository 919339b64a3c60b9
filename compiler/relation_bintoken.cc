/* Compiled relation code: generation of the C file, the build in a private
 * directory made for it, loading, the table of loaded libraries and the
 * evaluation of compiled residuals under the floating-point trap. */
#include "compiler/relation_bintoken.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_write.h"
#include "compiler/relation_io.h"
#include "compiler/relation_query.h"
#include "compiler/statio.h"
#include "utilities/dynaload.h"
#include "utilities/print.h"
#include "utilities/signals.h"

namespace {

/* The tag that the error line prints where a path to this module would go. */
const char *const kModuleTag = "relation_bintoken";

/* Result codes of the compilation steps. */
enum BinTokenCode {
  BTE_ok = 0,     /* "A-ok" */
  BTE_badrel = 1, /* no relation could be written */
  BTE_write = 2,  /* the file could not be written */
  BTE_build = 3,  /* the build failed */
  BTE_load = 4,   /* the library did not load */
  BTE_mem = 5,    /* no memory for the texts */
};

/* One entry of the table of loaded libraries. */
struct BinTokenTable {
  int type;             /* 0 free, 1 one function per row, 2 one function for all */
  char *path;           /* the library file, heap copy; NULL when free */
  char *dir;            /* the private directory it was built in, or NULL */
  struct TableC *table; /* the exported rows (the library's memory) */
  int btable;           /* its own number */
  int refcount;         /* shares that name it */
  int size;             /* rows of table, row 0 included */
};

/* The options (process-wide; see BinTokenSetOptions). */
struct BinTokenOptions {
  char *source = nullptr;
  char *object = nullptr;
  char *library = nullptr;
  char *build = nullptr;
  char *delete_command = nullptr;
  unsigned long maxrels = 1;
  int verbose = 0;
  int housekeep = 0;
};

/* Module state: the options, the table and the pending export. */
BinTokenOptions g_options;
std::vector<BinTokenTable> g_bt_table; /* entry 0 never used */
int g_bt_used = 0;                     /* library numbers handed out */
struct TableC *g_pending_table = nullptr;
int g_pending_size = 0;
char g_entry_name[256];

void FreeOptions() {
  free(g_options.source);
  free(g_options.object);
  free(g_options.library);
  free(g_options.build);
  free(g_options.delete_command);
  g_options = BinTokenOptions();
}

void ClearPending() {
  g_pending_table = nullptr;
  g_pending_size = 0;
}

/* Text behind a base-name option: its last part after "/" or "\". */
std::string BaseName(const char *path) {
  const char *base = path;
  for (const char *p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

/* The text quoted for the shell: inside single quotes, each quote as '\''. */
std::string ShellQuote(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

/* A new private directory under TMPDIR (else /tmp); empty on failure. */
std::string MakeBuildDirectory() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  pattern += "/trelmo_bt_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return std::string();
  return buf.data();
}

/* Removes a private build directory with every file in it (the build's
 * own, which nothing else writes there). */
void RemoveBuildDirectory(const std::string &dir) {
  if (DIR *d = opendir(dir.c_str())) {
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    for (const std::string &name : names) unlink((dir + "/" + name).c_str());
  }
  rmdir(dir.c_str());
}

void FreeEntry(BinTokenTable *e) {
  free(e->path);
  free(e->dir);
  *e = BinTokenTable{};
}

/* Removes the library file and its private directory (only ours). */
void RemoveEntryFiles(const BinTokenTable &e) {
  if (e.dir != nullptr) RemoveBuildDirectory(e.dir);
}

/* Makes room for library number n. */
void GrowTable(int n) {
  if (static_cast<size_t>(n) < g_bt_table.size()) return;
  size_t cap = g_bt_table.empty() ? 20 : g_bt_table.size();
  while (cap <= static_cast<size_t>(n)) cap *= 2;
  g_bt_table.resize(cap);
}

/* A name made safe to copy into a C comment: no "*" followed by "/". */
std::string CommentSafe(std::string text) {
  size_t at = 0;
  while ((at = text.find("*/", at)) != std::string::npos) {
    text.replace(at, 2, "* /");
    at += 2;
  }
  return text;
}

/* What a stream writer prints, as a string. */
template <typename Fn>
std::string Printed(Fn fn) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  if (f == nullptr) return std::string();
  fn(f);
  fclose(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

/* One distinct C text: its function number, its uses and the first
 * relation that had it. */
struct CText {
  int number;
  int uses;
  struct Instance *first;
};

/* Longer texts first; equal lengths in descending text order. */
struct LongestFirst {
  bool operator()(const std::string &a, const std::string &b) const {
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
  }
};

/* Writes the C file of the relations of list to path. rows[i] gets the
 * function number of relation i (1-based), -1 when it has no text. */
int BinTokenSharesToC(struct Instance *root, gl_list_t list, const char *path,
                      int verbose, std::vector<int> *rows) {
  const unsigned long n = gl_length(list);
  if (n == 0) return BTE_ok;
  FILE *f = fopen(path, "w+");
  if (f == nullptr) return BTE_write;
  if (verbose) {
    Tlm_FPrintf(f, "/* BinTokenSharesToC $Revision: 1.12 $\n");
    const std::string name =
        CommentSafe(Printed([&](FILE *s) { WriteInstanceName(s, root, nullptr); }));
    Tlm_FPrintf(f, " * %lu relations in\n * ", n);
    Tlm_FPrintf(f, "%s", name.c_str());
    Tlm_FPrintf(f, "\n * (possibly fewer C functions required)\n */\n");
  }
  Tlm_FPrintf(f, "#include \"btprolog.h\"\n");

  std::map<std::string, CText, LongestFirst> texts;
  std::vector<unsigned long> index_map;
  rows->assign(n + 1, -1);
  int next_number = 0;
  for (unsigned long i = 1; i <= n; ++i) {
    auto *relinst = static_cast<struct Instance *>(gl_fetch(list, i));
    const unsigned long vars = RelationVarCount(GetInstanceRelationOnly(relinst));
    if (index_map.size() < vars + 1) {
      size_t grown = index_map.empty() ? 100 : index_map.size();
      while (grown < vars + 1) grown *= 2;
      index_map.resize(grown);
      for (size_t j = 1; j < grown; ++j) index_map[j] = j - 1;
    }
    struct RelationVarNameFormat names = {"x[", index_map.data(), "]"};
    char *text =
        WriteRelationString(relinst, nullptr, RelationVarXName, &names, 1, nullptr);
    if (text == nullptr) {
      Tlm_FPrintf(g_error_stream, "Unable to generate code for (%d):\n",
                  static_cast<int>(i));
      WriteInstanceName(g_error_stream, relinst, nullptr);
      Tlm_FPrintf(g_error_stream, "\n");
      continue;
    }
    auto found = texts.find(text);
    if (found != texts.end()) {
      found->second.uses++;
    } else {
      found = texts.emplace(text, CText{next_number++, 1, relinst}).first;
    }
    free(text);
    (*rows)[i] = found->second.number;
  }
  if (texts.empty()) {
    fclose(f);
    return BTE_badrel;
  }

  for (const auto &[text, ct] : texts) {
    if (verbose) {
      struct Instance *first = ct.first; /* a structured binding cannot be captured */
      const std::string name =
          CommentSafe(Printed([first](FILE *s) { WriteAnyInstanceName(s, first); }));
      Tlm_FPrintf(f, "\n/*\n");
      Tlm_FPrintf(f, " * Relation used %d times prototyped from:\n", ct.uses);
      Tlm_FPrintf(f, " * %s\n */\n", name.c_str());
    }
    Tlm_FPrintf(f, "static\nvoid r_%d(x,residual)\ndouble *x;\ndouble *residual;\n{\n",
                ct.number);
    Tlm_FPrintf(f, "  *residual =\n");
    print_wrapped_text(f, text.c_str(), 70, 4);
    if (verbose) {
      Tlm_FPrintf(f, "  ; /* eqn %d */\n", ct.number);
    } else {
      Tlm_FPrintf(f, "  ;\n");
    }
    Tlm_FPrintf(f, "}\n");
  }

  g_bt_used++;
  snprintf(g_entry_name, sizeof g_entry_name, "BinTokenArch_%d_%d", g_bt_used,
           static_cast<int>(getpid()));
  Tlm_FPrintf(f, "int EXPORT %s()\n", g_entry_name);
  Tlm_FPrintf(f, "{\n  int status;\n");
  Tlm_FPrintf(f, "  static struct TableC g_ctable[%lu] =\n", n + 1);
  Tlm_FPrintf(f, "    { {NULL, NULL},\n");
  for (unsigned long i = 1; i <= n; ++i) {
    const char *end = i < n ? "," : "";
    if ((*rows)[i] >= 0) {
      Tlm_FPrintf(f, "      {r_%u, NULL}%s\n", static_cast<unsigned>((*rows)[i]), end);
    } else {
      Tlm_FPrintf(f, "      {NULL, NULL}%s\n", end);
    }
  }
  Tlm_FPrintf(f, "    };\n");
  Tlm_FPrintf(f, "  status = ExportBinTokenCTable(g_ctable,%lu);\n", n + 1);
  Tlm_FPrintf(f, "  return status;\n");
  if (verbose) Tlm_FPrintf(f, "/* %lu unique equations */\n", texts.size());
  Tlm_FPrintf(f, "}\n");
  if (verbose) Tlm_FPrintf(g_error_stream, "C Functions: %lu\n", texts.size());
  const int closed = fclose(f);
  return closed == 0 ? BTE_ok : BTE_write;
}

/* BinTokenLoad as library number (handed out already), remembering the
 * private directory (NULL: not ours) the library was built in. */
int LoadLibrary(gl_list_t list, const char *path, const char *entry, int number,
                const char *dir) {
  assert(number >= 1 && number <= g_bt_used);
  GrowTable(number);
  ClearPending();
  const int loaded =
      path != nullptr && entry != nullptr ? Tlm_DynamicLoad(path, entry) : 1;
  if (loaded != 0 || g_pending_table == nullptr) {
    /* an entry point that gave 0 without exporting leaves a remembered library */
    if (loaded == 0) Tlm_DynamicUnLoad(path);
    Tlm_FPrintf(g_error_stream, "Load failure of %s:%s\n", path != nullptr ? path : "",
                entry != nullptr ? entry : "");
    FreeEntry(&g_bt_table[static_cast<size_t>(number)]);
    ClearPending();
    return BTE_load;
  }
  BinTokenTable &e = g_bt_table[static_cast<size_t>(number)];
  FreeEntry(&e);
  e.type = 1;
  e.table = g_pending_table;
  e.size = g_pending_size;
  e.btable = number;
  ClearPending();
  const unsigned long n = gl_length(list);
  for (unsigned long i = 1; i <= n; ++i) {
    RelationSetBinTokens(static_cast<struct Instance *>(gl_fetch(list, i)), number,
                         static_cast<int>(i));
  }
  e.refcount = static_cast<int>(n);
  e.path = strdup(path);
  e.dir = dir != nullptr ? strdup(dir) : nullptr;
  return BTE_ok;
}

/* The residual call that runs under the trap. */
struct ResidualCall {
  const BinTokenTable *entry;
  int bindex;
  double *x;
  double *residual;
  int status; /* kind 2: the status word */
};

/* The call of a kind 2 table: one function for every relation. */
typedef void (*WholeTableFunc)(double *x, double *gradient, double *residual, int *mode,
                               int *index, int *status);

void CallResidual(void *data) {
  auto *call = static_cast<ResidualCall *>(data);
  if (call->entry->type == 1) {
    call->entry->table[call->bindex].F(call->x, call->residual);
    return;
  }
  int mode = 1;
  int index = call->bindex;
  /* a kind 2 table keeps its one function in the residual slot of row 0 */
  auto whole = reinterpret_cast<WholeTableFunc>(
      reinterpret_cast<void (*)(void)>(call->entry->table[0].F));
  whole(call->x, nullptr, call->residual, &mode, &index, &call->status);
}

}  // namespace

int BinTokenSetOptions(char *source, char *object, char *library, char *build,
                       char *delete_command, unsigned long maxrels, int verbose,
                       int housekeep) {
  FreeOptions();
  g_options.source = source;
  g_options.object = object;
  g_options.library = library;
  g_options.build = build;
  g_options.delete_command = delete_command;
  g_options.maxrels = maxrels;
  g_options.verbose = verbose;
  g_options.housekeep = housekeep;
  return 0;
}

void BinTokenErrorMessage(int code) {
  const char *text;
  switch (code) {
    case BTE_ok:
      text = "A-ok";
      break;
    case BTE_badrel:
      text = "Bad relation found in code generation";
      break;
    case BTE_write:
      text = "Unable to write file";
      break;
    case BTE_build:
      text = "Unable to build binary";
      break;
    case BTE_load:
      text = "Loaded binary does not match code written";
      break;
    case BTE_mem:
      text = "Insufficient memory to write code.";
      break;
    default:
      text = "Unknown error in BinTokenErrorMessage";
      break;
  }
  Tlm_FPrintf(g_error_stream, "%s: %s\n", kModuleTag, text);
}

void BinaryTokensCreate(struct Instance *root, int method) {
  /* 1. compilation switched off */
  if (g_options.maxrels == 0) return;
  /* 2. every name and command must be set, the library's too */
  if (g_options.source == nullptr || g_options.library == nullptr ||
      g_options.build == nullptr || g_options.delete_command == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sBinaryTokensCreate called with no options set.",
                StatioLabel(3));
    return;
  }
  /* 3. the shares not compiled yet, each marked INT_MAX */
  gl_list_t list = CollectUniqueTokenRelations(root, g_options.maxrels);
  if (list == nullptr || gl_length(list) == 0) {
    Tlm_FPrintf(g_error_stream,
                "%sBinaryTokensCreate found 0 or too many unique relations\n",
                StatioLabel(2));
    if (list != nullptr) gl_destroy(list);
    return;
  }
  /* 4. C is the only method */
  if (method != 1) {
    Tlm_FPrintf(g_error_stream,
                "%sBinaryTokensCreate called with\n  unavailable method %d",
                StatioLabel(3), method);
    gl_destroy(list);
    return;
  }
  /* 5. the C file, in a private directory made for this build */
  const std::string dir = MakeBuildDirectory();
  int code = BTE_write;
  std::vector<int> rows;
  if (!dir.empty()) {
    const std::string source = dir + "/" + BaseName(g_options.source);
    code = BinTokenSharesToC(root, list, source.c_str(), g_options.verbose, &rows);
  }
  if (code != BTE_ok) {
    BinTokenErrorMessage(code);
  } else {
    /* 6. the build, run in the directory */
    const std::string command = "cd " + ShellQuote(dir) + " && " + g_options.build;
    const int status = system(command.c_str());
    const int exit_status =
        (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    if (exit_status != 0) {
      Tlm_FPrintf(g_error_stream, "\nBUILD returned %d\n", exit_status);
      code = BTE_build;
      BinTokenErrorMessage(code);
    } else {
      if (g_options.housekeep) {
        unlink((dir + "/" + BaseName(g_options.source)).c_str());
        if (g_options.object != nullptr) {
          unlink((dir + "/" + BaseName(g_options.object)).c_str());
        }
      }
      /* 7. the load */
      const std::string library = dir + "/" + BaseName(g_options.library);
      code = LoadLibrary(list, library.c_str(), g_entry_name, g_bt_used, dir.c_str());
      if (code != BTE_ok) BinTokenErrorMessage(code);
    }
  }
  if (code != BTE_ok && !dir.empty()) {
    if (g_options.verbose) {
      Tlm_FPrintf(g_error_stream, "The generated code is kept in %s\n", dir.c_str());
    } else {
      RemoveBuildDirectory(dir);
    }
  }
  /* 8. the collected list; after a failure its shares keep INT_MAX */
  gl_destroy(list);
}

int BinTokenLoad(gl_list_t relations, const char *path, const char *entry) {
  /* a library not written here takes the next number too */
  g_bt_used++;
  return LoadLibrary(relations, path, entry, g_bt_used, nullptr);
}

extern "C" TLM_EXPORT int ExportBinTokenCTable(struct TableC *table, int size) {
  if (g_pending_table != nullptr || table == nullptr || size <= 0) return 1;
  g_pending_table = table;
  g_pending_size = size;
  return 0;
}

namespace {

/* The table entry whose row bindex has a residual function, or NULL when
 * library btable or the row does not exist or the row is empty. */
const BinTokenTable *ResidualEntry(int btable, int bindex) {
  /* 1. no such library or row */
  if (btable < 1 || bindex < 1 || btable > g_bt_used) return nullptr;
  const BinTokenTable &e = g_bt_table[static_cast<size_t>(btable)];
  /* 2. by the kind of table; rows run from 0 to size - 1 */
  if ((e.type != 1 && e.type != 2) || bindex >= e.size) return nullptr;
  if ((e.type == 1 ? e.table[bindex].F : e.table[0].F) == nullptr) return nullptr;
  return &e;
}

}  // namespace

int BinTokenCalcResidual(int btable, int bindex, double *x, double *residual) {
  const BinTokenTable *e = ResidualEntry(btable, bindex);
  if (e == nullptr) return 1;
  ResidualCall call = {e, bindex, x, residual, 0};
  if (Tlm_RunTrapped(SIGFPE, CallResidual, &call) != 0) return 1;
  return e->type == 1 ? 0 : call.status;
}

BinTokenRowFn BinTokenRowFunction(int btable, int bindex) {
  const BinTokenTable *e = ResidualEntry(btable, bindex);
  return e != nullptr && e->type == 1 ? e->table[bindex].F : nullptr;
}

int BinTokenCallResidual(int btable, int bindex, double *x, double *residual) {
  const BinTokenTable *e = ResidualEntry(btable, bindex);
  if (e == nullptr) return 1;
  ResidualCall call = {e, bindex, x, residual, 0};
  CallResidual(&call);
  return e->type == 1 ? 0 : call.status;
}

void RelationSetBinTokens(struct Instance *relinst, int btable, int bindex) {
  if (relinst == nullptr || InstanceKindOf(relinst) != REL_INST) return;
  int form = 0;
  struct Relation *rel = GetInstanceRelation(relinst, &form);
  if (rel == nullptr || form != e_token || rel->share == nullptr) return;
  struct TokenShare &t = rel->share->s.token;
  if (btable != 0 && t.btable != INT_MAX) {
    Tlm_Panic(2, "RelationSetBinTokens", "ERROR: Relation bintokens already set.\n");
  }
  t.btable = btable;
  t.bindex = bindex;
}

void BinTokenDeleteReference(int btable) {
  if (btable < 1 || btable > g_bt_used) return;
  BinTokenTable &e = g_bt_table[static_cast<size_t>(btable)];
  if (e.type == 0) return;
  assert(e.refcount > 0);
  if (--e.refcount > 0) return;
  Tlm_DynamicUnLoad(e.path);
  RemoveEntryFiles(e);
  FreeEntry(&e);
}

void BinTokenForgetShare(struct RelationShare *share) {
  if (share == nullptr) return;
  struct TokenShare &t = share->s.token;
  if (t.btable == 0 || t.btable == INT_MAX) return;
  BinTokenDeleteReference(t.btable);
  t.btable = 0;
  t.bindex = 0;
}

const char *BinTokenLibraryPath(int btable) {
  if (btable < 1 || btable > g_bt_used) return nullptr;
  return g_bt_table[static_cast<size_t>(btable)].path;
}

void BinTokenClearTables(void) {
  for (BinTokenTable &e : g_bt_table) {
    RemoveEntryFiles(e); /* the library stays mapped */
    FreeEntry(&e);
  }
  std::vector<BinTokenTable>().swap(g_bt_table);
  g_bt_used = 0;
  ClearPending();
  FreeOptions();
}
