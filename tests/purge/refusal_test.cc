// The note of a data file in use, for every answer of who holds it: the
// built program shows the processes it may see (running_host_test.cc);
// here also what a look cut short and one that finds no holder say.
#include "purge/refusal.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/memory_env.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

struct InUseCase : NamedCase {
  FileHolders holders;
  std::string note;
};

const InUseCase kInUseCases[] = {
    {"OneSeen", {{{1234, "bbsd"}}, 0, false},
     "open in another program: process 1234 (bbsd); end it, or run purge again once it is "
     "done"},
    // Those it may see are named; one it may not is no news then.
    {"TwoSeenOneHidden", {{{1234, "bbsd"}, {1240, "sh"}}, 1, false},
     "open in another program: processes 1234 (bbsd), 1240 (sh); end them, or run purge "
     "again once they are done"},
    {"HiddenOnly", {{}, 3, false},
     "open in another program, by a process this user may not look at; end it, or run purge "
     "again once it is done"},
    {"CutShort", {{}, 0, true},
     "open in another program, by a process not looked at (too many files are open to look "
     "at all); end it, or run purge again once it is done"},
    {"NoneFound", {{}, 0, false},
     "open in another program, which no process's open files show (one may hold it mapped, "
     "or have closed it since); end it, or run purge again once it is done"},
};

class OpenElsewhereTest : public ::testing::TestWithParam<InUseCase> {};

TEST_P(OpenElsewhereTest, SaysWhoAndWhatToDo) {
  MemoryEnv env;
  env.Put("C:\\DB\\ORVA01.BBS", "data");
  env.held_elsewhere["C:\\DB\\ORVA01.BBS"] = GetParam().holders;
  EXPECT_EQ(purge::OpenElsewhere(&env, "C:\\db\\orva01.bbs"), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(Holders, OpenElsewhereTest, ::testing::ValuesIn(kInUseCases),
                         CaseName());

}  // namespace
}  // namespace orva::testing
