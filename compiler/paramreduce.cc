/* Parameter reduction: one record per parent parameter name, marked as the
 * absorbed statements and the reductions assign them; the records decide
 * which parameters leave the list the refining MODEL must declare again. */
#include "compiler/paramreduce.h"

#include <new>

#include "compiler/childtable.h"
#include "compiler/cmpfunc.h"
#include "compiler/evaluate.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "compiler/typelint.h"
#include "utilities/list.h"
#include "utilities/print.h"

namespace {

/* Fixed tag naming this module in memory messages. */
constexpr const char *kModuleTag = "paramreduce";

/* States of a parameter record. */
constexpr int PARAM_OPEN = 0;     /* not assigned */
constexpr int PARAM_ASSIGNED = 1; /* assigned by a reduction or by its constant type */
constexpr int PARAM_SUBSCRIPTED = -1; /* declared with subscripts */
constexpr int PARAM_WILLBE = -2;      /* a WILL_BE parameter */

struct ParameterRecord {
  Statement *statement; /* the parameter statement (IS_A or WILLBE); not owned */
  Name *isa_name;       /* IS_A: the first name of its list; else NULL */
  Name *willbe_name;    /* WILLBE: one name of its list; else NULL */
  int state;            /* PARAM_OPEN, _ASSIGNED, _SUBSCRIPTED, _WILLBE */
};

/* The record list; frees every record with itself. */
class RecordList {
 public:
  RecordList() : list_(gl_create(10)) {}
  ~RecordList() {
    unsigned long n = gl_length(list_);
    for (unsigned long i = 1; i <= n; i++)
      delete static_cast<ParameterRecord *>(gl_fetch(list_, i));
    gl_destroy(list_);
  }
  RecordList(const RecordList &) = delete;
  RecordList &operator=(const RecordList &) = delete;
  unsigned long Length() const { return gl_length(list_); }
  ParameterRecord *At(unsigned long i) const {
    return static_cast<ParameterRecord *>(gl_fetch(list_, i));
  }
  void Append(ParameterRecord *r) { gl_append(list_, r); }

