// What the built program's exit status and standard error say of what it
// could read: a catalogue that is missing or cannot be opened, databases
// none of which could be read, and a wrong source of a database other than
// the one named. Standard output stays exactly as the dialogue writes it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/fieldview/fieldview_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

const std::string kNoDatabases = Sjis("該当するデータベースはありません。");
const std::string kEmptyList = "\n" + kNoDatabases + "\n\n";
const std::string kUtf8Hint =
    " (an entry of this name spelled in UTF-8 is there: the host's names must "
    "stay Shift-JIS; convert them with convmv, as the README says)";
const std::string kNoneRead =
    "fieldview: no database's directory or definition source could be read\n";
const std::string kSoundSource = "A\rR\rTRUE\rEQ\r";

// A directory whose Shift-JIS name 表計算 became UTF-8 in a copy.
const std::string kSjisDir = Sjis("表計算");
const std::string kUtf8Dir = "表計算";

// Two databases in D:\DB1\ and D:\DB2\, the first with a source, both
// with a field in their catalogue records.
void TwoDatabases(FieldviewHost* h) {
  h->WriteCatalogue({MakeEntry("One", "ONE", "D:\\DB1\\", {MakeField("X", FieldDef::kInteger, 2)}),
                     MakeEntry("Two", "TWO", "D:\\DB2\\", {MakeField("Y", FieldDef::kInteger, 2)})});
  h->WriteSource("DB1", 1, kSoundSource);
  std::filesystem::create_directory(h->dir.Sub("DB2"));
}

const std::string kTwoDatabasesList = "\n0001: ONE      One\n0002: TWO      Two\n\n";

// The host as the user nobody has it, for a run as nobody.
void GiveToNobody(const std::string& root) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
  }
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
}

struct UnreadCase : NamedCase {
  std::function<void(FieldviewHost*)> setup;
  // In place of BBSMES=D:\ (ORVA_DRIVE_D is set), with ROOT as in err.
  std::vector<std::string> vars;
  std::vector<std::string> args;
  std::string input;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, with ROOT for the host's directory
  int exit_code;
  // Run as the user nobody on a host given to it (root and setpriv needed).
  bool as_nobody = false;
};

std::vector<std::string> Bbsmes() { return {"BBSMES=D:\\"}; }

