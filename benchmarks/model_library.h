// Writes a large model library for the front-end benchmark: units, the
// relation definition, a family of ATOMs, and MODEL types with parameters,
// arrays, FOR loops, relations with units, NOTES and METHODS, each MODEL
// using the one before it as a part.
#ifndef TLM_BENCHMARKS_MODEL_LIBRARY_H
#define TLM_BENCHMARKS_MODEL_LIBRARY_H

#include <string>

namespace tlm_bench {

// A generated library and what it holds.
struct ModelLibrary {
  // Generation appends to this only through detail::Line, so it always ends in a newline and the
  // counters below stay in step with it.
  std::string text;              // the modelling-language text
  unsigned long lines = 0;       // lines of text
  // Counted by the last character of a line, so headings such as "NOTES" or "MODEL unit_1(" add
  // nothing, while "END UNITS;" and the ");" that closes a parameter list each add one.
  unsigned long statements = 0;  // lines that end a statement (";")
  unsigned long models = 0;      // MODEL definitions
  unsigned long atoms = 0;       // ATOM definitions
};

namespace detail {

// Takes one line without its newline; a string with a newline inside would be counted as a single
// line. The empty() test has to come first, because back() on an empty string is undefined, and
// blank separator lines are passed in that way.
inline void Line(ModelLibrary &lib, const std::string &s) {
  lib.text += s;
  lib.text += '\n';
  lib.lines++;
  if (!s.empty() && s.back() == ';') lib.statements++;
}

// The quantities the atoms stand for: name, dimension, default with unit.
struct Quantity {
  // Doubles as the ATOM name, so it must be a valid identifier that is unique in the table, also
  // once "_bound" is appended.
  const char *name;
  const char *dimension;
  // Pasted unchanged after DEFAULT, so it carries its unit in braces. Units such as kPa or kJ come
  // from the UNITS block written at the top of the library.
  const char *value;
};
constexpr Quantity kQuantities[] = {
    {"temperature", "TMP", "300 {Kelvin}"},
    {"pressure", "M/L/T^2", "100 {kPa}"},
    {"molar_flow", "Q/T", "1 {kmol/hour}"},
    {"mass_flow", "M/T", "2 {kg/hour}"},
    {"length", "L", "1 {meter}"},
    {"area", "L^2", "1 {meter^2}"},
    {"volume", "L^3", "1 {meter^3}"},
    {"energy", "M*L^2/T^2", "1 {kJ}"},
    {"power", "M*L^2/T^3", "1 {kW}"},
    {"velocity", "L/T", "1 {meter/second}"},
    {"density", "M/L^3", "1000 {kg/meter^3}"},
    {"molar_energy", "M*L^2/T^2/Q", "1 {kJ/kmol}"},
};
// The modulus for picking quantities by model number. Taking it from the array keeps the index in
// range when rows are added, though a new row also changes which quantities the models get.
constexpr int kQuantityCount = sizeof kQuantities / sizeof kQuantities[0];

}  // namespace detail

// A library of `models` MODEL types (about 50 lines each) after its units,
// the relation definition and the atoms: two atoms per quantity.
inline ModelLibrary GenerateModelLibrary(int models) {
  using detail::Line;
  ModelLibrary lib;
  // Only a capacity estimate: 10 models reserve 10 * 1800 + 8192 = 26192 bytes, and longer text
  // merely reallocates. The cast comes first so that the product is computed in size_t and not in
  // int.
  lib.text.reserve(static_cast<size_t>(models) * 1800 + 8192);
  Line(lib, "(* Generated model library for the front-end benchmark. *)");
  Line(lib, "UNITS");
  // kW is written in terms of kJ, so kJ stands before it.
  for (const char *u : {"kmol = {1000*mole};", "hour = {3600*second};",
                        "kg = {kilogram};", "kPa = {1000*kilogram/meter/second^2};",
                        "kJ = {1000*kilogram*meter^2/second^2};", "kW = {kJ/second};"}) {
    Line(lib, std::string("    ") + u);
  }
  Line(lib, "END UNITS;");
  Line(lib, "");
  Line(lib, "DEFINITION relation");
  Line(lib, "    included IS_A boolean;");
  Line(lib, "    nominal IS_A real;");
  Line(lib, "    included := TRUE;");
  Line(lib, "    nominal := 1.0;");
  Line(lib, "END relation;");
  Line(lib, "");
  Line(lib, "ATOM solver_var REFINES real;");
  Line(lib, "    lower_bound IS_A real;");
  Line(lib, "    upper_bound IS_A real;");
  Line(lib, "    fixed IS_A boolean;");
  Line(lib, "    lower_bound := -1e20;");
  Line(lib, "    upper_bound := 1e20;");
  Line(lib, "    fixed := FALSE;");
  Line(lib, "END solver_var;");
  lib.atoms++;
  Line(lib, "ATOM fraction REFINES solver_var DIMENSIONLESS DEFAULT 0.5;");
  Line(lib, "END fraction;");
  lib.atoms++;
  for (const detail::Quantity &q : detail::kQuantities) {
    // The two atoms differ in name only. With solver_var and fraction this makes 2 + 12 * 2 = 26
    // atoms, whatever the number of models.
    for (const char *suffix : {"", "_bound"}) {
      std::string name = std::string(q.name) + suffix;
      Line(lib, "ATOM " + name + " REFINES solver_var DIMENSION " + q.dimension +
                    " DEFAULT " + q.value + ";");
      Line(lib, "END " + name + ";");
      lib.atoms++;
    }
  }
  Line(lib, "");
  for (int m = 1; m <= models; m++) {
    const std::string id = std::to_string(m);
    const std::string name = "unit_" + id;
    // For m = 1 this picks index 1, pressure, and the next line picks (7 + 3) % 12 = 10, density.
    // With twelve quantities the two never coincide, since their indices differ by 6m + 3, which
    // is odd.
    const detail::Quantity &a = detail::kQuantities[m % detail::kQuantityCount];
    const detail::Quantity &b = detail::kQuantities[(m * 7 + 3) % detail::kQuantityCount];
    Line(lib, "MODEL " + name + "(");
    Line(lib, "    n WILL_BE integer_constant;");
    Line(lib, "    feed WILL_BE molar_flow;");
    Line(lib, ");");
    Line(lib, "    x[1..n] IS_A fraction;");
    Line(lib, "    y[1..n] IS_A fraction;");
    Line(lib, "    T IS_A temperature;");
    Line(lib, "    P IS_A pressure;");
    Line(lib, "    F, G IS_A molar_flow;");
    Line(lib, std::string("    qa[1..3] IS_A ") + a.name + ";");
    Line(lib, std::string("    qb IS_A ") + b.name + ";");
    Line(lib, "    k IS_A real_constant;");
    // Runs from 1.25 to 17.25 and repeats every 17 models; m = 17 gives 1.25 again.
    Line(lib, "    k :== " + std::to_string(m % 17 + 1) + ".25;");
    Line(lib, "    c IS_A integer_constant;");
    // Between 2 and 6, so the array z sized by it never has fewer than two elements.
    Line(lib, "    c :== " + std::to_string(m % 5 + 2) + ";");
    Line(lib, "    z[1..c] IS_A fraction;");
    // Unit 1 has no predecessor. Each later unit passes its own n and G on as the part's n and
    // feed, so the parts form a chain: unit_3 holds unit_2, which holds unit_1.
    if (m > 1) Line(lib, "    part IS_A unit_" + std::to_string(m - 1) + "(n, G);");
    Line(lib, "    sum_x: SUM[x[i] | i IN [1..n]] = 1;");
    Line(lib, "    sum_z: SUM[z[j] | j IN [1..c]] = 1;");
    Line(lib, "    FOR i IN [1..n] CREATE");
    Line(lib, "        eq[i]: y[i] * P = x[i] * k * 100 {kPa};");
    Line(lib, "    END FOR;");
    Line(lib, "    FOR j IN [1..3] CREATE");
    Line(lib, "        tie[j]: qa[j] = qa[1] * (1 + j / 10);");
    Line(lib, "    END FOR;");
    Line(lib, "    balance: F + G = feed * 0.5;");
    Line(lib, "    heat: T * 2 {kJ/Kelvin} = P * 1.5 {kJ/kPa} + 3 {kJ};");
    Line(lib, "    split: G = F * exp(-1 / (T / 1 {Kelvin}));");
    Line(lib, "NOTES");
    Line(lib, "    'description' SELF {Unit " + id + " of the generated library.}");
    Line(lib, "    'units' T, P {SI units}");
    Line(lib, "END NOTES;");
    Line(lib, "METHODS");
    Line(lib, "METHOD default_self;");
    Line(lib, "    T := 300 {Kelvin};");
    Line(lib, "    P := 101.3 {kPa};");
    Line(lib, "    FOR i IN [1..n] DO");
    Line(lib, "        x[i] := 1.0 / n;");
    Line(lib, "    END FOR;");
    Line(lib, "END default_self;");
    Line(lib, "METHOD specify;");
    Line(lib, "    feed.fixed := TRUE;");
    Line(lib, "    T.fixed := TRUE;");
    Line(lib, "    IF (n > 1) THEN");
    Line(lib, "        x[1].fixed := TRUE;");
    Line(lib, "    ELSE");
    Line(lib, "        y[1].fixed := TRUE;");
    Line(lib, "    END IF;");
    Line(lib, "END specify;");
    Line(lib, "END " + name + ";");
    Line(lib, "");
    lib.models++;
  }
  return lib;
}

}  // namespace tlm_bench

#endif
