/* Set values: records from one pool, element lists kept sorted (integers by
 * signed value, symbols by text), and the union, intersection, difference,
 * comparison and text form of sets. */
#include "compiler/setinst.h"

#include <cassert>
#include <cstdint>

#include "compiler/cmpfunc.h"
#include "utilities/pool.h"
#include "utilities/print.h"

namespace {

// Builds, combines and compares set records whose elements sit in pointer-sized list slots, and
// writes them as text. A list's sorted flag steers the work: inserts and membership tests use
// binary search while it is set and a scan otherwise, and the set algebra puts an unsorted operand
// in order through a scratch copy before merging. Records come from this one shared pool, so
// InitSetManager must run before a set is made. A set owns its list, and an operation that yields
// a new set builds a list of its own.
pool_store_t g_set_pool = nullptr;

/* Integers live in the list's pointer-sized slots; the conversions go
 * through intptr_t, which holds every long on this platform. */
static_assert(sizeof(intptr_t) >= sizeof(long), "set slots must hold a long");

void *IntSlot(long n) { return reinterpret_cast<void *>(static_cast<intptr_t>(n)); }
long SlotInt(const void *p) { return static_cast<long>(reinterpret_cast<intptr_t>(p)); }

// Two comparisons are used instead of x - y, which could overflow long and would not fit an int.
// For 7 and 3 the result is 1 - 0 = 1, for 3 and 7 it is -1, and for equal values 0.
int CmpIntElements(const void *a, const void *b) {
  long x = SlotInt(a), y = SlotInt(b);
  return (x > y) - (x < y);
}

int CmpStrElements(const void *a, const void *b) { return CmpSymbols(a, b); }

// Kinds other than string_set get the integer order, empty_set included, so callers deal with an
// empty_set before the order matters.
CmpFunc OrderOf(SetInstValueKind kind) {
  return kind == string_set ? CmpStrElements : CmpIntElements;
}

// Takes over elements, which may be NULL. Both failures end the program through Tlm_Panic, so
// callers use the result without testing it.
SetInstValue *NewSet(SetInstValueKind kind, gl_list_t elements) {
  if (g_set_pool == nullptr) {
    Tlm_Panic(2, "CreateEmptySet", "Set values requested before InitSetManager.\n");
  }
  auto *s = static_cast<SetInstValue *>(pool_get_element(g_set_pool));
  if (s == nullptr) {
    Tlm_Panic(2, "CreateEmptySet", "Unable to allocate a set value.\n");
  }
  s->kind = kind;
  s->elements = elements;
  return s;
}

gl_list_t NewElementList(unsigned long capacity) {
  gl_list_t list = gl_create(capacity);
  if (list == nullptr) {
    Tlm_Panic(2, "SetManager", "Unable to allocate the element list of a set.\n");
  }
  // Marked sorted while still empty, so that the first insert takes the binary search path instead
  // of the scan.
  gl_set_sorted(list);
  return list;
}

/* Fixes the kind of s for an element of kind want, refusing the other. */
void TakeKind(SetInstValue *s, SetInstValueKind want, const char *routine) {
  if (s->kind == empty_set) {
    s->kind = want;
  } else if (s->kind != want) {
    if (want == integer_set) {
      Tlm_Panic(2, routine, "Integer set routine %s called with string set argument.\n",
                routine);
    }
    Tlm_Panic(2, routine, "String set routine %s called with integer set argument.\n",
              routine);
  }
  // A set can have a fixed kind and still no list, as SetIntersection returns when an operand has
  // none, so the list is tested apart from the kind. After this call the inserts can rely on a
  // list being there.
  if (s->elements == nullptr) s->elements = NewElementList(5);
}

/* First position (1-based) whose element does not order before key in a
 * list sorted by cmp; length+1 when every element does. */
unsigned long LowerBound(gl_list_t list, const void *key, CmpFunc cmp) {
  unsigned long lo = 1, hi = gl_length(list) + 1;
  while (lo < hi) {
    unsigned long mid = lo + (hi - lo) / 2;
    if (cmp(gl_fetch(list, mid), key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

/* Sorted insert without duplicates; a list whose order is not known (one
 * that was appended to out of order) is searched by a scan and appended
 * to. */
void InsertSorted(gl_list_t list, void *element, CmpFunc cmp) {
  if (!gl_sorted(list)) {
    if (gl_search(list, element, cmp) == 0) gl_append(list, element);
    return;
  }
  unsigned long len = gl_length(list);
  unsigned long pos = LowerBound(list, element, cmp);
  // LowerBound stops at the first element not before the new one, so an equal element can only be
  // at pos. A duplicate leaves the list as it was.
  if (pos <= len && cmp(gl_fetch(list, pos), element) == 0) return;
  if (pos > len) {
    gl_append(list, element);
  } else {
    // Appending the last element again makes room for one more, then the elements from pos on move
    // up from the back so that none is overwritten before it is copied. Inserting 3 into [1,4,9]
    // gives pos 2, then [1,4,9,9], [1,4,4,9] and finally [1,3,4,9].
    gl_append(list, gl_fetch(list, len));
    for (unsigned long k = len; k > pos; k--) gl_store(list, k, gl_fetch(list, k - 1));
    gl_store(list, pos, element);
  }
  gl_set_sorted(list);
}

/* Appends, keeping the sorted flag only while the elements stay strictly
 * increasing, so that searches stay right for sets built out of order. */
void AppendInOrder(gl_list_t list, void *element, CmpFunc cmp) {
  unsigned long len = gl_length(list);
  // Tested before the append, while position len is still the old last element. Appending 1, 3, 2
  // keeps the order up to 3 and loses it at 2. An equal element also counts as out of order,
  // because a sorted list must hold no duplicates for the merges.
  bool ordered = len == 0 || (gl_sorted(list) && cmp(gl_fetch(list, len), element) < 0);
  gl_append(list, element);
  if (ordered) gl_set_sorted(list);
}

// The element must be of the set's own kind, since the slot is read according to s->kind.
// IntMember and StrMember check that first.
bool IsMember(const SetInstValue *s, const void *element) {
  gl_list_t list = s->elements;
  if (list == nullptr || gl_length(list) == 0) return false;
  CmpFunc cmp = OrderOf(s->kind);
  if (!gl_sorted(list)) return gl_search(list, element, cmp) != 0;
  unsigned long pos = LowerBound(list, element, cmp);
  return pos <= gl_length(list) && cmp(gl_fetch(list, pos), element) == 0;
}

/* The kind two sets are merged under; sets of two different fixed kinds
 * cannot be, and a consistent caller never asks. */
SetInstValueKind MergeKind(const SetInstValue *s, const SetInstValue *t,
                           const char *routine) {
  if (s->kind != t->kind) {
    Tlm_Panic(2, routine, "%s called with an integer set and a symbol set.\n", routine);
  }
  return s->kind;
}

/* The elements of s in the set's order: its own list, or, for a set built
 * by appends out of order, a sorted copy without duplicates left in
 * *scratch for the caller to destroy (NULL otherwise). */
gl_list_t InOrder(const SetInstValue *s, gl_list_t *scratch) {
  *scratch = nullptr;
  gl_list_t list = s->elements;
  // The list returned here still belongs to s, so callers only read it and destroy nothing but
  // *scratch.
  if (list == nullptr || gl_sorted(list)) return list;
  CmpFunc cmp = OrderOf(s->kind);
  gl_list_t sorted = gl_copy(list);
  if (sorted == nullptr)
    Tlm_Panic(2, "SetManager", "Unable to copy the element list of a set.\n");
  gl_sort(sorted, cmp);
  unsigned long len = gl_length(sorted);
  gl_list_t unique = NewElementList(len);
  for (unsigned long k = 1; k <= len; k++) {
    void *x = gl_fetch(sorted, k);
    // After sorting, equal elements are neighbours, so comparing with the last one kept is enough.
    // [3,1,3] sorts to [1,3,3] and becomes [1,3]. The k == 1 test avoids fetching from the still
    // empty list.
    if (k == 1 || cmp(gl_fetch(unique, gl_length(unique)), x) != 0) gl_append(unique, x);
  }
  gl_destroy(sorted);
  gl_set_sorted(unique);
  *scratch = unique;
  return unique;
}

unsigned long ListLength(const SetInstValue *s) {
  return s->elements == nullptr ? 0 : gl_length(s->elements);
}

}  // namespace

void InitSetManager(void) {
  pool_init_module_store(&g_set_pool, "InitSetManager", 2, 126, sizeof(SetInstValue), 1,
                         10);
}

void DestroySetManager(void) {
  if (g_set_pool == nullptr) return;
  pool_destroy_store(g_set_pool);
  // Clearing the pointer lets NewSet detect a request made before the next InitSetManager.
  g_set_pool = nullptr;
}

void ReportSetManager(FILE *stream) {
  if (stream == nullptr || g_set_pool == nullptr) return;
  Tlm_FPrintf(stream, "SetManager ");
  pool_print_store(stream, g_set_pool, 0);
}

SetInstValue *CreateEmptySet(void) { return NewSet(empty_set, nullptr); }

void DestroySet(SetInstValue *s) {
  if (s == nullptr) return;
  gl_destroy(s->elements);
  s->elements = nullptr;
  pool_free_element(g_set_pool, s);
}

SetInstValue *CopySet(const SetInstValue *s) {
  gl_list_t copy = nullptr;
  if (s->elements != nullptr) {
    copy = gl_copy(s->elements);
    if (copy == nullptr)
      Tlm_Panic(2, "CopySet", "Unable to copy the element list of a set.\n");
  }
  return NewSet(s->kind, copy);
}

void InsertInteger(SetInstValue *s, long n) {
  TakeKind(s, integer_set, "InsertInteger");
  InsertSorted(s->elements, IntSlot(n), CmpIntElements);
}

void InsertString(SetInstValue *s, Symbol sym) {
  TakeKind(s, string_set, "InsertString");
  InsertSorted(s->elements, const_cast<char *>(sym), CmpStrElements);
}

void InsertIntegerRange(SetInstValue *s, long lo, long hi) {
  TakeKind(s, integer_set, "InsertIntegerRange");
  if (lo > hi) return;
  /* Stop on hi itself, so a range ending at LONG_MAX does not wrap. */
  for (long n = lo;; n++) {
    InsertSorted(s->elements, IntSlot(n), CmpIntElements);
    if (n == hi) break;
  }
}

void AppendIntegerElement(SetInstValue *s, long n) {
  TakeKind(s, integer_set, "AppendIntegerElement");
  AppendInOrder(s->elements, IntSlot(n), CmpIntElements);
}

void AppendStringElement(SetInstValue *s, Symbol sym) {
  TakeKind(s, string_set, "AppendStringElement");
  AppendInOrder(s->elements, const_cast<char *>(sym), CmpStrElements);
}

// An operand that is an empty_set or has no list is settled by copying the other, without
// comparing kinds. Such a copy keeps the order and duplicates of a set built by appends; only the
// merge below yields a sorted list.
SetInstValue *SetUnion(const SetInstValue *s, const SetInstValue *t) {
  if (s->kind == empty_set) return CopySet(t);
  if (t->kind == empty_set) return CopySet(s);
  if (s->elements == nullptr) {
    return t->elements != nullptr ? CopySet(t) : NewSet(s->kind, nullptr);
  }
  if (t->elements == nullptr) return CopySet(s);

  SetInstValueKind kind = MergeKind(s, t, "SetUnion");
  CmpFunc cmp = OrderOf(kind);
  gl_list_t sa, sb;
  gl_list_t a = InOrder(s, &sa), b = InOrder(t, &sb);
  // The lengths are taken from the ordered lists, which can be shorter than the sets' own once
  // duplicates are gone.
  unsigned long la = gl_length(a), lb = gl_length(b), i = 1, j = 1;
  gl_list_t out = NewElementList(la + lb);
  // Merges by taking the smaller head, and one copy when both are equal. [1,3] and [2,3] give 1,
  // then 2, then a single 3. When one list runs out, the rest of the other is appended as it is.
  while (i <= la && j <= lb) {
    void *x = gl_fetch(a, i), *y = gl_fetch(b, j);
    int c = cmp(x, y);
    if (c < 0) {
      gl_append(out, x);
      i++;
    } else if (c > 0) {
      gl_append(out, y);
      j++;
    } else {
      gl_append(out, x);
      i++;
      j++;
    }
  }
  for (; i <= la; i++) gl_append(out, gl_fetch(a, i));
  for (; j <= lb; j++) gl_append(out, gl_fetch(b, j));
  gl_destroy(sa);
  gl_destroy(sb);
  gl_set_sorted(out);
  return NewSet(kind, out);
}

SetInstValue *SetIntersection(const SetInstValue *s, const SetInstValue *t) {
  if (s->kind == empty_set || t->kind == empty_set) return NewSet(empty_set, nullptr);
  unsigned long la = ListLength(s), lb = ListLength(t);
  if (s->elements == nullptr || t->elements == nullptr || (la == 0 && lb == 0)) {
    // Keeps the kind of s although there is no list, so a later insert of the other kind is still
    // refused by TakeKind.
    return NewSet(s->kind, nullptr);
  }
  SetInstValueKind kind = MergeKind(s, t, "SetIntersection");
  CmpFunc cmp = OrderOf(kind);
  gl_list_t sa, sb;
  gl_list_t a = InOrder(s, &sa), b = InOrder(t, &sb);
  // Counted again because InOrder may have dropped duplicates; the earlier counts could run past
  // the end of the scratch lists.
  la = gl_length(a);
  lb = gl_length(b);
  gl_list_t out = NewElementList(la < lb ? la : lb);
  unsigned long i = 1, j = 1;
  // The smaller head cannot occur in the other list any more, so only its side advances. For
  // [1,3,5] and [3,4,5], 1 is passed, 3 is kept, 4 is passed and 5 is kept.
  while (i <= la && j <= lb) {
    void *x = gl_fetch(a, i), *y = gl_fetch(b, j);
    int c = cmp(x, y);
    if (c < 0) {
      i++;
    } else if (c > 0) {
      j++;
    } else {
      gl_append(out, x);
      i++;
      j++;
    }
  }
  gl_destroy(sa);
  gl_destroy(sb);
  gl_set_sorted(out);
  return NewSet(kind, out);
}

SetInstValue *SetDifference(const SetInstValue *s, const SetInstValue *t) {
  if (s->kind == empty_set) return NewSet(empty_set, nullptr);
  if (t->kind == empty_set || s->elements == nullptr || t->elements == nullptr ||
      gl_length(s->elements) == 0 || gl_length(t->elements) == 0) {
    return CopySet(s);
  }
  SetInstValueKind kind = MergeKind(s, t, "SetDifference");
  CmpFunc cmp = OrderOf(kind);
  gl_list_t sa, sb;
  gl_list_t a = InOrder(s, &sa), b = InOrder(t, &sb);
  unsigned long la = gl_length(a), lb = gl_length(b), i = 1, j = 1;
  gl_list_t out = NewElementList(la);
  while (i <= la) {
    void *x = gl_fetch(a, i);
    // Once b is used up, -1 makes the rest of a count as smaller, so it is copied. [1,2,4] less
    // [2,3] keeps 1, drops 2, passes 3 and then keeps 4 this way.
    int c = j <= lb ? cmp(x, gl_fetch(b, j)) : -1;
    if (c < 0) {
      gl_append(out, x);
      i++;
    } else if (c > 0) {
      j++;
    } else {
      i++;
      j++;
    }
  }
  gl_destroy(sa);
  gl_destroy(sb);
  gl_set_sorted(out);
  return NewSet(kind, out);
}

// The kind is tested first because a symbol's slot read as an integer would be meaningless. An
// empty_set holds nothing and gives 0.
int IntMember(long n, const SetInstValue *s) {
  return s->kind == integer_set && IsMember(s, IntSlot(n));
}

int StrMember(Symbol sym, const SetInstValue *s) {
  return s->kind == string_set && IsMember(s, sym);
}

// Duplicates in a set built by appends are counted too, since the list is measured as it stands.
unsigned long Cardinality(const SetInstValue *s) { return ListLength(s); }

long FetchIntMember(const SetInstValue *s, unsigned long k) {
  return SlotInt(gl_fetch(s->elements, k));
}

Symbol FetchStrMember(const SetInstValue *s, unsigned long k) {
  return static_cast<Symbol>(gl_fetch(s->elements, k));
}

SetInstValueKind KindOfSet(const SetInstValue *s) { return s->kind; }

int NullSet(const SetInstValue *s) { return ListLength(s) == 0; }

int Subset(const SetInstValue *s, const SetInstValue *t) {
  unsigned long ls = ListLength(s), lt = ListLength(t);
  if (s->kind == empty_set || ls == 0) return 1;
  if (t->kind == empty_set || s->kind != t->kind || lt == 0) return 0;
  CmpFunc cmp = OrderOf(s->kind);
  gl_list_t ss, st;
  gl_list_t a = InOrder(s, &ss), b = InOrder(t, &st);
  ls = gl_length(a);
  lt = gl_length(b);
  // Both lists are free of duplicates here, so a shorter b cannot hold all of a. Counting earlier
  // would be wrong for appended sets: [1,1] is a subset of [1].
  int subset = lt >= ls;
  unsigned long j = 1;
  // One pass over both lists, with j never moving back. For [2,5] in [1,2,5], j skips 1, matches
  // 2, then matches 5. Stepping past a match is right because the next x is strictly larger.
  for (unsigned long i = 1; i <= ls && subset; i++) {
    void *x = gl_fetch(a, i);
    while (j <= lt && cmp(gl_fetch(b, j), x) < 0) j++;
    if (j > lt || cmp(gl_fetch(b, j), x) != 0) subset = 0;
    j++;
  }
  gl_destroy(ss);
  gl_destroy(st);
  return subset;
}

void SetIterate(const SetInstValue *s, SetElementFunc fn) {
  if (s == nullptr || fn == nullptr || s->elements == nullptr) return;
  unsigned long len = gl_length(s->elements);
  for (unsigned long k = 1; k <= len; k++) fn(gl_fetch(s->elements, k));
}

int SetsEqual(const SetInstValue *s, const SetInstValue *t) {
  if (s == t) return 1;
  if (s == nullptr || t == nullptr || s->kind != t->kind) return 0;
  unsigned long len = ListLength(s);
  if (len != ListLength(t)) return 0;
  for (unsigned long k = 1; k <= len; k++) {
    // Slots are compared as pointers, which works for symbols because they are interned. The lists
    // are not put in order first, so appended sets [1,2] and [2,1] are unequal.
    if (gl_fetch(s->elements, k) != gl_fetch(t->elements, k)) return 0;
  }
  return 1;
}

int CmpSetInstVal(const SetInstValue *s, const SetInstValue *t) {
  if (s == t) return 0;
  if (s == nullptr) return -1;
  if (t == nullptr) return 1;
  if (s->kind != t->kind) {
    /* empty_set first, then symbol sets, then integer sets */
    auto rank = [](SetInstValueKind k) {
      return k == empty_set ? 0 : k == string_set ? 1 : 2;
    };
    return rank(s->kind) < rank(t->kind) ? -1 : 1;
  }
  unsigned long ls = ListLength(s), lt = ListLength(t);
  if (ls != lt) return ls > lt ? -1 : 1;
  for (unsigned long k = 1; k <= ls; k++) {
    void *x = gl_fetch(s->elements, k), *y = gl_fetch(t->elements, k);
    if (s->kind == string_set) {
      int c = CmpSymbols(x, y);
      if (c != 0) return c;
    } else {
      // The order here is not the one the list is sorted by. As unsigned, -1 becomes the largest
      // value, so [-1] comes before [5], and [5] comes before [3].
      unsigned long ux = static_cast<unsigned long>(SlotInt(x));
      unsigned long uy = static_cast<unsigned long>(SlotInt(y));
      if (ux != uy) return ux > uy ? -1 : 1;
    }
  }
  return 0;
}

void WriteInstSet(FILE *stream, const SetInstValue *s) {
  if (stream == nullptr || s == nullptr) return;
  unsigned long len = ListLength(s);
  Tlm_FPrintf(stream, "[");
  if (s->kind != empty_set) {
    for (unsigned long k = 1; k <= len; k++) {
      const char *sep = k < len ? "," : "";
      if (s->kind == integer_set) {
        Tlm_FPrintf(stream, "%ld%s", FetchIntMember(s, k), sep);
      } else {
        Tlm_FPrintf(stream, "'%s'%s", FetchStrMember(s, k), sep);
      }
    }
  }
  Tlm_FPrintf(stream, "]");
}
