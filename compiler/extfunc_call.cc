/* External calls: call records of black-box relations, the walks over their
 * argument lists, and the reset of the callback context. */
#include "compiler/extfunc_call.h"

#include <cstdlib>

#include "compiler/instance_extvars.h"
#include "compiler/instance_relation.h"
#include "utilities/print.h"

namespace {

/* Inner list n (from 1), or NULL when it is missing. */
gl_list_t Inner(gl_list_t arglist, unsigned long n) {
  // Positions count from 1, so 0 and numbers past the end are turned away before gl_fetch. An
  // entry stored as NULL also comes back as NULL, so callers test one result for both cases.
  if (n == 0 || n > gl_length(arglist)) return nullptr;
  return static_cast<gl_list_t>(gl_fetch(arglist, n));
}

/* Whether inner lists first..last are all there (an empty range is). */
bool RangePresent(gl_list_t arglist, unsigned long first, unsigned long last) {
  // With first 3 and last 2 the body never runs and the range counts as present; this is how an
  // empty range gives a count of 0 and an empty flat list instead of a failure.
  for (unsigned long n = first; n <= last; ++n) {
    if (Inner(arglist, n) == nullptr) return false;
  }
  return true;
}

}  // namespace

void InitExtCallContext(struct ExtCallContext *context) {
  if (context == nullptr) return;
  context->nodestamp = 0;
  context->status = 5;
  context->user_data = nullptr;
  context->flags = 0;
}

struct ExtCall *CreateExtCall(struct ExtFunc *efunc, gl_list_t arglist,
                              struct Instance *subject, struct Instance *data) {
  auto *call = static_cast<struct ExtCall *>(malloc(sizeof(struct ExtCall)));
  if (call == nullptr) {
    Tlm_Panic(2, "CreateExtCall", "Insufficient memory for an external call.\n");
  }
  call->efunc = efunc;
  call->arglist = arglist;
  call->data = nullptr;
  call->table = nullptr;
  if (data != nullptr) {
    int added = 0;
    // AddVarToTable comes first because it makes the current table when there is none; only then
    // can GetCurrentExtVarTable name the table that holds the slot. The hold taken here is let go
    // in DestroyExtCall.
    call->data = AddVarToTable(data, &added);
    call->table = GetCurrentExtVarTable();
    HoldExtVarTable(call->table);
  }
  call->subject = subject != nullptr ? ExtCallArgIndex(arglist, subject) : 0;
  call->nodestamp = -1;
  return call;
}

void DestroyExtCall(struct ExtCall *call) {
  if (call == nullptr) return;
  // ExtCallDestroyArgLists leaves arglist NULL, which DestroyExtArgList accepts, so the lists are
  // not freed twice when that call came first.
  DestroyExtArgList(call->arglist);
  DestroyExtVarTable(call->table);
  free(call);
}

struct ExtFunc *ExtCallExtFunc(const struct ExtCall *call) {
  return call->efunc;
}
gl_list_t ExtCallArgs(const struct ExtCall *call) { return call->arglist; }
unsigned long ExtCallSubjectIndex(const struct ExtCall *call) { return call->subject; }
int ExtCallNodeStamp(const struct ExtCall *call) { return call->nodestamp; }

void ExtCallSetNodeStamp(struct ExtCall *call, int stamp) {
  // -1 marks an unset stamp, so the first other value stored here stays.
  if (call->nodestamp == -1) call->nodestamp = stamp;
}

struct Instance *ExtCallDataInstance(const struct ExtCall *call) {
  return call->data != nullptr ? *call->data : nullptr;
}

struct Instance *ExtCallSubject(const struct ExtCall *call) {
  return GetSubjectInstance(call->arglist, call->subject);
}

struct Instance *GetSubjectInstance(gl_list_t arglist, unsigned long pos) {
  if (arglist == nullptr || pos == 0) return nullptr;
  unsigned long before = 0; /* instances in the lists before the current one */
  for (unsigned long n = 1; n <= gl_length(arglist); ++n) {
    gl_list_t inner = Inner(arglist, n);
    if (inner == nullptr) return nullptr;
    const unsigned long len = gl_length(inner);
    // For lists of 2 and 3 instances and pos 4, the first list fails 4 <= 0 + 2 and before becomes
    // 2; in the second, 4 <= 2 + 3 holds and element 4 - 2 = 2 is fetched. An empty inner list
    // adds nothing and is passed over.
    if (pos <= before + len)
      return static_cast<struct Instance *>(gl_fetch(inner, pos - before));
    before += len;
  }
  return nullptr;
}

unsigned long ExtCallArgIndex(gl_list_t arglist, struct Instance *inst) {
  if (arglist == nullptr || inst == nullptr) return 0;
  unsigned long before = 0;
  for (unsigned long n = 1; n <= gl_length(arglist); ++n) {
    gl_list_t inner = Inner(arglist, n);
    // The search stops at a missing list just as GetSubjectInstance does, so a position found here
    // leads back to the same instance there.
    if (inner == nullptr) return 0;
    const unsigned long len = gl_length(inner);
    for (unsigned long c = 1; c <= len; ++c) {
      if (gl_fetch(inner, c) == inst) return before + c;
    }
    before += len;
  }
  return 0;
}

unsigned long ExtCallCountArgs(gl_list_t arglist, unsigned long first,
                               unsigned long last) {
  if (arglist == nullptr || !RangePresent(arglist, first, last)) return 0;
  unsigned long count = 0;
  for (unsigned long n = first; n <= last; ++n) count += gl_length(Inner(arglist, n));
  return count;
}

gl_list_t ExtCallLinearArgs(gl_list_t arglist, unsigned long first, unsigned long last) {
  if (arglist == nullptr || !RangePresent(arglist, first, last)) return nullptr;
  // The extra 1 keeps the requested capacity above zero when the range is empty.
  gl_list_t flat = gl_create(ExtCallCountArgs(arglist, first, last) + 1);
  for (unsigned long n = first; n <= last; ++n) gl_append_list(flat, Inner(arglist, n));
  return flat;
}

gl_list_t ExtCallCopyArgLists(gl_list_t arglist) {
  // Presence is checked before anything is created, so a missing list cannot leave a half-built
  // copy behind. An outer list of length 0 passes and gives an empty copy.
  if (arglist == nullptr || !RangePresent(arglist, 1, gl_length(arglist))) return nullptr;
  const unsigned long n = gl_length(arglist);
  gl_list_t copy = gl_create(n + 1);
  for (unsigned long c = 1; c <= n; ++c) gl_append(copy, gl_copy(Inner(arglist, c)));
  return copy;
}

void DestroyExtArgList(gl_list_t arglist) {
  if (arglist == nullptr) return;
  for (unsigned long n = 1; n <= gl_length(arglist); ++n) {
    gl_list_t inner = Inner(arglist, n);
    if (inner != nullptr) gl_destroy(inner);
  }
  gl_destroy(arglist);
}

void ExtCallDestroyArgLists(struct ExtCall *call, struct Instance *relinst) {
  gl_list_t arglist = call->arglist;
  for (unsigned long n = 1; n <= gl_length(arglist); ++n) {
    gl_list_t inner = Inner(arglist, n);
    for (unsigned long c = gl_length(inner); c >= 1; --c) {
      auto *arg = static_cast<struct Instance *>(gl_fetch(inner, c));
      // This must come before the lists are destroyed, since the instances are reached through
      // them. An instance that stands at two positions gets one call for each.
      if (arg != nullptr) RemoveRelation(arg, relinst);
    }
  }
  DestroyExtArgList(arglist);
  call->arglist = nullptr;
}
