/* WHEN configuration over the records of a system: case selection, the
 * active flags, leaf-case numbering, the structure decision and the
 * activation of chosen cases. Owns the leaf-case counter. */
#include "solver/slv_whencfg.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "solver/slv_system.h"
#include "utilities/print.h"

/* The running number of leaf cases while numbering. */
static int32_t g_leaf_case_counter = 0;

namespace {

// Number of elements by which the case array grows at a time.
constexpr int32_t kArrayStep = 40;

// List positions run from 1 to gl_length, unlike the C arrays in this code that start at 0. The
// cast is unchecked, so T must be the record kind the list really holds.
template <typename T>
T *Entry(gl_list_t l, unsigned long k) {
  return static_cast<T *>(gl_fetch(l, k));
}

void SetRelsActive(gl_list_t rels, int on) {
  for (unsigned long k = 1; k <= gl_length(rels); ++k)
    rel_set_flagbit(Entry<slv_rel_t>(rels, k), REL_ACTIVE, on);
}

void SetLogrelsActive(gl_list_t logrels, int on) {
  for (unsigned long k = 1; k <= gl_length(logrels); ++k)
    logrel_set_flagbit(Entry<slv_logrel_t>(logrels, k), LOGREL_ACTIVE, on);
}

/* Whether the case's values match the current values of the WHEN's
 * variables (-2 matches anything). */
bool CaseMatches(const slv_when_t *w, const slv_case_t *c) {
  unsigned long nv = gl_length(w->dvars);
  for (unsigned long k = 1; k <= nv; ++k) {
    // A case with fewer values than the WHEN has variables is matched as if the remaining values
    // were 0. With two variables and the single value 2, the first must be 2 and the second 0.
    int32_t want = static_cast<long>(k) <= c->n_values ? c->values[k - 1] : 0;
    if (want == WHEN_CASE_ANY) continue;
    if (dis_value(Entry<slv_dis_t>(w->dvars, k)) != want) return false;
  }
  return true;
}

/* The case of w to make current, or NULL after the message. */
slv_case_t *MatchingCase(const slv_when_t *w) {
  for (unsigned long k = 1; k <= gl_length(w->cases); ++k) {
    slv_case_t *c = Entry<slv_case_t>(w->cases, k);
    if (c->values[0] == WHEN_CASE_OTHERWISE || CaseMatches(w, c)) return c;
  }
  Tlm_FPrintf(g_error_stream, "No case matched in when\n");
  return nullptr;
}

/* Calls fn once for each WHEN of the listed variables (a WHEN shared by
 * several variables is met several times). */
template <typename Fn>
void ForEachWhenOf(slv_dis_t **dvars, Fn fn) {
  for (int32_t i = 0; dvars != nullptr && dvars[i] != nullptr; ++i) {
    gl_list_t whens = dis_whens(dvars[i]);
    for (unsigned long k = 1; k <= gl_length(whens); ++k) fn(Entry<slv_when_t>(whens, k));
  }
}

// Only sets the bit. A caller that wants marks for the present configuration alone has to clear
// the bit on the variables beforehand.
void MarkVarsOfActiveRels(slv_rel_t **rels, int32_t n, uint32_t bit) {
  for (int32_t h = 0; rels != nullptr && h < n; ++h) {
    slv_rel_t *r = rels[h];
    if (!(r->flags & REL_ACTIVE)) continue;
    for (int32_t v = 0; v < r->n_incidences; ++v) r->incidences[v]->flags |= bit;
  }
}

void MarkDisOfActiveLogrels(slv_logrel_t **logrels, int32_t n) {
  for (int32_t b = 0; logrels != nullptr && b < n; ++b) {
    slv_logrel_t *l = logrels[b];
    if (!(l->flags & LOGREL_ACTIVE)) continue;
    for (int32_t v = 0; v < l->n_incidences; ++v) l->incidences[v]->flags |= DIS_ACTIVE;
  }
}

// An equation is current when it is active, included and an equality, all three at once. The flag
// is cleared on the other relations, so no mark survives from an earlier configuration. The result
// depends on when this runs relative to switching cases on and off.
void RecomputeCurrentEquations(slv_rel_t **rels, int32_t n) {
  const uint32_t want = REL_ACTIVE | REL_INCLUDED | REL_EQUALITY;
  for (int32_t h = 0; rels != nullptr && h < n; ++h)
    rel_set_flagbit(rels[h], REL_CURRENT_EQUATION, (rels[h]->flags & want) == want);
}

// Descends into the WHENs of every case, current or not, so that no nested case keeps a stale
// mark. The active flags of relations and logical relations are left alone.
void ClearCaseFlags(slv_when_t *w) {
  for (unsigned long k = 1; k <= gl_length(w->cases); ++k) {
    slv_case_t *c = Entry<slv_case_t>(w->cases, k);
    c->flags &= ~CASE_CURRENT;
    for (unsigned long n = 1; n <= gl_length(c->whens); ++n)
      ClearCaseFlags(Entry<slv_when_t>(c->whens, n));
  }
}

/* The growing array of whencfg_get_current_cases. */
struct CaseArray {
  int32_t *data;
  int32_t used;
  int32_t cap;
  bool failed;
};

// The first call finds used and cap both 0 and lets realloc allocate 40 elements; the 41st value
// grows the array to 80. When realloc fails the old block is still held in data, so the caller
// must free it. The failed flag then turns later calls into no-ops, which lets callers check once
// at the end.
void Append(CaseArray *a, int32_t v) {
  if (a->failed) return;
  if (a->used == a->cap) {
    auto *grown = static_cast<int32_t *>(
        realloc(a->data, sizeof(int32_t) * static_cast<size_t>(a->cap + kArrayStep)));
    if (grown == nullptr) {
      a->failed = true;
      return;
    }
    a->data = grown;
    a->cap += kArrayStep;
  }
  a->data[a->used++] = v;
}

// Follows current cases only. A case number of -1 means the case holds nested WHENs, so the walk
// goes down to them and records leaf numbers alone. Numbers must already have been given by
// whencfg_number_leaf_cases.
void whencfg_collect_active_cases(slv_when_t *w, CaseArray *out) {
  for (unsigned long k = 1; k <= gl_length(w->cases); ++k) {
    slv_case_t *c = Entry<slv_case_t>(w->cases, k);
    if (!(c->flags & CASE_CURRENT)) continue;
    if (c->case_number != -1) {
      Append(out, c->case_number);
    } else {
      for (unsigned long n = 1; n <= gl_length(c->whens); ++n)
        whencfg_collect_active_cases(Entry<slv_when_t>(c->whens, n), out);
    }
  }
  // Set on nested WHENs as well, so the loop in whencfg_get_current_cases skips a nested WHEN that
  // was already collected through its parent.
  w->flags |= WHEN_VISITED;
}

/* The sorted master indices of a relation's variables. */
std::vector<int32_t> SortedIncidence(const slv_rel_t *r) {
  std::vector<int32_t> v;
  v.reserve(static_cast<size_t>(r->n_incidences));
  for (int32_t k = 0; k < r->n_incidences; ++k) v.push_back(r->incidences[k]->mindex);
  std::sort(v.begin(), v.end());
  return v;
}

/* The case structure with the marks of the previous case cleared instead of
 * the whole variable list: the same flag words, in time linear in the
 * case's incidences. */
void CaseStructure(slv_case_t *c, slv_case_t *previous) {
  // A case without relations returns before touching any marks. Those of the previous case stay
  // set, which is why the caller must go on treating that earlier case as the last one. With
  // num_inc_var at 0, the comparison does not read the incidence array.
  if (gl_length(c->rels) == 0) {
    c->num_rels = 0;
    c->num_inc_var = 0;
    return;
  }
  c->num_rels = static_cast<int32_t>(gl_length(c->rels));
  whencfg_sort_case_rels(c);
  // The marks must be gone before this case is counted, or variables shared with the previous case
  // would look already seen and be left out of its incidence.
  if (previous != nullptr)
    for (unsigned long k = 1; k <= gl_length(previous->rels); ++k) {
      slv_rel_t *r = Entry<slv_rel_t>(previous->rels, k);
      for (int32_t v = 0; v < r->n_incidences; ++v)
        r->incidences[v]->flags &= ~VAR_INCASE_MARK;
    }
  std::vector<int32_t> marked;
  for (unsigned long k = 1; k <= gl_length(c->rels); ++k) {
    slv_rel_t *r = Entry<slv_rel_t>(c->rels, k);
    for (int32_t v = 0; v < r->n_incidences; ++v) {
      slv_var_t *var = r->incidences[v];
      // The mark counts a variable once however many of the case's relations hold it. Relations
      // over {1, 2} and {2, 3} give the incidence 1, 2, 3 and num_inc_var 3.
      if (var->flags & VAR_INCASE_MARK) continue;
      var->flags |= VAR_INCASE_MARK;
      marked.push_back(var->mindex);
    }
  }
  std::sort(marked.begin(), marked.end());
  c->num_inc_var = static_cast<int32_t>(marked.size());
  int32_t *inc = nullptr;
  if (!marked.empty()) {
    inc = static_cast<int32_t *>(malloc(sizeof(int32_t) * marked.size()));
    if (inc != nullptr) std::copy(marked.begin(), marked.end(), inc);
  }
  when_case_set_incidence(c, inc);
}

/* The structure decision of one WHEN; *last is the last case whose marks are
 * set. */
int CheckSameStructure(slv_when_t *w, slv_case_t **last) {
  if (w->cases == nullptr) {
    Tlm_FPrintf(g_error_stream, "WARNING: No list of cases in When\n");
    return 1;
  }
  for (unsigned long k = 1; k <= gl_length(w->cases); ++k) {
    slv_case_t *c = Entry<slv_case_t>(w->cases, k);
    // One case with a nested WHEN decides the answer at once. The cases after it do not get their
    // structure computed here.
    if (gl_length(c->whens) > 0) {
      w->flags |= WHEN_CHANGES_STRUCTURE;
      return 0;
    }
    CaseStructure(c, *last);
    // Advances only past cases that set marks. If case 1 has relations, case 2 none and case 3
    // some, case 3 is handed case 1 and clears the right marks.
    if (gl_length(c->rels) > 0) *last = c;
  }
  if (whencfg_cases_alike(w)) {
    w->flags &= ~WHEN_CHANGES_STRUCTURE;
    return 1;
  }
  w->flags |= WHEN_CHANGES_STRUCTURE;
  return 0;
}

}  // namespace

