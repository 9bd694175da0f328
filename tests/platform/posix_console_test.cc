// The console of the POSIX platform, through a real child process that
// reads answers and writes them back framed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

RunResult Probe(const std::string& input, int lines) {
  RunOptions opt;
  opt.input = input;
  opt.args = {"lines", std::to_string(lines)};
  return RunProgram("console_probe", opt);
}

std::string Frames(std::initializer_list<std::string> answers) {
  std::string out;
  for (const auto& a : answers) out += "> [" + a + "]\n";
  return out;
}

struct LineCase : NamedCase {
  std::string input;
  std::string output;  // for three answers
};

const std::string kLongLine(100000, 'x');

const LineCase kLineCases[] = {
    {"LfEndsALine", "abc\ndef\n", Frames({"abc", "def", ""})},
    {"CrBeforeLfDropped", "abc\r\ndef\r\n", Frames({"abc", "def", ""})},
    {"LastLineWithoutLf", "abc\ndef", Frames({"abc", "def", ""})},
    {"EmptyInput", "", Frames({"", "", ""})},
    {"CrEndingTheInputDropped", "abc\r", Frames({"abc", "", ""})},
    {"EmptyLines", "\n\r\n\n", Frames({"", "", ""})},
    {"CrElsewhereStays", "a\rb\nab\r\r\n\rx\n", Frames({"a\rb", "ab\r", "\rx"})},
    {"SixteenBytesKeptRestConsumed", "0123456789abcdefXYZ\nnext\n",
     Frames({"0123456789abcdef", "next", ""})},
    {"ExactlySixteenAndCrLf", "0123456789abcdef\r\nnext\r\n",
     Frames({"0123456789abcdef", "next", ""})},
    {"FifteenAndCrLf", "0123456789abcde\r\nx\n",
     Frames({"0123456789abcde", "x", ""})},
    {"SeventeenthByteACr", "0123456789abcdef\r\r\nx\n",
     Frames({"0123456789abcdef", "x", ""})},
    {"VeryLongLine", kLongLine + "\nafter\n" + kLongLine,
     Frames({std::string(16, 'x'), "after", std::string(16, 'x')})},
    // Shift-JIS bytes go in and out unchanged, the 0x5C of 表 included;
    // the cut counts bytes, so it may split a character.
    {"BytesUnchanged",
     "\x95\x5c\x82\xa0\xb1\xdf\\\n"
     "\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0"
     "\x82\xa0\x82\xa0\x82\xa0\n",
     Frames({"\x95\x5c\x82\xa0\xb1\xdf\\",
             "\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82"
             "\xa0",
             ""})},
    {"NulBytesKept", std::string("a\0b\n", 4),
     Frames({std::string("a\0b", 3), "", ""})},
};

class PosixConsoleLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(PosixConsoleLineTest, FollowsTheLineRules) {
  RunResult r = Probe(GetParam().input, 3);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Nothing but the prompts and the frames: no echo of the input.
  EXPECT_EQ(r.out, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Lines, PosixConsoleLineTest,
                         ::testing::ValuesIn(kLineCases), CaseName());

TEST(PosixConsoleTest, InputFromAFile) {
  TempDir dir;
  WriteHostFile(dir.Sub("in.txt"), "one\r\ntwo");
  RunOptions opt;
  opt.args = {"lines", "3"};
  opt.prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < " + dir.Sub("in.txt")};
  RunResult r = RunProgram("console_probe", opt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, Frames({"one", "two", ""}));
}

TEST(PosixConsoleTest, NoStandardInputAtAll) {
  RunOptions opt;
  opt.args = {"lines", "2"};
  opt.prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <&-"};
  RunResult r = RunProgram("console_probe", opt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, Frames({"", ""}));
}

// Output written before a read reaches the operator before the program
// waits for the answer, so a prompt is seen before it is answered.
TEST(PosixConsoleTest, PromptIsOutBeforeTheAnswerIsRead) {
  int in_pipe[2], out_pipe[2];
  ASSERT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  ::signal(SIGPIPE, SIG_IGN);
  std::string program = BinPath("console_probe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    char* argv[] = {program.data(), const_cast<char*>("lines"),
                    const_cast<char*>("2"), nullptr};
    ::execv(argv[0], argv);
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);

