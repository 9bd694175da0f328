// The purge utility's start-up and selection dialogue, end to end through
// the built program.
#include <gtest/gtest.h>

#include "tests/purge/purge_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

// Four databases, each in its own directory; database n holds n live
// records, so the lines of a purge tell which one was chosen.
void FourDatabases(PurgeHost* host) {
  // The short names are picked for the answers below: "123" looks like a number, "AB" is stored
  // without its padding, and "LONGNAMES" fills all nine characters, so its title follows without a
  // blank in the list.
  host->SetCatalogue({
      MakeEntry("First", "NEWS", "C:\\D1\\"),
      MakeEntry("Second", "123", "C:\\D2\\"),
      MakeEntry("Third", "AB", "C:\\D3\\", {}, "", 0, 0,
                /*pad_short_name=*/false),
      MakeEntry("Fourth", "LONGNAMES", "C:\\D4\\"),
  });
  // Directory and file number both come from n, so database 3 gets D3/ORVA03.BBS with records r1
  // to r3. The literal zero in the name holds only while n has one digit.
  for (int n = 1; n <= 4; ++n) {
    std::vector<Rec> recs;
    for (int i = 1; i <= n; ++i) recs.push_back({"r" + std::to_string(i), false, i});
    WriteHostFile(host->Path("D" + std::to_string(n) + "/ORVA0" +
                             std::to_string(n) + ".BBS"),
                  DataFile(recs));
  }
}

// The lines a purge of database n prints, one for each record: DataLines(2) is "Data #   1" and
// "Data #   2". The blanks are fixed, so this fits one-digit numbers only.
std::string DataLines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "Data #   " + std::to_string(i) + "\n";
  return out;
}

struct DialogueCase : NamedCase {
  std::string input;
  std::string middle;  // what stands between the banner block and the end
};

std::vector<DialogueCase> AnswerCases() {
  const std::string P = Prompt();
  // The 4 is the number of databases in the catalogue, set to the right in five columns.
  const std::string too_large = "Number too large:    4 maximum.\n";
  const std::string list =
      "\n0001: NEWS     First\n0002: 123      Second\n0003: ABThird\n"
      "0004: LONGNAMESFourth\n\n";
  // Each input has to finish the dialogue itself: a refused answer or a list is followed by a zero
  // or an empty line, while a valid choice ends the run after that one purge. Since output is
  // compared whole, a silent refusal shows as two prompts in a row. "$A" is read as 10 and so
  // exceeds 4, and "123" is refused as a number although a database has that short name. The
  // seventeen-byte answer loses its final 1 and becomes zero; uncut, it would choose database 1
  // and print a data line.
  return {
      {"ZeroEnds", "0\n", P},
      {"EmptyLineEnds", "\n", P},
      {"EndOfInputEnds", "", P},
      {"CarriageReturnBeforeTheLineEnd", "0\r\n", P},
      {"QuestionMarkListsAndAsksAgain", "?\n0\n", P + list + P},
      {"BlanksOnlyAreRefusedSilently", "   \n0\n", P + P},
      {"NegativeNumberRefusedSilently", "-1\n0\n", P + P},
      {"OneAboveTheMaximum", "5\n0\n", P + too_large + P},
      {"Largest32BitNumber", "2147483647\n0\n", P + too_large + P},
      {"Beyond32BitsIsNoNumberAndNoName", "99999999999\n\n", P + P},
      {"Hexadecimal", "$A\n0\n", P + too_large + P},
      {"HexadecimalChoice", "$2\n", P + DataLines(2)},
      {"PlusSign", "+2\n", P + DataLines(2)},
      {"NumberChoice", "3\n", P + DataLines(3)},
      {"ShortNameInSmallLetters", "news\n", P + DataLines(1)},
      {"ShortNameInMixedCase", "NeWs\n", P + DataLines(1)},
      {"LeadingBlankDefeatsTheName", " news\n0\n", P + P},
      {"DigitsAreANumberNeverAName", "123\n0\n", P + too_large + P},
      {"StoredNameShorterThanNineMatchesNothing", "ab\n0\n", P + P},
      {"OnlyTheFirstNineCharactersCount", "longnamesxyz\n",
       P + DataLines(4)},
      {"TrailingBlankIsNoNumber", "3 \n0\n", P + P},
      {"AnswerCutToSixteenBytes", "00000000000000001\n", P},
      {"ListRefusalAndChoice", "?\nzzz\n9\n2\n",
       P + list + P + P + too_large + P + DataLines(2)},
  };
}

class PurgeAnswersTest : public ::testing::TestWithParam<DialogueCase> {};

