/* Statements of the modelling language as the parser builds them: the record
 * of every kind with its constructors, accessors, context and contains bits,
 * copies and orderings, and the SWITCH, SELECT and WHEN case lists. A
 * statement owns its names, expressions, sets and case lists; statements,
 * statement lists and case value sets are shared by reference count. */
#ifndef TLM_COMPILER_STATEMENT_H
#define TLM_COMPILER_STATEMENT_H

#include <cassert>

#include "compiler/expr.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/symtab.h"

struct Module;
struct BracedText;
struct StatementList;
struct TypeDescription;

/* What a statement is; the numbers are fixed. */
enum StatementKind : int {
  ALIASES = 0,
  IS_A = 1,
  ALIASES_IS_A = 2,
  IS_REFINED_TO = 3,
  ARE_THE_SAME = 4,
  ARE_ALIKE = 5,
  FLOW_CONTROL = 6,
  FOR = 7,
  RELATION = 8,
  LOGIC_RELATION = 9,
  ASSIGNMENT = 10,
  CONSTANT_ASSIGNMENT = 11,
  RUN = 12,
  IF = 13,
  WHEN = 14,
  FNAME = 15,
  SELECT = 16,
  SWITCH = 17,
  WHILE = 18,
  EXTERNAL = 19,
  CALL = 20,
  REF = 21,
  CONDITIONAL = 22,
  WILL_BE_THE_SAME = 23,
  WILL_NOT_BE_THE_SAME = 24,
  WILLBE = 25
};
/* Kinds are 0..STAT_KIND_LAST; anything else is a corrupted statement. */
constexpr int STAT_KIND_LAST = 25;
constexpr int STAT_KIND_COUNT = 26;

/* Flow-control words. */
enum FlowControl : int {
  FLOW_BREAK = 0,
  FLOW_CONTINUE = 1,
  FLOW_FALL_THROUGH = 2,
  FLOW_RETURN = 3,
  FLOW_STOP = 4
};

/* Order and kind of a FOR loop. */
enum ForOrder : int { FOR_ORDER_NONE = 0, FOR_INCREASING = 1, FOR_DECREASING = 2 };
enum ForKind : int { FOR_CREATE = 0, FOR_DO = 1, FOR_CHECK = 2, FOR_EXPECT = 3 };

/* Modes of an EXTERNAL statement and of a REF statement. */
enum ExternalKind : int {
  EXTERNAL_METHOD = 0,
  EXTERNAL_GLASS_BOX = 1,
  EXTERNAL_BLACK_BOX = 2
};
enum ReferenceKind : int { REF_IS = 0, REF_REFERS = 1 };

/* Context bits (StatementContext): where a statement stands. */
constexpr int STAT_IN_FOR = 1;
constexpr int STAT_IN_CONDITIONAL = 2;
constexpr int STAT_IN_METHOD = 4;
constexpr int STAT_WRONG = 8;
constexpr int STAT_IN_PARAMETERS = 16;
constexpr int STAT_IN_SELECT = 32;
constexpr int STAT_IN_WHEN = 64;
constexpr int STAT_IN_IF = 128;
constexpr int STAT_IN_SWITCH = 256;
constexpr int STAT_IN_WHILE = 512;
constexpr int STAT_IN_WHERE = 1024;

/* Contains bits (ContainsBits): the kinds found in a statement list. */
constexpr unsigned int CONTAINS_RELATION = 0x1;
constexpr unsigned int CONTAINS_ASSIGNMENT = 0x2;
constexpr unsigned int CONTAINS_CONSTANT_ASSIGNMENT = 0x4;
constexpr unsigned int CONTAINS_ALIASES = 0x8;
constexpr unsigned int CONTAINS_IS_A = 0x10;
constexpr unsigned int CONTAINS_WILLBE = 0x20;
constexpr unsigned int CONTAINS_ARE_THE_SAME = 0x40;
constexpr unsigned int CONTAINS_IS_REFINED_TO = 0x80;
constexpr unsigned int CONTAINS_LOGIC_RELATION = 0x100;
constexpr unsigned int CONTAINS_WHEN = 0x200;
constexpr unsigned int CONTAINS_ARE_ALIKE = 0x400;
constexpr unsigned int CONTAINS_WILL_BE_THE_SAME = 0x800;
constexpr unsigned int CONTAINS_ALIASES_IS_A = 0x1000;
constexpr unsigned int CONTAINS_WILL_NOT_BE_THE_SAME = 0x2000;
constexpr unsigned int CONTAINS_SELECT = 0x4000;
constexpr unsigned int CONTAINS_CONDITIONAL = 0x8000;

