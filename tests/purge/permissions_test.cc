// The new data file takes the place of the old one for the host's other
// programs too: it keeps the old file's owner, group and permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/purge/purge_host.h"

namespace orva::testing {
namespace {

TEST(PurgePermissionsTest, NewDataFileKeepsOwnerAndMode) {
  PurgeHost host;
  host.SetSingleDatabase({{"first", false}, {"second", true}, {"third", false}});
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  ASSERT_EQ(::chmod(bbs.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  // Only root can give a file away; others keep their own files.
  if (root) {
    ASSERT_EQ(::chown(bbs.c_str(), 4321, 4322), 0);
  }
  struct stat before;
  ASSERT_EQ(::stat(bbs.c_str(), &before), 0);

  RunResult r = host.Run("1\n");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ASSERT_EQ(DefinedRecords(ReadHostFile(bbs)).size(), 2u);

  struct stat after;
  ASSERT_EQ(::stat(bbs.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // written in place
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

}  // namespace
}  // namespace orva::testing
