/* MODEL body statement checks: passes over the body that resolve the names
 * statements use against the child-table snapshot. Problems are reported
 * through the diagnostic table; warnings that go on leave the pass running. */
#include "compiler/bodycheck.h"

#include <string>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/childtable.h"
#include "compiler/evaluate.h"
#include "compiler/expr.h"
#include "compiler/fortable.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "compiler/typelint.h"
#include "utilities/list.h"
#include "utilities/print.h"

namespace {

/* One FOR loop in scope during the refinement pass. */
struct ForInfo {
  Symbol index;    /* the loop's index */
  const Expr *set; /* its index-set expression; the statement's */
};

// List positions start at 1, which is why the passes below loop from 1 to n inclusive.
Statement *StatAt(StatementList *list, int i) {
  return GetStatement(list, static_cast<unsigned long>(i));
}

// Looks up just the first identifier of the name, so a[1].b finds the entry of a. The entry
// returned is the snapshot's own: CheckRefinements writes its type and MarkPassedChild its flags
// through it, and later lookups see the change. NULL comes back for a missing list or name, for a
// name that starts with a subscript, and for an unknown child.
ChildEntry *SnapshotEntry(gl_list_t snapshot, const Name *name) {
  if (snapshot == nullptr || name == nullptr || NameId(name) == 0) return nullptr;
  ChildEntry key{};
  key.name = NameIdPtr(name);
  unsigned long pos = gl_search(snapshot, &key, CmpChildEntries);
  return pos == 0 ? nullptr : static_cast<ChildEntry *>(gl_fetch(snapshot, pos));
}

// A range test, so it depends on the order of the enumerators: a new origin placed between these
// two counts as received by parameter.
bool Received(int origin) {
  return origin >= child_received_alias && origin <= child_received_willbe;
}

bool RelationLike(const TypeDescription *t) {
  return t != nullptr && (GetBaseType(t) == relation_type ||
                          GetBaseType(t) == logrel_type || GetBaseType(t) == when_type);
}

// Base kinds are tested as bits, so bits may join several groups, as in TK_ATOM | TK_CONSTANT, and
// one match is enough. NULL has no kind.
bool HasKind(const TypeDescription *t, uint32_t bits) {
  return t != nullptr && (GetBaseType(t) & bits) != 0;
}

/* "In <name>:\n" at the level of the code given. */
void InDefinition(Symbol name, int code) {
  std::string text = std::string("In ") + name + ":\n";
  TypeLintMessage(g_error_stream, text.c_str(), code, 1);
}

/* The names an expression needs, destroyed with the holder. */
class NeededNames {
 public:
  explicit NeededNames(const Expr *e) : list_(EvaluateNamesNeeded(e, nullptr, nullptr)) {}
  ~NeededNames() { gl_destroy(list_); }
  // A copy would share list_, and the second destructor would destroy it again.
  NeededNames(const NeededNames &) = delete;
  NeededNames &operator=(const NeededNames &) = delete;
  unsigned long Length() const { return gl_length(list_); }
  const Name *At(unsigned long i) const {
    return static_cast<const Name *>(gl_fetch(list_, i));
  }

 private:
  gl_list_t list_;
};

/* Enters and leaves a FOR index in the table. */
class IndexInScope {
 public:
  // RemoveForVar is given no index, so scopes must end in the reverse order of their start.
  // Holding the entry in a local object ensures this, also when a pass returns early from inside
  // the loop's case.
  IndexInScope(ForTable *table, Symbol index) : table_(table) {
    AddForVar(table_, CreateForVar(index));
  }
  ~IndexInScope() { RemoveForVar(table_); }
  IndexInScope(const IndexInScope &) = delete;
  IndexInScope &operator=(const IndexInScope &) = delete;

 private:
  ForTable *table_;
};

}  // namespace

/* ---- Pass 5: FOR statements ---- */

int CheckForStatements(StatementList *list, gl_list_t snapshot, ForTable *table,
                       Symbol name) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    if (StatementType(s) == CONDITIONAL) {
      // A CONDITIONAL brings no index of its own, so its statements are checked with the table as
      // it stands.
      int c = CheckForStatements(CondStatList(s), snapshot, table, name);
      if (c != 0) return c;
      continue;
    }
    if (StatementType(s) != FOR) continue;
    Symbol index = ForStatIndex(s);
    const char *shadow = nullptr;
    // Outer indices are looked at before children, so an index that clashes with both is reported
    // as shadowing the outer one. Refusing both clashes here means that later passes can look up
    // an index by name without meeting two meanings.
    if (FindForVar(table, index) != nullptr) {
      shadow = " shadows outer index";
    } else {
      ChildEntry key{};
      key.name = index;
      if (gl_search(snapshot, &key, CmpChildEntries) != 0) shadow = " shadows instance.";
    }
    if (shadow != nullptr) {
      /* printed whatever the threshold, as it always has been */
      TypeLintPrintfUnfiltered(g_error_stream, DEF_LEVEL_ERROR, "Index %s%s", index,
                               shadow);
      WriteStatementError(g_error_stream, s, nullptr, STATIO_VERBOSE, STATIO_PLAIN);
      return DEF_FOR_SHADOW;
    }
    // The set's names are checked before the loop's own index enters the table. In FOR i IN [1..i]
    // the inner i is therefore looked up as an ordinary name, while an index of an enclosing loop
    // is skipped as known.
    NeededNames names(ForStatExpr(s));
    for (unsigned long k = 1; k <= names.Length(); k++) {
      const Name *nm = names.At(k);
      if (IsForIndexName(table, nm) != 0) continue;
      NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
      int depth = 0;
      int origin = 0;
      const TypeDescription *t = FindNameType(nm, snapshot, &status, &depth, &origin);
      if (t != nullptr) {
        // A name with a known type must be a single atom or constant here. An array, or a MODEL
        // part, cannot give a value to build the set from, and ends the pass.
        if (status != NAME_TYPE_SCALAR || !HasKind(t, TK_ATOM | TK_CONSTANT)) {
          TypeLintName(g_error_stream, nm,
                       "Improper non-scalar in FOR index set: ", DEF_LEVEL_ERROR);
          return TypeLintError(g_error_stream, s, DEF_FOR_SET_UNVERIFIABLE);
        }
      } else if (status != NAME_TYPE_SUBATOMIC) {
        TypeLintName(g_error_stream, nm,
                     "Unverifiable name in FOR index set: ", DEF_LEVEL_WARNING);
        InDefinition(name, DEF_MISC_STYLE);
        TypeLintError(g_error_stream, s, DEF_NAME_MISSING);
      }
    }
    // Lives to the end of this turn of the loop, so the index is known throughout the nested
    // statements and gone before the next statement is looked at.
    IndexInScope scope(table, index);
    int c = CheckForStatements(ForStatStmts(s), snapshot, table, name);
    if (c != 0) return c;
  }
  return 0;
}

