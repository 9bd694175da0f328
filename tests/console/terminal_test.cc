// The programs in a real terminal: each runs in a pane of a private tmux
// server, with a UTF-8 locale and ORVA_CONSOLE=auto unless a test says
// otherwise, and the screen is read back with capture-pane, row by row, as
// the operator sees it. Skipped when tmux or the C.UTF-8 locale is not on
// the machine.
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_builder.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/sjis_text.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

bool HasUtf8Locale() {
  locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (loc == locale_t{}) return false;
  ::freelocale(loc);
  return true;
}

std::vector<std::string> SplitRows(const std::string& screen) {
  std::vector<std::string> rows;
  std::stringstream ss(screen);
  std::string row;
  while (std::getline(ss, row)) rows.push_back(row);
  return rows;
}

// Index of the first row equal to `text` at or after `from`, or -1.
int FindRow(const std::vector<std::string>& rows, const std::string& text,
            size_t from = 0) {
  for (size_t i = from; i < rows.size(); ++i) {
    if (rows[i] == text) return static_cast<int>(i);
  }
  return -1;
}

std::string ShellQuote(const std::string& word) {
  std::string q = "'";
  for (char c : word) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// One pane of a tmux server of its own, 100 columns wide, so that the rows
// the programs' console breaks at 80 columns are seen as they are.
class Pane {
 public:
  Pane(std::string tmux, const TempDir& dir)
      : tmux_(std::move(tmux)), socket_(dir.Sub("tmux.sock")) {
    config_ = dir.Sub("tmux.conf");
    WriteHostFile(config_,
                  "set -g remain-on-exit on\n"
                  "set -g status off\n"
                  "set -g history-limit 0\n");
  }
  ~Pane() { Tmux({"kill-server"}); }

  // Starts the program with exactly the given environment; `pipe_to`, if
  // given, is a shell command that its standard output is piped into.
  bool Start(const std::string& cwd, const std::vector<std::string>& env,
             const std::string& program, const std::string& pipe_to = "",
             const std::vector<std::string>& args = {}) {
    return NewSession(cwd, Command(env, program, pipe_to, args));
  }

  // Starts as Start does, with every byte that the pane's terminal gets
  // kept in the file `record` (tmux pipe-pane): the pane waits on a tmux
  // channel until the recording runs, so nothing goes past it.
  bool StartRecorded(const std::string& record, const std::string& cwd,
                     const std::vector<std::string>& env,
                     const std::string& program,
                     const std::vector<std::string>& args = {}) {
    const std::string wait = ShellQuote(tmux_) + " -S " + ShellQuote(socket_) +
                             " wait-for recording; ";
    return NewSession(cwd, wait + Command(env, program, "", args)) &&
           Tmux({"pipe-pane", "-o", "-t", "op", "cat >>" + ShellQuote(record)})
                   .exit_code == 0 &&
           Tmux({"wait-for", "-S", "recording"}).exit_code == 0;
  }

  // Types a line and presses Enter.
  void Type(const std::string& text) {
    if (!text.empty()) Tmux({"send-keys", "-t", "op", "-l", text});
    Tmux({"send-keys", "-t", "op", "Enter"});
  }

  // Presses a key by its tmux name ("C-d").
  void Press(const std::string& key) { Tmux({"send-keys", "-t", "op", key}); }

  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "op"}).out; }

  // The bytes a recorded pane got, once the program has ended and its exit
  // code is among them.
  std::string Recorded(const std::string& record) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
      bytes = ReadHostFile(record);
      if (bytes.find("[exit ") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return bytes;
  }

  // The screen with the rows that a long line wrapped into joined again.
  std::string JoinedScreen() {
    return Tmux({"capture-pane", "-p", "-J", "-t", "op"}).out;
  }

  // Waits, up to a generous bound, until the screen satisfies `done` or
  // the program has ended; returns the last screen seen.
  std::string WaitFor(const std::function<bool(const std::string&)>& done) {
    std::string screen;
    for (int i = 0; i < 1000; ++i) {
      screen = Screen();
      if (done(screen) || screen.find("Pane is dead") != std::string::npos) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return screen;
  }
  std::string WaitForText(const std::string& text) {
    return WaitFor([&](const std::string& s) {
      return s.find(text) != std::string::npos;
    });
  }

  // Waits until `text` stands on the screen `n` times.
  std::string WaitForCount(const std::string& text, int n) {
    return WaitFor([&](const std::string& s) {
      int found = 0;
      for (size_t at = s.find(text); at != std::string::npos;
           at = s.find(text, at + text.size())) {
        ++found;
      }
      return found >= n;
    });
  }

  // The exit code the pane reports when the program has ended, or -1.
  int ExitCode() {
    std::string screen = WaitForText("[exit ");
    size_t at = screen.find("[exit ");
    if (at == std::string::npos) return -1;
    return std::atoi(screen.c_str() + at + 6);
  }

 private:
  // The pane's shell command: the program, and its exit code on the screen.
  static std::string Command(const std::vector<std::string>& env,
                             const std::string& program,
                             const std::string& pipe_to,
                             const std::vector<std::string>& args) {
    std::string command = "/usr/bin/env -i";
    for (const std::string& word : env) command += " " + ShellQuote(word);
    command += " " + ShellQuote(program);
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    if (!pipe_to.empty()) command += " | " + pipe_to;
    return command + "; echo \"[exit $?]\"";
  }

  bool NewSession(const std::string& cwd, const std::string& command) {
    return Tmux({"new-session", "-d", "-s", "op", "-x", "100", "-y", "50", "-c",
                 cwd, command})
               .exit_code == 0;
  }

  RunResult Tmux(std::vector<std::string> args) {
    RunOptions options;
    options.env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "SHELL=/bin/sh",
                   "HOME=/nonexistent"};
    options.args = {"-S", socket_, "-f", config_};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.close_stdin = true;
    return RunProgram(tmux_, options);
  }

  std::string tmux_;
  std::string socket_;
  std::string config_;
};

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = FindOnPath("tmux");
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    if (!HasUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale";
    // A machine without terminals for tmux (no /dev/pts, say).
    TempDir probe;
    Pane pane(tmux_, probe);
    if (!pane.Start(probe.path(), {}, "/bin/true")) {
      GTEST_SKIP() << "tmux cannot start a session here";
    }
  }
  std::string tmux_;
};

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

