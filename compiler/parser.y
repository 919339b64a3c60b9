/* Grammar of the modelling language (LALR(1), generated with bison): the
 * productions of model files and model strings with the actions that build
 * syntax trees and hand finished definitions to the type definers. The
 * parse state and the longer actions live in parse_actions.cc. */

%code requires {
#include "compiler/dimen.h"
#include "compiler/parse_actions.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct Name;
struct VariableList;
struct Expr;
struct Set;
struct Statement;
struct StatementList;
struct Procedure;
struct WhenList;
struct SelectList;
struct SwitchList;
struct UnitDefinition;
struct TypeDescription;
}

%code {
#include <cstdint>
#include <cstring>
#include <string_view>

#include "compiler/expr.h"
#include "compiler/name.h"
#include "compiler/notes.h"
#include "compiler/parse_actions.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/tokens.h"
#include "compiler/units.h"
#include "utilities/list.h"

/* The state stack never grows past 150 entries; it starts at that size. */
#define YYINITDEPTH 150
#define YYMAXDEPTH 150

static int pe_lex(void);
static void pe_error(const char *message);
}

%expect 0
%define api.prefix {pe_}
%define api.token.prefix {P_}

%union {
  long int_value;                /* INTEGER */
  double real_value;             /* REAL, numbers */
  Symbol sym;                    /* IDENTIFIER, SYMBOL */
  const char *text;              /* BRACEDTEXT, DQUOTE: lexer buffer */
  int ival;                      /* flags, kinds, signs */
  struct Name *name;             /* owned */
  struct VariableList *vlist;    /* owned */
  struct Expr *expr;             /* owned */
  struct ParsedTerms terms;      /* head owned */
  struct Set *set;               /* owned */
  struct Statement *stat;        /* owned (one reference) */
  struct StatementList *slist;   /* owned (one reference) */
  gl_list_t stat_items;          /* Statements, owned */
  gl_list_t methods;             /* Procedures, owned */
  gl_list_t unit_defs;           /* UnitDefinitions, owned */
  struct Procedure *proc;        /* owned */
  struct WhenList *when_cases;   /* owned */
  struct SelectList *select_cases; /* owned */
  struct SwitchList *switch_cases; /* owned */
  struct UnitDefinition *unit_def; /* owned */
  struct NoteEntry *notes;       /* owned chain */
  struct TypeDescription *type;  /* not owned (or the DEFINITION MODEL marker) */
  struct ParsedReference ref;    /* args owned */
  Dimensions *dimen;             /* owned (ActNewDimensions) */
  const Dimensions *dimp;        /* interned */
  Fraction frac;
}

/* Token codes are those of the hand-written lexer (compiler/tokens.h). */
%token ADD 257 ALIASES 258 AND 259 ANY 260 ARE_ALIKE 261 ARE_THE_SAME 262
%token ARRAY 263 ATOM 264 BOOLEAN_EQ 265 BOOLEAN_NEQ 266 BREAK 267 CALL 268
%token CARD 269 CASE 270 CHOICE 271 CHECK 272 CONDITIONAL 273 CONSTANT 274
%token CONTINUE 275 CREATE 276 DATA 277 DECREASING 278 DEFAULT 279
%token DEFINITION 280 DIMENSION 281 DIMENSIONLESS 282 DO 283 ELSE 284 END 285
%token EXPECT 286 EXTERNAL 287 FALSE 288 FALL_THROUGH 289 FOR 290 FROM 291
%token GLOBAL 292 IF 293 IMPORT 294 IN 295 INPUT 296 INCREASING 297
%token INTERSECTION 299 IS_A 300 IS_REFINED_TO 302 MAXIMIZE 303
%token MAX_INTEGER 304 MAX_REAL 305 METHODS 306 METHOD 307 MINIMIZE 308
%token MODEL 309 NOT 310 NOTES 311 OF 312 OR 313 OTHERWISE 314 OUTPUT 315
%token PROD 317 PROVIDE 318 REFINES 319 REPLACE 320 REQUIRE 321 RETURN 322
%token RUN 323 SATISFIED 324 SELECT 325 SIZE 326 STOP 327 SUCH_THAT 328
%token SUM 329 SWITCH 330 THEN 331 TRUE 332 UNION 333 UNITS 334 UNIVERSAL 335
%token WHEN 336 WHERE 337 WHILE 338 WILL_BE 339 WILL_BE_THE_SAME 340
%token WILL_NOT_BE_THE_SAME 341 ASSIGN 342 CASSIGN 343 DBLCOLON 344 USE 345
%token LEQ 346 GEQ 347 NEQ 348 DOTDOT 349 WITH 350 VALUE 351 WITH_VALUE 352
%token <real_value> REAL 353
%token <int_value> INTEGER 354
%token <sym> IDENTIFIER 355
%token <text> BRACEDTEXT 356
%token <sym> SYMBOL 357
%token <text> DQUOTE 358

/* Loosest first. */
%left '|' SUCH_THAT
%left BOOLEAN_EQ BOOLEAN_NEQ
%left AND OR IN
%left '<' '=' '>' LEQ GEQ NEQ
%left '+' '-'
%left '/' '*'
%precedence UMINUS UPLUS
%right '^'
%precedence NOT

