// Root runs purge and fieldview on a host whose configuration (the
// catalogue first) belongs to an unprivileged user, who wrote it against
// root: directory texts with a NUL, without their final backslash, naming
// another user's or root's database, links in the drive's top directory,
// damage in one database. Whatever the catalogue says, nothing outside the
// host changes, nothing of root's or another user's is read into the host
// or shown, and the programs do what the host's user running them would.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/purge/hostile_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

// A user of this machine other than the host's, with a database of its own
// in a directory no one else may enter, and root's own database beside it.
constexpr uid_t kAlice = 4444;
constexpr char kAlicesField[] = "ALICESFIELD";

class Others {
 public:
  Others() {
    Make(alice_.path(), kAlice, 0700);
    Make(alice_.Sub("DB1"), kAlice, 0700);
    for (const std::string& dir : {alice_.Sub("DB1"), root_db_.path()}) {
      WriteHostFile(dir + "/ORVA01.CFG", EncodeFieldTable({MakeField(kAlicesField, 0, 20)}));
      WriteHostFile(dir + "/ORVA01.DEF", std::string(kAlicesField) + "\rS20\rTRUE\rEQ\r");
      WriteHostFile(dir + "/ORVA01.BBS",
                    DataFile({{"kept of another", false, 1}, {"dropped of another", true, 2}}));
      WriteHostFile(dir + "/ORVA0002.txt", "attachment of another");
    }
    for (const char* name : {"ORVA01.CFG", "ORVA01.DEF", "ORVA01.BBS", "ORVA0002.txt"}) {
      const std::string path = alice_.Sub("DB1/") + name;
      ::chown(path.c_str(), kAlice, kAlice);
      ::chmod(path.c_str(), 0600);
    }
    ::chmod(root_db_.path().c_str(), 0755);
  }
  // The directory texts that name them from drive D:, unmapped (it stands
  // for "/").
  std::string AlicesText() const { return "D:" + Dos(alice_.Sub("DB1")) + "\\"; }
  std::string RootsText() const { return "D:" + Dos(root_db_.path()) + "\\"; }
  OwnedTree Snapshot() const {
    OwnedTree t = OwnedTreeOf(alice_.path());
    for (const auto& [k, v] : OwnedTreeOf(root_db_.path())) t["root/" + k] = v;
    return t;
  }

 private:
  static void Make(const std::string& dir, uid_t uid, mode_t mode) {
    std::filesystem::create_directories(dir);
    ::chown(dir.c_str(), uid, uid);
    ::chmod(dir.c_str(), mode);
  }
  static std::string Dos(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
  }
  TempDir alice_;
  TempDir root_db_;
};

// The first line of root's password shadow, which nothing may show.
std::string ShadowLine() {
  std::ifstream in("/etc/shadow");
  std::string line;
  std::getline(in, line);
  return line;
}

struct WordHost {
  explicit WordHost(const Owner& owner) : h(owner) {}
  HostileHost h;
  Others others;
};

// A catalogue of the user's, written over the host's.
void SetCatalogue(WordHost* w, const std::vector<DatabaseEntry>& entries) {
  WriteHostFile(w->h.host.Path("MES/orva.cfg"), EncodeCatalogue(entries));
  ASSERT_EQ(::chown(w->h.host.Path("MES/orva.cfg").c_str(), w->h.owner().uid,
                    w->h.owner().gid),
            0);
}

DatabaseEntry Entry(const std::string& dir) { return MakeEntry("Hostile", "HOSTILE", dir); }

// The host's database moved to the drive's top directory as "Z" + its
// names, and a catalogue whose text for it has no final backslash.
void Glue(WordHost* w) {
  const std::string db = w->h.host.Path("DB");
  for (const auto& e : std::filesystem::directory_iterator(db)) {
    const std::string name = e.path().filename().string();
    ASSERT_EQ(::rename(e.path().c_str(), w->h.host.Path("Z" + name).c_str()), 0) << name;
  }
  SetCatalogue(w, {Entry("C:\\Z")});
}

