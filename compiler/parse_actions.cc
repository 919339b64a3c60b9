/* Parser actions and the parse state: the definition-level actions (heads,
 * definitions, blocks, END checks, NOTES), the statement, name, number,
 * dimension and expression actions, and the parser's messages. */
#include "compiler/parse_actions.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compiler/atomdef.h"
#include "compiler/braced.h"
#include "compiler/extlib.h"
#include "compiler/func.h"
#include "compiler/library.h"
#include "compiler/methods.h"
#include "compiler/modeldef.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/notes.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/tokens.h"
#include "compiler/typedesc.h"
#include "compiler/units.h"
#include "utilities/print.h"

// Turns what the grammar recognises into statements, names, expressions, units and type
// definitions, and prints the messages that go with them. Head and value actions leave their
// results in one shared state record; the definition actions that run at the matching END read
// them back, call the definer, enter the result in the library and clear the record's definition
// fields. Errors are counted in the same record, and the count decides or informs whether the
// definition is accepted. Notes are gathered beside this and are committed or destroyed once the
// outcome is known. The load functions at the end open a module, run the parse and close whatever
// is still open.
ParserModelDefiner g_parser_model_definer = CreateModelTypeDef;

namespace {

/* The definition being read. */
struct ParseState {
  int errors = 0;             /* errors since the last finished definition */
  Symbol open_type = nullptr; /* definition being read */
  // Used for two purposes: the method whose body is being read, and the target of an ADD NOTES
  // block. Either way it becomes the method recorded in notes created meanwhile, so it has to be
  // cleared when the construct ends.
  Symbol method = nullptr;    /* METHOD being read, or of ADD NOTES */
  Symbol parent = nullptr;    /* name after REFINES */
  Symbol end_name = nullptr;  /* identifier after the last END */
  // These three lists belong to this record between ActModelHead and ActModelDefinition. Whoever
  // takes them out must also clear the pointers, because the next reset destroys whatever is still
  // here.
  struct StatementList *parameters =
      nullptr; /* MODEL head lists; owned until handed on */
  struct StatementList *where = nullptr;
  struct StatementList *reductions = nullptr;
  const Dimensions *declared_dims = nullptr; /* ATOM or CONSTANT head */
  const Dimensions *value_dims = nullptr;    /* of the default or constant value */
  const Dimensions *units_dims = nullptr;    /* of the last number with units */
  int has_value = 0;                         /* a default or value was written */
  double real_value = 0.0;                   /* values by kind */
  long int_value = 0;
  Symbol sym_value = nullptr;
  int value_kind = 0;          /* 0 real, 1 integer, 2 boolean, 3 symbol */
  // Kept beside the double that ActIntegerNumber returns, since a double cannot hold every 64-bit
  // integer: 9007199254740993 would come back as 9007199254740992. ActNumberValue takes the exact
  // value from here.
  long int_literal = 0;        /* the last INTEGER read as a number */
  unsigned long head_line = 0; /* line of the last definition head */
  gl_list_t notes = nullptr;   /* Notes collected; owned */
};

// The single instance shared by the actions, so only one definition can be in progress at a time
// and a second parse cannot run inside the first.
ParseState g_state;

// Falls back to a fixed text when no module is current, so that message code can use the result
// without checking for a module first.
const char *BestName(void) {
  struct Module *m = Tlm_CurrentModule();
  return m != nullptr ? Tlm_ModuleBestName(m) : "<UNKNOWN>";
}

void DestroyHeadLists(void) {
  DestroyStatementList(g_state.parameters);
  DestroyStatementList(g_state.where);
  DestroyStatementList(g_state.reductions);
  // Clearing the pointers lets this run again at each reset and each new MODEL head without
  // destroying the same lists twice.
  g_state.parameters = nullptr;
  g_state.where = nullptr;
  g_state.reductions = nullptr;
}

// Leaves the collected notes and the value and dimension fields alone. Notes are settled by
// FinishNotes, so code that gives up a parse must call both; the value fields hold old contents
// until a value action or ActNoValue sets them.
void ResetDefinitionState(void) {
  g_state.errors = 0;
  g_state.open_type = nullptr;
  g_state.method = nullptr;
  g_state.parent = nullptr;
  g_state.end_name = nullptr;
  DestroyHeadLists();
}

/* END kind check of a named construct: END followed by its own name. */
void NamedEndCheck(const char *construct, Symbol name, int kind) {
  // Symbols are compared by address, not by spelling, so both names must be the same symbol. The
  // identifier after END must already have been stored by ActEndClause.
  if (kind != TOK_IDENTIFIER || g_state.end_name != name) {
    EndMismatchWarning(construct, name, kind, name);
  }
}

/* Turns a NOTES body into notes and collects them; the chain is freed. */
void CollectNotesBody(struct NoteEntry *chain) {
  Symbol language = nullptr;
  while (chain != nullptr) {
    struct NoteEntry *next = chain->next;
    // A language holds for its own entry and for those after it until another one appears, since
    // ParserNotesGroup marks only the first entry of a group. Entries marked A, none, B, none
    // therefore give notes in A, A, B, B.
    if (chain->language != nullptr) language = chain->language;
    struct Note *note =
        CreateNote(g_state.open_type, language, nullptr, g_state.method, BestName(),
                   chain->text, static_cast<int>(chain->line), chain->vl, nd_vlist);
    // With no note made, the braced text and the variable list still belong to the chain entry and
    // are released here. When a note is made they are left to it, and only the chain entry is
    // deleted.
    if (note == nullptr) {
      DestroyBracedText(chain->text);
      FreeVariableList(chain->vl);
    } else {
      CollectNote(note);
    }
    delete chain;
    chain = next;
  }
}

/* Enters a definer's result; prints the refusal when there is none. 1 when
 * the type is stored. */
int StoreDefinition(struct TypeDescription *def, Symbol name) {
  // The result is handed to FinishNotes by the callers, so notes are committed only when the type
  // itself went into the library.
  if (def != nullptr) return AddType(def);
  Tlm_FPrintf(g_error_stream, "%sRejected \"%s\" at line %s:%lu.\n\n", StatioLabel(3),
              name != nullptr ? name : "", BestName(), LineNum());
  return 0;
}

/* The undefined units messages of a number with units. */
const struct Units *UnitsOf(const char *text) {
  unsigned long pos = 0;
  int code = 0;
  const struct Units *u = FindOrDefineUnits(text, &pos, &code);
  // The failed lookup has left an error code and a position in the text, and the explanation is
  // built from both. The error is counted here, so callers that get NULL only need to choose
  // substitute dimensions.
  if (u == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sUndefined units {%s} %s:%lu.\n", StatioLabel(3), text,
                BestName(), LineNum());
    const struct UnitsExplanation *why =
        UnitsExplainError(text, code, static_cast<int>(pos));
    Tlm_FPrintf(g_error_stream, "  %s\n  %s\n  %s\n", why->message, why->expression,
                why->caret);
    g_state.errors++;
  }
  return u;
}

