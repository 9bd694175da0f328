/*
 * Walks the text one character at a time, copying ASCII bytes and passing the rest to the codec.
 */
#include "fieldview/utf8_text.h"

#include <cstdint>

#include "common/sjis.h"

namespace orva::fieldview {

std::string SjisToUtf8(ConsoleCodec* codec, std::string_view sjis) {
  std::string out;
  std::string ch;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto c = static_cast<uint8_t>(sjis[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // A lead byte without a valid trail byte is taken alone, so the byte after it, such as a line
    // feed, is still read as itself.
    size_t n = 1;
    if (IsLeadByte(c) && i + 1 < sjis.size() &&
        IsTrailByte(static_cast<uint8_t>(sjis[i + 1]))) {
      n = 2;
    }
    uint32_t code_point = 0;
    if (codec->SjisCharToUtf8(sjis.substr(i, n), &ch, &code_point)) {
      out += ch;
    } else {
      out += kReplacementUtf8;
    }
    // The loop's own ++i steps over the last byte.
    i += n - 1;
  }
  return out;
}

}  // namespace orva::fieldview
