// The identity a root process takes in another user's directory: that
// user's file-system ids and groups, and no capability but the lease's;
// and all of root's back when root's own identity is taken again.
#include "common/posix_identity.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/env_posix.h"
#include "tests/support/temp_dir.h"

namespace orva {
namespace {

// The effective capabilities, as the kernel tells them.
std::string EffectiveCapabilities() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) return line.substr(7);
  }
  return "";
}

uint64_t Hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

TEST(PosixIdentityTest, AnotherUsersIdentityKeepsOnlyTheLease) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root takes another user's identity";
  struct stat dir = {};
  dir.st_uid = 4321;  // no account: the directory's group alone
  dir.st_gid = 4322;
  const FsIdentity user = OwnerIdentity(dir);
  EXPECT_EQ(user.gid, 4322u);
  EXPECT_TRUE(user.groups.empty());
  const FsIdentity own = ProcessIdentity();
  const uint64_t before = Hex(EffectiveCapabilities());

  ASSERT_TRUE(TakeIdentity(user).ok());
  EXPECT_EQ(static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))), 4321u);
  EXPECT_EQ(static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))), 4322u);
  EXPECT_EQ(Hex(EffectiveCapabilities()), before & (uint64_t{1} << 28));  // CAP_LEASE
  EXPECT_EQ(::geteuid(), 0u);
  // Nothing of root's is open to it: a file of root's alone.
  testing::TempDir tmp;
  const std::string secret = tmp.path() + "/secret";
  {
    ASSERT_TRUE(TakeIdentity(own).ok());
    std::ofstream(secret) << "root's";
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_TRUE(TakeIdentity(user).ok());
  }
  EXPECT_EQ(std::ifstream(secret).is_open(), false);

  ASSERT_TRUE(TakeIdentity(own).ok());
  EXPECT_EQ(static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))), 0u);
  EXPECT_EQ(Hex(EffectiveCapabilities()), before);
  EXPECT_TRUE(std::ifstream(secret).is_open());
}

}  // namespace
}  // namespace orva
