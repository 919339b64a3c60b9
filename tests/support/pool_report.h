// Test support: the "Elements in use" count of a pool report.
#ifndef TLM_TESTS_SUPPORT_POOL_REPORT_H
#define TLM_TESTS_SUPPORT_POOL_REPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tlm_test {

// The number after the first "Elements in use" of a report; -1 when the
// report has none.
inline long ElementsInUse(const std::string &report) {
  const std::string key = "Elements in use";
  size_t at = report.find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(report.c_str() + at + key.size(), nullptr, 10);
}

// The count of the report that report() writes on standard error.
template <typename Fn>
long StderrElementsInUse(Fn report) {
  ::testing::internal::CaptureStderr();
  report();
  fflush(stderr);
  return ElementsInUse(::testing::internal::GetCapturedStderr());
}

}  // namespace tlm_test

#endif