%type <ival> universal_flag end_clause for_direction for_action sign
%type <ival> relational_operator equality_operator
%type <sym> atom_name model_name definition_name method_head of_clause method_clause
%type <text> optional_note stop_message units_clause_text
%type <type> add_methods_head replace_methods_head
%type <ref> type_reference call_target
%type <name> name annotated_name data_argument scope_clause
%type <vlist> variable_list variable_list_items input_arguments output_arguments
%type <expr> relation value_clause
%type <terms> expression
%type <set> set set_items set_values_clause
%type <stat> statement
%type <slist> statement_list parameter_list where_list reduction_list else_clause
%type <stat_items> statement_items
%type <methods> method_list method_items methods_section
%type <unit_defs> unit_lines units_definition
%type <unit_def> unit_line
%type <proc> method
%type <when_cases> when_cases when_case_items
%type <select_cases> select_cases select_case_items
%type <switch_cases> switch_cases switch_case_items
%type <notes> notes_body note_entries
%type <real_value> number number_with_units
%type <dimen> dimension_expression
%type <dimp> dimension_clause dimension_spec
%type <frac> fraction fraction_value

%destructor { DestroyName($$); } <name>
%destructor { FreeVariableList($$); } <vlist>
%destructor { DestroyExprList($$); } <expr>
%destructor { DestroyExprList($$.head); } <terms>
%destructor { DestroySetList($$); } <set>
%destructor { ReleaseStatement($$); } <stat>
%destructor { DestroyStatementList($$); } <slist>
%destructor { ParserDestroyStatementItems($$); } <stat_items>
%destructor { FreeProcedureList($$); } <methods>
%destructor { ParserDestroyUnitDefs($$); } <unit_defs>
%destructor { DestroyUnitDef($$); } <unit_def>
%destructor { FreeProcedure($$); } <proc>
%destructor { FreeWhenList($$); } <when_cases>
%destructor { FreeSelectList($$); } <select_cases>
%destructor { FreeSwitchList($$); } <switch_cases>
%destructor { ParserFreeNotesChain($$); } <notes>
%destructor { if ($$.args != nullptr) DestroySetList($$.args); } <ref>
%destructor { ActFreeDimensions($$); } <dimen>

%start definitions

%%

definitions
    : %empty
    | definitions definition
    ;

definition
    : require_file
    | provide_module
    | library_import
    | add_methods_block
    | replace_methods_block
    | add_notes_block
    | constant_definition
    | atom_definition
    | model_definition
    | relation_definition
    | units_block
    | global_block
    | error
      { /* Bison shifts the error token again after each token it discards
           while recovering (the lookahead is then empty); the damaged
           definition is reported once. */
        if (yychar != P_PE_EMPTY) ParserError("Error in definition "); }
    ;

global_block
    : GLOBAL ';' statement_list end_clause ';' { ActGlobalBlock($3); }
    ;

require_file
    : REQUIRE DQUOTE ';' { RequireFile($2); }
    | REQUIRE name ';' { ActRequireName($2); }
    | REQUIRE name { ActRequireName($2); }
    ;

provide_module
    : PROVIDE DQUOTE ';' { ActProvide($2); }
    | PROVIDE name ';' { ActProvideName($2); }
    | PROVIDE name { ActProvideName($2); }
    ;

library_import
    : IMPORT IDENTIFIER FROM IDENTIFIER ';' { ActImport($2, $4); }
    ;

add_notes_block
    : add_notes_head notes_body end_clause ';' { ActAddNotesBlock($2, $3); }
    ;

add_notes_head
    : ADD NOTES IN IDENTIFIER method_clause ';' { ActAddNotesHead($4, $5); }
    ;

add_methods_block
    : add_methods_head method_list end_clause ';' { ActMethodsBlock(METHODS_ADD, $1, $2, $3); }
    ;

add_methods_head
    : ADD METHODS IN IDENTIFIER ';' { $$ = ActMethodsHead(METHODS_ADD, $4); }
    | ADD METHODS IN DEFINITION MODEL ';' { $$ = ParserDefinitionModelMarker(); }
    ;

replace_methods_block
    : replace_methods_head method_list end_clause ';' { ActMethodsBlock(METHODS_REPLACE, $1, $2, $3); }
    ;

replace_methods_head
    : REPLACE METHODS IN IDENTIFIER ';' { $$ = ActMethodsHead(METHODS_REPLACE, $4); }
    | REPLACE METHODS IN DEFINITION MODEL ';' { $$ = ParserDefinitionModelMarker(); }
    ;

atom_definition
    : universal_flag atom_head statement_list methods_section end_clause ';'
      { ActAtomDefinition($1, $3, $4, $5); }
    ;

atom_head
    : atom_name REFINES IDENTIFIER dimension_clause default_clause ';'
      { ActAtomHead($3, $4); }
    ;

atom_name
    : ATOM IDENTIFIER { $$ = $2; ActOpenType($2); }
    ;

default_clause
    : %empty { ActNoValue(); }
    | DEFAULT sign number { ActNumberValue($2, $3); }
    | DEFAULT FALSE { ActBooleanValue(0); }
    | DEFAULT TRUE { ActBooleanValue(1); }
    | DEFAULT SYMBOL { ActSymbolValue($2); }
    ;

