// The selection dialogue of the purge utility against fixed catalogues,
// with any typed lines. The result is 0 or a database number from 1 to the
// count; the console shows only prompts, the "Number too large" line and
// the list (lines of at most 80 bytes); every prompt is answered by one
// line read; and the answer that ended the dialogue is one that means the
// result, and the one that FindDatabase (the command line's --database)
// finds for it.
//
// Input: the first byte chooses the catalogue, the rest is standard input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/catalogue.h"
#include "common/number_text.h"
#include "common/selection_dialogue.h"
#include "common/text.h"
#include "fuzz/dialogue_oracle.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/memory_env.h"
#include "purge/dialogue.h"
#include "purge/messages.h"

namespace {

using orva::Catalogue;
using orva::fuzzing::Add;

void Fill(Catalogue* cat, uint8_t choice) {
  switch (choice % 3) {
    case 0:
      break;
    case 1:
      Add(cat, "News", "NEWS     ");
      Add(cat, "\x83\x66\x81\x5b\x83\x5e", "chat     ");  // データ
      Add(cat, "Digits", "12       ");
      break;
    default:
      for (int i = 0; i < 10; ++i) {
        Add(cat, std::string(32, static_cast<char>('A' + i)),
            "DB" + std::to_string(i));
      }
      cat->entries[4].short_name.Assign(" LEAD    ");
      cat->entries[5].short_name.Assign("\x93\x61       ");  // 殿
      cat->entries[6].short_name.Assign("DB6      ");
      cat->entries[7].short_name.Assign("db6      ");  // a second of the name
      cat->entries[8].title.Assign(std::string(32, '\x88'));  // cut mid-character
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Catalogue cat;
  Fill(&cat, data[0]);
  orva::testing::MemoryEnv env;
  env.memory_console.set_input(
      std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  int16_t db = -99;
  orva::Status s =
      orva::SelectDatabase(env.console(), cat, orva::purge::kDialogue, &db);
  FUZZ_CHECK(s.ok());
  FUZZ_CHECK(db >= 0 && db <= cat.count);
  FUZZ_CHECK(env.Tree().empty());

  std::vector<std::string> answers;
  {
    orva::testing::StringConsole replay(env.memory_console.input());
    for (int i = 0; i < env.memory_console.reads(); ++i) {
      std::string a;
      FUZZ_CHECK(replay.ReadLine(16, &a).ok());
      answers.push_back(a);
    }
  }
  if (!answers.empty()) {
    const std::optional<int16_t> found =
        orva::FindDatabase(cat, orva::purge::kDialogue, answers.back());
    FUZZ_CHECK(found.value_or(0) == db);
  }

  std::string list = "\n";
  for (int16_t n = 1; n <= cat.count; ++n) {
    std::string line = orva::ListLine(cat, n);
    FUZZ_CHECK(line.size() <= 80);
    FUZZ_CHECK(line.substr(0, 6) ==
               orva::ZeroPad(static_cast<uint16_t>(n), 4) + ": ");
    list += line + "\n";
  }
  list += "\n";
  const std::string too_large =
      "Number too large: " + orva::RightAlign(cat.count, 4) + " maximum.\n";

  orva::fuzzing::CheckDialogue(
      env.memory_console.output(), answers,
      {orva::purge::msg::kDatabasePrompt, too_large, list}, cat.count, db,
      // The key is the answer as typed, upper-cased and padded to nine.
      [](const std::string& a) {
        return (orva::UpperString(a) + std::string(9, ' ')).substr(0, 9);
      },
      [&](int n) { return cat.entry(n).short_name.view(); });
  return 0;
}
