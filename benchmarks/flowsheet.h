// Writes the model of the instantiation benchmark: a flowsheet, an array of
// alike units in a line, each unit a MODEL with a few real atoms with
// dimensions and four relations with units, the outlet of each unit merged
// with the inlet of the next by ARE_THE_SAME. The library (units, the
// relation definition, the atoms, the stream and the unit) is written once;
// a flowsheet type is written per size. Also: the check that a simulation
// of it is complete with its relations, for the benchmark and its test.
#ifndef TLM_BENCHMARKS_FLOWSHEET_H
#define TLM_BENCHMARKS_FLOWSHEET_H

#include <string>

#include "compiler/instance_enum.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_visit.h"

namespace tlm_bench {

// Relations in one unit of the flowsheet.
constexpr unsigned long kFlowsheetUnitRelations = 4;

// The units, the relation definition, the atoms, the stream and the unit
// (fs_unit) of every flowsheet.
inline std::string FlowsheetLibrary() {
  return R"((* Generated library of the instantiation benchmark. *)
UNITS
    kg = {kilogram};
    s = {second};
    kPa = {1000*kilogram/meter/second^2};
    kW = {1000*kilogram*meter^2/second^3};
    kJ_kg_K = {1000*meter^2/second^2/Kelvin};
END UNITS;

DEFINITION relation
    included IS_A boolean;
    included := TRUE;
END relation;

ATOM fs_flow REFINES real DIMENSION M/T DEFAULT 1 {kg/s};
END fs_flow;
ATOM fs_temperature REFINES real DIMENSION TMP DEFAULT 300 {Kelvin};
END fs_temperature;
ATOM fs_pressure REFINES real DIMENSION M/L/T^2 DEFAULT 100 {kPa};
END fs_pressure;
ATOM fs_heat_rate REFINES real DIMENSION M*L^2/T^3 DEFAULT 10 {kW};
END fs_heat_rate;
ATOM fs_heat_capacity REFINES real DIMENSION L^2/T^2/TMP DEFAULT 4.2 {kJ_kg_K};
END fs_heat_capacity;

MODEL fs_stream;
    F IS_A fs_flow;
    T IS_A fs_temperature;
    P IS_A fs_pressure;
END fs_stream;

MODEL fs_unit;
    inlet, outlet IS_A fs_stream;
    dP IS_A fs_pressure;
    Q IS_A fs_heat_rate;
    cp IS_A fs_heat_capacity;
    mass: outlet.F = inlet.F;
    drop: outlet.P = inlet.P - dP;
    energy: outlet.T = inlet.T + Q / (cp * inlet.F);
    loss: dP = 2 {kPa} + 0.5 {kPa*s/kg} * inlet.F;
END fs_unit;
)";
}

// The solver form of the library: the base model library REQUIREd in place
// of the relation definition, and the atoms refining solver_var (with their
// dimensions and defaults), so that solver systems can be built from it.
inline std::string FlowsheetSolverLibrary() {
  std::string lib = FlowsheetLibrary();
  const std::string definition =
      "DEFINITION relation\n    included IS_A boolean;\n    included := TRUE;\nEND "
      "relation;\n";
  lib.replace(lib.find(definition), definition.size(), "");
  for (size_t at = lib.find("REFINES real "); at != std::string::npos;
       at = lib.find("REFINES real ", at))
    lib.replace(at, 13, "REFINES solver_var ");
  return "REQUIRE \"trelmo_base.tlm\";\n" + lib;
}

// The name of the flowsheet type with the given number of relations.
inline std::string FlowsheetName(unsigned long relations) {
  return "flowsheet_" + std::to_string(relations);
}

// The flowsheet type FlowsheetName(relations): relations / 4 units (at
// least 2) in a line. Needs FlowsheetLibrary.
inline std::string FlowsheetModel(unsigned long relations) {
  unsigned long units = relations / kFlowsheetUnitRelations;
  if (units < 2) units = 2;
  const std::string name = FlowsheetName(relations);
  const std::string n = std::to_string(units);
  const std::string last = std::to_string(units - 1);
  return "MODEL " + name + ";\n    u[1.." + n + "] IS_A fs_unit;\n    FOR i IN [1.." +
         last +
         "] CREATE\n        u[i].outlet, u[i+1].inlet ARE_THE_SAME;\n    END FOR;\nEND " +
         name + ";\n";
}

// What a simulation holds.
struct FlowsheetCheck {
  unsigned long pending = 0;    // NumberPendingInstances of the root
  unsigned long relations = 0;  // relation instances in the tree
  bool has_root = false;        // the simulation has a root
};

// The pending count and the relations of the simulation.
inline FlowsheetCheck CheckFlowsheet(struct Instance *sim) {
  FlowsheetCheck c;
  struct Instance *root = sim != nullptr ? GetSimulationRoot(sim) : nullptr;
  if (root == nullptr) return c;
  c.has_root = true;
  c.pending = NumberPendingInstances(root);
  VisitInstanceTreeWithData(
      root,
      [](struct Instance *i, void *data) {
        if (InstanceKindOf(i) == REL_INST) ++*static_cast<unsigned long *>(data);
      },
      0, 0, &c.relations);
  return c;
}

}  // namespace tlm_bench

#endif