/* The refusal message of an integer that does not fit a 32-bit field. */
void IntegerRangeError(long value) {
  // Reports and counts only; the value is not changed. The callers put 0 in its place so that
  // parsing can go on.
  Tlm_FPrintf(g_error_stream, "%sInteger %ld does not fit in 32 bits at %s:%lu.\n",
              StatioLabel(3), value, BestName(), LineNum());
  g_state.errors++;
}

// Matters where long is wider than 32 bits: 2147483647 and -2147483648 pass, while 2147483648 is
// refused instead of being cut down by a later cast.
bool FitsInt32(long value) { return value >= INT32_MIN && value <= INT32_MAX; }

// Prints only the first line of the message; the caller adds the reason on the next one. It does
// not count an error, which the callers leave to ParserRefuse.
void WriteTypeStatementHead(const char *word) {
  Tlm_FPrintf(g_error_stream, "%sThe %s on line %s:%lu\n", StatioLabel(3), word,
              BestName(), LineNum());
}

}  // namespace

/* ---- Messages ---- */

void zz_error(const char *message) {
  // Unlike ParserError, this adds to the error count itself, so a syntax error affects the
  // definition being read without further help from the caller.
  g_state.errors++;
  Tlm_FPrintf(g_error_stream, "%s", message);
  struct Module *m = Tlm_CurrentModule();
  if (m != nullptr) {
    Tlm_FPrintf(g_error_stream, " %s:%lu.\n", Tlm_ModuleBestName(m), LineNum());
  } else {
    Tlm_FPrintf(g_error_stream, " at end of input.\n");
  }
}

// Prints without counting. A caller whose mistake must count against the open definition has to
// raise the count too, directly or through ParserRefuse. The message is continued by "on line", so
// its text should end with a space.
void ParserError(const char *message) {
  Tlm_FPrintf(g_error_stream, "%s%son line %s:%lu\n", StatioLabel(3), message, BestName(),
              LineNum());
  if (g_state.open_type != nullptr)
    Tlm_FPrintf(g_error_stream, "    type %s", g_state.open_type);
  if (g_state.method != nullptr)
    Tlm_FPrintf(g_error_stream, "    METHOD %s", g_state.method);
  if (g_state.open_type != nullptr || g_state.method != nullptr) {
    Tlm_FPrintf(g_error_stream, "\n");
  }
}

const char *EndKindName(int kind) {
  switch (kind) {
    case TOK_CONDITIONAL:
      return "CONDITIONAL";
    case TOK_FOR:
      return "FOR";
    case TOK_IF:
      return "IF";
    case TOK_METHODS:
      return "METHODS";
    case TOK_NOTES:
      return "NOTES";
    case TOK_SELECT:
      return "SELECT";
    case TOK_SWITCH:
      return "SWITCH";
    case TOK_UNITS:
      return "UNITS";
    case TOK_GLOBAL:
      return "GLOBAL";
    case TOK_WHEN:
      return "WHEN";
    case TOK_WHILE:
      return "WHILE";
    case TOK_IDENTIFIER:
      // The name comes from the last ActEndClause, so this answer is right only until the next END
      // clause is read.
      return g_state.end_name != nullptr ? g_state.end_name : "UNKNOWN";
    // A bare END has nothing after it, so the warning shows just "END ;" for it.
    case TOK_END:
      return "";
    default:
      return "UNKNOWN";
  }
}

// A warning only: the error count is untouched, so a wrong word after END does not by itself cause
// a refusal. With expected NULL the construct's own word is shown; a MODEL a closed by END b reads
// "END b" found and "END a" expected.
void EndMismatchWarning(const char *construct, Symbol name, int found,
                        const char *expected) {
  Tlm_FPrintf(
      g_warning_stream,
      "%s %s %s terminated with\n  END %s;     ---expecting:  END %s;\n  at %s:%lu.\n",
      StatioLabel(2), construct, name != nullptr ? name : "statement", EndKindName(found),
      expected != nullptr ? expected : construct, BestName(), LineNum());
}

// Takes over the note in every case: it goes into the list, or is destroyed when the list cannot
// be made. NULL is accepted, so the result of CreateNote can be passed in directly. The list is
// created with the first note.
void CollectNote(struct Note *note) {
  if (note == nullptr) return;
  if (g_state.notes == nullptr) g_state.notes = gl_create(50);
  if (g_state.notes == nullptr) {
    DestroyNote(note);
    return;
  }
  gl_append(g_state.notes, note);
}

void FinishNotes(int commit) {
  gl_list_t notes = g_state.notes;
  // The list is detached before the notes are handled, so each note is settled once and the next
  // definition starts with a fresh list.
  g_state.notes = nullptr;
  if (notes == nullptr) return;
  unsigned long n = gl_length(notes);
  for (unsigned long i = 1; i <= n; i++) {
    struct Note *note = static_cast<struct Note *>(gl_fetch(notes, i));
    /* A note the database has linked is the database's, even when memory
     * ran out for part of its indexing; only one never entered is freed. */
    if (commit == 0 || CommitNote(GetNotesLoadedLibrariesId(), note) == NOTES_NOT_ENTERED)
      DestroyNote(note);
  }
  gl_destroy(notes);
}

int ParserErrorCount(void) { return g_state.errors; }

Symbol ParserOpenTypeName(void) { return g_state.open_type; }

/* ---- Engine support ---- */

void ParserBeginParse(void) { ResetDefinitionState(); }

