// Shared by the parser tests, which run with the compiler started
// (tests/support/start_up.h): parsing of model strings and files with the
// messages they print, and the statements a GLOBAL block of a model string
// leaves in its module.
#ifndef TLM_TESTS_COMPILER_PARSER_HELPERS_H
#define TLM_TESTS_COMPILER_PARSER_HELPERS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "compiler/atomdef.h"
#include "compiler/dimen.h"
#include "compiler/evalue.h"
#include "compiler/expr.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/notes.h"
#include "compiler/parser.h"
#include "compiler/prototype.h"
#include "compiler/relation_bintoken.h"
#include "compiler/scanner.h"
#include "compiler/setinst.h"
#include "compiler/sets.h"
#include "compiler/statlist.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "compiler/units.h"
#include "tests/support/capture.h"
#include "tests/support/start_up.h"
#include "tests/support/streams.h"
#include "tests/support/text.h"
#include "utilities/env.h"
#include "utilities/list.h"
#include "utilities/print.h"
#include "utilities/signals.h"

namespace parser_test {

// Everything printed on the error and warning streams by fn, in order.
inline std::string Capture(const std::function<void()> &fn) {
  return tlm_test::CaptureMessages(fn);
}

// What a writer prints on a stream.
inline std::string Written(const std::function<void(FILE *)> &fn) {
  return tlm_test::Capture(fn);
}

// Closes whatever an abandoned parse left open.
inline void CloseAllModules() {
  while (Tlm_CurrentModule() != nullptr) Tlm_CloseCurrentModule();
}

// Result of one parse.
struct Parsed {
  int result = -1;       // zz_parse's result
  std::string messages;  // error and warning streams
  Module *module = nullptr;
};

// Parses text as a string module (name prefix "t").
inline Parsed ParseString(const std::string &text) {
  Parsed p;
  p.messages = Capture([&] {
    const Tlm_LoadResult r = Tlm_LoadModelString(text.c_str(), "t", &p.module, nullptr);
    if (r != LOAD_NOT_OPENED) p.result = r;
  });
  return p;
}

// Parses a model file.
inline Parsed ParseFile(const std::string &path) {
  Parsed p;
  p.messages = Capture([&] {
    const Tlm_LoadResult r = Tlm_LoadModelFile(path.c_str(), 1, &p.module, nullptr);
    if (r != LOAD_NOT_OPENED) p.result = r;
  });
  return p;
}

#ifdef TLM_PARSER_MODELS
// The set-up of the instantiation tests: relations are not compiled (no C
// compiler is started) and the test base library is loaded; the test fails
// when it does not load.
inline void LoadTestBaseUncompiled() {
  BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  Parsed base = ParseFile(std::string(TLM_PARSER_MODELS) + "/base.tlm");
  ASSERT_EQ(base.result, 0) << base.messages;
}
#endif

using tlm_test::Fill;

// The file's contents, or "<cannot read PATH>" when it cannot be opened.
inline std::string ReadFile(const std::string &path) {
  std::string out;
  if (!tlm_test::ReadWholeFile(path, &out)) return "<cannot read " + path + ">";
  return out;
}

}  // namespace parser_test

#endif
