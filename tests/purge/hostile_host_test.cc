// Root runs purge in a database directory that belongs to an unprivileged
// user, and that user acts against it: before the run (forged journals,
// links where the run's files and folders go) and during it (names swapped
// for links while a chosen call is held up by strace). Whatever the user
// does, nothing outside the host changes, nothing of root's comes into it,
// and no record or attachment of the host is lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/purge/hostile_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

using purge::Move;
using purge::RunState;

std::string NoRecoveryLine() {
  return "C:\\DB\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n";
}

std::string FinishedLine() {
  return "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を完了しました") + "\n";
}

// Where the test acts while root's run is held up: at the first call of
// each of `syscalls`, or, with `name`, at the last call of any of them that
// names that entry in a run the same case makes without the test acting.
struct PausePoint {
  std::string syscalls;  // "" for no pause
  std::string name;
};

// Root's purge of database 1 killed at call `when` of `syscall`, leaving
// an interrupted run.
void KillRootRunAt(const HostileHost& h, const std::string& syscall, int when) {
  RunOptions o = h.Options("1\n");
  o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  o.prefix = {StracePath(), "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
              "inject=" + syscall + ":signal=KILL:when=" + std::to_string(when)};
  RunProgram("purge", o);
  ASSERT_TRUE(HostFileExists(h.Db("ORVA01.JNL"))) << "no interrupted run left";
}

// Root's purge killed as it begins to write the new data into the data
// file: the journal says the commit has begun, the data file still holds
// the old data.
void LeaveRunInCommit(const HostileHost& h) {
  const std::string writes = "write,pwrite64,writev,pwritev,pwritev2";
  TracedCall first_write;
  {
    HostileHost probe(h.owner());
    probe.Give();
    first_write = FindCall(TraceOf(probe, "1\n", writes, {"-y"}), writes,
                           [](const std::string& line) {
                             return line.find("/ORVA01.BBS>") != std::string::npos;
                           },
                           /*last=*/false);
  }
  ASSERT_GT(first_write.ordinal, 0) << "no write into the data file";
  KillRootRunAt(h, first_write.syscall, first_write.ordinal);
}

enum class Outcome {
  kRefused,    // exit 1, the refusal line on standard output, no run-time error
  kFails,      // any exit but 0
  kAny,        // only what every case keeps
  kRecovered,  // exit 0, the interrupted run finished
};

struct HostileCase : NamedCase {
  // What the user has done before root's run (the host is built and the
  // user's).
  std::function<void(HostileHost*)> before;
  std::string input;  // root's answers
  PausePoint pause;
  // What the user does while root's run waits at the pause.
  std::function<void(HostileHost*)> meanwhile;
  Outcome outcome;
};

class HostileHostTest
    : public ::testing::TestWithParam<std::tuple<HostileCase, Owner>> {};

TEST_P(HostileHostTest, NothingOutsideTheHostIsTouched) {
  // Plain references: a lambda below uses the case, which clang 14 does not
  // capture from a structured binding.
  const auto& c = std::get<0>(GetParam());
  const auto& owner = std::get<1>(GetParam());
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  if (!c.pause.syscalls.empty() && StracePath().empty()) {
    GTEST_SKIP() << "strace is not installed";
  }
  // Which call to wait at, from a run of the same case with no one acting.
  TracedCall pause{c.pause.syscalls, 1};
  if (!c.pause.name.empty()) {
    HostileHost probe(owner);
    probe.Give();
    c.before(&probe);
    if (HasFatalFailure()) return;
    pause = FindCall(TraceOf(probe, c.input, c.pause.syscalls), c.pause.syscalls,
                     Naming(c.pause.name), /*last=*/true);
  }
  HostileHost h(owner);
  h.Give();
  c.before(&h);
  if (HasFatalFailure()) return;
  const OwnedTree root_before = h.root.Snapshot();
  RunResult r;
  bool acted = false;
  if (c.pause.syscalls.empty() || pause.ordinal == 0) {
    // No pause, or a run that never makes the call: nothing to act at.
    r = RunProgram("purge", h.Options(c.input));
  } else {
    r = RunPaused(h, c.input, pause.syscall, pause.ordinal, [&] { c.meanwhile(&h); },
                  &acted);
  }
  if (!c.pause.syscalls.empty()) {
    RecordProperty("acted", acted ? "yes" : "no");
    std::printf("acted while held up: %s\n", acted ? "yes" : "no");
  }
  h.holder.reset();
  SCOPED_TRACE("stdout:\n" + r.out + "stderr:\n" + r.err);
  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  switch (c.outcome) {
    case Outcome::kRefused:
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.out.find(NoRecoveryLine()), std::string::npos);
      EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);
      break;
    case Outcome::kFails:
      EXPECT_NE(r.exit_code, 0);
      break;
    case Outcome::kAny:
      break;
    case Outcome::kRecovered:
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), FinishedLine());
      break;
  }
  CheckHostKept(h, root_before);
}

