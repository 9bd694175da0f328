// The UTF-8 console over an in-memory raw console: conversion both ways
// and the rows of the 80-column console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_utf8.h"
#include "tests/support/named_cases.h"
#include "tests/support/string_console.h"

namespace orva {
namespace {

using testing::StringConsole;

// A UTF-8 console whose raw side is kept for inspection.
struct Screen {
  explicit Screen(std::string input = "", bool echoed = true,
                  Utf8Console::Terminals terminals = {}) {
    auto raw_console = std::make_unique<StringConsole>(std::move(input));
    raw = raw_console.get();
    std::unique_ptr<ConsoleCodec> codec;
    Status s = ConsoleCodec::Open(&codec);
    EXPECT_TRUE(s.ok()) << s.ConsoleText();
    console = std::make_unique<Utf8Console>(
        std::move(raw_console), std::move(codec), echoed, terminals);
  }
  // Everything shown so far, after a Flush.
  std::string Shown() {
    EXPECT_TRUE(console->Flush().ok());
    return raw->output();
  }
  std::string Read(size_t max_bytes = 16) {
    std::string answer = "unset";
    EXPECT_TRUE(console->ReadLine(max_bytes, &answer).ok());
    return answer;
  }

  StringConsole* raw = nullptr;
  std::unique_ptr<Utf8Console> console;
};

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Screen rows as the terminal receives them: joined by line ends.
std::string Rows(const std::vector<std::string>& rows) {
  std::string r;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) r += '\n';
    r += rows[i];
  }
  return r;
}

// The column ruler of the field layout, as the program writes it and as
// the terminal shows it.
const std::string kRulerSjis = Repeat("----+----\xDB", 8);  // ﾛ = 0xDB
const std::string kRuler = Repeat("----+----ﾛ", 8);
const std::string kShortRulerSjis = kRulerSjis.substr(0, 15);
const std::string kShortRuler = "----+----ﾛ----+";
// "使用済みフィールド " and " bytes. 残り " of the totals line.
const std::string kUsedSjis =
    "\x8e\x67\x97\x70\x8d\xcf\x82\xdd\x83\x74\x83\x42\x81\x5b\x83\x8b"
    "\x83\x68 ";
const std::string kLeftSjis = " bytes. \x8e\x63\x82\xe8 ";

// The Write calls of a field layout of one text field of n bytes, one call
// per letter and per ruler, with its totals line.
std::vector<std::string> LayoutWrites(int n) {
  std::vector<std::string> w = {"\n", kRulerSjis};
  for (int i = 1; i <= n; ++i) {
    w.push_back(i == 1 ? "S" : "s");
    if (i % 240 == 0) {
      w.push_back(kShortRulerSjis);
      w.push_back("\n");
    } else if (i % 80 == 0) {
      w.push_back(kRulerSjis);
    }
  }
  w.push_back("\n");
  w.push_back("\n");
  w.push_back(kUsedSjis + std::to_string(n) + kLeftSjis +
              std::to_string(255 - n) + " bytes.\n");
  w.push_back("\n");
  return w;
}

std::string Totals(int n) {
  return "使用済みフィールド " + std::to_string(n) + " bytes. 残り " +
         std::to_string(255 - n) + " bytes.";
}

std::string Letters(int n, bool first) {
  return (first ? "S" + std::string(static_cast<size_t>(n - 1), 's')
                : std::string(static_cast<size_t>(n), 's'));
}

struct RowCase : testing::NamedCase {
  std::vector<std::string> writes;  // Shift-JIS, one entry per Write call
  std::string shown;                // UTF-8 as the terminal gets it
};

