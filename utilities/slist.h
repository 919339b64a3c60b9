/* Operations on singly linked chains of records that link through a field
 * named `next` (names, variable lists, set nodes, expression terms, case
 * lists). The chains belong to their callers; nothing is allocated here. */
#ifndef TLM_UTILITIES_SLIST_H
#define TLM_UTILITIES_SLIST_H

/* Links chain b behind the last node of chain a and returns the head of the
 * joined chain (b itself when a is empty). */
template <typename T>
T *slist_append(T *a, T *b) {
  if (a == nullptr) return b;
  T *last = a;
  while (last->next != nullptr) last = last->next;
  last->next = b;
  return a;
}

/* Reverses the chain in place and returns its new head. */
template <typename T>
T *slist_reverse(T *list) {
  T *reversed = nullptr;
  while (list != nullptr) {
    T *next = list->next;
    list->next = reversed;
    reversed = list;
    list = next;
  }
  return reversed;
}

/* Number of nodes in the chain; 0 for an empty one. */
template <typename T>
int slist_length(const T *list) {
  int count = 0;
  for (; list != nullptr; list = list->next) ++count;
  return count;
}

#endif
