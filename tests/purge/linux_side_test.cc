// What purge tells on standard error about the Linux side of a stop, a
// refusal or a run-time error (the host path tried and the system's reason),
// with standard output exactly as before; and the owner of what it makes.
#include <cstdlib>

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
  std::vector<std::string> vars;  // replacing the host's own, with ROOT as in err
  std::string input;
  std::string out;  // standard output, byte for byte, with ROOT as in err
  std::string err;  // standard error, with ROOT for the host's directory
  int exit_code;
};

std::string Missing(const std::string& path) { return path + Sjis(" がありません") + "\n"; }

// A database directory whose Shift-JIS name became UTF-8 in a copy.
void WithUtf8DirectoryName(PurgeHost* h) {
  h->SetCatalogue({MakeEntry("Memo", "MEMO", Sjis("C:\\表計算\\"))},
                  /*write_field_tables=*/false);
  WriteHostFile(h->Path("表計算/ORVA01.CFG"), EncodeFieldTable({MakeField("NAME", 0, 20)}));
}

class LinuxSideTest : public ::testing::TestWithParam<LinuxSideCase> {};

TEST_P(LinuxSideTest, OneLineOnStandardError) {
  const LinuxSideCase& c = GetParam();
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  c.setup(&host);
  const HostTree before = TreeOf(host.root());
  const auto rooted = [&](std::string text) {
    for (size_t at = text.find("ROOT"); at != std::string::npos; at = text.find("ROOT")) {
      text.replace(at, 4, host.root());
    }
    return text;
  };
  std::vector<std::string> vars;
  for (const std::string& v : c.vars) vars.push_back(rooted(v));
  const RunResult r = host.Run(c.input, vars);
  EXPECT_EQ(r.out, rooted(c.out));
  EXPECT_EQ(r.err, rooted(c.err));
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
        // A drive's directory that is not there, or not a directory.
        LinuxSideCase{{"DriveDirectoryMissing"},
                      [](PurgeHost*) {},
                      {"ORVA_DRIVE_C=ROOT/gone"},
                      "1\n",
                      Missing("C:\\MES\\define.cfg"),
                      "purge: ROOT/gone/MES/define.cfg: No such file or directory "
                      "(ORVA_DRIVE_C is ROOT/gone, which does not exist)\n",
                      1},
        LinuxSideCase{{"DriveDirectoryIsAFile"},
                      [](PurgeHost*) {},
                      {"ORVA_DRIVE_C=ROOT/MES/channel.cfg"},
                      "1\n",
                      Missing("C:\\MES\\define.cfg"),
                      "purge: ROOT/MES/channel.cfg/MES/define.cfg: No such file or "
                      "directory (ORVA_DRIVE_C is ROOT/MES/channel.cfg, which is not a "
                      "directory)\n",
                      1},
        // BBSMES or BBSTXT unset or empty: the current directory is used,
        // which the note says.
        LinuxSideCase{{"BbsmesNotSet"},
                      [](PurgeHost*) {},
                      {"BBSMES"},
                      "1\n",
                      Missing("ROOT/define.cfg"),
                      "purge: ROOT/define.cfg: No such file or directory (BBSMES is not "
                      "set, so the current directory is used)\n",
                      1},
        LinuxSideCase{{"BbsmesEmpty"},
                      [](PurgeHost*) {},
                      {"BBSMES="},
                      "1\n",
                      Missing("ROOT/define.cfg"),
                      "purge: ROOT/define.cfg: No such file or directory (BBSMES is "
                      "empty, so the current directory is used)\n",
                      1},
        LinuxSideCase{{"BbstxtNotSet"},
                      [](PurgeHost* h) {
                        std::filesystem::create_directories(h->Path("txt/BSTAT.CFG"));
                      },
                      {"BBSTXT"},
                      "0\n",
                      Head() + Prompt() + Tail(),
                      "purge: ROOT/txt/BSTAT.CFG: not a regular file (BBSTXT is not set, "
                      "so the current directory is used)\n",
                      0},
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
                      1},
        // Where a listing holds the likely cause of a missing name, the
        // note says so: a directory text without its final backslash ...
        LinuxSideCase{{"ConfigurationDirectoryWithoutBackslash"},
                      [](PurgeHost*) {},
                      {"BBSMES=C:\\MES"},
                      "1\n",
                      Missing("C:\\MESdefine.cfg"),
                      "purge: ROOT/MESdefine.cfg: No such file or directory (C:\\MES is a "
                      "directory: give it with its final backslash, C:\\MES\\)\n",
                      1},
        LinuxSideCase{{"DatabaseDirectoryWithoutBackslash"},
                      [](PurgeHost* h) {
                        h->SetCatalogue({MakeEntry("Test database", "TEST", "C:\\DB\\")});
                        WriteHostFile(h->Path("MES/orva.cfg"),
                                      EncodeCatalogue({MakeEntry("Test database", "TEST",
                                                                 "C:\\Db")}));
                      },
                      {},
                      "1\n",
                      Missing("C:\\DbORVA01.CFG"),
                      "purge: ROOT/DbORVA01.CFG: No such file or directory (C:\\Db is a "
                      "directory: give it with its final backslash, C:\\Db\\)\n",
                      1},
        // ... and a directory whose Shift-JIS name became UTF-8 in the copy
        // (standard error in a pipe keeps the Shift-JIS bytes, as standard
        // output does).
        LinuxSideCase{{"DirectoryNameInUtf8"},
                      WithUtf8DirectoryName,
                      {},
                      "1\n",
                      Missing(Sjis("C:\\表計算\\ORVA01.CFG")),
                      "purge: ROOT/" + Sjis("表計算") +
                          "/ORVA01.CFG: No such file or directory (an entry of this name "
                          "spelled in UTF-8 is there: the host's names must stay "
                          "Shift-JIS; convert them with convmv, as the README says)\n",
                      1},
        // A console in UTF-8 shows the note's Shift-JIS in UTF-8 too.
        LinuxSideCase{{"DirectoryNameInUtf8AtAUtf8Console"},
                      WithUtf8DirectoryName,
                      {"ORVA_CONSOLE=utf-8"},
                      "1\n",
                      "C:\\表計算\\ORVA01.CFG がありません\n",
                      "purge: ROOT/表計算/ORVA01.CFG: No such file or directory (an "
                      "entry of this name spelled in UTF-8 is there: the host's names "
                      "must stay Shift-JIS; convert them with convmv, as the README "
                      "says)\n",
                      1},
        // Files that the start-up does without when they cannot be opened:
        // one that is there is told all the same, so that it does not pass
        // for a missing file (standard output as for a missing one).
        LinuxSideCase{{"ReadOnlyCatalogue"},
                      [](PurgeHost* h) { ::chmod(h->Path("MES/orva.cfg").c_str(), 0444); },
                      {},
                      "1\n",
                      Head() + Prompt() + "Number too large:    0 maximum.\n" + Prompt() +
                          Tail(),
                      "purge: ROOT/MES/orva.cfg: read-only: its owner has no write "
                      "permission\n",
                      0},
        LinuxSideCase{{"DirectoryAtTheCataloguesName"},
                      [](PurgeHost* h) {
                        ::unlink(h->Path("MES/orva.cfg").c_str());
                        std::filesystem::create_directory(h->Path("MES/ORVA.CFG"));
                      },
                      {},
                      "0\n",
                      Head() + Prompt() + Tail(),
                      "purge: ROOT/MES/ORVA.CFG: not a regular file\n",
                      0},
        LinuxSideCase{{"ReadOnlyOptionalFiles"},
                      [](PurgeHost* h) {
                        for (const char* f : {"MES/fboards.cfg", "TXT/txt/BSTAT.CFG",
                                              "MES/sleep.cfg"}) {
                          WriteHostFile(h->Path(f), "");
                          ::chmod(h->Path(f).c_str(), 0444);
                        }
                      },
                      {},
                      "0\n",
                      Head() + Prompt() + Tail(),
                      "purge: ROOT/MES/fboards.cfg: read-only: its owner has no write "
                      "permission\n"
                      "purge: ROOT/TXT/txt/BSTAT.CFG: read-only: its owner has no "
                      "write permission\n"
                      "purge: ROOT/MES/sleep.cfg: read-only: its owner has no write "
                      "permission\n",
                      0}),
    CaseName());

