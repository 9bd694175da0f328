#include "fieldview/layout.h"

#include <algorithm>
#include <cstdint>

#include "common/text.h"
#include "fieldview/messages.h"

namespace orva::fieldview {

// The ruler is 80 columns, one row of the console; the short one ends above
// byte 255.
static_assert(sizeof(msg::kRuler) == 81);
static_assert(sizeof(msg::kShortRuler) == 16);

namespace {

FieldKind KindOf(const FieldDef& field) {
  switch (field.attr_code) {
    case FieldDef::kText:
      return FieldKind::kText;
    case FieldDef::kInteger:
      return FieldKind::kInteger;
    case FieldDef::kReal:
      return FieldKind::kReal;
    case FieldDef::kLong:
      return FieldKind::kLong;
    default:
      return FieldKind::kUnknown;
  }
}

std::string WithoutPadding(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace

RecordLayout LayOut(int number, const DatabaseEntry& entry) {
  RecordLayout layout;
  layout.number = number;
  layout.short_name = WithoutPadding(entry.short_name.view());
  layout.title = WithoutPadding(entry.title.view());
  const int count =
      std::clamp<int>(entry.field_count, 0, DatabaseEntry::kFieldSlots);
  // 32 fields of at most 32767 bytes each fit an int.
  for (int k = 0; k < count; ++k) {
    const FieldDef& def = entry.field_table[static_cast<size_t>(k)];
    LayoutField field;
    field.name = WithoutPadding(def.field_name.view());
    field.kind = KindOf(def);
    field.offset = layout.size;
    field.length = std::max(0, FieldByteCount(def));
    layout.size += field.length;
    layout.fields.push_back(std::move(field));
  }
  return layout;
}

std::string DrawLayout(const RecordLayout& layout) {
  int counter = 0;
  std::string out = "\n";
  out += msg::kRuler;
  for (const LayoutField& field : layout.fields) {
    const char letter = InfoOf(field.kind).letter;
    for (int j = 1; j <= field.length; ++j) {
      out.push_back(j == 1 ? UpperAscii(letter) : letter);
      ++counter;
      // A full 80-column row wraps by itself; only the short ruler after
      // the 240th letter needs a line end.
      if (counter % 240 == 0) {
        out += msg::kShortRuler;
        out += "\n";
      } else if (counter % 80 == 0) {
        out += msg::kRuler;
      }
    }
  }
  out += "\n\n";
  out += msg::kUsedBefore + std::to_string(counter) + msg::kUsedMiddle +
         std::to_string(kMaxRecordBytes - counter) + msg::kUsedAfter + "\n";
  out += "\n";
  return out;
}

}  // namespace orva::fieldview
