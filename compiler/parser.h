/* The parser of the modelling language: reads the current module's tokens,
 * builds syntax trees and enters the finished definitions in the type
 * library; its messages, the word after END, and the NOTES collected while
 * a definition is read. One parser per process. */
#ifndef TLM_COMPILER_PARSER_H
#define TLM_COMPILER_PARSER_H

#include "compiler/symtab.h"
#include "utilities/list.h"

struct Module;
struct Note;
struct StatementList;
struct TypeDescription;

/* The MODEL definer that finished MODEL definitions are handed to, with
 * CreateModelTypeDef's signature and ownership rules (every list passes to
 * it). Initially CreateModelTypeDef; a test may install another. While it is
 * NULL a MODEL definition is released and refused ("Rejected"). */
typedef struct TypeDescription *(*ParserModelDefiner)(
    Symbol name, Symbol refines, struct Module *module, int universal,
    struct StatementList *body, gl_list_t methods, struct StatementList *parameters,
    struct StatementList *reductions, struct StatementList *where, int errors);
extern ParserModelDefiner g_parser_model_definer;

/* Parses the current module to its end. 0 when the input was accepted, 1
 * when parsing was abandoned (stack overflow, or no recovery possible);
 * the definitions finished before that are kept. */
int zz_parse(void);

/* What loading a model file or model text through the parser gave. */
enum Tlm_LoadResult {
  LOAD_NOT_OPENED = -1, /* the module could not be opened; nothing was read */
  LOAD_PARSED = 0,      /* the whole input was parsed */
  LOAD_ABANDONED = 1    /* parsing was abandoned; definitions finished before stay */
};

/* The one way to read a model file into the type library: opens the file as
 * a module (Tlm_OpenModule: found as given or on the model search path),
 * parses it, and closes every module the parse left open (an abandoned parse
 * may leave REQUIREd files open). Relations are parsed when parse_relations
 * is nonzero, skipped otherwise; the setting is back to parsing them
 * afterwards. When module is not NULL it gets the opened module (owned by
 * the module table) or NULL, and when open_status is not NULL it gets
 * Tlm_OpenModule's status (a MOD_* code). */
enum Tlm_LoadResult Tlm_LoadModelFile(const char *name, int parse_relations,
                                      struct Module **module, int *open_status);

/* As Tlm_LoadModelFile for model text: the text is opened as a string module
 * whose name starts with name (NULL for the default prefix), parsed with
 * relations, and what the parse left open is closed. The module keeps its
 * own copy of the text. */
enum Tlm_LoadResult Tlm_LoadModelString(const char *text, const char *name,
                                        struct Module **module, int *open_status);

/* Adds 1 to the error count and prints the message, then " file:line.\n"
 * (or " at end of input.\n" without a current module), on g_error_stream. */
void zz_error(const char *message);

/* The located error "Tlm-Error:   <message>on line <file>:<line>" with the
 * open type and METHOD names; does not count. */
void ParserError(const char *message);

/* Warning that construct (name, or "statement" when NULL) was closed with
 * END <found kind> where END <expected> (the construct word when NULL) was
 * wanted. */
void EndMismatchWarning(const char *construct, Symbol name, int found,
                        const char *expected);

/* The word after END for an END kind (a token code): the keyword, "" for a
 * bare END, the END name (or "UNKNOWN") for an identifier. A constant or
 * symbol text. */
const char *EndKindName(int kind);

/* Keeps the note until the definition being read finishes; the note is
 * destroyed when the collection cannot be made. Takes the note over. */
void CollectNote(struct Note *note);

/* Commits every collected note to the "Loaded Libraries" database in order
 * (commit nonzero) or destroys them; the collection is then gone. */
void FinishNotes(int commit);

/* Frees what the last parse left in the parse state: the head lists of a
 * MODEL whose definition never finished and notes never committed. For the
 * compiler shut-down, before the pools and symbols they use are gone. */
void ParserDestroyState(void);

/* Errors counted since the last finished definition (for tests and the
 * command layer). */
int ParserErrorCount(void);

/* The name of the type definition being read, or NULL. */
Symbol ParserOpenTypeName(void);

#endif
