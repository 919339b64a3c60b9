/* ADD METHODS and REPLACE METHODS: changes to the METHOD lists of a type
 * and of the refinements below it, and to the universal METHOD list. A
 * METHOD's parse id says which type wrote it, which is what stops a change
 * at a refinement's own redefinition. */
#include "compiler/methods.h"

#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

namespace {

/* Capacity of a METHOD list made for a type that had none. */
constexpr unsigned long NEW_METHOD_LIST_CAPACITY = 4;

inline const char *ErrorLabel() { return StatioLabel(3); }

inline Procedure *ProcAt(gl_list_t list, unsigned long pos) {
  return static_cast<Procedure *>(gl_fetch(list, pos));
}

/* Position of the METHOD named like m in the name-sorted list, or 0. */
unsigned long FindProc(gl_list_t list, const Procedure *m) {
  if (list == nullptr) return 0;
  return gl_search(list, m, CmpProcedureNames);
}

/* Inserts a copy of m in d's METHOD list at its sorted place, making the
 * list when d has none. */
void InsertCopy(TypeDescription *d, const Procedure *m) {
  if (d->methods == nullptr) {
    d->methods = gl_create(NEW_METHOD_LIST_CAPACITY);
    gl_set_sorted(d->methods);
  } else if (!gl_sorted(d->methods)) {
    gl_sort(d->methods, CmpProcedureNames);
  }
  gl_insert_sorted(d->methods, CloneProcedure(m), CmpProcedureNames);
}

/* Applies step to each direct refinement of d, the last first. */
template <typename Step>
void EachRefinerBackwards(TypeDescription *d, Procedure *m, Step step) {
  gl_list_t refiners = GetRefiners(d);
  for (unsigned long i = gl_length(refiners); i >= 1; i--) {
    step(static_cast<TypeDescription *>(gl_fetch(refiners, i)), m);
  }
}

/* DEFINITION MODEL forms: the list is consumed on every path. */
int AddUniversalMethods(gl_list_t methods) {
  gl_list_t global = GetUniversalProcedures();
  if (global == nullptr) {
    SetUniversalProcedures(methods);
    return 0;
  }
  int refused = 0;
  for (unsigned long i = 1; i <= gl_length(methods); i++) {
    Procedure *m = ProcAt(methods, i);
    if (m == nullptr) continue;
    if (FindProc(global, m) != 0) {
      Tlm_FPrintf(g_error_stream,
                  "%s: ADD METHODS cannot replace MODEL DEFINITION METHOD %s.\n",
                  ErrorLabel(), ProcName(m));
      FreeProcedure(m);
      refused++;
    } else {
      /* Sorted, so that a later METHOD of this block is checked against it. */
      gl_insert_sorted(global, m, CmpProcedureNames);
    }
  }
  SetUniversalProcedures(global);
  gl_destroy(methods);
  return refused;
}

int ReplaceUniversalMethods(gl_list_t methods) {
  gl_list_t global = GetUniversalProcedures();
  if (global == nullptr) {
    SetUniversalProcedures(methods);
    return 0;
  }
  int refused = 0;
  for (unsigned long i = 1; i <= gl_length(methods); i++) {
    Procedure *m = ProcAt(methods, i);
    if (m == nullptr) continue;
    unsigned long pos = FindProc(global, m);
    if (pos != 0) {
      Procedure *old = ProcAt(global, pos);
      gl_store(global, pos, m);
      FreeProcedure(old);
    } else {
      Tlm_FPrintf(g_error_stream,
                  "%s: REPLACE METHODS cannot ADD method %s in MODEL DEFINITION.\n",
                  ErrorLabel(), ProcName(m));
      FreeProcedure(m);
      refused++;
    }
  }
  SetUniversalProcedures(global);
  gl_destroy(methods);
  return refused;
}

}  // namespace

int SetProcedureParseIds(int parseId, gl_list_t methods) {
  int bad = 0;
  for (unsigned long i = gl_length(methods); i >= 1; i--) {
    Procedure *p = ProcAt(methods, i);
    if (p == nullptr || GetProcParseId(p) != 0) {
      bad++;
    } else {
      SetProcedureParseId(p, parseId);
    }
  }
  return bad;
}

void AddMethodToTypeTree(TypeDescription *t, Procedure *m) {
  if (t == nullptr || m == nullptr) return;
  if (FindProc(GetInitializationList(t), m) != 0) return;
  InsertCopy(t, m);
  EachRefinerBackwards(t, m, AddMethodToTypeTree);
}

void ReplaceMethodInTypeTree(TypeDescription *t, Procedure *m) {
  if (t == nullptr || m == nullptr) return;
  gl_list_t list = GetInitializationList(t);
  unsigned long pos = FindProc(list, m);
  if (pos != 0) {
    Procedure *old = ProcAt(list, pos);
    if (GetProcParseId(old) > GetProcParseId(m)) return;
    gl_store(list, pos, CloneProcedure(m));
    FreeProcedure(old);
  } else {
    /* Only a refinement whose list was changed on its own lacks it. */
    InsertCopy(t, m);
  }
  EachRefinerBackwards(t, m, ReplaceMethodInTypeTree);
}

namespace {

/* What distinguishes ADD METHODS from REPLACE METHODS: the statement's
 * word, whether each METHOD must already be there, what is done with it,
 * the universal-list version, and the text of a refusal (type label,
 * METHOD, type). */
struct MethodsStatement {
  const char *word;
  bool needs_existing;
  void (*apply)(TypeDescription *t, Procedure *m);
  int (*universal)(gl_list_t methods);
  const char *refusal;
};

constexpr MethodsStatement kAddMethods = {
    "ADD", false, AddMethodToTypeTree, AddUniversalMethods,
    "%s: ADD METHODS cannot replace METHOD %s in type %s.\n"};
constexpr MethodsStatement kReplaceMethods = {
    "REPLACE", true, ReplaceMethodInTypeTree, ReplaceUniversalMethods,
    "%s: REPLACE METHODS cannot add METHOD %s in type %s.\n"};

int ChangeMethods(const MethodsStatement &how, TypeDescription *t, gl_list_t methods,
                  int syntaxErrorCount) {
  if (t == nullptr) return 1;
  if (syntaxErrorCount != 0) {
    Tlm_FPrintf(g_error_stream, "%s%s METHODS abandoned due to previous syntax errors.\n",
                ErrorLabel(), how.word);
    if (t == DEFINITION_MODEL_MARKER) FreeProcedureList(methods);
    return 1;
  }
  if (methods == nullptr) return 0;
  if (t == DEFINITION_MODEL_MARKER) return how.universal(methods);
  if (SetProcedureParseIds(static_cast<int>(GetParseId(t)), methods) != 0) return 1;
  int refused = 0;
  for (unsigned long i = 1; i <= gl_length(methods); i++) {
    Procedure *m = ProcAt(methods, i);
    const bool there = FindProc(GetInitializationList(t), m) != 0;
    if (there == how.needs_existing) {
      how.apply(t, m);
    } else {
      Tlm_FPrintf(g_error_stream, how.refusal, ErrorLabel(), ProcName(m), GetName(t));
      refused++;
    }
  }
  if (refused != 0) return 1;
  FreeProcedureList(methods);
  return 0;
}

}  // namespace

int AddMethods(TypeDescription *t, gl_list_t methods, int syntaxErrorCount) {
  return ChangeMethods(kAddMethods, t, methods, syntaxErrorCount);
}

int ReplaceMethods(TypeDescription *t, gl_list_t methods, int syntaxErrorCount) {
  return ChangeMethods(kReplaceMethods, t, methods, syntaxErrorCount);
}
