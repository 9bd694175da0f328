// Conversions between the programs' Shift-JIS (CP932) console text and the
// UTF-8 of a Linux terminal, by glibc's iconv.
#ifndef ORVA_COMMON_CONSOLE_CODEC_H_
#define ORVA_COMMON_CONSOLE_CODEC_H_

#include <iconv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/status.h"

namespace orva {

// The byte that stands in a typed answer for a character that has no
// Shift-JIS form, and for every byte of the input that is not UTF-8.
// 0xFF is no Shift-JIS character, neither a first nor a second byte of a
// double-byte one, no digit, sign, blank or "?", and the answer routines
// leave it unchanged; so an answer that holds it is never read as a number,
// never as the list request, and matches no short name of well-formed text.
constexpr char kNoSjisForm = '\xFF';

// U+FFFD, shown for console bytes that encode no character.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

class ConsoleCodec {
 public:
  ~ConsoleCodec();
  ConsoleCodec(const ConsoleCodec&) = delete;
  ConsoleCodec& operator=(const ConsoleCodec&) = delete;

  // Fails when the C library offers no CP932 or UTF-8 conversion.
  static Status Open(std::unique_ptr<ConsoleCodec>* codec);

  // One Shift-JIS character (one byte, or a first and a second byte) as
  // UTF-8 and its code point. False when it encodes no character.
  bool SjisCharToUtf8(std::string_view ch, std::string* utf8,
                      uint32_t* code_point);

  // A Shift-JIS text of the host (a title, a name, a path, a message) in
  // UTF-8: every character as glibc's CP932 reads it; a byte that starts
  // no character, or a first byte without its second, becomes U+FFFD.
  // Control bytes stay as they are. The result is well-formed UTF-8.
  std::string SjisToUtf8(std::string_view sjis);

  // A typed UTF-8 text in Shift-JIS. Every character keeps its place:
  // one without a Shift-JIS form becomes kNoSjisForm, and so does each byte
  // that is not part of well-formed UTF-8.
  std::string Utf8ToSjis(std::string_view utf8);

 private:
  ConsoleCodec(iconv_t from_sjis, iconv_t to_ucs4, iconv_t to_sjis)
      : from_sjis_(from_sjis), to_ucs4_(to_ucs4), to_sjis_(to_sjis) {}

  iconv_t from_sjis_;  // CP932 -> UTF-8
  iconv_t to_ucs4_;    // UTF-8 -> UTF-32LE
  iconv_t to_sjis_;    // UTF-32LE -> CP932
};

// True when a terminal shows the code point two columns wide (East Asian
// wide and full-width characters); ambiguous ones show narrow.
bool IsWideCodePoint(uint32_t cp);

}  // namespace orva

#endif  // ORVA_COMMON_CONSOLE_CODEC_H_