// Switches the whole tree under the WHEN, whichever cases are current. A relation may be listed in
// several cases, so callers turn everything off first and then activate the chosen cases; the
// reverse order could switch off a relation that the chosen case shares with another.
void whencfg_set_case_contents(slv_when_t *w, int on) {
  for (unsigned long k = 1; k <= gl_length(w->cases); ++k) {
    slv_case_t *c = Entry<slv_case_t>(w->cases, k);
    when_case_set_flagbit(c, CASE_CURRENT, on);
    SetRelsActive(c->rels, on);
    SetLogrelsActive(c->logrels, on);
    for (unsigned long n = 1; n <= gl_length(c->whens); ++n)
      whencfg_set_case_contents(Entry<slv_when_t>(c->whens, n), on);
  }
}

// Works in mutual recursion with whencfg_select_case: each nested WHEN picks its own case from the
// current discrete values. Nothing is switched off here, so contents of a formerly chosen case
// stay active unless whencfg_set_case_contents cleared them before.
void whencfg_activate_case_contents(slv_case_t *c) {
  c->flags |= CASE_CURRENT;
  SetRelsActive(c->rels, 1);
  SetLogrelsActive(c->logrels, 1);
  for (unsigned long n = 1; n <= gl_length(c->whens); ++n)
    whencfg_select_case(Entry<slv_when_t>(c->whens, n));
}

