#include "tests/support/host_builder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/records.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

const uint8_t* U8(const std::string& s, size_t at = 0) {
  return reinterpret_cast<const uint8_t*>(s.data() + at);
}

TEST(HostBuilderTest, CatalogueFieldTablesAndDefinitionSources) {
  TempDir dir;
  ASSERT_TRUE(BuildHost(R"(
mes C:\BBS\
database title="会員名簿" short=member dir="C:\DB1\" number=" 12" marka=-1 markb=2 value=99
  field "氏名" S20 TRUE EQ
  field "ﾒﾓ" S-5 false fe
  field "金額" L-3 TRUE GT
  field "年齢" I TRUE LE
  def auto
database title="x" short=LONGNAME12 pad=no stored=no
  cfg none
)",
                        dir.path()));

  std::string cat = ReadHostFile(dir.Sub("BBS/ORVA.CFG"));
  ASSERT_EQ(cat.size(), 2 * DatabaseEntry::kSize);
  DatabaseEntry e;
  e.DecodeFrom(U8(cat));
  EXPECT_EQ(e.title.str(), Sjis("会員名簿"));
  EXPECT_EQ(e.short_name.str(), "member   ");
  EXPECT_EQ(e.data_dir.str(), "C:\\DB1\\");
  EXPECT_EQ(e.number_text.str(), " 12");
  EXPECT_EQ(e.mark_a, -1);
  EXPECT_EQ(e.mark_b, 2);
  EXPECT_EQ(e.number_value, 99);
  EXPECT_EQ(e.field_count, 4);

  // The fields as a definition source yields them.
  struct Want {
    uint8_t attr;
    int16_t number;
    uint8_t tf, cond, long_flag, neg;
  };
  const Want want[] = {{0, 20, 1, 0, 0, 0},
                       {0, 10, 0, 8, 0, 1},  // FE doubles the width
                       {3, 3, 1, 0, 0, 0},   // L: condition 0, negative
                       {1, 2, 1, 5, 0, 0}};
  std::string cfg = ReadHostFile(dir.Sub("DB1/ORVA01.CFG"));
  ASSERT_EQ(cfg.size(), 4 * FieldDef::kSize);
  for (size_t k = 0; k < 4; ++k) {
    FieldDef f;
    f.DecodeFrom(U8(cfg, k * FieldDef::kSize));
    SCOPED_TRACE(k);
    EXPECT_EQ(f.field_name.size(), 16u);
    EXPECT_EQ(f.attr_code, want[k].attr);
    EXPECT_EQ(f.number_word, want[k].number);
    EXPECT_EQ(f.true_false, want[k].tf);
    EXPECT_EQ(f.cond_code, want[k].cond);
    EXPECT_EQ(f.long_flag, want[k].long_flag);
    EXPECT_EQ(f.neg_width_flag, want[k].neg);
    // The stored table of the catalogue record holds the same bytes.
    EXPECT_EQ(cat.substr(DatabaseEntry::kFieldTableOffset + k * 24, 24),
              cfg.substr(k * 24, 24));
  }
  FieldDef first;
  first.DecodeFrom(U8(cfg));
  EXPECT_EQ(first.field_name.str(), Sjis("氏名") + std::string(12, ' '));

  EXPECT_EQ(ReadHostFile(dir.Sub("DB1/ORVA01.DEF")),
            Sjis("氏名\r\nS20\r\nTRUE\r\nEQ\r\nﾒﾓ\r\nS-5\r\nfalse\r\nfe\r\n"
                 "金額\r\nL-3\r\nTRUE\r\nGT\r\n年齢\r\nI\r\nTRUE\r\nLE\r\n"));

  DatabaseEntry e2;
  e2.DecodeFrom(U8(cat, DatabaseEntry::kSize));
  EXPECT_EQ(e2.short_name.str(), "LONGNAME1");  // cut to nine
  EXPECT_EQ(e2.field_count, 0);
  // An empty DataDir puts the files in the programs' current directory,
  // which is the mes directory unless cwd says otherwise.
  EXPECT_FALSE(HostFileExists(dir.Sub("BBS/ORVA02.CFG")));
}

