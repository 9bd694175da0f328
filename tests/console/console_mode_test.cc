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
constexpr LocaleCharset kU8 = LocaleCharset::kUtf8;
constexpr LocaleCharset kSj = LocaleCharset::kShiftJis;
constexpr LocaleCharset kOt = LocaleCharset::kOther;
constexpr ReadingHint kNo = ReadingHint::kNone;
constexpr ReadingHint kHint = ReadingHint::kUseUtf8;

struct ModeCase : testing::NamedCase {
  bool is_set;
  const char* value;
  bool terminal;
  LocaleCharset charset;
  ConsoleMode mode;
  ReadingHint hint;
};

const ModeCase kModeCases[] = {
    // Unset or empty: as auto.
    {"UnsetOnAUtf8Terminal", false, "", true, kU8, U, kNo},
    {"UnsetIntoAPipe", false, "", false, kU8, S, kNo},
    {"UnsetOnAnotherCharset", false, "", true, kOt, S, kHint},
    {"EmptyOnAUtf8Terminal", true, "", true, kU8, U, kNo},
    {"EmptyIntoAPipe", true, "", false, kU8, S, kNo},
    {"Sjis", true, "sjis", true, kU8, S, kNo},
    {"SjisCapitals", true, "SJIS", true, kU8, S, kNo},
    // Asked for: even into a pipe.
    {"Utf8IntoAPipe", true, "utf-8", false, kOt, U, kNo},
    {"Utf8Capitals", true, "UTF-8", false, kOt, U, kNo},
    {"Utf8WithoutDash", true, "utf8", true, kOt, U, kNo},
    {"AutoOnAUtf8Terminal", true, "auto", true, kU8, U, kNo},
    {"AutoCapital", true, "Auto", true, kU8, U, kNo},
    // Output into a file or pipe: the exact bytes, and no hint, whatever
    // the locale.
    {"AutoIntoAPipe", true, "auto", false, kU8, S, kNo},
    {"AutoIntoAPipeInAnotherCharset", true, "auto", false, kOt, S, kNo},
    // A Shift-JIS terminal shows the bytes as they are.
    {"AutoOnAShiftJisTerminal", true, "auto", true, kSj, S, kNo},
    // A terminal in another charset cannot show them: the hint.
    {"AutoOnAnotherCharset", true, "auto", true, kOt, S, kHint},
    // Shift-JIS asked for on purpose: no hint.
    {"SjisOnAnotherCharset", true, "sjis", true, kOt, S, kNo},
    {"Unknown", true, "unicode", true, kU8, S, kNo},
    {"UnknownOnAnotherCharset", true, "unicode", true, kOt, S, kNo},
    {"TrailingBlank", true, "utf-8 ", true, kU8, S, kNo},
};

class ConsoleModeChoiceTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ConsoleModeChoiceTest, SettingAndTerminalChooseTheMode) {
  const ModeCase& c = GetParam();
  ConsoleSetting setting = ParseConsoleSetting(c.is_set, c.value);
  ConsoleChoice choice = ChooseConsole(setting, c.terminal, c.charset);
  EXPECT_EQ(choice.mode, c.mode);
  EXPECT_EQ(choice.hint, c.hint);
}

INSTANTIATE_TEST_SUITE_P(Settings, ConsoleModeChoiceTest,
                         ::testing::ValuesIn(kModeCases), testing::CaseName());

struct NotesCase : testing::NamedCase {
  const char* value;
  ConsoleMode console;
  bool stderr_terminal;
  LocaleCharset charset;
  ConsoleMode notes;
};

const NotesCase kNotesCases[] = {
    {"AsAUtf8Console", "utf-8", U, false, kOt, U},
    {"AsAUtf8ConsoleOfAuto", "auto", U, true, kU8, U},
    // purge -d 1 >log at a UTF-8 terminal: the log keeps the bytes, the
    // terminal shows the notes in UTF-8.
    {"OnlyStandardErrorAtAUtf8Terminal", "auto", S, true, kU8, U},
    {"EverythingIntoAPipe", "auto", S, false, kU8, S},
    {"ShiftJisTerminal", "auto", S, true, kSj, S},
    {"AnotherCharset", "auto", S, true, kOt, S},
    // Shift-JIS asked for: the terminal shows Shift-JIS.
    {"SjisAskedFor", "sjis", S, true, kU8, S},
};

class ConsoleNotesChoiceTest : public ::testing::TestWithParam<NotesCase> {};

TEST_P(ConsoleNotesChoiceTest, NotesFollowTheConsoleOrTheirTerminal) {
  const NotesCase& c = GetParam();
  EXPECT_EQ(ChooseNotes(ParseConsoleSetting(true, c.value), c.console,
                        c.stderr_terminal, c.charset),
            c.notes);
}

INSTANTIATE_TEST_SUITE_P(Settings, ConsoleNotesChoiceTest,
                         ::testing::ValuesIn(kNotesCases), testing::CaseName());

TEST(ConsoleModeTest, OtherValuesAreUnknown) {
  EXPECT_EQ(ParseConsoleSetting(true, "shift_jis"), ConsoleSetting::kUnknown);
}

TEST(ConsoleModeTest, CharsetNames) {
  EXPECT_EQ(CharsetByName("UTF-8"), kU8);
  EXPECT_EQ(CharsetByName("utf8"), kU8);
  EXPECT_EQ(CharsetByName("SHIFT_JIS"), kSj);
  EXPECT_EQ(CharsetByName("cp932"), kSj);
  EXPECT_EQ(CharsetByName("ANSI_X3.4-1968"), kOt);
  EXPECT_EQ(CharsetByName("EUC-JP"), kOt);

  EXPECT_EQ(CharsetOfLocaleName("ja_JP.UTF-8"), kU8);
  EXPECT_EQ(CharsetOfLocaleName("C.utf8"), kU8);
  EXPECT_EQ(CharsetOfLocaleName("de_DE.UTF-8@euro"), kU8);
  EXPECT_EQ(CharsetOfLocaleName("ja_JP.SJIS"), kSj);
  EXPECT_EQ(CharsetOfLocaleName("ja_JP.eucJP"), kOt);
  EXPECT_EQ(CharsetOfLocaleName("C"), kOt);
  EXPECT_EQ(CharsetOfLocaleName("POSIX"), kOt);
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