/* ---- Pass 6: right sides of ALIASES ---- */

int CheckAliasesRhsKinds(StatementList *list, gl_list_t snapshot) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    switch (StatementType(s)) {
      case ALIASES: {
        const ChildEntry *e = SnapshotEntry(snapshot, AliasStatName(s));
        if (e == nullptr) return TypeLintError(g_error_stream, s, DEF_NAME_MISSING);
        // An entry without a type cannot be judged and is let through; what is refused is a
        // relation or logical relation.
        if (e->type != nullptr && (GetBaseType(e->type) == relation_type ||
                                   GetBaseType(e->type) == logrel_type)) {
          // The mark stays on the statement itself, apart from the code returned, so it can still
          // be told as wrong after this pass has ended.
          MarkStatContext(s, STAT_WRONG);
          TypeLintError(g_error_stream, s, DEF_ILLEGAL_RHS);
          WriteStatementLastWarning(g_error_stream, s);
          return DEF_ILLEGAL_RHS;
        }
        break;
      }
      case FOR:
      case CONDITIONAL: {
        StatementList *inner =
            StatementType(s) == FOR ? ForStatStmts(s) : CondStatList(s);
        int c = CheckAliasesRhsKinds(inner, snapshot);
        // The code is reported again for the enclosing statement at each level on the way out. A
        // bad alias two loops deep thus gives its own message and then one for each FOR around it.
        if (c != 0) return TypeLintError(g_error_stream, s, c);
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

/* ---- Pass 7: IS_REFINED_TO, ARE_THE_SAME, ARE_ALIKE names ---- */

namespace {

/* Number of subscript nodes after node up to the next identifier node. */
int SubscriptsAfter(const Name *node) {
  // For a[1][2].b the count after a is 2 and after b it is 0, since the walk ends at the next
  // identifier or at the end of the name.
  int count = 0;
  for (const Name *n = NextName(node); n != nullptr && NameId(n) == 0; n = NextName(n))
    count++;
  return count;
}

/* Outcomes of walking the dotted part of an ARE_ALIKE name. */
enum AlikePath {
  ALIKE_PATH_FINE,       /* every part exists, subscripted as declared */
  ALIKE_PATH_SUBSCRIPTS, /* a part with the wrong number of subscripts */
  ALIKE_PATH_IMPOSSIBLE, /* a part that does not exist */
  ALIKE_PATH_SUBATOMIC,  /* the name goes on into a part of a non-MODEL */
  ALIKE_PATH_PARAMETRIC  /* a part received as a parameter */
};

/* Walks the dotted part of an ARE_ALIKE name through the types. *stop is
 * the node where the walk stopped (NULL when fine). */
AlikePath CheckAlikePath(const Name *node, const TypeDescription *type,
                         const Name **stop) {
  *stop = node;
  // For a PATCH the children are looked up in the type that GetRefinement gives, not in the PATCH
  // itself.
  if (type != nullptr && GetBaseType(type) == patch_type) {
    type = GetRefinement(type);
    if (type == nullptr) return ALIKE_PATH_IMPOSSIBLE;
  }
  if (type == nullptr || GetBaseType(type) != model_type) return ALIKE_PATH_SUBATOMIC;
  const ChildList *cl = GetChildList(type);
  // Position 0 stands for no such child, and a type without a child list is treated the same way.
  unsigned long pos = cl != nullptr ? ChildListPos(cl, NameIdPtr(node)) : 0;
  if (pos == 0 || ChildListTypeDesc(cl, pos) == nullptr) return ALIKE_PATH_IMPOSSIBLE;
  // Tested before the subscripts, so a received part with the wrong number of subscripts is
  // reported as parametric.
  if (ChildListIsReceived(cl, pos) != 0) return ALIKE_PATH_PARAMETRIC;
  int b = ChildListArrayDepth(cl, pos);
  const Name *next = NextIdentifierNode(node);
  // In x.a[1][2].b, part a must have been declared with array depth 2. Writing x.a[1].b gives a
  // count of 1 and stops here, because b would then be sought in an array and not in one of its
  // elements.
  if (SubscriptsAfter(node) != b) return ALIKE_PATH_SUBSCRIPTS;
  // The next identifier is looked up in the type of the part just passed. The recursion sets *stop
  // anew, so it names the deepest part reached.
  if (next != nullptr) return CheckAlikePath(next, ChildListTypeDesc(cl, pos), stop);
  *stop = nullptr;
  return ALIKE_PATH_FINE;
}

/* The ARE_ALIKE checks of one name; 0 to go on. */
int CheckAlikeName(Statement *s, const Name *nm, const ChildEntry *e,
                   gl_list_t snapshot) {
  NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
  int depth = 0;
  int origin = 0;
  const TypeDescription *t = FindNameType(nm, snapshot, &status, &depth, &origin);
  // The warning and the statement message come in both cases, but the result differs: a name
  // reaching into an atom's parts ends the pass, while another unresolved name lets it go on to
  // the next name.
  if (t == nullptr) {
    TypeLintName(g_error_stream, nm, "Suspicious or bad name: ", DEF_LEVEL_WARNING);
    TypeLintError(g_error_stream, s, DEF_AA_UNVERIFIABLE);
    return status == NAME_TYPE_SUBATOMIC ? DEF_AA_UNVERIFIABLE : 0;
  }
  // A MODEL that takes parameters is refused even when the name is otherwise correct. This comes
  // ahead of the tests on array depth and path, so it is the message given when several apply.
  if (GetBaseType(t) == model_type && StatementListLength(GetModelParameterList(t)) > 0) {
    TypeLintName(g_error_stream, nm, "Parameterized part: ", DEF_LEVEL_ERROR);
    return TypeLintError(g_error_stream, s, DEF_AA_PARAMETERIZED);
  }
  // A nonzero depth means that the name still stands for an array and not for one of its elements.
  if (depth != 0) {
    TypeLintName(g_error_stream, nm, "Array elements:", DEF_LEVEL_ERROR);
    return TypeLintError(g_error_stream, s, DEF_AA_ARRAY_SET);
  }
  if (RelationLike(t)) {
    TypeLintName(g_error_stream, nm, "Part with illegal type: ", DEF_LEVEL_ERROR);
    return TypeLintError(g_error_stream, s, DEF_AA_UNVERIFIABLE);
  }
  // A name without a dot has no parts to walk, and its head was found in the snapshot by the
  // caller.
  if (NameHasDot(nm) == 0) return 0;
  const Name *stop = nullptr;
  // The walk starts at the second identifier with the type of the head's entry: for a.b.c, b is
  // sought in the type of a, then c in the type of b. FindNameType has resolved the name already;
  // the walk adds the checks on received parts and on subscripts at each step.
  switch (CheckAlikePath(NextIdentifierNode(nm), e->type, &stop)) {
    case ALIKE_PATH_FINE:
      return 0;
    case ALIKE_PATH_SUBSCRIPTS:
      TypeLintName(g_error_stream, nm, "Incorrect array name in ", DEF_LEVEL_ERROR);
      if (stop != nullptr) TypeLintNameHeadPlain(g_error_stream, stop, "starting at ");
      return TypeLintError(g_error_stream, s, DEF_AA_ARRAY_SET);
    case ALIKE_PATH_IMPOSSIBLE:
      if (stop != nullptr) {
        TypeLintNameHead(g_error_stream, stop, "Impossible part ", DEF_LEVEL_ERROR);
        TypeLintNamePlain(g_error_stream, nm, "means you can't ARE_ALIKE ");
      } else {
        TypeLintName(g_error_stream, nm, "Bad name ", DEF_LEVEL_ERROR);
      }
      return TypeLintError(g_error_stream, s, DEF_AA_UNVERIFIABLE);
    case ALIKE_PATH_SUBATOMIC:
      TypeLintName(g_error_stream, nm, "Incorrect subatomic name in ", DEF_LEVEL_ERROR);
      if (stop != nullptr) TypeLintNameHeadPlain(g_error_stream, stop, "starting at ");
      return TypeLintError(g_error_stream, s, DEF_AA_UNVERIFIABLE);
    case ALIKE_PATH_PARAMETRIC:
      if (stop != nullptr) {
        TypeLintNameHead(g_error_stream, stop, "Parametric part ", DEF_LEVEL_ERROR);
        TypeLintNamePlain(g_error_stream, nm, "means you can't ARE_ALIKE ");
      } else {
        TypeLintName(g_error_stream, nm, "Bad name ", DEF_LEVEL_ERROR);
      }
      return TypeLintError(g_error_stream, s, DEF_AA_PARAMETERIZED);
    default:
      TypeLintName(g_error_stream, nm, "AA Trouble digesting: ", DEF_LEVEL_ERROR);
      return DEF_AA_UNVERIFIABLE;
  }
}

}  // namespace

int CheckMergeStatements(StatementList *list, gl_list_t snapshot) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    StatementKind kind = StatementType(s);
    if (kind == FOR) {
      // A FOR whose contents hold none of the three statement kinds is not entered. A further kind
      // checked by this pass needs its flag added to this mask, or it would be missed inside
      // loops.
      if ((ForContains(s) &
           (CONTAINS_ARE_ALIKE | CONTAINS_ARE_THE_SAME | CONTAINS_IS_REFINED_TO)) != 0) {
        int c = CheckMergeStatements(ForStatStmts(s), snapshot);
        if (c != 0) return c;
      }
      continue;
    }
    // IS_REFINED_TO gets just the two tests on the head name that the three kinds share; whether
    // its type fits is left to CheckRefinements.
    if (kind != IS_REFINED_TO && kind != ARE_THE_SAME && kind != ARE_ALIKE) continue;
    for (const VariableList *vl = GetStatVarList(s); vl != nullptr;
         vl = NextVariableNode(vl)) {
      const Name *nm = NamePointer(vl);
      const ChildEntry *e = SnapshotEntry(snapshot, nm);
      if (e == nullptr) {
        TypeLintNameHead(g_error_stream, nm, "Undefined name ", DEF_LEVEL_ERROR);
        return TypeLintError(g_error_stream, s, DEF_NAME_MISSING);
      }
      // The origin is that of the head, so a.b is refused as well when a came in as a parameter:
      // its parts belong to whoever passed it.
      if (Received(e->origin)) {
        TypeLintNameHead(g_error_stream, nm, "Parameter modified:", DEF_LEVEL_ERROR);
        return TypeLintError(g_error_stream, s, DEF_PARAM_MODIFIED);
      }
      if (kind == ARE_THE_SAME) {
        NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
        int depth = 0;
        int origin = 0;
        const TypeDescription *t = FindNameType(nm, snapshot, &status, &depth, &origin);
        if (t != nullptr && RelationLike(t)) {
          TypeLintName(g_error_stream, nm,
                       "Part with unmergable type: ", DEF_LEVEL_ERROR);
          return TypeLintError(g_error_stream, s, DEF_ATS_ILLEGAL);
        }
        // An unresolved name is a warning here and not an error, so the remaining names of the
        // statement are still checked.
        if (t == nullptr) {
          TypeLintName(g_error_stream, nm, "Suspicious or bad name: ", DEF_LEVEL_WARNING);
          if (TypeLintShown(DEF_LEVEL_WARNING)) {
            WriteStatementError(g_error_stream, s, "Unknown or unmergable part", 0,
                                DEF_LEVEL_WARNING);
          }
        }
      } else if (kind == ARE_ALIKE) {
        int c = CheckAlikeName(s, nm, e, snapshot);
        if (c != 0) return c;
      }
    }
  }
  return 0;
}

