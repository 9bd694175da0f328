// Purge with the kernel's lease-break time short (5 s, and the 1 s under
// what purge calls short), so that a host program that waits to open the
// data file gets in during the commit: what it writes is never lost, and
// purge never says all went well once its lease was broken. The tests here
// change a setting of the whole system for their time, and so run alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/purge/hostile_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

constexpr char kLeaseBreakTime[] = "/proc/sys/fs/lease-break-time";

// The system's lease-break time in seconds, set for the life of the object
// and then put back.
class LeaseBreakTime {
 public:
  explicit LeaseBreakTime(int seconds) : saved_(Read()) {
    set_ = !saved_.empty() && Write(std::to_string(seconds));
  }
  ~LeaseBreakTime() {
    if (!saved_.empty()) Write(saved_);
  }
  LeaseBreakTime(const LeaseBreakTime&) = delete;
  LeaseBreakTime& operator=(const LeaseBreakTime&) = delete;
  bool set() const { return set_; }

 private:
  static std::string Read() {
    std::ifstream in(kLeaseBreakTime);
    std::string value;
    in >> value;
    return value;
  }
  static bool Write(const std::string& value) {
    std::ofstream out(kLeaseBreakTime);
    out << value << "\n";
    out.flush();
    return static_cast<bool>(out);
  }

  std::string saved_;
  bool set_ = false;
};

