// Shared by the Newton-type block solver's tests: the built-in clients
// registered once per program, a system built from the test's model text
// with "DIZor" selected and both outputs of its parameter record sent to
// memory streams, parameters set by name as a script sets them, and the
// teardown that destroys the system and releases the reused memory.
#ifndef TLM_TESTS_SOLVER_SLV3_HELPERS_H
#define TLM_TESTS_SOLVER_SLV3_HELPERS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "solver/slv3_internal.h"
#include "solver/slv_client.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "system_helpers.h"

namespace slv_test {

// The built-in clients, registered once per test program.
class BuiltinClients : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_GE(slv_register_builtin_clients(), 1); }
};
inline ::testing::Environment *const g_builtin_clients =
    ::testing::AddGlobalTestEnvironment(new BuiltinClients);

// One memory stream and its text so far.
class MemoryStream {
 public:
  MemoryStream() { fp_ = open_memstream(&buf_, &len_); }
  ~MemoryStream() {
    if (fp_ != nullptr) fclose(fp_);
    free(buf_);
  }
  FILE *fp() const { return fp_; }
  std::string Text() {
    fflush(fp_);
    return std::string(buf_ == nullptr ? "" : buf_, len_);
  }
  // The text written since the last Take (the stream stays the same, so
  // records that hold it keep working).
  std::string Take() {
    std::string t = Text();
    std::string fresh = t.substr(taken_);
    taken_ = t.size();
    return fresh;
  }

 private:
  char *buf_ = nullptr;
  size_t len_ = 0;
  size_t taken_ = 0;
  FILE *fp_ = nullptr;
};

class Slv3Test : public SystemTest {
 public:
  void TearDown() override {
    if (sys_ != nullptr) {
      std::string ignored = tlm_test::CaptureMessages([&] { system_destroy(sys_); });
      sys_ = nullptr;
    }
    SystemTest::TearDown();
    slv_release_reused_memory();
  }

  // Loads the text (once per test), simulates the type with its
  // default_self, builds the system, selects DIZor and points both outputs
  // at the test's memory streams. The system is destroyed by TearDown.
  slv_system_t Start(const std::string &text, const char *type,
                     const char *method = "default_self") {
    if (!loaded_) {
      Load(text);
      loaded_ = true;
    }
    root_ = Simulate(type, method);
    if (root_ == nullptr) return nullptr;
    std::string messages = tlm_test::CaptureMessages([&] { sys_ = system_build(root_); });
    EXPECT_NE(sys_, nullptr) << messages;
    if (sys_ == nullptr) return nullptr;
    int32_t dizor = slv_lookup_client("DIZor");
    EXPECT_EQ(dizor, 0);
    EXPECT_EQ(slv_select_solver(sys_, dizor), dizor);
    slv_parameters_t p;
    slv_get_parameters(sys_, &p);
    p.output_more_important = mif.fp();
    p.output_less_important = lif.fp();
    slv_set_parameters(sys_, &p);
    return sys_;
  }

  // Destroys the system (a later Start makes the next one).
  void Drop() {
    std::string ignored = tlm_test::CaptureMessages([&] { system_destroy(sys_); });
    sys_ = nullptr;
  }

  slv3_system_t Token() const {
    return static_cast<slv3_system_t>(slv_get_client_token(sys_));
  }

  // Sets the named parameter of the system's client from text (a number or
  // the string of a char parameter) and hands the record back.
  void Set(const char *name, const char *value) {
    slv_parameters_t p;
    slv_get_parameters(sys_, &p);
    bool found = false;
    for (int32_t k = 0; k < p.num_parms; ++k) {
      slv_parameter &q = p.parms[k];
      if (strcmp(q.name, name) != 0) continue;
      found = true;
      switch (q.type) {
        case int_parm:
          q.info.argi = atoi(value);
          break;
        case bool_parm:
          q.info.argb = atoi(value);
          break;
        case real_parm:
          q.info.argr = strtod(value, nullptr);
          break;
        default:
          slv_replace_char_value(&q.info.argc, value);
          break;
      }
    }
    ASSERT_TRUE(found) << name;
    slv_set_parameters(sys_, &p);
  }
  void Set(const char *name, double value) {
    char text[64];
    snprintf(text, sizeof(text), "%.17g", value);
    Set(name, text);
  }

  slv_status_t Status() const {
    slv_status_t st;
    slv_get_status(sys_, &st);
    return st;
  }
  uint32_t Bits() const { return Status().bits; }

  // Presolve and solve with what they print on the error stream.
  std::string Solve() {
    return tlm_test::CaptureMessages([&] {
      slv_presolve(sys_);
      slv_solve(sys_);
    });
  }

  double Value(const std::string &path) { return var_value(VarAt(sys_, root_, path)); }
  void SetValue(const std::string &path, double v) {
    var_set_value(VarAt(sys_, root_, path), v);
  }

  // The largest |residual| over every solver relation, recomputed.
  double MaxResidual() {
    double worst = 0.0;
    slv_rel_t **rp = slv_get_solvers_rel_list(sys_);
    for (int32_t k = 0; rp != nullptr && rp[k] != nullptr; ++k) {
      int ok = 1;
      double r = relman_residual(rp[k], &ok, 1);
      if (!std::isfinite(r)) return r;
      worst = std::max(worst, std::fabs(r));
    }
    return worst;
  }

  // Every solver variable's value is finite.
  bool AllFinite() {
    slv_var_t **vp = slv_get_solvers_var_list(sys_);
    for (int32_t k = 0; vp != nullptr && vp[k] != nullptr; ++k)
      if (!std::isfinite(var_value(vp[k]))) return false;
    return true;
  }

  MemoryStream mif, lif;
  slv_system_t sys_ = nullptr;
  Instance *root_ = nullptr;
  bool loaded_ = false;
};

}  // namespace slv_test

#endif