std::vector<UnreadCase> UnreadCases() {
  const std::string absent =
      "fieldview: ROOT/ORVA.CFG: No such file or directory: there is no catalogue at "
      "BBSMES=D:\\\n";
  return {
      // The catalogue: missing is a failure for a script's check, though the
      // dialogue goes on with no database as it always did.
      {"CatalogueMissingList", [](FieldviewHost*) {}, Bbsmes(), {"--list"}, "", kEmptyList,
       absent, 1},
      {"CatalogueMissingDialogue", [](FieldviewHost*) {}, Bbsmes(), {}, "", Head() + Prompt(),
       absent, 1},
      {"CatalogueMissingJson", [](FieldviewHost*) {}, Bbsmes(), {"--format=json"}, "", "",
       absent, 1},
      {"CatalogueMissingCsv", [](FieldviewHost*) {}, Bbsmes(), {"--format=csv"}, "", "",
       absent, 1},
      {"BbsmesNotSet", [](FieldviewHost*) {}, {}, {"-l"}, "", kEmptyList,
       "fieldview: ROOT/ORVA.CFG: No such file or directory: there is no catalogue (BBSMES "
       "is not set, so the current directory is used)\n",
       1},
      {"BbsmesEmpty", [](FieldviewHost*) {}, {"BBSMES="}, {"-l"}, "", kEmptyList,
       "fieldview: ROOT/ORVA.CFG: No such file or directory: there is no catalogue (BBSMES "
       "is empty, so the current directory is used)\n",
       1},
      // A drive's directory that is not there, or not a directory.
      {"DriveDirectoryMissing", [](FieldviewHost*) {},
       {"BBSMES=E:\\BBS\\", "ORVA_DRIVE_E=ROOT/gone"}, {"-l"}, "", kEmptyList,
       "fieldview: ROOT/gone/BBS/ORVA.CFG: No such file or directory: there is no catalogue "
       "at BBSMES=E:\\BBS\\ (ORVA_DRIVE_E is ROOT/gone, which does not exist)\n",
       1},
      {"DriveDirectoryIsAFile",
       [](FieldviewHost* h) { WriteHostFile(h->dir.Sub("drive"), ""); },
       {"BBSMES=E:\\", "ORVA_DRIVE_E=ROOT/drive"}, {"-l"}, "", kEmptyList,
       "fieldview: ROOT/drive/ORVA.CFG: No such file or directory: there is no catalogue "
       "at BBSMES=E:\\ (ORVA_DRIVE_E is ROOT/drive, which is not a directory)\n",
       1},
      {"DatabaseDriveMissing",
       [](FieldviewHost* h) {
         h->WriteCatalogue({MakeEntry("One", "ONE", "E:\\DB1\\")}, /*folders=*/false);
       },
       {"BBSMES=D:\\", "ORVA_DRIVE_E=ROOT/gone"}, {"-l"}, "", "\n0001: ONE      One\n\n",
       "fieldview: ROOT/gone/DB1: the directory of database 1 is not there (ORVA_DRIVE_E is "
       "ROOT/gone, which does not exist)\n" +
           kNoneRead,
       1},
      {"CatalogueDirectoryInUtf8",
       [](FieldviewHost* h) {
         WriteHostFile(h->dir.Sub(kUtf8Dir + "/ORVA.CFG"),
                       EncodeCatalogue({MakeEntry("One", "ONE", "D:\\")}));
       },
       {"BBSMES=D:\\" + kSjisDir + "\\"}, {"-l"}, "", kEmptyList,
       "fieldview: ROOT/" + kSjisDir +
           "/ORVA.CFG: No such file or directory: there is no catalogue at BBSMES=D:\\" +
           kSjisDir + "\\" + kUtf8Hint + "\n",
       1},
      {"CatalogueIsADirectory",
       [](FieldviewHost* h) { std::filesystem::create_directory(h->dir.Sub("ORVA.CFG")); },
       Bbsmes(), {}, "?\n", Head() + Prompt() + kEmptyList + Prompt(),
       "fieldview: ROOT/ORVA.CFG: not a regular file\n", 1},
      // A catalogue of no records was read: there is just no database.
      {"CatalogueEmpty", [](FieldviewHost* h) { h->WriteCatalogue({}); }, Bbsmes(), {"-l"}, "",
       kEmptyList, "", 0},

      // The databases: a missing directory is told with the likely cause;
      // with not one database read the run is a failure.
      {"DatabaseDirectoryMissing",
       [](FieldviewHost* h) {
         h->WriteCatalogue({MakeEntry("One", "ONE", "D:\\DB1\\")}, /*folders=*/false);
       },
       Bbsmes(), {"-l"}, "", "\n0001: ONE      One\n\n",
       "fieldview: ROOT/DB1: the directory of database 1 is not there\n" + kNoneRead, 1},
      {"DatabaseDirectoryInUtf8",
       [](FieldviewHost* h) {
         h->WriteCatalogue({MakeEntry("Memo", "MEMO", "D:\\" + kSjisDir + "\\",
                                      {MakeField("X", FieldDef::kInteger, 2)})},
                           /*folders=*/false);
         WriteHostFile(h->dir.Sub(kUtf8Dir + "/ORVA01.DEF"), kSoundSource);
       },
       Bbsmes(), {}, "1\n", Head() + Prompt() + ShortLayout("Ii") + Prompt(),
       "fieldview: ROOT/" + kSjisDir + ": the directory of database 1 is not there" +
           kUtf8Hint + "\n" + kNoneRead,
       1},
      {"OneOfTwoDirectoriesMissing",
       [](FieldviewHost* h) {
         TwoDatabases(h);
         std::filesystem::remove(h->dir.Sub("DB2"));
       },
       Bbsmes(), {"-l"}, "", kTwoDatabasesList,
       "fieldview: ROOT/DB2: the directory of database 2 is not there\n", 0},
      // A source that is not there is the normal case.
      {"SourcesMissing",
       [](FieldviewHost* h) {
         TwoDatabases(h);
         std::filesystem::remove(h->dir.Sub("DB1/orva01.def"));
       },
       Bbsmes(), {"-l"}, "", kTwoDatabasesList, "", 0},
      // With --database, the database named is the one that counts.
      {"NamedDatabaseDirectoryMissing",
       [](FieldviewHost* h) {
         TwoDatabases(h);
         std::filesystem::remove_all(h->dir.Sub("DB1"));
       },
       Bbsmes(), {"-d", "1", "--format=json"}, "", "",
       "fieldview: ROOT/DB1: the directory of database 1 is not there\n"
       "fieldview: the directory or definition source of database 1 could not be read\n",
       1},
      {"NamedDatabaseDirectoryMissingDrawn",
       [](FieldviewHost* h) {
         TwoDatabases(h);
         std::filesystem::remove_all(h->dir.Sub("DB1"));
       },
       Bbsmes(), {"-d", "1"}, "", Head() + ShortLayout("Ii"),
       "fieldview: ROOT/DB1: the directory of database 1 is not there\n"
       "fieldview: the directory or definition source of database 1 could not be read\n",
       1},
      {"OtherDatabaseDirectoryMissing",
       [](FieldviewHost* h) {
         TwoDatabases(h);
         std::filesystem::remove_all(h->dir.Sub("DB1"));
       },
       Bbsmes(), {"-d", "2"}, "", Head() + ShortLayout("Ii"),
       "fieldview: ROOT/DB1: the directory of database 1 is not there\n", 0},

      // What the user nobody may not read of its own host.
      {"UnreadableCatalogue",
       [](FieldviewHost* h) {
         TwoDatabases(h);
         GiveToNobody(h->dir.path());
         ::chown(h->dir.Sub("ORVA.CFG").c_str(), 0, 0);
         ::chmod(h->dir.Sub("ORVA.CFG").c_str(), 0600);
       },
       Bbsmes(), {}, "", Head() + Prompt(), "fieldview: ROOT/ORVA.CFG: Permission denied\n", 1,
       true},
      {"UnreadableCatalogueList",
       [](FieldviewHost* h) {
         TwoDatabases(h);
         GiveToNobody(h->dir.path());
         ::chown(h->dir.Sub("ORVA.CFG").c_str(), 0, 0);
         ::chmod(h->dir.Sub("ORVA.CFG").c_str(), 0600);
       },
       Bbsmes(), {"--list"}, "", kEmptyList, "fieldview: ROOT/ORVA.CFG: Permission denied\n", 1,
       true},
      {"UnreadableCatalogueJson",
       [](FieldviewHost* h) {
         TwoDatabases(h);
         GiveToNobody(h->dir.path());
         ::chown(h->dir.Sub("ORVA.CFG").c_str(), 0, 0);
         ::chmod(h->dir.Sub("ORVA.CFG").c_str(), 0600);
       },
       Bbsmes(), {"--format=json"}, "", "", "fieldview: ROOT/ORVA.CFG: Permission denied\n", 1,
       true},
      {"ConfigurationDirectoryClosed",
       [](FieldviewHost* h) {
         WriteHostFile(h->dir.Sub("BBS/ORVA.CFG"),
                       EncodeCatalogue({MakeEntry("One", "ONE", "D:\\")}));
         GiveToNobody(h->dir.path());
         ::chmod(h->dir.Sub("BBS").c_str(), 0);
       },
       {"BBSMES=D:\\BBS\\"}, {"-l"}, "", kEmptyList,
       "fieldview: ROOT/BBS/ORVA.CFG: Permission denied\n", 1, true},
      {"DatabaseDirectoriesClosed",
       [](FieldviewHost* h) {
         TwoDatabases(h);
         GiveToNobody(h->dir.path());
         ::chmod(h->dir.Sub("DB1").c_str(), 0);
         ::chmod(h->dir.Sub("DB2").c_str(), 0);
       },
       Bbsmes(), {"-l"}, "", kTwoDatabasesList,
       "fieldview: ROOT/DB1/ORVA01.DEF: Permission denied\n"
       "fieldview: ROOT/DB2/ORVA02.DEF: Permission denied\n" +
           kNoneRead,
       1, true},
  };
}

