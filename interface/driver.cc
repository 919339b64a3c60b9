/* The driver and the line shell. Two modes are chosen once at start-up:
 * with a display, Tk's console replaces Tcl's standard channels and Tk's
 * main loop runs until the main window goes; without one, the shell reads
 * the process's standard input through Tcl's own channels and the program
 * ends at the end of that input. */
#include "interface/driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <tk.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "compiler/compiler.h"
#include "compiler/relation_build.h"
#include "interface/bitmaps.h"
#include "interface/commands.h"
#include "interface/help.h"
#include "interface/instrefs.h"
#include "interface/library_query.h"
#include "interface/script.h"
#include "interface/solver_commands.h"
#include "interface/type_extract.h"
#include "interface/units_display.h"
#include "solver/slv_client.h"
#include "utilities/env.h"
#include "utilities/print.h"

#ifndef TRELMO_BUILDER
#define TRELMO_BUILDER "by anonymous"
#endif

Tcl_Interp *g_interp = nullptr;
int g_tty = 0;
int g_gotPartial = 0;
Tcl_DString g_command;
Tcl_DString g_line;
int g_simplify_option = 1;
int g_compiler_timing = 0;

namespace {

/* With Tk's console the shell writes its results to a channel of its own on
 * the process's standard output, cleared by its close handler; in the text
 * shell they go to Tcl's standard output channel, looked up at each write. */
Tcl_Channel g_result_channel = nullptr;
bool g_console = false; /* Tk's console replaces Tcl's standard channels */
int g_shell_done = 0;   /* 1 once the shell's input has ended or was closed */
int g_shell_closed = 0; /* 1 once a command has closed the shell's input */
int g_exit_status = 0;  /* the status the program ends with */

const char kTclInit[] =
    "proc tlm_tclInit {} {\n"
    "  rename tlm_tclInit {}\n"
    "  global env\n"
    "  if {![info exists env(TCL_LIBRARY)]} {\n"
    "    set parentDir [file dirname [info nameofexecutable]]\n"
    "    set dir $parentDir/../../Tcl/lib/tcl[info tclversion]\n"
    "    if {[file isdirectory $dir]} {set env(TCL_LIBRARY) $dir}\n"
    "  }\n"
    "}\n"
    "tlm_tclInit\n";

const char kTkInit[] =
    "proc tlm_tkInit {} {\n"
    "  rename tlm_tkInit {}\n"
    "  global env\n"
    "  if {![info exists env(TK_LIBRARY)]} {\n"
    "    set parentDir [file dirname [info library]]\n"
    "    set dir $parentDir/tk" TK_VERSION
    "\n"
    "    if {[file isdirectory $dir]} {set env(TK_LIBRARY) $dir}\n"
    "  }\n"
    "}\n"
    "tlm_tkInit\n";

const char kUsage[] =
    "usage: %s [options]\n\nwhere options include [default value]:\n"
    "    -h      print this message\n"
    "    -/+d    turn on/off yacc debugging  [off]\n"
    "    -/+s    turn on/off compiler optimizations [on]\n"
    "    -/+t    turn on/off timing of compiler operations  [off]\n";

const char kNoEnvMemory[] =
    "Tlm_SetPathList() returned Nonzero: Not enough memory to extend the environment";

/* The text of the path translated to native form ("~" expanded), or ""
 * when it cannot be translated. */
std::string Translate(Tcl_Interp *interp, const std::string &path) {
  Tcl_DString ds;
  Tcl_DStringInit(&ds);
  const char *t = Tcl_TranslateFileName(interp, path.c_str(), &ds);
  std::string out = t != nullptr ? t : "";
  Tcl_DStringFree(&ds);
  return out;
}

/* The store's value of name, set also in env(name); the end of the program
 * when it cannot be read back. */
std::string ExportVar(Tcl_Interp *interp, const char *name) {
  char *value = Tlm_GetEnv(name);
  if (value == nullptr) {
    Tlm_Panic(2, "CheckEnvironmentVars", "Tlm_GetEnv(%s) returned NULL value.", name);
  }
  std::string v = value;
  free(value);
  Tcl_SetVar2(interp, "env", name, v.c_str(), TCL_GLOBAL_ONLY);
  return v;
}

/* A directory variable: imported, else the distribution's folder sub. */
std::string DirectoryVar(Tcl_Interp *interp, const char *name, const std::string &dist,
                         const char *sub) {
  if (Tlm_ImportEnvVar(name) != 0) {
    std::string def = Translate(interp, dist + sub);
    if (def.empty() || Tlm_SetPathList(name, def.c_str()) != 0) {
      Tlm_Panic(2, "Tlm_EnvironmentInit",
                "Not enough memory to initialize the environment");
    }
  }
  return ExportVar(interp, name);
}

/* A file that opens for reading; a directory does not count. */
bool Readable(const std::string &path) {
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok;
}

void WriteResult(const char *text) {
  Tcl_Channel out = g_console ? g_result_channel : Tcl_GetStdChannel(TCL_STDOUT);
  if (out == nullptr || text[0] == '\0') return;
  Tcl_WriteChars(out, text, -1);
  Tcl_WriteChars(out, "\n", 1);
  Tcl_Flush(out);
}

/* Close handlers: a script closed the channel the shell writes its results
 * to, or the one it reads (Tcl frees a channel once it is closed). */
void ResultChannelClosed(ClientData) { g_result_channel = nullptr; }

void InputChannelClosed(ClientData) {
  g_shell_closed = 1;
  g_shell_done = 1;
  Tlm_ExtractInputClosed();
}

bool DescriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

}  // namespace