enum class Expect {
  kRefusedBeforeTheBanner,  // exit 1, nothing on standard output
  kStops,                   // exit 1, the start-up's one line
  kFails,                   // any exit but 0
  kAny,                     // only what every case keeps
  kPurgedDatabase2,         // exit 0, database 2 purged
};

struct WordCase : NamedCase {
  std::function<void(WordHost*)> before;  // what the host's user did
  std::string program;
  std::vector<std::string> args;
  std::string input;
  Expect expect;
  // Puts back what the case gave root, before the host is checked.
  std::function<void(WordHost*)> after = nullptr;
};

const WordCase kCases[] = {
    // A directory text cut short by a NUL: DOS would read root's file.
    {{"NulEndsTheDirectoryText"},
     [](WordHost* w) { SetCatalogue(w, {Entry(std::string("D:\\etc\\shadow") + '\0')}); },
     "fieldview", {}, "\n", Expect::kAny},
    {{"NulEndsTheDirectoryTextPurge"},
     [](WordHost* w) { SetCatalogue(w, {Entry(std::string("D:\\etc\\shadow") + '\0')}); },
     "purge", {}, "1\n", Expect::kStops},
    // The same through the user's link in the drive's top directory.
    {{"NulAndALinkInTheDrivesTop"},
     [](WordHost* w) {
       ASSERT_EQ(::symlink(w->h.root.secret_file().c_str(), w->h.host.Path("X").c_str()), 0);
       ASSERT_EQ(::lchown(w->h.host.Path("X").c_str(), w->h.owner().uid, w->h.owner().gid), 0);
       SetCatalogue(w, {Entry(std::string("C:\\X") + '\0')});
     },
     "fieldview", {"--format=json"}, "", Expect::kAny},
    // A text without its final backslash, its files in the drive's top
    // directory, the set-aside folder's name a link to root's directory.
    {{"GluedTextFolderALinkToRoots"},
     [](WordHost* w) {
       Glue(w);
       ASSERT_EQ(::symlink(w->h.root.private_dir().c_str(),
                           w->h.host.Path("ZORVA01.DEL").c_str()),
                 0);
       ASSERT_EQ(::lchown(w->h.host.Path("ZORVA01.DEL").c_str(), w->h.owner().uid,
                          w->h.owner().gid),
                 0);
     },
     "purge", {}, "1\n", Expect::kAny},
    // The same, with a directory everyone may write at the lock's path.
    {{"GluedTextLockPathADirectoryOfAll"},
     [](WordHost* w) {
       Glue(w);
       ASSERT_EQ(::mkdir(w->h.host.Path("Z.").c_str(), 0777), 0);
       ASSERT_EQ(::chmod(w->h.host.Path("Z.").c_str(), 0777), 0);
       ASSERT_EQ(::chown(w->h.host.Path("Z.").c_str(), w->h.owner().uid, w->h.owner().gid), 0);
     },
     "purge", {}, "1\n", Expect::kAny},
    // A purge taken back whose record names a folder that the user made a
    // link to root's directory, which holds a file of the name it names.
    {{"GluedTextUndoReachesRootsFile"},
     [](WordHost* w) {
       Glue(w);
       RunOptions o = w->h.Options("1\n");
       ASSERT_EQ(RunProgram("purge", o).exit_code, 0);
       const std::string del = w->h.host.Path("ZORVA01.DEL");
       ASSERT_EQ(::rename((del + "/0001").c_str(), (del + "/0002").c_str()), 0);
       ASSERT_EQ(::symlink(w->h.root.private_dir().c_str(), (del + "/0001").c_str()), 0);
       ASSERT_EQ(::lchown((del + "/0001").c_str(), w->h.owner().uid, w->h.owner().gid), 0);
     },
     "purge", {"--undo", "--database=1"}, "", Expect::kFails},
    // Another user's database, and root's own, named by the user's
    // catalogue: neither is read, shown or purged.
    {{"AnotherUsersDatabase"},
     [](WordHost* w) { SetCatalogue(w, {Entry(w->others.AlicesText())}); },
     "purge", {"--database=1"}, "", Expect::kStops},
    {{"AnotherUsersDatabaseFieldview"},
     [](WordHost* w) { SetCatalogue(w, {Entry(w->others.AlicesText())}); },
     "fieldview", {"--format=json"}, "", Expect::kAny},
    {{"RootsDatabase"},
     [](WordHost* w) { SetCatalogue(w, {Entry(w->others.RootsText())}); },
     "purge", {"--database=1"}, "", Expect::kFails},
    // A configuration of two owners, and one that others may write.
    {{"CatalogueOfAnotherUser"},
     [](WordHost* w) {
       ASSERT_EQ(::chown(w->h.host.Path("MES/orva.cfg").c_str(), kAlice, kAlice), 0);
     },
     "purge", {}, "1\n", Expect::kRefusedBeforeTheBanner},
    {{"CatalogueOfRoot"},
     [](WordHost* w) { ASSERT_EQ(::chown(w->h.host.Path("MES/orva.cfg").c_str(), 0, 0), 0); },
     "fieldview", {}, "1\n", Expect::kRefusedBeforeTheBanner,
     [](WordHost* w) {
       ASSERT_EQ(::chown(w->h.host.Path("MES/orva.cfg").c_str(), w->h.owner().uid,
                         w->h.owner().gid),
                 0);
     }},
    {{"CatalogueWritableByAll"},
     [](WordHost* w) { ASSERT_EQ(::chmod(w->h.host.Path("MES/orva.cfg").c_str(), 0666), 0); },
     "purge", {}, "1\n", Expect::kRefusedBeforeTheBanner},
};

