#include "common/posix_host_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/posix_errors.h"
#include "common/posix_walk.h"

namespace orva {

namespace {

// The directory that holds a host path, and the last name of it.
std::string ParentOf(const std::string& host, std::string* name) {
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) {
    *name = host;
    return "";
  }
  *name = host.substr(slash + 1);
  return slash == 0 ? "/" : host.substr(0, slash);
}

bool IsBelowDir(const std::string& path, const std::string& dir) {
  if (path == dir) return true;
  if (dir.empty()) return false;
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

FsIdentity Unknown() {
  FsIdentity id;
  id.uid = static_cast<uid_t>(-1);  // set it next time
  return id;
}

}  // namespace

HostDirectories::HostDirectories() : euid_(::geteuid()), own_(ProcessIdentity()) {
  current_ = own_;
}

HostDirectories::~HostDirectories() {
  for (const auto& [dir, fd] : dir_fds_) ::close(fd);
}

Status HostDirectories::Enter(const std::string& host, const std::string& dir,
                              WorkingIdentity* who) {
  *who = WorkingIdentity();
  for (const HostDir& h : host_dirs_) {
    if (h.host == host) {
      *who = h.who;
      return h.refusal;
    }
  }
  int fd = -1;
  ORVA_RETURN_IF_ERROR(OpenToEnter(host, dir, &fd));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return ErrnoStatus(err, "cannot examine", dir);
  }
  HostDir h;
  h.host = host;
  h.owner = st.st_uid;
  h.group = st.st_gid;
  h.identity = own_;
  if (AsRoot() && st.st_uid != 0) {
    h.identity = OwnerIdentity(st);
    h.switched = true;
  } else if (AsRoot() && OthersMayWrite(fd, st)) {
    h.refusal = Status::ReadOnly("cannot work in", dir)
                    .WithReason("root's directory, and others may write it; as root "
                                "nothing is done there until it is not writable by "
                                "group and others (chmod go-w), or belongs to the "
                                "host's user (chown)");
  }
  h.who.switched = h.switched;
  h.who.uid = h.identity.uid;
  h.who.gid = h.identity.gid;
  h.who.name = h.identity.name;
  // The descriptor is the directory's from now on: whatever was found
  // below it by name is looked up afresh through it.
  CloseBelow(host);
  dir_fds_[host] = fd;
  host_dirs_.push_back(h);
  *who = h.who;
  if (h.switched) {
    Status s = Become(&host_dirs_.back());
    if (!s.ok()) {
      host_dirs_.back().refusal = Status::ReadOnly("cannot work in", dir)
                                      .WithReason(s.reason().empty() ? s.what() : s.reason());
      return host_dirs_.back().refusal;
    }
  }
  return h.refusal;
}

