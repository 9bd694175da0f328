// The file-system identity a root process takes to work in a directory of
// another user: that user's fsuid, fsgid and groups, as file servers do.
// The real and effective user ids stay root's, so the user can neither
// signal nor trace the process, while every capability but CAP_LEASE is
// off until the process's own identity comes back.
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

// The identity of the owner of a directory: an account's primary and
// supplementary groups, or, for a user id without an account, the
// directory's group alone.
FsIdentity OwnerIdentity(const struct stat& dir);

// Takes `id` for every later file-system call, and checks that the system
// took it. Only a root process can take another user's identity; while it
// holds one, its effective capabilities are CAP_LEASE alone, and taking
// root's identity back gives them all back.
Status TakeIdentity(const FsIdentity& id);

// Whether a group or others may write the directory open at `fd`, by its
// mode or by its access control list.
bool OthersMayWrite(int fd, const struct stat& st);

// The name of the account of a user id, or the id in decimal when no
// account has it (a file copied from another system keeps its owner's id).
std::string AccountName(uid_t uid);

}  // namespace orva

#endif  // ORVA_COMMON_POSIX_IDENTITY_H_