constant_definition
    : universal_flag constant_head { ActConstantDefinition($1); }
    ;

constant_head
    : CONSTANT IDENTIFIER REFINES IDENTIFIER dimension_clause constant_value optional_note ';'
      { ActConstantHead($2, $4, $5, $7); }
    ;

constant_value
    : %empty { ActNoValue(); }
    | CASSIGN sign number { ActNumberValue($2, $3); }
    | CASSIGN TRUE { ActBooleanValue(1); }
    | CASSIGN FALSE { ActBooleanValue(0); }
    | CASSIGN SYMBOL { ActSymbolValue($2); }
    ;

model_definition
    : universal_flag model_head statement_list methods_section end_clause ';'
      { ActModelDefinition($1, $3, $4, $5); }
    ;

model_head
    : model_name parameter_list where_list ';' { ActModelHead($2, $3, nullptr, nullptr); }
    | model_name parameter_list where_list REFINES IDENTIFIER reduction_list ';'
      { ActModelHead($2, $3, $5, $6); }
    ;

model_name
    : MODEL IDENTIFIER { $$ = $2; ActOpenType($2); }
    ;

parameter_list
    : %empty { $$ = nullptr; }
    | '(' statement_list ')' { $$ = $2; }
    ;

where_list
    : %empty { $$ = nullptr; }
    | WHERE '(' statement_list ')' { $$ = $3; }
    ;

reduction_list
    : %empty { $$ = nullptr; }
    | '(' statement_list ')' { $$ = $2; }
    ;

universal_flag
    : %empty { $$ = 0; }
    | UNIVERSAL { $$ = 1; }
    ;

relation_definition
    : definition_name statement_list methods_section end_clause ';'
      { ActRelationDefinition($1, $2, $3, $4); }
    ;

definition_name
    : DEFINITION IDENTIFIER { $$ = $2; ActOpenType($2); }
    ;

units_block
    : units_definition ';' { (void)$1; }
    ;

units_definition
    : UNITS unit_lines end_clause { ActUnitsDefinition($2, $3); $$ = nullptr; }
    ;

unit_lines
    : %empty { $$ = gl_create(100); }
    | unit_lines unit_line { $$ = $1; if ($2 != nullptr) gl_append($$, $2); }
    ;

unit_line
    : IDENTIFIER '=' BRACEDTEXT ';' { $$ = ActUnitLine($1, $3); }
    ;

methods_section
    : %empty { $$ = nullptr; }
    | METHODS methods_start method_list { $$ = $3; }
    ;

methods_start
    : %empty
    ;

method_list
    : method_items { $$ = $1; gl_sort($$, CmpProcedureNames); }
    ;

method_items
    : %empty { $$ = gl_create(7); }
    | method_items method { $$ = ActMethodItem($1, $2); }
    ;

method
    : method_head ';' statement_list end_clause ';' { $$ = ActMethod($1, $3, $4); }
    ;

method_head
    : METHOD IDENTIFIER { $$ = $2; ActMethodHead($2); }
    ;

statement_list
    : statement_items { $$ = NewStatementList($1); }
    ;

statement_items
    : %empty { $$ = gl_create(7); }
    | statement_items statement ';' { $$ = $1; if ($2 != nullptr) gl_append($$, $2); }
    | statement_items error ';' { $$ = $1; ParserError("Error in statement input "); }
    ;

/* The statement kinds follow, each a group of alternatives of statement
 * itself: a statement is reduced once, not once as its kind and again as
 * a statement. */
statement
    : units_definition { (void)$1; $$ = nullptr; }
    ;

statement
    : variable_list IS_A type_reference of_clause value_clause
      { $$ = ActIsA($1, $3, $4, $5); }
    ;

statement
    : variable_list WILL_BE type_reference of_clause value_clause
      { $$ = ActWillBe($1, $3, $4, $5); }
    ;

statement
    : variable_list ALIASES annotated_name { $$ = NewAliasesStatement($1, $3); }
    | variable_list ALIASES '(' variable_list ')' WHERE variable_list IS_A IDENTIFIER OF IDENTIFIER set_values_clause
      { $$ = ActArrayAliases($1, $4, $7, $9, $11, $12); }
    ;

set_values_clause
    : %empty { $$ = nullptr; }
    | WITH_VALUE '(' set ')' { $$ = $3; }
    ;

statement
    : variable_list IS_REFINED_TO type_reference { $$ = ActRefines($1, $3); }
    ;

call_target
    : IDENTIFIER { $$.id = $1; $$.args = nullptr; }
    | IDENTIFIER '(' set ')' { $$.id = $1; $$.args = $3; }
    ;

type_reference
    : IDENTIFIER { $$.id = $1; $$.args = nullptr; }
    | IDENTIFIER '(' set ')' { $$.id = $1; $$.args = $3; }
    ;

method_clause
    : %empty { $$ = nullptr; }
    | METHOD IDENTIFIER { $$ = $2; }
    ;

of_clause
    : %empty { $$ = nullptr; }
    | OF IDENTIFIER { $$ = $2; }
    ;

