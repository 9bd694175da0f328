// The POSIX platform: DOS file semantics on a Linux file system.
//
// Names are found as host_names.h describes: the exact spelling first,
// then the directory's listing, which, once read, answers without a system
// call. So a name the listing lacks costs nothing, and one it holds costs a
// call only where the entry's mode matters.
//
// A host directory (Env::WorkIn) is held open, and every name below it is
// reached with the *at calls from that descriptor and the descriptors of
// its subdirectories, none of them through a link; a root process makes
// those calls with the file-system identity of the directory's owner.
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
#include "common/posix_holders.h"
#include "common/posix_host_dirs.h"
#include "common/posix_identity.h"
#include "common/posix_walk.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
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

// A name in a directory open at `fd`.
struct At {
  int fd;
  const char* name;
};

// rename(2) that never replaces its target.
Status RenameNoReplace(At src, At dst, const std::string& from, const std::string& to) {
  if (::syscall(SYS_renameat2, src.fd, src.name, dst.fd, dst.name,
                RENAME_NOREPLACE) == 0) {
    return Status::OK();
  }
  int err = errno;
  if (err != EINVAL && err != ENOSYS) {
    return ErrnoStatus(err, "cannot rename to " + to, from);
  }
  // File systems without RENAME_NOREPLACE: a hard link never replaces.
  if (::linkat(src.fd, src.name, dst.fd, dst.name, 0) != 0) {
    return ErrnoStatus(errno, "cannot rename to " + to, from);
  }
  if (::unlinkat(src.fd, src.name, 0) != 0) {
    int uerr = errno;
    ::unlinkat(dst.fd, dst.name, 0);
    return ErrnoStatus(uerr, "cannot rename to " + to, from);
  }
  return Status::OK();
}

class PosixEnv final : public Env {
 public:
  explicit PosixEnv(DriveMap drives)
      : drives_(std::move(drives)),
        names_(std::make_unique<HostNames>(drives_, &dirs_)),
        invoker_(::getuid()) {
    console_ = MakePresentationConsole(NewPosixConsole(), this);
  }
  ~PosixEnv() override { ForgetJudgedDirectory(); }

  Status WorkIn(const std::string& dir, WorkingIdentity* who) override {
    *who = WorkingIdentity();
    std::string host;
    bool found = false;
    ORVA_RETURN_IF_ERROR(names_->FindDir(dir, &host, &found));
    if (!found) return Status::NotFound("cannot enter", dir, rte::kPathNotFound);
    return dirs_.Enter(host, dir, who);
  }

