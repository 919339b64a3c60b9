/* The solver parameter, status and report commands over the command
 * layer's current solver system. Numbers are formatted into a scratch
 * buffer of 81 characters with snprintf; every text that carries a name is
 * appended whole. */
#include "interface/solver_param_commands.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "compiler/func.h"
#include "compiler/instance_query.h"
#include "compiler/instance_write.h"
#include "compiler/typedesc.h"
#include "interface/solver_command_util.h"
#include "interface/units_display.h"
#include "solver/linsolqr.h"
#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "utilities/print.h"

namespace {

// Carries out the solver commands that read and set client parameters, report status, costs,
// counts and names, and print help, each as a Tcl command procedure. A typical command checks its
// word count, asks for the current system where it needs one, parses its words, and builds its
// answer in the interpreter result from the small append helpers. The two setters share one
// opening step that selects the client and reads its parameters; they then change that copy and
// hand it back with slv_set_parameters. Commands share the global current system, instance and
// root, so a client selected by a setter stays selected for later commands.
void AppendInt(Tcl_Interp *interp, long v) { Tlm_SolvAppendNumber(interp, 1, "%ld", v); }

// The format must take exactly one double. Callers choose the precision through it: %.16g for the
// old parameter list, %.6e for the new one, and %.10g for the block time and residual of the
// status page.
void AppendReal(Tcl_Interp *interp, const char *format, double v) {
  Tlm_SolvAppendNumber(interp, 1, format, v);
}

/* A client's text as a list element; a missing one is empty. */
void AppendText(Tcl_Interp *interp, const char *text) {
  // The empty string still becomes an element of its own, so a missing text does not shift the
  // elements after it. Tcl_AppendElement also quotes blanks and braces, which keeps a description
  // of several words one element.
  Tcl_AppendElement(interp, text != nullptr ? text : "");
}

/* The word as an index of a registered client. */
bool ReadClient(Tcl_Interp *interp, const char *word, int *n) {
  // Both failures, a word that is no integer and an index out of range, come back as the same
  // false, and the caller chooses the refusal text. With three clients registered, 0, 1 and 2 pass
  // while -1 and 3 do not. *n is tested only after a successful parse.
  if (Tlm_SolvGetInt(interp, word, n, TLM_SOLV_PARSE_RESET) != TCL_OK) return false;
  return *n >= 0 && *n < slv_number_of_solvers();
}

/* A non-negative copy of an integer field: the magnitude, with the one
 * value whose magnitude does not fit held at the largest. */
int32_t Magnitude(int v) { return v == INT_MIN ? INT_MAX : std::abs(v); }

/* ---- parameters ---- */

/* The 14 fixed fields of a parameter set, then its sub-parameters, each
 * group only when its array exists. */
void AppendParms(Tcl_Interp *interp, const slv_parameters_t &p) {
  // The order here is the order in which set_slv_parms takes its words: element 0, the client, is
  // its word 1, and element 13, the factor option, is its word 14. Scripts can only tell the
  // fields apart by position, so a new field has to be added to both sides and to the fixed counts
  // of 14 and 15.
  AppendInt(interp, p.whose);
  AppendReal(interp, "%.16g", p.time_limit);
  AppendInt(interp, p.iteration_limit);
  AppendReal(interp, "%.16g", p.tolerance_termination);
  AppendReal(interp, "%.16g", p.tolerance_feasible);
  AppendReal(interp, "%.16g", p.tolerance_pivot);
  AppendReal(interp, "%.16g", p.tolerance_singular);
  AppendReal(interp, "%.16g", p.tolerance_stationary);
  AppendReal(interp, "%.16g", p.rho);
  // Comparing with zero turns any non-zero flag into exactly 1, so a script sees 0 or 1.
  AppendInt(interp, p.partition != 0);
  AppendInt(interp, p.ignore_bounds != 0);
  // These two fields are stream pointers, not flags. They are reported as 1 when a stream is set
  // and 0 when it is null, which matches the booleans ReadFixedField turns back into stderr or
  // null.
  AppendInt(interp, p.output_more_important != nullptr);
  AppendInt(interp, p.output_less_important != nullptr);
  AppendInt(interp, p.factor_option);
  // The groups follow one another without a marker between them: integers, then reals, then
  // strings. A client with two integers and one real gives 14 + 3 = 17 elements. The setter walks
  // its words in the same group order.
  if (p.sub_ia != nullptr)
    for (int32_t k = 0; k < p.sub_ilen; k++) AppendInt(interp, p.sub_ia[k]);
  if (p.sub_ra != nullptr)
    for (int32_t k = 0; k < p.sub_rlen; k++) AppendReal(interp, "%.16g", p.sub_ra[k]);
  if (p.sub_ca != nullptr)
    for (int32_t k = 0; k < p.sub_clen; k++) AppendText(interp, p.sub_ca[k]);
}

/* The number of sub-parameters of a set, over the arrays that exist. */
int32_t SubCount(const slv_parameters_t &p, int32_t *ni, int32_t *nr, int32_t *nc) {
  *ni = p.sub_ia != nullptr ? p.sub_ilen : 0;
  *nr = p.sub_ra != nullptr ? p.sub_rlen : 0;
  *nc = p.sub_ca != nullptr ? p.sub_clen : 0;
  // An array that is null counts as 0 whatever its length field says, the same test AppendParms
  // makes. The setter therefore expects as many sub-parameter words as the getter lists, and its
  // loops never index a null array.
  return *ni + *nr + *nc;
}

/* The lines set_slv_parms prints when it is called with too few words. */
void PrintSetParmsUsage() {
  static const char *const kLines[] = {"args are:\n",
                                       "solver number\n",
                                       "time_limit(sec)\n",
                                       "iteration_limit\n",
                                       "termination tolerance\n",
                                       "feasible tolerance\n",
                                       "pivot tolerance\n",
                                       "singular tolerance\n",
                                       "stationary tolerance\n",
                                       "rho\n",
                                       "partitioning enabled\n",
                                       "ignore bounds\n",
                                       "display more important messages\n",
                                       "display less important messages\n",
                                       "factor_option number\n",
                                       "plus engine specific int and real parms\n"};
  // The 14 counts the words after the command name: the client number and the 13 fixed fields.
  // Sub-parameters come on top, and their number is known only once a client has been selected.
  Tlm_FPrintf(g_error_stream, "call is: set_slv_parms <%d args>\n", 14);
  for (const char *line : kLines) Tlm_FPrintf(g_error_stream, "%s", line);
  Tlm_FFlush(g_error_stream);
}

/* The first words of both setters: the system, then client N, selected
 * when it differs, and its parameters read into *p. On a refusal the
 * result is set and false returned. */
bool SelectForSetting(Tcl_Interp *interp, int argc, const char *argv[], int min_words,
                      const char *too_few, slv_parameters_t *p) {
  // The system is checked before the words because the selection and the parameter read below both
  // work on g_solvsys_cur.
  if (Tlm_SolvNeedSystem(interp, "set_slv_parms") == nullptr) return false;
  // min_words must be at least 2, since argv[1] is read next. The old setter passes 15, which also
  // covers every fixed field; the new one passes 2 and checks the exact count later, when the
  // client has told its number of parameters.
  if (argc < min_words) {
    PrintSetParmsUsage();
    Tlm_SolvRefuse(interp, nullptr, too_few);
    return false;
  }
  int n = 0;
  if (!ReadClient(interp, argv[1], &n)) {
    /* an index no client has is refused as a word that does not parse, so
     * that another client's parameters are never set in its place */
    Tlm_SolvRefuse(interp, nullptr, "set_slv_parms: arg 1 invalid type");
    return false;
  }
  /* a client that cannot take the system leaves none selected: nothing is
   * set, and the refusal says so */
  if (n != slv_current_solver_index(g_solvsys_cur) &&
      slv_select_solver(g_solvsys_cur, n) != n) {
    Tlm_SolvRefuse(interp, nullptr, "set_slv_parms: arg 1 invalid type");
    return false;
  }
  *p = slv_parameters_t{};
  // What comes back is a mixed copy: the plain fields belong to *p and can be changed freely,
  // while the array pointers lead to the client's own storage. A write through those pointers
  // therefore reaches the client before slv_set_parameters is called.
  slv_get_parameters(g_solvsys_cur, p);
  return true;
}

/* Reads one fixed field of set_slv_parms from word pos; false when the word
 * does not parse. */
bool ReadFixedField(Tcl_Interp *interp, int pos, const char *word, slv_parameters_t *p) {
  // One variable per kind of word. The first switch handles integers and booleans and returns;
  // whatever is left falls through to be read as a real.
  double r = 0.0;
  int i = 0;
  int b = 0;
  switch (pos) {
    case 3:
    case 14:
      // The sign is dropped rather than refused, so an iteration limit given as -50 is stored as
      // 50. Magnitude covers INT_MIN, whose absolute value has no int representation and would
      // make std::abs undefined.
      if (Tlm_SolvGetInt(interp, word, &i, TLM_SOLV_PARSE_RESET) != TCL_OK) return false;
      (pos == 3 ? p->iteration_limit : p->factor_option) = Magnitude(i);
      return true;
    case 10:
    case 11:
    case 12:
    case 13:
      // Tcl's boolean words go through here, and b != 0 brings the answer into the form each field
      // wants. Positions 10 and 11 are plain flags; 12 and 13 switch a message stream on or off.
      if (Tlm_SolvGetBoolean(interp, word, &b, TLM_SOLV_PARSE_RESET) != TCL_OK)
        return false;
      /* the program's error stream is standard error for the whole run; the
       * client keeps the stream it is given */
      if (pos == 10) p->partition = b != 0;
      if (pos == 11) p->ignore_bounds = b != 0;
      if (pos == 12) p->output_more_important = b != 0 ? stderr : nullptr;
      if (pos == 13) p->output_less_important = b != 0 ? stderr : nullptr;
      return true;
    default:
      break;
  }
  if (Tlm_SolvGetDouble(interp, word, &r, TLM_SOLV_PARSE_RESET) != TCL_OK) return false;
  // As with the integers, a negative real is taken by its magnitude: a tolerance of -1e-8 becomes
  // 1e-8.
  r = std::fabs(r);
  switch (pos) {
    case 2:
      p->time_limit = r;
      break;
    case 4:
      p->tolerance_termination = r;
      break;
    case 5:
      p->tolerance_feasible = r;
      break;
    case 6:
      p->tolerance_pivot = r;
      break;
    case 7:
      p->tolerance_singular = r;
      break;
    case 8:
      p->tolerance_stationary = r;
      break;
    // The caller passes positions 2 to 14 only. With the integers, booleans and the cases above
    // taken out, position 9 is the one that arrives here, and it is rho.
    default:
      p->rho = r;
      break;
  }
  return true;
}

}  // namespace

