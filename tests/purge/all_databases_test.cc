// purge --all on the real binary: every database of the sample host in the
// catalogue's order, each run as it would be run alone, one line each on
// standard error; a database another program holds refused and the others
// purged; the same as a dry run and for their undo.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/purge/purge_host.h"
#include "tests/support/sample_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

// The lines `--all` writes for the databases, the time left out.
std::vector<std::string> DatabaseLines(const std::string& err) {
  static const std::regex line(
      "purge: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4} (database .*)");
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end = err.find('\n'); end != std::string::npos;
       start = end + 1, end = err.find('\n', start)) {
    std::smatch m;
    const std::string one = err.substr(start, end - start);
    if (std::regex_match(one, m, line)) out.push_back(m[1]);
  }
  return out;
}

TEST(AllDatabasesTest, OneHeldByAnotherProgramTheOthersPurged) {
  SampleHost host;
  const HostTree before = host.Tree();
  const int fd = ::open(host.Path("DB2/ORVA02.BBS").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string report = host.Path("report.json");
  const RunResult r = host.Run({"--all", "--report=" + report});
  ::close(fd);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The reports one after the other between the banner and the closing
  // line, the held one's refusal among them.
  EXPECT_EQ(r.out.rfind(Head() + "Data #   1\n", 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with("Data #   3\nORVA0003.TXT -> ORVA0002.TXT\n" + Tail())) << r.out;
  EXPECT_NE(r.out.find("C:\\DB2\\ORVA02.BBS" + Sjis(" は使用中です") + "\n"), std::string::npos);
  EXPECT_EQ(DatabaseLines(r.err),
            (std::vector<std::string>{
                "database 1 (MEMBER): purged: 12 records, 4 dropped, 8 kept; 8 files moved, 4 "
                "set aside; its folder ORVA01.DEL\\0001",
                "database 2 (SALES): not purged: open in another program: process " +
                    std::to_string(::getpid()) +
                    " (purge_tests); end it, or run purge again once it is done",
                "database 3 (MEMO): purged: 3 records, 1 dropped, 2 kept; 1 file moved, 1 set "
                "aside; its folder ORVA03.DEL\\0001"}))
      << r.err;
  // The report for scripts has each database's summary, and the exit.
  const std::string json = ReadHostFile(report);
  for (const char* summary :
       {"{\"event\": \"summary\", \"database\": 1, \"name\": \"MEMBER\", \"run\": \"purge\", "
        "\"dry_run\": false, \"outcome\": \"done\"",
        "{\"event\": \"summary\", \"database\": 2, \"name\": \"SALES\", \"run\": \"purge\", "
        "\"dry_run\": false, \"outcome\": \"refused\"",
        "{\"event\": \"summary\", \"database\": 3, \"name\": \"MEMO\", \"run\": \"purge\", "
        "\"dry_run\": false, \"outcome\": \"done\""}) {
    EXPECT_NE(json.find(summary), std::string::npos) << summary << "\n" << json;
  }
  EXPECT_TRUE(json.ends_with("{\"event\": \"exit\", \"status\": 1}\n"));
  const HostTree after = host.Tree();
  EXPECT_EQ(TreeDiff(Below(before, "DB2"), Below(after, "DB2")), "");
  EXPECT_TRUE(std::filesystem::exists(host.Path("DB1/ORVA01.DEL/0001/run-record.txt")));
  EXPECT_FALSE(std::filesystem::exists(host.Path("DB2/ORVA02.DEL")));
}

// A dry run changes nothing and says so last; the undo of every purge gives
// the host back, and a second one finds nothing to take back.
TEST(AllDatabasesTest, DryRunAndUndoOfEvery) {
  SampleHost host;
  const HostTree before = host.Tree();
  const RunResult preview = host.Run({"--all", "--dry-run"});
  EXPECT_EQ(preview.exit_code, 0) << preview.err;
  const std::vector<std::string> lines = DatabaseLines(preview.err);
  ASSERT_EQ(lines.size(), 3u) << preview.err;
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("): dry run: would be purged: "), std::string::npos) << line;
  }
  EXPECT_TRUE(preview.err.ends_with("purge: dry run: nothing was changed\n")) << preview.err;
  EXPECT_EQ(TreeDiff(before, host.Tree()), "");

  const RunResult purged = host.Run({"--all"});
  ASSERT_EQ(purged.exit_code, 0) << purged.err;
  EXPECT_EQ(purged.out, preview.out);
  const RunResult undone = host.Run({"--all", "--undo"});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(DatabaseLines(undone.err)[1],
            "database 2 (SALES): taken back: the purge of ORVA02.DEL\\0001, 100 records to "
            "200, 100 restored; 14 files moved, 14 brought back from a folder, 2 files of "
            "yours brought back");
  EXPECT_EQ(TreeDiff(before, host.Tree()), "");

  const RunResult again = host.Run({"--all", "--undo"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  for (const std::string& line : DatabaseLines(again.err)) {
    EXPECT_NE(line.find("): nothing to do: no purge to take back: "), std::string::npos) << line;
  }
  EXPECT_EQ(again.out, Head() + Tail());
}

struct UsageCase : NamedCase {
  std::vector<std::string> args;
  std::string line;
};

const UsageCase kUsage[] = {
    {{"WithDatabase"}, {"--all", "-d", "1"}, "--all and --database each name the databases"},
    {{"WithList"}, {"--all", "--list"}, "--all and --list"},
    {{"ReportWithList"}, {"--list", "--report=x.json"}, "--report does not go with --list"},
    {{"ReportToStandardOutputWithTheDialogue"}, {"--report=-"}, "--report=- needs --database"},
    {{"UndoAlone"}, {"--undo"}, "--undo needs --database or --all"},
};

class AllDatabasesUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(AllDatabasesUsageTest, RefusedBeforeAnythingIsRead) {
  SampleHost host;
  const HostTree before = host.Tree();
  const RunResult r = host.Run(GetParam().args);
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().line), std::string::npos) << r.err;
  EXPECT_EQ(TreeDiff(before, host.Tree()), "");
}

INSTANTIATE_TEST_SUITE_P(Options, AllDatabasesUsageTest, ::testing::ValuesIn(kUsage),
                         CaseName());

}  // namespace
}  // namespace orva::testing
