#include "fieldview/dialogue.h"


#include "common/answer.h"
#include "common/sjis.h"
#include "common/text.h"
#include "fieldview/messages.h"

namespace orva::fieldview {

Status AskDatabase(Console* console, const Catalogue& catalogue,
                   int16_t maximum, const std::string& prompt,
                   int16_t* result) {
  const std::string maximum_text = std::to_string(maximum);
  for (;;) {
    ORVA_RETURN_IF_ERROR(console->Write(prompt));
    std::string answer;
    ORVA_RETURN_IF_ERROR(console->ReadLine(kAnswerBytes, &answer));
    NormaliseAnswer(&answer);
    const AnswerReading reading = ReadAnswer(
        answer, ShortNameKey(answer), maximum, catalogue.count,
        [&](int n) { return catalogue.entry(n).short_name.view(); });
    if (reading.too_large) {
      ORVA_RETURN_IF_ERROR(console->Write(std::string(kLimitBefore) +
                                          maximum_text + kLimitAfter + "\n"));
    }
    if (reading.choice) {
      *result = *reading.choice;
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
