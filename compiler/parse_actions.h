/* Parser actions and parse state, used by the grammar (parser.y) only: the
 * definition being read (names, dimensions, value, head lists), the notes
 * collected for it, and the actions that check statements, names, numbers
 * and expressions and hand finished definitions to the type definers. */
#ifndef TLM_COMPILER_PARSE_ACTIONS_H
#define TLM_COMPILER_PARSE_ACTIONS_H

#include "compiler/dimen.h"
#include "compiler/expr.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct Name;
struct VariableList;
struct Set;
struct Statement;
struct StatementList;
struct Procedure;
struct WhenList;
struct UnitDefinition;
struct TypeDescription;

/* A type or CALL reference with its optional argument set. */
struct ParsedReference {
  Symbol id;        /* the identifier */
  struct Set *args; /* the arguments in parentheses, or NULL; owned */
};

/* An expression while the grammar builds it: its postfix term list and the
 * list's last term, so that an operator is linked behind its operands
 * without walking them and a long expression is built in linear time.
 * Both are NULL for no expression (one that was refused). */
struct ParsedTerms {
  struct Expr *head; /* the first term; owned */
  struct Expr *tail; /* the last term of head's list, or NULL with head */
};

/* One entry of a NOTES body: a braced text about the names of a list. The
 * chain holds the groups in order, the entries of one group last-first, the
 * group's language on its first entry in the chain. */
struct NoteEntry {
  Symbol language;         /* the group's language on its first entry, else NULL */
  struct BracedText *text; /* one reference owned */
  struct VariableList *vl; /* the names; owned */
  unsigned long line;      /* LineNum when the entry was read */
  struct NoteEntry *next;  /* next entry of the chain */
};

/* ---- Engine support ---- */

/* zz_parse's entry: the definition-level state is reset (lists left by an
 * earlier parse destroyed, the counts and names cleared). */
void ParserBeginParse(void);
/* After an abandoned parse: collected notes destroyed, head lists freed. */
void ParserAbandonParse(void);
/* Adds 1 to the error count; result NULL (a refused statement). */
struct Statement *ParserRefuse(void);

/* Destroyers of the owning semantic values without a module of their own. */
void ParserDestroyStatementItems(gl_list_t items);
void ParserDestroyUnitDefs(gl_list_t defs);
void ParserFreeNotesChain(struct NoteEntry *chain);
struct TypeDescription *ParserDefinitionModelMarker(void);

/* Every Act* routine takes over every owned value it is given (lists,
 * statements, names, expressions, sets, note chains), on every path: what it
 * does not hand on into a statement or a definition it frees, also when it
 * refuses the construct. The grammar never touches such a value again after
 * passing it to an action. */

/* ---- Definition level ---- */

void ActOpenType(Symbol name);
void ActGlobalBlock(struct StatementList *list);
void ActRequireName(struct Name *name);
void ActProvide(const char *text);
void ActProvideName(struct Name *name);
void ActImport(Symbol what, Symbol library);
void ActAddNotesHead(Symbol type, Symbol method);
void ActAddNotesBlock(struct NoteEntry *body, int end_kind);
/* What a METHODS block outside a definition does to the type's METHODs. */
enum MethodsBlockMode {
  METHODS_ADD = 0,    /* ADD METHODS IN type: new METHODs only */
  METHODS_REPLACE = 1 /* REPLACE METHODS IN type: METHODs of the same name replaced */
};
struct TypeDescription *ActMethodsHead(enum MethodsBlockMode mode, Symbol type);
void ActMethodsBlock(enum MethodsBlockMode mode, struct TypeDescription *type,
                     gl_list_t methods, int end_kind);
void ActAtomHead(Symbol parent, const Dimensions *dims);
void ActAtomDefinition(int universal, struct StatementList *stats, gl_list_t methods,
                       int end_kind);
void ActNoValue(void);
void ActNumberValue(int negate, double value);
void ActBooleanValue(int value);
void ActSymbolValue(Symbol value);
void ActConstantHead(Symbol name, Symbol parent, const Dimensions *dims,
                     const char *note);
void ActConstantDefinition(int universal);
void ActModelHead(struct StatementList *parameters, struct StatementList *where,
                  Symbol parent, struct StatementList *reductions);
