#include "common/console_mode.h"

#include <string>

namespace orva {

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

}  // namespace

ConsoleSetting ParseConsoleSetting(bool is_set, std::string_view value) {
  std::string v = Lower(value);
  if (!is_set || v.empty()) return ConsoleSetting::kAuto;
  if (v == "sjis") return ConsoleSetting::kSjis;
  if (v == "utf-8" || v == "utf8") return ConsoleSetting::kUtf8;
  if (v == "auto") return ConsoleSetting::kAuto;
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
  std::string n = Lower(name);
  return n == "utf-8" || n == "utf8";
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
