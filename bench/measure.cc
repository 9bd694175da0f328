// bench_measure: runs one program and reports its wall time, peak memory,
// exit status and processor time on one line:
// "<seconds> <max RSS in KiB> <exit status> <user seconds> <system seconds>".
//
//   bench_measure INPUT OUTPUT PROGRAM [ARG...]
//
// The program reads INPUT as standard input and writes standard output to
// OUTPUT; standard error is passed through. The environment is inherited.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_measure INPUT OUTPUT PROGRAM [ARG...]\n");
    return 2;
  }
  int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    std::fprintf(stderr, "bench_measure: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::fprintf(stderr, "bench_measure: %s: %s\n", argv[2], std::strerror(errno));
    return 2;
  }
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("bench_measure: fork");
    return 2;
  }
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::execv(argv[3], argv + 3);
    std::fprintf(stderr, "bench_measure: %s: %s\n", argv[3], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench_measure: wait4");
      return 2;
    }
  }
  struct timespec end;
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                   static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto secs = [](const struct timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  std::printf("%.6f %ld %d %.6f %.6f\n", seconds, usage.ru_maxrss, code,
              secs(usage.ru_utime), secs(usage.ru_stime));
  return 0;
}
