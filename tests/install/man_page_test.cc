// The manual pages render without a warning, and the texts they quote are
// what the programs print. Skipped when groff is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldview/usage.h"
#include "purge/usage.h"
#include "tests/support/sample_host.h"
#include "tests/support/run_program.h"

namespace orva::testing {
namespace {

// The page as man shows it at an 80-column UTF-8 terminal, as plain text.
RunResult Render(const std::string& groff, const std::string& page) {
  RunOptions options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  // -k: the page is UTF-8 (preconv, as man runs it); -P-cbou: no bold or
  // underline, so the text can be searched.
  options.args = {"-k", "-man", "-ww", "-Tutf8", "-P-cbou",
                  std::string(ORVA_SOURCE_DIR) + "/man/" + page};
  return RunProgram(groff, options);
}

// Lines the program prints for the sample host in UTF-8 (no line end); a
// prompt, which the answer read from a pipe does not end, counts as a
// line of its own.
std::vector<std::string> SampleLines(const std::string& program,
                                     const std::string& input) {
  SampleHost host;
  RunResult r = RunProgram(program, host.Options(input));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::string prompt_end = "0:end)>";
  for (size_t at = r.out.find(prompt_end); at != std::string::npos;
       at = r.out.find(prompt_end, at)) {
    at += prompt_end.size();
    r.out.insert(at, "\n");
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = r.out.find('\n'); end != std::string::npos;
       start = end + 1, end = r.out.find('\n', start)) {
    if (end > start) lines.push_back(r.out.substr(start, end - start));
  }
  if (start < r.out.size()) lines.push_back(r.out.substr(start));
  return lines;
}

TEST(ManPageTest, RendersWithoutWarningsAndQuotesThePrograms) {
  const std::string groff = FindOnPath("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed";
  const struct {
    const char* page;
    const char* program;
    const char* input;  // for the sample host
  } cases[] = {
      // The list, a purge of MEMO, and (in a second run) a number too large.
      {"purge.1", "purge", "?\nmemo\n"},
      {"purge.1", "purge", "9\n"},
      // The layout of MEMBER.
      {"fieldview.1", "fieldview", "1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " with " + c.input);
    RunResult page = Render(groff, c.page);
    EXPECT_EQ(page.exit_code, 0);
    EXPECT_EQ(page.err, "");
    for (const std::string& line : SampleLines(c.program, c.input)) {
      EXPECT_NE(page.out.find(line), std::string::npos) << line;
    }
  }
}

// Every long option the usage text lists is in the page, and each refusal
// the page quotes is what the program writes on standard error.
TEST(ManPageTest, ListsTheOptionsOfTheUsageText) {
  const std::string groff = FindOnPath("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed";
  const struct {
    const char* page;
    const char* program;
    std::string usage;
    int listed;  // options in the usage text
    // Command lines whose refusals the page quotes.
    std::vector<std::vector<std::string>> refused;
  } cases[] = {
      {"purge.1", "purge", purge::kUsage, 8, {{"--database"}, {"--undo"}, {"--all", "-d", "1"}}},
      {"fieldview.1", "fieldview", fieldview::kUsage, 5, {{"--bogus"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    RunResult page = Render(groff, c.page);
    ASSERT_EQ(page.exit_code, 0);
    // The lines of the usage text's options that begin with one.
    int options = 0;
    const size_t from = c.usage.find("Options:\n");
    const std::string listed =
        c.usage.substr(from, c.usage.find("\n\n", from) + 1 - from);
    size_t start = 0;
    for (size_t end = listed.find('\n'); end != std::string::npos;
         start = end + 1, end = listed.find('\n', start)) {
      const std::string line = listed.substr(start, end - start);
      const size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos || line[first] != '-') continue;
      const size_t name = line.find("--");
      const std::string option =
          line.substr(name, line.find_first_of("= ", name) - name);
      EXPECT_NE(page.out.find(option), std::string::npos) << option;
      ++options;
    }
    EXPECT_EQ(options, c.listed);
    for (const std::vector<std::string>& args : c.refused) {
      SampleHost host;
      RunOptions options_run = host.Options("");
      options_run.args = args;
      RunResult r = RunProgram(c.program, options_run);
      EXPECT_EQ(r.exit_code, 64);
      ASSERT_FALSE(r.err.empty());
      EXPECT_NE(page.out.find(r.err.substr(0, r.err.size() - 1)),
                std::string::npos)
          << r.err;
    }
  }
}

}  // namespace
}  // namespace orva::testing
