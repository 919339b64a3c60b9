// Shared by the tests of the logical and conditional solvers: small models
// that those clients refuse, a system without discrete variables and one
// whose boolean variable only a WHEN uses (no logical relation).
#ifndef TLM_TESTS_SOLVER_REFUSED_MODELS_H
#define TLM_TESTS_SOLVER_REFUSED_MODELS_H

namespace slv_test {

inline constexpr char kRefusedModels[] =
    "MODEL nodis;\n"
    "    x IS_A solver_var;\n"
    "    e: x = 1;\n"
    "END nodis;\n"
    "MODEL nologrel;\n"
    "    a IS_A boolean_var;\n"
    "    x IS_A solver_var;\n"
    "    e: x = 1;\n"
    "    w: WHEN (a)\n"
    "    CASE TRUE:\n"
    "        USE e;\n"
    "    OTHERWISE:\n"
    "    END WHEN;\n"
    "END nologrel;\n";

}  // namespace slv_test

#endif
