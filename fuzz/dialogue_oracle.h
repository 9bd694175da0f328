// What the fuzz harnesses expect of a console transcript, and of the result
// of either program's selection dialogue. Written apart from the programs'
// own answer reading, so that it checks rather than repeats it.
#ifndef ORVA_FUZZ_DIALOGUE_ORACLE_H_
#define ORVA_FUZZ_DIALOGUE_ORACLE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/catalogue.h"
#include "common/number_text.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"

namespace orva::fuzzing {

// Appends an entry to a catalogue under test.
inline void Add(Catalogue* cat, const std::string& title,
                const std::string& short_name) {
  DatabaseEntry& e = cat->entries[static_cast<size_t>(cat->count)];
  e.title.Assign(title);
  e.short_name.Assign(short_name);
  ++cat->count;
}

// Takes `token` off the front of *out; false when *out does not begin so.
inline bool Consume(std::string_view* out, std::string_view token) {
  if (out->substr(0, token.size()) != token) return false;
  out->remove_prefix(token.size());
  return true;
}

struct DialogueText {
  std::string_view prompt;
  std::string limit_line;  // written for a number above the count
  std::string list;        // written for "?" (empty lines included)
};

// `answers` are the answers as the dialogue saw them (cut, and normalised
// where the program normalises). Every answer brings the prompt, the limit
// line for a number above the count, and the list for a "?" that is not the
// last; nothing else is written. The last answer means `result`: a number
// as typed, or the first entry whose upper-cased short name equals
// `key_of(answer)`.
inline void CheckDialogue(
    std::string_view out, const std::vector<std::string>& answers,
    const DialogueText& text, int count, int result,
    const std::function<std::string(const std::string&)>& key_of,
    const std::function<std::string_view(int)>& short_name) {
  FUZZ_CHECK(!answers.empty());
  for (size_t i = 0; i < answers.size(); ++i) {
    const std::string& a = answers[i];
    FUZZ_CHECK(Consume(&out, text.prompt));
    std::optional<int32_t> number = ParseWholeNumber(a);
    if (number && *number > count) FUZZ_CHECK(Consume(&out, text.limit_line));
    if (i + 1 < answers.size()) {
      FUZZ_CHECK(!a.empty());
      if (a == "?") FUZZ_CHECK(Consume(&out, text.list));
    }
  }
  FUZZ_CHECK(out.empty());

  const std::string& a = answers.back();
  std::optional<int32_t> number = ParseWholeNumber(a);
  if (result == 0) {
    FUZZ_CHECK(a.empty() || (number && *number == 0));
  } else if (number) {
    FUZZ_CHECK(*number == result);
  } else {
    const std::string key = key_of(a);
    int first = 0;
    for (int n = count; n >= 1; --n) {
      if (UpperString(short_name(n)) == key) first = n;
    }
    FUZZ_CHECK(first == result);
  }
}

}  // namespace orva::fuzzing

#endif  // ORVA_FUZZ_DIALOGUE_ORACLE_H_