int TlmSplitCommandLine(const char *cmdline, int *argc, char ***argv) {
  size_t len = strlen(cmdline);
  size_t slots = 2;
  for (size_t i = 0; i < len;) {
    if (isspace(static_cast<unsigned char>(cmdline[i]))) {
      slots++;
      while (i < len && isspace(static_cast<unsigned char>(cmdline[i]))) i++;
    } else {
      i++;
    }
  }
  char **block = static_cast<char **>(malloc(slots * sizeof(char *) + len + 1));
  if (block == nullptr) return 1;
  char *out = reinterpret_cast<char *>(block + slots);
  const char *p = cmdline;
  size_t count = 0;
  while (count < slots - 1) {
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) p++;
    if (*p == '\0') break;
    block[count++] = out;
    bool quoted = false;
    while (*p != '\0' && (quoted || !isspace(static_cast<unsigned char>(*p)))) {
      if (*p == '\\') {
        size_t n = 0;
        while (p[n] == '\\') n++;
        if (p[n] == '"') {
          for (size_t k = 0; k < n / 2; k++) *out++ = '\\';
          p += n;
          if (n % 2 == 1) {
            *out++ = '"';
            p++;
          }
          /* An even run leaves the quote to the code below. */
        } else {
          for (size_t k = 0; k < n; k++) *out++ = '\\';
          p += n;
        }
        continue;
      }
      if (*p == '"') {
        if (quoted && p[1] == '"') {
          *out++ = '"';
          p += 2;
        } else {
          quoted = !quoted;
          p++;
        }
        continue;
      }
      *out++ = *p++;
    }
    *out++ = '\0';
  }
  block[count] = nullptr;
  *argc = static_cast<int>(count);
  *argv = block;
  return 0;
}

void TlmUsage(const char *progname) {
  printf(kUsage, progname);
  fflush(stdout);
  exit(0);
}

int TlmProcessArgs(Tcl_Interp *interp, int argc, char **argv) {
  std::string list;
  int passed = 0;
  Tcl_DString merged;
  Tcl_DStringInit(&merged);
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    size_t n = strlen(a);
    if (n == 0) continue;
    if (n >= 2 && a[0] == '-' && (a[1] == 'h' || a[1] == 'H')) TlmUsage(argv[0]);
    if (n >= 4 && strncmp(a, "help", 4) == 0) TlmUsage(argv[0]);
    if (n == 2 && (a[0] == '-' || a[0] == '+')) {
      switch (a[1]) {
        case 'c':
        case 'g':
          Tlm_FPrintf(g_error_stream, "WARNING! Obsolete TRELMO option \"%s\"\n", a);
          continue;
        case 'd':
          if (a[0] == '-') {
            Tlm_FPrintf(g_error_stream, "Sorry, %s wasn't compiled with %s defined.\n",
                        argv[0], "ZZ_DEBUG");
          }
          continue;
        case 's':
          g_simplify_option = a[0] == '-' ? 1 : 0;
          continue;
        case 't':
          g_compiler_timing = a[0] == '-' ? 1 : 0;
          continue;
        default:
          break;
      }
    }
    Tcl_DStringAppendElement(&merged, a);
    passed++;
  }
  Tcl_SetVar(interp, "argv", Tcl_DStringValue(&merged), TCL_GLOBAL_ONLY);
  Tcl_DStringFree(&merged);
  Tcl_SetVar(interp, "argc", std::to_string(passed).c_str(), TCL_GLOBAL_ONLY);
  Tcl_SetVar(interp, "argv0", argv[0], TCL_GLOBAL_ONLY);
  return 0;
}