value_clause
    : %empty { $$ = nullptr; }
    | WITH_VALUE expression { $$ = $2.head; }
    ;

statement
    : variable_list ARE_ALIKE { $$ = NewAreAlikeStatement($1); }
    ;

statement
    : variable_list ARE_THE_SAME { $$ = NewAreTheSameStatement($1); }
    ;

statement
    : variable_list WILL_BE_THE_SAME { $$ = NewWillBeTheSameStatement($1); }
    ;

statement
    : variable_list WILL_NOT_BE_THE_SAME { $$ = NewWillNotBeTheSameStatement($1); }
    ;

statement
    : annotated_name ASSIGN expression { $$ = NewAssignmentStatement($1, $3.head); }
    | annotated_name CASSIGN expression { $$ = NewConstantAssignmentStatement($1, $3.head); }
    ;

statement
    : relation { $$ = ActRelationStatement(nullptr, $1); }
    | annotated_name ':' relation { $$ = ActRelationStatement($1, $3); }
    ;

relation
    : expression { $$ = ActRelation($1.head); }
    | MINIMIZE expression { $$ = ActObjective($2.head, e_minimize); }
    | MAXIMIZE expression { $$ = ActObjective($2.head, e_maximize); }
    ;

statement
    : annotated_name ':' IDENTIFIER '(' input_arguments ';' output_arguments data_argument ')'
      { $$ = NewExternalStatement(EXTERNAL_BLACK_BOX, $1, $3, AppendVariableList($5, $7), $8,
                                  nullptr); }
    ;

input_arguments
    : variable_list ':' INPUT { $$ = $1; }
    ;

output_arguments
    : variable_list ':' OUTPUT { $$ = $1; }
    ;

data_argument
    : %empty { $$ = nullptr; }
    | ';' annotated_name ':' DATA { $$ = $2; }
    ;

statement
    : annotated_name ':' IDENTIFIER '(' variable_list ';' INTEGER ')' scope_clause
      { $$ = ActGlassBox($1, $3, $5, $7, $9); }
    ;

scope_clause
    : %empty { $$ = nullptr; }
    | IN annotated_name { $$ = $2; }
    ;

statement
    : FOR IDENTIFIER IN expression for_direction for_action statement_list end_clause
      { $$ = ActFor($2, $4.head, $5, $6, $7, $8); }
    ;

for_direction
    : %empty { $$ = FOR_ORDER_NONE; }
    | INCREASING { $$ = FOR_INCREASING; }
    | DECREASING { $$ = FOR_DECREASING; }
    ;

for_action
    : CREATE { $$ = FOR_CREATE; }
    | EXPECT { $$ = FOR_EXPECT; }
    | CHECK { $$ = FOR_CHECK; }
    | DO { $$ = FOR_DO; }
    ;

statement
    : RUN annotated_name { $$ = NewRunStatement($2, nullptr); }
    | RUN annotated_name DBLCOLON annotated_name { $$ = NewRunStatement($4, $2); }
    ;

statement
    : EXTERNAL IDENTIFIER '(' variable_list ')'
      { $$ = NewExternalStatement(EXTERNAL_METHOD, nullptr, $2, $4, nullptr, nullptr); }
    ;

statement
    : CALL call_target { $$ = NewCallStatement($2.id, $2.args); }
    ;

statement
    : IF expression THEN statement_list else_clause end_clause
      { ActEndCheck("IF", P_IF, $6); $$ = NewIfStatement($2.head, $4, $5); }
    ;

statement
    : WHILE expression DO statement_list end_clause
      { ActEndCheck("WHILE", P_WHILE, $5); $$ = NewWhileStatement($2.head, $4); }
    ;

else_clause
    : %empty { $$ = nullptr; }
    | ELSE statement_list { $$ = $2; }
    ;

statement
    : WHEN variable_list when_cases end_clause
      { $$ = ActWhenWithoutParentheses(nullptr, $2, $3, $4); }
    | annotated_name ':' WHEN variable_list when_cases end_clause
      { $$ = ActWhenWithoutParentheses($1, $4, $5, $6); }
    | WHEN '(' variable_list ')' when_cases end_clause
      { ActEndCheck("WHEN", P_WHEN, $6); $$ = NewWhenStatement(nullptr, $3, $5); }
    | annotated_name ':' WHEN '(' variable_list ')' when_cases end_clause
      { ActEndCheck("WHEN", P_WHEN, $8); $$ = NewWhenStatement($1, $5, $7); }
    ;

when_cases
    : when_case_items { $$ = ReverseWhenCases($1); }
    ;

when_case_items
    : CASE set ':' statement_list { $$ = NewWhenCase($2, $4); }
    | OTHERWISE ':' statement_list { $$ = NewWhenCase(nullptr, $3); }
    | when_case_items CASE set ':' statement_list
      { $$ = LinkWhenCases(NewWhenCase($3, $5), $1); }
    | when_case_items OTHERWISE ':' statement_list
      { $$ = LinkWhenCases(NewWhenCase(nullptr, $4), $1); }
    ;

