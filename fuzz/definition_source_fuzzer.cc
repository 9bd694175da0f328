// The definition-source reader on whole sources, against a reference
// reading written from the rules of the source format:
//  - the result is OK or one of the defined stops, each with exit code 1,
//    a text that starts with the source's name, and a note on the source
//    that names the physical line the reference finds the error on (a
//    source above its bound: its size);
//  - never more than 32 slots are written, and the slots after the count,
//    and every byte a definition does not write, keep what they held;
//  - the bytes the fields take add up as the table says, at most 255;
//  - reading the same bytes from a file, in chunks, gives the same.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/number_text.h"
#include "common/records.h"
#include "common/sjis.h"
#include "fieldview/definition_reader.h"
#include "fieldview/messages.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/memory_env.h"

namespace {

using orva::DatabaseEntry;
using orva::FieldDef;
using orva::Status;

const char kName[] = "C:\\DB\\ORVA01.DEF";

// The outcome the rules give: the stop text (empty for OK), and for OK the
// fields in order.
struct Expected {
  std::string stop;
  int64_t line = 0;  // of the stop; 0 for the size error
  std::vector<FieldDef> fields;
  int64_t bytes = 0;
};

// The physical lines: a CR ends a line and takes an LF right after it
// along; the text ends at its first Ctrl-Z; 80 bytes of a line count.
std::vector<std::string> PhysicalLines(std::string_view src) {
  src = src.substr(0, src.find('\x1A'));
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < src.size()) {
    size_t cr = src.find('\r', i);
    size_t end = cr == std::string_view::npos ? src.size() : cr;
    lines.emplace_back(src.substr(i, std::min<size_t>(end - i, 80)));
    i = end + 1;
    if (cr != std::string_view::npos && i < src.size() && src[i] == '\n') ++i;
  }
  return lines;
}

class Reference {
 public:
  explicit Reference(std::string_view src)
      : lines_(PhysicalLines(src)), size_(src.size()) {}

  Expected Run() {
    Expected e;
    int k = 0;
    if (size_ > orva::fieldview::kMaxSourceBytes) {
      e.stop = std::string(kName) + orva::fieldview::msg::kFileSizeError + "\n";
      return e;
    }
    while (next_ < lines_.size()) {
      ++k;
      FieldDef f;
      std::string name = Significant();
      const int64_t name_line = line_number_;
      name.resize(16, ' ');
      f.field_name.Assign(name);

      std::string attr = Significant();
      const int64_t attr_line = line_number_;
      int code = -1;
      int64_t magnitude = 0;
      bool negative = false;
      if (!attr.empty()) {
        char c = attr[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == 'I') {
          code = 1;
        } else if (c == 'R') {
          code = 2;
        } else if (c == 'S' || c == 'L') {
          std::optional<int32_t> n = orva::ParseWholeNumber(attr.substr(1));
          if (!n) return Stop(orva::fieldview::msg::kAttributeError,
                              attr.substr(1), attr_line);
          magnitude = *n < 0 ? -int64_t{*n} : int64_t{*n};
          negative = *n < 0;
          code = c == 'S' ? 0 : 3;
        } else {
          return Stop(orva::fieldview::msg::kAttributeError, attr, attr_line);
        }
      }

      std::string flag = orva::UpperSjis(Significant());
      if (flag != "TRUE" && flag != "FALSE") {
        Expected s;
        s.stop = std::string(kName) + " (" + std::to_string(line_number_) +
                 orva::fieldview::msg::kFlagError + "\n" + last_raw_ + "\n";
        s.line = line_number_;
        return s;
      }
      std::string head = orva::UpperSjis(Significant()).substr(0, 2);
      static const char* const kKeys[] = {"EQ", "IN", "GE", "GT",
                                          "LE", "LT", "FT", "FE"};
      static const uint8_t kCodes[] = {0, 1, 3, 4, 5, 6, 7, 8};
      int cond = -1;
      for (int j = 0; j < 8; ++j) {
        if (head == kKeys[j]) cond = kCodes[j];
      }
      if (cond < 0) {
        return Stop(orva::fieldview::msg::kConditionError, head, line_number_);
      }
      if (k > 32) {
        Expected s;
        s.stop = std::string(kName) + orva::fieldview::msg::kFieldCountError +
                 "\n";
        s.line = name_line;
        return s;
      }

      f.attr_code = static_cast<uint8_t>(code);
      f.true_false = flag == "TRUE" ? 1 : 0;
      f.cond_code = static_cast<uint8_t>(cond);
      if (code == 0) {
        int64_t width = magnitude * (cond == 7 || cond == 8 ? 2 : 1);
        f.number_word = static_cast<int16_t>(width > 32767 ? 32767 : width);
        f.neg_width_flag = negative ? 1 : 0;
        e.bytes += width;
      } else if (code == 1) {
        f.number_word = 2;
        e.bytes += 2;
      } else if (code == 2) {
        f.number_word = 4;
        e.bytes += 4;
      } else {
        f.number_word =
            static_cast<int16_t>(magnitude > 32767 ? 32767 : magnitude);
        f.long_flag = negative ? 0 : 1;
        f.cond_code = 0;
        e.bytes += negative ? 2 : 18;
      }
      if (e.bytes > 255) {
        Expected s;
        s.stop =
            std::string(kName) + orva::fieldview::msg::kFieldLengthError + "\n";
        s.line = attr_line;
        return s;
      }
      e.fields.push_back(f);
    }
    return e;
  }

