// The host configuration tables of the purge start-up, loaded from fixture
// hosts on disk through the POSIX platform.
#include "purge/host_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/dos_path.h"
#include "common/env_posix.h"
#include "tests/support/config_records.h"
#include "tests/support/fault_env.h"
#include "tests/support/host_builder.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace orva::purge {
namespace {

using orva::testing::ChannelFields;
using orva::testing::EncodeChannelRecord;
using orva::testing::FaultEnv;
using orva::testing::MakeBstatRecord;
using orva::testing::MakeDefineRecord;
using orva::testing::MakeFsectRecord;
using orva::testing::MakeSectRecord;
using orva::testing::MakeSleepRecord;
using orva::testing::Op;
using orva::testing::SnapshotTree;
using orva::testing::TempDir;
using orva::testing::WriteHostFile;

// " がありません"
const std::string kMissing =
    "\x20\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// "メモリが足りません."
const std::string kNoMemory =
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9"
    "\x82\xf1\x2e";

// A file of the fixture host, by its path under the host root ("BBS/" is
// MesDir, "TXT/txt/" is TxtSubDir). Names are written in varied case on
// purpose: the loader names them in lower case, BSTAT.CFG in capitals.
struct HostFile {
  // Path relative to the temporary host root, with forward slashes. HostWith and HostWithout match
  // it through FoldName, so its case does not matter when a file is replaced or dropped.
  std::string name;
  std::string bytes;
  // The loader opens its files for reading and writing, so 0444 is enough to make an open fail: a
  // stop for a required file, the same as absent for an optional one.
  mode_t mode = 0644;
  // When set, WriteHost creates a directory of this name and ignores bytes and mode.
  bool directory = false;
};

// Joins record(1) to record(n). The number handed over runs from 1, so record i ends up at index i
// - 1 of the bytes. With n of 0 the result is empty.
std::string Repeat(int n, const std::function<std::string(int)>& record) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += record(i);
  return out;
}

// The number i goes into each record so that a test can tell which one landed in a slot. The marks
// 2 and 2 keep these sections out of sect_marks, which wants MarkA 0 or 1, or MarkB 1.
std::string Sections(int n) {
  return Repeat(n, [](int i) { return MakeSectRecord(2, 2, i); });
}

// The three files the start-up cannot do without. channel.cfg and boards.cfg may be empty, since
// zero records is a valid count, but define.cfg must hold one whole record.
std::vector<HostFile> MinimalHost() {
  return {{"BBS/DEFINE.CFG", MakeDefineRecord()},
          {"BBS/Channel.cfg", ""},
          {"BBS/boards.CFG", ""}};
}

// The minimal host with some files replaced or added.
std::vector<HostFile> HostWith(std::vector<HostFile> changes) {
  std::vector<HostFile> files = MinimalHost();
  for (HostFile& change : changes) {
    // Folded before the comparison so that "BBS/define.cfg" takes the place of "BBS/DEFINE.CFG".
    // Otherwise both spellings would lie side by side on a case-sensitive disk and the test could
    // load the wrong one. It must also be taken before the move below empties the change.
    std::string folded = FoldName(change.name);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const HostFile& f) {
                                 return FoldName(f.name) == folded;
                               }),
                files.end());
    // The erase above also drops an earlier change of the same name, so of two changes to one file
    // the later wins.
    files.push_back(std::move(change));
  }
  return files;
}

// A name that matches no file gives back the whole minimal host without complaint, so a misspelt
// name shows up only as a load that succeeds unexpectedly.
std::vector<HostFile> HostWithout(const std::string& name) {
  std::vector<HostFile> files = MinimalHost();
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const HostFile& f) {
                               return FoldName(f.name) == FoldName(name);
                             }),
              files.end());
  return files;
}

// The label shows the code in decimal, so code 0x4d gives "CH77". The largest code, 255, gives
// "CH255", which just fills the five characters a label can hold.
ChannelFields Channel(uint8_t code, uint8_t kind) {
  ChannelFields ch;
  ch.code = code;
  ch.kind = kind;
  ch.label = "CH" + std::to_string(code);
  return ch;
}

// A fixture host in a fresh directory, with the platform over it and the
// tables to load.
class FixtureHost {
 public:
  // env_ wraps the raw pointer held by posix_, so posix_ has to be constructed first; the order of
  // the member declarations sees to that, not the order written here.
  FixtureHost() : posix_(NewPosixEnv()), env_(posix_.get()) {
    std::string dos = tmp_.path();
    std::replace(dos.begin(), dos.end(), '/', '\\');
    dirs_.mes_dir = dos + "\\BBS\\";
    dirs_.txt_dir = dos + "\\TXT\\";
    dirs_.txt_sub_dir = dirs_.txt_dir + "txt\\";
  }

  // Both directories are made whether or not a file goes into them, so a case without BSTAT.CFG
  // tests an absent file and not an absent directory.
  void WriteHost(const std::vector<HostFile>& files) {
    std::filesystem::create_directories(tmp_.Sub("BBS"));
    std::filesystem::create_directories(tmp_.Sub("TXT/txt"));
    for (const HostFile& f : files) {
      if (f.directory) {
        std::filesystem::create_directories(tmp_.Sub(f.name));
      } else {
        WriteHostFile(tmp_.Sub(f.name), f.bytes, f.mode);
      }
    }
  }

