// The database selection dialogue of both programs: the operator picks a
// database by number or by short name, asks for the list with "?", or ends
// with "0" or an empty answer (common/answer.h reads each answer). The
// programs differ only in their texts and in how a typed answer is read,
// which they hand in.
#ifndef ORVA_COMMON_SELECTION_DIALOGUE_H_
#define ORVA_COMMON_SELECTION_DIALOGUE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/catalogue.h"
#include "common/env.h"

namespace orva {

struct SelectionDialogue {
  // The program's name as the operator calls it ("purge"): a note on a
  // name that no database has points to its --list.
  const char* program;
  // Written before every answer.
  const char* prompt;
  // Turns the typed answer into the form it is read in; nullptr keeps it
  // as typed.
  void (*normalise)(std::string* answer);
  // What the short names are compared with, before the key's padding;
  // nullptr compares the answer itself.
  std::string (*key)(std::string_view answer);
  // The line written for a number above the maximum, line end included.
  std::string (*too_large)(int16_t maximum);
  // The list's line when the catalogue is empty; nullptr for none.
  const char* empty_list;
};

// Asks, showing the list as often as asked; *selected is 0 when the
// operator ends, otherwise a database number from 1 to catalogue.count.
// Each program hands in its own texts (purge/dialogue.h,
// fieldview/dialogue.h).
Status SelectDatabase(Console* console, const Catalogue& catalogue,
                      const SelectionDialogue& dialogue, int16_t* selected);

// The list that the answer "?" shows: an empty line, one ListLine per
// database (or the empty-list line), an empty line.
Status ShowDatabaseList(Console* console, const Catalogue& catalogue,
                        const SelectionDialogue& dialogue);

// The database that `answer` chooses when it is the typed answer (its
// first kAnswerBytes bytes, read as the dialogue reads them); nothing when
// the dialogue would not end with a database: the list request, the end
// ("0", an empty answer), a number above the count, a name that no entry
// has. Writes nothing.
std::optional<int16_t> FindDatabase(const Catalogue& catalogue,
                                    const SelectionDialogue& dialogue,
                                    std::string_view answer);

// The database that a text given on the command line names, read as
// FindDatabase reads it once the console has taken it as a typed line (a
// console that shows UTF-8, console_utf8.h, takes UTF-8 and hands on its
// Shift-JIS form; any other the bytes as they are). When it names none,
// says so in a note ("no database X (purge --list lists the databases)")
// and returns nothing.
std::optional<int16_t> NamedDatabase(Console* console,
                                     const Catalogue& catalogue,
                                     const SelectionDialogue& dialogue,
                                     std::string_view text);

// One list line: nnnn, ": ", the short name and the title as stored; at
// most 47 bytes.
std::string ListLine(const Catalogue& catalogue, int n);

}  // namespace orva

#endif  // ORVA_COMMON_SELECTION_DIALOGUE_H_
