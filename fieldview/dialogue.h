// fieldview's texts for the database selection dialogue that both programs
// share (common/selection_dialogue.h). An answer is read in its single-byte
// form, so a number or a short name may also be typed in full-width
// characters or kana.
#ifndef ORVA_FIELDVIEW_DIALOGUE_H_
#define ORVA_FIELDVIEW_DIALOGUE_H_

#include "common/selection_dialogue.h"

namespace orva::fieldview {

extern const SelectionDialogue kDialogue;

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_DIALOGUE_H_