// Answers the parameter list of any registered client, selected or not. For the selected one the
// fields are read straight from the system; for another one the system is switched over for the
// length of the call and then put back.
int Tlm_SolvGetParmsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: slv_get_parms <solver number>\n",
                          "error in call to slv_get_parms");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "slv_get_parms");
  if (sys == nullptr) return TCL_ERROR;
  int n = 0;
  if (!ReadClient(interp, argv[1], &n))
    return Tlm_SolvRefuse(interp, "slv_get_parms: solver unknown!\n",
                          "slv_get_parms: solver number unknown");
  // The index is remembered before anything is switched, since slv_switch_solver changes which
  // client the system works through and the last step below needs the old one.
  const int32_t selected = slv_current_solver_index(sys);
  slv_parameters_t p{};
  if (n == selected) {
    slv_get_parameters(sys, &p);
    Tcl_ResetResult(interp);
    AppendParms(interp, p);
    return TCL_OK;
  }
  /* Another client's fields come from a token of its own, made for this
   * call and destroyed through that client again; the selected client's
   * token and index are kept aside and put back, so its parameters and
   * its solve state stay as they are. */
  SlvClientToken kept = slv_get_client_token(sys);
  // Both tests are needed: the switch must answer the index asked for, and the client must have
  // made a token, before its parameters can be read.
  const bool made =
      slv_switch_solver(sys, n) == n && slv_get_client_token(sys) != nullptr;
  // The list is written while the temporary client still exists. The array pointers in p lead into
  // that client's storage, so appending after slv_destroy_client would read memory already given
  // up.
  if (made) {
    slv_get_parameters(sys, &p);
    Tcl_ResetResult(interp);
    AppendParms(interp, p);
  }
  // The order of these three calls matters. Destroying works on the token and index the system
  // holds at that moment, so it has to come before the kept ones return; done afterwards, it would
  // destroy the selected client's own token instead of the temporary one.
  slv_destroy_client(sys);
  slv_set_client_token(sys, kept);
  slv_set_solver_index(sys, selected);
  if (!made)
    return Tlm_SolvRefuse(interp, "slv_get_parms: solver unknown!\n",
                          "slv_get_parms: solver number unknown");
  return TCL_OK;
}

