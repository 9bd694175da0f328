// The selection dialogue of the built program: answers typed as an
// operator would, exact console bytes and exit codes.
#include <gtest/gtest.h>

#include "tests/fieldview/fieldview_host.h"

namespace orva::testing {
namespace {

// Three databases with layouts that tell them apart: 2, 4 and 18 bytes.
class FieldviewThreeDatabases : public ::testing::Test {
 protected:
  FieldviewThreeDatabases() {
    host_.WriteCatalogue({MakeEntry("First title", "NEWS", "D:\\DB1\\"),
                          MakeEntry("Second", "LONGNAME1", "D:\\DB2\\"),
                          MakeEntry("Third", "3", "D:\\DB3\\")});
    host_.WriteSource("DB1", 1, "A\rI\rTRUE\rEQ\r");
    host_.WriteSource("DB2", 2, "A\rR\rTRUE\rEQ\r");
    host_.WriteSource("DB3", 3, "A\rL1\rTRUE\rEQ\r");
  }
  static std::string Lay(int n) {
    switch (n) {
      case 1:
        return ShortLayout("Ii");
      case 2:
        return ShortLayout("Rrrr");
      default:
        return ShortLayout(Letters('L', 18));
    }
  }
  static std::string List() {
    return "\n0001: NEWS     First title\n0002: LONGNAME1Second\n"
           "0003: 3        Third\n\n";
  }
  FieldviewHost host_;
};

TEST_F(FieldviewThreeDatabases, Answers) {
  const std::string P = Prompt();
  struct Case {
    const char* label;
    std::string input;
    std::string after_head;  // everything written after the banner
  } cases[] = {
      {"end of input", "", P},
      {"Enter", "\n", P},
      {"zero", "0\n", P},
      {"zero as +0 and $0", "+0\n", P},
      {"list", "?\n0\n", P + List() + P},
      {"full-width question mark", Sjis("？") + "\n\n", P + List() + P},
      {"too large", "4\n0\n", P + TooLarge(3) + P},
      {"largest 32-bit number", "2147483647\n\n", P + TooLarge(3) + P},
      {"beyond 32 bits is no number", "2147483648\n\n", P + P},
      {"negative", "-1\n\n", P + P},
      {"no such name", "nosuch\n\n", P + P},
      {"trailing blank", "2 \n\n", P + P},
      {"blank before", " 2\n0\n", P + Lay(2) + P},
      {"plus sign", "+2\n0\n", P + Lay(2) + P},
      {"hexadecimal", "$2\n0\n", P + Lay(2) + P},
      {"full-width digit", Sjis("２") + "\n0\n", P + Lay(2) + P},
      {"CR LF line end", "2\r\n0\r\n", P + Lay(2) + P},
      {"short name in small letters", "news\n0\n", P + Lay(1) + P},
      {"short name in full-width letters", Sjis("ｎｅｗｓ") + "\n0\n",
       P + Lay(1) + P},
      {"short name after a blank", " news\n\n", P + P},
      {"longer answer: first nine characters", "longname1xyz\n0\n",
       P + Lay(2) + P},
      {"a number is never a name", "3\n0\n", P + Lay(3) + P},
      {"only 16 bytes count", "0000000000000002X\n0\n", P + Lay(2) + P},
      {"rest of a long line discarded", "0000000000000001" + std::string(5000, '9') +
       "\n0\n", P + Lay(1) + P},
      {"half a character at byte 16 is no number",
       "000000000000002" + Sjis("２") + "\n0\n", P + P},
      {"several in one run", "1\n?\n3\n1\n", P + Lay(1) + P + List() + P +
       Lay(3) + P + Lay(1) + P},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = host_.Run(c.input);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(Show(r.out), Show(Head() + c.after_head));
  }
}

// A stored short name of fewer than nine characters matches nothing.
TEST(FieldviewDialogueTest, UnpaddedShortNameMatchesNothing) {
  FieldviewHost host;
  host.WriteCatalogue({MakeEntry("T", "SHORT", "D:\\X\\", {}, "", 0, 0,
                                 /*pad_short_name=*/false)});
  RunResult r = host.Run("short\nSHORT\n1\n");
  const std::string P = Prompt();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Show(r.out), Show(Head() + P + P + P + ShortLayout("") + P));
}

// No catalogue, an empty one, or one that is read-only: no databases.
TEST(FieldviewDialogueTest, NoDatabases) {
  const std::string P = Prompt();
  const std::string empty_list =
      "\n" + Sjis("該当するデータベースはありません。") + "\n\n";
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    FieldviewHost host;
    if (variant == 1) host.WriteCatalogue({});
    if (variant == 2) {
      WriteHostFile(host.dir.Sub("orva.cfg"),
                    EncodeCatalogue({MakeEntry("T", "NEWS", "")}), 0444);
    }
    RunResult r = host.Run("?\n1\nnews\n0\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(Show(r.out),
              Show(Head() + P + empty_list + P + TooLarge(0) + P + P));
  }
}

}  // namespace
}  // namespace orva::testing
