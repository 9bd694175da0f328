/*
 * Turns the console setting, the terminal state and the locale's character set into a mode for the
 * screen and one for the notes. The setting is parsed first, ChooseConsole picks the screen's mode
 * from it, and ChooseNotes builds on that mode, so it has to come last. The charset functions
 * supply the locale's part of both choices. No state is kept between calls.
 */
#include "common/console_mode.h"

#include <string>

#include "common/text.h"

namespace orva {

ConsoleSetting ParseConsoleSetting(bool is_set, std::string_view value) {
  std::string v = UpperString(value);
  if (!is_set || v.empty()) return ConsoleSetting::kAuto;
  if (v == "SJIS") return ConsoleSetting::kSjis;
  if (v == "UTF-8" || v == "UTF8") return ConsoleSetting::kUtf8;
  if (v == "AUTO") return ConsoleSetting::kAuto;
  return ConsoleSetting::kUnknown;
}

ConsoleChoice ChooseConsole(ConsoleSetting setting, bool stdout_is_terminal,
                            LocaleCharset charset) {
  switch (setting) {
    case ConsoleSetting::kUtf8:
      return {ConsoleMode::kUtf8, ReadingHint::kNone};
    case ConsoleSetting::kAuto:
      if (!stdout_is_terminal) break;
      if (charset == LocaleCharset::kUtf8) {
        return {ConsoleMode::kUtf8, ReadingHint::kNone};
      }
      if (charset == LocaleCharset::kOther) {
        return {ConsoleMode::kSjis, ReadingHint::kUseUtf8};
      }
      // Only kShiftJis gets here: the terminal can show the raw bytes, so no hint is due.
      break;
    case ConsoleSetting::kSjis:
    case ConsoleSetting::kUnknown:
      break;
  }
  return {ConsoleMode::kSjis, ReadingHint::kNone};
}

ConsoleMode ChooseNotes(ConsoleSetting setting, ConsoleMode console,
                        bool stderr_is_terminal, LocaleCharset charset) {
  // This also covers a setting of utf-8, for which MakePresentationConsole passes kOther as the
  // charset, so the test below would miss it.
  if (console == ConsoleMode::kUtf8) return ConsoleMode::kUtf8;
  if (setting == ConsoleSetting::kAuto && stderr_is_terminal &&
      charset == LocaleCharset::kUtf8) {
    return ConsoleMode::kUtf8;
  }
  return ConsoleMode::kSjis;
}

LocaleCharset CharsetByName(std::string_view name) {
  std::string n = UpperString(name);
  if (n == "UTF-8" || n == "UTF8") return LocaleCharset::kUtf8;
  for (const char* sjis : {"SHIFT_JIS", "SHIFT-JIS", "SHIFTJIS", "SJIS",
                           "CP932", "MS932", "WINDOWS-31J", "MS_KANJI"}) {
    if (n == sjis) return LocaleCharset::kShiftJis;
  }
  return LocaleCharset::kOther;
}

LocaleCharset CharsetOfLocaleName(std::string_view locale_name) {
  // language[_territory][.charset][@modifier]
  size_t dot = locale_name.find('.');
  if (dot == std::string_view::npos) return LocaleCharset::kOther;
  std::string_view charset = locale_name.substr(dot + 1);
  // Without an '@', find gives npos and substr keeps the whole rest; "C.utf8@euro" is cut to
  // "utf8".
  charset = charset.substr(0, charset.find('@'));
  return CharsetByName(charset);
}

}  // namespace orva