  // Reads until `want` has arrived; a generous limit keeps a fault from
  // hanging the suite.
  std::string seen;
  auto wait_for = [&](const std::string& want) {
    while (seen.find(want) == std::string::npos) {
      pollfd p{out_pipe[0], POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return false;
      char buf[256];
      ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  EXPECT_TRUE(wait_for("> "));
  EXPECT_EQ(seen, "> ");
  ASSERT_EQ(::write(in_pipe[1], "first\n", 6), 6);
  EXPECT_TRUE(wait_for("[first]\n> "));
  ASSERT_EQ(::write(in_pipe[1], "second", 6), 6);
  ::close(in_pipe[1]);
  EXPECT_TRUE(wait_for("[second]\n"));
  EXPECT_EQ(seen, "> [first]\n> [second]\n");
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PosixConsoleTest, OutputLeftInTheBufferIsWrittenAtExit) {
  RunOptions opt;
  opt.args = {"noflush", "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n"};
  RunResult r = RunProgram("console_probe", opt);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, opt.args[1]);
}

struct OpenFailureCase : NamedCase {
  std::string path;
  std::string out;
  int code;
};

const std::string kLongName(300, 'n');

const OpenFailureCase kOpenFailureCases[] = {
    {"Absent", "C:\\ABSENT.CFG", "Runtime error 2: cannot open: C:\\ABSENT.CFG\n",
     2},
    {"DirectoryAbsent", "C:\\NODIR\\X.CFG",
     "Runtime error 3: cannot open: C:\\NODIR\\X.CFG\n", 3},
    {"ReadOnly", "C:\\ro.cfg", "Runtime error 5: read-only file: C:\\ro.cfg\n", 5},
    {"Directory", "C:\\sub", "Runtime error 5: not a regular file: C:\\sub\n", 5},
    {"NameTooLong", "C:\\" + kLongName,
     "Runtime error 3: cannot examine (File name too long): C:\\" + kLongName +
         "\n",
     3},
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailureTest, IsOneRuntimeErrorLineAndItsNumberAsExitCode) {
  TempDir dir;
  WriteHostFile(dir.Sub("RO.CFG"), "x", 0444);
  ::mkdir(dir.Sub("SUB").c_str(), 0755);
  RunOptions opt;
  opt.env = {"ORVA_DRIVE_C=" + dir.path()};
  opt.args = {"open", GetParam().path};
  RunResult r = RunProgram("console_probe", opt);
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.exit_code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Opens, OpenFailureTest,
                         ::testing::ValuesIn(kOpenFailureCases), CaseName());

// Standard output that cannot be written ends the program with error 101,
// never with a signal or a success.
TEST(RuntimeErrorTest, ConsoleWriteFailure) {
  RunOptions opt;
  opt.input = "answer\n";
  opt.args = {"lines", "1"};
  opt.prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-"};
  RunResult r = RunProgram("console_probe", opt);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 101);
}

// A write beyond the file size limit of the process is a write that could
// not be completed, reported as such, not a signal that kills the program.
TEST(RuntimeErrorTest, FileSizeLimitIsAWriteError) {
  TempDir dir;
  RunOptions opt;
  opt.env = {"ORVA_DRIVE_C=" + dir.path()};
  opt.args = {"write", "C:\\BIG.DAT", "100000"};
  opt.prefix = {"/bin/sh", "-c", "ulimit -f 8 && exec \"$0\" \"$@\""};
  RunResult r = RunProgram("console_probe", opt);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, "Runtime error 101: write failed (File too large): "
                   "C:\\BIG.DAT\n");
  EXPECT_EQ(r.exit_code, 101);

  opt.args = {"write", "C:\\SMALL.DAT", "1000"};
  r = RunProgram("console_probe", opt);
  EXPECT_EQ(r.out, "written\n");
  EXPECT_EQ(ReadHostFile(dir.Sub("SMALL.DAT")), std::string(1000, 'x'));
}

}  // namespace
}  // namespace orva::testing