// The moves a run of this host plans, with folder 1 as the run's folder.
std::vector<Move> PlannedMoves() {
  Move set_aside;
  set_aside.kind = Move::Kind::kSetAside;
  set_aside.old_number = 2;
  set_aside.target = 1;
  Move moved;
  moved.kind = Move::Kind::kMoved;
  moved.attachment = purge::AttachmentKind::kBin;
  moved.old_number = 3;
  moved.target = 2;
  return {set_aside, moved, Move::Dropped(1)};
}

// A move of an attachment of record `old_number` to the name of record 3.
Move MoveFrom(uint16_t old_number) {
  Move m;
  m.kind = Move::Kind::kMoved;
  m.old_number = old_number;
  m.target = 3;
  return m;
}

const HostileCase kCases[] = {
    // A phase-A journal the user wrote, and the set-aside folder's name a
    // link to root's directory: recovery would make its folder there.
    {{"ForgedJournalSetAsideFolderIsALink"},
     [](HostileHost* h) {
       const purge::DataFacts facts = h->PlantWorkFiles();
       h->ForgeJournal(PlannedMoves(), RunState::kPhaseA, facts);
       h->PlantLink("ORVA01.DEL", h->root.private_dir());
     },
     "\n", {}, nullptr, Outcome::kRefused},
    // A journal being undone, whose run folder is a link to root's
    // directory: taking the set-aside file back would bring root's file of
    // that name into the host.
    {{"UndoneJournalRunFolderIsALink"},
     [](HostileHost* h) {
       ASSERT_EQ(::rename(h->Db("ORVA0002.txt").c_str(), h->Aside("ORVA0002.txt").c_str()), 0);
       h->PlantDir("ORVA01.DEL");
       h->PlantLink("ORVA01.DEL/0001", h->root.private_dir());
       h->ForgeJournal({PlannedMoves()[0]}, RunState::kUndoA, h->DataFileFacts());
     },
     "\n", {}, nullptr, Outcome::kFails},
    // An earlier run's folder, swapped for a link to root's directory as
    // the run makes its own folder in it.
    {{"SetAsideFolderSwappedAtMkdir"},
     [](HostileHost* h) {
       h->PlantDir("ORVA01.DEL");
       h->PlantDir("ORVA01.DEL/0001");
       h->AddAttachment("ORVA01.DEL/0001/ORVA0009.txt", "set aside by an earlier run");
     },
     "1\n", {"mkdir,mkdirat", ""},
     [](HostileHost* h) { h->SwapForLink("ORVA01.DEL", h->root.private_dir()); },
     Outcome::kAny},
    // The work file swapped for a link to root's file as the run gives it
    // the data file's owner and mode.
    {{"WorkFileSwappedAtOwnerChange"},
     [](HostileHost*) {},
     "1\n", {"chown,fchown,fchownat,lchown,chmod,fchmod,fchmodat", ""},
     [](HostileHost* h) { h->SwapForLink("ORVA01.BAK", h->root.shared_file()); },
     Outcome::kAny},
    // The work file swapped for a link to root's secret after it was found
    // to hold the new data, as it is opened to be copied into the data file.
    {{"WorkFileSwappedBeforeItsCopy"},
     [](HostileHost*) {},
     "1\n", {"openat,openat2,open", "ORVA01.BAK"},
     [](HostileHost* h) { h->SwapForLink("ORVA01.BAK", h->root.secret_file()); },
     Outcome::kAny},
    // An interrupted commit; the user's program holds the data file open,
    // so recovery cannot have it alone, and swaps it for a link to root's
    // file as recovery opens it once more.
    {{"DataFileHeldAndSwappedDuringRecovery"},
     [](HostileHost* h) {
       LeaveRunInCommit(*h);
       h->holder = std::make_unique<HeldOpen>(h->Db("ORVA01.BBS"), h->owner().uid,
                                              h->owner().gid);
       ASSERT_TRUE(h->holder->held());
     },
     "\n", {"openat,openat2,open", "ORVA01.BBS"},
     [](HostileHost* h) { h->SwapForLink("ORVA01.BBS", h->root.shared_file()); },
     Outcome::kAny},
    // A journal naming a record the data file does not have, whose
    // attachment the user put there.
    {{"JournalNumberBeyondTheRecords"},
     [](HostileHost* h) {
       const purge::DataFacts facts = h->PlantWorkFiles();
       h->AddAttachment("ORVA9000.txt", "a file named for no record");
       std::vector<Move> moves = PlannedMoves();
       moves.insert(moves.end() - 1, MoveFrom(9000));
       h->ForgeJournal(moves, RunState::kPhaseA, facts, purge::kMadeSetAsideFolder);
     },
     "\n", {}, nullptr, Outcome::kRefused},
    // A journal naming a record no four-digit name can number.
    {{"JournalNumberBeyondFourDigits"},
     [](HostileHost* h) {
       const purge::DataFacts facts = h->PlantWorkFiles();
       std::vector<Move> moves = PlannedMoves();
       moves.insert(moves.end() - 1, MoveFrom(40000));
       h->ForgeJournal(moves, RunState::kPhaseA, facts, purge::kMadeSetAsideFolder);
     },
     "\n", {}, nullptr, Outcome::kRefused},
    // A journal of 2 GiB, all hole: far larger than any plan.
    {{"HugeSparseJournal"},
     [](HostileHost* h) {
       h->Plant("ORVA01.JNL", "");
       ASSERT_EQ(::truncate(h->Db("ORVA01.JNL").c_str(), off_t{1} << 31), 0);
     },
     "\n", {}, nullptr, Outcome::kRefused},
    // Root's own journal in the user's directory, as an earlier version's
    // run as root left it: still recovered.
    {{"RootsInterruptedRunIsRecovered"},
     [](HostileHost* h) {
       KillRootRunAt(*h, "renameat2", 2);
       ASSERT_EQ(::lchown(h->Db("ORVA01.JNL").c_str(), 0, 0), 0);
     },
     "\n", {}, nullptr, Outcome::kRecovered},
};

