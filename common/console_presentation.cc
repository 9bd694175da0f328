// The choice of the console presentation at start-up (see console_mode.h).
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "common/console_codec.h"
#include "common/console_mode.h"
#include "common/console_utf8.h"
#include "common/posix_console.h"

namespace orva {

namespace {

// The character set of the locale the environment chooses for LC_CTYPE.
// A locale that is named but not installed counts by its name's charset
// part, as the terminal most likely uses that.
LocaleCharset CharsetOfLocale(Env* env) {
  std::string name;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (env->GetVar(var, &name) && !name.empty()) break;
    name.clear();
  }
  if (name.empty()) return LocaleCharset::kOther;  // the C locale: ASCII
  locale_t loc = ::newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{});
  if (loc == locale_t{}) return CharsetOfLocaleName(name);
  LocaleCharset charset = CharsetByName(::nl_langinfo_l(CODESET, loc));
  ::freelocale(loc);
  return charset;
}

}  // namespace

std::unique_ptr<Console> MakePresentationConsole(std::unique_ptr<Console> raw,
                                                 Env* env) {
  std::string value;
  bool is_set = env->GetVar("ORVA_CONSOLE", &value);
  ConsoleSetting setting = ParseConsoleSetting(is_set, value);
  if (setting == ConsoleSetting::kUnknown) {
    raw->Note(
        "ORVA_CONSOLE: unknown setting (use auto, sjis or utf-8); the "
        "console stays Shift-JIS");
  }
  bool terminal = ::isatty(1) == 1;
  LocaleCharset charset = setting == ConsoleSetting::kAuto
                              ? CharsetOfLocale(env)
                              : LocaleCharset::kOther;
  ConsoleChoice choice = ChooseConsole(setting, terminal, charset);
  if (choice.hint == ReadingHint::kUseUtf8) {
    raw->Note(
        "the terminal's locale shows neither UTF-8 nor Shift-JIS; to read "
        "the screen, set ORVA_CONSOLE=utf-8 or a UTF-8 locale (e.g. "
        "LANG=C.UTF-8)");
  }
  if (choice.mode == ConsoleMode::kSjis) return raw;
  std::unique_ptr<ConsoleCodec> codec;
  Status s = ConsoleCodec::Open(&codec);
  if (!s.ok()) {
    raw->Note(
        "ORVA_CONSOLE: the C library cannot convert CP932 to UTF-8; the "
        "console stays Shift-JIS");
    return raw;
  }
  return std::make_unique<Utf8Console>(std::move(raw), std::move(codec),
                                       ::isatty(0) == 1);
}

}  // namespace orva
