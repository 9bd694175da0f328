// Failures of the platform while the program runs in-process: every I/O
// failure that the program does not handle itself ends it with its run-time
// error line and number, and nothing after it is written.
#include <gtest/gtest.h>

#include "common/env_posix.h"
#include "fieldview/fieldview_main.h"
#include "tests/fieldview/fieldview_host.h"
#include "tests/support/fault_env.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

using orva::fieldview::FieldviewMain;

struct FaultCase : NamedCase {
  Op op;
  int n;
  bool set_bbsmes;
  int exit_code;
  std::string out;  // whole output
};

std::vector<FaultCase> FaultCases() {
  return {
      {"ReadingTheCatalogue", Op::kRead, 1, true, 162,
       "Runtime error 162: injected fault\n"},
      {"ReadingTheSource", Op::kRead, 2, true, 162,
       "Runtime error 162: injected fault\n"},
      {"ClosingTheSource", Op::kClose, 2, true, 162,
       "Runtime error 162: injected fault\n"},
      {"TheCurrentDirectory", Op::kGetCurrentDir, 1, false, 162,
       "Runtime error 162: injected fault\n"},
      {"SizingTheSource", Op::kSize, 2, true, 162,
       "Runtime error 162: injected fault\n"},
      // A source that cannot be opened, for whatever reason, is skipped:
      // the entry keeps its catalogue table, and the run, which read no
      // database, ends with exit code 1.
      {"OpeningTheSource", Op::kOpenRead, 1, true, 1,
       Head() + Prompt() + ShortLayout("Ii") + Prompt()},
  };
}

class FieldviewFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FieldviewFaultTest, UnhandledFailuresEndTheRun) {
  const FaultCase& c = GetParam();
  TempDir dir;
  std::string prefix = dir.path() + "/";
  ASSERT_LE(prefix.size(), 40u);
  WriteHostFile(dir.Sub("ORVA.CFG"),
                EncodeCatalogue({MakeEntry(
                    "T", "T", prefix, {MakeField("X", FieldDef::kInteger, 2)})}));
  WriteHostFile(dir.Sub("ORVA01.DEF"), "A\rR\rTRUE\rEQ\r");
  std::unique_ptr<Env> posix = NewPosixEnv();
  FaultEnv env(posix.get());
  if (c.set_bbsmes) env.vars["BBSMES"] = prefix;
  env.cwd = dir.path();
  env.test_console.set_input("1\n0\n");
  env.FailAt(c.op, c.n);
  EXPECT_EQ(FieldviewMain(&env), c.exit_code);
  EXPECT_EQ(Show(env.test_console.output()), Show(c.out));
}

INSTANTIATE_TEST_SUITE_P(Calls, FieldviewFaultTest,
                         ::testing::ValuesIn(FaultCases()), CaseName());

}  // namespace
}  // namespace orva::testing