// A host program of the user's that opens a file and appends one record to
// it, or with no record only reads it; its open waits while another
// process holds the file's lease.
class HostProgram {
 public:
  HostProgram(const std::string& path, const std::string& record, uid_t uid, gid_t gid) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!BecomeUser(uid, gid)) _exit(2);
      const int fd = ::open(path.c_str(), record.empty() ? O_RDONLY : O_WRONLY | O_APPEND);
      if (fd < 0) _exit(3);
      const bool written = record.empty() || ::write(fd, record.data(), record.size()) ==
                                                  static_cast<ssize_t>(record.size());
      _exit(::close(fd) == 0 && written ? 0 : 4);
    }
  }
  ~HostProgram() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HostProgram(const HostProgram&) = delete;
  HostProgram& operator=(const HostProgram&) = delete;

  // Whether it opened the file and wrote its record within `seconds`.
  bool Done(double seconds) {
    int status = 0;
    PollUntil([&] { return reaped_ = ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    return reaped_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Which call of `syscall` in a trace is the first that `matches`; 0 for none.
int FirstCall(const std::string& trace, const std::string& syscall,
              const std::function<bool(const std::string&)>& matches) {
  const std::vector<std::string> calls = CallsIn(trace, syscall);
  for (size_t i = 0; i < calls.size(); ++i) {
    if (matches(calls[i])) return static_cast<int>(i + 1);
  }
  return 0;
}

struct BreakTimeCase : NamedCase {
  int seconds;
};

class LeaseBreakTimeTest : public ::testing::TestWithParam<BreakTimeCase> {};

// Root's purge in a user's directory, and a host program of the user's that
// opens the data file as the run asks after its lease at the commit point
// (at its first write of the data file when it asks nothing), while that
// write waits longer than the lease-break time: the program gets in before
// the new data does. Its record is never lost, and the run, whose lease it
// broke, does not end as a success.
TEST_P(LeaseBreakTimeTest, RecordAppendedDuringTheCommitIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the setting is the administrator's";
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  const int seconds = GetParam().seconds;
  LeaseBreakTime short_time(seconds);
  ASSERT_TRUE(short_time.set()) << "cannot set " << kLeaseBreakTime;
  // Where the run asks whether its lease still holds, and where it first
  // writes the data file, from a run with no one waiting.
  int check = 0;
  int first_write = 0;
  {
    HostileHost probe(kNoAccount);
    probe.Give();
    const std::string trace = TraceOf(probe, "1\n", "fcntl,write", {"-y"});
    check = FirstCall(trace, "fcntl", [](const std::string& call) {
      return call.find("F_GETLEASE") != std::string::npos;
    });
    first_write = FirstCall(trace, "write", [](const std::string& call) {
      return call.find("ORVA01.BBS>") != std::string::npos;
    });
  }
  ASSERT_GT(first_write, 0) << "the run did not write its data file";
  HostileHost h(kNoAccount);
  h.Give();
  const OwnedTree root_before = h.root.Snapshot();
  const std::string record = MakeDataRecord("appended while purge ran", false, 9);
  const int write_wait_micros = (seconds * 1000 + 1500) * 1000;
  std::vector<std::string> options = {
      "-y", "-e", "trace=fcntl,write", "-e",
      "inject=write:delay_enter=" + std::to_string(write_wait_micros) +
          ":when=" + std::to_string(first_write)};
  if (check > 0) {
    options.insert(options.end(), {"-e", "inject=fcntl:delay_enter=200000:when=" +
                                             std::to_string(check)});
  }
  std::unique_ptr<HostProgram> appender;
  bool acted = false;
  const RunResult r = RunTraced(
      h, "1\n", options,
      [&](const std::string& trace) {
        return check > 0 ? static_cast<int>(CallsIn(trace, "fcntl").size()) >= check
                         : static_cast<int>(CallsIn(trace, "write").size()) >= first_write;
      },
      [&] {
        appender = std::make_unique<HostProgram>(h.Db("ORVA01.BBS"), record, kNoAccount.uid,
                                                 kNoAccount.gid);
      },
      &acted);
  SCOPED_TRACE("stdout:\n" + r.out + "stderr:\n" + r.err);
  ASSERT_TRUE(acted) << "the run neither asked after its lease nor wrote the data file";
  EXPECT_TRUE(appender->Done(seconds + 10)) << "the appender never got in";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1) << "the lease was broken during the run";
  const std::vector<std::string> kept = DefinedRecords(ReadHostFile(h.Db("ORVA01.BBS")));
  EXPECT_NE(std::find(kept.begin(), kept.end(), DefinedBytes(record)), kept.end())
      << "the appended record is gone";
  CheckHostKept(h, root_before);
}

INSTANTIATE_TEST_SUITE_P(LeaseBreak, LeaseBreakTimeTest,
                         ::testing::Values(BreakTimeCase{{"FiveSeconds"}, 5},
                                           BreakTimeCase{{"OneSecond"}, 1}),
                         CaseName());

// Purge in-process on the POSIX platform, with the lease-break time at 1 s:
// right after a chosen change of the commit a host program opens the data
// file, and the run goes on only once the program is done (let in when the
// lease is broken, after that second).
constexpr int kOneSecond = 1;

struct CommitCase : NamedCase {
  // After which change the program opens the file: the first of this kind
  // on the data file, or (`before`) the change just before it.
  Op on;
  bool before;
  bool appends;        // or only reads
  bool taken_back;     // the run is taken back: the directory as it was
  bool cut;            // the data file ends with the new data, and then
                       // the record appended; else the old data's rest is
                       // left between them
  const char* note;    // what standard error says of the data file
};

const std::string kData = "C:\\DB\\ORVA01.BBS";

// The changes of a run of purge on a host, and the data file it leaves.
struct Reference {
  std::vector<Change> changes;
  std::string purged;
};

Reference ReferenceRun() {
  PurgeHost host;
  BuildCrashHost(&host);
  std::unique_ptr<Env> posix = host.NewEnv();
  FaultEnv env(posix.get());
  host.Setup(&env, "1\n");
  EXPECT_EQ(purge::PurgeMain(&env), 0);
  return {env.change_log(), ReadHostFile(host.Path("DB/ORVA01.BBS"))};
}

class CommitBreakTest : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitBreakTest, NothingWrittenIsLost) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the setting is the administrator's";
  const CommitCase& c = GetParam();
  LeaseBreakTime short_time(kOneSecond);
  ASSERT_TRUE(short_time.set()) << "cannot set " << kLeaseBreakTime;
  const Reference ref = ReferenceRun();
  // The index of the change after which the program opens the file.
  int at = -1;
  for (size_t i = 0; i < ref.changes.size() && at < 0; ++i) {
    if (ref.changes[i].Is(c.on, kData)) at = static_cast<int>(i) - (c.before ? 1 : 0);
  }
  ASSERT_GE(at, 0);
  // Before the first write, the last move of phase B.
  if (c.before) {
    ASSERT_EQ(ref.changes[at].op, Op::kRename);
  }

  PurgeHost host;
  BuildCrashHost(&host);
  const std::string bbs = host.Path("DB/ORVA01.BBS");
  const HostTree before = host.DbTree();
  const std::string old_data = ReadHostFile(bbs);
  const std::string record = c.appends ? MakeDataRecord("written meanwhile", false, 9) : "";
  std::unique_ptr<Env> posix = host.NewEnv();
  FaultEnv env(posix.get());
  host.Setup(&env, "1\n");
  bool done = false;
  int changes = 0;
  env.after_change = [&](const Change&) {
    if (changes++ != at) return;
    HostProgram program(bbs, record, ::geteuid(), ::getegid());
    done = program.Done(kOneSecond + 10);
  };
  const int exit_code = purge::PurgeMain(&env);
  const std::string notes = env.test_console.notes();
  SCOPED_TRACE("stdout:\n" + env.test_console.output() + "stderr:\n" + notes);
  EXPECT_TRUE(done) << "the host program never got in";
  EXPECT_EQ(exit_code, 1);
  EXPECT_NE(notes.find("lease-break-time is 1 s"), std::string::npos);
  EXPECT_NE(notes.find(c.note), std::string::npos);
  const std::string data = ReadHostFile(bbs);
  if (c.taken_back) {
    EXPECT_NE(env.test_console.output().find(Sjis(" は使用中です")), std::string::npos);
    EXPECT_EQ(host.DbTree(), before);
  } else if (c.cut) {
    EXPECT_EQ(data, ref.purged + record);
  } else {
    EXPECT_EQ(data, ref.purged + old_data.substr(ref.purged.size()) + record);
  }
}

INSTANTIATE_TEST_SUITE_P(
    LeaseBreak, CommitBreakTest,
    ::testing::Values(
        // The old data is still whole in the file: the run is taken back.
        CommitCase{{"RightBeforeTheDataIsWritten"}, Op::kWrite, true, false, true, false,
                   "another program began to open it, which breaks its lease"},
        // The record goes after the old data, which is not cut.
        CommitCase{{"WhileTheDataIsWritten"}, Op::kWrite, false, true, false, false,
                   "so it was not cut"},
        CommitCase{{"AfterTheCut"}, Op::kTruncate, false, true, false, true,
                   "its lease was broken during the commit"}),
    CaseName());

}  // namespace
}  // namespace orva::testing
