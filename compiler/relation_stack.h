/* The explicit stack the relation walks use instead of C recursion: room
 * for a few dozen entries inside the object, then a growing heap block, so
 * that ordinary relations allocate nothing and a side of any nesting depth
 * cannot overflow the C stack. Private to the relation modules. */
#ifndef TLM_COMPILER_RELATION_STACK_H
#define TLM_COMPILER_RELATION_STACK_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tlm_relation {

template <typename T, size_t N = 48>
class WalkStack {
 public:
  WalkStack() = default;
  WalkStack(const WalkStack &) = delete;
  WalkStack &operator=(const WalkStack &) = delete;

  void push(const T &v) {
    if (size_ == cap_) [[unlikely]]
      grow();
    data_[size_++] = v;
  }
  T pop() { return data_[--size_]; }
  T &top() { return data_[size_ - 1]; }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  /* out of line, so that push stays small enough to be inlined */
  [[gnu::noinline, gnu::cold]] void grow() {
    std::vector<T> bigger(cap_ * 2);
    std::copy(data_, data_ + size_, bigger.begin());
    heap_.swap(bigger);
    data_ = heap_.data();
    cap_ = heap_.size();
  }

  T local_[N];
  std::vector<T> heap_;
  T *data_ = local_;
  size_t cap_ = N;
  size_t size_ = 0;
};

}  // namespace tlm_relation

#endif