// Sets the parameters of one client in three stages: select it and read its current set, check the
// exact word count against that set, then parse the words in order. The count cannot be checked
// earlier because the number of sub-parameters differs from client to client.
int Tlm_SolvSetParmsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  slv_parameters_t p{};
  if (!SelectForSetting(interp, argc, argv, 15, "in set_slv_parms call", &p))
    return TCL_ERROR;
  /* the word count: the 15 fixed words and one per sub-parameter */
  int32_t ni = 0, nr = 0, nc = 0;
  // For a client with two integer sub-parameters, one real and no strings, subs is 3 and argc must
  // be 18: the command name, 14 fixed words and 3 more. Of those, words 15 and 16 are the integers
  // and word 17 the real.
  const int32_t subs = SubCount(p, &ni, &nr, &nc);
  if (argc != 15 + subs) {
    // This first line counts without the command name, hence 14 + subs, while the actual and
    // expected counts below include it, hence 15 + subs.
    Tlm_FPrintf(g_error_stream, "set_slv_parms expected %d args for %s\n", 14 + subs,
                slv_solver_name(p.whose));
    Tlm_FPrintf(g_error_stream, "actual argument count: %d\n", argc);
    Tlm_FPrintf(g_error_stream, "expected argument count: %d\n", 15 + subs);
    Tlm_FPrintf(g_error_stream, "basic: %d\n", 14);
    Tlm_FPrintf(g_error_stream, "integer: %d\n", ni);
    Tlm_FPrintf(g_error_stream, "double: %d\n", nr);
    Tlm_FPrintf(g_error_stream, "string: %d\n", nc);
    return Tlm_SolvRefuse(interp, nullptr,
                          "set_slv_parms called with wrong number of args.");
  }
  /* the fixed fields, into the copy handed over at the end */
  for (int pos = 2; pos <= 14; pos++) {
    // A word that does not parse ends the command before slv_set_parameters and before any
    // sub-parameter is touched, so the client's parameters stay as they were. The refusal names
    // the word position, for example arg 6 for the pivot tolerance.
    if (!ReadFixedField(interp, pos, argv[pos], &p)) {
      const std::string text =
          "set_slv_parms: arg " + std::to_string(pos) + " invalid type";
      return Tlm_SolvRefuse(interp, nullptr, text.c_str());
    }
  }
  /* the sub-parameters, changed in the client's own arrays */
  int word = 15;
  // The counter word is not reset between the three loops. Each group starts where the one before
  // it stopped, and the count check above guarantees that argv has a word for every step.
  for (int32_t k = 0; k < ni; k++, word++) {
    int v = 0;
    // Unlike the fixed fields, sub-parameters keep their sign; no magnitude is taken for the
    // integers here or the reals below.
    if (Tlm_SolvGetInt(interp, argv[word], &v, TLM_SOLV_PARSE_RESET) != TCL_OK) {
      Tlm_FPrintf(g_error_stream, "int sub-parameter %d (%s) invalid\n", k + 1,
                  argv[word]);
      return Tlm_SolvRefuse(interp, nullptr,
                            "set_slv_parms: integer array arg of invalid type");
    }
    p.sub_ia[k] = v;
  }
  for (int32_t k = 0; k < nr; k++, word++) {
    double v = 0.0;
    if (Tlm_SolvGetDouble(interp, argv[word], &v, TLM_SOLV_PARSE_RESET) != TCL_OK) {
      Tlm_FPrintf(g_error_stream, "real sub-parameter %d (%s) invalid\n", k + 1,
                  argv[word]);
      return Tlm_SolvRefuse(interp, nullptr,
                            "set_slv_parms: real array arg of invalid type");
    }
    p.sub_ra[k] = v;
  }
  // Any word is a valid string, so this loop has no refusal. The address of the slot is passed
  // because the client's pointer itself is replaced, not just the characters it points to.
  for (int32_t k = 0; k < nc; k++, word++)
    slv_replace_char_value(&p.sub_ca[k], argv[word]);
  // This call hands over the fixed fields, which until now existed only in the local copy p.
  slv_set_parameters(g_solvsys_cur, &p);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

