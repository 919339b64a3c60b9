// Test support: a process-wide hook (or any global) set for the rest of a
// scope and put back as it was when the scope ends, so that a test of a
// lower layer can run it without the upper one and leave the hooks of the
// compiler start-up in place for the next test.
#ifndef TLM_TESTS_SUPPORT_HOOKS_H
#define TLM_TESTS_SUPPORT_HOOKS_H

#include <type_traits>

namespace tlm_test {

template <typename T>
class ScopedHook {
 public:
  ScopedHook(T &slot, std::type_identity_t<T> value) : slot_(slot), saved_(slot) {
    slot_ = value;
  }
  ~ScopedHook() { slot_ = saved_; }
  ScopedHook(const ScopedHook &) = delete;
  ScopedHook &operator=(const ScopedHook &) = delete;

 private:
  T &slot_;
  T saved_;
};

}  // namespace tlm_test

#endif
