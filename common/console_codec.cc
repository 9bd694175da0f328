#include "common/console_codec.h"

#include <cerrno>
#include <cstring>

#include "common/bytes.h"
#include "common/sjis.h"

namespace orva {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Converts all of `in` with `cd`, from its initial state. Returns false and
// leaves *out short when iconv stops; *consumed tells how far it got.
bool Convert(iconv_t cd, std::string_view in, std::string* out,
             size_t* consumed) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buf[256];
  bool ok = true;
  while (src_left > 0) {
    char* dst = buf;
    size_t dst_left = sizeof buf;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out->append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  *consumed = in.size() - src_left;
  return ok;
}

// Decodes well-formed UTF-8 (as iconv has produced it) to one code point.
uint32_t FirstCodePoint(std::string_view utf8) {
  const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  if (n == 0) return 0;
  if (b[0] < 0x80 || n < 2) return b[0];
  if (b[0] < 0xE0) return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
  if (b[0] < 0xF0 || n < 4) {
    return n < 3 ? 0
                 : (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
  }
  return (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 |
         (b[3] & 0x3Fu);
}

}  // namespace

ConsoleCodec::~ConsoleCodec() {
  iconv_close(from_sjis_);
  iconv_close(to_ucs4_);
  iconv_close(to_sjis_);
}

Status ConsoleCodec::Open(std::unique_ptr<ConsoleCodec>* codec) {
  iconv_t from_sjis = iconv_open("UTF-8", "CP932");
  iconv_t to_ucs4 = iconv_open("UTF-32LE", "UTF-8");
  iconv_t to_sjis = iconv_open("CP932", "UTF-32LE");
  if (from_sjis == kNoConverter || to_ucs4 == kNoConverter ||
      to_sjis == kNoConverter) {
    int err = errno;
    if (from_sjis != kNoConverter) iconv_close(from_sjis);
    if (to_ucs4 != kNoConverter) iconv_close(to_ucs4);
    if (to_sjis != kNoConverter) iconv_close(to_sjis);
    return Status::Runtime(
        rte::kDeviceFault,
        std::string("no CP932 conversion (") + std::strerror(err) + ")",
        "console");
  }
  codec->reset(new ConsoleCodec(from_sjis, to_ucs4, to_sjis));
  return Status::OK();
}

bool ConsoleCodec::SjisCharToUtf8(std::string_view ch, std::string* utf8,
                                  uint32_t* code_point) {
  utf8->clear();
  size_t consumed = 0;
  if (!Convert(from_sjis_, ch, utf8, &consumed) || consumed != ch.size() ||
      utf8->empty()) {
    utf8->clear();
    return false;
  }
  *code_point = FirstCodePoint(*utf8);
  return true;
}

std::string ConsoleCodec::SjisToUtf8(std::string_view sjis) {
  std::string out;
  std::string ch;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto c = static_cast<uint8_t>(sjis[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    size_t n = 1;
    if (IsLeadByte(c) && i + 1 < sjis.size() &&
        IsTrailByte(static_cast<uint8_t>(sjis[i + 1]))) {
      n = 2;
    }
    uint32_t code_point = 0;
    if (SjisCharToUtf8(sjis.substr(i, n), &ch, &code_point)) {
      out += ch;
    } else {
      out += kReplacementUtf8;
    }
    i += n - 1;
  }
  return out;
}

std::string ConsoleCodec::Utf8ToSjis(std::string_view utf8) {
  // First to code points, marking each byte that is not UTF-8 ...
  constexpr uint32_t kNotUtf8 = 0xFFFFFFFFu;
  std::string ucs4;
  std::string code_points;
  while (!utf8.empty()) {
    ucs4.clear();
    size_t consumed = 0;
    bool whole = Convert(to_ucs4_, utf8, &ucs4, &consumed);
    code_points += ucs4;
    utf8.remove_prefix(consumed);
    if (whole) break;
    // A byte that starts no well-formed sequence, or a sequence cut off
    // at the end of the line: mark the byte and go on after it.
    code_points.append("\xFF\xFF\xFF\xFF", 4);
    utf8.remove_prefix(1);
  }

  // ... then each code point to Shift-JIS on its own, so that one without
  // a Shift-JIS form takes exactly one place.
  std::string sjis;
  std::string one;
  for (size_t i = 0; i + 4 <= code_points.size(); i += 4) {
    if (LoadU32(reinterpret_cast<const uint8_t*>(code_points.data()) + i) ==
        kNotUtf8) {
      sjis.push_back(kNoSjisForm);
      continue;
    }
    one.clear();
    size_t consumed = 0;
    if (Convert(to_sjis_, std::string_view(code_points.data() + i, 4), &one,
                &consumed) &&
        !one.empty()) {
      sjis += one;
    } else {
      sjis.push_back(kNoSjisForm);
    }
  }
  return sjis;
}

bool IsWideCodePoint(uint32_t cp) {
  struct Range {
    uint32_t first, last;
  };
  // The East Asian wide and full-width blocks that CP932 reaches, and the
  // neighbouring ones that a terminal also shows wide.
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},    // Hangul initial consonants
      {0x2E80, 0x303E},    // CJK radicals, ideographic description, symbols
      {0x3041, 0x33FF},    // kana, bopomofo, compatibility
      {0x3400, 0x4DBF},    // CJK extension A
      {0x4E00, 0x9FFF},    // CJK unified ideographs
      {0xA000, 0xA4CF},    // Yi
      {0xAC00, 0xD7A3},    // Hangul syllables
      {0xF900, 0xFAFF},    // CJK compatibility ideographs
      {0xFE30, 0xFE4F},    // CJK compatibility forms
      {0xFF00, 0xFF60},    // full-width forms
      {0xFFE0, 0xFFE6},    // full-width signs
      {0x20000, 0x3FFFD},  // supplementary ideographs
  };
  for (const Range& r : kWide) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

}  // namespace orva
