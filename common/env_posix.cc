// The POSIX platform: DOS file semantics on a Linux file system.
//
// Names are found as host_names.h describes: the exact spelling first,
// then the directory's listing, which, once read, answers without a system
// call. So a name the listing lacks costs nothing, and one it holds costs a
// call only where the entry's mode matters.
//
// DOS rules that POSIX lacks are kept: a rename never replaces, in any case
// of the new name; creating over a read-only file fails, and a read-only
// file is not deleted; only regular files are files, and an entry that is
// not one is never opened (a FIFO can't hang the program).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/console_utf8.h"
#include "common/env.h"
#include "common/env_posix.h"
#include "common/posix_file.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace orva {

namespace {

// Without its owner's write permission a file is read-only, also for root,
// as on DOS.
bool ReadOnlyByMode(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }
// Why such a file counts as read-only though the system would let this
// process write it.
constexpr char kNoOwnerWrite[] = "read-only: its owner has no write permission";

Status NotFoundOf(const HostEntry& e, std::string_view what,
                  const std::string& path) {
  return Status::NotFound(what, path,
                          e.dir_missing ? rte::kPathNotFound : rte::kFileNotFound);
}

// rename(2) that never replaces its target.
Status RenameNoReplace(const std::string& from_host, const std::string& to_host,
                       const std::string& from, const std::string& to) {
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

class PosixEnv final : public Env {
 public:
  explicit PosixEnv(DriveMap drives)
      : names_(std::move(drives)), euid_(::geteuid()) {
    console_ = MakePresentationConsole(NewPosixConsole(), this);
  }

  ~PosixEnv() override {
    for (const auto& [dir, fd] : dir_fds_) ::close(fd);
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

  Status OpenExclusive(const std::string& path, std::unique_ptr<File>* file,
                       ExclusiveUse* use) override {
    *use = ExclusiveUse();
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return NotFoundOf(e, "cannot open", path);
    // O_NOFOLLOW: a link put at the name must not lead the write elsewhere;
    // what is checked below is the open file itself, not the name.
    int fd = ::open(e.host.c_str(),
                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      const int err = errno;
      if (err == ELOOP) {
        return Status::NotRegular("a symbolic link", path).WithReason("a symbolic link");
      }
      // Another process's lease makes an open that must not wait fail so.
      if (err == EWOULDBLOCK) return Status::Busy("in use", path);
      return OpenFailure(err, path);
    }
    std::unique_ptr<File> opened;
    ORVA_RETURN_IF_ERROR(Opened(fd, path, /*need_write=*/true, &opened));
    auto* posix = static_cast<PosixFile*>(opened.get());
    ORVA_RETURN_IF_ERROR(posix->Identify(&use->facts));
    struct stat dir;
    if (::stat(HostNames::OrDot(e.dir).c_str(), &dir) != 0) {
      return ErrnoStatus(errno, "cannot examine", path);
    }
    use->facts.dir_owner = dir.st_uid;
    ORVA_RETURN_IF_ERROR(posix->TakeLease(&use->leased, &use->no_lease_reason));
    *file = std::move(opened);
    return Status::OK();
  }

  Status Identify(const std::string& path, FileFacts* facts) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return NotFoundOf(e, "cannot examine", path);
    struct statx stx;
    if (::statx(AT_FDCWD, e.host.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
      if (errno == ENOENT) return Status::NotFound("cannot examine", path);
      return ErrnoStatus(errno, "cannot examine", path);
    }
    *facts = FactsOfStatx(stx);
    return Status::OK();
  }

  Status Create(const std::string& path,
                std::unique_ptr<File>* file) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, NameMatch::kAnyCase, &e));
    if (e.dir_missing) {
      return Status::NotFound("cannot create", path, rte::kPathNotFound);
    }
    if (e.exists) {
      FileState state;
      ORVA_RETURN_IF_ERROR(StateOf(e, path, /*check_access=*/true, &state));
      if (state == FileState::kNotRegular) {
        return Status::NotRegular("not a regular file", path);
      }
      if (state == FileState::kReadOnly) {
        return Status::ReadOnly("read-only file", path).WithReason(kNoOwnerWrite);
      }
      int fd = ::open(e.host.c_str(),
                      O_RDWR | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return ErrnoStatus(errno, "cannot create", path);
      return Opened(fd, path, /*need_write=*/true, file);
    }
    int fd = ::open(e.host.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      const int err = errno;
      // A directory this process may not write: nothing can be made there,
      // which the programs treat as a file that cannot be made.
      if (err == EACCES || err == EPERM || err == EROFS) {
        return Status::ReadOnly("cannot create", path).WithReason(std::strerror(err));
      }
      return ErrnoStatus(err, "cannot create", path);
    }
    names_.Added(e.dir, e.name, EntryType::kRegular);
    *file = std::make_unique<PosixFile>(path, fd);
    return Status::OK();
  }

  Status Probe(const std::string& path, FileState* state) override {
    return ProbeIn(path, NameMatch::kAnyCase, state);
  }

  Status ProbeExact(const std::string& path, FileState* state) override {
    return ProbeIn(path, NameMatch::kExact, state);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    return RenameIn(from, to, NameMatch::kAnyCase);
  }

  Status RenameExact(const std::string& from, const std::string& to) override {
    return RenameIn(from, to, NameMatch::kExact);
  }

  Status Replace(const std::string& from, const std::string& to) override {
    HostEntry src;
    ORVA_RETURN_IF_ERROR(names_.Find(from, NameMatch::kAnyCase, &src));
    if (!src.exists) return NotFoundOf(src, "cannot rename", from);
    HostEntry dst;
    ORVA_RETURN_IF_ERROR(names_.Find(to, NameMatch::kAnyCase, &dst));
    if (!dst.exists) return NotFoundOf(dst, "cannot replace", to);
    if (dst.type != EntryType::kRegular) {
      FileState state;
      ORVA_RETURN_IF_ERROR(StateOf(dst, to, /*check_access=*/false, &state));
      if (state == FileState::kNotRegular || state == FileState::kAbsent) {
        return Status::NotRegular("cannot replace, not a regular file", to);
      }
    }
    // A plain rename replaces its target in one step.
    if (::rename(src.host.c_str(), dst.host.c_str()) != 0) {
      return ErrnoStatus(errno, "cannot rename to " + to, from);
    }
    names_.Removed(src.dir, src.name);
    names_.Added(dst.dir, dst.name, src.type);
    return Status::OK();
  }

  Status Delete(const std::string& path) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return NotFoundOf(e, "cannot delete", path);
    FileState state;
    ORVA_RETURN_IF_ERROR(StateOf(e, path, /*check_access=*/true, &state));
    if (state == FileState::kNotRegular) {
      return Status::NotRegular("cannot delete, not a regular file", path);
    }
    // As on DOS, a read-only file is protected from deletion.
    if (state == FileState::kReadOnly) {
      return Status::ReadOnly("cannot delete, read-only file", path);
    }
    if (::unlink(e.host.c_str()) != 0) {
      return ErrnoStatus(errno, "cannot delete", path);
    }
    names_.Removed(e.dir, e.name);
    return Status::OK();
  }