int TlmCheckEnvironVars(Tcl_Interp *interp) {
  /* 1. the distribution */
  std::string dist;
  if (Tlm_ImportEnvVar("TRELMODIST") != 0) {
    if (Tcl_Eval(
            interp,
            "file nativename [file dirname [file dirname [info nameofexecutable]]]") ==
        TCL_OK) {
      dist = Tcl_GetStringResult(interp);
      if (Tlm_SetPathList("TRELMODIST", dist.c_str()) != 0) {
        Tlm_Panic(2, "TlmCheckEnvironVars", "%s", kNoEnvMemory);
      }
      dist = ExportVar(interp, "TRELMODIST");
    }
    Tcl_ResetResult(interp);
  } else {
    dist = ExportVar(interp, "TRELMODIST");
  }
  /* 2. the model search path */
  if (Tlm_ImportEnvVar("TRELMOLIBRARY") != 0) {
    if (Tlm_SetPathList("TRELMOLIBRARY", ".") != 0) {
      Tlm_Panic(2, "TlmCheckEnvironVars", "%s", kNoEnvMemory);
    }
    for (const char *sub : {"/models", "/models/examples", "/models/libraries"}) {
      std::string element = Translate(interp, dist + sub);
      if (element.empty()) continue;
      if (Tlm_AppendPath("TRELMOLIBRARY", element.c_str()) != 0) {
        Tlm_Panic(2, "TlmCheckEnvironVars",
                  "Tlm_AppendPath() returned Nonzero: Not enough memory to extend the "
                  "environment");
      }
    }
    Tcl_ResetResult(interp);
  }
  ExportVar(interp, "TRELMOLIBRARY");
  /* 3. the GUI scripts and the default rc file, which must exist */
  std::string tk = DirectoryVar(interp, "TRELMOTK", dist, "/TK");
  std::string rc = Translate(interp, tk + "/TrelmoRC");
  if (!Readable(rc)) {
    Tlm_Panic(2, "TlmCheckEnvironVars",
              "ERROR: Cannot find the file \"%s\" in the subdirectory \"TK\"\n"
              "under the directory \"%s\"\n"
              "Please check the value of the environment variables %s and\n"
              "and %s and start TRELMO again.\n",
              "TrelmoRC", dist.c_str(), "TRELMODIST", "TRELMOTK");
  }
  Tcl_SetVar(interp, "tcl_rcFileName", rc.c_str(), TCL_GLOBAL_ONLY);
  /* 4. the bitmaps */
  DirectoryVar(interp, "TRELMOBITMAPS", dist, "/TK/bitmaps");
  Tcl_ResetResult(interp);
  return 0;
}

int TlmFindRCFile(Tcl_Interp *interp) {
  Tcl_ResetResult(interp);
  for (const char *name : {"~/.trelmorc", "~/_trelmorc"}) {
    std::string path = Translate(interp, name);
    Tcl_ResetResult(interp);
    if (Readable(path)) {
      Tcl_SetVar(interp, "tcl_rcFileName", path.c_str(), TCL_GLOBAL_ONLY);
      break;
    }
  }
  return 0;
}

void TlmTrap(int sig) {
  const char nl = '\n';
  ssize_t ignored = write(1, &nl, 1);
  (void)ignored;
  Tlm_PanicSignalSafe(sig, "TlmTrap", "Caught Signal: ", sig);
}

void TlmPrompt(Tcl_Interp *interp, int partial) {
  Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
  const char *script =
      Tcl_GetVar(interp, partial ? "tcl_prompt2" : "tcl_prompt1", TCL_GLOBAL_ONLY);
  bool written = false;
  if (script != nullptr) {
    std::string copy = script;
    if (Tcl_GlobalEval(interp, copy.c_str()) == TCL_OK) {
      written = true;
    } else {
      Tcl_AddErrorInfo(interp, "\n    (script that generates prompt)");
      if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR)) {
        Tcl_WriteChars(err, Tcl_GetStringResult(interp), -1);
        Tcl_WriteChars(err, "\n", 1);
        Tcl_Flush(err);
      }
    }
  }
  if (!written && out != nullptr)
    Tcl_WriteChars(out, partial ? "more? " : "TrelmoIV% ", -1);
  if (out != nullptr) Tcl_Flush(out);
}

