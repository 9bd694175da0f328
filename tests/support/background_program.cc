/*
 * Runs a child process whose standard streams are memory files, so neither side can block on a
 * full pipe. The constructor stores the input, forks and execs; Running and Wait collect the exit
 * status, and the destructor kills and reaps a child nobody collected. They share reaped_ and
 * status_: once the child is reaped its pid may be reused, so it must not be waited for again.
 */
#include "tests/support/background_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace orva::testing {

namespace {

// Standard input and output live in memory files: nothing to pump while
// the program runs, and nothing left on disk.
int MemoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

// The child's descriptor shares its file offset with ours, so after its writes the offset stands
// at the end and must be rewound first.
std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  if (::lseek(fd, 0, SEEK_SET) != 0) return out;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const RunOptions& options) {
  const int in_fd = MemoryFile("stdin");
  for (size_t done = 0; done < options.input.size();) {
    const ssize_t n = ::write(in_fd, options.input.data() + done,
                              options.input.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::lseek(in_fd, 0, SEEK_SET);
  out_fd_ = MemoryFile("stdout");
  err_fd_ = MemoryFile("stderr");

  // Built before the fork, so the child has only system calls left to make.
  ExecVectors exec(program, options);

  // A failed fork leaves pid_ at -1. The pid_ > 0 tests matter, since kill(-pid_) would then
  // signal process 1.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // Gone with the test, whatever ends it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // dup2 copies lack the close-on-exec flag, so they survive execve while the originals close.
    if (options.close_stdin) {
      ::close(0);
    } else {
      ::dup2(in_fd, 0);
    }
    ::dup2(out_fd_, 1);
    ::dup2(err_fd_, 2);
    // _exit skips the exit handlers and buffered output inherited from the parent.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    ::execve(exec.argv()[0], exec.argv(), exec.envp());
    _exit(127);
  }
  // The group exists before the parent may signal it.
  if (pid_ > 0) ::setpgid(pid_, pid_);
  ::close(in_fd);
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0 && !reaped_) {
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool BackgroundProgram::Running() {
  if (pid_ <= 0 || reaped_) return false;
  const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

RunResult BackgroundProgram::Wait(double seconds) {
  PollUntil([&] { return !Running(); }, seconds);
  // Asks once more, as the program may have ended since the last poll; its own status is then
  // kept.
  if (Running()) {
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  // Whatever the group left behind (a tracee a killed tracer let go).
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
  RunResult r;
  r.out = ReadAll(out_fd_);
  r.err = ReadAll(err_fd_);
  if (WIFEXITED(status_)) r.exit_code = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) r.signal = WTERMSIG(status_);
  return r;
}

bool PollUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(seconds);
  for (;;) {
    // Asked before the clock is read, so even zero seconds gives one try.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace orva::testing