/* Case lists of SWITCH, SELECT and WHEN: one layout, three types. A node is a
 * CASE (values set) or OTHERWISE (values NULL); nodes keep source order. */
struct SwitchList {
  struct SwitchList *next; /* following case, NULL after the last */
  struct Set *values;      /* CASE values, shared by reference; NULL: OTHERWISE */
  struct StatementList *statements; /* the case's statements; one reference held */
};
struct SelectList {
  struct SelectList *next; /* following case, NULL after the last */
  struct Set *values;      /* CASE values, shared by reference; NULL: OTHERWISE */
  struct StatementList *statements; /* the case's statements; one reference held */
};
struct WhenList {
  struct WhenList *next; /* following case, NULL after the last */
  struct Set *values;    /* CASE values, shared by reference; NULL: OTHERWISE */
  struct StatementList *statements; /* the case's statements; one reference held */
};

/* One statement. The fields in v depend on kind; reach them through the
 * accessors below. Ownership follows the comments. */
struct Statement {
  enum StatementKind kind; /* what the statement is */
  int context;             /* STAT_IN_... and STAT_WRONG bits */
  union {
    struct {
      struct VariableList *vl; /* the new names; owned */
      struct Name *aliased;    /* the part aliased; owned */
    } ali;                     /* ALIASES */
    struct {
      struct VariableList *vl; /* the names declared; owned */
      Symbol type;             /* type name */
      struct Set *typeargs;    /* type arguments or NULL; owned */
      Symbol of_type;          /* OF type name or NULL */
      struct Expr *value;      /* WILL_BE's WITH_VALUE or NULL (NULL for IS_A and
                                  IS_REFINED_TO); owned */
    } isa;                     /* IS_A, WILLBE, IS_REFINED_TO */
    struct {
      struct VariableList *aliased;  /* the list inside ALIASES ( ... ); owned */
      struct VariableList *new_name; /* the new array's name; owned */
      struct VariableList *set_name; /* the index set's name after WHERE; owned */
      int intset;                    /* 1: integer_constant set; 0: symbol_constant */
      struct Set *values;            /* WITH_VALUE set or NULL; owned */
    } ais;                           /* ALIASES_IS_A */
    struct {
      struct VariableList *vl; /* owned */
    } vlist; /* ARE_THE_SAME, ARE_ALIKE, WILL_BE_THE_SAME, WILL_NOT_BE_THE_SAME */
    struct {
      int flow;                   /* FLOW_BREAK .. FLOW_STOP */
      struct BracedText *message; /* message or NULL; one reference held */
    } flow;                       /* FLOW_CONTROL */
    struct {
      Symbol index;               /* index name */
      struct Expr *set;           /* the set iterated over; owned */
      struct StatementList *body; /* one reference held */
      int order;                  /* FOR_ORDER_NONE, FOR_INCREASING, FOR_DECREASING */
      int for_kind;               /* FOR_CREATE .. FOR_EXPECT */
      unsigned int contains;      /* contains bits of the body */
    } f;                          /* FOR */
    struct {
      struct Name *name;     /* NULL until named; owned */
      struct Expr *relation; /* postfix relation; owned */
    } rel;                   /* RELATION, LOGIC_RELATION */
    struct {
      struct Name *var; /* the name assigned; owned */
      struct Expr *rhs; /* the value; owned */
    } asgn;             /* ASSIGNMENT, CONSTANT_ASSIGNMENT */
    struct {
      struct Name *method;    /* METHOD run; owned */
      struct Name *type_name; /* type of RUN type::method, or NULL; owned */
    } run;                    /* RUN */
    struct {
      struct Expr *test;               /* condition; owned */
      struct StatementList *then_list; /* one reference held */
      struct StatementList *else_list; /* NULL or one reference held */
    } ifs;                             /* IF */
    struct {
      struct Name *name;       /* NULL until named; owned */
      struct VariableList *vl; /* conditional variables; owned */
      struct WhenList *cases;  /* owned */
    } when;                    /* WHEN */
    struct {
      struct Name *name; /* owned */
    } use;               /* FNAME */
    struct {
      struct VariableList *vl;  /* selector variables; owned */
      struct SelectList *cases; /* owned */
      int n_statements;         /* statements inside the cases, nested counted */
      unsigned int contains;    /* contains bits of all case bodies */
    } sel;                      /* SELECT */
    struct {
      struct VariableList *vl;  /* owned */
      struct SwitchList *cases; /* owned */
    } sw;                       /* SWITCH */
    struct {
      struct Expr *test;          /* condition; owned */
      struct StatementList *body; /* NULL or one reference held */
    } loop;                       /* WHILE */
    struct {
      int mode;                  /* EXTERNAL_METHOD, _GLASS_BOX, _BLACK_BOX */
      struct Name *rel_name;     /* relation name, NULL for the method form; owned */
      Symbol func_name;          /* external function name */
      struct VariableList *args; /* arguments; owned */
      struct Name *data;         /* data name or NULL; owned */
      struct Name *scope;        /* scope name or NULL; owned */
    } ext;                       /* EXTERNAL */
    struct {
      Symbol func_name; /* function called */
      struct Set *args; /* arguments; owned */
    } call;             /* CALL */
    struct {
      int mode;                /* REF_IS, REF_REFERS */
      Symbol type;             /* type name */
      Symbol of_type;          /* OF type name or NULL */
      struct VariableList *vl; /* owned */
    } ref;                     /* REF */
    struct {
      struct StatementList *body; /* one reference held */
      unsigned int contains;      /* contains bits of the body */
    } cond;                       /* CONDITIONAL */
  } v;
  struct Module *module; /* module being read when made; not owned */
  unsigned long line;    /* scanner's line when made (end of the statement) */
  int ref_count;         /* holders; 1 when made */
};