  Status ListDir(const std::string& dir, const ListVisitor& visit) override {
    std::string host;
    bool found = false;
    ORVA_RETURN_IF_ERROR(names_.FindDir(dir, &host, &found));
    const DirListing* listing = nullptr;
    if (found) ORVA_RETURN_IF_ERROR(names_.Listing(host, &listing));
    if (listing == nullptr) {
      return Status::NotFound("cannot list", dir, rte::kPathNotFound);
    }
    listing->ForEach(visit);
    return Status::OK();
  }

  Status CreateDir(const std::string& path) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, NameMatch::kAnyCase, &e));
    if (e.dir_missing) {
      return Status::NotFound("cannot create", path, rte::kPathNotFound);
    }
    if (e.exists) {
      return Status::Runtime(rte::kAccessDenied, "cannot create, name taken", path)
          .WithReason("an entry of that name exists");
    }
    if (::mkdir(e.host.c_str(), 0777) != 0) {
      return ErrnoStatus(errno, "cannot create directory", path);
    }
    names_.Added(e.dir, e.name, EntryType::kDirectory);
    names_.MadeDir(e.host);
    return Status::OK();
  }

  Status DeleteDir(const std::string& path) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return NotFoundOf(e, "cannot delete", path);
    if (e.type != EntryType::kDirectory && e.type != EntryType::kUnknown) {
      return Status::NotRegular("cannot delete, not a directory", path);
    }
    if (::rmdir(e.host.c_str()) != 0) {
      return ErrnoStatus(errno, "cannot delete directory", path);
    }
    names_.Removed(e.dir, e.name);
    names_.RemovedDir(e.host);
    auto fd = dir_fds_.find(e.host);
    if (fd != dir_fds_.end()) {
      ::close(fd->second);
      dir_fds_.erase(fd);
    }
    return Status::OK();
  }

  Status CopyOwnerAndMode(const std::string& from,
                          const std::string& to) override {
    HostEntry src;
    ORVA_RETURN_IF_ERROR(names_.Find(from, NameMatch::kAnyCase, &src));
    HostEntry dst;
    ORVA_RETURN_IF_ERROR(names_.Find(to, NameMatch::kAnyCase, &dst));
    if (!src.exists || !dst.exists) return Status::OK();
    struct stat st;
    if (::stat(src.host.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ELOOP) return Status::OK();
      return ErrnoStatus(errno, "cannot examine", from);
    }
    struct stat dt;
    if (::lstat(dst.host.c_str(), &dt) != 0 ||
        !(S_ISREG(dt.st_mode) || S_ISDIR(dt.st_mode)) ||
        S_ISDIR(dt.st_mode) != S_ISDIR(st.st_mode)) {
      return Status::OK();
    }
    // Ownership first: changing it may clear set-id bits that the mode
    // then puts back. Without the right to give a file away, the file stays
    // the running user's.
    if (st.st_uid != dt.st_uid || st.st_gid != dt.st_gid) {
      (void)::chown(dst.host.c_str(), st.st_uid, st.st_gid);
    }
    if ((st.st_mode & 07777) != (dt.st_mode & 07777)) {
      (void)::chmod(dst.host.c_str(), st.st_mode & 07777);
    }
    return Status::OK();
  }

  Status SyncDir(const std::string& dir) override {
    std::string host;
    bool found = false;
    ORVA_RETURN_IF_ERROR(names_.FindDir(dir, &host, &found));
    if (!found) return Status::NotFound("cannot flush", dir, rte::kPathNotFound);
    // A directory flushed once is flushed again at the run's next turn:
    // its descriptor is kept for that.
    auto it = dir_fds_.find(host);
    if (it == dir_fds_.end()) {
      int fd = ::open(HostNames::OrDot(host).c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        const int err = errno;
        // A file where the directory should be, as ListDir tells it.
        if (err == ENOENT || err == ENOTDIR) {
          return Status::NotFound("cannot flush", dir, rte::kPathNotFound);
        }
        return ErrnoStatus(err, "cannot flush directory", dir);
      }
      it = dir_fds_.emplace(host, fd).first;
    }
    if (::fsync(it->second) != 0 && errno != EINVAL) {
      return ErrnoStatus(errno, "cannot flush directory", dir);
    }
    return Status::OK();
  }

  Status Lock(const std::string& path,
              std::unique_ptr<FileLock>* lock) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return Status::NotFound("cannot lock", path);
    // Only a regular file or a directory: a FIFO or a device is never
    // opened, not even to lock it.
    struct stat st;
    if (::stat(e.host.c_str(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      return Status::NotRegular("cannot lock", path);
    }
    int fd = ::open(e.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

  std::string LinuxSide(const std::string& path, std::string_view reason) override {
    std::unique_ptr<ConsoleCodec> codec;
    ConsoleCodec::Open(&codec).IgnoreError();  // without it, no UTF-8 hint
    const HostNames::Account a = names_.AccountOf(path, codec.get());
    std::string line =
        OperatorTextForNote(console_.get(), a.host.substr(0, a.root_length));
    line.append(a.host, a.root_length);
    line += ": ";
    line += reason;
    using Cause = HostNames::Account::Cause;
    if (a.cause == Cause::kUtf8Twin) {
      line += " (an entry of this name spelled in UTF-8 is there: the host's "
              "names must stay Shift-JIS; convert them with convmv, as the "
              "README says)";
    } else if (a.cause == Cause::kGluedName) {
      line += " (" + a.prefix + " is a directory: give it with its final "
              "backslash, " + a.prefix + "\\)";
    }
    if (a.unmapped != 0) {
      line += std::string(" (ORVA_DRIVE_") + a.unmapped + " is not set, so " +
              a.unmapped + ": is /)";
    }
    return line;
  }

  std::unique_ptr<uint8_t[]> Allocate(size_t n) override {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
  }

 private:
  Status ProbeIn(const std::string& path, NameMatch match, FileState* state) {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, match, &e));
    return StateOf(e, path, /*check_access=*/true, state);
  }

  Status RenameIn(const std::string& from, const std::string& to, NameMatch match) {
    HostEntry src;
    ORVA_RETURN_IF_ERROR(names_.Find(from, match, &src));
    if (!src.exists) return NotFoundOf(src, "cannot rename", from);
    HostEntry dst;
    ORVA_RETURN_IF_ERROR(names_.Find(to, match, &dst));
    if (dst.dir_missing) {
      return Status::NotFound("cannot rename to", to, rte::kPathNotFound);
    }
    if (dst.exists) {
      // DOS never replaces a file by renaming.
      return Status::Runtime(rte::kAccessDenied, "cannot rename, name taken", to)
          .WithReason("an entry of that name exists");
    }
    ORVA_RETURN_IF_ERROR(RenameNoReplace(src.host, dst.host, from, to));
    names_.Removed(src.dir, src.name);
    names_.Added(dst.dir, dst.name, src.type);
    return Status::OK();
  }

  Status OpenExisting(const std::string& path, int flags, bool need_write,
                      std::unique_ptr<File>* file) {
    Status s = OpenFound(path, flags, need_write, file);
    if (!s.IsNotFound() || s.number() != rte::kFileNotFound) return s;
    // The listing held a name that another process has renamed since:
    // read the directory again once.
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, NameMatch::kAnyCase, &e));
    if (e.dir_missing || !e.exists) return s;
    names_.Forget(e.dir);
    return OpenFound(path, flags, need_write, file);
  }

  Status OpenFound(const std::string& path, int flags, bool need_write,
                   std::unique_ptr<File>* file) {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(names_.Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return NotFoundOf(e, "cannot open", path);
    // An entry is opened only once it is known to be a regular file; the
    // open itself tells whether this process may read and write it.
    if (e.type != EntryType::kRegular) {
      FileState state;
      ORVA_RETURN_IF_ERROR(StateOf(e, path, /*check_access=*/false, &state));
      if (state == FileState::kAbsent) return Status::NotFound("cannot open", path);
      if (state == FileState::kNotRegular) {
        return Status::NotRegular("not a regular file", path);
      }
    }
    // O_NONBLOCK: should the entry have turned into a FIFO since, the open
    // must not hang; the check after it refuses it.
    int fd = ::open(e.host.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return OpenFailure(errno, path);
    return Opened(fd, path, need_write, file);
  }

  // What a failed open(2) of an existing entry means to the programs.
  static Status OpenFailure(int err, const std::string& path) {
    if (err == ENOENT) return Status::NotFound("cannot open", path);
    if (err == EACCES || err == EPERM || err == EROFS) {
      return Status::ReadOnly("cannot open", path).WithReason(std::strerror(err));
    }
    if (err == ELOOP || err == ENXIO || err == EISDIR) {
      return Status::NotRegular("cannot open", path).WithReason(std::strerror(err));
    }
    return ErrnoStatus(err, "cannot open", path);
  }

  // A descriptor just opened becomes a File once it is seen to be a regular
  // file that may be written when it is to be. O_NONBLOCK stays set: it has
  // no effect on the reads and writes of a regular file, and clearing it
  // would cost two more calls on every open.
  static Status Opened(int fd, const std::string& path, bool need_write,
                       std::unique_ptr<File>* file) {
    struct stat st;
    Status s;
    if (::fstat(fd, &st) != 0) {
      s = ErrnoStatus(errno, "cannot open", path);
    } else if (!S_ISREG(st.st_mode)) {
      s = Status::NotRegular("not a regular file", path);
    } else if (need_write && ReadOnlyByMode(st)) {
      s = Status::ReadOnly("read-only file", path).WithReason(kNoOwnerWrite);
    }
    if (!s.ok()) {
      ::close(fd);
      return s;
    }
    *file = std::make_unique<PosixFile>(path, fd);
    return Status::OK();
  }

  // What a found entry is, following links. What the lookup learnt is
  // used first: the listing's entry type, or the lstat it made, so only an
  // entry whose mode matters and is not known yet costs a call. Without
  // check_access, the permission test for processes other than root is
  // left to the caller's own open.
  Status StateOf(const HostEntry& e, const std::string& path, bool check_access,
                 FileState* state) {
    // Set on every path, the failing ones too, so that no caller can read
    // it unset.
    *state = FileState::kAbsent;
    if (!e.exists) return Status::OK();
    if (e.type == EntryType::kDirectory || e.type == EntryType::kOther) {
      *state = FileState::kNotRegular;
      return Status::OK();
    }
    struct stat st;
    if (e.have_stat && !S_ISLNK(e.st.st_mode)) {
      st = e.st;
    } else if (::stat(e.host.c_str(), &st) != 0) {
      int err = errno;
      if (err == ENOENT || err == ELOOP || err == ENOTDIR) {
        // A dangling or looping link, or an entry gone since the lookup.
        struct stat lst;
        *state = ::lstat(e.host.c_str(), &lst) == 0 ? FileState::kNotRegular
                                                     : FileState::kAbsent;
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
    if (ReadOnlyByMode(st)) {
      *state = FileState::kReadOnly;
      return Status::OK();
    }
    if (check_access && euid_ != 0 &&
        ::access(e.host.c_str(), R_OK | W_OK) != 0) {
      *state = FileState::kReadOnly;
      return Status::OK();
    }
    *state = FileState::kPresent;
    return Status::OK();
  }

  HostNames names_;
  uid_t euid_;
  std::unique_ptr<Console> console_;
  std::unordered_map<std::string, int> dir_fds_;  // directories flushed
};

}  // namespace

std::unique_ptr<Env> NewPosixEnv(DriveMap drives) {
  return std::make_unique<PosixEnv>(std::move(drives));
}

DriveMap DrivesFromEnvironment() {
  DriveMap drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string("ORVA_DRIVE_") + letter;
    const char* dir = std::getenv(name.c_str());
    if (dir != nullptr && *dir != '\0') drives[letter] = dir;
  }
  return drives;
}

void SetUpProcessSignals() {
  // A closed pipe on standard output is reported as a write error instead
  // of killing the program silently; a write beyond the process's file
  // size limit fails (error 101) instead of killing it with the file half
  // written.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

Env* Env::Default() {
  static Env* env = [] {
    Env* e = new PosixEnv(DrivesFromEnvironment());
    // Output still buffered when the program ends goes out all the same.
    std::atexit([] { Env::Default()->console()->Flush().IgnoreError(); });
    return e;
  }();
  return env;
}

}  // namespace orva
