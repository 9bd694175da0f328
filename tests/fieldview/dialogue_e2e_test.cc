// The selection dialogue of the built program: answers typed as an
// operator would, exact console bytes and exit codes.
#include <gtest/gtest.h>

#include "tests/fieldview/fieldview_host.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

// The layouts that tell the three databases apart: 2, 4 and 18 bytes.
std::string Lay(int n) {
  switch (n) {
    case 1:
      return ShortLayout("Ii");
    case 2:
      return ShortLayout("Rrrr");
    default:
      return ShortLayout(Letters('L', 18));
  }
}

// Short names fill nine columns, so LONGNAME1 runs straight into its title while NEWS is followed
// by five blanks.
std::string List() {
  return "\n0001: NEWS     First title\n0002: LONGNAME1Second\n"
         "0003: 3        Third\n\n";
}

struct AnswerCase : NamedCase {
  std::string input;
  std::string after_head;  // everything written after the banner
};

// An answer that is neither a number nor a known name just brings the prompt again, hence P + P.
// Enter, zero or the end of input ends the run with no further prompt. Only 16 bytes of an answer
// count: fifteen zeros and a 2 followed by X still choose database 2, but a two-byte digit cut in
// half at byte 16 spoils the number.
std::vector<AnswerCase> AnswerCases() {
  const std::string P = Prompt();
  return {
      {"EndOfInput", "", P},
      {"Enter", "\n", P},
      {"Zero", "0\n", P},
      {"ZeroWithSignOrDollar", "+0\n", P},
      {"List", "?\n0\n", P + List() + P},
      {"FullWidthQuestionMark", Sjis("？") + "\n\n", P + List() + P},
      {"TooLarge", "4\n0\n", P + TooLarge(3) + P},
      {"Largest32BitNumber", "2147483647\n\n", P + TooLarge(3) + P},
      {"Beyond32BitsIsNoNumber", "2147483648\n\n", P + P},
      {"Negative", "-1\n\n", P + P},
      {"NoSuchName", "nosuch\n\n", P + P},
      {"TrailingBlank", "2 \n\n", P + P},
      {"BlankBefore", " 2\n0\n", P + Lay(2) + P},
      {"PlusSign", "+2\n0\n", P + Lay(2) + P},
      {"Hexadecimal", "$2\n0\n", P + Lay(2) + P},
      {"FullWidthDigit", Sjis("２") + "\n0\n", P + Lay(2) + P},
      {"CRLFLineEnd", "2\r\n0\r\n", P + Lay(2) + P},
      {"ShortNameInSmallLetters", "news\n0\n", P + Lay(1) + P},
      {"ShortNameInFullWidthLetters", Sjis("ｎｅｗｓ") + "\n0\n",
       P + Lay(1) + P},
      {"ShortNameAfterABlank", " news\n\n", P + P},
      {"LongerAnswerFirstNineCharacters", "longname1xyz\n0\n",
       P + Lay(2) + P},
      {"ANumberIsNeverAName", "3\n0\n", P + Lay(3) + P},
      {"Only16BytesCount", "0000000000000002X\n0\n", P + Lay(2) + P},
      {"RestOfALongLineDiscarded", "0000000000000001" + std::string(5000, '9') +
       "\n0\n", P + Lay(1) + P},
      {"HalfACharacterAtByte16IsNoNumber",
       "000000000000002" + Sjis("２") + "\n0\n", P + P},
      {"SeveralInOneRun", "1\n?\n3\n1\n", P + Lay(1) + P + List() + P +
       Lay(3) + P + Lay(1) + P},
  };
}

class FieldviewAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(FieldviewAnswerTest, ChoosesListsOrEnds) {
  FieldviewHost host;
  // The order of the entries gives the databases their numbers, and each path must match the
  // directory its source is written to below.
  host.WriteCatalogue({MakeEntry("First title", "NEWS", "D:\\DB1\\"),
                       MakeEntry("Second", "LONGNAME1", "D:\\DB2\\"),
                       MakeEntry("Third", "3", "D:\\DB3\\")});
  host.WriteSource("DB1", 1, "A\rI\rTRUE\rEQ\r");
  host.WriteSource("DB2", 2, "A\rR\rTRUE\rEQ\r");
  host.WriteSource("DB3", 3, "A\rL1\rTRUE\rEQ\r");
  RunResult r = host.Run(GetParam().input);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Show(r.out), Show(Head() + GetParam().after_head));
}

INSTANTIATE_TEST_SUITE_P(Answers, FieldviewAnswerTest,
                         ::testing::ValuesIn(AnswerCases()), CaseName());

// A stored short name of fewer than nine characters matches nothing.
TEST(FieldviewDialogueTest, UnpaddedShortNameMatchesNothing) {
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("T", "SHORT", "D:\\X\\", {}, "", 0, 0,
                                 /*pad_short_name=*/false)});
  // Both spellings of the name only repeat the prompt, while the number 1 still selects the entry.
  // No source was written for it, so its layout is empty.
  RunResult r = host.Run("short\nSHORT\n1\n");
  const std::string P = Prompt();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Show(r.out), Show(Head() + P + P + P + ShortLayout("") + P));
}

struct NoDatabasesCase : NamedCase {
  int variant;
  // A catalogue that is not there or cannot be opened was not read, and
  // the run says so in its exit code; an empty one was read.
  int exit_code;
};

const NoDatabasesCase kNoDatabasesCases[] = {
    {"NoCatalogue", 0, 1}, {"EmptyCatalogue", 1, 0}, {"ReadOnlyCatalogue", 2, 1}};

class FieldviewNoDatabasesTest
    : public ::testing::TestWithParam<NoDatabasesCase> {};

// No catalogue, an empty one, or one that is read-only: no databases.
TEST_P(FieldviewNoDatabasesTest, ListSaysSoAndNoNumberIsTaken) {
  const std::string P = Prompt();
  const std::string empty_list =
      "\n" + Sjis("該当するデータベースはありません。") + "\n\n";
  FieldviewHost host;
  if (GetParam().variant == 1) host.WriteCatalogue({});
  if (GetParam().variant == 2) {
    WriteHostFile(host.dir.Sub("orva.cfg"),
                  EncodeCatalogue({MakeEntry("T", "NEWS", "")}), 0444);
  }
  RunResult r = host.Run("?\n1\nnews\n0\n");
  EXPECT_EQ(r.exit_code, GetParam().exit_code);
  EXPECT_EQ(Show(r.out), Show(Head() + P + empty_list + P + TooLarge(0) + P + P));
}

INSTANTIATE_TEST_SUITE_P(Catalogues, FieldviewNoDatabasesTest,
                         ::testing::ValuesIn(kNoDatabasesCases), CaseName());

}  // namespace
}  // namespace orva::testing
