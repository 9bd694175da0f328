// purge --undo on the real binary: a purge taken back gives the host back
// as it was, byte for byte where nothing was written since; what the host
// wrote or appended since stays; an earlier purge is taken back after the
// later ones; and where it cannot be done whole, nothing changes.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/purge/hostile_host.h"
#include "tests/purge/purge_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

const std::vector<std::string> kUndo = {"--undo", "--database=1"};
const std::vector<std::string> kUndoPreview = {"--undo", "--database=1", "--dry-run"};

RunResult Undo(const PurgeHost& host, const std::vector<std::string>& args = kUndo) {
  return host.Run("", {}, args);
}

std::string CannotTakeBack() {
  return Head() + "C:\\DB\\ORVA01.BBS" + Sjis(" の削除を取り消せません") + "\n" + Tail();
}

// A record whose texts carry bytes past their lengths, as DOS programs
// left them: the purge clears them.
std::string WithSlack(std::string rec) {
  rec[200] = 'Z';
  rec[270] = '\x7F';
  return rec;
}

// Four records, the second and fourth deleted: the third's text moves to
// number 2, the second's is set aside, an operator's copy at the work name
// is kept aside, and the third carries bytes past its text.
void BuildSmallHost(PurgeHost* host) {
  host->SetSingleDatabase({});
  WriteHostFile(host->Path("DB/ORVA01.BBS"),
                MakeDataRecord("one", false, 1) + MakeDataRecord("two", true, 2) +
                    WithSlack(MakeDataRecord("three", false, 3)) +
                    MakeDataRecord("four", true, 4));
  WriteHostFile(host->Path("DB/ORVA0002.txt"), "text of 2");
  WriteHostFile(host->Path("DB/ORVA0003.TXT"), "text of 3");
  WriteHostFile(host->Path("DB/ORVA01.BAK"), "the operator's copy");
}

std::string Records(const PurgeHost& host) { return ReadHostFile(host.Path("DB/ORVA01.BBS")); }

// The small host's data file before its purge.
std::string SmallHostRecords() {
  return MakeDataRecord("one", false, 1) + MakeDataRecord("two", true, 2) +
         WithSlack(MakeDataRecord("three", false, 3)) + MakeDataRecord("four", true, 4);
}

// The host deletes its first record and appends a fifth, and purges again:
// the second purge's folder is 0002.
void PurgeAgain(const PurgeHost& host) {
  std::string data = Records(host);
  data[255] = '!';
  data += MakeDataRecord("five", false, 5);
  WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  ASSERT_TRUE(std::filesystem::exists(host.Path("DB/ORVA01.DEL/0002/run-record.txt")));
}

TEST(TakeBackTest, PurgeThenUndoGivesBackTheHostByteForByte) {
  PurgeHost host;
  BuildCrashHost(&host);
  // Bytes past a text in a kept and in a dropped record, and leftovers.
  std::string data = Records(host);
  data.replace(2 * 292, 292, WithSlack(data.substr(2 * 292, 292)));
  data.replace(1 * 292, 292, WithSlack(data.substr(1 * 292, 292)));
  WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
  WriteHostFile(host.Path("DB/ORVA01.BAK"), "the operator's copy");
  WriteHostFile(host.Path("DB/orva01.drp"), "the operator's other file");
  ::chmod(host.Path("DB/ORVA0003.txt").c_str(), 0600);
  const HostTree before = SnapshotTree(host.root());

  const RunResult purged = host.Run("1\n");
  ASSERT_EQ(purged.exit_code, 0) << purged.err;
  ASSERT_NE(SnapshotTree(host.root()), before);
  const RunResult undone = Undo(host);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(undone.out.rfind(Head() + "Data #   1\n", 0), 0u) << undone.out;
  EXPECT_NE(undone.out.find("Data #   2 is restored.\n"), std::string::npos);
  EXPECT_NE(undone.err.find("ORVA01.BAK: moved back from ORVA01.DEL\\0001\\ORVA01.BAK"),
            std::string::npos)
      << undone.err;
  EXPECT_EQ(TreeDiff(before, SnapshotTree(host.root())), "");
  EXPECT_EQ(SnapshotTree(host.root()), before);
}

