#include "purge/dialogue.h"

#include <string>

#include "common/selection_dialogue.h"
#include "common/text.h"
#include "purge/messages.h"

namespace orva::purge {

namespace {

std::string TooLarge(int16_t maximum) {
  return msg::kTooLargeBefore + RightAlign(maximum, 4) + msg::kTooLargeAfter +
         "\n";
}

constexpr SelectionDialogue kDialogue = {
    .prompt = msg::kDatabasePrompt,
    .normalise = nullptr,
    .key = UpperString,
    .too_large = TooLarge,
    .empty_list = nullptr,
};

}  // namespace

Status SelectDatabase(Env* env, const Catalogue& cat, int16_t* db) {
  return orva::SelectDatabase(env->console(), cat, kDialogue, db);
}

}  // namespace orva::purge
