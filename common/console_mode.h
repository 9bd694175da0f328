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

// The character set of the locale, as far as the console cares: the two it
// can write, and any other (the C locale's ASCII, EUC-JP, Latin-1 ...).
enum class LocaleCharset { kUtf8, kShiftJis, kOther };

// Whether the operator is told, in one line on standard error, how to read
// the screen: only where the default chose Shift-JIS for a terminal whose
// locale shows neither UTF-8 nor Shift-JIS, so the screen is unreadable.
// A setting given on purpose, and output into a pipe or a file, get none.
enum class ReadingHint { kNone, kUseUtf8 };

struct ConsoleChoice {
  ConsoleMode mode;
  ReadingHint hint;
};

ConsoleSetting ParseConsoleSetting(bool is_set, std::string_view value);

ConsoleChoice ChooseConsole(ConsoleSetting setting, bool stdout_is_terminal,
                            LocaleCharset charset);

// How the notes on standard error show the programs' Shift-JIS (paths,
// names): as the console shows its text, and in UTF-8 also where only
// standard error is a terminal and the locale's character set is UTF-8
// (purge -d 1 >log at a UTF-8 terminal), so that a UTF-8 terminal never
// gets the raw bytes. A setting of sjis keeps them raw: it says that the
// terminal shows Shift-JIS. `console` is ChooseConsole's mode.
ConsoleMode ChooseNotes(ConsoleSetting setting, ConsoleMode console,
                        bool stderr_is_terminal, LocaleCharset charset);

// The character set a C library's name stands for ("UTF-8", "utf8",
// "SHIFT_JIS", "SJIS", "CP932", any case).
LocaleCharset CharsetByName(std::string_view name);

// The character set a locale name (as in LANG) names, for example
// "ja_JP.UTF-8", "C.utf8@euro" or "ja_JP.SJIS"; kOther without one.
LocaleCharset CharsetOfLocaleName(std::string_view locale_name);

}  // namespace orva

#endif  // ORVA_COMMON_CONSOLE_MODE_H_