// Lists the default parameters of a client with their limits and labels. No solver system is
// needed, because the defaults are asked for by client number and not read from a selected client.
int Tlm_SolvGetParmsNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: slv_get_parmsnew <solver number>\n",
                          "error in call to slv_get_parmsnew");
  int n = 0;
  if (!ReadClient(interp, argv[1], &n))
    return Tlm_SolvRefuse(interp, "slv_get_parmsnew: solver unknown!\n",
                          "slv_get_parmsnew: solver number unknown");
  /* a fresh set of the client's defaults, destroyed on every path */
  auto destroy = [](slv_parameters_t *s) { slv_destroy_parms(s); };
  slv_parameters_t set{};
  // The set lives on the stack, so the deleter releases only what the set holds and not the struct
  // itself. owned is declared after set and is therefore destroyed first, while set still exists.
  std::unique_ptr<slv_parameters_t, decltype(destroy)> owned(&set, destroy);
  slv_get_default_parameters(n, &set);
  Tcl_ResetResult(interp);
  for (int32_t k = 0; set.parms != nullptr && k < set.num_parms; k++) {
    const struct slv_parameter &q = set.parms[k];
    // The marker lets a reader split the flat list into records, whose lengths differ by type. A
    // numeric record has nine elements: marker, type, name, label, value, upper limit, lower
    // limit, display flag and description.
    Tcl_AppendElement(interp, "New_Parm");
    switch (q.type) {
      case int_parm:
      case bool_parm:
        // Integers and booleans share the argi member of the value union, so only the type word
        // tells them apart.
        Tcl_AppendElement(interp, q.type == int_parm ? "int_parm" : "bool_parm");
        AppendText(interp, q.name);
        AppendText(interp, q.interface_label);
        AppendInt(interp, q.info.argi);
        AppendInt(interp, q.upper.argi);
        AppendInt(interp, q.lower.argi);
        break;
      case real_parm:
        Tcl_AppendElement(interp, "real_parm");
        AppendText(interp, q.name);
        AppendText(interp, q.interface_label);
        AppendReal(interp, "%.6e", q.info.argr);
        AppendReal(interp, "%.6e", q.upper.argr);
        AppendReal(interp, "%.6e", q.lower.argr);
        break;
      case char_parm:
        Tcl_AppendElement(interp, "char_parm");
        AppendText(interp, q.name);
        AppendText(interp, q.interface_label);
        AppendText(interp, q.info.argc);
        // For a string parameter the limits have another meaning: upper.argi is the number of
        // choices and lower.argv the choices themselves. The count goes out first so that a reader
        // knows how many elements to take; three choices make a record of 8 + 3 = 11 elements.
        AppendInt(interp, q.upper.argi);
        for (int32_t c = 0; q.lower.argv != nullptr && c < q.upper.argi; c++)
          AppendText(interp, q.lower.argv[c]);
        break;
      default:
        Tcl_AppendElement(interp, "error");
        // The continue belongs to the for loop, not the switch, so a record of unknown type ends
        // after the marker and the word error, without display flag or description.
        continue;
    }
    AppendInt(interp, q.display);
    AppendText(interp, q.description);
  }
  return TCL_OK;
}

// The setter for clients that describe their parameters in one typed array. It differs from the
// old one in having no fixed fields: after the client number comes one word per parameter, in the
// array's order.
int Tlm_SolvSetParmsNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  slv_parameters_t p{};
  if (!SelectForSetting(interp, argc, argv, 2,
                        "set_slv_parms called with wrong number of args.", &p))
    return TCL_ERROR;
  // The 2 stands for the command name and the client number. With five parameters argc must be 7,
  // and the loop below reads argv[2] to argv[6]. The messages leave the command name out, so they
  // would speak of 6.
  if (argc != p.num_parms + 2) {
    Tlm_FPrintf(g_error_stream, "set_slv_parms expected %d args for %s\n",
                p.num_parms + 1, slv_solver_name(p.whose));
    Tlm_FPrintf(g_error_stream, "actual argument count: %d\n", argc - 1);
    Tlm_FPrintf(g_error_stream, "expected argument count: %d\n", p.num_parms + 1);
    return Tlm_SolvRefuse(interp, nullptr,
                          "set_slv_parms called with wrong number of args.");
  }
  /* one value per parameter, stored in the client's own array */
  for (int32_t k = 0; k < p.num_parms; k++) {
    // q is a reference on purpose: the value must land in the array element and not in a local
    // copy. The type recorded there decides which member of the union is written, and it must
    // match the member other code reads.
    struct slv_parameter &q = p.parms[k];
    const int pos = k + 2;
    int ok = TCL_OK;
    switch (q.type) {
      case int_parm:
      case bool_parm: {
        int v = 0;
        ok = Tlm_SolvGetInt(interp, argv[pos], &v, TLM_SOLV_PARSE_RESET);
        if (ok == TCL_OK) q.info.argi = v;
        break;
      }
      case real_parm: {
        double v = 0.0;
        ok = Tlm_SolvGetDouble(interp, argv[pos], &v, TLM_SOLV_PARSE_RESET);
        if (ok == TCL_OK) q.info.argr = v;
        break;
      }
      case char_parm:
        slv_replace_char_value(&q.info.argc, argv[pos]);
        break;
      // A parameter of unknown type still uses up its word, which keeps the following words lined
      // up with their parameters, but the word is ignored.
      default:
        break;
    }
    if (ok != TCL_OK) {
      Tlm_FPrintf(g_error_stream, "set_slv_parms: arg %d of invalid type", pos);
      return Tlm_SolvRefuse(interp, nullptr, "set_slv_parms called with invalid type");
    }
  }
  slv_set_parameters(g_solvsys_cur, &p);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

