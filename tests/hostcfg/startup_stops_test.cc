// The start-up of the purge utility as an operator meets it: the stop
// lines, their exit codes and their order, through the built program; and
// a refused start-up block, in-process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/env_posix.h"
#include "purge/purge_main.h"
#include "tests/support/config_records.h"
#include "tests/support/fault_env.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace orva::testing {
namespace {

// " がありません"
const std::string kMissing =
    "\x20\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// "メモリが足りません."
const std::string kNoMemory =
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9"
    "\x82\xf1\x2e";
// "*** ＯＲＶＡＳＹＳデータ削除ユーティリティ V1.00 ***"
const std::string kBanner =
    "\x2a\x2a\x2a\x20\x82\x6e\x82\x71\x82\x75\x82\x60\x82\x72\x82\x78\x82"
    "\x72\x83\x66\x81\x5b\x83\x5e\x8d\xed\x8f\x9c\x83\x86\x81\x5b\x83\x65"
    "\x83\x42\x83\x8a\x83\x65\x83\x42\x20\x56\x31\x2e\x30\x30\x20\x2a\x2a"
    "\x2a";

// A host on drive C: C:\BBS\ holds the configuration and the catalogue,
// C:\TXT\txt\ BSTAT.CFG, C:\DB1\ and C:\DB2\ the two databases.
struct HostFile {
  // Matched letter for letter by Changed and ReadOnly, so a case has to spell a name just as the
  // host lists it.
  std::string name;
  std::string bytes;
  mode_t mode = 0644;
};

// A host with every file of the start-up: one channel, two sections, one f-section and two
// databases. The number in ORVA01.CFG and ORVA02.CFG follows the position of the entry in the
// catalogue.
std::vector<HostFile> FullHost() {
  ChannelFields ch;
  ch.code = 1;
  ch.kind = 1;
  ch.label = "TEL1";
  // The same fields go into the catalogue entries and both field tables, so that the two agree.
  std::vector<FieldDef> fields = {MakeField("NAME", FieldDef::kText, 20)};
  return {
      {"BBS/define.cfg", MakeDefineRecord()},
      {"BBS/channel.cfg", EncodeChannelRecord(ch)},
      {"BBS/boards.cfg", MakeSectRecord(0, 0, 1) + MakeSectRecord(0, 0, 2)},
      {"BBS/fboards.cfg", MakeFsectRecord(0, 0, 1)},
      {"TXT/txt/BSTAT.CFG", MakeBstatRecord()},
      {"BBS/orva.cfg",
       EncodeCatalogue({MakeEntry("One", "ONE", "C:\\DB1\\", fields),
                        MakeEntry("Two", "TWO", "C:\\DB2\\", fields)})},
      {"DB1/ORVA01.CFG", EncodeFieldTable(fields)},
      {"DB2/ORVA02.CFG", EncodeFieldTable(fields)},
      {"BBS/sleep.cfg", MakeSleepRecord({})},
  };
}

// define.cfg, and channel.cfg and boards.cfg empty; nothing else.
std::vector<HostFile> MinimalHost() {
  // Has no catalogue, so there are no field tables to load either; the program is still expected
  // to reach its banner and exit with 0.
  return {{"BBS/define.cfg", MakeDefineRecord()},
          {"BBS/channel.cfg", ""},
          {"BBS/boards.cfg", ""}};
}

// Gives new bytes to the files named in set and leaves out those in drop; a name in both is
// dropped. A name that the host does not have is passed over and adds no file.
std::vector<HostFile> Changed(std::vector<HostFile> files,
                              const std::map<std::string, std::string>& set,
                              const std::vector<std::string>& drop = {}) {
  std::vector<HostFile> out;
  for (HostFile& f : files) {
    if (std::find(drop.begin(), drop.end(), f.name) != drop.end()) continue;
    auto it = set.find(f.name);
    if (it != set.end()) f.bytes = it->second;
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<HostFile> ReadOnly(std::vector<HostFile> files,
                               const std::string& name) {
  for (HostFile& f : files) {
    if (f.name == name) f.mode = 0444;
  }
  return files;
}

void Write(const TempDir& tmp, const std::vector<HostFile>& files) {
  // Made for every case, so that a dropped ORVA02.CFG is a missing file in an existing directory.
  for (const char* d : {"BBS", "TXT/txt", "DB1", "DB2"}) {
    std::filesystem::create_directories(tmp.Sub(d));
  }
  for (const HostFile& f : files)
    WriteHostFile(tmp.Sub(f.name), f.bytes, f.mode);
}

struct StopCase : NamedCase {
  std::vector<HostFile> files;
  // The value of BBSMES, which the program uses as given: "C:\BBS" without its final backslash
  // leads to "C:\BBSdefine.cfg".
  std::string bbsmes;
  int exit_code;
  std::string out;  // the whole of standard output; "" = check the banner
};

std::vector<StopCase> StopCases() {
  // Two cases have two faults each and so fix the order. A missing boards.cfg is named before a
  // missing field table, and a missing field table ends the run with 1 before the torn sleep.cfg
  // could end it with 100.
  const std::string missing = kMissing + "\n";
  return {
      {"DefineMissing", Changed(FullHost(), {}, {"BBS/define.cfg"}),
       "C:\\BBS\\", 1, "C:\\BBS\\define.cfg" + missing},
      {"DirectoryWithoutFinalBackslash", FullHost(), "C:\\BBS", 1,
       "C:\\BBSdefine.cfg" + missing},
      // Both missing: the first is named.
      {"DefineAndChannelMissing",
       Changed(FullHost(), {}, {"BBS/define.cfg", "BBS/channel.cfg"}),
       "C:\\BBS\\", 1, "C:\\BBS\\define.cfg" + missing},
      {"ChannelMissing", Changed(FullHost(), {}, {"BBS/channel.cfg"}),
       "C:\\BBS\\", 1, "C:\\BBS\\channel.cfg" + missing},
      {"BoardsReadOnly", ReadOnly(FullHost(), "BBS/boards.cfg"), "C:\\BBS\\", 1,
       "C:\\BBS\\boards.cfg" + missing},
      {"BoardsMissingBeforeFieldTable",
       Changed(FullHost(), {}, {"BBS/boards.cfg", "DB1/ORVA01.CFG"}),
       "C:\\BBS\\", 1, "C:\\BBS\\boards.cfg" + missing},
      {"FieldTableMissingBeforeTornSleep",
       Changed(FullHost(), {{"BBS/sleep.cfg", "x"}}, {"DB2/ORVA02.CFG"}),
       "C:\\BBS\\", 1, "C:\\DB2\\ORVA02.CFG" + missing},
      {"DefineShorterThanARecord",
       Changed(FullHost(), {{"BBS/define.cfg", std::string(278, 'd')}}),
       "C:\\BBS\\", 100, "Runtime error 100"},
      {"SleepShorterThanARecord", Changed(FullHost(), {{"BBS/sleep.cfg", "x"}}),
       "C:\\BBS\\", 100, "Runtime error 100"},
      {"OnlyTheRequiredFiles", MinimalHost(), "C:\\BBS\\", 0, ""},
      {"WholeHost", FullHost(), "C:\\BBS\\", 0, ""},
  };
}

class PurgeStartupStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(PurgeStartupStopTest, StopLinesExitCodesAndOrder) {
  const StopCase& c = GetParam();
  TempDir tmp;
  Write(tmp, c.files);
  auto before = SnapshotTree(tmp.path());
  RunOptions options;
  options.env = {"ORVA_DRIVE_C=" + tmp.path(), "BBSMES=" + c.bbsmes,
                 "BBSTXT=C:\\TXT\\"};
  RunResult r = RunProgram("purge", options);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  if (c.exit_code == 100) {
    // rfind from position 0 tests for a prefix; the text after the error number is not compared.
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    // A single line end means that the error line is the whole output. The banner, which starts
    // with two line ends, cannot have been printed.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  } else if (c.exit_code == 0) {
    EXPECT_EQ(r.out.rfind("\n\n" + kBanner, 0), 0u) << r.out;
  } else {
    // Compared whole, so a second stop line or a banner would fail the case.
    EXPECT_EQ(r.out, c.out);
  }
  // Checked for the runs that succeed too: on these hosts, reaching the banner and ending with 0
  // changes no file.
  EXPECT_EQ(SnapshotTree(tmp.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Hosts, PurgeStartupStopTest,
                         ::testing::ValuesIn(StopCases()), CaseName());

// Requests in order: channels 0 and 1; sections 0 and 1; f-section 1;
// catalogue entries 1 and 2; stack areas 0 and 1.
struct RefusedCase : NamedCase {
  // Counted from 1 over the whole start-up. The catalogue entries come after the f-sections and
  // before the stack areas, which makes entry 1 request 6 (2 + 2 + 1 + 1) and stack area 0 request
  // 8.
  int request;
  const char* line;
};

const RefusedCase kRefusedCases[] = {
    {"Channel0", 1, "(channel:0)"}, {"Channel1", 2, "(channel:1)"},
    {"Sect0", 3, "(sect:0)"},       {"Sect1", 4, "(sect:1)"},
    {"Fsect1", 5, "(fsect:1)"},     {"Orva1", 6, "(orva:1)"},
    {"Orva2", 7, "(orva:2)"},       {"Stack0", 8, "(stack:0)"},
    {"Stack1", 9, "(stack:1)"},
};

class PurgeRefusedBlockTest : public ::testing::TestWithParam<RefusedCase> {};

// A refused start-up block ends the program with its own line, before the
// banner, and nothing is written to any file.
TEST_P(PurgeRefusedBlockTest, EndsTheStartUpInProcess) {
  TempDir tmp;
  Write(tmp, FullHost());
  auto before = SnapshotTree(tmp.path());
  // Runs inside the test process, so the drive is mapped through the constructor argument here and
  // not through ORVA_DRIVE_C.
  std::unique_ptr<Env> posix = NewPosixEnv({{'C', tmp.path()}});
  FaultEnv env(posix.get());
  // Stands in for the process environment that the other test hands to the program.
  env.vars = {{"BBSMES", "C:\\BBS\\"}, {"BBSTXT", "C:\\TXT\\"}};
  env.FailAt(Op::kAllocate, GetParam().request);
  // PurgeMain returns the exit code to its caller, which is what lets the checks below run after
  // the stop.
  EXPECT_EQ(purge::PurgeMain(&env), 254);
  // Equality with the whole console output also shows that no banner came before or after the
  // line.
  EXPECT_EQ(env.test_console.output(), kNoMemory + GetParam().line + "\n");
  EXPECT_TRUE(env.change_log().empty());
  EXPECT_EQ(SnapshotTree(tmp.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PurgeRefusedBlockTest,
                         ::testing::ValuesIn(kRefusedCases), CaseName());

}  // namespace
}  // namespace orva::testing
