// The command line of both programs, read by the C library's getopt_long as
// Linux tools read theirs: --name=VALUE or --name VALUE, -x VALUE or
// -xVALUE, flags bundled (-nl), long names abbreviated while unambiguous,
// options in any order. Besides each program's own options both answer
// --help (-h) and --version (-V). Neither program takes other arguments.
#ifndef ORVA_COMMON_COMMAND_LINE_H_
#define ORVA_COMMON_COMMAND_LINE_H_

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/env.h"

namespace orva {

// One option of a program.
struct Option {
  enum class Value { kNone, kRequired };
  const char* name;  // the long name, "database"
  char letter;       // the short name, 'd'; 0 for none
  Value value;
};

struct ProgramAbout {
  std::string_view name;   // "purge"
  std::string_view usage;  // the text for --help, line ends included
  std::span<const Option> options;
};

// The options given, by long name, each with its value ("" for a flag). A
// flag may be given more than once; an option with a value may not
// (AnswerCommandLine refuses it).
class GivenOptions {
 public:
  bool Has(std::string_view name) const { return values_.count(name) > 0; }
  // The value, or nullptr when the option was not given.
  const std::string* Value(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
  }
  void Set(std::string_view name, std::string value) {
    values_.insert_or_assign(std::string(name), std::move(value));
  }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// Reads the command line. Returns true when the program ends here, with
// *exit_code its exit code and nothing else done (no file touched, no input
// read):
//  - --help anywhere: the usage text on standard output, exit code 0;
//  - else --version: the name and version, exit code 0;
//  - else an option the program does not take, an option without its
//    value, a value given to a flag, an option with a value given twice,
//    or an argument that is no option: a usage error (UsageError).
// Otherwise returns false with *given holding the options.
bool AnswerCommandLine(Console* console, const ProgramAbout& about, int argc,
                       const char* const* argv, GivenOptions* given,
                       int* exit_code);

// The options by which both programs choose a database without the
// dialogue: --database (-d) DB, and --list (-l) for the list alone.
inline constexpr Option kDatabaseOption = {"database", 'd',
                                           Option::Value::kRequired};
inline constexpr Option kListOption = {"list", 'l', Option::Value::kNone};

// Takes those two from `given`. Returns true when the program ends here:
// --list with --database is a usage error, *exit_code its exit code.
bool TakeDatabaseOptions(Console* console, const ProgramAbout& about,
                         const GivenOptions& given,
                         std::optional<std::string>* database, bool* list,
                         int* exit_code);

// Reports a command line the program does not take: `text` and where the
// options are told, as one line on standard error. Returns kExitUsage.
int UsageError(Console* console, const ProgramAbout& about,
               std::string_view text);

}  // namespace orva

#endif  // ORVA_COMMON_COMMAND_LINE_H_
