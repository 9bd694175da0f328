#include "common/dos_path.h"

#include "common/sjis.h"
#include "common/text.h"

namespace orva {

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

SplitPath SplitDosPath(std::string_view text, const DriveLookup& drive) {
  // DOS takes a name up to its first NUL byte.
  text = text.substr(0, text.find('\0'));
  SplitPath out;
  size_t i = 0;
  if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') {
    char letter = static_cast<char>(text[0] & ~0x20);
    std::string dir;
    if (!drive || !drive(letter, &dir) || dir.empty()) dir = '/';
    out.root = dir;
    i = 2;
  } else if (!text.empty() && (text[0] == '\\' || text[0] == '/')) {
    out.root = '/';
  }

  std::string current;
  while (i < text.size()) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    // The second byte of a double-byte character is never a separator (the
    // second byte of 表 is 0x5C). "/" and NUL cannot be second bytes, so
    // they keep their meaning after a stray lead byte and never end up
    // inside a host name.
    if (IsLeadByte(c) && i + 1 < text.size() &&
        IsTrailByte(static_cast<uint8_t>(text[i + 1]))) {
      current.push_back(text[i]);
      current.push_back(text[i + 1]);
      i += 2;
      continue;
    }
    if (c == '\\' || c == '/') {
      if (!current.empty()) out.parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(text[i]);
    }
    ++i;
  }
  if (!current.empty()) out.parts.push_back(std::move(current));
  return out;
}

std::string FoldName(std::string_view name) {
  // The second byte of a double-byte character may lie in "a" to "z" (殿 is
  // 0x93 0x61); folding it would make another character.
  return UpperSjis(name);
}

bool SameFoldedName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  bool second = false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (second) {
      if (a[i] != b[i]) return false;
      second = false;
      continue;
    }
    // Bytes that agree after upper-casing are equal but for an ASCII
    // letter's case, so both begin a double-byte character or neither.
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    second = IsLeadByte(static_cast<uint8_t>(a[i]));
  }
  return true;
}

bool SplitAtLastSeparator(std::string_view text, std::string_view* dir,
                          std::string_view* name) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == 0) return false;
    if (IsLeadByte(c) && i + 1 < text.size() &&
        IsTrailByte(static_cast<uint8_t>(text[i + 1]))) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') last = i;
  }
  if (last == std::string_view::npos || last + 1 == text.size()) return false;
  *dir = text.substr(0, last + 1);
  *name = text.substr(last + 1);
  return true;
}

size_t DirectoryPrefixLength(std::string_view text) {
  size_t length = text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':' ? 2 : 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (IsLeadByte(c) && i + 1 < text.size() &&
        IsTrailByte(static_cast<uint8_t>(text[i + 1]))) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') length = i + 1;
  }
  return length;
}

bool PrefersSpelling(std::string_view asked, std::string_view a,
                     std::string_view b) {
  if (a == asked || b == asked) return a == asked && b != asked;
  return a < b;
}

}  // namespace orva
