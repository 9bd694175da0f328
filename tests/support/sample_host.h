// The sample host of the demo (sample/demo.host), written afresh for a
// test, with the settings that run a program on it: MEMBER (12 records, 4
// deleted), SALES (200, 100 deleted, two files of the operator's at work
// names), MEMO (3, 1 deleted), the host's files in C:\BBS\.
#ifndef ORVA_TESTS_SUPPORT_SAMPLE_HOST_H_
#define ORVA_TESTS_SUPPORT_SAMPLE_HOST_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace orva::testing {

struct SampleHost {
  SampleHost() {
    std::string error;
    EXPECT_TRUE(BuildHostFromFile(
        std::string(ORVA_SOURCE_DIR) + "/sample/demo.host", dir.path(), &error))
        << error;
  }

  // Its console in UTF-8, or as it is by default (Shift-JIS into a pipe).
  RunOptions Options(const std::string& input, bool utf8 = true) const {
    RunOptions options;
    options.env = {"BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\", "ORVA_DRIVE_C=" + dir.path()};
    if (utf8) options.env.push_back("ORVA_CONSOLE=utf-8");
    options.input = input;
    return options;
  }

  // purge run on it with `args`, its console as it is by default.
  RunResult Run(const std::vector<std::string>& args) const {
    RunOptions options = Options("", false);
    options.cwd = dir.path();
    options.args = args;
    return RunProgram("purge", options);
  }
  std::string Path(const std::string& rel) const { return dir.Sub(rel); }
  HostTree Tree() const { return SnapshotTree(dir.path()); }

  TempDir dir;
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_SAMPLE_HOST_H_
