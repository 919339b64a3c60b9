// The processor-time clock: origin at the first call, monotonic readings,
// and seconds on the scale of the process's CPU-time clock.
#include "utilities/timer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

double process_cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs in a freshly started copy of this program, so that the call really is
// the first one of the process.
TEST(TmCpuSeconds, FirstCallOfProcessReturnsZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        double first = tm_cpu_seconds();
        std::exit(first == 0.0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TmCpuSeconds, NeverRunsBackwardsAndAdjacentCallsAreClose) {
  double previous = tm_cpu_seconds();
  EXPECT_GE(previous, 0.0);
  for (int i = 0; i < 100000; ++i) {
    double now = tm_cpu_seconds();
    ASSERT_GE(now, previous) << "call " << i;
    previous = now;
  }
  double a = tm_cpu_seconds();
  double b = tm_cpu_seconds();
  EXPECT_LT(b - a, 1e-3);
}

// One second of busy work, measured by the kernel's CPU-time clock, reads as
// one second (a wrong tick rate would be off by orders of magnitude).
TEST(TmCpuSeconds, OneSecondOfBusyWorkReadsAboutOneSecond) {
  double start = tm_cpu_seconds();
  double kernel_start = process_cpu_now();
  volatile double sink = 0.0;
  while (process_cpu_now() - kernel_start < 1.0) {
    for (int i = 0; i < 1000; ++i) sink = sink + 1.0;
  }
  double elapsed = tm_cpu_seconds() - start;
  EXPECT_NEAR(elapsed, 1.0, 0.05);
}

}  // namespace
