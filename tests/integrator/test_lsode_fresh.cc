// LSODE in a process where no problem has been started yet: interpolation
// is refused with a message. Nothing here may start a problem.
#include <gtest/gtest.h>

#include <vector>

#include "integrator/lsode.h"

namespace {

TEST(LsodeBeforeAnyProblem, InterpolationIsRefused) {
  std::vector<double> yh(12, 1.0);
  double t = 0.0, dky = 7.0;
  int k = 0, nyh = 1, iflag = 0;
  testing::internal::CaptureStderr();
  INTDY(&t, &k, yh.data(), &nyh, &dky, &iflag);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "intdy--  k (=i1) illegal      \n      in above message, i1 = 0\n");
  EXPECT_EQ(iflag, -1);
  EXPECT_EQ(dky, 7.0);
}

}  // namespace