 private:
  gl_list_t list_;
};

Symbol FirstId(const Name *n) {
  return (n != nullptr && NameId(n) != 0) ? NameIdPtr(n) : nullptr;
}

bool SameId(Symbol a, Symbol b) {
  if (a == nullptr || b == nullptr) return false;
  return CmpSymbols(a, b) == 0;
}

ParameterRecord *FindParameterRecordByLhs(const RecordList &records, const Name *name) {
  Symbol id = FirstId(name);
  for (unsigned long i = 1; i <= records.Length(); i++) {
    ParameterRecord *r = records.At(i);
    if (r->isa_name != nullptr && SameId(FirstId(r->isa_name), id)) return r;
  }
  return nullptr;
}

ParameterRecord *FindParameterRecordByName(const RecordList &records, const Name *name) {
  Symbol id = FirstId(name);
  for (unsigned long i = 1; i <= records.Length(); i++) {
    ParameterRecord *r = records.At(i);
    const Name *n = r->isa_name != nullptr ? r->isa_name : r->willbe_name;
    if (SameId(FirstId(n), id)) return r;
  }
  return nullptr;
}

int FindAssignedStatement(const RecordList &records, const Statement *s) {
  for (unsigned long i = 1; i <= records.Length(); i++) {
    if (records.At(i)->statement == s) return records.At(i)->state;
  }
  Tlm_FPrintf(g_error_stream, "%sFindAssignedStatement called with unknown stat:\n",
              StatioLabel(4));
  WriteStatement(g_error_stream, s, 2);
  Tlm_Panic(2, "FindAssignedStatement",
            "%sFindAssignedStatement called with unknown stat:\n", StatioLabel(4));
}

ParameterRecord *NewRecord(Statement *s, Name *isa, Name *willbe, int state) {
  ParameterRecord *r = new (std::nothrow) ParameterRecord;
  if (r == nullptr) {
    /* printed whatever the threshold, as every memory failure is */
    TypeLintPrintfUnfiltered(g_error_stream, DEF_LEVEL_FATAL,
                             "%s (%d) Insufficient memory error.\n", kModuleTag,
                             __LINE__);
    return nullptr;
  }
  r->statement = s;
  r->isa_name = isa;
  r->willbe_name = willbe;
  r->state = state;
  return r;
}

int AddParameterRecord(RecordList &records, Statement *s) {
  if (StatementType(s) == IS_A) {
    Name *first = NamePointer(GetStatVarList(s));
    ParameterRecord *r = NewRecord(s, first, nullptr, PARAM_OPEN);
    if (r == nullptr) return DEF_ILLEGAL;
    bool seen = FindParameterRecordByName(records, first) != nullptr;
    records.Append(r);
    return seen ? DEF_NAME_DUPLICATE : 0;
  }
  /* WILLBE: one record per name */
  for (VariableList *vl = GetStatVarList(s); vl != nullptr; vl = NextVariableNode(vl)) {
    ParameterRecord *r = NewRecord(s, nullptr, NamePointer(vl), PARAM_WILLBE);
    if (r == nullptr) return DEF_ILLEGAL;
    bool seen = FindParameterRecordByName(records, NamePointer(vl)) != nullptr;
    records.Append(r);
    if (seen) return DEF_NAME_DUPLICATE;
  }
  return 0;
}

void SetParameterRecordState(ParameterRecord *r) {
  if (SimpleNameIdPtr(r->isa_name) == nullptr) {
    r->state = PARAM_SUBSCRIPTED;
    return;
  }
  const TypeDescription *d = FindType(GetStatType(r->statement));
  if (GetStatSetType(r->statement) == nullptr && d != nullptr &&
      BaseTypeIsConstant(d) != 0 && ConstantDefaulted(d) != 0) {
    r->state = PARAM_ASSIGNED;
  } else {
    r->state = PARAM_OPEN;
  }
}

/* Records the statements of a parameter list (absorbed 0) or of an
 * absorbed list (absorbed 1); on a failure *index is the failing
 * statement's position. */
int AddParameterRecords(StatementList *list, RecordList &records, int absorbed,
                        unsigned long *index) {
  unsigned long n = static_cast<unsigned long>(StatementListLength(list));
  for (unsigned long i = 1; i <= n; i++) {
    *index = i;
    Statement *s = GetStatement(list, i);
    switch (StatementType(s)) {
      case IS_A: {
        int c = AddParameterRecord(records, s);
        if (c != 0) return c;
        ParameterRecord *r =
            FindParameterRecordByLhs(records, NamePointer(GetStatVarList(s)));
        if (r != nullptr) SetParameterRecordState(r);
        break;
      }
      case CONSTANT_ASSIGNMENT: {
        if (absorbed == 0) {
          /* printed whatever the threshold, as it always has been */
          TypeLintPrintfUnfiltered(g_error_stream, DEF_LEVEL_ERROR,
                                   "Incorrect assignment found in parameter list.\n");
          return DEF_STAT_MISLOCATED;
        }
        ParameterRecord *r = FindParameterRecordByLhs(records, AssignStatVar(s));
        if (r == nullptr) return DEF_NAME_MISSING;
        r->state = PARAM_ASSIGNED;
        break;
      }
      case WILLBE: {
        if (absorbed != 0) {
          /* printed whatever the threshold, as it always has been */
          TypeLintPrintfUnfiltered(g_error_stream, DEF_LEVEL_ERROR,
                                   "Incorrect WILL_BE found in absorbed list.\n");
          return DEF_STAT_MISLOCATED;
        }
        int c = AddParameterRecord(records, s);
        if (c != 0) return c;
        break;
      }
      default: {
        const char *which = absorbed != 0 ? "absorbed" : "parameter";
        Tlm_FPrintf(g_error_stream, "%sIncorrect statement found in %s list.\n",
                    StatioLabel(4), which);
        TypeLintError(g_error_stream, s, DEF_STAT_MISLOCATED);
        Tlm_Panic(2, "AddParameterRecords", "%sIncorrect statement found in %s list.\n",
                  StatioLabel(4), which);
      }
    }
  }
  return 0;
}

/* Number of subscript nodes after the first node, up to the next
 * identifier node or the end. */
int LeadingSubscripts(const Name *name) {
  int count = 0;
  for (const Name *n = NextName(name); n != nullptr && NameId(n) == 0; n = NextName(n))
    count++;
  return count;
}

/* Every name the right side of r needs must be a parameter, used with all
 * its subscripts, and a dotted part must reach a constant or set. */
int CheckReductionRhs(const Statement *r, const RecordList &records) {
  gl_list_t names = EvaluateNamesNeeded(AssignStatRHS(r), nullptr, nullptr);
  int result = 0;
  unsigned long n = gl_length(names);
  for (unsigned long i = 1; i <= n && result == 0; i++) {
    const Name *name = static_cast<const Name *>(gl_fetch(names, i));
    const ParameterRecord *q = FindParameterRecordByName(records, name);
    if (q == nullptr) {
      TypeLintName(g_error_stream, name,
                   "Improper undefined RHS name: ", DEF_LEVEL_ERROR);
      result = DEF_NAME_MISSING;
      break;
    }
    int k = NameLength(NamePointer(GetStatVarList(q->statement))) - 1 -
            LeadingSubscripts(name);
    if (k != 0) {
      TypeLintName(g_error_stream, name, "Improper length RHS name: ", DEF_LEVEL_ERROR);
      result = DEF_CASGN_UNVERIFIABLE_RHS;
      break;
    }
    if (NameHasDot(name) != 0) {
      NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
      int depth = 0;
      const TypeDescription *t = FindSubpartType(
          NextIdentifierNode(name), FindType(GetStatType(q->statement)), &status, &depth);
      if (t == nullptr || status != NAME_TYPE_SCALAR ||
          (GetBaseType(t) & (TK_SET | TK_CONSTANT)) == 0) {
        TypeLintName(g_error_stream, name, "Improper RHS name: ", DEF_LEVEL_ERROR);
        result = DEF_CASGN_UNVERIFIABLE_RHS;
      }
    }
  }
  gl_destroy(names);
  return result;
}

}  // namespace

