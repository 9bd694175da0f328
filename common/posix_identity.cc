#include "common/posix_identity.h"

#include <grp.h>
#include <pwd.h>
#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/posix_errors.h"

namespace orva {

namespace {

// The POSIX access control list as the system stores it in the
// system.posix_acl_access attribute: a 4-byte version, then 8-byte entries
// of a tag, the permission bits and an id, all little-endian.
constexpr size_t kAclHeader = 4;
constexpr size_t kAclEntry = 8;
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclGroupObj = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclWrite = 0x02;

uint16_t Word(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Whether an entry for a named user or group, or the owning group, may
// write, as the mask lets it.
bool AclGrantsWrite(int fd) {
  unsigned char buf[4096];
  const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", buf, sizeof buf);
  if (n < static_cast<ssize_t>(kAclHeader)) return false;
  bool masked_out = false;
  bool grants = false;
  for (size_t at = kAclHeader; at + kAclEntry <= static_cast<size_t>(n); at += kAclEntry) {
    const uint16_t tag = Word(buf + at);
    const bool write = (Word(buf + at + 2) & kAclWrite) != 0;
    if (tag == kAclMask) masked_out = !write;
    if ((tag == kAclUser || tag == kAclGroup || tag == kAclGroupObj) && write) {
      grants = true;
    }
  }
  return grants && !masked_out;
}

// The capability sets of this process (capget(2), capset(2)).
struct Caps {
  __user_cap_data_struct data[2] = {};
};

bool GetCaps(Caps* caps) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, caps->data) == 0;
}

bool SetCaps(Caps caps) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, caps.data) == 0;
}

// The capabilities in force before another user's identity was taken.
Caps g_own_caps;
bool g_caps_dropped = false;

}  // namespace

FsIdentity ProcessIdentity() {
  FsIdentity id;
  id.uid = ::geteuid();
  id.gid = ::getegid();
  const int n = ::getgroups(0, nullptr);
  if (n > 0) {
    id.groups.resize(static_cast<size_t>(n));
    const int got = ::getgroups(n, id.groups.data());
    id.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  id.name = AccountName(id.uid);
  return id;
}

FsIdentity UserIdentity(uid_t uid, gid_t gid) {
  FsIdentity id;
  id.uid = uid;
  id.gid = gid;
  id.name = std::to_string(uid);
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 ||
      found == nullptr) {
    return id;  // no account: the group given, no other
  }
  id.name = pw.pw_name;
  id.gid = pw.pw_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<size_t>(count));
  id.groups = std::move(groups);
  return id;
}

Status TakeIdentity(const FsIdentity& id, KeptCapability keep) {
  // The process's own capabilities back first: setting the groups needs
  // them.
  if (g_caps_dropped) {
    if (!SetCaps(g_own_caps)) {
      return ErrnoStatus(errno, "cannot take back the identity of", id.name);
    }
    g_caps_dropped = false;
  }
  Caps own;
  if (id.uid != 0 && !GetCaps(&own)) {
    return ErrnoStatus(errno, "cannot read the capabilities for", id.name);
  }
  // The groups first: once the user id is another's, root may no longer
  // set them.
  if (::setgroups(id.groups.size(), id.groups.data()) != 0) {
    return ErrnoStatus(errno, "cannot take the identity of", id.name);
  }
  ::setfsgid(id.gid);
  ::setfsuid(id.uid);
  // Both calls return the previous value: asking again with an impossible
  // id reads the one in force.
  if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != id.uid ||
      static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != id.gid) {
    return Status::Runtime(rte::kAccessDenied, "cannot take the identity of", id.name)
        .WithReason("the system kept another file-system identity");
  }
  if (id.uid == 0) return Status::OK();
  // As another user, only what `keep` names is root's: every other
  // capability is off until the own identity is taken back.
  Caps kept = own;
  kept.data[0].effective &= keep == KeptCapability::kLease   ? 1u << CAP_LEASE
                            : keep == KeptCapability::kChown ? 1u << CAP_CHOWN
                                                             : 0u;
  kept.data[1].effective = 0;
  if (!SetCaps(kept)) return ErrnoStatus(errno, "cannot take the identity of", id.name);
  g_own_caps = own;
  g_caps_dropped = true;
  return Status::OK();
}

Status BecomeForGood(const FsIdentity& id) {
  const auto failed = [&id](const std::string& why) {
    return Status::Runtime(rte::kAccessDenied, "cannot become", id.name).WithReason(why);
  };
  if (g_caps_dropped) {
    if (!SetCaps(g_own_caps)) return ErrnoStatus(errno, "cannot become", id.name);
    g_caps_dropped = false;
  }
  // The permitted capabilities survive the change of ids only when asked
  // to; of them CAP_LEASE alone is kept below.
  if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) {
    return ErrnoStatus(errno, "cannot become", id.name);
  }
  if (::setgroups(id.groups.size(), id.groups.data()) != 0 ||
      ::setresgid(id.gid, id.gid, id.gid) != 0 || ::setresuid(id.uid, id.uid, id.uid) != 0) {
    const int err = errno;
    ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0);
    return ErrnoStatus(err, "cannot become", id.name);
  }
  ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0);
  uid_t ru = 0, eu = 0, su = 0;
  gid_t rg = 0, eg = 0, sg = 0;
  if (::getresuid(&ru, &eu, &su) != 0 || ::getresgid(&rg, &eg, &sg) != 0 ||
      ru != id.uid || eu != id.uid || su != id.uid || rg != id.gid || eg != id.gid ||
      sg != id.gid) {
    return failed("the system kept other user or group ids");
  }
  std::vector<gid_t> groups(id.groups.size() + 1);
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(n < 0 ? 0 : static_cast<size_t>(n));
  if (n < 0 || groups != id.groups) return failed("the system kept other groups");
  // CAP_LEASE alone, permitted and in force; nothing inherited.
  Caps lease;
  lease.data[0].permitted = 1u << CAP_LEASE;
  lease.data[0].effective = 1u << CAP_LEASE;
  if (!SetCaps(lease)) {
    // A system that does not let it stay: the user's own rights alone.
    lease.data[0].permitted = 0;
    lease.data[0].effective = 0;
    if (!SetCaps(lease)) return ErrnoStatus(errno, "cannot become", id.name);
  }
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  return Status::OK();
}

bool OthersMayWrite(int fd, const struct stat& st) {
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
  return AclGrantsWrite(fd);
}

std::string AccountName(uid_t uid) {
  // The account database is read once per user in a run: the names it
  // gives are for notes and records, and a run is short.
  static std::unordered_map<uid_t, std::string> names;
  const auto known = names.find(uid);
  if (known != names.end()) return known->second;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  std::string name = std::to_string(uid);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      pw.pw_name != nullptr && pw.pw_name[0] != '\0') {
    name = pw.pw_name;
  }
  names.emplace(uid, name);
  return name;
}

}  // namespace orva
