/*
 * Converts field and catalogue records between stored bytes and structs, each member at a fixed
 * offset. DatabaseEntry passes its table slots on to FieldDef, so both record kinds share one
 * field layout. Values are copied without being checked; a caller must supply a buffer of the full
 * kSize.
 */
#include "common/records.h"

#include "common/bytes.h"

namespace orva {

void FieldDef::DecodeFrom(const uint8_t* src) {
  field_name.DecodeFrom(src);
  // The name takes bytes 0 to 16, a length byte and 16 characters, so the attribute follows at 17.
  attr_code = src[17];
  number_word = LoadI16(src + 18);
  true_false = src[20];
  cond_code = src[21];
  long_flag = src[22];
  neg_width_flag = src[23];
}

void FieldDef::EncodeTo(uint8_t* dst) const {
  field_name.EncodeTo(dst);
  dst[17] = attr_code;
  StoreI16(dst + 18, number_word);
  dst[20] = true_false;
  dst[21] = cond_code;
  dst[22] = long_flag;
  dst[23] = neg_width_flag;
}

void DatabaseEntry::DecodeFrom(const uint8_t* src) {
  title.DecodeFrom(src + kTitleOffset);
  mark_a = LoadI16(src + kMarkAOffset);
  mark_b = LoadI16(src + kMarkBOffset);
  data_dir.DecodeFrom(src + kDataDirOffset);
  short_name.DecodeFrom(src + kShortNameOffset);
  number_text.DecodeFrom(src + kNumberTextOffset);
  field_count = LoadI16(src + kFieldCountOffset);
  number_value = LoadI16(src + kNumberValueOffset);
  // Every slot is copied whatever field_count says, which preserves the bytes of unused ones. The
  // last starts at 134 + 31 * 24 = 878 and ends at 902, the record size.
  for (int k = 0; k < kFieldSlots; ++k) {
    field_table[k].DecodeFrom(src + kFieldTableOffset + k * FieldDef::kSize);
  }
}

void DatabaseEntry::EncodeTo(uint8_t* dst) const {
  title.EncodeTo(dst + kTitleOffset);
  StoreI16(dst + kMarkAOffset, mark_a);
  StoreI16(dst + kMarkBOffset, mark_b);
  data_dir.EncodeTo(dst + kDataDirOffset);
  short_name.EncodeTo(dst + kShortNameOffset);
  number_text.EncodeTo(dst + kNumberTextOffset);
  StoreI16(dst + kFieldCountOffset, field_count);
  StoreI16(dst + kNumberValueOffset, number_value);
  for (int k = 0; k < kFieldSlots; ++k) {
    field_table[k].EncodeTo(dst + kFieldTableOffset + k * FieldDef::kSize);
  }
}

int FieldByteCount(const FieldDef& field) {
  switch (field.attr_code) {
    case FieldDef::kText:
      // The stored signed word is returned as it is, even when negative or above kMaxRecordBytes.
      return field.number_word;
    case FieldDef::kInteger:
      return 2;
    case FieldDef::kReal:
      return 4;
    case FieldDef::kLong:
      return field.long_flag != 0 ? 18 : 2;
    default:
      return 0;
  }
}

}  // namespace orva
