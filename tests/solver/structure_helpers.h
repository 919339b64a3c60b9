// Shared by the tests of the structural operations: a system built from the
// test's own model text in one call, the names along the solver lists, and
// what a call printed on the error stream.
#ifndef TLM_TESTS_SOLVER_STRUCTURE_HELPERS_H
#define TLM_TESTS_SOLVER_STRUCTURE_HELPERS_H

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "system_helpers.h"

namespace slv_test {

class StructureTest : public SystemTest {
 public:
  // The system of a new simulation of the type in the text (loaded once
  // per test), after the METHOD (or none); the test fails when any step
  // fails.
  slv_system_t Make(const char *text, const char *type, const char *method = nullptr) {
    if (loaded_.insert(text).second) Load(text);
    root_ = Simulate(type, method);
    if (root_ == nullptr) return nullptr;
    std::string err;
    slv_system_t sys = Build(root_, &err);
    EXPECT_NE(sys, nullptr) << err;
    return sys;
  }

  // Names along the solver variable (relation) list.
  static std::vector<std::string> VarNames(slv_system_t sys) {
    std::vector<std::string> out;
    slv_var_t **vars = slv_get_solvers_var_list(sys);
    for (int32_t i = 0; i < slv_get_num_solvers_vars(sys); ++i)
      out.push_back(Name(sys, vars[i]));
    return out;
  }
  static std::vector<std::string> RelNames(slv_system_t sys) {
    std::vector<std::string> out;
    slv_rel_t **rels = slv_get_solvers_rel_list(sys);
    for (int32_t i = 0; i < slv_get_num_solvers_rels(sys); ++i)
      out.push_back(Name(sys, rels[i]));
    return out;
  }
  static std::string Name(slv_system_t sys, const slv_var_t *v) {
    char *s = var_name_string(sys, v);
    std::string out = s;
    free(s);
    return out;
  }
  static std::string Name(slv_system_t sys, const slv_rel_t *r) {
    char *s = rel_name_string(sys, r);
    std::string out = s;
    free(s);
    return out;
  }
  // The solver variable of the name (NULL, and the test fails, when none).
  static slv_var_t *Var(slv_system_t sys, const std::string &name) {
    slv_var_t **vars = slv_get_solvers_var_list(sys);
    for (int32_t i = 0; i < slv_get_num_solvers_vars(sys); ++i)
      if (Name(sys, vars[i]) == name) return vars[i];
    ADD_FAILURE() << name;
    return nullptr;
  }
  static slv_rel_t *Rel(slv_system_t sys, const std::string &name) {
    slv_rel_t **rels = slv_get_solvers_rel_list(sys);
    for (int32_t i = 0; i < slv_get_num_solvers_rels(sys); ++i)
      if (Name(sys, rels[i]) == name) return rels[i];
    ADD_FAILURE() << name;
    return nullptr;
  }

  // What fn printed on the error stream.
  template <typename Fn>
  static std::string Err(Fn fn) {
    return tlm_test::CaptureStreams(fn).err;
  }

 protected:
  Instance *root_ = nullptr;

 private:
  std::set<const char *> loaded_;
};

}  // namespace slv_test

#endif
