// Shared by the tests that run the program as a process: a clean
// environment, the script on a pipe, standard output and standard error
// read apart, and a timeout that kills a program that hangs.
#ifndef TLM_TESTS_INTERFACE_PROGRAM_HELPERS_H
#define TLM_TESTS_INTERFACE_PROGRAM_HELPERS_H

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace program_test {

// What one run gave.
struct Run {
  int status = -1;  // exit status, or 128 + signal when killed
  bool timed_out = false;
  std::string out;      // standard output
  std::string err;      // standard error
  long max_rss_kb = 0;  // the most memory the program held, in KiB
};

// How to run it.
struct Options {
  std::vector<std::string> args;           // after the program name
  std::string script;                      // standard input
  std::map<std::string, std::string> env;  // set on top of the clean environment
  std::vector<std::string> unset;          // also removed
  bool interrupt_after_prompt = false;     // SIGINT once "TrelmoIV% " shows
  std::string interrupt_on_text;           // SIGINT once this shows on standard
                                           // output ("": never)
  int timeout_seconds = 60;
  std::string program = TLM_PROGRAM;
  std::string dir;  // working directory ("": the test's own)
  // The largest file the program may write, in bytes (0: no limit); one
  // that writes past it is ended by SIGXFSZ, so a runaway writer cannot
  // fill the disk.
  long file_size_limit = 0;
};

// A new empty folder under the test's temporary directory.
// The folders FreshDir made, removed with their contents when the test
// program ends (not in a forked child, which leaves through _exit anyway).
struct FreshDirs {
  pid_t owner = getpid();
  std::vector<std::string> dirs;
  ~FreshDirs() {
    if (getpid() != owner) return;
    for (const std::string &d : dirs) {
      nftw(
          d.c_str(),
          [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); },
          16, FTW_DEPTH | FTW_PHYS);
    }
  }
};

inline FreshDirs &MadeDirs() {
  static FreshDirs made;
  return made;
}

inline std::string FreshDir(const std::string &name) {
  std::string dir = ::testing::TempDir() + "/" + name + "_XXXXXX";
  std::vector<char> buf(dir.begin(), dir.end());
  buf.push_back('\0');
  char *made = mkdtemp(buf.data());
  if (made == nullptr) return "";
  char *real = realpath(made, nullptr);
  std::string out = real != nullptr ? real : made;
  free(real);
  MadeDirs().dirs.push_back(out);
  return out;
}

inline double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Runs the program with DISPLAY, the TRELMO variables and the Tcl/Tk
// library variables cleared and HOME a fresh folder (unless opts.env says
// otherwise).
inline Run RunProgram(const Options &opts) {
  std::map<std::string, std::string> env;
  for (char **e = environ; *e != nullptr; e++) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const char *name : {"DISPLAY", "TRELMODIST", "TRELMOLIBRARY", "TRELMOTK",
                           "TRELMOBITMAPS", "TCL_LIBRARY", "TK_LIBRARY"}) {
    env.erase(name);
  }
  env["HOME"] = FreshDir("home");
  for (const auto &kv : opts.env) env[kv.first] = kv.second;
  for (const auto &name : opts.unset) env.erase(name);
  std::vector<std::string> env_texts;
  for (const auto &kv : env) env_texts.push_back(kv.first + "=" + kv.second);
  std::vector<char *> envp;
  for (auto &s : env_texts) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_texts = {opts.program};
  for (const auto &a : opts.args) arg_texts.push_back(a);
  std::vector<char *> argv;
  for (auto &s : arg_texts) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  Run r;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!opts.dir.empty() && chdir(opts.dir.c_str()) != 0) _exit(126);
    if (opts.file_size_limit > 0) {
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(opts.file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int to = in[1];
  fcntl(to, F_SETFL, O_NONBLOCK);
  bool interrupted = false;
  bool text_interrupted = false;
  double deadline = Now() + opts.timeout_seconds;
  int open_fds = 2;
  bool out_open = true, err_open = true;
  while (open_fds > 0) {
    double left = deadline - Now();
    if (left <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    std::vector<struct pollfd> fds;
    if (out_open) fds.push_back({out[0], POLLIN, 0});
    if (err_open) fds.push_back({err[0], POLLIN, 0});
    bool feeding = to >= 0 && !(opts.interrupt_after_prompt && !interrupted &&
                                written >= opts.script.size());
    if (to >= 0 && written < opts.script.size()) fds.push_back({to, POLLOUT, 0});
    poll(fds.data(), fds.size(), 100);
    for (const auto &p : fds) {
      if (p.fd == to && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t n = write(to, opts.script.data() + written, opts.script.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN) written = opts.script.size();
      } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        ssize_t n = read(p.fd, buf, sizeof buf);
        std::string &dst = p.fd == out[0] ? r.out : r.err;
        if (n > 0) {
          dst.append(buf, static_cast<size_t>(n));
        } else {
          (p.fd == out[0] ? out_open : err_open) = false;
          open_fds--;
        }
      }
    }
    if (opts.interrupt_after_prompt && !interrupted &&
        r.out.find("TrelmoIV% ") != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    if (!opts.interrupt_on_text.empty() && !text_interrupted &&
        r.out.find(opts.interrupt_on_text) != std::string::npos) {
      kill(pid, SIGINT);
      text_interrupted = true;
    }
    if (to >= 0 && written >= opts.script.size() && feeding) {
      close(to);
      to = -1;
    }
  }
  if (to >= 0) close(to);
  close(out[0]);
  close(err[0]);
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  wait4(pid, &status, 0, &usage);
  r.max_rss_kb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Standard error without what the compiler's signal self-test prints there
// at start-up.
inline std::string WithoutSelfTest(std::string err) {
  for (const char *s : {" signal 2 caught ", " signal 8 caught "}) {
    size_t at = err.find(s);
    if (at != std::string::npos) err.erase(at, strlen(s));
  }
  return err;
}

// Standard output from the first prompt on.
inline std::string FromFirstPrompt(const std::string &out) {
  size_t at = out.find("TrelmoIV% ");
  return at == std::string::npos ? "<no prompt in: " + out + ">" : out.substr(at);
}

// The folder holding the program's folder: the build tree's distribution.
inline std::string Distribution() {
  std::string p = TLM_PROGRAM;
  p = p.substr(0, p.rfind('/'));
  return p.substr(0, p.rfind('/'));
}

}  // namespace program_test

#endif
