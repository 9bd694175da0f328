/*
 * Checks the small string helpers: zero padding, ASCII upper-casing, right alignment, and finding
 * a directory through an environment variable.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include "tests/support/fault_env.h"

namespace orva {
namespace {

TEST(ZeroPadTest, ListedValues) {
  EXPECT_EQ(ZeroPad(7, 2), "07");
  EXPECT_EQ(ZeroPad(0, 4), "0000");
  // The width is exact: a longer number loses its leading digits, so 123 at width 2 gives 23.
  EXPECT_EQ(ZeroPad(123, 2), "23");
  EXPECT_EQ(ZeroPad(12345, 4), "2345");
  EXPECT_EQ(ZeroPad(65535, 4), "5535");
  EXPECT_EQ(ZeroPad(65535, 7), "0065535");
  EXPECT_EQ(ZeroPad(9, 1), "9");
}

TEST(UpperStringTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(UpperString("news1"), "NEWS1");
  EXPECT_EQ(UpperString(""), "");
  // Byte-wise: the second byte of 殿 (0x93 0x61) is changed as well.
  EXPECT_EQ(UpperString("\x93\x61"), "\x93\x41");
  EXPECT_EQ(UpperString("`az{@AZ["), "`AZ{@AZ[");
}

TEST(ResolveDirTest, VariableOrCurrentDirectory) {
  testing::FaultEnv env(nullptr);
  std::string dir;

  env.vars["BBSMES"] = "C:\\BBS";
  ASSERT_TRUE(ResolveDir(&env, "BBSMES", &dir).ok());
  EXPECT_EQ(dir, "C:\\BBS");  // no separator added to a set value

  // An empty value counts as unset: the current directory is used, with a slash added.
  env.vars["BBSMES"] = "";
  env.cwd = "/home/bbs";
  ASSERT_TRUE(ResolveDir(&env, "BBSMES", &dir).ok());
  EXPECT_EQ(dir, "/home/bbs/");

  env.vars.erase("BBSMES");
  // The root already ends in a slash, so no second one is added.
  env.cwd = "/";
  ASSERT_TRUE(ResolveDir(&env, "BBSMES", &dir).ok());
  EXPECT_EQ(dir, "/");
}

// Unlike in ZeroPad, the width is a minimum: 12345 is not cut to four columns.
TEST(RightAlignTest, FourColumns) {
  EXPECT_EQ(RightAlign(7, 4), "   7");
  EXPECT_EQ(RightAlign(12345, 4), "12345");
  EXPECT_EQ(RightAlign(0, 4), "   0");
}

}  // namespace
}  // namespace orva
