#include "common/posix_file.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/posix_errors.h"

namespace orva {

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
                             path());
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
          std::string("write failed (") + std::strerror(err) + ")", path());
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

PosixLock::~PosixLock() {
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace orva
