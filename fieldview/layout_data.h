// Record layouts as data for programs, their texts in UTF-8
// (ConsoleCodec::SjisToUtf8):
//  - JSON (RFC 8259): for one database one object with its "number",
//    "short_name" and "title", "field_bytes" (the bytes its fields take),
//    "record_bytes" (the bytes of a whole record of its data file), and
//    "fields", one object per field in table order with its "name",
//    "offset" (from the record's first byte), "length" (bytes) and "kind"
//    ("text", "integer", "real", "long", or "unknown" for an attribute code
//    the drawing takes no byte for); for every database one object whose
//    "databases" holds those objects in catalogue order;
//  - CSV (RFC 4180): a header line, then one line per field with its
//    database's columns beside it (one line with empty field columns for a
//    database without fields), database after database; lines end in
//    CR LF, and a value holding a comma, a quote, CR or LF is quoted, its
//    quotes doubled.
#ifndef ORVA_FIELDVIEW_LAYOUT_DATA_H_
#define ORVA_FIELDVIEW_LAYOUT_DATA_H_

#include <span>
#include <string>

#include "common/console_codec.h"
#include "fieldview/layout.h"

namespace orva::fieldview {

std::string LayoutJson(const RecordLayout& layout, ConsoleCodec* codec);
std::string LayoutsJson(std::span<const RecordLayout> layouts,
                        ConsoleCodec* codec);
std::string LayoutsCsv(std::span<const RecordLayout> layouts,
                       ConsoleCodec* codec);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_LAYOUT_DATA_H_