// Commit 0 destroys the notes still waiting, because no stored definition stands behind them. The
// reset then releases MODEL head lists that never reached their END.
void ParserDestroyState(void) {
  FinishNotes(0);
  ResetDefinitionState();
}

void ParserAbandonParse(void) {
  FinishNotes(0);
  ResetDefinitionState();
}

// Stands in for a statement that could not be built. It frees nothing, so the caller must already
// have released the parts it was given.
struct Statement *ParserRefuse(void) {
  g_state.errors++;
  return nullptr;
}

void ParserDestroyStatementItems(gl_list_t items) {
  if (items == nullptr) return;
  unsigned long n = gl_length(items);
  for (unsigned long i = 1; i <= n; i++) {
    ReleaseStatement(static_cast<struct Statement *>(gl_fetch(items, i)));
  }
  gl_destroy(items);
}

void ParserDestroyUnitDefs(gl_list_t defs) {
  if (defs == nullptr) return;
  unsigned long n = gl_length(defs);
  for (unsigned long i = 1; i <= n; i++) {
    DestroyUnitDef(static_cast<struct UnitDefinition *>(gl_fetch(defs, i)));
  }
  gl_destroy(defs);
}

void ParserFreeNotesChain(struct NoteEntry *chain) {
  while (chain != nullptr) {
    struct NoteEntry *next = chain->next;
    DestroyBracedText(chain->text);
    FreeVariableList(chain->vl);
    delete chain;
    chain = next;
  }
}

struct TypeDescription *ParserDefinitionModelMarker(void) {
  return DEFINITION_MODEL_MARKER;
}

/* ---- Definition level ---- */

void ActOpenType(Symbol name) { g_state.open_type = name; }

// The block is wrapped in a one-element list because modules take lists of statement lists. An
// empty block is passed on as a NULL holder.
void ActGlobalBlock(struct StatementList *list) {
  gl_list_t holder = nullptr;
  if (list != nullptr) {
    holder = gl_create(1);
    gl_append(holder, list);
  }
  bool drop = false;
  if (g_state.errors != 0) {
    ParserError("Because of a syntax error, the following statements are being ignored:");
    drop = true;
  } else {
    // Three outcomes are told apart. On -1 the statements were not accepted, so they are printed
    // and destroyed here with the holder. On 1 only the holder is freed and the statements stay
    // alive. On other results nothing is released here.
    int r = Tlm_AddModuleStatements(Tlm_CurrentModule(), holder);
    if (r == -1) {
      ParserError("GLOBAL statements can only be made interactively. Ignoring ");
      drop = true;
    } else if (r == 1) {
      gl_destroy(holder);
    }
  }
  if (drop) {
    // The statements must be written before they are destroyed; this listing is the user's only
    // record of what was dropped.
    WriteStatementList(g_error_stream, list, 4);
    DestroyStatementList(list);
    gl_destroy(holder);
  }
  ResetDefinitionState();
}

// A bare name is accepted by the grammar only to give a useful message. The name is released and
// nothing is loaded; the error count stays as it was.
void ActRequireName(struct Name *name) {
  DestroyName(name);
  ParserError("REQUIRE statement syntax is ``REQUIRE \"filename\";'' ");
}

void ActProvide(const char *text) {
  (void)Tlm_ModuleCreateAlias(Tlm_CurrentModule(), text);
}

void ActProvideName(struct Name *name) {
  DestroyName(name);
  ParserError("PROVIDE statement syntax is ``PROVIDE \"filename\";'' ");
}

void ActImport(Symbol what, Symbol library) {
  LoadExtLibraryStatic(ExtLibrarySymbolName(library), what);
}

void ActAddNotesHead(Symbol type, Symbol method) {
  g_state.open_type = type;
  g_state.method = method;
}

void ActAddNotesBlock(struct NoteEntry *body, int end_kind) {
  if (end_kind != TOK_NOTES) EndMismatchWarning("NOTES", nullptr, end_kind, nullptr);
  CollectNotesBody(body);
  // Notes are committed at once, since this block adds to a type by name and there is no
  // definition result to wait for.
  FinishNotes(1);
  g_state.method = nullptr;
  g_state.open_type = nullptr;
  g_state.errors = 0;
}

struct TypeDescription *ActMethodsHead(enum MethodsBlockMode mode, Symbol type) {
  bool replace = mode == METHODS_REPLACE;
  struct TypeDescription *t = FindType(type);
  const char *word = replace ? "REPLACE" : "ADD";
  if (t == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "%s: %s METHODS called with undefined type (%s) at %s:%lu.\n",
                StatioLabel(3), word, type, BestName(), LineNum());
  }
  // Only ADD makes the type the open one, so notes written inside a REPLACE block are not tied to
  // it through the open type.
  if (!replace) g_state.open_type = type;
  return t;
}

void ActMethodsBlock(enum MethodsBlockMode mode, struct TypeDescription *type,
                     gl_list_t methods, int end_kind) {
  bool replace = mode == METHODS_REPLACE;
  // The type was undefined and ActMethodsHead has already said so; what remains is to release the
  // methods that were parsed.
  if (type == nullptr) {
    FreeProcedureList(methods);
  } else {
    if (end_kind != TOK_METHODS) {
      EndMismatchWarning(replace ? "REPLACE METHODS" : "ADD METHODS", nullptr, end_kind,
                         "METHODS");
    }
    // The error count goes along so that methods read with errors can be turned down. A result of
    // 0 means the methods have been handed over; on a failure for an ordinary type they are still
    // ours and are freed below.
    int r = replace ? ReplaceMethods(type, methods, g_state.errors)
                    : AddMethods(type, methods, g_state.errors);
    if (r != 0 && type != DEFINITION_MODEL_MARKER) {
      Tlm_FPrintf(g_error_stream, "%s: %s METHODS failed for type %s at %s:%lu.\n",
                  StatioLabel(3), replace ? "REPLACE" : "ADD", GetName(type), BestName(),
                  LineNum());
      FreeProcedureList(methods);
    }
  }
  g_state.open_type = nullptr;
  g_state.errors = 0;
}

// Every value field is set, not only the flag, because a value from an earlier definition would
// otherwise still be there when the next definer reads them.
void ActNoValue(void) {
  g_state.has_value = 0;
  g_state.value_kind = 0;
  g_state.real_value = 0.0;
  g_state.int_value = 0;
  g_state.sym_value = nullptr;
  g_state.value_dims = WildDimension();
}

