/* Instance queries and links: kind and type of a node, depths, cliques,
 * interface pointers, anonymous flags, scratch numbers, parents and
 * children, for every kind of node. A kind an operation cannot serve gets
 * the neutral answer or the internal error stated per operation (internal
 * errors end the program through Tlm_Panic, status 2). */
#ifndef TLM_COMPILER_INSTANCE_QUERY_H
#define TLM_COMPILER_INSTANCE_QUERY_H

#include <unordered_map>

#include "compiler/instance_types.h"
#include "compiler/symtab.h"

struct TypeDescription;
struct BitList;
struct Statement;

/* ---- Pointer helpers ---- */

/* Address order of two pointers (unsigned): -1, 0 or 1. */
int CmpPtrs(const void *a, const void *b);
/* Exchanges the two pointer-sized words. */
void SwapPtrs(void **a, void **b);
/* The last node of a singly linked node list whose first field is the next
 * link; NULL for NULL. */
void *LastListNode(void *node);

/* ---- Kind and type ---- */

/* The kind; ERROR_INST for NULL or a word of 0x20000 or more. */
enum InstanceKind InstanceKindOf(const struct Instance *i);
/* The type (the array type for arrays, the root's type for a simulation);
 * NULL for fundamentals. */
struct TypeDescription *InstanceTypeDesc(struct Instance *i);
/* The type's name; fundamentals the base type name of their kind, arrays
 * the empty symbol, relations, logical relations and WHENs the library's
 * relation, logical-relation and WHEN type names. */
Symbol InstanceType(struct Instance *i);
/* A model's statement BitList; NULL for other kinds except a simulation
 * (internal error). */
struct BitList *InstanceBitList(struct Instance *i);
/* The level of an array node (0 for the first subscript); INT_MAX for
 * anything else and NULL. */
int InstanceArrayLevel(struct Instance *i);
/* The integer-set flag of a set atom or set child. */
int IntegerSetInstance(struct Instance *i);
/* 0 for NULL, else 1 + the largest (shortest) depth of the parents. Each
 * ancestor is measured once, so the time is linear in the ancestors and
 * their parent links, and no C stack is used in proportion to the depth. */
unsigned long InstanceDepth(struct Instance *i);
unsigned long InstanceShortDepth(struct Instance *i);
/* InstanceDepth of many instances of a tree that does not change while
 * the memo is in use: each ancestor is measured once over all the calls. */
struct DepthMemo {
  std::unordered_map<struct Instance *, unsigned long> known; /* depths found */
};
unsigned long InstanceDepthMemo(struct Instance *i, struct DepthMemo *memo);
/* Estimated bytes of the node with its lists; 0 for NULL and fundamentals. */
unsigned long InstanceSize(struct Instance *i);
/* The simulation's name; NULL after a message for other kinds. */
Symbol GetSimulationName(struct Instance *sim);
/* The root stored in a simulation (the kind is not checked). */
struct Instance *GetSimulationRoot(struct Instance *sim);

/* ---- Cliques, interface pointers, anonymous flags ---- */

struct Instance *NextCliqueMember(struct Instance *i);
void SetNextCliqueMember(struct Instance *i, struct Instance *next);
InterfacePtr GetInterfacePtr(struct Instance *i);
void SetInterfacePtr(struct Instance *i, InterfacePtr p);
unsigned int GetAnonFlags(struct Instance *i);
void SetAnonFlags(struct Instance *i, unsigned int flags);

/* ---- Scratch numbers ---- */

/* INT_MAX for NULL, 0 for fundamentals. */
int GetTmpNum(struct Instance *i);
void SetTmpNum(struct Instance *i, int n);
int IncrementTmpNum(struct Instance *i);
/* Lowers the number unless it is 0; returns it. */
int DecrementTmpNum(struct Instance *i);
/* Sets the scratch number of every instance of the tree to 0, visiting in
 * the order given (0 prefix, 1 postfix) without entering atoms. */
void ZeroTmpNums(struct Instance *tree, int order);

/* ---- Parents ---- */

unsigned long NumberParents(struct Instance *i);
struct Instance *InstanceParent(struct Instance *i, unsigned long n);
/* Adds p at its sorted place (callers test SearchForParent first); for the
 * dummy adds one to its reference count. */
void AddParent(struct Instance *i, struct Instance *p);
void DeleteParent(struct Instance *i, unsigned long n);
/* The 1-based position of p among i's parents, 0 when absent. */
unsigned long SearchForParent(struct Instance *i, struct Instance *p);
/* How parent names child; an identifier with the empty symbol when the
 * parent does not hold it. */
struct InstanceNamePart ParentsName(struct Instance *parent, struct Instance *child);

/* ---- Children ---- */

unsigned long NumberChildren(struct Instance *i);
/* Child n (1-based, no range test); NULL for kinds without children. */
struct Instance *InstanceChild(struct Instance *i, unsigned long n);
struct InstanceNamePart ChildName(struct Instance *i, unsigned long n);
/* The index of the child the name part names, 0 when none. An integer
 * subscript outside the 32 bits of array keys finds nothing. */
unsigned long ChildSearch(struct Instance *i, const struct InstanceNamePart *name);
/* The position of child among i's children, 0 when absent. */
unsigned long ChildIndex(struct Instance *i, const struct Instance *child);
/* The child named by the identifier, or NULL; a missing name is reported
 * once ("ChildByChar: child %s not found.\n"). */
struct Instance *ChildByChar(struct Instance *i, Symbol name);
void StoreChildPtr(struct Instance *i, unsigned long n, struct Instance *child);
/* The declaring statement / guessed type of child n; NULL for NULL i, n 0
 * or n above NumberChildren. */
struct Statement *ChildDeclaration(struct Instance *i, unsigned long n);
struct TypeDescription *ChildGuessedType(struct Instance *i, unsigned long n);

/* Stores child in the parent's slot and adds the parent to the child's
 * parents. */
void LinkToParentByPos(struct Instance *parent, struct Instance *child,
                       unsigned long pos);

/* 1 when child c of the MODEL type is declared by one of the type's
 * absorbed statements (a parameter of the type it refines that its
 * REFINES clause fixed), else 0. */
int ChildIsAbsorbedParameter(const struct TypeDescription *type, unsigned long c);

/* For each child of the new model's type received through the parameter
 * list: a copy of the argument's child at that position (received IS_A,
 * and the parts the argument instance made for absorbed statements) or
 * that child itself (received WILL_BE), stored and given the model as
 * parent unless it has it already. NULL arginst does nothing. Any other
 * origin with a child present in the argument ends the program. */
void CopyArgInstChildren(struct Instance *model, struct Instance *arginst);
/* As CopyArgInstChildren, but walks the child list of the argument's type
 * and fills only the model's slots (found by name) that are still empty. */
void MergeArgInstChildren(struct Instance *model, struct Instance *arginst);

#endif
