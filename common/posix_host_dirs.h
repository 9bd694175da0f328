// The host directories of the POSIX platform (Env::WorkIn): each is opened
// once and held, every name below it is reached from that descriptor one
// component at a time without following a link, and each is worked in with
// the file-system identity its owner's word deserves.
//
// A root process reads a host that belongs to another user as that user
// (Env::ReadAs), then becomes that user for good (Env::BecomeUser): from
// then on it is an ordinary process of that user. A root process that works
// for a host of root's own enters a directory of another user as that user
// (its fsuid, fsgid and groups, CAP_LEASE alone), and root's own directory
// as root, but never a directory below it that another user owns.
#ifndef ORVA_COMMON_POSIX_HOST_DIRS_H_
#define ORVA_COMMON_POSIX_HOST_DIRS_H_

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "common/env.h"
#include "common/host_names.h"
#include "common/posix_identity.h"

namespace orva {

class HostDirectories final : public DirOpener {
 public:
  HostDirectories();
  ~HostDirectories() override;
  HostDirectories(const HostDirectories&) = delete;
  HostDirectories& operator=(const HostDirectories&) = delete;

  // A directory made a host directory.
  struct HostDir {
    std::string host;
    uid_t owner = 0;
    gid_t group = 0;
    bool switched = false;  // root working as the owner
    FsIdentity identity;    // what its names are reached with
    WorkingIdentity who;
    Status refusal;         // why nothing is done there, or OK
  };

  // Enters the directory at host path `host` (`dir`, the DOS text, for the
  // messages), as Env::WorkIn says.
  Status Enter(const std::string& host, const std::string& dir, WorkingIdentity* who);

  // The host directory a host path lies in (the deepest one), or nullptr.
  const HostDir* Of(const std::string& host) const;
  // The refusal of the host directory that `host` lies in, as a failure
  // about `path`; OK where there is none.
  Status RefusalOf(const std::string& host, const std::string& path) const;
  // Takes the identity for the names of `h` (nullptr: the process's own).
  Status Become(const HostDir* h);
  // Forgets the descriptors of the directories below `host` (and of it),
  // which are reached afresh.
  void CloseBelow(const std::string& host);
  // DirOpener.
  Status DirFd(const std::string& host, int* fd) override;
  // Why DirFd reached no directory at `host` though one is there: a
  // directory of another user below root's own, which root does not enter.
  // Empty for the rest.
  std::string WhyNotReached(const std::string& host) const;

  // Whether names are looked at with root's rights: a root process that
  // neither reads as another user nor has become one.
  bool AsRoot() const { return euid_ == 0 && !reading_as_user_; }
  // The user a root process reads as or has become, for the notes that
  // say as whom a name was reached; "" while it is itself.
  const std::string& became() const { return became_; }
  // Whether the names of `host` are reached with another identity than the
  // process's own (root working as a directory's owner).
  bool AsOther(const std::string& host) const {
    const HostDir* h = Of(host);
    return h != nullptr && h->switched;
  }

  // Gives the entry `name` of the directory open at `dfd`, which lies in
  // host directory `h`, to that directory's owner when it is root's own
  // earlier entry (a regular file with one link, or a directory). Only a
  // root process that works there as the owner, or reads as the owner
  // whose directory it is, does so.
  Status GiveToOwner(const HostDir& h, int dfd, const std::string& name,
                     const std::string& path);

  // Env::ReadAs and Env::BecomeUser.
  Status ReadAs(uid_t uid, gid_t gid);
  Status BecomeUser(uid_t uid, gid_t gid);

 private:
  // Opens the directory Enter enters: *fd, or the failure (a refusal of
  // root's walk is registered as that directory's).
  Status OpenToEnter(const std::string& host, const std::string& dir, int* fd);
  // The identity a user id is given: its account's groups, or `gid` alone
  // for a user without an account.
  static FsIdentity IdentityOf(uid_t uid, gid_t gid);

  uid_t euid_;
  FsIdentity own_;      // the process's identity (or the host user's)
  FsIdentity current_;  // the one in force
  bool reading_as_user_ = false;
  std::string became_;
  std::vector<HostDir> host_dirs_;
  // Directories reached so far, held open: those below a host directory
  // stay the directories they were when first reached.
  std::unordered_map<std::string, int> dir_fds_;
  // Directories below root's own that another user owns, not entered.
  std::unordered_map<std::string, uid_t> not_entered_;
};

}  // namespace orva

#endif  // ORVA_COMMON_POSIX_HOST_DIRS_H_