/* ---- status and reports ---- */

namespace {

/* The checks of the report commands that take no argument: the count
 * ("call is: NAME <no args>\n" / "error in call to NAME"), then the
 * system. TCL_OK with the result emptied, or the refusal's TCL_ERROR. */
int NoArgsWithSystem(Tcl_Interp *interp, int argc, const char *name) {
  // The name is used to build both texts, so a caller gives it once. argc is 1 when only the
  // command name was typed.
  const std::string n = name;
  if (argc != 1)
    return Tlm_SolvRefuse(interp, ("call is: " + n + " <no args>\n").c_str(),
                          ("error in call to " + n).c_str());
  if (Tlm_SolvNeedSystem(interp, name) == nullptr) return TCL_ERROR;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace

// Answers a flat list of 20 elements, told apart by position: eleven status bits, then nine
// numbers on the whole solve and on the current block.
int Tlm_SolvGetStatPageCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (NoArgsWithSystem(interp, argc, "slv_get_stat_page") != TCL_OK) return TCL_ERROR;
  // The struct is zeroed first, so a field the client does not fill is reported as 0 and not as
  // leftover stack contents.
  slv_status_t s{};
  slv_get_status(g_solvsys_cur, &s);
  /* the eleven status bits in bit order */
  for (int bit = 0; bit < 11; bit++) AppendInt(interp, (s.bits >> bit) & 1u);
  AppendInt(interp, s.iteration);
  AppendReal(interp, "%.16g", s.cpu_elapsed);
  AppendInt(interp, s.number_of_blocks);
  AppendInt(interp, s.current_block);
  AppendInt(interp, s.block_current_size);
  AppendInt(interp, s.block_previous_total_size);
  AppendInt(interp, s.block_iteration);
  AppendReal(interp, "%.10g", s.block_cpu_elapsed);
  AppendReal(interp, "%.10g", s.block_residual);
  return TCL_OK;
}

// Answers one sublist per block, each with eight numbers: size, iterations, function and Jacobian
// counts, time, residual, function time and Jacobian time.
int Tlm_SolvGetCostPageCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (NoArgsWithSystem(interp, argc, "slv_get_cost_page") != TCL_OK) return TCL_ERROR;
  slv_status_t s{};
  slv_get_status(g_solvsys_cur, &s);
  // Without a cost array the result stays empty and the command still succeeds, so a script sees
  // an empty list and not an error.
  if (s.cost == nullptr) return TCL_OK;
  for (int32_t k = 0; k < s.costsize; k++) {
    const struct slv_block_cost &c = s.cost[k];
    // The braces are written by hand because one sublist is put together from several formats.
    // Later groups start with a blank, so two blocks read as {..} {..} and the result is a proper
    // Tcl list without a leading blank.
    Tlm_SolvAppendNumber(interp, 0, k == 0 ? "{%d " : " {%d ", c.size);
    Tlm_SolvAppendNumber(interp, 0, "%d %d %d ", c.iterations, c.funcs, c.jacs);
    Tlm_SolvAppendNumber(interp, 0, "%.8g ", c.time);
    Tlm_SolvAppendNumber(interp, 0, "%.16g ", c.resid);
    Tlm_SolvAppendNumber(interp, 0, "%.8g %.8g}", c.functime, c.jactime);
  }
  return TCL_OK;
}

int Tlm_SolvGetObjValCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (NoArgsWithSystem(interp, argc, "slv_get_objval") != TCL_OK) return TCL_ERROR;
  slv_rel_t *obj = slv_get_obj_relation(g_solvsys_cur);
  // Two cases end in a null value and are both answered with none: the system has no objective
  // relation, or its instance yields no value text.
  const char *value = obj != nullptr ? Tlm_UnitValue(rel_instance(obj)) : nullptr;
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, value != nullptr ? value : "none", (char *)nullptr);
  return TCL_OK;
}

int Tlm_SolvGetInstTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1)
    return Tlm_SolvRefuse(interp, "call is: slv_get_insttype <no args>\n",
                          "error in call to slv_get_insttype");
  if (Tlm_SolvNeedSystemTexts(interp, nullptr,
                              "slv_get_insttype called without slv_system") == nullptr)
    return TCL_ERROR;
  // A system can be present while no instance is current, so the two are checked separately and
  // refused with different texts. The type lookup below needs the instance.
  if (g_solvinst_cur == nullptr)
    return Tlm_SolvRefuse(interp, nullptr, "slv_get_insttype called without instance");
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, GetName(InstanceTypeDesc(g_solvinst_cur)), (char *)nullptr);
  return TCL_OK;
}

namespace {

/* The name of the solved instance relative to the root, in a string. */
std::string RelativeName(struct Instance *i, struct Instance *root) {
  // The string belongs to this function, which copies it and then frees it; freeing a null pointer
  // does nothing. A caller gets an empty string when no name could be written. With a null root
  // the name is written in full and not relative to an instance.
  char *s = WriteInstanceNameString(i, root);
  std::string out = s != nullptr ? s : "";
  free(s);
  return out;
}

}  // namespace

