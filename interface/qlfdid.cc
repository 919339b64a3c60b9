/* Qualified names and the simulation list look-ups. One scanner serves the
 * parse (with its list of parts) and the search (without one). */
#include "interface/qlfdid.h"

#include <cstdlib>
#include <cstring>

#include "compiler/cmpfunc.h"
#include "compiler/compiler.h"
#include "compiler/instance_query.h"
#include "compiler/instance_types.h"
#include "interface/command_util.h"
#include "interface/list_items.h"
#include "utilities/print.h"

// Turns a qualified name into the instance it names by moving the shared cursor g_search_inst one
// step at a time. Scan splits the text at dots, brackets and quotes and resolves each piece
// through QlfdidStepIdentifier or CheckChildExist; a parse also records a part per step, while a
// search only moves the cursor. Since every search overwrites g_search_inst, a caller must copy
// the result before it starts the next one. A relative search starts from g_search_inst_saved,
// which the qlfdid command sets. The simulation look-ups supply the root for a name's first step.
struct Instance *g_search_inst = nullptr;
struct Instance *g_search_inst_saved = nullptr;

namespace {

// The copy comes from malloc because QlfdidPartDestroy releases it with free. The extra byte
// carries the terminator that c_str() supplies.
char *CopyText(const std::string &text) {
  char *s = static_cast<char *>(malloc(text.size() + 1));
  if (s != nullptr) memcpy(s, text.c_str(), text.size() + 1);
  return s;
}

struct QlfdidPart *MakePart(const std::string &text, struct Instance *inst) {
  auto *part = static_cast<struct QlfdidPart *>(malloc(sizeof(struct QlfdidPart)));
  if (part == nullptr) return nullptr;
  part->name = CopyText(text);
  // A part is made whole or not at all: when the text cannot be copied the struct is freed too, so
  // callers need to test just one pointer.
  if (part->name == nullptr) {
    free(part);
    return nullptr;
  }
  part->inst = inst;
  return part;
}

/* How a scan reports: the list it fills (NULL for a search), where it
 * starts, and the mismatch message of its entry point. */
struct ScanForm {
  gl_list_t parts;
  bool relative;
  const char *mismatch;
};

/* The text forms of a part. */
enum PartForm { kIdentifier, kIntSubscript, kSymSubscript };

/* Appends a part for the step just resolved (nothing for a search); false
 * when memory ran out. */
bool AddPart(const ScanForm &form, PartForm kind, const std::string &piece) {
  // A search has no list, so this succeeds without allocating and the scan goes on.
  if (form.parts == nullptr) return true;
  struct QlfdidPart *part = nullptr;
  switch (kind) {
    case kIdentifier:
      part = QlfdidPartCreate(piece.c_str(), g_search_inst);
      break;
    case kIntSubscript:
      part = QlfdidPartCreateInt(piece.c_str(), g_search_inst);
      break;
    case kSymSubscript:
      part = QlfdidPartCreateSym(piece.c_str(), g_search_inst);
      break;
  }
  if (part == nullptr) return false;
  gl_append(form.parts, part);
  return true;
}

/* Scans name, moving g_search_inst step by step; true when it ends on an
 * instance. piece holds the text of the step being read. */
bool Scan(const char *name, const ScanForm &form, std::string *piece) {
  // An absolute scan starts from no instance, which makes the first identifier a simulation name.
  // A relative one with a saved instance treats it as a child name instead; with none saved it
  // behaves like an absolute scan.
  g_search_inst = form.relative ? g_search_inst_saved : nullptr;
  piece->clear();
  bool quoted = false;
  char prev = '\0';
  for (const char *p = name; *p != '\0'; prev = *p, p++) {
    const bool first = p == name;
    switch (*p) {
      case '\'':
        // Quotes are dropped from the piece and only switch the state, so ['a.b'] yields the
        // symbol a.b with its dot kept as text.
        quoted = !quoted;
        break;
      case '.':
      case '[':
        // The closing bracket has already resolved its step, so there is no identifier to look up
        // here. Clearing the piece also discards the text that a mismatched subscript left behind,
        // which would otherwise run into the next identifier.
        if (prev == ']') {
          piece->clear();
          break;
        }
        if (*p == '.' && quoted) {
          *piece += '.';
          break;
        }
        /* a subscript that opens a relative name belongs to the start */
        if (*p == '[' && first && form.relative && g_search_inst_saved != nullptr) break;
        // The separator ends an identifier. For "s.x[3]" the dot resolves s to a simulation root,
        // the opening bracket resolves x to its child, and the closing bracket resolves element 3,
        // giving the parts "s", "x" and "[3]".
        QlfdidStepIdentifier(piece->c_str());
        if (g_search_inst == nullptr) return false;
        if (!AddPart(form, kIdentifier, *piece)) return false;
        piece->clear();
        break;
      case ']': {
        // The array's kind decides how the subscript text is read. DUMMY_INST stands in when there
        // is no instance or the name begins with the bracket, so InstanceKindOf is not called on
        // NULL and the mismatch branch is taken.
        const enum InstanceKind kind = g_search_inst != nullptr && !first
                                           ? InstanceKindOf(g_search_inst)
                                           : DUMMY_INST;
        if (kind == ARRAY_INT_INST) {
          CheckChildExist(0, strtol(piece->c_str(), nullptr, 10), nullptr);
          if (g_search_inst == nullptr) return false;
          if (!AddPart(form, kIntSubscript, *piece)) return false;
          piece->clear();
        } else if (kind == ARRAY_ENUM_INST) {
          CheckChildExist(1, 0, AddSymbol(piece->c_str()));
          if (g_search_inst == nullptr) return false;
          if (!AddPart(form, kSymSubscript, *piece)) return false;
          piece->clear();
        } else {
          Tlm_FPrintf(g_error_stream, form.mismatch, name);
        }
        break;
      }
      default:
        *piece += *p;
        break;
    }
  }
  // An empty piece means the last step is already resolved, as after "x[3]", or that the name was
  // empty. The empty name succeeds only in a relative scan with a saved instance; an absolute one
  // still has NULL here.
  if (piece->empty()) return g_search_inst != nullptr;
  // No separator follows the last identifier, so it is resolved here after the loop.
  QlfdidStepIdentifier(piece->c_str());
  if (g_search_inst == nullptr) return false;
  return AddPart(form, kIdentifier, *piece);
}

}  // namespace

