// tools/setup-deps, the one list of Debian packages that `make demo`,
// `make test`, `make package` and CI install from: with everything present
// it does nothing; otherwise it installs through apt-get as root, through
// sudo as another user, and names the packages where it can do neither.
// apt-get, sudo and id are stand-ins that only write down how they were
// called, so no test installs anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

const std::string kScript = std::string(ORVA_SOURCE_DIR) + "/tools/setup-deps";

void WriteStub(const TempDir& bin, const std::string& name,
               const std::string& body) {
  const std::string path = bin.Sub(name);
  WriteHostFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A directory of stand-ins: apt-get and sudo write their arguments into
// `log`; id says the user is `uid`; sudo -n succeeds when `sudo_ok`.
struct Stubs {
  Stubs(const std::string& uid, const std::string& sudo_ok) {
    WriteStub(bin, "apt-get", "echo \"apt-get $*\" >>" + log + "\n");
    WriteStub(bin, "id", "echo " + uid + "\n");
    WriteStub(bin, "sudo",
              "if [ \"$1\" = -n ]; then exit " + sudo_ok + "; fi\n"
              "echo \"sudo $*\" >>" + log + "\nexec \"$@\"\n");
  }
  std::string Log() const {
    return HostFileExists(log) ? ReadHostFile(log) : std::string();
  }
  TempDir bin;
  std::string log = bin.Sub("calls.log");
};

RunResult SetupDeps(const std::string& path, std::vector<std::string> args) {
  RunOptions options;
  options.env = {"PATH=" + path, "LC_ALL=C"};
  options.args = {kScript};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.close_stdin = true;  // no terminal to ask for a password
  return RunProgram("/bin/bash", options);
}

TEST(SetupDepsTest, NothingMissingDoesNothing) {
  RunResult missing = SetupDeps("/usr/bin:/bin", {"--missing", "build"});
  ASSERT_EQ(missing.exit_code, 0);
  if (!missing.out.empty()) {
    GTEST_SKIP() << "this machine lacks " << missing.out;
  }
  Stubs stubs("0", "0");
  RunResult r = SetupDeps(stubs.bin.path() + ":/usr/bin:/bin", {"build"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stubs.Log(), "");  // no apt-get update, no install
}

TEST(SetupDepsTest, ListsItsPackages) {
  RunResult r = SetupDeps("/usr/bin:/bin", {"--list", "build"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "cmake\ng++\nmake\ngzip\nzlib1g-dev\n");
  r = SetupDeps("/usr/bin:/bin", {"--list", "test"});
  // The tools the tests use, and not lintian, which only the package's
  // check needs.
  EXPECT_EQ(r.out,
            "cmake\ng++\nmake\ngzip\nzlib1g-dev\nlibgtest-dev\npython3\n"
            "strace\ntmux\ngroff-base\ndpkg-dev\nacl\n");
  r = SetupDeps("/usr/bin:/bin", {"--list", "package"});
  EXPECT_EQ(r.out, "cmake\ng++\nmake\ngzip\nzlib1g-dev\ndpkg-dev\nlintian\n");
}

struct InstallCase : NamedCase {
  const char* uid;
  const char* sudo_ok;  // exit code of `sudo -n true`
  int exit_code;
  const char* calls;    // what apt-get and sudo were asked
  const char* err_has;  // a part of standard error
};

// Only the stand-ins are on PATH, so cmake, g++, make and gzip are
// missing (zlib's header is looked for by its path and may be there).
const InstallCase kInstallCases[] = {
    {"AsRootThroughAptGet", "0", "1", 0,
     "apt-get update -qq\n"
     "apt-get install -y -qq --no-install-recommends cmake g++ make gzip",
     "setup-deps: installing cmake g++ make gzip"},
    {"AsAUserThroughSudo", "1000", "0", 0,
     "sudo apt-get update -qq\napt-get update -qq\n"
     "sudo apt-get install -y -qq --no-install-recommends cmake g++ make gzip\n"
     "apt-get install -y -qq --no-install-recommends cmake g++ make gzip",
     "setup-deps: installing cmake g++ make gzip"},
    {"SudoNeedsAPasswordWithoutATerminal", "1000", "1", 1, "",
     "setup-deps: install these Debian packages, then run the command again: "
     "cmake g++ make gzip"},
};

class SetupDepsInstallTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(SetupDepsInstallTest, InstallsWhereItCanAndSaysWhatOtherwise) {
  const InstallCase& c = GetParam();
  Stubs stubs(c.uid, c.sudo_ok);
  RunResult r = SetupDeps(stubs.bin.path(), {"build"});
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  std::string calls = stubs.Log();
  // zlib1g-dev joins the install where the machine lacks its header.
  for (std::string z = " zlib1g-dev"; calls.find(z) != std::string::npos;) {
    calls.erase(calls.find(z), z.size());
  }
  EXPECT_EQ(calls, c.calls[0] ? std::string(c.calls) + "\n" : "");
  EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Users, SetupDepsInstallTest,
                         ::testing::ValuesIn(kInstallCases), CaseName());

TEST(SetupDepsTest, WithoutAptGetNamesThePackages) {
  TempDir empty;
  RunResult r = SetupDeps(empty.path(), {"build"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("apt-get is not on this machine"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("cmake g++ make gzip"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orva::testing
