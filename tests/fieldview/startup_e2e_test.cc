// Start-up of the built program: the catalogue and the definition sources,
// their stops and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/fieldview/fieldview_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

std::vector<DatabaseEntry> Entries(int n) {
  std::vector<DatabaseEntry> out;
  for (int i = 1; i <= n; ++i) {
    out.push_back(MakeEntry("Title " + std::to_string(i), "DB" + std::to_string(i),
                            "D:\\X\\"));
  }
  return out;
}

const std::string kOverflow = " に誤りがあります。-- データベース総数超過 --";

TEST(FieldviewCatalogueTest, TenRecordsLoadAnEleventhStops) {
  FieldviewHost host;
  host.WriteCatalogue(Entries(10));
  RunResult r = host.Run("?\n");
  EXPECT_EQ(r.exit_code, 0);
  std::string list = "\n";
  for (int i = 1; i <= 10; ++i) {
    std::string sn = "DB" + std::to_string(i);
    sn.resize(9, ' ');
    list += (i < 10 ? "000" : "00") + std::to_string(i) + ": " + sn + "Title " +
            std::to_string(i) + "\n";
  }
  EXPECT_EQ(Show(r.out), Show(Head() + Prompt() + list + "\n" + Prompt()));

  // An eleventh record, even one cut short, is reported before anything
  // else is written, with exit code 1.
  for (const std::string& extra :
       {EncodeEntry(Entries(1)[0]), std::string(100, 'x')}) {
    WriteHostFile(host.dir.Sub("ORVA.CFG"),
                  EncodeCatalogue(Entries(10)) + extra);
    r = host.Run("\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(Show(r.out), Show("D:\\ORVA.CFG" + Sjis(kOverflow) + "\n"));
    EXPECT_EQ(r.err, "fieldview: " + host.dir.Sub("ORVA.CFG") +
                         ": more than 10 database records\n");
  }
}

// The catalogue name is the directory text followed directly by ORVA.CFG,
// shown and used whole however long it is.
TEST(FieldviewCatalogueTest, NameFromTheDirectoryTextHeldWhole) {
  FieldviewHost host;
  std::string catalogue = EncodeCatalogue(Entries(11));
  // No final backslash: the name runs on.
  WriteHostFile(host.dir.Sub("cfgORVA.CFG"), catalogue);
  RunResult r = host.Run("\n", {"BBSMES=D:\\cfg"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Show(r.out), Show("D:\\cfgORVA.CFG" + Sjis(kOverflow) + "\n"));

  std::string long_dir = "a-directory-name-of-some-length\\another-one-of-the-same\\"
                         "and-a-third-one-to-pass-eighty\\";
  std::string host_dir = long_dir;
  for (char& c : host_dir) c = c == '\\' ? '/' : c;
  WriteHostFile(host.dir.Sub(host_dir + "orva.cfg"), catalogue);
  r = host.Run("\n", {"BBSMES=D:\\" + long_dir});
  std::string name = "D:\\" + long_dir + "ORVA.CFG";
  ASSERT_GT(name.size(), 80u);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Show(r.out), Show(name + Sjis(kOverflow) + "\n"));
}

// Without BBSMES the catalogue is looked for in the current directory, and
// an empty DataDir means the current directory too.
TEST(FieldviewCatalogueTest, CurrentDirectoryWhenBbsmesIsNotSet) {
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("Here", "HERE", "")});
  WriteHostFile(host.dir.Sub("ORVA01.DEF"), "A\rR\rTRUE\rEQ\r");
  RunResult r = host.Run("1\n", {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Show(r.out),
            Show(Head() + Prompt() + ShortLayout("Rrrr") + Prompt()));
}