struct QlfdidPart *QlfdidPartCreate(const char *text, struct Instance *inst) {
  return MakePart(text != nullptr ? text : "", inst);
}

struct QlfdidPart *QlfdidPartCreateInt(const char *digits, struct Instance *inst) {
  return MakePart(std::string("[") + (digits != nullptr ? digits : "") + "]", inst);
}

struct QlfdidPart *QlfdidPartCreateSym(const char *sym, struct Instance *inst) {
  return MakePart(std::string("['") + (sym != nullptr ? sym : "") + "']", inst);
}

const char *QlfdidPartName(const struct QlfdidPart *part) { return part->name; }

struct Instance *QlfdidPartInstance(const struct QlfdidPart *part) {
  return part->inst;
}

void QlfdidPartDestroy(struct QlfdidPart *part) {
  if (part == nullptr) return;
  free(part->name);
  free(part);
}

void QlfdidPartListDestroy(gl_list_t parts) {
  if (parts == nullptr) return;
  // List positions run from 1 to the length. The parts are freed before the list, because gl_fetch
  // needs the list to reach them.
  for (unsigned long i = 1; i <= gl_length(parts); i++) {
    QlfdidPartDestroy(static_cast<struct QlfdidPart *>(gl_fetch(parts, i)));
  }
  gl_destroy(parts);
}

gl_list_t Tlm_QlfdidParse(const char *name, std::string *piece) {
  // Cleared before the NULL test, so a NULL name also leaves no stale instance from an earlier
  // search.
  g_search_inst = nullptr;
  std::string local;
  // Scan writes through piece without a test, so a local string takes its place when the caller
  // wants no text.
  if (piece == nullptr) piece = &local;
  piece->clear();
  if (name == nullptr) return nullptr;
  ScanForm form{gl_create(8), false, "Mismatch in qlfdid (%s) and simulation.\n"};
  if (!Scan(name, form, piece)) {
    QlfdidPartListDestroy(form.parts);
    // Scan can fail with the cursor still on an instance, when a part could not be allocated, so
    // it is cleared here to keep failure and NULL together.
    g_search_inst = nullptr;
    return nullptr;
  }
  return form.parts;
}

int Tlm_QlfdidSearch(const char *name, int relative) {
  if (name == nullptr) {
    g_search_inst = nullptr;
    return 1;
  }
  std::string piece;
  piece.reserve(strlen(name));
  // Only the value 1 selects a relative search; any other number starts from the simulation list.
  ScanForm form{nullptr, relative == 1, "Mismatch in values file (%s) and simulation.\n"};
  if (!Scan(name, form, &piece)) {
    g_search_inst = nullptr;
    return 1;
  }
  return 0;
}

int Tlm_QlfdidCheck(const char *name) {
  gl_list_t parts = Tlm_QlfdidParse(name, nullptr);
  // This frees the parts and their texts but not the instances they point to, so g_search_inst
  // still holds the result afterwards.
  QlfdidPartListDestroy(parts);
  return parts != nullptr ? 0 : 1;
}