void ActNumberValue(int negate, double value) {
  /* value_kind and value_dims were set by the number. */
  g_state.has_value = 1;
  // The sign is applied to both forms. For -5, ActIntegerNumber has stored kind 1 and literal 5
  // and returned 5.0; here the real value becomes -5.0 and the integer value -5. For a real number
  // the integer value stays 0.
  g_state.real_value = negate ? -value : value;
  g_state.int_value = 0;
  if (g_state.value_kind == 1)
    g_state.int_value = negate ? -g_state.int_literal : g_state.int_literal;
  g_state.sym_value = nullptr;
}

void ActBooleanValue(int value) {
  g_state.has_value = 1;
  g_state.value_kind = 2;
  g_state.real_value = 0.0;
  g_state.int_value = value;
  g_state.sym_value = nullptr;
  // Booleans and symbols carry no units, so their dimensions are set explicitly; what the last
  // number left there would otherwise be compared with the declared dimensions.
  g_state.value_dims = Dimensionless();
}

void ActSymbolValue(Symbol value) {
  g_state.has_value = 1;
  g_state.value_kind = 3;
  g_state.real_value = 0.0;
  g_state.int_value = 0;
  g_state.sym_value = value;
  g_state.value_dims = Dimensionless();
}

void ActAtomHead(Symbol parent, const Dimensions *dims) {
  g_state.parent = parent;
  g_state.declared_dims = dims;
  // The line is saved now because the definition is checked only at its END, and a dimension
  // message should point to the head.
  g_state.head_line = LineNum();
}

void ActAtomDefinition(int universal, struct StatementList *stats, gl_list_t methods,
                       int end_kind) {
  Symbol name = g_state.open_type;
  NamedEndCheck("ATOM", name, end_kind);
  // NULL means that the default value and the head disagree. The definer is then not called, so
  // the statements and methods it would have received are released here.
  const Dimensions *dims =
      CheckDimensionsMatch(g_state.value_dims, g_state.declared_dims);
  int stored = 0;
  if (dims == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "Atom dimensions don't match in ATOM %s on line %s:%lu.\n", name,
                BestName(), g_state.head_line);
    DestroyStatementList(stats);
    FreeProcedureList(methods);
  } else {
    struct TypeDescription *def = CreateAtomTypeDef(
        name, g_state.parent, real_type, Tlm_CurrentModule(), universal, stats, methods,
        g_state.has_value, g_state.value_kind, g_state.real_value, dims,
        g_state.int_value, g_state.sym_value, g_state.errors);
    stored = StoreDefinition(def, name);
  }
  // With stored 0 the notes are destroyed, so no note is left behind for an atom that was refused.
  FinishNotes(stored);
  g_state.method = nullptr;
  g_state.parent = nullptr;
  g_state.open_type = nullptr;
  g_state.errors = 0;
}

void ActConstantHead(Symbol name, Symbol parent, const Dimensions *dims,
                     const char *note) {
  g_state.open_type = name;
  g_state.parent = parent;
  g_state.declared_dims = dims;
  /* An integer literal enters a 32-bit field only when the constant is not
   * a real one; a real constant keeps the literal's long value. */
  const struct TypeDescription *base = FindType(parent);
  // The value has to be read before this action, since it is tested here. An unknown parent counts
  // as not real, so 3000000000 is reported and replaced by 0 for it, while a real constant keeps
  // the number.
  if (g_state.has_value && g_state.value_kind == 1 && !FitsInt32(g_state.int_value) &&
      (base == nullptr || GetBaseType(base) != real_constant_type)) {
    IntegerRangeError(g_state.int_value);
    g_state.int_value = 0;
  }
  g_state.head_line = LineNum();
  if (note != nullptr) {
    CollectNote(CreateNote(name, GetNotesInlineLang(), GetNotesSelfId(), nullptr,
                           BestName(), CreateBracedText(note, GetNotesInlineLang()),
                           static_cast<int>(g_state.head_line), nullptr, nd_plain));
  }
}

void ActConstantDefinition(int universal) {
  Symbol name = g_state.open_type;
  const Dimensions *dims = g_state.declared_dims;
  // Without a value there is nothing to compare, and the declared dimensions are used as they are.
  if (g_state.has_value) dims = CheckDimensionsMatch(g_state.value_dims, dims);
  int stored = 0;
  if (dims == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "Constant dimensions don't match in CONSTANT %s on line %s:%lu.\n", name,
                BestName(), g_state.head_line);
  } else {
    struct TypeDescription *def =
        CreateConstantTypeDef(name, g_state.parent, Tlm_CurrentModule(), universal,
                              g_state.has_value, g_state.value_kind, g_state.real_value,
                              g_state.int_value, g_state.sym_value, dims, g_state.errors);
    stored = StoreDefinition(def, name);
  }
  FinishNotes(stored);
  g_state.parent = nullptr;
  g_state.open_type = nullptr;
  g_state.errors = 0;
}

void ActModelHead(struct StatementList *parameters, struct StatementList *where,
                  Symbol parent, struct StatementList *reductions) {
  DestroyHeadLists(); /* lists left behind by a damaged definition */
  // From here the record owns the three lists until ActModelDefinition takes them out or a reset
  // destroys them.
  g_state.parameters = parameters;
  g_state.where = where;
  g_state.parent = parent;
  g_state.reductions = reductions;
  g_state.head_line = LineNum();
}

void ActModelDefinition(int universal, struct StatementList *stats, gl_list_t methods,
                        int end_kind) {
  Symbol name = g_state.open_type;
  NamedEndCheck("MODEL", name, end_kind);
  struct StatementList *parameters = g_state.parameters;
  struct StatementList *reductions = g_state.reductions;
  struct StatementList *where = g_state.where;
  // The lists pass to the definer in the call below. If the pointers stayed here, the next MODEL
  // head or reset would destroy lists that are no longer ours.
  g_state.parameters = nullptr;
  g_state.reductions = nullptr;
  g_state.where = nullptr;
  struct TypeDescription *def = nullptr;
  if (g_parser_model_definer != nullptr) {
    def = g_parser_model_definer(name, g_state.parent, Tlm_CurrentModule(), universal,
                                 stats, methods, parameters, reductions, where,
                                 g_state.errors);
  } else {
    // With no definer installed nobody takes the parts over, so all five are released; the
    // definition is then reported as rejected because the result stays NULL.
    DestroyStatementList(stats);
    FreeProcedureList(methods);
    DestroyStatementList(parameters);
    DestroyStatementList(reductions);
    DestroyStatementList(where);
  }
  int stored = StoreDefinition(def, name);
  FinishNotes(stored);
  g_state.parent = nullptr;
  g_state.open_type = nullptr;
  g_state.errors = 0;
}