statement
    : BREAK { $$ = CreateFlow(FLOW_BREAK, nullptr); }
    | CONTINUE { $$ = CreateFlow(FLOW_CONTINUE, nullptr); }
    | FALL_THROUGH { $$ = CreateFlow(FLOW_FALL_THROUGH, nullptr); }
    | RETURN { $$ = CreateFlow(FLOW_RETURN, nullptr); }
    | STOP stop_message { $$ = CreateFlow(FLOW_STOP, $2); }
    ;

statement
    : USE annotated_name { $$ = NewUseStatement($2); }
    ;

statement
    : SELECT variable_list select_cases end_clause
      { ActEndCheck("SELECT", P_SELECT, $4);
        ParserError("() missing in SELECT statement ");
        FreeSelectList($3);
        FreeVariableList($2);
        $$ = ParserRefuse(); }
    | SELECT '(' variable_list ')' select_cases end_clause
      { ActEndCheck("SELECT", P_SELECT, $6); $$ = NewSelectStatement($3, $5); }
    ;

select_cases
    : select_case_items { $$ = ReverseSelectCases($1); }
    ;

select_case_items
    : CASE set ':' statement_list { $$ = NewSelectCase($2, $4); }
    | OTHERWISE ':' statement_list { $$ = NewSelectCase(nullptr, $3); }
    | select_case_items CASE set ':' statement_list
      { $$ = LinkSelectCases(NewSelectCase($3, $5), $1); }
    | select_case_items OTHERWISE ':' statement_list
      { $$ = LinkSelectCases(NewSelectCase(nullptr, $4), $1); }
    ;

statement
    : SWITCH variable_list switch_cases end_clause
      { ActEndCheck("SWITCH", P_SWITCH, $4);
        ParserError("() missing in SWITCH statement ");
        FreeSwitchList($3);
        FreeVariableList($2);
        $$ = ParserRefuse(); }
    | SWITCH '(' variable_list ')' switch_cases end_clause
      { ActEndCheck("SWITCH", P_SWITCH, $6); $$ = NewSwitchStatement($3, $5); }
    ;

switch_cases
    : switch_case_items { $$ = ReverseSwitchCases($1); }
    ;

switch_case_items
    : CASE set ':' statement_list { $$ = NewSwitchCase($2, $4); }
    | OTHERWISE ':' statement_list { $$ = NewSwitchCase(nullptr, $3); }
    | switch_case_items CASE set ':' statement_list
      { $$ = LinkSwitchCases(NewSwitchCase($3, $5), $1); }
    | switch_case_items OTHERWISE ':' statement_list
      { $$ = LinkSwitchCases(NewSwitchCase(nullptr, $4), $1); }
    ;

statement
    : CONDITIONAL statement_list end_clause
      { ActEndCheck("CONDITIONAL", P_CONDITIONAL, $3); $$ = NewConditionalStatement($2); }
    ;

statement
    : NOTES notes_body end_clause { ActNotesStatement($2, $3); $$ = nullptr; }
    ;

notes_body
    : SYMBOL note_entries { $$ = ParserNotesGroup(nullptr, $1, $2); }
    | notes_body SYMBOL note_entries { $$ = ParserNotesGroup($1, $2, $3); }
    ;

note_entries
    : variable_list BRACEDTEXT { $$ = ParserNoteEntry(nullptr, $1, $2); }
    | note_entries variable_list BRACEDTEXT { $$ = ParserNoteEntry($1, $2, $3); }
    ;

variable_list
    : variable_list_items { $$ = ReverseVariableListNodes($1); }
    ;

variable_list_items
    : annotated_name { $$ = NewVariableListNode($1); }
    | variable_list_items ',' annotated_name
      { $$ = SetVariableListNext(NewVariableListNode($3), $1); }
    | variable_list_items annotated_name
      { ActMissingComma($2); $$ = SetVariableListNext(NewVariableListNode($2), $1); }
    ;

/* The note is matched here rather than through optional_note, which saves
 * a reduction of an empty note for every name read. */
annotated_name
    : name { $$ = ActAnnotatedName($1, nullptr); }
    | name DQUOTE { $$ = ActAnnotatedName($1, $2); }
    ;

name
    : IDENTIFIER { $$ = CreateIdName($1, NAME_IS_IDENTIFIER); }
    | name '.' IDENTIFIER
      { struct Name *n = CreateIdName($3, NAME_IS_IDENTIFIER); LinkNames(n, $1); $$ = n; }
    | name '[' set ']' { $$ = ActSubscript($1, $3); }
    ;

end_clause
    : END CONDITIONAL { $$ = ActEndClause(P_CONDITIONAL, nullptr); }
    | END FOR { $$ = ActEndClause(P_FOR, nullptr); }
    | END IF { $$ = ActEndClause(P_IF, nullptr); }
    | END METHODS { $$ = ActEndClause(P_METHODS, nullptr); }
    | END NOTES { $$ = ActEndClause(P_NOTES, nullptr); }
    | END SELECT { $$ = ActEndClause(P_SELECT, nullptr); }
    | END SWITCH { $$ = ActEndClause(P_SWITCH, nullptr); }
    | END UNITS { $$ = ActEndClause(P_UNITS, nullptr); }
    | END GLOBAL { $$ = ActEndClause(P_GLOBAL, nullptr); }
    | END WHEN { $$ = ActEndClause(P_WHEN, nullptr); }
    | END WHILE { $$ = ActEndClause(P_WHILE, nullptr); }
    | END IDENTIFIER { $$ = ActEndClause(P_IDENTIFIER, $2); }
    | END { $$ = ActEndClause(P_END, nullptr); }
    ;

