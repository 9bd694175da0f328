// The record of a run: its exact text, names from Shift-JIS, the escape,
// the texts a reader refuses, and the record as a run streams it.
#include "purge/run_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "purge/data_record.h"

#include "purge/run_record_builder.h"
#include "tests/purge/moves_for_tests.h"
#include "tests/support/memory_env.h"
#include "tests/support/named_cases.h"
#include "tests/support/sjis_text.h"

namespace orva::purge {
namespace {

using testing::CaseName;
using testing::NamedCase;

std::unique_ptr<ConsoleCodec> OpenCodec() {
  std::unique_ptr<ConsoleCodec> codec;
  EXPECT_TRUE(ConsoleCodec::Open(&codec).ok());
  return codec;
}

RecordFate Kept(uint16_t number, uint64_t digest, std::string original = "") {
  return {false, number, std::move(original), digest};
}
RecordFate Dropped(uint16_t place) { return {true, place, "", 0}; }

// Old record 3 of the small run: the text "abc" and a byte past it, which
// the new data file does not keep.
std::string RewrittenRecord() {
  std::string r(292, '\0');
  r.replace(0, 5, "\x03"
                  "abc\xFE");
  return r;
}
const std::string kRewrittenHex = "03616263FE" + std::string(574, '0');

// Five records, the second and the fourth dropped, the third rewritten,
// the set-aside folder made; an attachment of a dropped record set aside, two moved down, a
// copy of the operator's set aside.
RunRecord SmallRun() {
  RunRecord r;
  r.time = 1798743266;
  r.database = 1;
  r.directory = "C:\\DB\\";
  r.user = {0, "root"};
  r.identity = {1000, "bbs"};
  r.records_before = 5;
  r.records_after = 3;
  r.data_device = 2049;
  r.data_inode = 1234567;
  r.folder = 3;
  r.previous = 2;
  r.made_folder = "ORVA01.DEL";
  r.kept_file = "ORVA01.KPT";
  r.records = {Kept(1, 0x0123456789ABCDEF), Dropped(1), Kept(2, 0xFEDCBA9876543210, RewrittenRecord()),
               Dropped(2), Kept(3, 0)};
  using Kind = RunFileMove::Kind;
  r.files = {
      {Kind::kSetAside, "ORVA0002.txt", "ORVA01.DEL\\0001\\ORVA0002.txt"},
      {Kind::kMoved, "ORVA0003.txt", "ORVA0002.txt"},
      {Kind::kMoved, "ORVA0005.bin", "ORVA0003.bin"},
      {Kind::kLeftover, "ORVA01.BAK", "ORVA01.DEL\\0001\\ORVA01.BAK"},
  };
  return r;
}

const std::string kSmallRunText =
    "# purge run record 2\n"
    "time\t1798743266\t2026-12-31T18:54:26Z\n"
    "database\t1\tC:\\DB\\\n"
    "user\t0\troot\n"
    "identity\t1000\tbbs\n"
    "records\t5\t3\n"
    "data-file\t2049\t1234567\n"
    "folder\t3\n"
    "previous\t2\n"
    "made-folder\tORVA01.DEL\n"
    "kept-file\tORVA01.KPT\n"
    "record\t1\t1\t0123456789ABCDEF\n"
    "dropped\t2\t1\n"
    "record\t3\t2\tFEDCBA9876543210\t" + kRewrittenHex + "\n"
    "dropped\t4\t2\n"
    "record\t5\t3\t0000000000000000\n"
    "set-aside\tORVA0002.txt\tORVA01.DEL\\0001\\ORVA0002.txt\n"
    "move\tORVA0003.txt\tORVA0002.txt\n"
    "move\tORVA0005.bin\tORVA0003.bin\n"
    "leftover\tORVA01.BAK\tORVA01.DEL\\0001\\ORVA01.BAK\n"
    "end\n";

TEST(RunRecordTest, ExactTextAndBack) {
  auto codec = OpenCodec();
  const RunRecord run = SmallRun();
  std::string fault;
  ASSERT_TRUE(CheckRunRecord(run, &fault)) << fault;
  EXPECT_EQ(FormatRunRecord(codec.get(), run), kSmallRunText);

  RunRecord back;
  ASSERT_TRUE(ParseRunRecord(codec.get(), kSmallRunText, &back, &fault)) << fault;
  EXPECT_EQ(fault, "");
  EXPECT_EQ(back, run);
}

// A record without the optional line and field (the folder was there
// before the run, no record was rewritten) reads as one that tells no
// folder made and no original.
TEST(RunRecordTest, OptionalLinesLeftOut) {
  auto codec = OpenCodec();
  std::string text = kSmallRunText;
  for (const std::string& optional :
       {std::string("made-folder\tORVA01.DEL\n"), "\t" + kRewrittenHex}) {
    text.erase(text.find(optional), optional.size());
  }
  RunRecord want = SmallRun();
  want.made_folder.clear();
  want.records[2].original.clear();
  EXPECT_EQ(FormatRunRecord(codec.get(), want), text);
  RunRecord back;
  std::string fault;
  ASSERT_TRUE(ParseRunRecord(codec.get(), text, &back, &fault)) << fault;
  EXPECT_EQ(back, want);
}

TEST(RunRecordTest, NothingDroppedHasNoKeptFile) {
  auto codec = OpenCodec();
  RunRecord run = SmallRun();
  run.made_folder.clear();
  run.records_after = 5;
  run.kept_file.clear();
  run.records = {Kept(1, 1), Kept(2, 2), Kept(3, 3), Kept(5, 5), Kept(4, 4)};
  run.files = {{RunFileMove::Kind::kLeftover, "ORVA01.$$$", "ORVA01.DEL\\0002\\ORVA01.$$$"}};
  const std::string text = FormatRunRecord(codec.get(), run);
  EXPECT_EQ(text.find("kept-file"), std::string::npos);
  EXPECT_EQ(text.find("made-folder"), std::string::npos);
  RunRecord back;
  std::string fault;
  ASSERT_TRUE(ParseRunRecord(codec.get(), text, &back, &fault)) << fault;
  EXPECT_EQ(back, run);
}

// The time in words, across a leap day and at both ends of the range.
TEST(RunRecordTest, TimeInWords) {
  auto codec = OpenCodec();
  const std::pair<int64_t, std::string> kTimes[] = {{0, "1970-01-01T00:00:00Z"},
                                                   {951782400, "2000-02-29T00:00:00Z"},
                                                   {4107542400, "2100-03-01T00:00:00Z"},
                                                   {253402300799, "9999-12-31T23:59:59Z"}};
  for (const auto& [seconds, words] : kTimes) {
    RunRecord run = SmallRun();
    run.time = seconds;
    const std::string text = FormatRunRecord(codec.get(), run);
    EXPECT_NE(text.find("\ntime\t" + std::to_string(seconds) + "\t" + words + "\n"),
              std::string::npos)
        << text;
    RunRecord back;
    std::string fault;
    EXPECT_TRUE(ParseRunRecord(codec.get(), text, &back, &fault)) << fault;
  }
}

// The data file's device and inode are whatever the file system says, up
// to the largest 64-bit numbers, which have 20 digits.
TEST(RunRecordTest, DataFileNumbersOfTwentyDigits) {
  auto codec = OpenCodec();
  RunRecord run = SmallRun();
  run.data_device = UINT64_MAX;
  run.data_inode = 10000000000000000000u;
  const std::string text = FormatRunRecord(codec.get(), run);
  EXPECT_NE(text.find("\ndata-file\t18446744073709551615\t10000000000000000000\n"),
            std::string::npos)
      << text;
  RunRecord back;
  std::string fault;
  ASSERT_TRUE(ParseRunRecord(codec.get(), text, &back, &fault)) << fault;
  EXPECT_EQ(back, run);
}

// Shift-JIS names become UTF-8, and a backslash that is the second byte
// of a character (表 is 0x95 0x5C) neither splits a name nor stays a byte
// of its own.
TEST(RunRecordTest, ShiftJisNamesInUtf8) {
  auto codec = OpenCodec();
  const auto sjis = [](const std::string& utf8) {
    return testing::Convert(utf8, "UTF-8", "CP932").value();
  };
  RunRecord run = SmallRun();
  run.directory = sjis("D:\\掲示板\\表\\");
  ASSERT_NE(run.directory.find("\x95\x5C"), std::string::npos);
  run.files.push_back({RunFileMove::Kind::kLeftover, sjis("表.BAK"),
                       sjis("ORVA01.DEL\\0001\\表.BAK")});
  const std::string text = FormatRunRecord(codec.get(), run);
  EXPECT_NE(text.find("\ndatabase\t1\tD:\\掲示板\\表\\\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nleftover\t表.BAK\tORVA01.DEL\\0001\\表.BAK\n"), std::string::npos)
      << text;

  RunRecord back;
  std::string fault;
  ASSERT_TRUE(ParseRunRecord(codec.get(), text, &back, &fault)) << fault;
  EXPECT_EQ(back, run);
}

// How a text is written into a field, and that it reads back as its bytes.
struct EscapeCase : NamedCase {
  bool user_name;     // a system text; otherwise a Shift-JIS directory
  std::string bytes;
  std::string field;
};

const EscapeCase kEscapeCases[] = {
    {"Tab", false, "a\tb", "a%09b"},
    {"LineFeed", false, "a\nb", "a%0Ab"},
    {"CarriageReturn", false, "a\rb", "a%0Db"},
    {"Percent", false, "100%", "100%25"},
    {"Delete", false, "\x7F", "%7F"},
    {"BackslashesStay", false, "C:\\DB\\", "C:\\DB\\"},
    {"HalfWidthKana", false, "\xB1", "\xEF\xBD\xB1"},
    {"LeadByteAtTheEnd", false, "A\x95", "A%95"},
    {"LeadByteBeforeNoSecondByte", false, "\x95!", "%95!"},
    {"UnassignedPair", false, "\x85\x40", "%85@"},
    // CP932 has these characters twice; the other code is the one that
    // comes back from their UTF-8.
    {"SecondCodeOfNot", false, "\xFA\x54", "%FAT"},
    {"ThirdCodeOfNot", false, "\xEE\xF9", "%EE%F9"},
    {"NoShiftJisBytes", false, "\x80\xA0\xFD\xFF", "%80%A0%FD%FF"},
    {"UserTab", true, "a\tb", "a%09b"},
    {"UserPercent", true, "50%", "50%25"},
    {"UserUtf8Kept", true, "j\xC3\xBCrgen", "j\xC3\xBCrgen"},
    {"UserNotUtf8", true, "\xC3(", "%C3("},
    {"UserOverlong", true, "\xC0\xAF", "%C0%AF"},
    {"UserSurrogate", true, "\xED\xA0\x80", "%ED%A0%80"},
    {"UserNextLine", true, "a\xC2\x85", "a%C2%85"},
    {"UserLineSeparator", true, "a\xE2\x80\xA8", "a%E2%80%A8"},
};

class RunRecordEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(RunRecordEscapeTest, WrittenSoAndReadBack) {
  const EscapeCase& c = GetParam();
  auto codec = OpenCodec();
  RunRecord run = SmallRun();
  (c.user_name ? run.user.name : run.directory) = c.bytes;
  const std::string text = FormatRunRecord(codec.get(), run);
  const std::string line =
      c.user_name ? "\nuser\t0\t" + c.field + "\n" : "\ndatabase\t1\t" + c.field + "\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;

