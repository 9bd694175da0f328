// The POSIX platform: DOS file semantics on a Linux file system.
//
// Names are matched without regard to the case of ASCII letters. The exact
// spelling is tried first with one lstat; only when it is absent is the
// directory's listing consulted. Each directory is listed at most once per
// run and the listing is kept up to date with this process's own creations,
// renames and deletions, so a lookup never scans a directory.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/dir_listing.h"
#include "common/dos_path.h"
#include "common/env.h"
#include "common/env_posix.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace orva {

int ErrnoToRuntimeNumber(int err) {
  switch (err) {
    case ENOENT:
      return rte::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return rte::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return rte::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
      return rte::kAccessDenied;
    case EBADF:
      return rte::kInvalidHandle;
    case ENOMEM:
      return rte::kNotEnoughMemory;
    case EXDEV:
      return rte::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return rte::kWriteFailed;
    case EROFS:
      return rte::kWriteProtected;
    default:
      return rte::kDeviceFault;
  }
}

namespace {

Status ErrnoStatus(int err, std::string_view what, const std::string& path) {
  std::string text(what);
  text += " (";
  text += std::strerror(err);
  text += ")";
  return Status::Runtime(ErrnoToRuntimeNumber(err), text, path);
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string HostDirOrDot(const std::string& dir) {
  return dir.empty() ? std::string(".") : dir;
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// The file currently known under a name, with what it is.
struct Resolved {
  std::string host;       // host path (exact spelling when absent)
  std::string dir;        // host directory holding it ("" = current)
  std::string name;       // the name as it is on disk, or as asked
  bool exists = false;    // an entry of that name exists in some case
  bool dir_missing = false;
  struct stat lst {};     // what lstat said about the entry, when it exists
};

class PosixFile final : public File {
 public:
  PosixFile(std::string path, int fd) : File(std::move(path)), fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Read(uint8_t* buf, size_t n, size_t* got) override {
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

  Status Write(const uint8_t* buf, size_t n) override {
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

  Status Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return ErrnoStatus(errno, "stat failed", path());
    *size = static_cast<uint64_t>(st.st_size);
    return Status::OK();
  }

  Status Seek(uint64_t offset) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      return ErrnoStatus(errno, "seek failed", path());
    }
    return Status::OK();
  }

  Status Sync() override {
    if (::fsync(fd_) != 0) return ErrnoStatus(errno, "flush failed", path());
    return Status::OK();
  }

  Status Close() override {
    if (fd_ < 0) return Status::Runtime(rte::kInvalidHandle, "close", path());
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      return ErrnoStatus(errno, "close failed", path());
    }
    return Status::OK();
  }

 private:
  int fd_;
};

class PosixLock final : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

// Standard input and output. Output is buffered and pushed out before every
// read, on Flush, and whenever a few kilobytes have collected. A failed
// write of standard output breaks the console for good: what could not be
// written is lost, so nothing after it is written either.
class PosixConsole final : public Console {
 public:
  ~PosixConsole() override { Flush().IgnoreError(); }

  Status Write(std::string_view bytes) override {
    if (!failed_.ok()) return failed_;
    out_.append(bytes);
    if (out_.size() >= 8192) return Flush();
    return Status::OK();
  }

  Status Flush() override {
    if (!failed_.ok()) return failed_;
    size_t done = 0;
    while (done < out_.size()) {
      ssize_t w = ::write(1, out_.data() + done, out_.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        out_.clear();
        failed_ = Status::Runtime(
            rte::kWriteFailed,
            std::string("write failed (") + std::strerror(err) + ")",
            "standard output");
        return failed_;
      }
      done += static_cast<size_t>(w);
    }
    out_.clear();
    return Status::OK();
  }

