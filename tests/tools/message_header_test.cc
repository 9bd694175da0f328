// The build's message generator: texts in UTF-8 become their exact
// Shift-JIS bytes, and a list it cannot take fails with the line's number.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/messages.h"

namespace orva::testing {
namespace {

struct TextCase : NamedCase {
  const char* made;  // as the build made it from tests/tools/messages.txt
  const char* utf8;  // the same text as written there
};

class MessageBytesTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(MessageBytesTest, AreTheShiftJisOfTheText) {
  EXPECT_EQ(std::string(GetParam().made), Sjis(GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MessageBytesTest,
    ::testing::Values(
        TextCase{"SecondBytes", sample::kSecondBytes, "表示ソフト殿"},
        TextCase{"HexDigitAfterEscape", sample::kHexDigitAfterEscape,
                 "データA1fﾛab"},
        TextCase{"QuotesAndBackslashes", sample::kQuotesAndBackslashes,
                 "say \"hi\" to C:\\BBS\\"},
        TextCase{"Empty", sample::kEmpty, ""},
        TextCase{"Long", sample::kLong,
                 "----+----ﾛ----+----ﾛ----+----ﾛ----+----ﾛ----+----ﾛ"
                 "----+----ﾛ----+----ﾛ----+----ﾛ１２３"}),
    CaseName());

struct ListCase : NamedCase {
  const char* list;
  const char* error;  // standard error, after the list's name
};

class RefusedListTest : public ::testing::TestWithParam<ListCase> {};

// No header is written, so the build stops at the faulty line.
TEST_P(RefusedListTest, FailsWithTheLine) {
  TempDir dir;
  WriteHostFile(dir.Sub("messages.txt"), GetParam().list);
  RunOptions o;
  o.args = {dir.Sub("messages.txt"), dir.Sub("messages.h"), "x/messages.h"};
  RunResult r = RunProgram("message_header", o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, std::string("x/messages.txt:") + GetParam().error + "\n");
  EXPECT_FALSE(HostFileExists(dir.Sub("messages.h")));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedListTest,
    ::testing::Values(
        ListCase{"NoShiftJisForm", "namespace x\nkOk \"a\"\nkSmile \"\xF0\x9F\x98\x80\"\n",
                 "3: not UTF-8, or a character without a Shift-JIS form"},
        ListCase{"NotUtf8", "namespace x\nkByte \"\xFF\"\n",
                 "2: not UTF-8, or a character without a Shift-JIS form"},
        ListCase{"NameTwice", "namespace x\nkA \"1\"\n\nkA \"2\"\n",
                 "4: kA is given twice"},
        ListCase{"NoQuotes", "namespace x\nkA text\n",
                 "2: expected: kName \"text\""},
        ListCase{"TextAfterQuote", "namespace x\nkA \"a\" b\n",
                 "2: expected: kName \"text\""},
        ListCase{"TextBeforeNamespace", "kA \"a\"\n",
                 "1: a text before the namespace line"},
        ListCase{"CommentEndsInBackslash", "namespace x\n# C:\\\nkA \"a\"\n",
                 "2: a comment ends in a backslash"},
        ListCase{"NoNamespace", "# nothing\n", "1: no namespace line"}),
    CaseName());

}  // namespace
}  // namespace orva::testing
