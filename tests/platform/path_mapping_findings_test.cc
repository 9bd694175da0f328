// Names that the path-mapping harness found mapped onto the wrong host entry,
// checked through the real POSIX platform on a scratch directory.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/env_posix.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"

namespace orva {
namespace {

struct Case : testing::NamedCase {
  std::vector<std::string> dirs;   // made first, relative to the scratch dir
  std::vector<std::string> files;  // then these, each holding "x"
  std::string query;               // DOS text after the scratch dir and "\"
  FileState expected;
};

std::vector<Case> FoundCases() {
  return {
      // フ is 83 74 and テ is 83 54: folding the second byte as a letter made
      // one name find the other's directory.
      {"SecondByteIsNotALetter", {"\x83\x74"}, {"\x83\x74/ORVA01.CFG"},
       "\x83\x54\\ORVA01.CFG", FileState::kAbsent},
      {"OwnDoubleByteName", {"\x83\x74"}, {"\x83\x74/ORVA01.CFG"},
       "\x83\x74\\orva01.cfg", FileState::kPresent},
      // 表 (95 5C): its second byte is no separator.
      {"SecondByte0x5C", {"\x95\x5C"}, {"\x95\x5C/ORVA01.BBS"},
       "\x95\x5C\\orva01.bbs", FileState::kPresent},
      // A name ends at NUL, as on DOS: the text names the directory, not
      // the file inside it.
      {"NULEndsTheName", {"DATA"}, {"DATA/ORVA01.CFG"},
       std::string("DATA\0\\ORVA01.CFG", 16), FileState::kNotRegular},
      // "/" after a stray lead byte still separates, so the lookup without
      // regard to case works for both components.
      {"SlashAfterALeadByte", {"A\x81"}, {"A\x81/B.CFG"}, "a\x81/b.cfg",
       FileState::kPresent},
  };
}

class PathMappingFindingsTest : public ::testing::TestWithParam<Case> {};

TEST_P(PathMappingFindingsTest, NamesReachOnlyTheirOwnEntry) {
  const Case& c = GetParam();
  testing::TempDir tmp;
  for (const std::string& d : c.dirs) {
    ASSERT_EQ(::mkdir(tmp.Sub(d).c_str(), 0755), 0);
  }
  for (const std::string& f : c.files) testing::WriteHostFile(tmp.Sub(f), "x");
  std::unique_ptr<Env> env = NewPosixEnv();
  FileState state = FileState::kAbsent;
  ASSERT_TRUE(env->Probe(tmp.path() + "\\" + c.query, &state).ok());
  EXPECT_EQ(static_cast<int>(state), static_cast<int>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Findings, PathMappingFindingsTest,
                         ::testing::ValuesIn(FoundCases()), testing::CaseName());

}  // namespace
}  // namespace orva
