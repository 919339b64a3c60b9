/* Library import for a statically linked build: library names are formed,
 * nothing is loaded. */
#include "compiler/extlib.h"

#include <string>

#include "utilities/print.h"

Symbol ExtLibrarySymbolName(const char *name) {
  if (name == nullptr) return nullptr;
  std::string file(name);
  file += ".so.1.0";
  return AddSymbolL(file.c_str(), static_cast<int>(file.size()));
}

int LoadExtLibraryStatic(Symbol library, Symbol what) {
  (void)library;
  (void)what;
  Tlm_FPrintf(g_error_stream, "This version of TRELMO was built with static linking\n");
  Tlm_FPrintf(g_error_stream, "Libraries have been preloaded\n");
  return 0;
}
