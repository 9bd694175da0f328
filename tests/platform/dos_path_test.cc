#include "common/dos_path.h"

#include <gtest/gtest.h>

#include <map>

namespace orva {
namespace {

struct SplitCase {
  std::string text;
  const char* root;
  std::vector<std::string> parts;
};

TEST(SplitDosPathTest, SeparatorsDrivesAndDoubleByteCharacters) {
  // Only drive C has a directory; every other letter stands for "/".
  const std::map<char, std::string> drives = {{'C', "/srv/c"}, {'E', ""}};
  DriveLookup lookup = [&](char letter, std::string* dir) {
    auto it = drives.find(letter);
    if (it == drives.end()) return false;
    *dir = it->second;
    return true;
  };
  const SplitCase cases[] = {
      {"C:\\BBS\\orva.cfg", "/srv/c", {"BBS", "orva.cfg"}},
      {"c:\\BBS\\orva.cfg", "/srv/c", {"BBS", "orva.cfg"}},  // letter's case
      {"D:\\TXT\\txt\\BSTAT.CFG", "/", {"TXT", "txt", "BSTAT.CFG"}},
      {"E:\\x", "/", {"x"}},  // set but empty: the root as well
      {"C:\\", "/srv/c", {}},
      {"C:ORVA.CFG", "/srv/c", {"ORVA.CFG"}},
      {"\\BBS\\x", "/", {"BBS", "x"}},
      {"/BBS/x", "/", {"BBS", "x"}},
      {"BBS\\x", "", {"BBS", "x"}},  // relative: the current directory
      {"orva.cfg", "", {"orva.cfg"}},
      {"a/b\\c", "", {"a", "b", "c"}},  // "/" separates as well
      {"C:\\BBS\\\\x\\", "/srv/c", {"BBS", "x"}},  // empty parts dropped
      // 表 is 0x95 0x5C: its second byte is not a separator.
      {"C:\\\x95\x5c\\x", "/srv/c", {"\x95\x5c", "x"}},
      {"\x95\x5cx\\y", "", {"\x95\x5cx", "y"}},
      {"\x95\x5c\x8c\x76\x8e\x5a\\ORVA01.CFG", "",
       {"\x95\x5c\x8c\x76\x8e\x5a", "ORVA01.CFG"}},  // 表計算
      // Half-width katakana are single bytes: the backslash after one is a
      // separator.
      {"\xb1\\x", "", {"\xb1", "x"}},
      // A lead byte at the very end stays a byte of the name.
      {"ab\x95", "", {"ab\x95"}},
      {"ab\x95\\", "", {"ab\x95\\"}},
      // "/" and NUL are never second bytes: after a stray lead byte "/"
      // still separates, and a name ends at its first NUL, as on DOS.
      {"ab\x95/cd", "", {"ab\x95", "cd"}},
      {std::string("ab\0cd\\x", 7), "", {"ab"}},
      {"1:\\x", "", {"1:", "x"}},  // not a drive letter
      {"", "", {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    SplitPath sp = SplitDosPath(c.text, lookup);
    EXPECT_EQ(sp.root, c.root);
    EXPECT_EQ(sp.parts, c.parts);
  }
}

TEST(FoldNameTest, AsciiLettersOnlyAndNeverASecondByte) {
  const struct {
    const char* name;
    const char* folded;
  } cases[] = {
      {"orva01.cfg", "ORVA01.CFG"},
      {"Orva0003.Txt", "ORVA0003.TXT"},
      {"\xb1\xb2z", "\xb1\xb2Z"},  // half-width katakana stay
      // 殿 is 0x93 0x61: its second byte is not the letter "a", so the name
      // does not fold onto 0x93 0x41 (another character).
      {"\x93\x61" "a", "\x93\x61" "A"},
      {"\x82\xa0x", "\x82\xa0X"},
      {"x\x95", "X\x95"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldName(c.name), c.folded) << c.name;
  }
}

}  // namespace
}  // namespace orva