std::vector<RowCase> RowCases() {
  const std::string a80(80, 'a');
  const std::string a79(79, 'a');
  const std::string a78(78, 'a');
  return {
      {"ShortLine", {"abc\n"}, "abc\n"},
      {"FullRowThenLineEndNoEmptyRow", {a80, "\n"}, a80 + "\n"},
      {"FullRowThenTextANewRow", {a80, "b"}, Rows({a80, "b"})},
      {"TwoFullRowsInOneWrite", {a80 + a80 + "\n"}, Rows({a80, a80, ""})},
      {"Letters161", {a80 + a80 + "b\n"}, Rows({a80, a80, "b", ""})},
      {"EmptyLineAfterAFullRow", {a80, "\n", "\n"}, Rows({a80, "", ""})},
      {"CRLFAfterAFullRow", {a80, "\r\n"}, a80 + "\n\r"},
      {"FullRowAtTheEndOfTheOutput", {a80}, a80 + "\n"},
      {"DoubleByteCharacterAtColumn80MovesOn",
       {a79, "\x82\xa0"},  // あ
       Rows({a79, "あ"})},
      {"DoubleByteCharacterInColumns79And80Fits",
       {a78, "\x82\xa0", "\n"},
       a78 + "あ\n"},
      {"RowFilledByADoubleByteCharacterThenText",
       {a78, "\x82\xa0", "b"},
       Rows({a78 + "あ", "b"})},
      {"FortyDoubleByteCharactersMakeOneRow",
       {Repeat("\x82\xa0", 41)},
       Rows({Repeat("あ", 40), "あ"})},
      {"HalfWidthKatakanaTakeOneColumnEach",
       {Repeat("\xb1", 81)},  // ｱ
       Rows({Repeat("ｱ", 80), "ｱ"})},
      {"RulerAfterThe80thLetter",
       {a80, kRulerSjis, "\n"},
       Rows({a80, kRuler, ""})},
      {"TabToTheNextMultipleOfEight", {"ab\tc\n"}, "ab      c\n"},
      {"TabFillingTheRow", {a79, "\t", "b"}, Rows({a79 + " ", "b"})},
  };
}