/* ---- Type-library interface ----
 * The comparison of parameter statements and the argument count look types
 * up in the type library, which statements may not include; the compiler
 * start-up installs its lookups here. They must be set when those are used
 * (asserted); a test of statements alone installs lookups of its own. */

/* The type of that name in the library, or NULL. */
extern const struct TypeDescription *(*g_stat_find_type_hook)(Symbol name);
/* Of two types, the one that refines the other (either one when they are
 * the same), or NULL when neither refines the other. */
extern const struct TypeDescription *(*g_stat_more_refined_hook)(
    const struct TypeDescription *a, const struct TypeDescription *b);
/* The number of arguments of a MODEL type; 0 for every other type. */
extern int (*g_stat_model_arg_count_hook)(const struct TypeDescription *type);

/* ---- Constructors ----
 * Each returns a new statement with context 0, count 1, the current module
 * and the scanner's current line; it takes over every structure passed
 * (names, lists, expressions, sets, case lists, statement lists), which the
 * statement releases with itself. Symbols are not owned. Arguments are not
 * checked. The caller holds the one reference (ReleaseStatement). */

struct Statement *NewAliasesStatement(struct VariableList *vl, struct Name *aliased);
/* ALIASES_IS_A: note the argument order (new name first) differs from the
 * field order (aliased list first). */
struct Statement *NewArrayAliasesStatement(struct VariableList *new_name,
                                           struct VariableList *aliased,
                                           struct VariableList *set_name, int intset,
                                           struct Set *values);
struct Statement *NewIsAStatement(struct VariableList *vl, Symbol type, struct Set *args,
                                  Symbol of_type);
struct Statement *NewWillBeStatement(struct VariableList *vl, Symbol type,
                                     struct Set *args, Symbol of_type,
                                     struct Expr *value);
struct Statement *NewRefinesStatement(struct VariableList *vl, Symbol type,
                                      struct Set *args);
