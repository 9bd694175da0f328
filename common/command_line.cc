#include "common/command_line.h"

#include <getopt.h>

#include <optional>
#include <string>
#include <vector>

#include "common/console_utf8.h"
#include "common/program_end.h"
#include "common/status.h"

#ifndef ORVA_VERSION
#error "ORVA_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace orva {

namespace {

// getopt_long's codes of the options without a short name: above any byte.
constexpr int kFirstLongOnly = 256;
constexpr int kHelp = 'h';
constexpr int kVersion = 'V';

std::string LongForm(const Option& option) {
  return std::string("--") + option.name;
}

// The long options that an unknown "--abc[=...]" abbreviates, when it
// abbreviates more than one ("--database, --dry-run"); else "".
std::string Ambiguity(std::span<const Option> options, std::string_view arg) {
  if (arg.substr(0, 2) != "--") return "";
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::string names;
  int matches = 0;
  for (const Option& option : options) {
    if (std::string_view(option.name).substr(0, name.size()) != name) continue;
    if (matches++ > 0) names += ", ";
    names += LongForm(option);
  }
  return matches > 1 ? names : "";
}

// The text of an error getopt_long reports (code ':' or '?'). `arg` is the
// argument it last moved past, which holds the offending long option.
std::string ErrorText(int code, std::span<const Option> options,
                      const std::vector<const Option*>& by_code,
                      std::string_view arg) {
  const Option* option =
      optopt > 0 && static_cast<size_t>(optopt) < by_code.size()
          ? by_code[static_cast<size_t>(optopt)]
          : nullptr;
  if (option != nullptr) {
    // Else a known option is refused only as a flag given a value in its
    // long form.
    return "option " + LongForm(*option) +
           (code == ':' ? " needs a value" : " takes no value");
  }
  if (optopt != 0) {
    return std::string("unknown option -") + static_cast<char>(optopt);
  }
  const std::string given(arg.substr(0, arg.find('=')));
  const std::string ambiguous = Ambiguity(options, arg);
  if (!ambiguous.empty()) {
    return "option " + given + " is ambiguous: " + ambiguous;
  }
  return "unknown option " + given;
}

}  // namespace

int UsageError(Console* console, const ProgramAbout& about,
               std::string_view text) {
  // The text quotes the command line as the operator typed it.
  console->Note(OperatorTextForNote(console, text) + " (" +
                std::string(about.name) + " --help lists the options)");
  return kExitUsage;
}

bool TakeDatabaseOptions(Console* console, const ProgramAbout& about,
                         const GivenOptions& given,
                         std::optional<std::string>* database, bool* list,
                         int* exit_code) {
  if (const std::string* value = given.Value(kDatabaseOption.name)) {
    *database = *value;
  }
  *list = given.Has(kListOption.name);
  if (*list && *database) {
    *exit_code =
        UsageError(console, about, "--list and --database exclude each other");
    return true;
  }
  return false;
}

bool AnswerCommandLine(Console* console, const ProgramAbout& about, int argc,
                       const char* const* argv, GivenOptions* given,
                       int* exit_code) {
  // With --help and --version, whose letters no program takes for itself.
  std::vector<Option> options = {{"help", 'h', Option::Value::kNone},
                                 {"version", 'V', Option::Value::kNone}};
  options.insert(options.end(), about.options.begin(), about.options.end());

  // A leading ':' tells a missing value from an unknown option.
  std::string short_options = ":";
  std::vector<struct option> long_options;
  std::vector<const Option*> by_code(kFirstLongOnly + options.size(), nullptr);
  for (size_t i = 0; i < options.size(); ++i) {
    const Option& o = options[i];
    const int code = o.letter != 0 ? static_cast<unsigned char>(o.letter)
                                   : kFirstLongOnly + static_cast<int>(i);
    by_code[static_cast<size_t>(code)] = &o;
    const bool value = o.value == Option::Value::kRequired;
    if (o.letter != 0) {
      short_options += o.letter;
      if (value) short_options += ':';
    }
    long_options.push_back(
        {o.name, value ? required_argument : no_argument, nullptr, code});
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  // getopt_long moves the arguments that are no options to the end.
  std::vector<std::string> args(argv, argv + argc);
  std::vector<char*> arg_ptrs;
  for (std::string& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);

  bool help = false;
  bool version = false;
  std::optional<std::string> error;
  optind = 0;  // a fresh scan, also when called a second time
  opterr = 0;  // the errors are told here, once
  for (;;) {
    const int code = getopt_long(argc, arg_ptrs.data(), short_options.c_str(),
                                 long_options.data(), nullptr);
    if (code == -1) break;
    if (code == '?' || code == ':') {
      // getopt_long has moved past the offending argument, except within a
      // group of letters; only the first error is told.
      const std::string_view arg =
          optind > 0 && optind <= argc
              ? arg_ptrs[static_cast<size_t>(optind - 1)]
              : "";
      if (!error) error = ErrorText(code, options, by_code, arg);
      continue;
    }
    if (code == kHelp) {
      help = true;
    } else if (code == kVersion) {
      version = true;
    } else {
      const Option* o = by_code[static_cast<size_t>(code)];
      // A second value would silently win over the first: a nightly job's
      // "-d MEMBER -d SALES" would purge SALES alone.
      if (o->value == Option::Value::kRequired && given->Has(o->name) &&
          !error) {
        error = "option " + LongForm(*o) + " is given twice";
      }
      given->Set(o->name, optarg != nullptr ? optarg : "");
    }
  }
  if (!error && optind < argc) {
    error = "unexpected argument " +
            std::string(arg_ptrs[static_cast<size_t>(optind)]);
  }

  if (help || version) {
    std::string text(help ? about.usage : about.name);
    if (!help) text += " " ORVA_VERSION "\n";
    // A failed write shows in the flush that ends the program.
    console->Write(text).IgnoreError();
    *exit_code = EndProgram(console, Status::OK(), kExitNormal);
    return true;
  }
  if (error) {
    *exit_code = UsageError(console, about, *error);
    return true;
  }
  return false;
}

}  // namespace orva
