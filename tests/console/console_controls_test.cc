// The controls of the console's text at a terminal and their escapes.
#include "common/console_controls.h"
#include "common/console_utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/named_cases.h"
#include "tests/support/string_console.h"

namespace orva {
namespace {

using namespace std::string_literals;

constexpr ControlText kBytes = ControlText::kBytes;
constexpr ControlText kUtf8 = ControlText::kUtf8;
constexpr LineEnds kKept = LineEnds::kKept;
constexpr LineEnds kNote = LineEnds::kEscaped;

struct EscapeCase : testing::NamedCase {
  ControlText kind;
  LineEnds line_ends;
  std::string text;
  std::string shown;
};

const EscapeCase kEscapeCases[] = {
    // Any text: C0 but the line end, and DEL.
    {"SjisTitleAndClearScreen", kBytes, kKept, "\x1b]0;TITLE\x07\x1b[2J",
     "^[]0;TITLE^G^[[2J"},
    {"EveryKindOfC0", kBytes, kKept, "\0\x01\t\n\r\x1a\x1f"s,
     "^@^A^I\n^M^Z^_"},
    {"Del", kBytes, kKept, "a\x7f", "a^?"},
    // The line end of CSV data.
    {"CarriageReturnBeforeTheLineEnd", kBytes, kKept, "a\r\nb\r\r\n\r",
     "a\r\nb^M\r\n^M"},
    // 0x80 to 0x9F are first bytes (表 奸　), and no second byte is a
    // control, 0x5C and 0x40 included.
    {"SjisFirstBytesOfTheC1Range", kBytes, kKept, "\x95\x5c\x9b\x40\x81\x40",
     "\x95\x5c\x9b\x40\x81\x40"},
    // ﾂ and a first byte: C2 9B would be the C1 control CSI in UTF-8.
    {"SjisBytesOfAUtf8C1", kBytes, kKept, "\xc2\x9b\x40", "\xc2\x9b\x40"},
    {"SjisKatakanaAndBytesOfNoCharacter", kBytes, kKept,
     "\xb1\x80\xa0\xfd\xff", "\xb1\x80\xa0\xfd\xff"},
    {"SjisFirstByteBeforeAControl", kBytes, kKept, "\x82\x1b", "\x82^["},
    // UTF-8 read as bytes: its C0 and DEL only.
    {"Utf8ReadAsBytes", kBytes, kKept, "\x1b表\u0085\u202e", "^[表\u0085\u202e"},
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
    {"LineFeedInANote", kBytes, kNote, "a\nb\r\n", "a^Jb^M^J"},
    {"Utf8LineFeedInANote", kUtf8, kNote, "a\nb\u2028", "a^Jb<U+2028>"},
};

class EscapeControlsTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControlsTest, ShowsEachControlByItsEscape) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(EscapeControls(c.text, c.kind, c.line_ends), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, EscapeControlsTest,
                         ::testing::ValuesIn(kEscapeCases),
                         testing::CaseName());

// The UTF-8 consoles' notes at a terminal: every control escaped, after
// the conversion; elsewhere as converted.
TEST(Utf8NotesTest, EscapedAtATerminal) {
  const std::string note = "\x1b]0;\x95\x5c\x07\n";  // ESC ] 0 ; 表 BEL LF
  for (bool at_terminal : {true, false}) {
    std::unique_ptr<ConsoleCodec> codec;
    ASSERT_TRUE(ConsoleCodec::Open(&codec).ok());
    auto raw = std::make_unique<testing::StringConsole>();
    testing::StringConsole* shown = raw.get();
    Utf8Console console(std::move(raw), std::move(codec), true,
                        Utf8Console::Terminals{false, at_terminal});
    console.Note(note);
    EXPECT_EQ(shown->notes(), at_terminal ? "^[]0;表^G^J\n" : "\x1b]0;表\x07\n\n");
  }
  // Only a UTF-8 terminal gets the notes of a Shift-JIS console in UTF-8.
  std::unique_ptr<ConsoleCodec> codec;
  ASSERT_TRUE(ConsoleCodec::Open(&codec).ok());
  auto raw = std::make_unique<testing::StringConsole>();
  testing::StringConsole* shown = raw.get();
  Utf8NotesConsole console(std::move(raw), std::move(codec));
  console.Note(note);
  ASSERT_TRUE(console.Write(note).ok());
  EXPECT_EQ(shown->notes(), "^[]0;表^G^J\n");
  EXPECT_EQ(shown->output(), note);
}

}  // namespace
}  // namespace orva