TEST(TakeBackTest, ReportTellsEachRecordAndMoveAndPreviewChangesNothing) {
  PurgeHost host;
  BuildSmallHost(&host);
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  const std::string expected = Head() +
                               "Data #   1\n"
                               "Data #   2 is restored.\n"
                               "ORVA01.DEL\\0001\\ORVA0002.txt -> ORVA0002.TXT\n"
                               "Data #   3\n"
                               "ORVA0002.TXT -> ORVA0003.TXT\n"
                               "Data #   4 is restored.\n" +
                               Tail();
  const HostTree purged = SnapshotTree(host.root());
  const RunResult preview = Undo(host, kUndoPreview);
  EXPECT_EQ(preview.exit_code, 0) << preview.err;
  EXPECT_EQ(preview.out, expected);
  EXPECT_NE(preview.err.find("dry run: would be moved back from ORVA01.DEL\\0001\\ORVA01.BAK"),
            std::string::npos)
      << preview.err;
  EXPECT_EQ(SnapshotTree(host.root()), purged);

  const RunResult undone = Undo(host);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(undone.out, expected);
  // The bytes the purge cleared are back, and so is the name's spelling.
  EXPECT_EQ(Records(host).substr(2 * 292, 292), WithSlack(MakeDataRecord("three", false, 3)));
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA0003.TXT")), "text of 3");
  EXPECT_FALSE(std::filesystem::exists(host.Path("DB/ORVA01.DEL")));
}

TEST(TakeBackTest, WhatTheHostWroteSinceStaysAndAppendedRecordsFollow) {
  PurgeHost host;
  BuildSmallHost(&host);
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  // Since the purge the host rewrote record 2 (the third before it) and
  // appended a fifth record with a text.
  std::string data = Records(host);
  data.replace(292, 292, MakeDataRecord("three, edited", false, 3));
  data += MakeDataRecord("five", false, 5);
  WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
  WriteHostFile(host.Path("DB/ORVA0003.txt"), "text of 5");

  // The edit is told beside the report, by the preview as by the run.
  const std::string edited = "ORVA01.BBS: record 2 was changed since the purge";
  const RunResult preview = Undo(host, kUndoPreview);
  EXPECT_NE(preview.err.find(edited), std::string::npos) << preview.err;
  const RunResult undone = Undo(host);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_NE(undone.err.find(edited), std::string::npos) << undone.err;
  EXPECT_EQ(undone.out, preview.out);
  EXPECT_EQ(Records(host), MakeDataRecord("one", false, 1) + MakeDataRecord("two", true, 2) +
                               MakeDataRecord("three, edited", false, 3) +
                               MakeDataRecord("four", true, 4) +
                               MakeDataRecord("five", false, 5));
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA0002.txt")), "text of 2");
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA0003.TXT")), "text of 3");
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA0005.txt")), "text of 5");
  EXPECT_NE(undone.out.find("Data #   5\nORVA0003.TXT -> ORVA0005.TXT\n"), std::string::npos)
      << undone.out;
}