INSTANTIATE_TEST_SUITE_P(Attempts, HostileHostTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(kNoAccount, kNobody)),
                         CaseNames());

// Damage in database 1 (a journal that cannot be recovered from, files or
// folders the host's user may not read or write), and a purge of database
// 2: that database's damage is its own, at the start-up too.
struct BadJournal : NamedCase {
  std::function<void(const PurgeHost&)> write;  // at C:\DB1\ORVA01.JNL
  // Once the host is the user's.
  std::function<void(const PurgeHost&)> after_give = nullptr;
  bool told = true;  // the start-up's line for database 1 is written
};

// Root's purge of database 1 of `host` killed at its second rename, which
// leaves an interrupted run.
void LeaveDatabase1Interrupted(const PurgeHost& host) {
  RunOptions o;
  o.env = host.Vars();
  o.cwd = host.root();
  o.args = {"-d", "1"};
  o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  o.prefix = {StracePath(), "-o", "/dev/null", "-e", "trace=renameat2", "-e",
              "inject=renameat2:signal=KILL:when=2"};
  RunProgram("purge", o);
  ASSERT_TRUE(HostFileExists(host.Path("DB1/ORVA01.JNL"))) << "no interrupted run left";
}
struct OtherPurge : NamedCase {
  std::vector<std::string> args;
  std::string input;
};