const std::string kRuler = Repeat("----+----ﾛ", 8);

TEST_F(TerminalTest, FieldDisplayReadsAsOnTheConsole) {
  TempDir host;
  // One database of a single text field of 255 bytes, whose table comes
  // from the catalogue as it has no definition source.
  // "掲示板テスト", short name NEWS.
  WriteHostFile(host.Sub("ORVA.CFG"),
                EncodeCatalogue({MakeEntry(
                    "\x8c\x66\x8e\xa6\x94\xc2\x83\x65\x83\x58\x83\x67", "NEWS",
                    host.path() + "/", {MakeField("HONBUN", 0, 255)})}));

  Pane pane(tmux_, host);
  ASSERT_TRUE(pane.Start(
      host.path(),
      {"LC_ALL=C.UTF-8", "ORVA_CONSOLE=auto", "BBSMES=" + host.path() + "/"},
      BinPath("fieldview")));
  const std::string prompt = "データベースの番号は？ (?:list  0:end)>";
  std::vector<std::string> rows = SplitRows(pane.WaitForText(prompt));
  int banner =
      FindRow(rows, "*** ＯＲＶＡＳＹＳ フィールドディスプレイ V1.00 ***");
  ASSERT_EQ(banner, 2) << pane.Screen();
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], prompt);

  // Full-width answers, typed in UTF-8, reach the program in Shift-JIS.
  // Each answer is typed once the prompt for it stands on the screen, as
  // an operator would.
  pane.Type("？");
  pane.WaitForCount(prompt, 2);
  pane.Type("１");
  const std::string totals = "使用済みフィールド 255 bytes. 残り 0 bytes.";
  rows = SplitRows(pane.WaitForCount(prompt, 3));
  int list = FindRow(rows, prompt + "？");
  ASSERT_GE(list, 0) << pane.Screen();
  EXPECT_EQ(rows[list + 1], "");
  EXPECT_EQ(rows[list + 2], "0001: NEWS     掲示板テスト");
  EXPECT_EQ(rows[list + 3], "");

  int layout = FindRow(rows, prompt + "１");
  ASSERT_GE(layout, 0) << pane.Screen();
  const std::vector<std::string> expected = {
      "",
      kRuler,
      "S" + std::string(79, 's'),
      kRuler,
      std::string(80, 's'),
      kRuler,
      std::string(80, 's'),
      "----+----ﾛ----+",
      std::string(15, 's'),
      "",
      totals,
      "",
      prompt,
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LT(layout + 1 + i, rows.size()) << pane.Screen();
    EXPECT_EQ(rows[layout + 1 + i], expected[i]) << "row " << i << "\n"
                                                 << pane.Screen();
  }

  pane.Type("");
  EXPECT_EQ(pane.ExitCode(), 0);
}