unsigned long CheckChildExist(int kind, long index, Symbol sym) {
  struct InstanceNamePart part;
  switch (kind) {
    case 0:
      part.t = IntArrayIndex;
      part.u.index = index;
      break;
    case 1:
      part.t = StrArrayIndex;
      part.u.name = sym;
      break;
    case 2:
      part.t = StrName;
      part.u.name = sym;
      break;
    default:
      Tlm_Panic(2, "CheckChildExist", "%s: CheckChildExist called with bad arguments.",
                "Qlfdid");
  }
  // Without an instance or children there is nothing to search, and the cursor becomes NULL just
  // as for a child that is not found.
  if (g_search_inst == nullptr || NumberChildren(g_search_inst) == 0) {
    g_search_inst = nullptr;
    return 0;
  }
  unsigned long pos = ChildSearch(g_search_inst, &part);
  // A position of 0 means no match. A matching position can still hold a NULL child, so the return
  // value below depends on the instance, not on the position alone.
  g_search_inst = pos != 0 ? InstanceChild(g_search_inst, pos) : nullptr;
  return g_search_inst != nullptr ? pos : 0;
}

void QlfdidStepIdentifier(const char *text) {
  if (g_search_inst == nullptr) {
    // AddSymbol gives the interned symbol, which Tlm_FindSimulation needs because it compares
    // pointers, not characters.
    g_search_inst = Tlm_FindSimulationRoot(AddSymbol(text));
  } else {
    CheckChildExist(2, 0, AddSymbol(text));
  }
}

struct Instance *Tlm_FindSimulation(Symbol name) {
  // The unsigned index counts down to 1 and the loop ends at 0, before it could wrap. An empty
  // list starts at 0 and skips the loop.
  for (unsigned long i = gl_length(g_simulation_list); i >= 1; i--) {
    auto *sim = static_cast<struct Instance *>(gl_fetch(g_simulation_list, i));
    if (GetSimulationName(sim) == name) return sim;
  }
  return nullptr;
}

struct Instance *Tlm_FindSimulationRoot(Symbol name) {
  struct Instance *sim = Tlm_FindSimulation(name);
  return sim != nullptr ? GetSimulationRoot(sim) : nullptr;
}

Symbol Tlm_FindSimulationName(struct Instance *root) {
  if (root == nullptr) return nullptr;
  for (unsigned long i = gl_length(g_simulation_list); i >= 1; i--) {
    auto *sim = static_cast<struct Instance *>(gl_fetch(g_simulation_list, i));
    if (GetSimulationRoot(sim) == root) return GetSimulationName(sim);
  }
  return nullptr;
}

int Tlm_SimNameIsUnique(Symbol name) {
  return Tlm_FindSimulation(name) == nullptr ? 1 : 0;
}

int Tlm_SimCmpNames(const void *sim1, const void *sim2) {
  Symbol a = GetSimulationName(static_cast<struct Instance *>(const_cast<void *>(sim1)));
  Symbol b = GetSimulationName(static_cast<struct Instance *>(const_cast<void *>(sim2)));
  return CmpSymbols(a, b);
}

char *Tlm_MakeInitString(int length) {
  if (length <= 0) {
    // The length is replaced before the message is printed, so the message shows 40. A request for
    // 0 therefore allocates 41 bytes, one of them for the terminator.
    length = 40;
    Tlm_FPrintf(g_error_stream, "Setting length to %d due to invalid length given\n",
                length);
  }
  char *s = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
  if (s != nullptr) s[0] = '\0';
  return s;
}

void Tlm_ResetString(char *buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
}

int Tlm_BrowQlfdidSearchCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  if (argc != 2) return Tlm_CmdWrongArgs(interp, " : Usage is qlfdid \"name\"");
  std::string piece;
  gl_list_t parts = Tlm_QlfdidParse(argv[1], &piece);
  // Copied before the failure test, so a name that does not resolve also clears the start of later
  // relative searches.
  g_search_inst_saved = g_search_inst;
  // After a failed parse, piece still holds the step that did not resolve, which is what the
  // message reports.
  if (parts == nullptr) return Tlm_CmdFail(interp, "Orphaned ", piece.c_str());
  std::string out;
  for (unsigned long i = 1; i <= gl_length(parts); i++) {
    Tlm_ListAppendBare(
        &out, QlfdidPartName(static_cast<struct QlfdidPart *>(gl_fetch(parts, i))));
    out += ' ';
  }
  QlfdidPartListDestroy(parts);
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, out.c_str(), (char *)nullptr);
  return TCL_OK;
}
