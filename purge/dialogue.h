// The purge utility's database selection dialogue on the console.
#ifndef ORVA_PURGE_DIALOGUE_H_
#define ORVA_PURGE_DIALOGUE_H_

#include <cstdint>
#include <string>

#include "common/env.h"
#include "purge/catalogue.h"

namespace orva::purge {

// Asks until the operator chooses a database or ends the dialogue. *db is 0
// when the dialogue was ended, otherwise a number from 1 to cat.count.
Status SelectDatabase(Env* env, const Catalogue& cat, int16_t* db);

// One question. *result is -1 when the list was asked for, 0 for an empty
// answer or the number 0, otherwise a number from 1 to maximum.
Status AskDatabase(Env* env, const Catalogue& cat, int16_t maximum,
                   const std::string& prompt, int16_t* result);

// An empty line, one ListLine per database, an empty line.
Status ShowDatabaseList(Env* env, const Catalogue& cat);

// "nnnn: " + short name as stored + title, cut to 80 bytes.
std::string ListLine(const Catalogue& cat, int16_t n);

}  // namespace orva::purge

#endif  // ORVA_PURGE_DIALOGUE_H_