TEST(TakeBackTest, TwoPurgesAreTakenBackLatestFirst) {
  PurgeHost host;
  BuildSmallHost(&host);
  HostTree original = SnapshotTree(host.root());
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  // The host deletes its first record, and a second purge drops it.
  std::string data = Records(host);
  data[255] = '!';
  WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
  const HostTree first = SnapshotTree(host.root());
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  ASSERT_TRUE(std::filesystem::exists(host.Path("DB/ORVA01.DEL/0002/run-record.txt")));

  ASSERT_EQ(Undo(host).exit_code, 0);
  // As after the first purge, but for the runs file: it names the first
  // purge as the latest again, and keeps the second's number as used.
  HostTree now = SnapshotTree(host.root());
  const std::string runs = "DB/ORVA01.DEL/runs.txt";
  EXPECT_TRUE(now[runs].ends_with(RunsFileEntry(2, 1).substr(3))) << now[runs];
  EXPECT_TRUE(first.at(runs).ends_with(RunsFileEntry(1, 1).substr(3))) << first.at(runs);
  now[runs] = first.at(runs);
  EXPECT_EQ(TreeDiff(first, now), "");
  const RunResult second = Undo(host);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  // All is as it was before the first purge, but for the record the host
  // changed in between, which keeps the host's bytes.
  std::string& bbs = original.at("DB/ORVA01.BBS");
  bbs.replace(bbs.find("rw:") + 3, 292, data.substr(0, 292));
  EXPECT_EQ(TreeDiff(original, SnapshotTree(host.root())), "");
  EXPECT_EQ(SnapshotTree(host.root()), original);
}

// The oldest folder deleted, as an operator clears space: the next purge
// does not take its number, and the undo takes back that purge, not the
// one in the highest-numbered folder.
TEST(TakeBackTest, DeletedOldestFolderLeavesItsNumberUnused) {
  PurgeHost host;
  BuildSmallHost(&host);
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  PurgeAgain(host);
  std::filesystem::remove_all(host.Path("DB/ORVA01.DEL/0001"));
  // The host deletes its new first record; the third purge.
  std::string data = Records(host);
  data[255] = '!';
  WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
  const HostTree before = SnapshotTree(host.root());
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  EXPECT_TRUE(std::filesystem::exists(host.Path("DB/ORVA01.DEL/0003/run-record.txt")));
  EXPECT_FALSE(std::filesystem::exists(host.Path("DB/ORVA01.DEL/0001")));
  // Appended since, then taken back: the state before it, and the record.
  const std::string appended = MakeDataRecord("six", false, 6);
  WriteHostFile(host.Path("DB/ORVA01.BBS"), Records(host) + appended);
  const RunResult undone = Undo(host);
  ASSERT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(Records(host), data + appended);
  HostTree now = SnapshotTree(host.root());
  const std::string runs = "DB/ORVA01.DEL/runs.txt";
  EXPECT_TRUE(now[runs].ends_with(RunsFileEntry(3, 2).substr(3))) << now[runs];
  now.erase(runs);
  now.erase("DB/ORVA01.BBS");
  HostTree want = before;
  want.erase(runs);
  want.erase("DB/ORVA01.BBS");
  EXPECT_EQ(TreeDiff(want, now), "");
}

// A run that drops nothing leaves the data file as it is, bytes past its
// texts too, and keeps no record: the undo after it takes back the purge
// before, over the records as they are.
TEST(TakeBackTest, RunThatDropsNothingChangesNothing) {
  PurgeHost host;
  BuildSmallHost(&host);
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  const std::string appended = WithSlack(MakeDataRecord("five", false, 5));
  WriteHostFile(host.Path("DB/ORVA01.BBS"), Records(host) + appended);
  const HostTree before = SnapshotTree(host.root());
  const RunResult again = host.Run("1\n");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, Head() + Prompt() + "Data #   1\nData #   2\nData #   3\n" + Tail());
  EXPECT_EQ(TreeDiff(before, SnapshotTree(host.root())), "");

  ASSERT_EQ(Undo(host).exit_code, 0);
  EXPECT_EQ(Records(host), SmallHostRecords() + appended);
}

// The data file put back with the records the purge left, as a new file
// (an editor's save, a restore by tar): the undo goes by its records.
TEST(TakeBackTest, DataFileOfTheSameRecordsUnderAnotherInode) {
  PurgeHost host;
  BuildSmallHost(&host);
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  const std::string path = host.Path("DB/ORVA01.BBS");
  const std::string purged = Records(host);
  std::filesystem::rename(path, host.Path("OLD.BBS"));  // its inode stays taken
  WriteHostFile(path, purged);
  ASSERT_EQ(Undo(host).exit_code, 0);
  EXPECT_EQ(Records(host), SmallHostRecords());
}