/* ---- Pass 8: refinements ---- */

namespace {

// The record belongs to forinfo from here on, until PopForInfo or ClearForInfo deletes it.
void PushForInfo(gl_list_t forinfo, Symbol index, const Expr *set) {
  gl_append(forinfo, new ForInfo{index, set});
}

const ForInfo *FindForInfo(gl_list_t forinfo, Symbol index) {
  unsigned long n = gl_length(forinfo);
  for (unsigned long i = 1; i <= n; i++) {
    const ForInfo *f = static_cast<const ForInfo *>(gl_fetch(forinfo, i));
    // Symbols are compared by address, which holds as long as both come from the same symbol
    // table.
    if (f->index == index) return f;
  }
  return nullptr;
}

void PopForInfo(gl_list_t forinfo, Symbol index) {
  unsigned long n = gl_length(forinfo);
  for (unsigned long i = 1; i <= n; i++) {
    ForInfo *f = static_cast<ForInfo *>(gl_fetch(forinfo, i));
    if (f->index == index) {
      // The 0 leaves the record alone, since it was made with new and is released by the delete on
      // the next line.
      gl_delete(forinfo, i, 0);
      delete f;
      return;
    }
  }
  Tlm_FPrintf(g_error_stream, "Nonexistent forinfo %s removed\n", index);
}

/* The FOR statements of list that enclose target (through FORs whose
 * bodies declare with IS_A), innermost first; true when target was found. */
bool EnclosingForStatements(StatementList *list, const Statement *target,
                            std::vector<const Statement *> &out) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    // A target that stands directly in the first list gives true with out empty. RefinesWholeArray
    // sees just the empty vector, and takes it as no enclosing loop found.
    if (s == target) return true;
    if (StatementType(s) == FOR && (ForContains(s) & CONTAINS_IS_A) != 0) {
      if (EnclosingForStatements(ForStatStmts(s), target, out)) {
        // Added after the recursive call has returned: with FOR i around FOR j around the target,
        // j is pushed first and i second.
        out.push_back(s);
        return true;
      }
    }
  }
  return false;
}

