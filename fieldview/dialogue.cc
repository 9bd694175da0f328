#include "fieldview/dialogue.h"

#include <string>

#include "common/selection_dialogue.h"
#include "common/sjis.h"
#include "fieldview/messages.h"

namespace orva::fieldview {

namespace {

std::string TooLarge(int16_t maximum) {
  return kLimitBefore + std::to_string(maximum) + kLimitAfter + "\n";
}

constexpr SelectionDialogue kDialogue = {
    .prompt = kPrompt,
    .normalise = NormaliseAnswer,
    .key = nullptr,
    .too_large = TooLarge,
    .empty_list = kNoDatabases,
};

}  // namespace

Status SelectDatabase(Console* console, const Catalogue& catalogue,
                      int16_t* selected) {
  return orva::SelectDatabase(console, catalogue, kDialogue, selected);
}

}  // namespace orva::fieldview