// When no case matches, the WHEN adds nothing to the configuration; the message is the only sign
// of it.
void whencfg_select_case(slv_when_t *w) {
  slv_case_t *c = MatchingCase(w);
  if (c != nullptr) whencfg_activate_case_contents(c);
}

// Follows the same choice as whencfg_select_case but sets only CASE_CURRENT, so the current cases
// can be found out without changing which relations are active.
void whencfg_mark_case(slv_when_t *w) {
  slv_case_t *c = MatchingCase(w);
  if (c == nullptr) return;
  c->flags |= CASE_CURRENT;
  for (unsigned long n = 1; n <= gl_length(c->whens); ++n)
    whencfg_mark_case(Entry<slv_when_t>(c->whens, n));
}

void whencfg_activate_all_alternatives(slv_system_t sys, slv_dis_t **dvars) {
  // All alternatives go on together, so the marks set below cover each variable that occurs in an
  // active relation of at least one case, besides those of relations active outside these WHENs.
  ForEachWhenOf(dvars, [](slv_when_t *w) { whencfg_set_case_contents(w, 1); });
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  for (int32_t i = 0; vars != nullptr && vars[i] != nullptr; ++i)
    vars[i]->flags &= ~VAR_ACTIVE_IN_ALTERNATIVE;
  MarkVarsOfActiveRels(slv_get_solvers_rel_list(sys), slv_get_num_solvers_rels(sys),
                       VAR_ACTIVE_IN_ALTERNATIVE);
}

