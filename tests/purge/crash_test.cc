// A purge that stops at any point, by a crash or an I/O error, never loses
// data: after the next start-up the database is either exactly as it was
// before the run or exactly as a complete run leaves it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "tests/purge/purge_host.h"

namespace orva::testing {
namespace {

// 60 records, a quarter of them deleted; 50 attachments, some of deleted
// records standing in the way of later renames, some in capitals.
void BuildCrashHost(const PurgeHost& host) {
  std::vector<Rec> recs;
  for (int i = 1; i <= 60; ++i) {
    bool deleted = i % 4 == 2 || i == 7 || i == 8;
    recs.push_back({"record " + std::to_string(i), deleted, i});
  }
  const_cast<PurgeHost&>(host).SetSingleDatabase(recs);
  for (int i = 1; i <= 60; ++i) {
    char num[8];
    std::snprintf(num, sizeof num, "%04d", i);
    const bool caps = i % 5 == 0 || i == 12;
    if (i % 2 == 1 || i == 12) {
      std::string name = std::string("ORVA") + num + (caps ? ".TXT" : ".txt");
      WriteHostFile(host.Path("DB/" + name), "text of " + std::to_string(i));
    }
    if (i % 3 == 0) {
      std::string name = std::string(caps ? "ORVA" : "orva") + num +
                         (caps ? ".BIN" : ".bin");
      WriteHostFile(host.Path("DB/" + name), "binary of " + std::to_string(i));
    }
  }
}

struct Reference {
  Tree old_state;
  Tree new_state;
  std::string new_output;
};

const Reference& GetReference() {
  static const Reference* ref = [] {
    auto* r = new Reference;
    PurgeHost host;
    BuildCrashHost(host);
    r->old_state = host.DbTree();
    EXPECT_EQ(host.RunFresh("1\n", &r->new_output), 0);
    r->new_state = host.DbTree();
    return r;
  }();
  return *ref;
}

TEST(PurgeCrashTest, ReferenceHostIsWorthCrashing) {
  const Reference& ref = GetReference();
  int attachments = 0;
  for (const auto& [name, what] : ref.old_state) {
    if (name.size() == 12 && name.compare(0, 4, "ORVA") == 0) ++attachments;
  }
  EXPECT_GE(attachments, 30);
  EXPECT_NE(ref.old_state, ref.new_state);
  // A name in capitals moves; the attachment of deleted record 7 blocks
  // record 12's .txt; record 9 moves into the name record 5 just freed.
  EXPECT_NE(ref.new_output.find("ORVA0012.BIN -> ORVA0007.BIN"), std::string::npos);
  EXPECT_EQ(ref.new_output.find("ORVA0012.TXT -> "), std::string::npos);
  const size_t freed = ref.new_output.find("ORVA0005.TXT -> ORVA0004.TXT\n");
  const size_t taken = ref.new_output.find("ORVA0009.TXT -> ORVA0005.TXT\n");
  EXPECT_NE(freed, std::string::npos);
  EXPECT_NE(taken, std::string::npos);
  EXPECT_LT(freed, taken);
  EXPECT_EQ(ref.new_state.count("ORVA01.JNL"), 0u);
}

int AttachmentRenames() {
  const std::string& out = GetReference().new_output;
  int n = 0;
  for (size_t p = out.find(" -> "); p != std::string::npos; p = out.find(" -> ", p + 1)) {
    ++n;
  }
  return n;
}

enum class Which { kOld, kNew, kNeither };

Which Classify(const Tree& t) {
  const Reference& ref = GetReference();
  if (t == ref.old_state) return Which::kOld;
  if (t == ref.new_state) return Which::kNew;
  return Which::kNeither;
}

// Runs the purge of database 1 in-process, crashing after n changes; true
// when the run got that far.
bool CrashRun(const PurgeHost& host, int n) {
  std::unique_ptr<Env> posix = NewPosixEnv();
  FaultEnv env(posix.get());
  host.Setup(&env, "1\n");
  env.CrashAfterChanges(n);
  purge::PurgeMain(&env);
  return env.crashed();
}

// The start-up after an interruption: must leave one of the two states and
// say what it did when it did anything.
void CheckRecovery(const PurgeHost& host, const std::string& label,
                   std::set<std::string>* states) {
  std::string out;
  int rc = host.RunFresh("\n", &out);
  EXPECT_EQ(rc, 0) << label << "\n" << out;
  Tree t = host.DbTree();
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
    BuildCrashHost(host);
    bool crashed = CrashRun(host, n);
    if (!crashed) {
      EXPECT_EQ(Classify(host.DbTree()), Which::kNew);
      break;
    }
    ++points;
    CheckRecovery(host, "crash after " + std::to_string(n) + " changes", &states);
  }
  // At least one point per attachment rename and per exchange step.
  EXPECT_GE(points, AttachmentRenames() + 4);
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
    PurgeHost probe;
    BuildCrashHost(probe);
    if (!CrashRun(probe, n)) break;
    for (int m = 0;; ++m) {
      PurgeHost host;
      BuildCrashHost(host);
      CrashRun(host, n);
      std::unique_ptr<Env> posix = NewPosixEnv();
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
                               Op::kSync,          Op::kClose};
  {
    PurgeHost host;
    BuildCrashHost(host);
    std::unique_ptr<Env> posix = NewPosixEnv();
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
      BuildCrashHost(host);
      std::unique_ptr<Env> posix = NewPosixEnv();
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

struct ExchangeCase {
  const char* name;
  int step;          // the k-th rename after the attachments' (4 = delete)
  Which right_after;  // kNeither: a journal is left for the next start-up
};

TEST(PurgeCrashTest, FailedExchangeSteps) {
  const int attachment_renames = AttachmentRenames();
  const std::vector<ExchangeCase> cases = {
      {"data file aside", 1, Which::kOld},
      {"new data in place", 2, Which::kOld},
      {"old data to the work name", 3, Which::kNeither},
      {"old data deleted", 4, Which::kNeither},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PurgeHost host;
    BuildCrashHost(host);
    std::unique_ptr<Env> posix = NewPosixEnv();
    FaultEnv env(posix.get());
    host.Setup(&env, "1\n");
    Status disk = Status::Runtime(5, "injected", "");
    if (c.step <= 3) {
      env.FailAt(Op::kRename, attachment_renames + c.step, disk);
    } else {
      env.FailAt(Op::kDelete, 1, disk);
    }
    EXPECT_EQ(purge::PurgeMain(&env), 5);
    const std::string& out = env.test_console.output();
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
              "Runtime error 5: injected\n");
    Tree t = host.DbTree();
    if (c.right_after == Which::kNeither) {
      EXPECT_TRUE(t.count("ORVA01.JNL"));
      std::string rec;
      EXPECT_EQ(host.RunFresh("\n", &rec), 0);
      EXPECT_EQ(rec.substr(0, rec.find('\n') + 1),
                "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を完了しました") + "\n");
      EXPECT_EQ(Classify(host.DbTree()), Which::kNew);
    } else {
      EXPECT_EQ(Classify(t), c.right_after);
    }
  }
}

TEST(PurgeCrashTest, DiskFullLeavesNothingBehind) {
  PurgeHost host;
  BuildCrashHost(host);
  std::unique_ptr<Env> posix = NewPosixEnv();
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

TEST(PurgeCrashTest, FailedAttachmentRenameIsTakenBack) {
  PurgeHost host;
  BuildCrashHost(host);
  std::unique_ptr<Env> posix = NewPosixEnv();
  FaultEnv env(posix.get());
  host.Setup(&env, "1\n");
  env.FailAt(Op::kRename, 5, Status::Runtime(5, "injected", "C:\\DB\\X"));
  EXPECT_EQ(purge::PurgeMain(&env), 5);
  // Four renames were reported, then the failure; all of them are undone.
  const std::string& out = env.test_console.output();
  int reported = 0;
  for (size_t p = out.find(" -> "); p != std::string::npos; p = out.find(" -> ", p + 1)) {
    ++reported;
  }
  EXPECT_EQ(reported, 4);
  const std::string last = "Runtime error 5: injected: C:\\DB\\X\n";
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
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

TEST(PurgeKillTest, KilledAtSystemCalls) {
  const std::string strace = StracePath();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  GetReference();
  int killed = 0;
  int states_checked = 0;
  for (const std::string syscall : {"renameat2", "unlink", "fsync", "write"}) {
    // How often the whole run makes that call.
    int total = 0;
    {
      PurgeHost host;
      BuildCrashHost(host);
      const std::string trace = host.Path("trace.txt");
      RunOptions o;
      o.env = host.Vars();
      // The leak checker cannot work under a tracer.
      o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
      o.cwd = host.root();
      o.input = "1\n";
      o.prefix = {strace, "-f", "-o", trace, "-e", "trace=" + syscall};
      RunResult r = RunProgram("purge", o);
      if (r.exit_code != 0) GTEST_SKIP() << "cannot trace here: " << r.err;
      total = CountCalls(ReadHostFile(trace), syscall);
    }
    ASSERT_GT(total, 0) << syscall;
    // A spread of points, the first and the last ones included.
    std::set<int> points = {1, total};
    for (int n = 1; n <= total; n += std::max(1, total / 6)) points.insert(n);
    if (total > 1) points.insert(total - 1);
    for (int n : points) {
      const std::string label = syscall + " #" + std::to_string(n);
      PurgeHost host;
      BuildCrashHost(host);
      RunOptions o;
      o.env = host.Vars();
      // The leak checker cannot work under a tracer.
      o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
      o.cwd = host.root();
      o.input = "1\n";
      o.prefix = {strace, "-f", "-o", "/dev/null", "-e", "trace=" + syscall,
                  "-e", "inject=" + syscall + ":signal=KILL:when=" + std::to_string(n)};
      RunResult r = RunProgram("purge", o);
      if (r.exit_code != 0) ++killed;
      RunResult again = host.Run("\n");
      EXPECT_EQ(again.exit_code, 0) << label << "\n" << again.out;
      EXPECT_NE(Classify(host.DbTree()), Which::kNeither) << label << "\n" << again.out;
      ++states_checked;
    }
  }
  EXPECT_GT(killed, 0);
  std::printf("kills: %d of %d runs\n", killed, states_checked);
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
  GetReference();
  const int renames = AttachmentRenames();
  // Changes before the first rename: journal and work file created, the
  // work file written and forced, the journal written and forced, the
  // directory forced.
  const int before_renames = 7;
  const std::vector<RecoveryCase> cases = {
      {"journal just created", 1, kUndone, Which::kOld},
      {"journal torn in half", 4, kUndone, Which::kOld},
      {"journal written, not yet forced", 5, kDone, Which::kNew},
      {"journal committed, nothing renamed", before_renames, kDone, Which::kNew},
      {"half the renames made", before_renames + renames / 2, kDone, Which::kNew},
      {"inside the exchange", before_renames + renames + 2, kDone, Which::kNew},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PurgeHost host;
    BuildCrashHost(host);
    ASSERT_TRUE(CrashRun(host, c.crash_after));
    std::string out;
    EXPECT_EQ(host.RunFresh("\n", &out), 0);
    EXPECT_EQ(FirstLine(out), c.line);
    EXPECT_EQ(out.substr(c.line.size()), Head() + Prompt() + Tail());
    EXPECT_EQ(Classify(host.DbTree()), c.state);
  }
}

// A rename fails, and the run dies while it takes the renames back: the
// next start-up finishes taking them back.
TEST(PurgeRecoveryTest, CrashWhileTakingBack) {
  GetReference();
  int undone_by_next_run = 0;
  // Seven changes before the renames, four renames made; the fifth fails,
  // and taking back begins with the twelfth change.
  for (int k = 12; k <= 22; ++k) {
    PurgeHost host;
    BuildCrashHost(host);
    {
      std::unique_ptr<Env> posix = NewPosixEnv();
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
  BuildCrashHost(host);
  ASSERT_TRUE(CrashRun(host, 10));
  // Someone removed the data file meanwhile.
  std::filesystem::remove(host.Path("DB/ORVA01.BBS"));
  Tree before = host.DbTree();
  RunResult r = host.Run("\n");
  EXPECT_EQ(r.out, "C:\\DB\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
}

// A committed journal whose plan was damaged afterwards (its renames may
// have begun) is not taken for a torn one: nothing is changed.
TEST(PurgeRecoveryTest, DamagedCommittedJournalIsLeftAlone) {
  PurgeHost host;
  BuildCrashHost(host);
  ASSERT_TRUE(CrashRun(host, 10));  // committed, a few renames made
  std::string jnl = ReadHostFile(host.Path("DB/ORVA01.JNL"));
  ASSERT_GT(jnl.size(), 64u);
  jnl[20] = static_cast<char>(jnl[20] ^ 0x01);  // inside the first entry
  WriteHostFile(host.Path("DB/ORVA01.JNL"), jnl);
  Tree before = host.DbTree();
  RunResult r = host.Run("\n");
  EXPECT_EQ(r.out, "C:\\DB\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n");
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
  BuildCrashHost(host);
  ASSERT_TRUE(CrashRun(host, 20));
  Tree before = host.DbTree();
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
