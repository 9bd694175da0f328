#include "common/dos_path.h"

#include "common/sjis.h"

namespace orva {

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A byte that can follow a lead byte as the second byte of a double-byte
// character. "/" and NUL cannot, so they keep their meaning after a stray
// lead byte and never end up inside a host name.
bool IsSecondByte(uint8_t c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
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
    if (IsLeadByte(c) && i + 1 < text.size() &&
        IsSecondByte(static_cast<uint8_t>(text[i + 1]))) {
      // The second byte of a double-byte character is never a separator
      // (the second byte of 表 is 0x5C).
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
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (IsLeadByte(static_cast<uint8_t>(c))) {
      // The second byte of a double-byte character may lie in "a" to "z"
      // (殿 is 0x93 0x61); folding it would make another character.
      ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool PrefersSpelling(std::string_view asked, std::string_view a,
                     std::string_view b) {
  if (a == asked || b == asked) return a == asked && b != asked;
  return a < b;
}

}  // namespace orva
