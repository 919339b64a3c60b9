// Test support: the process start-up steps of the compiler's services, each
// run at most once per process, so that suites can share steps while each
// keeps the order in which it starts them.
#ifndef TLM_TESTS_SUPPORT_START_UP_H
#define TLM_TESTS_SUPPORT_START_UP_H

#include "compiler/dimen.h"
#include "compiler/evalue.h"
#include "compiler/expr.h"
#include "compiler/name.h"
#include "compiler/setinst.h"
#include "compiler/sets.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "compiler/units.h"
#include "utilities/env.h"
#include "utilities/list.h"

namespace tlm_test {

// Lists and the list-head pool.
inline void StartLists() {
  static bool done = false;
  if (done) return;
  done = true;
  gl_init();
  gl_init_pool();
}

// The symbol table.
inline void StartSymbols() {
  static bool done = false;
  if (done) return;
  done = true;
  InitSymbolTable();
}

// The environment store (10 variables to start with).
inline void StartEnvStore() {
  static bool done = false;
  if (done) return;
  done = true;
  Tlm_InitEnvStore(10);
}

// The dimensions list.
inline void StartDimensions() {
  static bool done = false;
  if (done) return;
  done = true;
  InitDimenList();
}

// The Name, Expr and Set node pools.
inline void StartSyntaxPools() {
  static bool done = false;
  if (done) return;
  done = true;
  name_init_pool();
  exprs_init_pool();
  sets_init_pool();
}

// The set value manager.
inline void StartSetManager() {
  static bool done = false;
  if (done) return;
  done = true;
  InitSetManager();
}

// The evaluation value manager.
inline void StartValueManager() {
  static bool done = false;
  if (done) return;
  done = true;
  InitValueManager();
}

// The names of the base types.
inline void StartBaseTypeNames() {
  static bool done = false;
  if (done) return;
  done = true;
  DefineBaseTypeNames();
}

// The units table.
inline void StartUnits() {
  static bool done = false;
  if (done) return;
  done = true;
  InitUnitsTable();
}

// Lists, symbols, dimensions and the three syntax pools, in that order.
inline void StartSyntax() {
  StartLists();
  StartSymbols();
  StartDimensions();
  StartSyntaxPools();
}

}  // namespace tlm_test

#endif