void whencfg_deactivate_alternatives(slv_system_t sys, slv_dis_t **dvars) {
  ForEachWhenOf(dvars, [](slv_when_t *w) { whencfg_set_case_contents(w, 0); });
  // Runs after the alternatives are off, so it records the equations that are active without them.
  // whencfg_mark_subregion_rels later measures a chosen set of cases against this record.
  RecomputeCurrentEquations(slv_get_solvers_rel_list(sys), slv_get_num_solvers_rels(sys));
}

// Searches the WHENs nested in c to any depth, not c's own number. With list {3} and a nested WHEN
// whose leaves are 3 and 4 the answer is 1; a case holding no WHENs gives 0.
int whencfg_case_has_listed_leaf(const int32_t *cases, int32_t n, const slv_case_t *c) {
  for (unsigned long k = 1; k <= gl_length(c->whens); ++k) {
    slv_when_t *w = Entry<slv_when_t>(c->whens, k);
    for (unsigned long j = 1; j <= gl_length(w->cases); ++j) {
      slv_case_t *c2 = Entry<slv_case_t>(w->cases, j);
      if (c2->case_number == -1) {
        if (whencfg_case_has_listed_leaf(cases, n, c2)) return 1;
      } else if (std::find(cases, cases + n, c2->case_number) != cases + n) {
        return 1;
      }
    }
  }
  return 0;
}

void whencfg_activate_listed_cases(const int32_t *cases, int32_t n, slv_when_t *w) {
  for (unsigned long k = 1; k <= gl_length(w->cases); ++k) {
    slv_case_t *c = Entry<slv_case_t>(w->cases, k);
    if (c->case_number == -1) {
      // An inner case has no number of its own to look for, so it is activated when a listed leaf
      // lies somewhere below it. Its own relations then come on along with that leaf's.
      if (!whencfg_case_has_listed_leaf(cases, n, c)) continue;
      c->flags |= CASE_CURRENT;
      SetRelsActive(c->rels, 1);
      SetLogrelsActive(c->logrels, 1);
      for (unsigned long j = 1; j <= gl_length(c->whens); ++j)
        whencfg_activate_listed_cases(cases, n, Entry<slv_when_t>(c->whens, j));
    } else if (std::find(cases, cases + n, c->case_number) != cases + n) {
      c->flags |= CASE_CURRENT;
      SetRelsActive(c->rels, 1);
      SetLogrelsActive(c->logrels, 1);
    }
  }
}

void whencfg_activate_cases(slv_system_t sys, const int32_t *cases, int32_t n,
                            slv_dis_t **dvars) {
  (void)sys;
  ForEachWhenOf(dvars, [&](slv_when_t *w) {
    // Clearing first makes the list replace the WHEN's previous choice instead of adding to it.
    // Discrete values play no part here: the leaf numbers alone decide.
    whencfg_set_case_contents(w, 0);
    whencfg_activate_listed_cases(cases, n, w);
  });
}

