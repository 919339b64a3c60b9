/* The line console. It reads whole lines from the shell's input (the line
 * readers of utilities/readln) and writes through Tlm_Printf, flushing
 * before each prompt, so that a script on standard input carries the
 * console's answers on the lines after solve and the output keeps its
 * order. */
#include "interface/solver_console.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/instance_create.h"
#include "compiler/instantiate_pass1.h"
#include "interface/plot.h"
#include "interface/sim_commands.h"
#include "interface/solver_command_util.h"
#include "solver/slv_calc.h"
#include "solver/slv_client.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "utilities/list.h"
#include "utilities/print.h"
#include "utilities/readln.h"
#include "utilities/signals.h"

namespace {

/* The console's state, kept from one console run to the next: its own
 * solver system (not the current system of the other solver commands), the
 * instance that system was built for, and whether relation texts are left
 * out of the listings (true at start). The instance references clear the
 * system when its tree goes. */
slv_system_t g_console_sys = nullptr;
struct Instance *g_console_inst = nullptr;
bool g_suppress_rel = true;

/* Longest console line, yes/no answer, file name and plot argument line
 * read, without the NUL. */
constexpr int CONSOLE_LINE = 100;
// The buffers are declared one larger than these limits and the readers are given sizeof the
// buffer, so a line of full length still has room for its NUL.
constexpr int YES_NO_LINE = 10;
constexpr int FILENAME_LINE = 200;
constexpr int PLOT_ARGS_LINE = 50;

// Several words may share a code: return, quit and bye give 1, ? and help give 2. RunAction
// switches on the code, so a new command needs a row in the table and a case there. The table's
// bound must equal its number of rows, because LookUp passes the command of each row to strcmp and
// a row left out would hold a null pointer. The empty first row turns a blank line into code 0,
// which does nothing.
struct ConsoleCommand {
  const char *command; /* the whole input line */
  const char *help;
  int code;
};

/* The commands, matched by exact comparison of the whole line. Code 24 is
 * not used. */
constexpr ConsoleCommand console_commands[29] = {
    {"", "", 0},
    {"return", "Returns to trelmo", 1},
    {"quit", "Returns to trelmo", 1},
    {"bye", "Returns to trelmo", 1},
    {"?", "Prints out this list", 2},
    {"help", "Prints out this list", 2},
    {"input parameters", "Input solver parameters", 3},
    {"output parameters", "Output solver parameters", 4},
    {"output status", "Output solver status", 5},
    {"count", "Counts variables/relations", 6},
    {"count in block", "Counts variables/relations in block", 7},
    {"write var", "Writes one variable", 8},
    {"write vars", "Writes complete variable list", 9},
    {"write vars in block", "Writes variables in current block", 10},
    {"toggle suppress rel", "Toggles the suppress-relation-flag", 11},
    {"write rel", "Writes one relation", 12},
    {"write rels", "Writes complete relation list", 13},
    {"write rels in block", "Writes relations in current block", 14},
    {"write obj", "Writes objective function", 15},
    {"check dimensions", "Checks global dimensional consistency", 16},
    {"eligible solvers", "Indicates which solvers can solve the problem", 17},
    {"select solver", "Allows user to select a solver", 18},
    {"selected solver", "Indicates which solver has been selected", 19},
    {"presolve", "Pre-solves system", 20},
    {"resolve", "Re-solves system", 21},
    {"iterate", "Perform one iteration", 22},
    {"solve", "Attempts to solve entire system", 23},
    {"dump system", "Dump solve system to a file", 25},
    {"plot", "Plots the solve instance", 26},
};

/* A prompt: written and flushed before the answer is read. */
void Prompt(const char *text) {
  // The text goes through "%s" so that a percent sign in a prompt is printed and not taken as a
  // conversion.
  Tlm_Printf("%s", text);
  // Most prompts end without a newline, so a line-buffered stdout would hold them back while the
  // console already waits for the answer.
  Tlm_FFlush(stdout);
}

const char *YesNo(bool b) { return b ? "YES" : "NO"; }

// May be called with no system held. Both pointers are cleared together, so that neither the next
// run nor the references step finds a system that is gone or an instance that belongs to none.
void DestroyConsoleSystem() {
  if (g_console_sys != nullptr) system_destroy(g_console_sys);
  g_console_sys = nullptr;
  g_console_inst = nullptr;
}

/* A yes/no answer: the first character decides, anything else gives
 * def. */
bool console_read_yes_no(bool def) {
  char line[YES_NO_LINE + 1];
  // A failed read, such as the end of the input, takes the default. An empty line does too, since
  // its first character is the NUL and matches no case below.
  if (read_line_stdin(line, sizeof line) < 0) return def;
  switch (line[0]) {
    case 'Y':
    case 'y':
    case 'T':
    case 't':
      return true;
    case 'N':
    case 'n':
    case 'F':
    case 'f':
      return false;
    default:
      return def;
  }
}

/* A number read from a line as an int, def when the line gives none or
 * one that does not fit. */
int ReadIntDefault(int def) {
  // A long can be wider than an int. Without the range test a plain cast could turn 4294967297
  // into 1 and store a limit nobody typed.
  const long v = read_long_default(def);
  return v < INT_MIN || v > INT_MAX ? def : static_cast<int>(v);
}

/* An index into a list of count entries, or -1 after msg when the answer
 * lies outside. */
int ReadIndex(const char *prompt, int32_t count, const char *msg) {
  // An empty answer means entry 0. With an empty list that is refused as well, because 0 >= 0
  // holds. The test is made on the long before the cast, so a huge number cannot wrap round into
  // the list.
  Prompt(prompt);
  const long k = read_long_default(0);
  if (k < 0 || k >= count) {
    Tlm_Printf("%s", msg);
    return -1;
  }
  return static_cast<int>(k);
}

/* The block holding solver index k: after a partition a record's solver
 * index is its position in block order, so the regions are in increasing
 * order of their ranges. -1 without a block list or outside every block. */
int BlockOf(slv_system_t sys, int32_t k, bool column) {
  const slv_block_info_t *b = slv_get_solvers_blocks(sys);
  if (b == nullptr || b->nblocks <= 0 || b->block == nullptr) return -1;
  // Binary search over inclusive ranges. With blocks 0-2, 3-3 and 4-6 and k = 4, the first mid is
  // block 1; 4 lies above its high of 3, so lo becomes 2 and block 2 is returned. Blocks out of
  // order would make the search miss.
  int lo = 0, hi = b->nblocks - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    // Variables are looked up by the column range of a block and relations by its row range;
    // passing the wrong flag would search the other numbering.
    const mtx_range_t &r = column ? b->block[mid].col : b->block[mid].row;
    if (k < r.low) {
      hi = mid - 1;
    } else if (k > r.high) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

/* The region of the block the user asks for, or NULL after the console's
 * message. */
const mtx_region_t *AskBlock(slv_system_t sys) {
  const slv_block_info_t *b = slv_get_solvers_blocks(sys);
  if (b == nullptr || b->nblocks <= 0 || b->block == nullptr) {
    Tlm_Printf("No blocks: presolve first.\n");
    return nullptr;
  }
  slv_status_t st{};
  // The block the solver stands at is offered as the default. It goes through the same range test
  // as a typed number, so a current block outside the list is refused even when the user just
  // presses return.
  slv_get_status(sys, &st);
  char prompt[64];
  snprintf(prompt, sizeof prompt, "Block number [%d]: ", st.current_block);
  Prompt(prompt);
  const long k = read_long_default(st.current_block);
  if (k < 0 || k >= b->nblocks) {
    Tlm_Printf("No such block.\n");
    return nullptr;
  }
  // The result points into the system's own block array. Callers use it at once, do not free it,
  // and can get the block number back by subtracting the array's start.
  return &b->block[k];
}

/* A record's label: its name relative to the system's root, or its solver
 * index when the name is a made-up one beginning with "?". */
void PrintLabel(FILE *fp, char *name, int32_t sindex) {
  // The null test must come first, as the second test reads the string. The name is owned by this
  // function from the call on: it is freed below whichever form was printed, and free accepts a
  // null pointer.
  if (name == nullptr || name[0] == '?') {
    Tlm_FPrintf(fp, "%d", sindex);
  } else {
    Tlm_FPrintf(fp, "%s", name);
  }
  free(name);
}

void console_write_var_label(FILE *fp, slv_system_t sys, slv_var_t *var) {
  PrintLabel(fp, var_name_string(sys, var), var_sindex(var));
}

/* The relation's text in names style, "" when it cannot be written. */
void PrintInfix(FILE *fp, const char *fmt, slv_system_t sys, slv_rel_t *rel) {
  // fmt is used directly as the format and must hold exactly one %s. The text is allocated for the
  // caller, so it is released here after printing.
  char *text = relman_make_xstring_infix(sys, rel, 1);
  Tlm_FPrintf(fp, fmt, text != nullptr ? text : "");
  free(text);
}

void console_write_rel(FILE *fp, slv_system_t sys, slv_rel_t *rel) {
  // PrintLabel takes over the string made by rel_name_string and frees it, so no pointer to it is
  // kept here.
  PrintLabel(fp, rel_name_string(sys, rel), rel_sindex(rel));
  // The flag is read at each call, so toggling it affects the single relation, the block and full
  // listings and the label section of a dump alike, as they come through this function.
  if (!g_suppress_rel) {
    Tlm_FPrintf(fp, "\n");
    PrintInfix(fp, "\t%s\n", sys, rel);
  }
}

void console_write_vars(slv_system_t sys) {
  slv_var_t **vars = slv_get_master_var_list(sys);
  const int32_t n = slv_get_num_master_vars(sys);
  // The two flags of a variable index this table directly, false as 0 and true as 1, so
  // count[1][0] holds the incident free variables.
  int count[2][2] = {{0, 0}, {0, 0}}; /* [incident][fixed] */
  Tlm_Printf("#/block. value (nominal) [LB,UB] ");
  Tlm_Printf("?fixed ?incident ?solved - name\n");
  for (int32_t i = 0; i < n; i++) {
    slv_var_t *v = vars[i];
    const bool active = var_flagbit(v, VAR_ACTIVE) != 0;
    // An inactive variable counts as free and not incident, whatever its own flags say. One that
    // is fixed but inactive is therefore shown as FR and !INC and lands in count[0][0].
    const bool fixed = var_fixed(v) != 0 && active;
    const bool incident = var_flagbit(v, VAR_INCIDENT) != 0 && active;
    count[incident][fixed]++;
    // The number after the slash is -1 when no block holds the variable, for example before the
    // system has been partitioned.
    Tlm_Printf("%3d/%3d. %14e (%14e) [%14e,%14e] %2s %4s - ", var_sindex(v),
               BlockOf(sys, var_sindex(v), true), var_value(v), var_nominal(v),
               var_lower_bound(v), var_upper_bound(v), fixed ? "FX" : "FR",
               incident ? "INC" : "!INC");
    console_write_var_label(stdout, sys, v);
    Tlm_Printf("\n");
  }
  // A worked table: three incident free variables, one incident fixed and one fixed that is not
  // incident give 3 1 4 on the first row, 0 1 1 on the second and 3 2 5 on the last. The final
  // total can use n because each pass of the loop adds one to exactly one cell.
  Tlm_Printf("# vars     free    fixed   total\n");
  Tlm_Printf("incident   %4d     %4d    %4d\n", count[1][0], count[1][1],
             count[1][0] + count[1][1]);
  Tlm_Printf("otherwise  %4d     %4d    %4d\n", count[0][0], count[0][1],
             count[0][0] + count[0][1]);
  Tlm_Printf("total      %4d     %4d    %4d\n", count[0][0] + count[1][0],
             count[0][1] + count[1][1], n);
}

/* Evaluates rel with plain arithmetic, its status into calc_ok. */
double Evaluate(slv_rel_t *rel) {
  // Reset before the evaluation, so that a failure left by the relation before does not mark this
  // one. Callers that want the status must read calc_ok before the next evaluation.
  calc_ok = 1;
  return relman_residual(rel, &calc_ok, 0);
}

void console_write_rels(slv_system_t sys) {
  // calc_ok is a global shared with the rest of the solver code, and each Evaluate below
  // overwrites it. The old value is put back at the end, so a listing leaves no trace in it.
  const int saved_ok = calc_ok;
  // SIGFPE is ignored while the relations are evaluated, so that one bad relation does not end the
  // listing. The pop after the loop undoes this with the same pair of arguments; a return added in
  // between would leave the signal ignored.
  Tlm_SignalHandlerPush(SIGFPE, SIG_IGN);
  Tlm_Printf("#/block. residual ?included - name\\n   relation\n");
  slv_rel_t **rels = slv_get_master_rel_list(sys);
  const int32_t n = slv_get_num_master_rels(sys);
  int included = 0;
  for (int32_t i = 0; i < n; i++) {
    slv_rel_t *r = rels[i];
    // A relation needs both flags to count as included. One that is included but inactive is shown
    // as IG and falls under the ignored ones in the closing line.
    const bool in = rel_included(r) != 0 && rel_flagbit(r, REL_ACTIVE) != 0;
    if (in) included++;
    // Evaluated in a statement of its own because the output below also reads calc_ok. C++ does
    // not fix the order in which arguments are evaluated, so a call inside the argument list could
    // print the mark of the relation before. A '!' ahead of the number tells that the evaluation
    // failed.
    const double resid = Evaluate(r);
    Tlm_Printf("%3d/%3d. %c%14e %2s - ", rel_sindex(r),
               BlockOf(sys, rel_sindex(r), false), calc_ok == 1 ? ' ' : '!', resid,
               in ? "IN" : "IG");
    console_write_rel(stdout, sys, r);
  }
  Tlm_SignalHandlerPop(SIGFPE, SIG_IGN);
  Tlm_Printf("There are %d relations, %d included and %d ignored.\n", n, included,
             n - included);
  calc_ok = saved_ok;
}

void console_write_obj(slv_system_t sys) {
  slv_rel_t *obj = slv_get_obj_relation(sys);
  // A system without an objective is a normal case: it is reported with the value 0 and nothing is
  // evaluated.
  if (obj == nullptr) {
    Tlm_Printf("Objective: ----NONE---- ( = 0.0)\n");
    return;
  }
  Tlm_SignalHandlerPush(SIGFPE, SIG_IGN);
  const double value = Evaluate(obj);
  Tlm_SignalHandlerPop(SIGFPE, SIG_IGN);
  char *text = relman_make_xstring_infix(sys, obj, 1);
  Tlm_Printf("Objective: %s ( = %g)\n", text != nullptr ? text : "", value);
  free(text);
}

void console_input_parameters(slv_system_t sys) {
  slv_parameters_t p{};
  // The whole record is read, edited and written back, so parameters that are not asked for keep
  // their values. Each question offers the present value as its default, which lets the user press
  // return through the ones that should stay.
  slv_get_parameters(sys, &p);
  char prompt[128];
  snprintf(prompt, sizeof prompt, "Print more important messages? [%s] ",
           YesNo(p.output_more_important != nullptr));
  Prompt(prompt);
  // The stream pointer doubles as the switch: null means silent. A yes stores stdout, even where a
  // different stream was set before.
  p.output_more_important =
      console_read_yes_no(p.output_more_important != nullptr) ? stdout : nullptr;
  snprintf(prompt, sizeof prompt, "Print less important messages? [%s] ",
           YesNo(p.output_less_important != nullptr));
  Prompt(prompt);
  p.output_less_important =
      console_read_yes_no(p.output_less_important != nullptr) ? stdout : nullptr;
  snprintf(prompt, sizeof prompt, "Cpu time limit (in seconds) [%g]: ", p.time_limit);
  Prompt(prompt);
  p.time_limit = read_double_default(p.time_limit);
  snprintf(prompt, sizeof prompt, "Iteration limit [%d]: ", p.iteration_limit);
  Prompt(prompt);
  // Read through ReadIntDefault because the field is an int while the line reader gives a long.
  p.iteration_limit = ReadIntDefault(p.iteration_limit);
  snprintf(prompt, sizeof prompt, "Tolerance, singular [%g]: ", p.tolerance_singular);
  Prompt(prompt);
  p.tolerance_singular = read_double_default(p.tolerance_singular);
  snprintf(prompt, sizeof prompt, "Tolerance, feasible [%g]: ", p.tolerance_feasible);
  Prompt(prompt);
  p.tolerance_feasible = read_double_default(p.tolerance_feasible);
  snprintf(prompt, sizeof prompt, "Partition problem? [%s] ", YesNo(p.partition != 0));
  Prompt(prompt);
  p.partition = console_read_yes_no(p.partition != 0) ? 1 : 0;
  snprintf(prompt, sizeof prompt, "Ignore bounds? [%s] ", YesNo(p.ignore_bounds != 0));
  Prompt(prompt);
  p.ignore_bounds = console_read_yes_no(p.ignore_bounds != 0) ? 1 : 0;
  // The client sees nothing of the answers before this call; until then they exist in the local
  // copy alone.
  slv_set_parameters(sys, &p);
}

void console_output_parameters(slv_system_t sys) {
  slv_parameters_t p{};
  slv_get_parameters(sys, &p);
  Tlm_Printf("Print more important messages? = %s\n",
             YesNo(p.output_more_important != nullptr));
  Tlm_Printf("Print less important messages? = %s\n",
             YesNo(p.output_less_important != nullptr));
  Tlm_Printf("Cpu time limit                 = %g seconds\n", p.time_limit);
  Tlm_Printf("Iteration limit                = %d\n", p.iteration_limit);
  Tlm_Printf("Tolerance, singular            = %g\n", p.tolerance_singular);
  Tlm_Printf("Tolerance, feasible            = %g\n", p.tolerance_feasible);
  Tlm_Printf("Partition problem?             = %s\n", YesNo(p.partition != 0));
  Tlm_Printf("Ignore bounds?                 = %s\n", YesNo(p.ignore_bounds != 0));
}

void console_output_status(slv_system_t sys) {
  slv_status_t s{};
  slv_get_status(sys, &s);
  Tlm_Printf("\nSolver status\n-------------\n");
  // A converged system is reported as such and the readiness line is left out, so the two are not
  // shown together.
  if (s.bits & SLV_STATUS_CONVERGED) {
    Tlm_Printf("System converged.\n");
  } else {
    Tlm_Printf("System is %sready to solve.\n",
               (s.bits & SLV_STATUS_READY_TO_SOLVE) ? "" : "not ");
  }
  Tlm_Printf("Abnormalities -->");
  struct {
    uint32_t bit;
    const char *text;
  } const abnormal[] = {{SLV_STATUS_OVER_DEFINED, "  over-defined"},
                        {SLV_STATUS_UNDER_DEFINED, "  under-defined"},
                        {SLV_STATUS_STRUCT_SINGULAR, "  structurally singular"},
                        {SLV_STATUS_DIVERGED, "  diverged"},
                        {SLV_STATUS_INCONSISTENT, "  inconsistent"}};
  // The conditions are independent bits and several may be printed on one line, in the order of
  // the table.
  for (const auto &a : abnormal) {
    if (s.bits & a.bit) Tlm_Printf("%s", a.text);
  }
  // This bit has the opposite sense to those in the table: it is set when the calculations went
  // well, so its absence is what gets reported. A status with no bits at all therefore prints a
  // calculation error.
  if (!(s.bits & SLV_STATUS_CALC_OK)) Tlm_Printf("  calculation error");
  if (s.bits & SLV_STATUS_ITERATION_LIMIT_EXCEEDED)
    Tlm_Printf("  iteration limit exceeded");
  if (s.bits & SLV_STATUS_TIME_LIMIT_EXCEEDED) Tlm_Printf("  time limit exceeded");
  if (s.bits & SLV_STATUS_OK) Tlm_Printf("  NONE");
  Tlm_Printf("\n");
  Tlm_Printf("# of blocks = %d\n", s.number_of_blocks);
  Tlm_Printf("current block = %d\n", s.current_block);
  Tlm_Printf("its size = %d\n", s.block_current_size);
  Tlm_Printf("# vars/rels solved already = %d\n", s.block_previous_total_size);
  Tlm_Printf("Iteration = %d (this block = %d)\n", s.iteration, s.block_iteration);
  Tlm_Printf("CPU time elapsed = %g sec (this block = %g sec)\n", s.cpu_elapsed,
             s.block_cpu_elapsed);
  Tlm_Printf("Residual norm in current block = %g\n", s.block_residual);
}

// Variables and relations are numbered here by their position in the master lists, so v3 is
// vars[3]. The file starts with the two counts and closes with a line "end".
void console_dump_system(FILE *fp, slv_system_t sys) {
  slv_var_t **vars = slv_get_master_var_list(sys);
  slv_rel_t **rels = slv_get_master_rel_list(sys);
  const int32_t nv = slv_get_num_master_vars(sys);
  const int32_t nr = slv_get_num_master_rels(sys);
  Tlm_FPrintf(fp, "nvars %d\n", nv);
  Tlm_FPrintf(fp, "nrels %d\n\n", nr);
  for (int32_t k = 0; k < nv; k++) {
    slv_var_t *v = vars[k];
    Tlm_FPrintf(fp, ";v%d\n", k);
    Tlm_FPrintf(fp, "   v%d = %g\n", k, var_value(v));
    Tlm_FPrintf(fp, "   v%d nominal %g\n", k, var_nominal(v));
    Tlm_FPrintf(fp, "   v%d LB %g\n", k, var_lower_bound(v));
    Tlm_FPrintf(fp, "   v%d UB %g\n", k, var_upper_bound(v));
    Tlm_FPrintf(fp, "   v%d %s\n", k, var_fixed(v) ? "fixed" : "free");
    Tlm_FPrintf(fp, "   v%d %s\n", k, var_flagbit(v, VAR_ACTIVE) ? "active" : "inactive");
  }
  for (int32_t k = 0; k < nr; k++) {
    slv_rel_t *r = rels[k];
    char *text = relman_make_xstring_infix(sys, r, 1);
    Tlm_FPrintf(fp, "r%d: %s\n", k, text != nullptr ? text : "");
    free(text);
    // The same rule as in the relation listing: included and active together, otherwise ignored.
    const bool in = rel_included(r) != 0 && rel_flagbit(r, REL_ACTIVE) != 0;
    Tlm_FPrintf(fp, "      r%d %s\n", k, in ? "included" : "ignored");
  }
  // The objective section is left out when the system has none.
  if (slv_rel_t *obj = slv_get_obj_relation(sys)) PrintInfix(fp, "\nobj %s\n", sys, obj);
  slv_parameters_t p{};
  slv_get_parameters(sys, &p);
  auto yn = [](bool b) { return b ? "yes" : "no"; };
  Tlm_FPrintf(fp, "\ntime limit %g ;seconds\n", p.time_limit);
  Tlm_FPrintf(fp, "iteration limit %d\n", p.iteration_limit);
  Tlm_FPrintf(fp, "singular tolerance %g\n", p.tolerance_singular);
  Tlm_FPrintf(fp, "feasible tolerance %g\n", p.tolerance_feasible);
  Tlm_FPrintf(fp, "partition %s\n", yn(p.partition != 0));
  Tlm_FPrintf(fp, "ignore bounds %s\n", yn(p.ignore_bounds != 0));
  Tlm_FPrintf(fp, "output more important %s\n", yn(p.output_more_important != nullptr));
  Tlm_FPrintf(fp, "output less important %s\n", yn(p.output_less_important != nullptr));
  Tlm_FPrintf(fp, "\nend\n");
}

void DumpToTarget(slv_system_t sys) {
  Prompt("Target filename [stdout]: ");
  char name[FILENAME_LINE + 1];
  // A failed read is treated as an empty answer, which selects stdout. Without this line the name
  // would be read uninitialised at the end of the input.
  if (read_line_stdin(name, sizeof name) < 0) name[0] = '\0';
  FILE *fp = stdout;
  if (name[0] != '\0') {
    // Opening with "w" empties a file that already exists. When the open fails, nothing is written
    // and the user is back at the prompt with the system untouched.
    fp = fopen(name, "w");
    if (fp == nullptr) {
      Tlm_FPrintf(stderr, "Unable to open %s for writing.\n", name);
      return;
    }
  }
  slv_var_t **vars = slv_get_master_var_list(sys);
  slv_rel_t **rels = slv_get_master_rel_list(sys);
  for (int32_t k = 0; k < slv_get_num_master_vars(sys); k++) {
    Tlm_FPrintf(fp, "; v%d <--> ", var_sindex(vars[k]));
    console_write_var_label(fp, sys, vars[k]);
    Tlm_FPrintf(fp, "\n");
  }
  for (int32_t k = 0; k < slv_get_num_master_rels(sys); k++) {
    Tlm_FPrintf(fp, "; r%d <--> ", rel_sindex(rels[k]));
    console_write_rel(fp, sys, rels[k]);
    Tlm_FPrintf(fp, "\n");
  }
  console_dump_system(fp, sys);
  // stdout has to stay open, since the console goes on printing its prompts and answers through
  // it.
  if (fp != stdout) fclose(fp);
}

void PlotInstance(struct Instance *inst) {
  plot_init_names();
  if (!plot_allowed(inst)) {
    Tlm_Printf("Not allowed to plot instance: wrong type.\n");
    return;
  }
  Prompt("Command line arguments: ");
  char args[PLOT_ARGS_LINE + 1];
  (void)read_line_stdin(args, sizeof args);
  /* The run-time library does not expand "~": the home folder is found as
   * the shell finds it for file names. */
  const char *path = "~/trelmo.plot";
  Tcl_DString ds;
  // Initialised before the translation so that the free at the end is valid on both paths. The
  // expanded name lives inside this string, so it must not be freed before plot_prepare_file has
  // used it. The messages show the short form with the tilde.
  Tcl_DStringInit(&ds);
  if (Tcl_TranslateFileName(nullptr, path, &ds) == nullptr) {
    Tlm_FPrintf(stderr, "Unable to open %s for writing.\n", path);
  } else {
    plot_prepare_file(inst, Tcl_DStringValue(&ds));
    Tlm_Printf("Plot left in %s\n", path);
  }
  Tcl_DStringFree(&ds);
}

void EligibleSolvers(slv_system_t sys) {
  Tlm_Printf("Solver   Name       ?Eligible\n");
  Tlm_Printf("-----------------------------\n");
  // The selected client is fetched once for the star in the first column; the eligibility column
  // does not depend on it.
  const int32_t selected = slv_current_solver_index(sys);
  for (int32_t i = 0; i < slv_number_of_solvers(); i++) {
    /* Each row asks its own client, not the one selected on the system. */
    const bool ok = slv_eligible_solver_index(sys, i) != 0;
    Tlm_Printf("%c%3d     %-11s    %s\n", i == selected ? '*' : ' ', i,
               slv_solver_name(i), YesNo(ok));
  }
}

void SelectSolver(slv_system_t sys) {
  Tlm_Printf("Solver   Name\n");
  Tlm_Printf("----------------------\n");
  for (int32_t i = 0; i < slv_number_of_solvers(); i++) {
    Tlm_Printf("%4d     %s\n", i, slv_solver_name(i));
  }
  const int32_t selected = slv_current_solver_index(sys);
  char prompt[64];
  snprintf(prompt, sizeof prompt, "Which solver? [%d]: ", selected);
  Prompt(prompt);
  const long k = read_long_default(selected);
  // A number that does not fit an int32_t is passed as -1 and not cast, because 4294967296 would
  // otherwise become 0 and pick the first solver.
  slv_select_solver(sys, k < INT32_MIN || k > INT32_MAX ? -1 : static_cast<int32_t>(k));
}

/* One run step of the client, inside a trapped region of its own. */
struct RunStep {
  // Carries the system and the command code through the single void pointer that the trapped call
  // hands to its work function.
  slv_system_t sys;
  int code;
};

// The codes are those of the command table: 20, 21 and 22 have cases and 23 reaches the default. A
// further run command needs a case of its own here, or it would start a full solve.
void RunStepWork(void *data) {
  auto *s = static_cast<RunStep *>(data);
  switch (s->code) {
    case 20:
      slv_presolve(s->sys);
      break;
    case 21:
      slv_resolve(s->sys);
      break;
    case 22:
      slv_iterate(s->sys);
      break;
    default:
      slv_solve(s->sys);
      break;
  }
}

void RunAndReport(slv_system_t sys, int code) {
  RunStep step = {sys, code};
  // A result above 0 means that a floating point exception ended the step. The status is printed
  // in that case too, so the user sees how far the solver got.
  if (Tlm_RunTrapped(SIGFPE, RunStepWork, &step) > 0) {
    Tlm_FPrintf(g_error_stream, "Floating point exception in the console.\n");
  }
  console_output_status(sys);
}

/* Runs the action of code; false when the console is to be left. */
bool RunAction(int code, struct Instance *inst) {
  // Taken once for all cases and expected to be set, as solver_console enters its loop with a
  // system. Leaving the console may destroy it, which is why that case returns directly without
  // touching sys again.
  slv_system_t sys = g_console_sys;
  switch (code) {
    case 0:
      break;
    case 1:
      // The end of the input arrives here as well. The question then finds no answer and the
      // default keeps the system for the next run.
      Prompt("Keep system around for next time? [yes]: ");
      if (!console_read_yes_no(true)) DestroyConsoleSystem();
      return false;
    case 2:
      for (const ConsoleCommand &c : console_commands) {
        Tlm_Printf("%-30s%s\n", c.command, c.help);
      }
      break;
    case 3:
      console_input_parameters(sys);
      break;
    case 4:
      console_output_parameters(sys);
      break;
    case 5:
      console_output_status(sys);
      break;
    case 6: {
      const var_filter_t vall = {0, 0};
      const rel_filter_t rall = {0, 0};
      // These counts are asked of the solver lists, while the full listings walk the master lists,
      // so the two can differ.
      Tlm_Printf("There are %d variables and %d relations.\n",
                 slv_count_solvers_vars(sys, &vall), slv_count_solvers_rels(sys, &rall));
      break;
    }
    case 7:
      if (const mtx_region_t *r = AskBlock(sys)) {
        // AskBlock returns just the region, so its number is recovered as the distance from the
        // start of the block array. The ranges include both ends, hence the + 1 below: columns 3
        // to 5 are 3 variables.
        const int k = static_cast<int>(r - slv_get_solvers_blocks(sys)->block);
        Tlm_Printf("There are %d variables in block %d.\n", r->col.high - r->col.low + 1,
                   k);
        Tlm_Printf("There are %d relations in block %d.\n", r->row.high - r->row.low + 1,
                   k);
      }
      break;
    case 8: {
      // The number asked for is a position in the master list, which need not be the solver index
      // that the listings print.
      const int k = ReadIndex("Which variable [0]: ", slv_get_num_master_vars(sys),
                              "No such variable.\n");
      if (k >= 0) console_write_var_label(stdout, sys, slv_get_master_var_list(sys)[k]);
      break;
    }
    case 9:
      console_write_vars(sys);
      break;
    case 10:
      if (const mtx_region_t *r = AskBlock(sys)) {
        slv_var_t **vars = slv_get_solvers_var_list(sys);
        const int32_t n = slv_get_num_solvers_vars(sys);
        // After a partition the solver list stands in block order, so the block's column numbers
        // index it directly. The tests against n and 0 keep a range that does not fit the list,
        // such as an empty one, from reading outside it.
        for (int32_t c = r->col.low; c <= r->col.high && c < n; c++) {
          if (c >= 0) console_write_var_label(stdout, sys, vars[c]);
        }
      }
      break;
    case 11:
      // The message is chosen after the flip: starting from true, the first toggle gives false and
      // prints that relations will be printed.
      g_suppress_rel = !g_suppress_rel;
      Tlm_Printf("Relations will %sbe printed now.\n", g_suppress_rel ? "not " : "");
      break;
    case 12: {
      const int k = ReadIndex("Which relation [0]: ", slv_get_num_master_rels(sys),
                              "No such relation.\n");
      if (k >= 0) console_write_rel(stdout, sys, slv_get_master_rel_list(sys)[k]);
      break;
    }
    case 13:
      console_write_rels(sys);
      break;
    case 14:
      if (const mtx_region_t *r = AskBlock(sys)) {
        slv_rel_t **rels = slv_get_solvers_rel_list(sys);
        const int32_t n = slv_get_num_solvers_rels(sys);
        // The counterpart of the variable listing, with the block's rows as positions in the
        // solver's relation list.
        for (int32_t w = r->row.low; w <= r->row.high && w < n; w++) {
          if (w >= 0) console_write_rel(stdout, sys, rels[w]);
        }
      }
      break;
    case 15:
      console_write_obj(sys);
      break;
    case 16:
      Tlm_Printf("Creating system . . .\n");
      Tlm_Printf(". . . done.  Check system . . .\n");
      Prompt(". . . done.  Assign dimensions to variables? [no] ");
      (void)console_read_yes_no(false);
      break;
    case 17:
      EligibleSolvers(sys);
      break;
    case 18:
      SelectSolver(sys);
      break;
    case 19: {
      const int32_t k = slv_current_solver_index(sys);
      Tlm_Printf("Selected solver is %d (%s).\n", k, slv_solver_name(k));
      break;
    }
    case 20:
    case 21:
    case 22:
    case 23:
      RunAndReport(sys, code);
      break;
    case 25:
      DumpToTarget(sys);
      break;
    case 26:
      PlotInstance(inst);
      break;
    default:
      break;
  }
  return true;
}

// The comparison is exact, so case and stray blanks matter: "Solve" or " solve" is not found. The
// result -1 for an unknown line stays apart from 0, which is the code of the blank line.
int LookUp(const char *line) {
  for (const ConsoleCommand &c : console_commands) {
    if (strcmp(c.command, line) == 0) return c.code;
  }
  return -1;
}

}  // namespace

void Tlm_ConsoleRefsStep(enum Tlm_RefsStep step, struct Instance *inst) {
  // Handled before the test for a system, because the listing flag has to return to its start
  // value even when no system is held.
  if (step == TLM_REFS_SHUT_DOWN) {
    DestroyConsoleSystem();
    g_suppress_rel = true;
    return;
  }
  if (g_console_sys == nullptr) return;
  if (step == TLM_REFS_FORGET_TREE) {
    // Asks whether the console's instance lies in the tree that is going away, hence this order of
    // the arguments.
    if (Tlm_RefsInTree(g_console_inst, inst)) DestroyConsoleSystem();
    return;
  }
  /* A change inside a tree: it reaches the console's system when it lies
   * in the simulation holding the console's instance (or may lie
   * anywhere). */
  if (inst == nullptr) {
    DestroyConsoleSystem();
    return;
  }
  // The list counts from 1. The system goes when one simulation holds both the changed instance
  // and the console's. The return straight after is needed, as g_console_inst is null from then on
  // and must not be looked up in the remaining simulations.
  for (unsigned long k = 1; k <= gl_length(g_simulation_list); k++) {
    auto *sim = static_cast<struct Instance *>(gl_fetch(g_simulation_list, k));
    if (Tlm_RefsInTree(inst, sim) && Tlm_RefsInTree(g_console_inst, sim)) {
      DestroyConsoleSystem();
      return;
    }
  }
}

int solver_console(struct Instance *inst) {
  if (g_console_sys != nullptr) {
    // A kept system is offered again just for the instance it was built from; for a different one
    // it is dropped without a question.
    if (inst == g_console_inst) {
      Prompt("Keep previous system? [yes]: ");
      if (!console_read_yes_no(true)) DestroyConsoleSystem();
    } else {
      DestroyConsoleSystem();
    }
  }
  if (g_console_sys == nullptr) {
    // Built into a local first, so a failed build leaves the console without a system and the next
    // run starts afresh.
    slv_system_t sys = system_build(inst);
    if (sys == nullptr) {
      Tlm_FPrintf(g_error_stream, "system_build returned NULL.\n");
      return -1;
    }
    g_console_sys = sys;
    // A client has to be chosen before the presolve step below, which runs on the selected one.
    // Solver 0 is the start choice, and the user can change it later with "select solver".
    slv_select_solver(sys, 0);
    Tlm_Printf("Presolving . . .\n");
    RunAndReport(sys, 20);
  }
  g_console_inst = inst;
  for (;;) {
    Prompt("Solver> ");
    char line[CONSOLE_LINE + 1];
    int code = 1; /* the end of input leaves as "return" does */
    if (read_line_stdin(line, sizeof line) >= 0) {
      // The code set above is replaced just when a line was read; an unknown line goes back to the
      // prompt without reaching RunAction.
      code = LookUp(line);
      if (code < 0) {
        Tlm_Printf("No such command.\n");
        continue;
      }
    }
    if (!RunAction(code, inst)) break;
  }
  return 0;
}

int Tlm_SolveCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  (void)argv;
  if (Tlm_SolvCheckCount(interp, argc, 2, 2, "call is: solve\n",
                         "solvers available: 0:SLV, 1:MINOS") != TCL_OK) {
    return TCL_ERROR;
  }
  if (g_curinst == nullptr) {
    return Tlm_SolvRefuse(interp, "Solve called with NULL current instance.\n",
                          "NULL pointer received from Browser.");
  }
  // Installed before the console can build a system, so that a later deletion or change of its
  // instance reaches the system it keeps.
  g_refs_console_hook = Tlm_ConsoleRefsStep;
  /* The current system was built for g_solvinst_cur: moving it away makes
   * the next import rebuild, as after an instantiation. */
  if (g_solvsys_cur != nullptr && g_solvinst_cur != g_curinst)
    g_instantiation_changed = 1;
  // Must come after the test above, which compares the old solver instance with the browser's;
  // assigned earlier, the two would be equal and no rebuild would be requested.
  g_solvinst_cur = g_curinst;
  Tlm_FPrintf(g_error_stream, "Windows will not update until you leave Solve>.\n");
  Tcl_ResetResult(interp);
  // The one failure reported is that of the build; what happens to the solver inside the console
  // does not change the command's result.
  if (solver_console(g_curinst) != 0) {
    return Tlm_CmdFail(interp, "Bad relations found: solve system not created.");
  }
  return TCL_OK;
}