TEST_F(TerminalTest, PurgeReadsAsOnTheConsole) {
  TempDir host;
  ASSERT_TRUE(BuildHost(R"(
mes C:\BBS\
txt C:\BBS\
define
channel code=1 kind=1 label="TEL1" text1="一般回線"
  item "掲示板" "B"
board title="雑談" marka=0 markb=1
fboard title="ファイル" marka=0 markb=2
bstat
sleep flags=0,1,1
database title="会員名簿" short=MEMBER dir="C:\DB1\"
  field "氏名" S20 TRUE EQ
database title="売上日報" short=SALES dir="C:\DB2\"
  field "氏名" S20 TRUE EQ
)",
                        host.path()));

  // Without ORVA_CONSOLE: the default presents the console in UTF-8 at a
  // UTF-8 terminal.
  Pane pane(tmux_, host);
  ASSERT_TRUE(pane.Start(host.path(),
                         {"LC_ALL=C.UTF-8", "BBSMES=C:\\BBS\\",
                          "BBSTXT=C:\\BBS\\", "ORVA_DRIVE_C=" + host.path()},
                         BinPath("purge")));
  const std::string prompt = "データベースの番号は？ (?:ﾎﾞｰﾄﾞﾘｽﾄ  0:end)>";
  std::vector<std::string> rows = SplitRows(pane.WaitForText(prompt));
  ASSERT_GE(rows.size(), 5u) << pane.Screen();
  EXPECT_EQ(rows[2], "*** ＯＲＶＡＳＹＳデータ削除ユーティリティ V1.00 ***");
  EXPECT_EQ(rows[4], prompt);

  pane.Type("?");
  pane.WaitForCount(prompt, 2);
  pane.Type("0");
  const std::string closing = "*** 終了しました。 ***";
  rows = SplitRows(pane.WaitForText(closing));
  int list = FindRow(rows, prompt + "?");
  ASSERT_GE(list, 0) << pane.Screen();
  const std::vector<std::string> expected = {
      "",
      "0001: MEMBER   会員名簿",
      "0002: SALES    売上日報",
      "",
      prompt + "0",
      "",
      closing,
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LT(list + 1 + i, rows.size()) << pane.Screen();
    EXPECT_EQ(rows[list + 1 + i], expected[i]) << "row " << i << "\n"
                                               << pane.Screen();
  }
  EXPECT_EQ(pane.ExitCode(), 0);
}