void whencfg_mark_subregion_rels(slv_system_t sys) {
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  int32_t n = slv_get_num_solvers_rels(sys);
  const uint32_t want = REL_ACTIVE | REL_INCLUDED | REL_EQUALITY;
  for (int32_t h = 0; rels != nullptr && h < n; ++h) {
    uint32_t f = rels[h]->flags;
    // Compares the present active flags with the REL_CURRENT_EQUATION marks recorded earlier, so
    // those must not be recomputed between activating the cases and this call. An included
    // equality that was inactive then and is active now becomes new; one that was already current
    // does not.
    rel_set_flagbit(rels[h], REL_NEW_EQUATION,
                    (f & want) == want && !(f & REL_CURRENT_EQUATION));
  }
}

// Call this after the cases have been switched, since it derives the variable flags from the
// relations' active flags as they stand.
void whencfg_mark_active_vars(slv_system_t sys) {
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  for (int32_t i = 0; vars != nullptr && vars[i] != nullptr; ++i)
    vars[i]->flags &= ~VAR_ACTIVE;
  MarkVarsOfActiveRels(slv_get_solvers_rel_list(sys), slv_get_num_solvers_rels(sys),
                       VAR_ACTIVE);
}

int32_t *whencfg_get_current_cases(slv_dis_t **dvars, int32_t *count) {
  if (dvars == nullptr) return nullptr;
  *count = 0;
  CaseArray out{nullptr, 0, 0, false};
  // Slot 0 is a filler, so the case numbers start at index 1 and the count excludes it. With
  // leaves 2 and 5 current the array holds 0, 2, 5 and the count is 2. The array is heap memory
  // that the caller receives and must free.
  Append(&out, 0);
  // Marking is finished for all WHENs before collecting starts. Were WHEN_VISITED cleared in the
  // collecting loop, a WHEN shared by two variables would be collected twice.
  ForEachWhenOf(dvars, [](slv_when_t *w) {
    w->flags &= ~WHEN_VISITED;
    ClearCaseFlags(w);
    whencfg_mark_case(w);
  });
  ForEachWhenOf(dvars, [&](slv_when_t *w) {
    if (!(w->flags & WHEN_VISITED)) whencfg_collect_active_cases(w, &out);
  });
  if (out.failed) {
    free(out.data);
    return nullptr;
  }
  *count = out.used - 1;
  return out.data;
}

void whencfg_number_leaf_cases(slv_when_t *w) {
  if (w->cases == nullptr) {
    Tlm_FPrintf(g_error_stream, "WARNING: No list of cases in When\n");
    return;
  }
  // The counter runs on across WHENs, so the difference from this starting value gives the leaves
  // below this WHEN, nested ones included.
  int32_t before = g_leaf_case_counter;
  for (unsigned long k = 1; k <= gl_length(w->cases); ++k) {
    slv_case_t *c = Entry<slv_case_t>(w->cases, k);
    // Take three cases, the second holding a WHEN with two leaves, and a counter at 0. The first
    // case gets 1, the second -1, its nested leaves 2 and 3, and the third 4. The nested WHEN then
    // has num_leaf_cases 2 and the outer one 4.
    if (gl_length(c->whens) > 0) {
      c->case_number = -1;
      for (unsigned long n = 1; n <= gl_length(c->whens); ++n)
        whencfg_number_leaf_cases(Entry<slv_when_t>(c->whens, n));
    } else {
      c->case_number = ++g_leaf_case_counter;
    }
  }
  w->num_leaf_cases = g_leaf_case_counter - before;
}

