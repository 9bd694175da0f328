// The console's text of what a run tells: the one place a report line's
// bytes are checked.
#include "purge/report.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/catalogue.h"
#include "tests/purge/moves_for_tests.h"
#include "tests/support/named_cases.h"
#include "tests/support/sjis_text.h"
#include "tests/support/memory_env.h"
#include "tests/support/string_console.h"

namespace orva::testing {
namespace {

using purge::AttachmentKind;
using purge::Move;
using purge::Recovered;
using purge::RunMode;



// One call on a report and the whole console output it must leave, so a stray or missing byte
// fails the case.
struct ToldCase : NamedCase {
  // A plain function pointer, so a case's lambda can capture nothing: the report and the file
  // names come in as arguments. It returns void because ASSERT_TRUE needs that.
  void (*tell)(purge::RunReport* report, const purge::DatabaseFiles& files);
  std::string text;
};

class ConsoleReportTest : public ::testing::TestWithParam<ToldCase> {};

TEST_P(ConsoleReportTest, WritesTheLine) {
  const purge::DatabaseFiles files = DatabaseOneFiles();
  MemoryEnv env;
  const auto report = purge::NewConsoleReport(&env);
  ASSERT_TRUE(report->Begin(files, purge::RunKind::Of::kPurge, RunMode::kChange).ok());
  // An ASSERT that fails inside the lambda leaves only the lambda; the flush and the comparison
  // below still run.
  GetParam().tell(report.get(), files);
  ASSERT_TRUE(report->Flush().ok());
  // Compared whole, not searched, so anything Begin or Flush wrote of its own would show here too.
  EXPECT_EQ(env.memory_console.output(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Report, ConsoleReportTest,
    ::testing::Values(
        ToldCase{{"KeptRecord"},
                 [](purge::RunReport* r, const purge::DatabaseFiles&) {
                   // The number is padded with blanks to four columns: 7 becomes three blanks and
                   // the digit.
                   ASSERT_TRUE(r->Record(purge::RecordStep{7, 7, 0}).ok());
                 },
                 "Data #   7\n"},
        ToldCase{{"DroppedRecord"},
                 [](purge::RunReport* r, const purge::DatabaseFiles&) {
                   // New number 0 with place 1 marks a dropped record; the line gives its old
                   // number, 1234, which fills the four columns.
                   ASSERT_TRUE(r->Record(purge::RecordStep{1234, 0, 1}).ok());
                 },
                 "Data #1234 is deleted.\n"},
        // The report names attachments in capitals, whatever their spelling.
        ToldCase{{"MovedInCapitals"},
                 [](purge::RunReport* r, const purge::DatabaseFiles& f) {
                   // Old number 3 goes to new number 2, each written with four digits.
                   const Move m = MoveOf(Move::Kind::kMoved, AttachmentKind::kBin, 0x01, 3, 2);
                   ASSERT_TRUE(r->Moved(m, purge::PathsOf(purge::RunFiles(f, {}), m)).ok());
                 },
                 "ORVA0003.BIN -> ORVA0002.BIN\n"},
        // A file set aside is named by its place, in its own spelling.
        ToldCase{{"SetAsideByItsPlace"},
                 [](purge::RunReport* r, const purge::DatabaseFiles& f) {
                   // For a set-aside the last number is the folder, not a new attachment number: 3
                   // gives 0003, while the file keeps its number 2.
                   const Move m = MoveOf(Move::Kind::kSetAside, AttachmentKind::kTxt, 0x70, 2, 3);
                   ASSERT_TRUE(r->Moved(m, purge::PathsOf(purge::RunFiles(f, {}), m)).ok());
                 },
                 "ORVA0002.TXT -> ORVA01.DEL\\0003\\ORVA0002.txt\n"},
        ToldCase{{"Finished"},
                 [](purge::RunReport* r, const purge::DatabaseFiles& files) {
                   // In a changing run the line tells of work already completed, and names the
                   // data file.
                   ASSERT_TRUE(r->Recovery(files, Recovered::kForward, "", RunMode::kChange).ok());
                 },
                 "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理を完了しました") + "\n"},
        ToldCase{{"WillBeUndone"},
                 [](purge::RunReport* r, const purge::DatabaseFiles& files) {
                   // A preview changes nothing, so its line says the next start will undo the
                   // interrupted work.
                   ASSERT_TRUE(r->Recovery(files, Recovered::kRolledBack, "", RunMode::kPreview).ok());
                 },
                 "C:\\DB\\ORVA01.BBS" + Sjis(" の中断された処理は次の起動で取り消します") + "\n"},
        ToldCase{{"NotRecoverable"},
                 [](purge::RunReport* r, const purge::DatabaseFiles& files) {
                   // Here the journal is named instead of the data file, as it is what cannot be
                   // recovered from.
                   ASSERT_TRUE(r->Recovery(files, Recovered::kImpossible, "", RunMode::kChange).ok());
                 },
                 "C:\\DB\\ORVA01.JNL" + Sjis(" から復旧できません") + "\n"},
        ToldCase{{"NothingToRecover"},
                 [](purge::RunReport* r, const purge::DatabaseFiles& files) {
                   // With nothing to recover the output stays empty, which also pins that Begin
                   // alone prints nothing in this mode.
                   ASSERT_TRUE(r->Recovery(files, Recovered::kNothing, "", RunMode::kChange).ok());
                 },
                 ""}),
    CaseName());

}  // namespace
}  // namespace orva::testing
