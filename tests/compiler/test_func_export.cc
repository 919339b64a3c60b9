// A library standing in for generated relation code loads into a program
// linked the way the real one is (its symbols exported, the elementary
// routines kept whole), finds every routine it calls back, and gets the
// C library's cube root. Nothing in this file calls the routines itself, so
// only the way the program is linked keeps them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#ifndef TLM_CALLBACKS_LIB
#error "TLM_CALLBACKS_LIB must name the test library"
#endif

namespace {

struct Expected {
  const char *name;
  double value;  // at the library's sample argument
};

const double kL = 0.4342944819032518;

const std::vector<Expected> &expected() {
  static const std::vector<Expected> rows = {
      {"sqr", 9.0},
      {"cube", -8.0},
      {"cbrt", -2.0},
      {"lnm", std::log(1e-8) - 1.0},
      {"hold", 4.5},
      {"arcsinh", std::asinh(1.0)},
      {"arccosh", std::acosh(2.0)},
      {"arctanh", std::atanh(0.5)},
      {"tlm_ipow", 0.125},
      {"tlm_d1ipow", 1.0},
      {"tlm_d2ipow", 2.0},
      {"tlmnintF", -3.0},
      {"dln", 0.25},
      {"dln2", -0.25},
      {"dlog", kL / 2.0},
      {"dlog2", -kL / 4.0},
      {"dcos", -std::sin(0.5)},
      {"dcos2", -std::cos(0.5)},
      {"dtan", 1.0 / (std::cos(0.5) * std::cos(0.5))},
      {"dtan2", 2.0 * std::tan(0.5) / (std::cos(0.5) * std::cos(0.5))},
      {"dsqr", 6.0},
      {"dsqr2", 2.0},
      {"dsqrt", 0.25},
      {"dsqrt2", -1.0 / 32.0},
      {"dasin", 1.0 / std::sqrt(0.75)},
      {"dasin2", 0.5 / (0.75 * std::sqrt(0.75))},
      {"dacos", -1.0 / std::sqrt(0.75)},
      {"dacos2", -0.5 / (0.75 * std::sqrt(0.75))},
      {"datan", 0.5},
      {"datan2", -0.5},
      {"dlnm", 1e8},
      {"dlnm2", -0.25},
      {"dtanh", 1.0 / (std::cosh(0.5) * std::cosh(0.5))},
      {"dtanh2", -2.0 * std::tanh(0.5) / (std::cosh(0.5) * std::cosh(0.5))},
      {"darcsinh", 1.0 / std::sqrt(2.0)},
      {"darcsinh2", -1.0 / std::sqrt(8.0)},
      {"darccosh", 1.0 / std::sqrt(3.0)},
      {"darccosh2", -2.0 / std::sqrt(27.0)},
      {"darctanh", 1.0 / 0.75},
      {"darctanh2", 1.0 / (0.75 * 0.75)},
      {"dcube", 12.0},
      {"dcube2", 12.0},
      {"dcbrt", 1.0 / 12.0},
      {"dcbrt2", -2.0 / 9.0 / -32.0},
      {"dfabs", -1.0},
      {"dfabs2", 0.0},
      {"dhold", 0.0},
  };
  return rows;
}

int in_this_program() { return 0; }

class CallbackLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(TLM_CALLBACKS_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    count_ = reinterpret_cast<int (*)()>(dlsym(handle_, "tlm_callbacks_count"));
    name_ = reinterpret_cast<const char *(*)(int)>(dlsym(handle_, "tlm_callbacks_name"));
    address_ = reinterpret_cast<void *(*)(int)>(dlsym(handle_, "tlm_callbacks_address"));
    values_ =
        reinterpret_cast<void (*)(double *)>(dlsym(handle_, "tlm_callbacks_values"));
    ASSERT_TRUE(count_ && name_ && address_ && values_);
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }

  void *handle_ = nullptr;
  int (*count_)() = nullptr;
  const char *(*name_)(int) = nullptr;
  void *(*address_)(int) = nullptr;
  void (*values_)(double *) = nullptr;
};

TEST_F(CallbackLibrary, CallsAll47Routines) {
  ASSERT_EQ(count_(), 47);
  ASSERT_EQ(expected().size(), 47u);
  for (int i = 0; i < 47; ++i) EXPECT_STREQ(name_(i), expected()[i].name) << i;
}

// Each routine the library is bound to is the program's own, except cbrt,
// which is the C library's: the program does not replace it.
TEST_F(CallbackLibrary, BindsToTheProgramsRoutinesAndTheCLibrarysCbrt) {
  Dl_info self;
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&in_this_program), &self), 0);
  for (int i = 0; i < count_(); ++i) {
    const std::string name = name_(i);
    void *bound = address_(i);
    EXPECT_EQ(bound, dlsym(RTLD_DEFAULT, name.c_str())) << name;
    Dl_info where;
    ASSERT_NE(dladdr(bound, &where), 0) << name;
    if (name == "cbrt") {
      EXPECT_NE(std::string(where.dli_fname).find("libm.so"), std::string::npos)
          << where.dli_fname;
    } else {
      EXPECT_EQ(where.dli_fbase, self.dli_fbase) << name << " from " << where.dli_fname;
      ASSERT_NE(where.dli_sname, nullptr) << name;
      EXPECT_EQ(name, where.dli_sname);
    }
  }
  Dl_info where;
  ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "cbrt"), &where), 0);
  EXPECT_NE(std::string(where.dli_fname).find("libm.so"), std::string::npos);
}

TEST_F(CallbackLibrary, GivesTheRoutinesValues) {
  std::vector<double> got(static_cast<size_t>(count_()));
  values_(got.data());
  for (size_t i = 0; i < got.size(); ++i) {
    const double e = expected()[i].value;
    EXPECT_NEAR(got[i], e, 1e-14 * std::max(1.0, std::fabs(e))) << expected()[i].name;
  }
}

}  // namespace