  RunRecord back;
  std::string fault;
  ASSERT_TRUE(ParseRunRecord(codec.get(), text, &back, &fault)) << fault;
  EXPECT_EQ(back, run);
}

INSTANTIATE_TEST_SUITE_P(Fields, RunRecordEscapeTest, ::testing::ValuesIn(kEscapeCases),
                         CaseName());

// A text the reader refuses: the small run's text with `from` (its first
// occurrence) replaced by `to`.
struct MalformedCase : NamedCase {
  std::string from;
  std::string to;
};

const MalformedCase kMalformedCases[] = {
    {"Empty", kSmallRunText, ""},
    {"LastLineNotWhole", "end\n", "end"},
    {"OtherVersion", "record 2\n", "record 3\n"},
    {"FirstVersion", "record 2\n", "record 1\n"},
    {"CarriageReturns", "\ntime\t1798743266\t2026-12-31T18:54:26Z\n",
     "\r\ntime\t1798743266\t2026-12-31T18:54:26Z\r\n"},
    {"TimeLeadingZero", "time\t1798743266", "time\t01798743266"},
    {"TimeSigned", "time\t1798743266", "time\t+1798743266"},
    {"TimeInWordsOther", "2026-12-31T18:54:26Z", "2026-12-31T18:54:27Z"},
    {"TimeAfter9999", "time\t1798743266\t2026-12-31T18:54:26Z",
     "time\t253402300800\t10000-01-01T00:00:00Z"},
    {"TimeOverflow", "time\t1798743266", "time\t99999999999999999999"},
    {"DataFileNumberOverflow", "data-file\t2049", "data-file\t18446744073709551616"},
    {"DataFileNumberOf21Digits", "data-file\t2049", "data-file\t100000000000000000000"},
    {"DatabaseZero", "database\t1", "database\t0"},
    {"DatabaseBeyondCatalogue", "database\t1", "database\t11"},
    {"DirectoryWithNul", "C:\\DB\\\n", "C:\\DB%00\\\n"},
    {"DirectoryExtraField", "C:\\DB\\\n", "C:\\\tDB\\\n"},
    {"EscapeLowerCase", "C:\\DB\\\n", "C:%5cDB\\\n"},
    {"EscapeNeedless", "C:\\DB\\\n", "C:\\%44B\\\n"},
    {"EscapeCutShort", "C:\\DB\\\n", "C:\\DB\\%2\n"},
    {"RawControlByte", "C:\\DB\\\n", "C:\\D\x01\x42\\\n"},
    {"RawNotUtf8", "C:\\DB\\\n", "C:\\D\xFF\\\n"},
    {"RawCharacterWithoutShiftJis", "C:\\DB\\\n", "C:\\\xF0\x9F\x98\x80\\\n"},
    {"UserIdOfNoOne", "user\t0", "user\t4294967295"},
    {"UserIdTooBig", "user\t0", "user\t4294967296"},
    {"UserWithoutName", "user\t0\troot", "user\t0\t"},
    {"RawLineSeparator", "user\t0\troot", "user\t0\tro\xE2\x80\xA8ot"},
    {"IdentityMissing", "identity\t1000\tbbs\n", ""},
    {"MoreAfterThanBefore", "records\t5\t3", "records\t5\t6"},
    {"MoreThan9999Records", "records\t5\t3", "records\t10000\t3"},
    {"FolderMissing", "folder\t3\n", ""},
    {"FolderZero", "folder\t3\n", "folder\t0\n"},
    {"FolderBeyond9999", "folder\t3\n", "folder\t10000\n"},
    {"PreviousMissing", "previous\t2\n", ""},
    {"PreviousNotBefore", "previous\t2\n", "previous\t3\n"},
    {"FolderAfterPrevious", "folder\t3\nprevious\t2\n", "previous\t2\nfolder\t3\n"},
    {"MadeFolderEmpty", "made-folder\tORVA01.DEL", "made-folder\t"},
    {"MadeFolderAPath", "made-folder\tORVA01.DEL", "made-folder\tX\\ORVA01.DEL"},
    {"MadeFolderWithExtraField", "made-folder\tORVA01.DEL", "made-folder\tORVA01.DEL\t1"},
    {"MadeFolderTwice", "made-folder\tORVA01.DEL\n",
     "made-folder\tORVA01.DEL\nmade-folder\tORVA01.DEL\n"},
    {"MadeFolderAfterKeptFile", "made-folder\tORVA01.DEL\nkept-file\tORVA01.KPT\n",
     "kept-file\tORVA01.KPT\nmade-folder\tORVA01.DEL\n"},
    {"MadeFolderBeforeDataFile", "data-file\t2049\t1234567\nfolder\t3\nprevious\t2\nmade-folder\tORVA01.DEL\n",
     "made-folder\tORVA01.DEL\ndata-file\t2049\t1234567\nfolder\t3\nprevious\t2\n"},
    {"KeptFileMissing", "kept-file\tORVA01.KPT\n", ""},
    {"KeptFileAPath", "kept-file\tORVA01.KPT", "kept-file\tX\\ORVA01.KPT"},
    {"FateMissing", "dropped\t2\t1\n", ""},
    {"FatesOutOfOrder", "record\t1\t1\t0123456789ABCDEF\ndropped\t2\t1\n",
     "dropped\t2\t1\nrecord\t1\t1\t0123456789ABCDEF\n"},
    {"FateOfNoRecord", "record\t5\t3\t0000000000000000\n",
     "record\t5\t3\t0000000000000000\nrecord\t6\t4\t0000000000000000\n"},
    {"NewNumberTwice", "record\t3\t2", "record\t3\t1"},
    {"NewNumberZero", "record\t3\t2", "record\t3\t0"},
    {"NewNumberBeyondCount", "record\t5\t3", "record\t5\t4"},
    {"KeptPlaceTwice", "dropped\t4\t2", "dropped\t4\t1"},
    {"KeptPlaceBeyondDropped", "dropped\t4\t2", "dropped\t4\t3"},
    {"FateWithExtraField", "dropped\t2\t1\n", "dropped\t2\t1\t1\n"},
    {"DigestMissing", "record\t1\t1\t0123456789ABCDEF\n", "record\t1\t1\n"},
    {"DigestLowerCase", "0123456789ABCDEF", "0123456789abcdef"},
    {"DigestShort", "0123456789ABCDEF", "0123456789ABCDE"},
    {"DigestOfDroppedRecord", "dropped\t2\t1\n", "dropped\t2\t1\t0123456789ABCDEF\n"},
    {"OriginalLowerCase", "\t03616263FE", "\t03616263fe"},
    {"OriginalNotHex", "\t03616263FE", "\t03616263FG"},
    {"OriginalOddLength", "63FE00", "63FE0"},
    {"OriginalByteShort", "63FE00", "63FE"},
    {"OriginalByteLong", "63FE00", "63FE0000"},
    {"OriginalEmpty", "\t" + kRewrittenHex, "\t"},
    {"OriginalWithExtraField", kRewrittenHex, kRewrittenHex + "\t0"},
    {"OriginalOfDroppedRecord", "dropped\t2\t1\n", "dropped\t2\t1\t" + kRewrittenHex + "\n"},
    {"OriginalAsWritten", "\t03616263FE", "\t0361626300"},
    {"UnknownLine", "move\tORVA0003.txt", "rename\tORVA0003.txt"},
    {"MoveToAPath", "move\tORVA0003.txt\tORVA0002.txt", "move\tORVA0003.txt\tX\\ORVA0002.txt"},
    {"MoveFromAPath", "move\tORVA0003.txt", "move\tX\\ORVA0003.txt"},
    {"SetAsideToAName", "ORVA01.DEL\\0001\\ORVA0002.txt", "ORVA0009.txt"},
    {"SetAsideUpwards", "ORVA01.DEL\\0001\\ORVA0002.txt", "ORVA01.DEL\\..\\..\\ORVA0002.txt"},
    {"SetAsideToTheRoot", "ORVA01.DEL\\0001\\ORVA0002.txt", "\\ORVA01.DEL\\ORVA0002.txt"},
    {"SetAsideToADrive", "ORVA01.DEL\\0001\\ORVA0002.txt", "D:ORVA01.DEL\\ORVA0002.txt"},
    {"SetAsideWithSlash", "ORVA01.DEL\\0001\\ORVA0002.txt", "ORVA01.DEL/0001/ORVA0002.txt"},
    {"SetAsideDoubleSeparator", "ORVA01.DEL\\0001\\ORVA0002.txt",
     "ORVA01.DEL\\\\ORVA0002.txt"},
    {"SetAsideTrailingSeparator", "ORVA01.DEL\\0001\\ORVA0002.txt", "ORVA01.DEL\\0001\\"},
    {"LeftoverFromWithSlash", "leftover\tORVA01.BAK", "leftover\tDB/ORVA01.BAK"},
    {"MoveFromNameWithColon", "move\tORVA0005.bin", "move\tORVA0005:bin"},
    {"SameFileMovedTwice", "move\tORVA0005.bin", "move\tORVA0003.txt"},
    {"SameNameReachedTwice", "ORVA0003.bin\n", "ORVA0002.txt\n"},
    {"EndMissing", "end\n", ""},
    {"EndWithField", "end\n", "end\t0\n"},
    {"LineAfterEnd", "end\n", "end\nend\n"},
};

class RunRecordMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(RunRecordMalformedTest, Refused) {
  const MalformedCase& c = GetParam();
  std::string text = kSmallRunText;
  const size_t at = text.find(c.from);
  ASSERT_NE(at, std::string::npos) << c.from;
  text.replace(at, c.from.size(), c.to);

