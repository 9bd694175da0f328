// purge --undo on the real binary: a purge taken back gives the host back
// as it was, byte for byte where nothing was written since; what the host
// wrote or appended since stays; an earlier purge is taken back after the
// later ones; and where it cannot be done whole, nothing changes.
#include <sys/stat.h>
#include <unistd.h>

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

  const RunResult undone = Undo(host);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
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
  EXPECT_EQ(TreeDiff(first, SnapshotTree(host.root())), "");
  const RunResult second = Undo(host);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  // All is as it was before the first purge, but for the record the host
  // changed in between, which keeps the host's bytes.
  std::string& bbs = original.at("DB/ORVA01.BBS");
  bbs.replace(bbs.find("rw:") + 3, 292, data.substr(0, 292));
  EXPECT_EQ(TreeDiff(original, SnapshotTree(host.root())), "");
  EXPECT_EQ(SnapshotTree(host.root()), original);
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

const RefusalCase kRefusals[] = {
    {{"NoPurgeToTakeBack"}, false, nullptr, "holds the record of a purge"},
    {{"DamagedRecord"},
     true,
     [](const PurgeHost& h) {
       const std::string path = h.Path("DB/ORVA01.DEL/0001/run-record.txt");
       WriteHostFile(path, ReadHostFile(path) + "more\n");
     },
     "is damaged"},
    {{"AnotherDataFile"},
     true,
     [](const PurgeHost& h) {
       // The old file keeps a name, so that its inode is not the new one's.
       const std::string path = h.Path("DB/ORVA01.BBS");
       std::filesystem::rename(path, h.Path("DB/ORVA01.KEP"));
       WriteHostFile(path, ReadHostFile(h.Path("DB/ORVA01.KEP")));
     },
     "another file has its name now"},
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
     "is no longer there"},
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
