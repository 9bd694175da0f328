// A file of the POSIX platform, and the lock it takes on a file or
// directory.
#ifndef ORVA_COMMON_POSIX_FILE_H_
#define ORVA_COMMON_POSIX_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "common/env.h"

namespace orva {

// An open descriptor of a regular file; closed when the object goes.
class PosixFile final : public File {
 public:
  PosixFile(std::string path, int fd) : File(std::move(path)), fd_(fd) {}
  ~PosixFile() override;

  Status Read(uint8_t* buf, size_t n, size_t* got) override;
  Status Write(const uint8_t* buf, size_t n) override;
  Status Size(uint64_t* size) override;
  Status Seek(uint64_t offset) override;
  Status Sync() override;
  Status Close() override;
  Status Truncate(uint64_t size) override;
  Status Identify(FileFacts* facts) override;
  Status CopyAttributesTo(File* to) override;
  bool StillExclusive() override;

  // Takes a write lease on the descriptor (see Env::OpenExclusive): OK with
  // *leased true when granted (and *why set when the system's break time
  // is short: an opener may then get in before a long commit is done), OK
  // with *leased false and *why when the system grants none to this
  // process or file system, Busy when another process has the file open.
  Status TakeLease(bool* leased, std::string* why);

 private:
  int fd_;
  bool leased_ = false;
};

// The facts of a statx(2) result; dir_owner is left to the caller.
FileFacts FactsOfStatx(const struct statx& stx);

// An exclusive flock(2) on a descriptor; released and closed when the object
// goes.
class PosixLock final : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override;

 private:
  int fd_;
};

}  // namespace orva

#endif  // ORVA_COMMON_POSIX_FILE_H_