  Status ReadLine(size_t max_bytes, std::string* answer) override {
    ORVA_RETURN_IF_ERROR(Flush());
    answer->clear();
    // Keep one byte beyond the answer, so a CR right before the LF of a
    // line that fits is recognised and dropped.
    std::string kept;
    bool any = false;
    for (;;) {
      if (pos_ == len_) {
        if (eof_) break;
        ssize_t r = ::read(0, buf_, sizeof buf_);
        if (r < 0) {
          if (errno == EINTR) continue;
          int err = errno;
          if (err == EBADF) {
            // No standard input at all: as at its end, the answers are
            // empty, which ends every dialogue without doing anything.
            eof_ = true;
            break;
          }
          return Status::Runtime(
              rte::kReadCutShort,
              std::string("read failed (") + std::strerror(err) + ")",
              "standard input");
        }
        if (r == 0) {
          eof_ = true;
          break;
        }
        pos_ = 0;
        len_ = static_cast<size_t>(r);
      }
      any = true;
      char c = buf_[pos_++];
      if (c == '\n') break;
      if (kept.size() <= max_bytes) kept.push_back(c);
    }
    (void)any;
    if (kept.size() <= max_bytes && !kept.empty() && kept.back() == '\r') {
      kept.pop_back();
    }
    if (kept.size() > max_bytes) kept.resize(max_bytes);
    *answer = std::move(kept);
    return Status::OK();
  }

  // The input ends only where a read finds no more bytes, which ends the
  // line being read; every later read meets the end at once.
  bool AtEndOfInput() const override { return eof_; }

  void Note(std::string_view text) override {
    std::string line = program_invocation_short_name;
    line += ": ";
    line += text;
    line += '\n';
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
  }

 private:
  std::string out_;
  Status failed_;  // the write failure that broke the console, if any
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
};

class PosixEnv final : public Env {
 public:
  PosixEnv() : euid_(::geteuid()) {
    // A closed pipe on standard output is reported as a write error
    // instead of killing the program silently.
    ::signal(SIGPIPE, SIG_IGN);
    // Likewise a write beyond the process's file size limit fails (error
    // 101) instead of killing the program with the file half written.
    ::signal(SIGXFSZ, SIG_IGN);
    console_ = MakePresentationConsole(std::make_unique<PosixConsole>(), this);
  }

  bool GetVar(const std::string& name, std::string* value) override {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return false;
    *value = v;
    return true;
  }

  Status GetCurrentDir(std::string* dir) override {
    std::vector<char> buf(4096);
    for (;;) {
      if (::getcwd(buf.data(), buf.size()) != nullptr) {
        *dir = buf.data();
        return Status::OK();
      }
      if (errno != ERANGE) {
        return ErrnoStatus(errno, "current directory", "");
      }
      buf.resize(buf.size() * 2);
    }
  }

  Status OpenReadWrite(const std::string& path,
                       std::unique_ptr<File>* file) override {
    return OpenExisting(path, O_RDWR, /*need_write=*/true, file);
  }

  Status OpenRead(const std::string& path,
                  std::unique_ptr<File>* file) override {
    return OpenExisting(path, O_RDONLY, /*need_write=*/false, file);
  }