void ActRelationDefinition(Symbol name, struct StatementList *stats, gl_list_t methods,
                           int end_kind) {
  NamedEndCheck("DEFINITION", name, end_kind);
  struct TypeDescription *def = nullptr;
  if (g_state.errors > 0) {
    /* A definition read with errors is refused like every other one. */
    DestroyStatementList(stats);
    FreeProcedureList(methods);
  } else if (name == BaseTypeName(relation_type)) {
    // The name is matched by address against the base type's own symbol, so only the two built-in
    // relation types can be given a DEFINITION.
    def = CreateRelationTypeDef(Tlm_CurrentModule(), name, stats, methods);
  } else if (name == BaseTypeName(logrel_type)) {
    def = CreateLogRelTypeDef(Tlm_CurrentModule(), name, stats, methods);
  } else {
    ParserError("Bad type passed to DEFINITION statement ");
    DestroyStatementList(stats);
    FreeProcedureList(methods);
  }
  int stored = StoreDefinition(def, name);
  FinishNotes(stored);
  g_state.open_type = nullptr;
  g_state.errors = 0;
}

void ActUnitsDefinition(gl_list_t defs, int end_kind) {
  if (end_kind != TOK_UNITS) EndMismatchWarning("UNITS", nullptr, end_kind, nullptr);
  unsigned long n = gl_length(defs);
  for (unsigned long i = 1; i <= n; i++) {
    struct UnitDefinition *def = static_cast<struct UnitDefinition *>(gl_fetch(defs, i));
    ProcessUnitDef(def);
    // Each line's definition is needed only while it is processed, and is destroyed whether or not
    // the units could be entered.
    DestroyUnitDef(def);
  }
  gl_destroy(defs);
}

struct UnitDefinition *ActUnitLine(Symbol name, const char *text) {
  return CreateUnitDef(name, text, BestName(), static_cast<int>(LineNum()));
}

gl_list_t ActMethodItem(gl_list_t items, struct Procedure *method) {
  if (method == nullptr) return items;
  // Positions run from 1, so the unsigned counter ends the loop at 0 and an empty list is never
  // entered. The first method of a name is kept; a later one is reported and freed, and the list
  // goes back unchanged.
  for (unsigned long i = gl_length(items); i >= 1; i--) {
    const struct Procedure *p = static_cast<const struct Procedure *>(gl_fetch(items, i));
    if (ProcName(p) == ProcName(method)) {
      Tlm_FPrintf(g_error_stream, "%s: Duplicate METHOD %s rejected at %s:%lu.\n",
                  StatioLabel(2), ProcName(method), BestName(), LineNum());
      FreeProcedure(method);
      return items;
    }
  }
  gl_append(items, method);
  return items;
}

void ActMethodHead(Symbol name) { g_state.method = name; }

struct Procedure *ActMethod(Symbol name, struct StatementList *stats, int end_kind) {
  NamedEndCheck("METHOD", name, end_kind);
  struct Procedure *p = CreateProcedure(name, stats);
  // Cleared only after the whole body has been read, so that notes inside the method are recorded
  // under its name.
  g_state.method = nullptr;
  return p;
}

int ActEndClause(int kind, Symbol name) {
  // The name must be stored before an END check runs, because both the comparison and the mismatch
  // text read it from the state. The kind is passed through for the caller to keep.
  g_state.end_name = name;
  return kind;
}

void ActEndCheck(const char *keyword, int expected, int found) {
  if (found != expected) EndMismatchWarning(keyword, nullptr, found, keyword);
}

/* ---- Statements ---- */

struct Statement *ActIsA(struct VariableList *vl, struct ParsedReference type,
                         Symbol of_type, struct Expr *value) {
  struct TypeDescription *t = FindType(type.id);
  // Tested first, so a WITH VALUE clause is refused whatever the type is. Every refusal falls
  // through to the shared release at the end, while the accepted case returns earlier and hands
  // its parts to the new statement.
  if (value != nullptr) {
    ParserError("WITH VALUE clause not allowed in IS_A ");
  } else if (t != nullptr) {
    // Arguments make sense only for a MODEL type; another type is accepted only when none were
    // written.
    if ((GetBaseType(t) & TK_MODEL) != 0 || type.args == nullptr) {
      return NewIsAStatement(vl, type.id, type.args, of_type);
    }
    WriteTypeStatementHead("IS_A");
    Tlm_FPrintf(g_error_stream, "  has arguments to the nonmodel type %s.\n", type.id);
  } else {
    WriteTypeStatementHead("IS_A");
    Tlm_FPrintf(g_error_stream, "  uses the undefined type %s.\n", type.id);
  }
  FreeVariableList(vl);
  if (type.args != nullptr) DestroySetList(type.args);
  DestroyExprList(value);
  return ParserRefuse();
}

struct Statement *ActWillBe(struct VariableList *vl, struct ParsedReference type,
                            Symbol of_type, struct Expr *value) {
  struct TypeDescription *t = FindType(type.id);
  if (t != nullptr) {
    // Same rule as for IS_A, except that a value is allowed here and goes into the statement.
    if ((GetBaseType(t) & TK_MODEL) != 0 || type.args == nullptr) {
      return NewWillBeStatement(vl, type.id, type.args, of_type, value);
    }
    WriteTypeStatementHead("WILL_BE");
    Tlm_FPrintf(g_error_stream, "  has arguments to the nonmodel type %s.\n", type.id);
  } else {
    WriteTypeStatementHead("WILL_BE");
    Tlm_FPrintf(g_error_stream, "\tuses the undefined type %s.\n", type.id);
  }
  FreeVariableList(vl);
  if (type.args != nullptr) DestroySetList(type.args);
  DestroyExprList(value);
  return ParserRefuse();
}

