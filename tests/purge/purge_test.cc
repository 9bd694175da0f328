// Purging a data file end to end through the built program: the report
// lines, the new data file, and where every attachment ends up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/purge/purge_host.h"
#include "tests/support/host_builder.h"
#include "tests/support/named_cases.h"

namespace orva::testing {
namespace {

// Pads the number to four columns, so 7 gives "Data #   7" and 9999 gets no spaces. A number must
// have at most four digits: the padding count is unsigned, and a fifth digit would wrap it to a
// huge value.
std::string Line(int n, bool deleted = false) {
  std::string num = std::to_string(n);
  return "Data #" + std::string(4 - num.size(), ' ') + num +
         (deleted ? " is deleted." : "") + "\n";
}

// An entry of the database directory before a run: a file holding its own
// name, "ro" for a read-only one, "dir", "fifo", or "link:TARGET".
struct Entry {
  std::string name;
  // Any kind the branches of MakeEntries do not name ends up as an ordinary file; only "ro"
  // changes its mode, to 0444.
  std::string kind = "rw";
};

// The directory DB must exist first, as neither mkfifo nor create_symlink makes parent folders.
// SetCatalogue takes care of that by writing the field table there.
void MakeEntries(const PurgeHost& host, const std::vector<Entry>& entries) {
  for (const auto& e : entries) {
    const std::string path = host.Path("DB/" + e.name);
    if (e.kind == "dir") {
      std::filesystem::create_directories(path);
    } else if (e.kind == "fifo") {
      ::mkfifo(path.c_str(), 0644);
    } else if (e.kind.rfind("link:", 0) == 0) {
      // The text after the five characters of "link:" becomes the target as written. A relative
      // target is resolved from DB itself, so "link:data.txt" reaches DB/data.txt and
      // "link:nowhere" dangles.
      std::filesystem::create_symlink(e.kind.substr(5), path);
    } else {
      // With its first name as content, a file can be traced after a move: {"ORVA0002.txt",
      // "rw:ORVA0003.txt"} in an expected tree means that old name 3 now stands at name 2.
      WriteHostFile(path, e.name, e.kind == "ro" ? 0444 : 0644);
    }
  }
}

// The database directory without the data file and the field table: the
// attachments, the set-aside folder, and anything a run left behind.
HostTree Attachments(HostTree tree) {
  // The tree is a copy, so the caller's snapshot keeps both entries. Erasing a name that is not
  // there does nothing, which lets this serve hosts without a data file too.
  tree.erase("ORVA01.BBS");
  tree.erase("ORVA01.CFG");
  return tree;
}

// The result follows the order of `tags`, not of `recs`, so a case also states the order of the
// new file. With kSecondDeleted, {1, 3} gives the records "a" and "c". Both sides of the
// comparison go through DefinedBytes, as DefinedRecords does the same for the file on disk.
std::vector<std::string> ExpectedRecords(const std::vector<Rec>& recs,
                                         const std::vector<int>& tags) {
  std::vector<std::string> out;
  for (int tag : tags) {
    for (const auto& r : recs) {
      // A tag that matches no record adds nothing, and one shared by two records adds both, so the
      // tags within a case have to be unique.
      if (r.tag == tag) out.push_back(DefinedBytes(MakeDataRecord(r.body, r.deleted, r.tag)));
    }
  }
  return out;
}

// The left side is the name as the report prints it, in capitals; the right side ends in the
// spelling found on disk. For orva0002.BIN the line reads "ORVA0002.BIN ->
// ORVA01.DEL\0001\orva0002.BIN". The folder is that of database 1.
std::string SetAsideLine(const std::string& report_name, const std::string& folder,
                         const std::string& name) {
  return report_name + " -> ORVA01.DEL\\" + folder + "\\" + name + "\n";
}

// Tree entries use host paths with "/", while the report lines for the same places use "\".
const HostTree::value_type kDel = {"ORVA01.DEL", "<dir>"};
const HostTree::value_type kDel1 = {"ORVA01.DEL/0001", "<dir>"};
// A single run needs this second folder when two spellings of one name are both set aside;
// otherwise it belongs to a second run.
const HostTree::value_type kDel2 = {"ORVA01.DEL/0002", "<dir>"};

// Where a run into a fresh set-aside folder keeps the records it drops.
const std::string kDropped = "ORVA01.DEL/0001/dropped-records.bbs";

// The records of `recs` marked deleted, as a data file of their own.
std::string DroppedRecords(const std::vector<Rec>& recs) {
  // The records keep their order from `recs`. With none deleted the result is empty, which the
  // callers read as "no dropped-records file expected".
  std::vector<Rec> dropped;
  for (const Rec& r : recs) {
    if (r.deleted) dropped.push_back(r);
  }
  // These are full records, not reduced by DefinedBytes, because the dropped ones are compared
  // with every byte they had in the old file.
  return DataFile(dropped);
}

// The directory a run leaves but the dropped records' file, which is
// checked apart; the folder that holds it is there whenever a record was
// dropped.
// The run's folder, with the dropped records, and the run's record when
// the run changes anything (drops a record or moves a file).
HostTree WithDropFolder(HostTree after, const std::vector<Rec>& recs,
                        const std::string& lines = "") {
  // Both kinds of move, to a lower number and into the set-aside folder, print " -> ", so one
  // search of the report finds either. When nothing was dropped or moved, the expected tree stays
  // as given, without a set-aside folder.
  const bool changes = !DroppedRecords(recs).empty() || lines.find(" -> ") != std::string::npos;
  if (changes) {
    // Inserting leaves entries alone that are already there, so a case may list the two folders
    // itself or leave them out.
    after.insert({kDel, kDel1});
    after["ORVA01.DEL/0001/" + std::string(kRunRecordName)] = std::string("rw:") + kRunRecordText;
    // The run's folders are 1 and up: the highest is the runs file's.
    int highest = 1;
    for (const auto& [name, what] : after) {
      // "ORVA01.DEL/" has 11 characters and a run's folder four digits, hence 15. The "<dir>" test
      // keeps out any file whose path is as long.
      if (name.size() == 15 && name.starts_with("ORVA01.DEL/") && what == "<dir>") {
        // For "ORVA01.DEL/0002" the text from position 11 is "0002", which gives 2. That happens
        // within one run when two spellings of a name take two folders.
        highest = std::max(highest, std::stoi(name.substr(11)));
      }
    }
    // Added after the loop, so the map does not change while it is being walked. The second
    // argument is 1 because these cases run purge once; the test with two runs expects 2 there.
    after["ORVA01.DEL/runs.txt"] = RunsFileEntry(highest, 1);
  }
  return after;
}

struct PurgeCase : NamedCase {
  // The old data file in order. Tags identify records across the run, since their numbers change.
  std::vector<Rec> recs;
  // What lies beside the data file before the run; the data file itself comes from `recs`.
  std::vector<Entry> before;
  std::string lines;         // the run's report lines
  std::vector<int> kept;     // tags of the new file's records
  HostTree after;                // the directory but data file and field table
};

class PurgeCasesTest : public ::testing::TestWithParam<PurgeCase> {};

// The outcome is checked in separate parts: the report with the exit code, the dropped records,
// the rest of the directory, and the new data file. Each part is taken out of the tree or left out
// of the expected one, so that a mismatch points at one of them.
TEST_P(PurgeCasesTest, ReportRecordsAndAttachments) {
  const PurgeCase& c = GetParam();
  PurgeHost host;
  // Has to come before MakeEntries, as it creates the directory the entries go into.
  host.SetSingleDatabase(c.recs);
  MakeEntries(host, c.before);
  // The answer "1" picks the first database at the prompt. Piped input is not echoed, so the
  // report follows the prompt on the same line.
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + c.lines + Tail());
  EXPECT_EQ(r.exit_code, 0);
  HostTree tree = Attachments(host.DbTree());
  // The dropped records are kept byte for byte, in their old order.
  const std::string dropped = DroppedRecords(c.recs);
  // The count is asked first so that an absent file compares as "". This fails both when records
  // were dropped and no file holds them, and when a file turns up although nothing was dropped.
  EXPECT_EQ(tree.count(kDropped) ? tree[kDropped] : "", dropped.empty() ? "" : "rw:" + dropped);
  // WithDropFolder does not list this file, so it must go before the trees are compared.
  tree.erase(kDropped);
  EXPECT_EQ(tree, WithDropFolder(c.after, c.recs, c.lines));
  EXPECT_EQ(DefinedRecords(ReadHostFile(host.Path("DB/ORVA01.BBS"))),
            ExpectedRecords(c.recs, c.kept));
  // DefinedRecords passes over a tail shorter than 292 bytes; the size check catches such a piece,
  // or a file left too long.
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.BBS")).size(), 292 * c.kept.size());
}

// Record 3 becomes record 2 here, so its attachments move to a number that the deleted record's
// own attachments may still hold.
const std::vector<Rec> kSecondDeleted = {{"a", false, 1}, {"b", true, 2}, {"c", false, 3}};

INSTANTIATE_TEST_SUITE_P(
    PurgeTest, PurgeCasesTest,
    ::testing::Values(
        PurgeCase{"EmptyDataFile", {}, {}, "", {}, {}},
        PurgeCase{"AllDeletedEveryAttachmentSetAside",
                  {{"a", true, 1}, {"b", true, 2}, {"c", true, 3}},
                  {{"ORVA0001.txt"}, {"ORVA0003.bin"}},
                  Line(1, true) + SetAsideLine("ORVA0001.TXT", "0001", "ORVA0001.txt") +
                      Line(2, true) + Line(3, true) +
                      SetAsideLine("ORVA0003.BIN", "0001", "ORVA0003.bin"),
                  {},
                  {kDel, kDel1, {"ORVA01.DEL/0001/ORVA0001.txt", "rw:ORVA0001.txt"},
                   {"ORVA01.DEL/0001/ORVA0003.bin", "rw:ORVA0003.bin"}}},
        PurgeCase{"NoneDeletedNothingMoved",
                  {{"a", false, 1}, {"b", false, 2}, {"c", false, 3}},
                  {{"ORVA0002.txt"}, {"ORVA0003.bin"}},
                  Line(1) + Line(2) + Line(3),
                  {1, 2, 3},
                  {{"ORVA0002.txt", "rw:ORVA0002.txt"}, {"ORVA0003.bin", "rw:ORVA0003.bin"}}},
        PurgeCase{"SecondOfThreeDeletedBinFollows",
                  kSecondDeleted,
                  {{"ORVA0003.bin"}},
                  Line(1) + Line(2, true) + Line(3) + "ORVA0003.BIN -> ORVA0002.BIN\n",
                  {1, 3},
                  {{"ORVA0002.bin", "rw:ORVA0003.bin"}}},
        PurgeCase{"DeletedRecordsAttachmentSetAsideTheNextMovesIn",
                  kSecondDeleted,
                  {{"ORVA0002.txt"}, {"ORVA0003.txt"}},
                  Line(1) + Line(2, true) +
                      SetAsideLine("ORVA0002.TXT", "0001", "ORVA0002.txt") + Line(3) +
                      "ORVA0003.TXT -> ORVA0002.TXT\n",
                  {1, 3},
                  {{"ORVA0002.txt", "rw:ORVA0003.txt"}, kDel, kDel1,
                   {"ORVA01.DEL/0001/ORVA0002.txt", "rw:ORVA0002.txt"}}},
        PurgeCase{"EveryAttachmentFollowsItsRecordDownTheFile",
                  {{"a", false, 1}, {"b", true, 2}, {"c", false, 3},
                   {"d", true, 4}, {"e", false, 5}, {"f", false, 6}},
                  {{"ORVA0002.txt"}, {"ORVA0003.txt"}, {"ORVA0004.txt"},
                   {"ORVA0005.txt"}, {"ORVA0006.bin"}},
                  Line(1) + Line(2, true) +
                      SetAsideLine("ORVA0002.TXT", "0001", "ORVA0002.txt") + Line(3) +
                      "ORVA0003.TXT -> ORVA0002.TXT\n" + Line(4, true) +
                      SetAsideLine("ORVA0004.TXT", "0001", "ORVA0004.txt") + Line(5) +
                      "ORVA0005.TXT -> ORVA0003.TXT\n" + Line(6) +
                      "ORVA0006.BIN -> ORVA0004.BIN\n",
                  {1, 3, 5, 6},
                  {{"ORVA0002.txt", "rw:ORVA0003.txt"}, {"ORVA0003.txt", "rw:ORVA0005.txt"},
                   {"ORVA0004.bin", "rw:ORVA0006.bin"}, kDel, kDel1,
                   {"ORVA01.DEL/0001/ORVA0002.txt", "rw:ORVA0002.txt"},
                   {"ORVA01.DEL/0001/ORVA0004.txt", "rw:ORVA0004.txt"}}},
        PurgeCase{"ReadOnlyAttachmentsMoveAndStayReadOnly",
                  {{"a", true, 1}, {"b", false, 2}},
                  {{"ORVA0001.txt", "ro"}, {"ORVA0002.txt", "ro"}, {"ORVA0002.bin"}},
                  Line(1, true) + SetAsideLine("ORVA0001.TXT", "0001", "ORVA0001.txt") +
                      Line(2) + "ORVA0002.TXT -> ORVA0001.TXT\n" +
                      "ORVA0002.BIN -> ORVA0001.BIN\n",
                  {2},
                  {{"ORVA0001.txt", "ro:ORVA0002.txt"}, {"ORVA0001.bin", "rw:ORVA0002.bin"},
                   kDel, kDel1, {"ORVA01.DEL/0001/ORVA0001.txt", "ro:ORVA0001.txt"}}},
        PurgeCase{"NamesInAnyCase",
                  kSecondDeleted,
                  {{"ORVA0003.TXT"}, {"orva0002.BIN"}, {"Orva0003.Bin"}},
                  Line(1) + Line(2, true) +
                      SetAsideLine("ORVA0002.BIN", "0001", "orva0002.BIN") + Line(3) +
                      "ORVA0003.TXT -> ORVA0002.TXT\nORVA0003.BIN -> ORVA0002.BIN\n",
                  {1, 3},
                  {{"ORVA0002.txt", "rw:ORVA0003.TXT"}, {"ORVA0002.bin", "rw:Orva0003.Bin"},
                   kDel, kDel1, {"ORVA01.DEL/0001/orva0002.BIN", "rw:orva0002.BIN"}}},
        PurgeCase{"NameHeldInTwoCasesOneMovesTheOtherIsSetAside",
                  kSecondDeleted,
                  {{"ORVA0003.txt"}, {"orva0003.TXT"}},
                  Line(1) + Line(2, true) + Line(3) + "ORVA0003.TXT -> ORVA0002.TXT\n" +
                      SetAsideLine("ORVA0003.TXT", "0001", "orva0003.TXT"),
                  {1, 3},
                  {{"ORVA0002.txt", "rw:ORVA0003.txt"}, kDel, kDel1,
                   {"ORVA01.DEL/0001/orva0003.TXT", "rw:orva0003.TXT"}}},
        PurgeCase{"WithoutTheExactSpellingTheFirstInByteOrderMoves",
                  kSecondDeleted,
                  {{"Orva0003.Txt"}, {"ORVA0003.TXT"}},
                  Line(1) + Line(2, true) + Line(3) + "ORVA0003.TXT -> ORVA0002.TXT\n" +
                      SetAsideLine("ORVA0003.TXT", "0001", "Orva0003.Txt"),
                  {1, 3},
                  {{"ORVA0002.txt", "rw:ORVA0003.TXT"}, kDel, kDel1,
                   {"ORVA01.DEL/0001/Orva0003.Txt", "rw:Orva0003.Txt"}}},
        PurgeCase{"TwoSpellingsOfADeletedRecordsNameGoToTwoFolders",
                  {{"a", true, 1}, {"b", false, 2}},
                  {{"ORVA0001.txt"}, {"ORVA0001.TXT"}},
                  Line(1, true) + SetAsideLine("ORVA0001.TXT", "0001", "ORVA0001.txt") +
                      SetAsideLine("ORVA0001.TXT", "0002", "ORVA0001.TXT") + Line(2),
                  {2},
                  {kDel, kDel1, kDel2, {"ORVA01.DEL/0001/ORVA0001.txt", "rw:ORVA0001.txt"},
                   {"ORVA01.DEL/0002/ORVA0001.TXT", "rw:ORVA0001.TXT"}}},
        PurgeCase{"DeletedRecordAboveTheNewCountIsSetAside",
                  {{"a", false, 1}, {"b", false, 2}, {"c", true, 3}},
                  {{"ORVA0003.txt"}},
                  Line(1) + Line(2) + Line(3, true) +
                      SetAsideLine("ORVA0003.TXT", "0001", "ORVA0003.txt"),
                  {1, 2},
                  {kDel, kDel1, {"ORVA01.DEL/0001/ORVA0003.txt", "rw:ORVA0003.txt"}}},
        PurgeCase{"NamesOfNoRecordStayAsTheyAre",
                  {{"a", true, 1}, {"b", false, 2}},
                  {{"ORVA0000.txt"}, {"ORVA0003.bin"}, {"ORVA0002.txt"}},
                  Line(1, true) + Line(2) + "ORVA0002.TXT -> ORVA0001.TXT\n",
                  {2},
                  {{"ORVA0000.txt", "rw:ORVA0000.txt"}, {"ORVA0001.txt", "rw:ORVA0002.txt"},
                   {"ORVA0003.bin", "rw:ORVA0003.bin"}}},
        PurgeCase{"ALinkToAFileMovesAsALink",
                  {{"a", true, 1}, {"b", false, 2}},
                  {{"data.txt"}, {"ORVA0002.txt", "link:data.txt"}},
                  Line(1, true) + Line(2) + "ORVA0002.TXT -> ORVA0001.TXT\n",
                  {2},
                  {{"ORVA0001.txt", "<link>data.txt"}, {"data.txt", "rw:data.txt"}}},
        PurgeCase{"EachFreedNameIsTakenByTheNextRecord",
                  {{"a", true, 1}, {"b", false, 2}, {"c", false, 3}, {"d", false, 4}},
                  {{"ORVA0002.txt"}, {"ORVA0003.txt"}, {"ORVA0004.txt"}, {"ORVA0003.bin"}},
                  Line(1, true) + Line(2) + "ORVA0002.TXT -> ORVA0001.TXT\n" + Line(3) +
                      "ORVA0003.TXT -> ORVA0002.TXT\nORVA0003.BIN -> ORVA0002.BIN\n" +
                      Line(4) + "ORVA0004.TXT -> ORVA0003.TXT\n",
                  {2, 3, 4},
                  {{"ORVA0001.txt", "rw:ORVA0002.txt"}, {"ORVA0002.txt", "rw:ORVA0003.txt"},
                   {"ORVA0003.txt", "rw:ORVA0004.txt"}, {"ORVA0002.bin", "rw:ORVA0003.bin"}}},
        PurgeCase{"OnlyByte255CarriesTheDeletionMark",
                  {{"!!!", false, 1}, {"short", true, 2}, {std::string(255, '!'), true, 3},
                   {std::string(254, 'x') + "y", false, 4}},
                  {},
                  Line(1) + Line(2, true) + Line(3, true) + Line(4),
                  {1, 4},
                  {}}),
    CaseName());

// A second run sets aside into a folder of its own; the first run's stays.
TEST(PurgeTest, EachRunSetsAsideIntoAFolderOfItsOwn) {
  PurgeHost host;
  // Record 2 has no attachment, so after the first run the name ORVA0001.txt is free for the
  // second round.
  host.SetSingleDatabase({{"a", true, 1}, {"b", false, 2}});
  WriteHostFile(host.Path("DB/ORVA0001.txt"), "first");
  // An assertion rather than an expectation, since the second half makes sense only on top of a
  // completed first run.
  ASSERT_EQ(host.Run("1\n").exit_code, 0);
  // A new data file with a deleted first record makes the second run collide with the name already
  // kept in folder 0001.
  WriteHostFile(host.Path("DB/ORVA01.BBS"), DataFile({{"x", true, 3}, {"y", false, 4}}));
  WriteHostFile(host.Path("DB/ORVA0001.txt"), "second");
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + Line(1, true) +
                       SetAsideLine("ORVA0001.TXT", "0002", "ORVA0001.txt") + Line(2) +
                       Tail());
  // The whole tree is compared, so the first run's folder is shown to be unchanged as well. In
  // folder 0002, runs-before.txt has the entry that runs.txt has after one run, and runs.txt
  // itself has moved on to (2, 2).
  EXPECT_EQ(Attachments(host.DbTree()),
            HostTree({kDel, kDel1, kDel2, {"ORVA01.DEL/0001/ORVA0001.txt", "rw:first"},
                      {"ORVA01.DEL/0001/run-record.txt", "rw:<run record>"},
                      {"ORVA01.DEL/0002/run-record.txt", "rw:<run record>"},
                      {kDropped, "rw:" + DataFile({{"a", true, 1}})},
                      {"ORVA01.DEL/0002/ORVA0001.txt", "rw:second"},
                      {"ORVA01.DEL/0002/dropped-records.bbs", "rw:" + DataFile({{"x", true, 3}})},
                      {"ORVA01.DEL/0002/runs-before.txt", RunsFileEntry(1, 1)},
                      {"ORVA01.DEL/runs.txt", RunsFileEntry(2, 2)}}));
}