// Puts the relations in an order that depends on their variables and not on how the case listed
// them, so two cases can be compared position by position. Fewer variables come first, then the
// sorted indices decide: {4, 1}, {3}, {1, 2} become {3}, {1, 2}, {4, 1}.
void whencfg_sort_case_rels(slv_case_t *c) {
  unsigned long n = gl_length(c->rels);
  if (n < 2) return;
  struct Key {
    slv_rel_t *rel;
    std::vector<int32_t> inc;
  };
  // The sorted incidences are built once per relation, so the comparisons during the sort need not
  // build them again.
  std::vector<Key> keys;
  keys.reserve(n);
  for (unsigned long k = 1; k <= n; ++k) {
    slv_rel_t *r = Entry<slv_rel_t>(c->rels, k);
    keys.push_back(Key{r, SortedIncidence(r)});
  }
  // Relations with equal incidences keep their listed order, which makes the outcome repeatable.
  std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
    if (a.inc.size() != b.inc.size()) return a.inc.size() < b.inc.size();
    return std::lexicographical_compare(a.inc.begin(), a.inc.end(), b.inc.begin(),
                                        b.inc.end());
  });
  gl_list_t sorted = gl_create(n);
  for (const Key &k : keys) gl_append(sorted, k.rel);
  gl_destroy(c->rels);
  c->rels = sorted;
}

// Clears the marks over the whole given list because no previous case is known here; vars must
// therefore cover the variables of the case.
void whencfg_case_structure(slv_case_t *c, slv_var_t **vars, int32_t nvars) {
  for (int32_t i = 0; vars != nullptr && i < nvars; ++i)
    vars[i]->flags &= ~VAR_INCASE_MARK;
  CaseStructure(c, nullptr);
}

// Both cases need their structure computed first, as this relies on the counts, the sorted
// incidence and the sorted relation lists. A NULL incidence with a positive count is treated as a
// mismatch.
int whencfg_case_pair_alike(const slv_case_t *a, const slv_case_t *b) {
  if (a->num_rels != b->num_rels || a->num_inc_var != b->num_inc_var) return 0;
  for (int32_t k = 0; k < a->num_inc_var; ++k)
    if (a->ind_inc == nullptr || b->ind_inc == nullptr || a->ind_inc[k] != b->ind_inc[k])
      return 0;
  // Equal variable sets are not enough. Cases {1, 2}, {3} and {1}, {2, 3} both cover 1, 2, 3 with
  // two relations, but after sorting their first relations are {3} and {1}, so they differ.
  for (unsigned long k = 1; k <= gl_length(a->rels); ++k) {
    const slv_rel_t *ra = Entry<slv_rel_t>(a->rels, k);
    const slv_rel_t *rb = Entry<slv_rel_t>(b->rels, k);
    if (ra->n_incidences != rb->n_incidences) return 0;
    if (SortedIncidence(ra) != SortedIncidence(rb)) return 0;
  }
  return 1;
}

// Comparing each case with the first is sufficient, because two cases that equal the first equal
// each other. No cases gives 1, while a single case gives 0 and so counts as changing the
// structure.
int whencfg_cases_alike(const slv_when_t *w) {
  unsigned long n = gl_length(w->cases);
  if (n == 0) return 1;
  if (n == 1) return 0;
  const slv_case_t *first = Entry<slv_case_t>(w->cases, 1);
  for (unsigned long k = 2; k <= n; ++k)
    if (!whencfg_case_pair_alike(first, Entry<slv_case_t>(w->cases, k))) return 0;
  return 1;
}

int whencfg_check_same_structure(slv_when_t *w, slv_var_t **vars, int32_t nvars) {
  for (int32_t i = 0; vars != nullptr && i < nvars; ++i)
    vars[i]->flags &= ~VAR_INCASE_MARK;
  slv_case_t *last = nullptr;
  return CheckSameStructure(w, &last);
}

