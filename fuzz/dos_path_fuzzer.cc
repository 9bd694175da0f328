// The mapping of DOS path texts onto host path components.
//
// Input: the first byte chooses whether drive letters have a host directory
// of their own; the rest is the path text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos_path.h"
#include "common/sjis.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsLead(char c) { return orva::IsLeadByte(static_cast<uint8_t>(c)); }

bool IsSecond(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// True when the lead byte at i starts a double-byte character.
bool StartsPair(const std::string& s, size_t i) {
  return IsLead(s[i]) && i + 1 < s.size() && IsSecond(s[i + 1]);
}

// True when the part, read from its start, ends in half a character (its
// last byte is a lead byte at a character boundary).
bool EndsInLoneLead(const std::string& part) {
  size_t i = 0;
  while (i < part.size()) {
    if (StartsPair(part, i)) {
      i += 2;
    } else {
      if (i + 1 == part.size()) return IsLead(part[i]);
      ++i;
    }
  }
  return false;
}

// Every separator byte of the part is the second byte of a double-byte
// character; a separator at a character boundary would have split it.
bool SeparatorsOnlyAsSecondBytes(const std::string& part) {
  size_t i = 0;
  while (i < part.size()) {
    if (StartsPair(part, i)) {
      i += 2;
    } else {
      if (IsSep(part[i])) return false;
      ++i;
    }
  }
  return true;
}

void CheckSplit(std::string_view text, bool drives_mapped) {
  const orva::DriveLookup lookup = [drives_mapped](char letter,
                                                   std::string* dir) {
    FUZZ_CHECK(letter >= 'A' && letter <= 'Z');
    if (!drives_mapped) return false;
    *dir = std::string("/drive/") + letter;
    return true;
  };
  orva::SplitPath sp = orva::SplitDosPath(text, lookup);

  // The root: a drive letter, a leading separator, or the current directory.
  size_t body = 0;
  bool drive = text.size() >= 2 && text[1] == ':' &&
               ((text[0] >= 'A' && text[0] <= 'Z') ||
                (text[0] >= 'a' && text[0] <= 'z'));
  if (drive) {
    char letter = static_cast<char>(text[0] & ~0x20);
    FUZZ_CHECK(sp.root ==
               (drives_mapped ? std::string("/drive/") + letter : "/"));
    body = 2;
  } else if (!text.empty() && IsSep(text[0])) {
    FUZZ_CHECK(sp.root == "/");
  } else {
    FUZZ_CHECK(sp.root.empty());
  }

  std::string joined;
  for (const std::string& part : sp.parts) {
    FUZZ_CHECK(!part.empty());
    // The host separator and the end of a C string never reach a host
    // name: "/" and NUL are no second bytes of a double-byte character.
    FUZZ_CHECK(part.find('/') == std::string::npos);
    FUZZ_CHECK(part.find('\0') == std::string::npos);
    FUZZ_CHECK(SeparatorsOnlyAsSecondBytes(part));
    joined.push_back('/');
    joined += part;
  }

  // The parts are the runs of the text between separators, in order; a DOS
  // name ends at its first NUL.
  std::string_view rest = text.substr(0, text.find('\0'));
  rest.remove_prefix(std::min(body, rest.size()));
  size_t i = 0;
  for (const std::string& part : sp.parts) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    FUZZ_CHECK(rest.substr(i, part.size()) == part);
    i += part.size();
    // A part ends in half a character only where no second byte followed:
    // a backslash there (0x5C, as in 表) belongs to the character.
    if (EndsInLoneLead(part) && i < rest.size()) FUZZ_CHECK(rest[i] == '/');
  }
  while (i < rest.size() && IsSep(rest[i])) ++i;
  FUZZ_CHECK(i == rest.size());

  // Joining the parts again gives the same parts back.
  if (joined.empty()) joined.push_back('/');
  orva::SplitPath again = orva::SplitDosPath(joined, lookup);
  FUZZ_CHECK(again.root == "/");
  FUZZ_CHECK(again.parts == sp.parts);
}

void CheckFold(std::string_view name) {
  std::string folded = orva::FoldName(name);
  FUZZ_CHECK(folded.size() == name.size());
  FUZZ_CHECK(orva::FoldName(folded) == folded);
  bool second = false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (second) {
      // Names that differ in a second byte are different characters.
      FUZZ_CHECK(folded[i] == c);
      second = false;
      continue;
    }
    second = IsLead(c);
    if (c >= 'a' && c <= 'z') {
      FUZZ_CHECK(folded[i] == c - 'a' + 'A');
    } else {
      FUZZ_CHECK(folded[i] == c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckSplit(text, (data[0] & 1) != 0);
  CheckFold(text);
  return 0;
}
