#include "common/console_controls.h"

#include <cstdio>

#include "common/console_codec.h"

namespace orva {

namespace {

struct Range {
  uint32_t first, last;
};

// Every control, in code points. Shift-JIS text has the single-byte part of
// it (below 0x80); the rest matters where the text is shown in UTF-8.
constexpr Range kControls[] = {
    {0x0000, 0x0009},    // C0 before the line end
    {0x000B, 0x001F},    // C0 after it
    {0x007F, 0x009F},    // DEL and the C1 controls
    {0x00AD, 0x00AD},    // soft hyphen: hidden
    {0x061C, 0x061C},    // Arabic letter mark: bidirectional
    {0x180E, 0x180E},    // Mongolian vowel separator: hidden
    {0x200B, 0x200F},    // zero-width space, non-joiner, joiner; LRM, RLM
    {0x2028, 0x202E},    // line and paragraph separators; embeddings (LRE,
                         // RLE), PDF, overrides (LRO, RLO)
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // isolates (LRI, RLI, FSI, PDI); deprecated format
                         // characters
    {0xFEFF, 0xFEFF},    // zero-width no-break space (byte order mark)
    {0xFFF9, 0xFFFB},    // interlinear annotation: hides text
    {0xE0000, 0xE007F},  // tags: hidden
};

bool InTable(uint32_t c) {
  for (const Range& r : kControls) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// The code point of the UTF-8 sequence at the start of `text` and its
// length; false (and length 1) for a byte that starts no well-formed one.
bool DecodeUtf8(std::string_view text, uint32_t* c, size_t* length) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  *length = 1;
  if (b[0] < 0x80) {
    *c = b[0];
    return true;
  }
  size_t n = 0;
  uint32_t cp = 0;
  uint32_t least = 0;
  if (b[0] >= 0xC2 && b[0] <= 0xDF) {
    n = 2, cp = b[0] & 0x1Fu, least = 0x80;
  } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
    n = 3, cp = b[0] & 0x0Fu, least = 0x800;
  } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
    n = 4, cp = b[0] & 0x07u, least = 0x10000;
  } else {
    return false;
  }
  if (text.size() < n) return false;
  for (size_t i = 1; i < n; ++i) {
    if ((b[i] & 0xC0) != 0x80) return false;
    cp = cp << 6 | (b[i] & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return false;
  }
  *c = cp;
  *length = n;
  return true;
}

}  // namespace

bool IsControl(uint32_t c, ConsoleMode charset) {
  if (charset == ConsoleMode::kSjis && c >= 0x80) return false;
  return InTable(c);
}

std::string ControlEscape(uint32_t c) {
  if (c < 0x20) return {'^', static_cast<char>('@' + c)};
  if (c == 0x7F) return "^?";
  char buf[16];
  std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(c));
  return buf;
}

std::string EscapeControls(std::string_view text, ConsoleMode charset,
                           LineEnds line_ends) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    uint32_t c = static_cast<unsigned char>(text[0]);
    size_t length = 1;
    if (charset == ConsoleMode::kUtf8 && !DecodeUtf8(text, &c, &length)) {
      out += kReplacementUtf8;
    } else if (IsControl(c, charset) ||
               (c == '\n' && line_ends == LineEnds::kEscaped)) {
      out += ControlEscape(c);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

Status ControlEscapingConsole::Write(std::string_view bytes) {
  if (!output_sjis_) return raw_->Write(bytes);
  return raw_->Write(EscapeControls(bytes, ConsoleMode::kSjis, LineEnds::kKept));
}

void ControlEscapingConsole::Note(std::string_view text) {
  if (!notes_) return raw_->Note(text);
  raw_->Note(EscapeControls(text, *notes_, LineEnds::kEscaped));
}

}  // namespace orva
