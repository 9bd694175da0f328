// The selection dialogue of the field display utility: the shared dialogue
// (common/selection_dialogue.h) with fieldview's texts. An answer is read
// in its single-byte form, so a number or a short name may also be typed
// in full-width characters or kana.
#ifndef ORVA_FIELDVIEW_DIALOGUE_H_
#define ORVA_FIELDVIEW_DIALOGUE_H_

#include <cstdint>

#include "common/catalogue.h"
#include "common/env.h"

namespace orva::fieldview {

// Asks, showing the list as often as asked; *selected is 0 when the
// operator ends, otherwise a database number from 1 to catalogue.count.
Status SelectDatabase(Console* console, const Catalogue& catalogue,
                      int16_t* selected);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_DIALOGUE_H_