// The host as the host's own user has it, for a run as that user.
void GiveTo(const std::string& root, uid_t uid, gid_t gid) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0) << e.path();
  }
  ASSERT_EQ(::chown(root.c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
}

// Runs a program on the host as the user nobody, answering database 1
// unless told otherwise.
RunResult RunAsNobody(const PurgeHost& host, const std::string& setpriv,
                      const std::vector<std::string>& args = {},
                      const std::string& input = "1\n",
                      const std::string& program = "purge") {
  RunOptions o;
  o.env = host.Vars();
  o.cwd = host.root();
  o.input = input;
  o.args = args;
  o.prefix = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  return RunProgram(program, o);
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

struct AnotherUsersCase : NamedCase {
  std::function<void(PurgeHost*)> setup;  // on the host given to nobody
  std::string program;
  std::vector<std::string> args;
  std::string input;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, with ROOT for the host's directory
  int exit_code;
};

// A file or directory that is root's alone.
void TakeFromNobody(const std::string& path, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

class AnotherUsersTest : public ::testing::TestWithParam<AnotherUsersCase> {};

// What the user nobody meets on a host of its own with one file or
// directory it may not read: the start-up tells it, and nothing changes.
TEST_P(AnotherUsersTest, WhatCannotBeReadIsTold) {
  const std::string setpriv = FindOnPath("setpriv");
  if (::geteuid() != 0 || setpriv.empty()) GTEST_SKIP() << "needs root and setpriv";
  const AnotherUsersCase& c = GetParam();
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  WriteHostFile(host.Path("DB/ORVA01.DEF"), "NAME S 20 EQ TRUE\r\n");
  GiveTo(host.root(), 65534, 65534);
  c.setup(&host);
  const HostTree before = TreeOf(host.root());
  const RunResult r = RunAsNobody(host, setpriv, c.args, c.input, c.program);
  EXPECT_EQ(r.out, c.out);
  std::string err = c.err;
  for (size_t at = err.find("ROOT"); at != std::string::npos; at = err.find("ROOT")) {
    err.replace(at, 4, host.root());
  }
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(TreeOf(host.root()), before);
  for (const char* dir : {"MES", "DB"}) ::chmod(host.Path(dir).c_str(), 0755);
}

const std::string kCatalogueDenied = "ROOT/MES/orva.cfg: Permission denied\n";

INSTANTIATE_TEST_SUITE_P(
    Startup, AnotherUsersTest,
    ::testing::Values(
        AnotherUsersCase{{"UnreadableCatalogueNamed"},
                         [](PurgeHost* h) { TakeFromNobody(h->Path("MES/orva.cfg"), 0600); },
                         "purge",
                         {"-d", "1"},
                         "",
                         "",
                         "purge: " + kCatalogueDenied +
                             "purge: no database 1 (the catalogue could not be read)\n",
                         64},
        AnotherUsersCase{{"UnreadableCatalogueAsked"},
                         [](PurgeHost* h) { TakeFromNobody(h->Path("MES/orva.cfg"), 0600); },
                         "purge",
                         {},
                         "1\n",
                         Head() + Prompt() + "Number too large:    0 maximum.\n" + Prompt() +
                             Tail(),
                         "purge: " + kCatalogueDenied,
                         0},
        AnotherUsersCase{{"UnreadableCatalogueInFieldview"},
                         [](PurgeHost* h) { TakeFromNobody(h->Path("MES/orva.cfg"), 0600); },
                         "fieldview",
                         {"--database=1"},
                         "",
                         "",
                         "fieldview: " + kCatalogueDenied +
                             "fieldview: no database 1 (the catalogue could not be "
                             "read)\n",
                         64},
        AnotherUsersCase{{"UnreadableDefinitionSource"},
                         [](PurgeHost* h) { TakeFromNobody(h->Path("DB/ORVA01.DEF"), 0600); },
                         "fieldview",
                         {"-l"},
                         "",
                         "\n0001: TEST     Test database\n\n",
                         "fieldview: ROOT/DB/ORVA01.DEF: Permission denied\n"
                         "fieldview: no database's directory or definition source "
                         "could be read\n",
                         1},
        // A directory that cannot be entered or listed stops the start-up
        // as a file that cannot be opened does (exit code 1), never with a
        // run-time error.
        AnotherUsersCase{{"DatabaseDirectoryClosed"},
                         [](PurgeHost* h) { ::chmod(h->Path("DB").c_str(), 0); },
                         "purge",
                         {},
                         "1\n",
                         "C:\\DB\\ORVA01.CFG" + Sjis(" がありません") + "\n",
                         "purge: ROOT/DB/ORVA01.CFG: its directory cannot be listed "
                         "(Permission denied)\n",
                         1},
        AnotherUsersCase{{"DatabaseDirectoryNotListable"},
                         [](PurgeHost* h) { ::chmod(h->Path("DB").c_str(), 0311); },
                         "purge",
                         {"-d", "1"},
                         "",
                         "C:\\DB\\ORVA01.CFG" + Sjis(" がありません") + "\n",
                         "purge: ROOT/DB/ORVA01.CFG: its directory cannot be listed "
                         "(Permission denied)\n",
                         1},
        AnotherUsersCase{{"DatabaseDirectoryNotEnterable"},
                         [](PurgeHost* h) { ::chmod(h->Path("DB").c_str(), 0644); },
                         "purge",
                         {"--dry-run"},
                         "1\n",
                         "C:\\DB\\ORVA01.CFG" + Sjis(" がありません") + "\n",
                         "purge: ROOT/DB/ORVA01.CFG: its directory cannot be listed "
                         "(Permission denied)\npurge: dry run: nothing was changed\n",
                         1},
        AnotherUsersCase{{"ConfigurationDirectoryClosed"},
                         [](PurgeHost* h) { ::chmod(h->Path("MES").c_str(), 0); },
                         "purge",
                         {},
                         "1\n",
                         "C:\\MES\\define.cfg" + Sjis(" がありません") + "\n",
                         "purge: ROOT/MES/define.cfg: Permission denied\n",
                         1}),
    CaseName());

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

// A user who writes the database's directory through its group: the
// folders a run makes are that user's, but with the directory's group, so
// that the host's own user can still open them.
TEST(LinuxSideTest, GroupMembersFoldersGetTheDirectorysGroup) {
  const std::string setpriv = FindOnPath("setpriv");
  if (::geteuid() != 0 || setpriv.empty()) GTEST_SKIP() << "needs root and setpriv";
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  WriteHostFile(host.Path("DB/ORVA0002.txt"), "text of 2");
  GiveTo(host.root(), 4321, 4322);
  for (const auto& e : std::filesystem::recursive_directory_iterator(host.root())) {
    ::chmod(e.path().c_str(), e.is_directory() ? 0770 : 0660);
  }
  ASSERT_EQ(::chmod(host.root().c_str(), 0755), 0);
  RunOptions o;
  o.env = host.Vars();
  o.cwd = host.root();
  o.input = "1\n";
  o.prefix = {setpriv, "--reuid=65534", "--regid=65534", "--groups=4322"};
  const RunResult r = RunProgram("purge", o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* folder : {"DB/ORVA01.DEL", "DB/ORVA01.DEL/0001"}) {
    struct stat st;
    ASSERT_EQ(::stat(host.Path(folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_uid, 65534u) << folder;
    EXPECT_EQ(st.st_gid, 4322u) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0770u) << folder;
  }
}

// As root, a directory of root's that a group or others may write is no
// host directory purge works in, by mode or by ACL: a database's files
// count as files that cannot be opened (the start-up stops at the first),
// and a configuration so written is refused before anything is read;
// nothing is changed, and the note says why and what to do.
struct OthersWriteCase : NamedCase {
  const char* dir;
  mode_t mode;
  bool acl;  // a named user's write entry in place of the mode
  std::string out;
  std::string err_path;
  std::string err_why;
};

class RootsDirectoryOthersWriteTest : public ::testing::TestWithParam<OthersWriteCase> {};

TEST_P(RootsDirectoryOthersWriteTest, IsRefused) {
  const OthersWriteCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the refusal is root's";
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  WriteHostFile(host.Path("DB/ORVA0002.txt"), "text of 2");
  const std::string dir = host.Path(c.dir);
  ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
  if (c.acl) {
    const std::string setfacl = FindOnPath("setfacl");
    if (setfacl.empty()) GTEST_SKIP() << "setfacl is not installed";
    const std::string command = setfacl + " -m u:4321:rwx '" + dir + "'";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no ACLs here";
  }
  const HostTree before = host.DbTree();
  const RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("purge: " + host.Path(c.err_path) + ": " + c.err_why),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("chmod go-w"), std::string::npos) << r.err;
  EXPECT_EQ(host.DbTree(), before);
  ::chmod(dir.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    LinuxSide, RootsDirectoryOthersWriteTest,
    ::testing::Values(
        OthersWriteCase{{"DatabaseDirectoryWritableByAll"}, "DB", 01777, false,
                        "C:\\DB\\ORVA01.CFG" + Sjis(" がありません") + "\n",
                        "DB/ORVA01.CFG", "root's directory, and others may write it"},
        OthersWriteCase{{"DatabaseDirectoryWritableByItsGroup"}, "DB", 0775, false,
                        "C:\\DB\\ORVA01.CFG" + Sjis(" がありません") + "\n",
                        "DB/ORVA01.CFG", "root's directory, and others may write it"},
        OthersWriteCase{{"DatabaseDirectoryWritableThroughAnAcl"}, "DB", 0755, true,
                        "C:\\DB\\ORVA01.CFG" + Sjis(" がありません") + "\n",
                        "DB/ORVA01.CFG", "root's directory, and others may write it"},
        OthersWriteCase{{"ConfigurationDirectoryWritableByAll"}, "MES", 0777, false, "", "MES",
                        "its group or others may write it"}),
    CaseName());

// Run as root in the host user's directory, a note names the identity the
// run worked with.
TEST(LinuxSideTest, NoteNamesTheIdentityWorkedWith) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to work as another user";
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  GiveTo(host.root(), 4321, 4322);
  // A data file the owner may not write: the owner's run could not open it.
  ASSERT_EQ(::chown(host.Path("DB/ORVA01.BBS").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(host.Path("DB/ORVA01.BBS").c_str(), 0644), 0);
  const RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + "C:\\DB\\ORVA01.BBS" + Sjis(" を開けません") + "\n" +
                       Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "purge: " + host.Path("DB/ORVA01.BBS") + " as 4321: Permission denied\n");
}

// A database's directory below another host directory (here the
// configuration's, which the host's user owns) is reached as every name
// there is: swapped for a link to a directory of root's, it leads nowhere,
// and root's files are not purged as root.
TEST(LinuxSideTest, DatabaseDirectoryBelowAHostDirectoryIsNeverALink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's";
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  TempDir root_area;
  const std::string rootdir = root_area.path() + "/private";
  std::filesystem::rename(host.Path("DB"), rootdir);
  ASSERT_EQ(::chmod(rootdir.c_str(), 0700), 0);
  host.SetCatalogue({MakeEntry("Test", "TEST", "C:\\MES\\DB1\\")}, false);
  GiveTo(host.root(), 4321, 4322);
  ASSERT_EQ(::symlink(rootdir.c_str(), host.Path("MES/DB1").c_str()), 0);
  ASSERT_EQ(::lchown(host.Path("MES/DB1").c_str(), 4321, 4322), 0);
  const HostTree before = TreeOf(rootdir, TreeModes::kAll);
  const RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, "C:\\MES\\DB1\\ORVA01.CFG" + Sjis(" がありません") + "\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(TreeOf(rootdir, TreeModes::kAll), before);
}

// The host user's link on the way to a database's directory is followed
// as that user, as the user could follow it: to a directory of root's that
// the user may not read, it leads to nothing purge reads or changes.
TEST(LinuxSideTest, AnotherUsersLinkOnTheWayIsFollowedOnlyAsThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's";
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}});
  TempDir root_area;
  const std::string rootdir = root_area.path() + "/private";
  std::filesystem::rename(host.Path("DB"), rootdir);
  ASSERT_EQ(::chmod(rootdir.c_str(), 0700), 0);
  GiveTo(host.root(), 4321, 4322);
  ASSERT_EQ(::symlink(rootdir.c_str(), host.Path("DB").c_str()), 0);
  ASSERT_EQ(::lchown(host.Path("DB").c_str(), 4321, 4322), 0);
  const HostTree before = TreeOf(rootdir, TreeModes::kAll);
  const RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, "C:\\DB\\ORVA01.CFG" + Sjis(" がありません") + "\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(TreeOf(rootdir, TreeModes::kAll), before);
}

}  // namespace
}  // namespace orva::testing
