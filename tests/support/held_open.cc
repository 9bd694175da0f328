/*
 * Forks a child that opens the file, moves it to descriptor 0 and executes sleep, while the parent
 * polls /proc until both steps show.
 */
#include "tests/support/held_open.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/background_program.h"
#include "tests/support/host_files.h"
#include "tests/support/run_program.h"

namespace orva::testing {

HeldOpen::HeldOpen(const std::string& path) {
  const std::string sleep = FindOnPath("sleep");
  struct stat file;
  if (sleep.empty() || ::stat(path.c_str(), &file) != 0) return;
  // Made before the fork: the child may not allocate.
  char name[] = "sleep";
  // If the destructor never runs, the child still ends after ten minutes.
  char seconds[] = "600";
  char* const argv[] = {name, seconds, nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    if (fd < 0 || ::dup2(fd, 0) != 0) ::_exit(127);
    ::execv(sleep.c_str(), argv);
    ::_exit(127);
  }
  if (pid_ < 0) return;
  // Until the process is sleep with the file as its standard input.
  const std::string proc = "/proc/" + std::to_string(pid_);
  holds_ = PollUntil(
      [&] {
        struct stat in;
        // The name changes only at exec; an inode number is unique only within its device.
        return ReadHostFile(proc + "/comm") == "sleep\n" &&
               ::stat((proc + "/fd/0").c_str(), &in) == 0 && in.st_ino == file.st_ino &&
               in.st_dev == file.st_dev;
      },
      10);
}

HeldOpen::~HeldOpen() {
  // With pid_ still -1, kill would signal every process it may.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace orva::testing