  auto codec = OpenCodec();
  RunRecord back = SmallRun();
  std::string fault;
  EXPECT_FALSE(ParseRunRecord(codec.get(), text, &back, &fault));
  EXPECT_NE(fault, "");
  EXPECT_EQ(back, RunRecord()) << "a refused text leaves nothing of itself";
}

INSTANTIATE_TEST_SUITE_P(Texts, RunRecordMalformedTest, ::testing::ValuesIn(kMalformedCases),
                         CaseName());

// A record that does not hold together: the small run changed so.
struct CheckCase : NamedCase {
  void (*change)(RunRecord*);
};

const CheckCase kCheckCases[] = {
    {"OriginalOfDroppedRecord", [](RunRecord* r) { r->records[1].original = RewrittenRecord(); }},
    {"OriginalByteShort", [](RunRecord* r) { r->records[2].original.pop_back(); }},
    {"OriginalByteLong", [](RunRecord* r) { r->records[2].original.push_back('\0'); }},
    {"OriginalAsWritten", [](RunRecord* r) { r->records[2].original[4] = '\0'; }},
    {"MadeFolderAPath", [](RunRecord* r) { r->made_folder = "X\\ORVA01.DEL"; }},
    {"DigestOfDroppedRecord", [](RunRecord* r) { r->records[1].digest = 1; }},
    {"PreviousAfterFolder", [](RunRecord* r) { r->previous = 4; }},
    {"MadeFolderWithNul", [](RunRecord* r) { r->made_folder.push_back('\0'); }},
};

class RunRecordCheckTest : public ::testing::TestWithParam<CheckCase> {};

// Found by the check, and the text written of it refused by the reader.
TEST_P(RunRecordCheckTest, FaultFound) {
  RunRecord run = SmallRun();
  GetParam().change(&run);
  std::string fault;
  EXPECT_FALSE(CheckRunRecord(run, &fault));
  EXPECT_NE(fault, "");

  auto codec = OpenCodec();
  RunRecord back;
  EXPECT_FALSE(ParseRunRecord(codec.get(), FormatRunRecord(codec.get(), run), &back, &fault));
}

INSTANTIATE_TEST_SUITE_P(Records, RunRecordCheckTest, ::testing::ValuesIn(kCheckCases),
                         CaseName());

// A kept record's original: where the new data file holds it otherwise, the
// record as it is; nothing where it holds the record as it was.
struct OriginalCase : NamedCase {
  size_t offset;  // of the byte changed in a record written as it is
  uint8_t byte;
  bool rewritten;
};

const OriginalCase kOriginalCases[] = {
    {"AsWritten", 0, 3, false},
    {"PastTheText", 4, 'x', true},
    {"DeletionMarkPastTheText", 255, ' ', true},
    {"PastAux2", 270, 1, true},
    {"Aux2LongerThanItHolds", 258, 18, true},
    {"LastBytePastAux4", 291, 1, true},
    {"Aux3AsItIs", 276, 0xFF, false},
};

class RunRecordOriginalTest : public ::testing::TestWithParam<OriginalCase> {};

TEST_P(RunRecordOriginalTest, OnlyWhereRewritten) {
  const OriginalCase& c = GetParam();
  std::string rec = RewrittenRecord();
  rec[4] = '\0';
  rec[c.offset] = static_cast<char>(c.byte);
  EXPECT_EQ(OriginalOf(reinterpret_cast<const uint8_t*>(rec.data())), c.rewritten ? rec : "");
}

INSTANTIATE_TEST_SUITE_P(Records, RunRecordOriginalTest, ::testing::ValuesIn(kOriginalCases),
                         CaseName());

// A record read from the platform: a sound one whole, one bigger than any
// record without reading it, a missing one as a file that cannot be opened.
TEST(RunRecordTest, ReadFromAFile) {
  auto codec = OpenCodec();
  testing::MemoryEnv env;
  env.Put("C:\\DB\\ORVA01.DEL\\0001\\RUN.TXT", kSmallRunText);
  RunRecord back;
  std::string fault;
  ASSERT_TRUE(ReadRunRecord(&env, "C:\\DB\\ORVA01.DEL\\0001\\RUN.TXT", codec.get(), &back,
                            &fault)
                  .ok());
  EXPECT_EQ(fault, "");
  EXPECT_EQ(back, SmallRun());

  std::string big = kSmallRunText;
  big.resize(kMostRunRecordBytes + 1, '\n');
  env.Put("C:\\DB\\ORVA01.DEL\\0002\\RUN.TXT", big);
  ASSERT_TRUE(ReadRunRecord(&env, "C:\\DB\\ORVA01.DEL\\0002\\RUN.TXT", codec.get(), &back,
                            &fault)
                  .ok());
  EXPECT_NE(fault, "");
  EXPECT_FALSE(ParseRunRecord(codec.get(), big, &back, &fault));

  EXPECT_TRUE(ReadRunRecord(&env, "C:\\DB\\ORVA01.DEL\\0003\\RUN.TXT", codec.get(), &back,
                            &fault)
                  .IsNotFound());
}

// A run's record as the builder streams it, on a platform whose clock and
// user are the small run's.
class RunRecordBuilderTest : public ::testing::Test {
 protected:
  RunRecordBuilderTest() {
    env_.now_seconds = 1798743266;
    env_.Put(files_.bbs, "");
    who_.uid = 1000;
    who_.name = "bbs";
  }