class Utf8ConsoleRowsTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(Utf8ConsoleRowsTest, BreaksRowsAsTheEightyColumnConsole) {
  Screen screen;
  for (const std::string& w : GetParam().writes) {
    ASSERT_TRUE(screen.console->Write(w).ok());
  }
  EXPECT_EQ(screen.Shown(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Writes, Utf8ConsoleRowsTest,
                         ::testing::ValuesIn(RowCases()), testing::CaseName());

struct LayoutCase : testing::NamedCase {
  int bytes;
  std::vector<std::string> rows;
};

std::vector<LayoutCase> LayoutCases() {
  return {
      // The ruler fills its row; the layout's line end ends that row.
      {"Bytes0", 0, {"", kRuler, "", Totals(0), "", ""}},
      {"Bytes44", 44, {"", kRuler, Letters(44, true), "", Totals(44), "", ""}},
      // The ruler after the 80th letter fills its row, so the line end
      // of the layout ends that row and leaves no empty row.
      {"Bytes80", 80, {"", kRuler, Letters(80, true), kRuler, "", Totals(80), "", ""}},
      {"Bytes160", 160,
       {"", kRuler, Letters(80, true), kRuler, Letters(80, false), kRuler, "",
        Totals(160), "", ""}},
      // The short ruler does not fill its row; its line end and the
      // layout's own leave one empty row.
      {"Bytes240", 240,
       {"", kRuler, Letters(80, true), kRuler, Letters(80, false), kRuler,
        Letters(80, false), kShortRuler, "", "", Totals(240), "", ""}},
      {"Bytes255", 255,
       {"", kRuler, Letters(80, true), kRuler, Letters(80, false), kRuler,
        Letters(80, false), kShortRuler, Letters(15, false), "", Totals(255),
        "", ""}},
  };
}

class Utf8ConsoleLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Utf8ConsoleLayoutTest, ShowsARulerAboveEveryRow) {
  Screen screen;
  for (const std::string& w : LayoutWrites(GetParam().bytes)) {
    ASSERT_TRUE(screen.console->Write(w).ok());
  }
  EXPECT_EQ(screen.Shown(), Rows(GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(FieldLayouts, Utf8ConsoleLayoutTest,
                         ::testing::ValuesIn(LayoutCases()), testing::CaseName());

struct OutputCase : testing::NamedCase {
  std::string sjis;
  std::string shown;
};

const OutputCase kOutputCases[] = {
      // *** ＯＲＶＡＳＹＳデータ削除ユーティリティ V1.00 ***
      {"Banner", "*** \x82\x6e\x82\x71\x82\x75\x82\x60\x82\x72\x82\x78\x82\x72\x83\x66"
       "\x81\x5b\x83\x5e\x8d\xed\x8f\x9c\x83\x86\x81\x5b\x83\x65\x83\x42\x83"
       "\x8a\x83\x65\x83\x42 V1.00 ***",
       "*** ＯＲＶＡＳＹＳデータ削除ユーティリティ V1.00 ***"},
      // ﾎﾞｰﾄﾞﾘｽﾄ
      {"HalfWidthKatakana", "\xce\xde\xb0\xc4\xde\xd8\xbd\xc4", "ﾎﾞｰﾄﾞﾘｽﾄ"},
      // The byte 0x5C (the yen sign of a Japanese console) shows as the
      // backslash of DOS paths.
      {"BackslashOfPaths", "C:\\BBS\\ORVA.CFG", "C:\\BBS\\ORVA.CFG"},
      // 表 has 0x5C as its second byte; it stays one character.
      {"SecondByte5C", "\x95\x5c", "表"},
      // ～ and ￥ of the double-byte set.
      {"DoubleByteTildeAndYen", "\x81\x60\x81\x8f", "～￥"},
      // Double-byte characters that a terminal draws narrow keep their two
      // columns with a blank: ★ ※ α.
      {"NarrowDrawnSymbols", "\x81\x9a\x81\xa6\x83\xbf|", "★ ※ α |"},
      // Bytes that encode no character show as U+FFFD in as many columns.
      {"NoCharacterBytes", "\x80|\xa0|\xfd|\xff|", "\uFFFD|\uFFFD|\uFFFD|\uFFFD|"},
      {"UnassignedDoubleByte", "\x85\x40|", "\uFFFD |"},  // unassigned double-byte code
      // A first byte without a valid second byte stands alone; the byte
      // after it keeps its meaning.
      {"LeadByteBeforeLineEnd", "\x82\n", "\uFFFD\n"},
      {"LeadByteBeforeBlank", "\x82 x", "\uFFFD x"},
      // Into a pipe or a file, control bytes show by their pictures.
      {"ControlBytes", "\x1b[2J\x7f", "\u241b[2J\u2421"},
  };

class Utf8ConsoleOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Utf8ConsoleOutputTest, ConvertsShiftJisToUtf8) {
  Screen screen;
  ASSERT_TRUE(screen.console->Write(GetParam().sjis).ok());
  EXPECT_EQ(screen.Shown(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8ConsoleOutputTest,
                         ::testing::ValuesIn(kOutputCases), testing::CaseName());

// At a terminal every control but the line end shows by its escape, which
// takes as many columns as it has characters.
constexpr Utf8Console::Terminals kAtATerminal = {true, true};

std::vector<RowCase> TerminalCases() {
  const std::string a79(79, 'a');
  const std::string a76(76, 'a');
  return {
      {"TitleAndClearScreen",
       {"\x1b]0;TITLE\x07\x1b[2J\n"},
       "^[]0;TITLE^G^[[2J\n"},
      {"TabCarriageReturnAndDel", {"a\tb\r\n\x7f"}, "a^Ib^M\n^?"},
      {"NulAndUnitSeparator", {std::string("\0\x1f", 2)}, "^@^_"},
      {"EscapeFillsTheRow", {a76, "\x1b", "bb", "c"}, Rows({a76 + "^[bb", "c"})},
      {"EscapeAtColumn80MovesOnWhole", {a79, "\x1b"}, Rows({a79, "^["})},
      {"EscapeSplitFromItsTextAcrossWrites", {"\x1b", "[2J"}, "^[[2J"},
      // First bytes 0x80 to 0x9F begin characters (表 奸); 0x80 alone is
      // no character.
      {"FirstBytesOfTheC1Range", {"\x95\x5c\x9b\x40\x80"}, "表奸\uFFFD"},
      {"FirstByteBeforeAControl", {"\x82\x1b"}, "\uFFFD^["},
  };
}

class Utf8ConsoleTerminalTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(Utf8ConsoleTerminalTest, ShowsControlsByTheirEscapes) {
  Screen screen("", true, kAtATerminal);
  for (const std::string& w : GetParam().writes) {
    ASSERT_TRUE(screen.console->Write(w).ok());
  }
  EXPECT_EQ(screen.Shown(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Writes, Utf8ConsoleTerminalTest,
                         ::testing::ValuesIn(TerminalCases()),
                         testing::CaseName());

// The rows are the same at a terminal, the field layout's included.
TEST(Utf8ConsoleTerminalRowsTest, FieldLayoutAsInAPipe) {
  Screen piped;
  Screen terminal("", true, kAtATerminal);
  for (const std::string& w : LayoutWrites(255)) {
    ASSERT_TRUE(piped.console->Write(w).ok());
    ASSERT_TRUE(terminal.console->Write(w).ok());
  }
  EXPECT_EQ(terminal.Shown(), piped.Shown());
}

TEST(Utf8ConsoleSplitTest, DoubleByteCharacterSplitAcrossWrites) {
  Screen screen;
  // "データ" written one byte at a time.
  const std::string data = "\x83\x66\x81\x5b\x83\x5e";
  for (size_t i = 0; i < data.size(); ++i) {
    ASSERT_TRUE(screen.console->Write(data.substr(i, 1)).ok());
    if (i == 4) {
      EXPECT_EQ(screen.raw->output(), "デー");  // half of タ waits
    }
  }
  EXPECT_EQ(screen.Shown(), "データ");

  // A first byte still alone when the output is flushed is not lost.
  Screen lone;
  ASSERT_TRUE(lone.console->Write("ab\x82").ok());
  EXPECT_EQ(lone.Shown(), "ab\uFFFD");
}

struct InputCase : testing::NamedCase {
  std::string typed;
  std::string answer;
};

std::vector<InputCase> InputCases() {
  return {
      {"Digit", "2", "2"},
      {"Letters", "news1", "news1"},
      {"FullWidthDigit", "２", "\x82\x51"},
      {"FullWidthQuestionMark", "？", "\x81\x48"},
      {"HalfWidthKatakana", "ｶﾞ", "\xb6\xde"},
      {"Katakana", "データ", "\x83\x66\x81\x5b\x83\x5e"},
      {"Backslash", "\\", "\x5c"},
      {"YenSign", "¥", "\x5c"},  // the yen sign of the keyboard is the same byte
      {"FullWidthTilde", "～", "\x81\x60"},
      {"WaveDash", "〜", "\x81\x60"},  // wave dash as some input methods type it
      // Characters without a Shift-JIS form take one place each, as a byte
      // that is no character.
      {"EuroSign", "€", "\xff"},
      {"DigitAndEuroSign", "2€", "2\xff"},
      {"EmojiAndQuestionMark", "😀?", "\xff?"},
      {"AccentedLetter", "é", "\xff"},
      // Bytes that are not UTF-8, one place per byte.
      {"NotUtf8", "\xff\xfe", "\xff\xff"},
      {"CutSequence", "a\xc3", "a\xff"},
      {"CutThreeByteSequence", "1\xe3\x81", "1\xff\xff"},
      {"OverLongDigit", "\xc0\xb2", "\xff\xff"},  // an over-long "2" is not "2"
      // The 16-byte cut counts Shift-JIS bytes.
      {"CutAt16", std::string(20, 'x'), std::string(16, 'x')},
      {"HalfWidthKatakanaCutAt16", Repeat("ｱ", 20), std::string(16, '\xb1')},
      {"DoubleByteCutAt16", Repeat("あ", 10), Repeat("\x82\xa0", 8)},
      {"CharacterSplitAt16", std::string(15, 'x') + "あ", std::string(15, 'x') + "\x82"},
      {"EmojisCutAt16", Repeat("😀", 20), std::string(16, '\xff')},
      {"Empty", "", ""},
  };
}

class Utf8ConsoleInputCutTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(Utf8ConsoleInputCutTest, ConvertsTypedUtf8BeforeTheCut) {
  Screen screen(GetParam().typed + "\n");
  EXPECT_EQ(screen.Read(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Lines, Utf8ConsoleInputCutTest,
                         ::testing::ValuesIn(InputCases()), testing::CaseName());

TEST(Utf8ConsoleInputTest, RestOfTheLineIsConsumed) {
  Screen screen(Repeat("ｱ", 40) + "\r\n" + "2\r\n");
  EXPECT_EQ(screen.Read(), std::string(16, '\xb1'));
  EXPECT_EQ(screen.Read(), "2");
  EXPECT_EQ(screen.Read(), "");  // end of the input
}

TEST(Utf8ConsoleInputTest, PromptIsShownBeforeReading) {
  // データベースの番号は？
  Screen screen("1\n");
  ASSERT_TRUE(screen.console
                  ->Write("\x83\x66\x81\x5b\x83\x5e\x83\x78\x81\x5b\x83\x58"
                          "\x82\xcc\x94\xd4\x8d\x86\x82\xcd\x81\x48>")
                  .ok());
  screen.Read();
  EXPECT_EQ(screen.raw->output(), "データベースの番号は？>");
}

TEST(Utf8ConsoleInputTest, CursorAfterTheAnswer) {
  const std::string prompt(50, 'p');
  const std::string text(40, 't');
  // The terminal echoes the answer and its line end: the next text starts
  // a row of its own.
  Screen echoed("1\n", true);
  ASSERT_TRUE(echoed.console->Write(prompt).ok());
  echoed.Read();
  ASSERT_TRUE(echoed.console->Write(text).ok());
  EXPECT_EQ(echoed.Shown(), prompt + text);

  // Input from a file shows nothing: the text goes on after the prompt.
  Screen piped("1\n", false);
  ASSERT_TRUE(piped.console->Write(prompt).ok());
  piped.Read();
  ASSERT_TRUE(piped.console->Write(text).ok());
  EXPECT_EQ(piped.Shown(),
            Rows({prompt + text.substr(0, 30), text.substr(30)}));

  // A prompt that fills its row has the answer typed on the next row.
  Screen full("1\n", true);
  ASSERT_TRUE(full.console->Write(std::string(80, 'p')).ok());
  full.Read();
  EXPECT_EQ(full.raw->output(), std::string(80, 'p') + "\n");
}

// Ctrl-D at the prompt: the terminal shows no line end, so the console ends
// the row itself, and what follows starts a row of its own. Input from a
// file leaves the screen as the program wrote it.
TEST(Utf8ConsoleInputTest, EndOfInputEndsThePromptRow) {
  const struct {
    const char* name;
    const char* input;
    bool echoed;
    std::string shown;
  } cases[] = {
      {"ctrl-d at the prompt", "", true, "p>\n"},
      {"ctrl-d after typing", "ab", true, "p>\n"},
      {"enter", "ab\n", true, "p>"},
      {"input from a file", "", false, "p>"},
  };
  for (const auto& c : cases) {
    Screen screen(c.input, c.echoed);
    ASSERT_TRUE(screen.console->Write("p>").ok());
    screen.Read();
    EXPECT_EQ(screen.Shown(), c.shown) << c.name;
  }
}

// A raw console whose writes or reads fail, as a closed terminal does.
class BrokenConsole : public Console {
 public:
  BrokenConsole(bool writes_fail, bool reads_fail)
      : writes_fail_(writes_fail), reads_fail_(reads_fail) {}
  Status Write(std::string_view) override {
    return writes_fail_
               ? Status::Runtime(101, "write failed", "standard output")
               : Status::OK();
  }
  Status ReadLine(size_t, std::string* answer) override {
    answer->clear();
    return reads_fail_ ? Status::Runtime(100, "read failed", "standard input")
                       : Status::OK();
  }
  Status Flush() override { return Status::OK(); }

 private:
  bool writes_fail_;
  bool reads_fail_;
};

TEST(Utf8ConsoleFailureTest, RawConsoleFailuresReachTheProgram) {
  for (bool writes_fail : {true, false}) {
    std::unique_ptr<ConsoleCodec> codec;
    ASSERT_TRUE(ConsoleCodec::Open(&codec).ok());
    Utf8Console console(
        std::make_unique<BrokenConsole>(writes_fail, !writes_fail),
        std::move(codec), true);
    Status w = console.Write("\x82\xa0\n");
    std::string answer;
    Status r = console.ReadLine(16, &answer);
    if (writes_fail) {
      EXPECT_EQ(w.exit_code(), 101);
    } else {
      EXPECT_TRUE(w.ok());
      EXPECT_EQ(r.exit_code(), 100);
    }
  }
}

}  // namespace
}  // namespace orva