/* A loop's set as a Set list for comparison; *temporary says whether it
 * was made here (the caller destroys it then). */
const Set *LoopSet(const Expr *expr, bool *temporary) {
  // An expression that is one set term, such as [1..3], already holds a Set, which is lent out and
  // stays the statement's. Something else, such as a set name s, is wrapped in a one-element Set,
  // so that it can be compared with the subscript of a[s].
  if (TermCount(expr) == 1 && ExprType(expr) == e_set) {
    *temporary = false;
    return ExprSValue(expr);
  }
  *temporary = true;
  // The copy is needed because DestroySetList on the wrapper would otherwise take the statement's
  // own expression with it.
  return CreateSingleSet(CopyExprList(expr));
}

bool SetsEqualAsLoops(const Expr *a, const Set *b) {
  bool temp = false;
  const Set *sa = LoopSet(a, &temp);
  bool equal = OrderSets(sa, b) == 0;
  // A borrowed set is part of a statement and must stay; just the wrapper made by LoopSet is
  // destroyed.
  if (temp) DestroySetList(const_cast<Set *>(sa));
  return equal;
}

bool SetsEqualLoops(const Expr *a, const Expr *b) {
  bool temp = false;
  const Set *sb = LoopSet(b, &temp);
  bool equal = SetsEqualAsLoops(a, sb);
  if (temp) DestroySetList(const_cast<Set *>(sb));
  return equal;
}

/* The FOR index a subscript stands for: a single non-range element that is
 * a lone variable; NULL otherwise. */
Symbol LoneIndex(const Set *subscript) {
  // Refuses [i,j], which has a second element, and ranges such as [1..i]. The term count below
  // then refuses i+1, so that [i] is left and gives i.
  if (subscript == nullptr || NextSet(subscript) != nullptr || SetType(subscript) != 0) {
    return nullptr;
  }
  const Expr *e = GetSingleExpr(subscript);
  if (TermCount(e) != 1 || ExprType(e) != e_var) return nullptr;
  return SimpleNameIdPtr(ExprName(e));
}

