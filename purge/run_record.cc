#include "purge/run_record.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "common/dos_path.h"
#include "common/records.h"
#include "common/sjis.h"
#include "purge/data_record.h"

namespace orva::purge {

namespace {

// 9999-12-31T23:59:59Z: the last moment with a four-digit year.
constexpr int64_t kLatestTime = 253402300799;
constexpr uint32_t kNoUser = 0xFFFFFFFFu;  // (uid_t)-1, no one's id
constexpr size_t kLongestName = 255;       // a Linux file name's bytes
// Fields a line is split into, one more than any line has (its word
// included), so that a line with too many shows as such.
constexpr size_t kMostFields = 5;

// The word that begins the line of each kind of move.
std::string_view MoveWord(RunFileMove::Kind kind) {
  switch (kind) {
    case RunFileMove::Kind::kMoved: return "move";
    case RunFileMove::Kind::kSetAside: return "set-aside";
    case RunFileMove::Kind::kLeftover: return "leftover";
  }
  return "";
}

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

bool ReadSjisField(ConsoleCodec* codec, std::string_view field, std::string* out) {
  return Unescape(codec, field, out) && SjisField(codec, *out) == field;
}

bool ReadSystemField(std::string_view field, std::string* out) {
  return Unescape(nullptr, field, out) && SystemField(*out) == field;
}

// A record's bytes as two upper-case hex digits each.
std::string HexField(std::string_view bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (char c : bytes) {
    out.push_back(kHex[static_cast<uint8_t>(c) >> 4]);
    out.push_back(kHex[static_cast<uint8_t>(c) & 0x0F]);
  }
  return out;
}

// A record's bytes back, from exactly DataRecord::kSize pairs of digits.
bool ReadHexField(std::string_view field, std::string* out) {
  if (field.size() != 2 * DataRecord::kSize) return false;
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
  if (field.empty() || field.size() > 19 || (field.size() > 1 && field[0] == '0')) {
    return false;
  }
  uint64_t v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > most) return false;
  *value = v;
  return true;
}

// The moment as a person reads it: 2026-12-31T18:54:26Z.
std::string UtcText(int64_t seconds) {
  // Days since 1970-01-01 to a civil date, by the proleptic Gregorian
  // calendar (the eras of 400 years each repeat).
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;  // from 0000-03-01
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return buf;
}

// The names of a path below the database's directory, split as the
// platform splits DOS paths; false unless the text is such a path written
// plainly: no drive, no separator at either end or twice, no "/", every
// name one a DOS directory can hold.
bool SplitBelow(std::string_view text, std::vector<std::string>* names) {
  SplitPath split = SplitDosPath(text, nullptr);
  if (!split.root.empty() || split.parts.empty()) return false;
  std::string joined;
  for (const std::string& name : split.parts) {
    if (name == "." || name == ".." || name.size() > kLongestName ||
        name.find(':') != std::string::npos) {
      return false;
    }
    if (!joined.empty()) joined.push_back('\\');
    joined += name;
  }
  if (joined != text) return false;
  *names = std::move(split.parts);
  return true;
}

bool IsName(std::string_view text) {
  std::vector<std::string> names;
  return SplitBelow(text, &names) && names.size() == 1;
}

bool IsPathBelow(std::string_view text) {
  std::vector<std::string> names;
  return SplitBelow(text, &names) && names.size() >= 2;
}

bool CheckAccount(const RunAccount& a, std::string_view who, std::string* fault) {
  if (a.uid == kNoUser) {
    *fault = std::string(who) + " has the user id of no one";
  } else if (a.name.empty() || a.name.find('\0') != std::string::npos) {
    *fault = std::string(who) + " has no name";
  }
  return fault->empty();
}

// ---- The text, line by line. ----

// A word of the text in a fault: escaped, and cut short, for it may be
// anything.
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

// The lines of a text that ends with a line feed, each split at its tabs.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }
  int number() const { return number_; }
  // Whether the next line begins with the field `word`.
  bool NextIs(std::string_view word) const {
    const std::string_view rest = text_.substr(at_);
    return rest.size() > word.size() && rest.substr(0, word.size()) == word &&
           (rest[word.size()] == '\t' || rest[word.size()] == '\n');
  }

