/* Phase 3 of instantiation: marking the logical-relation statements, the
 * sweeps that retry them, logical relations, FOR and CONDITIONAL. */
#include "compiler/instantiate_pass3.h"

#include <cstdint>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/evalue.h"
#include "compiler/fortable.h"
#include "compiler/instance_create.h"
#include "compiler/instance_name.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instantiate_array.h"
#include "compiler/instantiate_for.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/library.h"
#include "compiler/logrel_data.h"
#include "compiler/logrel_query.h"
#include "compiler/logrel_types.h"
#include "compiler/name.h"
#include "compiler/setinst.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

namespace {

// This bounds the fruitless sweeps, and it is also the value of g_fruitless_sweeps at which
// WriteUnexecutedLogRelMessage starts to write. Pass3SweepPendingList starts that counter at 1, so
// the two uses meet in the fourth fruitless sweep.
const int kMaxFruitless = 4;
const unsigned int kLogRelConditional = 0x10;

/* A statement message only in the last fruitless sweep. */
void WriteUnexecutedLogRelMessage(const struct Statement *s, const char *text) {
  if (g_fruitless_sweeps >= kMaxFruitless)
    WriteStatementError(g_error_stream, s, text, STATIO_BRIEF, STATIO_PLAIN);
}

// Declared ahead because a FOR body can hold another FOR: the loop runs the body, and the body
// statement runs the loop again.
int Pass3BodyStatement(struct Instance *model, struct Statement *s);
int Pass3ExecuteFORLoop(struct Instance *model, struct Statement *s);

// Statements are numbered from 1. A 0 leaves the whole FOR not done; when it is run again from its
// first index value, relations built earlier cost little, because ExecuteLOGREL returns 1 as soon
// as it finds them.
int Pass3ExecuteFORBody(struct Instance *model, struct StatementList *body) {
  int n = StatementListLength(body);
  for (int k = 1; k <= n; k++) {
    if (!Pass3BodyStatement(model, GetStatement(body, static_cast<unsigned long>(k))))
      return 0;
  }
  return 1;
}

int Pass3BodyStatement(struct Instance *model, struct Statement *s) {
  if (InstanceNodeBudgetSpent()) return 0;
  switch (StatementType(s)) {
    case FOR:
      // A FOR without logical relations counts as done, so it cannot hold back the FOR around it.
      return ForContainsLogRelations(s) ? Pass3ExecuteFORLoop(model, s) : 1;
    case LOGIC_RELATION:
      return ExecuteLOGREL(model, s);
    case FNAME:
      WriteStatementNote(s, "FNAME statements are only allowed inside a WHEN Statement");
      return 0;
    case SELECT:
      WriteStatementNote(s, "SELECT statements are not allowed inside a FOR Statement");
      return 0;
    case CONDITIONAL:
      WriteStatementNote(s, "COND not allowed inside a FOR. Try FOR inside COND");
      return 0;
    case ALIASES:
    case IS_A:
    case ALIASES_IS_A:
    case IS_REFINED_TO:
    case ARE_THE_SAME:
    case ARE_ALIKE:
    case RELATION:
    case ASSIGNMENT:
    case CONSTANT_ASSIGNMENT:
    case WHEN:
    case EXTERNAL:
    case CALL:
    case REF:
      return 1;
    default:
      /* a kind the parser never puts in a model's FOR: reported, skipped */
      WriteStatementNote(s,
                         "Inappropriate statement type in declarative section log rel\n");
      return 1;
  }
}

/* The FOR in the current table, stopping at the first index value whose
 * body is not done. */
int Pass3ExecuteFORLoop(struct Instance *model, struct Statement *s) {
  // The lambda runs once per index value and its 0 ends the loop. The argument before it is 0 here
  // and 1 in MarkConditionalLogRels, which has to stay quiet.
  return RunPhaseFor(model, s, "Phase 3 FOR has undefined values", 0,
                     [&] { return Pass3ExecuteFORBody(model, ForStatStmts(s)); });
}

/* The logical relations of a CONDITIONAL body, also those of its FORs
 * (iterated in the installed table, quietly: the first walk of the body
 * has said what is wrong with a set), get the conditional flag. */
void MarkConditionalLogRels(struct Instance *model, struct StatementList *body) {
  int n = StatementListLength(body);
  for (int k = 1; k <= n; k++) {
    struct Statement *s = GetStatement(body, static_cast<unsigned long>(k));
    if (StatementType(s) == FOR && ForContainsLogRelations(s)) {
      RunPhaseFor(model, s, "Phase 3 FOR has undefined values", 1, [&] {
        MarkConditionalLogRels(model, ForStatStmts(s));
        // The constant 1 keeps the loop going through the remaining index values, even when
        // nothing was found to mark for this one.
        return 1;
      });
      continue;
    }
    if (StatementType(s) != LOGIC_RELATION) continue;
    enum FindErrorCode err = FIND_FOUND;
    gl_list_t found = FindInstances(model, LogicalRelStatName(s), &err);
    // A relation that could not be found has nothing to flag; the statement itself is reported
    // elsewhere, so this walk goes on without a message.
    if (found == nullptr) continue;
    if (gl_length(found) == 1) {
      struct Instance *i = static_cast<struct Instance *>(gl_fetch(found, 1));
      if (InstanceKindOf(i) == LREL_INST) {
        // The flag goes on the instance even if its relation is not built. The relation carries a
        // mark of its own, which can be set only when there is one.
        logrelinst_set_flagbit(i, kLogRelConditional, 1);
        struct LogRelation *lr = GetInstanceLogRelOnly(i);
        if (lr != nullptr) SetLogRelIsCond(lr);
      }
    }
    gl_destroy(found);
  }
}

// Used twice, to choose the statements to mark and, in Pass3InstantiateModel, to tell FinishPhase
// which statements belong to this phase. The two uses have to agree, or leftovers would be judged
// by another rule than the marking.
int Pass3MarksStatement(const struct Statement *s) {
  switch (StatementType(s)) {
    case LOGIC_RELATION:
      return 1;
    case FOR:
      return ForContainsLogRelations(s);
    case CONDITIONAL:
      return CondContainsLogRelations(s);
    default:
      return 0;
  }
}

}  // namespace