  Status Create(const std::string& path,
                std::unique_ptr<File>* file) override {
    Resolved r;
    ORVA_RETURN_IF_ERROR(Resolve(path, &r));
    if (r.dir_missing) {
      return Status::NotFound("cannot create", path, rte::kPathNotFound);
    }
    if (r.exists) {
      FileState state;
      ORVA_RETURN_IF_ERROR(StateOf(r, path, /*check_access=*/true, &state));
      if (state == FileState::kNotRegular) {
        return Status::NotRegular("not a regular file", path);
      }
      if (state == FileState::kReadOnly) {
        return Status::ReadOnly("read-only file", path);
      }
      int fd = ::open(r.host.c_str(),
                      O_RDWR | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return ErrnoStatus(errno, "cannot create", path);
      Status s = CheckRegular(fd, path);
      if (!s.ok()) {
        ::close(fd);
        return s;
      }
      *file = std::make_unique<PosixFile>(path, fd);
      return Status::OK();
    }
    int fd = ::open(r.host.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return ErrnoStatus(errno, "cannot create", path);
    NoteAdded(r.dir, r.name);
    *file = std::make_unique<PosixFile>(path, fd);
    return Status::OK();
  }

  Status Probe(const std::string& path, FileState* state) override {
    Resolved r;
    ORVA_RETURN_IF_ERROR(Resolve(path, &r));
    if (!r.exists) {
      *state = FileState::kAbsent;
      return Status::OK();
    }
    return StateOf(r, path, /*check_access=*/true, state);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    Resolved src;
    ORVA_RETURN_IF_ERROR(Resolve(from, &src));
    if (!src.exists) {
      return Status::NotFound("cannot rename", from,
                              src.dir_missing ? rte::kPathNotFound
                                              : rte::kFileNotFound);
    }
    Resolved dst;
    ORVA_RETURN_IF_ERROR(Resolve(to, &dst));
    if (dst.dir_missing) {
      return Status::NotFound("cannot rename to", to, rte::kPathNotFound);
    }
    if (dst.exists) {
      // DOS never replaces a file by renaming; any case variant counts.
      return Status::Runtime(rte::kAccessDenied, "cannot rename, name taken",
                             to);
    }
    ORVA_RETURN_IF_ERROR(RenameNoReplace(src.host, dst.host, from, to));
    NoteRemoved(src.dir, src.name);
    NoteAdded(dst.dir, dst.name);
    return Status::OK();
  }

  Status ProbeExact(const std::string& path, FileState* state) override {
    Resolved r;
    ORVA_RETURN_IF_ERROR(ResolveExact(path, &r));
    if (!r.exists) {
      *state = FileState::kAbsent;
      return Status::OK();
    }
    return StateOf(r, path, /*check_access=*/true, state);
  }

  Status RenameExact(const std::string& from, const std::string& to) override {
    Resolved src;
    ORVA_RETURN_IF_ERROR(ResolveExact(from, &src));
    if (!src.exists) {
      return Status::NotFound("cannot rename", from,
                              src.dir_missing ? rte::kPathNotFound
                                              : rte::kFileNotFound);
    }
    Resolved dst;
    ORVA_RETURN_IF_ERROR(ResolveExact(to, &dst));
    if (dst.dir_missing) {
      return Status::NotFound("cannot rename to", to, rte::kPathNotFound);
    }
    if (dst.exists) {
      return Status::Runtime(rte::kAccessDenied, "cannot rename, name taken",
                             to);
    }
    ORVA_RETURN_IF_ERROR(RenameNoReplace(src.host, dst.host, from, to));
    NoteRemoved(src.dir, src.name);
    NoteAdded(dst.dir, dst.name);
    return Status::OK();
  }

  Status Replace(const std::string& from, const std::string& to) override {
    Resolved src;
    ORVA_RETURN_IF_ERROR(Resolve(from, &src));
    if (!src.exists) {
      return Status::NotFound("cannot rename", from,
                              src.dir_missing ? rte::kPathNotFound
                                              : rte::kFileNotFound);
    }
    Resolved dst;
    ORVA_RETURN_IF_ERROR(Resolve(to, &dst));
    if (!dst.exists) {
      return Status::NotFound("cannot replace", to,
                              dst.dir_missing ? rte::kPathNotFound
                                              : rte::kFileNotFound);
    }
    FileState state;
    ORVA_RETURN_IF_ERROR(StateOf(dst, to, /*check_access=*/false, &state));
    if (state == FileState::kNotRegular || state == FileState::kAbsent) {
      return Status::NotRegular("cannot replace, not a regular file", to);
    }
    // A plain rename replaces its target atomically.
    if (::rename(src.host.c_str(), dst.host.c_str()) != 0) {
      return ErrnoStatus(errno, "cannot rename to " + to, from);
    }
    NoteRemoved(src.dir, src.name);
    return Status::OK();
  }

  Status ListDir(const std::string& dir, const ListVisitor& visit) override {
    std::string host;
    bool found = false;
    ORVA_RETURN_IF_ERROR(ResolveDirText(dir, &host, &found));
    if (!found) return Status::NotFound("cannot list", dir, rte::kPathNotFound);
    DIR* d = ::opendir(HostDirOrDot(host).c_str());
    if (d == nullptr) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) {
        return Status::NotFound("cannot list", dir, rte::kPathNotFound);
      }
      return ErrnoStatus(err, "cannot list directory", dir);
    }
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") visit(n, TypeOf(e->d_type));
      errno = 0;
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) return ErrnoStatus(err, "cannot list directory", dir);
    return Status::OK();
  }

