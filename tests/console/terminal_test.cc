// The programs in a real terminal: each runs in a pane of a private tmux
// server with a UTF-8 locale and ORVA_CONSOLE=auto, and the screen is read
// back with capture-pane, row by row, as the operator sees it. Skipped
// when tmux or the C.UTF-8 locale is not on the machine.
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

#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::stringstream ss(dirs);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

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

  // Starts the program with exactly the given environment.
  bool Start(const std::string& cwd, const std::vector<std::string>& env,
             const std::string& program) {
    std::vector<std::string> args = {"new-session",  "-d", "-s", "op", "-x",
                                     "100",          "-y", "50", "-c", cwd,
                                     "/usr/bin/env", "-i"};
    args.insert(args.end(), env.begin(), env.end());
    args.push_back(program);
    return Tmux(args).exit_code == 0;
  }

  // Types a line and presses Enter.
  void Type(const std::string& text) {
    if (!text.empty()) Tmux({"send-keys", "-t", "op", "-l", text});
    Tmux({"send-keys", "-t", "op", "Enter"});
  }

  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "op"}).out; }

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

  // The program's exit code once it has ended, or -1 while it runs.
  int ExitCode() {
    std::string state;
    for (int i = 0; i < 500; ++i) {
      state = Tmux({"display-message", "-p", "-t", "op",
                    "#{pane_dead} #{pane_dead_status}"})
                  .out;
      if (state.rfind("1 ", 0) == 0 && state.size() > 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (state.rfind("1 ", 0) != 0) return -1;
    return std::atoi(state.c_str() + 2);
  }

 private:
  RunResult Tmux(std::vector<std::string> args) {
    RunOptions options;
    options.env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=/nonexistent"};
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
    tmux_ = FindTmux();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    if (!HasUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale";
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
  pane.Type("？");
  pane.Type("１");
  const std::string totals = "使用済みフィールド 255 bytes. 残り 0 bytes.";
  // The layout and the prompt after it.
  rows = SplitRows(pane.WaitFor([&](const std::string& screen) {
    return screen.find(totals) != std::string::npos &&
           screen.rfind(prompt) > screen.find(totals);
  }));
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

}  // namespace
}  // namespace orva::testing