struct Statement *NewAreTheSameStatement(struct VariableList *vl);
struct Statement *NewAreAlikeStatement(struct VariableList *vl);
struct Statement *NewWillBeTheSameStatement(struct VariableList *vl);
struct Statement *NewWillNotBeTheSameStatement(struct VariableList *vl);
/* FOR: stores the body's contains bits and marks the body STAT_IN_FOR. */
struct Statement *NewForStatement(Symbol index, struct Expr *set,
                                  struct StatementList *body, int order, int for_kind);
/* FLOW_CONTROL: the message text (may be NULL) is copied into a new braced
 * text with slot "stop". A flow kind outside 0..4 ends the program. */
struct Statement *CreateFlow(int flow, const char *message);
struct Statement *NewRelationStatement(struct Name *name, struct Expr *relation);
struct Statement *NewLogicalRelationStatement(struct Name *name, struct Expr *relation);
struct Statement *NewAssignmentStatement(struct Name *var, struct Expr *rhs);
struct Statement *NewConstantAssignmentStatement(struct Name *var, struct Expr *rhs);
struct Statement *NewRunStatement(struct Name *method, struct Name *type_name);
/* IF: marks both lists STAT_IN_IF. */
struct Statement *NewIfStatement(struct Expr *test, struct StatementList *then_list,
                                 struct StatementList *else_list);
/* WHEN: marks every case's list STAT_IN_WHEN. */
struct Statement *NewWhenStatement(struct Name *name, struct VariableList *vl,
                                   struct WhenList *cases);
struct Statement *NewUseStatement(struct Name *name);
/* SELECT: stores the statement count and contains bits of the cases and
 * marks every case's list STAT_IN_SELECT. */
struct Statement *NewSelectStatement(struct VariableList *vl, struct SelectList *cases);
/* SWITCH: marks every case's list STAT_IN_SWITCH. */
struct Statement *NewSwitchStatement(struct VariableList *vl, struct SwitchList *cases);
/* WHILE: marks the body (may be NULL) STAT_IN_WHILE. */
struct Statement *NewWhileStatement(struct Expr *test, struct StatementList *body);
struct Statement *NewExternalStatement(int mode, struct Name *rel_name, Symbol func_name,
                                       struct VariableList *args, struct Name *data,
                                       struct Name *scope);
struct Statement *NewCallStatement(Symbol func_name, struct Set *args);
struct Statement *NewRefStatement(struct VariableList *vl, Symbol type, Symbol of_type,
                                  int mode);
/* CONDITIONAL: marks the body STAT_IN_CONDITIONAL and stores its contains bits. */
struct Statement *NewConditionalStatement(struct StatementList *body);

/* Store the name (taken over) in an unlabelled relation, logical relation
 * or WHEN; a name already there is freed first. */
void SetRelationStatementName(struct Statement *s, struct Name *name);
void SetLogicalRelationStatementName(struct Statement *s, struct Name *name);
void SetWhenStatementName(struct Statement *s, struct Name *name);

/* ---- The statement pool ---- */

/* Creates the pool every Statement record comes from. A second call while
 * it exists, or a pool that cannot be made, ends the program (status 2). */
void statement_init_pool(void);
/* Takes back every record, destroys the pool and forgets it (if it
 * exists). */
void statement_destroy_pool(void);

/* ---- References and copies ---- */

/* Raises the count by one and returns s. */
struct Statement *ShareStatement(struct Statement *s);
/* Drops one reference; the last one releases what s owns and frees it.
 * NULL is ignored. */
void ReleaseStatement(struct Statement *s);
/* A deep copy with count 1 (same kind, context, module and line); case
 * value sets and a flow message are shared, everything else owned is
 * copied. The caller holds the copy's reference. */
struct Statement *DuplicateStatement(const struct Statement *s);

/* ---- Context bits ---- */

/* The context bits; for a corrupted kind a message and 0. */
int GetStatContext(const struct Statement *s);
/* Replaces the bits / ORs bits in. A corrupted kind ends the program. */
void SetStatContext(struct Statement *s, int bits);
void MarkStatContext(struct Statement *s, int bits);
/* ORs bits into every statement of the list and, at every depth, into the
 * statements of nested bodies and cases. NULL and empty lists do nothing. */
