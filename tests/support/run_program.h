// Runs a built program as an operator would: its own environment, a working
// directory, bytes on standard input; collects standard output and the exit
// code.
#ifndef ORVA_TESTS_SUPPORT_RUN_PROGRAM_H_
#define ORVA_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <string>
#include <vector>

namespace orva::testing {

struct RunResult {
  std::string out;     // standard output, bytes as written
  std::string err;     // standard error
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;      // the signal that ended it, if any
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value"; nothing else is passed
  std::string cwd;               // empty: the test's own
  std::string input;             // standard input
  bool close_stdin = false;      // no standard input at all (at end at once)
  std::vector<std::string> args; // command-line arguments
  std::vector<std::string> prefix;  // run under another program (strace ...)
};

// The argument and environment vectors execve takes for `program` run with
// `options` (its prefix first); made before fork, since the child may not
// allocate.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const RunOptions& options);
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// `program` is a name under the build's bin directory ("purge") or a path.
RunResult RunProgram(const std::string& program, const RunOptions& options);

// The path of a built program.
std::string BinPath(const std::string& name);

// The path of a program of the machine (strace, tmux, groff) found on PATH,
// or "" when it is not installed.
std::string FindOnPath(const std::string& name);

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_RUN_PROGRAM_H_