  // The facts of the data file the run leaves.
  static FileFacts Data() {
    FileFacts facts;
    facts.device = 2049;
    facts.inode = 1234567;
    return facts;
  }
  // What the builder wrote, if anything.
  std::string Written() {
    const testing::HostTree tree = env_.Tree("C:\\DB\\");
    const auto it = tree.find("ORVA01.RUN");
    return it == tree.end() ? "<none>" : it->second.substr(3);
  }

  testing::MemoryEnv env_;
  const DatabaseFiles files_ = testing::DatabaseOneFiles();
  WorkingIdentity who_;
};

// A purge's plan of `deleted` (each record's mark), with the moves given
// for the records they move from and the leftovers kept; its record kept
// in folder 3, folder 2 the purge before.
Plan PlanOf(const std::vector<bool>& deleted, const std::vector<Move>& moves,
            std::vector<LeftoverMove> kept = {}) {
  Plan plan;
  plan.made_folder = true;
  uint16_t kept_number = 0;
  uint16_t place = 0;
  bool drops = false;
  for (size_t i = 0; i < deleted.size(); ++i) {
    RecordStep step;
    step.old_number = static_cast<uint16_t>(i + 1);
    if (deleted[i]) {
      step.place = ++place;
      drops = true;
    } else {
      step.new_number = ++kept_number;
    }
    plan.AddRecord(step);
    for (const Move& m : moves) {
      if (m.old_number == step.old_number) plan.AddMove(m);
    }
  }
  plan.EndRecords();
  plan.AddMove(Move::Record(3));
  if (drops) plan.AddMove(Move::Dropped(3));
  plan.kept = std::move(kept);
  plan.previous = 2;
  return plan;
}

// Byte for byte the text FormatRunRecord makes of the same facts, over
// more than one chunk written.
TEST_F(RunRecordBuilderTest, StreamsWhatTheWholeRecordIs) {
  RunRecord want = SmallRun();
  want.kept_file = DatabaseFiles::kKeptName;
  want.records.clear();
  std::vector<bool> deleted;
  // 600 records, every third dropped, every other one rewritten: some
  // 120 KiB of fates.
  std::vector<std::string> old_records;
  uint16_t kept = 0;
  uint16_t dropped = 0;
  for (int i = 0; i < 600; ++i) {
    deleted.push_back(i % 3 == 1);
    std::string rec = RewrittenRecord();
    rec[4] = static_cast<char>(i % 2);
    rec[255] = deleted.back() ? '!' : '\0';
    old_records.push_back(rec);
    uint8_t assembled[292];
    AssembleRecord(reinterpret_cast<const uint8_t*>(rec.data()), assembled);
    want.records.push_back(deleted.back() ? Dropped(++dropped)
                                          : Kept(++kept, RecordDigest(assembled),
                                                 i % 2 == 1 ? rec : ""));
  }
  want.records_before = 600;
  want.records_after = kept;
  using testing::MoveOf;
  const Plan plan = PlanOf(
      deleted,
      {MoveOf(Move::Kind::kSetAside, AttachmentKind::kTxt, kBuiltSpelling, 2, 1),
       MoveOf(Move::Kind::kChained, AttachmentKind::kTxt, kBuiltSpelling, 3, 2),
       MoveOf(Move::Kind::kLate, AttachmentKind::kBin, 0x50, 5, 3)},
      {{"C:\\DB\\ORVA01.BAK", "C:\\DB\\ORVA01.DEL\\0001\\ORVA01.BAK"}});
  const RunFiles files(files_, {});
  RunRecordBuilder builder(&env_, files, 1, who_, plan);
  ASSERT_TRUE(builder.Start(Data()).ok());
  for (const RecordStep& step : plan.records()) {
    const auto* rec = reinterpret_cast<const uint8_t*>(old_records[step.old_number - 1].data());
    uint8_t assembled[292];
    AssembleRecord(rec, assembled);
    ASSERT_TRUE(builder.AddRecord(rec, step.dropped() ? nullptr : assembled, step).ok());
  }
  ASSERT_TRUE(builder.Finish().ok());
  want.files = {
      {RunFileMove::Kind::kLeftover, "ORVA01.BAK", "ORVA01.DEL\\0001\\ORVA01.BAK"},
      {RunFileMove::Kind::kSetAside, "ORVA0002.txt", "ORVA01.DEL\\0001\\ORVA0002.txt"},
      {RunFileMove::Kind::kMoved, "ORVA0003.txt", "ORVA0002.txt"},
      {RunFileMove::Kind::kMoved, "ORVA0005.bIn", "ORVA0003.bin"},
  };

  auto codec = OpenCodec();
  const std::string text = FormatRunRecord(codec.get(), want);
  ASSERT_GT(text.size(), 64u * 1024);
  EXPECT_EQ(Written(), text);
}

// A run that only keeps a leftover keeps a record with no kept records'
// file, and its records as they are: it does not write the data file.
TEST_F(RunRecordBuilderTest, LeftoverAloneHasNoKeptRecords) {
  const std::string rec = RewrittenRecord();
  const auto* bytes = reinterpret_cast<const uint8_t*>(rec.data());
  const Plan plan =
      PlanOf({false}, {}, {{"C:\\DB\\ORVA01.BAK", "C:\\DB\\ORVA01.DEL\\0001\\ORVA01.BAK"}});
  const RunFiles files(files_, {});
  RunRecordBuilder builder(&env_, files, 1, who_, plan);
  ASSERT_TRUE(builder.Start(Data()).ok());
  ASSERT_TRUE(builder.AddRecord(bytes, bytes, plan.records()[0]).ok());
  ASSERT_TRUE(builder.Finish().ok());
  const std::string text = Written();
  EXPECT_EQ(text.find("kept-file"), std::string::npos) << text;
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llX",
                static_cast<unsigned long long>(RecordDigest(bytes)));
  EXPECT_NE(text.find("\nrecord\t1\t1\t" + std::string(digest) + "\nleftover\t"),
            std::string::npos)
      << text;
}

// A head that does not hold together is refused before anything is
// written: here a leftover from below the directory.
TEST_F(RunRecordBuilderTest, UnsoundHeadRefusedUnwritten) {
  const Plan plan =
      PlanOf({true}, {}, {{"C:\\DB\\X\\ORVA01.BAK", "C:\\DB\\ORVA01.DEL\\0001\\ORVA01.BAK"}});
  const RunFiles files(files_, {});
  RunRecordBuilder builder(&env_, files, 1, who_, plan);
  EXPECT_FALSE(builder.Start(Data()).ok());
  EXPECT_EQ(Written(), "<none>");
}

// Fates other than the plan's counts are refused, not told.
struct BuilderCountCase : NamedCase {
  std::vector<bool> counted;  // the marks the plan is made of
  size_t told;                // how many records are then told
};

const BuilderCountCase kBuilderCountCases[] = {
    {"More", {true, false}, 3},
    {"Fewer", {true, false}, 1},
};

class RunRecordBuilderCountTest : public RunRecordBuilderTest,
                                  public ::testing::WithParamInterface<BuilderCountCase> {};

TEST_P(RunRecordBuilderCountTest, Refused) {
  const BuilderCountCase& c = GetParam();
  const std::string rec = RewrittenRecord();
  const Plan plan = PlanOf(c.counted, {});
  const RunFiles files(files_, {});
  RunRecordBuilder builder(&env_, files, 1, who_, plan);
  ASSERT_TRUE(builder.Start(Data()).ok());
  Status s = Status::OK();
  for (size_t i = 0; i < c.told && s.ok(); ++i) {
    const RecordStep step = plan.records()[std::min(i, plan.records().size() - 1)];
    const auto* bytes = reinterpret_cast<const uint8_t*>(rec.data());
    s = builder.AddRecord(bytes, step.dropped() ? nullptr : bytes, step);
  }
  if (s.ok()) s = builder.Finish();
  EXPECT_FALSE(s.ok());
}

INSTANTIATE_TEST_SUITE_P(Counts, RunRecordBuilderCountTest,
                         ::testing::ValuesIn(kBuilderCountCases), CaseName());

}  // namespace
}  // namespace orva::purge
