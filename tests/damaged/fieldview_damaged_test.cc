// Damaged host files under the field display utility, through the built
// program: each case damages one file of a sound host, runs fieldview with
// a few typed lines, and checks the whole output, the exit code, and that
// no file of the host changed (the program only reads).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/records.h"
#include "tests/damaged/damaged_host.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/tree_snapshot.h"

namespace orva::testing {
namespace {

// "*** ＯＲＶＡＳＹＳ フィールドディスプレイ V1.00 ***"
const std::string kBanner =
    "\x2a\x2a\x2a\x20\x82\x6e\x82\x71\x82\x75\x82\x60\x82\x72\x82\x78\x82\x72"
    "\x20\x83\x74\x83\x42\x81\x5b\x83\x8b\x83\x68\x83\x66\x83\x42\x83\x58\x83"
    "\x76\x83\x8c\x83\x43\x20\x56\x31\x2e\x30\x30\x20\x2a\x2a\x2a";
// "データベースの番号は？ (?:list  0:end)>"
const std::string kPrompt =
    "\x83\x66\x81\x5b\x83\x5e\x83\x78\x81\x5b\x83\x58\x82\xcc\x94\xd4\x8d\x86"
    "\x82\xcd\x81\x48\x20\x28\x3f\x3a\x6c\x69\x73\x74\x20\x20\x30\x3a\x65\x6e"
    "\x64\x29\x3e";
// "該当するデータベースはありません。"
const std::string kNoDatabases =
    "\x8a\x59\x93\x96\x82\xb7\x82\xe9\x83\x66\x81\x5b\x83\x5e\x83\x78\x81\x5b"
    "\x83\x58\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// " に誤りがあります。" and what follows it in the stops of a source
const std::string kHasError =
    "\x20\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81"
    "\x42";
// "-- データベース総数超過 --"
const std::string kTooManyDatabases =
    "\x2d\x2d\x20\x83\x66\x81\x5b\x83\x5e\x83\x78\x81\x5b\x83\x58\x91\x8d\x90"
    "\x94\x92\xb4\x89\xdf\x20\x2d\x2d";
// "-- フィールド長超過 --"
const std::string kTooLong =
    "\x2d\x2d\x20\x83\x74\x83\x42\x81\x5b\x83\x8b\x83\x68\x92\xb7\x92\xb4\x89"
    "\xdf\x20\x2d\x2d";
// "-- フィールド数超過 --"
const std::string kTooManyFields =
    "\x2d\x2d\x20\x83\x74\x83\x42\x81\x5b\x83\x8b\x83\x68\x90\x94\x92\xb4\x89"
    "\xdf\x20\x2d\x2d";
// "-- ファイルサイズ超過 --"
const std::string kTooLarge =
    "\x2d\x2d\x20\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x54\x83\x43\x83\x59"
    "\x92\xb4\x89\xdf\x20\x2d\x2d";
// "属性定義不正:"
const std::string kBadAttribute =
    "\x91\xae\x90\xab\x92\xe8\x8b\x60\x95\x73\x90\xb3\x3a";
// "使用済みフィールド " and " bytes. 残り "
const std::string kUsed =
    "\x8e\x67\x97\x70\x8d\xcf\x82\xdd\x83\x74\x83\x42\x81\x5b\x83\x8b\x83\x68"
    "\x20";
const std::string kLeft = "\x20\x62\x79\x74\x65\x73\x2e\x20\x8e\x63\x82\xe8\x20";

// What the program shows before its first prompt. A case that expects a stop leaves this out,
// because the stop's message is then the whole output, with no banner before it.
const std::string kHeader = "\n\n" + kBanner + "\n\n";
// These two are DOS paths, as the program prints them in its messages. The host paths of the same
// two files come from Host::catalogue() and Host::source().
const std::string kCatalogue = "C:\\BBS\\ORVA.CFG";
const std::string kSource = "C:\\DB\\ORVA01.DEF";

// Eight pieces of ten one-byte columns make exactly 80, a full row. That is why Layout puts no
// line end between the ruler and the letters.
const std::string kRuler = [] {
  std::string r;
  for (int i = 0; i < 8; ++i) r += "----+----\xdb";
  return r;
}();

// The layout of a table of fewer than 80 bytes, given as its letters.
std::string Layout(const std::string& letters, int used) {
  // With 12 bytes used, the totals line gives 12 and 255 - 12 = 243. From 80 letters on, a second
  // ruler would have to follow the 80th letter, which this helper does not add.
  return "\n" + kRuler + letters + "\n\n" + kUsed + std::to_string(used) +
         kLeft + std::to_string(255 - used) + " bytes.\n\n";
}

// One letter per byte, the first a capital: ('I', 2) gives "Ii". `bytes` must be at least 1,
// because 0 would turn bytes - 1 into a huge size_t.
std::string RepeatField(char capital, int bytes) {
  std::string s(1, capital);
  s.append(static_cast<size_t>(bytes - 1),
           static_cast<char>(capital - 'A' + 'a'));
  return s;
}

// The sound host: database 1 (NEWS) has a definition source of two fields;
// database 2 (CHAT) has none and shows the table of its catalogue record.
const std::string kGoodSource = "NAME\r\nS10\r\nTRUE\r\nEQ\r\nAGE\r\nI\r\nFALSE\r\nGE\r\n";
const std::string kNewsLayout =
    Layout(RepeatField('S', 10) + RepeatField('I', 2), 12);
// SCORE draws four letters. TOTAL draws 18, twice the 9 it is made with, so the table uses 22
// bytes.
const std::string kChatLayout =
    Layout(RepeatField('R', 4) + RepeatField('L', 18), 22);

// The record of NEWS holds a single field, OLD, that differs from kGoodSource on purpose: the
// output then tells which of the two was shown. Keep them different, or the cases that fall back
// to the catalogue prove nothing.
std::vector<DatabaseEntry> GoodEntries() {
  return {MakeEntry("News", "NEWS", "C:\\DB\\", {MakeField("OLD", 1, 2)}),
          MakeEntry("Chat", "CHAT", "C:\\DB\\",
                    {MakeField("SCORE", 2, 4), MakeField("TOTAL", 3, 9, 1, 0, 1)})};
}

// The host of a case; the sound one is written by the test before the
// damage.
class Host : public DamagedHost {
 public:
  std::string catalogue() const { return Path("BBS/ORVA.CFG"); }
  std::string source() const { return Path("DB/ORVA01.DEF"); }
};

// One damage and what the run must give for it. The name also becomes the test's name, so it has
// to be unique and made of letters and digits.
struct Case : NamedCase {
  // Runs on the complete sound host, before the snapshot is taken, so its own changes do not count
  // as changes by the program.
  std::function<void(const Host&)> damage;
  std::string input;
  // The exact bytes of standard output. An empty string means that only kHeader at the start is
  // checked.
  std::string out;
  int exit_code;
};

// The whole output of a run whose catalogue does not end on a record boundary. One byte too many
// is enough, even a zero byte.
std::string Runtime100(const std::string& path) {
  return "Runtime error 100: read cut short: " + path + "\n";
}

// A stop that names the line of the source and repeats its text. `raw` is what the program shows,
// not always the full line: of a longer line only the first 80 bytes appear.
std::string FlagError(int line, const std::string& raw) {
  return kSource + " (" + std::to_string(line) + ")" + kHasError + "\n" + raw +
         "\n";
}

std::vector<Case> DamageCases() {
  // The dialogue after "?" with nothing to list: the message, then a second prompt, where the end
  // of the input ends the run.
  const std::string no_databases =
      kHeader + kPrompt + "\n" + kNoDatabases + "\n\n" + kPrompt;
  const std::string list_line_1 = "0001: NEWS     News\n";

  return {
      {"SoundHost", [](const Host&) {}, "1\n2\n",
       kHeader + kPrompt + kNewsLayout + kPrompt + kChatLayout + kPrompt, 0},

      // The catalogue.
      {"CatalogueCutShort",
       [](const Host& h) {
         WriteHostFile(h.catalogue(),
                       EncodeCatalogue(GoodEntries()) + std::string(100, 'x'));
       },
       "\n", Runtime100(kCatalogue), 100},
      {"CataloguePaddedByOneByte",
       [](const Host& h) {
         WriteHostFile(h.catalogue(),
                       EncodeCatalogue(GoodEntries()) + std::string(1, '\0'));
       },
       "\n", Runtime100(kCatalogue), 100},
      {"CatalogueOfElevenRecords",
       [](const Host& h) {
         // One record more than the ten a catalogue may hold. Each is otherwise valid, so only
         // their number can stop the run.
         std::vector<DatabaseEntry> e(11, MakeEntry("T", "X", "C:\\NONE\\"));
         WriteHostFile(h.catalogue(), EncodeCatalogue(e));
       },
       "\n", kCatalogue + kHasError + kTooManyDatabases + "\n", 1},
      {"CatalogueOfTenRecordsAndAPieceOfAnEleventh",
       [](const Host& h) {
         // Ten records are still allowed, but one further byte already counts as too many
         // databases. The expected message shows that this limit wins over the cut-short error.
         std::vector<DatabaseEntry> e(10, MakeEntry("T", "X", "C:\\NONE\\"));
         WriteHostFile(h.catalogue(), EncodeCatalogue(e) + "x");
       },
       "\n", kCatalogue + kHasError + kTooManyDatabases + "\n", 1},
      // A catalogue that cannot be opened or is not there: the dialogue
      // goes on with no database, and the exit code says it read nothing.
      {"CatalogueIsADirectory", [](const Host& h) { h.MakeDir("BBS/ORVA.CFG"); },
       "?\n", no_databases, 1},
      {"CatalogueIsAFIFO", [](const Host& h) { h.MakeFifo("BBS/ORVA.CFG"); },
       "?\n", no_databases, 1},
      {"CatalogueIsALoopingLink",
       [](const Host& h) { h.MakeLoop("BBS/ORVA.CFG"); }, "?\n", no_databases,
       1},
      {"CatalogueIsADanglingLink",
       [](const Host& h) { h.MakeDangling("BBS/ORVA.CFG"); }, "?\n",
       no_databases, 1},
      {"CatalogueIsReadOnly",
       [](const Host& h) { ::chmod(h.catalogue().c_str(), 0444); }, "?\n",
       no_databases, 1},
      {"CatalogueIsEmpty",
       [](const Host& h) { WriteHostFile(h.catalogue(), ""); }, "?\n",
       no_databases, 0},
      {"ConfigurationDirectoryIsMissing",
       [](const Host& h) {
         // rmdir removes only an empty directory, so the catalogue has to go first.
         h.Remove("BBS/ORVA.CFG");
         ::rmdir(h.Path("BBS").c_str());
       },
       "?\n", no_databases, 1},
      {"CatalogueOfGarbage",
       [](const Host& h) {
         // This length gives no cut-short error, so the garbage is taken as records. The fixed
         // seed keeps the bytes the same in every run. The empty answer ends the dialogue after
         // one prompt.
         WriteHostFile(h.catalogue(), PseudoRandomBytes(3 * 902, 7));
       },
       "\n", kHeader + kPrompt, 0},
      {"LengthBytesAboveTheirMaximum",
       [](const Host& h) {
         std::string rec = EncodeEntry(GoodEntries()[0]);
         // The title claims 200 bytes but is shown with 32: "News" in bytes 1 to 4 and the 28
         // letters T put into bytes 5 to 32. The short name, claiming 77, still lists as NEWS.
         rec[DatabaseEntry::kTitleOffset] = static_cast<char>(200);
         for (int i = 5; i <= 32; ++i) rec[static_cast<size_t>(i)] = 'T';
         rec[DatabaseEntry::kShortNameOffset] = static_cast<char>(77);
         rec[DatabaseEntry::kNumberTextOffset] = static_cast<char>(255);
         WriteHostFile(h.catalogue(), rec);
       },
       "?\n",
       kHeader + kPrompt + "\n0001: NEWS     News" + std::string(28, 'T') +
           "\n\n" + kPrompt,
       0},
      {"FieldCountOf30000InTheCatalogue",
       [](const Host& h) {
         std::vector<FieldDef> fields(32, MakeField("I", 1, 2));
         DatabaseEntry e = MakeEntry("Chat", "CHAT", "C:\\DB\\", fields);
         // The record really holds 32 fields, and the expected table stops there whatever the
         // count says.
         e.field_count = 30000;
         WriteHostFile(h.catalogue(), EncodeCatalogue({GoodEntries()[0], e}));
       },
       "2\n",
       [] {
         // 32 fields of two bytes make 64 letters, still below the 80 that Layout can describe.
         std::string letters;
         for (int i = 0; i < 32; ++i) letters += "Ii";
         return kHeader + kPrompt + Layout(letters, 64) + kPrompt;
       }(),
       0},
      {"NegativeFieldCountInTheCatalogue",
       [](const Host& h) {
         DatabaseEntry e = GoodEntries()[1];
         // A count below zero is taken as no fields: the ruler stays, no letters follow, and the
         // totals line gives 0 used and 255 left.
         e.field_count = -5;
         WriteHostFile(h.catalogue(), EncodeCatalogue({GoodEntries()[0], e}));
       },
       "2\n", kHeader + kPrompt + Layout("", 0) + kPrompt, 0},
      {"UnknownAttributeCodesInTheCatalogue",
       [](const Host& h) {
         // Codes 9 and 0xFF draw nothing and add nothing to the total. Only C counts, so 2 bytes
         // are used although B alone claims 100.
         DatabaseEntry e = MakeEntry(
             "Chat", "CHAT", "C:\\DB\\",
             {MakeField("A", 9, 2), MakeField("B", 0xFF, 100), MakeField("C", 1, 2)});
         WriteHostFile(h.catalogue(), EncodeCatalogue({GoodEntries()[0], e}));
       },
       "2\n", kHeader + kPrompt + Layout("Ii", 2) + kPrompt, 0},

      // The definition source.
      {"DefinitionSourceIsADirectory",
       [](const Host& h) { h.MakeDir("DB/ORVA01.DEF"); }, "1\n",
       kHeader + kPrompt + Layout("Ii", 2) + kPrompt, 0},
      {"DefinitionSourceIsAFIFO",
       [](const Host& h) { h.MakeFifo("DB/ORVA01.DEF"); }, "1\n",
       kHeader + kPrompt + Layout("Ii", 2) + kPrompt, 0},
      {"DefinitionSourceIsALoopingLink",
       [](const Host& h) { h.MakeLoop("DB/ORVA01.DEF"); }, "1\n",
       kHeader + kPrompt + Layout("Ii", 2) + kPrompt, 0},
      // Neither database's directory can be read: exit code 1.
      {"DatabaseDirectoryIsALoopingLink",
       [](const Host& h) {
         // The directory must be empty before rmdir can remove it and the looping link can take
         // its name.
         h.Remove("DB/ORVA01.DEF");
         ::rmdir(h.Path("DB").c_str());
         h.MakeLoop("DB");
       },
       "1\n", kHeader + kPrompt + Layout("Ii", 2) + kPrompt, 1},
      {"DefinitionSourceOfAMebibyteWithoutALineEnd",
       [](const Host& h) {
         WriteHostFile(h.source(), std::string(1 << 20, 'A'));
       },
       "1\n", FlagError(1, std::string(80, 'A')), 1},
      // Above the bound of a source it is not read.
      {"DefinitionSourceOfMegabytesWithoutALineEnd",
       [](const Host& h) {
         WriteHostFile(h.source(), std::string(4 << 20, 'A'));
       },
       "1\n", kSource + kHasError + kTooLarge + "\n", 1},
      {"DefinitionSourceOfBinaryBytes",
       [](const Host& h) {
         std::string bytes;
         for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
         WriteHostFile(h.source(), bytes);
       },
       "1\n",
       [] {
         // Line 1 (bytes 0 to 12) is the name; line 2 runs from 0x0E to
         // the Ctrl-Z that ends the source and has no attribute letter.
         std::string line2;
         // Twelve bytes, 0x0E to 0x19. The stop shows them twice, after the attribute message and
         // again on a row of their own, and gives no line number.
         for (int i = 0x0E; i < 0x1A; ++i) line2.push_back(static_cast<char>(i));
         return kSource + kHasError + kBadAttribute + line2 + "\n" + line2 +
                "\n";
       }(),
       1},
      {"DefinitionSourceCutInsideADefinition",
       [](const Host& h) { WriteHostFile(h.source(), "NAME\r\nS10\r\n"); }, "1\n",
       FlagError(2, "S10"), 1},
      {"DefinitionSourcePaddedWithNULBytes",
       [](const Host& h) {
         WriteHostFile(h.source(), kGoodSource + std::string(1000, '\0'));
       },
       "1\n", FlagError(9, std::string(80, '\0')), 1},
      {"DefinitionSourcePaddedAfterACtrlZ",
       [](const Host& h) {
         // Nothing after the Ctrl-Z is read, so the table is that of the sound source.
         WriteHostFile(h.source(), kGoodSource + "\x1a" + PseudoRandomBytes(500, 3));
       },
       "1\n", kHeader + kPrompt + kNewsLayout + kPrompt, 0},
      {"DefinitionSourceOfFortyDefinitions",
       [](const Host& h) {
         std::string src;
         // Forty fields of two bytes need only 80 of the 255 bytes, so the number of fields is the
         // one limit exceeded.
         for (int i = 0; i < 40; ++i) src += "F\r\nI\r\nTRUE\r\nEQ\r\n";
         WriteHostFile(h.source(), src);
       },
       "1\n", kSource + kHasError + kTooManyFields + "\n", 1},
      {"DefinitionSourceWithAWidthOf30000",
       [](const Host& h) {
         WriteHostFile(h.source(), "BIG\r\nS30000\r\nTRUE\r\nEQ\r\n");
       },
       "1\n", kSource + kHasError + kTooLong + "\n", 1},

      // Typed answers.
      {"TypedAnswersOfBinaryBytes",
       [](const Host&) {}, PseudoRandomBytes(300, 11) + "\n0\n",
       "", 0},
  };
}

class FieldviewDamagedFilesTest : public ::testing::TestWithParam<Case> {};

// Builds the sound host afresh for each case, damages it, runs the program once and compares
// output, exit code and directory tree.
TEST_P(FieldviewDamagedFilesTest, EachDamageEndsClearlyAndChangesNothing) {
  const Case& c = GetParam();
  Host h;
  ASSERT_EQ(::mkdir(h.Path("BBS").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(h.Path("DB").c_str(), 0755), 0);
  WriteHostFile(h.catalogue(), EncodeCatalogue(GoodEntries()));
  WriteHostFile(h.source(), kGoodSource);
  c.damage(h);
  // Taken after the damage and before the run. Taken earlier, it would report the damage itself as
  // a change.
  const HostTree before = TreeOf(h.root(), TreeModes::kAll);
  RunResult r = h.Run("fieldview", {"BBSMES=C:\\BBS\\"}, c.input);
  EXPECT_EQ(r.exit_code, c.exit_code);
  // The third argument matters only for the case of typed binary bytes, which gives no output of
  // its own.
  ExpectOutput(r, c.out, kHeader);
  // An empty difference means that the run left the tree, modes included, as the damage had made
  // it.
  EXPECT_EQ(TreeDiff(before, TreeOf(h.root(), TreeModes::kAll)), "");
}

INSTANTIATE_TEST_SUITE_P(Damages, FieldviewDamagedFilesTest,
                         ::testing::ValuesIn(DamageCases()), CaseName());

}  // namespace
}  // namespace orva::testing
