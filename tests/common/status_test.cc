/*
 * Checks how a Status is turned into console text and an exit code, and how ErrnoToRuntimeNumber
 * maps errno values to runtime error numbers. The first is one plain test, the second a table with
 * one test for each row.
 */
#include "common/status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/env_posix.h"
#include "tests/support/named_cases.h"

namespace orva {
namespace {

TEST(StatusTest, ConsoleText) {
  EXPECT_EQ(Status::OK().ConsoleText(), "");
  // NotFound takes no number from the caller and reports 2.
  EXPECT_EQ(Status::NotFound("cannot open", "C:\\BBS\\orva.cfg").ConsoleText(),
            "Runtime error 2: cannot open: C:\\BBS\\orva.cfg\n");
  Status cut = Status::Runtime(100, "read cut short", "C:\\DB\\ORVA01.BBS");
  EXPECT_EQ(cut.ConsoleText(),
            "Runtime error 100: read cut short: C:\\DB\\ORVA01.BBS\n");
  EXPECT_EQ(cut.exit_code(), 100);
  // An empty message and path drop their colons too, leaving only the number.
  EXPECT_EQ(Status::Runtime(101, "", "").ConsoleText(), "Runtime error 101\n");
  // A stop writes its own text and ends with its own code.
  Status stop = Status::Stop(0, "C:\\BBSdefine.cfg \x82\xaa\x82\xa0\x82\xe8"
                                "\x82\xdc\x82\xb9\x82\xf1\n");
  EXPECT_EQ(stop.ConsoleText(), "C:\\BBSdefine.cfg \x82\xaa\x82\xa0\x82\xe8"
                                "\x82\xdc\x82\xb9\x82\xf1\n");
  // A stop may carry exit code 0 and is still not ok, so success must be judged by ok() and not by
  // the code.
  EXPECT_EQ(stop.exit_code(), 0);
  EXPECT_TRUE(stop.IsStop());
  EXPECT_FALSE(stop.ok());
}

struct ErrnoCase : testing::NamedCase {
  int err;
  int number;
};

// Several errno values share a number, so the mapping cannot be reversed: ENOSPC, EDQUOT and EFBIG
// all give 101.
const ErrnoCase kErrnoCases[] = {
    {"ENOENT", ENOENT, 2},
    {"ENOTDIR", ENOTDIR, 3},
    {"ENAMETOOLONG", ENAMETOOLONG, 3},
    {"ELOOP", ELOOP, 3},
    {"EMFILE", EMFILE, 4},
    {"ENFILE", ENFILE, 4},
    {"EACCES", EACCES, 5},
    {"EPERM", EPERM, 5},
    {"EEXIST", EEXIST, 5},
    {"EISDIR", EISDIR, 5},
    {"EBUSY", EBUSY, 5},
    {"ETXTBSY", ETXTBSY, 5},
    {"ENOTEMPTY", ENOTEMPTY, 5},
    {"EBADF", EBADF, 6},
    {"ENOMEM", ENOMEM, 8},
    {"EXDEV", EXDEV, 17},
    {"ENOSPC", ENOSPC, 101},
    {"EDQUOT", EDQUOT, 101},
    {"EFBIG", EFBIG, 101},
    {"EROFS", EROFS, 150},
    {"EIO", EIO, 162},
    {"ENXIO", ENXIO, 162},
    {"EINVAL", EINVAL, 162},
};

class ErrnoToRuntimeNumberTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoToRuntimeNumberTest, IsTheDosNumber) {
  EXPECT_EQ(ErrnoToRuntimeNumber(GetParam().err), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrnoToRuntimeNumberTest,
                         ::testing::ValuesIn(kErrnoCases), testing::CaseName());

}  // namespace
}  // namespace orva