  Status CreateDir(const std::string& path) override {
    Resolved r;
    ORVA_RETURN_IF_ERROR(Resolve(path, &r));
    if (r.dir_missing) {
      return Status::NotFound("cannot create", path, rte::kPathNotFound);
    }
    if (r.exists) {
      return Status::Runtime(rte::kAccessDenied, "cannot create, name taken",
                             path);
    }
    if (::mkdir(r.host.c_str(), 0777) != 0) {
      return ErrnoStatus(errno, "cannot create directory", path);
    }
    NoteAdded(r.dir, r.name);
    return Status::OK();
  }

  Status DeleteDir(const std::string& path) override {
    Resolved r;
    ORVA_RETURN_IF_ERROR(Resolve(path, &r));
    if (!r.exists) {
      return Status::NotFound("cannot delete", path,
                              r.dir_missing ? rte::kPathNotFound
                                            : rte::kFileNotFound);
    }
    if (!S_ISDIR(r.lst.st_mode)) {
      return Status::NotRegular("cannot delete, not a directory", path);
    }
    if (::rmdir(r.host.c_str()) != 0) {
      return ErrnoStatus(errno, "cannot delete directory", path);
    }
    NoteRemoved(r.dir, r.name);
    // Whatever was known below it is gone with it.
    listings_.erase(r.host);
    for (auto it = dir_cache_.begin(); it != dir_cache_.end();) {
      if (it->second == r.host) {
        it = dir_cache_.erase(it);
      } else {
        ++it;
      }
    }
    return Status::OK();
  }

  Status Delete(const std::string& path) override {
    Resolved r;
    ORVA_RETURN_IF_ERROR(Resolve(path, &r));
    if (!r.exists) {
      return Status::NotFound("cannot delete", path,
                              r.dir_missing ? rte::kPathNotFound
                                            : rte::kFileNotFound);
    }
    FileState state;
    ORVA_RETURN_IF_ERROR(StateOf(r, path, /*check_access=*/true, &state));
    if (state == FileState::kNotRegular) {
      return Status::NotRegular("cannot delete, not a regular file", path);
    }
    // As on DOS, a read-only file is protected from deletion.
    if (state == FileState::kReadOnly) {
      return Status::ReadOnly("cannot delete, read-only file", path);
    }
    if (::unlink(r.host.c_str()) != 0) {
      return ErrnoStatus(errno, "cannot delete", path);
    }
    NoteRemoved(r.dir, r.name);
    return Status::OK();
  }

  Status CopyOwnerAndMode(const std::string& from,
                          const std::string& to) override {
    Resolved src;
    ORVA_RETURN_IF_ERROR(Resolve(from, &src));
    Resolved dst;
    ORVA_RETURN_IF_ERROR(Resolve(to, &dst));
    if (!src.exists || !dst.exists) return Status::OK();
    struct stat st;
    if (::stat(src.host.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ELOOP) return Status::OK();
      return ErrnoStatus(errno, "cannot examine", from);
    }
    struct stat dt;
    if (::lstat(dst.host.c_str(), &dt) != 0 || !S_ISREG(dt.st_mode)) {
      return Status::OK();
    }
    // Ownership first: changing it may clear set-id bits that the mode
    // then puts back. Without the right to give a file away, the file stays
    // the running user's.
    if (st.st_uid != dt.st_uid || st.st_gid != dt.st_gid) {
      (void)::chown(dst.host.c_str(), st.st_uid, st.st_gid);
    }
    (void)::chmod(dst.host.c_str(), st.st_mode & 07777);
    return Status::OK();
  }

