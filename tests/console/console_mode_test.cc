// The choice of the console presentation from ORVA_CONSOLE.
#include "common/console_mode.h"

#include <gtest/gtest.h>

#include "common/env_posix.h"
#include "tests/support/fault_env.h"
#include "tests/support/named_cases.h"

namespace orva {
namespace {

constexpr ConsoleMode S = ConsoleMode::kSjis;
constexpr ConsoleMode U = ConsoleMode::kUtf8;

struct ModeCase : testing::NamedCase {
  bool is_set;
  const char* value;
  bool terminal;
  bool utf8_locale;
  ConsoleMode mode;
};

const ModeCase kModeCases[] = {
    // Unset or empty: as auto.
    {"UnsetOnAUtf8Terminal", false, "", true, true, U},
    {"UnsetIntoAPipe", false, "", false, true, S},
    {"UnsetOnAnotherCharset", false, "", true, false, S},
    {"EmptyOnAUtf8Terminal", true, "", true, true, U},
    {"EmptyIntoAPipe", true, "", false, true, S},
    {"Sjis", true, "sjis", true, true, S},
    {"SjisCapitals", true, "SJIS", true, true, S},
    // Asked for: even into a pipe.
    {"Utf8IntoAPipe", true, "utf-8", false, false, U},
    {"Utf8Capitals", true, "UTF-8", false, false, U},
    {"Utf8WithoutDash", true, "utf8", true, false, U},
    {"AutoOnAUtf8Terminal", true, "auto", true, true, U},
    {"AutoCapital", true, "Auto", true, true, U},
    // Output into a file or pipe.
    {"AutoIntoAPipe", true, "auto", false, true, S},
    // A terminal in another charset.
    {"AutoOnAnotherCharset", true, "auto", true, false, S},
    {"Unknown", true, "unicode", true, true, S},
    {"TrailingBlank", true, "utf-8 ", true, true, S},
};

class ConsoleModeChoiceTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ConsoleModeChoiceTest, SettingAndTerminalChooseTheMode) {
  const ModeCase& c = GetParam();
  ConsoleSetting setting = ParseConsoleSetting(c.is_set, c.value);
  EXPECT_EQ(ChooseConsoleMode(setting, c.terminal, c.utf8_locale), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Settings, ConsoleModeChoiceTest,
                         ::testing::ValuesIn(kModeCases), testing::CaseName());

TEST(ConsoleModeTest, OtherValuesAreUnknown) {
  EXPECT_EQ(ParseConsoleSetting(true, "shift_jis"), ConsoleSetting::kUnknown);
}

TEST(ConsoleModeTest, Utf8CharsetNames) {
  EXPECT_TRUE(IsUtf8Charset("UTF-8"));
  EXPECT_TRUE(IsUtf8Charset("utf8"));
  EXPECT_FALSE(IsUtf8Charset("ANSI_X3.4-1968"));
  EXPECT_FALSE(IsUtf8Charset("EUC-JP"));

  EXPECT_TRUE(LocaleNameIsUtf8("ja_JP.UTF-8"));
  EXPECT_TRUE(LocaleNameIsUtf8("C.utf8"));
  EXPECT_TRUE(LocaleNameIsUtf8("de_DE.UTF-8@euro"));
  EXPECT_FALSE(LocaleNameIsUtf8("ja_JP.SJIS"));
  EXPECT_FALSE(LocaleNameIsUtf8("C"));
  EXPECT_FALSE(LocaleNameIsUtf8("POSIX"));
}

struct PresentationCase : testing::NamedCase {
  const char* value;  // nullptr: unset
  bool wrapped;
};

const PresentationCase kPresentationCases[] = {
    {"Unset", nullptr, false},
    {"Sjis", "sjis", false},
    {"Empty", "", false},
    {"Unknown", "bogus", false},
    {"Utf8", "utf-8", true},
    // No locale variables: the C locale, which is not UTF-8.
    {"AutoInTheCLocale", "auto", false},
};

class ConsolePresentationTest
    : public ::testing::TestWithParam<PresentationCase> {};

// The presentation that the platform wraps around its raw console.
TEST_P(ConsolePresentationTest, WrapsTheRawConsoleOrNot) {
  const PresentationCase& c = GetParam();
  testing::FaultEnv env(nullptr);
  if (c.value != nullptr) env.vars["ORVA_CONSOLE"] = c.value;
  auto raw = std::make_unique<testing::StringConsole>();
  testing::StringConsole* raw_ptr = raw.get();
  std::unique_ptr<Console> console = MakePresentationConsole(std::move(raw), &env);
  EXPECT_EQ(console.get() != raw_ptr, c.wrapped);

  // ｱ and the yen byte: unchanged, or in UTF-8.
  ASSERT_TRUE(console->Write("\xb1\x5c\n").ok());
  ASSERT_TRUE(console->Flush().ok());
  EXPECT_EQ(raw_ptr->output(), c.wrapped ? "ｱ\\\n" : "\xb1\x5c\n");
}

INSTANTIATE_TEST_SUITE_P(Settings, ConsolePresentationTest,
                         ::testing::ValuesIn(kPresentationCases),
                         testing::CaseName());

}  // namespace
}  // namespace orva
