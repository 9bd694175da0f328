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

// The Shift-JIS console of a terminal that cannot show it: the note that
// says how to read the screen goes out before the first text that would
// come out garbled, so that --help, --version and plain ASCII lines go
// without it.
class HintingConsole final : public Console {
 public:
  explicit HintingConsole(std::unique_ptr<Console> raw) : raw_(std::move(raw)) {}

  Status Write(std::string_view bytes) override {
    if (!hinted_) {
      for (unsigned char c : bytes) {
        if (c < 0x80) continue;
        hinted_ = true;
        raw_->Note(
            "the terminal's locale shows neither UTF-8 nor Shift-JIS; to read "
            "the screen, set ORVA_CONSOLE=utf-8 or a UTF-8 locale (e.g. "
            "LANG=C.UTF-8)");
        break;
      }
    }
    return raw_->Write(bytes);
  }
  Status ReadLine(size_t max_bytes, std::string* answer) override {
    return raw_->ReadLine(max_bytes, answer);
  }
  bool AtEndOfInput() const override { return raw_->AtEndOfInput(); }
  Status Flush() override { return raw_->Flush(); }
  void Note(std::string_view text) override { raw_->Note(text); }

 private:
  std::unique_ptr<Console> raw_;
  bool hinted_ = false;
};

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
  const bool terminal = ::isatty(1) == 1;
  const bool notes_terminal = ::isatty(2) == 1;
  LocaleCharset charset = setting == ConsoleSetting::kAuto
                              ? CharsetOfLocale(env)
                              : LocaleCharset::kOther;
  ConsoleChoice choice = ChooseConsole(setting, terminal, charset);
  if (choice.hint == ReadingHint::kUseUtf8) {
    return std::make_unique<HintingConsole>(std::move(raw));
  }
  const bool utf8_notes =
      ChooseNotes(setting, choice.mode, notes_terminal, charset) ==
      ConsoleMode::kUtf8;
  if (!utf8_notes) return raw;
  std::unique_ptr<ConsoleCodec> codec;
  if (!ConsoleCodec::Open(&codec).ok()) {
    if (choice.mode == ConsoleMode::kUtf8) {
      raw->Note(
          "ORVA_CONSOLE: the C library cannot convert CP932 to UTF-8; the "
          "console stays Shift-JIS");
    }
    return raw;
  }
  if (choice.mode == ConsoleMode::kSjis) {
    return std::make_unique<Utf8NotesConsole>(std::move(raw), std::move(codec));
  }
  return std::make_unique<Utf8Console>(
      std::move(raw), std::move(codec), ::isatty(0) == 1,
      Utf8Console::Terminals{terminal, notes_terminal});
}

}  // namespace orva
