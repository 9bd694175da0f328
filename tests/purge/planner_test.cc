// The purge's planner on the in-memory platform: which way each attachment
// goes (moved straight, through its interim name, late, set aside, and into
// which folder), which is what keeps a power cut at any point recoverable,
// and the moves of the run's own files at the end of the plan.
#include "purge/planner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "purge/set_aside_folders.h"
#include "tests/purge/moves_for_tests.h"
#include "tests/support/memory_env.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

using purge::Move;

// A move as the table writes it: its kind's letter, the numbers, the
// names before and after phase A and after phase B (from the database's
// directory on).
std::string Told(const purge::RunFiles& files, const Move& m) {
  const purge::MovePaths p = purge::PathsOf(files, m);
  const auto from_dir = [&](const std::string& path) {
    return path.empty() ? "-" : path.substr(files.prefix.size());
  };
  return std::string(1, static_cast<char>(m.kind)) + " " + from_dir(p.before) + " " +
         from_dir(p.after_a) + " " + from_dir(p.after_b);
}

struct PlanCase : NamedCase {
  std::vector<bool> deleted;        // each record's mark, record 1 first
  std::vector<std::string> files;   // in the database's directory
  std::vector<std::string> kept;    // leftovers kept before the run
  std::vector<std::string> moves;   // as Told writes them, in the plan's order
  std::string refused;              // a piece of the refusal's reason, or ""
};

const PlanCase kPlanCases[] = {
    {{"KeepsItsNumber"}, {false, false}, {"ORVA0001.txt", "ORVA0002.bin"}, {}, {}, ""},
    // Nothing dropped, nothing kept: no record of the run, no folder.
    {{"NothingToTell"}, {false}, {}, {}, {}, ""},
    {{"MovedStraight"},
     {false, true, false},
     {"ORVA0003.txt"},
     {},
     {"M ORVA0003.txt ORVA0002.txt ORVA0002.txt", "R ORVA01.RUN ORVA01.DEL\\0001\\run-record.txt "
                                                  "ORVA01.DEL\\0001\\run-record.txt",
      "D ORVA01.DRP ORVA01.DEL\\0001\\dropped-records.bbs ORVA01.DEL\\0001\\dropped-records.bbs"},
     ""},
    // Record 2's new name is the deleted record's file's, which phase A
    // sets aside; its own name is record 3's new one: through its interim
    // name. Record 3's old name no record needs: late, from its old name.
    {{"ChainedAndLate"},
     {true, false, false},
     {"ORVA0001.txt", "ORVA0002.txt", "ORVA0003.txt"},
     {},
     {"S ORVA0001.txt ORVA01.DEL\\0001\\ORVA0001.txt ORVA01.DEL\\0001\\ORVA0001.txt",
      "C ORVA0002.txt ORVA0002.TX$ ORVA0001.txt", "L ORVA0003.txt ORVA0003.txt ORVA0002.txt",
      "R ORVA01.RUN ORVA01.DEL\\0001\\run-record.txt ORVA01.DEL\\0001\\run-record.txt",
      "D ORVA01.DRP ORVA01.DEL\\0001\\dropped-records.bbs ORVA01.DEL\\0001\\dropped-records.bbs"},
     ""},
    // A second spelling of a name goes to the run's next folder; a live
    // record's second spelling is set aside, its first moved.
    {{"SpellingsIntoFolders"},
     {true, false},
     {"ORVA0001.txt", "orva0001.txt", "ORVA0002.bin", "ORVA0002.BIN"},
     {},
     {"S ORVA0001.txt ORVA01.DEL\\0001\\ORVA0001.txt ORVA01.DEL\\0001\\ORVA0001.txt",
      "S orva0001.txt ORVA01.DEL\\0002\\orva0001.txt ORVA01.DEL\\0002\\orva0001.txt",
      "M ORVA0002.bin ORVA0001.bin ORVA0001.bin",
      "S ORVA0002.BIN ORVA01.DEL\\0001\\ORVA0002.BIN ORVA01.DEL\\0001\\ORVA0002.BIN",
      "R ORVA01.RUN ORVA01.DEL\\0001\\run-record.txt ORVA01.DEL\\0001\\run-record.txt",
      "D ORVA01.DRP ORVA01.DEL\\0001\\dropped-records.bbs ORVA01.DEL\\0001\\dropped-records.bbs"},
     ""},
    // The run's folders are the first numbers ORVAnn.DEL does not hold.
    {{"FirstFreeFolders"},
     {true, false},
     {"ORVA01.DEL\\0001\\x", "ORVA01.DEL\\0003\\x", "ORVA0001.txt", "orva0001.TXT"},
     {},
     {"S ORVA0001.txt ORVA01.DEL\\0002\\ORVA0001.txt ORVA01.DEL\\0002\\ORVA0001.txt",
      "S orva0001.TXT ORVA01.DEL\\0004\\orva0001.TXT ORVA01.DEL\\0004\\orva0001.TXT",
      "R ORVA01.RUN ORVA01.DEL\\0002\\run-record.txt ORVA01.DEL\\0002\\run-record.txt",
      "D ORVA01.DRP ORVA01.DEL\\0002\\dropped-records.bbs ORVA01.DEL\\0002\\dropped-records.bbs"},
     ""},
    // A leftover kept alone: the run keeps its record, and drops nothing.
    {{"LeftoverAlone"},
     {false},
     {},
     {"ORVA01.BAK"},
     {"R ORVA01.RUN ORVA01.DEL\\0001\\run-record.txt ORVA01.DEL\\0001\\run-record.txt"},
     ""},
    // An interim name a move needs, held by no file of the run's.
    {{"InterimNameHeld"},
     {true, false, false},
     {"ORVA0001.txt", "ORVA0002.txt", "ORVA0002.TX$"},
     {},
     {},
     "not one of this run's"},
};

class PlannerTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlannerTest, EachMoveGoesItsWay) {
  const PlanCase& c = GetParam();
  MemoryEnv env;
  const purge::DatabaseFiles files = DatabaseOneFiles();
  env.PutDir("C:\\DB\\");
  for (const std::string& name : c.files) env.Put("C:\\DB\\" + name, name);
  purge::DirectoryScan scan;
  ASSERT_TRUE(
      purge::DirectoryScan::Read(&env, files.dir, files.lead, files.folder_name, &scan).ok());
  purge::SetAsideFolders folders(&env, files);
  purge::Planner planner(&env, files, scan, c.deleted, &folders);
  const Status checked = planner.Check();
  if (!c.refused.empty()) {
    EXPECT_TRUE(checked.IsRefused()) << checked.ToString();
    EXPECT_NE(checked.reason().find(c.refused), std::string::npos) << checked.reason();
    return;
  }
  ASSERT_TRUE(checked.ok()) << checked.ToString();
  std::vector<purge::LeftoverMove> kept;
  for (const std::string& name : c.kept) {
    kept.push_back({"C:\\DB\\" + name, "C:\\DB\\ORVA01.DEL\\0001\\" + name});
  }
  purge::Plan plan;
  ASSERT_TRUE(planner.Fill(kept, &plan).ok());
  const purge::RunFiles run_files(files, plan.kind());
  std::vector<std::string> told;
  for (const Move& m : plan.moves()) told.push_back(Told(run_files, m));
  EXPECT_EQ(told, c.moves);
  // Every record once, in order, with its new number or its place.
  ASSERT_EQ(plan.records().size(), c.deleted.size());
  uint16_t number = 0;
  uint16_t place = 0;
  for (size_t i = 0; i < c.deleted.size(); ++i) {
    const purge::RecordStep& step = plan.records()[i];
    EXPECT_EQ(step.old_number, i + 1);
    EXPECT_EQ(step.new_number, c.deleted[i] ? 0 : ++number);
    EXPECT_EQ(step.place, c.deleted[i] ? ++place : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, PlannerTest, ::testing::ValuesIn(kPlanCases), CaseName());

}  // namespace
}  // namespace orva::testing
