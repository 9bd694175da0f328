// The POSIX platform's clock, and the names of user ids.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "common/env_posix.h"
#include "common/posix_identity.h"

namespace orva {
namespace {

TEST(PosixClockTest, TellsTheSystemsTime) {
  std::unique_ptr<Env> env = NewPosixEnv();
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const int64_t now = env->NowSeconds();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(AccountNameTest, AnAccountsNameOrTheIdInDecimal) {
  // Every system has an account for root.
  EXPECT_EQ(AccountName(0), "root");

  const uid_t own = ::getuid();
  const struct passwd* pw = ::getpwuid(own);
  EXPECT_EQ(AccountName(own), pw != nullptr ? std::string(pw->pw_name) : std::to_string(own));

  constexpr uid_t kNoAccount = 3999999999u;
  if (::getpwuid(kNoAccount) != nullptr) GTEST_SKIP() << "an account has id " << kNoAccount;
  EXPECT_EQ(AccountName(kNoAccount), "3999999999");
}

}  // namespace
}  // namespace orva
