/* Braced text records: creation, sharing by reference count, release. */
#include "compiler/braced.h"

#include <cstdlib>
#include <cstring>

// The count leaves out the creator, so a record shared twice holds 2 and takes three
// DestroyBracedText calls: 2 to 1, 1 to 0, then the free.
struct BracedText *CreateBracedText(const char *text, Symbol slot) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  struct BracedText *bt =
      static_cast<struct BracedText *>(malloc(sizeof(struct BracedText)));
  char *copy = static_cast<char *>(malloc(length + 1));
  // One test covers both allocations: free ignores a null pointer, so whichever block was obtained
  // is released.
  if (bt == nullptr || copy == nullptr) {
    free(bt);
    free(copy);
    return nullptr;
  }
  // The extra byte carries the terminating NUL: "stop" copies 5 bytes but records length 4.
  memcpy(copy, text, length + 1);
  bt->slot = slot;
  bt->text = copy;
  bt->length = static_cast<int>(length);
  bt->references = 0;
  return bt;
}

struct BracedText *ShareBracedText(struct BracedText *bt) {
  if (bt != nullptr) bt->references++;
  return bt;
}

void DestroyBracedText(struct BracedText *bt) {
  if (bt == nullptr) return;
  // Tested before decrementing, because 0 already means the last holder.
  if (bt->references > 0) {
    bt->references--;
    return;
  }
  free(bt->text);
  free(bt);
}

const char *BracedTextString(const struct BracedText *bt) {
  return bt != nullptr ? bt->text : nullptr;
}

int BracedTextLength(const struct BracedText *bt) {
  return bt != nullptr ? bt->length : 0;
}

Symbol BracedTextSlot(const struct BracedText *bt) {
  return bt != nullptr ? bt->slot : nullptr;
}
