/* One evaluation of an external relation: the black-box sequence of init,
 * value, derivative and final init, and the glass-box residual and gradient
 * calls, with their work arrays. */
#include "compiler/extfunc_eval.h"

#include <climits>
#include <exception>
#include <vector>

#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/relation_query.h"
#include "utilities/print.h"

namespace {

// Runs the callbacks of one relation once and passes their verdict up as an int. CallExternalProc
// checks the instance, reads its relation record and form, and branches on the form. The black-box
// path takes its function and arguments from the call record and its input values from the
// argument lists; the glass-box path takes a residual and gradient pair by index and its values
// from the relation's variable list. Both work in zeroed local arrays that are gone on return.
bool IsReal(const struct Instance *i) {
  return i->t == REAL_INST || i->t == REAL_ATOM_INST || i->t == REAL_CONSTANT_INST;
}

void NotLoaded() { Tlm_FPrintf(g_error_stream, "External function not loaded\n"); }

}  // namespace

void FillBlackBoxInputs(gl_list_t arglist, double *inputs, unsigned long n_inputs,
                        unsigned long n_input_lists) {
  gl_list_t flat = ExtCallLinearArgs(arglist, 1, n_input_lists);
  if (flat == nullptr) return;
  // The count must match before anything is written, because inputs has room for n_inputs values
  // only. The flat list is a temporary of this function and is destroyed whether or not it
  // matched.
  if (gl_length(flat) == n_inputs) {
    for (unsigned long c = 1; c <= n_inputs; ++c) {
      auto *i = static_cast<struct Instance *>(gl_fetch(flat, c));
      // List positions start at 1 and array indexes at 0, so element 1 goes to inputs[0]. A
      // skipped element still uses up its place, which keeps later inputs aligned; from
      // CallBlackBoxProc its value is then the 0.0 set there.
      if (i != nullptr && IsReal(i)) inputs[c - 1] = RealAtomValue(i);
    }
  }
  gl_destroy(flat);
}

int CallBlackBoxProc(struct Instance *relinst, struct Relation *rel) {
  (void)relinst;
  /* 1. the call record and its function */
  struct ExtCall *call =
      rel != nullptr && rel->share != nullptr ? RelationBlackBoxCall(rel) : nullptr;
  // A missing record or call makes efunc NULL, then init NULL, and ends in the "not loaded"
  // message. Past that test both call and efunc are known to be there.
  struct ExtFunc *efunc = call != nullptr ? ExtCallExtFunc(call) : nullptr;
  // The callback queries return NULL for a record of another kind, so without this test a wrong
  // kind would be reported as a function that is not loaded.
  if (efunc != nullptr && ExtFuncKindOf(efunc) != EXTFUNC_BLACKBOX) {
    Tlm_FPrintf(g_error_stream, "External function %s is not a black box\n",
                ExtFuncName(efunc));
    return 1;
  }
  ExtBBoxInitFunc init = efunc != nullptr ? GetExtFuncInit(efunc) : nullptr;
  ExtBBoxFunc value = efunc != nullptr ? GetExtFuncValue(efunc) : nullptr;
  ExtBBoxFunc deriv = efunc != nullptr ? GetExtFuncDeriv(efunc) : nullptr;
  if (init == nullptr || value == nullptr) {
    NotLoaded();
    return 1;
  }
  gl_list_t args = ExtCallArgs(call);
  struct Instance *data = ExtCallDataInstance(call);
  /* 2. the context of the first call */
  struct ExtCallContext context;
  InitExtCallContext(&context);
  // The flags are now 0x1 | 0x4 = 0x5. The one context serves the whole sequence, so what init
  // stores in user_data is there for value, deriv and the last init.
  context.flags |= EXTCALL_FIRST_CALL | EXTCALL_CHECK_ARGS;
  context.flags &= ~EXTCALL_LAST_CALL;
  context.nodestamp = ExtCallNodeStamp(call);
  /* 3. the numbers of input and output values */
  const unsigned long in_lists = ExtFuncNumInputs(efunc);
  const unsigned long out_lists = ExtFuncNumOutputs(efunc);
  const unsigned long n_in = ExtCallCountArgs(args, 1, in_lists);
  // Output lists follow the input lists: with 2 input lists and 1 output list the range is 3..3.
  // With no output lists it is empty and the count is 0.
  const unsigned long n_out = ExtCallCountArgs(args, in_lists + 1, in_lists + out_lists);
  /* 4. zeroed arrays (an empty one is no failure) */
  std::vector<double> inputs;
  std::vector<double> outputs;
  std::vector<double> jacobian;
  unsigned long n_jac = 0;
  // The product is checked because a wrapped one would give a Jacobian far too small: with 64-bit
  // longs, 2^32 inputs and 2^32 outputs would wrap to 0 entries.
  bool room = !__builtin_mul_overflow(n_in, n_out, &n_jac);
  if (room) {
    try {
      inputs.assign(n_in, 0.0);
      outputs.assign(n_out, 0.0);
      jacobian.assign(n_jac, 0.0);
    } catch (const std::exception &) { /* out of memory, or beyond any vector */
      room = false;
    }
  }
  if (!room) {
    Tlm_FPrintf(g_error_stream,
                "External function %s: no room for the arrays of %lu inputs and %lu "
                "outputs\n",
                ExtFuncName(efunc), n_in, n_out);
    return 1;
  }
  /* 5. the inputs from the input lists */
  FillBlackBoxInputs(args, inputs.data(), n_in, in_lists);
  /* 6.-8. init, value, derivative; a failure ends the sequence */
  const long nin = static_cast<long>(n_in);
  const long nout = static_cast<long>(n_out);
  if (init(&context, data, args) != 0) return 1;
  if (value(&context, nin, nout, inputs.data(), outputs.data(), jacobian.data()) != 0) {
    return 1;
  }
  // The derivative gets the same arrays that value has just worked on, not freshly zeroed ones.
  // Without a derivative callback the sequence goes straight to the last init.
  if (deriv != nullptr &&
      deriv(&context, nin, nout, inputs.data(), outputs.data(), jacobian.data()) != 0) {
    return 1;
  }
  /* 9. the last call */
  context.flags &= ~EXTCALL_FIRST_CALL;
  // When the callbacks leave the flags alone they go from 0x5 to 0x6: the argument-check flag
  // stays set in the last init too.
  context.flags |= EXTCALL_LAST_CALL;
  /* 10. the arrays go with the frame */
  return init(&context, data, args) != 0 ? 1 : 0;
}

