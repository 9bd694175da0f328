// purge --dry-run: the lines a real run would write now, the same exit code,
// and not one file changed, created or deleted, times included.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/purge/purge_host.h"
#include "tests/support/host_builder.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

// Every entry below `root` with its mode and bytes, and its modification
// and change times.
HostTree TreeWithTimes(const std::string& root) {
  HostTree tree = TreeOf(root, TreeModes::kAll);
  for (auto& [name, what] : tree) {
    struct stat st;
    if (::lstat((root + "/" + name).c_str(), &st) != 0) continue;
    what += " m" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + " c" +
            std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  }
  return tree;
}

// Runs purge on the host, with its own settings unless `env` gives others.
RunResult RunPurge(const PurgeHost& host, const std::vector<std::string>& args,
                   const std::string& input = "",
                   const std::vector<std::string>& env = {}) {
  RunOptions o;
  o.env = env.empty() ? host.Vars() : env;
  o.cwd = host.root();
  o.input = input;
  o.args = args;
  return RunProgram("purge", o);
}

// A preview, then the real run: the same lines and exit code; the preview
// leaves everything as it was. Returns the real run.
RunResult ExpectPreviewMatchesRun(const PurgeHost& host,
                                  const std::vector<std::string>& args,
                                  const std::string& input = "",
                                  const std::vector<std::string>& env = {}) {
  const HostTree before = TreeWithTimes(host.root());
  std::vector<std::string> preview_args = args;
  preview_args.push_back("--dry-run");
  const RunResult preview = RunPurge(host, preview_args, input, env);
  EXPECT_EQ(TreeDiff(before, TreeWithTimes(host.root())), "");
  const RunResult run = RunPurge(host, args, input, env);
  EXPECT_EQ(preview.out, run.out);
  EXPECT_EQ(preview.exit_code, run.exit_code);
  // The preview's last line says so; the run has none such.
  const std::string nothing = "purge: dry run: nothing was changed\n";
  EXPECT_TRUE(preview.err.ends_with(nothing)) << preview.err;
  EXPECT_EQ(run.err.find(nothing), std::string::npos) << run.err;
  return run;
}

// The sample host: three databases, deletions, set-asides, capitals, a
// Japanese folder name, leftover work files.
class SampleHostPreviewTest : public ::testing::TestWithParam<int> {};

