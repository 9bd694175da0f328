/*
 * Turns one typed line into a dialogue choice: ReadAnswer parses it as a whole number, else
 * compares the caller's key with the short names in order, the first match winning, and leaves
 * choice unset when nothing fits.
 */
#include "common/answer.h"

#include "common/number_text.h"
#include "common/text.h"

namespace orva {

namespace {
constexpr size_t kKeyBytes = 9;
}  // namespace

std::string ShortNameKey(std::string_view text) {
  std::string key(text);
  // Blanks go on before the cut because resize alone would pad with zero bytes; DB01 gets five.
  key.append(kKeyBytes, ' ');
  key.resize(kKeyBytes);
  return key;
}

AnswerReading ReadAnswer(const std::string& answer, const std::string& key,
                         int16_t maximum, int count,
                         const std::function<std::string_view(int)>& short_name) {
  AnswerReading reading;
  std::optional<int32_t> number = ParseWholeNumber(answer);
  // The full value is compared, however large.
  if (number && *number > maximum) reading.too_large = true;
  if (!number) {
    for (int n = 1; n <= count; ++n) {
      if (UpperString(short_name(n)) == key) {
        number = n;
        break;
      }
    }
  }
  if (answer.empty()) {
    reading.choice = 0;
  } else if (answer == "?") {
    reading.choice = -1;
  } else if (number && *number >= 0 && *number <= maximum) {
    reading.choice = static_cast<int16_t>(*number);
  }
  return reading;
}

}  // namespace orva
