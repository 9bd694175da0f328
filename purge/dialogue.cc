/*
 * Supplies the purge's prompt, upper-case key and limit message to the shared selection dialogue.
 */
#include "purge/dialogue.h"

#include <string>

#include "common/text.h"
#include "purge/messages.h"

namespace orva::purge {

namespace {

std::string TooLarge(int16_t maximum) {
  return msg::kTooLargeBefore + RightAlign(maximum, 4) + msg::kTooLargeAfter +
         "\n";
}

}  // namespace

// The extern declaration in the header gives this constexpr object external linkage; without that
// include it would be local to this source.
constexpr SelectionDialogue kDialogue = {
    .program = "purge",
    .prompt = msg::kDatabasePrompt,
    .normalise = nullptr,
    .key = UpperString,
    .too_large = TooLarge,
    .empty_list = nullptr,
};

}  // namespace orva::purge
