// The record layout of one database: one letter per byte by field type (the
// first byte of each field in capitals), a column ruler above every 80
// bytes, and the bytes used and left of the 255 a record may hold.
#ifndef ORVA_FIELDVIEW_LAYOUT_H_
#define ORVA_FIELDVIEW_LAYOUT_H_

#include <string>

#include "common/env.h"
#include "common/records.h"

namespace orva::fieldview {

// The text ShowFieldLayout writes. Only the entry's 32 slots are read: a
// field count above 32 draws 32 fields, below 1 none; a field with an
// attribute code other than 0 to 3 takes no byte; a table of more than 255
// bytes is drawn in full and shows a negative remainder.
std::string FieldLayoutText(const DatabaseEntry& entry);

Status ShowFieldLayout(Console* console, const DatabaseEntry& entry);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_LAYOUT_H_