void Pass3MarkStatements(struct Instance *i) {
  MarkPhaseStatements(i, 3, Pass3MarksStatement);
}

// Makes the instance for a name that has none yet, in one of three ways: a plain child, a further
// element of an existing array, or a new sparse array. Returns NULL if the name does not start
// with an identifier or the model's type has no such child.
struct Instance *MakeLogRelInstance(const struct Name *name, struct TypeDescription *type,
                                    struct Instance *model, struct Statement *s) {
  if (name == nullptr || !NameId(name)) return nullptr;
  unsigned long pos =
      ChildListPos(GetChildList(InstanceTypeDesc(model)), NameIdPtr(name));
  if (pos == 0) return nullptr;
  if (NextName(name) == nullptr) {
    struct Instance *lrel = CreateLogRelInstance(type);
    LinkToParentByPos(model, lrel, pos);
    return lrel;
  }
  // For a name like r[2], an r that exists from r[1] just gains an element. If r has no instance
  // yet, the sparse array is created with this element, which is why the type is needed there.
  if (InstanceChild(model, pos) != nullptr)
    return AddArrayElement(model, name, s, nullptr, nullptr, nullptr);
  return MakeSparseArray(model, name, s, type, 0, nullptr, nullptr, nullptr);
}

// Returning 1 does not mean that a relation was built: name problems also end with 1, after a
// message, so that they are not tried and reported in each sweep. Only a relation that could not
// be built gives 0.
int ExecuteLOGREL(struct Instance *model, struct Statement *s) {
  /* 1. the instance; its name problems are given up and said at once */
  enum FindErrorCode ferr = FIND_FOUND;
  gl_list_t found = FindInstances(model, LogicalRelStatName(s), &ferr);
  struct Instance *lrel = nullptr;
  if (found != nullptr) {
    unsigned long n = gl_length(found);
    if (n == 1) lrel = static_cast<struct Instance *>(gl_fetch(found, 1));
    // Destroying the list leaves the instances alone, so lrel stays usable below.
    gl_destroy(found);
    if (n > 1) {
      WriteStatementNote(s, "Expression name refers to more than one object");
      return 1;
    }
    if (lrel == nullptr) {
      WriteStatementNote(s, "Unable to execute expression");
      return 1;
    }
    if (InstanceKindOf(lrel) == DUMMY_INST) return 1;
  } else if (ferr != FIND_NOT_YET_MADE) {
    WriteStatementNote(s, "Unable to execute expression");
    return 1;
  } else {
    // The instance is made on the first attempt and stays even if building the relation fails. The
    // next sweep then finds it by name and goes straight on to the building.
    lrel = MakeLogRelInstance(LogicalRelStatName(s), FindLogRelType(), model, s);
    if (lrel == nullptr) {
      WriteStatementNote(s, "Unable to create expression structure");
      return 1;
    }
  }
  if (InstanceKindOf(lrel) != LREL_INST) {
    WriteStatementNote(s, "Unable to execute expression");
    return 1;
  }
  /* 2. a logical relation made already is done */
  if (GetInstanceLogRelOnly(lrel) != nullptr) return 1;
  /* 3. the logical relation built from the statement */
  enum LogRelErrorCode err = LogRelErrorCode::okay;
  enum FindErrorCode nerr = FIND_FOUND;
  struct LogRelation *lr =
      CreateLogRelation(model, lrel, LogicalRelStatExpr(s), &err, &nerr);
  // Stored before the test, so a failure leaves NULL in the instance. Step 2 reads that NULL as
  // not made yet and lets a later sweep try again.
  SetInstanceLogRel(lrel, lr);
  if (lr != nullptr) return 1;
  /* 4. retried; said in the last sweep */
  const char *text;
  // Each failure here is retried, whatever its code, since 0 is returned below in all cases. The
  // code selects only the text.
  switch (err) {
    case LogRelErrorCode::find_error:
      text = nerr == FIND_IMPOSSIBLE
                 ? "Logical Relation contains an impossible instance"
                 : "Unmade or Undefined instances in logical relation";
      break;
    case LogRelErrorCode::incorrect_structure:
      text = "Bad logical relation expression in ExecuteLOGREL\n";
      break;
    case LogRelErrorCode::incorrect_inst_type:
      text = "Incorrect instance types in logical relation";
      break;
    case LogRelErrorCode::incorrect_real_inst_type:
      text = "Incorrect real instance in logical relation";
      break;
    case LogRelErrorCode::incorrect_boolean_inst_type:
      text = "Incorrect boolean child of atom instance in logical relation";
      break;
    case LogRelErrorCode::incorrect_integer_inst_type:
      text = "Incorrect integer instance in logical relation";
      break;
    case LogRelErrorCode::incorrect_symbol_inst_type:
      text = "Incorrect symbol instance in logical relation";
      break;
    case LogRelErrorCode::boolean_value_undefined:
      text = "Unassigned constants in logical relation";
      break;
    default:
      text = "Unable to execute expression";
      break;
  }
  WriteUnexecutedLogRelMessage(s, text);
  return 0;
}