// A note on standard error that names a Shift-JIS path shows it as the
// console shows text, at a UTF-8 terminal also when standard output goes
// into a pipe (which keeps the Shift-JIS bytes). The directory was copied
// with its name in UTF-8, so the field table is not found.
TEST_F(TerminalTest, ShiftJisPathInANoteReadsAsText) {
  TempDir host;
  ASSERT_TRUE(BuildHost(R"(
mes C:\BBS\
txt C:\BBS\
define
channels
boards
database title="表計算メモ" short=MEMO dir="C:\表計算\"
  field "氏名" S20 TRUE EQ
)",
                        host.path()));
  ASSERT_EQ(::rename(host.Sub(Sjis("表計算")).c_str(), host.Sub("表計算").c_str()), 0);
  const std::string note =
      "purge: " + host.path() +
      "/表計算/ORVA01.CFG: No such file or directory (an entry of this name "
      "spelled in UTF-8 is there: the host's names must stay Shift-JIS; "
      "convert them with convmv, as the README says)";
  const std::string stop = "C:\\表計算\\ORVA01.CFG がありません";
  for (const std::string pipe_to : {"", "cat >out.txt"}) {
    Pane pane(tmux_, host);
    // tmux loses the first row of a pane whose first line wraps: an empty
    // line before the program's keeps the note whole.
    ASSERT_TRUE(pane.Start(host.path(),
                           {"LC_ALL=C.UTF-8", "BBSMES=C:\\BBS\\",
                            "BBSTXT=C:\\BBS\\", "ORVA_DRIVE_C=" + host.path()},
                           "/bin/sh", pipe_to,
                           {"-c", "echo >&2; exec " + ShellQuote(BinPath("purge"))}));
    pane.WaitForText("[exit ");
    const std::vector<std::string> rows = SplitRows(pane.JoinedScreen());
    EXPECT_GE(FindRow(rows, note), 0) << pipe_to << "\n" << pane.JoinedScreen();
    if (pipe_to.empty()) {
      EXPECT_GE(FindRow(rows, stop), 0) << pane.JoinedScreen();
      EXPECT_EQ(pane.ExitCode(), 1);
    } else {
      EXPECT_EQ(ReadHostFile(host.Sub("out.txt")),
                Sjis("C:\\表計算\\ORVA01.CFG がありません\n"));
    }
  }
}

// Ctrl-D at the prompt ends the input; the prompt's row is ended as Enter
// would end it, so the shell's next line starts a row of its own.
TEST_F(TerminalTest, EndOfInputAtThePromptEndsItsRow) {
  TempDir host;
  WriteHostFile(host.Sub("ORVA.CFG"),
                EncodeCatalogue({MakeEntry("NEWS", "NEWS", host.path() + "/",
                                           {MakeField("HONBUN", 0, 10)})}));
  Pane pane(tmux_, host);
  ASSERT_TRUE(pane.Start(host.path(),
                         {"LC_ALL=C.UTF-8", "BBSMES=" + host.path() + "/"},
                         BinPath("fieldview")));
  const std::string prompt = "データベースの番号は？ (?:list  0:end)>";
  pane.WaitForText(prompt);
  pane.Press("C-d");
  EXPECT_EQ(pane.ExitCode(), 0);
  std::vector<std::string> rows = SplitRows(pane.Screen());
  int at = FindRow(rows, prompt);
  ASSERT_GE(at, 0) << pane.Screen();
  ASSERT_LT(at + 1, static_cast<int>(rows.size())) << pane.Screen();
  EXPECT_EQ(rows[at + 1], "[exit 0]") << pane.Screen();
}

// The line that tells how to read a screen of Shift-JIS bytes.
std::string ReadingHint(const std::string& program) {
  return program +
         ": the terminal's locale shows neither UTF-8 nor Shift-JIS; to read "
         "the screen, set ORVA_CONSOLE=utf-8 or a UTF-8 locale (e.g. "
         "LANG=C.UTF-8)";
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

void WriteNewsCatalogue(const TempDir& host) {
  WriteHostFile(host.Sub("ORVA.CFG"),
                EncodeCatalogue({MakeEntry("NEWS", "NEWS", host.path() + "/",
                                           {MakeField("HONBUN", 0, 10)})}));
}

// At a terminal in the C locale the default writes Shift-JIS, which that
// terminal cannot show: one line on standard error, before anything else,
// says how to read the screen; the run itself is as always.
TEST_F(TerminalTest, TerminalInTheCLocaleIsToldHowToRead) {
  TempDir host;
  WriteNewsCatalogue(host);
  Pane pane(tmux_, host);
  ASSERT_TRUE(pane.Start(host.path(),
                         {"LANG=C", "BBSMES=" + host.path() + "/"},
                         BinPath("fieldview")));
  // The prompt's ASCII tail shows whatever the locale. The screen is read
  // while the program waits: once the pane has died, tmux no longer keeps
  // its first row.
  pane.WaitForText("0:end)>");
  std::string screen = pane.JoinedScreen();
  std::vector<std::string> rows = SplitRows(screen);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], ReadingHint("fieldview")) << screen;
  EXPECT_EQ(CountOf(screen, "ORVA_CONSOLE=utf-8"), 1) << screen;
  pane.Type("");
  EXPECT_EQ(pane.ExitCode(), 0);
}

