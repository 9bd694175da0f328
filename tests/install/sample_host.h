// The sample host of the demo (sample/demo.host), written afresh for a
// test, with the settings that run a program on it, its console in UTF-8.
#ifndef ORVA_TESTS_INSTALL_SAMPLE_HOST_H_
#define ORVA_TESTS_INSTALL_SAMPLE_HOST_H_

#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {

struct SampleHost {
  SampleHost() {
    std::string error;
    EXPECT_TRUE(BuildHostFromFile(
        std::string(ORVA_SOURCE_DIR) + "/sample/demo.host", dir.path(), &error))
        << error;
  }

  RunOptions Options(const std::string& input) const {
    RunOptions options;
    options.env = {"BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\",
                   "ORVA_DRIVE_C=" + dir.path(), "ORVA_CONSOLE=utf-8"};
    options.input = input;
    return options;
  }

  TempDir dir;
};

}  // namespace orva::testing

#endif  // ORVA_TESTS_INSTALL_SAMPLE_HOST_H_
