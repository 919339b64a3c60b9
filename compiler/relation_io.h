/* Relation writers: the text forms of the relation of a relation instance
 * (modelling language, C expression of the residual, postfix, infix from the
 * operand trees), the $RELATION save record and a debug dump of every form.
 * Owns the pool of the writers' explicit stack, one formatting buffer and the
 * growable strings of the string writers; the writers are therefore not
 * re-entrant: a name callback must not call a relation writer. */
#ifndef TLM_COMPILER_RELATION_IO_H
#define TLM_COMPILER_RELATION_IO_H

#include <cstdio>

#include "compiler/expr.h"
#include "compiler/relation_types.h"
#include "utilities/list.h"

struct Instance;

/* The text of variable varnum (1-based) of rel, given the caller's data.
 * The writer copies the text at once, so it may live in a static buffer. */
typedef const char *(*RelationVarNameFunc)(const struct Relation *rel,
                                           unsigned long varnum, void *userdata);

/* User data of RelationVarXName. */
struct RelationVarNameFormat {
  const char *prefix;             /* written before the number; cut to 110 */
  const unsigned long *index_map; /* NULL, or the number written for each
                                     variable number (entry 0 unused) */
  const char *suffix;             /* written after the number; cut to 110 */
};

/* ---- The stack pool (compiler start-up and shut-down) ---- */

/* Creates the pool of the writers' stack. A second call ends the program
 * with "ERROR: RelationIO_init_pool called twice.\n"; a pool that cannot be
 * made with "ERROR: RelationIO_init_pool unable to allocate pool.\n". */
void RelationIO_init_pool(void);
/* Takes back every entry and destroys the pool; nothing without one. */
void RelationIO_destroy_pool(void);
/* "rel_stacksPool " and the pool's statistics on the error stream, after
 * "rel_stacksPool is empty\n" when there is no pool. */
void RelationIO_report_pool(void);

/* ---- Modelling language and C ---- */

/* The relation of relinst in the modelling language, variables named
 * relative to ref (full names for NULL). "NULL relation\n" when the
 * instance holds none. */
void WriteRelation(FILE *stream, struct Instance *relinst, struct Instance *ref);

/* A new heap string the caller frees: the relation of relinst in the
 * modelling language (lang 0) or as the C expression of its residual
 * (lang 1, "( lhs ) - ( rhs )", objectives "( lhs )"). With func each
 * variable is func's text for (relation, number, userdata), else its name
 * relative to ref. *len, when given, receives the text's length. No
 * relation gives "NULL relation\n" (length 14); a form other than token,
 * glass box and black box gives NULL after a message (length -1). Another
 * lang ends the program. */
char *WriteRelationString(struct Instance *relinst, struct Instance *ref,
                          RelationVarNameFunc func, void *userdata, int lang, int *len);

/* The relation part of the description of relinst (WriteInstance): the
 * relation as WriteRelation writes it with no reference and "\n"; when the
 * instance holds a relation, "Residual: %g\n", "Multiplier: %g\n",
 * "Nominal: %g\n" and, for a conditional one, "Relation is Conditional\n".
 * Returns 1 when it holds a relation, else 0. */
int WriteRelationDescription(FILE *stream, struct Instance *relinst);

/* ---- Postfix and infix trees ---- */

/* Postfix form of a token relation: the left side's terms, the right
 * side's, then the operator (objectives: operator first). */
void WriteRelationPostfix(FILE *stream, struct Instance *relinst, struct Instance *ref);
/* The same as a new heap string the caller frees; constants in the C
 * notation. A non-token relation gives the text "WriteRelationPostfixString
 * called on non-token relation.". */
char *WriteRelationPostfixString(struct Instance *relinst, struct Instance *ref);
/* Infix form of a token relation written from its operand trees. */
void Infix_WriteRelation(FILE *stream, struct Instance *relinst, struct Instance *ref);

/* Prefix, number (or its entry of the index map) and suffix, formatted
 * "%.110s%lu%.110s" into the module's 256-byte buffer, valid until the next
 * call of any writer. format is a struct RelationVarNameFormat, NULL for
 * the default (prefix "x", no map, no suffix). NULL for varnum 0. */
const char *RelationVarXName(const struct Relation *rel, unsigned long varnum,
                             void *format);

/* ---- Save record ---- */

/* The $RELATION record of a token relation instance. */
void SaveTokenRelation(FILE *stream, struct Instance *relinst);
/* The $RELATION record of a glass-box relation; a token relation writes its
 * token record. */
void SaveGlassBox(FILE *stream, struct Instance *relinst);

/* Whether a relation of form old may be turned into one of form new_kind.
 * A form that is no relation prints "ConversionIsValid called with
 * nonrelation type.\n" and gives 0. */
int ConversionIsValid(enum ExprKind old, enum ExprKind new_kind);

/* ---- Debug dump ---- */

/* Every text form of a relation instance on the dump's stream (set by the
 * two drivers below; the error stream when none was set); other kinds are
 * skipped. */
void WriteIfRel(struct Instance *i);
/* WriteIfRel for every instance of the tree under root, parents first. */
void WriteRelationsInTree(FILE *stream, struct Instance *root);
/* WriteIfRel for every instance of the list. */
void WriteRelationsInList(FILE *stream, gl_list_t list);

#endif