void TlmStdinProc(ClientData cdata, int) {
  Tcl_Channel chan = static_cast<Tcl_Channel>(cdata);
  int count = Tcl_Gets(chan, &g_line);
  if (count < 0) {
    if (!Tcl_Eof(chan) && Tcl_InputBlocked(chan)) return;
    /* End of input: the shell stops. A partial command is not run, and the
     * program says so and ends with status 1. */
    if (g_gotPartial) {
      Tlm_FPrintf(stderr, "incomplete command at end of input\n");
      g_exit_status = 1;
    }
    Tcl_DeleteChannelHandler(chan, TlmStdinProc, cdata);
    Tcl_DStringFree(&g_line);
    Tcl_DStringFree(&g_command);
    g_gotPartial = 0;
    g_shell_done = 1;
    return;
  }
  Tcl_DStringAppend(&g_command, Tcl_DStringValue(&g_line), -1);
  Tcl_DStringAppend(&g_command, "\n", 1);
  Tcl_DStringFree(&g_line);
  if (!Tcl_CommandComplete(Tcl_DStringValue(&g_command))) {
    g_gotPartial = 1;
  } else {
    g_gotPartial = 0;
    Tcl_CreateChannelHandler(chan, 0, TlmStdinProc, cdata);
    std::string cmd = Tcl_DStringValue(&g_command);
    Tcl_DStringFree(&g_command);
    Tcl_RecordAndEval(g_interp, cmd.c_str(), TCL_EVAL_GLOBAL);
    if (g_shell_closed) {
      /* The command closed the shell's input: the shell ends as at the
       * end of its input, and the channel is not touched again. */
      WriteResult(Tcl_GetStringResult(g_interp));
      Tcl_ResetResult(g_interp);
      return;
    }
    Tcl_CreateChannelHandler(chan, TCL_READABLE, TlmStdinProc, cdata);
    WriteResult(Tcl_GetStringResult(g_interp));
  }
  TlmPrompt(g_interp, g_gotPartial);
  Tcl_ResetResult(g_interp);
}

int Tlm_LoadWinCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  Tcl_ResetResult(interp);
  if (argc == 1) {
    Tcl_SetResult(interp, (char *)"1", TCL_STATIC);
    return TCL_OK;
  }
  Tlm_FPrintf(stderr, "call is: tlmloadwin <no args> \n");
  return TCL_ERROR;
}

