// --database, --list and --dry-run of the built programs on the demo host:
// a database named on the command line gives the run that the same answer
// piped in gives, less the prompts; a name that names no database is
// refused before any file can change; the list is the one "?" shows.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/env_posix.h"
#include "fieldview/fieldview_main.h"
#include "purge/purge_main.h"
#include "tests/support/fault_env.h"
#include "tests/support/host_builder.h"
#include "tests/support/host_files.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/sjis_text.h"
#include "tests/support/string_console.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace orva::testing {
namespace {

// The demo host: MEMBER (C:\DB1\), SALES (C:\DB2\, with leftovers of an
// earlier run) and MEMO (C:\表計算\), each with deleted records and
// attachments, so that every purge changes files.
struct DemoHost {
  DemoHost() {
    std::string error;
    EXPECT_TRUE(BuildHostFromFile(
        std::string(ORVA_SOURCE_DIR) + "/sample/demo.host", dir.path(), &error))
        << error;
  }

  RunResult Run(const std::string& program, std::vector<std::string> args,
                const std::string& input = "",
                const std::string& console = "") const {
    RunOptions options;
    options.env = {"BBSMES=C:\\BBS\\", "BBSTXT=C:\\BBS\\",
                   "ORVA_DRIVE_C=" + dir.path()};
    if (!console.empty()) options.env.push_back("ORVA_CONSOLE=" + console);
    options.args = std::move(args);
    options.input = input;
    return RunProgram(program, options);
  }

  // Every entry below the host with its mode and bytes, by its path from
  // the host's root, so that two hosts compare.
  HostTree Tree() const { return SnapshotTree(dir.path()); }

  bool HasJournal() const {
    for (const auto& [key, bytes] : Tree()) {
      if (key.find("ORVA01.JNL") != std::string::npos) return true;
    }
    return false;
  }

  // Stops a purge of database 1 half-way, as a killed process would, so
  // that the next start has a run to finish or undo.
  void Interrupt() const {
    auto run = [&](const std::string& root, int crash_after) {
      std::unique_ptr<Env> posix = NewPosixEnv({{'C', root}});
      FaultEnv env(posix.get());
      env.forward_flushes = false;
      env.vars = {{"BBSMES", "C:\\BBS\\"}, {"BBSTXT", "C:\\BBS\\"}};
      env.cwd = root;
      env.test_console.set_input("1\n");
      if (crash_after > 0) env.CrashAfterChanges(crash_after);
      purge::PurgeMain(&env);
      return env.changes();
    };
    DemoHost scratch;
    const int changes = run(scratch.dir.path(), 0);
    run(dir.path(), changes / 2);
    ASSERT_TRUE(HasJournal());
  }

