// A built program started in the background, for tests that act on the host
// while the program runs (under strace, paused at a chosen call): its output
// is collected once it ends, and it is killed should the test end first.
#ifndef ORVA_TESTS_SUPPORT_BACKGROUND_PROGRAM_H_
#define ORVA_TESTS_SUPPORT_BACKGROUND_PROGRAM_H_

#include <sys/types.h>

#include <functional>
#include <string>

#include "tests/support/run_program.h"

namespace orva::testing {

class BackgroundProgram {
 public:
  // Starts `program` (as RunProgram names it) in a process group of its own,
  // with options.input as its whole standard input.
  BackgroundProgram(const std::string& program, const RunOptions& options);
  // Kills the group and reaps it when it still runs.
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Running();
  // Waits up to `seconds` for the end; a program still running then is
  // killed, which the result tells by its signal.
  RunResult Wait(double seconds);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Polls `done` every millisecond until it holds or `seconds` have passed;
// whether it held.
bool PollUntil(const std::function<bool()>& done, double seconds);

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_BACKGROUND_PROGRAM_H_