struct Statement *ActRefines(struct VariableList *vl, struct ParsedReference type) {
  struct TypeDescription *t = FindType(type.id);
  if (t != nullptr && ((GetBaseType(t) & TK_MODEL) != 0 || type.args == nullptr)) {
    return NewRefinesStatement(vl, type.id, type.args);
  }
  WriteTypeStatementHead("IS_REFINED_TO");
  if (t != nullptr) {
    Tlm_FPrintf(g_error_stream, "  has arguments to the nonmodel type %s.\n", type.id);
  } else {
    Tlm_FPrintf(g_error_stream, "\tuses the undefined type %s.\n", type.id);
  }
  FreeVariableList(vl);
  if (type.args != nullptr) DestroySetList(type.args);
  return ParserRefuse();
}

struct Statement *ActArrayAliases(struct VariableList *lhs, struct VariableList *aliased,
                                  struct VariableList *set_name, Symbol is_a_type,
                                  Symbol of_type, struct Set *values) {
  bool bad = false;
  if (VariableListLength(lhs) != 1) {
    Tlm_FPrintf(g_error_stream, "%sCompound ALIASES allows only 1 LHS name. Found:\n",
                StatioLabel(3));
    PrintVariableList(g_error_stream, lhs);
    Tlm_FPrintf(g_error_stream, "\n");
    bad = true;
  }
  if (VariableListLength(set_name) != 1) {
    Tlm_FPrintf(g_error_stream,
                "%sCompound ALIASES/IS_A allows only 1 LHS name. Found:\n",
                StatioLabel(3));
    PrintVariableList(g_error_stream, set_name);
    Tlm_FPrintf(g_error_stream, "\n");
    bad = true;
  }
  // The two name counts are both reported, but the type checks run only while nothing is wrong
  // yet, so one bad statement does not produce a chain of messages.
  if (!bad && is_a_type != BaseTypeName(set_type)) {
    Tlm_FPrintf(g_error_stream, "%sCompound ALIASES statement requires IS_A %s. ",
                StatioLabel(3), BaseTypeName(set_type));
    Tlm_FPrintf(g_error_stream, "Found %s.\n", is_a_type);
    bad = true;
  }
  Symbol int_constant = BaseTypeName(integer_constant_type);
  Symbol sym_constant = BaseTypeName(symbol_constant_type);
  if (!bad && of_type != int_constant && of_type != sym_constant) {
    Tlm_FPrintf(g_error_stream, "%sCompound ALIASES IS_A statement requires %s or %s.\n",
                StatioLabel(3), int_constant, sym_constant);
    Tlm_FPrintf(g_error_stream, "\tFound %s.\n", of_type);
    bad = true;
  }
  if (bad) {
    FreeVariableList(lhs);
    FreeVariableList(aliased);
    FreeVariableList(set_name);
    DestroySetList(values);
    return ParserRefuse();
  }
  // The element type has been narrowed to two symbols above, so a single flag is enough: 1 for
  // integer constants, 0 for symbol constants.
  return NewArrayAliasesStatement(lhs, aliased, set_name, of_type == int_constant ? 1 : 0,
                                  values);
}

struct Expr *ActRelation(struct Expr *expr) {
  // An expression without any relation operator usually means that punctuation is missing and two
  // statements ran together. The expression is still returned, so parsing continues, but the count
  // is raised.
  if (CountRelationOperators(expr) == 0) {
    ParserError(
        "Missing punctuation (,;:) or else\nexpression contains the wrong number of "
        "relation\noperators (=, ==, <, >, <=, >=, !=) preceeding or ");
    g_state.errors++;
  }
  return expr;
}

struct Expr *ActObjective(struct Expr *expr, enum ExprKind kind) {
  // The objective operator goes behind its operand, as terms are kept in postfix order. The check
  // below then covers the whole expression.
  struct Expr *result = AppendTerms(expr, NewOperatorTerm(kind));
  if (CountRelationOperators(result) != 0) {
    ParserError(
        "Objective function contains relation\noperators (=, ==, <, >, <=, >=, !=) ");
    g_state.errors++;
  }
  return result;
}

struct Statement *ActRelationStatement(struct Name *name, struct Expr *expr) {
  if (HasRealRelationOperator(expr)) {
    // With relations switched off, as Tlm_LoadModelFile can do, the parts are freed and NULL is
    // returned without counting an error, so it is a skipped statement and not a refused one.
    // Logical relations are built regardless of the flag.
    if (ParseRelationsFlag()) return NewRelationStatement(name, expr);
    DestroyName(name);
    DestroyExprList(expr);
    return nullptr;
  }
  return NewLogicalRelationStatement(name, expr);
}

struct Statement *ActGlassBox(struct Name *rel_name, Symbol func,
                              struct VariableList *args, long number,
                              struct Name *scope) {
  // The external statement takes its data as a name, so the number is turned into an identifier:
  // 12 becomes a name whose symbol is "12".
  std::string text = std::to_string(number);
  struct Name *data = CreateIdName(AddSymbol(text.c_str()), NAME_IS_IDENTIFIER);
  return NewExternalStatement(EXTERNAL_GLASS_BOX, rel_name, func, args, data, scope);
}

struct Statement *ActFor(Symbol index, struct Expr *set, int direction, int action,
                         struct StatementList *body, int end_kind) {
  if (end_kind != TOK_FOR) EndMismatchWarning("FOR", index, end_kind, "FOR");
  // A declarative FOR has no order of execution, so giving one is an error. In a method the order
  // matters, and a loop written without one runs as INCREASING.
  if (action == FOR_CREATE && direction != FOR_ORDER_NONE) {
    ParserError("FOR loops only accept DECREASING or\nINCREASING in the method section ");
    g_state.errors++;
  }
  if (action == FOR_DO && direction == FOR_ORDER_NONE) direction = FOR_INCREASING;
  return NewForStatement(index, set, body, direction, action);
}

struct Statement *ActWhenWithoutParentheses(struct Name *name, struct VariableList *vl,
                                            struct WhenList *cases, int end_kind) {
  ActEndCheck("WHEN", TOK_WHEN, end_kind);
  ParserError("() missing in WHEN statement ");
  FreeWhenList(cases);
  FreeVariableList(vl);
  DestroyName(name);
  return ParserRefuse();
}

