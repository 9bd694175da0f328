#include "common/posix_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace orva {

namespace {

// A directory of /proc named by a process id.
bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// Up to `most` bytes of a file of /proc below `proc`; "" when it cannot be
// read.
std::string ReadProcFile(int proc, const std::string& name, size_t most) {
  const int fd = ::openat(proc, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text(most, '\0');
  const ssize_t got = ::read(fd, text.data(), most);
  ::close(fd);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// The process's name as the system keeps it; where that is empty, the
// last part of the first word of its command line.
std::string CommandOf(int proc, const std::string& pid) {
  std::string comm = ReadProcFile(proc, pid + "/comm", 64);
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (!comm.empty()) return comm;
  std::string argv0 = ReadProcFile(proc, pid + "/cmdline", 4096);
  argv0 = argv0.substr(0, argv0.find('\0'));
  return argv0.substr(argv0.rfind('/') + 1);
}

// Whether one of the process's descriptors leads to the file; *looked
// counts the process and the descriptors compared, up to `bound`.
enum class Holds { kYes, kNo, kHidden, kCutShort };
Holds LookAt(int proc, const std::string& pid, dev_t device, ino_t inode, size_t bound,
             size_t* looked) {
  if (*looked == bound) return Holds::kCutShort;
  ++*looked;
  const int fds = ::openat(proc, (pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fds < 0) return errno == EACCES || errno == EPERM ? Holds::kHidden : Holds::kNo;
  DIR* list = ::fdopendir(fds);
  if (list == nullptr) {
    ::close(fds);
    return Holds::kNo;
  }
  Holds holds = Holds::kNo;
  while (const struct dirent* e = ::readdir(list)) {
    if (e->d_name[0] == '.') continue;
    if (*looked == bound) {
      holds = Holds::kCutShort;
      break;
    }
    ++*looked;
    // The descriptor's link leads to the open file itself, whatever its
    // name is now.
    struct stat st;
    if (::fstatat(fds, e->d_name, &st, 0) == 0 && st.st_ino == inode && st.st_dev == device) {
      holds = Holds::kYes;
      break;
    }
  }
  ::closedir(list);
  return holds;
}

}  // namespace

void FindHolders(dev_t device, ino_t inode, FileHolders* holders, size_t bound) {
  *holders = FileHolders();
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  // A descriptor of its own for the listing, since reading moves it.
  const int listed = ::openat(proc, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* processes = listed < 0 ? nullptr : ::fdopendir(listed);
  if (processes == nullptr) {
    if (listed >= 0) ::close(listed);
    ::close(proc);
    return;
  }
  size_t looked = 0;
  // This process is no other program, whatever it holds open itself.
  const std::string self = std::to_string(::getpid());
  while (const struct dirent* e = ::readdir(processes)) {
    if (!IsProcessId(e->d_name)) continue;
    const std::string pid = e->d_name;
    if (pid == self) continue;
    const Holds holds = LookAt(proc, pid, device, inode, bound, &looked);
    if (holds == Holds::kHidden) ++holders->hidden;
    if (holds == Holds::kYes) {
      holders->seen.push_back(
          {static_cast<uint32_t>(std::strtoul(pid.c_str(), nullptr, 10)), CommandOf(proc, pid)});
    }
    if (holds == Holds::kCutShort) {
      holders->cut_short = true;
      break;
    }
  }
  ::closedir(processes);
  ::close(proc);
  std::sort(holders->seen.begin(), holders->seen.end(),
            [](const FileHolder& a, const FileHolder& b) { return a.pid < b.pid; });
}

}  // namespace orva
