// The whole-number rule against a reference written another way: the
// reference checks the characters first and decides the 32-bit limit by
// comparing digit strings, never by arithmetic that could overflow.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/number_text.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsDec(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned HexValue(char c) {
  if (IsDec(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'a') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

std::optional<int32_t> Reference(std::string_view t) {
  size_t start = t.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  t.remove_prefix(start);
  bool negative = false;
  if (t.front() == '+' || t.front() == '-') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  bool hex = !t.empty() && t.front() == '$';
  if (hex) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (!(hex ? IsHex(c) : IsDec(c))) return std::nullopt;
  }
  size_t first = t.find_first_not_of('0');
  std::string_view digits =
      first == std::string_view::npos ? std::string_view() : t.substr(first);
  uint32_t value = 0;
  if (hex) {
    if (digits.size() > 8) return std::nullopt;
    for (char c : digits) value = value * 16u + HexValue(c);
  } else {
    if (digits.size() > 10) return std::nullopt;
    if (digits.size() == 10 && digits > std::string_view("2147483647")) {
      return std::nullopt;
    }
    for (char c : digits) value = value * 10u + static_cast<unsigned>(c - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<int32_t> got = orva::ParseWholeNumber(text);
  FUZZ_CHECK(got == Reference(text));

  // Leading blanks are skipped; a trailing blank makes any text no number.
  std::string after_blank(" ");
  after_blank.append(text);
  FUZZ_CHECK(orva::ParseWholeNumber(after_blank) == got);
  FUZZ_CHECK(!orva::ParseWholeNumber(std::string(text) + " ").has_value());

  // Every value but the lowest is written back in decimal to the same value.
  if (got.has_value() && *got != INT32_MIN) {
    FUZZ_CHECK(orva::ParseWholeNumber(std::to_string(*got)) == got);
  }
  return 0;
}
