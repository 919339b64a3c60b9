/* Child descriptions of ATOM, relation and logical-relation types. */
#include "compiler/childdesc.h"

#include <cstdlib>
#include <cstring>

struct ChildDesc *CreateChildDescArray(unsigned long n) {
  // calloc may return null for a zero size, which would look like exhausted memory, so n of 0 asks
  // for one element.
  return static_cast<struct ChildDesc *>(calloc(n > 0 ? n : 1, sizeof(struct ChildDesc)));
}

struct ChildDesc *CreateEmptyChildDesc(void) {
  return CreateChildDescArray(1);
}

void DestroyChildDescArray(struct ChildDesc *array, unsigned long n) {
  if (array == nullptr) return;
  for (unsigned long i = 0; i < n; i++) {
    // The kind must be tested first because u is a union: in a real child the same bytes hold
    // rvalue, and DestroySet would get a meaningless pointer.
    if (array[i].kind == set_child && array[i].u.s != nullptr) {
      DestroySet(array[i].u.s);
      array[i].u.s = nullptr;
    }
  }
  free(array);
}

void ClearChildDesc(struct ChildDesc *d) { memset(d, 0, sizeof(*d)); }

void MakeRealChildDesc(struct ChildDesc *d, int assigned, double value,
                       const Dimensions *dims) {
  // Clearing has to come before the assignments; it wipes dims, is_int_set and union bytes left
  // from an earlier kind.
  ClearChildDesc(d);
  d->kind = real_child;
  d->assigned = assigned != 0;
  d->u.rvalue = value;
  // Only the pointer is kept and DestroyChildDescArray does not free it, so the dimensions must
  // outlive the description.
  d->dims = dims;
}

void MakeIntegerChildDesc(struct ChildDesc *d, int assigned, int value) {
  ClearChildDesc(d);
  d->kind = integer_child;
  d->assigned = assigned != 0;
  d->u.ivalue = value;
}

void MakeBooleanChildDesc(struct ChildDesc *d, int assigned, int value) {
  ClearChildDesc(d);
  d->kind = boolean_child;
  d->assigned = assigned != 0;
  d->u.bvalue = value;
}

void MakeSetChildDesc(struct ChildDesc *d, int assigned, int is_int_set,
                      struct SetInstValue *value) {
  ClearChildDesc(d);
  d->kind = set_child;
  d->assigned = assigned != 0;
  d->is_int_set = is_int_set != 0;
  // From here DestroyChildDescArray will destroy the set, so the same value must not be given to
  // two descriptions.
  d->u.s = value;
}

void MakeSymbolChildDesc(struct ChildDesc *d, int assigned, Symbol value) {
  ClearChildDesc(d);
  d->kind = symbol_child;
  d->assigned = assigned != 0;
  d->u.sym = value;
}