stop_message
    : %empty { $$ = nullptr; }
    | BRACEDTEXT { $$ = $1; }
    ;

optional_note
    : %empty { $$ = nullptr; }
    | DQUOTE { $$ = $1; }
    ;

set
    : set_items { $$ = ReverseSetElements($1); }
    | %empty { $$ = nullptr; }
    ;

set_items
    : expression { $$ = CreateSingleSet($1.head); }
    | expression DOTDOT expression { $$ = CreateRangeSet($1.head, $3.head); }
    | set_items ',' expression { $$ = SetElementNext(CreateSingleSet($3.head), $1); }
    | set_items ',' expression DOTDOT expression
      { $$ = SetElementNext(CreateRangeSet($3.head, $5.head), $1); }
    ;

number
    : INTEGER { $$ = ActIntegerNumber($1); }
    | number_with_units { $$ = $1; ActUnitsNumber(); }
    ;

number_with_units
    : REAL units_clause_text { $$ = ActRealWithUnits($1, $2); }
    | INTEGER BRACEDTEXT { $$ = ActIntegerWithUnits($1, $2); }
    ;

units_clause_text
    : %empty { $$ = nullptr; }
    | BRACEDTEXT { $$ = $1; }
    ;

dimension_clause
    : DIMENSION dimension_spec { $$ = $2; }
    | DIMENSIONLESS { $$ = Dimensionless(); }
    | %empty { $$ = WildDimension(); }
    ;

dimension_spec
    : '*' { $$ = WildDimension(); }
    | dimension_expression { $$ = FindOrAddDimen($1); ActFreeDimensions($1); }
    ;

dimension_expression
    : IDENTIFIER { $$ = ActNewDimensions(); ParseDim($$, $1); }
    | INTEGER { (void)$1; $$ = ActNewDimensions(); }
    | dimension_expression '/' dimension_expression
        { $$ = $1; ActDimensionOp($$, $1, $3, '/'); ActFreeDimensions($3); }
    | dimension_expression '*' dimension_expression
        { $$ = $1; ActDimensionOp($$, $1, $3, '*'); ActFreeDimensions($3); }
    | dimension_expression '^' fraction { $$ = $1; ActDimensionPower($$, $1, $3); }
    | '(' dimension_expression ')' { $$ = $2; }
    ;

fraction
    : sign fraction_value { $$ = ActFraction($1, $2); }
    ;

fraction_value
    : INTEGER { $$ = ActFractionValue($1, 1); }
    | '(' INTEGER '/' INTEGER ')' { $$ = ActFractionValue($2, $4); }
    ;

sign
    : %empty { $$ = 0; }
    | '+' { $$ = 0; }
    | '-' { $$ = 1; }
    ;

expression
    : INTEGER { $$ = ActIntegerTerm($1); }
    | MAX_INTEGER { $$ = ParserTerm(CreateIntExpr(2147483646)); }
    | number_with_units { $$ = ParserTerm(NewRealTerm($1, ParserUnitsDimensions())); }
    | MAX_REAL { $$ = ParserTerm(NewRealTerm(1.7976931348623137e308, Dimensionless())); }
    | TRUE { $$ = ParserTerm(NewTrueTerm()); }
    | FALSE { $$ = ParserTerm(NewFalseTerm()); }
    | ANY { $$ = ParserTerm(NewAnyTerm()); }
    | SYMBOL { $$ = ParserTerm(NewSymbolTerm($1)); }
    | annotated_name { $$ = ParserTerm(NewNameTerm($1)); }
    | '[' set ']' { $$ = ParserTerm(NewSetTerm($2)); }
    | expression '+' expression { $$ = ParserBinary($1, $3, e_plus); }
    | expression '-' expression { $$ = ParserBinary($1, $3, e_minus); }
    | expression '*' expression { $$ = ParserBinary($1, $3, e_times); }
    | expression '/' expression { $$ = ParserBinary($1, $3, e_divide); }
    | expression '^' expression { $$ = ParserBinary($1, $3, e_power); }
    | expression AND expression { $$ = ParserBinary($1, $3, e_and); }
    | expression OR expression { $$ = ParserBinary($1, $3, e_or); }
    | NOT expression { $$ = ParserUnary($2, e_not); }
    | expression relational_operator expression %prec '='
      { $$ = ParserBinary($1, $3, static_cast<enum ExprKind>($2)); }
    | expression equality_operator expression %prec BOOLEAN_EQ
      { $$ = ParserBinary($1, $3, static_cast<enum ExprKind>($2)); }
    | expression IN expression { $$ = ParserBinary($1, $3, e_in); }
    | expression '|' expression { $$ = ParserBinary($1, $3, e_st); }
    | expression SUCH_THAT expression { $$ = ParserBinary($1, $3, e_st); }
    | '+' expression %prec UPLUS { $$ = $2; }
    | '-' expression %prec UMINUS { $$ = ParserUnary($2, e_uminus); }
    | SATISFIED '(' annotated_name ',' number_with_units ')'
      { $$ = ParserTerm(NewSatisfiedTerm($3, $5, ParserUnitsDimensions())); }
    | SATISFIED '(' annotated_name ')'
      { $$ = ParserTerm(NewSatisfiedTerm($3, SATISFIED_NO_TOLERANCE, nullptr)); }
    | SUM '(' set ')' { $$ = ActRoundSetOperator("SUM", $3); }
    | SUM '[' set ']' { $$ = ParserTerm(NewSetOperatorTerm(e_sum, $3)); }
    | PROD '(' set ')' { $$ = ActRoundSetOperator("PROD", $3); }
    | PROD '[' set ']' { $$ = ParserTerm(NewSetOperatorTerm(e_prod, $3)); }
    | UNION '(' set ')' { $$ = ActRoundSetOperator("UNION", $3); }
    | UNION '[' set ']' { $$ = ParserTerm(NewSetOperatorTerm(e_union, $3)); }
    | INTERSECTION '(' set ')' { $$ = ActRoundSetOperator("INTERSECTION", $3); }
    | INTERSECTION '[' set ']' { $$ = ParserTerm(NewSetOperatorTerm(e_inter, $3)); }
    | CARD '(' set ')' { $$ = ActRoundSetOperator("CARD", $3); }
    | CARD '[' set ']' { $$ = ParserTerm(NewSetOperatorTerm(e_card, $3)); }
    | CHOICE '(' set ')' { $$ = ActRoundSetOperator("CHOICE", $3); }
    | CHOICE '[' set ']' { $$ = ParserTerm(NewSetOperatorTerm(e_choice, $3)); }
    | IDENTIFIER '(' expression ')' { $$ = ActFunctionTerm($1, $3); }
    | '(' expression ')' { $$ = $2; }
    ;