struct QuietCase : NamedCase {
  std::vector<std::string> env;
  std::string pipe_to;  // empty: standard output is the terminal
};

class QuietTerminalTest : public TerminalTest,
                          public ::testing::WithParamInterface<QuietCase> {};

// No hint where the screen is readable, where the setting was chosen on
// purpose, or where the output does not go to the terminal.
TEST_P(QuietTerminalTest, NoHint) {
  const QuietCase& c = GetParam();
  TempDir host;
  WriteNewsCatalogue(host);
  std::vector<std::string> env = c.env;
  env.push_back("BBSMES=" + host.path() + "/");
  Pane pane(tmux_, host);
  ASSERT_TRUE(pane.Start(host.path(), env, BinPath("fieldview"), c.pipe_to));
  pane.WaitForText("0:end)>");
  std::string screen = pane.JoinedScreen();
  EXPECT_EQ(CountOf(screen, "ORVA_CONSOLE"), 0) << screen;
  pane.Type("");
  EXPECT_EQ(pane.ExitCode(), 0);
}

const QuietCase kQuietCases[] = {
    {"Utf8Locale", {"LANG=C.UTF-8"}, ""},
    {"Utf8AskedInTheCLocale", {"LANG=C", "ORVA_CONSOLE=utf-8"}, ""},
    {"SjisAskedInTheCLocale", {"LANG=C", "ORVA_CONSOLE=sjis"}, ""},
    // `fieldview | cat`: the output goes into a pipe, though standard
    // error is the terminal.
    {"OutputIntoAPipe", {"LANG=C"}, "cat"},
};

INSTANTIATE_TEST_SUITE_P(Settings, QuietTerminalTest,
                         ::testing::ValuesIn(kQuietCases), CaseName());

// The hint comes with the first text the terminal would garble, so a usage
// text, all ASCII, goes without it. `script` gives the program a terminal
// and keeps all it shows (tmux drops a dead pane's first row).
TEST(TerminalHintTest, UsageTextInTheCLocaleNeedsNoHint) {
  const std::string script = FindOnPath("script");
  if (script.empty()) GTEST_SKIP() << "script (util-linux) is not installed";
  TempDir host;
  WriteNewsCatalogue(host);
  struct Case {
    std::string command;
    bool hint;
  };
  for (const Case& c : {Case{BinPath("purge") + " --help", false},
                        Case{BinPath("fieldview") + " </dev/null", true}}) {
    RunOptions o;
    o.env = {"LANG=C", "BBSMES=" + host.path() + "/", "PATH=/usr/bin:/bin"};
    o.cwd = host.path();
    o.args = {"-qec", c.command, "/dev/null"};
    const RunResult r = RunProgram(script, o);
    EXPECT_EQ(r.exit_code, 0) << c.command << "\n" << r.out;
    EXPECT_EQ(CountOf(r.out, "neither UTF-8 nor Shift-JIS"), c.hint ? 1 : 0)
        << c.command << "\n" << r.out;
  }
}

// A directory name that the host's user wrote with control characters:
// ESC and BEL that would retitle and clear the terminal, and 表, whose
// first byte 0x95 is a C1 control where it is not Shift-JIS. Its field
// table is missing, so purge stops at once with a line on standard output
// and a note on standard error that both name it. (No Shift-JIS character
// converts to a C1 or bidirectional control, so at a UTF-8 terminal a
// name cannot carry one; the console's unit tests show those.)
constexpr char kControlName[] = "A\x1b]0;TITLE\x07\x1b[2J表";
constexpr char kControlNameShown[] = "A^[]0;TITLE^G^[[2J表";

void BuildControlNameHost(const TempDir& host) {
  ASSERT_TRUE(BuildHost(R"(
mes C:\BBS\
txt C:\BBS\
define
channels
boards
database title="制御" short=CTRL dir="C:\A\x1b]0;TITLE\x07\x1b[2J表\"
  field "氏名" S20 TRUE EQ
  cfg none
  file README "no field table here"
)",
                        host.path()));
}