// The entry of old record n's attachment below `prefix`, found by its
// folded name; "" when there is none.
std::string AttachmentOf(const HostTree& t, const std::string& prefix, int n,
                         const std::string& ext) {
  // `ext` must be in capitals, because it is compared with a name folded to capitals. A number of
  // up to four digits makes 12 characters, such as ORVA0012.TXT, which fit with the closing zero.
  char want[16];
  std::snprintf(want, sizeof want, "ORVA%04d.%s", n, ext.c_str());
  for (const auto& [name, what] : t) {
    // The exact length keeps out entries deeper in the tree and longer names. With an empty
    // prefix, only names directly in the database directory can match.
    if (name.size() != prefix.size() + 12 || name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    std::string folded = name.substr(prefix.size());
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes of Japanese names can be where char is signed.
    for (char& ch : folded) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The first match in the tree's order wins, so a second spelling of the same name is not seen
    // here.
    if (folded == want) return what;
  }
  // An empty result lets callers compare "had none" with "has none" just as they compare contents.
  return "";
}

// A database of the sample host (sample/demo.host): its number and folder.
struct SampleDatabase : NamedCase {
  // Both the reply to the prompt and, after a "0", the two-digit number in the file names, so it
  // has to be a single digit.
  std::string answer;
  // Relative to the root of drive C:, in the bytes the host uses, hence Sjis for the Japanese
  // name.
  std::string folder;
};

class PurgeSampleHostTest : public ::testing::TestWithParam<SampleDatabase> {};

// Purging a database of the sample host leaves every attachment beside its
// own record, and every attachment of a deleted record set aside.
TEST_P(PurgeSampleHostTest, AttachmentsStayWithTheirRecords) {
  // The expected numbering is worked out here from the old data file, not read from the report, so
  // the test does not depend on what purge says it did.
  const SampleDatabase& c = GetParam();
  TempDir dir;
  std::string error;
  ASSERT_TRUE(BuildHostFromFile(std::string(ORVA_SOURCE_DIR) + "/sample/demo.host",
                                dir.path(), &error))
      << error;
  const std::string db = dir.Sub(c.folder);
  const std::string nn = "0" + c.answer;
  // Read before the run, because the run puts a new file under this name.
  const std::string data = ReadHostFile(db + "/ORVA" + nn + ".BBS");
  const HostTree before = TreeOf(db);
  RunOptions o;
  o.env = {"ORVA_DRIVE_C=" + dir.path(), "BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\"};
  o.cwd = dir.path();
  o.input = c.answer + "\n";
  RunResult r = RunProgram("purge", o);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const HostTree after = TreeOf(db);
  int new_number = 0;
  int moved = 0;
  const int records = static_cast<int>(data.size() / 292);
  for (int old_number = 1; old_number <= records; ++old_number) {
    // Byte 255 of a 292-byte record holds the deletion mark. For record 3 that is offset 2 * 292 +
    // 255 = 839.
    const bool deleted = data[(old_number - 1) * 292 + 255] == '!';
    // Only live records advance the new number, so at a live record it is already that record's
    // place in the new file.
    if (!deleted) ++new_number;
    for (const std::string ext : {"TXT", "BIN"}) {
      const std::string had = AttachmentOf(before, "", old_number, ext);
      if (deleted) {
        // When the record had no attachment, `had` is empty and this checks that none appeared in
        // the folder either.
        EXPECT_EQ(AttachmentOf(after, "ORVA" + nn + ".DEL/0001/", old_number, ext), had)
            << old_number << ext;
      } else {
        // This also covers a live record without an attachment: its new name must be free, so a
        // file left over from the number's former owner fails here.
        EXPECT_EQ(AttachmentOf(after, "", new_number, ext), had) << old_number << ext;
        if (!had.empty() && old_number != new_number) ++moved;
      }
    }
  }
  // Without at least one attachment that really changed its number, the loop above could pass on a
  // host where there was nothing to move.
  EXPECT_GT(moved, 0);
  // Nothing above the new count is left that belonged to a record.
  for (int n = new_number + 1; n <= records; ++n) {
    // Joining the two results gives "" only if neither kind of attachment is left at this number.
    EXPECT_EQ(AttachmentOf(after, "", n, "TXT") + AttachmentOf(after, "", n, "BIN"), "") << n;
  }
}

INSTANTIATE_TEST_SUITE_P(PurgeTest, PurgeSampleHostTest,
                         ::testing::Values(SampleDatabase{"Database1", "1", "DB1"},
                                           SampleDatabase{"Database2", "2", "DB2"},
                                           SampleDatabase{"Database3InAJapaneseFolder",
                                                          "3", Sjis("表計算")}),
                         CaseName());

TEST(PurgeTest, NewRecordHoldsOnlyItsDefinedBytes) {
  PurgeHost host;
  // A live record with stray bytes after every text, a length byte above
  // its field's maximum, and a "Z" in byte 255 beyond a short body.
  std::string rec(292, '\xEE');
  // A length byte of 3 makes bytes 1 to 3 the text; the 0xEE bytes after them are stray.
  rec[0] = 3;
  rec[255] = 'Z';
  // Bytes 256 and 257 are expected to come through unchanged, as is byte 276 below; they belong to
  // no text.
  rec[256] = 0x34;
  rec[257] = 0x12;
  rec[258] = static_cast<char>(200);  // Aux2 is string[17]
  rec[276] = 0x7F;
  // The last text starts here with length 2, so bytes 278 and 279 count and the rest up to 291 is
  // stray.
  rec[277] = 2;
  host.SetSingleDatabase({});
  // The deleted record in front makes the run write a new file in which the live record moves up
  // to first place.
  WriteHostFile(host.Path("DB/ORVA01.BBS"),
                MakeDataRecord("gone", true, 9) + rec);
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.exit_code, 0);
  // Starting from zeros states the rule: whatever is not copied in below must be zero in the new
  // file, the "Z" in byte 255 included.
  std::string want(292, '\0');
  want.replace(0, 4, rec.substr(0, 4));
  want[256] = 0x34;
  want[257] = 0x12;
  // The length of 200 is cut to the field's maximum of 17, and the 17 bytes from 259 to 275 then
  // all count as text.
  want[258] = 17;
  want.replace(259, 17, rec.substr(259, 17));
  want[276] = 0x7F;
  // The length byte and its two characters, bytes 277 to 279.
  want.replace(277, 3, rec.substr(277, 3));
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.BBS")), want);
}

TEST(PurgeTest, IncompleteLastRecordChangesNothing) {
  PurgeHost host;
  host.SetSingleDatabase({});
  // Three whole records and 100 bytes of a fourth, 976 bytes in all, so the copying meets the
  // short piece only after it has read all three.
  const std::string data =
      DataFile({{"a", false, 1}, {"b", true, 2}, {"c", false, 3}}) +
      std::string(100, 'q');
  WriteHostFile(host.Path("DB/ORVA01.BBS"), data);
  // Record 3 would become record 2, so this file would be renamed if the run got as far as moving
  // attachments.
  MakeEntries(host, {{"ORVA0003.txt"}});
  HostTree before = host.DbTree();
  RunResult r = host.Run("1\n");
  // The lines of the whole records come out before the error. Neither a move line for ORVA0003.txt
  // nor the closing line follows.
  EXPECT_EQ(r.out, Head() + Prompt() + Line(1) + Line(2, true) + Line(3) +
                       "Runtime error 100: read cut short: C:\\DB\\ORVA01.BBS\n");
  // The exit code is the number of the runtime error, unlike the 1 of a refusal.
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_EQ(host.DbTree(), before);
}

// Files at the run's names that no journal explains are the operator's
// (a copy named ORVAnn.BAK, say): each is kept, under its own name and
// spelling, in the run's folder, and standard error says where; the
// preview says the same and moves nothing.
TEST(PurgeTest, LeftoversBesideTheDataFileAreKept) {
  PurgeHost host;
  host.SetSingleDatabase({{"a", true, 1}, {"b", false, 2}});
  // The mix of spellings and the read-only file show that the names are recognised in any case and
  // that mode and spelling survive the move.
  MakeEntries(host, {{"ORVA01.BAK"}, {"orva01.drp", "ro"}, {"ORVA01.$$$"}, {"ORVA0002.txt"}});
  const HostTree before = host.DbTree();
  // Builds the expected standard error for both runs, which differ only in `said`. The source is
  // given as a host path and the destination as a DOS path.
  const auto notes = [&](const std::string& said) {
    std::string out;
    // Byte order of the names: "$" sorts before "B", and capital "O" before small "o".
    for (const char* name : {"ORVA01.$$$", "ORVA01.BAK", "orva01.drp"}) {
      out += "purge: " + host.Path(std::string("DB/") + name) + ": " + said +
             " moved to C:\\DB\\ORVA01.DEL\\0001\\" + name + "\n";
    }
    return out;
  };
  // One report serves both runs, since the notes about leftovers go to standard error and leave
  // the output alone.
  const std::string report = Head() + Prompt() + Line(1, true) + Line(2) +
                             "ORVA0002.TXT -> ORVA0001.TXT\n" + Tail();
  RunOptions o;
  o.env = host.Vars();
  o.cwd = host.root();
  o.input = "1\n";
  o.args = {"--dry-run"};
  RunResult preview = RunProgram("purge", o);
  EXPECT_EQ(preview.out, report);
  EXPECT_EQ(preview.err, notes("dry run: no journal of a run names it, so it would be kept:") +
                            "purge: dry run: nothing was changed\n");
  // Checked before the real run, which needs the leftovers still in place.
  EXPECT_EQ(host.DbTree(), before);
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, report);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, notes("no journal of a run names it, so it is kept:"));
  HostTree tree = host.DbTree();
  // Looking up an absent name adds an empty entry to this local copy, so a missing file fails the
  // comparison instead of stopping the test.
  EXPECT_EQ(tree["ORVA0001.txt"], "rw:ORVA0002.txt");
  EXPECT_EQ(tree[kDropped], "rw:" + DataFile({{"a", true, 1}}));
  EXPECT_EQ(tree["ORVA01.DEL/0001/ORVA01.BAK"], "rw:ORVA01.BAK");
  EXPECT_EQ(tree["ORVA01.DEL/0001/orva01.drp"], "ro:orva01.drp");
  EXPECT_EQ(tree["ORVA01.DEL/0001/ORVA01.$$$"], "rw:ORVA01.$$$");
  for (const char* gone : {"ORVA01.BAK", "orva01.drp", "ORVA01.$$$"}) {
    // Uses count, so the check does not itself create the entry it wants absent.
    EXPECT_EQ(tree.count(gone), 0u) << gone;
  }
}

