/* Text forms of logical relations and WHENs: infix text (from the postfix
 * arrays or from the infix trees), postfix text, the $LOGRELATION record of
 * the whole-tree save, a debug dump, and the block that lists a WHEN's
 * variables, cases and users. Names are written relative to a reference
 * instance (relative to a root when it is NULL). Stream writers write to a
 * FILE; string writers return a new heap string the caller frees. The
 * writers keep no state between calls. */
#ifndef TLM_COMPILER_LOGREL_WRITE_H
#define TLM_COMPILER_LOGREL_WRITE_H

#include <cstdio>

#include "compiler/logrel_types.h"
#include "utilities/dstring.h"

struct Instance;

/* ---- WHENs ---- */

/* "NAME :" and the WHEN's name, its variables after "WHEN  ", each case
 * with the instances it uses, and the WHENs whose cases use it. */
void WriteWhen(FILE *stream, struct Instance *when, struct Instance *ref);
/* The same block with "WHEN " and ";\n" after each used instance; NULL
 * after "Memory error in WriteWhenString\n" when memory runs out. */
char *WriteWhenString(struct Instance *when, struct Instance *ref);

/* ---- Infix ---- */

/* The infix text of lrelinst's logical relation, or "NULL logical
 * relation\n" when it has none. */
void WriteLogRelInstance(FILE *stream, struct Instance *lrelinst, struct Instance *ref);
void WriteLogicalRelation(FILE *stream, const struct LogRelation *lr,
                          struct Instance *ref);
char *WriteLogRelToString(struct Instance *lrelinst, struct Instance *ref);
void WriteLogRelDS(DString *ds, const struct LogRelation *lr, struct Instance *ref);
/* Infix text walked from the infix trees; an instance without a logical
 * relation writes "NULL logical relation\n". */
void WriteLogRelInfix(FILE *stream, struct Instance *lrelinst, struct Instance *ref);

/* ---- Postfix ---- */

/* Left side's terms, right side's terms, then the operator; an instance
 * without a logical relation writes "NULL logical relation\n" (the string
 * form returns it). */
void WriteLogRelPostfix(FILE *stream, struct Instance *lrelinst, struct Instance *ref);
char *WriteLogRelPostfixToString(struct Instance *lrelinst, struct Instance *ref);

/* ---- Save record and dump ---- */

/* The $LOGRELATION record of lrelinst, numbered by the scratch numbers of
 * the instance, its boolean variables and the relations its SATISFIED
 * terms name. Nothing for an instance without a logical relation. */
void SaveLogRelation(FILE *stream, struct Instance *lrelinst);
/* For a logical-relation instance, its name, infix and postfix text on the
 * stream WriteLogRelsInTree recorded (standard output when none); other
 * kinds are passed over. A NULL instance prints "null child pointer in
 * WriteIfLogRel\n" on the error stream. */
void WriteIfLogRel(struct Instance *i);
/* WriteIfLogRel over the tree under root, parents first; nothing for a
 * NULL stream or root. */
void WriteLogRelsInTree(FILE *stream, struct Instance *root);

/* What WriteInstance shows of a logical-relation instance: the infix text,
 * "\n", and when it has a logical relation its nominal, residual and
 * conditional lines. Returns 1 when it has one, else 0. */
int WriteLogRelDescription(FILE *stream, struct Instance *lrelinst);

#endif
