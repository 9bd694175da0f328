/*
 * Turns what the operator types, or names on the command line, into a database number. Both ways
 * go through Read, which normalises the answer, forms its key and has ReadAnswer match it against
 * the catalogue. SelectDatabase loops over Ask until the answer is something other than the list
 * request, while FindDatabase judges a single text without a console. NamedDatabase first brings
 * its text into the form the console would hand on, then relies on FindDatabase.
 */
#include "common/selection_dialogue.h"

#include <memory>

#include "common/answer.h"
#include "common/command_line.h"
#include "common/console_codec.h"
#include "common/console_utf8.h"
#include "common/text.h"

namespace orva {

namespace {

// What a typed answer (at most kAnswerBytes bytes) means to the dialogue.
AnswerReading Read(const Catalogue& catalogue,
                   const SelectionDialogue& dialogue, std::string answer) {
  if (dialogue.normalise != nullptr) dialogue.normalise(&answer);
  // The key is formed from the normalised answer, so the order of these two steps matters.
  const std::string key =
      ShortNameKey(dialogue.key != nullptr ? dialogue.key(answer) : answer);
  return ReadAnswer(answer, key, catalogue.count, catalogue.count,
                    [&](int n) { return catalogue.entry(n).short_name.view(); });
}

// One question. *result is -1 when the list was asked for, 0 for an empty
// answer or the number 0, otherwise a number from 1 to catalogue.count.
Status Ask(Console* console, const Catalogue& catalogue,
           const SelectionDialogue& dialogue, int16_t* result) {
  for (;;) {
    ORVA_RETURN_IF_ERROR(console->Write(dialogue.prompt));
    std::string answer;
    ORVA_RETURN_IF_ERROR(console->ReadLine(kAnswerBytes, &answer));
    const AnswerReading reading = Read(catalogue, dialogue, std::move(answer));
    if (reading.too_large) {
      ORVA_RETURN_IF_ERROR(console->Write(dialogue.too_large(catalogue.count)));
    }
    // An answer without a choice goes round to the prompt again; apart from a choice, only a
    // failing console ends this loop.
    if (reading.choice) {
      *result = *reading.choice;
      return Status::OK();
    }
  }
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
    ORVA_RETURN_IF_ERROR(ShowDatabaseList(console, catalogue, dialogue));
  }
}

Status ShowDatabaseList(Console* console, const Catalogue& catalogue,
                        const SelectionDialogue& dialogue) {
  std::string out = "\n";
  for (int n = 1; n <= catalogue.count; ++n)
    out += ListLine(catalogue, n) + "\n";
  // With no entries and no empty_list text, the output is just the two line ends.
  if (catalogue.count == 0 && dialogue.empty_list != nullptr) {
    out += std::string(dialogue.empty_list) + "\n";
  }
  out += "\n";
  return console->Write(out);
}

std::optional<int16_t> FindDatabase(const Catalogue& catalogue,
                                    const SelectionDialogue& dialogue,
                                    std::string_view answer) {
  // Cut to the length that Ask lets ReadLine take, so a longer text is judged by the same bytes as
  // a typed one.
  const AnswerReading reading = Read(
      catalogue, dialogue, std::string(answer.substr(0, kAnswerBytes)));
  // The list request (-1) and the end (0) are choices too, but name no database.
  if (reading.choice && *reading.choice >= 1) return reading.choice;
  return std::nullopt;
}

std::optional<int16_t> NamedDatabase(Console* console,
                                     const Catalogue& catalogue,
                                     const SelectionDialogue& dialogue,
                                     std::string_view text) {
  std::string typed(text);
  std::unique_ptr<ConsoleCodec> codec;
  // The console converts with the same codec, so it opens here too.
  if (dynamic_cast<Utf8Console*>(console) != nullptr &&
      ConsoleCodec::Open(&codec).ok()) {
    typed = codec->Utf8ToSjis(text);
  }
  // The cut to kAnswerBytes comes after the conversion and so counts Shift-JIS bytes: a full-width
  // kana takes two there, but three in UTF-8.
  std::optional<int16_t> found = FindDatabase(catalogue, dialogue, typed);
  if (!found) {
    // A catalogue that could not be read (its note, just before, names the
    // file and the reason) lists nothing either.
    const std::string hint =
        catalogue.unreadable
            ? std::string("the catalogue could not be read")
            : std::string(dialogue.program) + " --" + kListOption.name + " lists the databases";
    // The note shows the text as it was given, not its converted form.
    console->Note(text.empty() ? "no database (an empty name; " + hint + ")"
                               : "no database " + OperatorTextForNote(console, text) + " (" +
                                     hint + ")");
  }
  return found;
}

std::string ListLine(const Catalogue& catalogue, int n) {
  const DatabaseEntry& entry = catalogue.entry(n);
  // Nothing is put between short name and title. The longest line is 4 + 2 + 9 + 32 = 47 bytes.
  return ZeroPad(static_cast<uint16_t>(n), 4) + ": " + entry.short_name.str() +
         entry.title.str();
}

}  // namespace orva
