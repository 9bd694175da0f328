// The purge utility's database selection dialogue on the console: the
// shared dialogue (common/selection_dialogue.h) with purge's texts. A short
// name may be typed in any letter case.
#ifndef ORVA_PURGE_DIALOGUE_H_
#define ORVA_PURGE_DIALOGUE_H_

#include <cstdint>

#include "common/catalogue.h"
#include "common/env.h"

namespace orva::purge {

// Asks until the operator chooses a database or ends the dialogue. *db is 0
// when the dialogue was ended, otherwise a number from 1 to cat.count.
Status SelectDatabase(Env* env, const Catalogue& cat, int16_t* db);

}  // namespace orva::purge

#endif  // ORVA_PURGE_DIALOGUE_H_