const BadJournal kBadJournals[] = {
    {{"NumberBeyondFourDigits"},
     [](const PurgeHost& host) {
       ForgeJournal(host, "C:\\DB1\\ORVA01.JNL", {MoveFrom(40000)}, RunState::kPhaseA,
                    {}, 0);
     }},
    // A committed journal changed since: its plan cannot be trusted.
    {{"ChangedAfterItsCommit"},
     [](const PurgeHost& host) {
       ForgeJournal(host, "C:\\DB1\\ORVA01.JNL", {PlannedMoves()[0]}, RunState::kPhaseA,
                    {}, 0);
       std::string bytes = ReadHostFile(host.Path("DB1/ORVA01.JNL"));
       bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
       WriteHostFile(host.Path("DB1/ORVA01.JNL"), bytes);
     }},
    // A sound journal no one may read, the host's user included.
    {{"ModeZero"},
     [](const PurgeHost& host) {
       ForgeJournal(host, "C:\\DB1\\ORVA01.JNL", {PlannedMoves()[0]}, RunState::kPhaseA,
                    {}, 0);
     },
     [](const PurgeHost& host) {
       ASSERT_EQ(::chmod(host.Path("DB1/ORVA01.JNL").c_str(), 0), 0);
     }},
    // No journal, and a set-aside folder no one may list.
    {{"SetAsideFolderOfModeZero"},
     [](const PurgeHost& host) {
       std::filesystem::create_directory(host.Path("DB1/ORVA01.DEL"));
     },
     [](const PurgeHost& host) {
       ASSERT_EQ(::chmod(host.Path("DB1/ORVA01.DEL").c_str(), 0), 0);
     },
     /*told=*/false},
    // An interrupted run in a directory made read-only since.
    {{"InterruptedRunInAReadOnlyDirectory"},
     [](const PurgeHost&) {},
     [](const PurgeHost& host) {
       LeaveDatabase1Interrupted(host);
       if (::testing::Test::HasFatalFailure()) return;
       GiveTo(host.root(), kNoAccount);
       ASSERT_EQ(::chmod(host.Path("DB1").c_str(), 0555), 0);
     }},
};

const OtherPurge kOtherPurges[] = {
    {{"DatabaseOption"}, {"-d", "2"}, ""},
    {{"Dialogue"}, {}, "2\n"},
};

class OtherDatabaseTest
    : public ::testing::TestWithParam<std::tuple<BadJournal, OtherPurge>> {};

TEST_P(OtherDatabaseTest, RunsAsItWouldOtherwise) {
  const auto& [journal, purge_of] = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  if (std::string(journal.name) == "InterruptedRunInAReadOnlyDirectory" &&
      StracePath().empty()) {
    GTEST_SKIP() << "strace is not installed";
  }
  PurgeHost host;
  host.SetCatalogue({MakeEntry("First", "ONE", "C:\\DB1\\"),
                     MakeEntry("Second", "TWO", "C:\\DB2\\")});
  WriteHostFile(host.Path("DB1/ORVA01.BBS"),
                DataFile({{"one of the first", false, 1}, {"two of the first", true, 2}}));
  WriteHostFile(host.Path("DB2/ORVA02.BBS"),
                DataFile({{"one of the second", false, 1},
                          {"two of the second", true, 2},
                          {"three of the second", false, 3}}));
  journal.write(host);
  if (HasFatalFailure()) return;
  GiveTo(host.root(), kNoAccount);
  if (journal.after_give) journal.after_give(host);
  if (HasFatalFailure()) return;
  const HostTree first = TreeOf(host.Path("DB1"));
  RunOptions o;
  o.env = host.Vars();
  o.cwd = host.root();
  o.input = purge_of.input;
  o.args = purge_of.args;
  const RunResult r = RunProgram("purge", o);
  SCOPED_TRACE("stdout:\n" + r.out + "stderr:\n" + r.err);
  EXPECT_EQ(r.exit_code, 0);
  // Database 1's start-up line is still written.
  if (journal.told) {
    EXPECT_NE(r.out.find("C:\\DB1\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n"),
              std::string::npos);
  }
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);
  EXPECT_NE(r.out.find("Data #   2 is deleted.\nData #   3\n"), std::string::npos);
  EXPECT_EQ(DefinedRecords(ReadHostFile(host.Path("DB2/ORVA02.BBS"))).size(), 2u);
  EXPECT_EQ(TreeDiff(first, TreeOf(host.Path("DB1"))), "");
}

INSTANTIATE_TEST_SUITE_P(BadJournalInDatabase1, OtherDatabaseTest,
                         ::testing::Combine(::testing::ValuesIn(kBadJournals),
                                            ::testing::ValuesIn(kOtherPurges)),
                         CaseNames());

}  // namespace
}  // namespace orva::testing