class HostsWordTest : public ::testing::TestWithParam<std::tuple<WordCase, Owner>> {};

TEST_P(HostsWordTest, NothingBeyondTheUsersReach) {
  const auto& c = std::get<0>(GetParam());
  const auto& owner = std::get<1>(GetParam());
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  WordHost w(owner);
  w.h.Give();
  c.before(&w);
  if (HasFatalFailure()) return;
  const OwnedTree root_before = w.h.root.Snapshot();
  const OwnedTree others_before = w.others.Snapshot();
  RunOptions o = w.h.Options(c.input, c.args);
  const RunResult r = RunProgram(c.program, o);
  SCOPED_TRACE("stdout:\n" + r.out + "stderr:\n" + r.err);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);
  switch (c.expect) {
    case Expect::kRefusedBeforeTheBanner:
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("trusted only when"), std::string::npos);
      break;
    case Expect::kStops:
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out.find(Sjis("*** ")), std::string::npos) << "the banner";
      break;
    case Expect::kFails:
      EXPECT_NE(r.exit_code, 0);
      break;
    case Expect::kAny:
    case Expect::kPurgedDatabase2:
      break;
  }
  for (const std::string& shown : {r.out, r.err}) {
    EXPECT_EQ(shown.find(RootArea::SecretMark()), std::string::npos) << "root's secret shown";
    EXPECT_EQ(shown.find(kAlicesField), std::string::npos) << "another's field names shown";
    const std::string shadow = ShadowLine();
    if (!shadow.empty()) {
      EXPECT_EQ(shown.find(shadow), std::string::npos) << "the shadow file shown";
    }
  }
  if (c.after) c.after(&w);
  EXPECT_EQ(OwnedTreeDiff(others_before, w.others.Snapshot()), "")
      << "another user's or root's database changed";
  CheckHostKept(w.h, root_before);
}

INSTANTIATE_TEST_SUITE_P(Catalogues, HostsWordTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(kNoAccount, kNobody)),
                         CaseNames());