void AddContext(struct StatementList *list, int bits);
inline int StatInFOR(const struct Statement *s) {
  return (s->context & STAT_IN_FOR) != 0;
}
inline int StatInMETHOD(const struct Statement *s) {
  return (s->context & STAT_IN_METHOD) != 0;
}
inline int StatWrong(const struct Statement *s) { return (s->context & STAT_WRONG) != 0; }
inline int StatInSELECT(const struct Statement *s) {
  return (s->context & STAT_IN_SELECT) != 0;
}

/* ---- Contains bits ---- */

/* The contains bits of a list (NULL gives 0). */
unsigned int ListContainsBits(const struct StatementList *list);
/* The statement count of a SELECT's cases, nested SELECTs counted. */
int CountSelectStatements(const struct SelectList *cases);

/* ---- Plain accessors ---- */

inline enum StatementKind StatementType(const struct Statement *s) { return s->kind; }
inline struct Module *StatementModule(const struct Statement *s) { return s->module; }
inline unsigned long StatementLineNum(const struct Statement *s) { return s->line; }
inline int StatementRefCount(const struct Statement *s) { return s->ref_count; }

/* The first field of the kinds 0..5 and 23..25 (for ALIASES_IS_A the
 * aliased list inside the parentheses), NULL for every other kind. */
struct VariableList *GetStatVarList(const struct Statement *s);

/* Number of arguments of the MODEL an IS_A, WILLBE or IS_REFINED_TO names
 * (through the type library), else 0. */
int GetStatTypeArgCount(const struct Statement *s);

/* ALIASES */
inline struct Name *AliasStatName(const struct Statement *s) {
  assert(s->kind == ALIASES);
  return s->v.ali.aliased;
}

/* IS_A, WILLBE, IS_REFINED_TO */
inline bool StatHasTypeFields(const struct Statement *s) {
  return s->kind == IS_A || s->kind == WILLBE || s->kind == IS_REFINED_TO;
}
inline Symbol GetStatType(const struct Statement *s) {
  assert(StatHasTypeFields(s));
  return s->v.isa.type;
}
inline struct Set *GetStatTypeArgs(const struct Statement *s) {
  assert(StatHasTypeFields(s));
  return s->v.isa.typeargs;
}
/* The OF type of IS_A and WILLBE (NULL for IS_REFINED_TO). */
inline Symbol GetStatSetType(const struct Statement *s) {
  assert(StatHasTypeFields(s));
  return s->v.isa.of_type;
}
/* The WITH_VALUE expression of a WILLBE (NULL for the others). */
inline struct Expr *GetStatCheckValue(const struct Statement *s) {
  assert(StatHasTypeFields(s));
  return s->v.isa.value;
}

/* ALIASES_IS_A: each accessor says which list it gives. */
inline struct VariableList *ArrayStatAliasedList(const struct Statement *s) {
  assert(s->kind == ALIASES_IS_A);
  return s->v.ais.aliased;
}
inline struct VariableList *ArrayStatNewNameList(const struct Statement *s) {
  assert(s->kind == ALIASES_IS_A);
  return s->v.ais.new_name;
}
inline struct VariableList *ArrayStatSetNameList(const struct Statement *s) {
  assert(s->kind == ALIASES_IS_A);
  return s->v.ais.set_name;
}
inline int ArrayStatIntSet(const struct Statement *s) {
  assert(s->kind == ALIASES_IS_A);
  return s->v.ais.intset;
}
inline struct Set *ArrayStatSetValues(const struct Statement *s) {
  assert(s->kind == ALIASES_IS_A);
  return s->v.ais.values;
}

/* FLOW_CONTROL */
inline int FlowStatControl(const struct Statement *s) {
  assert(s->kind == FLOW_CONTROL);
  return s->v.flow.flow;
}
inline struct BracedText *FlowStatMessage(const struct Statement *s) {
  assert(s->kind == FLOW_CONTROL);
  return s->v.flow.message;
}