// Without a data file there is nothing to purge, and nothing is moved.
TEST(PurgeTest, LeftoverWorkFileStaysWithoutDataFile) {
  PurgeHost host;
  // Writes the catalogue and the field table but no data file, unlike SetSingleDatabase.
  host.SetCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")});
  MakeEntries(host, {{"ORVA01.BAK"}});
  const HostTree before = host.DbTree();
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.out, Head() + Prompt() + Tail());
  // A lone ORVA01.BAK is no error. With ORVA01.$$$ present and no data file, the run refuses
  // instead, as the cases of an interrupted exchange below show.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(host.DbTree(), before);
}

TEST(PurgeTest, LargestAcceptedFile) {
  PurgeHost host;
  std::vector<Rec> recs;
  // Only the first record is deleted, so each of the other 9998 moves down by one and the last
  // name in the range, ORVA9999, is put to use.
  for (int i = 1; i <= 9999; ++i) recs.push_back({"r", i == 1, i});
  host.SetSingleDatabase(recs);
  MakeEntries(host, {{"ORVA9999.bin"}});
  RunResult r = host.Run("1\n");
  EXPECT_EQ(r.exit_code, 0);
  const std::string tail = Line(9999) + "ORVA9999.BIN -> ORVA9998.BIN\n" + Tail();
  // Guards the subtraction below, which is unsigned and would wrap if the output were shorter than
  // the expected end.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  // One record fewer than before: 9998 * 292 = 2919416 bytes.
  EXPECT_EQ(ReadHostFile(host.Path("DB/ORVA01.BBS")).size(), 9998u * 292);
  EXPECT_EQ(host.DbTree()["ORVA9998.bin"], "rw:ORVA9999.bin");
}