// Decides whether a refinement such as a[i] reaches each element that a's declaration makes, by
// comparing the sets its loops run over with the declared ones. With a[1..3] declared, a[i] under
// FOR i IN [1..3] gives 1 and under [1..2] gives 0. When this cannot be shown the answer is 0, and
// CheckRefinements then leaves the entry's type as it was.
int RefinesWholeArray(const ChildEntry *entry, const Name *name, gl_list_t forinfo,
                      StatementList *body) {
  const Statement *decl = entry->statement;
  if (decl == nullptr || StatementType(decl) == ALIASES) return 0;
  const Name *declared = nullptr;
  /* An ALIASES_IS_A declares the names of its new array, not the list it
   * aliases. */
  const VariableList *names = StatementType(decl) == ALIASES_IS_A
                                  ? ArrayStatNewNameList(decl)
                                  : GetStatVarList(decl);
  for (const VariableList *vl = names; vl != nullptr; vl = NextVariableNode(vl)) {
    const Name *d = NamePointer(vl);
    // One declaration can list several names, so the one with the same head symbol is picked; its
    // subscripts are what the refinement is measured against.
    if (NameId(d) != 0 && NameIdPtr(d) == NameIdPtr(name)) {
      declared = d;
      break;
    }
  }
  // Equal lengths mean equally many subscripts when neither name has a dot, and let the loops
  // below walk both names in step. A name a[i] against a declared a[s][t] stops here.
  if (declared == nullptr || NameLength(declared) != NameLength(name)) return 0;
  // For an array declared inside loops, the declared subscript is itself an index, and its set has
  // to be fetched from the enclosing FOR.
  if (StatInFOR(decl) != 0) {
    std::vector<const Statement *> loops;
    EnclosingForStatements(body, decl, loops);
    if (loops.empty()) return 0;
    for (const Name *r = NextName(name), *d = NextName(declared);
         r != nullptr && d != nullptr; r = NextName(r), d = NextName(d)) {
      Symbol ri = LoneIndex(NameSetPtr(r));
      Symbol di = LoneIndex(NameSetPtr(d));
      // Both subscripts must be bare indices. Something like a[i+1] gives no loop set to compare,
      // so coverage is not claimed.
      if (ri == nullptr || di == nullptr) return 0;
      // The two indices are sought in different places: the refinement's in forinfo, which holds
      // the loops now open, and the declaration's among the loops collected around it. Their names
      // need not agree: a[k] declared in FOR k IN s is covered by a[i] in FOR i IN s.
      const ForInfo *rf = FindForInfo(forinfo, ri);
      const Statement *df = nullptr;
      for (const Statement *l : loops) {
        if (ForStatIndex(l) == di) {
          df = l;
          break;
        }
      }
      if (rf == nullptr || df == nullptr) return 0;
      if (!SetsEqualLoops(rf->set, ForStatExpr(df))) return 0;
    }
    return 1;
  }
  for (const Name *r = NextName(name), *d = NextName(declared);
       r != nullptr && d != nullptr; r = NextName(r), d = NextName(d)) {
    Symbol ri = LoneIndex(NameSetPtr(r));
    const ForInfo *rf = ri != nullptr ? FindForInfo(forinfo, ri) : nullptr;
    if (rf != nullptr) {
      // The subscript is an open loop's index, so that loop's set takes its place. One that is not
      // an index must equal the declared subscript as it is: a[1] against a declared a[1..3] gives
      // 0.
      if (!SetsEqualAsLoops(rf->set, NameSetPtr(d))) return 0;
    } else if (OrderSets(NameSetPtr(r), NameSetPtr(d)) != 0) {
      return 0;
    }
  }
  return 1;
}

}  // namespace

void ClearForInfo(gl_list_t forinfo) {
  unsigned long n = gl_length(forinfo);
  for (unsigned long i = 1; i <= n; i++)
    delete static_cast<ForInfo *>(gl_fetch(forinfo, i));
  // The records are already deleted, so the list must be emptied before it is used again, or its
  // pointers would lead to freed memory.
  gl_reset(forinfo);
}

// The pass narrows snapshot entries as it goes, so order counts: after x IS_REFINED_TO B, a later
// refinement of x is measured against B and not against the type it was declared with. While list
// changes with each recursion into a FOR, body stays the same, because the declaration of a
// refined array may stand outside the current loop.
int CheckRefinements(StatementList *list, gl_list_t snapshot, gl_list_t forinfo,
                     StatementList *body) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    if (StatementType(s) == FOR) {
      PushForInfo(forinfo, ForStatIndex(s), ForStatExpr(s));
      int c = CheckRefinements(ForStatStmts(s), snapshot, forinfo, body);
      // Done before c is looked at, so that forinfo is back to its former state on the error path
      // too.
      PopForInfo(forinfo, ForStatIndex(s));
      if (c != 0) {
        if (gl_length(forinfo) == 0) ClearForInfo(forinfo);
        return c;
      }
      continue;
    }
    // Refinements marked as inside a SELECT are neither checked nor allowed to narrow the entry.
    if (StatementType(s) != IS_REFINED_TO || (GetStatContext(s) & STAT_IN_SELECT) != 0)
      continue;
    const TypeDescription *target = FindType(GetStatType(s));
    for (const VariableList *vl = GetStatVarList(s); vl != nullptr;
         vl = NextVariableNode(vl)) {
      const Name *nm = NamePointer(vl);
      // The snapshot has entries for heads of names, not for their parts, so there is no entry of
      // its own that a.b could narrow.
      if (NameHasDot(nm) != 0) continue;
      NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
      int depth = 0;
      int origin = 0;
      const TypeDescription *t = FindNameType(nm, snapshot, &status, &depth, &origin);
      // MoreRefined gives the narrower of the two types, and NULL is taken to mean that they do
      // not lie on one line of refinement. A name without a type ends in the same error branch,
      // with "UNDEFINED" printed for its type.
      const TypeDescription *narrow = t != nullptr ? MoreRefined(t, target) : nullptr;
      if (t == nullptr || narrow == nullptr || depth > 0) {
        if (t != nullptr && depth > 0) {
          TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                         "Refinement can only be done on array elements.\n");
        }
        if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                           "Incompatible type (%s) of LHS name: ",
                           t != nullptr ? GetName(t) : "UNDEFINED")) {
          WriteName(g_error_stream, nm);
          Tlm_FPrintf(g_error_stream, "\n");
        }
        TypeLintError(g_error_stream, s, DEF_REFINE_INCOMPATIBLE);
        return DEF_REFINE_INCOMPATIBLE;
      }
      if (t == target) continue;
      ChildEntry *e = SnapshotEntry(snapshot, nm);
      if (e == nullptr) continue;
      // One entry stands for the whole array, so its type may be narrowed just for a plain name or
      // when the refinement covers the array completely. Refining a[1] alone leaves the entry as
      // it is, since the other elements keep the wider type.
      if (SimpleNameIdPtr(nm) != nullptr ||
          RefinesWholeArray(e, nm, forinfo, body) == 1) {
        e->type = const_cast<TypeDescription *>(narrow);
      }
    }
  }
  return 0;
}

