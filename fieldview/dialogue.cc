/*
 * Supplies fieldview's wording and answer normalising to the shared selection dialogue as one
 * constant table.
 */
#include "fieldview/dialogue.h"

#include <string>

#include "common/sjis.h"
#include "fieldview/messages.h"

namespace orva::fieldview {

namespace {

std::string TooLarge(int16_t maximum) {
  return msg::kLimitBefore + std::to_string(maximum) + msg::kLimitAfter + "\n";
}

}  // namespace

// The header's extern declaration gives this constexpr object external linkage, which other files
// need.
constexpr SelectionDialogue kDialogue = {
    .program = "fieldview",
    .prompt = msg::kPrompt,
    .normalise = NormaliseAnswer,
    .key = nullptr,
    .too_large = TooLarge,
    .empty_list = msg::kNoDatabases,
};

}  // namespace orva::fieldview
