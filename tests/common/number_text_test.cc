#include "common/number_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace orva {
namespace {

struct Case {
  const char* text;
  std::optional<int32_t> value;
};

TEST(WholeNumberTest, FollowsTheRule) {
  const Case cases[] = {
      {"12", 12},
      {"  12", 12},
      {"-5", -5},
      {"+7", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"70000", 70000},
      {"0", 0},
      {"2147483647", 2147483647},
      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", 2147483647},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"2 ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"+$", std::nullopt},
      {"4294967296", std::nullopt},
      {"2147483648", std::nullopt},
      {"$100000000", std::nullopt},
      {"\t12", std::nullopt},
      {"1 2", std::nullopt},
      {"--1", std::nullopt},
      {" - 1", std::nullopt},
      {"$G", std::nullopt},
      {"0x10", std::nullopt},
      {"00000000000000000012", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWholeNumber(c.text), c.value) << "text: \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace orva
