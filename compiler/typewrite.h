/* Type-definition writer: a type description written back as
 * modelling-language text (the full definition with statements, METHODs,
 * child defaults and direct refinements), the difference form that shows
 * what a type adds to its parent, and a field dump of array descriptions. */
#ifndef TLM_COMPILER_TYPEWRITE_H
#define TLM_COMPILER_TYPEWRITE_H

#include <cstdio>

#include "utilities/list.h"

struct ChildDesc;
struct ChildList;
struct IndexType;
struct TypeDescription;

/* The full form of any kind of description; a kind without a text form
 * writes at most "UNIVERSAL ". Nothing is owned or changed. */
void WriteDefinition(FILE *file, const struct TypeDescription *desc);

/* The difference form of ATOM, CONSTANT and MODEL descriptions: the header
 * and only the statements that follow the parent's. Other kinds write at
 * most "UNIVERSAL ". */
void WriteDiffDefinition(FILE *file, const struct TypeDescription *desc);

/* Each METHOD of the list (Procedure pointers) in list order; nothing for
 * NULL. */
void WriteProcedureList(FILE *file, gl_list_t methods);

/* The table of an atom's children and their defaults ("CHILD VALUE" head,
 * one line per child); nothing for a list without children. A description
 * never filled in is reported on the error stream. */
void WriteChildren(FILE *file, const struct ChildList *children,
                   const struct ChildDesc *descs);

/* "(* DIRECT REFINEMENTS:" and the names of the refiners (TypeDescription
 * pointers); nothing for a missing or empty list. */
void WriteRefinementList(FILE *file, gl_list_t refiners);

/* The description's name, "NULL_TYPE" for NULL; nothing for a NULL file. */
void WriteTypeName(FILE *file, const struct TypeDescription *desc);

/* The default value of an atom or the value of a constant in its kind's
 * text form; "*" for any other kind. */
void WriteDefaultValue(FILE *file, const struct TypeDescription *desc);

/* The fields of one subscript level of an array type. */
void WriteIndexType(FILE *file, const struct IndexType *index);

#endif
