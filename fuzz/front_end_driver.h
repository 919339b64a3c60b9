// Drives the front end with arbitrary bytes, for the fuzz target and for the
// test that replays the inputs the fuzzer found: the compiler's own start-up
// inside an empty private directory, one input as a string module and as a
// REQUIRE'd file module, the type-library consistency check, and the
// library's own reset that empties every table the front end keeps.
#ifndef TLM_FUZZ_FRONT_END_DRIVER_H
#define TLM_FUZZ_FRONT_END_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/evaluate.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "tests/support/sandbox.h"
#include "utilities/list.h"

namespace tlm_fuzz {

// File modules written so far (each has its own name).
inline unsigned long &FilesWritten() {
  static unsigned long files = 0;
  return files;
}

// Empties everything the front end keeps between loads (types, prototypes,
// instance dump, notes, modules and their GLOBAL statements) and defines the
// fundamental types again.
inline void Reset() { ResetTypeLibrary(); }

// "" when every fundamental type is back after a reset, else what is missing.
inline std::string CheckFundamentals() {
  for (const char *name : {"real", "integer", "boolean", "symbol", "set", "real_constant",
                           "integer_constant", "boolean_constant", "symbol_constant"}) {
    if (FindType(AddSymbol(name)) == nullptr)
      return std::string("fundamental type ") + name + " missing";
  }
  return "";
}

// The set-size limit while fuzzing: a set of a hundred thousand members is
// refused, so that no input spends the time budget building one.
constexpr unsigned long kFuzzSetLimit = 100000;

// Start-up once per process (tlm_sandbox::Enter): the compiler, an empty
// model search path, a new empty working directory and the lower set-size
// limit. Messages go to /dev/null unless keep_messages. Returns false when
// the directory cannot be made.
inline bool StartUp(bool keep_messages) {
  g_eval_set_limit = kFuzzSetLimit;
  return tlm_sandbox::Enter("tlm_fuzz", keep_messages);
}

// Checks the type library: every stored description is found under its
// name, holds a reference, and is whole for its kind (a MODEL or atom has
// its child list and statements, a parent that is itself alive). Returns
// "" or what is wrong.
inline std::string CheckLibrary() {
  gl_list_t all = DefinitionList();
  if (all == nullptr) return "no definition list";
  std::string why;
  for (unsigned long i = 1; i <= gl_length(all) && why.empty(); i++) {
    TypeDescription *d = static_cast<TypeDescription *>(gl_fetch(all, i));
    Symbol name = d != nullptr ? GetName(d) : nullptr;
    if (name == nullptr) {
      why = "a stored type without a name";
    } else if (FindType(name) != d) {
      why = std::string("type ") + name + " not found under its name";
    } else if (GetRefCount(d) == 0) {
      why = std::string("type ") + name + " holds no reference";
    } else if (GetRefinement(d) != nullptr && GetRefCount(GetRefinement(d)) == 0) {
      why = std::string("type ") + name + " refines a freed type";
    } else if (GetModule(d) != nullptr &&
               (GetBaseType(d) == model_type || BaseTypeIsAtomic(d)) &&
               (GetChildList(d) == nullptr || GetStatementList(d) == nullptr)) {
      why = std::string("type ") + name + " is half made";
    }
  }
  gl_destroy(all);
  return why;
}

// Parses the text of the current module to its end and closes whatever the
// parse left open.
inline void ParseAndClose() {
  zz_parse();
  while (Tlm_CurrentModule() != nullptr) Tlm_CloseCurrentModule();
}

// Feeds one input to the front end: as a string module (up to its first NUL
// byte), then written to a new file of the private directory and read
// through REQUIRE from a string module. Returns "" or what the library
// check found wrong.
inline std::string RunOne(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  int status = 0;
  if (Tlm_OpenStringModule(text.c_str(), &status, "fuzz") != nullptr) ParseAndClose();
  std::string why = CheckLibrary();
  if (!why.empty()) return "string module: " + why;

  std::string name = "input" + std::to_string(++FilesWritten()) + ".tlm";
  FILE *f = fopen(name.c_str(), "wb");
  if (f == nullptr) return "";
  fwrite(data, 1, size, f);
  fclose(f);
  std::string require = "REQUIRE \"" + name + "\";\n";
  if (Tlm_OpenStringModule(require.c_str(), &status, "fuzz") != nullptr) ParseAndClose();
  remove(name.c_str());
  why = CheckLibrary();
  if (!why.empty()) return "file module: " + why;
  return "";
}

}  // namespace tlm_fuzz

#endif