relational_operator
    : '=' { $$ = e_equal; }
    | '<' { $$ = e_less; }
    | '>' { $$ = e_greater; }
    | LEQ { $$ = e_lesseq; }
    | GEQ { $$ = e_greatereq; }
    | NEQ { $$ = e_notequal; }
    ;

equality_operator
    : BOOLEAN_EQ { $$ = e_boolean_eq; }
    | BOOLEAN_NEQ { $$ = e_boolean_neq; }
    ;

%%

/* The grammar's token numbers are the lexer's, and bison's own codes (end
 * of input 0, error 256, the undefined token) are none of the lexer's. */
namespace {
constexpr int kTokenPairs[][2] = {
    {P_ADD, TOK_ADD}, {P_ALIASES, TOK_ALIASES}, {P_AND, TOK_AND},
    {P_ANY, TOK_ANY}, {P_ARE_ALIKE, TOK_ARE_ALIKE}, {P_ARE_THE_SAME, TOK_ARE_THE_SAME},
    {P_ARRAY, TOK_ARRAY}, {P_ATOM, TOK_ATOM}, {P_BOOLEAN_EQ, TOK_BOOLEAN_EQ},
    {P_BOOLEAN_NEQ, TOK_BOOLEAN_NEQ}, {P_BREAK, TOK_BREAK}, {P_CALL, TOK_CALL},
    {P_CARD, TOK_CARD}, {P_CASE, TOK_CASE}, {P_CHOICE, TOK_CHOICE},
    {P_CHECK, TOK_CHECK}, {P_CONDITIONAL, TOK_CONDITIONAL}, {P_CONSTANT, TOK_CONSTANT},
    {P_CONTINUE, TOK_CONTINUE}, {P_CREATE, TOK_CREATE}, {P_DATA, TOK_DATA},
    {P_DECREASING, TOK_DECREASING}, {P_DEFAULT, TOK_DEFAULT}, {P_DEFINITION, TOK_DEFINITION},
    {P_DIMENSION, TOK_DIMENSION}, {P_DIMENSIONLESS, TOK_DIMENSIONLESS}, {P_DO, TOK_DO},
    {P_ELSE, TOK_ELSE}, {P_END, TOK_END}, {P_EXPECT, TOK_EXPECT},
    {P_EXTERNAL, TOK_EXTERNAL}, {P_FALSE, TOK_FALSE}, {P_FALL_THROUGH, TOK_FALL_THROUGH},
    {P_FOR, TOK_FOR}, {P_FROM, TOK_FROM}, {P_GLOBAL, TOK_GLOBAL},
    {P_IF, TOK_IF}, {P_IMPORT, TOK_IMPORT}, {P_IN, TOK_IN},
    {P_INPUT, TOK_INPUT}, {P_INCREASING, TOK_INCREASING}, {P_INTERSECTION, TOK_INTERSECTION},
    {P_IS_A, TOK_IS_A}, {P_IS_REFINED_TO, TOK_IS_REFINED_TO}, {P_MAXIMIZE, TOK_MAXIMIZE},
    {P_MAX_INTEGER, TOK_MAX_INTEGER}, {P_MAX_REAL, TOK_MAX_REAL}, {P_METHODS, TOK_METHODS},
    {P_METHOD, TOK_METHOD}, {P_MINIMIZE, TOK_MINIMIZE}, {P_MODEL, TOK_MODEL},
    {P_NOT, TOK_NOT}, {P_NOTES, TOK_NOTES}, {P_OF, TOK_OF},
    {P_OR, TOK_OR}, {P_OTHERWISE, TOK_OTHERWISE}, {P_OUTPUT, TOK_OUTPUT},
    {P_PROD, TOK_PROD}, {P_PROVIDE, TOK_PROVIDE}, {P_REFINES, TOK_REFINES},
    {P_REPLACE, TOK_REPLACE}, {P_REQUIRE, TOK_REQUIRE}, {P_RETURN, TOK_RETURN},
    {P_RUN, TOK_RUN}, {P_SATISFIED, TOK_SATISFIED}, {P_SELECT, TOK_SELECT},
    {P_SIZE, TOK_SIZE}, {P_STOP, TOK_STOP}, {P_SUCH_THAT, TOK_SUCH_THAT},
    {P_SUM, TOK_SUM}, {P_SWITCH, TOK_SWITCH}, {P_THEN, TOK_THEN},
    {P_TRUE, TOK_TRUE}, {P_UNION, TOK_UNION}, {P_UNITS, TOK_UNITS},
    {P_UNIVERSAL, TOK_UNIVERSAL}, {P_WHEN, TOK_WHEN}, {P_WHERE, TOK_WHERE},
    {P_WHILE, TOK_WHILE}, {P_WILL_BE, TOK_WILL_BE}, {P_WILL_BE_THE_SAME, TOK_WILL_BE_THE_SAME},
    {P_WILL_NOT_BE_THE_SAME, TOK_WILL_NOT_BE_THE_SAME}, {P_ASSIGN, TOK_ASSIGN}, {P_CASSIGN, TOK_CASSIGN},
    {P_DBLCOLON, TOK_DBLCOLON}, {P_USE, TOK_USE}, {P_LEQ, TOK_LEQ},
    {P_GEQ, TOK_GEQ}, {P_NEQ, TOK_NEQ}, {P_DOTDOT, TOK_DOTDOT},
    {P_WITH, TOK_WITH}, {P_VALUE, TOK_VALUE}, {P_WITH_VALUE, TOK_WITH_VALUE},
    {P_REAL, TOK_REAL}, {P_INTEGER, TOK_INTEGER}, {P_IDENTIFIER, TOK_IDENTIFIER},
    {P_BRACEDTEXT, TOK_BRACEDTEXT}, {P_SYMBOL, TOK_SYMBOL}, {P_DQUOTE, TOK_DQUOTE}};
constexpr bool TokenCodesAgree() {
  for (const auto &p : kTokenPairs) {
    if (p[0] != p[1] || p[0] == P_PE_UNDEF) return false;
  }
  return true;
}
}  // namespace
static_assert(TokenCodesAgree(), "grammar token codes differ from compiler/tokens.h");
static_assert(static_cast<int>(P_PE_error) == TOK_ERROR &&
                  static_cast<int>(P_YYEOF) == TOK_END_OF_INPUT,
              "bison's error and end codes");
