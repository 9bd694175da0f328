// The record a run leaves in its folder, read back as a script would, against
// what the run did: every old record's fate and the old bytes of those it
// rewrote, every move, every set-aside and leftover, the folder it made, who
// ran it and when; and the same record from a run that the next start
// finished.
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/console_codec.h"
#include "purge/data_record.h"
#include "purge/run_record.h"
#include "tests/purge/purge_host.h"

namespace orva::testing {
namespace {

using purge::RecordFate;
using purge::RunFileMove;
using purge::RunRecord;

const char kRecordPath[] = "DB/ORVA01.DEL/0001/run-record.txt";

RunRecord ReadRecord(const PurgeHost& host, const std::string& path = kRecordPath) {
  std::unique_ptr<ConsoleCodec> codec;
  EXPECT_TRUE(ConsoleCodec::Open(&codec).ok());
  RunRecord record;
  std::string fault;
  EXPECT_TRUE(
      purge::ParseRunRecord(codec.get(), ReadHostFile(host.Path(path)), &record, &fault))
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
  r.folder = 1;
  r.made_folder = "ORVA01.DEL";
  r.kept_file = "dropped-records.bbs";
  // A fixture's live record has a blank at its deletion mark, past its
  // text, which the new data file holds as zero.
  r.records = {RecordFate{false, 1, MakeDataRecord("one", false, 1)}, RecordFate{true, 1, ""},
               RecordFate{false, 2, MakeDataRecord("three", false, 3)}, RecordFate{true, 2, ""}};
  r.files = {
      RunFileMove{RunFileMove::Kind::kLeftover, "ORVA01.BAK", "ORVA01.DEL\\0001\\ORVA01.BAK"},
      RunFileMove{RunFileMove::Kind::kSetAside, "ORVA0002.txt",
                  "ORVA01.DEL\\0001\\ORVA0002.txt"},
      RunFileMove{RunFileMove::Kind::kMoved, "ORVA0003.txt", "ORVA0002.txt"},
  };
  return r;
}

uint64_t DigestOf(const std::string& rec) {
  return purge::RecordDigest(reinterpret_cast<const uint8_t*>(rec.data()));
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
  // Each kept record's digest is that of the record the data file holds.
  const std::string new_data = ReadHostFile(host.Path("DB/ORVA01.BBS"));
  for (RecordFate& f : want.records) {
    if (!f.dropped) f.digest = DigestOf(new_data.substr((f.number - 1u) * 292u, 292));
  }
  EXPECT_EQ(WithoutNames(record), WithoutNames(want));
  EXPECT_FALSE(record.user.name.empty());
  // What the record says of the kept records' file holds.
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.DEL/0001/dropped-records.bbs")),
            DataFile({{"two", true, 2}, {"four", true, 4}}));
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.DEL/0001/ORVA01.BAK")), "the operator's copy");
}

// The old data file comes back from the record, the new data file and the
// kept records: each kept record its original where the record has one,
// else as the new data file holds it, each dropped one from its place.
TEST(RunRecordTest, OldDataFileComesBackFromTheRecord) {
  PurgeHost host;
  std::string as_written = MakeDataRecord("written as it is", false, 1);
  as_written[255] = '\0';
  std::string stale = MakeDataRecord("short", false, 3);
  stale.replace(7, 9, "old bytes");  // past the text's length
  const std::string old_data = as_written + MakeDataRecord("gone", true, 2) + stale;
  host.SetSingleDatabase({});
  WriteHostFile(host.Path("DB/ORVA01.BBS"), old_data);
  const RunResult r = host.Run("1\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  const std::string text = ReadHostFile(host.Path(kRecordPath));
  const auto hex = [](std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
      out += "0123456789ABCDEF"[c >> 4];
      out += "0123456789ABCDEF"[c & 15];
    }
    return out;
  };
  const std::string new_data = ReadHostFile(host.Path("DB/ORVA01.BBS"));
  const auto digest = [&](size_t number) {
    std::string bytes;
    for (int i = 7; i >= 0; --i) {
      bytes += static_cast<char>(DigestOf(new_data.substr((number - 1) * 292, 292)) >> (8 * i));
    }
    return hex(bytes);
  };
  EXPECT_NE(text.find("\nrecord\t1\t1\t" + digest(1) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nrecord\t3\t2\t" + digest(2) + "\t" + hex(stale) + "\n"),
            std::string::npos)
      << text;

  const RunRecord record = ReadRecord(host);
  const std::string kept = ReadHostFile(host.Path("DB/ORVA01.DEL/0001/dropped-records.bbs"));
  std::string back;
  for (const RecordFate& f : record.records) {
    const size_t at = (f.number - 1u) * 292u;
    if (f.dropped) {
      back += kept.substr(at, 292);
    } else {
      back += f.original.empty() ? new_data.substr(at, 292) : f.original;
    }
  }
  EXPECT_EQ(back, old_data);
}

// Only the run that made the set-aside folder says so; the next one finds
// it there.
TEST(RunRecordTest, MadeFolderOnlyWhereTheRunMadeIt) {
  PurgeHost host;
  BuildHost(&host);
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  WriteHostFile(host.Path("DB/ORVA01.BBS"),
                DataFile({{"one", false, 1}, {"five", true, 5}}));
  const RunResult second = host.Run("1\n");
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_NE(ReadHostFile(host.Path(kRecordPath)).find("\nmade-folder\tORVA01.DEL\nkept-file\t"),
            std::string::npos);
  EXPECT_EQ(ReadRecord(host).made_folder, "ORVA01.DEL");
  const std::string second_path = "DB/ORVA01.DEL/0002/run-record.txt";
  EXPECT_EQ(ReadHostFile(host.Path(second_path)).find("made-folder"), std::string::npos);
  EXPECT_EQ(ReadRecord(host, second_path).made_folder, "");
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