int CallGlassBoxProc(struct Instance *relinst, struct Relation *rel) {
  (void)relinst;
  /* 1. the variables */
  gl_list_t vars = rel != nullptr ? RelationVarList(rel) : nullptr;
  const unsigned long n = gl_length(vars);
  // This comes before the function is looked up, so a relation without variables gives 0 even when
  // its function is missing.
  if (n == 0) {
    Tlm_FPrintf(g_error_stream, "Incidence list is empty -- nothing to evaluate\n");
    return 0;
  }
  /* 2. the residual and gradient functions of the relation's index */
  struct ExtFunc *efunc = rel->share != nullptr ? RelationGlassBoxFunc(rel) : nullptr;
  // The -1 goes with a NULL efunc, which GetGlassBoxEntry reports before it looks at the index.
  const int index = rel->share != nullptr ? RelationGlassBoxIndex(rel) : -1;
  ExtGlassBoxFunc residual = nullptr;
  ExtGlassBoxFunc gradient = nullptr;
  switch (GetGlassBoxEntry(efunc, index, &residual, &gradient)) {
    case GLASSBOX_ENTRY_OK:
      break;
    case GLASSBOX_NOT_GLASSBOX:
      // One status covers both a missing function and one of another kind; the split here also
      // keeps ExtFuncName from being called on NULL.
      if (efunc == nullptr) {
        NotLoaded();
      } else {
        Tlm_FPrintf(g_error_stream, "External function %s is not a glass box\n",
                    ExtFuncName(efunc));
      }
      return 1;
    case GLASSBOX_BAD_INDEX:
      Tlm_FPrintf(g_error_stream,
                  "Index %d is outside the %lu functions of glass box %s\n", index,
                  ExtFuncTableLength(efunc), ExtFuncName(efunc));
      return 1;
    case GLASSBOX_NO_FUNCTION:
      Tlm_FPrintf(g_error_stream, "Glass box %s has no function at index %d\n",
                  ExtFuncName(efunc), index);
      return 1;
  }
  // The limit lets n fit the int handed to the callbacks and keeps the block length within int
  // range: with a 32-bit int, n = 1073741823 gives 2 * n + 1 = 2147483647 elements.
  if (n > static_cast<unsigned long>(INT_MAX / 2)) {
    Tlm_FPrintf(g_error_stream, "Glass box %s: %lu variables are too many\n",
                ExtFuncName(efunc), n);
    return 1;
  }
  /* 3. one zeroed block: the residual, the n values, the n gradient entries */
  std::vector<double> block(2 * n + 1, 0.0);
  // With n = 3 the block has 7 elements: the residual at 0, the values at 1 to 3 and the gradient
  // at 4 to 6.
  double *f = block.data();
  double *x = f + 1;
  double *g = x + n;
  RelationVarValues(vars, x);
  /* 4. residual, then gradient */
  int mode = 0;
  int m = 0;
  int nvars = static_cast<int>(n);
  const long r1 = residual(&mode, &m, &nvars, x, nullptr, f, g);
  // The gradient is called whatever the residual returned, unlike the black-box sequence, which
  // stops at the first failure.
  const long r2 = gradient(&mode, &m, &nvars, x, nullptr, f, g);
  const long sum = r1 + r2; /* two ints cannot overflow a long */
  // A sum outside int range is clamped, not cut off: 2147483647 + 5 comes back as 2147483647, so
  // its sign is kept.
  return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

int CallExternalProc(struct Instance *relinst) {
  if (relinst == nullptr) {
    Tlm_FPrintf(g_error_stream, "Instance does not exist for callprocs\n");
    return 1;
  }
  // The kind is tested before GetInstanceRelation, so only relation instances are asked for a
  // record.
  if (InstanceKindOf(relinst) != REL_INST) {
    Tlm_FPrintf(g_error_stream, "Instance is not a relation\n");
    return 1;
  }
  int form = 0;
  // The call also fills form, which alone picks the protocol below.
  struct Relation *rel = GetInstanceRelation(relinst, &form);
  if (rel == nullptr) {
    Tlm_FPrintf(g_error_stream, "Relation structure is NULL\n");
    return 1;
  }
  switch (form) {
    case e_glassbox:
      return CallGlassBoxProc(relinst, rel);
    case e_blackbox:
      return CallBlackBoxProc(relinst, rel);
    default:
      Tlm_FPrintf(g_error_stream, "Invalid relation type in CallExternalProc\n");
      return 1;
  }
}
