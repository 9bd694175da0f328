// The record of a database's data file ORVAnn.BBS, DataRecord: 292 bytes,
// stored as they are; the file is a plain sequence of records with no
// header, and a record's number is its position, counted from 1.
//
//   offset size  field
//        0  256  Body   string[255]; its last byte, record byte 255, is the
//                       deletion mark whatever the current length
//      256    2  Aux1   word
//      258   18  Aux2   string[17]
//      276    1  Aux3   byte
//      277   15  Aux4   string[14]
#ifndef ORVA_PURGE_DATA_RECORD_H_
#define ORVA_PURGE_DATA_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "common/records.h"

namespace orva::purge {

struct DataRecord {
  static constexpr size_t kSize = kDataRecordSize;

  static constexpr size_t kBodyOffset = 0;
  static constexpr size_t kBodyCapacity = 255;
  static constexpr size_t kAux1Offset = 256;
  static constexpr size_t kAux2Offset = 258;
  static constexpr size_t kAux2Capacity = 17;
  static constexpr size_t kAux3Offset = 276;
  static constexpr size_t kAux4Offset = 277;
  static constexpr size_t kAux4Capacity = 14;

  static constexpr size_t kDeletionMarkOffset = 255;
  static constexpr uint8_t kDeletionMark = '!';
};

static_assert(DataRecord::kBodyOffset + 1 + DataRecord::kBodyCapacity ==
              DataRecord::kAux1Offset);
static_assert(DataRecord::kAux1Offset + 2 == DataRecord::kAux2Offset);
static_assert(DataRecord::kAux2Offset + 1 + DataRecord::kAux2Capacity ==
              DataRecord::kAux3Offset);
static_assert(DataRecord::kAux3Offset + 1 == DataRecord::kAux4Offset);
static_assert(DataRecord::kAux4Offset + 1 + DataRecord::kAux4Capacity ==
              DataRecord::kSize);
static_assert(DataRecord::kDeletionMarkOffset < DataRecord::kAux1Offset);

// Attachment names carry four digits of the record number, so a data file
// of more records would give two records the same attachments.
constexpr uint64_t kMaxDataRecords = 9999;

inline bool IsDeleted(const uint8_t* rec) {
  return rec[DataRecord::kDeletionMarkOffset] == DataRecord::kDeletionMark;
}

// The record of the new file: the texts up to their lengths (a length above
// a field's maximum cut to it) and the plain fields; every other byte is
// zero, so a kept record never carries the deletion mark beyond its body.
void AssembleRecord(const uint8_t* old_rec, uint8_t* new_rec);

// A record's 64-bit digest: its CRC-32 in the high half, its Adler-32 in
// the low, both as zlib computes them. Two records with one digest are
// taken for the same only where that is the safe side (an undo refused).
uint64_t RecordDigest(const uint8_t* rec);

}  // namespace orva::purge

#endif  // ORVA_PURGE_DATA_RECORD_H_
