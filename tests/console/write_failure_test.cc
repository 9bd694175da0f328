// A console write that fails ends the built program with run-time error
// 101, never with success or the run's own exit code, and one line on
// standard error names the failure. strace fails the chosen write system
// call; skipped when strace is not installed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_builder.h"
#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

struct WriteFailureCase {
  const char* name;
  const char* program;
  const char* input;
  std::vector<std::string> env;  // before the host's settings
  bool last;                     // the last console write, else the first
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

// The numbers (from 1) of the write system calls to standard output among
// all write calls in a trace written by strace -e trace=write.
std::vector<int> ConsoleWrites(const std::string& trace) {
  std::vector<int> found;
  std::istringstream lines(trace);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("write(", 0) != 0) continue;
    ++n;
    if (line.rfind("write(1,", 0) == 0) found.push_back(n);
  }
  return found;
}

class WriteFailureTest : public ::testing::TestWithParam<WriteFailureCase> {};

// One database with a data file; fieldview draws its catalogue table.
constexpr char kHost[] = R"(
mes C:\BBS\
txt C:\BBS\
define
channel code=1 kind=1 label="TEL1" text1="一般回線"
board title="雑談" marka=0 markb=1
bstat
sleep flags=0
database title="会員名簿" short=MEMBER dir="C:\DB1\"
  field "氏名" S20 TRUE EQ
  records 3 every=2
)";

TEST_P(WriteFailureTest, EndsWithTheRunTimeErrorAndANote) {
  const WriteFailureCase& c = GetParam();
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  TempDir host;
  ASSERT_TRUE(BuildHost(kHost, host.path()));
  RunOptions options;
  // The case's own settings come first, so they win over the host's.
  options.env = c.env;
  // The sanitizers' leak check cannot work under ptrace.
  options.env.insert(options.env.end(),
                     {"BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\",
                      "ORVA_DRIVE_C=" + host.path(),
                      "ASAN_OPTIONS=detect_leaks=0"});
  options.input = c.input;

  // The same run without a failure, to learn which write to fail.
  options.prefix = {strace, "-qq", "-o", host.Sub("trace"), "-e",
                    "trace=write"};
  RunResult clean = RunProgram(c.program, options);
  ASSERT_NE(clean.exit_code, 101) << clean.out;
  std::vector<int> writes = ConsoleWrites(ReadHostFile(host.Sub("trace")));
  ASSERT_FALSE(writes.empty());
  int failing = c.last ? writes.back() : writes.front();

  // The failing run starts from the same host, so that it makes the same
  // writes.
  TempDir again;
  ASSERT_TRUE(BuildHost(kHost, again.path()));
  for (std::string& var : options.env) {
    if (var.rfind("ORVA_DRIVE_C=", 0) == 0) var = "ORVA_DRIVE_C=" + again.path();
  }
  options.prefix = {strace, "-qq", "-o", "/dev/null", "-e", "trace=write",
                    "-e",
                    "inject=write:error=ENOSPC:when=" + std::to_string(failing)};
  RunResult r = RunProgram(c.program, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 101);
  // The write failure's note comes last; a stop's own note on its file may
  // stand before it.
  const std::string failure = std::string(c.program) +
                              ": Runtime error 101: write failed (No space left on "
                              "device): standard output\n";
  std::string notes = clean.err;
  for (size_t at = notes.find(host.path()); at != std::string::npos;
       at = notes.find(host.path(), at)) {
    notes.replace(at, host.path().size(), again.path());
  }
  EXPECT_EQ(r.err, notes + failure);
  // Nothing is written after the failed write: what the operator sees is
  // a part of the clean run's output, cut where the failure struck.
  EXPECT_EQ(clean.out.rfind(r.out, 0), 0u) << r.out;
  EXPECT_LT(r.out.size(), clean.out.size());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WriteFailureTest,
    ::testing::Values(
        // The closing line, pushed out at the end of the run.
        WriteFailureCase{"PurgeLastWrite", "purge", "0\n", {}, true},
        WriteFailureCase{"PurgeLastWriteUtf8", "purge", "0\n",
                         {"ORVA_CONSOLE=utf-8"}, true},
        // The banner and prompt, pushed out before the answer is read.
        WriteFailureCase{"PurgePrompt", "purge", "0\n", {}, false},
        // After a purge: its record lines and the closing line.
        WriteFailureCase{"PurgeAfterPurging", "purge", "1\n", {}, true},
        // A stop (exit code 1) whose message cannot be written.
        WriteFailureCase{"PurgeStopMessage", "purge", "",
                         {"BBSMES=C:\\NOWHERE\\"}, true},
        // The layout and the next prompt.
        WriteFailureCase{"FieldviewLayout", "fieldview", "1\n", {}, true},
        WriteFailureCase{"FieldviewPrompt", "fieldview", "", {}, false}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace orva::testing