void ActNotesStatement(struct NoteEntry *body, int end_kind) {
  ActEndCheck("NOTES", TOK_NOTES, end_kind);
  CollectNotesBody(body);
}

struct NoteEntry *ParserNotesGroup(struct NoteEntry *body, Symbol language,
                                   struct NoteEntry *entries) {
  // Only the first entry gets the language; CollectNotesBody carries it on to the rest. The
  // entries must not be NULL, whereas the body may be, in which case this group starts it.
  entries->language = language;
  if (body == nullptr) return entries;
  struct NoteEntry *last = body;
  while (last->next != nullptr) last = last->next;
  last->next = entries;
  return body;
}

struct NoteEntry *ParserNoteEntry(struct NoteEntry *entries, struct VariableList *vl,
                                  const char *text) {
  struct NoteEntry *e = new NoteEntry;
  e->language = nullptr;
  e->text = CreateBracedText(text, nullptr);
  e->vl = vl;
  e->line = LineNum();
  // The new entry goes in front of those given and is returned as the new head of the chain.
  e->next = entries;
  return e;
}

/* ---- Names ---- */

void ActMissingComma(const struct Name *name) {
  Tlm_FPrintf(g_error_stream, "TLM-Error: Missing comma or operator before %s ", "name");
  WriteName(g_error_stream, name);
  Tlm_FPrintf(g_error_stream, " on line %s:%lu\n", BestName(), LineNum());
  g_state.errors++;
}

struct Name *ActAnnotatedName(struct Name *name, const char *note) {
  // Names are built with the last node first, so this turns a.b into reading order. It must happen
  // before the simple-name test and before the note is made, and the caller has to use the
  // returned head.
  name = ReverseNameNodes(name);
  if (note != nullptr && name != nullptr) {
    // A simple name is recorded by its symbol alone as a plain note. A name with dots or
    // subscripts has no such symbol, so the name itself goes into the note.
    Symbol id = SimpleNameIdPtr(name);
    CollectNote(CreateNote(g_state.open_type, GetNotesInlineLang(), id, g_state.method,
                           BestName(), CreateBracedText(note, GetNotesInlineLang()),
                           static_cast<int>(LineNum()), id != nullptr ? nullptr : name,
                           id != nullptr ? nd_plain : nd_name));
  }
  return name;
}

struct Name *ActSubscript(struct Name *name, struct Set *set) {
  // The subscript is left out and the name goes on without it, with the error counted. The name is
  // reversed for printing and reversed back, because the grammar still adds nodes at its front.
  if (set == nullptr) {
    Tlm_FPrintf(g_error_stream, "%ssyntax error at %lu\n", StatioLabel(3), LineNum());
    Tlm_FPrintf(g_error_stream, "  Empty set in name definition\n");
    Tlm_FPrintf(g_error_stream, "  Name: ");
    /* The name is still built last node first. */
    name = ReverseNameNodes(name);
    WriteName(g_error_stream, name);
    name = ReverseNameNodes(name);
    Tlm_FPrintf(g_error_stream, "[]\n");
    g_state.errors++;
    return name;
  }
  struct Name *sub = CreateSetName(set);
  LinkNames(sub, name);
  return sub;
}

/* ---- Numbers and dimensions ---- */

double ActIntegerNumber(long value) {
  g_state.value_kind = 1;
  g_state.value_dims = Dimensionless();
  // These three fields describe the number for ActNumberValue, which must follow before another
  // number is read.
  g_state.int_literal = value;
  return static_cast<double>(value);
}

// Numbers with units count as real even when written as integers, since scaling may leave a
// fraction. The dimensions must already have been set by the action that read the units.
void ActUnitsNumber(void) {
  g_state.value_kind = 0;
  g_state.value_dims = g_state.units_dims;
}

double ActRealWithUnits(double value, const char *units) {
  if (units == nullptr) {
    g_state.units_dims = Dimensionless();
    return value;
  }
  const struct Units *u = UnitsOf(units);
  if (u == nullptr) {
    // The units were reported when they were looked up. The number is kept unscaled and gets the
    // wild dimension in place of the unknown one.
    g_state.units_dims = WildDimension();
    return value;
  }
  g_state.units_dims = u->dim;
  // Values are stored in base units: with a factor of 1000, the number 2.5 becomes 2500.
  return value * u->factor;
}

double ActIntegerWithUnits(long value, const char *units) {
  const struct Units *u = UnitsOf(units);
  if (u == nullptr) {
    g_state.units_dims = WildDimension();
    return static_cast<double>(value);
  }
  g_state.units_dims = u->dim;
  return static_cast<double>(value) * u->factor;
}

const Dimensions *ParserUnitsDimensions(void) { return g_state.units_dims; }

Dimensions *ActNewDimensions(void) {
  // Allocated with malloc and therefore to be released through ActFreeDimensions, which uses free.
  // Running out of memory ends the program, so the caller gets a cleared, usable record.
  Dimensions *d = static_cast<Dimensions *>(malloc(sizeof(Dimensions)));
  if (d == nullptr) Tlm_Panic(2, "ActNewDimensions", "Out of memory for a dimension.\n");
  ClearDimensions(d);
  return d;
}

void ActFreeDimensions(Dimensions *d) { free(d); }

void ActDimensionOp(Dimensions *result, const Dimensions *a, const Dimensions *b,
                    int op) {
  // Working in a local copy lets the result be the same record as an operand. Division subtracts
  // exponents and any other operator adds them: length 2 divided by length 1 leaves 1. If an
  // exponent overflows, the result is the left operand unchanged.
  Dimensions d;
  Dimensions *r = op == '/' ? SubDimensions(&d, a, b) : AddDimensions(&d, a, b);
  if (r == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sDimension exponent out of range at %s:%lu.\n",
                StatioLabel(3), BestName(), LineNum());
    g_state.errors++;
    CopyDimensions(a, result);
    return;
  }
  CopyDimensions(&d, result);
}