/* ---- Pass 9: arguments of parameterised types ---- */

namespace {

// A dotted name passes a part and not the child itself, so the head is not marked.
void MarkPassedChild(const Name *name, gl_list_t snapshot) {
  if (name == nullptr || NameId(name) == 0 || NameHasDot(name) != 0) return;
  ChildEntry *e = SnapshotEntry(snapshot, name);
  if (e != nullptr) e->flags |= child_passed;
}

// Goes through the whole expression and counts errors in place of stopping at the first, so one
// run reports each bad name. The caller tests just for nonzero and answers with its own code.
int CheckValueArgumentNames(const Expr *expr, gl_list_t snapshot, ForTable *table) {
  NeededNames names(expr);
  int errors = 0;
  for (unsigned long k = 1; k <= names.Length(); k++) {
    const Name *nm = names.At(k);
    if (IsForIndexName(table, nm) != 0) continue;
    NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
    int depth = 0;
    int origin = 0;
    const TypeDescription *t = FindNameType(nm, snapshot, &status, &depth, &origin);
    if (t == nullptr) {
      TypeLintName(g_error_stream, nm, "Undefined argument name ", DEF_LEVEL_ERROR);
      errors++;
    } else if ((status == NAME_TYPE_SCALAR || status == NAME_TYPE_ARRAY) &&
               HasKind(t, TK_CONSTANT | TK_SET)) {
      /* a constant or set value */
    } else {
      TypeLintName(g_error_stream, nm,
                   "Incorrect non-constant/non-set type: ", DEF_LEVEL_ERROR);
      errors++;
    }
    // Reached after an error as well: the child was used as an argument, whether or not its type
    // was right.
    MarkPassedChild(nm, snapshot);
  }
  return errors != 0 ? DEF_ILLEGAL : 0;
}

/* Prints a refused instance argument: the error label, the head formatted
 * with k, the argument and a newline. */
void ArgumentRefused(const char *head, int k, const Set *arg) {
  // A result of 0 means that the message was held back, so the rest of its text must be left out
  // too.
  if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR, head, k) == 0) return;
  WriteSetNode(g_error_stream, arg);
  Tlm_FPrintf(g_error_stream, "\n");
}

// Pairs arguments with parameters by position: an IS_A parameter takes one argument, a WILLBE
// takes one for each name it lists. With parameters "a, b WILL_BE T" and then "n IS_A C", the
// arguments (x, y, 3) give x and y to the first statement and 3 to the second. arg and k move
// together, k serving the messages alone, and the walk ends when either side runs out.
int CheckArguments(const Set *args, const TypeDescription *type, gl_list_t snapshot,
                   ForTable *table) {
  StatementList *params = type != nullptr ? GetModelParameterList(type) : nullptr;
  int np = StatementListLength(params);
  int k = 1;
  const Set *arg = args;
  for (int i = 1; i <= np && arg != nullptr; i++) {
    Statement *p = StatAt(params, i);
    switch (StatementType(p)) {
      case IS_A:
        // A bare 1..3 is a range element of the argument list itself; as a value it has to be
        // written [1..3], which makes it a single expression.
        if (SetType(arg) != 0) {
          if (TypeLintPrintf(g_error_stream, DEF_LEVEL_ERROR,
                             "Incorrect range value passed for\n  Argument %d: ", k)) {
            WriteExpr(g_error_stream, GetLowerExpr(arg));
            Tlm_FPrintf(g_error_stream, "..");
            WriteExpr(g_error_stream, GetUpperExpr(arg));
            Tlm_FPrintf(g_error_stream, "\n");
            Tlm_FPrintf(g_error_stream, "  Set values should be enclosed in []s.\n");
          }
          return DEF_ARGS_INCORRECT;
        }
        if (CheckValueArgumentNames(GetSingleExpr(arg), snapshot, table) != 0) {
          if (TypeLintPrintf(
                  g_error_stream, DEF_LEVEL_ERROR,
                  "Incorrect value expression passed for\n  Argument %d: ", k)) {
            WriteExpr(g_error_stream, GetSingleExpr(arg));
            Tlm_FPrintf(g_error_stream, "\n");
          }
          return DEF_ARGS_INCORRECT;
        }
        k++;
        arg = NextSet(arg);
        break;
      case WILLBE:
        for (const VariableList *f = GetStatVarList(p); f != nullptr && arg != nullptr;
             f = NextVariableNode(f)) {
          if (SetType(arg) != 0) {
            ArgumentRefused(
                "Range found where instance argument expected\n  Argument %d: ", k, arg);
            return DEF_ARGS_INCORRECT;
          }
          const Expr *e = GetSingleExpr(arg);
          /* An instance argument is a single name: a+b is not taken as a. */
          if (e == nullptr || ExprType(e) != e_var || TermCount(e) != 1) {
            ArgumentRefused(
                "Incorrect expression where instance expected\n  Argument %d: ", k, arg);
            return DEF_ARGS_INCORRECT;
          }
          const Name *an = ExprName(e);
          // Must come ahead of FindNameType, since an index is no child and would be reported as
          // an undefined name. Value arguments, in contrast, may use an index.
          if (IsForIndexName(table, an) != 0) {
            ArgumentRefused(
                " Loop index used where instance expected\n  Argument %d: ", k, arg);
            return DEF_ARGS_INCORRECT;
          }
          NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
          int depth = 0;
          int origin = 0;
          const TypeDescription *t = FindNameType(an, snapshot, &status, &depth, &origin);
          if (t == nullptr || (status != NAME_TYPE_SCALAR && status != NAME_TYPE_ARRAY)) {
            ArgumentRefused("Undefined name where instance expected\n  Argument %d: ", k,
                            arg);
            return DEF_ARGS_INCORRECT;
          }
          const TypeDescription *expected = FindType(GetStatType(p));
          if (t != expected && MoreRefined(t, expected) == nullptr) {
            if (TypeLintPrintf(
                    g_error_stream, DEF_LEVEL_ERROR,
                    "Type incompatible %s instance passed where %s expected\n",
                    GetName(t),
                    expected != nullptr ? GetName(expected) : GetStatType(p))) {
              Tlm_FPrintf(g_error_stream, "  Argument %d: ", k);
              WriteSetNode(g_error_stream, arg);
              Tlm_FPrintf(g_error_stream, "\n");
            }
            return DEF_ARGS_INCORRECT;
          }
          int m = NameLength(NamePointer(f));
          // The parameter's name has one node for the identifier and one for each subscript: b[s]
          // has length 2 and expects an array of depth 1, so 2 == 1 + 1 fits. A single instance
          // fits just a parameter without subscripts.
          bool fits = status == NAME_TYPE_SCALAR ? m == 1 : m == depth + 1;
          if (!fits) {
            if (TypeLintPrintf(
                    g_error_stream, DEF_LEVEL_ERROR,
                    "Instance of incorrect arrayness passed\n  Argument %d: ", k)) {
              WriteSetNode(g_error_stream, arg);
              Tlm_FPrintf(g_error_stream, "\n  ");
              Tlm_FPrintf(g_error_stream, "Expected name of a %d dimensional object\n",
                          m - 1);
            }
            return DEF_ARGS_INCORRECT;
          }
          MarkPassedChild(an, snapshot);
          k++;
          arg = NextSet(arg);
        }
        break;
      // A FOR among the parameters takes no argument, so arg and k stay where they are.
      case FOR:
        break;
      default:
        Tlm_Panic(2, "CheckArguments",
                  "NOTREACHED. filtered types in typedefillegal fcns");
    }
  }
  return 0;
}

}  // namespace