// purge's stop line and its note for that name (as given: raw or escaped),
// in UTF-8, with the line ends the program writes.
std::string ControlStopLine(const std::string& name) {
  return "C:\\" + name + "\\ORVA01.CFG がありません\n";
}
std::string ControlNote(const TempDir& host, const std::string& name) {
  return "purge: " + host.path() + "/" + name +
         "/ORVA01.CFG: No such file or directory\n";
}

// As the terminal gets text: in Shift-JIS or UTF-8, each line end made CR
// LF by the terminal's line discipline.
std::string AtTheTerminal(const std::string& utf8, bool in_utf8) {
  std::string text = in_utf8 ? utf8 : Sjis(utf8);
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Bytes for a failure message, with their controls as \xNN, so that a
// failing test does not drive the terminal it is read at either.
std::string Visible(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct ControlCase : NamedCase {
  std::vector<std::string> env;
  std::string redirect;  // "", ">out.txt" or "2>err.txt"
  bool utf8_screen;      // the console's text is shown in UTF-8
  bool utf8_notes;       // the notes are
};

class ControlNameTest : public TerminalTest,
                        public ::testing::WithParamInterface<ControlCase> {};

// Whatever the locale and the setting, no control character of the name
// reaches the terminal as it is, on either stream: each is shown as its
// caret escape. A stream that goes into a file keeps the exact bytes.
TEST_P(ControlNameTest, NothingOfTheNameDrivesTheTerminal) {
  const ControlCase& c = GetParam();
  TempDir host;
  BuildControlNameHost(host);
  std::vector<std::string> env = c.env;
  for (const char* var : {"BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\"}) {
    env.push_back(var);
  }
  env.push_back("ORVA_DRIVE_C=" + host.path());
  TempDir work;
  const std::string record = work.Sub("pane.bytes");
  Pane pane(tmux_, work);
  ASSERT_TRUE(pane.StartRecorded(
      record, host.path(), env, "/bin/sh",
      {"-c", "exec " + ShellQuote(BinPath("purge")) + " " + c.redirect}));
  const std::string got = pane.Recorded(record);
  EXPECT_EQ(pane.ExitCode(), 1);

  EXPECT_EQ(got.find('\x1b'), std::string::npos) << Visible(got);
  EXPECT_EQ(got.find('\x07'), std::string::npos) << Visible(got);
  const std::string stop = ControlStopLine(kControlName);
  const std::string note = ControlNote(host, kControlName);
  if (c.redirect == ">out.txt") {
    EXPECT_EQ(ReadHostFile(host.Sub("out.txt")), Sjis(stop));
  } else {
    const std::string shown =
        AtTheTerminal(ControlStopLine(kControlNameShown), c.utf8_screen);
    EXPECT_NE(got.find(shown), std::string::npos) << Visible(got);
  }
  if (c.redirect == "2>err.txt") {
    EXPECT_EQ(ReadHostFile(host.Sub("err.txt")),
              c.utf8_notes ? note : Sjis(note));
  } else {
    const std::string shown =
        AtTheTerminal(ControlNote(host, kControlNameShown), c.utf8_notes);
    EXPECT_NE(got.find(shown), std::string::npos) << Visible(got);
  }
}

const ControlCase kControlCases[] = {
    {"Utf8Terminal", {"LC_ALL=C.UTF-8"}, "", true, true},
    {"TerminalInTheCLocale", {"LANG=C"}, "", false, false},
    {"SjisAskedAtAUtf8Terminal", {"LC_ALL=C.UTF-8", "ORVA_CONSOLE=sjis"}, "",
     false, false},
    {"Utf8AskedInTheCLocale", {"LANG=C", "ORVA_CONSOLE=utf-8"}, "", true, true},
    // purge >out.txt: the file gets the exact bytes, the terminal the note.
    {"OutputIntoAFileAtAUtf8Terminal", {"LC_ALL=C.UTF-8"}, ">out.txt", false,
     true},
    {"OutputIntoAFileInTheCLocale", {"LANG=C"}, ">out.txt", false, false},
    // purge 2>err.txt: the note in the file as the console shows notes.
    {"NotesIntoAFileAtAUtf8Terminal", {"LC_ALL=C.UTF-8"}, "2>err.txt", true,
     true},
};

INSTANTIATE_TEST_SUITE_P(Streams, ControlNameTest,
                         ::testing::ValuesIn(kControlCases), CaseName());

// fieldview --format writes its data and its notes past the console's
// presentation, straight to the POSIX console, which escapes them at a
// terminal too: a title in the CSV data (whose CR LF line ends stay), and
// the directory of a broken definition source in the note of a JSON run.
struct DataCase : NamedCase {
  const char* host;
  const char* format;
  std::string shown;  // what the terminal gets of the name's line
};

const DataCase kDataCases[] = {
    {"TitleInCsv", R"(
mes C:\BBS\
database title="A\x1b]0;TITLE\x07\x1b[2J表" short=CTRL dir="C:\BBS\"
  field "氏名" S20 TRUE EQ
  def auto
)",
     "--format=csv", "1,CTRL,A^[]0;TITLE^G^[[2J表,20,292,氏名,0,20,text\r\r\n"},
    {"DirectoryInTheNoteOfJson", R"(
mes C:\BBS\
database title="制御" short=CTRL dir="C:\A\x1b]0;TITLE\x07\x1b[2J表\"
  field "氏名" S20 TRUE EQ
  def
garbage
  end
)",
     "--format=json",
     "fieldview: C:\\A^[]0;TITLE^G^[[2J表\\ORVA01.DEF (1) に誤りがあります。\r\n"},
};

class DataAtATerminalTest : public TerminalTest,
                            public ::testing::WithParamInterface<DataCase> {};

TEST_P(DataAtATerminalTest, NothingOfTheNameDrivesTheTerminal) {
  const DataCase& c = GetParam();
  TempDir host;
  ASSERT_TRUE(BuildHost(c.host, host.path()));
  TempDir work;
  const std::string record = work.Sub("pane.bytes");
  Pane pane(tmux_, work);
  ASSERT_TRUE(pane.StartRecorded(
      record, host.path(),
      {"LC_ALL=C.UTF-8", "BBSMES=C:\\BBS\\", "ORVA_DRIVE_C=" + host.path()},
      BinPath("fieldview"), {c.format}));
  const std::string got = pane.Recorded(record);
  EXPECT_EQ(got.find('\x1b'), std::string::npos) << Visible(got);
  EXPECT_EQ(got.find('\x07'), std::string::npos) << Visible(got);
  EXPECT_NE(got.find(c.shown), std::string::npos) << Visible(got);
}

INSTANTIATE_TEST_SUITE_P(Formats, DataAtATerminalTest,
                         ::testing::ValuesIn(kDataCases), CaseName());

// Into pipes, both streams keep the name's bytes exactly, in the console's
// Shift-JIS and in the UTF-8 that ORVA_CONSOLE=utf-8 asks for (which shows
// ESC by its control picture and passes BEL).
TEST(ControlNameInAPipeTest, BothStreamsKeepTheBytes) {
  TempDir host;
  BuildControlNameHost(host);
  const std::string stop = ControlStopLine(kControlName);
  const std::string note = ControlNote(host, kControlName);
  struct Case {
    const char* setting;
    std::string out, err;
  };
  for (const Case& c :
       {Case{"auto", Sjis(stop), Sjis(note)},
        Case{"utf-8",
             "C:\\A\u241b]0;TITLE\x07\u241b[2J表\\ORVA01.CFG がありません\n",
             note}}) {
    RunOptions options;
    options.env = {"LC_ALL=C.UTF-8", std::string("ORVA_CONSOLE=") + c.setting,
                   "BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\",
                   "ORVA_DRIVE_C=" + host.path()};
    options.cwd = host.path();
    const RunResult r = RunProgram("purge", options);
    EXPECT_EQ(r.exit_code, 1) << c.setting;
    EXPECT_EQ(r.out, c.out) << c.setting;
    EXPECT_EQ(r.err, c.err) << c.setting;
  }
}

// Into a pipe, both output streams are as they always were: the exact
// bytes, and nothing on standard error.
TEST(PipeInTheCLocaleTest, NoHint) {
  TempDir host;
  WriteNewsCatalogue(host);
  RunOptions options;
  options.env = {"LANG=C", "BBSMES=" + host.path() + "/"};
  options.input = "\n";
  RunResult r = RunProgram("fieldview", options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("0:end)>"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace orva::testing
