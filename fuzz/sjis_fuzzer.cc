// UpperSjis and NormaliseAnswer on any bytes.
//
// UpperSjis keeps the length, changes only ASCII letters at character
// boundaries and is idempotent. NormaliseAnswer never makes a text longer
// (an answer cut at 16 bytes must stay within 16), works character by
// character, and a second pass only upper-cases what the first one wrote.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sjis.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsLead(char c) { return orva::IsLeadByte(static_cast<uint8_t>(c)); }

bool HasLeadByte(std::string_view s) {
  for (char c : s) {
    if (IsLead(c)) return true;
  }
  return false;
}

std::string Normalised(std::string_view s) {
  std::string out(s);
  orva::NormaliseAnswer(&out);
  return out;
}

void CheckUpper(std::string_view s) {
  std::string up = orva::UpperSjis(s);
  FUZZ_CHECK(up.size() == s.size());
  FUZZ_CHECK(orva::UpperSjis(up) == up);
  bool second = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (second) {
      FUZZ_CHECK(up[i] == c);  // 殿 (93 61) keeps its second byte
      second = false;
    } else {
      second = IsLead(c);
      FUZZ_CHECK(up[i] == (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
  }
  if (!HasLeadByte(s)) FUZZ_CHECK(up == orva::UpperString(s));
}

void CheckNormalise(std::string_view s, size_t cut) {
  std::string n = Normalised(s);
  FUZZ_CHECK(n.size() <= s.size());
  // Single-byte text is only upper-cased.
  if (!HasLeadByte(s)) FUZZ_CHECK(n == orva::UpperString(s));

  // Character by character: cut at a character boundary, the two halves
  // normalise to the two halves of the result.
  size_t i = 0;
  while (i < s.size() && i < cut) i += IsLead(s[i]) ? 2 : 1;
  if (i <= s.size()) {
    FUZZ_CHECK(Normalised(s.substr(0, i)) + Normalised(s.substr(i)) == n);
  }

  // What the first pass wrote is single-byte ASCII or half-width text, or a
  // double-byte character it keeps: a second pass changes only letters.
  FUZZ_CHECK(Normalised(n) == orva::UpperSjis(n));

  // The 16-byte answer: cut anywhere, even inside a character, and never
  // longer than the cut.
  if (s.size() > 16) FUZZ_CHECK(Normalised(s.substr(0, 16)).size() <= 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t cut = data[0];
  std::string_view s(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (s.size() > 255) s = s.substr(0, 255);  // a string of up to 255
  CheckUpper(s);
  CheckNormalise(s, cut);
  return 0;
}