class FieldviewUnreadTest : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(FieldviewUnreadTest, ExitStatusAndNotesSayWhatWasNotRead) {
  const UnreadCase& c = GetParam();
  const std::string setpriv = FindOnPath("setpriv");
  if (c.as_nobody && (::geteuid() != 0 || setpriv.empty())) {
    GTEST_SKIP() << "needs root and setpriv";
  }
  FieldviewHost host;
  c.setup(&host);
  if (HasFatalFailure()) return;
  const auto rooted = [&](std::string text) {
    for (size_t at = text.find("ROOT"); at != std::string::npos; at = text.find("ROOT")) {
      text.replace(at, 4, host.dir.path());
    }
    return text;
  };
  RunOptions o;
  for (const std::string& v : c.vars) o.env.push_back(rooted(v));
  o.env.push_back("ORVA_DRIVE_D=" + host.dir.path());
  o.cwd = host.dir.path();
  o.input = c.input;
  o.args = c.args;
  if (c.as_nobody) o.prefix = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  const RunResult r = RunProgram("fieldview", o);
  EXPECT_EQ(Show(r.out), Show(c.out));
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, rooted(c.err));
  EXPECT_EQ(r.exit_code, c.exit_code);
  // The test's own clean-up may need to enter every directory again.
  for (const auto& e : std::filesystem::recursive_directory_iterator(host.dir.path())) {
    if (e.is_directory()) ::chmod(e.path().c_str(), 0755);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, FieldviewUnreadTest, ::testing::ValuesIn(UnreadCases()),
                         CaseName());

