#include "common/selection_dialogue.h"

#include "common/answer.h"
#include "common/text.h"

namespace orva {

namespace {

// One question. *result is -1 when the list was asked for, 0 for an empty
// answer or the number 0, otherwise a number from 1 to catalogue.count.
Status Ask(Console* console, const Catalogue& catalogue,
           const SelectionDialogue& dialogue, int16_t* result) {
  const int16_t maximum = catalogue.count;
  for (;;) {
    ORVA_RETURN_IF_ERROR(console->Write(dialogue.prompt));
    std::string answer;
    ORVA_RETURN_IF_ERROR(console->ReadLine(kAnswerBytes, &answer));
    if (dialogue.normalise != nullptr) dialogue.normalise(&answer);
    const std::string key =
        ShortNameKey(dialogue.key != nullptr ? dialogue.key(answer) : answer);
    const AnswerReading reading =
        ReadAnswer(answer, key, maximum, catalogue.count,
                   [&](int n) { return catalogue.entry(n).short_name.view(); });
    if (reading.too_large) {
      ORVA_RETURN_IF_ERROR(console->Write(dialogue.too_large(maximum)));
    }
    if (reading.choice) {
      *result = *reading.choice;
      return Status::OK();
    }
  }
}

// An empty line, one ListLine per database (or the empty-list line), an
// empty line.
Status ShowList(Console* console, const Catalogue& catalogue,
                const SelectionDialogue& dialogue) {
  std::string out = "\n";
  for (int n = 1; n <= catalogue.count; ++n)
    out += ListLine(catalogue, n) + "\n";
  if (catalogue.count == 0 && dialogue.empty_list != nullptr) {
    out += std::string(dialogue.empty_list) + "\n";
  }
  out += "\n";
  return console->Write(out);
}

}  // namespace

Status SelectDatabase(Console* console, const Catalogue& catalogue,
                      const SelectionDialogue& dialogue, int16_t* selected) {
  for (;;) {
    int16_t answer = 0;
    ORVA_RETURN_IF_ERROR(Ask(console, catalogue, dialogue, &answer));
    if (answer != -1) {
      *selected = answer;
      return Status::OK();
    }
    ORVA_RETURN_IF_ERROR(ShowList(console, catalogue, dialogue));
  }
}

std::string ListLine(const Catalogue& catalogue, int n) {
  const DatabaseEntry& entry = catalogue.entry(n);
  return ZeroPad(static_cast<uint16_t>(n), 4) + ": " + entry.short_name.str() +
         entry.title.str();
}

}  // namespace orva