TEST(FieldviewCatalogueTest, BrokenLastRecordIsARuntimeError) {
  FieldviewHost host;
  WriteHostFile(host.dir.Sub("ORVA.CFG"),
                EncodeCatalogue(Entries(2)) + std::string(100, '\0'));
  RunResult r = host.Run("\n");
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_EQ(r.out.rfind("Runtime error 100", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find(Sjis("ＯＲＶＡＳＹＳ")), std::string::npos);
}

const std::string kGoodDefinition = "A\rI\rTRUE\rEQ\r";

struct SourceErrorCase : NamedCase {
  std::string source2;
  std::string message;  // after "D:\DB2\ORVA02.DEF"
  std::string note;     // on standard error, after the source's Linux path
};

const char kNoAttribute[] = ": line 2: the attribute begins with none of I, R, S, L";
const char kNoFlag[] = ": line 4: the flag is neither TRUE nor FALSE";

std::vector<SourceErrorCase> SourceErrorCases() {
  return {
      {"Attribute", "A\rS1x\rTRUE\rEQ\r",
       Sjis(" に誤りがあります。属性定義不正:") + "1x\n1x\n",
       ": line 2: what follows S is not a whole number"},
      {"UnknownAttributeLetter", "A\rW\rTRUE\rEQ\r",
       Sjis(" に誤りがあります。属性定義不正:") + "W\nW\n", kNoAttribute},
      {"Condition", "A\rI\rTRUE\rne\r",
       Sjis(" に誤りがあります。条件定義不正:") + "NE\nNE\n",
       ": line 4: the condition is none of EQ, IN, GE, GT, LE, LT, FT, FE"},
      {"SourceEndsBeforeTheCondition", "A\rI\rTRUE\r;\r",
       Sjis(" に誤りがあります。条件定義不正:") + "\n\n",
       ": line 4: the source ends where a condition line is due"},
      {"Flag", "A\r;\rI\rYES\rEQ\r",
       " (4" + Sjis(") に誤りがあります。") + "\nYES\n", kNoFlag},
      {"TrailingBlankLine", kGoodDefinition + "\r\n",
       " (5" + Sjis(") に誤りがあります。") + "\n\n",
       ": line 5: the source ends where a TRUE or FALSE line is due"},
      {"FieldLength", "A\rS256\rTRUE\rEQ\r",
       Sjis(" に誤りがあります。-- フィールド長超過 --") + "\n",
       ": line 2: the fields take 256 bytes with this one, more than the 255 of a "
       "record"},
      // A line as long as a source may be, without a line end.
      {"MegabytesWithoutALineEnd", std::string(1 << 20, 'Q'),
       " (1" + Sjis(") に誤りがあります。") + "\n" + std::string(80, 'Q') +
           "\n",
       ": line 1: the source ends where a TRUE or FALSE line is due"},
      {"LargerThanASourceMayBe", std::string((1 << 20) + 1, 'Q'),
       Sjis(" に誤りがあります。-- ファイルサイズ超過 --") + "\n",
       ": larger than 1 MiB, the most a definition source may be"},
      {"FieldCount", [] {
         std::string s;
         for (int i = 0; i < 33; ++i) s += kGoodDefinition;
         return s;
       }(),
       Sjis(" に誤りがあります。-- フィールド数超過 --") + "\n",
       ": line 129: a 33rd definition, more than the 32 a field table holds"},
  };
}

class FieldviewSourceErrorTest : public ::testing::TestWithParam<SourceErrorCase> {};

// The errors of a source through the program: the message alone, no banner,
// exit code 1, and one line on standard error with the source's Linux path,
// the line and what is wrong; sources are read in catalogue order.
TEST_P(FieldviewSourceErrorTest, EndsTheProgram) {
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("One", "ONE", "D:\\DB1\\"),
                       MakeEntry("Two", "TWO", "D:\\DB2\\"),
                       MakeEntry("Three", "THREE", "D:\\DB3\\")});
  host.WriteSource("DB1", 1, kGoodDefinition);
  host.WriteSource("DB2", 2, GetParam().source2);
  host.WriteSource("DB3", 3, "A\rbroken\r");
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Show(r.out), Show("D:\\DB2\\ORVA02.DEF" + GetParam().message));
  EXPECT_EQ(r.err, "fieldview: " + host.dir.Sub("DB2/orva02.def") + GetParam().note + "\n");
}

INSTANTIATE_TEST_SUITE_P(Sources, FieldviewSourceErrorTest,
                         ::testing::ValuesIn(SourceErrorCases()), CaseName());

// A source above 1 MiB is not read: its size is checked before its first
// byte, so the error on its second line is never seen. One of exactly 1 MiB
// is read. The files are sparse: nothing of their size is written.
struct BoundCase : NamedCase {
  off_t size;
  std::string out;  // after the source's path
  std::string err;  // after the source's Linux path
};

