// The stored records that both programs share: the catalogue record
// DatabaseEntry (file orva.cfg) and the field record FieldDef (files
// ORVAnn.CFG, and the field table inside each DatabaseEntry). Each record
// keeps every stored byte, so decoding and encoding give back the same bytes.
#ifndef ORVA_COMMON_RECORDS_H_
#define ORVA_COMMON_RECORDS_H_

#include <array>
#include <cstdint>

#include "common/short_string.h"

namespace orva {

// One field of a data record, 24 bytes.
struct FieldDef {
  static constexpr size_t kSize = 24;

  // Attribute codes.
  static constexpr uint8_t kText = 0;     // S
  static constexpr uint8_t kInteger = 1;  // I
  static constexpr uint8_t kReal = 2;     // R
  static constexpr uint8_t kLong = 3;     // L

  ShortString<16> field_name;  // 0
  uint8_t attr_code = 0;       // 17
  int16_t number_word = 0;     // 18
  uint8_t true_false = 0;      // 20
  uint8_t cond_code = 0;       // 21
  uint8_t long_flag = 0;       // 22
  uint8_t neg_width_flag = 0;  // 23

  void DecodeFrom(const uint8_t* src);
  void EncodeTo(uint8_t* dst) const;
};

// One catalogue record, 902 bytes.
struct DatabaseEntry {
  static constexpr size_t kSize = 902;
  static constexpr int kFieldSlots = 32;

  static constexpr size_t kTitleOffset = 0;
  static constexpr size_t kMarkAOffset = 33;
  static constexpr size_t kMarkBOffset = 35;
  static constexpr size_t kDataDirOffset = 37;
  static constexpr size_t kShortNameOffset = 78;
  static constexpr size_t kNumberTextOffset = 88;
  static constexpr size_t kFieldCountOffset = 130;
  static constexpr size_t kNumberValueOffset = 132;
  static constexpr size_t kFieldTableOffset = 134;

  ShortString<32> title;
  int16_t mark_a = 0;
  int16_t mark_b = 0;
  ShortString<40> data_dir;
  ShortString<9> short_name;
  ShortString<41> number_text;  // fills 42 bytes: length byte + 41
  int16_t field_count = 0;
  int16_t number_value = 0;
  std::array<FieldDef, kFieldSlots> field_table{};  // slot k at index k-1

  void DecodeFrom(const uint8_t* src);
  void EncodeTo(uint8_t* dst) const;
};

static_assert(ShortString<16>::kSize + 7 == FieldDef::kSize);
static_assert(DatabaseEntry::kFieldTableOffset +
                  DatabaseEntry::kFieldSlots * FieldDef::kSize ==
              DatabaseEntry::kSize);
static_assert(DatabaseEntry::kDataDirOffset + ShortString<40>::kSize ==
              DatabaseEntry::kShortNameOffset);
static_assert(DatabaseEntry::kShortNameOffset + ShortString<9>::kSize ==
              DatabaseEntry::kNumberTextOffset);
static_assert(DatabaseEntry::kNumberTextOffset + ShortString<41>::kSize ==
              DatabaseEntry::kFieldCountOffset);

// The catalogue in memory: database n in slot n (index n-1), 0 to 10 of them.
constexpr int kMaxDatabases = 10;

// Bytes of the data record that one field takes: a text field its width,
// I 2, R 4, L 18 (2 with the long flag clear); an unknown attribute none.
int FieldByteCount(const FieldDef& field);

// The most bytes the fields of a database may take together.
constexpr int kMaxRecordBytes = 255;

// The bytes of one record of a database's data file ORVAnn.BBS, whatever
// its fields take (purge/data_record.h has the record's layout).
constexpr size_t kDataRecordSize = 292;

}  // namespace orva

#endif  // ORVA_COMMON_RECORDS_H_
