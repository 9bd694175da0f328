// Root's purge with the kernel's lease-break time short (though long
// enough for a commit), so that a host program that waits to open the data
// file gets in during the commit and appends a record: that record is kept,
// or purge does not say all went well. The tests here change a setting of the whole system for their
// time, and so run alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/purge/hostile_host.h"

namespace orva::testing {
namespace {

constexpr char kLeaseBreakTime[] = "/proc/sys/fs/lease-break-time";
// Short, yet more than any commit of a small database takes.
constexpr int kBreakSeconds = 5;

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

// A host program of the user's that appends one record to a file; its open
// waits while another process holds the file's lease.
class Appender {
 public:
  Appender(const std::string& path, const std::string& record, const Owner& owner) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!BecomeUser(owner.uid, owner.gid)) _exit(2);
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0) _exit(3);
      const bool written =
          ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
      _exit(::close(fd) == 0 && written ? 0 : 4);
    }
  }
  ~Appender() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // Whether it appended its record within `seconds`.
  bool Appended(double seconds) {
    int status = 0;
    PollUntil([&] { return reaped_ = ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    return reaped_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Which call of fcntl asks whether the lease still holds; 0 for none.
int LeaseCheckCall(const std::string& trace) {
  const std::vector<std::string> calls = CallsIn(trace, "fcntl");
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].find("F_GETLEASE") != std::string::npos) return static_cast<int>(i + 1);
  }
  return 0;
}

TEST(LeaseBreakTest, RecordAppendedDuringTheCommitIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the setting is the administrator's";
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  LeaseBreakTime short_time(kBreakSeconds);
  ASSERT_TRUE(short_time.set()) << "cannot set " << kLeaseBreakTime;
  // Where the run asks whether its lease still holds, from a run with no
  // one waiting.
  int check = 0;
  {
    HostileHost probe(kNoAccount);
    probe.Give();
    check = LeaseCheckCall(TraceOf(probe, "1\n", "fcntl"));
  }
  HostileHost h(kNoAccount);
  h.Give();
  const OwnedTree root_before = h.root.Snapshot();
  const std::string record = MakeDataRecord("appended while purge ran", false, 9);
  // The appender starts as the run asks after its lease (at its first cut
  // of the data file when it asks nothing), and the cut waits longer than
  // the lease-break time: the appender gets in before it.
  const int cut_wait_micros = (kBreakSeconds * 1000 + 1500) * 1000;
  std::vector<std::string> options = {
      "-e", "trace=fcntl,ftruncate", "-e",
      "inject=ftruncate:delay_enter=" + std::to_string(cut_wait_micros) + ":when=1"};
  if (check > 0) {
    options.insert(options.end(), {"-e", "inject=fcntl:delay_enter=200000:when=" +
                                             std::to_string(check)});
  }
  std::unique_ptr<Appender> appender;
  bool acted = false;
  const RunResult r = RunTraced(
      h, "1\n", options,
      [&](const std::string& trace) {
        return check > 0 ? static_cast<int>(CallsIn(trace, "fcntl").size()) >= check
                         : !CallsIn(trace, "ftruncate").empty();
      },
      [&] { appender = std::make_unique<Appender>(h.Db("ORVA01.BBS"), record, kNoAccount); },
      &acted);
  SCOPED_TRACE("stdout:\n" + r.out + "stderr:\n" + r.err);
  ASSERT_TRUE(acted) << "the run neither asked after its lease nor cut the data file";
  EXPECT_TRUE(appender->Appended(kBreakSeconds + 10)) << "the appender never got in";
  EXPECT_EQ(r.signal, 0);
  if (r.exit_code == 0) {
    const std::vector<std::string> kept = DefinedRecords(ReadHostFile(h.Db("ORVA01.BBS")));
    EXPECT_NE(std::find(kept.begin(), kept.end(), DefinedBytes(record)), kept.end())
        << "exit 0, and the appended record is gone";
  }
  CheckHostKept(h, root_before);
}

}  // namespace
}  // namespace orva::testing
