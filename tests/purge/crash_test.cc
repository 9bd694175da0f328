// A purge that stops at any point, by a crash or an I/O error, never loses
// data: after the next start-up the database is either exactly as it was
// before the run or exactly as a complete run leaves it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

#include "tests/purge/purge_host.h"
#include "tests/support/held_open.h"

namespace orva::testing {
namespace {

struct Reference {
  HostTree old_state;
  HostTree new_state;
  std::string new_output;
  std::vector<Change> changes;  // of the complete run, in order
};

const Reference& GetReference() {
  static const Reference* ref = [] {
    auto* r = new Reference;
    PurgeHost host;
    BuildCrashHost(&host);
    r->old_state = host.DbTree();
    std::unique_ptr<Env> posix = host.NewEnv();
    FaultEnv env(posix.get());
    host.Setup(&env, "1\n");
    EXPECT_EQ(purge::PurgeMain(&env), 0);
    r->new_output = env.test_console.output();
    r->changes = env.change_log();
    r->new_state = host.DbTree();
    return r;
  }();
  return *ref;
}

// How many changes the complete run makes before the first one of a kind
// (of a path, when given).
int ChangesBefore(Op op, const std::string& path = "") {
  const std::vector<Change>& changes = GetReference().changes;
  for (size_t i = 0; i < changes.size(); ++i) {
    if (changes[i].Is(op, path)) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no change " << Change{op, path, ""}.ToString();
  return 0;
}

// The renames of the complete run, and of them those of phase B (from an
// interim name).
int Renames(bool phase_b_only = false) {
  int n = 0;
  for (const Change& c : GetReference().changes) {
    if (!c.Is(Op::kRename)) continue;
    const bool interim = c.path.size() > 4 && c.path.back() == '$';
    if (!phase_b_only || interim) ++n;
  }
  return n;
}

TEST(PurgeCrashTest, ReferenceHostIsWorthCrashing) {
  const Reference& ref = GetReference();
  int attachments = 0;
  for (const auto& [name, what] : ref.old_state) {
    if (name.size() == 12 && name.compare(0, 4, "ORVA") == 0) ++attachments;
  }
  EXPECT_GE(attachments, 30);
  EXPECT_NE(ref.old_state, ref.new_state);
  const std::string& out = ref.new_output;
  // Deleted record 7's attachment is set aside, so record 12 moves into
  // its name; record 9 moves into the name record 5 leaves; names in
  // capitals move; the second spelling of a moving name and both of a
  // deleted record's name are set aside, the latter into two folders.
  for (const char* line : {"ORVA0007.TXT -> ORVA01.DEL\\0001\\ORVA0007.txt\n",
                           "ORVA0012.TXT -> ORVA0007.TXT\n",
                           "ORVA0005.TXT -> ORVA0004.TXT\n",
                           "ORVA0009.TXT -> ORVA0005.TXT\n",
                           "ORVA0012.BIN -> ORVA0007.BIN\n",
                           "ORVA0013.TXT -> ORVA01.DEL\\0001\\orva0013.TXT\n",
                           "ORVA0006.BIN -> ORVA01.DEL\\0001\\ORVA0006.BIN\n",
                           "ORVA0006.BIN -> ORVA01.DEL\\0002\\orva0006.bin\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(ref.new_state.count("ORVA01.JNL"), 0u);
  EXPECT_EQ(ref.new_state.at("ORVA01.DEL/0002/orva0006.bin"), "rw:binary of 6");
}

enum class Which { kOld, kNew, kNeither };

Which Classify(const HostTree& tree) {
  const Reference& ref = GetReference();
  const HostTree t = LessKeptWorkFiles(tree, ref.old_state);
  if (t == ref.old_state) return Which::kOld;
  if (t == ref.new_state) return Which::kNew;
  return Which::kNeither;
}

// The start-up after an interruption: must leave one of the two states and
// say what it did when it did anything.
void CheckRecovery(const PurgeHost& host, const std::string& label,
                   std::set<std::string>* states) {
  std::string out;
  int rc = host.RunFresh("\n", &out);
  EXPECT_EQ(rc, 0) << label << "\n" << out;
  HostTree t = host.DbTree();
  Which w = Classify(t);
  EXPECT_NE(w, Which::kNeither) << label << "\n" << out;
  std::string summary;
  for (const auto& [name, what] : t) summary += name + "=" + what + ";";
  states->insert(summary);
}

TEST(PurgeCrashTest, EveryChangeIsACrashPoint) {
  GetReference();
  std::set<std::string> states;
  int points = 0;
  for (int n = 0;; ++n) {
    PurgeHost host;
    BuildCrashHost(&host);
    bool crashed = CrashRun(host, n);
    if (!crashed) {
      EXPECT_EQ(Classify(host.DbTree()), Which::kNew);
      break;
    }
    ++points;
    CheckRecovery(host, "crash after " + std::to_string(n) + " changes", &states);
  }
  // A crash after every change of the complete run.
  EXPECT_EQ(points, static_cast<int>(GetReference().changes.size()));
  EXPECT_GT(Renames(/*phase_b_only=*/true), 0);
  RecordProperty("crash_points", points);
  RecordProperty("distinct_states", static_cast<int>(states.size()));
  std::printf("crash points tried: %d, distinct recovered states: %zu\n", points,
              states.size());
}

// A crash while the next start-up recovers is finished by the one after.
TEST(PurgeCrashTest, CrashDuringRecovery) {
  GetReference();
  std::set<std::string> states;
  int points = 0;
  for (int n = 3;; n += 9) {
    // Each host is built once: the run it is first crashed in says whether
    // the run gets n changes far at all.
    bool reached = true;
    for (int m = 0; reached; ++m) {
      PurgeHost host;
      BuildCrashHost(&host);
      reached = CrashRun(host, n);
      if (!reached) break;
      std::unique_ptr<Env> posix = host.NewEnv();
      FaultEnv env(posix.get());
      host.Setup(&env, "\n");
      env.CrashAfterChanges(m);
      purge::PurgeMain(&env);
      bool crashed = env.crashed();
      ++points;
      CheckRecovery(host,
                    "crash after " + std::to_string(n) + ", then " +
                        std::to_string(m),
                    &states);
      if (!crashed) break;
    }
    if (!reached) break;
  }
  EXPECT_GT(points, 20);
  std::printf("nested crash points tried: %d, distinct recovered states: %zu\n",
              points, states.size());
}

// Every call of every kind fails once in turn: the run ends with a
// run-time error, and the state is sound at once or after the next
// start-up.
TEST(PurgeCrashTest, EveryFailingCall) {
  GetReference();
  std::map<Op, int> counts;
  const std::vector<Op> ops = {Op::kOpenReadWrite, Op::kOpenRead, Op::kCreate,
                               Op::kProbe,         Op::kRename,   Op::kDelete,
                               Op::kSyncDir,       Op::kLock,     Op::kRead,
                               Op::kWrite,         Op::kSize,     Op::kSeek,
                               Op::kSync,          Op::kClose,
                               Op::kListDir,       Op::kCreateDir,
                               Op::kDeleteDir,     Op::kOpenExclusive,
                               Op::kTruncate};
  {
    PurgeHost host;
    BuildCrashHost(&host);
    std::unique_ptr<Env> posix = host.NewEnv();
    FaultEnv env(posix.get());
    host.Setup(&env, "1\n");
    ASSERT_EQ(purge::PurgeMain(&env), 0);
    for (Op op : ops) counts[op] = env.calls(op);
  }
  int tried = 0;
  std::set<std::string> states;
  for (Op op : ops) {
    for (int i = 1; i <= counts[op]; ++i) {
      const std::string label =
          "op " + std::to_string(static_cast<int>(op)) + " call " + std::to_string(i);
      PurgeHost host;
      BuildCrashHost(&host);
      std::unique_ptr<Env> posix = host.NewEnv();
      FaultEnv env(posix.get());
      host.Setup(&env, "1\n");
      env.FailAt(op, i);
      int rc = purge::PurgeMain(&env);
      ++tried;
      EXPECT_EQ(rc, 162) << label << "\n" << env.test_console.output();
      const bool journal_left = host.DbTree().count("ORVA01.JNL") > 0;
      if (!journal_left) {
        EXPECT_NE(Classify(host.DbTree()), Which::kNeither) << label;
      }
      CheckRecovery(host, label, &states);
    }
  }
  std::printf("failing calls tried: %d\n", tried);
}

struct FailedStepCase {
  const char* name;
  Op op;
  int call;           // the call of that kind that fails
  Which right_after;  // kNeither: a journal is left for the next start-up
};

// A step that fails before the commit point is taken back at once; after
// it, the next start-up completes the run.
TEST(PurgeCrashTest, FailedSteps) {
  const int renames = Renames();
  const int phase_b = Renames(/*phase_b_only=*/true);
  const std::vector<FailedStepCase> cases = {
      {"making the set-aside folder", Op::kCreateDir, 1, Which::kOld},
      {"a move of phase A", Op::kRename, 5, Which::kOld},
      // Phase B comes after the commit point.
      {"the first move of phase B", Op::kRename, renames - phase_b + 1, Which::kNeither},
      {"the last move of phase B", Op::kRename, renames, Which::kNeither},
      {"the new data written in place", Op::kTruncate, 1, Which::kNeither},
      {"the journal's deletion", Op::kDelete, 1, Which::kNeither},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PurgeHost host;
    BuildCrashHost(&host);
    std::unique_ptr<Env> posix = host.NewEnv();
    FaultEnv env(posix.get());
    host.Setup(&env, "1\n");
    env.FailAt(c.op, c.call, Status::Runtime(5, "injected", ""));
    EXPECT_EQ(purge::PurgeMain(&env), 5);
    HostTree t = host.DbTree();
    if (c.right_after == Which::kNeither) {
      EXPECT_TRUE(t.count("ORVA01.JNL"));
      std::string rec;
      EXPECT_EQ(host.RunFresh("\n", &rec), 0);
      EXPECT_EQ(rec.substr(0, rec.find('\n') + 1),
                "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を完了しました") + "\n");
      EXPECT_EQ(Classify(host.DbTree()), Which::kNew);
    } else {
      // Nothing is reported but the failure.
      EXPECT_EQ(env.test_console.output(),
                Head() + Prompt() + "Runtime error 5: injected\n");
      EXPECT_EQ(Classify(t), c.right_after);
    }
  }
}

TEST(PurgeCrashTest, DiskFullLeavesNothingBehind) {
  PurgeHost host;
  BuildCrashHost(&host);
  std::unique_ptr<Env> posix = host.NewEnv();
  FaultEnv env(posix.get());
  host.Setup(&env, "1\n");
  env.FailAt(Op::kWrite, 1,
             Status::Runtime(101, "write failed (No space left on device)",
                             "C:\\DB\\ORVA01.BAK"));
  EXPECT_EQ(purge::PurgeMain(&env), 101);
  EXPECT_EQ(env.test_console.output(),
            Head() + Prompt() +
                "Runtime error 101: write failed (No space left on device): "
                "C:\\DB\\ORVA01.BAK\n");
  EXPECT_EQ(Classify(host.DbTree()), Which::kOld);
}

}  // namespace
}  // namespace orva::testing

namespace orva::testing {
namespace {

// The built program killed for real at chosen system calls (strace's fault
// injection), so that no test hook lives in the program.
std::string StracePath() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "";
}

int CountCalls(const std::string& trace, const std::string& syscall) {
  int n = 0;
  const std::string needle = syscall + "(";
  for (size_t p = trace.find(needle); p != std::string::npos;
       p = trace.find(needle, p + 1)) {
    if (p == 0 || trace[p - 1] == ' ' || trace[p - 1] == '\n') ++n;
  }
  return n;
}

// The built program, run with `args` and `input` on the host `build`
// makes, killed at a spread of the points of each kind of system call;
// after the next start-up the database must be `sound`.
void KillAtSystemCalls(const std::function<void(PurgeHost*)>& build, const std::string& input,
                       const std::vector<std::string>& args,
                       const std::function<bool(const HostTree&)>& sound) {
  const std::string strace = StracePath();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  int killed = 0;
  int states_checked = 0;
  const auto run = [&](const PurgeHost& host, std::vector<std::string> prefix) {
    RunOptions o;
    o.env = host.Vars();
    // The leak checker cannot work under a tracer.
    o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    o.cwd = host.root();
    o.input = input;
    o.args = args;
    o.prefix = std::move(prefix);
    return RunProgram("purge", o);
  };
  for (const std::string syscall : {"renameat2", "mkdirat", "unlinkat", "fsync",
                                    "fdatasync", "ftruncate", "write"}) {
    // How often the whole run makes that call.
    int total = 0;
    {
      PurgeHost host;
      build(&host);
      const std::string trace = host.Path("trace.txt");
      RunResult r = run(host, {strace, "-f", "-o", trace, "-e", "trace=" + syscall});
      if (r.exit_code != 0) GTEST_SKIP() << "cannot trace here: " << r.err;
      total = CountCalls(ReadHostFile(trace), syscall);
    }
    if (total == 0) continue;
    // A spread of points, the first and the last ones included.
    std::set<int> points = {1, total};
    for (int n = 1; n <= total; n += std::max(1, total / 6)) points.insert(n);
    if (total > 1) points.insert(total - 1);
    for (int n : points) {
      const std::string label = syscall + " #" + std::to_string(n);
      PurgeHost host;
      build(&host);
      RunResult r = run(host, {strace, "-f", "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
                               "inject=" + syscall + ":signal=KILL:when=" + std::to_string(n)});
      if (r.exit_code != 0) ++killed;
      RunResult again = host.Run("\n");
      EXPECT_EQ(again.exit_code, 0) << label << "\n" << again.out;
      EXPECT_TRUE(sound(host.DbTree())) << label << "\n" << again.out;
      ++states_checked;
    }
  }
  EXPECT_GT(killed, 0);
  std::printf("kills: %d of %d runs\n", killed, states_checked);
}

// The built program killed for real at a spread of its system calls: the
// next start leaves the old state or the complete new one.
TEST(PurgeKillTest, KilledAtSystemCalls) {
  GetReference();
  KillAtSystemCalls(BuildCrashHost, "1\n", {},
                    [](const HostTree& t) { return Classify(t) != Which::kNeither; });
}

// The same for an undo: the state the purge left, or the one before it.
TEST(PurgeKillTest, UndoKilledAtSystemCalls) {
  const Reference& ref = GetReference();
  const HostTree purged = MaskRunRecords(ref.new_state);
  KillAtSystemCalls(
      [](PurgeHost* host) {
        BuildCrashHost(host);
        EXPECT_EQ(host->Run("1\n").exit_code, 0);
      },
      "", {"--undo", "--database=1"},
      [&](const HostTree& t) { return t == ref.old_state || MaskRunRecords(t) == purged; });
}

}  // namespace
}  // namespace orva::testing

namespace orva::testing {
namespace {

std::string FirstLine(const std::string& out) {
  return out.substr(0, out.find('\n') + 1);
}

const std::string kDone = "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を完了しました") + "\n";
const std::string kUndone = "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を取り消しました") + "\n";

struct RecoveryCase {
  const char* name;
  int crash_after;   // changes before the crash
  std::string line;  // the next start-up's first line
  Which state;       // what it leaves
};

TEST(PurgeRecoveryTest, WhatTheNextStartUpSays) {
  const int first_move = ChangesBefore(Op::kRename);
  const std::vector<RecoveryCase> cases = {
      {"journal just created", 1, kUndone, Which::kOld},
      {"journal torn in half", ChangesBefore(Op::kWrite, "C:\\DB\\ORVA01.JNL"),
       kUndone, Which::kOld},
      {"journal written, not yet forced",
       ChangesBefore(Op::kSync, "C:\\DB\\ORVA01.JNL"), kDone, Which::kNew},
      {"journal committed, nothing moved", first_move, kDone, Which::kNew},
      {"half the moves made", first_move + Renames() / 2, kDone, Which::kNew},
      {"new data half written in place",
       ChangesBefore(Op::kWrite, "C:\\DB\\ORVA01.BBS") + 1, kDone, Which::kNew},
      {"new data in place", ChangesBefore(Op::kTruncate) + 1, kDone, Which::kNew},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PurgeHost host;
    BuildCrashHost(&host);
    ASSERT_TRUE(CrashRun(host, c.crash_after));
    std::string out;
    EXPECT_EQ(host.RunFresh("\n", &out), 0);
    EXPECT_EQ(FirstLine(out), c.line);
    EXPECT_EQ(out.substr(c.line.size()), Head() + Prompt() + Tail());
    EXPECT_EQ(Classify(host.DbTree()), c.state);
  }
}

// A run interrupted before its commit whose data file another program has
// open is undone, and the note says who holds it.
TEST(PurgeRecoveryTest, DataFileHeldElsewhereUndoesTheRun) {
  PurgeHost host;
  BuildCrashHost(&host);
  ASSERT_TRUE(CrashRun(host, ChangesBefore(Op::kRename)));
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  HeldOpen holder(bbs);
  ASSERT_GT(holder.pid(), 0);
  const RunResult r = host.Run("\n");
  EXPECT_EQ(r.out, kUndone + Head() + Prompt() + Tail());
  EXPECT_EQ(r.err, "purge: " + bbs + ": open in another program: process " +
                       std::to_string(holder.pid()) +
                       " (sleep); end it, or run purge again once it is done\n");
  EXPECT_EQ(Classify(host.DbTree()), Which::kOld);
}

// A journal the program's previous version left after it had renamed the
// new data over the data file, in phase B: the next start finishes it.
TEST(PurgeRecoveryTest, PreviousVersionsExchangeIsFinished) {
  PurgeHost host;
  BuildCrashHost(&host);
  // Stopped right before the commit: files in phase B's names.
  ASSERT_TRUE(CrashRun(host, ChangesBefore(Op::kWrite, "C:\\DB\\ORVA01.BBS") - 2));
  std::filesystem::rename(host.Path("DB/ORVA01.BAK"), host.Path("DB/ORVA01.BBS"));
  std::string out;
  EXPECT_EQ(host.RunFresh("\n", &out), 0);
  EXPECT_EQ(FirstLine(out), kDone);
  EXPECT_EQ(Classify(host.DbTree()), Which::kNew);
}

// A move fails, and the run dies while it takes the moves back: the next
// start-up finishes taking them back.
TEST(PurgeRecoveryTest, CrashWhileTakingBack) {
  // Four moves are made and the fifth fails; taking back begins with the
  // change after.
  const int failing = ChangesBefore(Op::kRename) + 4;
  int total = 0;
  {
    PurgeHost host;
    BuildCrashHost(&host);
    std::unique_ptr<Env> posix = host.NewEnv();
    FaultEnv env(posix.get());
    host.Setup(&env, "1\n");
    env.FailAt(Op::kRename, 5);
    purge::PurgeMain(&env);
    total = env.changes();
  }
  ASSERT_GT(total, failing + 4);
  int undone_by_next_run = 0;
  for (int k = failing + 1; k < total; ++k) {
    PurgeHost host;
    BuildCrashHost(&host);
    {
      std::unique_ptr<Env> posix = host.NewEnv();
      FaultEnv env(posix.get());
      host.Setup(&env, "1\n");
      env.FailAt(Op::kRename, 5);
      env.CrashAfterChanges(k);
      purge::PurgeMain(&env);
    }
    const bool journal_left = host.DbTree().count("ORVA01.JNL") > 0;
    std::string out;
    EXPECT_EQ(host.RunFresh("\n", &out), 0);
    if (journal_left) {
      EXPECT_EQ(FirstLine(out), kUndone) << k;
      ++undone_by_next_run;
    }
    EXPECT_EQ(Classify(host.DbTree()), Which::kOld) << k;
  }
  EXPECT_GT(undone_by_next_run, 3);
}

TEST(PurgeRecoveryTest, JournalWithoutItsDataIsLeftAlone) {
  PurgeHost host;
  BuildCrashHost(&host);
  ASSERT_TRUE(CrashRun(host, 16));
  // Someone removed the data file meanwhile.
  std::filesystem::remove(host.Path("DB/ORVA01.BBS"));
  HostTree before = host.DbTree();
  RunResult r = host.Run("\n");
  EXPECT_EQ(r.out, "C:\\DB\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n" + Head() +
                       Prompt() + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
}

// A committed journal whose plan was damaged afterwards (its renames may
// have begun) is not taken for a torn one: nothing is changed.
TEST(PurgeRecoveryTest, DamagedCommittedJournalIsLeftAlone) {
  PurgeHost host;
  BuildCrashHost(&host);
  ASSERT_TRUE(CrashRun(host, 16));  // committed, a few renames made
  std::string jnl = ReadHostFile(host.Path("DB/ORVA01.JNL"));
  ASSERT_GT(jnl.size(), 64u);
  jnl[20] = static_cast<char>(jnl[20] ^ 0x01);  // inside the first entry
  WriteHostFile(host.Path("DB/ORVA01.JNL"), jnl);
  HostTree before = host.DbTree();
  RunResult r = host.Run("\n");
  EXPECT_EQ(r.out, "C:\\DB\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n" + Head() +
                       Prompt() + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
}

}  // namespace
}  // namespace orva::testing

namespace orva::testing {
namespace {

// A journal of a run that is still going on (its lock is held) is left to
// that run.
TEST(PurgeRecoveryTest, RunningPurgeIsNotRecovered) {
  PurgeHost host;
  BuildCrashHost(&host);
  ASSERT_TRUE(CrashRun(host, 20));
  HostTree before = host.DbTree();
  ASSERT_TRUE(before.count("ORVA01.JNL"));
  RunResult r;
  {
    HeldDirectoryLock lock(host.Path("DB"));
    ASSERT_TRUE(lock.held());
    r = host.Run("1\n");
  }
  EXPECT_EQ(r.out, Head() + Prompt() + "C:\\DB\\ORVA01.BBS" + Sjis(" は使用中です") +
                       "\n" + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
  // Once it is gone, the next start-up finishes its work.
  r = host.Run("\n");
  EXPECT_EQ(FirstLine(r.out), kDone);
  EXPECT_EQ(Classify(host.DbTree()), Which::kNew);
}

}  // namespace
}  // namespace orva::testing