  Status SyncDir(const std::string& dir) override {
    std::string host;
    bool found = false;
    ORVA_RETURN_IF_ERROR(ResolveDirText(dir, &host, &found));
    if (!found) return Status::NotFound("cannot flush", dir, rte::kPathNotFound);
    int fd = ::open(HostDirOrDot(host).c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      // A file where the directory should be, as ListDir tells it.
      if (err == ENOENT || err == ENOTDIR) {
        return Status::NotFound("cannot flush", dir, rte::kPathNotFound);
      }
      return ErrnoStatus(err, "cannot flush directory", dir);
    }
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) {
      return ErrnoStatus(err, "cannot flush directory", dir);
    }
    return Status::OK();
  }

  Status Lock(const std::string& path,
              std::unique_ptr<FileLock>* lock) override {
    Resolved r;
    ORVA_RETURN_IF_ERROR(Resolve(path, &r));
    if (!r.exists) return Status::NotFound("cannot lock", path);
    // Only a regular file or a directory: a FIFO or a device is never
    // opened, not even to lock it.
    struct stat st;
    if (::stat(r.host.c_str(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      return Status::NotRegular("cannot lock", path);
    }
    int fd = ::open(r.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ErrnoStatus(errno, "cannot lock", path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return Status::Busy("in use", path);
      return ErrnoStatus(err, "cannot lock", path);
    }
    *lock = std::make_unique<PosixLock>(fd);
    return Status::OK();
  }

  Console* console() override { return console_.get(); }

  std::unique_ptr<uint8_t[]> Allocate(size_t n) override {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
  }

 private:
  // The listing of one host directory.
  using Listing = DirListing;

  Status OpenExisting(const std::string& path, int flags, bool need_write,
                      std::unique_ptr<File>* file) {
    Resolved r;
    ORVA_RETURN_IF_ERROR(Resolve(path, &r));
    if (!r.exists) {
      return Status::NotFound("cannot open", path,
                              r.dir_missing ? rte::kPathNotFound
                                            : rte::kFileNotFound);
    }
    // The open itself tells whether this process may read and write the
    // file, so the separate permission test is left out here.
    FileState state;
    ORVA_RETURN_IF_ERROR(StateOf(r, path, /*check_access=*/false, &state));
    if (state == FileState::kAbsent) return Status::NotFound("cannot open", path);
    if (state == FileState::kNotRegular) {
      return Status::NotRegular("not a regular file", path);
    }
    if (need_write && state == FileState::kReadOnly) {
      return Status::ReadOnly("read-only file", path);
    }
    // O_NONBLOCK: should the entry have turned into a FIFO since the check,
    // the open must not hang; fstat below refuses it.
    int fd = ::open(r.host.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT) return Status::NotFound("cannot open", path);
      if (err == EACCES || err == EPERM || err == EROFS) {
        return Status::ReadOnly("cannot open", path);
      }
      if (err == ELOOP || err == ENXIO || err == EISDIR) {
        return Status::NotRegular("cannot open", path);
      }
      return ErrnoStatus(err, "cannot open", path);
    }
    Status s = CheckRegular(fd, path);
    if (!s.ok()) {
      ::close(fd);
      return s;
    }
    *file = std::make_unique<PosixFile>(path, fd);
    return Status::OK();
  }

  // rename(2) that never replaces its target.
  static Status RenameNoReplace(const std::string& from_host,
                                const std::string& to_host,
                                const std::string& from,
                                const std::string& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from_host.c_str(), AT_FDCWD,
                  to_host.c_str(), RENAME_NOREPLACE) == 0) {
      return Status::OK();
    }
    int err = errno;
    if (err != EINVAL && err != ENOSYS) {
      return ErrnoStatus(err, "cannot rename to " + to, from);
    }
    // File systems without RENAME_NOREPLACE: a hard link never replaces.
    if (::link(from_host.c_str(), to_host.c_str()) != 0) {
      return ErrnoStatus(errno, "cannot rename to " + to, from);
    }
    if (::unlink(from_host.c_str()) != 0) {
      int uerr = errno;
      ::unlink(to_host.c_str());
      return ErrnoStatus(uerr, "cannot rename to " + to, from);
    }
    return Status::OK();
  }

  static EntryType TypeOf(unsigned char d_type) {
    switch (d_type) {
      case DT_REG:
        return EntryType::kRegular;
      case DT_DIR:
        return EntryType::kDirectory;
      case DT_LNK:
        return EntryType::kLink;
      case DT_UNKNOWN:
        return EntryType::kUnknown;
      default:
        return EntryType::kOther;
    }
  }

  // O_NONBLOCK stays set on the files that are opened with it: it has no
  // effect on the reads and writes of a regular file, which is all that
  // CheckRegular lets through, and clearing it would cost two more system
  // calls on every open.
  static Status CheckRegular(int fd, const std::string& path) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return ErrnoStatus(errno, "cannot open", path);
    if (!S_ISREG(st.st_mode)) {
      return Status::NotRegular("not a regular file", path);
    }
    return Status::OK();
  }

  // What a resolved, existing entry is, following links. The lookup's
  // lstat already describes anything but a link, so only links cost a
  // further stat. Without check_access, the permission test for processes
  // other than root is left to the caller's own open.
  Status StateOf(const Resolved& r, const std::string& path, bool check_access,
                 FileState* state) {
    const std::string& host = r.host;
    struct stat st;
    if (!S_ISLNK(r.lst.st_mode)) {
      st = r.lst;
    } else if (::stat(host.c_str(), &st) != 0) {
      int err = errno;
      if (err == ENOENT || err == ELOOP || err == ENOTDIR) {
        // A dangling or looping link, or an entry gone since the lookup.
        struct stat lst;
        if (::lstat(host.c_str(), &lst) == 0) {
          *state = FileState::kNotRegular;
          return Status::OK();
        }
        *state = FileState::kAbsent;
        return Status::OK();
      }
      if (err == EACCES) {
        *state = FileState::kReadOnly;
        return Status::OK();
      }
      return ErrnoStatus(err, "cannot examine", path);
    }
    if (!S_ISREG(st.st_mode)) {
      *state = FileState::kNotRegular;
      return Status::OK();
    }
    // Without its owner's write permission a file is read-only, also for
    // root, as on DOS.
    if ((st.st_mode & S_IWUSR) == 0) {
      *state = FileState::kReadOnly;
      return Status::OK();
    }
    if (check_access && euid_ != 0 &&
        ::access(host.c_str(), R_OK | W_OK) != 0) {
      *state = FileState::kReadOnly;
      return Status::OK();
    }
    *state = FileState::kPresent;
    return Status::OK();
  }

  bool DriveDir(char letter, std::string* dir) {
    std::string name = "ORVA_DRIVE_";
    name.push_back(letter);
    return GetVar(name, dir);
  }

  SplitPath Split(const std::string& text) {
    return SplitDosPath(text, [this](char letter, std::string* dir) {
      return DriveDir(letter, dir);
    });
  }

  // Resolves the directory components of a split path. *found is false when
  // one of them does not exist.
  Status ResolveParts(const SplitPath& sp, size_t count, std::string* host,
                      bool* found) {
    std::string key = sp.root;
    key.push_back('\0');
    for (size_t i = 0; i < count; ++i) {
      key += sp.parts[i];
      key.push_back('\0');
    }
    auto it = dir_cache_.find(key);
    if (it != dir_cache_.end()) {
      *host = it->second;
      *found = true;
      return Status::OK();
    }
    std::string cur = sp.root;
    int depth = 0;
    for (size_t i = 0; i < count; ++i) {
      // A drive has no parent: "C:\.." names no directory, as on DOS, so
      // a path never leaves the directory its drive letter stands for.
      if (sp.parts[i] == "..") {
        if (depth == 0 && !sp.root.empty()) {
          *found = false;
          return Status::OK();
        }
        --depth;
      } else if (sp.parts[i] != ".") {
        ++depth;
      }
      std::string name;
      bool exists = false;
      ORVA_RETURN_IF_ERROR(FindEntry(cur, sp.parts[i], &name, &exists));
      if (!exists) {
        *found = false;
        return Status::OK();
      }
      cur = JoinHost(cur, name);
    }
    dir_cache_.emplace(std::move(key), cur);
    *host = cur;
    *found = true;
    return Status::OK();
  }

  // A failure found on the way names the host path it met; the message
  // shows the DOS text the program asked for.
  static Status AsAsked(Status s, const std::string& text) {
    if (s.ok()) return s;
    return Status::Runtime(s.number(), s.what(), text);
  }

  Status ResolveDirText(const std::string& text, std::string* host,
                        bool* found) {
    SplitPath sp = Split(text);
    return AsAsked(ResolveParts(sp, sp.parts.size(), host, found), text);
  }

  Status Resolve(const std::string& path, Resolved* r) {
    return AsAsked(ResolveHost(path, r), path);
  }

  // As Resolve, but the last component is taken exactly as written.
  Status ResolveExact(const std::string& path, Resolved* r) {
    SplitPath sp = Split(path);
    if (sp.parts.empty()) return Resolve(path, r);
    bool found = false;
    ORVA_RETURN_IF_ERROR(AsAsked(
        ResolveParts(sp, sp.parts.size() - 1, &r->dir, &found), path));
    r->name = sp.parts.back();
    r->host = found ? JoinHost(r->dir, r->name) : r->name;
    r->dir_missing = !found;
    r->exists = false;
    if (!found) return Status::OK();
    if (::lstat(r->host.c_str(), &r->lst) == 0) {
      r->exists = true;
      return Status::OK();
    }
    const int err = errno;
    // ENOTDIR: the last directory is a file, so the path is not found.
    r->dir_missing = err == ENOTDIR;
    if (err == ENOENT || err == ENOTDIR) return Status::OK();
    return ErrnoStatus(err, "cannot examine", path);
  }

  Status ResolveHost(const std::string& path, Resolved* r) {
    SplitPath sp = Split(path);
    if (sp.parts.empty()) {
      // A bare directory such as "C:\" names no file.
      r->dir_missing = false;
      r->exists = false;
      r->host = HostDirOrDot(sp.root);
      return Status::OK();
    }
    bool found = false;
    ORVA_RETURN_IF_ERROR(
        ResolveParts(sp, sp.parts.size() - 1, &r->dir, &found));
    const std::string& last = sp.parts.back();
    if (!found) {
      r->dir_missing = true;
      r->exists = false;
      r->name = last;
      r->host = last;
      return Status::OK();
    }
    std::string name;
    bool exists = false;
    bool not_a_dir = false;
    ORVA_RETURN_IF_ERROR(
        FindEntry(r->dir, last, &name, &exists, &r->lst, &not_a_dir));
    r->dir_missing = not_a_dir;
    r->exists = exists;
    r->name = exists ? name : last;
    r->host = JoinHost(r->dir, r->name);
    return Status::OK();
  }

  // Finds the entry of a directory that a name means: the exact spelling if
  // it exists, otherwise the first case variant in byte order. *not_a_dir
  // tells that `dir` is a file, which makes the path not found, as on DOS.
  Status FindEntry(const std::string& dir, const std::string& name,
                   std::string* found_name, bool* exists,
                   struct stat* lst = nullptr, bool* not_a_dir = nullptr) {
    std::string exact = JoinHost(dir, name);
    struct stat local;
    struct stat& st = lst != nullptr ? *lst : local;
    // Once the directory is listed, a name that is known there only in
    // another case goes straight to that spelling, without first asking
    // for the exact one in vain.
    if (auto known = listings_.find(dir); known != listings_.end()) {
      std::string candidate;
      if (!known->second.HasExact(name) && known->second.Find(name, &candidate) &&
          ::lstat(JoinHost(dir, candidate).c_str(), &st) == 0) {
        *found_name = candidate;
        *exists = true;
        return Status::OK();
      }
    }
    if (::lstat(exact.c_str(), &st) == 0) {
      *found_name = name;
      *exists = true;
      return Status::OK();
    }
    int err = errno;
    if (err == ENOTDIR) {
      *exists = false;
      if (not_a_dir != nullptr) *not_a_dir = true;
      return Status::OK();
    }
    if (err != ENOENT) return ErrnoStatus(err, "cannot examine", exact);
    if (IsDotName(name)) {
      *exists = false;
      return Status::OK();
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      Listing* listing = nullptr;
      ORVA_RETURN_IF_ERROR(ListingOf(dir, attempt > 0, &listing));
      if (listing == nullptr) break;
      std::string candidate;
      if (!listing->Find(name, &candidate)) break;
      if (::lstat(JoinHost(dir, candidate).c_str(), &st) == 0) {
        *found_name = candidate;
        *exists = true;
        return Status::OK();
      }
      // Gone since the listing was read: read it again once.
    }
    *exists = false;
    return Status::OK();
  }

  Status ListingOf(const std::string& dir, bool refresh, Listing** out) {
    *out = nullptr;
    auto it = listings_.find(dir);
    if (it != listings_.end() && !refresh) {
      *out = &it->second;
      return Status::OK();
    }
    DIR* d = ::opendir(HostDirOrDot(dir).c_str());
    if (d == nullptr) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) return Status::OK();
      return ErrnoStatus(err, "cannot list directory", dir);
    }
    Listing listing;
    // A directory's size in bytes gives a rough count of its names, so the
    // table is seldom rebuilt while it is read. A directory does not shrink
    // when its files go, so the guess is capped; the table grows anyway.
    struct stat dst;
    if (::fstat(::dirfd(d), &dst) == 0 && dst.st_size > 0) {
      listing.Reserve(std::min<size_t>(static_cast<size_t>(dst.st_size) / 32,
                                       size_t{1} << 16));
    }
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") listing.Add(n);
      errno = 0;
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) return ErrnoStatus(err, "cannot list directory", dir);
    Listing& slot = listings_[dir];
    slot = std::move(listing);
    *out = &slot;
    return Status::OK();
  }

  void NoteAdded(const std::string& dir, const std::string& name) {
    auto it = listings_.find(dir);
    if (it == listings_.end()) return;
    it->second.Add(name);
  }

  void NoteRemoved(const std::string& dir, const std::string& name) {
    auto it = listings_.find(dir);
    if (it == listings_.end()) return;
    it->second.Remove(name);
  }

  uid_t euid_;
  std::unique_ptr<Console> console_;
  std::unordered_map<std::string, std::string> dir_cache_;
  std::unordered_map<std::string, Listing> listings_;
};

}  // namespace

std::unique_ptr<Env> NewPosixEnv() { return std::make_unique<PosixEnv>(); }

Env* Env::Default() {
  static Env* env = [] {
    Env* e = new PosixEnv();
    // Output still buffered when the program ends goes out all the same.
    std::atexit([] { Env::Default()->console()->Flush().IgnoreError(); });
    return e;
  }();
  return env;
}

}  // namespace orva