/* FOR */
inline Symbol ForStatIndex(const struct Statement *s) {
  assert(s->kind == FOR);
  return s->v.f.index;
}
inline struct Expr *ForStatExpr(const struct Statement *s) {
  assert(s->kind == FOR);
  return s->v.f.set;
}
inline struct StatementList *ForStatStmts(const struct Statement *s) {
  assert(s->kind == FOR);
  return s->v.f.body;
}
inline int ForLoopOrder(const struct Statement *s) {
  assert(s->kind == FOR);
  return s->v.f.order;
}
inline int ForLoopKind(const struct Statement *s) {
  assert(s->kind == FOR);
  return s->v.f.for_kind;
}
inline unsigned int ForContains(const struct Statement *s) {
  assert(s->kind == FOR);
  return s->v.f.contains;
}

/* RELATION, LOGIC_RELATION */
inline struct Name *RelationStatName(const struct Statement *s) {
  assert(s->kind == RELATION);
  return s->v.rel.name;
}
inline struct Expr *RelationStatExpr(const struct Statement *s) {
  assert(s->kind == RELATION);
  return s->v.rel.relation;
}
inline struct Name *LogicalRelStatName(const struct Statement *s) {
  assert(s->kind == LOGIC_RELATION);
  return s->v.rel.name;
}
inline struct Expr *LogicalRelStatExpr(const struct Statement *s) {
  assert(s->kind == LOGIC_RELATION);
  return s->v.rel.relation;
}

/* ASSIGNMENT, CONSTANT_ASSIGNMENT */
inline struct Name *AssignStatVar(const struct Statement *s) {
  assert(s->kind == ASSIGNMENT || s->kind == CONSTANT_ASSIGNMENT);
  return s->v.asgn.var;
}
inline struct Expr *AssignStatRHS(const struct Statement *s) {
  assert(s->kind == ASSIGNMENT || s->kind == CONSTANT_ASSIGNMENT);
  return s->v.asgn.rhs;
}

/* RUN */
inline struct Name *RunStatName(const struct Statement *s) {
  assert(s->kind == RUN);
  return s->v.run.method;
}
inline struct Name *RunStatAccess(const struct Statement *s) {
  assert(s->kind == RUN);
  return s->v.run.type_name;
}

/* IF */
inline struct Expr *IfStatExpr(const struct Statement *s) {
  assert(s->kind == IF);
  return s->v.ifs.test;
}
inline struct StatementList *IfStatThen(const struct Statement *s) {
  assert(s->kind == IF);
  return s->v.ifs.then_list;
}
inline struct StatementList *IfStatElse(const struct Statement *s) {
  assert(s->kind == IF);
  return s->v.ifs.else_list;
}

/* WHEN */
inline struct Name *WhenStatName(const struct Statement *s) {
  assert(s->kind == WHEN);
  return s->v.when.name;
}
inline struct VariableList *WhenStatVL(const struct Statement *s) {
  assert(s->kind == WHEN);
  return s->v.when.vl;
}
inline struct WhenList *WhenStatCases(const struct Statement *s) {
  assert(s->kind == WHEN);
  return s->v.when.cases;
}

/* FNAME */
inline struct Name *FnameStat(const struct Statement *s) {
  assert(s->kind == FNAME);
  return s->v.use.name;
}

/* SELECT */
inline struct VariableList *SelectStatVL(const struct Statement *s) {
  assert(s->kind == SELECT);
  return s->v.sel.vl;
}
inline struct SelectList *SelectStatCases(const struct Statement *s) {
  assert(s->kind == SELECT);
  return s->v.sel.cases;
}
inline int SelectStatNumberStats(const struct Statement *s) {
  assert(s->kind == SELECT);
  return s->v.sel.n_statements;
}
inline unsigned int SelectContains(const struct Statement *s) {
  assert(s->kind == SELECT);
  return s->v.sel.contains;
}

/* SWITCH */
inline struct VariableList *SwitchStatVL(const struct Statement *s) {
  assert(s->kind == SWITCH);
  return s->v.sw.vl;
}
inline struct SwitchList *SwitchStatCases(const struct Statement *s) {
  assert(s->kind == SWITCH);
  return s->v.sw.cases;
}