// Cases where the database cannot be purged: one line, the closing line,
// exit code 1, and nothing changed.
struct RefusalCase : NamedCase {
  std::vector<Rec> recs;       // the data file, unless no_data
  // Leaves the name ORVA01.BBS free, so that `entries` can put a directory there or the case can
  // go without it.
  bool no_data = false;
  std::vector<Entry> entries;  // more entries of the directory
  // Runs after the data file and the entries are written, so it can change the mode of the data
  // file or replace it. May be null.
  std::function<void(PurgeHost*)> more;
  // Without its line end, which the test adds.
  std::string line;
};

class PurgeRefusalsTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PurgeRefusalsTest, OneLineAndNothingChanged) {
  const RefusalCase& c = GetParam();
  PurgeHost host;
  host.SetCatalogue({MakeEntry("Test", "TEST", "C:\\DB\\")});
  if (!c.no_data) WriteHostFile(host.Path("DB/ORVA01.BBS"), DataFile(c.recs));
  MakeEntries(host, c.entries);
  // Must come before the snapshot, or the case's own changes would count as changes made by the
  // run.
  if (c.more) c.more(&host);
  HostTree before = host.DbTree();
  RunResult r = host.Run("1\n");
  // The refusal stands where the first "Data #" line would be, so it has to come before any record
  // is reported.
  EXPECT_EQ(r.out, Head() + Prompt() + c.line + "\n" + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
}

// Record 2 becomes record 1, so an attachment ORVA0002 has a move ahead of it that the refusal
// must prevent.
const std::vector<Rec> kTwo = {{"a", true, 1}, {"b", false, 2}};
// Two records move, 2 to 1 and 3 to 2. With the obstacle at one attachment, the others could still
// move, and the unchanged tree shows that they did not.
const std::vector<Rec> kThree = {{"a", true, 1}, {"b", false, 2}, {"c", false, 3}};
const std::vector<Rec> kFour = {
    {"a", true, 1}, {"b", false, 2}, {"c", false, 3}, {"d", false, 4}};

// Most cases place one obstacle at a name the run needs: the data file, the work file, the
// journal, the set-aside folder, or an attachment's old or interim name. The line names the path
// that stood in the way, with an attachment spelled as on disk, as in C:\DB\orva0002.txt. Sound
// attachments beside the obstacle must stay where they are.
INSTANTIATE_TEST_SUITE_P(
    PurgeTest, PurgeRefusalsTest,
    ::testing::Values(
        RefusalCase{"ReadOnlyDataFile", kTwo, false, {{"ORVA0002.txt"}},
                    [](PurgeHost* h) { ::chmod(h->Path("DB/ORVA01.BBS").c_str(), 0444); },
                    "C:\\DB\\ORVA01.BBS" + Sjis(" を開けません")},
        RefusalCase{"DataFileIsADirectory", {}, true, {{"ORVA01.BBS", "dir"}}, nullptr,
                    "C:\\DB\\ORVA01.BBS" + Sjis(" を開けません")},
        RefusalCase{"WorkFileNameIsADirectory", kTwo, false, {{"ORVA01.BAK", "dir"}}, nullptr,
                    "C:\\DB\\ORVA01.BAK" + Sjis(" を作成できません")},
        RefusalCase{"WorkFileNameIsAFifo", kTwo, false, {{"ORVA01.BAK", "fifo"}}, nullptr,
                    "C:\\DB\\ORVA01.BAK" + Sjis(" を作成できません")},
        // The work file is created before the copying finds the piece of a
        // record at the end.
        RefusalCase{"WorkFileCannotBeCreatedAndTheDataFileIsCutShort", kTwo, false,
                    {{"ORVA01.BAK", "dir"}},
                    [](PurgeHost* h) {
                      // Replaces the data file the test wrote from `recs`. The result is the
                      // refusal with exit code 1, not the runtime error 100 that a cut-short file
                      // gives by itself.
                      WriteHostFile(h->Path("DB/ORVA01.BBS"), DataFile(kTwo) + "piece");
                    },
                    "C:\\DB\\ORVA01.BAK" + Sjis(" を作成できません")},
        RefusalCase{"JournalNameIsADirectory", kTwo, false, {{"ORVA01.JNL", "dir"}}, nullptr,
                    "C:\\DB\\ORVA01.JNL" + Sjis(" を作成できません")},
        RefusalCase{"ExchangeLeftoverIsADirectory", kTwo, false, {{"ORVA01.$$$", "dir"}},
                    nullptr, "C:\\DB\\ORVA01.$$$" + Sjis(" を削除できません")},
        RefusalCase{"ExchangeLeftoverIsAFifo", kTwo, false, {{"ORVA01.$$$", "fifo"}}, nullptr,
                    "C:\\DB\\ORVA01.$$$" + Sjis(" を削除できません")},
        RefusalCase{"OldDataOfAnInterruptedExchange", {}, true,
                    {{"ORVA01.$$$"}, {"ORVA01.BAK"}, {"ORVA0002.txt"}}, nullptr,
                    "C:\\DB\\ORVA01.$$$" + Sjis(" は中断された交換の旧データのため削除しません")},
        RefusalCase{"OldDataOfAnInterruptedExchangeAlone", {}, true, {{"ORVA01.$$$"}},
                    nullptr,
                    "C:\\DB\\ORVA01.$$$" + Sjis(" は中断された交換の旧データのため削除しません")},
        RefusalCase{"MoreRecordsThanAttachmentNames", {}, false, {{"ORVA0002.txt"}},
                    [](PurgeHost* h) {
                      // One record more than the four digits of an attachment name can number.
                      // Byte 255 is zero in each, so no record is deleted, and the count alone
                      // causes the refusal.
                      WriteHostFile(h->Path("DB/ORVA01.BBS"), std::string(292 * 10000, '\0'));
                    },
                    "C:\\DB\\ORVA01.BBS" + Sjis(" のレコード数が 9999 を超えています")},
        RefusalCase{"DeletedRecordsAttachmentIsADirectory", kThree, false,
                    {{"ORVA0001.bin", "dir"}, {"ORVA0002.txt"}, {"ORVA0003.txt"}}, nullptr,
                    "C:\\DB\\ORVA0001.bin" + Sjis(" を移動できません")},
        RefusalCase{"AttachmentThatMovesIsAFifo", kThree, false,
                    {{"ORVA0002.txt"}, {"ORVA0003.txt", "fifo"}}, nullptr,
                    "C:\\DB\\ORVA0003.txt" + Sjis(" を移動できません")},
        RefusalCase{"AttachmentThatMovesIsADanglingLink", kThree, false,
                    {{"ORVA0002.txt"}, {"ORVA0003.bin", "link:nowhere"}}, nullptr,
                    "C:\\DB\\ORVA0003.bin" + Sjis(" を移動できません")},
        RefusalCase{"SecondSpellingOfAMovingNameIsADirectory", kThree, false,
                    {{"ORVA0002.txt"}, {"orva0002.txt", "dir"}}, nullptr,
                    "C:\\DB\\orva0002.txt" + Sjis(" を移動できません")},
        RefusalCase{"AFileHoldsTheSetAsideFolderName", kThree, false,
                    {{"ORVA0001.txt"}, {"ORVA0002.txt"}, {"orva01.del"}}, nullptr,
                    "C:\\DB\\ORVA01.DEL" + Sjis(" を作成できません")},
        // Record 3 goes to 2 while record 4 needs name 3: it waits under
        // its interim name, which a stray holds.
        RefusalCase{"AnInterimNameIsHeld", kFour, false,
                    {{"ORVA0002.txt"}, {"ORVA0003.txt"}, {"ORVA0003.TX$"}}, nullptr,
                    "C:\\DB\\ORVA0003.TX$" + Sjis(" を作成できません")}),
    CaseName());

TEST(PurgeTest, DatabaseInUseIsLeftAlone) {
  PurgeHost host;
  host.SetSingleDatabase({{"a", true, 1}, {"b", false, 2}});
  // This attachment would move to number 1 if the run went ahead in spite of the lock.
  MakeEntries(host, {{"ORVA0002.bin"}});
  HostTree before = host.DbTree();
  // Another run holds the database's lock.
  RunResult r;
  {
    // The lock lasts until the end of the block, so purge must start and finish inside it. `r` is
    // declared outside to be checked after the release.
    HeldDirectoryLock lock(host.Path("DB"));
    // If the lock could not be taken, purge would simply run and the checks below would blame the
    // wrong thing.
    ASSERT_TRUE(lock.held());
    r = host.Run("1\n");
  }
  EXPECT_EQ(r.out, Head() + Prompt() + "C:\\DB\\ORVA01.BBS" + Sjis(" は使用中です") +
                       "\n" + Tail());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(host.DbTree(), before);
}

}  // namespace
}  // namespace orva::testing
