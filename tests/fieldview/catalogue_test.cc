/*
 * Checks how catalogue bytes are split into fixed-size records, ten at most, and what a partial or
 * surplus tail leads to. Both tests build their bytes with MakeEntry and EncodeCatalogue and parse
 * them into a Catalogue. The first also writes the same bytes to a host file, reads them through
 * an Env and compares the two results. The second plants a wrong stored number to show that the
 * text decides.
 */
#include "fieldview/catalogue.h"

#include <gtest/gtest.h>

#include "common/env_posix.h"
#include "tests/fieldview/sjis_text.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace orva::fieldview {
namespace {

using testing::EncodeCatalogue;
using testing::MakeEntry;

std::string Records(int n) {
  std::vector<DatabaseEntry> entries;
  for (int i = 0; i < n; ++i) {
    entries.push_back(MakeEntry("T", "N" + std::to_string(i), "", {},
                                std::to_string(i)));
  }
  return EncodeCatalogue(entries);
}

// The same bytes give the same outcome in memory and through the platform.
TEST(FieldviewCatalogueReaderTest, SizesInMemoryAndOnDisk) {
  const std::string overflow =
      "C:\\ORVA.CFG" +
      testing::Sjis(" に誤りがあります。-- データベース総数超過 --") + "\n";
  // A partial record after two whole ones is runtime error 100 and the two stay counted. After ten
  // whole records a single extra byte is enough for the stop, and the count stays 10.
  struct Case {
    std::string bytes;
    int count;
    Status::Kind kind;
    int exit_code;
  } cases[] = {
      {"", 0, Status::Kind::kOk, 0},
      {Records(2), 2, Status::Kind::kOk, 0},
      {Records(10), 10, Status::Kind::kOk, 0},
      {Records(2) + std::string(100, 'x'), 2, Status::Kind::kRuntime, 100},
      {Records(11), 10, Status::Kind::kStop, 1},
      {Records(10) + "x", 10, Status::Kind::kStop, 1},
  };
  testing::TempDir dir;
  std::unique_ptr<Env> env = NewPosixEnv();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    Catalogue in_memory;
    Status s = ParseCatalogue(c.bytes, "C:\\ORVA.CFG", &in_memory);
    EXPECT_EQ(s.kind(), c.kind);
    EXPECT_EQ(s.exit_code(), c.exit_code);
    EXPECT_EQ(in_memory.count, c.count);
    if (s.IsStop()) {
      EXPECT_EQ(s.ConsoleText(), overflow);
    }

    testing::WriteHostFile(dir.Sub("ORVA.CFG"), c.bytes);
    Catalogue on_disk;
    Status d = ReadCatalogue(env.get(), dir.Sub("ORVA.CFG"), &on_disk);
    EXPECT_EQ(d.kind(), c.kind);
    EXPECT_EQ(d.exit_code(), c.exit_code);
    EXPECT_EQ(on_disk.count, c.count);
    for (int n = 1; n <= c.count; ++n) {
      EXPECT_EQ(on_disk.entry(n).short_name.str(),
                in_memory.entry(n).short_name.str());
    }
  }
}

// NumberValue is read afresh from NumberText; the stored word is ignored.
TEST(FieldviewCatalogueReaderTest, NumberValueFromNumberText) {
  // Leading blanks are skipped, but a trailing one gives 0. 70000 keeps its low 16 bits, 70000 -
  // 65536 = 4464, while a number beyond 32 bits gives 0.
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"12", 12},  {"   12", 12}, {"-5", -5}, {"$1F", 31}, {"70000", 4464},
      {"12a", 0},  {"", 0},       {"   ", 0}, {"12 ", 0},  {"99999999999", 0},
  };
  std::vector<DatabaseEntry> entries;
  for (const Case& c : cases) {
    entries.push_back(MakeEntry("T", "N", "", {}, c.text));
    // 777 is no row's expected value, so a stored word that got through would fail.
    entries.back().number_value = 777;
  }
  Catalogue catalogue;
  std::string bytes = EncodeCatalogue(entries);
  // A catalogue takes at most ten records, so the rows are parsed in tens; row i + k is entry k +
  // 1.
  for (size_t i = 0; i < entries.size(); i += 10) {
    size_t n = std::min<size_t>(10, entries.size() - i);
    ASSERT_TRUE(ParseCatalogue(std::string_view(bytes).substr(
                                   i * DatabaseEntry::kSize,
                                   n * DatabaseEntry::kSize),
                               "C:\\ORVA.CFG", &catalogue)
                    .ok());
    for (size_t k = 0; k < n; ++k) {
      EXPECT_EQ(catalogue.entry(static_cast<int>(k + 1)).number_value,
                cases[i + k].value)
          << cases[i + k].text;
    }
  }
}

}  // namespace
}  // namespace orva::fieldview
