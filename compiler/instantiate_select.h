/* SELECT statements during instantiation: whether a SELECT can be decided,
 * which of its cases matches the selectors, phase 1's running of the taken
 * case and the placing of the shared dummy instance in the parts of the
 * others, and the marking of the taken case for the later phases. A SELECT
 * stands in its model's flattened statement list followed by the
 * statements of all its cases; every routine here walks that list with a
 * shared position (0-based, the SELECT's own bit index on entry) and
 * leaves it at the last position the SELECT covers. */
#ifndef TLM_COMPILER_INSTANTIATE_SELECT_H
#define TLM_COMPILER_INSTANTIATE_SELECT_H

struct Instance;
struct Name;
struct SelectList;
struct Set;
struct Statement;
struct StatementList;
struct TypeDescription;
struct VariableList;

/* The type codes of selectors and case values. */
enum SelectTypeCode : int {
  SELECT_CODE_INTEGER = 0,
  SELECT_CODE_BOOLEAN = 1,
  SELECT_CODE_SYMBOL = 2,
  SELECT_CODE_ANY = 3 /* the boolean value ANY: agrees with every code */
};

/* ---- Analysis (silent unless said otherwise; nothing in the tree changes) ---- */

/* 1 when every selector is an assigned boolean, integer or symbol constant
 * (or an integer or symbol index of the current FOR table), every case
 * has one value of an agreeing type per selector and at most one case is
 * OTHERWISE; else 0. */
int CheckSELECTStatement(struct Instance *model, const struct Statement *s);
/* 1 when every case value matches the current value of its selector (ANY
 * matches everything). Selectors and values that name FOR indices are read
 * from the current FOR table, and a one-value set is taken as its value.
 * A value of any other kind writes "Something wrong happens in
 * AnalyzeSelectCase \n" and does not match. Call after
 * CheckSELECTStatement passed. */
int AnalyzeSelectCase(struct Instance *model, const struct VariableList *selectors,
                      const struct Set *values);
/* 1 when, at each of the count positions, the case code is
 * SELECT_CODE_ANY or equals the selector code. */
int MatchTypeCodes(unsigned long count, const int *selector_codes, const int *case_codes);
/* The case a SELECT that passed CheckSELECTStatement takes: the first
 * OTHERWISE or matching case, NULL when none matches. */
const struct SelectList *SelectedCase(struct Instance *model, const struct Statement *s);
/* Moves *position over the statements of the case body, nested SELECTs
 * with all their cases. */
void SkipCaseStatements(unsigned long *position, const struct StatementList *body);

/* ---- Marking for the phases 2, 3 and 4 ---- */

/* For a SELECT that can be decided, sets the bits of the taken case's
 * statements of the pass (2 relations, 3 logical relations, 4 WHENs) and
 * adds each to *marked; the other cases are skipped. An undecided SELECT
 * marks nothing. *position ends on the SELECT's last position. */
void MarkSELECTStatements(struct Instance *model, unsigned long *position,
                          const struct Statement *s, int pass, unsigned long *marked);
/* The marking of one case body (see MarkSELECTStatements). Any other pass
 * number writes "Wrong pass Number in SetBitsOnOfSELECTStats \n" once per
 * statement and marks nothing. */
void SetBitsOnOfSELECTStats(struct Instance *model, unsigned long *position,
                            const struct StatementList *body, int pass,
                            unsigned long *marked);

/* ---- Phase 1 ---- */

/* 1 done: the SELECT was decided, its own bit is cleared, the taken case
 * has run and the parts of the other cases hold the dummy instance; when
 * no case matched, "No case matched in SELECT statement\n" is written and
 * every case is unselected. 0 when it cannot be decided yet: nothing
 * changed, *position is moved past the cases, and every bit is kept. */
int ExecuteSELECT(struct Instance *model, unsigned long *position, struct Statement *s);
/* Runs each statement of a taken case and clears the bits of those done; a
 * statement not done keeps its bit and is retried as an ordinary
 * statement. */
void ExecuteSelectedStatements(struct Instance *model, unsigned long *position,
                               const struct StatementList *body);
/* Gives every part the statements of an unselected case would make the
 * dummy instance, and clears their bits (nested SELECTs included). */
void ExecuteUnSelectedStatements(struct Instance *model, unsigned long *position,
                                 const struct StatementList *body);
/* Links the shared dummy instance (the universal instance of the dummy
 * type, made on first use) into the model's slot of the name's first
 * identifier. A slot holding another instance writes "IS_A statement
 * attempting to redefine child " and the name at the statement; a slot
 * already holding the dummy is left as it is. */
void MakeDummyChild(const struct Name *name, struct TypeDescription *dummy,
                    struct Instance *model, struct Statement *s);

#endif
