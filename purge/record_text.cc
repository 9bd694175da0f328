#include "purge/record_text.h"

#include <memory>

#include <time.h>

#include <algorithm>

#include "common/sjis.h"

namespace orva::purge {

namespace {

// ---- The escape: "%" and two upper-case hex digits. ----

constexpr char kHex[] = "0123456789ABCDEF";

bool NeedsEscape(uint8_t c) { return c < 0x20 || c == 0x7F || c == '%'; }

// Whether one character's UTF-8 is a control character (U+0080 to U+009F)
// or Unicode's line or paragraph separator, which some readers take for a
// line end.
bool BreaksLines(std::string_view utf8) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(utf8[k]); };
  return (utf8.size() == 2 && b(0) == 0xC2 && b(1) <= 0x9F) ||
         (utf8.size() == 3 && b(0) == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9));
}

void AppendEscaped(uint8_t c, std::string* out) {
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 0x0F]);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case too: an escape has one spelling
}

// The length of the well-formed UTF-8 sequence that starts at s[i] with a
// byte of 0x80 or above, or 0 when none does.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t c = b(0);
  size_t n = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size() || b(1) < low || b(1) > high) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  }
  return n;
}

// The bytes of a field: escapes undone, and, for a Shift-JIS field, the
// UTF-8 between them converted back. False for an escape that is not "%"
// and two upper-case hex digits. Whether the field is written as the
// writer writes it is for the caller to check, by writing it again.
bool Unescape(ConsoleCodec* codec, std::string_view field, std::string* out) {
  out->clear();
  size_t i = 0;
  while (i < field.size()) {
    const char c = field[i];
    if (c == '%') {
      if (i + 2 >= field.size()) return false;
      const int hi = HexValue(field[i + 1]);
      const int lo = HexValue(field[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 3;
    } else if (codec == nullptr || static_cast<uint8_t>(c) < 0x80) {
      out->push_back(c);
      ++i;
    } else {
      size_t end = i;
      while (end < field.size() && static_cast<uint8_t>(field[end]) >= 0x80) ++end;
      *out += codec->Utf8ToSjis(field.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

}  // namespace

// A Shift-JIS text as a field: each character that converts to UTF-8 and
// back to the same bytes as that UTF-8, every other byte escaped.
std::string SjisField(ConsoleCodec* codec, std::string_view sjis) {
  std::string out;
  std::string utf8;
  for (size_t i = 0; i < sjis.size();) {
    const auto c = static_cast<uint8_t>(sjis[i]);
    if (c < 0x80) {
      if (NeedsEscape(c)) {
        AppendEscaped(c, &out);
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    const size_t n = IsLeadByte(c) && i + 1 < sjis.size() &&
                             IsTrailByte(static_cast<uint8_t>(sjis[i + 1]))
                         ? 2
                         : 1;
    const std::string_view ch = sjis.substr(i, n);
    uint32_t code_point = 0;
    if (codec->SjisCharToUtf8(ch, &utf8, &code_point) && !BreaksLines(utf8) &&
        codec->Utf8ToSjis(utf8) == ch) {
      out += utf8;
      i += n;
      continue;
    }
    // Only the first byte: the one after it is read on its own, as
    // whatever it is alone.
    AppendEscaped(c, &out);
    ++i;
  }
  return out;
}

// A text of the system's (a user name) as a field: well-formed UTF-8
// kept but for what breaks lines, every other byte escaped.
std::string SystemField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    const size_t n = c < 0x80 ? 0 : Utf8SequenceLength(text, i);
    if (n > 0 && !BreaksLines(text.substr(i, n))) {
      out.append(text.substr(i, n));
      i += n;
    } else if (c < 0x80 && !NeedsEscape(c)) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      // Each byte of a character that breaks lines is escaped.
      for (size_t k = 0; k < std::max<size_t>(n, 1); ++k) {
        AppendEscaped(static_cast<uint8_t>(text[i + k]), &out);
      }
      i += std::max<size_t>(n, 1);
    }
  }
  return out;
}

bool ReadSjisField(ConsoleCodec* codec, std::string_view field, std::string* out) {
  return Unescape(codec, field, out) && SjisField(codec, *out) == field;
}

bool ReadSystemField(std::string_view field, std::string* out) {
  return Unescape(nullptr, field, out) && SystemField(*out) == field;
}

Status ReadBoundedFile(Env* env, const std::string& path, uint64_t most, const char* what,
                       std::string* text, std::string* fault) {
  text->clear();
  fault->clear();
  std::unique_ptr<File> file;
  ORVA_RETURN_IF_ERROR(env->OpenRead(path, &file));
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(file->Size(&size));
  if (size > most) {
    *fault = std::string("it is bigger than any ") + what;
    return Status::OK();
  }
  // One byte more than the size, so that a file that grew since shows.
  text->assign(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  ORVA_RETURN_IF_ERROR(file->Read(reinterpret_cast<uint8_t*>(text->data()), text->size(), &got));
  ORVA_RETURN_IF_ERROR(file->Close());
  if (got > size) {
    text->clear();
    *fault = "it grew while it was read";
    return Status::OK();
  }
  text->resize(got);
  return Status::OK();
}

void AppendHexField(std::string_view bytes, std::string* out) {
  // Written in place: a run's record holds 584 digits for each record it
  // rewrites.
  const size_t at = out->size();
  out->resize(at + 2 * bytes.size());
  char* p = out->data() + at;
  for (char c : bytes) {
    *p++ = kHex[static_cast<uint8_t>(c) >> 4];
    *p++ = kHex[static_cast<uint8_t>(c) & 0x0F];
  }
}

bool ReadHexField(std::string_view field, size_t bytes, std::string* out) {
  if (field.size() != 2 * bytes) return false;
  out->clear();
  for (size_t i = 0; i < field.size(); i += 2) {
    const int hi = HexValue(field[i]);
    const int lo = HexValue(field[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// A decimal number from 0 to `most`, without sign or leading zeros.
bool ReadNumber(std::string_view field, uint64_t most, uint64_t* value) {
  if (field.empty() || field.size() > 20 || (field.size() > 1 && field[0] == '0')) {
    return false;
  }
  uint64_t v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;  // beyond 64 bits
    v = v * 10 + digit;
  }
  if (v > most) return false;
  *value = v;
  return true;
}

std::string UtcText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  char buf[64];
  if (gmtime_r(&t, &tm) == nullptr || strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) {
    return "";
  }
  return buf;
}

std::string Shown(std::string_view word) { return SystemField(word.substr(0, 24)); }

void AppendLine(std::initializer_list<std::string_view> fields, std::string* out) {
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out->push_back('\t');
    out->append(f);
    first = false;
  }
  out->push_back('\n');
}

LineReader::LineReader(std::string_view text, size_t most_fields)
    : text_(text), most_fields_(most_fields) {}

bool LineReader::NextIs(std::string_view word) const {
  const std::string_view rest = text_.substr(at_);
  return rest.size() > word.size() && rest.substr(0, word.size()) == word &&
         (rest[word.size()] == '\t' || rest[word.size()] == '\n');
}

std::vector<std::string_view> LineReader::Next() {
  const size_t end = text_.find('\n', at_);
  const std::string_view line = text_.substr(at_, end - at_);
  at_ = end + 1;
  ++number_;
  std::vector<std::string_view> fields;
  size_t from = 0;
  while (true) {
    const size_t tab =
        fields.size() + 1 < most_fields_ ? line.find('\t', from) : std::string_view::npos;
    fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }
  return fields;
}

}  // namespace orva::purge
