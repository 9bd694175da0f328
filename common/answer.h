// What the selection dialogues of both programs make of one typed answer:
// a number from 0 to the maximum, a database's short name, "?" for the
// list, or an empty line to end. Anything else is refused silently.
#ifndef ORVA_COMMON_ANSWER_H_
#define ORVA_COMMON_ANSWER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// Bytes of a typed line that make the answer.
constexpr size_t kAnswerBytes = 16;

// The key a short name is compared with: the text followed by blanks, cut
// to nine characters.
std::string ShortNameKey(std::string_view text);

struct AnswerReading {
  // The answer is a number above the maximum; the dialogue says so.
  bool too_large = false;
  // Set when the dialogue ends with this answer: 0 for an empty answer or
  // the number 0, -1 for "?", otherwise 1 to the maximum.
  std::optional<int16_t> choice;
};

// `answer` is tried as a whole number first; only an answer that is not a
// number is looked up, as `key`, among the short names of entries 1 to
// `count` (`short_name(n)`, upper-cased before the comparison).
AnswerReading ReadAnswer(const std::string& answer, const std::string& key,
                         int16_t maximum, int count,
                         const std::function<std::string_view(int)>& short_name);

}  // namespace orva

#endif  // ORVA_COMMON_ANSWER_H_
