// The choice of the console presentation from ORVA_CONSOLE.
#include "common/console_mode.h"

#include <gtest/gtest.h>

#include "common/env_posix.h"
#include "tests/support/fault_env.h"

namespace orva {
namespace {

TEST(ConsoleModeTest, SettingAndTerminalChooseTheMode) {
  struct Case {
    bool is_set;
    const char* value;
    bool terminal;
    bool utf8_locale;
    ConsoleMode mode;
  };
  const ConsoleMode S = ConsoleMode::kSjis;
  const ConsoleMode U = ConsoleMode::kUtf8;
  const Case cases[] = {
      {false, "", true, true, U},  // unset: as auto
      {false, "", false, true, S},
      {false, "", true, false, S},
      {true, "", true, true, U},
      {true, "", false, true, S},
      {true, "sjis", true, true, S},
      {true, "SJIS", true, true, S},
      {true, "utf-8", false, false, U},  // asked for: even into a pipe
      {true, "UTF-8", false, false, U},
      {true, "utf8", true, false, U},
      {true, "auto", true, true, U},
      {true, "Auto", true, true, U},
      {true, "auto", false, true, S},  // output into a file or pipe
      {true, "auto", true, false, S},  // a terminal in another charset
      {true, "unicode", true, true, S},
      {true, "utf-8 ", true, true, S},
  };
  for (const Case& c : cases) {
    ConsoleSetting setting = ParseConsoleSetting(c.is_set, c.value);
    EXPECT_EQ(ChooseConsoleMode(setting, c.terminal, c.utf8_locale), c.mode)
        << "'" << c.value << "' terminal " << c.terminal << " utf8 locale "
        << c.utf8_locale;
  }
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

// The presentation that the platform wraps around its raw console.
TEST(ConsoleModeTest, PresentationAroundTheRawConsole) {
  struct Case {
    const char* value;  // nullptr: unset
    bool wrapped;
  };
  const Case cases[] = {
      {nullptr, false},
      {"sjis", false},
      {"", false},
      {"bogus", false},
      {"utf-8", true},
      // No locale variables: the C locale, which is not UTF-8.
      {"auto", false},
  };
  for (const Case& c : cases) {
    testing::FaultEnv env(nullptr);
    if (c.value != nullptr) env.vars["ORVA_CONSOLE"] = c.value;
    auto raw = std::make_unique<testing::StringConsole>();
    testing::StringConsole* raw_ptr = raw.get();
    std::unique_ptr<Console> console =
        MakePresentationConsole(std::move(raw), &env);
    const char* label = c.value == nullptr ? "(unset)" : c.value;
    EXPECT_EQ(console.get() != raw_ptr, c.wrapped) << label;

    // ｱ and the yen byte: unchanged, or in UTF-8.
    ASSERT_TRUE(console->Write("\xb1\x5c\n").ok());
    ASSERT_TRUE(console->Flush().ok());
    EXPECT_EQ(raw_ptr->output(), c.wrapped ? "ｱ\\\n" : "\xb1\x5c\n") << label;
  }
}

}  // namespace
}  // namespace orva