  TempDir dir;
};

std::string WithoutAll(std::string text, const std::string& part) {
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

const std::string kPurgePrompt =
    Sjis("データベースの番号は？ (?:ﾎﾞｰﾄﾞﾘｽﾄ  0:end)>");
const std::string kFieldviewPrompt =
    Sjis("データベースの番号は？ (?:list  0:end)>");

struct Naming : NamedCase {
  std::string typed;               // the answer piped in
  std::vector<std::string> args;   // the same database on the command line
};

const Naming kNamings[] = {
    {"Number", "1", {"--database=1"}},
    {"Hexadecimal", "$2", {"-d", "$2"}},
    {"ShortName", "memo", {"--database", "memo"}},
    {"ShortNameAttached", "Sales", {"-dSales"}},
    {"Abbreviated", "1", {"--data=1"}},
};

class PurgeDatabaseOptionTest : public ::testing::TestWithParam<Naming> {};

TEST_P(PurgeDatabaseOptionTest, RunsAsThePipedAnswerLessThePrompt) {
  DemoHost piped, named;
  const auto before = piped.Tree();
  RunResult a = piped.Run("purge", {}, GetParam().typed + "\n");
  RunResult b = named.Run("purge", GetParam().args);
  ASSERT_NE(a.out.find("Data #"), std::string::npos) << Show(a.out);
  EXPECT_NE(piped.Tree(), before);
  EXPECT_EQ(Show(b.out), Show(WithoutAll(a.out, kPurgePrompt)));
  EXPECT_EQ(b.exit_code, a.exit_code);
  // SALES keeps its leftovers aside, and says so for each, the same way.
  EXPECT_EQ(WithoutAll(b.err, named.dir.path()), WithoutAll(a.err, piped.dir.path()));
  EXPECT_EQ(named.Tree(), piped.Tree());
}

INSTANTIATE_TEST_SUITE_P(Forms, PurgeDatabaseOptionTest,
                         ::testing::ValuesIn(kNamings), CaseName());

// After an interrupted run: the recovery line, then the run.
TEST(PurgeDatabaseOptionTest, RecoversFirstAsThePipedRunDoes) {
  DemoHost piped, named;
  piped.Interrupt();
  named.Interrupt();
  ASSERT_EQ(named.Tree(), piped.Tree());
  RunResult a = piped.Run("purge", {}, "1\n");
  RunResult b = named.Run("purge", {"-d", "1"});
  ASSERT_NE(a.out.find(Sjis("の中断された処理を")), std::string::npos)
      << Show(a.out);
  EXPECT_EQ(Show(b.out), Show(WithoutAll(a.out, kPurgePrompt)));
  EXPECT_EQ(b.exit_code, a.exit_code);
  EXPECT_EQ(named.Tree(), piped.Tree());
}

struct Fieldviewing : Naming {
  std::string console;  // ORVA_CONSOLE of both runs
  std::string prompt;   // as that console shows it
};

const Fieldviewing kFieldviewings[] = {
    {{"Number", "2", {"--database=2"}}, "", kFieldviewPrompt},
    {{"Hexadecimal", "$3", {"-d", "$3"}}, "", kFieldviewPrompt},
    {{"ShortName", "member", {"--database", "member"}}, "", kFieldviewPrompt},
    // A UTF-8 console takes full-width characters as the dialogue does.
    {{"FullWidthName", "ＭＥＭＯ", {"-d", "ＭＥＭＯ"}},
     "utf-8",
     "データベースの番号は？ (?:list  0:end)>"},
    {{"FullWidthDigit", "１", {"-d１"}},
     "utf-8",
     "データベースの番号は？ (?:list  0:end)>"},
};

class FieldviewDatabaseOptionTest
    : public ::testing::TestWithParam<Fieldviewing> {};

TEST_P(FieldviewDatabaseOptionTest, ShowsThePipedAnswersLayoutLessThePrompts) {
  const Fieldviewing& c = GetParam();
  DemoHost host;
  RunResult a = host.Run("fieldview", {}, c.typed + "\n", c.console);
  RunResult b = host.Run("fieldview", c.args, "", c.console);
  // The piped run showed a layout and asked again.
  ASSERT_EQ(a.out.size() - WithoutAll(a.out, c.prompt).size(),
            2 * c.prompt.size());
  EXPECT_EQ(Show(b.out), Show(WithoutAll(a.out, c.prompt)));
  EXPECT_EQ(b.exit_code, 0);
  EXPECT_EQ(b.err, "");
}

INSTANTIATE_TEST_SUITE_P(Forms, FieldviewDatabaseOptionTest,
                         ::testing::ValuesIn(kFieldviewings), CaseName());

struct NoDatabase : NamedCase {
  std::string database;
  // After "<program>: "; LIST stands for the pointer to the program's list.
  std::string err;
};

const NoDatabase kNoDatabases[] = {
    {"UnknownName", "MEMBRE", "no database MEMBRE (LIST)\n"},
    {"AboveTheCount", "4", "no database 4 (LIST)\n"},
    {"FarAboveTheCount", "$FFFFF", "no database $FFFFF (LIST)\n"},
    {"Zero", "0", "no database 0 (LIST)\n"},
    {"Negative", "-1", "no database -1 (LIST)\n"},
    {"List", "?", "no database ? (LIST)\n"},
    {"Empty", "", "no database (an empty name; LIST)\n"},
    // A blank before a name is part of it; of ten letters nine are the key.
    {"BlankBeforeName", " MEMO", "no database  MEMO (LIST)\n"},
    {"TenLetters", "memberXXXX", "no database memberXXXX (LIST)\n"},
};

// The note's text for `program`.
std::string NoDatabaseNote(const std::string& program, std::string err) {
  err.replace(err.find("LIST"), 4, program + " --list lists the databases");
  return program + ": " + err;
}

class NoDatabaseTest : public ::testing::TestWithParam<NoDatabase> {};

// Nothing on standard output, no file changed (not even the recovery of an
// interrupted run), exit code 64; the note points to the list.
TEST_P(NoDatabaseTest, IsRefusedBeforeAnythingChanges) {
  DemoHost host;
  host.Interrupt();
  const auto before = host.Tree();
  for (std::vector<std::string> args :
       {std::vector<std::string>{"purge", "-d", GetParam().database},
        {"purge", "--dry-run", "--database=" + GetParam().database},
        {"fieldview", "--database", GetParam().database},
        {"fieldview", "--database", GetParam().database, "--format=json"}}) {
    const std::string program = args.front();
    args.erase(args.begin());
    RunResult r = host.Run(program, args, "1\n");
    EXPECT_EQ(r.exit_code, 64) << program;
    EXPECT_EQ(r.out, "") << program;
    EXPECT_EQ(r.err, NoDatabaseNote(program, GetParam().err));
    EXPECT_EQ(host.Tree(), before) << program;
  }
}

INSTANTIATE_TEST_SUITE_P(Names, NoDatabaseTest,
                         ::testing::ValuesIn(kNoDatabases), CaseName());

// At a console in UTF-8 the note quotes the name as it was given, though
// the console shows its notes' Shift-JIS in UTF-8.
TEST(NoDatabaseTest, NameIsQuotedAsGivenAtAUtf8Console) {
  DemoHost host;
  for (const std::string program : {"purge", "fieldview"}) {
    RunResult r = host.Run(program, {"-d", "会員"}, "", "utf-8");
    EXPECT_EQ(r.exit_code, 64) << program;
    EXPECT_EQ(r.err, NoDatabaseNote(program, "no database 会員 (LIST)\n"));
    r = host.Run(program, {"会員"}, "", "utf-8");
    EXPECT_EQ(r.err, program + ": unexpected argument 会員 (" + program +
                         " --help lists the options)\n");
  }
}

// Of a long name, as of a typed one, 16 bytes are the answer and nine of
// them the key: "memo     trailing" names MEMO.
TEST(PurgeDatabaseOptionTest, LongNameIsCutAsATypedAnswerIs) {
  DemoHost piped, named;
  RunResult a = piped.Run("purge", {}, "memo     trailing\n");
  RunResult b = named.Run("purge", {"-d", "memo     trailing"});
  ASSERT_NE(a.out.find("Data #"), std::string::npos) << Show(a.out);
  EXPECT_EQ(Show(b.out), Show(WithoutAll(a.out, kPurgePrompt)));
  EXPECT_EQ(b.exit_code, 0);
  EXPECT_EQ(named.Tree(), piped.Tree());
}

// The list that "?" shows, alone; nothing changed, not even an interrupted
// run recovered.
TEST(ListOptionTest, PrintsTheListThatTheQuestionMarkShows) {
  for (const auto& [program, prompt] :
       {std::pair<std::string, std::string>{"purge", kPurgePrompt},
        {"fieldview", kFieldviewPrompt}}) {
    DemoHost host;
    host.Interrupt();
    const auto before = host.Tree();
    std::vector<std::vector<std::string>> command_lines = {{"--list"}, {"-l"}};
    if (program == "purge") command_lines.push_back({"-nl"});
    for (const std::vector<std::string>& args : command_lines) {
      const std::string label = program + " " + args.front();
      RunResult r = host.Run(program, args, "1\n");
      EXPECT_EQ(r.exit_code, 0) << label;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(host.Tree(), before) << label;
      // "?" then "0": the list stands between the first two prompts.
      DemoHost fresh;
      RunResult asked = fresh.Run(program, {}, "?\n0\n");
      const size_t first = asked.out.find(prompt) + prompt.size();
      const std::string list =
          asked.out.substr(first, asked.out.find(prompt, first) - first);
      EXPECT_EQ(Show(r.out), Show(list)) << label;
      EXPECT_NE(list.find("0003: MEMO"), std::string::npos) << Show(list);
    }
  }
}

// The preview changes nothing, with a named database or a piped one, and
// with the interrupted run left as it is (its lines: tests/purge).
TEST(DryRunOptionTest, ChangesNoFile) {
  DemoHost host;
  host.Interrupt();
  const auto before = host.Tree();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run", "-d", "1"},
        {"-n", "--database=SALES"},
        {"-n"}}) {
    RunResult r = host.Run("purge", args, "memo\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(host.Tree(), before);
    EXPECT_NE(r.out.find(Sjis("*** 終了しました。 ***")), std::string::npos);
  }
}

// What each command line asks of the programs.
TEST(ReadCommandLineTest, PurgeRequest) {
  struct Case {
    std::vector<const char*> args;
    std::optional<std::string> database;
    bool list;
    purge::RunMode mode;
  };
  const Case cases[] = {
      {{}, std::nullopt, false, purge::RunMode::kChange},
      {{"-n"}, std::nullopt, false, purge::RunMode::kPreview},
      {{"--dry-run", "--database", "MEMO"}, "MEMO", false,
       purge::RunMode::kPreview},
      {{"-nd", "$1"}, "$1", false, purge::RunMode::kPreview},
      // A flag given twice is the flag; a second --database is refused
      // (command_line_test).
      {{"-n", "-d", "2", "--dry-run"}, "2", false, purge::RunMode::kPreview},
      {{"--database="}, "", false, purge::RunMode::kChange},
      {{"-l"}, std::nullopt, true, purge::RunMode::kChange},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"purge"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StringConsole console;
    purge::PurgeRequest request;
    int exit_code = -1;
    EXPECT_FALSE(purge::ReadCommandLine(&console, static_cast<int>(argv.size()),
                                        argv.data(), &request, &exit_code))
        << argv.size();
    EXPECT_EQ(request.database, c.database);
    EXPECT_EQ(request.verb == purge::PurgeRequest::Verb::kList, c.list);
    EXPECT_EQ(request.mode, c.mode);
    EXPECT_EQ(console.output(), "");
  }
}

TEST(ReadCommandLineTest, FieldviewRequest) {
  using fieldview::OutputFormat;
  struct Case {
    std::vector<const char*> args;
    std::optional<std::string> database;
    bool list;
    OutputFormat format;
  };
  const Case cases[] = {
      {{}, std::nullopt, false, OutputFormat::kDrawing},
      {{"-d", "2"}, "2", false, OutputFormat::kDrawing},
      {{"--format=json", "-d", "2"}, "2", false, OutputFormat::kJson},
      {{"--database=MEMO", "--format", "csv"}, "MEMO", false,
       OutputFormat::kCsv},
      {{"--form=csv", "-dMEMO"}, "MEMO", false, OutputFormat::kCsv},
      // Every database's layout.
      {{"--format=json"}, std::nullopt, false, OutputFormat::kJson},
      {{"--list"}, std::nullopt, true, OutputFormat::kDrawing},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"fieldview"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StringConsole console;
    fieldview::FieldviewRequest request;
    int exit_code = -1;
    EXPECT_FALSE(fieldview::ReadCommandLine(
        &console, static_cast<int>(argv.size()), argv.data(), &request,
        &exit_code));
    EXPECT_EQ(request.database, c.database);
    EXPECT_EQ(request.list, c.list);
    EXPECT_EQ(request.format, c.format);
  }
}

}  // namespace
}  // namespace orva::testing
