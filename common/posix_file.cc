#include "common/posix_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/posix_errors.h"

namespace orva {

namespace {

// When the system began to break this process's lease (CLOCK_MONOTONIC
// nanoseconds), 0 while it has not. A process holds one lease at a time.
std::atomic<int64_t> g_lease_break_began{0};

int64_t MonotonicNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The system tells a lease holder with SIGIO that another process waits to
// open the file; by default that signal would end the program. The holder
// goes on, and the opener waits until the file is closed.
void OnLeaseBreak(int) {
  int64_t none = 0;
  g_lease_break_began.compare_exchange_strong(none, MonotonicNs());
}

// The shortest lease-break time under which an opener may well get in
// while a large data file is being written: a run is told of such a time.
constexpr int64_t kShortestBreakNs = int64_t{5} * 1000000000;

// How long the system lets an opener wait for a lease holder.
int64_t LeaseBreakTimeNs() {
  int64_t seconds = 45;  // the kernel's default
  if (FILE* f = std::fopen("/proc/sys/fs/lease-break-time", "re")) {
    long v = 0;
    if (std::fscanf(f, "%ld", &v) == 1 && v >= 0) seconds = v;
    std::fclose(f);
  }
  return seconds * 1000000000;
}

}  // namespace

FileFacts FactsOfStatx(const struct statx& stx) {
  auto ns = [](const struct statx_timestamp& t) {
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
  };
  FileFacts f;
  // As stat(2) numbers it, so that what the run records matches stat -c %d.
  f.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  f.inode = stx.stx_ino;
  f.size = stx.stx_size;
  f.modified_ns = ns(stx.stx_mtime);
  if (stx.stx_mask & STATX_BTIME) f.created_ns = ns(stx.stx_btime);
  f.links = stx.stx_nlink;
  f.owner = stx.stx_uid;
  const mode_t mode = stx.stx_mode;
  f.type = S_ISREG(mode)   ? EntryType::kRegular
           : S_ISDIR(mode) ? EntryType::kDirectory
           : S_ISLNK(mode) ? EntryType::kLink
                           : EntryType::kOther;
  return f;
}

PosixFile::~PosixFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status PosixFile::Read(uint8_t* buf, size_t n, size_t* got) {
  *got = 0;
  if (fd_ < 0) return Status::Runtime(rte::kInvalidHandle, "read", path());
  while (*got < n) {
    ssize_t r = ::read(fd_, buf + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return Status::Runtime(rte::kReadCutShort,
                             std::string("read failed (") +
                                 std::strerror(err) + ")",
                             path())
          .WithReason(std::strerror(err));
    }
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return Status::OK();
}

Status PosixFile::Write(const uint8_t* buf, size_t n) {
  if (fd_ < 0) return Status::Runtime(rte::kInvalidHandle, "write", path());
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, buf + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return Status::Runtime(
                 err == EROFS ? rte::kWriteProtected : rte::kWriteFailed,
                 std::string("write failed (") + std::strerror(err) + ")", path())
          .WithReason(std::strerror(err));
    }
    if (w == 0) {
      return Status::Runtime(rte::kWriteFailed, "write failed", path());
    }
    done += static_cast<size_t>(w);
  }
  return Status::OK();
}

Status PosixFile::Size(uint64_t* size) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return ErrnoStatus(errno, "stat failed", path());
  *size = static_cast<uint64_t>(st.st_size);
  return Status::OK();
}

Status PosixFile::Seek(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return ErrnoStatus(errno, "seek failed", path());
  }
  return Status::OK();
}

Status PosixFile::Sync() {
  // The data and what is needed to read it back (the size): the times
  // of the file need not be on disk.
  if (::fdatasync(fd_) != 0) return ErrnoStatus(errno, "flush failed", path());
  return Status::OK();
}

Status PosixFile::Close() {
  if (fd_ < 0) return Status::Runtime(rte::kInvalidHandle, "close", path());
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    return ErrnoStatus(errno, "close failed", path());
  }
  return Status::OK();
}

