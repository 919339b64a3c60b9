/* Detection of merged parts: which instances of a tree are shared (reached
 * from two or more places through slots that are not aliases), and for each
 * model and array which shared instances below it it reaches through
 * independent routes, and by which paths (the merge list). The merge list
 * is the signature by which the anonymous-type classification tells apart
 * models of one structure that are wired differently. While the detection
 * data exists the interface pointers of the tree's marked instances hold
 * detection records: nothing else may read or set them until
 * Tlm_AnonMergeUnmarkIP, and only one detection may be current. */
#ifndef TLM_COMPILER_INSTANCE_ANONMERGE_H
#define TLM_COMPILER_INSTANCE_ANONMERGE_H

#include <cstdio>

#include "compiler/instance_types.h"
#include "compiler/instance_visit.h"

/* Anonymous-type flags (GetAnonFlags): the instance has children or is
 * shared; the instance is the only one of its formal type in the tree. */
constexpr unsigned int ANON_MARKED = 0x1;
constexpr unsigned int ANON_SINGLE = 0x10;

struct AnonMergeData;

/* Computes flags, records and merge lists for the tree below and including
 * root (a model or array) and returns the detection data, which the caller
 * releases with Tlm_AnonMergeUnmarkIP. Leaves every scratch number of the
 * tree at 0, except as each sets them. each, when not NULL, is called with
 * data on every instance of the tree in postfix order, right after that
 * instance's merge list is made (the detection is current, and every
 * instance below it has its merge list and has had its call), so that a
 * postfix pass of the caller's shares the last walk of the detection. A
 * detection already current ends the program. */
struct AnonMergeData *Tlm_AnonMergeMarkIP(struct Instance *root,
                                          VisitInstanceDataProc each = nullptr,
                                          void *data = nullptr);
/* Frees the detection data and gives every instance its interface pointer
 * back; the anonymous-type flags stay. Without a current detection the
 * program ends. */
void Tlm_AnonMergeUnmarkIP(struct AnonMergeData *data);
/* Order of the merge signatures of two instances while the detection is
 * current: 0 equal, -1 or 1, 2 when either has no merge data. An instance 1
 * that is the only one of its formal type compares equal to anything. */
int Tlm_AnonMergeCmpInstances(struct Instance *i1, struct Instance *i2);
/* Writes the instance's merge list ("NONE\n" for a kind without children),
 * one entry as "<n> ALTERNATE PATHS to <path> //\n" followed by each of
 * its paths on a line. Without a current detection the program ends. */
void Tlm_AnonMergeWriteList(FILE *stream, struct Instance *i);
/* Whether references to i are left out of the counting: fundamentals,
 * constants, relations, logical relations, WHENs, the placeholder, and
 * arrays of sets, constants, relations, logical relations, WHENs or
 * placeholders. */
int IsIgnorableInstance(struct Instance *i);

#endif