// Every case gets a fresh host, because a purge changes the data files. The exit code is 0 whether
// the answer chose a database, was refused first or just ended the dialogue.
TEST_P(PurgeAnswersTest, OnFourDatabases) {
  const DialogueCase& c = GetParam();
  PurgeHost host;
  FourDatabases(&host);
  RunResult r = host.Run(c.input);
  EXPECT_EQ(r.out, Head() + c.middle + Tail());
  EXPECT_EQ(r.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(PurgeDialogueTest, PurgeAnswersTest,
                         ::testing::ValuesIn(AnswerCases()), CaseName());

// The catalogue ORVA.CFG empty or missing: no database to list or choose.
struct NoDatabasesCase : NamedCase {
  // When true a catalogue of zero bytes is written; when false the test writes none. Both must
  // give the same dialogue.
  bool empty_file;
};

class PurgeNoDatabasesTest : public ::testing::TestWithParam<NoDatabasesCase> {};

TEST_P(PurgeNoDatabasesTest, NothingToListOrChoose) {
  const std::string P = Prompt();
  PurgeHost host;
  if (GetParam().empty_file) WriteHostFile(host.Path("MES/orva.cfg"), "");
  // The four answers in turn: the list is just two line ends, 1 exceeds a maximum of 0, the name
  // is refused silently, and 0 ends the run.
  RunResult r = host.Run("?\n1\nnews\n0\n");
  EXPECT_EQ(r.out, Head() + P + "\n\n" + P +
                       "Number too large:    0 maximum.\n" + P + P + Tail());
  EXPECT_EQ(r.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(PurgeDialogueTest, PurgeNoDatabasesTest,
                         ::testing::Values(NoDatabasesCase{"EmptyCatalogue", true},
                                           NoDatabasesCase{"MissingCatalogue", false}),
                         CaseName());

TEST(PurgeDialogueTest, ChosenDatabaseWithoutDataFileTouchesNothing) {
  PurgeHost host;
  host.SetCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")});
  // Taken after the catalogue is set up, so that only what the run itself does could make the
  // trees differ.
  HostTree before = host.DbTree();
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + Tail());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(host.DbTree(), before);
}

TEST(PurgeDialogueTest, ListShowsDoubleByteTitleAsStored) {
  PurgeHost host;
  // A title of sixteen double-byte characters fills its 32 bytes.
  std::string title = Sjis("全角文字のタイトルです全角文字の");
  // Guards the test's premise: with a shorter title the list line would not show that a full field
  // is printed uncut.
  ASSERT_EQ(title.size(), 32u);
  DatabaseEntry e = MakeEntry("", "TEST", "C:\\DB\\");
  e.title.Assign(title);
  host.SetCatalogue({e});
  RunResult r = host.Run("?\n0\n");
  std::string line = "0001: TEST     " + title;
  EXPECT_EQ(r.out, Head() + Prompt() + "\n" + line + "\n\n" + Prompt() + Tail());
}

// Start-ups that stop before the banner, on a host of up to three databases.
struct StopCase : NamedCase {
  // Prepares the fresh host just before the run.
  std::function<void(PurgeHost*)> build;
  // The complete output; no banner or prompt is expected around it.
  std::string out;
  int exit_code;
  // Extra environment variables for the run; most cases leave them out and rely on the empty
  // default.
  std::vector<std::string> vars = {};
};

void ThreeDatabases(PurgeHost* h) {
  h->SetCatalogue({MakeEntry("A", "A", "C:\\D1\\"), MakeEntry("B", "B", "C:\\D2\\"),
                   MakeEntry("C", "C", "C:\\D3\\")});
}

std::vector<StopCase> StopCases() {
  // The first case shows that the directory from BBSMES is joined to the file name as it stands:
  // "C:\MES" and "define.cfg" give "C:\MESdefine.cfg". For run-time errors the number in the
  // message is also the exit code.
  return {
      {"ConfigurationDirectoryWithoutItsFinalBackslash",
       ThreeDatabases,
       "C:\\MESdefine.cfg" + Sjis(" がありません") + "\n", 1, {"BBSMES=C:\\MES"}},
      {"MissingFieldTableStopsBeforeTheLaterOnes",
       [](PurgeHost* h) {
         ThreeDatabases(h);
         // Two tables are removed but only the second database's is reported, which shows that the
         // check goes in catalogue order and stops at the first one missing.
         std::filesystem::remove(h->Path("D2/ORVA02.CFG"));
         std::filesystem::remove(h->Path("D3/ORVA03.CFG"));
       },
       "C:\\D2\\ORVA02.CFG" + Sjis(" がありません") + "\n", 1},
      {"ReadOnlyFieldTableCountsAsMissing",
       [](PurgeHost* h) {
         ThreeDatabases(h);
         ::chmod(h->Path("D1/ORVA01.CFG").c_str(), 0444);
       },
       "C:\\D1\\ORVA01.CFG" + Sjis(" がありません") + "\n", 1},
      {"CatalogueOfTwoRecordsAndAPiece",
       [](PurgeHost* h) {
         h->SetCatalogue({MakeEntry("A", "A", "C:\\D1\\"),
                          MakeEntry("B", "B", "C:\\D2\\")});
         WriteHostFile(h->Path("MES/orva.cfg"),
                       ReadHostFile(h->Path("MES/orva.cfg")) +
                           std::string(100, 'x'));
       },
       "Runtime error 100: read cut short: C:\\MES\\orva.cfg\n", 100},
      {"ElevenDatabases",
       [](PurgeHost* h) {
         std::vector<DatabaseEntry> e;
         // One more than the ten that FullTablesAreAccepted gets through.
         for (int i = 0; i < 11; ++i) e.push_back(MakeEntry("T", "S", "C:\\DB\\"));
         h->SetCatalogue(e);
       },
       "C:\\MES\\orva.cfg" +
           Sjis(" に誤りがあります。-- データベース総数超過 --") + "\n",
       1},
      {"ThirtyThreeFields",
       [](PurgeHost* h) {
         h->SetCatalogue({MakeEntry("A", "A", "C:\\D1\\")});
         // One field over the 32 that are accepted.
         std::vector<FieldDef> f(33, MakeField("F", 1, 2));
         WriteHostFile(h->Path("D1/ORVA01.CFG"), EncodeFieldTable(f));
       },
       "C:\\D1\\ORVA01.CFG" +
           Sjis(" に誤りがあります。-- フィールド総数超過 --") + "\n",
       1},
      {"FieldTableWithAPieceOfARecord",
       [](PurgeHost* h) {
         h->SetCatalogue({MakeEntry("A", "A", "C:\\D1\\")});
         // One whole record followed by five stray bytes.
         WriteHostFile(h->Path("D1/ORVA01.CFG"),
                       EncodeFieldTable({MakeField("F", 1, 2)}) + "12345");
       },
       "Runtime error 100: read cut short: C:\\D1\\ORVA01.CFG\n", 100},
  };
}

class PurgeStopsTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(PurgeStopsTest, OneLineAndTheExitCode) {
  const StopCase& c = GetParam();
  PurgeHost host;
  c.build(&host);
  // The zero would end a normal dialogue, so a start-up that wrongly went on would show the banner
  // and prompt and fail the comparison.
  RunResult r = host.Run("0\n", c.vars);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.exit_code, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(PurgeStartupTest, PurgeStopsTest,
                         ::testing::ValuesIn(StopCases()), CaseName());

TEST(PurgeStartupTest, LongConfigurationDirectoryIsNotCut) {
  PurgeHost host;
  const std::string dir = std::string(60, 'm') + "/" + std::string(40, 'n');
  // The same directory in DOS form, 105 characters with the final backslash, which is needed
  // because the file name is simply appended.
  const std::string dos = "C:\\" + std::string(60, 'm') + "\\" + std::string(40, 'n') + "\\";
  host.WriteHostConfigFiles(dir);
  const std::string catalogue = EncodeCatalogue({MakeEntry("Long", "LONG", "C:\\DB\\")});
  WriteHostFile(host.Path(dir + "/orva.cfg"), catalogue);
  // The catalogue was written by hand here, so its field table must be too: a missing one stops
  // the start-up, an empty one is accepted.
  WriteHostFile(host.Path("DB/ORVA01.CFG"), "");
  RunResult r = host.Run("?\n0\n", {"BBSMES=" + dos});
  EXPECT_EQ(r.out, Head() + Prompt() + "\n0001: LONG     Long\n\n" + Prompt() + Tail());

  // The second run damages the catalogue so that the error message has to print the long path in
  // full.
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
  // Field tables are numbered by catalogue position, so the tenth entry reads ORVA10.CFG even
  // though all ten share one directory. This tests both limits in one run.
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
    // Only requests of exactly an entry's size are counted, since the && skips the increment for
    // others. Counting starts at 1, and requests after the k-th succeed again.
    if (n == DatabaseEntry::kSize && ++seen_ == k_) return nullptr;
    return FaultEnv::Allocate(n);
  }

 private:
  int k_;
  int seen_ = 0;
};

// Runs PurgeMain inside the test process, because the refusing platform has to be passed in as an
// object. The third and last entry is refused, and the 3 in the message matches it.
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
