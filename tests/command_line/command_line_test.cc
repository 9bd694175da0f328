// The command line of the built programs: --help and --version are
// answered, and a command line a program does not take is refused, without
// touching the host or reading the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldview/usage.h"
#include "purge/usage.h"
#include "tests/support/named_cases.h"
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
        // Help wins, wherever it stands, and either wins over a command
        // line that would be refused.
        Invocation{"PurgeHelpAmongOthers", "purge", {"1", "-V", "--help"},
                   purge::kUsage},
        Invocation{"PurgeVersionOverAnError", "purge", {"--bogus", "-V"},
                   kPurgeVersion},
        Invocation{"PurgeHelpAfterOptions", "purge", {"-nd", "1", "-h"},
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

struct Refusal : NamedCase {
  const char* program;
  std::vector<std::string> args;
  std::string err;  // after "<program>: "
};

const std::string kPurgeHint = " (purge --help lists the options)\n";
const std::string kFieldviewHint = " (fieldview --help lists the options)\n";

class RefusedCommandLineTest : public ::testing::TestWithParam<Refusal> {};

// One line on standard error, exit code 64; nothing read, written or
// changed. Answering 1 would purge database 1, so a run that read the
// answer would change the host.
TEST_P(RefusedCommandLineTest, SaysWhyAndChangesNothing) {
  const Refusal& c = GetParam();
  TempDir host;
  ASSERT_TRUE(BuildHost(kHost, host.path()));
  auto before = SnapshotTree(host.path());
  RunOptions options;
  options.env = {"BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\",
                 "ORVA_DRIVE_C=" + host.path()};
  options.args = c.args;
  options.input = "1\n";
  RunResult r = RunProgram(c.program, options);
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(c.program) + ": " + c.err);
  EXPECT_EQ(SnapshotTree(host.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RefusedCommandLineTest,
    ::testing::Values(
        Refusal{"UnknownOption", "purge", {"--purge", "2", "日本"},
                "unknown option --purge" + kPurgeHint},
        Refusal{"UnknownOptionWithValue", "purge", {"--purge=2"},
                "unknown option --purge" + kPurgeHint},
        Refusal{"UnknownLetter", "purge", {"-x"},
                "unknown option -x" + kPurgeHint},
        Refusal{"UnknownLetterAmongFlags", "purge", {"-nxl"},
                "unknown option -x" + kPurgeHint},
        Refusal{"AmbiguousAbbreviation", "purge", {"--d=1"},
                "option --d is ambiguous: --database, --dry-run" + kPurgeHint},
        Refusal{"MissingValue", "purge", {"--database"},
                "option --database needs a value" + kPurgeHint},
        Refusal{"MissingValueOfLetter", "purge", {"-n", "-d"},
                "option --database needs a value" + kPurgeHint},
        Refusal{"ValueOfAFlag", "purge", {"--dry-run=yes"},
                "option --dry-run takes no value" + kPurgeHint},
        Refusal{"Argument", "purge", {"1"},
                "unexpected argument 1" + kPurgeHint},
        Refusal{"ArgumentAfterTheEnd", "purge", {"-d", "1", "--", "-l"},
                "unexpected argument -l" + kPurgeHint},
        Refusal{"ListAndDatabase", "purge", {"--list", "-d1"},
                "--list and --database exclude each other" + kPurgeHint},
        Refusal{"TwoDatabases", "purge", {"-d", "MEMBER", "-d", "SALES"},
                "option --database is given twice" + kPurgeHint},
        Refusal{"TwoDatabasesInTwoForms", "purge", {"--database=1", "-nd1"},
                "option --database is given twice" + kPurgeHint},
        Refusal{"FieldviewTwoDatabases", "fieldview", {"-d", "1", "--data", "2"},
                "option --database is given twice" + kFieldviewHint},
        // The first error is told.
        Refusal{"TwoErrors", "purge", {"--bogus", "-x"},
                "unknown option --bogus" + kPurgeHint},
        Refusal{"FieldviewUnknownOption", "fieldview", {"--dry-run"},
                "unknown option --dry-run" + kFieldviewHint},
        Refusal{"FieldviewMissingValue", "fieldview", {"-d"},
                "option --database needs a value" + kFieldviewHint},
        Refusal{"FieldviewArgument", "fieldview", {"-d", "1", "2"},
                "unexpected argument 2" + kFieldviewHint},
        Refusal{"ListAndFormat", "fieldview", {"--format=json", "-l"},
                "--list and --format exclude each other" + kFieldviewHint},
        Refusal{"UnknownFormat", "fieldview", {"-d", "1", "--format=xml"},
                "unknown format xml; json or csv" + kFieldviewHint},
        Refusal{"FormatInCapitals", "fieldview", {"-d", "1", "--format=JSON"},
                "unknown format JSON; json or csv" + kFieldviewHint},
        Refusal{"FormatWithoutValue", "fieldview", {"-d", "1", "--format"},
                "option --format needs a value" + kFieldviewHint},
        Refusal{"FieldviewListAndDatabase", "fieldview", {"-l", "-d", "1"},
                "--list and --database exclude each other" + kFieldviewHint}),
    CaseName());

}  // namespace
}  // namespace orva::testing
