// The text layer of the run's record (run_record.h): lines of fields
// separated by tabs, and how a field holds a DOS text, a system text, a
// number, a record's bytes or a moment, each with one spelling only.
//
// A field holds no tab, line feed or other control character: those
// bytes, "%" itself, Unicode's control characters and line and paragraph
// separators, and every byte that does not convert to a character of its
// own and back (a Shift-JIS byte that starts none, or the second code of
// a character CP932 has twice; in a system text, a byte that is not
// UTF-8), are written "%" and two upper-case hex digits of the byte (of
// each byte of the character). So every field reads back as exactly its
// bytes.
#ifndef ORVA_PURGE_RECORD_TEXT_H_
#define ORVA_PURGE_RECORD_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_codec.h"
#include "common/env.h"

namespace orva::purge {

// A Shift-JIS text as a field: each character that converts to UTF-8 and
// back to the same bytes as that UTF-8, every other byte escaped.
std::string SjisField(ConsoleCodec* codec, std::string_view sjis);
// A system text (a user name) as a field: well-formed UTF-8 kept but for
// what breaks lines, every other byte escaped.
std::string SystemField(std::string_view text);
// The bytes of a field, only where it is written as the writers above
// write it.
bool ReadSjisField(ConsoleCodec* codec, std::string_view field, std::string* out);
bool ReadSystemField(std::string_view field, std::string* out);

// Bytes as two upper-case hex digits each, appended to *out, and back from
// exactly `bytes` pairs of them.
void AppendHexField(std::string_view bytes, std::string* out);
bool ReadHexField(std::string_view field, size_t bytes, std::string* out);

// Reads the file at `path` whole, as input that anyone who may write its
// directory can have made: only when it holds at most `most` bytes, else
// *fault says it is bigger than any `what`, or that it grew while it was
// read; *fault is empty when *text holds the file.
Status ReadBoundedFile(Env* env, const std::string& path, uint64_t most, const char* what,
                       std::string* text, std::string* fault);

// A decimal number from 0 to `most`, without sign or leading zeros.
bool ReadNumber(std::string_view field, uint64_t most, uint64_t* value);

// A moment (seconds since 1970-01-01 00:00:00 UTC) as a person reads it:
// 2026-12-31T18:54:26Z.
std::string UtcText(int64_t seconds);

// A word of a text in a message: escaped, and cut short, for it may be
// anything.
std::string Shown(std::string_view word);

// Appends one line: the fields separated by tabs, and a line feed.
void AppendLine(std::initializer_list<std::string_view> fields, std::string* out);

// The lines of a text that ends with a line feed, each split at its tabs.
class LineReader {
 public:
  // A line is split into at most `most_fields` fields: the last one holds
  // whatever follows.
  LineReader(std::string_view text, size_t most_fields);

  bool AtEnd() const { return at_ == text_.size(); }
  // The number of the line read last, from 1.
  int number() const { return number_; }
  // Whether the next line begins with the field `word`.
  bool NextIs(std::string_view word) const;
  // The next line's fields (a line without a tab is one field).
  std::vector<std::string_view> Next();

 private:
  std::string_view text_;
  size_t most_fields_;
  size_t at_ = 0;
  int number_ = 0;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_RECORD_TEXT_H_
