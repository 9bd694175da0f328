/*
 * Runs LoadCatalogue on catalogue files written into a temporary directory and read through the
 * POSIX Env. Two tables of cases cover the number of records loaded for a file size and the number
 * read from a record's text; the last test supplies the record memory itself. The files come from
 * EncodeCatalogue, so the tests depend on it writing the layout that the loader reads.
 */
#include "common/catalogue.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/env_posix.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"

namespace orva {
namespace {

using testing::EncodeCatalogue;
using testing::MakeEntry;

// Names count from 0 but Catalogue::entry counts from 1, so entry(3) of Records(3) is N2.
std::string Records(int n) {
  std::vector<DatabaseEntry> entries;
  for (int i = 0; i < n; ++i) {
    entries.push_back(MakeEntry("T", "N" + std::to_string(i), "", {},
                                std::to_string(i)));
  }
  return EncodeCatalogue(entries);
}

struct SizeCase : testing::NamedCase {
  std::string bytes;
  // Checked after a failure too: the whole records read before it stay loaded, 2 for two records
  // and a piece.
  int count;  // records loaded
  Status::Kind kind;
  int exit_code;
};

class CatalogueSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Ten records at most; an eleventh, even a piece of one, is the overflow
// stop, and a piece shorter than a record otherwise run-time error 100.
TEST_P(CatalogueSizeTest, LoadsTenRecordsAtMost) {
  const SizeCase& c = GetParam();
  testing::TempDir dir;
  testing::WriteHostFile(dir.Sub("ORVA.CFG"), c.bytes);
  std::unique_ptr<Env> env = NewPosixEnv();
  Catalogue catalogue;
  Status s = LoadCatalogue(env.get(), dir.Sub("ORVA.CFG"), &catalogue);
  EXPECT_EQ(s.kind(), c.kind) << s.ToString();
  EXPECT_EQ(s.exit_code(), c.exit_code);
  EXPECT_EQ(catalogue.count, c.count);
  for (int n = 1; n <= c.count; ++n) {
    // Short names come back padded to nine characters: "N", one digit and seven blanks. One digit
    // is enough because ten records end at N9.
    EXPECT_EQ(catalogue.entry(n).short_name.str(),
              "N" + std::to_string(n - 1) + std::string(7, ' '));
  }
  if (s.IsStop()) {
    EXPECT_EQ(s.ConsoleText(),
              dir.Sub("ORVA.CFG") +
                  testing::Sjis(" に誤りがあります。-- データベース総数超過 --") +
                  "\n");
  }
}

// A file that ends on a record boundary, even an empty one, is no error up to ten records.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CatalogueSizeTest,
    ::testing::Values(
        SizeCase{"Empty", "", 0, Status::Kind::kOk, 0},
        SizeCase{"Two", Records(2), 2, Status::Kind::kOk, 0},
        SizeCase{"Ten", Records(10), 10, Status::Kind::kOk, 0},
        SizeCase{"PieceAfterTwo", Records(2) + std::string(100, 'x'), 2,
                 Status::Kind::kRuntime, 100},
        SizeCase{"Eleven", Records(11), 10, Status::Kind::kStop, 1},
        SizeCase{"PieceAfterTen", Records(10) + "x", 10, Status::Kind::kStop,
                 1}),
    testing::CaseName());

struct NumberCase : testing::NamedCase {
  const char* text;
  int16_t value;
};

// A value must fit 32 bits and is then cut to its low 16: 70000 gives 70000 - 65536 = 4464, while
// 99999999999 gives 0. Leading blanks are skipped, but a trailing blank or letter turns the whole
// text into 0 instead of keeping its leading digits.
const NumberCase kNumberCases[] = {
    {"Decimal", "12", 12},       {"LeadingBlanks", "   12", 12},
    {"Negative", "-5", -5},      {"Hex", "$1F", 31},
    {"LowSixteenBits", "70000", 4464},
    {"NotANumber", "12a", 0},    {"Empty", "", 0},
    {"Blanks", "   ", 0},        {"TrailingBlank", "12 ", 0},
    {"AboveThirtyTwoBits", "99999999999", 0},
};

class CatalogueNumberTest : public ::testing::TestWithParam<NumberCase> {};

// NumberValue is read afresh from NumberText; the stored word is ignored.
TEST_P(CatalogueNumberTest, NumberValueFromNumberText) {
  DatabaseEntry entry = MakeEntry("T", "N", "", {}, GetParam().text);
  // No case expects 777, so a loader that kept the stored word would fail each of them.
  entry.number_value = 777;
  testing::TempDir dir;
  testing::WriteHostFile(dir.Sub("ORVA.CFG"), EncodeCatalogue({entry}));
  std::unique_ptr<Env> env = NewPosixEnv();
  Catalogue catalogue;
  ASSERT_TRUE(LoadCatalogue(env.get(), dir.Sub("ORVA.CFG"), &catalogue).ok());
  ASSERT_EQ(catalogue.count, 1);
  EXPECT_EQ(catalogue.entry(1).number_value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, CatalogueNumberTest,
                         ::testing::ValuesIn(kNumberCases), testing::CaseName());

// Each record is read into the block the source gives for it; a source that
// refuses ends the reading at once with its Status.
TEST(CatalogueTest, BlockSourceGivesEachRecordsMemory) {
  testing::TempDir dir;
  testing::WriteHostFile(dir.Sub("ORVA.CFG"), Records(3));
  std::unique_ptr<Env> env = NewPosixEnv();

  std::vector<std::vector<uint8_t>> blocks;
  std::vector<int> asked;
  Catalogue catalogue;
  auto source = [&](int n, uint8_t** block) {
    // Noted before the refusal, so the list shows that record 3 was asked for.
    asked.push_back(n);
    if (n == 3) return Status::Stop(254, "refused\n");
    // Growth of the outer vector moves the inner ones, which keep their buffers, so pointers given
    // out earlier stay valid.
    blocks.emplace_back(DatabaseEntry::kSize);
    *block = blocks.back().data();
    return Status::OK();
  };
  Status s = LoadCatalogue(env.get(), dir.Sub("ORVA.CFG"), &catalogue, source);
  EXPECT_EQ(s.ConsoleText(), "refused\n");
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
  // The refused record is not counted, although the file holds three.
  EXPECT_EQ(catalogue.count, 2);
  const std::string file = Records(3);
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(std::string(blocks[i].begin(), blocks[i].end()),
              file.substr(i * DatabaseEntry::kSize, DatabaseEntry::kSize));
  }
}

}  // namespace
}  // namespace orva