int Pass3ExecuteFOR(struct Instance *model, struct Statement *s) {
  // The outermost FOR gets its own table. Inner FORs go through Pass3ExecuteFORLoop instead and
  // share it, so their bodies can use the outer indexes.
  ForTableScope table;
  return Pass3ExecuteFORLoop(model, s);
}

int Pass3ExecuteCOND(struct Instance *model, struct Statement *s) {
  static const PhaseConditional kPhase3 = {
      LOGIC_RELATION,  RELATION,      ForContainsLogRelations,
      Pass3ExecuteFOR, ExecuteLOGREL, MarkConditionalLogRels};
  return ExecutePhaseConditional(model, s, kPhase3);
}

int Pass3ExecuteStatement(struct Instance *model, struct Statement *s) {
  if (InstanceNodeBudgetSpent()) return 0;
  switch (StatementType(s)) {
    case FOR:
      return Pass3ExecuteFOR(model, s);
    case LOGIC_RELATION:
      return ExecuteLOGREL(model, s);
    // A WHEN is the work of phase 4, so it must not remain as unfinished here.
    case WHEN:
      return 1;
    case FNAME:
      WriteStatementNote(s, "FNAME are allowed only inside a WHEN statement");
      return 0;
    case CONDITIONAL:
      return Pass3ExecuteCOND(model, s);
    default:
      return 0;
  }
}

void Pass3ExecuteMarkedStatements(struct BitList *bits, struct Instance *model,
                                  int *changed) {
  ExecutePhaseStatements(bits, model, changed, Pass3ExecuteStatement);
}

void Pass3SweepPendingList(void) {
  // The counter starts at 1 and grows after each fruitless sweep: the sweeps run with 1, 2, 3 and
  // 4, and the one with 4 writes the messages. A sweep that changes something leaves both counters
  // as they are, so the limit is on fruitless sweeps in total, not in a row.
  g_fruitless_sweeps = 0;
  g_fruitless_sweeps++;
  int fruitless = 0;
  while (fruitless < kMaxFruitless && NumberPending() > 0) {
    int changed = 0;
    // A finished model leaves the list and a kept one goes to the bottom and is counted. With A,
    // B, C pending and A finished, two remain; B and C raise visited to 2 and the sweep ends, each
    // model having been seen once.
    for (unsigned long visited = 0; visited < NumberPending();) {
      struct PendingEntry *top = TopOfPendingList();
      struct Instance *inst = PendingInstance(top);
      struct BitList *bits = InstanceBitList(inst);
      if (bits != nullptr && !BListEmpty(bits))
        Pass3ExecuteMarkedStatements(bits, inst, &changed);
      // Having no marked statement left is not enough: a model whose array children are not yet
      // expanded stays pending.
      if ((bits == nullptr || BListEmpty(bits)) && ArrayChildrenExpanded(inst)) {
        RemoveInstance(inst);
      } else {
        // Running the statements may have altered the list, so the entry is moved only if it is
        // still at the top.
        if (TopOfPendingList() == top) MovePendingToBottom(top);
        visited++;
      }
    }
    if (!changed) {
      fruitless++;
      g_fruitless_sweeps++;
    }
  }
}

struct Instance *Pass3InstantiateModel(struct Instance *root, unsigned long *slot) {
  if (root == nullptr) return nullptr;
  Pass3SweepPendingList();
  FinishPhase(Pass3MarksStatement,
              "There are unexecuted Phase 3 (logical relations) in the instance.\n",
              slot);
  return root;
}
