// The build as an operator installs it: `cmake --install` into a fresh
// prefix gives the programs, their manual pages and the README and nothing
// else, and the installed purge works on the sample host; the Debian
// package holds the same files under /usr.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/install/sample_host.h"
#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

// What the install rules give, relative to the prefix.
const std::set<std::string> kInstalled = {
    "bin/fieldview",
    "bin/purge",
    "share/doc/orva-tools/README.md",
    "share/man/man1/fieldview.1.gz",
    "share/man/man1/purge.1.gz",
};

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

// The package, built by CPack from the same install rules; skipped without
// dpkg-deb.
TEST(InstallTest, DebianPackageHoldsTheSameFilesUnderUsr) {
  const std::string dpkg_deb = FindOnPath("dpkg-deb");
  if (dpkg_deb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir out;
  RunResult cpack = RunProgram(
      ORVA_CPACK_COMMAND,
      ToolOptions({"-G", "DEB", "--config",
                   std::string(ORVA_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                   out.path()}));
  ASSERT_EQ(cpack.exit_code, 0) << cpack.out << cpack.err;
  std::vector<std::string> debs;
  for (const std::string& name : ListHostDir(out.path())) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".deb") {
      debs.push_back(out.Sub(name));
    }
  }
  // orva-tools_<version>_<architecture>.deb
  ASSERT_EQ(debs.size(), 1u) << cpack.out;
  EXPECT_NE(debs[0].find("/orva-tools_" ORVA_VERSION "_"), std::string::npos);

  RunResult contents = RunProgram(dpkg_deb, ToolOptions({"-c", debs[0]}));
  ASSERT_EQ(contents.exit_code, 0) << contents.err;
  // Lines of `tar tv`: the path is the last word; directories end in "/".
  std::set<std::string> files;
  size_t start = 0;
  for (size_t end = contents.out.find('\n'); end != std::string::npos;
       start = end + 1, end = contents.out.find('\n', start)) {
    std::string line = contents.out.substr(start, end - start);
    std::string path = line.substr(line.rfind(' ') + 1);
    if (!path.empty() && path.back() != '/') files.insert(path);
  }
  std::set<std::string> expected;
  for (const std::string& f : kInstalled) expected.insert("./usr/" + f);
  EXPECT_EQ(files, expected) << contents.out;

  RunResult fields = RunProgram(
      dpkg_deb, ToolOptions({"-f", debs[0], "Package", "Version", "Section"}));
  EXPECT_EQ(fields.out,
            "Package: orva-tools\nVersion: " ORVA_VERSION "\nSection: utils\n");
}

}  // namespace
}  // namespace orva::testing