 private:
  static Expected Stop(const char* message, const std::string& text,
                       int64_t line) {
    Expected s;
    s.stop = std::string(kName) + message + text + "\n" + text + "\n";
    s.line = line;
    return s;
  }

  // The next significant line, or "" at the end of the source.
  std::string Significant() {
    while (next_ < lines_.size()) {
      last_raw_ = lines_[next_++];
      ++line_number_;
      std::string s = last_raw_.substr(0, last_raw_.find(';'));
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
      if (!s.empty()) return s;
    }
    return std::string();
  }

  std::vector<std::string> lines_;
  size_t size_;
  size_t next_ = 0;
  int64_t line_number_ = 0;
  std::string last_raw_;
};

// A catalogue record whose every byte is recognisable, as a damaged
// ORVA.CFG may carry anything in the slots.
DatabaseEntry Prefilled() {
  std::array<uint8_t, DatabaseEntry::kSize> raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    raw[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  DatabaseEntry e;
  e.DecodeFrom(raw.data());
  return e;
}

std::string Bytes(const DatabaseEntry& e) {
  std::string out(DatabaseEntry::kSize, '\0');
  e.EncodeTo(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

std::string Bytes(const FieldDef& f) {
  std::string out(FieldDef::kSize, '\0');
  f.EncodeTo(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  const DatabaseEntry before = Prefilled();
  DatabaseEntry entry = before;
  Status s = orva::fieldview::ReadDefinitionSource(src, kName, &entry);

  Expected want = Reference(src).Run();
  if (!want.stop.empty()) {
    FUZZ_CHECK(s.IsStop());
    FUZZ_CHECK(s.exit_code() == 1);
    FUZZ_CHECK(s.ConsoleText() == want.stop);
    FUZZ_CHECK(s.path() == kName);
    FUZZ_CHECK(want.line == 0
                   ? s.reason() ==
                         "larger than 1 MiB, the most a definition source may be"
                   : s.reason().rfind("line " + std::to_string(want.line) + ": ",
                                      0) == 0);
  } else {
    FUZZ_CHECK(s.ok());
    const std::string had = Bytes(before);
    const std::string got = Bytes(entry);
    size_t count = want.fields.size();
    FUZZ_CHECK(entry.field_count == static_cast<int16_t>(count));
    // Everything before the field count, the number value and the slots
    // after the count are as the catalogue record had them.
    FUZZ_CHECK(got.compare(0, DatabaseEntry::kFieldCountOffset, had, 0,
                           DatabaseEntry::kFieldCountOffset) == 0);
    FUZZ_CHECK(got.substr(DatabaseEntry::kNumberValueOffset, 2) ==
               had.substr(DatabaseEntry::kNumberValueOffset, 2));
    size_t tail = DatabaseEntry::kFieldTableOffset + count * FieldDef::kSize;
    FUZZ_CHECK(got.substr(tail) == had.substr(tail));

    int64_t bytes = 0;
    for (size_t k = 0; k < count; ++k) {
      const FieldDef& f = entry.field_table[k];
      FieldDef w = want.fields[k];
      // The flag of the other attributes keeps the catalogue's byte.
      if (w.attr_code != FieldDef::kLong) {
        w.long_flag = before.field_table[k].long_flag;
      }
      if (w.attr_code != FieldDef::kText) {
        w.neg_width_flag = before.field_table[k].neg_width_flag;
      }
      FUZZ_CHECK(Bytes(f) == Bytes(w));
      bytes += orva::FieldByteCount(f);
    }
    FUZZ_CHECK(bytes == want.bytes);
    FUZZ_CHECK(bytes <= 255);
  }

  // Streamed from a file, the same source gives the same result.
  std::string copy(src);
  orva::testing::StringFile file(kName, &copy);
  DatabaseEntry streamed = before;
  Status fs = orva::fieldview::ReadDefinitionFile(&file, kName, &streamed);
  FUZZ_CHECK(fs.kind() == s.kind());
  FUZZ_CHECK(fs.ConsoleText() == s.ConsoleText());
  if (s.ok()) FUZZ_CHECK(Bytes(streamed) == Bytes(entry));
  return 0;
}
