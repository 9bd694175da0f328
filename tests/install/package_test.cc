// The Debian package, built by CPack from the build's install rules: its
// fields, its files (the installed ones under /usr, the developers'
// documents left out), a maintainer that must be given, and lintian's
// verdict where lintian is installed. Skipped without dpkg-deb.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/install/installed_files.h"
#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

const char kMaintainer[] = "Test Packager <packager@example.org>";

RunOptions ToolOptions(std::vector<std::string> args) {
  RunOptions options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "HOME=/nonexistent"};
  options.args = std::move(args);
  return options;
}

// Runs cpack on the build with the given maintainer into `out`; the .deb
// files it made.
std::vector<std::string> Pack(const TempDir& out, const std::string& maintainer,
                              RunResult* cpack) {
  *cpack = RunProgram(
      ORVA_CPACK_COMMAND,
      ToolOptions({"-G", "DEB", "--config",
                   std::string(ORVA_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                   out.path(), "-D",
                   "CPACK_DEBIAN_PACKAGE_MAINTAINER=" + maintainer}));
  std::vector<std::string> debs;
  for (const std::string& name : ListHostDir(out.path())) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".deb") {
      debs.push_back(out.Sub(name));
    }
  }
  return debs;
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dpkg_deb_ = FindOnPath("dpkg-deb");
    if (dpkg_deb_.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  }

  // The package made with kMaintainer.
  std::string Package() {
    RunResult cpack;
    std::vector<std::string> debs = Pack(out_, kMaintainer, &cpack);
    EXPECT_EQ(cpack.exit_code, 0) << cpack.out << cpack.err;
    // orva-tools_<version>_<architecture>.deb
    EXPECT_EQ(debs.size(), 1u) << cpack.out;
    if (debs.size() != 1) return "";
    EXPECT_NE(debs[0].find("/orva-tools_" ORVA_VERSION "_"), std::string::npos);
    return debs[0];
  }

  std::string dpkg_deb_;
  TempDir out_;
};

TEST_F(PackageTest, HoldsTheInstalledFilesUnderUsr) {
  std::string deb = Package();
  ASSERT_FALSE(deb.empty());
  RunResult contents = RunProgram(dpkg_deb_, ToolOptions({"--contents", deb}));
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

  // The documents as the operator finds them.
  TempDir root;
  ASSERT_EQ(RunProgram(dpkg_deb_, ToolOptions({"-x", deb, root.path()}))
                .exit_code,
            0);
  const std::string doc = root.Sub("usr/share/doc/orva-tools/");
  EXPECT_EQ(ReadHostFile(doc + "README.md"),
            ReadHostFile(std::string(ORVA_SOURCE_DIR) + "/README.md"));
  const std::string copyright = ReadHostFile(doc + "copyright");
  EXPECT_EQ(copyright,
            ReadHostFile(std::string(ORVA_SOURCE_DIR) + "/packaging/copyright"));
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/"
                            "packaging-manuals/copyright-format/1.0/\n",
                            0),
            0u);
  RunResult changelog =
      RunProgram("/bin/gzip", ToolOptions({"-dc", doc + "changelog.gz"}));
  EXPECT_EQ(changelog.exit_code, 0);
  EXPECT_EQ(changelog.out.rfind(
                "orva-tools (" ORVA_VERSION ") unstable; urgency=medium\n", 0),
            0u)
      << changelog.out;
  // Signed by the package's maintainer.
  EXPECT_NE(changelog.out.find("\n -- " + std::string(kMaintainer) + "  "),
            std::string::npos)
      << changelog.out;
}

TEST_F(PackageTest, FieldsNameTheMaintainerGiven) {
  std::string deb = Package();
  ASSERT_FALSE(deb.empty());
  RunResult fields = RunProgram(
      dpkg_deb_, ToolOptions({"-f", deb, "Package", "Version", "Section",
                              "Priority", "Maintainer"}));
  EXPECT_EQ(fields.out, "Package: orva-tools\nVersion: " ORVA_VERSION
                        "\nSection: utils\nPriority: optional\n"
                        "Maintainer: " +
                            std::string(kMaintainer) + "\n");
  RunResult depends = RunProgram(dpkg_deb_, ToolOptions({"-f", deb, "Depends"}));
  EXPECT_NE(depends.out.find("zlib1g"), std::string::npos) << depends.out;
}

// No package with a made-up maintainer: without one, cpack says what to
// give and makes nothing.
TEST_F(PackageTest, RefusedWithoutAMaintainer) {
  RunResult cpack;
  std::vector<std::string> debs = Pack(out_, "", &cpack);
  EXPECT_NE(cpack.exit_code, 0);
  EXPECT_NE((cpack.out + cpack.err).find("The package needs a maintainer"),
            std::string::npos)
      << cpack.out << cpack.err;
  EXPECT_TRUE(debs.empty());
}

// `make package` without a maintainer stops before it installs or builds
// anything: no build directory is made.
TEST(MakePackageTest, RefusedWithoutAMaintainerBeforeTheBuild) {
  const std::string make = FindOnPath("make");
  if (make.empty()) GTEST_SKIP() << "make is not installed";
  TempDir dir;
  const std::string build = dir.Sub("build-package");
  RunResult r = RunProgram(
      make, ToolOptions({"-s", "-C", ORVA_SOURCE_DIR, "package",
                         "BUILD_PKG=" + build}));
  EXPECT_EQ(r.exit_code, 2);  // make's code for a recipe that failed
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("make package: the package needs a maintainer, the "
                       "person who answers for it: make package "
                       "MAINTAINER='Name <address>'"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(HostFileExists(build));
}

TEST_F(PackageTest, LintianFindsNoError) {
  const std::string lintian = FindOnPath("lintian");
  if (lintian.empty()) GTEST_SKIP() << "lintian is not installed";
  std::string deb = Package();
  ASSERT_FALSE(deb.empty());
  RunResult r = RunProgram(lintian, ToolOptions({"--fail-on", "error", deb}));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("E: "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace orva::testing
