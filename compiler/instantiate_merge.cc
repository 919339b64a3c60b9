/* Phase 1 ARE_THE_SAME, ARE_ALIKE and IS_REFINED_TO over the instances the
 * statements name. */
#include "compiler/instantiate_merge.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/instance_destroy.h"
#include "compiler/instance_enum.h"
#include "compiler/instance_merge.h"
#include "compiler/instance_name.h"
#include "compiler/instance_query.h"
#include "compiler/instance_refine.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_params.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/library.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

namespace {

enum Lookup { LOOKUP_FOUND, LOOKUP_WAIT, LOOKUP_IMPOSSIBLE };

void MarkWrong(struct Statement *s) {
  MarkStatContext(s, STAT_WRONG);
  WriteStatementLastWarning(g_error_stream, s);
}

/* The instances the statement names, in order. An impossible name writes
 * the missing names and the impossible text; a name not there yet writes
 * them late and the held-back text. */
Lookup FindNamed(struct Instance *model, const struct Statement *s,
                 const char *impossible, const char *wait,
                 std::vector<struct Instance *> *out) {
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t found = FindStatementInstances(model, GetStatVarList(s), &err);
  if (found == nullptr) {
    if (err == FIND_IMPOSSIBLE) {
      WriteMissingInstances(model, GetStatVarList(s), 1);
      WriteStatementNote(s, impossible);
      return LOOKUP_IMPOSSIBLE;
    }
    WriteMissingInstances(model, GetStatVarList(s), 0);
    WriteUnexecutedMessage(g_error_stream, s, wait);
    return LOOKUP_WAIT;
  }
  for (unsigned long k = 1; k <= gl_length(found); k++)
    out->push_back(static_cast<struct Instance *>(gl_fetch(found, k)));
  gl_destroy(found);
  return LOOKUP_FOUND;
}

int HasFundamental(const std::vector<struct Instance *> &list) {
  for (struct Instance *i : list)
    if (InstKindIsFundamental(InstanceKindOf(i))) return 1;
  return 0;
}

/* The most refined of the types, NULL when two of them do not conform. */
const struct TypeDescription *CommonType(const std::vector<struct Instance *> &list) {
  const struct TypeDescription *most = nullptr;
  for (struct Instance *i : list) {
    const struct TypeDescription *t = InstanceTypeDesc(i);
    most = most == nullptr ? t : MoreRefined(most, t);
    if (most == nullptr) return nullptr;
  }
  return most;
}

/* Drops every instance in the clique of an earlier one (itself included).
 * The ring of each instance kept is walked once, its members marked. */
void RemoveCliqueDuplicates(std::vector<struct Instance *> *list) {
  std::vector<struct Instance *> kept;
  std::unordered_set<struct Instance *> marked;
  for (struct Instance *i : *list) {
    if (marked.count(i) != 0) continue;
    kept.push_back(i);
    struct Instance *c = i;
    do {
      marked.insert(c);
      c = NextCliqueMember(c);
    } while (c != nullptr && c != i);
  }
  *list = kept;
}

/* An instance IS_REFINED_TO cannot refine: its name after the label, the
 * reason at the statement, and the statement marked wrong; done. */
int RefuseRefinement(struct Instance *model, struct Statement *s, struct Instance *i,
                     const char *label, const char *reason) {
  Tlm_FPrintf(g_error_stream, "%s", label);
  WriteInstanceName(g_error_stream, i, model);
  Tlm_FPrintf(g_error_stream, "\n");
  WriteStatementNote(s, reason);
  MarkWrong(s);
  return 1;
}

/* Destroys an argument instance as the top of its own tree. */
struct ArgumentInstanceDeleter {
  void operator()(struct Instance *arginst) const { DestroyInstance(arginst, nullptr); }
};

int TakesParameters(const struct TypeDescription *type) {
  if (type == nullptr || GetBaseType(type) != model_type) return 0;
  return StatementListLength(GetModelParameterList(type)) != 0 ||
         StatementListLength(GetModelAbsorbedParameters(type)) != 0;
}

}  // namespace

int ExecuteAreTheSame(struct Instance *model, struct Statement *s) {
  if (StatWrong(s)) return 1;
  /* 1. the named instances */
  std::vector<struct Instance *> list;
  Lookup found = FindNamed(model, s, "ARE_THE_SAME contains impossible instance",
                           "Could not execute ARE_THE_SAME", &list);
  if (found != LOOKUP_FOUND) return found == LOOKUP_IMPOSSIBLE;
  /* 2. parts of atoms are merged with their atoms only */
  if (HasFundamental(list)) {
    WriteStatementNote(s, "ARE_THE_SAME statement affects a part of an atom");
    return 1;
  }
  /* 3. each instance once, merged one after the other */
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  if (list.size() < 2) return 1;
  if (CommonType(list) == nullptr) {
    WriteStatementNote(s, "ARE_THE_SAME statement contains unconformable instances");
    return 1;
  }
  /* none merged when one is a part of another: the tree stays acyclic (a
   * pair is left to MergeInstances, which refuses it the same way) */
  const char *const nested =
      "ARE_THE_SAME could not merge the instances: one is a part of the other";
  if (list.size() > 2 && InstancesNested(list.data(), list.size())) {
    WriteStatementNote(s, nested);
    MarkWrong(s);
    return 1;
  }
  struct Instance *survivor = list[0];
  unsigned long conflicts = 0;
  int refused = 0;
  for (size_t k = 1; k < list.size(); k++) {
    unsigned long below = 0;
    struct Instance *merged = MergeInstances(survivor, list[k], &below);
    conflicts += below;
    if (merged == nullptr) {
      refused = 1;
      break;
    }
    survivor = merged;
  }
  PostMergeRefineCliques(survivor);
  if (refused) {
    WriteStatementNote(s, list.size() == 2 && InstancesNested(list.data(), 2)
                              ? nested
                              : "ARE_THE_SAME could not merge the instances");
    MarkWrong(s);
  } else if (conflicts != 0) {
    WriteStatementNote(s,
                       "ARE_THE_SAME merged the instances with conflicts in their parts");
    MarkWrong(s);
  }
  return 1;
}

