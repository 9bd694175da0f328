/*
 * Runs a child process to its end and returns what it wrote and how it ended. ExecVectors builds
 * the argument and environment arrays before fork; RunProgram then ties three pipes to the child,
 * feeds and reads them in one poll loop, and waits for the child once both outputs have ended.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace orva::testing {

std::string BinPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return std::string(ORVA_BIN_DIR) + "/" + name;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty item in PATH means the current directory: ":/bin" tries "./name" first.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

ExecVectors::ExecVectors(const std::string& program, const RunOptions& options)
    : args_(options.prefix), env_(options.env) {
  args_.push_back(BinPath(program));
  for (const auto& a : options.args) args_.push_back(a);
  // Pointers are taken only once args_ is complete, since a later push_back could move the strings
  // and leave them dangling.
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (auto& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec drops the child's spare pipe ends at execve, while the dup2 copies stay open. A
  // child still holding the write end of its own input would never see that input end.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    std::abort();
  }
  ::signal(SIGPIPE, SIG_IGN);

  ExecVectors exec(program, options);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    ::execve(exec.argv()[0], exec.argv(), exec.envp());
    // _exit skips the exit handlers and stdio buffers copied from the test process. A failed chdir
    // shows as 126, a failed execve as 127.
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.close_stdin || options.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    // Closed streams leave no gap in fds, so places shift: with stdout done, stderr is at 0 and
    // stdin at 1.
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
    if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; in_i = n++; }
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // POLLERR comes when the child has closed its input. With SIGPIPE ignored the write fails
    // instead of killing the test, and the rest of the input is dropped.
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in_fd, options.input.data() + written,
                          options.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 || written >= options.input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    if (out_i >= 0 && (fds[out_i].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = ::read(out_pipe[0], buf, sizeof buf);
      if (r > 0) result.out.append(buf, static_cast<size_t>(r));
      else out_open = false;
    }
    if (err_i >= 0 && (fds[err_i].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = ::read(err_pipe[0], buf, sizeof buf);
      if (r > 0) result.err.append(buf, static_cast<size_t>(r));
      else err_open = false;
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace orva::testing