/* WHILE */
inline struct Expr *WhileStatExpr(const struct Statement *s) {
  assert(s->kind == WHILE);
  return s->v.loop.test;
}
inline struct StatementList *WhileStatBlock(const struct Statement *s) {
  assert(s->kind == WHILE);
  return s->v.loop.body;
}

/* EXTERNAL */
inline int ExternalStatMode(const struct Statement *s) {
  assert(s->kind == EXTERNAL);
  return s->v.ext.mode;
}
inline struct Name *ExternalStatRelName(const struct Statement *s) {
  assert(s->kind == EXTERNAL);
  return s->v.ext.rel_name;
}
inline Symbol ExternalStatFuncName(const struct Statement *s) {
  assert(s->kind == EXTERNAL);
  return s->v.ext.func_name;
}
inline struct VariableList *ExternalStatVarList(const struct Statement *s) {
  assert(s->kind == EXTERNAL);
  return s->v.ext.args;
}
inline struct Name *ExternalStatData(const struct Statement *s) {
  assert(s->kind == EXTERNAL);
  return s->v.ext.data;
}
inline struct Name *ExternalStatScope(const struct Statement *s) {
  assert(s->kind == EXTERNAL);
  return s->v.ext.scope;
}

/* CALL */
inline Symbol CallStatId(const struct Statement *s) {
  assert(s->kind == CALL);
  return s->v.call.func_name;
}
inline struct Set *CallStatArgs(const struct Statement *s) {
  assert(s->kind == CALL);
  return s->v.call.args;
}

/* REF */
inline int ReferenceStatMode(const struct Statement *s) {
  assert(s->kind == REF);
  return s->v.ref.mode;
}
inline Symbol ReferenceStatName(const struct Statement *s) {
  assert(s->kind == REF);
  return s->v.ref.type;
}
inline Symbol ReferenceStatSetType(const struct Statement *s) {
  assert(s->kind == REF);
  return s->v.ref.of_type;
}
inline struct VariableList *ReferenceStatVlist(const struct Statement *s) {
  assert(s->kind == REF);
  return s->v.ref.vl;
}

/* CONDITIONAL */
inline struct StatementList *CondStatList(const struct Statement *s) {
  assert(s->kind == CONDITIONAL);
  return s->v.cond.body;
}
inline unsigned int CondContains(const struct Statement *s) {
  assert(s->kind == CONDITIONAL);
  return s->v.cond.contains;
}

/* One test per contains bit for FOR, SELECT and CONDITIONAL statements:
 * ForContainsRelations(s), SelectContainsWhen(s), CondContainsIsa(s), ... */
#define TLM_CONTAINS_TESTS(Suffix, bit)                          \
  inline int ForContains##Suffix(const struct Statement *s) {    \
    return (ForContains(s) & (bit)) != 0;                        \
  }                                                              \
  inline int SelectContains##Suffix(const struct Statement *s) { \
    return (SelectContains(s) & (bit)) != 0;                     \
  }                                                              \
  inline int CondContains##Suffix(const struct Statement *s) {   \
    return (CondContains(s) & (bit)) != 0;                       \
  }
TLM_CONTAINS_TESTS(Relations, CONTAINS_RELATION)
TLM_CONTAINS_TESTS(Assignments, CONTAINS_ASSIGNMENT)
TLM_CONTAINS_TESTS(ConstantAssignments, CONTAINS_CONSTANT_ASSIGNMENT)
TLM_CONTAINS_TESTS(Aliases, CONTAINS_ALIASES)
TLM_CONTAINS_TESTS(Isa, CONTAINS_IS_A)
TLM_CONTAINS_TESTS(Willbe, CONTAINS_WILLBE)
TLM_CONTAINS_TESTS(AreTheSame, CONTAINS_ARE_THE_SAME)
TLM_CONTAINS_TESTS(IsRefinedTo, CONTAINS_IS_REFINED_TO)
TLM_CONTAINS_TESTS(LogRelations, CONTAINS_LOGIC_RELATION)
TLM_CONTAINS_TESTS(When, CONTAINS_WHEN)
TLM_CONTAINS_TESTS(AreAlike, CONTAINS_ARE_ALIKE)
TLM_CONTAINS_TESTS(WillBeTheSame, CONTAINS_WILL_BE_THE_SAME)
TLM_CONTAINS_TESTS(ArrayAliases, CONTAINS_ALIASES_IS_A)
TLM_CONTAINS_TESTS(WillNotBeTheSame, CONTAINS_WILL_NOT_BE_THE_SAME)
TLM_CONTAINS_TESTS(Select, CONTAINS_SELECT)
TLM_CONTAINS_TESTS(Conditional, CONTAINS_CONDITIONAL)
#undef TLM_CONTAINS_TESTS