void ActModelDefinition(int universal, struct StatementList *stats, gl_list_t methods,
                        int end_kind);
void ActRelationDefinition(Symbol name, struct StatementList *stats, gl_list_t methods,
                           int end_kind);
void ActUnitsDefinition(gl_list_t defs, int end_kind);
struct UnitDefinition *ActUnitLine(Symbol name, const char *text);
gl_list_t ActMethodItem(gl_list_t items, struct Procedure *method);
void ActMethodHead(Symbol name);
struct Procedure *ActMethod(Symbol name, struct StatementList *stats, int end_kind);
/* The END kind (a token code) after storing the END name. */
int ActEndClause(int kind, Symbol name);
/* The END warning of a statement when the kind is not the expected one. */
void ActEndCheck(const char *keyword, int expected, int found);

/* ---- Statements ---- */

struct Statement *ActIsA(struct VariableList *vl, struct ParsedReference type,
                         Symbol of_type, struct Expr *value);
struct Statement *ActWillBe(struct VariableList *vl, struct ParsedReference type,
                            Symbol of_type, struct Expr *value);
struct Statement *ActRefines(struct VariableList *vl, struct ParsedReference type);
struct Statement *ActArrayAliases(struct VariableList *lhs, struct VariableList *aliased,
                                  struct VariableList *set_name, Symbol is_a_type,
                                  Symbol of_type, struct Set *values);
struct Expr *ActRelation(struct Expr *expr);
struct Expr *ActObjective(struct Expr *expr, enum ExprKind kind);
struct Statement *ActRelationStatement(struct Name *name, struct Expr *expr);
struct Statement *ActGlassBox(struct Name *rel_name, Symbol func,
                              struct VariableList *args, long number, struct Name *scope);
struct Statement *ActFor(Symbol index, struct Expr *set, int direction, int action,
                         struct StatementList *body, int end_kind);
struct Statement *ActWhenWithoutParentheses(struct Name *name, struct VariableList *vl,
                                            struct WhenList *cases, int end_kind);
void ActNotesStatement(struct NoteEntry *body, int end_kind);
struct NoteEntry *ParserNotesGroup(struct NoteEntry *body, Symbol language,
                                   struct NoteEntry *entries);
struct NoteEntry *ParserNoteEntry(struct NoteEntry *entries, struct VariableList *vl,
                                  const char *text);

/* ---- Names ---- */

void ActMissingComma(const struct Name *name);
struct Name *ActAnnotatedName(struct Name *name, const char *note);
struct Name *ActSubscript(struct Name *name, struct Set *set);

/* ---- Numbers and dimensions ---- */

double ActIntegerNumber(long value);
void ActUnitsNumber(void);
double ActRealWithUnits(double value, const char *units);
double ActIntegerWithUnits(long value, const char *units);
/* Dimensions of the last number with units (interned). */
const Dimensions *ParserUnitsDimensions(void);
/* A dimension expression while the grammar builds it is a record of its
 * own, so that the parser's value stack holds a pointer, not the record. */
Dimensions *ActNewDimensions(void);
void ActFreeDimensions(Dimensions *d); /* NULL allowed */
void ActDimensionOp(Dimensions *result, const Dimensions *a, const Dimensions *b, int op);
void ActDimensionPower(Dimensions *result, const Dimensions *a, Fraction f);
Fraction ActFraction(int negate, Fraction f);
Fraction ActFractionValue(long num, long den);

/* ---- Expressions ---- */

/* The expression of one term (a term list of one, whose next is NULL), or
 * none for a NULL term. */
struct ParsedTerms ParserTerm(struct Expr *term);
struct ParsedTerms ActIntegerTerm(long value);
/* The left terms, the right terms, then a term of kind op; either operand
 * may be none. Takes both over. */
struct ParsedTerms ParserBinary(struct ParsedTerms left, struct ParsedTerms right,
                                enum ExprKind op);
/* The operand's terms, then a term of kind op (NOT, unary minus). */
struct ParsedTerms ParserUnary(struct ParsedTerms operand, enum ExprKind op);
struct ParsedTerms ActRoundSetOperator(const char *word, struct Set *set);
struct ParsedTerms ActFunctionTerm(Symbol name, struct ParsedTerms arg);

#endif
