/*
 * Checks which texts ParseWholeNumber takes as a 32-bit whole number and which it refuses. Each
 * row of the table becomes one test, named by the row's first string, and compares the parsed
 * result with the expected optional.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/named_cases.h"

namespace orva {
namespace {

struct NumberCase : testing::NamedCase {
  const char* text;
  // nullopt means the text must be refused, which keeps a refusal apart from a parsed 0.
  std::optional<int32_t> value;
};

// Decimal stops at 2147483647, while hex after a dollar sign may fill all 32 bits, so $FFFFFFFF
// reads as -1. A sign comes before the dollar: -$10 is 16 negated.
const NumberCase kNumberCases[] = {
    {"Decimal", "12", 12},
    {"LeadingBlanks", "  12", 12},
    {"Negative", "-5", -5},
    {"PlusSign", "+7", 7},
    {"Hex", "$1F", 31},
    {"HexSmallLetters", "$1f", 31},
    {"NegativeHex", "-$10", -16},
    {"AboveSixteenBits", "70000", 70000},
    {"Zero", "0", 0},
    {"Largest", "2147483647", 2147483647},
    {"HexAllOnes", "$FFFFFFFF", -1},
    {"HexLargest", "$7FFFFFFF", 2147483647},
    {"LetterAfterDigits", "12a", std::nullopt},
    {"Empty", "", std::nullopt},
    {"BlanksOnly", "   ", std::nullopt},
    {"TrailingBlank", "2 ", std::nullopt},
    {"PlusAlone", "+", std::nullopt},
    {"MinusAlone", "-", std::nullopt},
    {"DollarAlone", "$", std::nullopt},
    {"PlusDollar", "+$", std::nullopt},
    {"AboveThirtyTwoBits", "4294967296", std::nullopt},
    {"AboveLargest", "2147483648", std::nullopt},
    {"HexAboveThirtyTwoBits", "$100000000", std::nullopt},
    {"LeadingTab", "\t12", std::nullopt},
    {"BlankInside", "1 2", std::nullopt},
    {"TwoSigns", "--1", std::nullopt},
    {"BlankAfterSign", " - 1", std::nullopt},
    {"HexLetterBeyondF", "$G", std::nullopt},
    {"CStyleHex", "0x10", std::nullopt},
    {"LeadingZeros", "00000000000000000012", 12},
};

class WholeNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumberTest, FollowsTheRule) {
  EXPECT_EQ(ParseWholeNumber(GetParam().text), GetParam().value)
      << "text: \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(Texts, WholeNumberTest, ::testing::ValuesIn(kNumberCases),
                         testing::CaseName());

}  // namespace
}  // namespace orva