int CheckArgumentLists(StatementList *list, gl_list_t snapshot, ForTable *table) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    switch (StatementType(s)) {
      case IS_A:
      case IS_REFINED_TO:
        if (GetStatTypeArgs(s) != nullptr) {
          int c = CheckArguments(GetStatTypeArgs(s), FindType(GetStatType(s)), snapshot,
                                 table);
          if (c != 0) return TypeLintError(g_error_stream, s, c);
        }
        break;
      case FOR: {
        // With the index in the table, value arguments inside the loop may use it, and an instance
        // argument that is a loop index can be told apart and refused.
        IndexInScope scope(table, ForStatIndex(s));
        int c = CheckArgumentLists(ForStatStmts(s), snapshot, table);
        if (c != 0) return c;
        break;
      }
      case CONDITIONAL: {
        int c = CheckArgumentLists(CondStatList(s), snapshot, table);
        if (c != 0) return c;
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

/* ---- Pass 10: assignments ---- */

namespace {

int CheckAssignment(Symbol name, Statement *s, gl_list_t snapshot, ForTable *table) {
  NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
  int depth = 0;
  int origin = 0;
  const TypeDescription *t =
      FindNameType(AssignStatVar(s), snapshot, &status, &depth, &origin);
  if (t == nullptr) {
    // Without a type for the left side there is nothing to hold the right side against, so it is
    // not looked at. The result is 0 in both cases; a name reaching into an atom's parts does not
    // even give a warning.
    if (status != NAME_TYPE_SUBATOMIC) {
      InDefinition(name, DEF_MISC_WARNING);
      TypeLintError(g_error_stream, s, DEF_ASGN_UNVERIFIABLE_LHS);
    }
    return 0;
  }
  // TK_SET is tested apart because a set gets its value through a constant assignment, checked by
  // CheckConstantAssignment.
  if (status != NAME_TYPE_SCALAR || !HasKind(t, TK_ATOM) || HasKind(t, TK_SET)) {
    return TypeLintError(g_error_stream, s, DEF_ASGN_UNVERIFIABLE_LHS);
  }
  NeededNames names(AssignStatRHS(s));
  for (unsigned long k = 1; k <= names.Length(); k++) {
    const Name *nm = names.At(k);
    if (IsForIndexName(table, nm) != 0) continue;
    // Reuses the variables filled for the left side, whose values are no longer needed by now.
    const TypeDescription *r = FindNameType(nm, snapshot, &status, &depth, &origin);
    if (r != nullptr) {
      if (status != NAME_TYPE_SCALAR || !HasKind(r, TK_ATOM | TK_CONSTANT)) {
        TypeLintName(g_error_stream, nm, "Improper non-scalar in RHS: ", DEF_LEVEL_ERROR);
        return TypeLintError(g_error_stream, s, DEF_ASGN_INCORRECT_RHS);
      }
    } else if (status != NAME_TYPE_SUBATOMIC) {
      TypeLintName(g_error_stream, nm, "Unverifiable name in RHS: ", DEF_LEVEL_WARNING);
      InDefinition(name, DEF_MISC_WARNING);
      TypeLintError(g_error_stream, s, DEF_NAME_MISSING);
    }
  }
  return 0;
}

int CheckConstantAssignment(Symbol name, Statement *s, gl_list_t snapshot,
                            ForTable *table) {
  NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
  int depth = 0;
  int origin = 0;
  const TypeDescription *t =
      FindNameType(AssignStatVar(s), snapshot, &status, &depth, &origin);
  // Unlike in CheckAssignment, an unresolved left side does not end the work: the names on the
  // right are checked all the same.
  if (t == nullptr) {
    InDefinition(name, DEF_MISC_WARNING);
    TypeLintError(g_error_stream, s, DEF_CASGN_UNVERIFIABLE_LHS);
  } else {
    if (status != NAME_TYPE_SCALAR || !HasKind(t, TK_CONSTANT | TK_SET)) {
      return TypeLintError(g_error_stream, s, DEF_CASGN_UNVERIFIABLE_LHS);
    }
    // A parameter gets its value from whoever passes it, so the body may not assign it. This has
    // to be tested before the loop below, where origin is overwritten for each name on the right.
    if (Received(origin)) {
      TypeLintNameHead(g_error_stream, AssignStatVar(s),
                       "Parameter modified: ", DEF_LEVEL_ERROR);
      return TypeLintError(g_error_stream, s, DEF_PARAM_MODIFIED);
    }
  }
  NeededNames names(AssignStatRHS(s));
  for (unsigned long k = 1; k <= names.Length(); k++) {
    const Name *nm = names.At(k);
    if (IsForIndexName(table, nm) != 0) continue;
    const TypeDescription *r = FindNameType(nm, snapshot, &status, &depth, &origin);
    if (r != nullptr) {
      // Stricter than for an ordinary assignment: an atom that is no set is refused, so that a
      // constant never depends on a value that may change later.
      if (status != NAME_TYPE_SCALAR || !HasKind(r, TK_SET | TK_CONSTANT)) {
        TypeLintName(g_error_stream, nm,
                     "Improper non-constant in RHS: ", DEF_LEVEL_ERROR);
        return TypeLintError(g_error_stream, s, DEF_CASGN_UNVERIFIABLE_RHS);
      }
    } else {
      TypeLintName(g_error_stream, nm,
                   "Unverifiable name in :== RHS: ", DEF_LEVEL_WARNING);
      InDefinition(name, DEF_MISC_WARNING);
      TypeLintError(g_error_stream, s, DEF_NAME_MISSING);
    }
  }
  return 0;
}

}  // namespace

int CheckAssignments(Symbol name, StatementList *list, gl_list_t snapshot,
                     ForTable *table) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    // Starts at 0 for each statement, so kinds without a check fall through to the test after the
    // switch and the loop goes on.
    int c = 0;
    switch (StatementType(s)) {
      case ASSIGNMENT:
        c = CheckAssignment(name, s, snapshot, table);
        break;
      case CONSTANT_ASSIGNMENT:
        c = CheckConstantAssignment(name, s, snapshot, table);
        break;
      case FOR: {
        // The braces of the case end the scope before c is tested, so the index has left the table
        // by the time an error is returned.
        IndexInScope scope(table, ForStatIndex(s));
        c = CheckAssignments(name, ForStatStmts(s), snapshot, table);
        break;
      }
      case CONDITIONAL:
        c = CheckAssignments(name, CondStatList(s), snapshot, table);
        break;
      default:
        break;
    }
    if (c != 0) return c;
  }
  return 0;
}