// Database 2's source is wrong: database 1 alone, named with --format, is
// written all the same, the wrong source a note; everything else stops
// there as the dialogue's check of every definition does.
class WrongOtherSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TwoDatabases(&host_);
    TwoDatabases(&sound_);
    host_.WriteSource("DB2", 2, "A\r;\rQ\rTRUE\rEQ\r");
  }
  RunResult Run(const FieldviewHost& host, std::vector<std::string> args,
                const std::string& input = "") const {
    RunOptions o;
    o.env = {"BBSMES=D:\\", "ORVA_DRIVE_D=" + host.dir.path()};
    o.cwd = host.dir.path();
    o.args = std::move(args);
    o.input = input;
    return RunProgram("fieldview", o);
  }
  std::string Note() const {
    return "fieldview: " + host_.dir.Sub("DB2/orva02.def") +
           ": line 3: the attribute begins with none of I, R, S, L\n";
  }

  FieldviewHost host_;
  FieldviewHost sound_;  // the same host with database 2's source sound
};

const std::string kStop =
    "D:\\DB2\\ORVA02.DEF" + Sjis(" に誤りがあります。属性定義不正:") + "Q\nQ\n";

TEST_F(WrongOtherSourceTest, NamedDatabasesDataGoesOut) {
  for (const char* format : {"--format=json", "--format=csv"}) {
    SCOPED_TRACE(format);
    const RunResult want = Run(sound_, {"--database=1", format});
    ASSERT_EQ(want.exit_code, 0) << want.err;
    ASSERT_EQ(want.err, "");
    const RunResult r = Run(host_, {"--database=1", format});
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, Note());
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST_F(WrongOtherSourceTest, NamedDatabaseWrongStops) {
  const RunResult r = Run(host_, {"--database=2", "--format=json"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Note() + "fieldview: D:\\DB2\\ORVA02.DEF に誤りがあります。属性定義不正:Q\n"
                            "fieldview: Q\n");
  EXPECT_EQ(r.exit_code, 1);
}

// The dialogue, --list, the drawing of a named database and the data of
// every database check every source: the specified stop on standard output,
// and its line on standard error.
TEST_F(WrongOtherSourceTest, EverythingElseStops) {
  struct Way {
    std::vector<std::string> args;
    std::string input;
    bool data;
  };
  for (const Way& way : {Way{{}, "1\n", false}, Way{{}, "", false}, Way{{"-l"}, "", false},
                         Way{{"-d", "1"}, "", false}, Way{{"--format=json"}, "", true}}) {
    SCOPED_TRACE(::testing::PrintToString(way.args) + way.input);
    const RunResult r = Run(host_, way.args, way.input);
    EXPECT_EQ(Show(r.out), way.data ? "" : Show(kStop));
    EXPECT_EQ(r.err, way.data ? Note() +
                                    "fieldview: D:\\DB2\\ORVA02.DEF に誤りがあります。属性定義不正:Q\n"
                                    "fieldview: Q\n"
                              : Note());
    EXPECT_EQ(r.exit_code, 1);
  }
}

}  // namespace
}  // namespace orva::testing
