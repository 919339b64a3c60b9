/* The program's driver and interactive shell: start-up of Tcl (and Tk in
 * console mode), the options, the banner, the compiler and the commands,
 * the environment variables and the rc file, the line shell on standard
 * input, the main loop and the shut-down. Owns the process-wide shell state
 * below and the Ctrl-C handler in force outside solving. */
#ifndef TLM_INTERFACE_DRIVER_H
#define TLM_INTERFACE_DRIVER_H

#include <tcl.h>

/* The one Tcl interpreter of the program. */
extern Tcl_Interp *g_interp;
/* 1 once start-up has begun: the shell always behaves as interactive. */
extern int g_tty;
/* 1 while the shell holds an incomplete command. */
extern int g_gotPartial;
/* The command being assembled from input lines, and the line just read. */
extern Tcl_DString g_command;
extern Tcl_DString g_line;
/* The relation-simplification flag of -s (1, the start value) and +s (0). */
extern int g_simplify_option;
/* 1 after -t, 0 at start and after +t: simulation commands report CPU time. */
extern int g_compiler_timing;

/* Splits a command line the way the platform's C run-time does (quotes,
 * backslashes before quotes, runs of blanks). *argc receives the count and
 * *argv one heap block of argument pointers (ending with NULL) followed by
 * the texts; the caller frees it with one free(). Returns 0, or 1 when
 * memory runs out (nothing is returned then). */
int TlmSplitCommandLine(const char *cmdline, int *argc, char ***argv);

/* Reads the options of argv (argv[0] is the program): empty arguments are
 * dropped, help requests print the usage and end the process with status
 * 0, -c/+c/-g/+g warn, -d answers that debugging is not built, +d is
 * dropped, -s/+s set g_simplify_option and -t/+t g_compiler_timing. The
 * rest become the Tcl variables argv and argc; argv0 is argv[0]. Returns 0. */
int TlmProcessArgs(Tcl_Interp *interp, int argc, char **argv);

/* Prints the usage text for progname on standard output and exits with 0. */
[[noreturn]] void TlmUsage(const char *progname);

/* Sets up TRELMODIST, TRELMOLIBRARY, TRELMOTK and TRELMOBITMAPS in the
 * environment store and in Tcl's env array, and makes TRELMOTK/TrelmoRC the
 * rc file; ends the program when that file cannot be opened. Returns 0. */
int TlmCheckEnvironVars(Tcl_Interp *interp);

/* Makes ~/.trelmorc, else ~/_trelmorc, the rc file when it can be read.
 * Returns 0. */
int TlmFindRCFile(Tcl_Interp *interp);

/* Ctrl-C outside solving: a newline on standard output, the panic text for
 * "Caught Signal: N" on standard error, and the end of the process with the
 * signal number as status. Async-signal-safe. */
void TlmTrap(int sig);

/* The readable handler of the shell's input channel (the client data). */
void TlmStdinProc(ClientData cdata, int mask);

/* Writes the primary (partial 0) or continuation prompt: the script of
 * tcl_prompt1 or tcl_prompt2 when set and it succeeds, else the default. */
void TlmPrompt(Tcl_Interp *interp, int partial);

/* tlmloadwin: "1" with no arguments; with any, a message on the error
 * stream and TCL_ERROR with an empty result. */
int Tlm_LoadWinCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

/* 1 when the program runs in console mode (Tk and its main window were
 * started), 0 in text mode. */
int Tlm_DriverConsoleMode(void);

/* Starts the program, runs its main loop and shuts it down; ends the
 * process (status 0 after a normal shut-down). */
[[noreturn]] void Tlm_Driver(int argc, char **argv);

#endif
