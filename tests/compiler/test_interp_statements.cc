// SWITCH, assignment and EXTERNAL statements of METHODS on trees made from
// parsed types.
#include <gtest/gtest.h>

#include "interp_helpers.h"

namespace {}  // namespace
