// The controls of the console's text at a terminal and their escapes.
#include "common/console_controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/named_cases.h"
#include "tests/support/string_console.h"

namespace orva {
namespace {

using namespace std::string_literals;

constexpr ConsoleMode kSjis = ConsoleMode::kSjis;
constexpr ConsoleMode kUtf8 = ConsoleMode::kUtf8;
constexpr LineEnds kKept = LineEnds::kKept;
constexpr LineEnds kNote = LineEnds::kEscaped;

struct EscapeCase : testing::NamedCase {
  ConsoleMode charset;
  LineEnds line_ends;
  std::string text;
  std::string shown;
};

const EscapeCase kEscapeCases[] = {
    // Shift-JIS: C0 but the line end, and DEL.
    {"SjisTitleAndClearScreen", kSjis, kKept, "\x1b]0;TITLE\x07\x1b[2J",
     "^[]0;TITLE^G^[[2J"},
    {"SjisEveryKindOfC0", kSjis, kKept, "\0\x01\t\n\r\x1a\x1f"s,
     "^@^A^I\n^M^Z^_"},
    {"SjisDel", kSjis, kKept, "a\x7f", "a^?"},
    // 0x80 to 0x9F are first bytes (表 奸　), and no second byte is a
    // control, 0x5C and 0x40 included.
    {"SjisFirstBytesOfTheC1Range", kSjis, kKept, "\x95\x5c\x9b\x40\x81\x40",
     "\x95\x5c\x9b\x40\x81\x40"},
    // ﾂ and a first byte: C2 9B would be the C1 control CSI in UTF-8.
    {"SjisBytesOfAUtf8C1", kSjis, kKept, "\xc2\x9b\x40", "\xc2\x9b\x40"},
    {"SjisKatakanaAndBytesOfNoCharacter", kSjis, kKept, "\xb1\x80\xa0\xfd\xff",
     "\xb1\x80\xa0\xfd\xff"},
    {"SjisFirstByteBeforeAControl", kSjis, kKept, "\x82\x1b", "\x82^["},
    // UTF-8: C0, DEL, C1, and the characters that move, hide or reorder.
    {"Utf8C0AndDel", kUtf8, kKept, "\x1b[2J\x07\x7f", "^[[2J^G^?"},
    {"Utf8C1", kUtf8, kKept, "\u0080\u0085\u009b\u009f",
     "<U+0080><U+0085><U+009B><U+009F>"},
    {"Utf8Bidirectional", kUtf8, kKept,
     "\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u200e\u200f"
     "\u061c",
     "<U+202A><U+202B><U+202C><U+202D><U+202E><U+2066><U+2067><U+2068>"
     "<U+2069><U+200E><U+200F><U+061C>"},
    {"Utf8ZeroWidthAndInvisible", kUtf8, kKept,
     "\u200b\u200c\u200d\u2060\u2064\ufeff\u00ad\u180e",
     "<U+200B><U+200C><U+200D><U+2060><U+2064><U+FEFF><U+00AD><U+180E>"},
    {"Utf8LineAndParagraphSeparators", kUtf8, kKept, "a\u2028b\u2029",
     "a<U+2028>b<U+2029>"},
    {"Utf8AnnotationAndTags", kUtf8, kKept, "\ufff9\U000E0041\U000E007F",
     "<U+FFF9><U+E0041><U+E007F>"},
    // Their neighbours are text: no-break space, hyphen, hyphenation point,
    // per mille, U+FFFD, a kanji.
    {"Utf8NeighboursStayText", kUtf8, kKept,
     "\u00a0\u00ae\u2010\u2027\u2030\u205f\ufffd表\n",
     "\u00a0\u00ae\u2010\u2027\u2030\u205f\ufffd表\n"},
    // Bytes that are not UTF-8 (a lone C1 byte, a cut sequence, an
    // over-long ESC) reach no terminal as they are.
    {"Utf8BytesThatAreNotUtf8", kUtf8, kKept, "a\x9b\xc0\x9b\xe2\x80",
     "a\ufffd\ufffd\ufffd\ufffd\ufffd"},
    // A note is one line: a line feed in it is a control too.
    {"SjisLineFeedInANote", kSjis, kNote, "a\nb\r", "a^Jb^M"},
    {"Utf8LineFeedInANote", kUtf8, kNote, "a\nb\u2028", "a^Jb<U+2028>"},
};

class EscapeControlsTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControlsTest, ShowsEachControlByItsEscape) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(EscapeControls(c.text, c.charset, c.line_ends), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, EscapeControlsTest,
                         ::testing::ValuesIn(kEscapeCases),
                         testing::CaseName());

// Each stream is escaped only where it is a terminal, as its text's
// character set says.
TEST(ControlEscapingConsoleTest, EscapesTheStreamsThatAreTerminals) {
  struct Case {
    const char* name;
    bool output_sjis;
    std::optional<ConsoleMode> notes;
    std::string note;  // as it comes to the raw console
    std::string output, shown_note;
  };
  const std::string text = "\x1b[2J\x95\x5c\n";  // ESC [ 2 J 表
  for (const Case& c : {
           Case{"output", true, std::nullopt, "\x1b\x95\x5c",
                "^[[2J\x95\x5c\n", "\x1b\x95\x5c\n"},
           Case{"Shift-JIS notes", false, kSjis, "\x1b\x95\x5c", text,
                "^[\x95\x5c\n"},
           Case{"UTF-8 notes", false, kUtf8, "\x1b表\u202e", text,
                "^[表<U+202E>\n"},
       }) {
    auto raw = std::make_unique<testing::StringConsole>();
    testing::StringConsole* shown = raw.get();
    ControlEscapingConsole console(std::move(raw), c.output_sjis, c.notes);
    ASSERT_TRUE(console.Write(text).ok());
    ASSERT_TRUE(console.Flush().ok());
    console.Note(c.note);
    EXPECT_EQ(shown->output(), c.output) << c.name;
    EXPECT_EQ(shown->notes(), c.shown_note) << c.name;
  }
}

}  // namespace
}  // namespace orva