  // Both halves of the loader, as the start-up runs them; the catalogue
  // and the field tables between them are not part of this test.
  Status Load(const CatalogueMarks& catalogue = {}) {
    // Taken after WriteHost and before the loader runs, so that ExpectNothingWritten compares
    // against the fixture as written. Calling that check without a Load would compare the tree
    // with an empty map.
    before_ = SnapshotTree(tmp_.path());
    Status s = LoadHostFilesBeforeCatalogue(&env_, dirs_, tables_.get());
    // The second half runs only on tables the first half has filled. The status returned is that
    // of the first half to fail, which lets a test count how far the loader got.
    if (s.ok()) {
      s = LoadHostFilesAfterFieldTables(&env_, dirs_, catalogue, tables_.get());
    }
    return s;
  }

  // Loading never writes: not to the console, not to any file.
  void ExpectNothingWritten() {
    // Holds for failed loads as well: the stop text travels in the Status, and the loader itself
    // does not print it.
    EXPECT_EQ(env_.test_console.output(), "");
    EXPECT_TRUE(env_.change_log().empty());
    // Compares the disk itself, which would also show a change that the log of env_ did not
    // record.
    EXPECT_EQ(SnapshotTree(tmp_.path()), before_);
  }

  FaultEnv& env() { return env_; }
  Directories& dirs() { return dirs_; }
  const HostTables& tables() const { return *tables_; }

 private:
  // The order of these members matters: the directory is created before the constructor reads its
  // path, and posix_ comes before the env_ that points to it and is destroyed after it.
  TempDir tmp_;
  std::unique_ptr<Env> posix_;
  FaultEnv env_;
  Directories dirs_;
  std::unique_ptr<HostTables> tables_ = NewHostTables();
  // Filled by Load; the state of the host tree just before the loader started.
  std::map<std::string, std::string> before_;
};