int ExecuteAreAlike(struct Instance *model, struct Statement *s) {
  if (StatWrong(s)) return 1;
  std::vector<struct Instance *> list;
  Lookup found = FindNamed(model, s, "ARE_ALIKE contains impossible instance",
                           "Could not execute ARE_ALIKE", &list);
  if (found != LOOKUP_FOUND) return found == LOOKUP_IMPOSSIBLE;
  if (HasFundamental(list)) {
    WriteStatementNote(s, "ARE_ALIKE statement affects a part of an atom");
    return 1;
  }
  for (struct Instance *i : list) {
    if (TakesParameters(InstanceTypeDesc(i))) {
      WriteStatementNote(s, "ARE_ALIKE statement affects parameterized type");
      return 1;
    }
  }
  const struct TypeDescription *common = CommonType(list);
  if (common == nullptr) {
    WriteStatementNote(s, "ARE_ALIKE statement contains unconformable instances");
    return 1;
  }
  RemoveCliqueDuplicates(&list);
  struct TypeDescription *target = const_cast<struct TypeDescription *>(common);
  for (struct Instance *&i : list) {
    if (InstanceTypeDesc(i) != target) i = RefineClique(i, target, nullptr);
  }
  for (size_t k = 1; k < list.size(); k++) MergeCliques(list[0], list[k]);
  return 1;
}

int ExecuteIsRefinedTo(struct Instance *model, struct Statement *s) {
  if (StatWrong(s)) return 1;
  /* 1. the target type */
  struct TypeDescription *type = FindType(GetStatType(s));
  if (type == nullptr) {
    std::string text =
        std::string("IS_REFINED_TO statement refers to undefined type ") + GetStatType(s);
    WriteStatementNote(s, text.c_str());
    return 1;
  }
  /* 2. the named instances */
  std::vector<struct Instance *> list;
  Lookup found =
      FindNamed(model, s, "IS_REFINED_TO statement contains an impossible instance name",
                "Could not execute IS_REFINED_TO", &list);
  if (found != LOOKUP_FOUND) return found == LOOKUP_IMPOSSIBLE;
  /* 3. parts of atoms keep their types */
  if (HasFundamental(list)) {
    WriteStatementNote(s, "IS_REFINED_TO statement affects a part of an atom");
    MarkWrong(s);
    return 1;
  }
  /* 4. each clique once */
  RemoveCliqueDuplicates(&list);
  /* 5. the arguments */
  struct Instance *arginst = nullptr;
  int pcode = MakeParameterInst(model, s, &arginst, 1);
  if (pcode == 0) {
    WriteUnexecutedMessage(g_error_stream, s,
                           "Possibly undefined arguments in IS_REFINED_TO statement.");
    return 0;
  }
  if (pcode != 1) {
    if (!StatWrong(s)) MarkWrong(s);
    return 1;
  }
  /* the argument instance goes on every exit */
  std::unique_ptr<struct Instance, ArgumentInstanceDeleter> args(arginst);
  /* 6. every instance conforms to the target; a parameterised target
   * needs instances of their own whose parameters agree */
  for (struct Instance *i : list) {
    if (MoreRefined(InstanceTypeDesc(i), type) == nullptr) {
      return RefuseRefinement(model, s, i, "Incompatible instance: ",
                              "Unconformable refinement in IS_REFINED_TO statement");
    }
    if (arginst == nullptr) continue;
    if (NextCliqueMember(i) != nullptr && NextCliqueMember(i) != i) {
      return RefuseRefinement(
          model, s, i, "ARE_ALIKE'd instance: ",
          "Refinement of clique to parameterized type family disallowed");
    }
    int acode = CheckRefinementArguments(model, i, arginst, s);
    if (acode == 0) return 0;
    if (acode != 1) {
      if (!StatWrong(s)) MarkWrong(s);
      return 1;
    }
  }
  /* 7. refine the less refined ones with their cliques */
  for (struct Instance *i : list) {
    if (MoreRefined(InstanceTypeDesc(i), type) == type && InstanceTypeDesc(i) != type)
      RefineClique(i, type, arginst);
  }
  return 1;
}
