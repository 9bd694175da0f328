// What purge tells on standard error about the Linux side of a stop, a
// refusal or a run-time error (the host path tried and the system's reason),
// with standard output exactly as before; and the owner of what it makes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/purge/purge_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

struct LinuxSideCase : NamedCase {
  std::function<void(PurgeHost*)> setup;
  std::vector<std::string> vars;  // replacing the host's own
  std::string input;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, with ROOT for the host's directory
  int exit_code;
};

std::string Missing(const std::string& path) { return path + Sjis(" がありません") + "\n"; }

class LinuxSideTest : public ::testing::TestWithParam<LinuxSideCase> {};

TEST_P(LinuxSideTest, OneLineOnStandardError) {
  const LinuxSideCase& c = GetParam();
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  c.setup(&host);
  const HostTree before = TreeOf(host.root());
  const RunResult r = host.Run(c.input, c.vars);
  EXPECT_EQ(r.out, c.out);
  std::string err = c.err;
  for (size_t at = err.find("ROOT"); at != std::string::npos; at = err.find("ROOT")) {
    err.replace(at, 4, host.root());
  }
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(TreeOf(host.root()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, LinuxSideTest,
    ::testing::Values(
        LinuxSideCase{{"MissingFile"},
                      [](PurgeHost* h) { ::unlink(h->Path("MES/define.cfg").c_str()); },
                      {},
                      "1\n",
                      Missing("C:\\MES\\define.cfg"),
                      "purge: ROOT/MES/define.cfg: No such file or directory\n",
                      1},
        LinuxSideCase{{"ReadOnlyFile"},
                      [](PurgeHost* h) { ::chmod(h->Path("MES/define.cfg").c_str(), 0444); },
                      {},
                      "1\n",
                      Missing("C:\\MES\\define.cfg"),
                      "purge: ROOT/MES/define.cfg: read-only: its owner has no write "
                      "permission\n",
                      1},
        LinuxSideCase{{"DriveNotMapped"},
                      [](PurgeHost*) {},
                      {"ORVA_DRIVE_C="},
                      "1\n",
                      Missing("C:\\MES\\define.cfg"),
                      "purge: /MES/define.cfg: No such file or directory (ORVA_DRIVE_C "
                      "is not set, so C: is /)\n",
                      1},
        LinuxSideCase{{"DataFileIsASymbolicLink"},
                      [](PurgeHost* h) {
                        const std::string bbs = h->Path("DB/ORVA01.BBS");
                        std::filesystem::rename(bbs, h->Path("elsewhere.dat"));
                        std::filesystem::create_symlink("../elsewhere.dat", bbs);
                      },
                      {},
                      "1\n",
                      Head() + Prompt() + "C:\\DB\\ORVA01.BBS" + Sjis(" を開けません") +
                          "\n" + Tail(),
                      "purge: ROOT/DB/ORVA01.BBS: a symbolic link\n",
                      1},
        LinuxSideCase{{"RunTimeError"},
                      [](PurgeHost* h) {
                        WriteHostFile(h->Path("DB/ORVA01.BBS"),
                                      ReadHostFile(h->Path("DB/ORVA01.BBS")) + "tail");
                      },
                      {},
                      "1\n",
                      Head() + Prompt() + "Data #   1\nData #   2 is deleted.\n" +
                          "Runtime error 100: read cut short: C:\\DB\\ORVA01.BBS\n",
                      "purge: ROOT/DB/ORVA01.BBS: it ends in a piece shorter than a "
                      "record\n",
                      100},
        LinuxSideCase{{"WorkFileNameHeldByADirectory"},
                      [](PurgeHost* h) {
                        std::filesystem::create_directory(h->Path("DB/ORVA01.BAK"));
                      },
                      {},
                      "1\n",
                      Head() + Prompt() + "C:\\DB\\ORVA01.BAK" + Sjis(" を作成できません") +
                          "\n" + Tail(),
                      "purge: ROOT/DB/ORVA01.BAK: something that is not a file holds "
                      "its name\n",
                      1}),
    CaseName());

// The host as the host's own user has it, for a run as that user.
void GiveTo(const std::string& root, uid_t uid, gid_t gid) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0) << e.path();
  }
  ASSERT_EQ(::chown(root.c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
}

// Runs purge on the host as the user nobody, answering database 1.
RunResult RunAsNobody(const PurgeHost& host, const std::string& setpriv) {
  RunOptions o;
  o.env = host.Vars();
  o.cwd = host.root();
  o.input = "1\n";
  o.prefix = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  return RunProgram("purge", o);
}

// A database directory the running user may not write: a refusal, not a
// run-time error, and the note says why.
TEST(LinuxSideTest, UnwritableDirectoryIsARefusal) {
  const std::string setpriv = FindOnPath("setpriv");
  if (::geteuid() != 0 || setpriv.empty()) GTEST_SKIP() << "needs root and setpriv";
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  GiveTo(host.root(), 65534, 65534);
  ASSERT_EQ(::chmod(host.Path("DB").c_str(), 0555), 0);
  const HostTree before = TreeOf(host.root());
  const RunResult r = RunAsNobody(host, setpriv);
  EXPECT_EQ(r.out, Head() + Prompt() + "C:\\DB\\ORVA01.JNL" + Sjis(" を作成できません") +
                       "\n" + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "purge: " + host.Path("DB/ORVA01.JNL") + ": Permission denied\n");
  EXPECT_EQ(TreeOf(host.root()), before);
  ::chmod(host.Path("DB").c_str(), 0755);
}

// A start-up file the running user may not open: the system's reason.
TEST(LinuxSideTest, FileTheUserMayNotOpen) {
  const std::string setpriv = FindOnPath("setpriv");
  if (::geteuid() != 0 || setpriv.empty()) GTEST_SKIP() << "needs root and setpriv";
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  GiveTo(host.root(), 65534, 65534);
  ASSERT_EQ(::chown(host.Path("MES/define.cfg").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(host.Path("MES/define.cfg").c_str(), 0600), 0);
  const RunResult r = RunAsNobody(host, setpriv);
  EXPECT_EQ(r.out, Missing("C:\\MES\\define.cfg"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "purge: " + host.Path("MES/define.cfg") + ": Permission denied\n");
}

// Run as root in a directory of the host's user, the folders a run makes are
// that user's, with the directory's permission bits.
TEST(LinuxSideTest, FoldersAreOwnedLikeTheirDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  WriteHostFile(host.Path("DB/ORVA0002.txt"), "text of 2");
  GiveTo(host.root(), 4321, 4322);
  ASSERT_EQ(::chmod(host.Path("DB").c_str(), 02770), 0);
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  for (const char* folder : {"DB/ORVA01.DEL", "DB/ORVA01.DEL/0001"}) {
    struct stat st;
    ASSERT_EQ(::stat(host.Path(folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_uid, 4321u) << folder;
    EXPECT_EQ(st.st_gid, 4322u) << folder;
    EXPECT_EQ(st.st_mode & 07777, 02770u) << folder;
  }
}

}  // namespace
}  // namespace orva::testing