int ReduceModelParameters(Symbol name, const TypeDescription *parent,
                          StatementList *reductions, StatementList **remaining,
                          StatementList **absorbed) {
  (void)name;
  *remaining = nullptr;
  *absorbed = nullptr;
  RecordList records;
  unsigned long index = 0;

  StatementList *parent_absorbed = GetModelAbsorbedParameters(parent);
  if (StatementListLength(parent_absorbed) > 0) {
    *absorbed = ConcatStatementLists(parent_absorbed, NewEmptyStatementList());
    int c = AddParameterRecords(parent_absorbed, records, 1, &index);
    if (c != 0) {
      TypeLintError(g_error_stream, GetStatement(parent_absorbed, index), c);
      return c;
    }
  } else {
    *absorbed = NewEmptyStatementList();
  }

  StatementList *params = GetModelParameterList(parent);
  int c = AddParameterRecords(params, records, 0, &index);
  if (c != 0) {
    TypeLintError(g_error_stream, GetStatement(params, index), c);
    return c;
  }

  unsigned long nr = static_cast<unsigned long>(StatementListLength(reductions));
  for (unsigned long i = 1; i <= nr; i++) {
    Statement *r = GetStatement(reductions, i);
    c = CheckReductionRhs(r, records);
    if (c != 0) return TypeLintError(g_error_stream, r, c);
    ParameterRecord *s = FindParameterRecordByLhs(records, AssignStatVar(r));
    if (s == nullptr) return TypeLintError(g_error_stream, r, DEF_ILLEGAL_REDUCTION);
    if (s->state > 0) return TypeLintError(g_error_stream, r, DEF_REASSIGNED_PART);
    if (s->state == PARAM_OPEN) s->state = PARAM_ASSIGNED;
    if (StatementPosition(*absorbed, s->statement) == 0) {
      AddStatementToList(*absorbed, s->statement);
    }
    AddStatementToList(*absorbed, r);
  }

  /* What stays to be declared: every WILL_BE, every open IS_A, and every
   * IS_A declared with subscripts that no reduction has absorbed (the
   * inherited body may use it, so it may not silently disappear). */
  StatementList *rest = NewEmptyStatementList();
  unsigned long np = static_cast<unsigned long>(StatementListLength(params));
  for (unsigned long i = 1; i <= np; i++) {
    Statement *s = GetStatement(params, i);
    switch (StatementType(s)) {
      case IS_A: {
        int state = FindAssignedStatement(records, s);
        if (state == PARAM_OPEN ||
            (state == PARAM_SUBSCRIPTED && StatementPosition(*absorbed, s) == 0)) {
          AddStatementToList(rest, s);
        }
        break;
      }
      case WILLBE:
        AddStatementToList(rest, s);
        break;
      default:
        TypeLintMessage(g_error_stream, "Bizarre error in ReduceModelParameters\n",
                        DEF_MISC_ERROR, 1);
        TypeLintError(g_error_stream, s, DEF_ILLEGAL);
        DestroyStatementList(rest);
        return DEF_ILLEGAL;
    }
  }
  *remaining = rest;
  return 0;
}