static_assert(static_cast<int>(P_PE_UNDEF) > TOK_DQUOTE, "bison's undefined-token code");

/* Fills the parser's value slot with one store of its whole width: the
 * engine copies the slot whole as soon as the token is shifted, and a copy
 * that spans a narrower store just made must wait for that store to reach
 * the cache, on every token that carries a value. */
template <typename T>
static void SetTokenValue(T value) {
  typedef uint64_t WholeSlot __attribute__((vector_size(16)));
  static_assert(sizeof(WholeSlot) == sizeof(PE_STYPE), "the value slot is 16 bytes");
  static_assert(sizeof(T) == sizeof(uint64_t), "token values are 8 bytes");
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  const WholeSlot slot = {bits, 0};
  memcpy(&pe_lval, &slot, sizeof slot);
}

/* Reads the next token and copies its value into the parser's value slot. */
static int pe_lex(void) {
  int code = zz_lex();
  if (code < 0) code = 0;
  switch (code) {
    case TOK_INTEGER: SetTokenValue(g_scan_value.int_value); break;
    case TOK_REAL: SetTokenValue(g_scan_value.real_value); break;
    case TOK_IDENTIFIER: SetTokenValue(g_scan_value.id_ptr); break;
    case TOK_SYMBOL: SetTokenValue(g_scan_value.sym_ptr); break;
    case TOK_BRACEDTEXT: SetTokenValue(g_scan_value.braced_ptr); break;
    case TOK_DQUOTE: SetTokenValue(g_scan_value.dq_ptr); break;
    default: break;
  }
  return code;
}

/* The engine reports syntax errors here; its stack-exhausted report is
 * replaced by the overflow message of zz_parse. */
static void pe_error(const char *message) {
  if (std::string_view(message) == "memory exhausted") return;
  zz_error(message);
}

int zz_parse(void) {
  ParserBeginParse();
  int result = pe_parse();
  if (result == 2) {
    zz_error("yacc stack overflow");
    result = 1;
  }
  if (result != 0) ParserAbandonParse();
  return result;
}
