// purge's texts for the database selection dialogue that both programs
// share (common/selection_dialogue.h). A short name may be typed in any
// letter case.
#ifndef ORVA_PURGE_DIALOGUE_H_
#define ORVA_PURGE_DIALOGUE_H_

#include "common/selection_dialogue.h"

namespace orva::purge {

extern const SelectionDialogue kDialogue;

}  // namespace orva::purge

#endif  // ORVA_PURGE_DIALOGUE_H_
