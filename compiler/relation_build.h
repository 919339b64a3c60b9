/* Construction of relation records from relation statements: token
 * relations from an expression in the scope of a model instance (names
 * resolved, FOR indices and temporaries replaced by their values, SUM, PROD
 * and CARD expanded, sides folded and linked into operand trees), and
 * glass-box and black-box relations over their argument instances. Owns the
 * relation instantiator's scratch state: the term pool and the token
 * buffer, made at compiler start-up and emptied after every side. */
#ifndef TLM_COMPILER_RELATION_BUILD_H
#define TLM_COMPILER_RELATION_BUILD_H

#include "compiler/instance_name.h"
#include "compiler/relation_types.h"
#include "utilities/list.h"

struct Expr;
struct ExtFunc;

/* Outcome of a token conversion. */
enum RelErrorCode {
  find_error = 0,                  /* a name did not resolve: see the FindErrorCode */
  incorrect_structure = 1,         /* malformed expression or unexpected term */
  incorrect_inst_type = 2,         /* an instance that cannot appear in a relation */
  incorrect_real_inst_type = 3,    /* a fundamental real */
  incorrect_boolean_inst_type = 4, /* a boolean */
  incorrect_integer_inst_type = 5, /* an integer atom or fundamental integer */
  incorrect_symbol_inst_type = 6,  /* a symbol */
  integer_value_undefined = 7,     /* an integer constant without a value */
  real_value_undefined = 8,        /* a real constant without a value */
  real_value_wild = 9,             /* a real constant with wild dimensions */
  okay = 11                        /* set when a conversion starts */
};

/* Counter that the instantiator raises once per black-box statement; each
 * black-box relation's call record is stamped with it. */
extern int g_external_node_stamp;

/* The relation-simplification option: 1 (initially) when relations get the
 * trivial simplifications, 0 when they are kept as written. Read by the
 * token conversion; the compiler's start-up and the library options set it. */
extern int g_simplify_relations;

/* Compiler start-up: makes the term pool and the token buffer. A second
 * call ("ERROR: InitRelInstantiator called twice.\n"), a pool that cannot
 * be made or a buffer that cannot be allocated end the program. */
void InitRelInstantiator(void);
/* Compiler shut-down: frees the buffer, the simplifier's index stack and
 * the pool. */
void DestroyRelInstantiator(void);

/* "RelationTermPool is empty\n" without a pool, else "RelationTermPool " and
 * the pool's summary report, on the error stream. */
void RelInstantiatorPoolReport(void);

/* A new token relation (share count 1, its variable list) for relinst from
 * the postfix expression ex, names resolved from model; each variable lists
 * relinst. NULL on failure with *err (and *ferr for find_error) saying why,
 * after the messages of the failure; nothing of the attempt is left: no
 * record, no back-reference, no term in the pool. The caller owns the
 * result. */
struct Relation *CreateTokenRelation(struct Instance *model, struct Instance *relinst,
                                     const struct Expr *ex, enum RelErrorCode *err,
                                     enum FindErrorCode *ferr);

/* A new glass-box relation of relinst: residual index of efunc over the
 * argument instances args (each listing relinst once; a repeated argument
 * prints "Incidence for external relation will be inaccurate\n" and keeps
 * its first number), operator relop. No arguments: no variable list and no
 * index list. NULL, with a message and nothing registered, for a function
 * that is no glass box or an index beyond its table. */
struct Relation *CreateGlassBoxRelation(struct Instance *relinst, struct ExtFunc *efunc,
                                        gl_list_t args, int index, enum ExprKind relop);

/* A new black-box relation of relinst: inputs then the output numbered
 * (an output that is also an input prints "An input and output variable are
 * the same !!\n" and keeps the input's number), a call record over a deep
 * copy of arglist with output, data and the current g_external_node_stamp.
 * NULL, with a message and nothing registered, for a function that is no
 * black box. */
struct Relation *CreateBlackBoxRelation(struct Instance *relinst, struct ExtFunc *efunc,
                                        gl_list_t arglist, struct Instance *output,
                                        gl_list_t inputs, struct Instance *data);

#endif
