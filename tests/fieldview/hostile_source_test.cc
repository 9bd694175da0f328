// Root's fieldview in a host whose user planted a definition source that
// leads to root's own file: nothing of that file reaches the screen or a
// log of the run, and nothing outside the host changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/fieldview/fieldview_host.h"
#include "tests/support/named_cases.h"
#include "tests/support/root_area.h"

namespace orva::testing {
namespace {

constexpr uid_t kOwner = 4321;
constexpr gid_t kOwnerGroup = 4322;

struct Planted : NamedCase {
  // Puts something at D:\DB\ORVA01.DEF that leads to `secret`.
  std::function<void(const std::string& def, const std::string& secret)> plant;
};
struct Way : NamedCase {
  std::vector<std::string> args;
  std::string input;
};

const Planted kPlanted[] = {
    {{"SymbolicLink"},
     [](const std::string& def, const std::string& secret) {
       ASSERT_EQ(::symlink(secret.c_str(), def.c_str()), 0);
       ASSERT_EQ(::lchown(def.c_str(), kOwner, kOwnerGroup), 0);
     }},
    // Where the system lets users link to files they do not own.
    {{"HardLink"},
     [](const std::string& def, const std::string& secret) {
       ASSERT_EQ(::link(secret.c_str(), def.c_str()), 0);
     }},
};

const Way kWays[] = {
    {{"DatabaseOption"}, {"-d", "1"}, ""},
    {{"Dialogue"}, {}, "1\n0\n"},
};

class HostileSourceTest : public ::testing::TestWithParam<std::tuple<Planted, Way>> {};

TEST_P(HostileSourceTest, ShowsNothingOfRootsFile) {
  const auto& [planted, way] = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  RootArea root;
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("Test", "TEST", "D:\\DB\\")});
  std::filesystem::create_directory(host.dir.Sub("DB"));
  for (const auto& e : std::filesystem::recursive_directory_iterator(host.dir.path())) {
    ASSERT_EQ(::lchown(e.path().c_str(), kOwner, kOwnerGroup), 0);
  }
  ASSERT_EQ(::chown(host.dir.path().c_str(), kOwner, kOwnerGroup), 0);
  ASSERT_EQ(::chmod(host.dir.path().c_str(), 0755), 0);
  planted.plant(host.dir.Sub("DB/ORVA01.DEF"), root.secret_file());
  if (HasFatalFailure()) return;
  const OwnedTree before = root.Snapshot();

  RunOptions o;
  o.env = {"BBSMES=D:\\", "ORVA_DRIVE_D=" + host.dir.path()};
  o.cwd = host.dir.path();
  o.args = way.args;
  o.input = way.input;
  const RunResult r = RunProgram("fieldview", o);
  SCOPED_TRACE("stdout:\n" + r.out + "stderr:\n" + r.err);
  EXPECT_EQ(r.signal, 0);
  for (const std::string& mark : {RootArea::SecretMark(), std::string("daemon:*")}) {
    EXPECT_EQ(r.out.find(mark), std::string::npos) << mark;
    EXPECT_EQ(r.err.find(mark), std::string::npos) << mark;
  }
  EXPECT_EQ(OwnedTreeDiff(before, root.Snapshot()), "");
}

INSTANTIATE_TEST_SUITE_P(Planted, HostileSourceTest,
                         ::testing::Combine(::testing::ValuesIn(kPlanted),
                                            ::testing::ValuesIn(kWays)),
                         CaseNames());

}  // namespace
}  // namespace orva::testing