void Tlm_Driver(int argc, char **argv) {
  const char *display = getenv("DISPLAY");
  const bool console = display != nullptr && display[0] != '\0';
  g_console = console;
  /* 2, 3, then 1: Tk 8.6 makes the console channels for an interpreter. */
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp *interp = Tcl_CreateInterp();
  if (interp == nullptr) {
    Tlm_Panic(2, "Tlm_Driver", "Call to Tcl_CreateInterp returned NULL interpreter");
  }
  g_interp = interp;
  if (console) Tk_InitConsoleChannels(interp);
  /* 4, 5. options; the shell is interactive */
  TlmProcessArgs(interp, argc, argv);
  g_tty = 1;
  Tcl_SetVar(interp, "tcl_interactive", "1", TCL_GLOBAL_ONLY);
  /* 6. Tcl */
  Tcl_Eval(interp, kTclInit);
  if (Tcl_Init(interp) == TCL_ERROR) {
    Tlm_Panic(2, "Tlm_Driver", "Tcl initialization failed:\n%s",
              Tcl_GetStringResult(interp));
  }
  /* 7. Tk, with a display only */
  if (console) {
    Tcl_Eval(interp, kTkInit);
    if (Tk_Init(interp) == TCL_ERROR) {
      Tlm_Panic(2, "Tlm_Driver", "Tk initialization failed:\n%s",
                Tcl_GetStringResult(interp));
    }
  }
  /* 8. Tk known as a static package */
  Tcl_StaticPackage(interp, "Tk", Tk_Init, Tk_SafeInit);
  /* 9. the console window */
  if (console && Tk_CreateConsoleWindow(interp) == TCL_ERROR) {
    Tlm_Panic(2, "Tlm_Driver", "Call to TkConsoleInit failed:\n%s",
              Tcl_GetStringResult(interp));
  }
  /* 10. printing goes to the interpreter's channels */
  Tlm_PrintInit();
  if (!console) {
    Tlm_FPrintf(stderr, "No display: running as a text shell on standard input.\n");
  }
  /* 11. the banner */
  Tlm_Printf("TRELMO VERSION IV\n");
  Tlm_Printf("Compiler Implemention Version: 2.0\n");
  Tlm_Printf(
      "  An environment for writing, compiling and solving equation-based models.\n");
  Tlm_Printf("  Built: %s %s %s\n", __DATE__, __TIME__, TRELMO_BUILDER);
  Tlm_Printf(
      "  Type \"help groups\" for the command groups, \"help <command>\" for one.\n");
  Tlm_Printf(
      "  Model files are searched for on the path \"tlm_env get TRELMOLIBRARY\".\n");
  Tlm_Printf(
      "  The session ends at the end of its input or when the main window closes.\n");
  /* 12. the clock, and Ctrl-C outside solving (the seed of the SIGINT stack) */
  (void)clock();
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = TlmTrap;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  /* 13. the compiler */
  if (Tlm_CompilerInit(g_simplify_option) != 0) {
    Tlm_Panic(2, "Tlm_CompilerInit", "Insufficient memory to initialize compiler.");
  }
  if (g_simplify_option == 0) g_simplify_relations = 0;
  /* 14. the built-in solver clients, once for the whole run */
  (void)slv_register_builtin_clients();
  /* 15, 16. help, the commands and (with Tk) the bitmaps */
  Tlm_HelpInit();
  Tlm_RegisterCommands(interp);
  if (console) Tlm_RegisterBitmaps(interp);
  /* 17-19. environment, rc file */
  TlmCheckEnvironVars(interp);
  TlmFindRCFile(interp);
  Tcl_SourceRCFile(interp);
  /* 20. the shell's input and where its results go */
  Tcl_Channel in = nullptr;
  if (console) {
    if (DescriptorOpen(0)) {
      in = Tcl_MakeFileChannel(reinterpret_cast<ClientData>(0), TCL_READABLE);
      Tcl_RegisterChannel(interp, in);
    }
    if (DescriptorOpen(1)) {
      g_result_channel =
          Tcl_MakeFileChannel(reinterpret_cast<ClientData>(1), TCL_WRITABLE);
      Tcl_RegisterChannel(interp, g_result_channel);
      Tcl_CreateCloseHandler(g_result_channel, ResultChannelClosed, nullptr);
    }
  } else {
    in = Tcl_GetStdChannel(TCL_STDIN);
  }
  if (in != nullptr) {
    Tcl_CreateChannelHandler(in, TCL_READABLE, TlmStdinProc, in);
    Tcl_CreateCloseHandler(in, InputChannelClosed, nullptr);
    Tlm_ExtractSetInputChannel(in);
  }
  /* 21. the first prompt */
  TlmPrompt(interp, 0);
  if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
  /* 22. the command and line buffers */
  Tcl_DStringInit(&g_command);
  Tcl_DStringInit(&g_line);
  Tcl_ResetResult(interp);
  /* 23. the script interrupt */
  if (Tlm_ScriptConfigureInterrupt(1, interp) != 0) {
    Tlm_Panic(2, "Tlm_ScriptConfigureInterrupt", "Unable to configure script interrupt.");
  }
  /* 24. the main loop */
  if (console) {
    Tk_MainLoop();
    if (in != nullptr && !g_shell_done) Tcl_DeleteChannelHandler(in, TlmStdinProc, in);
  } else {
    g_shell_done = in == nullptr;
    while (!g_shell_done) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  }
  /* Shut-down */
  Tlm_ExtractSetInputChannel(nullptr);
  Tlm_ScriptConfigureInterrupt(0, interp);
  Tlm_HelpDestroy();
  Tlm_LibrQueryForgetTokens();
  Tlm_UnitValue(nullptr);
  Tlm_CommandStateDestroy();
  Tlm_SolvMemoryCleanup();
  Tlm_CompilerDestroy();
  Tcl_DStringFree(&g_command);
  Tcl_DStringFree(&g_line);
  if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
  Tlm_PrintReset();
  Tcl_DeleteInterp(interp);
  Tcl_Exit(g_exit_status);
}