// Having nothing to solve is an answer here, not an error: none without a current instance or
// root, & when the root itself is solved, and otherwise the name below the root.
int Tlm_SolvGetInstNameCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1)
    return Tlm_SolvRefuse(interp, "call is: slv_get_instname\n",
                          "slv_get_instname wants 0 args");
  Tcl_ResetResult(interp);
  if (g_solvinst_cur == nullptr || g_solvinst_root == nullptr) {
    Tcl_AppendResult(interp, "none", (char *)nullptr);
  } else if (g_solvinst_cur == g_solvinst_root) {
    Tcl_AppendResult(interp, "&", (char *)nullptr);
  } else {
    const std::string name = RelativeName(g_solvinst_cur, g_solvinst_root);
    Tcl_AppendResult(interp, name.c_str(), (char *)nullptr);
  }
  return TCL_OK;
}

int Tlm_SolvGetPathNameCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1)
    return Tlm_SolvRefuse(interp, "call is: slv_get_pathname\n",
                          "slv_get_pathname wants 0 args");
  Tcl_ResetResult(interp);
  if (g_solvinst_cur == nullptr || g_solvinst_root == nullptr) {
    Tcl_AppendResult(interp, "none", (char *)nullptr);
    return TCL_OK;
  }
  /* the root's own name is the simulation's */
  std::string path = RelativeName(g_solvinst_root, nullptr);
  // The dot is added only when there is a part below the root. With a root named sim and an
  // instance a.b under it the answer is sim.a.b; when the root itself is solved it is just sim.
  if (g_solvinst_cur != g_solvinst_root)
    path += "." + RelativeName(g_solvinst_cur, g_solvinst_root);
  Tcl_AppendResult(interp, path.c_str(), (char *)nullptr);
  return TCL_OK;
}

namespace {

/* One count of slv_get_vr: a list and the filter its records pass. */
struct VRCount {
  // Chooses which list of the system is counted; CountOf turns each choice into its own call.
  enum { kRels, kVars, kUnattached } list;
  bool length; /* the list's length; the filter is not used */
  // The bits of a record's flags that are looked at; bits outside the mask do not matter.
  uint32_t mask;
  // What the masked bits must equal. A bit set in mask but clear in value must be clear in the
  // record: the mask active, fixed, incident with the value active, incident counts variables that
  // are active and incident but not fixed.
  uint32_t value;
};

// Short names that keep each table row on one line; R marks relation flags and V variable flags,
// which must not be mixed within a row.
constexpr uint32_t kRA = REL_ACTIVE, kRE = REL_EQUALITY, kRI = REL_INCLUDED;
constexpr uint32_t kVA = VAR_ACTIVE, kVF = VAR_FIXED, kVI = VAR_INCIDENT;

// The row order is the order of the 17 numbers slv_get_vr answers, and a script can only tell them
// apart by position, so moving or inserting a row changes the meaning of every number after it.
constexpr VRCount kVRCounts[17] = {
    {VRCount::kRels, true, 0, 0},                              /* solver relations */
    {VRCount::kRels, false, kRA, kRA},                         /* active */
    {VRCount::kRels, false, kRI, kRI},                         /* included */
    {VRCount::kVars, true, 0, 0},                              /* solver variables */
    {VRCount::kVars, false, kVA, kVA},                         /* active */
    {VRCount::kVars, false, kVA | kVF | kVI, kVA | kVI},       /* active incident free */
    {VRCount::kRels, false, kRA | kRE, kRA | kRE},             /* active equalities */
    {VRCount::kRels, false, kRA | kRE | kRI, kRA | kRE | kRI}, /* ... included */
    {VRCount::kRels, false, kRA | kRE, kRA},                   /* active inequalities */
    {VRCount::kRels, false, kRA | kRE | kRI, kRA | kRI},       /* ... included */
    {VRCount::kRels, false, kRA | kRE | kRI, kRE | kRI},       /* inactive included eqs */
    {VRCount::kRels, false, kRA | kRE | kRI, kRI}, /* inactive included ineqs */
    {VRCount::kRels, false, kRI, 0},               /* unincluded */
    {VRCount::kVars, false, kVA | kVF | kVI, kVA | kVF | kVI}, /* active incident fixed */
    {VRCount::kVars, false, kVA | kVF | kVI, kVI},       /* inactive incident free */
    {VRCount::kVars, false, kVA | kVF | kVI, kVF | kVI}, /* inactive incident fixed */
    {VRCount::kUnattached, false, kVA, kVA},             /* active unattached */
};

int32_t CountOf(slv_system_t sys, const VRCount &c) {
  // The initializer relies on mask being the first member of the filter and value the second. For
  // rows that ask for the length it is built but not used.
  const struct slv_filter f = {c.mask, c.value};
  switch (c.list) {
    case VRCount::kRels:
      return c.length ? slv_get_num_solvers_rels(sys) : slv_count_solvers_rels(sys, &f);
    case VRCount::kVars:
      return c.length ? slv_get_num_solvers_vars(sys) : slv_count_solvers_vars(sys, &f);
    // The remaining choice is the unattached list, which has no length row in the table and is
    // therefore always counted through the filter.
    default:
      return slv_count_solvers_unattached(sys, &f);
  }
}

}  // namespace

int Tlm_SolvGetVRCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: solve_get_vr <solver number> \n",
                          "call is: solve_get_vr <solver number>");
  if (Tlm_SolvNeedSystemTexts(interp, "solve_get_vr called with NULL system.\n",
                              "solve_get_vr: called with NULL system.") == nullptr)
    return TCL_ERROR;
  int n = 0;
  // The word is parsed here and not through ReadClient because the two failures have their own
  // texts: one for a word that is no integer and one for a number that names no client.
  if (Tlm_SolvGetInt(interp, argv[1], &n, TLM_SOLV_PARSE_RESET) != TCL_OK)
    return Tlm_SolvRefuse(interp, "solve_get_vr called with bad solver number.\n",
                          "solve_get_vr called with bad solver number.");
  if (n < 0 || n >= slv_number_of_solvers()) {
    Tlm_FPrintf(g_error_stream, "unknown solver (%d). Not selected!\n", n);
    return Tlm_SolvRefuse(interp, nullptr, "Solver not available.");
  }
  Tcl_ResetResult(interp);
  // The client number has only been checked; the counts are taken from the lists of the current
  // system and do not depend on which client was named.
  for (const VRCount &c : kVRCounts) AppendInt(interp, CountOf(g_solvsys_cur, c));
  return TCL_OK;
}

