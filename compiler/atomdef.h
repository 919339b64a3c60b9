/* Atom, constant and the other non-MODEL type definitions: checks a parsed
 * ATOM, CONSTANT, relation or logical-relation DEFINITION (or a PATCH)
 * against its parent, works out the children of atom-like types with their
 * defaults and the instance byte size, and makes the type description. Also
 * enters the built-in types. Uses the child table; not reentrant. */
#ifndef TLM_COMPILER_ATOMDEF_H
#define TLM_COMPILER_ATOMDEF_H

#include "compiler/childdesc.h"
#include "compiler/dimen.h"
#include "compiler/evalue.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "utilities/list.h"

struct ChildList;
struct Module;
struct Name;
struct StatementList;

/* When 0, the style remarks on constants are not given. 1 at start; set by
 * the compiler-option command. */
extern int g_compiler_warnings;

/* The kind of value a DEFAULT or a constant's :== gives (the parser's value
 * kind). Each base type takes one kind only, except real atoms and real
 * constants, which take a real or an integer. */
enum DefaultValueKind : int {
  DEFAULT_REAL = 0,    /* rval */
  DEFAULT_INTEGER = 1, /* ival */
  DEFAULT_BOOLEAN = 2, /* ival, 0 or 1 */
  DEFAULT_SYMBOL = 3   /* sval */
};

/* -1 for NULL; 0 "boolean", 1 "integer", 2 "real", 3 "set", 4 "symbol"; 5
 * for any other name (refinements of these included). */
int FundamentalAtomIndex(Symbol name);

/* An ATOM type from its parsed parts, or NULL after a message. statements
 * and methods belong to the call: on failure they are released, on success
 * they belong to the new type. t is the base kind used without a parent;
 * dim is WildDimension() when none was written. defaulted is nonzero when a
 * DEFAULT was written, value_kind then says which of rval, ival, sval holds
 * it; a default of a kind the base type cannot take is refused. syntax_errors
 * nonzero refuses the definition. The result is not yet in the library. */
struct TypeDescription *CreateAtomTypeDef(
    Symbol name, Symbol refines, enum type_kind t, struct Module *mod, int universal,
    struct StatementList *statements, gl_list_t methods, int defaulted, int value_kind,
    double rval, const Dimensions *dim, long ival, Symbol sval, int syntax_errors);

/* A CONSTANT type, or NULL after a message; refines is required. A value
 * (has_value nonzero; value_kind says which argument holds it) may be set
 * once along a refinement chain and must fit the base type; a refinement of
 * a valued constant carries the value. Style remarks go to the warning
 * stream unless g_compiler_warnings is 0. */
struct TypeDescription *CreateConstantTypeDef(Symbol name, Symbol refines,
                                              struct Module *mod, int universal,
                                              int has_value, int value_kind, double rval,
                                              long ival, Symbol sval,
                                              const Dimensions *dim, int syntax_errors);

/* The relation ("relation") and logical-relation ("logic_relation") types
 * of a DEFINITION, or NULL without a message of their own (the child
 * checks may print). statements and methods belong to the call, as for
 * CreateAtomTypeDef. */
struct TypeDescription *CreateRelationTypeDef(struct Module *mod, Symbol name,
                                              struct StatementList *statements,
                                              gl_list_t methods);
struct TypeDescription *CreateLogRelTypeDef(struct Module *mod, Symbol name,
                                            struct StatementList *statements,
                                            gl_list_t methods);

/* A PATCH of the named library type, or NULL after a message; statements
 * and methods belong to the call, as for CreateAtomTypeDef. */
struct TypeDescription *CreatePatchTypeDef(Symbol name, Symbol patched,
                                           struct Module *mod,
                                           struct StatementList *statements,
                                           gl_list_t methods, int syntax_errors);

/* Enters the built-in types in the library: the atoms real, integer,
 * symbol, boolean and set, the four constants, the WHEN type, the empty
 * MODEL "EXTERNAL_MODEL" and the dummy type "unSELECTed_part". Called at
 * start-up and whenever the library has been emptied. */
void DefineFundamentalTypes(void);

/* The children an atom-like body declares with IS_A of a base atom type,
 * as a new child list (the caller owns it), or NULL after a message (a
 * child declared twice, with subscripts or dots, or of no known type).
 * Other statements are reported and skipped, except assignments. */
struct ChildList *MakeAtomChildList(struct StatementList *statements);

/* A new ChildDesc array (the caller owns it; one empty description when
 * there are no children) holding each child's kind and the defaults the
 * body assigns; problems with single statements are reported and skipped.
 * NULL only when memory runs out. */
struct ChildDesc *MakeChildDesc(Symbol name, struct StatementList *statements,
                                const struct ChildList *children);

/* The name callback used while a child default is evaluated: the value of
 * the child a plain identifier names, as the body has set it so far; an
 * error value for a name that is not such a child (with a message), not yet
 * declared (with a message) or not yet assigned. The caller owns the value. */
struct EvalValue AtomDefaultNameValue(const struct Name *name);

/* Bytes of one instance of kind t with those children (constants need
 * neither). A kind without instances of this sort ends the program. */
unsigned long TypeInstanceSize(enum type_kind t,
                               const struct ChildList *children = nullptr,
                               const struct ChildDesc *descs = nullptr);

#endif
