#include "common/dos_path.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/named_cases.h"

namespace orva {
namespace {

struct SplitCase : testing::NamedCase {
  std::string text;
  const char* root;
  std::vector<std::string> parts;
};

const SplitCase kSplitCases[] = {
    {"DriveC", "C:\\BBS\\orva.cfg", "/srv/c", {"BBS", "orva.cfg"}},
    {"DriveLetterSmall", "c:\\BBS\\orva.cfg", "/srv/c", {"BBS", "orva.cfg"}},
    {"DriveUnset", "D:\\TXT\\txt\\BSTAT.CFG", "/", {"TXT", "txt", "BSTAT.CFG"}},
    // Set but empty: the root as well.
    {"DriveEmpty", "E:\\x", "/", {"x"}},
    {"DriveRootOnly", "C:\\", "/srv/c", {}},
    {"DriveWithoutSeparator", "C:ORVA.CFG", "/srv/c", {"ORVA.CFG"}},
    {"RootBackslash", "\\BBS\\x", "/", {"BBS", "x"}},
    {"RootSlash", "/BBS/x", "/", {"BBS", "x"}},
    // Relative: the current directory.
    {"Relative", "BBS\\x", "", {"BBS", "x"}},
    {"NameAlone", "orva.cfg", "", {"orva.cfg"}},
    {"SlashSeparatesToo", "a/b\\c", "", {"a", "b", "c"}},
    {"EmptyPartsDropped", "C:\\BBS\\\\x\\", "/srv/c", {"BBS", "x"}},
    // 表 is 0x95 0x5C: its second byte is not a separator.
    {"SecondByteBackslash", "C:\\\x95\x5c\\x", "/srv/c", {"\x95\x5c", "x"}},
    {"SecondByteBackslashFirst", "\x95\x5cx\\y", "", {"\x95\x5cx", "y"}},
    {"DoubleByteName", "\x95\x5c\x8c\x76\x8e\x5a\\ORVA01.CFG", "",
     {"\x95\x5c\x8c\x76\x8e\x5a", "ORVA01.CFG"}},  // 表計算
    // Half-width katakana are single bytes: the backslash after one is a
    // separator.
    {"HalfWidthKatakana", "\xb1\\x", "", {"\xb1", "x"}},
    // A lead byte at the very end stays a byte of the name.
    {"LeadByteAtEnd", "ab\x95", "", {"ab\x95"}},
    {"LeadByteThenBackslashAtEnd", "ab\x95\\", "", {"ab\x95\\"}},
    // "/" and NUL are never second bytes: after a stray lead byte "/"
    // still separates, and a name ends at its first NUL, as on DOS.
    {"SlashAfterLeadByte", "ab\x95/cd", "", {"ab\x95", "cd"}},
    {"EndsAtNul", std::string("ab\0cd\\x", 7), "", {"ab"}},
    {"DigitIsNoDrive", "1:\\x", "", {"1:", "x"}},
    {"Empty", "", "", {}},
};

class SplitDosPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitDosPathTest, SeparatorsDrivesAndDoubleByteCharacters) {
  // Only drive C has a directory; every other letter stands for "/".
  const std::map<char, std::string> drives = {{'C', "/srv/c"}, {'E', ""}};
  DriveLookup lookup = [&](char letter, std::string* dir) {
    auto it = drives.find(letter);
    if (it == drives.end()) return false;
    *dir = it->second;
    return true;
  };
  SplitPath sp = SplitDosPath(GetParam().text, lookup);
  EXPECT_EQ(sp.root, GetParam().root);
  EXPECT_EQ(sp.parts, GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitDosPathTest, ::testing::ValuesIn(kSplitCases),
                         testing::CaseName());

struct FoldCase : testing::NamedCase {
  const char* text;
  const char* folded;
};

const FoldCase kFoldCases[] = {
    {"Ascii", "orva01.cfg", "ORVA01.CFG"},
    {"MixedCase", "Orva0003.Txt", "ORVA0003.TXT"},
    {"HalfWidthKatakanaStay", "\xb1\xb2z", "\xb1\xb2Z"},
    // 殿 is 0x93 0x61: its second byte is not the letter "a", so the name
    // does not fold onto 0x93 0x41 (another character).
    {"SecondByteLetter", "\x93\x61" "a", "\x93\x61" "A"},
    {"Hiragana", "\x82\xa0x", "\x82\xa0X"},
    {"LeadByteAtEnd", "x\x95", "X\x95"},
};

class FoldNameTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldNameTest, AsciiLettersOnlyAndNeverASecondByte) {
  EXPECT_EQ(FoldName(GetParam().text), GetParam().folded);
}

INSTANTIATE_TEST_SUITE_P(Names, FoldNameTest, ::testing::ValuesIn(kFoldCases),
                         testing::CaseName());

}  // namespace
}  // namespace orva
