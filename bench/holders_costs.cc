// bench_holders: what the look for the processes that hold a file open
// (common/posix_holders.h, behind Env::HoldersOf) costs on a machine with
// many open descriptors.
//
//   bench_holders PROCESSES DESCRIPTORS [REPS]
//
// Starts PROCESSES children that each hold DESCRIPTORS descriptors open
// (copies of one of /dev/null), and one more that holds the file looked
// for. Prints one Markdown table row: the descriptors on the machine, the
// median milliseconds of the look and of its baseline (the same walk
// through /proc listing every process's descriptors without examining
// them), their ratio, and what the look found.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/posix_holders.h"

namespace {

double Now() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A child that holds `count` copies of `fd` until the pipe `wait` closes.
pid_t Holder(int fd, int count, const int wait[2], int ready_fd) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(wait[1]);
  for (int i = 0; i < count; ++i) {
    if (::dup(fd) < 0) ::_exit(1);
  }
  char c = 1;
  if (::write(ready_fd, &c, 1) != 1) ::_exit(1);
  while (::read(wait[0], &c, 1) < 0) {
  }
  ::_exit(0);
}

// The baseline: every process's descriptors listed, none examined.
size_t ListEveryDescriptor() {
  size_t n = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  while (const struct dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    DIR* fds = ::opendir(("/proc/" + std::string(e->d_name) + "/fd").c_str());
    if (fds == nullptr) continue;
    while (const struct dirent* f = ::readdir(fds)) n += f->d_name[0] != '.';
    ::closedir(fds);
  }
  ::closedir(proc);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_holders PROCESSES DESCRIPTORS [REPS]\n");
    return 2;
  }
  const int processes = std::atoi(argv[1]);
  const int descriptors = std::atoi(argv[2]);
  const int reps = argc > 3 ? std::atoi(argv[3]) : 5;
  struct rlimit limit;
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(descriptors) + 64);
  ::setrlimit(RLIMIT_NOFILE, &limit);

  char name[] = "/tmp/bench-holders.XXXXXX";
  const int held = ::mkstemp(name);
  const int null = ::open("/dev/null", O_RDONLY);
  int wait[2], ready[2];
  if (held < 0 || null < 0 || ::pipe(wait) != 0 || ::pipe(ready) != 0) return 1;
  // The file's one holder first, so that the others do not inherit it.
  std::vector<pid_t> children = {Holder(held, 1, wait, ready[1])};
  ::close(held);
  for (int i = 0; i < processes; ++i) {
    children.push_back(Holder(null, descriptors, wait, ready[1]));
  }
  int started = 0;
  for (char c; started < static_cast<int>(children.size()) && ::read(ready[0], &c, 1) == 1;) {
    ++started;
  }
  struct stat st;
  ::stat(name, &st);

  std::vector<double> look, list;
  orva::FileHolders holders;
  size_t listed = 0;
  for (int r = 0; r < reps; ++r) {
    double t = Now();
    orva::FindHolders(st.st_dev, st.st_ino, &holders);
    look.push_back(Now() - t);
    t = Now();
    listed = ListEveryDescriptor();
    list.push_back(Now() - t);
  }
  ::close(wait[1]);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  ::unlink(name);

  const double l = Median(look), b = Median(list);
  std::printf("| %d | %d | %zu | %.1f | %.1f | %.2f | %zu%s |\n", processes, descriptors, listed,
              l, b, l / b, holders.seen.size(), holders.cut_short ? ", cut short" : "");
  return started == static_cast<int>(children.size()) ? 0 : 1;
}