// Raising to a power multiplies each exponent by the fraction: length 2 to the power 1/2 gives 1.
// As with the binary operators, a failure is counted and leaves the operand as the result.
void ActDimensionPower(Dimensions *result, const Dimensions *a, Fraction f) {
  Dimensions d;
  if (ScaleDimensions(&d, a, f) == nullptr) {
    Tlm_FPrintf(g_error_stream, "%sDimension exponent out of range at %s:%lu.\n",
                StatioLabel(3), BestName(), LineNum());
    g_state.errors++;
    CopyDimensions(a, result);
    return;
  }
  CopyDimensions(&d, result);
}

Fraction ActFraction(int negate, Fraction f) { return negate ? NegateF(f) : f; }

Fraction ActFractionValue(long num, long den) {
  if (den == 0) {
    Tlm_FPrintf(g_error_stream, "%sZero denominator in dimension exponent at %s:%lu.\n",
                StatioLabel(3), BestName(), LineNum());
    g_state.errors++;
    // An exponent of 1 leaves the dimension it is applied to as it was, so parsing can go on after
    // the error.
    return CreateFraction(1, 1);
  }
  // Checked while both parts are still long, because fractions are held in 16 bits: 40000/80000 is
  // refused although it equals 1/2.
  if (num < INT16_MIN || num > INT16_MAX || den < INT16_MIN || den > INT16_MAX) {
    Tlm_FPrintf(g_error_stream,
                "%sDimension exponent %ld/%ld does not fit in 16 bits at %s:%lu.\n",
                StatioLabel(3), num, den, BestName(), LineNum());
    g_state.errors++;
    return CreateFraction(1, 1);
  }
  return CreateFraction(num, den);
}

/* ---- Expressions ---- */

/* Links the single term behind the list of terms (none allowed) and gives the
 * joined list; the term becomes its tail. */
static struct ParsedTerms LinkTerm(struct ParsedTerms terms, struct Expr *term) {
  assert(term != nullptr && NextExpr(term) == nullptr);
  if (terms.head == nullptr) return ParserTerm(term);
  assert(terms.tail != nullptr && NextExpr(terms.tail) == nullptr);
  // Keeping the tail makes each append a single step instead of a walk through the list. This is
  // why the tail must always be the true last term; a wrong one would cut off or overwrite terms.
  SetTermNext(terms.tail, term);
  return {terms.head, term};
}

struct ParsedTerms ParserTerm(struct Expr *term) {
  assert(term == nullptr || NextExpr(term) == nullptr);
  return {term, term};
}

struct ParsedTerms ActIntegerTerm(long value) {
  if (!FitsInt32(value)) {
    IntegerRangeError(value);
    // A zero term takes the number's place so the surrounding expression still has an operand; the
    // error is already counted.
    return ParserTerm(CreateIntExpr(0));
  }
  return ParserTerm(CreateIntExpr(static_cast<int32_t>(value)));
}

struct ParsedTerms ParserBinary(struct ParsedTerms left, struct ParsedTerms right,
                                enum ExprKind op) {
  struct ParsedTerms both = left;
  // Builds postfix order: left terms, right terms, operator. For a + b * c the left side is a, the
  // right side is b c *, and the result is a b c * +. An operand may be empty after an earlier
  // error, and then the other one is used alone.
  if (left.head == nullptr) {
    both = right;
  } else if (right.head != nullptr) {
    assert(left.tail != nullptr && NextExpr(left.tail) == nullptr);
    SetTermNext(left.tail, right.head);
    both.tail = right.tail;
  }
  return LinkTerm(both, NewOperatorTerm(op));
}

struct ParsedTerms ParserUnary(struct ParsedTerms operand, enum ExprKind op) {
  return LinkTerm(operand, NewOperatorTerm(op));
}

struct ParsedTerms ActRoundSetOperator(const char *word, struct Set *set) {
  if (set != nullptr) DestroySetList(set);
  Tlm_FPrintf(g_error_stream, "  You should be using %s[] not %s()\nat line %s:%lu.\n",
              word, word, BestName(), LineNum());
  g_state.errors++;
  // The empty list tells the enclosing expression that no term was built; ParserBinary and
  // LinkTerm accept it, and the raised count marks the definition.
  return ParserTerm(nullptr);
}

struct ParsedTerms ActFunctionTerm(Symbol name, struct ParsedTerms arg) {
  const struct Func *f = LookupFunc(name);
  if (f != nullptr) return LinkTerm(arg, NewFunctionTerm(f));
  // The argument's terms would have become part of the function's expression; with no function
  // found they are released here before an empty list is returned.
  DestroyExprList(arg.head);
  Tlm_FPrintf(g_error_stream, "%sFunction %s is not defined.\n", StatioLabel(3), name);
  Tlm_FPrintf(g_error_stream, "  File name: %s:%lu\n", BestName(), LineNum());
  g_state.errors++;
  return ParserTerm(nullptr);
}

namespace {

/* Parses the module just opened and closes whatever the parse left open. */
enum Tlm_LoadResult ParseOpened(struct Module *opened, struct Module **module) {
  // Stored before the parse and also when nothing was opened, so the caller sees NULL in that case
  // and has the module even when the parse is abandoned.
  if (module != nullptr) *module = opened;
  if (opened == nullptr) return LOAD_NOT_OPENED;
  const int result = zz_parse();
  while (Tlm_CurrentModule() != nullptr) Tlm_CloseCurrentModule();
  return result == 0 ? LOAD_PARSED : LOAD_ABANDONED;
}

}  // namespace

enum Tlm_LoadResult Tlm_LoadModelFile(const char *name, int parse_relations,
                                      struct Module **module, int *open_status) {
  int status = 0;
  SetParseRelations(parse_relations);
  const enum Tlm_LoadResult result = ParseOpened(Tlm_OpenModule(name, &status), module);
  // Set back to 1, not to its earlier value, so that a file loaded without relations does not
  // affect later loads. Tlm_LoadModelString relies on this, as it does not set the flag itself.
  SetParseRelations(1);
  if (open_status != nullptr) *open_status = status;
  return result;
}

enum Tlm_LoadResult Tlm_LoadModelString(const char *text, const char *name,
                                        struct Module **module, int *open_status) {
  int status = 0;
  const enum Tlm_LoadResult result =
      ParseOpened(Tlm_OpenStringModule(text, &status, name), module);
  if (open_status != nullptr) *open_status = status;
  return result;
}
