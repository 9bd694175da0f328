// A file of the POSIX platform, and the lock it takes on a file or
// directory.
#ifndef ORVA_COMMON_POSIX_FILE_H_
#define ORVA_COMMON_POSIX_FILE_H_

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

 private:
  int fd_;
};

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
