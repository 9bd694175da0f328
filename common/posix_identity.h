// The identities a root process takes. To work in a directory of another
// user for a host of root's own: that user's fsuid, fsgid and groups, as
// file servers do, with every capability but CAP_LEASE off until the
// process's own identity comes back. To read a host that belongs to another
// user: the same with no capability at all; then that user's identity for
// good (its real, effective and saved ids), keeping CAP_LEASE alone, so
// that the process does what that user could do and nothing more.
#ifndef ORVA_COMMON_POSIX_IDENTITY_H_
#define ORVA_COMMON_POSIX_IDENTITY_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "common/env.h"

namespace orva {

// A file-system identity: user, group and supplementary groups.
struct FsIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string name;  // the account's name, or the user id in decimal

  bool operator==(const FsIdentity& o) const {
    return uid == o.uid && gid == o.gid && groups == o.groups;
  }
};

// The process's own identity, as it is now.
FsIdentity ProcessIdentity();

// The identity of user `uid`: its account's primary and supplementary
// groups, or, for a user id without an account, `gid` alone.
FsIdentity UserIdentity(uid_t uid, gid_t gid);
// The identity of the owner of a directory: UserIdentity with the
// directory's group.
inline FsIdentity OwnerIdentity(const struct stat& dir) {
  return UserIdentity(dir.st_uid, dir.st_gid);
}

// The capabilities left in force while another user's file-system identity
// is held.
enum class KeptCapability {
  kNone,   // reading what that user wrote
  kLease,  // working in that user's directory: the lease on a data file
  kChown,  // giving root's own earlier entries to that user
};

// Takes `id` for every later file-system call, and checks that the system
// took it. Only a root process can take another user's identity; while it
// holds one, its effective capabilities are `keep` alone, and taking root's
// identity back gives them all back.
Status TakeIdentity(const FsIdentity& id, KeptCapability keep = KeptCapability::kLease);

// Makes a root process `id` for good: its groups, its real, effective and
// saved user and group ids, each read back; of all capabilities CAP_LEASE
// alone stays, so that a data file of another owner that the user may
// write can still be leased. There is no way back.
Status BecomeForGood(const FsIdentity& id);

// Whether a group or others may write the directory open at `fd`, by its
// mode or by its access control list.
bool OthersMayWrite(int fd, const struct stat& st);

// The name of the account of a user id, or the id in decimal when no
// account has it (a file copied from another system keeps its owner's id).
std::string AccountName(uid_t uid);

}  // namespace orva

#endif  // ORVA_COMMON_POSIX_IDENTITY_H_
