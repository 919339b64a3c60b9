// Support for programs that feed the front end whole inputs (the fuzz
// driver, the benchmarks): the compiler started once, an empty private
// working directory, an empty model search path and, unless wanted, the
// message streams sent nowhere. Needs no test framework.
#ifndef TLM_TESTS_SUPPORT_SANDBOX_H
#define TLM_TESTS_SUPPORT_SANDBOX_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/compiler.h"
#include "compiler/expr.h"
#include "utilities/env.h"
#include "utilities/print.h"

namespace tlm_sandbox {

// The sandbox's process-wide state.
struct Sandbox {
  bool started = false;  // Enter has run
  bool ok = false;       // and its directory was made
  std::string dir;       // the private working directory
  FILE *sink = nullptr;  // where the messages go when they are not kept
};

inline Sandbox &State() {
  static Sandbox s;
  return s;
}

// Once per process: Tlm_CompilerInit, relations parsed, an empty model
// search path, and a new empty directory (mkdtemp below TMPDIR, removed at
// exit when empty) as the working directory, so that input can name no file
// but those the program writes there. The error, warning and information
// streams go to /dev/null unless keep_messages. Returns false when the
// directory cannot be made.
// What the sandbox sets after every Tlm_CompilerInit (the shut-down
// destroys the environment store): relations parsed, an empty model search
// path.
inline void Settings() {
  SetParseRelations(1);
  Tlm_PutEnv("TRELMOLIBRARY=");
}

inline bool Enter(const char *prefix, bool keep_messages) {
  Sandbox &s = State();
  if (s.started) return s.ok;
  s.started = true;
  Tlm_CompilerInit(0);
  Settings();
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                        prefix + "_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) return false;
  s.dir = pattern;
  atexit([] { rmdir(State().dir.c_str()); });
  if (!keep_messages) {
    s.sink = fopen("/dev/null", "w");
    if (s.sink != nullptr) {
      g_error_stream = s.sink;
      g_warning_stream = s.sink;
      g_info_stream = s.sink;
    }
  }
  s.ok = true;
  return true;
}

}  // namespace tlm_sandbox

#endif
