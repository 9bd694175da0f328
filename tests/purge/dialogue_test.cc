// The purge utility's start-up and selection dialogue, end to end through
// the built program.
#include <gtest/gtest.h>

#include "tests/purge/purge_host.h"

namespace orva::testing {
namespace {

// Four databases, each in its own directory; database n holds n live
// records, so the lines of a purge tell which one was chosen.
void FourDatabases(PurgeHost* host) {
  host->SetCatalogue({
      MakeEntry("First", "NEWS", "C:\\D1\\"),
      MakeEntry("Second", "123", "C:\\D2\\"),
      MakeEntry("Third", "AB", "C:\\D3\\", {}, "", 0, 0,
                /*pad_short_name=*/false),
      MakeEntry("Fourth", "LONGNAMES", "C:\\D4\\"),
  });
  for (int n = 1; n <= 4; ++n) {
    std::vector<Rec> recs;
    for (int i = 1; i <= n; ++i) recs.push_back({"r" + std::to_string(i), false, i});
    WriteHostFile(host->Path("D" + std::to_string(n) + "/ORVA0" +
                             std::to_string(n) + ".BBS"),
                  DataFile(recs));
  }
}

std::string DataLines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "Data #   " + std::to_string(i) + "\n";
  return out;
}

struct DialogueCase {
  const char* name;
  std::string input;
  std::string middle;  // what stands between the banner block and the end
};

TEST(PurgeDialogueTest, AnswersTable) {
  const std::string P = Prompt();
  const std::string too_large = "Number too large:    4 maximum.\n";
  const std::string list =
      "\n0001: NEWS     First\n0002: 123      Second\n0003: ABThird\n"
      "0004: LONGNAMESFourth\n\n";
  const std::vector<DialogueCase> cases = {
      {"zero ends", "0\n", P},
      {"empty line ends", "\n", P},
      {"end of input ends", "", P},
      {"carriage return before the line end", "0\r\n", P},
      {"question mark lists and asks again", "?\n0\n", P + list + P},
      {"blanks only are refused silently", "   \n0\n", P + P},
      {"negative number refused silently", "-1\n0\n", P + P},
      {"one above the maximum", "5\n0\n", P + too_large + P},
      {"largest 32-bit number", "2147483647\n0\n", P + too_large + P},
      {"beyond 32 bits is no number and no name", "99999999999\n\n", P + P},
      {"hexadecimal", "$A\n0\n", P + too_large + P},
      {"hexadecimal choice", "$2\n", P + DataLines(2)},
      {"plus sign", "+2\n", P + DataLines(2)},
      {"number choice", "3\n", P + DataLines(3)},
      {"short name in small letters", "news\n", P + DataLines(1)},
      {"short name in mixed case", "NeWs\n", P + DataLines(1)},
      {"leading blank defeats the name", " news\n0\n", P + P},
      {"digits are a number, never a name", "123\n0\n", P + too_large + P},
      {"stored name shorter than nine matches nothing", "ab\n0\n", P + P},
      {"only the first nine characters count", "longnamesxyz\n",
       P + DataLines(4)},
      {"trailing blank is no number", "3 \n0\n", P + P},
      {"answer cut to sixteen bytes", "00000000000000001\n", P},
      {"list, refusal and choice", "?\nzzz\n9\n2\n",
       P + list + P + P + too_large + P + DataLines(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PurgeHost host;
    FourDatabases(&host);
    RunResult r = host.Run(c.input);
    EXPECT_EQ(r.out, Head() + c.middle + Tail());
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(PurgeDialogueTest, NoDatabases) {
  const std::string P = Prompt();
  for (bool empty_file : {true, false}) {
    SCOPED_TRACE(empty_file ? "empty catalogue" : "missing catalogue");
    PurgeHost host;
    if (empty_file) WriteHostFile(host.Path("MES/orva.cfg"), "");
    RunResult r = host.Run("?\n1\nnews\n0\n");
    EXPECT_EQ(r.out, Head() + P + "\n\n" + P +
                         "Number too large:    0 maximum.\n" + P + P + Tail());
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(PurgeDialogueTest, ChosenDatabaseWithoutDataFileTouchesNothing) {
  PurgeHost host;
  host.SetCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")});
  Tree before = host.DbTree();
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + Tail());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(host.DbTree(), before);
}

TEST(PurgeDialogueTest, ListShowsDoubleByteTitleAsStored) {
  PurgeHost host;
  // A title of sixteen double-byte characters fills its 32 bytes.
  std::string title = Sjis("全角文字のタイトルです全角文字の");
  ASSERT_EQ(title.size(), 32u);
  DatabaseEntry e = MakeEntry("", "TEST", "C:\\DB\\");
  e.title.Assign(title);
  host.SetCatalogue({e});
  RunResult r = host.Run("?\n0\n");
  std::string line = "0001: TEST     " + title;
  EXPECT_EQ(r.out, Head() + Prompt() + "\n" + line + "\n\n" + Prompt() + Tail());
}

struct StopCase {
  const char* name;
  std::function<void(PurgeHost*)> build;
  std::string out;
  int exit_code;
  std::vector<std::string> vars = {};
};

TEST(PurgeStartupTest, StopsTable) {
  auto three = [](PurgeHost* h) {
    h->SetCatalogue({MakeEntry("A", "A", "C:\\D1\\"), MakeEntry("B", "B", "C:\\D2\\"),
                     MakeEntry("C", "C", "C:\\D3\\")});
  };
  const std::vector<StopCase> cases = {
      {"configuration directory without its final backslash",
       three,
       "C:\\MESdefine.cfg" + Sjis(" がありません") + "\n", 1, {"BBSMES=C:\\MES"}},
      {"missing field table stops before the later ones",
       [&](PurgeHost* h) {
         three(h);
         std::filesystem::remove(h->Path("D2/ORVA02.CFG"));
         std::filesystem::remove(h->Path("D3/ORVA03.CFG"));
       },
       "C:\\D2\\ORVA02.CFG" + Sjis(" がありません") + "\n", 1},
      {"read-only field table counts as missing",
       [&](PurgeHost* h) {
         three(h);
         ::chmod(h->Path("D1/ORVA01.CFG").c_str(), 0444);
       },
       "C:\\D1\\ORVA01.CFG" + Sjis(" がありません") + "\n", 1},
      {"catalogue of two records and a piece",
       [&](PurgeHost* h) {
         h->SetCatalogue({MakeEntry("A", "A", "C:\\D1\\"),
                          MakeEntry("B", "B", "C:\\D2\\")});
         WriteHostFile(h->Path("MES/orva.cfg"),
                       ReadHostFile(h->Path("MES/orva.cfg")) +
                           std::string(100, 'x'));
       },
       "Runtime error 100: read cut short: C:\\MES\\orva.cfg\n", 100},
      {"eleven databases",
       [&](PurgeHost* h) {
         std::vector<DatabaseEntry> e;
         for (int i = 0; i < 11; ++i) e.push_back(MakeEntry("T", "S", "C:\\DB\\"));
         h->SetCatalogue(e);
       },
       "C:\\MES\\orva.cfg" +
           Sjis(" に誤りがあります。-- データベース総数超過 --") + "\n",
       1},
      {"thirty-three fields",
       [&](PurgeHost* h) {
         h->SetCatalogue({MakeEntry("A", "A", "C:\\D1\\")});
         std::vector<FieldDef> f(33, MakeField("F", 1, 2));
         WriteHostFile(h->Path("D1/ORVA01.CFG"), EncodeFieldTable(f));
       },
       "C:\\D1\\ORVA01.CFG" +
           Sjis(" に誤りがあります。-- フィールド総数超過 --") + "\n",
       1},
      {"field table with a piece of a record",
       [&](PurgeHost* h) {
         h->SetCatalogue({MakeEntry("A", "A", "C:\\D1\\")});
         WriteHostFile(h->Path("D1/ORVA01.CFG"),
                       EncodeFieldTable({MakeField("F", 1, 2)}) + "12345");
       },
       "Runtime error 100: read cut short: C:\\D1\\ORVA01.CFG\n", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PurgeHost host;
    c.build(&host);
    RunResult r = host.Run("0\n", c.vars);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

TEST(PurgeStartupTest, LongConfigurationDirectoryIsNotCut) {
  PurgeHost host;
  const std::string dir = std::string(60, 'm') + "/" + std::string(40, 'n');
  const std::string dos = "C:\\" + std::string(60, 'm') + "\\" + std::string(40, 'n') + "\\";
  host.WriteHostConfigFiles(dir);
  const std::string catalogue = EncodeCatalogue({MakeEntry("Long", "LONG", "C:\\DB\\")});
  WriteHostFile(host.Path(dir + "/orva.cfg"), catalogue);
  WriteHostFile(host.Path("DB/ORVA01.CFG"), "");
  RunResult r = host.Run("?\n0\n", {"BBSMES=" + dos});
  EXPECT_EQ(r.out, Head() + Prompt() + "\n0001: LONG     Long\n\n" + Prompt() + Tail());

  WriteHostFile(host.Path(dir + "/orva.cfg"), catalogue + "piece");
  r = host.Run("0\n", {"BBSMES=" + dos});
  EXPECT_EQ(r.out, "Runtime error 100: read cut short: " + dos + "orva.cfg\n");
  EXPECT_EQ(r.exit_code, 100);
}

TEST(PurgeStartupTest, FullTablesAreAccepted) {
  PurgeHost host;
  std::vector<DatabaseEntry> e;
  for (int i = 0; i < 10; ++i) e.push_back(MakeEntry("T", "S", "C:\\DB\\"));
  host.SetCatalogue(e);
  std::vector<FieldDef> f(32, MakeField("F", 1, 2));
  WriteHostFile(host.Path("DB/ORVA10.CFG"), EncodeFieldTable(f));
  RunResult r = host.Run("0\n");
  EXPECT_EQ(r.out, Head() + Prompt() + Tail());
  EXPECT_EQ(r.exit_code, 0);
}

// A platform that refuses the k-th catalogue entry block.
class RefuseEntryBlock : public FaultEnv {
 public:
  RefuseEntryBlock(Env* base, int k) : FaultEnv(base), k_(k) {}
  std::unique_ptr<uint8_t[]> Allocate(size_t n) override {
    if (n == DatabaseEntry::kSize && ++seen_ == k_) return nullptr;
    return FaultEnv::Allocate(n);
  }

 private:
  int k_;
  int seen_ = 0;
};

TEST(PurgeStartupTest, RefusedCatalogueBlock) {
  PurgeHost host;
  host.SetCatalogue({MakeEntry("A", "A", "C:\\DB\\"), MakeEntry("B", "B", "C:\\DB\\"),
                     MakeEntry("C", "C", "C:\\DB\\")});
  std::unique_ptr<Env> posix = host.NewEnv();
  RefuseEntryBlock env(posix.get(), 3);
  host.Setup(&env, "0\n");
  EXPECT_EQ(purge::PurgeMain(&env), 254);
  EXPECT_EQ(env.test_console.output(), Sjis("メモリが足りません.(orva:3)") + "\n");
}

}  // namespace
}  // namespace orva::testing
