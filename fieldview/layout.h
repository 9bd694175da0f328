// The record layout of one database, computed once from its catalogue
// entry and then rendered: the drawing for the operator (one letter per
// byte by field type, the first byte of each field in capitals, a column
// ruler above every 80 bytes, the bytes used and left of the 255 a record
// may hold), or data for programs (layout_data.h).
#ifndef ORVA_FIELDVIEW_LAYOUT_H_
#define ORVA_FIELDVIEW_LAYOUT_H_

#include <string>
#include <vector>

#include "common/env.h"
#include "common/records.h"

namespace orva::fieldview {

// What a field holds, by its attribute code; kUnknown for a code other
// than 0 to 3, which takes no byte.
enum class FieldKind { kText, kInteger, kReal, kLong, kUnknown };

// How each kind shows, in the order of FieldKind: its letter in the
// drawing (small; a field's first byte in capitals) and its name in the
// data for programs.
struct FieldKindInfo {
  char letter;
  const char* name;
};
inline constexpr FieldKindInfo kFieldKindInfo[] = {
    {'s', "text"}, {'i', "integer"}, {'r', "real"}, {'l', "long"},
    {'?', "unknown"},  // takes no byte
};
inline const FieldKindInfo& InfoOf(FieldKind kind) {
  return kFieldKindInfo[static_cast<size_t>(kind)];
}

struct LayoutField {
  std::string name;  // Shift-JIS, without the blanks that pad it
  FieldKind kind = FieldKind::kUnknown;
  int offset = 0;    // of its first byte from the record's start
  int length = 0;    // bytes; 0 for a text field of width 0 or less
};

struct RecordLayout {
  int number = 0;          // the database's number in the catalogue
  std::string short_name;  // Shift-JIS, as stored less its padding blanks
  std::string title;       // Shift-JIS, as stored less its padding blanks
  int size = 0;            // bytes the fields take; may exceed 255
  std::vector<LayoutField> fields;
};

// The layout of database `number`. Only the entry's 32 slots are read: a
// field count above 32 gives 32 fields, below 1 none. A table can be
// wrong only where the catalogue record of a database without a
// definition source is; its fields are still laid out one after another.
RecordLayout LayOut(int number, const DatabaseEntry& entry);

// The drawing: the fields' letters under the rulers and the totals; a
// layout of more than 255 bytes is drawn in full and shows a negative
// remainder.
std::string DrawLayout(const RecordLayout& layout);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_LAYOUT_H_