// A damaged runs file does not stop a purge: its numbers are not taken, it
// is kept in the run's folder, and a new one names the run; that run can be
// taken back, the ones before it no longer.
TEST(TakeBackTest, DamagedRunsFileIsKeptAndANewOneBegins) {
  PurgeHost host;
  BuildSmallHost(&host);
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  const std::string damaged = "# purge runs 1\nhighest\tmany\n";
  WriteHostFile(host.Path("DB/ORVA01.DEL/runs.txt"), damaged);
  std::string data = Records(host);
  data[255] = '!';
  WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
  const RunResult purged = host.Run("1\n");
  ASSERT_EQ(purged.exit_code, 0) << purged.err;
  EXPECT_NE(purged.err.find("ORVA01.DEL/runs.txt: damaged ("), std::string::npos)
      << purged.err;
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.DEL/0002/runs-before.txt")), damaged);
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.DEL/runs.txt")), RunsFileEntry(2, 2).substr(3));

  ASSERT_EQ(Undo(host).exit_code, 0);
  EXPECT_EQ(Records(host), data);
  const RunResult none = Undo(host);
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("no purge to take back"), std::string::npos) << none.err;
}

// A snapshot made by hard links after the purge keeps the purged state:
// the data file gets a file of its own first, as in a purge.
TEST(TakeBackTest, SnapshotMadeSinceKeepsThePurgedState) {
  PurgeHost host;
  BuildSmallHost(&host);
  const HostTree original = SnapshotTree(host.root());
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  const std::string snap = host.Path("SNAP");
  std::filesystem::copy(host.Path("DB"), snap,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::create_hard_links);
  const HostTree purged = TreeOf(host.Path("DB"));

  const RunResult undone = Undo(host);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(TreeDiff(purged, TreeOf(snap)), "");
  HostTree now = SnapshotTree(host.root());
  EXPECT_EQ(TreeDiff(Outside(original, "SNAP"), Outside(now, "SNAP")), "");
}

// Root takes a purge back in a directory of another user as that user: the
// host comes back as it was, every entry still the user's.
TEST(TakeBackTest, AsRootInAnotherUsersDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  PurgeHost host;
  BuildSmallHost(&host);
  GiveTo(host.root(), kNoAccount);
  const HostTree before = SnapshotTree(host.root());
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  const RunResult undone = Undo(host);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_NE(undone.err.find("as 4321"), std::string::npos) << undone.err;
  EXPECT_EQ(TreeDiff(before, SnapshotTree(host.root())), "");
  for (const auto& e : std::filesystem::recursive_directory_iterator(host.root())) {
    struct stat st;
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNoAccount.uid) << e.path();
  }
}

struct RefusalCase : NamedCase {
  // Done to the purged host (or, without a purge, to the host as built).
  bool purge;
  void (*change)(const PurgeHost&);
  const char* reason;  // a piece of the note beside the console
};

// The data file restored from before the purge, as cp does (in place) and
// as tar does (a new file, which may get the old inode number again).
void RestoreData(const PurgeHost& h, bool in_place) {
  const std::string path = h.Path("DB/ORVA01.BBS");
  if (!in_place) std::filesystem::remove(path);
  WriteHostFile(path, SmallHostRecords());
}

