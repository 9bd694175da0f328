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

// A runs file: folder 7 the highest made, 5 the latest purge's.
const char kRunsSevenFive[] = "# purge runs 1\nhighest\t7\nlatest\t5\n";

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
      "N ORVA01.RNS ORVA01.RNS ORVA01.DEL\\runs.txt",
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
      "N ORVA01.RNS ORVA01.RNS ORVA01.DEL\\runs.txt",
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
      "N ORVA01.RNS ORVA01.RNS ORVA01.DEL\\runs.txt",
      "D ORVA01.DRP ORVA01.DEL\\0001\\dropped-records.bbs ORVA01.DEL\\0001\\dropped-records.bbs"},
     ""},
    // The run's folders follow the highest number ORVAnn.DEL holds: a
    // number freed by a folder deleted is not given again.
    {{"FoldersAfterTheHighest"},
     {true, false},
     {"ORVA01.DEL\\0001\\x", "ORVA01.DEL\\0003\\x", "ORVA0001.txt", "orva0001.TXT"},
     {},
     {"S ORVA0001.txt ORVA01.DEL\\0004\\ORVA0001.txt ORVA01.DEL\\0004\\ORVA0001.txt",
      "S orva0001.TXT ORVA01.DEL\\0005\\orva0001.TXT ORVA01.DEL\\0005\\orva0001.TXT",
      "R ORVA01.RUN ORVA01.DEL\\0004\\run-record.txt ORVA01.DEL\\0004\\run-record.txt",
      "N ORVA01.RNS ORVA01.RNS ORVA01.DEL\\runs.txt",
      "D ORVA01.DRP ORVA01.DEL\\0004\\dropped-records.bbs ORVA01.DEL\\0004\\dropped-records.bbs"},
     ""},
    // Nor one the runs file counts, whose folder is gone; the runs file
    // goes into the run's folder, and the new one takes its name.
    {{"FoldersAfterTheRunsFiles"},
     {true},
     {"ORVA01.DEL\\runs.txt", "ORVA01.DEL\\0001\\x"},
     {},
     {"R ORVA01.RUN ORVA01.DEL\\0008\\run-record.txt ORVA01.DEL\\0008\\run-record.txt",
      "H ORVA01.DEL\\runs.txt ORVA01.DEL\\0008\\runs-before.txt "
      "ORVA01.DEL\\0008\\runs-before.txt",
      "N ORVA01.RNS ORVA01.RNS ORVA01.DEL\\runs.txt",
      "D ORVA01.DRP ORVA01.DEL\\0008\\dropped-records.bbs ORVA01.DEL\\0008\\dropped-records.bbs"},
     ""},
    // A leftover kept alone: the run keeps its record, and drops nothing.
    {{"LeftoverAlone"},
     {false},
     {},
     {"ORVA01.BAK"},
     {"R ORVA01.RUN ORVA01.DEL\\0001\\run-record.txt ORVA01.DEL\\0001\\run-record.txt",
      "N ORVA01.RNS ORVA01.RNS ORVA01.DEL\\runs.txt"},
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
  for (const std::string& name : c.files) {
    env.Put("C:\\DB\\" + name, name == "ORVA01.DEL\\runs.txt" ? kRunsSevenFive : name);
  }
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

// The runs file the purge leaves names its first folder as the latest and
// the highest it made, and its record the purge before it: the sound runs
// file's latest; a damaged runs file's numbers are not taken, and it is
// set aside all the same.
TEST(PlannerRunsFileTest, NumbersAndThePurgeBefore) {
  struct {
    std::string runs;  // "" for none
    purge::RunsFile after;
    uint16_t previous;
  } const kCases[] = {
      {"", {2, 1}, 0},  // two spellings: two folders
      {kRunsSevenFive, {9, 8}, 5},
      {"# purge runs 1\nhighest\t7\nlatest\t8\n", {3, 2}, 0},
  };
  for (const auto& c : kCases) {
    MemoryEnv env;
    const purge::DatabaseFiles files = DatabaseOneFiles();
    env.PutDir("C:\\DB\\");
    env.Put("C:\\DB\\ORVA0001.txt", "");
    env.Put("C:\\DB\\orva0001.txt", "");
    if (!c.runs.empty()) {
      env.Put("C:\\DB\\ORVA01.DEL\\runs.txt", c.runs);
      env.Put("C:\\DB\\ORVA01.DEL\\0001\\x", "");
    }
    purge::DirectoryScan scan;
    ASSERT_TRUE(
        purge::DirectoryScan::Read(&env, files.dir, files.lead, files.folder_name, &scan).ok());
    purge::SetAsideFolders folders(&env, files);
    const std::vector<bool> deleted = {true};
    purge::Planner planner(&env, files, scan, deleted, &folders);
    ASSERT_TRUE(planner.Check().ok());
    purge::Plan plan;
    ASSERT_TRUE(planner.Fill({}, &plan).ok());
    EXPECT_EQ(plan.runs_after, c.after) << c.runs;
    EXPECT_EQ(plan.previous, c.previous) << c.runs;
    bool aside = false;
    for (const Move& m : plan.moves()) aside |= m.kind == Move::Kind::kRunsAside;
    EXPECT_EQ(aside, !c.runs.empty()) << c.runs;
  }
}

}  // namespace
}  // namespace orva::testing
