// Shared by the tests of the built-in solver clients: the clients
// registered once per test program, before its first test.
#ifndef TLM_TESTS_SOLVER_BUILTIN_CLIENTS_H
#define TLM_TESTS_SOLVER_BUILTIN_CLIENTS_H

#include <gtest/gtest.h>

#include "solver/slv_client.h"

namespace slv_test {

class RegisteredBuiltinClients : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_GE(slv_register_builtin_clients(), 1); }
};
// One environment per test program that includes this header.
inline const ::testing::Environment *const kRegisteredBuiltinClients =
    ::testing::AddGlobalTestEnvironment(new RegisteredBuiltinClients);

}  // namespace slv_test

#endif
