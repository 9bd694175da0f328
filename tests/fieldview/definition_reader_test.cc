/*
 * Checks the reader that turns definition source text into a catalogue entry's field table, and
 * the line reader beneath it. Case tables pair a source with either the expected slots or the
 * exact stop text, and one parameterised test hands each pair to a common check that reads into an
 * entry prefilled with a marker byte. The marker shows which bytes the reader left alone. The last
 * tests go below that level: small in-memory file classes feed the line reader in chunks, grow
 * during a read, or fail, to show that streamed input, the size bound and read errors behave.
 */
#include "fieldview/definition_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fieldview/source_text.h"
#include "tests/support/named_cases.h"
#include "tests/support/sjis_text.h"

namespace orva::fieldview {
namespace {

using testing::Show;
using testing::Sjis;

// Passed to the reader as the source's name, so it must come back both in the console text and as
// the status's path.
const std::string kDef = "C:\\DB\\ORVA01.DEF";
// No table row expects 0xEE (238) as a real value, so a slot holding it can only be one the reader
// did not write.
constexpr uint8_t kKept = 0xEE;  // what the catalogue record held

// An entry whose every byte is kKept, so bytes a definition does not write
// can be recognised.
DatabaseEntry Prefilled() {
  // Decoding a full record of the marker byte, instead of setting members one by one, also fills
  // whatever a definition leaves unwritten.
  std::vector<uint8_t> raw(DatabaseEntry::kSize, kKept);
  DatabaseEntry e;
  e.DecodeFrom(raw.data());
  return e;
}

// The expected slot; kKept where the definition writes nothing.
struct Want {
  // Written here without padding; Name() brings it to the stored 16 bytes.
  std::string name;
  // 0 for S, 1 for I, 2 for R, 3 for L.
  int attr;
  int word;
  int tf;
  // Chosen by the condition's first two letters: EQ 0, IN 1, GE 3, GT 4, LE 5, LT 6, FT 7, FE 8.
  // An L field expects 0 whatever valid condition it names.
  int cond;
  // Written for L fields alone: 1 for a number without a minus, 0 for a negative one.
  int long_flag;
  // Written for S fields alone: 1 when the width was negative, so S-10 gives word 10 and neg 1.
  int neg;
};

std::string Name(const std::string& n) {
  std::string s = n;
  // Pads a short name with blanks and cuts a long one, counting bytes, so a two-byte character may
  // be split at the sixteenth.
  s.resize(16, ' ');
  return s;
}

// The offending text appears twice: at the end of the message and again on a line of its own.
std::string AttrErr(const std::string& text) {
  return kDef + Sjis(" に誤りがあります。属性定義不正:") + text + "\n" + text +
         "\n";
}
// The text is at most two bytes and already upper-cased, so a source line "ne" is reported as
// "NE".
std::string CondErr(const std::string& text) {
  return kDef + Sjis(" に誤りがあります。条件定義不正:") + text + "\n" + text +
         "\n";
}
// The number counts physical lines from 1, blank and comment lines included, and the line is shown
// raw with its comment.
std::string FlagErr(long long line_number, const std::string& line) {
  return kDef + " (" + std::to_string(line_number) +
         Sjis(") に誤りがあります。") + "\n" + line + "\n";
}
// Expected once the fields together pass 255 bytes. Like the other two limit errors below, it
// quotes no line or text.
std::string LengthErr() {
  return kDef + Sjis(" に誤りがあります。-- フィールド長超過 --") + "\n";
}
std::string SizeErr() {
  return kDef + Sjis(" に誤りがあります。-- ファイルサイズ超過 --") + "\n";
}
std::string CountErr() {
  return kDef + Sjis(" に誤りがあります。-- フィールド数超過 --") + "\n";
}

// Lines joined with CR LF line ends.
std::string Src(const std::vector<std::string>& lines) {
  std::string s;
  // The last line gets its CR LF too. That end does not start a further empty line; one more CR
  // would, and would be a flag error.
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// When both the fields and the message are empty, the case expects a successful read of zero
// fields, as for an empty source.
struct Case : testing::NamedCase {
  std::string source;
  std::vector<Want> fields;  // expected table when `message` is empty
  std::string message;       // expected stop text
};

void Check(const Case& c) {
  DatabaseEntry entry = Prefilled();
  // The entry still holds the marker in every byte here, so a correct field count, even 0, has to
  // be written by the reader.
  Status s = ReadDefinitionSource(c.source, kDef, &entry);
  if (!c.message.empty()) {
    ASSERT_TRUE(s.IsStop()) << s.ToString();
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_EQ(Show(s.ConsoleText()), Show(c.message));
    // The note beside the console names the source and what is wrong.
    EXPECT_EQ(s.path(), kDef);
    EXPECT_FALSE(s.reason().empty());
    // After a stop the entry's contents are left unchecked; only the status is specified.
    return;
  }
  ASSERT_TRUE(s.ok()) << Show(s.ConsoleText());
  // Fatal on a mismatch, because the slot comparisons below would only add noise once the count is
  // wrong.
  ASSERT_EQ(entry.field_count, static_cast<int>(c.fields.size()));
  for (size_t k = 0; k < c.fields.size(); ++k) {
    const Want& w = c.fields[k];
    const FieldDef& f = entry.field_table[k];
    SCOPED_TRACE("slot " + std::to_string(k + 1));
    // Byte 0 is the string's length, expected to be 16 even for a short name since the padding
    // blanks belong to it.
    EXPECT_EQ(f.field_name.raw[0], 16);
    EXPECT_EQ(Show(f.field_name.str()), Show(Name(w.name)));
    EXPECT_EQ(f.attr_code, w.attr);
    EXPECT_EQ(f.number_word, w.word);
    EXPECT_EQ(f.true_false, w.tf);
    EXPECT_EQ(f.cond_code, w.cond);
    EXPECT_EQ(f.long_flag, w.long_flag);
    EXPECT_EQ(f.neg_width_flag, w.neg);
  }
  // The slots after the last definition are as the record had them.
  for (size_t k = c.fields.size(); k < 32; ++k) {
    uint8_t raw[FieldDef::kSize];
    // Encoding the slot back to its record form compares all its bytes at once, including ones the
    // member checks above do not look at.
    entry.field_table[k].EncodeTo(raw);
    for (uint8_t b : raw) ASSERT_EQ(b, kKept) << "slot " << k + 1;
  }
}

constexpr int K = kKept;

// A definition is four significant lines: name, attribute, flag, condition. In the Ctrl-Z rows the
// literal is split after \x1a because a hex escape takes every hex digit that follows, so a
// directly attached A or B would become part of it.
std::vector<Case> DefinitionCases() {
  return {
      {"OneTextField", Src({"PRICE", "s10", "true", "eq"}),
       {{"PRICE", 0, 10, 1, 0, K, 0}}, ""},
      {"ThreeFieldsFTDoubles",
       Src({"; the fields", "NAME", "S20", "TRUE", "EQ", "AGE", "I", "FALSE",
            "GE", "NOTE", "S40", "FALSE", "FT"}),
       {{"NAME", 0, 20, 1, 0, K, 0},
        {"AGE", 1, 2, 0, 3, K, K},
        {"NOTE", 0, 80, 0, 7, K, 0}},
       ""},
      {"FEDoublesToo", Src({"A", "S10", "TRUE", "FE"}),
       {{"A", 0, 20, 1, 8, K, 0}}, ""},
      {"LongFields",
       Src({"A", "L5", "TRUE", "GT", "B", "L0", "FALSE", "EQ", "C", "L-5",
            "TRUE", "FE"}),
       {{"A", 3, 5, 1, 0, 1, K}, {"B", 3, 0, 0, 0, 1, K},
        {"C", 3, 5, 1, 0, 0, K}},
       ""},
      {"LBeyondTheWordKeepsItsLargestValue",
       Src({"A", "L99999", "TRUE", "EQ", "B", "L-40000", "TRUE", "EQ"}),
       {{"A", 3, 32767, 1, 0, 1, K}, {"B", 3, 32767, 1, 0, 0, K}}, ""},
      {"WordsAfterIAndR",
       Src({"A", "Integer", "TRUE", "IN", "B", "real", "TRUE", "LE", "C",
            "I 99", "TRUE", "LT"}),
       {{"A", 1, 2, 1, 1, K, K}, {"B", 2, 4, 1, 5, K, K},
        {"C", 1, 2, 1, 6, K, K}},
       ""},
      {"ConditionsByTheirFirstTwoLetters",
       Src({"A", "I", "TRUE", "EQUAL", "B", "I", "TRUE", "GTE", "C", "I",
            "TRUE", "ge"}),
       {{"A", 1, 2, 1, 0, K, K}, {"B", 1, 2, 1, 4, K, K},
        {"C", 1, 2, 1, 3, K, K}},
       ""},
      {"Flags",
       Src({"A", "I", "true", "EQ", "B", "I", "TRUE   ; yes", "EQ", "C", "I",
            "False\t", "EQ"}),
       {{"A", 1, 2, 1, 0, K, K}, {"B", 1, 2, 1, 0, K, K},
        {"C", 1, 2, 0, 0, K, K}},
       ""},
      {"NamesCutTo16BytesLeadingBlanksKept",
       Src({"ABCDEFGHIJKLMNOPQRST", "I", "TRUE", "EQ", "  X", "I", "TRUE",
            "EQ", "ABCDEFGHIJKLMNO" + Sjis("漢"), "I", "TRUE", "EQ"}),
       {{"ABCDEFGHIJKLMNOP", 1, 2, 1, 0, K, K},
        {"  X", 1, 2, 1, 0, K, K},
        {"ABCDEFGHIJKLMNO" + Sjis("漢").substr(0, 1), 1, 2, 1, 0, K, K}},
       ""},
      {"BlankAndCommentLinesAnywhere",
       "\r\n; head\r\n\t\r\nA ; name\r\n\r\nS1\r\n   \r\n; x\r\nTRUE\r\n;\r\n"
       "EQ",
       {{"A", 0, 1, 1, 0, K, 0}}, ""},
      {"Width0AndExactly255Bytes",
       Src({"A", "S0", "TRUE", "EQ", "B", "S200", "TRUE", "EQ", "C", "L1",
            "TRUE", "EQ", "D", "S37", "TRUE", "EQ"}),
       {{"A", 0, 0, 1, 0, K, 0}, {"B", 0, 200, 1, 0, K, 0},
        {"C", 3, 1, 1, 0, 1, K}, {"D", 0, 37, 1, 0, K, 0}},
       ""},
      {"LastLineWithoutALineEnd", "A\rS1\rTRUE\rEQ",
       {{"A", 0, 1, 1, 0, K, 0}}, ""},
      {"ALoneLFIsPartOfTheLine", "A\nB\rI\rTRUE\rEQ\r",
       {{"A\nB", 1, 2, 1, 0, K, K}}, ""},
      {"CtrlZEndsTheSource", "A\rI\rTRUE\rEQ\r\x1a" "B\rX\r",
       {{"A", 1, 2, 1, 0, K, K}}, ""},
      {"CtrlZInsideALine", "A\rI\rTRUE\rEQ\x1a" "UAL\rB\r",
       {{"A", 1, 2, 1, 0, K, K}}, ""},
      {"EmptySource", "", {}, ""},
      {"SourceThatBeginsWithCtrlZ", "\x1a" "A\rI\rTRUE\rEQ\r", {}, ""},
  };
}

// Only the number after S varies here. It may have blanks before it, a sign, and a $ for hex: "s
// -$a" is width 10 with the negative mark. The mark follows the value and not the sign character,
// so S-0 expects 0.
std::vector<Case> AttributeNumberCases() {
  struct Attr {
    const char* name;
    const char* line;
    int word;
    int neg;
  } attrs[] = {
      {"MinusSign", "S-10", 10, 1},      {"PlusSign", "S+10", 10, 0},
      {"HexLeadingZero", "S$0a", 10, 0}, {"Hex", "S$A", 10, 0},
      {"BlankBefore", "S 10", 10, 0},    {"Comment", "S10   ; width", 10, 0},
      {"SmallNegativeHex", "s  -$a", 10, 1}, {"MinusZero", "S-0", 0, 0},
  };
  std::vector<Case> cases;
  for (const Attr& a : attrs) {
    // The inner braces round the name initialise the NamedCase base; the other members follow in
    // declaration order.
    cases.push_back({{a.name}, Src({"A", a.line, "TRUE", "EQ"}),
                     {{"A", 0, a.word, 1, 0, K, a.neg}}, ""});
  }
  return cases;
}

// The order of the checks matters as much as the texts. A source that runs out before its flag
// gets the flag error with the last line read, while one that ends after the flag gets a condition
// error with empty text. Widths such as 65536, or 20000 doubled, must give the length error and
// not wrap round a 16-bit word to something that fits.
std::vector<Case> ErrorCases() {
  std::string s120 = Src({"A", "S120", "TRUE", "EQ"});
  // 120 + 135 is exactly 255, still allowed, so any further field with a width goes over. With
  // S136 in its place the second definition itself reaches 256.
  std::string s135 = Src({"B", "S135", "TRUE", "EQ"});
  return {
      // Attribute errors: the rest after S or L, or the whole line when it
      // starts with no attribute letter.
      {"S10x", Src({"A", "S10x", "TRUE", "EQ"}), {}, AttrErr("10x")},
      {"S1Blank0", Src({"A", "S1 0", "TRUE", "EQ"}), {}, AttrErr("1 0")},
      {"SAlone", Src({"A", "S", "TRUE", "EQ"}), {}, AttrErr("")},
      {"LWithTab", Src({"A", "L\t5", "TRUE", "EQ"}), {}, AttrErr("\t5")},
      {"SBeyond32Bits", Src({"A", "S2147483648", "TRUE", "EQ"}), {},
       AttrErr("2147483648")},
      {"UnknownLetter", Src({"A", "X5", "TRUE", "EQ"}), {}, AttrErr("X5")},
      {"LeadingBlank", Src({"A", " S10", "TRUE", "EQ"}), {},
       AttrErr(" S10")},
      {"FullWidthLetter", Src({"A", Sjis("Ｓ10"), "TRUE", "EQ"}), {},
       AttrErr(Sjis("Ｓ10"))},
      // Condition errors: the first two bytes of the upper-cased line.
      {"NE", Src({"A", "I", "TRUE", "NE"}), {}, CondErr("NE")},
      {"SmallNe", Src({"A", "I", "TRUE", "ne"}), {}, CondErr("NE")},
      {"LoneE", Src({"A", "I", "TRUE", "E"}), {}, CondErr("E")},
      {"BlankBeforeEQ", Src({"A", "I", "TRUE", " EQ"}), {}, CondErr(" E")},
      {"LChecksItsCondition", Src({"A", "L5", "TRUE", "XX"}), {},
       CondErr("XX")},
      {"SourceEndsBeforeTheCondition", Src({"A", "I", "TRUE"}), {},
       CondErr("")},
      // Flag errors: physical line number and the raw line.
      {"TRUEAfterABlank", Src({"A", "I", " TRUE", "EQ"}), {},
       FlagErr(3, " TRUE")},
      {"LoneT", Src({"A", "I", "T", "EQ"}), {}, FlagErr(3, "T")},
      {"YESWithCommentLinesCounted",
       "A\r\n\r\n; c\r\nS1\r\n\r\nYES ; raw\r\nEQ\r\n", {},
       FlagErr(6, "YES ; raw")},
      {"TrailingBlankLine", "A\rS1\rTRUE\rEQ\r\r", {}, FlagErr(5, "")},
      {"TrailingCommentLine", Src({"A", "I", "TRUE", "EQ", "; end"}), {},
       FlagErr(5, "; end")},
      {"CommentsOnly", Src({"; one", "; two"}), {}, FlagErr(2, "; two")},
      {"SourceEndsAfterTheName", "ABC", {}, FlagErr(1, "ABC")},
      // Field length: at the definition that crosses 255; later ones are
      // never read.
      {"Bytes256", s120 + s135 + Src({"C", "I", "TRUE", "EQ"}), {},
       LengthErr()},
      {"Bytes256BrokenDefinitionAfter",
       s120 + Src({"B", "S136", "TRUE", "EQ", "C", "?"}), {}, LengthErr()},
      {"Width65536", Src({"A", "S65536", "TRUE", "EQ"}), {}, LengthErr()},
      {"Width20000Doubled", Src({"A", "S20000", "TRUE", "FT"}), {},
       LengthErr()},
      {"Width128Doubled", Src({"A", "S128", "TRUE", "FE"}), {},
       LengthErr()},
      {"HugeNegativeWidth", Src({"A", "S-2147483647", "TRUE", "EQ"}), {},
       LengthErr()},
  };
}

// Only the first 80 bytes of a physical line count.
std::vector<Case> LongLineCases() {
  // Within the limit the x would spoil the number, as in S10x; cut off, it leaves S10 and trailing
  // blanks.
  std::string at81 = "S10" + std::string(77, ' ') + "x";  // x is byte 81
  // 4 + 75 + 1 = 80, so the X is still read and the line is no longer a plain TRUE.
  std::string at80 = "TRUE" + std::string(75, ' ') + "X";  // X is byte 80
  // A ";" after the 80th byte is no comment.
  std::string name = std::string(80, 'N') + ";x";
  // A line of a megabyte without a line end, as long as a source may be:
  // the raw line shown is 80 bytes. One byte more is no source.
  std::string huge = "A\rI\r" + std::string((1 << 20) - 4, 'Q');
  // The long source is 4 bytes of "A\rI\r" and 2^20 - 4 of Q, exactly 1 MiB, so its third line is
  // reached and fails as a flag. With one more Q the size error comes instead.
  return {
      {"Byte81Ignored",
       Src({"A", at81, "TRUE" + std::string(76, ' ') + ";" + "junk", "EQ"}),
       {{"A", 0, 10, 1, 0, K, 0}},
       ""},
      {"Byte80Counts", Src({"A", "I", at80, "EQ"}), {}, FlagErr(3, at80)},
      {"CommentAfterByte80", Src({name, "I", "YES", "EQ"}), {},
       FlagErr(3, "YES")},
      {"MegabyteLine", huge, {}, FlagErr(3, std::string(80, 'Q'))},
      {"LargerThanASourceMayBe", huge + "Q", {}, SizeErr()},
  };
}

std::vector<Case> FieldCountCases() {
  std::string defs;
  std::vector<Want> want;
  for (int i = 1; i <= 32; ++i) {
    std::string name = "F" + std::to_string(i);
    defs += Src({name, "I", "TRUE", "EQ"});
    want.push_back({name, 1, 2, 1, 0, K, K});
  }
  return {
      {"Definitions32", defs, want, ""},
      {"Definition33", defs + Src({"F33", "S0", "TRUE", "EQ"}), {}, CountErr()},
      // The 33rd definition's own errors come first, and blank lines after
      // the 32nd still end with the flag error.
      {"BrokenDefinition33", defs + Src({"F33", "Q", "TRUE", "EQ"}), {},
       AttrErr("Q")},
      {"BlankLineAfter32", defs + "\r\n", {}, FlagErr(129, "")},
      // The line number does not wrap.
      {"Line40003", "A\r\nI\r\n" + std::string(40000, '\r') + "NO\r\nEQ\r\n", {},
       FlagErr(40003, "NO")},
  };
}

// Holds no state; it exists so that all the case tables run through the same test body.
class DefinitionReaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(DefinitionReaderTest, ReadsTheSource) { Check(GetParam()); }

// The instantiations share one fixture, so each needs its own prefix, and googletest requires the
// case names to be unique within a table.
INSTANTIATE_TEST_SUITE_P(Definitions, DefinitionReaderTest,
                         ::testing::ValuesIn(DefinitionCases()),
                         testing::CaseName());
INSTANTIATE_TEST_SUITE_P(AttributeNumbers, DefinitionReaderTest,
                         ::testing::ValuesIn(AttributeNumberCases()),
                         testing::CaseName());
INSTANTIATE_TEST_SUITE_P(Errors, DefinitionReaderTest,
                         ::testing::ValuesIn(ErrorCases()), testing::CaseName());
INSTANTIATE_TEST_SUITE_P(LongLines, DefinitionReaderTest,
                         ::testing::ValuesIn(LongLineCases()),
                         testing::CaseName());
INSTANTIATE_TEST_SUITE_P(FieldCount, DefinitionReaderTest,
                         ::testing::ValuesIn(FieldCountCases()),
                         testing::CaseName());

// A file streamed in small chunks reads as the same bytes in memory, also
// when a CR LF pair or a Ctrl-Z falls on a chunk boundary.
class StringFile : public File {
 public:
  explicit StringFile(std::string bytes)
      : File("C:\\DB\\ORVA01.DEF"), bytes_(std::move(bytes)) {}
  // Gives at most n bytes from the current position. At the end of the bytes it succeeds with a
  // count of 0, which is how the caller learns that the file is over.
  Status Read(uint8_t* buf, size_t n, size_t* got) override {
    *got = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, *got);
    pos_ += *got;
    return Status::OK();
  }
  Status Write(const uint8_t*, size_t) override { return Status::OK(); }
  // The whole length, wherever the read position stands.
  Status Size(uint64_t* size) override {
    *size = bytes_.size();
    return Status::OK();
  }
  Status Seek(uint64_t offset) override {
    pos_ = static_cast<size_t>(offset);
    return Status::OK();
  }
  Status Sync() override { return Status::OK(); }
  Status Close() override { return Status::OK(); }
  Status CopyAttributesTo(File*) override { return Status::OK(); }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Collects the lines of one text read from memory, pins them to a literal list, then requires the
// same list from a file at several chunk sizes.
TEST(SourceTextTest, ChunkedFileReadsLikeMemory) {
  // Covers a CR LF end, an LF before a CR (kept in the line), an empty line, a line cut to 80
  // bytes, and a Ctrl-Z after which nothing is read. "after" is joined with + because its first
  // letters are hex digits and would extend the \x1a escape.
  const std::string text =
      "one\r\ntwo\n\rthree\r\r\n" + std::string(100, 'x') + "\r\nlast\x1a" +
      "after\r\n";
  std::vector<std::string> expected;
  {
    SourceText mem(text);
    bool at_end = false;
    for (;;) {
      // The end is asked for before each line, so an empty line in the middle is collected and not
      // taken for the end.
      ASSERT_TRUE(mem.AtEnd(&at_end).ok());
      if (at_end) break;
      std::string line;
      ASSERT_TRUE(mem.ReadLine(&line).ok());
      expected.push_back(line);
    }
  }
  EXPECT_EQ(expected,
            (std::vector<std::string>{"one", "two\n", "three", "",
                                      std::string(80, 'x'), "last"}));
  // With 2, the first CR LF (offsets 3 and 4) is split across chunks and the Ctrl-Z (offset 124)
  // begins one; with 81 a boundary falls inside the long run of x.
  for (size_t chunk : {1, 2, 3, 5, 81}) {
    // A new file for each size, since reading moves its position.
    StringFile file(text);
    SourceText streamed(&file, chunk);
    std::vector<std::string> got;
    bool at_end = false;
    for (;;) {
      ASSERT_TRUE(streamed.AtEnd(&at_end).ok());
      if (at_end) break;
      std::string line;
      ASSERT_TRUE(streamed.ReadLine(&line).ok());
      got.push_back(line);
    }
    EXPECT_EQ(got, expected) << "chunk " << chunk;
  }
}

// A file that grows while it is read: it held 1 MiB when its size was
// checked, but its bytes go on. Nothing past the bound is read, and the
// source is the size error, whatever its cut text reads as.
TEST(SourceTextTest, FileThatGrowsIsReadUpToTheBound) {
  // Fills every request completely and never reports an end, so only the reader's own bound can
  // stop the reading.
  class GrowingFile : public File {
   public:
    GrowingFile() : File(kDef) {}
    Status Read(uint8_t* buf, size_t n, size_t* got) override {
      std::memset(buf, 'Q', n);
      *got = n;
      read += n;
      return Status::OK();
    }
    Status Write(const uint8_t*, size_t) override { return Status::OK(); }
    Status Size(uint64_t* size) override {
      *size = std::max<uint64_t>(read, kMaxSourceBytes);
      // The first call answers exactly the allowed maximum and passes; any later call answers more
      // than that.
      if (sized++ > 0) *size += 1;
      return Status::OK();
    }
    Status Seek(uint64_t) override { return Status::OK(); }
    Status Sync() override { return Status::OK(); }
    Status Close() override { return Status::OK(); }
    Status CopyAttributesTo(File*) override { return Status::OK(); }
    uint64_t read = 0;
    int sized = 0;
  } file;
  DatabaseEntry entry = Prefilled();
  Status s = ReadDefinitionFile(&file, kDef, &entry);
  // Read as text, the run of Q would be a name with nothing after it, a flag error; the size error
  // must win over that.
  EXPECT_EQ(Show(s.ConsoleText()), Show(SizeErr()));
  EXPECT_EQ(file.read, kMaxSourceBytes);
  // One size check lets the file in and the second notices the growth; without the second, cut
  // text would be taken for the whole source.
  EXPECT_EQ(file.sized, 2);
}

// A failing read must come through as a runtime error with its own code, 162, and not as a stop
// with exit code 1 like a faulty definition.
TEST(SourceTextTest, ReadFailureIsARuntimeError) {
  class FailingFile : public StringFile {
   public:
    FailingFile() : StringFile("") {}
    // The inherited size is 0, yet the failure is still expected, so the reader has to attempt a
    // read even on a file that reports itself empty.
    Status Read(uint8_t*, size_t, size_t*) override {
      return Status::Runtime(162, "read failed", path());
    }
  } file;
  DatabaseEntry entry = Prefilled();
  Status s = ReadDefinitionFile(&file, kDef, &entry);
  EXPECT_EQ(s.kind(), Status::Kind::kRuntime);
  EXPECT_EQ(s.exit_code(), 162);
}

}  // namespace
}  // namespace orva::fieldview