void whencfg_analyze_structures(int32_t n, slv_when_t **whens, slv_rel_t **rels,
                                int32_t nrels, slv_logrel_t **logrels, int32_t nlogrels,
                                slv_var_t **vars, int32_t nvars) {
  (void)vars;
  (void)nvars;
  /* 1. leaf-case numbers, depth first over the top-level WHENs */
  g_leaf_case_counter = 0;
  // Nested WHENs are skipped because the recursion from their parents numbers them; starting from
  // them again would give their leaves fresh numbers.
  for (int32_t k = 0; k < n; ++k)
    if (!(whens[k]->flags & WHEN_NESTED)) whencfg_number_leaf_cases(whens[k]);
  /* 2. the structure decision of every WHEN */
  slv_case_t *last = nullptr;
  // The last marked case is carried from one WHEN to the next, so the first case of a WHEN clears
  // the marks left by the one before it.
  for (int32_t k = 0; k < n; ++k) CheckSameStructure(whens[k], &last);
  /* 3. the first configuration */
  for (int32_t k = 0; k < n; ++k)
    if (!(whens[k]->flags & WHEN_NESTED)) whencfg_set_case_contents(whens[k], 0);
  // Placed between switching all cases off and selecting the first ones, so REL_CURRENT_EQUATION
  // ends up marking only equations active independently of the WHENs.
  RecomputeCurrentEquations(rels, nrels);
  for (int32_t k = 0; k < n; ++k)
    if (!(whens[k]->flags & WHEN_NESTED)) whencfg_select_case(whens[k]);
  MarkVarsOfActiveRels(rels, nrels, VAR_ACTIVE);
  MarkDisOfActiveLogrels(logrels, nlogrels);
}

void whencfg_reconfigure(slv_system_t sys) {
  /* 1. active flags of variables and discrete variables cleared */
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  for (int32_t i = 0; vars != nullptr && vars[i] != nullptr; ++i)
    vars[i]->flags &= ~VAR_ACTIVE;
  slv_dis_t **dvars = slv_get_solvers_dvar_list(sys);
  for (int32_t i = 0; dvars != nullptr && dvars[i] != nullptr; ++i)
    dvars[i]->flags &= ~DIS_ACTIVE;
  /* 2. every relation and logical relation active */
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  int32_t nrels = slv_get_num_solvers_rels(sys);
  // Everything is switched on so that step 4, which switches off what the cases list, leaves the
  // relations outside the WHENs active. Step 6 then adds back the chosen cases.
  for (int32_t h = 0; rels != nullptr && h < nrels; ++h) rels[h]->flags |= REL_ACTIVE;
  slv_logrel_t **logrels = slv_get_solvers_logrel_list(sys);
  int32_t nlogrels = slv_get_num_solvers_logrels(sys);
  for (int32_t b = 0; logrels != nullptr && b < nlogrels; ++b)
    logrels[b]->flags |= LOGREL_ACTIVE;
  /* 3. discrete values from the instances */
  slv_dis_t **master = slv_get_master_dvar_list(sys);
  // Has to come before step 6, because case matching compares the values stored in the discrete
  // records and would otherwise choose by old ones.
  for (int32_t i = 0; master != nullptr && master[i] != nullptr; ++i)
    dis_set_value_from_inst(master[i], slv_get_symbol_list(sys));
  /* 4. all alternatives off */
  slv_when_t **whens = slv_get_solvers_when_list(sys);
  int32_t nwhens = slv_get_num_solvers_whens(sys);
  for (int32_t k = 0; whens != nullptr && k < nwhens; ++k)
    if (!(whens[k]->flags & WHEN_NESTED)) whencfg_set_case_contents(whens[k], 0);
  /* 5. the current equations: those outside every WHEN */
  RecomputeCurrentEquations(rels, nrels);
  /* 6. the current cases */
  for (int32_t k = 0; whens != nullptr && k < nwhens; ++k)
    if (!(whens[k]->flags & WHEN_NESTED)) whencfg_select_case(whens[k]);
  /* 7. active variables and discrete variables */
  MarkVarsOfActiveRels(rels, nrels, VAR_ACTIVE);
  MarkVarsOfActiveRels(slv_get_solvers_obj_list(sys), slv_get_num_solvers_objs(sys),
                       VAR_ACTIVE);
  MarkDisOfActiveLogrels(logrels, nlogrels);
}

// Returns 1 when the system was reconfigured. An instance that no WHEN depends on cannot change
// the case choice, so it costs only the lookup; a NULL instance forces the reconfiguration.
int whencfg_reanalyze(slv_system_t sys, struct Instance *inst) {
  if (inst != nullptr && !dis_var_in_some_when(sys, inst)) return 0;
  whencfg_reconfigure(sys);
  return 1;
}