// Takes an explicit length because the records hold zero bytes, at which a plain C string would
// end.
std::string Bytes(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Loads that succeed: the state of the tables afterwards.
struct LoadedCase : testing::NamedCase {
  std::vector<HostFile> files;
  // Called after a load that returned ok, with the tables of that one host.
  std::function<void(const HostTables&)> check;
};

std::vector<LoadedCase> LoadedCases() {
  ChannelFields ch1 = Channel(7, 1);
  ChannelFields ch2 = Channel(9, 2);
  // Each flag is 0x10 plus its channel number, so a byte that ends up at the wrong channel is seen
  // at once.
  const std::array<uint8_t, 14> kFlags = {0x10, 0x11, 0x12, 0x13, 0x14,
                                          0x15, 0x16, 0x17, 0x18, 0x19,
                                          0x1a, 0x1b, 0x1c, 0x1d};
  const std::string sleep = MakeSleepRecord(kFlags);

  // The checks run long after this function has returned, so the lambdas that need kFlags or sleep
  // capture copies with [=]; a reference would dangle.
  return {
      {"MinimalHost", MinimalHost(),
       [](const HostTables& t) {
         EXPECT_EQ(Bytes(t.define_record.data(), 279), MakeDefineRecord());
         EXPECT_EQ(t.channel_count, 0);
         // The spare channel is the number after the last one loaded: 1 here, 3 for two records,
         // 14 for thirteen. Its entry in channel_table points to the block of channel 0.
         EXPECT_EQ(t.spare_channel, 1);
         ASSERT_NE(t.channel_table[0], nullptr);
         EXPECT_EQ(t.channel_table[1], t.channel_table[0]);  // not a copy
         EXPECT_EQ(t.channel(0).kind(), 3);
         EXPECT_EQ(t.channel(0).label().str(), "-----");
         // The built-in channel 0 has code 1 even when channel.cfg is empty.
         EXPECT_EQ(t.channel_codes[0], 1);
         // The spare has no block of its own, and below it has no stack area either; it exists
         // just as a second pointer in channel_table.
         EXPECT_EQ(t.channel_blocks[1], nullptr);
         EXPECT_NE(t.stack_areas[0], nullptr);
         EXPECT_EQ(t.stack_areas[1], nullptr);
         // sect_top is the index of the last section, counted from 0, so -1 means none.
         // fsect_count is a plain count, and its entries start at 1.
         EXPECT_EQ(t.sect_top, -1);
         EXPECT_EQ(t.fsect_count, 0);
         EXPECT_EQ(t.bstat_loaded, 0);
         EXPECT_EQ(t.sleep_missing, 1);
         for (int c = 0; c < 14; ++c) EXPECT_EQ(t.sleep_flag(c), 0) << c;
         EXPECT_TRUE(t.full_set.all());
         EXPECT_TRUE(t.sect_marks.none());
         EXPECT_TRUE(t.fsect_marks.none());
         EXPECT_TRUE(t.database_marks.none());
       }},
      {"DefineCfgLongerThanOneRecord",
       HostWith({{"BBS/define.cfg", MakeDefineRecord(4) + "tail"}}),
       [](const HostTables& t) {
         // One record of 279 bytes is taken and the rest is left alone. The trailing "tail" is no
         // torn record, unlike the same kind of remainder in channel.cfg.
         EXPECT_EQ(Bytes(t.define_record.data(), 279), MakeDefineRecord(4));
       }},
      {"BoardsCfgOf100Records",
       HostWith({{"BBS/boards.cfg", Sections(100)}}),
       [](const HostTables& t) {
         // A hundred records fill entries 0 to 99, so the record numbered 100 is at index 99.
         EXPECT_EQ(t.sect_top, 99);
         EXPECT_EQ(Bytes(t.sect_table[0].get(), 129), MakeSectRecord(2, 2, 1));
         EXPECT_EQ(Bytes(t.sect_table[99].get(), 129),
                   MakeSectRecord(2, 2, 100));
       }},
      {"BoardsCfgOf101Records",
       HostWith({{"BBS/boards.cfg", Sections(101)}}),
       [](const HostTables& t) {
         // The table is full at 100 sections; the record numbered 101 is dropped without an error,
         // and entry 99 still holds number 100.
         EXPECT_EQ(t.sect_top, 99);
         EXPECT_EQ(Bytes(t.sect_table[99].get(), 129),
                   MakeSectRecord(2, 2, 100));
       }},
      // The surplus is not read, so a torn piece after it is no error.
      {"BoardsCfgOf100RecordsAndATornPiece",
       HostWith({{"BBS/boards.cfg", Sections(100) + "torn"}}),
       [](const HostTables& t) { EXPECT_EQ(t.sect_top, 99); }},
      {"FboardsCfgOf31Records",
       HostWith({{"BBS/FBOARDS.CFG",
                  Repeat(31, [](int i) { return MakeFsectRecord(5, 5, i); })}}),
       [](const HostTables& t) {
         // F-sections are numbered from 1: record n goes to entry n, entry 0 stays null, and a
         // 31st record is left out.
         EXPECT_EQ(t.fsect_count, 30);
         EXPECT_EQ(t.fsect_table[0], nullptr);
         EXPECT_EQ(Bytes(t.fsect_table[1].get(), 129),
                   MakeFsectRecord(5, 5, 1));
         EXPECT_EQ(Bytes(t.fsect_table[30].get(), 129),
                   MakeFsectRecord(5, 5, 30));
       }},
      {"FboardsCfgReadOnlyCountsAsAbsent",
       HostWith({{"BBS/fboards.cfg", MakeFsectRecord(0, 0), 0444}}),
       [](const HostTables& t) {
         // boards.cfg with the same mode ends the start-up. This file is optional, so the load
         // goes on with no f-sections.
         EXPECT_EQ(t.fsect_count, 0);
         EXPECT_EQ(t.fsect_table[1], nullptr);
       }},
      {"BSTATCFGUnderTheTxtDirectory",
       HostWith({{"TXT/txt/bstat.cfg", MakeBstatRecord() + "more"}}),
       [](const HostTables& t) {
         // Also shows that a lower-case name on disk is found for BSTAT.CFG, and that bytes after
         // the first 553 are ignored.
         EXPECT_EQ(t.bstat_loaded, 1);
         EXPECT_EQ(Bytes(t.bstat_record.data(), 553), MakeBstatRecord());
       }},
      {"BSTATCFGInTheConfigurationDirectoryIsNotLookedFor",
       HostWith({{"BBS/BSTAT.CFG", MakeBstatRecord()}}),
       [](const HostTables& t) { EXPECT_EQ(t.bstat_loaded, 0); }},
      {"BSTATCFGReadOnlyCountsAsAbsent",
       HostWith({{"TXT/txt/BSTAT.CFG", MakeBstatRecord(), 0444}}),
       [](const HostTables& t) { EXPECT_EQ(t.bstat_loaded, 0); }},
      {"SleepFlagsOfTwoChannels",
       HostWith({{"BBS/channel.cfg",
                  EncodeChannelRecord(ch1) + EncodeChannelRecord(ch2)},
                 {"BBS/sleep.cfg", sleep}}),
       [=](const HostTables& t) {
         EXPECT_EQ(t.sleep_missing, 0);
         EXPECT_EQ(t.sleep_flag(0), 0);     // channel 0 has kind 3
         EXPECT_EQ(t.sleep_flag(1), 0x11);  // kind 1 keeps its byte
         EXPECT_EQ(t.sleep_flag(2), 0);     // kind 2
         for (int c = 3; c < 14; ++c) {
           EXPECT_EQ(t.sleep_flag(c), kFlags[c]) << c;  // no such channel
         }
         // Of the 56 bytes of the record, the loader clears flags among the first 14. The 42 after
         // them must come through as they were in the file.
         EXPECT_EQ(Bytes(t.sleep_record.data() + 14, 42), sleep.substr(14));
         EXPECT_EQ(t.channel_count, 2);
         EXPECT_EQ(t.spare_channel, 3);
         // Two records make channels 1 and 2, so the spare is 3. It has a pointer to block 0 but
         // neither a code nor a stack area.
         EXPECT_EQ(t.channel_table[3], t.channel_table[0]);
         EXPECT_EQ(t.channel_codes[0], 1);
         EXPECT_EQ(t.channel_codes[1], 7);
         EXPECT_EQ(t.channel_codes[2], 9);
         EXPECT_EQ(t.channel_codes[3], 0);
         for (int c = 0; c <= 2; ++c) EXPECT_NE(t.stack_areas[c], nullptr);
         EXPECT_EQ(t.stack_areas[3], nullptr);
       }},
      {"SleepCfgReadOnlyCountsAsAbsent",
       HostWith({{"BBS/channel.cfg", EncodeChannelRecord(ch1)},
                 {"BBS/sleep.cfg", sleep, 0444}}),
       [](const HostTables& t) {
         EXPECT_EQ(t.sleep_missing, 1);
         // Channel 1 has kind 1 and would have kept 0x11 had the file been read; likewise channel
         // 5, which does not exist here, would show 0x15.
         EXPECT_EQ(t.sleep_flag(1), 0);
         EXPECT_EQ(t.sleep_flag(5), 0);
       }},
      // The tables hold channels 0 to 13; a fourteenth record is left out.
      {"ChannelCfgOf14Records",
       HostWith({{"BBS/channel.cfg",
                  Repeat(14,
                         [](int i) {
                           return EncodeChannelRecord(
                               Channel(static_cast<uint8_t>(0x40 + i), 1));
                         })},
                 {"BBS/sleep.cfg", sleep}}),
       [=](const HostTables& t) {
         EXPECT_EQ(t.channel_count, 13);
         // With thirteen channels the spare is entry 14, so channel_table needs room for one entry
         // more than the channels 0 to 13.
         EXPECT_EQ(t.spare_channel, 14);
         EXPECT_EQ(t.channel_table[14], t.channel_table[0]);
         // The records carry codes 0x41 to 0x4e. The thirteenth has 0x4d, which is 77 in decimal
         // and gives the label below; the fourteenth, 0x4e, must not appear.
         EXPECT_EQ(t.channel_codes[13], 0x40 + 13);
         EXPECT_EQ(t.channel(13).label().str(), "CH77");
         EXPECT_NE(t.stack_areas[13], nullptr);
         EXPECT_EQ(t.sleep_flag(0), 0);
         EXPECT_EQ(t.sleep_flag(13), kFlags[13]);
       }},
  };
}

class LoadedTablesTest : public ::testing::TestWithParam<LoadedCase> {};

TEST_P(LoadedTablesTest, HoldWhatTheFilesSay) {
  FixtureHost host;
  host.WriteHost(GetParam().files);
  Status s = host.Load();
  // Asserted, not merely expected, because the checks read table entries through pointers that a
  // load cut short may have left null.
  ASSERT_TRUE(s.ok()) << s.ToString();
  GetParam().check(host.tables());
  host.ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(Hosts, LoadedTablesTest,
                         ::testing::ValuesIn(LoadedCases()),
                         testing::CaseName());

// Loads that end the start-up: a stop for a required file that cannot be
// opened, run-time error 100 for a record cut short.
struct FailedCase : testing::NamedCase {
  std::vector<HostFile> files;
  int exit_code;  // 1 for the missing-file stop, or the run-time error
  // Worked out at run time, since the temporary directory is not known when the cases are listed.
  std::function<std::string(const Directories&)> path;
  // The order of opening is define, channel, boards, fboards, BSTAT, sleep, so this is the place
  // of the failing file in it. An optional file that is absent still counts as a try: an empty
  // sleep.cfg on the minimal host fails at 6.
  int opens;  // files the loader tried to open
  // Changes the directories after the host is written and before the load; null leaves them as
  // they are.
  std::function<void(Directories*)> adjust = nullptr;
};

std::vector<FailedCase> FailedCases() {
  auto mes = [](const char* name) {
    // Builds the expected path as the loader does, by putting the name directly after mes_dir with
    // no separator in between.
    return [name](const Directories& d) { return d.mes_dir + name; };
  };
  // One whole record; followed by its own first 10 bytes it makes a file whose second record is
  // torn.
  const std::string one_channel = EncodeChannelRecord(Channel(1, 1));
  return {
      {"DefineCfgMissing", HostWithout("BBS/define.cfg"), 1,
       mes("define.cfg"), 1},
      {"ChannelCfgMissing", HostWithout("BBS/channel.cfg"), 1,
       mes("channel.cfg"), 2},
      {"BoardsCfgMissing", HostWithout("BBS/boards.cfg"), 1,
       mes("boards.cfg"), 3},
      {"DefineCfgReadOnly",
       HostWith({{"BBS/define.cfg", MakeDefineRecord(), 0444}}), 1,
       mes("define.cfg"), 1},
      {"ChannelCfgReadOnly", HostWith({{"BBS/channel.cfg", "", 0444}}), 1,
       mes("channel.cfg"), 2},
      {"BoardsCfgReadOnly", HostWith({{"BBS/boards.cfg", "", 0444}}), 1,
       mes("boards.cfg"), 3},
      {"BoardsCfgADirectory", HostWith({{"BBS/boards.cfg", "", 0755, true}}),
       1, mes("boards.cfg"), 3},
      // Without its final backslash the directory runs into the name.
      {"ConfigurationDirectoryWithoutItsFinalBackslash", MinimalHost(), 1,
       mes("define.cfg"), 1, [](Directories* d) { d->mes_dir.pop_back(); }},
      {"DefineCfgEmpty", HostWith({{"BBS/define.cfg", ""}}), 100,
       mes("define.cfg"), 1},
      {"DefineCfgShorterThanOneRecord",
       HostWith({{"BBS/define.cfg", MakeDefineRecord().substr(0, 278)}}), 100,
       mes("define.cfg"), 1},
      {"ChannelCfgWithATornSecondRecord",
       HostWith({{"BBS/channel.cfg", one_channel + one_channel.substr(0, 10)}}),
       100, mes("channel.cfg"), 2},
      {"BoardsCfgWithATornThirdRecord",
       HostWith({{"BBS/boards.cfg", Sections(2) + "x"}}), 100,
       mes("boards.cfg"), 3},
      {"FboardsCfgWithATornSecondRecord",
       HostWith({{"BBS/fboards.cfg", MakeFsectRecord(0, 0) + "x"}}), 100,
       mes("fboards.cfg"), 4},
      {"BSTATCFGShorterThanOneRecord",
       HostWith({{"TXT/txt/BSTAT.CFG", MakeBstatRecord().substr(0, 552)}}), 100,
       [](const Directories& d) { return d.txt_sub_dir + "BSTAT.CFG"; }, 5},
      {"SleepCfgEmpty", HostWith({{"BBS/sleep.cfg", ""}}), 100,
       mes("sleep.cfg"), 6},
  };
}

class FailedLoadTest : public ::testing::TestWithParam<FailedCase> {};

TEST_P(FailedLoadTest, StopsOrCutShortRecords) {
  const FailedCase& c = GetParam();
  FixtureHost host;
  host.WriteHost(c.files);
  // Must come before both the load and the call of path, so that the expected message carries the
  // changed directory, ending in "BBSdefine.cfg".
  if (c.adjust) c.adjust(&host.dirs());
  Status s = host.Load();
  std::string path = c.path(host.dirs());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.exit_code(), c.exit_code);
  // Exit code 1 marks a stop, whose text names the file. The other cases are run-time errors,
  // where the file is found in the path of the status.
  if (c.exit_code == 1) {
    EXPECT_TRUE(s.IsStop());
    EXPECT_EQ(s.ConsoleText(), path + kMissing + "\n");
  } else {
    EXPECT_EQ(s.kind(), Status::Kind::kRuntime) << s.ToString();
    EXPECT_EQ(s.path(), path);
  }
  // Shows that the loader gave up at the failing file and tried none of the later ones.
  EXPECT_EQ(host.env().calls(Op::kOpenReadWrite), c.opens);
  host.ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(Hosts, FailedLoadTest,
                         ::testing::ValuesIn(FailedCases()),
                         testing::CaseName());

// A host that makes every kind of start-up block: channels 0 to 2, three
// sections, two f-sections.
std::vector<HostFile> HostOfEveryBlock() {
  // The optional files are here too, so the nth open of the I/O failure cases falls on the nth
  // file in loading order, and no step of the loader is skipped.
  return HostWith(
      {{"BBS/channel.cfg", EncodeChannelRecord(Channel(1, 1)) +
                               EncodeChannelRecord(Channel(2, 2))},
       {"BBS/boards.cfg", Sections(3)},
       {"BBS/fboards.cfg", MakeFsectRecord(0, 0, 1) + MakeFsectRecord(0, 0, 2)},
       {"TXT/txt/BSTAT.CFG", MakeBstatRecord()},
       {"BBS/sleep.cfg", MakeSleepRecord({})}});
}

TEST(HostConfigTest, EveryBlockIsRequested) {
  // Requests in order: channels 0, 1, 2; sections 0, 1, 2; f-sections 1,
  // 2; stack areas 0, 1, 2.
  FixtureHost host;
  host.WriteHost(HostOfEveryBlock());
  ASSERT_TRUE(host.Load().ok());
  // Three channels, three sections, two f-sections and three stack areas make 11. The spare
  // channel and the define, BSTAT and sleep records ask for no block.
  EXPECT_EQ(host.env().calls(Op::kAllocate), 11);
}

struct RefusedCase : testing::NamedCase {
  // The place of the refused request in the order given above, from 1. Section 2, for example, is
  // request 6: three channels, then the third section.
  int request;
  // The tag and number that follow the out-of-memory text; the number is the table index, so
  // f-sections start at 1.
  const char* line;
};

const RefusedCase kRefusedCases[] = {
    {"Channel0", 1, "(channel:0)"}, {"Channel1", 2, "(channel:1)"},
    {"Channel2", 3, "(channel:2)"}, {"Sect0", 4, "(sect:0)"},
    {"Sect2", 6, "(sect:2)"},       {"Fsect1", 7, "(fsect:1)"},
    {"Fsect2", 8, "(fsect:2)"},     {"Stack0", 9, "(stack:0)"},
    {"Stack2", 11, "(stack:2)"},
};

class RefusedBlockTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedBlockTest, StopsWithItsTagAndNumber) {
  FixtureHost host;
  host.WriteHost(HostOfEveryBlock());
  host.env().FailAt(Op::kAllocate, GetParam().request);
  Status s = host.Load();
  EXPECT_TRUE(s.IsStop());
  EXPECT_EQ(s.exit_code(), 254);
  EXPECT_EQ(s.ConsoleText(), kNoMemory + GetParam().line + "\n");
  // The refused request is the last one made: the load stops there and does not go on to the next
  // block.
  EXPECT_EQ(host.env().calls(Op::kAllocate), GetParam().request);
  host.ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(Blocks, RefusedBlockTest,
                         ::testing::ValuesIn(kRefusedCases),
                         testing::CaseName());

struct IoFailureCase : testing::NamedCase {
  Op op;
  // Which call of op fails, from 1. For opens it is the place of the file in the loading order, so
  // 4 is fboards.cfg and 6 is sleep.cfg.
  int n;
};

const IoFailureCase kIoFailureCases[] = {
    {"OpenDefineCfg", Op::kOpenReadWrite, 1},
    {"OpenBoardsCfg", Op::kOpenReadWrite, 3},
    {"OpenFboardsCfg", Op::kOpenReadWrite, 4},
    {"OpenBSTATCFG", Op::kOpenReadWrite, 5},
    {"OpenSleepCfg", Op::kOpenReadWrite, 6},
    {"SizeOfChannelCfg", Op::kSize, 2},
    {"ReadDefineCfg", Op::kRead, 1},
    {"ReadSleepCfg", Op::kRead, 6},
    {"CloseBoardsCfg", Op::kClose, 3},
    {"CloseSleepCfg", Op::kClose, 6},
};

class IoFailureTest : public ::testing::TestWithParam<IoFailureCase> {};

// Any failure of an open other than "cannot be opened", and any failed read
// or close, is a run-time error, also for the files the start-up can do
// without.
TEST_P(IoFailureTest, IsARuntimeError) {
  FixtureHost host;
  host.WriteHost(HostOfEveryBlock());
  // Code 162 is not the "cannot be opened" result, so the loader may neither turn it into a
  // missing-file stop nor pass over an optional file.
  host.env().FailAt(GetParam().op, GetParam().n,
                    Status::Runtime(162, "injected", "X"));
  Status s = host.Load();
  EXPECT_EQ(s.kind(), Status::Kind::kRuntime) << s.ToString();
  // The injected code has to come back unchanged, not replaced by the 100 of a short record.
  EXPECT_EQ(s.exit_code(), 162);
  host.ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(Calls, IoFailureTest, ::testing::ValuesIn(kIoFailureCases),
                         testing::CaseName());

TEST(HostConfigTest, ChannelBlockHoldsTheCopiedFields) {
  std::vector<std::pair<std::string, std::string>> items;
  for (int j = 1; j <= 20; ++j) {
    items.emplace_back("item" + std::to_string(j), "T" + std::to_string(j));
  }
  ChannelFields none = Channel(1, 1);
  // The record in the file carries twenty items while its count says 0, so an item found in the
  // block would mean the count was ignored.
  none.items = items;
  none.item_count = 0;
  ChannelFields all = Channel(2, 2);
  all.label = "AB";
  // Values at both ends of the signed 16-bit range, to catch a word read as unsigned or with its
  // bytes swapped.
  all.words = {-2, 300, 0x7fff, -32768};
  // The lengths count bytes, not characters: the second text is two characters in four bytes, and
  // the third fills the maximum of 80.
  all.texts = {"first", "\x93\xfa\x96\x7b", std::string(80, 'z')};  // 日本
  all.items = items;
  ChannelFields too_many = Channel(3, 1);
  too_many.items = items;
  too_many.item_count = 200;
  std::string odd = EncodeChannelRecord(Channel(4, 1));
  // Written over the encoded record. The length byte is at offset 2, so the label itself starts at
  // 3.
  odd[2] = 9;           // label length above 5
  odd[10] = char(200);  // text length above 80

  FixtureHost host;
  host.WriteHost(
      HostWith({{"BBS/channel.cfg", EncodeChannelRecord(none) +
                                        EncodeChannelRecord(all) +
                                        EncodeChannelRecord(too_many) + odd}}));
  ASSERT_TRUE(host.Load().ok());
  const HostTables& t = host.tables();
  ASSERT_EQ(t.channel_count, 4);

  // A whole channel block, 4609 bytes.
  auto block = [&](int c) { return Bytes(t.channel_table[c], 4609); };
  // True when the block holds nothing but zeros from offset to its end, which requires the block
  // to be cleared before the fields are copied in.
  auto zero_from = [&](int c, size_t offset) {
    return block(c).substr(offset) == std::string(4609 - offset, '\0');
  };

  // ItemCount 0: no item is copied.
  EXPECT_EQ(t.channel(1).item_count(), 0);
  EXPECT_TRUE(zero_from(1, ChannelBlockLayout::kItemText));

  // Every field in place; the bytes after each text's length stay zero.
  ChannelBlockView b = t.channel(2);
  EXPECT_EQ(b.kind(), 2);
  // The literal is split after the length byte because "\x02AB" would be read as one long hex
  // escape. The explicit 6 keeps the three zeros in the string.
  EXPECT_EQ(Bytes(b.label().raw.data(), 6), std::string("\x02"
                                                        "AB\0\0\0",
                                                        6));
  EXPECT_EQ(b.word(1), -2);
  EXPECT_EQ(b.word(2), 300);
  EXPECT_EQ(b.word(3), 0x7fff);
  EXPECT_EQ(b.word(4), -32768);
  EXPECT_EQ(b.text(1).str(), "first");
  // raw[0] is the length and raw[1] to raw[5] hold "first", so raw[6] is the first byte that was
  // not copied.
  EXPECT_EQ(b.text(1).raw[6], 0);
  EXPECT_EQ(b.text(2).str(), "\x93\xfa\x96\x7b");
  EXPECT_EQ(b.text(3).str(), std::string(80, 'z'));
  EXPECT_EQ(b.item_count(), 20);
  EXPECT_EQ(b.item_text(1).str(), "item1");
  EXPECT_EQ(b.item_text(20).str(), "item20");
  EXPECT_EQ(b.item_tag(20).str(), "T20");
  EXPECT_TRUE(zero_from(2, ChannelBlockLayout::kEnd));
  EXPECT_EQ(t.channel_codes[2], 2);

  // A count above 20 is taken as 20: nothing beyond the lists.
  EXPECT_EQ(t.channel(3).item_count(), 20);
  EXPECT_EQ(t.channel(3).item_tag(20).str(), "T20");
  EXPECT_TRUE(zero_from(3, ChannelBlockLayout::kEnd));

  // A length byte above a text's maximum is cut to it.
  EXPECT_EQ(t.channel(4).label().raw[0], 5);
  // The label was "CH4", three characters, but the length is now cut from 9 to 5. The view
  // therefore also shows the two bytes that follow it in the record, hence the comparison with the
  // record and not with "CH4".
  EXPECT_EQ(t.channel(4).label().view(), std::string_view(odd).substr(3, 5));
  EXPECT_EQ(t.channel(4).text(1).raw[0], 80);
  EXPECT_EQ(t.channel(4).text(1).view(), std::string_view(odd).substr(11, 80));

  // The built-in channel: kind and label, nothing else.
  std::string expected0(4609, '\0');
  // The whole block is compared, so a stray byte anywhere in it would show. The code of channel 0
  // is not part of the block; it is kept in channel_codes.
  expected0[ChannelBlockLayout::kKind] = 3;
  expected0.replace(ChannelBlockLayout::kLabel, 6, "\x05-----");
  EXPECT_EQ(block(0), expected0);
}

TEST(HostConfigTest, MembershipSets) {
  // Sections: the words at 33 and 35, signed; MarkA 0 or 1, or MarkB 1.
  const struct {
    // MarkA is compared for equality with 0 or 1, so -1 does not qualify: {-1, 0} is out, though
    // the looser database rule lets it in.
    int16_t mark_a, mark_b;
    bool member;
  } sections[] = {
      {5, 1, true},  {-1, 0, false}, {0, 7, true},   {1, -3, true},
      {2, 0, false}, {-1, 1, true},  {2, -1, false}, {-32768, 2, false},
  };
  // F-sections: the single bytes at 33 and 35, unsigned, each at most 1.
  const struct {
    // {255, 255} shows that the bytes are unsigned: read as signed they would be -1, at most 1,
    // and make a member.
    uint8_t b33, b35;
    bool member;
  } fsections[] = {
      {0, 200, true},    {200, 1, true}, {2, 2, false},
      {255, 255, false}, {1, 9, true},
  };
  // Databases: MarkA at most 1 or MarkB at most 1, signed.
  const struct {
    // Any negative mark qualifies here: {2, -7} is a member by MarkB alone, while the section {2,
    // -1} is not.
    int16_t mark_a, mark_b;
    bool member;
  } databases[] = {
      {-1, 0, true}, {5, 1, true}, {2, 2, false}, {2, -7, true}, {9, 9, false},
  };

  std::string boards;
  for (size_t i = 0; i < std::size(sections); ++i) {
    boards += MakeSectRecord(sections[i].mark_a, sections[i].mark_b,
                             static_cast<int>(i));
  }
  std::string fboards;
  for (size_t i = 0; i < std::size(fsections); ++i) {
    // The bytes at 34 and 36 are not zero, so the words would differ.
    std::string rec = MakeFsectRecord(fsections[i].b33, fsections[i].b35);
    rec[34] = rec[36] = 0x7f;
    fboards += rec;
  }
  CatalogueMarks catalogue;
  catalogue.count = static_cast<int>(std::size(databases));
  for (size_t i = 0; i < std::size(databases); ++i) {
    catalogue.mark_a[i] = databases[i].mark_a;
    catalogue.mark_b[i] = databases[i].mark_b;
  }
  // Beyond the count the marks would make members; they are not looked at.
  catalogue.mark_a[7] = 0;

  FixtureHost host;
  host.WriteHost(
      HostWith({{"BBS/boards.cfg", boards}, {"BBS/fboards.cfg", fboards}}));
  ASSERT_TRUE(host.Load(catalogue).ok());
  const HostTables& t = host.tables();

  for (size_t i = 0; i < std::size(sections); ++i) {
    // Sections use their index as the bit number, whereas f-sections and databases are stored at
    // bit i + 1.
    EXPECT_EQ(t.sect_marks.test(i), sections[i].member) << "section " << i;
  }
  // The total catches bits set beyond the sections listed, which the loop does not look at.
  EXPECT_EQ(t.sect_marks.count(), 4u);
  for (size_t i = 0; i < std::size(fsections); ++i) {
    EXPECT_EQ(t.fsect_marks.test(i + 1), fsections[i].member)
        << "f-section " << i + 1;
  }
  EXPECT_FALSE(t.fsect_marks.test(0));
  EXPECT_EQ(t.fsect_marks.count(), 3u);
  for (size_t i = 0; i < std::size(databases); ++i) {
    EXPECT_EQ(t.database_marks.test(i + 1), databases[i].member)
        << "database " << i + 1;
  }
  // Database 8, whose MarkA of 0 lies past the count of 5, would make this 4.
  EXPECT_EQ(t.database_marks.count(), 3u);
  EXPECT_TRUE(t.full_set.all());
  // Neither half of the loader puts anything into these two arrays; they stay zero even when there
  // are members.
  EXPECT_EQ(t.sect_bytes, (std::array<uint8_t, 100>{}));
  EXPECT_EQ(t.database_bytes, (std::array<uint8_t, 11>{}));
}

// The sample host of the demo carries every host file, and they load.
TEST(HostConfigTest, DemoHostLoads) {
  TempDir tmp;
  ASSERT_TRUE(orva::testing::BuildHost(
      orva::testing::ReadHostFile(std::string(ORVA_SOURCE_DIR) +
                                  "/sample/demo.host"),
      tmp.path()));
  std::string dos = tmp.path();
  std::replace(dos.begin(), dos.end(), '/', '\\');
  Directories dirs;
  dirs.mes_dir = dos + "\\BBS\\";
  // In this host the text directory is the configuration directory itself, so BSTAT.CFG is looked
  // for under BBS\txt\.
  dirs.txt_dir = dirs.mes_dir;
  dirs.txt_sub_dir = dirs.txt_dir + "txt\\";
  std::unique_ptr<Env> posix = NewPosixEnv();
  FaultEnv env(posix.get());
  std::unique_ptr<HostTables> tables = NewHostTables();
  CatalogueMarks catalogue;
  catalogue.count = 1;
  ASSERT_TRUE(LoadHostFilesBeforeCatalogue(&env, dirs, tables.get()).ok());
  ASSERT_TRUE(
      LoadHostFilesAfterFieldTables(&env, dirs, catalogue, tables.get()).ok());

  const HostTables& t = *tables;
  EXPECT_EQ(t.channel_count, 2);
  EXPECT_EQ(t.channel_codes[1], 1);
  EXPECT_EQ(t.channel(1).kind(), 1);
  EXPECT_EQ(t.channel(1).label().str(), "TEL1");
  EXPECT_EQ(t.channel(1).item_count(), 3);
  EXPECT_EQ(t.channel(1).item_text(1).str(),
            "\x8c\x66\x8e\xa6\x94\xc2");  // 掲示板
  EXPECT_EQ(t.channel(1).item_tag(1).str(), "B");
  EXPECT_EQ(t.channel(2).kind(), 2);
  EXPECT_EQ(t.channel_table[3], t.channel_table[0]);
  EXPECT_EQ(t.sect_top, 2);
  // Bits 0 and 1. Section (2,1) is in by MarkB alone; (5,0) is out because MarkB has to be exactly
  // 1.
  EXPECT_EQ(t.sect_marks.to_ulong(), 0b011u);  // (0,1) and (2,1); not (5,0)
  EXPECT_EQ(t.fsect_count, 1);
  EXPECT_TRUE(t.fsect_marks.test(1));
  EXPECT_EQ(t.bstat_loaded, 1);
  EXPECT_EQ(t.sleep_missing, 0);
  EXPECT_EQ(t.sleep_flag(1), 1);  // kind 1
  EXPECT_EQ(t.sleep_flag(2), 0);  // kind 2
  EXPECT_TRUE(env.change_log().empty());
}

}  // namespace
}  // namespace orva::purge