/* ---- Comparison ----
 * Both give negative, 0 or positive. */

/* Full structural ordering of two statements (NULL after everything). Two
 * REF statements cannot be compared: that ends the program. */
int CompareStatements(const struct Statement *a, const struct Statement *b);
/* The ordering that matches a refining MODEL's parameter and WHERE
 * statements against its parent's, where b's declared type may refine a's. */
int CompareISStatements(const struct Statement *a, const struct Statement *b);

/* ---- Case lists ----
 * New nodes take over the values set and the statement list (one reference
 * each); next is NULL. Link: the list goes behind the last node of first,
 * and first is returned (list when first is NULL). Reverse: in place, new
 * head returned. Free: releases the values and statements of the node(s)
 * and frees them; NULL is ignored. Duplicate: values shared by reference,
 * statements copied deeply; NULL gives NULL. Order: the two statements'
 * variable lists, then the cases pairwise as far as the shorter list goes. */

struct SwitchList *NewSwitchCase(struct Set *values, struct StatementList *statements);
struct SwitchList *LinkSwitchCases(struct SwitchList *first, struct SwitchList *list);
struct SwitchList *ReverseSwitchCases(struct SwitchList *list);
void FreeSwitchCase(struct SwitchList *node);
void FreeSwitchList(struct SwitchList *list);
struct SwitchList *DuplicateSwitchCase(const struct SwitchList *node);
struct SwitchList *DuplicateSwitchList(const struct SwitchList *list);
int OrderSwitchCases(const struct Statement *a, const struct Statement *b);
inline struct SwitchList *NextSwitchCase(const struct SwitchList *c) { return c->next; }
inline struct Set *SwitchSetList(const struct SwitchList *c) { return c->values; }
inline struct StatementList *SwitchStatementList(const struct SwitchList *c) {
  return c->statements;
}

struct SelectList *NewSelectCase(struct Set *values, struct StatementList *statements);
struct SelectList *LinkSelectCases(struct SelectList *first, struct SelectList *list);
struct SelectList *ReverseSelectCases(struct SelectList *list);
void FreeSelectCase(struct SelectList *node);
void FreeSelectList(struct SelectList *list);
struct SelectList *DuplicateSelectCase(const struct SelectList *node);
struct SelectList *DuplicateSelectList(const struct SelectList *list);
int OrderSelectCases(const struct Statement *a, const struct Statement *b);
inline struct SelectList *NextSelectCase(const struct SelectList *c) { return c->next; }
inline struct Set *SelectSetList(const struct SelectList *c) { return c->values; }
inline struct StatementList *SelectStatementList(const struct SelectList *c) {
  return c->statements;
}

struct WhenList *NewWhenCase(struct Set *values, struct StatementList *statements);
struct WhenList *LinkWhenCases(struct WhenList *first, struct WhenList *list);
struct WhenList *ReverseWhenCases(struct WhenList *list);
void FreeWhenCase(struct WhenList *node);
void FreeWhenList(struct WhenList *list);
struct WhenList *DuplicateWhenCase(const struct WhenList *node);
struct WhenList *DuplicateWhenList(const struct WhenList *list);
int OrderWhenCases(const struct Statement *a, const struct Statement *b);
inline struct WhenList *NextWhenCase(const struct WhenList *c) { return c->next; }
inline struct Set *WhenSetList(const struct WhenList *c) { return c->values; }
inline struct StatementList *WhenStatementList(const struct WhenList *c) {
  return c->statements;
}

#endif