const RefusalCase kRefusals[] = {
    {{"NoPurgeToTakeBack"}, false, nullptr, "no purge to take back"},
    {{"RunsFileDamaged"},
     true,
     [](const PurgeHost& h) { WriteHostFile(h.Path("DB/ORVA01.DEL/runs.txt"), "latest 1\n"); },
     "runs.txt, which names the latest purge, is damaged"},
    // The later purge's folder deleted: its purge is still the latest, and
    // the earlier one is not taken back over it.
    {{"LatestFolderDeleted"},
     true,
     [](const PurgeHost& h) {
       PurgeAgain(h);
       std::filesystem::remove_all(h.Path("DB/ORVA01.DEL/0002"));
     },
     "the latest purge, 0002, has no folder any more"},
    // Should the runs file name the earlier purge all the same, the records
    // the later one moved tell it.
    {{"RecordsMovedByALaterPurge"},
     true,
     [](const PurgeHost& h) {
       PurgeAgain(h);
       WriteHostFile(h.Path("DB/ORVA01.DEL/runs.txt"), "# purge runs 1\nhighest\t2\nlatest\t1\n");
     },
     "is the record the purge left as record 2: records have moved since the purge"},
    {{"DataFileRestoredInPlace"},
     true,
     [](const PurgeHost& h) { RestoreData(h, true); },
     "record 1 is the record the purge found there, not the one it left"},
    {{"DataFileRestoredAsANewFile"},
     true,
     [](const PurgeHost& h) { RestoreData(h, false); },
     "record 1 is the record the purge found there, not the one it left"},
    // The README's way of bringing record 2 back by hand: its bytes
    // appended, its mark cleared, its text moved to its new number.
    {{"RecordBroughtBackByHand"},
     true,
     [](const PurgeHost& h) {
       std::string kept = ReadHostFile(h.Path("DB/ORVA01.DEL/0001/dropped-records.bbs"));
       std::string back = kept.substr(0, 292);
       back[255] = '\0';
       WriteHostFile(h.Path("DB/ORVA01.BBS"), Records(h) + back);
       std::filesystem::rename(h.Path("DB/ORVA01.DEL/0001/ORVA0002.txt"),
                               h.Path("DB/ORVA0003.txt"));
     },
     "record 3, appended since the purge, is its old record 2, which it dropped (brought back "
     "by hand"},
    {{"DamagedRecord"},
     true,
     [](const PurgeHost& h) {
       const std::string path = h.Path("DB/ORVA01.DEL/0001/run-record.txt");
       WriteHostFile(path, ReadHostFile(path) + "more\n");
     },
     "is damaged"},
    {{"FewerRecords"},
     true,
     [](const PurgeHost& h) {
       const std::string path = h.Path("DB/ORVA01.BBS");
       ASSERT_EQ(::truncate(path.c_str(), 292), 0);
     },
     "fewer than the 2 the purge left"},
    {{"SetAsideFileGone"},
     true,
     [](const PurgeHost& h) { std::filesystem::remove(h.Path("DB/ORVA01.DEL/0001/ORVA0002.txt")); },
     "is no longer there; to take the purge back, first put back what was brought back as "
     "ORVA01.DEL\\0001\\run-record.txt says"},
    {{"NameHeldByNoRecord"},
     true,
     [](const PurgeHost& h) { WriteHostFile(h.Path("DB/ORVA0003.txt"), "made since"); },
     "belongs to no record that moves"},
    {{"LeftoverNameHeld"},
     true,
     [](const PurgeHost& h) { WriteHostFile(h.Path("DB/orva01.bak"), "made since"); },
     "the name of a file the purge set aside"},
    // The work file's name held in capitals by a link: the preview sees
    // it as the run does.
    {{"WorkFileNameHeldInCapitals"},
     true,
     [](const PurgeHost& h) {
       ASSERT_EQ(::symlink("dropped-records.bbs",
                           h.Path("DB/ORVA01.DEL/0001/RESTORED-RECORDS.BBS").c_str()),
                 0);
     },
     "the name of the work file"},
    {{"TwoSpellingsOfOneName"},
     true,
     [](const PurgeHost& h) { WriteHostFile(h.Path("DB/ORVA0002.TXT"), "made since"); },
     "in different cases"},
};

class TakeBackRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TakeBackRefusalTest, ChangesNothing) {
  const RefusalCase& c = GetParam();
  PurgeHost host;
  BuildSmallHost(&host);
  if (c.purge) {
    ASSERT_EQ(host.Run("1\n").exit_code, 0);
  }
  if (c.change) c.change(host);
  const HostTree before = SnapshotTree(host.root());
  for (const auto& args : {kUndoPreview, kUndo}) {
    const RunResult r = Undo(host, args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, CannotTakeBack());
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(TreeDiff(before, SnapshotTree(host.root())), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TakeBackRefusalTest, ::testing::ValuesIn(kRefusals),
                         CaseName());

// Any sequence of purges, appends, deletions, folders deleted, data files
// restored and undos keeps the records in their order, each once: every
// record appended gets a higher tag, and no step of the host's or the
// programs' reorders records, so the tags must rise through the data file
// after each step. An undo that cannot tell refuses.
TEST(TakeBackTest, NoSequenceTakesAPurgeBackOutOfOrder) {
  const auto tags_rise = [](const std::string& data) {
    int last = -1;
    for (size_t at = 0; at + 292 <= data.size(); at += 292) {
      const int tag = static_cast<uint8_t>(data[at + 256]) | static_cast<uint8_t>(data[at + 257]) << 8;
      if (tag <= last) return false;
      last = tag;
    }
    return true;
  };
  int undone = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::mt19937 random(seed);
    PurgeHost host;
    host.SetSingleDatabase({});
    int tag = 0;
    std::string data;
    for (int i = 0; i < 6; ++i) {
      ++tag;
      data += MakeDataRecord("r" + std::to_string(tag), i % 2 == 1, tag);
    }
    WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
    std::vector<std::string> saved = {data};
    std::string steps;
    for (int step = 0; step < 14; ++step) {
      data = Records(host);
      const size_t count = data.size() / 292;
      std::vector<std::string> folders;
      if (std::filesystem::exists(host.Path("DB/ORVA01.DEL"))) {
        for (const auto& e : std::filesystem::directory_iterator(host.Path("DB/ORVA01.DEL"))) {
          if (e.is_directory()) folders.push_back(e.path());
        }
      }
      std::sort(folders.begin(), folders.end());
      switch (random() % 8) {
        case 0:
        case 1:
          steps += "purge ";
          ASSERT_EQ(host.Run("1\n").exit_code, 0) << steps;
          break;
        case 2:
          steps += "append ";
          for (auto k = random() % 3 + 1; k > 0; --k) {
            ++tag;
            data += MakeDataRecord("r" + std::to_string(tag), false, tag);
          }
          WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
          break;
        case 3:
          steps += "delete ";
          if (count > 0) data[random() % count * 292 + 255] = '!';
          WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
          break;
        case 4:
          steps += "rm-folder ";
          if (!folders.empty()) {
            std::filesystem::remove_all(random() % 2 ? folders.front() : folders.back());
          }
          break;
        case 5:
          steps += "save ";
          saved.push_back(data);
          break;
        case 6: {
          steps += "restore ";
          const std::string& back = saved[random() % saved.size()];
          if (random() % 2) std::filesystem::remove(host.Path("DB/ORVA01.BBS"));
          WriteHostFile(host.Path("DB/ORVA01.BBS"), back);
          break;
        }
        case 7: {
          steps += "undo ";
          const RunResult r = Undo(host);
          ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << steps << r.err;
          undone += r.exit_code == 0;
          break;
        }
      }
      ASSERT_TRUE(tags_rise(Records(host))) << "seed " << seed << ": " << steps;
    }
  }
  // Enough undos went through for the property to mean something.
  EXPECT_GE(undone, 5);
}

TEST(TakeBackTest, NeedsTheDatabaseNamed) {
  PurgeHost host;
  BuildSmallHost(&host);
  const RunResult r = host.Run("1\n", {}, {"--undo"});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--undo needs --database"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orva::testing