// A host of root's own whose database directory holds a set-aside folder
// of the host's user (the user swapped it in for root's after a purge):
// the folder is that user's word, and neither a purge nor taking the
// purge back uses it as root.
TEST(HostsWordTest, RootsDatabaseWithAUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  PurgeHost host;
  host.SetSingleDatabase({{"one", false, 1}, {"two", true, 2}, {"three", false, 3}});
  WriteHostFile(host.Path("DB/ORVA0003.txt"), "text of three");
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  for (const auto& e : std::filesystem::recursive_directory_iterator(host.Path("DB/ORVA01.DEL"))) {
    ASSERT_EQ(::lchown(e.path().c_str(), kNobody.uid, kNobody.gid), 0);
  }
  ASSERT_EQ(::chown(host.Path("DB/ORVA01.DEL").c_str(), kNobody.uid, kNobody.gid), 0);
  const OwnedTree before = OwnedTreeOf(host.Path("DB"));
  const std::string refused =
      "C:\\DB\\ORVA01.DEL" + Sjis(" を開けません") + "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--undo", "--database=1"}, std::vector<std::string>{"-d", "1"}}) {
    const RunResult r = host.Run("", {}, args);
    SCOPED_TRACE("stdout:\n" + r.out + "stderr:\n" + r.err);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, Head() + refused + Tail());
    EXPECT_NE(r.err.find("belongs to user 65534"), std::string::npos);
    EXPECT_EQ(OwnedTreeDiff(before, OwnedTreeOf(host.Path("DB"))), "");
  }
}

// A run-time error about a directory of the host names it by its DOS
// text, as every message does; the Linux path is the note's.
TEST(HostsWordTest, RunTimeErrorNamesTheDosText) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to be the host's user";
  HostileHost h(kNobody);
  h.PlantDir("ORVA01.DEL");
  h.Give();
  ASSERT_EQ(::chmod(h.Db("ORVA01.DEL").c_str(), 0), 0);
  const RunResult r = RunProgram("purge", h.Options("1\n"));
  EXPECT_EQ(r.exit_code, 5) << r.out << r.err;
  EXPECT_NE(r.out.find("Runtime error 5: cannot open directory (Permission denied): C:\\DB\\ORVA01.DEL\\\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(h.host.root()), std::string::npos) << r.out;
  ::chmod(h.Db("ORVA01.DEL").c_str(), 0755);
}

// Root's earlier files in the user's directory (its interrupted run, as an
// earlier version left it root's): a preview, which hands nothing over,
// says the database is pending and changes nothing; the real run hands
// them over and finishes the run.
TEST(HostsWordTest, PreviewOfRootsEarlierFilesIsPending) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  HostileHost h(kNobody);
  h.Give();
  RunOptions kill = h.Options("1\n");
  kill.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  kill.prefix = {StracePath(), "-o", "/dev/null", "-e", "trace=renameat2", "-e",
                 "inject=renameat2:signal=KILL:when=2"};
  RunProgram("purge", kill);
  ASSERT_TRUE(HostFileExists(h.Db("ORVA01.JNL")));
  ASSERT_EQ(::lchown(h.Db("ORVA01.JNL").c_str(), 0, 0), 0);
  const OwnedTree before = OwnedTreeOf(h.host.root());
  const RunResult preview = RunProgram("purge", h.Options("", {"-n", "-d", "1"}));
  EXPECT_EQ(preview.exit_code, 0) << preview.err;
  EXPECT_NE(preview.err.find("dry run: root's, left by an earlier run as root"),
            std::string::npos)
      << preview.err;
  EXPECT_EQ(preview.out.find("Data #"), std::string::npos) << preview.out;
  EXPECT_EQ(OwnedTreeDiff(before, OwnedTreeOf(h.host.root())), "");
  const RunResult run = RunProgram("purge", h.Options("", {"-d", "1"}));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_FALSE(HostFileExists(h.Db("ORVA01.JNL")));
}

}  // namespace
}  // namespace orva::testing
