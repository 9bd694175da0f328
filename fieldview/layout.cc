#include "fieldview/layout.h"

#include <algorithm>
#include <cstdint>

#include "common/text.h"
#include "fieldview/messages.h"

namespace orva::fieldview {

// The ruler is 80 columns, one row of the console; the short one ends above
// byte 255.
static_assert(sizeof(kRuler) == 81);
static_assert(sizeof(kShortRuler) == 16);

namespace {

// The small letter of a field's bytes; its first byte shows the capital.
char LetterOf(const FieldDef& field) {
  switch (field.attr_code) {
    case FieldDef::kText:
      return 's';
    case FieldDef::kInteger:
      return 'i';
    case FieldDef::kReal:
      return 'r';
    case FieldDef::kLong:
      return 'l';
    default:
      return '?';  // takes no byte
  }
}

}  // namespace

std::string FieldLayoutText(const DatabaseEntry& entry) {
  // Wide enough for any table: 32 fields of at most 32767 bytes.
  int64_t counter = 0;
  std::string out = "\n";
  out += kRuler;
  int count = std::clamp<int>(entry.field_count, 0, DatabaseEntry::kFieldSlots);
  for (int k = 0; k < count; ++k) {
    const FieldDef& field = entry.field_table[static_cast<size_t>(k)];
    const char letter = LetterOf(field);
    const int bytes = FieldByteCount(field);
    for (int j = 1; j <= bytes; ++j) {
      out.push_back(j == 1 ? UpperAscii(letter) : letter);
      ++counter;
      // A full 80-column row wraps by itself; only the short ruler after
      // the 240th letter needs a line end.
      if (counter % 240 == 0) {
        out += kShortRuler;
        out += "\n";
      } else if (counter % 80 == 0) {
        out += kRuler;
      }
    }
  }
  out += "\n\n";
  out += kUsedBefore + std::to_string(counter) + kUsedMiddle +
         std::to_string(kMaxRecordBytes - counter) + kUsedAfter + "\n";
  out += "\n";
  return out;
}

Status ShowFieldLayout(Console* console, const DatabaseEntry& entry) {
  return console->Write(FieldLayoutText(entry));
}

}  // namespace orva::fieldview