const BoundCase kBoundCases[] = {
    {"ExactlyOneMebibyte", off_t{1} << 20,
     Sjis(" に誤りがあります。属性定義不正:") + "W\nW\n",
     ": line 2: the attribute begins with none of I, R, S, L"},
    {"OneByteMore", (off_t{1} << 20) + 1,
     Sjis(" に誤りがあります。-- ファイルサイズ超過 --") + "\n",
     ": larger than 1 MiB, the most a definition source may be"},
    {"FourTebibytes", off_t{4} << 40,
     Sjis(" に誤りがあります。-- ファイルサイズ超過 --") + "\n",
     ": larger than 1 MiB, the most a definition source may be"},
};

class DefinitionSourceBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(DefinitionSourceBoundTest, IsCheckedBeforeTheSourceIsRead) {
  const BoundCase& c = GetParam();
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("One", "ONE", "D:\\DB1\\")});
  host.WriteSource("DB1", 1, "A\rW\r");
  const std::string def = host.dir.Sub("DB1/orva01.def");
  if (::truncate(def.c_str(), c.size) != 0) {
    GTEST_SKIP() << "this file system holds no sparse file of " << c.size << " bytes";
  }
  const RunResult r = host.Run("1\n");
  EXPECT_EQ(Show(r.out), Show("D:\\DB1\\ORVA01.DEF" + c.out));
  EXPECT_EQ(r.err, "fieldview: " + def + c.err + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DefinitionSourceBoundTest, ::testing::ValuesIn(kBoundCases),
                         CaseName());

// A database whose source is missing keeps the table of its catalogue
// record; a source replaces it, and the next entry is read as usual.
TEST(FieldviewDefinitionsTest, SourceReplacesTheCatalogueTable) {
  std::vector<FieldDef> stored = {MakeField("X", FieldDef::kInteger, 2),
                                  MakeField("Y", FieldDef::kReal, 4)};
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("One", "ONE", "D:\\DB1\\", stored),
                       MakeEntry("Two", "TWO", "D:\\DB2\\", stored)});
  host.WriteSource("DB2", 2, "A\rS3\rTRUE\rEQ\r");
  RunResult r = host.Run("1\n2\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Show(r.out), Show(Head() + Prompt() + ShortLayout("IiRrrr") +
                              Prompt() + ShortLayout("Sss") + Prompt()));
}

struct OddSourceCase : NamedCase {
  OddEntry kind;
};

const OddSourceCase kOddSourceCases[] = {
    {"Directory", OddEntry::kDirectory},
    {"Fifo", OddEntry::kFifo},
    {"LoopingLink", OddEntry::kLoopingLink},
};

class FieldviewOddSourceTest : public ::testing::TestWithParam<OddSourceCase> {};

// A source that is no regular file is skipped like a missing one, without
// waiting on it: the entry keeps its catalogue table. As it is there, it is
// told, and the run, which read no database, ends with exit code 1.
TEST_P(FieldviewOddSourceTest, IsSkippedLikeAMissingOne) {
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("One", "ONE", "D:\\DB1\\",
                                 {MakeField("X", FieldDef::kReal, 4)})});
  std::filesystem::create_directories(host.dir.Sub("DB1"));
  const std::string def = host.dir.Sub("DB1/ORVA01.DEF");
  switch (GetParam().kind) {
    case OddEntry::kDirectory:
      std::filesystem::create_directory(def);
      break;
    case OddEntry::kFifo:
      ASSERT_EQ(::mkfifo(def.c_str(), 0644), 0);
      break;
    default:
      std::filesystem::create_symlink(def, def);
      break;
  }
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Show(r.out), Show(Head() + Prompt() + ShortLayout("Rrrr") + Prompt()));
  // It is there, so standard error says why it was not read.
  EXPECT_EQ(r.err.rfind("fieldview: " + def + ": ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.err.find("\nfieldview: no database's directory or definition source could "
                       "be read\n"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(Entries, FieldviewOddSourceTest,
                         ::testing::ValuesIn(kOddSourceCases), CaseName());

// An argument that is no option is refused before anything is read.
TEST(FieldviewDefinitionsTest, ArgumentsThatAreNoOptionsAreRefused) {
  FieldviewHost host;
  RunOptions options;
  options.env = {"BBSMES=D:\\", "ORVA_DRIVE_D=" + host.dir.path()};
  options.args = {"--list", "1"};
  RunResult r = RunProgram("fieldview", options);
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "fieldview: unexpected argument 1 (fieldview --help lists the "
            "options)\n");
}

}  // namespace
}  // namespace orva::testing
