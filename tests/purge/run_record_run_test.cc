// The record a run leaves in its folder, read back as a script would, against
// what the run did: every old record's fate, every move, every set-aside and
// leftover, who ran it and when; and the same record from a run that the next
// start finished.
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/console_codec.h"
#include "purge/run_record.h"
#include "tests/purge/purge_host.h"

namespace orva::testing {
namespace {

using purge::RecordFate;
using purge::RunFileMove;
using purge::RunRecord;

const char kRecordPath[] = "DB/ORVA01.DEL/0001/run-record.txt";

RunRecord ReadRecord(const PurgeHost& host) {
  std::unique_ptr<ConsoleCodec> codec;
  EXPECT_TRUE(ConsoleCodec::Open(&codec).ok());
  RunRecord record;
  std::string fault;
  EXPECT_TRUE(purge::ParseRunRecord(codec.get(), ReadHostFile(host.Path(kRecordPath)),
                                    &record, &fault))
      << fault;
  return record;
}

// Four records, the second and fourth deleted: the third's text moves to
// number 2, the second's is set aside, and an operator's copy at the work
// name is kept.
void BuildHost(PurgeHost* host) {
  host->SetSingleDatabase(
      {{"one", false, 1}, {"two", true, 2}, {"three", false, 3}, {"four", true, 4}});
  WriteHostFile(host->Path("DB/ORVA0002.txt"), "text of 2");
  WriteHostFile(host->Path("DB/ORVA0003.txt"), "text of 3");
  WriteHostFile(host->Path("DB/ORVA01.BAK"), "the operator's copy");
}

RunRecord Expected(int64_t time) {
  RunRecord r;
  r.time = time;
  r.database = 1;
  r.directory = "C:\\DB\\";
  r.user = {static_cast<uint32_t>(::getuid()), ""};
  r.identity = r.user;
  r.records_before = 4;
  r.records_after = 2;
  r.kept_file = "dropped-records.bbs";
  r.records = {RecordFate{false, 1, ""}, RecordFate{true, 1, ""}, RecordFate{false, 2, ""},
               RecordFate{true, 2, ""}};
  r.files = {
      RunFileMove{RunFileMove::Kind::kLeftover, "ORVA01.BAK", "ORVA01.DEL\\0001\\ORVA01.BAK"},
      RunFileMove{RunFileMove::Kind::kSetAside, "ORVA0002.txt",
                  "ORVA01.DEL\\0001\\ORVA0002.txt"},
      RunFileMove{RunFileMove::Kind::kMoved, "ORVA0003.txt", "ORVA0002.txt"},
  };
  return r;
}

// The names are the account's, which the test leaves to the system.
RunRecord WithoutNames(RunRecord r) {
  r.user.name.clear();
  r.identity.name.clear();
  return r;
}

TEST(RunRecordTest, TellsEveryFateAndMoveOfTheRun) {
  PurgeHost host;
  BuildHost(&host);
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const RunResult r = host.Run("1\n");
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ORVA0002.TXT -> ORVA01.DEL\\0001\\ORVA0002.txt\n"), std::string::npos);
  EXPECT_NE(r.out.find("ORVA0003.TXT -> ORVA0002.TXT\n"), std::string::npos);
  const RunRecord record = ReadRecord(host);
  EXPECT_GE(record.time, before);
  EXPECT_LE(record.time, after);
  // The data file the run left, as the record names it.
  struct stat data;
  ASSERT_EQ(::stat(host.Path("DB/ORVA01.BBS").c_str(), &data), 0);
  EXPECT_EQ(record.data_inode, data.st_ino);
  EXPECT_EQ(record.data_device, data.st_dev);
  RunRecord want = Expected(record.time);
  want.data_device = record.data_device;
  want.data_inode = record.data_inode;
  EXPECT_EQ(WithoutNames(record), WithoutNames(want));
  EXPECT_FALSE(record.user.name.empty());
  // What the record says of the kept records' file holds.
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.DEL/0001/dropped-records.bbs")),
            DataFile({{"two", true, 2}, {"four", true, 4}}));
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.DEL/0001/ORVA01.BAK")), "the operator's copy");
}

// A run killed after its commit is finished by the next start, and its
// record is the one the run would have left.
TEST(RunRecordTest, RunFinishedByTheNextStartHasItsRecord) {
  PurgeHost whole;
  BuildHost(&whole);
  ASSERT_EQ(whole.Run("1\n").exit_code, 0);
  bool finished_one = false;
  for (int n = 12; n < 40 && !finished_one; ++n) {
    PurgeHost host;
    BuildHost(&host);
    if (!CrashRun(host, n)) break;
    if (host.DbTree().count("ORVA01.JNL") == 0) continue;
    const RunResult next = host.Run("\n");
    ASSERT_EQ(next.exit_code, 0) << n << next.out;
    if (next.out.find(Sjis("の中断された処理を完了しました")) == std::string::npos) continue;
    finished_one = true;
    const RunRecord record = ReadRecord(host);
    RunRecord want = ReadRecord(whole);
    // Another host: its own time and data file.
    want.time = record.time;
    want.data_device = record.data_device;
    want.data_inode = record.data_inode;
    EXPECT_EQ(record, want) << n;
  }
  EXPECT_TRUE(finished_one);
}

}  // namespace
}  // namespace orva::testing
