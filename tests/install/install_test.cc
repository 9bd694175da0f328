// The build as an operator installs it: `cmake --install` into a fresh
// prefix gives the programs, their manual pages and the operators'
// documents and nothing else, and the installed purge works on the sample
// host. The Debian package: package_test.cc.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/install/installed_files.h"
#include "tests/support/sample_host.h"
#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

// Regular files under a directory, relative to it.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.insert(std::filesystem::relative(entry.path(), root).string());
    }
  }
  return files;
}

RunOptions ToolOptions(std::vector<std::string> args) {
  RunOptions options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  options.args = std::move(args);
  return options;
}

TEST(InstallTest, PrefixHoldsTheProgramsAndPagesAndPurgeRuns) {
  TempDir prefix;
  RunResult install =
      RunProgram(ORVA_CMAKE_COMMAND,
                 ToolOptions({"--install", ORVA_BUILD_DIR, "--prefix",
                              prefix.path()}));
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  EXPECT_EQ(FilesUnder(prefix.path()), kInstalled);

  // The pages are the sources, compressed.
  for (const char* page : {"purge.1", "fieldview.1"}) {
    RunResult unzipped = RunProgram(
        "/bin/gzip",
        ToolOptions({"-dc", prefix.Sub("share/man/man1/") + page + ".gz"}));
    EXPECT_EQ(unzipped.exit_code, 0) << page;
    EXPECT_EQ(unzipped.out,
              ReadHostFile(std::string(ORVA_SOURCE_DIR) + "/man/" + page))
        << page;
  }

  // The documents: the README and the copyright file as they are, the
  // changelog compressed in Debian's format for this version.
  const std::string doc = prefix.Sub("share/doc/orva-tools/");
  EXPECT_EQ(ReadHostFile(doc + "README.md"),
            ReadHostFile(std::string(ORVA_SOURCE_DIR) + "/README.md"));
  EXPECT_EQ(ReadHostFile(doc + "copyright"),
            ReadHostFile(std::string(ORVA_SOURCE_DIR) + "/packaging/copyright"));
  RunResult changelog =
      RunProgram("/bin/gzip", ToolOptions({"-dc", doc + "changelog.gz"}));
  EXPECT_EQ(changelog.exit_code, 0);
  EXPECT_EQ(changelog.out.rfind(
                "orva-tools (" ORVA_VERSION ") unstable; urgency=medium\n", 0),
            0u)
      << changelog.out;

  // The installed purge on the sample host: the list, then database MEMO,
  // whose second record is marked deleted.
  SampleHost host;
  RunOptions run = host.Options("?\nmemo\n");
  RunResult r = RunProgram(prefix.Sub("bin/purge"), run);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("0003: MEMO     表計算メモ\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Data #   2 is deleted.\n"
                       "ORVA0002.TXT -> ORVA03.DEL\\0001\\ORVA0002.txt\n"
                       "Data #   3\nORVA0003.TXT -> ORVA0002.TXT\n\n"
                       "*** 終了しました。 ***\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadHostFile(host.dir.Sub(Sjis("表計算") + "/ORVA03.BBS")).size(), 2u * 292u);

  run.args = {"--version"};
  EXPECT_EQ(RunProgram(prefix.Sub("bin/fieldview"), run).out,
            "fieldview " ORVA_VERSION "\n");
}

}  // namespace
}  // namespace orva::testing
