// The database selection dialogue of both programs: the operator picks a
// database by number or by short name, asks for the list with "?", or ends
// with "0" or an empty answer (common/answer.h reads each answer). The
// programs differ only in their texts and in how a typed answer is read,
// which they hand in.
#ifndef ORVA_COMMON_SELECTION_DIALOGUE_H_
#define ORVA_COMMON_SELECTION_DIALOGUE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/catalogue.h"
#include "common/env.h"

namespace orva {

struct SelectionDialogue {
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
Status SelectDatabase(Console* console, const Catalogue& catalogue,
                      const SelectionDialogue& dialogue, int16_t* selected);

// One list line: nnnn, ": ", the short name and the title as stored; at
// most 47 bytes.
std::string ListLine(const Catalogue& catalogue, int n);

}  // namespace orva

#endif  // ORVA_COMMON_SELECTION_DIALOGUE_H_
