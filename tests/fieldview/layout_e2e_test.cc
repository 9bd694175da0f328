// The record layouts drawn by the built program, byte for byte.
#include <gtest/gtest.h>

#include "tests/fieldview/fieldview_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

// One field of a definition source, as four CR LF lines. Results can be joined into a source of
// several fields, and they keep the order of the calls.
std::string Def(const std::string& name, const std::string& attr,
                const std::string& cond = "EQ") {
  return name + "\r\n" + attr + "\r\nTRUE\r\n" + cond + "\r\n";
}

// The base is initialized first, so each case starts with its name, then the source and the
// layout.
struct LayoutCase : NamedCase {
  std::string source;  // empty: no source at all
  std::string layout;  // what choosing the database writes
};

std::vector<LayoutCase> LayoutCases() {
  const std::string R = Ruler();
  // Built field by field, so the capitals stand at offsets 0, 100 and 200. Cut into rows of 80,
  // the second field starts at column 20 of row two and the third at column 40 of row three.
  const std::string s255 = Letters('S', 100) + Letters('S', 100) +
                           Letters('S', 55);
  return {
      {"Bytes0", "", "\n" + R + "\n\n" + Totals(0) + "\n"},
      {"Bytes44",
       Def("A", "S10") + Def("B", "I") + Def("C", "R") + Def("D", "L5") +
           Def("E", "S5", "FT"),
       ShortLayout(Letters('S', 10) + "Ii" + "Rrrr" + Letters('L', 18) +
                   Letters('S', 10))},
      // A field of width 0 between.
      {"Bytes80WithAnEmptyField",
       Def("A", "S40") + Def("Z", "S0") + Def("B", "S40"),
       "\n" + R + Letters('S', 40) + Letters('S', 40) + R + "\n\n" +
           Totals(80) + "\n"},
      {"Bytes240", Def("A", "S240"),
       "\n" + R + Letters('S', 240).substr(0, 80) + R +
           std::string(80, 's') + R + std::string(80, 's') + ShortRuler() +
           "\n\n\n" + Totals(240) + "\n"},
      // Fields across the rulers.
      {"Bytes255",
       Def("A", "S100") + Def("B", "S100") + Def("C", "S55"),
       "\n" + R + s255.substr(0, 80) + R + s255.substr(80, 80) + R +
           s255.substr(160, 80) + ShortRuler() + "\n" + s255.substr(240) +
           "\n\n" + Totals(255) + "\n"},
      {"ShortLField", Def("A", "L-5") + Def("B", "I"), ShortLayout("LlIi")},
  };
}

class FieldviewRecordSizeTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FieldviewRecordSizeTest, IsDrawnByteForByte) {
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("Test", "TEST", "D:\\DB\\")});
  // With no source the entry keeps its catalogue table, which has no fields here.
  if (!GetParam().source.empty()) host.WriteSource("DB", 1, GetParam().source);
  RunResult r = host.Run("1\n0\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Show(r.out), Show(Head() + Prompt() + GetParam().layout + Prompt()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FieldviewRecordSizeTest,
                         ::testing::ValuesIn(LayoutCases()), CaseName());

TEST(FieldviewLayoutTest, SameDatabaseTwiceGivesTheSameLayout) {
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("Test", "TEST", "D:\\DB\\")});
  host.WriteSource("DB", 1, Def("A", "I") + Def("B", "R"));
  // The second choice is by short name in small letters, and the end of the input then ends the
  // run with code 0. An offset or total kept from the first drawing would change the second.
  RunResult r = host.Run("1\ntest\n");
  std::string layout = ShortLayout("IiRrrr");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Show(r.out),
            Show(Head() + Prompt() + layout + Prompt() + layout + Prompt()));
}

// A database without a source shows the table of its catalogue record,
// whatever that holds, without reading beyond its 32 slots.
TEST(FieldviewLayoutTest, CatalogueTablesWithoutSource) {
  std::vector<FieldDef> is32(32, MakeField("I", FieldDef::kInteger, 2));
  DatabaseEntry over = MakeEntry("Over", "OVER", "D:\\X\\", is32);
  // Set after the entry is built, so the count claims more fields than the 32 stored; only those
  // 32, 64 bytes, may be drawn.
  over.field_count = 40;
  DatabaseEntry negative = MakeEntry("Neg", "NEG", "D:\\X\\", is32);
  // A count below zero draws as no fields.
  negative.field_count = -3;
  // Only B and D leave letters: the unknown code 9 and the negative width add nothing, and the
  // long field takes 2 bytes despite its stored width of 0.
  DatabaseEntry odd = MakeEntry(
      "Odd", "ODD", "D:\\X\\",
      {MakeField("A", 9, 50), MakeField("B", FieldDef::kReal, 4),
       MakeField("C", FieldDef::kText, -7), MakeField("D", FieldDef::kLong, 0,
                                                      1, 0, /*long=*/0)});
  DatabaseEntry big = MakeEntry(
      "Big", "BIG", "D:\\X\\",
      {MakeField("A", FieldDef::kText, 200), MakeField("B", FieldDef::kText, 100)});

  FieldviewHost host;
  host.WriteCatalogue({over, negative, odd, big});
  RunResult r = host.Run("1\n2\n3\n4\n");
  std::string i64;
  for (int k = 0; k < 32; ++k) i64 += "Ii";
  std::string b300 = Letters('S', 200) + Letters('S', 100);
  const std::string R = Ruler();
  // The last 60 letters stand under the short ruler, which stays 15 columns wide.
  std::string big_layout = "\n" + R + b300.substr(0, 80) + R +
                           b300.substr(80, 80) + R + b300.substr(160, 80) +
                           ShortRuler() + "\n" + b300.substr(240) + "\n\n" +
                           Totals(300) + "\n";
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Show(r.out),
            Show(Head() + Prompt() + ShortLayout(i64) + Prompt() +
                 ShortLayout("") + Prompt() + ShortLayout("RrrrLl") +
                 Prompt() + big_layout + Prompt()));
  // 255-300, spelled out here so that the negative rest does not hang on the sum in Totals.
  EXPECT_NE(r.out.find(Sjis(" bytes. 残り -45 bytes.")), std::string::npos);
}

}  // namespace
}  // namespace orva::testing
