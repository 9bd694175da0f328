// Purge beside a running host: another process that has the data file open,
// or opens it during a run, never loses what it writes, and the data file
// keeps its identity (inode, hard links, attributes) across a purge.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/purge/purge_host.h"
#include "tests/support/held_open.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

const std::string kInUse = "C:\\DB\\ORVA01.BBS" + Sjis(" は使用中です") + "\n";
const std::string kCannotOpen = "C:\\DB\\ORVA01.BBS" + Sjis(" を開けません") + "\n";

// Three records, the second deleted; record 3's attachment moves to 2.
void BuildSmallHost(PurgeHost* host) {
  host->SetSingleDatabase({{"one", false, 1}, {"two", true, 2}, {"three", false, 3}});
  WriteHostFile(host->Path("DB/ORVA0003.txt"), "text of 3");
}

const std::string kSmallReport = Head() + Prompt() + "Data #   1\nData #   2 is deleted.\n" +
                                 "Data #   3\nORVA0003.TXT -> ORVA0002.TXT\n" + Tail();

std::string AppendedRecord() { return MakeDataRecord("written meanwhile", false, 9); }

// Another process that appends a record to the data file, as a host program
// writes a post; its open waits while purge holds the file's lease. It is a
// program of its own, so that it holds none of the test's descriptors.
pid_t StartAppender(const std::string& path) {
  // Beside the database's directory, not in it.
  const std::string record =
      (std::filesystem::path(path).parent_path().parent_path() / "appended.record")
          .string();
  WriteHostFile(record, AppendedRecord());
  const std::string command = "cat '" + record + "' >> '" + path + "'";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The records of the purged small host, with what was appended meanwhile.
std::vector<std::string> Purged(const std::string& appended = "") {
  return DefinedRecords(DataFile({{"one", false, 1}, {"three", false, 3}}) + appended);
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// True once the system shows a lease being broken (an opener waiting).
bool LeaseBreakShown(std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  do {
    const std::string locks = ReadHostFile("/proc/locks");
    if (locks.find("LEASE") != std::string::npos &&
        locks.find("BREAK") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Runs purge of database 1 in-process on the POSIX platform, with `hook`
// called after each change it makes.
struct InProcessRun {
  int exit_code = 0;
  std::string out;
  std::string notes;
};
InProcessRun RunWithHook(const PurgeHost& host, Leases leases,
                         const std::function<void(const Change&)>& hook) {
  std::unique_ptr<Env> posix = host.NewEnv();
  FaultEnv env(posix.get());
  host.Setup(&env, "1\n");
  env.leases = leases;
  env.after_change = hook;
  InProcessRun r;
  r.exit_code = purge::PurgeMain(&env);
  r.out = env.test_console.output();
  r.notes = env.test_console.notes();
  return r;
}

struct HolderCase : NamedCase {
  int flags;
};

class HeldOpenTest : public ::testing::TestWithParam<HolderCase> {};

// While another process has the data file open, purge changes nothing.
TEST_P(HeldOpenTest, DataFileOpenElsewhereIsRefused) {
  PurgeHost host;
  BuildSmallHost(&host);
  const HostTree before = host.DbTree();
  const int fd = ::open(host.Path("DB/ORVA01.BBS").c_str(), GetParam().flags);
  ASSERT_GE(fd, 0);
  const RunResult r = host.Run("1\n");
  ::close(fd);
  EXPECT_EQ(r.out, Head() + Prompt() + kInUse + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
  // Once it is closed, the purge goes through.
  EXPECT_EQ(host.Run("1\n").out, kSmallReport);
}

INSTANTIATE_TEST_SUITE_P(RunningHost, HeldOpenTest,
                         ::testing::Values(HolderCase{{"ForReading"}, O_RDONLY},
                                           HolderCase{{"ForWriting"}, O_WRONLY},
                                           HolderCase{{"ForBoth"}, O_RDWR}),
                         CaseName());

// The note names who holds the data file, as far as the running user may
// see it, and says what to do; a preview says the same.
TEST(HeldOpenNoteTest, NoteNamesTheProcessThatHoldsIt) {
  PurgeHost host;
  BuildSmallHost(&host);
  const HostTree before = host.DbTree();
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  HeldOpen holder(bbs);
  ASSERT_GT(holder.pid(), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--dry-run"}}) {
    const RunResult r = host.Run("1\n", {}, args);
    EXPECT_EQ(r.out, Head() + Prompt() + kInUse + Tail());
    EXPECT_EQ(r.err, "purge: " + bbs + ": open in another program: process " +
                         std::to_string(holder.pid()) +
                         " (sleep); end it, or run purge again once it is done\n" +
                         (args.empty() ? "" : "purge: dry run: nothing was changed\n"));
    EXPECT_EQ(r.exit_code, 1);
  }
  EXPECT_EQ(host.DbTree(), before);
}

TEST(HeldOpenNoteTest, NoteNamesEveryProcessThatHoldsIt) {
  PurgeHost host;
  BuildSmallHost(&host);
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  HeldOpen first(bbs), second(bbs);
  ASSERT_GT(first.pid(), 0);
  ASSERT_GT(second.pid(), 0);
  const pid_t low = std::min(first.pid(), second.pid());
  const pid_t high = std::max(first.pid(), second.pid());
  const RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + kInUse + Tail());
  EXPECT_EQ(r.err, "purge: " + bbs + ": open in another program: processes " +
                       std::to_string(low) + " (sleep), " + std::to_string(high) +
                       " (sleep); end them, or run purge again once they are done\n");
}

// Root works in another user's directory as that user, who may not look at
// root's processes: the note says that the holder could not be seen.
TEST(HeldOpenNoteTest, NoteSaysWhyAHolderCannotBeNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
  PurgeHost host;
  BuildSmallHost(&host);
  for (const char* name : {"DB", "DB/ORVA01.BBS", "DB/ORVA01.CFG", "DB/ORVA0003.txt"}) {
    ASSERT_EQ(::chown(host.Path(name).c_str(), 4321, 4322), 0) << name;
  }
  const HostTree before = host.DbTree();
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  HeldOpen holder(bbs);
  ASSERT_GT(holder.pid(), 0);
  const RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + kInUse + Tail());
  EXPECT_EQ(r.err, "purge: " + bbs + " as 4321: open in another program, by a process this "
                       "user may not look at; end it, or run purge again once it is done\n");
  EXPECT_EQ(host.DbTree(), before);
}

// A program that opens the data file during the run waits for the lease,
// which the run then no longer counts as holding: the run is taken back,
// and the record lands in the data file as it was.
TEST(RunningHostTest, RecordAppendedDuringTheRunIsKept) {
  PurgeHost host;
  BuildSmallHost(&host);
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  HostTree expected = host.DbTree();
  expected["ORVA01.BBS"] += AppendedRecord();
  pid_t appender = -1;
  bool waited = false;
  const InProcessRun r = RunWithHook(host, Leases::kAsBelow, [&](const Change& c) {
    if (appender < 0 && c.Is(Op::kCreate, "C:\\DB\\ORVA01.JNL")) {
      appender = StartAppender(bbs);
      waited = LeaseBreakShown(std::chrono::seconds(5));
    }
  });
  ASSERT_GT(appender, 0);
  EXPECT_EQ(WaitFor(appender), 0);
  EXPECT_TRUE(waited) << "the appender did not wait for the lease";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, Head() + Prompt() + kInUse + Tail());
  EXPECT_EQ(host.DbTree(), expected);
}

struct ChangeCase : NamedCase {
  Leases leases;
};

class ChangedBeforeCommitTest : public ::testing::TestWithParam<ChangeCase> {};

// Without a lease, or with one the system broke (before the commit point,
// or after it but before the data file is written), a data file that
// another process wrote meanwhile makes the run take itself back: the
// record written is kept, every attachment is under its old name.
TEST_P(ChangedBeforeCommitTest, RunIsTakenBack) {
  PurgeHost host;
  BuildSmallHost(&host);
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  HostTree expected = host.DbTree();
  const InProcessRun r = RunWithHook(host, GetParam().leases, [&](const Change& c) {
    if (c.Is(Op::kCreate, "C:\\DB\\ORVA01.JNL") && GetParam().leases == Leases::kNone) {
      ASSERT_EQ(WaitFor(StartAppender(bbs)), 0);
    }
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, Head() + Prompt() + kInUse + Tail());
  if (GetParam().leases == Leases::kNone) {
    expected["ORVA01.BBS"] += AppendedRecord();
    // The note names the Linux file.
    EXPECT_NE(r.notes.find(bbs + ": no lease (Invalid argument)"), std::string::npos)
        << r.notes;
  }
  EXPECT_EQ(host.DbTree(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    RunningHost, ChangedBeforeCommitTest,
    ::testing::Values(ChangeCase{{"WithoutALease"}, Leases::kNone},
                      ChangeCase{{"LeaseBroken"}, Leases::kLostSoon},
                      ChangeCase{{"LeaseBrokenAfterPhaseB"}, Leases::kLostAfterCommit}),
    CaseName());

// Without a lease and without a change, the run goes through.
TEST(RunningHostTest, UnchangedFileWithoutALeaseIsPurged) {
  PurgeHost host;
  BuildSmallHost(&host);
  const InProcessRun r = RunWithHook(host, Leases::kNone, nullptr);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kSmallReport);
  EXPECT_EQ(DefinedRecords(ReadHostFile(host.Path("DB/ORVA01.BBS"))), Purged());
}

// A data file with one name is written in place: its inode and its
// extended attributes stay.
TEST(RunningHostTest, DataFileKeepsItsIdentity) {
  PurgeHost host;
  BuildSmallHost(&host);
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  const bool xattrs = ::setxattr(bbs.c_str(), "user.orva.note", "kept", 4, 0) == 0;
  struct stat before;
  ASSERT_EQ(::stat(bbs.c_str(), &before), 0);

  EXPECT_EQ(host.Run("1\n").out, kSmallReport);

  struct stat after;
  ASSERT_EQ(::stat(bbs.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(DefinedRecords(ReadHostFile(bbs)), Purged());
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(bbs.c_str(), "user.orva.note", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
}

// A snapshot made with hard links (cp -al) stays a snapshot: the data file
// gets a file of its own, with the same owner, group, mode and extended
// attributes, and the snapshot's name keeps the old records byte for byte;
// the preview says so and changes nothing.
TEST(RunningHostTest, HardLinkSnapshotKeepsTheOldRecords) {
  PurgeHost host;
  BuildSmallHost(&host);
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  const std::string snapshot = host.Path("snapshot-ORVA01.BBS");
  ASSERT_EQ(::link(bbs.c_str(), snapshot.c_str()), 0);
  ASSERT_EQ(::chmod(bbs.c_str(), 0640), 0);
  // As the host's user would have it, where the test may give it away.
  if (::geteuid() == 0) {
    for (const char* name : {"DB", "DB/ORVA01.BBS", "DB/ORVA01.CFG", "DB/ORVA0003.txt"}) {
      ASSERT_EQ(::chown(host.Path(name).c_str(), 4321, 4322), 0) << name;
    }
  }
  const bool xattrs = ::setxattr(bbs.c_str(), "user.orva.note", "kept", 4, 0) == 0;
  const std::string old_data = ReadHostFile(bbs);
  struct stat before;
  ASSERT_EQ(::stat(bbs.c_str(), &before), 0);

  RunOptions preview;
  preview.env = host.Vars();
  preview.cwd = host.root();
  preview.input = "1\n";
  preview.args = {"--dry-run"};
  const HostTree untouched = host.DbTree();
  const RunResult p = RunProgram("purge", preview);
  EXPECT_EQ(p.out, kSmallReport);
  EXPECT_NE(p.err.find("it would be given a file of its own"), std::string::npos) << p.err;
  EXPECT_EQ(host.DbTree(), untouched);

  const RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, kSmallReport);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // What the preview said it would do, the run says it did.
  EXPECT_NE(r.err.find("so it is given a file of its own, and they keep the old records"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadHostFile(snapshot), old_data);
  EXPECT_EQ(DefinedRecords(ReadHostFile(bbs)), Purged());
  struct stat after;
  ASSERT_EQ(::stat(bbs.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  struct stat snap;
  ASSERT_EQ(::stat(snapshot.c_str(), &snap), 0);
  EXPECT_EQ(snap.st_ino, before.st_ino);
  EXPECT_EQ(snap.st_nlink, 1u);  // the original's extra name is gone
  EXPECT_EQ(host.DbTree().count("ORVA01.OLD"), 0u);
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(bbs.c_str(), "user.orva.note", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
}

// A run on a host whose data file's name leads to `target`: refused with
// nothing changed, in the database's directory or in the target.
RunResult ExpectRefusedUntouched(const PurgeHost& host, const std::string& target) {
  const std::string target_bytes = ReadHostFile(target);
  const HostTree before = host.DbTree();
  const RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + kCannotOpen + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
  EXPECT_EQ(ReadHostFile(target), target_bytes);
  return r;
}

// A link at the data file's name is never written through.
TEST(RunningHostTest, SymbolicLinkAtTheDataFileIsRefused) {
  PurgeHost host;
  BuildSmallHost(&host);
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  const std::string target = host.Path("elsewhere.dat");
  ASSERT_EQ(::rename(bbs.c_str(), target.c_str()), 0);
  ASSERT_EQ(::symlink("../elsewhere.dat", bbs.c_str()), 0);
  ExpectRefusedUntouched(host, target);
}

// A data file with another name is written in place only when it is the
// directory owner's: a link to someone else's file is refused.
TEST(RunningHostTest, HardLinkToAnotherOwnersFileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  PurgeHost host;
  BuildSmallHost(&host);
  const std::string theirs = host.Path("theirs.dat");
  WriteHostFile(theirs, DataFile({{"their one", false, 1}, {"their two", true, 2}}));
  ASSERT_EQ(::chown(theirs.c_str(), 4321, 4321), 0);
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  ASSERT_EQ(::unlink(bbs.c_str()), 0);
  ASSERT_EQ(::link(theirs.c_str(), bbs.c_str()), 0);
  const RunResult r = ExpectRefusedUntouched(host, theirs);
  EXPECT_NE(r.err.find("hard links"), std::string::npos) << r.err;
}

// The data file as written long before the interrupted run that follows.
void AgeDataFile(const PurgeHost& host) {
  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, host.Path("DB/ORVA01.BBS").c_str(), old_times, 0), 0);
}

// A power cut after the journal's bytes were written but before they were
// flushed can leave it at its size, full of zeros. Nothing changed after it
// was made, so it can only be one never committed: it is dropped, and the
// old state kept.
TEST(RunningHostTest, ZeroFilledJournalIsDropped) {
  PurgeHost host;
  BuildSmallHost(&host);
  AgeDataFile(host);
  HostTree expected = host.DbTree();
  WriteHostFile(host.Path("DB/ORVA01.JNL"), std::string(312, '\0'));
  WriteHostFile(host.Path("DB/ORVA01.BAK"), DataFile({{"one", false, 1}}));
  const RunResult r = host.Run("\n");
  EXPECT_EQ(r.out, "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を取り消しました") + "\n" +
                       Head() + Prompt() + Tail());
  EXPECT_EQ(r.exit_code, 0);
  // Such a journal proves nothing of the file at the work name: it is kept.
  expected["ORVA01.DEL"] = "<dir>";
  expected["ORVA01.DEL/0001"] = "<dir>";
  expected["ORVA01.DEL/0001/ORVA01.BAK"] = "rw:" + DataFile({{"one", false, 1}});
  EXPECT_EQ(host.DbTree(), expected);
  EXPECT_EQ(r.err, "purge: " + host.Path("DB/ORVA01.BAK") +
                       ": not shown to be a work file by its journal, so it is kept: moved to "
                       "C:\\DB\\ORVA01.DEL\\0001\\ORVA01.BAK\n");
}

// The same journal beside a run folder made after it is one whose run had
// begun: nothing is changed.
TEST(RunningHostTest, ZeroFilledJournalOfABegunRunIsLeftAlone) {
  PurgeHost host;
  BuildSmallHost(&host);
  AgeDataFile(host);
  WriteHostFile(host.Path("DB/ORVA01.JNL"), std::string(312, '\0'));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(::mkdir(host.Path("DB/ORVA01.DEL").c_str(), 0755), 0);
  const HostTree before = host.DbTree();
  const RunResult r = host.Run("\n");
  EXPECT_EQ(r.out, "C:\\DB\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n" + Head() +
                       Prompt() + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
}

// A run on a snapshot's data file stopped at each of its changes (the copy's
// making and the exchange of names among them), then the next start: the
// snapshot's name keeps the old records byte for byte, and the data file
// holds the old records or the purged ones.
TEST(RunningHostTest, SnapshotSurvivesEveryInterruption) {
  int points = 0;
  int recovered = 0;
  for (int n = 1;; ++n) {
    PurgeHost host;
    BuildSmallHost(&host);
    const std::string bbs = host.Path("DB/ORVA01.BBS");
    const std::string snapshot = host.Path("snapshot-ORVA01.BBS");
    ASSERT_EQ(::link(bbs.c_str(), snapshot.c_str()), 0);
    const std::string old_data = ReadHostFile(bbs);
    if (!CrashRun(host, n)) break;
    ++points;
    const RunResult next = host.Run("\n");
    EXPECT_EQ(next.exit_code, 0) << n << next.out << next.err;
    recovered += next.out.rfind("\n\n", 0) != 0;
    EXPECT_EQ(ReadHostFile(snapshot), old_data) << n;
    const std::string live = ReadHostFile(bbs);
    EXPECT_TRUE(live == old_data || DefinedRecords(live) == Purged()) << n;
    const HostTree tree = host.DbTree();
    EXPECT_EQ(tree.count("ORVA01.JNL"), 0u) << n;
    // Left only by a stop before the journal: the copy begun (a beginning
    // of the old records) or, once the names are exchanged, the original.
    if (tree.count("ORVA01.OLD")) {
      const std::string left = tree.at("ORVA01.OLD").substr(3);
      EXPECT_EQ(old_data.compare(0, left.size(), left), 0) << n;
    }
  }
  EXPECT_GT(points, 10);
  EXPECT_GT(recovered, 3);
}

}  // namespace
}  // namespace orva::testing
