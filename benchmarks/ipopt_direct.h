// Shared by the benchmarks that call IPOPT directly as a reference: a new
// application, silent and without its banner, initialised, with the
// limited-memory Hessian. The caller adds its tolerances.
#ifndef TLM_BENCHMARKS_IPOPT_DIRECT_H
#define TLM_BENCHMARKS_IPOPT_DIRECT_H

#include <IpIpoptApplication.hpp>

#include <sstream>

namespace tlm_bench {

inline Ipopt::SmartPtr<Ipopt::IpoptApplication> QuietIpopt() {
  Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
  auto o = app->Options();
  o->SetIntegerValue("print_level", 0);
  o->SetStringValue("sb", "yes");
  std::istringstream none;
  app->Initialize(none);
  o->SetStringValue("hessian_approximation", "limited-memory");
  return app;
}

}  // namespace tlm_bench

#endif