Status PosixFile::Truncate(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    return ErrnoStatus(errno, "cannot truncate", path());
  }
  return Status::OK();
}

Status PosixFile::Identify(FileFacts* facts) {
  struct statx stx;
  if (::statx(fd_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
    return ErrnoStatus(errno, "cannot examine", path());
  }
  *facts = FactsOfStatx(stx);
  return Status::OK();
}

Status PosixFile::CopyAttributesTo(File* to) {
  auto* other = dynamic_cast<PosixFile*>(to);
  if (other == nullptr) return Status::OK();
  struct stat st;
  struct stat ot;
  if (::fstat(fd_, &st) != 0) return ErrnoStatus(errno, "cannot examine", path());
  if (::fstat(other->fd_, &ot) != 0) return ErrnoStatus(errno, "cannot examine", to->path());
  const auto refused = [&](const std::string& what, int err) {
    return Status::ReadOnly("cannot keep the attributes of", path())
        .WithReason(what + " cannot be kept on a copy (" + std::strerror(err) + ")");
  };
  // The owner and group first: a change of owner clears set-id bits.
  if ((st.st_uid != ot.st_uid || st.st_gid != ot.st_gid) &&
      ::fchown(other->fd_, st.st_uid, st.st_gid) != 0) {
    return refused(st.st_uid != ot.st_uid ? "its owner" : "its group", errno);
  }
  if (::fchmod(other->fd_, st.st_mode & 07777) != 0) return refused("its mode", errno);
  std::vector<char> names(4096);
  ssize_t n;
  while ((n = ::flistxattr(fd_, names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 2);
  }
  if (n < 0) {
    if (errno == ENOTSUP) return Status::OK();
    return ErrnoStatus(errno, "cannot list the attributes of", path());
  }
  std::vector<char> value(4096);
  for (ssize_t at = 0; at < n;) {
    const std::string name(names.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    ssize_t len;
    while ((len = ::fgetxattr(fd_, name.c_str(), value.data(), value.size())) < 0 &&
           errno == ERANGE) {
      value.resize(value.size() * 2);
    }
    if (len < 0) return refused("its extended attribute " + name, errno);
    if (::fsetxattr(other->fd_, name.c_str(), value.data(), static_cast<size_t>(len), 0) != 0) {
      return refused("its extended attribute " + name, errno);
    }
  }
  return Status::OK();
}

Status PosixFile::TakeLease(bool* leased, std::string* why) {
  *leased = false;
  struct sigaction sa = {};
  sa.sa_handler = OnLeaseBreak;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(SIGIO, &sa, nullptr) != 0) {
    return ErrnoStatus(errno, "cannot take a lease", path());
  }
  g_lease_break_began.store(0);
  if (::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) {
    leased_ = true;
    *leased = true;
    // However short, the lease keeps an opener waiting that long and tells
    // the run it came; the run is told how short it is.
    const int64_t break_time = LeaseBreakTimeNs();
    if (break_time < kShortestBreakNs) {
      *why = "the system's lease-break-time is " + std::to_string(break_time / 1000000000) +
             " s: a program that opens it during the commit waits only that long, and one "
             "let in while the new data is written makes the run end with exit code 1";
    }
    return Status::OK();
  }
  const int err = errno;
  if (err == EAGAIN || err == EBUSY || err == EWOULDBLOCK) {
    return Status::Busy("in use", path());
  }
  // Not the file's owner and without CAP_LEASE, leases switched off, or a
  // file system without them.
  *why = std::strerror(err);
  return Status::OK();
}

bool PosixFile::StillExclusive() {
  if (!leased_ || fd_ < 0) return false;
  return ::fcntl(fd_, F_GETLEASE) == F_WRLCK && g_lease_break_began.load() == 0;
}

PosixLock::~PosixLock() {
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace orva
