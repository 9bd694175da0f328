#include "common/console_controls.h"

#include <cstdio>

#include "common/console_codec.h"

namespace orva {

namespace {

struct Range {
  uint32_t first, last;
};

// Every control, in code points. The part below 0x80 is escaped in any
// text; the rest where the text is UTF-8.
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

bool IsControl(uint32_t code_point) {
  for (const Range& r : kControls) {
    if (code_point >= r.first && code_point <= r.last) return true;
  }
  return false;
}

std::string ControlEscape(uint32_t code_point) {
  if (code_point < 0x20) return {'^', static_cast<char>('@' + code_point)};
  if (code_point == 0x7F) return "^?";
  char buf[16];
  std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(code_point));
  return buf;
}

std::string EscapeControls(std::string_view text, ControlText kind,
                           LineEnds line_ends) {
  std::string out;
  out.reserve(text.size());
  size_t length = 1;
  for (size_t at = 0; at < text.size(); at += length) {
    uint32_t c = static_cast<unsigned char>(text[at]);
    length = 1;
    if (kind == ControlText::kUtf8 &&
        !DecodeUtf8(text.substr(at), &c, &length)) {
      out += kReplacementUtf8;
      continue;
    }
    bool control = false;
    if (c == '\n') {
      control = line_ends == LineEnds::kEscaped;
    } else if (c == '\r' && line_ends == LineEnds::kKept &&
               text.substr(at + 1, 1) == "\n") {
      control = false;  // CR LF
    } else {
      control = IsControl(c) && (c < 0x80 || kind == ControlText::kUtf8);
    }
    if (control) {
      out += ControlEscape(c);
    } else {
      out.append(text.substr(at, length));
    }
  }
  return out;
}

}  // namespace orva