/* ---- Pass 11: relations ---- */

namespace {

// Constants count whatever their base type, but among the plain atoms just real and boolean do: an
// integer atom is refused in a relation, while an integer constant is accepted.
bool Algebraic(const TypeDescription *t) {
  return BaseTypeIsConstant(t) != 0 || HasKind(t, TK_SET) ||
         GetBaseType(t) == real_type || GetBaseType(t) == boolean_type;
}

int CheckRelationNames(Symbol name, const Expr *expr, gl_list_t snapshot,
                       ForTable *table) {
  // A statement without an expression cannot be verified, and is answered before NeededNames would
  // be given a null expression.
  if (expr == nullptr) return DEF_RELATION_UNVERIFIABLE;
  NeededNames names(expr);
  int result = 0;
  for (unsigned long k = 1; k <= names.Length(); k++) {
    const Name *nm = names.At(k);
    if (IsForIndexName(table, nm) != 0) continue;
    NameTypeStatus status = NAME_TYPE_IMPOSSIBLE;
    int depth = 0;
    int origin = 0;
    const TypeDescription *t = FindNameType(nm, snapshot, &status, &depth, &origin);
    if (t == nullptr) {
      InDefinition(name, DEF_MISC_WARNING);
      TypeLintName(g_error_stream, nm, "Undefined variable name ", DEF_LEVEL_WARNING);
      // Kept in result and not returned at once, so that the remaining names get their messages
      // too.
      result = DEF_RELATION_UNVERIFIABLE;
    } else if (status != NAME_TYPE_SCALAR || !Algebraic(t)) {
      TypeLintName(g_error_stream, nm, "Incorrect non-algebraic type:", DEF_LEVEL_ERROR);
      result = DEF_RELATION_UNVERIFIABLE;
    }
  }
  return result;
}

}  // namespace

int CheckRelations(Symbol name, StatementList *list, gl_list_t snapshot,
                   ForTable *table) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = StatAt(list, i);
    switch (StatementType(s)) {
      case RELATION:
      case LOGIC_RELATION: {
        const Expr *e =
            StatementType(s) == RELATION ? RelationStatExpr(s) : LogicalRelStatExpr(s);
        // A bad relation is reported, but its code is not returned: the pass goes on, and one run
        // shows the trouble in the other relations as well.
        if (CheckRelationNames(name, e, snapshot, table) != 0) {
          TypeLintError(g_error_stream, s, DEF_RELATION_UNVERIFIABLE);
        }
        break;
      }
      case FOR: {
        // Relations inside the loop may use the index as a subscript or value; without this entry
        // it would be reported as an undefined variable.
        IndexInScope scope(table, ForStatIndex(s));
        int c = CheckRelations(name, ForStatStmts(s), snapshot, table);
        if (c != 0) return c;
        break;
      }
      case CONDITIONAL: {
        int c = CheckRelations(name, CondStatList(s), snapshot, table);
        if (c != 0) return TypeLintError(g_error_stream, s, c);
        break;
      }
      default:
        break;
    }
  }
  return 0;
}
