// A record layout as data for programs, its texts in UTF-8
// (ConsoleCodec::SjisToUtf8):
//  - JSON (RFC 8259): one object with the database's "number",
//    "short_name" and "title", the "record_size" in bytes, and "fields",
//    one object per field in table order with its "name", "offset" (from
//    the record's first byte), "length" (bytes) and "kind" ("text",
//    "integer", "real", "long", or "unknown" for an attribute code the
//    drawing takes no byte for);
//  - CSV (RFC 4180): a header line, then one line per field with the
//    database's columns repeated (one line with empty field columns for a
//    database without fields); lines end in CR LF, and a value holding a
//    comma, a quote, CR or LF is quoted, its quotes doubled.
#ifndef ORVA_FIELDVIEW_LAYOUT_DATA_H_
#define ORVA_FIELDVIEW_LAYOUT_DATA_H_

#include <string>

#include "common/console_codec.h"
#include "fieldview/layout.h"

namespace orva::fieldview {

std::string LayoutJson(const RecordLayout& layout, ConsoleCodec* codec);
std::string LayoutCsv(const RecordLayout& layout, ConsoleCodec* codec);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_LAYOUT_DATA_H_