Status HostDirectories::OpenToEnter(const std::string& host, const std::string& dir,
                                    int* fd) {
  *fd = -1;
  // The path to the directory is the operator's, links and all; but below
  // a host directory already entered it is that directory's owner's, and
  // is reached as every name there is, no link followed. The directory
  // itself is what the descriptor holds from now on.
  if (Of(host) != nullptr) {
    int below = -1;
    ORVA_RETURN_IF_ERROR(DirFd(host, &below));
    if (below < 0) {
      const std::string why = WhyNotReached(host);
      if (!why.empty()) return Status::ReadOnly("cannot work in", dir).WithReason(why);
      return Status::NotFound("cannot enter", dir, rte::kPathNotFound);
    }
    *fd = ::fcntl(below, F_DUPFD_CLOEXEC, 0);
    ORVA_RETURN_IF_ERROR(Become(nullptr));
  } else {
    ORVA_RETURN_IF_ERROR(Become(nullptr));
    // A root process follows only root's links on the way: another user's
    // link there would lead it into a directory of that user's choice.
    // Nothing below such a path is reached at all.
    if (AsRoot()) {
      Status way = OpenFollowingRootsLinks(host, dir, fd);
      if (way.IsReadOnly()) {
        HostDir refused;
        refused.host = host;
        refused.refusal = way;
        CloseBelow(host);
        host_dirs_.push_back(refused);
      }
      ORVA_RETURN_IF_ERROR(way);
    } else {
      *fd = ::open(HostNames::OrDot(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
  }
  if (*fd >= 0) return Status::OK();
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR || err == ELOOP) {
    return Status::NotFound("cannot enter", dir, rte::kPathNotFound);
  }
  if (err == EACCES || err == EPERM) {
    return Status::ReadOnly("cannot enter", dir).WithReason(std::strerror(err));
  }
  return ErrnoStatus(err, "cannot enter", dir);
}

const HostDirectories::HostDir* HostDirectories::Of(const std::string& host) const {
  const HostDir* best = nullptr;
  for (const HostDir& h : host_dirs_) {
    if (IsBelowDir(host, h.host) && (best == nullptr || h.host.size() > best->host.size())) {
      best = &h;
    }
  }
  return best;
}

Status HostDirectories::RefusalOf(const std::string& host, const std::string& path) const {
  const HostDir* h = Of(host);
  if (h == nullptr || h->refusal.ok()) return Status::OK();
  return Status::ReadOnly(h->refusal.what(), path).WithReason(h->refusal.reason());
}

Status HostDirectories::Become(const HostDir* h) {
  const FsIdentity& want = h == nullptr ? own_ : h->identity;
  if (euid_ != 0 || want == current_) return Status::OK();
  // What a user wrote is read with no capability; a directory of another
  // user is worked in with the lease's alone.
  const KeptCapability keep = reading_as_user_ && (h == nullptr || !h->switched)
                                  ? KeptCapability::kNone
                                  : KeptCapability::kLease;
  Status s = TakeIdentity(want, keep);
  current_ = s.ok() ? want : Unknown();
  return s;
}

Status HostDirectories::DirFd(const std::string& host, int* fd) {
  *fd = -1;
  const HostDir* h = Of(host);
  ORVA_RETURN_IF_ERROR(Become(h));
  auto it = dir_fds_.find(host);
  if (it != dir_fds_.end()) {
    *fd = it->second;
    return Status::OK();
  }
  if (not_entered_.count(host) != 0) return Status::OK();
  int opened = -1;
  if (h == nullptr) {
    opened = ::open(HostNames::OrDot(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    // Below a host directory, one name at a time from its descriptor,
    // none of them a link.
    std::string name;
    const std::string parent = ParentOf(host, &name);
    int parent_fd = -1;
    ORVA_RETURN_IF_ERROR(DirFd(parent, &parent_fd));
    if (parent_fd < 0) return Status::OK();
    opened = ::openat(parent_fd, name.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Below root's own directory, a directory of another user is that
    // user's word: root does not work in it.
    struct stat st;
    if (opened >= 0 && AsRoot() && !h->switched && ::fstat(opened, &st) == 0 &&
        st.st_uid != 0) {
      ::close(opened);
      not_entered_[host] = st.st_uid;
      return Status::OK();
    }
  }
  if (opened < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ELOOP) return Status::OK();
    return ErrnoStatus(err, "cannot open directory", host);
  }
  dir_fds_.emplace(host, opened);
  *fd = opened;
  return Status::OK();
}

std::string HostDirectories::WhyNotReached(const std::string& host) const {
  for (const auto& [dir, uid] : not_entered_) {
    if (IsBelowDir(host, dir)) {
      return "a directory of user " + std::to_string(uid) +
             " in root's own directory, which root does not work in";
    }
  }
  return "";
}

void HostDirectories::CloseBelow(const std::string& host) {
  for (auto it = dir_fds_.begin(); it != dir_fds_.end();) {
    if (IsBelowDir(it->first, host)) {
      ::close(it->second);
      it = dir_fds_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = not_entered_.begin(); it != not_entered_.end();) {
    it = IsBelowDir(it->first, host) ? not_entered_.erase(it) : std::next(it);
  }
}

Status HostDirectories::GiveToOwner(const HostDir& h, int dfd, const std::string& name,
                                    const std::string& path) {
  const bool owners_dir = reading_as_user_ && h.owner == own_.uid;
  if (euid_ != 0 || !(h.switched || owners_dir)) return Status::OK();
  // The entry is looked up as the owner, and opened itself: a link is not
  // followed, and what is given is the entry checked.
  const int fd = ::openat(dfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::OK();
  struct stat st;
  Status s;
  if (::fstat(fd, &st) == 0 && st.st_uid == 0 &&
      ((S_ISREG(st.st_mode) && st.st_nlink == 1) || S_ISDIR(st.st_mode))) {
    // Root's right to give a file away, and no other, for this one call.
    s = TakeIdentity(h.switched ? h.identity : own_, KeptCapability::kChown);
    current_ = Unknown();
    if (s.ok() && ::fchownat(fd, "", h.owner, h.group, AT_EMPTY_PATH) != 0) {
      s = ErrnoStatus(errno, "cannot give to the directory's owner", path);
    }
  }
  ::close(fd);
  return s;
}

FsIdentity HostDirectories::IdentityOf(uid_t uid, gid_t gid) { return UserIdentity(uid, gid); }

Status HostDirectories::ReadAs(uid_t uid, gid_t gid) {
  if (euid_ != 0) return Status::OK();
  // Nothing reached with root's rights serves the user.
  for (const auto& [dir, fd] : dir_fds_) ::close(fd);
  dir_fds_.clear();
  not_entered_.clear();
  host_dirs_.clear();
  own_ = IdentityOf(uid, gid);
  reading_as_user_ = true;
  became_ = own_.name;
  Status s = TakeIdentity(own_, KeptCapability::kNone);
  current_ = s.ok() ? own_ : Unknown();
  return s;
}

Status HostDirectories::BecomeUser(uid_t uid, gid_t gid) {
  if (euid_ != 0) return Status::OK();
  for (const auto& [dir, fd] : dir_fds_) ::close(fd);
  dir_fds_.clear();
  not_entered_.clear();
  host_dirs_.clear();
  const FsIdentity id = IdentityOf(uid, gid);
  ORVA_RETURN_IF_ERROR(BecomeForGood(id));
  euid_ = id.uid;
  own_ = id;
  current_ = id;
  reading_as_user_ = false;
  became_ = id.name;
  return Status::OK();
}

}  // namespace orva
