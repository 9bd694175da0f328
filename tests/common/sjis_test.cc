#include "common/sjis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/named_cases.h"
#include "tests/support/sjis_text.h"

namespace orva {
namespace {

using testing::Convert;
using testing::Show;
using testing::Sjis;

// Splits CP932 text into its characters (one or two bytes each).
std::vector<std::string> Characters(const std::string& sjis) {
  std::vector<std::string> out;
  for (size_t i = 0; i < sjis.size();) {
    size_t n = IsLeadByte(static_cast<uint8_t>(sjis[i])) ? 2 : 1;
    out.push_back(sjis.substr(i, n));
    i += n;
  }
  return out;
}

std::string Normalised(std::string s) {
  NormaliseAnswer(&s);
  return s;
}

TEST(IsLeadByteTest, Bounds) {
  for (int c = 0; c < 256; ++c) {
    bool expected = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    EXPECT_EQ(IsLeadByte(static_cast<uint8_t>(c)), expected) << c;
  }
  EXPECT_FALSE(IsLeadByte(0x80));
  EXPECT_FALSE(IsLeadByte(0xA0));
  EXPECT_FALSE(IsLeadByte(0xDF));
  EXPECT_FALSE(IsLeadByte(0xFD));
  EXPECT_TRUE(IsLeadByte(0x81));
  EXPECT_TRUE(IsLeadByte(0x9F));
  EXPECT_TRUE(IsLeadByte(0xE0));
  EXPECT_TRUE(IsLeadByte(0xFC));
}

struct JisCase : testing::NamedCase {
  uint8_t h, l, row, cell;
};

const JisCase kJisCases[] = {
    {"FullWidthA", 0x82, 0x60, 0x23, 0x41},      // Ａ
    {"FullWidthZero", 0x82, 0x4F, 0x23, 0x30},   // ０
    {"HiraganaA", 0x82, 0xA0, 0x24, 0x22},       // あ
    {"KatakanaA", 0x83, 0x41, 0x25, 0x22},       // ア
    {"FullWidthSpace", 0x81, 0x40, 0x21, 0x21},
    {"FirstKanji", 0x88, 0x9F, 0x30, 0x21},      // 亜
    // User-defined area: unchanged.
    {"UserDefinedFirst", 0xF0, 0x40, 0xF0, 0x40},
    {"UserDefinedLast", 0xFC, 0xFC, 0xFC, 0xFC},
};

class SjisToJisTest : public ::testing::TestWithParam<JisCase> {};

TEST_P(SjisToJisTest, ListedExamples) {
  const JisCase& c = GetParam();
  uint8_t h = c.h, l = c.l;
  SjisToJis(h, l);
  EXPECT_EQ(h, c.row);
  EXPECT_EQ(l, c.cell);
}

INSTANTIATE_TEST_SUITE_P(Characters, SjisToJisTest, ::testing::ValuesIn(kJisCases),
                         testing::CaseName());

// Every character of rows 0x21, 0x23, 0x24 and 0x25 against glibc: the
// EUC-JP form of a CP932 character is its JIS row and cell with the high
// bit set.
TEST(SjisToJisRowsTest, AgreeWithIconvForTheRowsThatAreNormalised) {
  int checked[256] = {};
  for (int h = 0x81; h <= 0x83; ++h) {
    for (int l = 0x40; l <= 0xFC; ++l) {
      if (!IsTrailByte(static_cast<uint8_t>(l))) continue;
      std::string pair{static_cast<char>(h), static_cast<char>(l)};
      std::optional<std::string> euc = Convert(pair, "CP932", "EUC-JP-MS");
      if (!euc || euc->size() != 2) continue;  // no character there
      uint8_t row = static_cast<uint8_t>(h), cell = static_cast<uint8_t>(l);
      SjisToJis(row, cell);
      EXPECT_EQ(row, static_cast<uint8_t>((*euc)[0]) & 0x7F) << Show(pair);
      EXPECT_EQ(cell, static_cast<uint8_t>((*euc)[1]) & 0x7F) << Show(pair);
      ++checked[row];
    }
  }
  // All assigned characters of the four rows were seen.
  EXPECT_EQ(checked[0x21], 94);
  EXPECT_EQ(checked[0x23], 62);
  EXPECT_EQ(checked[0x24], 83);
  EXPECT_EQ(checked[0x25], 86);
}

// Row 0x21 as the table lists it: the symbols (written here as text, so
// iconv gives their bytes and their cells are checked to run on without a
// gap) and the single byte each becomes.
TEST(SymbolTableTest, EverySymbolOfRow21) {
  struct Group {
    uint8_t first_cell;
    const char* symbols;
    std::vector<uint8_t> result;
  };
  const std::vector<uint8_t> blanks7(7, 0x20), blanks9(9, 0x20),
      blanks10(10, 0x20);
  const Group groups[] = {
      {0x21, "　、。，．・：；？！゛゜´｀¨＾￣＿",
       {0x20, 0xA4, 0xA1, 0x2C, 0x2E, 0xA5, 0x3A, 0x3B, 0x3F, 0x21, 0x22, 0xDF,
        0x27, 0x27, 0x20, 0x5E, 0x7E, 0x5F}},
      {0x33, "ヽヾゝゞ〃仝々〆〇", blanks9},
      {0x3C, "ー―", {0x2D, 0x2D}},
      {0x3E, "‐／＼～∥｜…‥‘’", blanks10},
      {0x48, "“”（）〔〕［］｛｝〈〉《》「」『』【】＋－",
       {0x22, 0x22, 0x28, 0x29, 0x5B, 0x5D, 0x5B, 0x5D, 0x7B, 0x7D, 0x3C,
        0x3E, 0x3C, 0x3E, 0xA2, 0xA3, 0xA2, 0xA3, 0x5B, 0x5D, 0x2B, 0x2D}},
      {0x5E, "±×÷＝≠＜＞", {0x20, 0x78, 0x20, 0x3D, 0x20, 0x3C, 0x3E}},
      {0x65, "≦≧∞∴♂♀°", blanks7},
      {0x6C, "′″", {0x27, 0x22}},
      {0x6E, "℃￥＄￠￡％＃＆＊＠",
       {0x20, 0x5C, 0x24, 0x20, 0x20, 0x25, 0x23, 0x26, 0x2A, 0x40}},
      {0x78, "§☆★○●◎◇", blanks7},
  };
  int cells = 0;
  for (const Group& g : groups) {
    std::vector<std::string> chars = Characters(Sjis(g.symbols));
    ASSERT_EQ(chars.size(), g.result.size()) << g.symbols;
    for (size_t i = 0; i < chars.size(); ++i) {
      ASSERT_EQ(chars[i].size(), 2u) << Show(chars[i]);
      uint8_t row = static_cast<uint8_t>(chars[i][0]);
      uint8_t cell = static_cast<uint8_t>(chars[i][1]);
      SjisToJis(row, cell);
      EXPECT_EQ(row, 0x21) << Show(chars[i]);
      EXPECT_EQ(cell, g.first_cell + i) << Show(chars[i]);
      EXPECT_EQ(SymbolTable[cell - 0x20], g.result[i]) << Show(chars[i]);
      EXPECT_EQ(Normalised(chars[i]), std::string(1, char(g.result[i])))
          << Show(chars[i]);
      ++cells;
    }
  }
  EXPECT_EQ(cells, 94);
  EXPECT_EQ(SymbolTable[0], 0x20);
  EXPECT_EQ(SymbolTable[95], 0x20);
}

// Rows 0x24 and 0x25 as the table lists them: hiragana and katakana of a
// cell give the same half-width text, written here as text and converted
// by iconv.
TEST(KanaTableTest, EveryKanaOfRows24And25) {
  struct Group {
    uint8_t first_cell;
    const char* hiragana;  // empty where the row has none
    const char* katakana;
    const char* half_width;
  };
  const Group groups[] = {
      {0x21, "ぁあぃいぅうぇえぉお", "ァアィイゥウェエォオ", "ｧｱｨｲｩｳｪｴｫｵ"},
      {0x2B, "かがきぎくぐけげこごさざしじすずせぜそぞただちぢ",
       "カガキギクグケゲコゴサザシジスズセゼソゾタダチヂ",
       "ｶｶﾞｷｷﾞｸｸﾞｹｹﾞｺｺﾞｻｻﾞｼｼﾞｽｽﾞｾｾﾞｿｿﾞﾀﾀﾞﾁﾁﾞ"},
      {0x43, "っつづてでとど", "ッツヅテデトド", "ｯﾂﾂﾞﾃﾃﾞﾄﾄﾞ"},
      {0x4A, "なにぬねの", "ナニヌネノ", "ﾅﾆﾇﾈﾉ"},
      {0x4F, "はばぱひびぴふぶぷへべぺほぼぽ",
       "ハバパヒビピフブプヘベペホボポ", "ﾊﾊﾞﾊﾟﾋﾋﾞﾋﾟﾌﾌﾞﾌﾟﾍﾍﾞﾍﾟﾎﾎﾞﾎﾟ"},
      {0x5E, "まみむめも", "マミムメモ", "ﾏﾐﾑﾒﾓ"},
      {0x63, "ゃやゅゆょよ", "ャヤュユョヨ", "ｬﾔｭﾕｮﾖ"},
      {0x69, "らりるれろ", "ラリルレロ", "ﾗﾘﾙﾚﾛ"},
      {0x6E, "ゎわゐゑをん", "ヮワヰヱヲン", "ﾜﾜｲｴｦﾝ"},
      {0x74, "", "ヴヵヶ", "ｳﾞｶｹ"},
  };
  int cells = 0;
  for (const Group& g : groups) {
    std::vector<std::string> kata = Characters(Sjis(g.katakana));
    std::vector<std::string> hira = Characters(Sjis(g.hiragana));
    ASSERT_TRUE(hira.empty() || hira.size() == kata.size()) << g.hiragana;
    std::string joined;
    for (size_t i = 0; i < kata.size(); ++i) {
      uint8_t row = static_cast<uint8_t>(kata[i][0]);
      uint8_t cell = static_cast<uint8_t>(kata[i][1]);
      SjisToJis(row, cell);
      EXPECT_EQ(row, 0x25) << Show(kata[i]);
      EXPECT_EQ(cell, g.first_cell + i) << Show(kata[i]);
      std::string out = Normalised(kata[i]);
      if (!hira.empty()) {
        uint8_t hrow = static_cast<uint8_t>(hira[i][0]);
        uint8_t hcell = static_cast<uint8_t>(hira[i][1]);
        SjisToJis(hrow, hcell);
        EXPECT_EQ(hrow, 0x24) << Show(hira[i]);
        EXPECT_EQ(hcell, cell) << Show(hira[i]);
        EXPECT_EQ(Normalised(hira[i]), out) << Show(hira[i]);
      }
      joined += out;
      ++cells;
    }
    EXPECT_EQ(Show(joined), Show(Sjis(g.half_width))) << g.katakana;
  }
  EXPECT_EQ(cells, 86);
  // Cells 0x77 to 0x7E hold no kana: a blank.
  for (uint8_t l = 0x97; l <= 0x9E; ++l) {
    EXPECT_EQ(Normalised(std::string{'\x83', static_cast<char>(l)}), " ");
  }
  for (int i : {0, 95}) {
    EXPECT_EQ(KanaTable[i], 0x20);
    EXPECT_EQ(MarkTable[i], 0x20);
  }
  // Every entry of the mark table is a blank or one of the two marks.
  for (uint8_t m : MarkTable) EXPECT_TRUE(m == 0x20 || m == 0xDE || m == 0xDF);
}

// Texts in UTF-8, converted to CP932 for the routines.
struct TextCase : testing::NamedCase {
  const char* in;
  const char* out;
};

const TextCase kNormaliseCases[] = {
    {"FullWidthSmall", "ｎｅｗｓ１", "NEWS1"},
    {"FullWidthCapitals", "ＮＥＷＳ１", "NEWS1"},
    {"FullWidthQuestionMark", "？", "?"},
    {"FullWidthDigit", "２", "2"},
    {"FullWidthDollar", "＄２", "$2"},
    {"FullWidthPlus", "＋２", "+2"},
    {"KatakanaWithMarkAndBar", "データ", "ﾃﾞ-ﾀ"},
    {"KatakanaVu", "ヴ", "ｳﾞ"},
    {"HiraganaSemiVoiced", "ぱ", "ﾊﾟ"},
    {"KatakanaSemiVoiced", "パ", "ﾊﾟ"},
    {"OldHiragana", "ゐ", "ｲ"},
    {"SmallTsu", "っ", "ｯ"},
    // Row 0x22 keeps its two bytes.
    {"Row22Kept", "※", "※"},
    {"SymbolToBlank", "☆", " "},
    {"DivisionToBlank", "÷", " "},
    // Stays small.
    {"MultiplicationSign", "×", "x"},
    // 0x5C, the yen sign of a Japanese console.
    {"YenSign", "￥", "\\"},
    // 0x93 0x61: second byte not upper-cased.
    {"SecondByteLetter", "殿", "殿"},
    // Half-width katakana pass through.
    {"HalfWidthKatakana", "ｶﾞ", "ｶﾞ"},
    {"Ascii", "news", "NEWS"},
    {"AsciiAroundDoubleByte", "a殿b", "A殿B"},
    // Greek, Cyrillic, line drawing keep their bytes.
    {"OtherRowsKept", "αЖ─", "αЖ─"},
    {"Empty", "", ""},
};

class NormaliseAnswerTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NormaliseAnswerTest, GivesTheSingleByteForm) {
  std::string in = Sjis(GetParam().in);
  std::string out = Normalised(in);
  EXPECT_EQ(Show(out), Show(Sjis(GetParam().out)));
  EXPECT_LE(out.size(), in.size());
}

INSTANTIATE_TEST_SUITE_P(Texts, NormaliseAnswerTest,
                         ::testing::ValuesIn(kNormaliseCases), testing::CaseName());

// Bytes that are not well-formed text: the result never grows, nothing is
// looked up outside a table, and a broken character never vanishes.
struct ByteCase : testing::NamedCase {
  std::string in, out;
};

const ByteCase kBrokenCases[] = {
    // A lead byte cut off at the end is kept.
    {"LeadByteAtEnd", "12\x82", "12\x82"},
    {"LeadByteAlone", "\x82", "\x82"},
    {"LeadByteAtEndAfterCharacter", "ab\x82\x51\x82", "AB2\x82"},
    // A lead byte before a byte that cannot follow it: both kept as they
    // are, the second not read as a character of its own row.
    {"BeforeNul", std::string("\x81\x00", 2), std::string("\x81\x00", 2)},
    {"BeforeBlank", "\x81\x20", "\x81\x20"},
    {"Before3F", "\x82\x3f", "\x82\x3f"},
    {"Before7F", "\x83\x7f", "\x83\x7f"},
    {"BeforeFD", "\x82\xfd" "a", "\x82\xfd" "A"},
    {"BeforeFF", "\x81\xff", "\x81\xff"},
    // User-defined area and bytes that are no character.
    {"UserDefined", "\xf0\x61", "\xf0\x61"},
    {"NoCharacters", "\x80\xa0\xfd\xfe\xff", "\x80\xa0\xfd\xfe\xff"},
};

class BrokenAnswerTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(BrokenAnswerTest, KeepsTheBrokenBytes) {
  EXPECT_EQ(Show(Normalised(GetParam().in)), Show(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Bytes, BrokenAnswerTest, ::testing::ValuesIn(kBrokenCases),
                         testing::CaseName());

// Every pair whatever its bytes, also as the last byte: never longer.
TEST(NormaliseAnswerPairsTest, NeverLonger) {
  for (int h = 0x81; h <= 0xFC; ++h) {
    if (!IsLeadByte(static_cast<uint8_t>(h))) continue;
    for (int l = 0; l < 256; ++l) {
      std::string in{static_cast<char>(h), static_cast<char>(l)};
      EXPECT_LE(Normalised(in).size(), 2u);
      EXPECT_EQ(Normalised(in.substr(0, 1)), in.substr(0, 1));
    }
  }
}

const TextCase kUpperCases[] = {
    {"Small", "true", "TRUE"},
    {"SmallKeyword", "eq", "EQ"},
    {"Mixed", "False", "FALSE"},
    // Second byte 0x61 stays.
    {"SecondByteLetter", "殿a", "殿A"},
    // Full-width letters are not ASCII.
    {"FullWidthLetters", "ａｂ", "ａｂ"},
    {"HalfWidthKatakana", "ｶﾞa", "ｶﾞA"},
    {"Empty", "", ""},
};

class UpperSjisTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(UpperSjisTest, UpperCasesAsciiOnly) {
  std::string in = Sjis(GetParam().in);
  std::string out = UpperSjis(in);
  EXPECT_EQ(Show(out), Show(Sjis(GetParam().out)));
  EXPECT_EQ(out.size(), in.size());
}

INSTANTIATE_TEST_SUITE_P(Texts, UpperSjisTest, ::testing::ValuesIn(kUpperCases),
                         testing::CaseName());

}  // namespace
}  // namespace orva
