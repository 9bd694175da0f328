// The selection dialogue of the field display utility: the operator picks a
// database by number (ASCII or full-width), by short name, asks for the list
// with "?", or ends with "0" or an empty answer.
#ifndef ORVA_FIELDVIEW_DIALOGUE_H_
#define ORVA_FIELDVIEW_DIALOGUE_H_

#include <cstdint>
#include <string>

#include "common/env.h"
#include "fieldview/catalogue.h"

namespace orva::fieldview {

// Bytes of a typed line that make the answer.
constexpr size_t kAnswerBytes = 16;

// Asks until the answer is usable. *result is -1 for the list, 0 for an
// empty answer or the number 0, otherwise a number from 1 to maximum.
Status AskDatabase(Console* console, const Catalogue& catalogue,
                   int16_t maximum, const std::string& prompt,
                   int16_t* result);

// Asks, showing the list as often as asked; *selected is 0 when the
// operator ends, otherwise a database number from 1 to catalogue.count.
Status SelectDatabase(Console* console, const Catalogue& catalogue,
                      int16_t* selected);

// One list line: nnnn, ": ", the short name and the title as stored.
std::string ListLine(const Catalogue& catalogue, int n);

Status ShowDatabaseList(Console* console, const Catalogue& catalogue);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_DIALOGUE_H_