TEST(HostBuilderTest, DefinitionSourceLinesAndLineEnds) {
  TempDir dir;
  ASSERT_TRUE(BuildHost(R"(
database dir="C:\D\"
  def eol=lf noeol
; 表は全角
  indented # not a comment here
\x1a
  end
database dir="D\"
  def readonly
  end
)",
                        dir.path()));
  EXPECT_EQ(ReadHostFile(dir.Sub("D/ORVA01.DEF")),
            Sjis("; 表は全角\n  indented # not a comment here\n") + "\x1a");
  // A relative DataDir lies under the current directory (mes by default).
  struct stat st;
  ASSERT_EQ(::stat(dir.Sub("BBS/D/ORVA02.DEF").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST(HostBuilderTest, DataFilesAttachmentsAndLeftovers) {
  TempDir dir;
  ASSERT_TRUE(BuildHost(R"(
database dir="C:\DB\"
  record "記事" aux1=7 aux2="x" aux3=9 aux4="y"
  records 6 every=2 deleted=5 body="rec {n}"
  record "long" mark=0x21 aux2len=30
  attach 2-6 txt step=2
  attach 7 BIN "\x00\xff" readonly
  file ORVA01.$$$ "old"
  file ORVA01.BAK size=10
  dir ORVA0001.txt
  fifo ORVA0009.txt
  bbs tail=100
)",
                        dir.path()));
  std::string bbs = ReadHostFile(dir.Sub("DB/ORVA01.BBS"));
  ASSERT_EQ(bbs.size(), 8 * 292 + 100u);
  // Deleted: records 3, 5 (every 2nd of the range) and 6 (5th of the
  // range), and record 8 by its mark.
  const bool deleted[] = {false, false, true, false, true, true, true, true};
  for (size_t n = 0; n < 8; ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_EQ(bbs[n * 292 + 255] == '!', deleted[n]);
  }
  std::string r1 = bbs.substr(0, 292);
  EXPECT_EQ(r1.substr(0, 5), "\x04" + Sjis("記事"));
  EXPECT_EQ(LoadU16(U8(r1, 256)), 7);
  EXPECT_EQ(r1.substr(258, 2), "\x01x");
  EXPECT_EQ(r1[276], 9);
  EXPECT_EQ(r1.substr(277, 2), "\x01y");
  std::string r2 = bbs.substr(292, 292);
  EXPECT_EQ(r2.substr(0, 6), "\x05rec 2");
  EXPECT_EQ(LoadU16(U8(r2, 256)), 2);  // aux fields follow the number
  EXPECT_EQ(static_cast<uint8_t>(bbs[7 * 292 + 258]), 30);
  EXPECT_EQ(bbs.substr(8 * 292), std::string(100, '\x55'));

  EXPECT_EQ(ListHostDir(dir.Sub("DB")),
            (std::vector<std::string>{"ORVA0001.txt", "ORVA0002.txt",
                                      "ORVA0004.txt", "ORVA0006.txt",
                                      "ORVA0007.BIN", "ORVA0009.txt",
                                      "ORVA01.$$$", "ORVA01.BAK",
                                      "ORVA01.BBS", "ORVA01.CFG"}));
  EXPECT_EQ(ReadHostFile(dir.Sub("DB/ORVA0007.BIN")), std::string("\0\xff", 2));
  EXPECT_EQ(ReadHostFile(dir.Sub("DB/ORVA01.BAK")), std::string(10, '\0'));
  struct stat st;
  ASSERT_EQ(::lstat(dir.Sub("DB/ORVA0001.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(::lstat(dir.Sub("DB/ORVA0009.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(dir.Sub("DB/ORVA0007.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST(HostBuilderTest, HostConfigurationRecords) {
  TempDir dir;
  ASSERT_TRUE(BuildHost(R"(
mes C:\MES\
txt C:\TXT\
define fill=0x20
channel code=7 kind=2 label="TEL123456" word1=1 word2=-2 word3=3 word4=0x1234 text1="回線" text3="c"
  item "掲示板" "B"
  item "データベース" "DB"
channel count=25
  item "x" "y"
poke 2 9
channels
boards
board marka=-1 markb=1 repeat=3
fboard title="ファイル" marka=0x0201 markb=5
bstat size=100
sleep flags=1,2,3 fill=0xEE readonly
)",
                        dir.path()));
  EXPECT_EQ(ReadHostFile(dir.Sub("MES/define.cfg")), std::string(279, ' '));

  std::string ch = ReadHostFile(dir.Sub("MES/channel.cfg"));
  ASSERT_EQ(ch.size(), 1400u);
  EXPECT_EQ(ch[0], 7);
  EXPECT_EQ(ch[1], 2);
  EXPECT_EQ(ch.substr(2, 6), "\x05TEL12");
  EXPECT_EQ(LoadI16(U8(ch, 8)), 1);
  EXPECT_EQ(ch.substr(10, 5), "\x04" + Sjis("回線"));
  EXPECT_EQ(ch[91], 0);
  EXPECT_EQ(ch.substr(172, 2), "\x01" "c");
  EXPECT_EQ(LoadI16(U8(ch, 253)), -2);
  EXPECT_EQ(LoadI16(U8(ch, 255)), 3);
  EXPECT_EQ(LoadU16(U8(ch, 257)), 0x1234);
  EXPECT_EQ(ch.substr(259, 7), "\x06" + Sjis("掲示板"));
  EXPECT_EQ(ch.substr(259 + 17, 13), "\x0c" + Sjis("データベース"));
  EXPECT_EQ(ch.substr(599, 2), "\x01" "B");
  EXPECT_EQ(ch.substr(604, 3), "\x02" "DB");
  EXPECT_EQ(ch[699], 2);
  // The second channel: number as code, default label, fixed item count,
  // and a poked label length above its maximum.
  EXPECT_EQ(ch[700], 2);
  EXPECT_EQ(ch[701], 1);
  EXPECT_EQ(ch.substr(702, 4), "\x09" "CH2");
  EXPECT_EQ(static_cast<uint8_t>(ch[1399]), 25);

  std::string boards = ReadHostFile(dir.Sub("MES/boards.cfg"));
  ASSERT_EQ(boards.size(), 3 * 129u);
  EXPECT_EQ(LoadI16(U8(boards, 129 + 33)), -1);
  EXPECT_EQ(LoadI16(U8(boards, 129 + 35)), 1);
  EXPECT_EQ(boards.substr(258, 8), "\x07" "board 3");
  std::string fb = ReadHostFile(dir.Sub("MES/fboards.cfg"));
  ASSERT_EQ(fb.size(), 129u);
  EXPECT_EQ(fb[33], 1);
  EXPECT_EQ(fb[34], 2);
  EXPECT_EQ(fb[35], 5);

  EXPECT_EQ(ReadHostFile(dir.Sub("TXT/txt/BSTAT.CFG")), std::string(100, '\0'));
  std::string sleep = ReadHostFile(dir.Sub("MES/sleep.cfg"));
  EXPECT_EQ(sleep, "\x01\x02\x03" + std::string(53, '\xEE'));
  // No catalogue line and no database: no catalogue.
  EXPECT_FALSE(HostFileExists(dir.Sub("MES/ORVA.CFG")));
}

TEST(HostBuilderTest, EmptyFilesAndNames) {
  TempDir dir;
  ASSERT_TRUE(BuildHost(R"(
channels
boards name=BOARDS.CFG
catalogue name=orva.cfg readonly
)",
                        dir.path()));
  EXPECT_EQ(ListHostDir(dir.Sub("BBS")),
            (std::vector<std::string>{"BOARDS.CFG", "channel.cfg", "orva.cfg"}));
  EXPECT_EQ(ReadHostFile(dir.Sub("BBS/channel.cfg")), "");
}

struct WrongCase : NamedCase {
  const char* text;
  const char* error;
};

const WrongCase kWrongCases[] = {
    {"UnknownDirective", "define\nbogus 1\n", "line 2: unknown directive bogus"},
    {"FieldWithoutDatabase", "field \"a\" S1 TRUE EQ\n",
     "line 1: field belongs after a database"},
    {"UnknownAttribute", "database\n  field \"a\" X TRUE EQ\n",
     "line 2: attribute must be"},
    {"UnknownFlag", "database\n  field \"a\" S1 YES EQ\n", "line 2: flag must be"},
    {"UnknownCondition", "database\n  field \"a\" S1 TRUE XX\n",
     "line 2: unknown condition"},
    {"DefWithoutEnd", "database\n  def\nS1\n", "def without its end"},
    {"FillOutOfRange", "define fill=300\n", "line 1: fill=300 is out of range"},
    {"MissingQuote", "define title=\"x\n", "line 1: missing closing quote"},
    {"TwentyOneItems",
     "channel\n" "item a b\nitem a b\nitem a b\nitem a b\nitem a b\n"
     "item a b\nitem a b\nitem a b\nitem a b\nitem a b\nitem a b\n"
     "item a b\nitem a b\nitem a b\nitem a b\nitem a b\nitem a b\n"
     "item a b\nitem a b\nitem a b\nitem a b\n",
     "line 22: a channel has at most 20 items"},
    {"PokePastTheEnd", "define\npoke 278 1 2\n", "line 2: poke reaches past the end"},
    {"NoShiftJisForm", "database title=\"\xf0\x9f\x98\x80\"\n",
     "line 1: text is not UTF-8 or has no Shift-JIS form"},
};

class WrongDescriptionTest : public ::testing::TestWithParam<WrongCase> {};

TEST_P(WrongDescriptionTest, NamesTheLineAndWritesNothing) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(BuildHostFromText(GetParam().text, dir.path(), &error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_TRUE(ListHostDir(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Descriptions, WrongDescriptionTest,
                         ::testing::ValuesIn(kWrongCases), CaseName());

TEST(MkhostTest, BuildsTheSampleHost) {
  TempDir dir;
  RunOptions opt;
  opt.args = {std::string(ORVA_SOURCE_DIR) + "/sample/demo.host",
              dir.Sub("host")};
  RunResult r = RunProgram("mkhost", opt);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadHostFile(dir.Sub("host/BBS/ORVA.CFG")).size() %
                DatabaseEntry::kSize,
            0u);
  EXPECT_TRUE(HostFileExists(dir.Sub("host/BBS/txt/BSTAT.CFG")));
  EXPECT_TRUE(HostFileExists(dir.Sub("host/DB1/ORVA01.BBS")));

  opt.args = {dir.Sub("missing.host"), dir.Sub("x")};
  r = RunProgram("mkhost", opt);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos);
  opt.args = {};
  EXPECT_EQ(RunProgram("mkhost", opt).exit_code, 2);
}

}  // namespace
}  // namespace orva::testing
