#include "fieldview/definition_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fieldview/source_text.h"
#include "tests/support/sjis_text.h"

namespace orva::fieldview {
namespace {

using testing::Show;
using testing::Sjis;

const std::string kDef = "C:\\DB\\ORVA01.DEF";
constexpr uint8_t kKept = 0xEE;  // what the catalogue record held

// An entry whose every byte is kKept, so bytes a definition does not write
// can be recognised.
DatabaseEntry Prefilled() {
  std::vector<uint8_t> raw(DatabaseEntry::kSize, kKept);
  DatabaseEntry e;
  e.DecodeFrom(raw.data());
  return e;
}

// The expected slot; kKept where the definition writes nothing.
struct Want {
  std::string name;
  int attr;
  int word;
  int tf;
  int cond;
  int long_flag;
  int neg;
};

std::string Name(const std::string& n) {
  std::string s = n;
  s.resize(16, ' ');
  return s;
}

std::string AttrErr(const std::string& text) {
  return kDef + Sjis(" に誤りがあります。属性定義不正:") + text + "\n" + text +
         "\n";
}
std::string CondErr(const std::string& text) {
  return kDef + Sjis(" に誤りがあります。条件定義不正:") + text + "\n" + text +
         "\n";
}
std::string FlagErr(long long line_number, const std::string& line) {
  return kDef + " (" + std::to_string(line_number) +
         Sjis(") に誤りがあります。") + "\n" + line + "\n";
}
std::string LengthErr() {
  return kDef + Sjis(" に誤りがあります。-- フィールド長超過 --") + "\n";
}
std::string CountErr() {
  return kDef + Sjis(" に誤りがあります。-- フィールド数超過 --") + "\n";
}

// Lines joined with CR LF line ends.
std::string Src(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

struct Case {
  const char* label;
  std::string source;
  std::vector<Want> fields;  // expected table when `message` is empty
  std::string message;       // expected stop text
};

void Check(const Case& c) {
  SCOPED_TRACE(c.label);
  DatabaseEntry entry = Prefilled();
  Status s = ReadDefinitionSource(c.source, kDef, &entry);
  if (!c.message.empty()) {
    ASSERT_TRUE(s.IsStop()) << s.ToString();
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_EQ(Show(s.ConsoleText()), Show(c.message));
    return;
  }
  ASSERT_TRUE(s.ok()) << Show(s.ConsoleText());
  ASSERT_EQ(entry.field_count, static_cast<int>(c.fields.size()));
  for (size_t k = 0; k < c.fields.size(); ++k) {
    const Want& w = c.fields[k];
    const FieldDef& f = entry.field_table[k];
    SCOPED_TRACE("slot " + std::to_string(k + 1));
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
    entry.field_table[k].EncodeTo(raw);
    for (uint8_t b : raw) ASSERT_EQ(b, kKept) << "slot " << k + 1;
  }
}

constexpr int K = kKept;

TEST(DefinitionReaderTest, Definitions) {
  const Case cases[] = {
      {"one text field", Src({"PRICE", "s10", "true", "eq"}),
       {{"PRICE", 0, 10, 1, 0, K, 0}}, ""},
      {"three fields, FT doubles",
       Src({"; the fields", "NAME", "S20", "TRUE", "EQ", "AGE", "I", "FALSE",
            "GE", "NOTE", "S40", "FALSE", "FT"}),
       {{"NAME", 0, 20, 1, 0, K, 0},
        {"AGE", 1, 2, 0, 3, K, K},
        {"NOTE", 0, 80, 0, 7, K, 0}},
       ""},
      {"FE doubles too", Src({"A", "S10", "TRUE", "FE"}),
       {{"A", 0, 20, 1, 8, K, 0}}, ""},
      {"long fields",
       Src({"A", "L5", "TRUE", "GT", "B", "L0", "FALSE", "EQ", "C", "L-5",
            "TRUE", "FE"}),
       {{"A", 3, 5, 1, 0, 1, K}, {"B", 3, 0, 0, 0, 1, K},
        {"C", 3, 5, 1, 0, 0, K}},
       ""},
      {"L beyond the word keeps its largest value",
       Src({"A", "L99999", "TRUE", "EQ", "B", "L-40000", "TRUE", "EQ"}),
       {{"A", 3, 32767, 1, 0, 1, K}, {"B", 3, 32767, 1, 0, 0, K}}, ""},
      {"words after I and R",
       Src({"A", "Integer", "TRUE", "IN", "B", "real", "TRUE", "LE", "C",
            "I 99", "TRUE", "LT"}),
       {{"A", 1, 2, 1, 1, K, K}, {"B", 2, 4, 1, 5, K, K},
        {"C", 1, 2, 1, 6, K, K}},
       ""},
      {"conditions by their first two letters",
       Src({"A", "I", "TRUE", "EQUAL", "B", "I", "TRUE", "GTE", "C", "I",
            "TRUE", "ge"}),
       {{"A", 1, 2, 1, 0, K, K}, {"B", 1, 2, 1, 4, K, K},
        {"C", 1, 2, 1, 3, K, K}},
       ""},
      {"flags",
       Src({"A", "I", "true", "EQ", "B", "I", "TRUE   ; yes", "EQ", "C", "I",
            "False\t", "EQ"}),
       {{"A", 1, 2, 1, 0, K, K}, {"B", 1, 2, 1, 0, K, K},
        {"C", 1, 2, 0, 0, K, K}},
       ""},
      {"names: cut to 16 bytes, leading blanks kept",
       Src({"ABCDEFGHIJKLMNOPQRST", "I", "TRUE", "EQ", "  X", "I", "TRUE",
            "EQ", "ABCDEFGHIJKLMNO" + Sjis("漢"), "I", "TRUE", "EQ"}),
       {{"ABCDEFGHIJKLMNOP", 1, 2, 1, 0, K, K},
        {"  X", 1, 2, 1, 0, K, K},
        {"ABCDEFGHIJKLMNO" + Sjis("漢").substr(0, 1), 1, 2, 1, 0, K, K}},
       ""},
      {"blank and comment lines anywhere",
       "\r\n; head\r\n\t\r\nA ; name\r\n\r\nS1\r\n   \r\n; x\r\nTRUE\r\n;\r\n"
       "EQ",
       {{"A", 0, 1, 1, 0, K, 0}}, ""},
      {"width 0 and exactly 255 bytes",
       Src({"A", "S0", "TRUE", "EQ", "B", "S200", "TRUE", "EQ", "C", "L1",
            "TRUE", "EQ", "D", "S37", "TRUE", "EQ"}),
       {{"A", 0, 0, 1, 0, K, 0}, {"B", 0, 200, 1, 0, K, 0},
        {"C", 3, 1, 1, 0, 1, K}, {"D", 0, 37, 1, 0, K, 0}},
       ""},
      {"last line without a line end", "A\rS1\rTRUE\rEQ",
       {{"A", 0, 1, 1, 0, K, 0}}, ""},
      {"a lone LF is part of the line", "A\nB\rI\rTRUE\rEQ\r",
       {{"A\nB", 1, 2, 1, 0, K, K}}, ""},
      {"Ctrl-Z ends the source", "A\rI\rTRUE\rEQ\r\x1a" "B\rX\r",
       {{"A", 1, 2, 1, 0, K, K}}, ""},
      {"Ctrl-Z inside a line", "A\rI\rTRUE\rEQ\x1a" "UAL\rB\r",
       {{"A", 1, 2, 1, 0, K, K}}, ""},
      {"empty source", "", {}, ""},
      {"source that begins with Ctrl-Z", "\x1a" "A\rI\rTRUE\rEQ\r", {}, ""},
  };
  for (const Case& c : cases) Check(c);
}

TEST(DefinitionReaderTest, AttributeNumbers) {
  struct Attr {
    const char* line;
    int word;
    int neg;
  } attrs[] = {
      {"S-10", 10, 1},   {"S+10", 10, 0},  {"S$0a", 10, 0},
      {"S$A", 10, 0},    {"S 10", 10, 0},  {"S10   ; width", 10, 0},
      {"s  -$a", 10, 1}, {"S-0", 0, 0},
  };
  for (const Attr& a : attrs) {
    Check({a.line, Src({"A", a.line, "TRUE", "EQ"}),
           {{"A", 0, a.word, 1, 0, K, a.neg}}, ""});
  }
}

TEST(DefinitionReaderTest, Errors) {
  std::string s120 = Src({"A", "S120", "TRUE", "EQ"});
  std::string s135 = Src({"B", "S135", "TRUE", "EQ"});
  const Case cases[] = {
      // Attribute errors: the rest after S or L, or the whole line when it
      // starts with no attribute letter.
      {"S10x", Src({"A", "S10x", "TRUE", "EQ"}), {}, AttrErr("10x")},
      {"S1 0", Src({"A", "S1 0", "TRUE", "EQ"}), {}, AttrErr("1 0")},
      {"S alone", Src({"A", "S", "TRUE", "EQ"}), {}, AttrErr("")},
      {"L with tab", Src({"A", "L\t5", "TRUE", "EQ"}), {}, AttrErr("\t5")},
      {"S beyond 32 bits", Src({"A", "S2147483648", "TRUE", "EQ"}), {},
       AttrErr("2147483648")},
      {"unknown letter", Src({"A", "X5", "TRUE", "EQ"}), {}, AttrErr("X5")},
      {"leading blank", Src({"A", " S10", "TRUE", "EQ"}), {},
       AttrErr(" S10")},
      {"full-width letter", Src({"A", Sjis("Ｓ10"), "TRUE", "EQ"}), {},
       AttrErr(Sjis("Ｓ10"))},
      // Condition errors: the first two bytes of the upper-cased line.
      {"NE", Src({"A", "I", "TRUE", "NE"}), {}, CondErr("NE")},
      {"ne", Src({"A", "I", "TRUE", "ne"}), {}, CondErr("NE")},
      {"lone E", Src({"A", "I", "TRUE", "E"}), {}, CondErr("E")},
      {"blank before EQ", Src({"A", "I", "TRUE", " EQ"}), {}, CondErr(" E")},
      {"L checks its condition", Src({"A", "L5", "TRUE", "XX"}), {},
       CondErr("XX")},
      {"source ends before the condition", Src({"A", "I", "TRUE"}), {},
       CondErr("")},
      // Flag errors: physical line number and the raw line.
      {"TRUE after a blank", Src({"A", "I", " TRUE", "EQ"}), {},
       FlagErr(3, " TRUE")},
      {"lone T", Src({"A", "I", "T", "EQ"}), {}, FlagErr(3, "T")},
      {"YES with comment lines counted",
       "A\r\n\r\n; c\r\nS1\r\n\r\nYES ; raw\r\nEQ\r\n", {},
       FlagErr(6, "YES ; raw")},
      {"trailing blank line", "A\rS1\rTRUE\rEQ\r\r", {}, FlagErr(5, "")},
      {"trailing comment line", Src({"A", "I", "TRUE", "EQ", "; end"}), {},
       FlagErr(5, "; end")},
      {"comments only", Src({"; one", "; two"}), {}, FlagErr(2, "; two")},
      {"source ends after the name", "ABC", {}, FlagErr(1, "ABC")},
      // Field length: at the definition that crosses 255; later ones are
      // never read.
      {"256 bytes", s120 + s135 + Src({"C", "I", "TRUE", "EQ"}), {},
       LengthErr()},
      {"256 bytes, broken definition after",
       s120 + Src({"B", "S136", "TRUE", "EQ", "C", "?"}), {}, LengthErr()},
      {"width 65536", Src({"A", "S65536", "TRUE", "EQ"}), {}, LengthErr()},
      {"width 20000 doubled", Src({"A", "S20000", "TRUE", "FT"}), {},
       LengthErr()},
      {"width 128 doubled", Src({"A", "S128", "TRUE", "FE"}), {},
       LengthErr()},
      {"huge negative width", Src({"A", "S-2147483647", "TRUE", "EQ"}), {},
       LengthErr()},
  };
  for (const Case& c : cases) Check(c);
}

// Only the first 80 bytes of a physical line count.
TEST(DefinitionReaderTest, LongLines) {
  std::string at81 = "S10" + std::string(77, ' ') + "x";  // x is byte 81
  std::string at80 = "TRUE" + std::string(75, ' ') + "X";  // X is byte 80
  Check({"byte 81 ignored",
         Src({"A", at81, "TRUE" + std::string(76, ' ') + ";" + "junk", "EQ"}),
         {{"A", 0, 10, 1, 0, K, 0}},
         ""});
  Check({"byte 80 counts", Src({"A", "I", at80, "EQ"}), {},
         FlagErr(3, at80)});
  // A ";" after the 80th byte is no comment.
  std::string name = std::string(80, 'N') + ";x";
  Check({"comment after byte 80", Src({name, "I", "YES", "EQ"}), {},
         FlagErr(3, "YES")});
  // A line of megabytes without a line end: the raw line shown is 80 bytes.
  std::string huge = "A\rI\r" + std::string(3 << 20, 'Q');
  Check({"megabyte line", huge, {}, FlagErr(3, std::string(80, 'Q'))});
}

TEST(DefinitionReaderTest, MoreThan32Definitions) {
  std::string defs;
  std::vector<Want> want;
  for (int i = 1; i <= 32; ++i) {
    std::string name = "F" + std::to_string(i);
    defs += Src({name, "I", "TRUE", "EQ"});
    want.push_back({name, 1, 2, 1, 0, K, K});
  }
  Check({"32 definitions", defs, want, ""});
  Check({"a 33rd definition", defs + Src({"F33", "S0", "TRUE", "EQ"}), {},
         CountErr()});
  // The 33rd definition's own errors come first, and blank lines after the
  // 32nd still end with the flag error.
  Check({"a broken 33rd definition", defs + Src({"F33", "Q", "TRUE", "EQ"}),
         {}, AttrErr("Q")});
  Check({"blank line after 32", defs + "\r\n", {}, FlagErr(129, "")});
}

TEST(DefinitionReaderTest, LineNumberDoesNotWrap) {
  std::string src = "A\r\nI\r\n" + std::string(40000, '\r') + "NO\r\nEQ\r\n";
  Check({"line 40003", src, {}, FlagErr(40003, "NO")});
}

// A file streamed in small chunks reads as the same bytes in memory, also
// when a CR LF pair or a Ctrl-Z falls on a chunk boundary.
class StringFile : public File {
 public:
  explicit StringFile(std::string bytes)
      : File("C:\\DB\\ORVA01.DEF"), bytes_(std::move(bytes)) {}
  Status Read(uint8_t* buf, size_t n, size_t* got) override {
    *got = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, *got);
    pos_ += *got;
    return Status::OK();
  }
  Status Write(const uint8_t*, size_t) override { return Status::OK(); }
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

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

TEST(SourceTextTest, ChunkedFileReadsLikeMemory) {
  const std::string text =
      "one\r\ntwo\n\rthree\r\r\n" + std::string(100, 'x') + "\r\nlast\x1a" +
      "after\r\n";
  std::vector<std::string> expected;
  {
    SourceText mem(text);
    bool at_end = false;
    for (;;) {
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
  for (size_t chunk : {1, 2, 3, 5, 81}) {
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

TEST(SourceTextTest, ReadFailureIsARuntimeError) {
  class FailingFile : public StringFile {
   public:
    FailingFile() : StringFile("") {}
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
