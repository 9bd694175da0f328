#include "common/status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/env_posix.h"

namespace orva {
namespace {

TEST(StatusTest, ConsoleText) {
  EXPECT_EQ(Status::OK().ConsoleText(), "");
  EXPECT_EQ(Status::NotFound("cannot open", "C:\\BBS\\orva.cfg").ConsoleText(),
            "Runtime error 2: cannot open: C:\\BBS\\orva.cfg\n");
  Status cut = Status::Runtime(100, "read cut short", "C:\\DB\\ORVA01.BBS");
  EXPECT_EQ(cut.ConsoleText(),
            "Runtime error 100: read cut short: C:\\DB\\ORVA01.BBS\n");
  EXPECT_EQ(cut.exit_code(), 100);
  EXPECT_EQ(Status::Runtime(101, "", "").ConsoleText(), "Runtime error 101\n");
  // A stop writes its own text and ends with its own code.
  Status stop = Status::Stop(0, "C:\\BBSdefine.cfg \x82\xaa\x82\xa0\x82\xe8"
                                "\x82\xdc\x82\xb9\x82\xf1\n");
  EXPECT_EQ(stop.ConsoleText(), "C:\\BBSdefine.cfg \x82\xaa\x82\xa0\x82\xe8"
                                "\x82\xdc\x82\xb9\x82\xf1\n");
  EXPECT_EQ(stop.exit_code(), 0);
  EXPECT_TRUE(stop.IsStop());
  EXPECT_FALSE(stop.ok());
}

TEST(StatusTest, ErrnoToRuntimeNumber) {
  const struct {
    int err;
    int number;
  } cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},
      {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5},       {EPERM, 5},
      {EEXIST, 5},  {EISDIR, 5},  {EBUSY, 5},        {ETXTBSY, 5},
      {ENOTEMPTY, 5}, {EBADF, 6}, {ENOMEM, 8},       {EXDEV, 17},
      {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},    {EROFS, 150},
      {EIO, 162},   {ENXIO, 162}, {EINVAL, 162},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrnoToRuntimeNumber(c.err), c.number) << c.err;
  }
}

}  // namespace
}  // namespace orva
