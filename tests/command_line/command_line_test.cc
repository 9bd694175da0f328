// The command line of the built programs: --help and --version are
// answered without touching the host or reading the answer; anything else
// is ignored, with a note on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldview/usage.h"
#include "purge/usage.h"
#include "tests/support/host_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace orva::testing {
namespace {

// Database 1 has records marked deleted: answering 1 would purge it.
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
  def auto
  records 4 every=2
  attach 3 txt "添付"
)";

struct Invocation {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::string out;
};

void PrintTo(const Invocation& c, std::ostream* os) { *os << c.name; }

class AnsweredTest : public ::testing::TestWithParam<Invocation> {
 protected:
  void SetUp() override { ASSERT_TRUE(BuildHost(kHost, host_.path())); }

  RunOptions HostOptions() const {
    RunOptions options;
    options.env = {"BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\",
                   "ORVA_DRIVE_C=" + host_.path()};
    options.cwd = host_.path();
    return options;
  }

  TempDir host_;
};

TEST_P(AnsweredTest, PrintsAndEndsWithoutTouchingTheHost) {
  const Invocation& c = GetParam();
  auto before = SnapshotTree(host_.path());
  RunOptions options = HostOptions();
  options.args = c.args;
  options.input = "1\n";  // what a run would take as the database
  RunResult r = RunProgram(c.program, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(SnapshotTree(host_.path()), before);
}

// Standard output that cannot be written is a failure here too.
TEST_P(AnsweredTest, ClosedStandardOutputIsAFailure) {
  const Invocation& c = GetParam();
  RunOptions options = HostOptions();
  options.args = c.args;
  options.prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-"};
  RunResult r = RunProgram(c.program, options);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err.rfind(std::string(c.program) + ": Runtime error 101: ", 0),
            0u)
      << r.err;
}

const std::string kPurgeVersion = "purge " ORVA_VERSION "\n";
const std::string kFieldviewVersion = "fieldview " ORVA_VERSION "\n";

INSTANTIATE_TEST_SUITE_P(
    Programs, AnsweredTest,
    ::testing::Values(
        Invocation{"PurgeHelp", "purge", {"--help"}, purge::kUsage},
        Invocation{"PurgeShortHelp", "purge", {"-h"}, purge::kUsage},
        Invocation{"PurgeVersion", "purge", {"--version"}, kPurgeVersion},
        Invocation{"PurgeShortVersion", "purge", {"-V"}, kPurgeVersion},
        // Help wins, wherever it stands.
        Invocation{"PurgeHelpAmongOthers", "purge", {"1", "-V", "--help"},
                   purge::kUsage},
        Invocation{"FieldviewHelp", "fieldview", {"--help"},
                   fieldview::kUsage},
        Invocation{"FieldviewShortHelp", "fieldview", {"-h"},
                   fieldview::kUsage},
        Invocation{"FieldviewVersion", "fieldview", {"--version"},
                   kFieldviewVersion},
        Invocation{"FieldviewShortVersion", "fieldview", {"-V"},
                   kFieldviewVersion}),
    [](const ::testing::TestParamInfo<Invocation>& param) {
      return std::string(param.param.name);
    });

// The usage texts say where the details are and fit a console row.
TEST(UsageTextTest, NamesTheManualPageInRowsOf80) {
  for (const auto& [name, usage] :
       {std::pair<std::string, std::string>{"purge", purge::kUsage},
        {"fieldview", fieldview::kUsage}}) {
    EXPECT_EQ(usage.rfind("Usage: " + name + " ", 0), 0u) << name;
    EXPECT_NE(usage.find("See " + name + "(1)"), std::string::npos) << name;
    size_t start = 0;
    for (size_t end = usage.find('\n'); end != std::string::npos;
         start = end + 1, end = usage.find('\n', start)) {
      EXPECT_LT(end - start, 80u) << name << ": " << usage.substr(start, end - start);
    }
    EXPECT_EQ(start, usage.size()) << name << ": ends with a line end";
  }
}

// Any other argument: the run is exactly the one without arguments.
TEST(IgnoredArgumentsTest, RunAsWithoutArgumentsAfterANote) {
  for (const char* program : {"purge", "fieldview"}) {
    TempDir without, with;
    ASSERT_TRUE(BuildHost(kHost, without.path()));
    ASSERT_TRUE(BuildHost(kHost, with.path()));
    auto run = [&](const TempDir& host, std::vector<std::string> args) {
      RunOptions options;
      options.env = {"BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\",
                     "ORVA_DRIVE_C=" + host.path()};
      options.args = std::move(args);
      options.input = "1\n";
      return RunProgram(program, options);
    };
    RunResult plain = run(without, {});
    RunResult given = run(with, {"--purge", "2", "日本"});
    EXPECT_EQ(given.out, plain.out) << program;
    EXPECT_EQ(given.exit_code, plain.exit_code) << program;
    EXPECT_EQ(given.err, std::string(program) +
                             ": takes no arguments; ignored: --purge 2 日本\n");
    EXPECT_EQ(plain.err, "");
  }
}

}  // namespace
}  // namespace orva::testing
