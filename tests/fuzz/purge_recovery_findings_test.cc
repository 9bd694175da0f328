// What the whole-purge harness found in the recovery of an interrupted run:
// when the old and the new data file are the same bytes (an empty data
// file, say), a run that died between the last steps of the exchange left
// a state that the next start-up could not finish, and every start-up
// after it ended with a run-time error.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/env_posix.h"
#include "common/records.h"
#include "purge/purge_main.h"
#include "tests/support/fault_env.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

void MakeHost(const TempDir& tmp, const std::string& data) {
  WriteHostFile(tmp.Sub("MES/define.cfg"), std::string(279, '\0'));
  WriteHostFile(tmp.Sub("MES/channel.cfg"), "");
  WriteHostFile(tmp.Sub("MES/boards.cfg"), "");
  WriteHostFile(tmp.Sub("MES/orva.cfg"),
                EncodeCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")}));
  WriteHostFile(tmp.Sub("DB/ORVA01.CFG"),
                EncodeFieldTable({MakeField("NAME", 0, 20)}));
  WriteHostFile(tmp.Sub("DB/ORVA01.BBS"), data);
}

int RunPurge(const TempDir& tmp, const std::string& input, int crash_after,
             bool* crashed) {
  std::unique_ptr<Env> posix = NewPosixEnv({{'C', tmp.path()}});
  FaultEnv env(posix.get());
  env.vars["BBSMES"] = "C:\\MES\\";
  env.vars["BBSTXT"] = "C:\\TXT\\";
  env.cwd = tmp.path();
  env.test_console.set_input(input);
  if (crash_after >= 0) env.CrashAfterChanges(crash_after);
  int rc = purge::PurgeMain(&env);
  if (crashed) *crashed = env.crashed();
  return rc;
}

TEST(PurgeRecoveryFindingsTest, SameOldAndNewDataRecoverAtEveryCrashPoint) {
  // A run that drops nothing but keeps a leftover aside commits its record
  // with the data file as it is: the old and the new data are the same
  // bytes.
  std::string rec(292, '\0');
  rec[0] = 3;
  rec[1] = 'a';
  rec[2] = 'b';
  rec[3] = 'c';
  for (const std::string& data : {std::string(), rec + rec}) {
    SCOPED_TRACE(data.size());
    int crashes = 0;
    for (int n = 0; n < 60; ++n) {
      SCOPED_TRACE(n);
      TempDir tmp;
      MakeHost(tmp, data);
      WriteHostFile(tmp.Sub("DB/ORVA01.BAK"), "the operator's copy");
      bool crashed = false;
      RunPurge(tmp, "1\n", n, &crashed);
      if (!crashed) break;
      ++crashes;
      // The next start-up finishes or undoes the run, and runs on.
      EXPECT_EQ(RunPurge(tmp, "0\n", -1, nullptr), 0);
      EXPECT_EQ(ReadHostFile(tmp.Sub("DB/ORVA01.BBS")), data);
      EXPECT_FALSE(HostFileExists(tmp.Sub("DB/ORVA01.JNL")));
      EXPECT_EQ(RunPurge(tmp, "1\n", -1, nullptr), 0);
      EXPECT_EQ(ReadHostFile(tmp.Sub("DB/ORVA01.BBS")), data);
    }
    EXPECT_GT(crashes, 5);
  }
}

}  // namespace
}  // namespace orva::testing