int Tlm_SolvDumpIntCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: slvdump <level>\n",
                          "Specify a level to slvdump.");
  if (Tlm_SolvNeedSystemTexts(interp, "slvdump called with NULL system.\n",
                              "Empty solver context.") == nullptr)
    return TCL_ERROR;
  int level = 0;
  if (Tlm_SolvGetInt(interp, argv[1], &level, TLM_SOLV_PARSE_RESET) != TCL_OK)
    return Tlm_SolvRefuse(interp, "slvdump called with non-integer level.\n",
                          "slvdump called with non-integer level.");
  // The level goes through unchanged, without a range check here, so its meaning is left to the
  // dump. The Tcl result is emptied afterwards and carries nothing of the dump.
  slv_dump_internals(g_solvsys_cur, level);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_SolvLinsolNamesCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  Tcl_ResetResult(interp);
  // The list is appended as plain text, not as one element, so a script can read the names out of
  // it directly. Extra words on the command are ignored.
  Tcl_AppendResult(interp, linsolqr_factor_method_list(), (char *)nullptr);
  return TCL_OK;
}

int Tlm_SolvLnmGetCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc > 1) return Tlm_SolvRefuse(interp, nullptr, "slv_lnmget takes no argument.");
  char buf[TLM_SOLV_SCRATCH];
  // The epsilon is a global of the program and not part of a system, so neither this command nor
  // slv_lnmset asks for one. %g shows six significant digits, so the text may be shorter than the
  // stored value.
  snprintf(buf, sizeof buf, "%g", g_lnm_epsilon);
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, buf, (char *)nullptr);
  return TCL_OK;
}

int Tlm_SolvLnmSetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, nullptr, "slv_lnmset takes 1 positive # argument.");
  double eps = 0.0;
  if (Tlm_SolvGetDouble(interp, argv[1], &eps, TLM_SOLV_PARSE_RESET) != TCL_OK)
    return Tlm_SolvRefuse(interp, nullptr, "slv_lnmset: arg 1 not real number");
  // The two limits themselves are excluded: 0.49 is stored, while 0.5 and 0 are not. A value at or
  // beyond a limit only prints a message; the old epsilon stays and the command still answers
  // TCL_OK, so a script has to read it back with slv_lnmget to see whether it was taken.
  if (eps >= 0.5)
    Tlm_FPrintf(g_error_stream, "Modified log epsilon > 0.5 not allowed. Eps = %g.\n",
                eps);
  else if (eps <= 0.0)
    Tlm_FPrintf(g_error_stream, "bad lnm eps");
  else
    g_lnm_epsilon = eps;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

namespace {

/* slv_near_bounds and slv_far_from_nominals: the real limit and the device,
 * then the list the finder gives; lead entries (the two counts near the
 * bounds) are written before the count indices. */
int IndexReport(Tcl_Interp *interp, int argc, const char *argv[], const char *name,
                const char *call_is, const char *wants, int lead,
                int32_t (*find)(slv_system_t, double, int32_t **)) {
  // The finder comes in as a function pointer, so the two commands differ only in their texts, the
  // finder and lead. argc is 3 for the name, the limit and the device.
  if (argc != 3) return Tlm_SolvRefuse(interp, call_is, wants);
  if (Tlm_SolvNeedSystem(interp, name) == nullptr) return TCL_ERROR;
  double limit = 0.0;
  int dev = 3;
  if (Tlm_SolvGetDouble(interp, argv[1], &limit, TLM_SOLV_PARSE_RESET) != TCL_OK) {
    /* a limit that does not parse is refused as a bad device */
    const std::string n = name;
    return Tlm_SolvRefuse(interp, (n + ": first arg is 0,1, or 2\n").c_str(),
                          (n + ": invalid output dev #").c_str());
  }
  // The device is read before the search, so a bad device word is refused without running the
  // finder and without a list to release.
  if (Tlm_SolvReadDevice(interp, name, argv[2], &dev) != TCL_OK) return TCL_ERROR;
  int32_t *list = nullptr;
  const int32_t count = find(g_solvsys_cur, limit, &list);
  // The finder hands over a list that must be released with free. The owner is set up right after
  // the call, so both returns below release it, and a null list is left alone.
  std::unique_ptr<int32_t, decltype(&free)> owned(list, &free);
  Tcl_ResetResult(interp);
  // An empty find is answered with a literal pair of braces in the result, whatever the device,
  // and nothing goes through the list writer.
  if (count <= 0 || list == nullptr) {
    Tcl_AppendResult(interp, "{}", (char *)nullptr);
    return TCL_OK;
  }
  // count covers the indices alone, so the entries in front must be added. Near the bounds, three
  // indices make a list of 3 + 2 = 5 entries; far from the nominals lead is 0 and the length is
  // count itself.
  Tlm_SolvWriteIndexList(interp, dev, "Objective indices:\n", list, count + lead);
  return TCL_OK;
}

}  // namespace

// lead must agree with what the finder puts in front of its indices: slv_find_near_bounds writes
// two counts there. With a smaller lead the last indices would be cut off; with a larger one the
// writer would read past the list.
int Tlm_SolvNearBoundsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return IndexReport(
      interp, argc, argv, "slv_near_bounds", "call is: slv_near_bounds epsilon <out>\n",
      "slv_near_bounds wants epsilon and output device.", 2, slv_find_near_bounds);
}

