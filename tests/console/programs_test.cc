// The built programs with each console setting, output into a pipe.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// CP932 to UTF-8 by the C library, for comparison.
std::string Cp932ToUtf8(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(sjis.size() * 3 + 16, '\0');
  char* src = const_cast<char*>(sjis.data());
  size_t src_left = sjis.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left),
            static_cast<size_t>(-1));
  out.resize(out.size() - dst_left);
  iconv_close(cd);
  return out;
}

// A host of one database with a single text field of `bytes` bytes, whose
// table comes from the catalogue as it has no definition source.
void WriteFieldHost(const TempDir& host, int bytes) {
  // "掲示板テスト", short name NEWS.
  WriteHostFile(host.Sub("ORVA.CFG"),
                EncodeCatalogue({MakeEntry(
                    "\x8c\x66\x8e\xa6\x94\xc2\x83\x65\x83\x58\x83\x67", "NEWS",
                    host.path() + "/",
                    {MakeField("HONBUN", 0, static_cast<int16_t>(bytes))})}));
}

RunResult RunFieldview(const TempDir& host, const std::string& console,
                       const std::string& input) {
  RunOptions options;
  options.env = {"BBSMES=" + host.path() + "/"};
  if (!console.empty()) options.env.push_back("ORVA_CONSOLE=" + console);
  options.input = input;
  return RunProgram("fieldview", options);
}

TEST(ProgramsConsoleTest, ShiftJisBytesUnchangedUnlessAsked) {
  TempDir host;
  WriteFieldHost(host, 255);
  const std::string input = "?\n1\n\n";
  RunResult plain = RunFieldview(host, "", input);
  ASSERT_EQ(plain.exit_code, 0);
  // The banner in Shift-JIS: "*** ＯＲＶＡＳＹＳ フィールドディスプレイ V1.00
  // ***".
  EXPECT_EQ(plain.out.rfind(
                "\n\n*** \x82\x6e\x82\x71\x82\x75\x82\x60\x82\x72\x82\x78\x82"
                "\x72\x20\x83\x74\x83\x42\x81\x5b\x83\x8b\x83\x68\x83\x66\x83"
                "\x42\x83\x58\x83\x76\x83\x8c\x83\x43 V1.00 ***\n\n",
                0),
            0u)
      << plain.out;
  // The rulers follow the letters without line ends.
  EXPECT_NE(plain.out.find(std::string(80, 's') + Repeat("----+----\xdb", 8)),
            std::string::npos);

  for (const char* setting : {"sjis", "SJIS", "bogus", "auto"}) {
    RunResult r = RunFieldview(host, setting, input);
    EXPECT_EQ(r.out, plain.out) << setting;
    EXPECT_EQ(r.exit_code, plain.exit_code) << setting;
  }
}

TEST(ProgramsConsoleTest, Utf8IntoAPipe) {
  TempDir host;
  WriteFieldHost(host, 255);
  // Full-width answers as a UTF-8 terminal sends them.
  RunResult r = RunFieldview(host, "utf-8", "？\n１\n\n");
  ASSERT_EQ(r.exit_code, 0);
  const std::string prompt = "データベースの番号は？ (?:list  0:end)>";
  const std::string ruler = Repeat("----+----ﾛ", 8);
  // Nothing echoes piped answers: the program's own lines end the prompt
  // rows.
  const std::string expected =
      "\n\n*** ＯＲＶＡＳＹＳ フィールドディスプレイ V1.00 ***\n\n" + prompt +
      "\n0001: NEWS     掲示板テスト\n\n" + prompt + "\n" + ruler + "\n" + "S" +
      std::string(79, 's') + "\n" + ruler + "\n" + std::string(80, 's') + "\n" +
      ruler + "\n" + std::string(80, 's') + "\n" + "----+----ﾛ----+\n" +
      std::string(15, 's') + "\n\n" +
      "使用済みフィールド 255 bytes. 残り 0 bytes.\n\n" + prompt;
  EXPECT_EQ(r.out, expected);
}

TEST(ProgramsConsoleTest, AnswerWithoutShiftJisFormIsRefused) {
  TempDir host;
  WriteFieldHost(host, 10);
  const std::string banner =
      "\n\n*** ＯＲＶＡＳＹＳ フィールドディスプレイ V1.00 ***\n\n";
  const std::string prompt = "データベースの番号は？ (?:list  0:end)>";
  // Were the character dropped, these would read as the empty answer
  // that ends the run, as database 1, or as the short name NEWS; each is
  // refused and the prompt comes again, until the empty line ends the run.
  for (const char* typed : {"€", "1€", "€1", "news€", "\xff", "1\xc3"}) {
    RunResult r = RunFieldview(host, "utf-8", std::string(typed) + "\n\n");
    EXPECT_EQ(r.exit_code, 0) << typed;
    EXPECT_EQ(r.out, banner + prompt + prompt) << typed;
  }
}

TEST(ProgramsConsoleTest, PurgeStopReadsInUtf8) {
  // An empty host: the start-up stops at its first missing file.
  TempDir host;
  RunOptions options;
  options.env = {"BBSMES=" + host.path() + "/", "BBSTXT=" + host.path() + "/"};
  RunResult sjis = RunProgram("purge", options);
  options.env.push_back("ORVA_CONSOLE=utf-8");
  RunResult utf8 = RunProgram("purge", options);
  ASSERT_FALSE(sjis.out.empty());
  EXPECT_NE(utf8.out.find(" がありません\n"), std::string::npos) << utf8.out;
  EXPECT_EQ(utf8.out, Cp932ToUtf8(sjis.out));
  EXPECT_EQ(utf8.exit_code, sjis.exit_code);
}

}  // namespace
}  // namespace orva::testing
