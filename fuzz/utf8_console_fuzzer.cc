// The UTF-8 presentation of the console on any output bytes and any typed
// line. What reaches the terminal is well-formed UTF-8 whatever the program
// wrote, and the same however the bytes were split between writes; rows
// are never wider than 80 columns; and a typed line, whatever its bytes,
// gives an answer of at most 16 bytes, an ASCII line its own first 16.
//
// Input: a split point, then the output bytes up to the first 0xFE 0xFE,
// then the typed line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/console_codec.h"
#include "common/console_utf8.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/memory_env.h"

namespace {

using orva::testing::StringConsole;

// Decodes one UTF-8 character strictly; false for a malformed one.
bool NextCodePoint(std::string_view s, size_t* i, uint32_t* cp) {
  auto b = static_cast<uint8_t>(s[*i]);
  size_t n = 0;
  uint32_t v = 0;
  if (b < 0x80) {
    v = b;
  } else if ((b & 0xE0) == 0xC0) {
    n = 1;
    v = b & 0x1Fu;
  } else if ((b & 0xF0) == 0xE0) {
    n = 2;
    v = b & 0x0Fu;
  } else if ((b & 0xF8) == 0xF0) {
    n = 3;
    v = b & 0x07u;
  } else {
    return false;
  }
  for (size_t k = 1; k <= n; ++k) {
    if (*i + k >= s.size()) return false;
    auto c = static_cast<uint8_t>(s[*i + k]);
    if ((c & 0xC0) != 0x80) return false;
    v = (v << 6) | (c & 0x3Fu);
  }
  static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  *i += n + 1;
  *cp = v;
  return true;
}

std::string Present(std::string_view bytes, size_t split) {
  auto raw = std::make_unique<StringConsole>();
  StringConsole* sink = raw.get();
  std::unique_ptr<orva::ConsoleCodec> codec;
  FUZZ_CHECK(orva::ConsoleCodec::Open(&codec).ok());
  std::string shown;
  {
    orva::Utf8Console console(std::move(raw), std::move(codec), true);
    split = std::min(split, bytes.size());
    FUZZ_CHECK(console.Write(bytes.substr(0, split)).ok());
    FUZZ_CHECK(console.Write(bytes.substr(split)).ok());
    FUZZ_CHECK(console.Flush().ok());
    shown = sink->output();
  }
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0];
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t mark = in.find("\xFE\xFE");
  std::string_view out_bytes = in.substr(0, mark);
  std::string_view typed =
      mark == std::string_view::npos ? std::string_view() : in.substr(mark + 2);

  const std::string shown = Present(out_bytes, split);
  FUZZ_CHECK(shown == Present(out_bytes, out_bytes.size()));

  // Well-formed UTF-8; rows of at most 80 columns where the text holds no
  // control character that moves the cursor on its own.
  bool plain = true;
  for (char c : out_bytes) {
    if (static_cast<uint8_t>(c) < 0x20 && c != '\n') plain = false;
  }
  int column = 0;
  for (size_t i = 0; i < shown.size();) {
    uint32_t cp = 0;
    FUZZ_CHECK(NextCodePoint(shown, &i, &cp));
    if (cp == '\n') {
      column = 0;
      continue;
    }
    column += orva::IsWideCodePoint(cp) ? 2 : 1;
    if (plain) FUZZ_CHECK(column <= 80);
  }

  // The typed line.
  auto raw = std::make_unique<StringConsole>();
  raw->set_input(std::string(typed));
  std::unique_ptr<orva::ConsoleCodec> codec;
  FUZZ_CHECK(orva::ConsoleCodec::Open(&codec).ok());
  orva::Utf8Console console(std::move(raw), std::move(codec), true);
  std::string answer;
  FUZZ_CHECK(console.ReadLine(16, &answer).ok());
  FUZZ_CHECK(answer.size() <= 16);
  FUZZ_CHECK(answer.find('\n') == std::string::npos);
  std::string line(typed.substr(0, typed.find('\n')));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  bool ascii = true;
  for (char c : line) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  if (ascii) FUZZ_CHECK(answer == line.substr(0, 16));
  return 0;
}
