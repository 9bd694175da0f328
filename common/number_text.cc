/*
 * Reads a number text in one pass from left to right, gathering the digits unsigned in 64 bits and
 * applying the sign last.
 */
#include "common/number_text.h"

namespace orva {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseWholeNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size()) return std::nullopt;

  uint64_t magnitude = 0;
  if (text[i] == '$') {
    ++i;
    if (i >= text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return std::nullopt;
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
      // Testing after every digit keeps the 64-bit sum from wrapping, however long the text is.
      if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    }
    uint32_t word = static_cast<uint32_t>(magnitude);
    // Negation wraps modulo 2^32: "-$1" gives 0xFFFFFFFF, returned as -1.
    if (negative) word = 0u - word;
    return static_cast<int32_t>(word);
  }

  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    // The limit holds before the sign is applied, so "-2147483648" is refused while "-$80000000"
    // yields that value.
    if (magnitude > 2147483647ull) return std::nullopt;
  }
  int32_t value = static_cast<int32_t>(magnitude);
  return negative ? -value : value;
}

}  // namespace orva
