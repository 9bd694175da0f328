// Which console presentation a run gets, from the setting ORVA_CONSOLE.
//
//   "sjis"                  the programs' Shift-JIS bytes, unchanged
//   "utf-8" (or "utf8")     UTF-8 text in rows of 80 columns
//   unset, empty or "auto"  "utf-8" when standard output is a terminal and
//                           the locale's character set is UTF-8, else "sjis"
//                           (so pipes and files get the exact bytes)
//
// Letter case does not matter. Any other value counts as "sjis", the form
// that changes no byte, and the operator is warned on standard error.
#ifndef ORVA_COMMON_CONSOLE_MODE_H_
#define ORVA_COMMON_CONSOLE_MODE_H_

#include <string_view>

namespace orva {

enum class ConsoleSetting { kSjis, kUtf8, kAuto, kUnknown };
enum class ConsoleMode { kSjis, kUtf8 };

ConsoleSetting ParseConsoleSetting(bool is_set, std::string_view value);

ConsoleMode ChooseConsoleMode(ConsoleSetting setting, bool stdout_is_terminal,
                              bool locale_is_utf8);

// True for the names a C library gives the UTF-8 character set ("UTF-8",
// "utf8", any case).
bool IsUtf8Charset(std::string_view name);

// True when a locale name (as in LANG) names the UTF-8 character set, for
// example "ja_JP.UTF-8" or "C.utf8@euro".
bool LocaleNameIsUtf8(std::string_view locale_name);

}  // namespace orva

#endif  // ORVA_COMMON_CONSOLE_MODE_H_
