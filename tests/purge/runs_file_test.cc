// The runs file: its exact text and back, the texts its reader refuses, and
// what is found at its name.
#include "purge/runs_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_env.h"
#include "tests/support/named_cases.h"

namespace orva::purge {
namespace {

using testing::CaseName;
using testing::NamedCase;

const char kText[] = "# purge runs 1\nhighest\t12\nlatest\t9\n";

TEST(RunsFileTest, ExactTextAndBack) {
  EXPECT_EQ(FormatRunsFile({12, 9}), kText);
  RunsFile back;
  std::string fault;
  ASSERT_TRUE(ParseRunsFile(kText, &back, &fault)) << fault;
  EXPECT_EQ(back, (RunsFile{12, 9}));
  // No purge left to take back, and the highest number a run can make.
  for (const RunsFile runs : {RunsFile{3, 0}, RunsFile{9999, 9999}}) {
    ASSERT_TRUE(ParseRunsFile(FormatRunsFile(runs), &back, &fault)) << fault;
    EXPECT_EQ(back, runs);
  }
}

struct MalformedCase : NamedCase {
  std::string text;
};

const MalformedCase kMalformed[] = {
    {"Empty", ""},
    {"OtherVersion", "# purge runs 2\nhighest\t12\nlatest\t9\n"},
    {"LastLineNotWhole", "# purge runs 1\nhighest\t12\nlatest\t9"},
    {"CarriageReturns", "# purge runs 1\r\nhighest\t12\r\nlatest\t9\r\n"},
    {"SpaceForTab", "# purge runs 1\nhighest 12\nlatest\t9\n"},
    {"LinesSwapped", "# purge runs 1\nlatest\t9\nhighest\t12\n"},
    {"LatestMissing", "# purge runs 1\nhighest\t12\n"},
    {"LeadingZero", "# purge runs 1\nhighest\t012\nlatest\t9\n"},
    {"Beyond9999", "# purge runs 1\nhighest\t10000\nlatest\t9\n"},
    {"LatestAboveHighest", "# purge runs 1\nhighest\t8\nlatest\t9\n"},
    {"LineAfter", "# purge runs 1\nhighest\t12\nlatest\t9\nlatest\t9\n"},
    {"ExtraField", "# purge runs 1\nhighest\t12\t1\nlatest\t9\n"},
};

class RunsFileMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(RunsFileMalformedTest, Refused) {
  RunsFile back{1, 1};
  std::string fault;
  EXPECT_FALSE(ParseRunsFile(GetParam().text, &back, &fault));
  EXPECT_NE(fault, "");
  EXPECT_EQ(back, RunsFile());
}

INSTANTIATE_TEST_SUITE_P(Texts, RunsFileMalformedTest, ::testing::ValuesIn(kMalformed),
                         CaseName());

// Read from the platform: absent, sound, damaged (a bad text, a file far
// bigger than any runs file, something that is not a file).
TEST(RunsFileTest, WhatIsFoundAtItsName) {
  testing::MemoryEnv env;
  const std::string path = "C:\\DB\\ORVA01.DEL\\runs.txt";
  RunsFileState state;
  RunsFile runs;
  std::string fault;
  env.PutDir("C:\\DB\\ORVA01.DEL\\");
  ASSERT_TRUE(ReadRunsFile(&env, path, &state, &runs, &fault).ok());
  EXPECT_EQ(state, RunsFileState::kAbsent);

  env.Put(path, kText);
  ASSERT_TRUE(ReadRunsFile(&env, path, &state, &runs, &fault).ok());
  EXPECT_EQ(state, RunsFileState::kSound);
  EXPECT_EQ(runs, (RunsFile{12, 9}));

  for (const std::string& bad : {std::string("latest 9\n"), kText + std::string(300, '\n')}) {
    env.Put(path, bad);
    ASSERT_TRUE(ReadRunsFile(&env, path, &state, &runs, &fault).ok());
    EXPECT_EQ(state, RunsFileState::kDamaged);
    EXPECT_NE(fault, "");
  }

  env.Delete(path).IgnoreError();
  env.PutDir(path + "\\");
  ASSERT_TRUE(ReadRunsFile(&env, path, &state, &runs, &fault).ok());
  EXPECT_EQ(state, RunsFileState::kDamaged);
  EXPECT_EQ(fault, "it is not a file");
}

}  // namespace
}  // namespace orva::purge
