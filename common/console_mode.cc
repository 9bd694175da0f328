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

ConsoleMode ChooseConsoleMode(ConsoleSetting setting, bool stdout_is_terminal,
                              bool locale_is_utf8) {
  switch (setting) {
    case ConsoleSetting::kUtf8:
      return ConsoleMode::kUtf8;
    case ConsoleSetting::kAuto:
      return stdout_is_terminal && locale_is_utf8 ? ConsoleMode::kUtf8
                                                  : ConsoleMode::kSjis;
    case ConsoleSetting::kSjis:
    case ConsoleSetting::kUnknown:
      break;
  }
  return ConsoleMode::kSjis;
}

bool IsUtf8Charset(std::string_view name) {
  std::string n = UpperString(name);
  return n == "UTF-8" || n == "UTF8";
}

bool LocaleNameIsUtf8(std::string_view locale_name) {
  // language[_territory][.charset][@modifier]
  size_t dot = locale_name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view charset = locale_name.substr(dot + 1);
  charset = charset.substr(0, charset.find('@'));
  return IsUtf8Charset(charset);
}

}  // namespace orva
