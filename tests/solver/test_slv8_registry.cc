// The built-in client table with and without the bridge library: one test
// program per case, each registering the built-in clients once before its
// first test. With the library CONOPT registers second; without it the
// start-up says why, and every later client moves down one index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "system_helpers.h"
#include "tests/support/streams.h"

namespace {

// What the registration printed.
std::string g_registration_text;
int32_t g_registered = 0;

class Registration : public ::testing::Environment {
 public:
  void SetUp() override {
    /* the loader reports on standard error itself */
    testing::internal::CaptureStderr();
    FILE *old = g_error_stream;
    g_error_stream = stderr;
    g_registered = slv_register_builtin_clients();
    g_error_stream = old;
    g_registration_text = testing::internal::GetCapturedStderr();
  }
};
const ::testing::Environment *const kRegistration =
    ::testing::AddGlobalTestEnvironment(new Registration);

// The two programs' tests carry different names, so that each keeps its
// own environment under CTest.
#ifdef TLM_WITH_NLPSHIM
class Slv8RegistryWithLibrary : public slv_test::SystemTest {};
#define SLV8_REGISTRY Slv8RegistryWithLibrary
#else
class Slv8RegistryWithoutLibrary : public slv_test::SystemTest {};
#define SLV8_REGISTRY Slv8RegistryWithoutLibrary
#endif

TEST_F(SLV8_REGISTRY, BuiltinTableFollowsTheLibrary) {
#ifdef TLM_WITH_NLPSHIM
  EXPECT_EQ(g_registration_text, "");
  const std::vector<std::string> names = {"DIZor", "CONOPT", "VADov", "DAZez"};
#else
  EXPECT_EQ(g_registration_text,
            "Tlm_DynamicLoad: LoadLibrary failed\n"
            "Registration failure: CONOPT dll unavailable\n"
            "Client 1 registration failure (1)!\n"
            "Unable to register slv8.\n");
  const std::vector<std::string> names = {"DIZor", "VADov", "DAZez"};
  EXPECT_EQ(slv_lookup_client("CONOPT"), -1);
#endif
  ASSERT_EQ(g_registered, static_cast<int32_t>(names.size()));
  ASSERT_EQ(slv_number_of_solvers(), static_cast<int32_t>(names.size()));
  // every listed index selects the client of that name
  Load(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "MODEL one;\n    x IS_A solver_var;\n    r: x = 1;\nEND one;\n");
  Instance *root = Simulate("one", nullptr);
  ASSERT_NE(root, nullptr);
  for (int32_t i = 0; i < slv_number_of_solvers(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(slv_solver_name(i), names[i]);
    EXPECT_EQ(slv_lookup_client(names[i].c_str()), i);
    slv_system_t sys = nullptr;
    std::string text = tlm_test::CaptureMessages([&] { sys = system_build(root); });
    ASSERT_NE(sys, nullptr) << text;
    // a client the model does not suit refuses it by its own name
    int32_t selected = -1;
    testing::internal::CaptureStdout();
    text = tlm_test::CaptureMessages([&] { selected = slv_select_solver(sys, i); });
    text += testing::internal::GetCapturedStdout();
    if (selected == i)
      EXPECT_EQ(slv_solver_name(slv_current_solver_index(sys)), names[i]);
    else
      EXPECT_NE(text.find(names[i] + " called with"), std::string::npos) << text;
    text = tlm_test::CaptureMessages([&] { system_destroy(sys); });
  }
}

}  // namespace