  Status GiveToDirectoryOwner(const std::string& path) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    const HostDirectories::HostDir* h = dirs_.Of(e.dir);
    if (!e.exists || h == nullptr) return Status::OK();
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    return dirs_.GiveToOwner(*h, dfd, e.name, path);
  }

  bool IsRoot() override { return ::geteuid() == 0; }

  Status WritersOf(const std::string& path, bool directory, EntryWriters* w) override {
    *w = EntryWriters();
    std::string dir_host;
    std::string name;
    if (directory) {
      bool found = false;
      ORVA_RETURN_IF_ERROR(names_->FindDir(path, &dir_host, &found));
      if (!found) return Status::OK();
    } else {
      HostEntry e;
      ORVA_RETURN_IF_ERROR(names_->Find(path, NameMatch::kAnyCase, &e));
      if (!e.exists) return Status::OK();
      dir_host = e.dir;
      name = e.name;
    }
    // Reached as WorkIn reaches a directory, and looked at where it is;
    // the start-up files of one directory are judged one after the other,
    // so the directory is reached once for them.
    int fd = -1;
    if (judged_dir_ == dir_host && judged_fd_ >= 0) {
      fd = ::dup(judged_fd_);
    } else if (dirs_.AsRoot()) {
      ORVA_RETURN_IF_ERROR(OpenFollowingRootsLinks(dir_host, path, &fd));
    } else {
      fd = ::open(HostNames::OrDot(dir_host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return errno == EACCES ? ErrnoStatus(errno, "cannot examine", path) : Status::OK();
    if (judged_dir_ != dir_host) {
      ForgetJudgedDirectory();
      judged_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (judged_fd_ >= 0) judged_dir_ = dir_host;
    }
    struct stat st;
    int at = fd;
    if (!directory) {
      at = ::openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      ::close(fd);
      if (at < 0) {
        return errno == ENOENT ? Status::OK() : ErrnoStatus(errno, "cannot examine", path);
      }
    }
    const bool examined = ::fstat(at, &st) == 0;
    const int err = errno;
    // A link's own bits say nothing: it is written by whoever may write
    // its directory, which the directory's own entry tells.
    if (examined) {
      w->exists = true;
      w->owner = st.st_uid;
      w->group = st.st_gid;
      w->owner_name = AccountName(st.st_uid);
      w->others_may_write = !S_ISLNK(st.st_mode) &&
                            ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                             (S_ISDIR(st.st_mode) && OthersMayWrite(at, st)));
    }
    ::close(at);
    return examined ? Status::OK() : ErrnoStatus(err, "cannot examine", path);
  }

  Status ReadAs(uint32_t uid, uint32_t gid) override {
    ForgetJudgedDirectory();
    ORVA_RETURN_IF_ERROR(dirs_.ReadAs(uid, gid));
    // The names found with root's rights are found afresh as the user.
    names_ = std::make_unique<HostNames>(drives_, &dirs_);
    return Status::OK();
  }

  Status BecomeUser(uint32_t uid, uint32_t gid) override {
    ForgetJudgedDirectory();
    ORVA_RETURN_IF_ERROR(dirs_.BecomeUser(uid, gid));
    names_ = std::make_unique<HostNames>(drives_, &dirs_);
    return Status::OK();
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
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return NotFoundOf(e, "cannot open", path);
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    // O_NOFOLLOW: a link put at the name must not lead the write elsewhere;
    // what is checked below is the open file itself, not the name.
    int fd = ::openat(dfd, e.name.c_str(),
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
    ORVA_RETURN_IF_ERROR(
        HoldExclusively(static_cast<PosixFile*>(opened.get()), dfd, path, use));
    *file = std::move(opened);
    return Status::OK();
  }

  Status CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                         ExclusiveUse* use) override {
    *use = ExclusiveUse();
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    if (e.dir_missing) return Status::NotFound("cannot create", path, rte::kPathNotFound);
    if (e.exists) {
      return Status::Runtime(rte::kAccessDenied, "cannot create, name taken", path)
          .WithReason("an entry of that name exists");
    }
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    int fd = -1;
    ORVA_RETURN_IF_ERROR(CreateNew(e, dfd, path, 0600, &fd));
    auto posix = std::make_unique<PosixFile>(path, fd);
    ORVA_RETURN_IF_ERROR(HoldExclusively(posix.get(), dfd, path, use));
    *file = std::move(posix);
    return Status::OK();
  }

  Status Exchange(const std::string& a, const std::string& b) override {
    HostEntry ea;
    HostEntry eb;
    ORVA_RETURN_IF_ERROR(Find(a, NameMatch::kAnyCase, &ea));
    ORVA_RETURN_IF_ERROR(Find(b, NameMatch::kAnyCase, &eb));
    if (!ea.exists) return NotFoundOf(ea, "cannot exchange", a);
    if (!eb.exists) return NotFoundOf(eb, "cannot exchange", b);
    int fa = -1;
    int fb = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(ea, a, &fa));
    ORVA_RETURN_IF_ERROR(DirFdOf(eb, b, &fb));
    struct stat sa;
    struct stat sb;
    if (::fstatat(fa, ea.name.c_str(), &sa, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstatat(fb, eb.name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) {
      return Status::NotRegular("cannot exchange, not a regular file", a);
    }
    if (::syscall(SYS_renameat2, fa, ea.name.c_str(), fb, eb.name.c_str(),
                  RENAME_EXCHANGE) != 0) {
      return ErrnoStatus(errno, "cannot exchange with " + b, a);
    }
    return Status::OK();
  }

  Status Identify(const std::string& path, FileFacts* facts) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return NotFoundOf(e, "cannot examine", path);
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    struct statx stx;
    if (::statx(dfd, e.name.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
      if (errno == ENOENT) return Status::NotFound("cannot examine", path);
      return ErrnoStatus(errno, "cannot examine", path);
    }
    *facts = FactsOfStatx(stx);
    return Status::OK();
  }

  Status HoldersOf(const std::string& path, FileHolders* holders) override {
    *holders = FileHolders();
    FileFacts facts;
    ORVA_RETURN_IF_ERROR(Identify(path, &facts));
    // Looked for with the identity the file was reached with: what that
    // user may see of other processes.
    FindHolders(static_cast<dev_t>(facts.device), static_cast<ino_t>(facts.inode), holders);
    return Status::OK();
  }

  Status Create(const std::string& path,
                std::unique_ptr<File>* file) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    if (e.dir_missing) {
      return Status::NotFound("cannot create", path, rte::kPathNotFound);
    }
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    if (e.exists) {
      FileState state;
      std::string why;
      ORVA_RETURN_IF_ERROR(StateOf(e, path, /*check_access=*/true, &state, &why));
      if (state == FileState::kNotRegular) {
        return Status::NotRegular("not a regular file", path);
      }
      if (state == FileState::kReadOnly) {
        return Status::ReadOnly("read-only file", path).WithReason(why);
      }
      // Never emptied through a link: what is emptied is the file at the
      // name, checked on its descriptor before it is cut.
      int fd = ::openat(dfd, e.name.c_str(),
                        O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return OpenFailure(errno, path);
      std::unique_ptr<File> opened;
      ORVA_RETURN_IF_ERROR(Opened(fd, path, /*need_write=*/true, &opened));
      ORVA_RETURN_IF_ERROR(opened->Truncate(0));
      *file = std::move(opened);
      return Status::OK();
    }
    int fd = -1;
    ORVA_RETURN_IF_ERROR(CreateNew(e, dfd, path, 0666, &fd));
    *file = std::make_unique<PosixFile>(path, fd);
    return Status::OK();
  }

  Status Probe(const std::string& path, FileState* state) override {
    return ProbeIn(path, NameMatch::kAnyCase, state);
  }

  Status ProbeExact(const std::string& path, FileState* state) override {
    return ProbeIn(path, NameMatch::kExact, state);
  }

  Status RenameExact(const std::string& from, const std::string& to) override {
    return RenameIn(from, to, NameMatch::kExact);
  }

  Status Delete(const std::string& path) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return NotFoundOf(e, "cannot delete", path);
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    FileState state;
    std::string why;
    ORVA_RETURN_IF_ERROR(StateOf(e, path, /*check_access=*/true, &state, &why));
    if (state == FileState::kNotRegular) {
      return Status::NotRegular("cannot delete, not a regular file", path);
    }
    // As on DOS, a read-only file is protected from deletion.
    if (state == FileState::kReadOnly) {
      return Status::ReadOnly("cannot delete, read-only file", path).WithReason(why);
    }
    if (::unlinkat(dfd, e.name.c_str(), 0) != 0) {
      return ErrnoStatus(errno, "cannot delete", path);
    }
    names_->Removed(e.dir, e.name);
    return Status::OK();
  }

  Status ListDir(const std::string& dir, const ListVisitor& visit) override {
    const DirListing* listing = nullptr;
    ORVA_RETURN_IF_ERROR(ListingOf(dir, &listing));
    listing->ForEach(visit);
    return Status::OK();
  }

  Status ListSpellings(const std::string& dir, std::string_view name,
                       const ListVisitor& visit) override {
    const DirListing* listing = nullptr;
    ORVA_RETURN_IF_ERROR(ListingOf(dir, &listing));
    listing->ForEachSpelling(name, visit);
    return Status::OK();
  }

  Status CreateDir(const std::string& path) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    if (e.dir_missing) {
      return Status::NotFound("cannot create", path, rte::kPathNotFound);
    }
    if (e.exists) {
      return Status::Runtime(rte::kAccessDenied, "cannot create, name taken", path)
          .WithReason("an entry of that name exists");
    }
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    if (::mkdirat(dfd, e.name.c_str(), 0777) != 0) {
      return ErrnoStatus(errno, "cannot create directory", path);
    }
    names_->Added(e.dir, e.name, EntryType::kDirectory);
    names_->MadeDir(e.host);
    return Status::OK();
  }

  Status DeleteDir(const std::string& path) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return NotFoundOf(e, "cannot delete", path);
    if (e.type != EntryType::kDirectory && e.type != EntryType::kUnknown) {
      return Status::NotRegular("cannot delete, not a directory", path);
    }
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    if (::unlinkat(dfd, e.name.c_str(), AT_REMOVEDIR) != 0) {
      return ErrnoStatus(errno, "cannot delete directory", path);
    }
    names_->Removed(e.dir, e.name);
    names_->RemovedDir(e.host);
    dirs_.CloseBelow(e.host);
    return Status::OK();
  }

  Status CopyOwnerAndMode(const std::string& from,
                          const std::string& to) override {
    HostEntry src;
    ORVA_RETURN_IF_ERROR(Find(from, NameMatch::kAnyCase, &src));
    HostEntry dst;
    ORVA_RETURN_IF_ERROR(Find(to, NameMatch::kAnyCase, &dst));
    if (!src.exists || !dst.exists) return Status::OK();
    int sfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(src, from, &sfd));
    struct stat st;
    if (::fstatat(sfd, src.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Status::OK();
      return ErrnoStatus(errno, "cannot examine", from);
    }
    if (!(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return Status::OK();
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(dst, to, &dfd));
    // The entry is changed through its own descriptor: a link swapped in
    // at the name is never followed to another file.
    const int fd = ::openat(dfd, dst.name.c_str(),
                            (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0) | O_RDONLY |
                                O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Status::OK();
    struct stat dt;
    if (::fstat(fd, &dt) != 0 || S_ISDIR(dt.st_mode) != S_ISDIR(st.st_mode) ||
        !(S_ISREG(dt.st_mode) || S_ISDIR(dt.st_mode))) {
      ::close(fd);
      return Status::OK();
    }
    // Ownership first: changing it may clear set-id bits that the mode
    // then puts back. Without the right to give a file away, the file stays
    // the working user's, with the group where that user may give it.
    if (st.st_uid != dt.st_uid || st.st_gid != dt.st_gid) {
      if (::fchown(fd, st.st_uid, st.st_gid) != 0 && st.st_gid != dt.st_gid &&
          ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Best effort: the file keeps the working user's group.
      }
    }
    if ((st.st_mode & 07777) != (dt.st_mode & 07777) &&
        ::fchmod(fd, st.st_mode & 07777) != 0) {
      // Best effort: the file keeps the mode it was made with.
    }
    ::close(fd);
    return Status::OK();
  }

  Status SyncDir(const std::string& dir) override {
    std::string host;
    bool found = false;
    ORVA_RETURN_IF_ERROR(names_->FindDir(dir, &host, &found));
    if (!found) return Status::NotFound("cannot flush", dir, rte::kPathNotFound);
    ORVA_RETURN_IF_ERROR(dirs_.RefusalOf(host, dir));
    // A directory flushed once is flushed again at the run's next turn:
    // its descriptor is kept for that.
    int fd = -1;
    ORVA_RETURN_IF_ERROR(AsAsked(dirs_.DirFd(host, &fd), dir));
    if (fd < 0) return Status::NotFound("cannot flush", dir, rte::kPathNotFound);
    if (::fsync(fd) != 0 && errno != EINVAL) {
      return ErrnoStatus(errno, "cannot flush directory", dir);
    }
    return Status::OK();
  }

  Status Lock(const std::string& path,
              std::unique_ptr<FileLock>* lock) override {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    if (!e.exists) return Status::NotFound("cannot lock", path);
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    // Only a regular file or a directory: a FIFO or a device is never
    // opened, not even to lock it; nor a link in a host directory.
    int fd = ::openat(dfd, e.name.c_str(),
                      O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                          (dirs_.Of(e.dir) != nullptr ? O_NOFOLLOW : 0));
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))) {
      ::close(fd);
      return Status::NotRegular("cannot lock", path);
    }
    if (fd < 0) {
      if (errno == ELOOP) return Status::NotRegular("cannot lock", path);
      return ErrnoStatus(errno, "cannot lock", path);
    }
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
    const HostNames::Account a = names_->AccountOf(path, codec.get());
    std::string line =
        OperatorTextForNote(console_.get(), a.host.substr(0, a.root_length));
    line.append(a.host, a.root_length);
    const HostDirectories::HostDir* h = dirs_.Of(a.host);
    if (h != nullptr && h->switched) {
      line += " as " + h->identity.name;
    } else if (!dirs_.became().empty()) {
      line += " as " + dirs_.became();
    }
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
    if (a.unreached != 0) {
      line += std::string(" (ORVA_DRIVE_") + a.unreached + " is " +
              OperatorTextForNote(console_.get(), a.host.substr(0, a.root_length)) + ", " +
              a.drive_fault + ")";
    }
    return line;
  }

  std::unique_ptr<uint8_t[]> Allocate(size_t n) override {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
  }

  int64_t NowSeconds() override { return static_cast<int64_t>(::time(nullptr)); }

  void InvokingUser(uint32_t* uid, std::string* name) override {
    *uid = invoker_;
    *name = AccountName(*uid);
  }

  Status OpenOutput(const std::string& linux_path, std::unique_ptr<File>* file) override {
    const int fd = linux_path == "-"
                       ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                       : ::open(linux_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                0666);
    if (fd < 0) return ErrnoStatus(errno, "cannot write", linux_path);
    *file = std::make_unique<PosixFile>(linux_path == "-" ? "standard output" : linux_path, fd);
    return Status::OK();
  }

 private:
  // The listing of a directory as ListDir gives it.
  Status ListingOf(const std::string& dir, const DirListing** listing) {
    std::string host;
    bool found = false;
    ORVA_RETURN_IF_ERROR(names_->FindDir(dir, &host, &found));
    if (found) ORVA_RETURN_IF_ERROR(dirs_.RefusalOf(host, dir));
    *listing = nullptr;
    if (found) ORVA_RETURN_IF_ERROR(AsAsked(names_->Listing(host, listing), dir));
    if (*listing == nullptr) {
      const std::string why = found ? dirs_.WhyNotReached(host) : "";
      if (!why.empty()) return Status::ReadOnly("cannot list", dir).WithReason(why);
      return Status::NotFound("cannot list", dir, rte::kPathNotFound);
    }
    return Status::OK();
  }

  Status ProbeIn(const std::string& path, NameMatch match, FileState* state) {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, match, &e));
    return StateOf(e, path, /*check_access=*/true, state);
  }

  Status RenameIn(const std::string& from, const std::string& to, NameMatch match) {
    HostEntry src;
    ORVA_RETURN_IF_ERROR(Find(from, match, &src));
    if (!src.exists) return NotFoundOf(src, "cannot rename", from);
    HostEntry dst;
    ORVA_RETURN_IF_ERROR(Find(to, match, &dst));
    if (dst.dir_missing) {
      return Status::NotFound("cannot rename to", to, rte::kPathNotFound);
    }
    if (dst.exists) {
      // DOS never replaces a file by renaming.
      return Status::Runtime(rte::kAccessDenied, "cannot rename, name taken", to)
          .WithReason("an entry of that name exists");
    }
    int sfd = -1;
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(src, from, &sfd));
    ORVA_RETURN_IF_ERROR(DirFdOf(dst, to, &dfd));
    ORVA_RETURN_IF_ERROR(RenameNoReplace({sfd, src.name.c_str()},
                                         {dfd, dst.name.c_str()}, from, to));
    names_->Removed(src.dir, src.name);
    names_->Added(dst.dir, dst.name, src.type);
    return Status::OK();
  }

  Status OpenExisting(const std::string& path, int flags, bool need_write,
                      std::unique_ptr<File>* file) {
    Status s = OpenFound(path, flags, need_write, file);
    if (!s.IsNotFound() || s.number() != rte::kFileNotFound) return s;
    // The listing held a name that another process has renamed since:
    // read the directory again once.
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
    if (e.dir_missing || !e.exists) return s;
    names_->Forget(e.dir);
    return OpenFound(path, flags, need_write, file);
  }

  Status OpenFound(const std::string& path, int flags, bool need_write,
                   std::unique_ptr<File>* file) {
    HostEntry e;
    ORVA_RETURN_IF_ERROR(Find(path, NameMatch::kAnyCase, &e));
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
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    // O_NONBLOCK: should the entry have turned into a FIFO since, the open
    // must not hang; the check after it refuses it. In a host directory a
    // link is not opened at all.
    if (dirs_.Of(e.dir) != nullptr) flags |= O_NOFOLLOW;
    int fd = ::openat(dfd, e.name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return OpenFailure(errno, path);
    return Opened(fd, path, need_write, file);
  }

  // Takes exclusive use of a file just opened in the directory open at dfd:
  // what the file is, whose directory holds it, and its lease.
  static Status HoldExclusively(PosixFile* file, int dfd, const std::string& path,
                                ExclusiveUse* use) {
    ORVA_RETURN_IF_ERROR(file->Identify(&use->facts));
    struct stat dir;
    if (::fstat(dfd, &dir) != 0) return ErrnoStatus(errno, "cannot examine", path);
    use->facts.dir_owner = dir.st_uid;
    return file->TakeLease(&use->leased, &use->no_lease_reason);
  }

  // A new regular file at a name found free, in the directory open at dfd.
  Status CreateNew(const HostEntry& e, int dfd, const std::string& path, mode_t mode, int* fd) {
    *fd = ::openat(dfd, e.name.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (*fd < 0) {
      const int err = errno;
      // A directory this process may not write: nothing can be made there,
      // which the programs treat as a file that cannot be made.
      if (err == EACCES || err == EPERM || err == EROFS) {
        return Status::ReadOnly("cannot create", path).WithReason(std::strerror(err));
      }
      return ErrnoStatus(err, "cannot create", path);
    }
    names_->Added(e.dir, e.name, EntryType::kRegular);
    return Status::OK();
  }

  // What a failed open(2) of an existing entry means to the programs.
  static Status OpenFailure(int err, const std::string& path) {
    if (err == ENOENT) return Status::NotFound("cannot open", path);
    if (err == EACCES || err == EPERM || err == EROFS) {
      return Status::ReadOnly("cannot open", path).WithReason(std::strerror(err));
    }
    if (err == ELOOP) return Status::NotRegular("cannot open", path).WithReason("a symbolic link");
    if (err == ENXIO || err == EISDIR) {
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
                 FileState* state, std::string* why = nullptr) {
    // Set on every path, the failing ones too, so that no caller can read
    // it unset.
    *state = FileState::kAbsent;
    std::string ignored;
    if (why == nullptr) why = &ignored;
    why->clear();
    // Why a file counts as read-only, told of a link as of a link.
    const bool link = e.type == EntryType::kLink || (e.have_stat && S_ISLNK(e.st.st_mode));
    const auto read_only = [&](const char* reason) {
      *state = FileState::kReadOnly;
      *why = link ? std::string("a symbolic link to a file that is ") + reason : reason;
      return Status::OK();
    };
    if (!e.exists) return Status::OK();
    if (e.type == EntryType::kDirectory || e.type == EntryType::kOther) {
      *state = FileState::kNotRegular;
      return Status::OK();
    }
    int dfd = -1;
    ORVA_RETURN_IF_ERROR(DirFdOf(e, path, &dfd));
    struct stat st;
    // What a link leads to is looked at with the identity the directory's
    // names are reached with, so it tells nothing its owner could not see.
    if (e.have_stat && !S_ISLNK(e.st.st_mode)) {
      st = e.st;
    } else if (::fstatat(dfd, e.name.c_str(), &st, 0) != 0) {
      int err = errno;
      if (err == ENOENT || err == ELOOP || err == ENOTDIR) {
        // A dangling or looping link, or an entry gone since the lookup.
        struct stat lst;
        *state = ::fstatat(dfd, e.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0
                     ? FileState::kNotRegular
                     : FileState::kAbsent;
        return Status::OK();
      }
      if (err == EACCES) return read_only("out of this user's reach");
      return ErrnoStatus(err, "cannot examine", path);
    }
    if (!S_ISREG(st.st_mode)) {
      *state = FileState::kNotRegular;
      return Status::OK();
    }
    if (ReadOnlyByMode(st)) return read_only(kNoOwnerWrite);
    // A process that reaches the names with another identity than its own
    // asks with that one (the effective ids carry it).
    const bool as_root = dirs_.AsRoot() && !dirs_.AsOther(e.dir);
    if (check_access && !as_root &&
        ::faccessat(dfd, e.name.c_str(), R_OK | W_OK, ::geteuid() == 0 ? AT_EACCESS : 0) != 0) {
      return read_only("not this user's to read and write");
    }
    *state = FileState::kPresent;
    return Status::OK();
  }

  // A lookup that a host directory refuses fails before it is made.
  Status Find(const std::string& path, NameMatch match, HostEntry* e) {
    ORVA_RETURN_IF_ERROR(names_->Find(path, match, e));
    if (!e->dir_missing) ORVA_RETURN_IF_ERROR(dirs_.RefusalOf(e->dir, path));
    return Status::OK();
  }

  // The descriptor of the directory that holds a found entry.
  Status DirFdOf(const HostEntry& e, const std::string& path, int* fd) {
    ORVA_RETURN_IF_ERROR(AsAsked(dirs_.DirFd(e.dir, fd), path));
    if (*fd >= 0) return Status::OK();
    const std::string why = dirs_.WhyNotReached(e.dir);
    if (!why.empty()) return Status::ReadOnly("cannot open", path).WithReason(why);
    return Status::NotFound("cannot open", path, rte::kPathNotFound);
  }

  // A failure met on the host's side names the DOS text the program asked
  // for, as every message does.
  static Status AsAsked(Status s, const std::string& text) {
    if (s.ok() || s.path() == text) return s;
    if (s.kind() != Status::Kind::kRuntime) return s;
    return Status::Runtime(s.number(), s.what(), text).WithReason(s.reason());
  }

  // The directory WritersOf reached last, kept for the next file there
  // until the identity changes: what was reached with one identity's
  // rights is reached afresh with another's.
  void ForgetJudgedDirectory() {
    if (judged_fd_ >= 0) ::close(judged_fd_);
    judged_fd_ = -1;
    judged_dir_.clear();
  }

  DriveMap drives_;
  HostDirectories dirs_;
  // Remade when the identity names are found with changes.
  std::unique_ptr<HostNames> names_;
  std::string judged_dir_;
  int judged_fd_ = -1;
  uid_t invoker_;  // the real user id at the start, before any change
  std::unique_ptr<Console> console_;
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