TEST_P(SampleHostPreviewTest, SameLinesNothingChanged) {
  PurgeHost host;
  std::string error;
  ASSERT_TRUE(BuildHostFromFile(std::string(ORVA_SOURCE_DIR) + "/sample/demo.host",
                                host.root(), &error))
      << error;
  // The sample host keeps its files in C:\BBS\.
  const RunResult run = ExpectPreviewMatchesRun(
      host, {"--database=" + std::to_string(GetParam())}, "",
      {"ORVA_DRIVE_C=" + host.root(), "BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\"});
  EXPECT_NE(run.out.find("Data #"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Preview, SampleHostPreviewTest, ::testing::Values(1, 2, 3));

// The crash host, through the dialogue's piped answer as well.
TEST(PreviewTest, PipedAnswerAndMovesOfEveryKind) {
  PurgeHost host;
  BuildCrashHost(&host);
  ExpectPreviewMatchesRun(host, {}, "1\n");
}

struct DamagedCase : NamedCase {
  std::function<void(const PurgeHost&)> damage;
};

class DamagedPreviewTest : public ::testing::TestWithParam<DamagedCase> {};

// Refusals and run-time errors are previewed as they happen.
TEST_P(DamagedPreviewTest, SameLinesAndExitCode) {
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}, {"three", false, 3}});
  WriteHostFile(host.Path("DB/ORVA0002.txt"), "text of 2");
  WriteHostFile(host.Path("DB/ORVA0003.bin"), "binary of 3");
  GetParam().damage(host);
  ExpectPreviewMatchesRun(host, {"--database=TEST"});
}

INSTANTIATE_TEST_SUITE_P(
    Preview, DamagedPreviewTest,
    ::testing::Values(
        DamagedCase{{"AttachmentIsADirectory"},
                    [](const PurgeHost& h) {
                      std::filesystem::create_directory(h.Path("DB/ORVA0003.txt"));
                    }},
        DamagedCase{{"SetAsideFolderNameHeldByAFile"},
                    [](const PurgeHost& h) { WriteHostFile(h.Path("DB/ORVA01.DEL"), "x"); }},
        DamagedCase{{"DataFileCutShort"},
                    [](const PurgeHost& h) {
                      WriteHostFile(h.Path("DB/ORVA01.BBS"),
                                    ReadHostFile(h.Path("DB/ORVA01.BBS")) + "tail");
                    }},
        DamagedCase{{"DataFileReadOnly"},
                    [](const PurgeHost& h) {
                      ::chmod(h.Path("DB/ORVA01.BBS").c_str(), 0444);
                    }},
        DamagedCase{{"LeftoverWorkFiles"},
                    [](const PurgeHost& h) {
                      WriteHostFile(h.Path("DB/ORVA01.BAK"), "old work");
                      WriteHostFile(h.Path("DB/ORVA01.$$$"), "older work");
                    }},
        DamagedCase{{"InterimNameHeldByAStray"},
                    [](const PurgeHost& h) {
                      WriteHostFile(h.Path("DB/ORVA0002.bin"), "binary of 2");
                      WriteHostFile(h.Path("DB/ORVA0003.BI$"), "stray");
                      WriteHostFile(h.Path("DB/ORVA0004.bin"), "of no record");
                    }},
        DamagedCase{{"NoDataFile"},
                    [](const PurgeHost& h) { ::unlink(h.Path("DB/ORVA01.BBS").c_str()); }}),
    CaseName());

// With an interrupted run's journal present, the preview says what the next
// start would do, and changes nothing; the start then does it.
TEST(PreviewTest, InterruptedRunIsToldNotTouched) {
  struct Interruption {
    const char* name;
    int changes;  // of the run before it stopped
    const char* will;
    const char* did;
  };
  for (const Interruption& c :
       {Interruption{"in phase A", 20, " の中断された処理は次の起動で完了します",
                     " の中断された処理を完了しました"},
        Interruption{"journal torn", 1, " の中断された処理は次の起動で取り消します",
                     " の中断された処理を取り消しました"}}) {
    SCOPED_TRACE(c.name);
    PurgeHost host;
    BuildCrashHost(&host);
    ASSERT_TRUE(CrashRun(host, c.changes));
    const HostTree before = TreeWithTimes(host.root());
    const RunResult preview = RunPurge(host, {"--dry-run", "--database=1"});
    EXPECT_EQ(TreeDiff(before, TreeWithTimes(host.root())), "");
    EXPECT_EQ(preview.out, "C:\\DB\\ORVA01.BBS" + Sjis(c.will) + "\n" + Head() + Tail());
    EXPECT_EQ(preview.exit_code, 0);
    EXPECT_NE(preview.err.find("interrupted run"), std::string::npos) << preview.err;
    const RunResult start = RunPurge(host, {}, "\n");
    EXPECT_EQ(start.out.substr(0, start.out.find('\n') + 1),
              "C:\\DB\\ORVA01.BBS" + Sjis(c.did) + "\n");
  }
}

// A journal no start can recover from: the same line and exit code.
TEST(PreviewTest, UnrecoverableJournal) {
  PurgeHost host;
  BuildCrashHost(&host);
  ASSERT_TRUE(CrashRun(host, 20));
  std::string jnl = ReadHostFile(host.Path("DB/ORVA01.JNL"));
  jnl[20] = static_cast<char>(jnl[20] ^ 1);
  WriteHostFile(host.Path("DB/ORVA01.JNL"), jnl);
  ExpectPreviewMatchesRun(host, {"--database=1"});
  EXPECT_EQ(RunPurge(host, {"--dry-run"}, "").exit_code, 1);
}

}  // namespace
}  // namespace orva::testing