  // The next line's fields (a line without a tab is one field), at most
  // kMostFields: the last one holds whatever follows.
  std::vector<std::string_view> Next() {
    const size_t end = text_.find('\n', at_);
    const std::string_view line = text_.substr(at_, end - at_);
    at_ = end + 1;
    ++number_;
    std::vector<std::string_view> fields;
    size_t from = 0;
    while (true) {
      const size_t tab =
          fields.size() + 1 < kMostFields ? line.find('\t', from) : std::string_view::npos;
      fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    return fields;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  int number_ = 0;
};

class Parser {
 public:
  Parser(ConsoleCodec* codec, std::string_view text, RunRecord* record)
      : codec_(codec), lines_(text), r_(record) {}

  // False with fault() saying what is wrong.
  bool Parse();
  const std::string& fault() const { return fault_; }

 private:
  // The next line, which must begin with `word` and have `count` fields
  // in all.
  bool Expect(std::string_view word, size_t count);
  bool Fail(const std::string& what) {
    fault_ = "line " + std::to_string(lines_.number()) + ": " + what;
    return false;
  }
  bool Number(size_t i, uint64_t most, uint64_t* value) {
    return ReadNumber(fields_[i], most, value) ||
           Fail("field " + std::to_string(i + 1) + " is no number from 0 to " +
                std::to_string(most));
  }
  bool Sjis(size_t i, std::string* out) {
    return ReadSjisField(codec_, fields_[i], out) ||
           Fail("field " + std::to_string(i + 1) + " is not written as a record writes it");
  }
  bool System(size_t i, std::string* out) {
    return ReadSystemField(fields_[i], out) ||
           Fail("field " + std::to_string(i + 1) + " is not written as a record writes it");
  }
  // Whether the line has `count` fields, its word included.
  bool Fields(size_t count) {
    if (fields_.size() == count) return true;
    // Appended a piece at a time: GCC 12 takes a longer chain of + for an
    // overlapping copy.
    std::string what = "`";
    what += Shown(fields_[0]);
    what += "` has ";
    what += fields_.size() > count ? "more" : "fewer";
    what += " than ";
    what += std::to_string(count - 1);
    what += " fields";
    return Fail(what);
  }
  bool Account(std::string_view word, RunAccount* a);
  bool Fate(uint16_t old_number);
  bool FileMove(RunFileMove::Kind kind);

  ConsoleCodec* codec_;
  LineReader lines_;
  RunRecord* r_;
  std::vector<std::string_view> fields_;
  std::string fault_;
};

bool Parser::Expect(std::string_view word, size_t count) {
  if (lines_.AtEnd()) return Fail("the record ends before its `" + std::string(word) + "` line");
  fields_ = lines_.Next();
  if (fields_[0] != word) {
    std::string what = "`";
    what += word;
    what += "` expected";
    return Fail(what);
  }
  return Fields(count);
}

bool Parser::Account(std::string_view word, RunAccount* a) {
  uint64_t uid = 0;
  if (!Expect(word, 3) || !Number(1, kNoUser, &uid) || !System(2, &a->name)) return false;
  a->uid = static_cast<uint32_t>(uid);
  return true;
}

bool Parser::Fate(uint16_t old_number) {
  if (lines_.AtEnd()) return Fail("the record ends before the fate of record " +
                                  std::to_string(old_number));
  fields_ = lines_.Next();
  RecordFate fate;
  if (fields_[0] == "dropped") {
    fate.dropped = true;
  } else if (fields_[0] != "record") {
    return Fail("`record` or `dropped` expected for record " + std::to_string(old_number));
  }
  // The original, where there is one; whose fate may have one is the
  // check's.
  if (!Fields(fields_.size() > 3 ? 4 : 3)) return false;
  uint64_t old = 0;
  uint64_t number = 0;
  if (!Number(1, kMaxDataRecords, &old) || !Number(2, kMaxDataRecords, &number)) {
    return false;
  }
  if (fields_.size() == 4 && !ReadHexField(fields_[3], &fate.original)) {
    return Fail("field 4 is not a record's " + std::to_string(2 * DataRecord::kSize) +
                " upper-case hex digits");
  }
  if (old != old_number) {
    return Fail("record " + std::to_string(old) + " where record " +
                std::to_string(old_number) + " belongs");
  }
  fate.number = static_cast<uint16_t>(number);
  r_->records.push_back(std::move(fate));
  return true;
}

bool Parser::FileMove(RunFileMove::Kind kind) {
  if (!Fields(3)) return false;
  RunFileMove m;
  m.kind = kind;
  if (!Sjis(1, &m.from) || !Sjis(2, &m.to)) return false;
  r_->files.push_back(std::move(m));
  return true;
}

bool Parser::Parse() {
  *r_ = RunRecord();
  fields_ = lines_.Next();
  if (fields_.size() != 1 || fields_[0] != kRunRecordHeader) {
    return Fail("not \"" + std::string(kRunRecordHeader) + "\"");
  }

  uint64_t n = 0;
  if (!Expect("time", 3) || !Number(1, kLatestTime, &n)) return false;
  r_->time = static_cast<int64_t>(n);
  if (fields_[2] != UtcText(r_->time)) return Fail("the time in words is not " + UtcText(r_->time));

  if (!Expect("database", 3) || !Number(1, static_cast<uint64_t>(kMaxDatabases), &n) ||
      !Sjis(2, &r_->directory)) {
    return false;
  }
  r_->database = static_cast<uint16_t>(n);
  if (!Account("user", &r_->user) || !Account("identity", &r_->identity)) return false;
  uint64_t before = 0;
  uint64_t after = 0;
  if (!Expect("records", 3) || !Number(1, kMaxDataRecords, &before) ||
      !Number(2, kMaxDataRecords, &after)) {
    return false;
  }
  // Checked here already, for what follows depends on it.
  if (after > before) return Fail("more records after than before");
  r_->records_before = static_cast<uint16_t>(before);
  r_->records_after = static_cast<uint16_t>(after);
  if (!Expect("data-file", 3) || !Number(1, UINT64_MAX - 1, &r_->data_device) ||
      !Number(2, UINT64_MAX - 1, &r_->data_inode)) {
    return false;
  }
  // An empty name would be written as no line at all.
  if (lines_.NextIs("made-folder")) {
    if (!Expect("made-folder", 2) || !Sjis(1, &r_->made_folder)) return false;
    if (r_->made_folder.empty()) return Fail("`made-folder` names no folder");
  }

  // The kept records' file, where the counts say that a record was dropped.
  if (before > after && !(Expect("kept-file", 2) && Sjis(1, &r_->kept_file))) return false;
  r_->records.reserve(before);
  for (uint64_t old = 1; old <= before; ++old) {
    if (!Fate(static_cast<uint16_t>(old))) return false;
  }

  while (true) {
    if (lines_.AtEnd()) return Fail("the record ends without its `end` line");
    fields_ = lines_.Next();
    const std::string_view word = fields_[0];
    if (word == "end") break;
    bool known = false;
    for (auto kind : {RunFileMove::Kind::kMoved, RunFileMove::Kind::kSetAside,
                      RunFileMove::Kind::kLeftover}) {
      if (word != MoveWord(kind)) continue;
      known = true;
      if (!FileMove(kind)) return false;
    }
    if (!known) return Fail("`" + Shown(word) + "` is no line of a record here");
  }
  if (!Fields(1)) return false;
  if (!lines_.AtEnd()) return Fail("lines follow the `end` line");
  return CheckRunRecord(*r_, &fault_);
}

// What the lines before the fates tell.
bool CheckHead(const RunRecord& r, std::string* fault) {
  if (r.time < 0 || r.time > kLatestTime) {
    *fault = "its time is before 1970 or after 9999";
    return false;
  }
  if (r.database < 1 || r.database > kMaxDatabases) {
    *fault = "database " + std::to_string(r.database) + " is none of the catalogue's";
    return false;
  }
  if (r.directory.find('\0') != std::string::npos) {
    *fault = "the database's directory holds a NUL";
    return false;
  }
  if (!CheckAccount(r.user, "the user", fault) ||
      !CheckAccount(r.identity, "the identity", fault)) {
    return false;
  }
  if (r.records_before > kMaxDataRecords || r.records_after > r.records_before) {
    *fault = "it counts " + std::to_string(r.records_before) + " records before and " +
             std::to_string(r.records_after) + " after";
    return false;
  }
  const bool dropped = r.records_before > r.records_after;
  if (dropped ? !IsName(r.kept_file) : !r.kept_file.empty()) {
    *fault = dropped ? "the kept records' file has no plain name"
                     : "it names a kept records' file without a dropped record";
    return false;
  }
  if (!r.made_folder.empty() && !IsName(r.made_folder)) {
    *fault = "the folder it made has no plain name";
    return false;
  }
  return true;
}

// The fates against the counts of a sound head.
bool CheckFates(const RunRecord& r, std::string* fault) {
  if (r.records.size() != r.records_before) {
    *fault = "it tells the fate of " + std::to_string(r.records.size()) + " records, not " +
             std::to_string(r.records_before);
    return false;
  }

  // The new numbers and the places in the kept file, each taken once.
  const size_t dropped = r.records_before - r.records_after;
  std::vector<bool> number_taken(r.records_after + 1u);
  std::vector<bool> place_taken(dropped + 1u);
  for (size_t i = 0; i < r.records.size(); ++i) {
    const RecordFate& f = r.records[i];
    std::vector<bool>& taken = f.dropped ? place_taken : number_taken;
    if (f.number < 1 || f.number >= taken.size() || taken[f.number]) {
      *fault = "record " + std::to_string(i + 1) +
               (f.dropped ? " is dropped as kept record " : " becomes record ") +
               std::to_string(f.number) +
               (f.number >= 1 && f.number < taken.size() ? ", which another is too"
                                                         : ", beyond the count");
      return false;
    }
    taken[f.number] = true;
    if (f.original.empty()) continue;
    if (f.dropped) {
      *fault = "dropped record " + std::to_string(i + 1) + " has an original";
    } else if (f.original.size() != DataRecord::kSize) {
      *fault = "the original of record " + std::to_string(i + 1) + " is not of " +
               std::to_string(DataRecord::kSize) + " bytes";
    } else if (OriginalOf(reinterpret_cast<const uint8_t*>(f.original.data())).empty()) {
      *fault = "record " + std::to_string(i + 1) + " has an original the run writes as it is";
    }
    if (!fault->empty()) return false;
  }
  // With every number taken once, the kept records are as many as the
  // count after, the dropped ones the rest.
  return true;
}

bool CheckFiles(const RunRecord& r, std::string* fault) {
  std::set<std::string_view> from;
  std::set<std::string_view> to;
  for (size_t i = 0; i < r.files.size(); ++i) {
    const RunFileMove& m = r.files[i];
    const std::string which = "file move " + std::to_string(i + 1);
    const bool into_folder = m.kind != RunFileMove::Kind::kMoved;
    if (MoveWord(m.kind).empty()) {
      *fault = which + " is of no kind";
    } else if (!IsName(m.from)) {
      *fault = which + " is not from a plain name";
    } else if (into_folder ? !IsPathBelow(m.to) : !IsName(m.to)) {
      *fault = which + (into_folder ? " is not to a path below the directory"
                                    : " is not to a plain name");
    } else if (!from.insert(m.from).second) {
      *fault = which + " moves a file moved before";
    } else if (!to.insert(m.to).second) {
      *fault = which + " reaches a name reached before";
    }
    if (!fault->empty()) return false;
  }
  return true;
}

}  // namespace

std::string OriginalOf(const uint8_t* old_rec) {
  uint8_t assembled[DataRecord::kSize];
  AssembleRecord(old_rec, assembled);
  if (std::equal(assembled, assembled + DataRecord::kSize, old_rec)) return "";
  return std::string(reinterpret_cast<const char*>(old_rec), DataRecord::kSize);
}

bool CheckRunRecord(const RunRecord& r, std::string* fault) {
  fault->clear();
  return CheckHead(r, fault) && CheckFates(r, fault) && CheckFiles(r, fault);
}

bool CheckRunRecordButFates(const RunRecord& r, std::string* fault) {
  fault->clear();
  return CheckHead(r, fault) && CheckFiles(r, fault);
}

std::string FormatRunRecordHead(ConsoleCodec* codec, const RunRecord& r) {
  std::string out;
  AppendLine({kRunRecordHeader}, &out);
  AppendLine({"time", std::to_string(r.time), UtcText(r.time)}, &out);
  AppendLine({"database", std::to_string(r.database), SjisField(codec, r.directory)}, &out);
  AppendLine({"user", std::to_string(r.user.uid), SystemField(r.user.name)}, &out);
  AppendLine({"identity", std::to_string(r.identity.uid), SystemField(r.identity.name)}, &out);
  AppendLine({"records", std::to_string(r.records_before), std::to_string(r.records_after)},
             &out);
  AppendLine({"data-file", std::to_string(r.data_device), std::to_string(r.data_inode)},
             &out);
  if (!r.made_folder.empty()) {
    AppendLine({"made-folder", SjisField(codec, r.made_folder)}, &out);
  }
  if (!r.kept_file.empty()) AppendLine({"kept-file", SjisField(codec, r.kept_file)}, &out);
  return out;
}

void AppendRecordFate(uint16_t old_number, const RecordFate& f, std::string* out) {
  const std::string_view word = f.dropped ? "dropped" : "record";
  const std::string old = std::to_string(old_number);
  const std::string number = std::to_string(f.number);
  if (f.original.empty()) {
    AppendLine({word, old, number}, out);
  } else {
    AppendLine({word, old, number, HexField(f.original)}, out);
  }
}

void AppendRunFileMove(ConsoleCodec* codec, const RunFileMove& m, std::string* out) {
  AppendLine({MoveWord(m.kind), SjisField(codec, m.from), SjisField(codec, m.to)}, out);
}

std::string FormatRunRecord(ConsoleCodec* codec, const RunRecord& r) {
  std::string out = FormatRunRecordHead(codec, r);
  for (size_t i = 0; i < r.records.size(); ++i) {
    AppendRecordFate(static_cast<uint16_t>(i + 1), r.records[i], &out);
  }
  for (const RunFileMove& m : r.files) AppendRunFileMove(codec, m, &out);
  out += kRunRecordEnd;
  return out;
}

bool ParseRunRecord(ConsoleCodec* codec, std::string_view text, RunRecord* record,
                    std::string* fault) {
  fault->clear();
  *record = RunRecord();
  if (text.size() > kMostRunRecordBytes) {
    *fault = "it is bigger than any record";
    return false;
  }
  if (text.empty() || text.back() != '\n') {
    *fault = "its last line is not whole";
    return false;
  }
  Parser parser(codec, text, record);
  if (parser.Parse()) return true;
  *fault = parser.fault();
  *record = RunRecord();
  return false;
}

Status ReadRunRecord(Env* env, const std::string& path, ConsoleCodec* codec,
                     RunRecord* record, std::string* fault) {
  fault->clear();
  *record = RunRecord();
  std::unique_ptr<File> file;
  ORVA_RETURN_IF_ERROR(env->OpenRead(path, &file));
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(file->Size(&size));
  if (size > kMostRunRecordBytes) {
    *fault = "it is bigger than any record";
    return Status::OK();
  }
  // One byte more than the size, so that a file that grew since shows.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  ORVA_RETURN_IF_ERROR(
      file->Read(reinterpret_cast<uint8_t*>(text.data()), text.size(), &got));
  ORVA_RETURN_IF_ERROR(file->Close());
  if (got > size) {
    *fault = "it grew while it was read";
    return Status::OK();
  }
  text.resize(got);
  ParseRunRecord(codec, text, record, fault);
  return Status::OK();
}

}  // namespace orva::purge
