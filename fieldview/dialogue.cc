#include "fieldview/dialogue.h"

#include <optional>

#include "common/number_text.h"
#include "common/sjis.h"
#include "common/text.h"
#include "fieldview/messages.h"

namespace orva::fieldview {

namespace {
constexpr size_t kKeyBytes = 9;
}  // namespace

Status AskDatabase(Console* console, const Catalogue& catalogue,
                   int16_t maximum, const std::string& prompt,
                   int16_t* result) {
  const std::string maximum_text = std::to_string(maximum);
  for (;;) {
    ORVA_RETURN_IF_ERROR(console->Write(prompt));
    std::string answer;
    ORVA_RETURN_IF_ERROR(console->ReadLine(kAnswerBytes, &answer));
    NormaliseAnswer(&answer);
    std::string key = (answer + std::string(kKeyBytes, ' ')).substr(0, kKeyBytes);

    std::optional<int32_t> number = ParseWholeNumber(answer);
    if (number && *number > maximum) {
      ORVA_RETURN_IF_ERROR(console->Write(std::string(kLimitBefore) +
                                          maximum_text + kLimitAfter + "\n"));
    }
    if (!number) {
      for (int n = 1; n <= catalogue.count; ++n) {
        if (UpperString(catalogue.entry(n).short_name.view()) == key) {
          number = n;
          break;
        }
      }
    }
    if (answer.empty()) {
      *result = 0;
      return Status::OK();
    }
    if (answer == "?") {
      *result = -1;
      return Status::OK();
    }
    if (number && *number >= 0 && *number <= maximum) {
      *result = static_cast<int16_t>(*number);
      return Status::OK();
    }
  }
}

Status SelectDatabase(Console* console, const Catalogue& catalogue,
                      int16_t* selected) {
  for (;;) {
    int16_t answer = 0;
    ORVA_RETURN_IF_ERROR(
        AskDatabase(console, catalogue, catalogue.count, kPrompt, &answer));
    if (answer != -1) {
      *selected = answer;
      return Status::OK();
    }
    ORVA_RETURN_IF_ERROR(ShowDatabaseList(console, catalogue));
  }
}

std::string ListLine(const Catalogue& catalogue, int n) {
  const DatabaseEntry& entry = catalogue.entry(n);
  return ZeroPad(static_cast<uint16_t>(n), 4) + ": " +
         entry.short_name.str() + entry.title.str();
}

Status ShowDatabaseList(Console* console, const Catalogue& catalogue) {
  std::string out = "\n";
  for (int n = 1; n <= catalogue.count; ++n) {
    out += ListLine(catalogue, n) + "\n";
  }
  if (catalogue.count == 0) out += std::string(kNoDatabases) + "\n";
  out += "\n";
  return console->Write(out);
}

}  // namespace orva::fieldview
