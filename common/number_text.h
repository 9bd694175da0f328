// The whole-number text rule, by which typed answers and number texts in
// records are read: leading blanks (0x20) are skipped, then an optional "+"
// or "-", then decimal digits or "$" followed by hexadecimal digits of either
// case; nothing may follow. Decimal digits may not exceed 2147483647;
// hexadecimal digits may not exceed $FFFFFFFF and are read as a 32-bit
// two's-complement word ($FFFFFFFF is -1), as the DOS programs read them.
#ifndef ORVA_COMMON_NUMBER_TEXT_H_
#define ORVA_COMMON_NUMBER_TEXT_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace orva {

// The value, or nothing when the text is not a number.
std::optional<int32_t> ParseWholeNumber(std::string_view text);

}  // namespace orva

#endif  // ORVA_COMMON_NUMBER_TEXT_H_
