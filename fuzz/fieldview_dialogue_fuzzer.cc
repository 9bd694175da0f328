// The selection dialogue of the field display utility against fixed
// catalogues, with any typed lines. The result is 0 or a database number
// from 1 to the count; the console shows only prompts, the limit line and
// the list; every prompt is answered by one line read; and the answer that
// ended the dialogue is one that means the result, and the one that
// FindDatabase (the command line's --database) finds for it.
//
// Input: the first byte chooses the catalogue, the rest is standard input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/answer.h"
#include "common/catalogue.h"
#include "common/number_text.h"
#include "common/selection_dialogue.h"
#include "common/sjis.h"
#include "common/text.h"
#include "fieldview/dialogue.h"
#include "fieldview/messages.h"
#include "fuzz/dialogue_oracle.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/memory_env.h"

namespace {

using orva::Catalogue;
using orva::fuzzing::Add;

Catalogue MakeCatalogue(uint8_t choice) {
  Catalogue cat;
  switch (choice % 3) {
    case 0:
      break;
    case 1:
      Add(&cat, "News", "NEWS     ");
      Add(&cat, "\x83\x66\x81\x5b\x83\x5e", "chat     ");  // データ
      Add(&cat, "Digits", "12       ");
      break;
    default:
      for (int i = 0; i < 10; ++i) {
        Add(&cat, "Board " + std::to_string(i), "DB" + std::to_string(i));
      }
      cat.entries[4].short_name.Assign("?        ");
      cat.entries[5].short_name.Assign("\x93\x61       ");  // 殿
      cat.entries[6].short_name.Assign("DB6      ");
      cat.entries[7].short_name.Assign("DB6      ");  // a second of the name
      break;
  }
  return cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Catalogue cat = MakeCatalogue(data[0]);
  orva::testing::StringConsole console(
      std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  int16_t selected = -99;
  orva::Status s = orva::SelectDatabase(&console, cat,
                                        orva::fieldview::kDialogue, &selected);
  FUZZ_CHECK(s.ok());
  FUZZ_CHECK(selected >= 0 && selected <= cat.count);

  // The typed lines as the dialogue saw them.
  std::vector<std::string> answers;
  std::string last_typed;
  {
    orva::testing::StringConsole replay(console.input());
    for (int i = 0; i < console.reads(); ++i) {
      std::string a;
      FUZZ_CHECK(replay.ReadLine(orva::kAnswerBytes, &a).ok());
      last_typed = a;
      orva::NormaliseAnswer(&a);
      answers.push_back(a);
    }
  }
  const std::optional<int16_t> found =
      orva::FindDatabase(cat, orva::fieldview::kDialogue, last_typed);
  FUZZ_CHECK(found.value_or(0) == selected);

  std::string list = "\n";
  for (int n = 1; n <= cat.count; ++n) {
    list += orva::ListLine(cat, n) + "\n";
    FUZZ_CHECK(orva::ListLine(cat, n).substr(0, 6) ==
               orva::ZeroPad(static_cast<uint16_t>(n), 4) + ": ");
  }
  if (cat.count == 0) {
    list += std::string(orva::fieldview::msg::kNoDatabases) + "\n";
  }
  list += "\n";
  const std::string limit = std::string(orva::fieldview::msg::kLimitBefore) +
                            std::to_string(cat.count) +
                            orva::fieldview::msg::kLimitAfter + "\n";

  // The answers are normalised before the key is formed from them.
  orva::fuzzing::CheckDialogue(
      console.output(), answers, {orva::fieldview::msg::kPrompt, limit, list},
      cat.count, selected,
      [](const std::string& a) { return (a + std::string(9, ' ')).substr(0, 9); },
      [&](int n) { return cat.entry(n).short_name.view(); });
  return 0;
}