// Here the limit is a large number and not an epsilon, and the list starts with its first index,
// hence a lead of 0.
int Tlm_SolvFarFromNominalCmd(ClientData, Tcl_Interp *interp, int argc,
                              const char *argv[]) {
  return IndexReport(interp, argc, argv, "slv_far_from_nominals",
                     "call is: slv_far_from_nom <bignum> <out>\n",
                     "slv_far_from_nominals wants bignum and output device.", 0,
                     slv_find_far_from_nominals);
}

namespace {

/* The entries slvhelp lists, with their descriptions. */
struct SolvHelpEntry {
  // Also used for a group heading: the entry "integration commands" has an empty description and
  // prints as a line of its own above the commands it covers.
  const char *name;
  const char *description;
};

// This table serves the printed help only. The call without an argument reads the separate name
// list below, so a new command needs an entry in both to show up in both.
constexpr SolvHelpEntry kSolvHelp[] = {
    {"slv_trapfp", "turn floating point traps on for solver"},
    {"slv_untrapfp", "turn floating point traps off. take core dump."},
    {"slv_checksim", "see if simulation has pendings:0ok,1incomplete"},
    {"slv_checksys", "see if solver is occupied:0free,1busy"},
    {"slv_get_parms", "get list of solver parameters."},
    {"set_slv_parms", "set list of solver parameters."},
    {"slv_get_insttype", "get typename of model instance being solved."},
    {"slv_get_cost_page", "get list of block costs."},
    {"slv_get_stat_page", "get list of status values."},
    {"slv_get_objval", "get value of objective function"},
    {"slv_get_instname", "get instance path name from instroot to instcur"},
    {"slv_get_pathname", "get solver inst qlfdid"},
    {"slvdump", "dump something about the solver insides."},
    {"slv_reanalyze", "reanalyze the solver lists of g_solvsys_cur ."},
    {"slv_check_and_reanalyze", "reanalyze g_solvsys_cur if a whenvar changes."},
    {"slv_get_vr", "return some counts of rels/vars."},
    {"slv_presolve", "call presolve on the g_solvsys_cur."},
    {"slv_resolve", "call resolve on g_solvsys_cur."},
    {"slv_solve", "call solve on g_solvsys_cur."},
    {"slv_iterate", "call solve_iterate on g_solvsys_cur."},
    {"slv_available", "list names of all known solvers"},
    {"slv_linsol_names", "list names of all linear options for Slv class"},
    {"slv_eligible_solver", "boolean check of current solver eligibility"},
    {"slv_select_solver", "set solver to use."},
    {"slv_get_solver", "return solver number in use."},
    {"slv_flush_solver", "blow away g_solvsys_cur"},
    {"slv_set_independent", "select set of independent (superbasic) vars"},
    {"slv_import_qlfdid", "focus solver on qualified name, or test it."},
    {"get_model_children", "return the list of MODEL children of a qlfdid"},
    {"slv_lnmget", "return lnm epsilon value"},
    {"slv_lnmset", "set lnm epsilon value"},
    {"integration commands", ""},
    {"integrate_able", "check solver problem for integrability"},
    {"integrate_setup", "setup and integrate an ivp in solver"},
    {"integrate_cleanup", "tidy up after an ivp in solver"},
    {"slvhelp", "slvhelp s(=names only) l(=this list)."},
};

/* The names slvhelp answers without an argument; three name no command
 * and are kept for the scripts that read the list. */
constexpr const char *kSolvHelpNames[] = {"slv_checksys",
                                          "slv_trapfp",
                                          "slv_untrapfp",
                                          "slv_checksim",
                                          "slv_get_parm",
                                          "set_slv_parm",
                                          "slv_get_insttype",
                                          "slv_get_cost_page",
                                          "slv_get_stat_page",
                                          "slv_get_objval",
                                          "slv_get_instname",
                                          "slv_get_pathname",
                                          "slvdump",
                                          "slv_reanalyze",
                                          "slv_check_and_reanalyze",
                                          "slv_get_vr",
                                          "slv_presolve",
                                          "slv_resolve",
                                          "slv_solve",
                                          "slv_iterate",
                                          "slv_available",
                                          "slv_linsol_names",
                                          "slv_eligible_solver",
                                          "slv_select_solver",
                                          "slv_get_solver",
                                          "slv_flush_solver",
                                          "slv_set_independent",
                                          "slv_import_qlfdid",
                                          "slv_import_sim",
                                          "slv_lnmget",
                                          "slv_lnmset",
                                          "integrate_able",
                                          "integrate_setup",
                                          "integrate_cleanup",
                                          "slvhelp"};

}  // namespace

// Has two forms of answer: without an argument the names are returned as a Tcl list for scripts,
// and with one the table is printed for a reader while the result stays empty.
int Tlm_SolvHelpList(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc > 2)
    return Tlm_SolvRefuse(interp, "call is: slvhelp [s,l] \n",
                          "Too many args to slvhelp. Want 0 or 1 args");
  Tcl_ResetResult(interp);
  if (argc == 1) {
    for (const char *name : kSolvHelpNames) Tcl_AppendElement(interp, name);
    return TCL_OK;
  }
  // Only the first character counts: s or short gives the names alone, and any other word, even an
  // empty one, gives the descriptions too. Names are padded to 25 columns so that the descriptions
  // line up.
  const bool names_only = argv[1][0] == 's';
  for (const SolvHelpEntry &e : kSolvHelp)
    Tlm_Printf("%-25s%s\n", e.name, names_only ? "" : e.description);
  Tlm_Printf("\n");
  return TCL_OK;
}
