/*
 * Rebuilds a record field by field for the new file and condenses a record into one 64-bit number.
 */
#include "purge/data_record.h"

#include <zlib.h>

#include <cstring>

#include "common/short_string.h"

namespace orva::purge {

void AssembleRecord(const uint8_t* old_rec, uint8_t* new_rec) {
  using R = DataRecord;
  // Clearing comes before the copies, so old_rec and new_rec must be different buffers.
  std::memset(new_rec, 0, R::kSize);
  CopyShortString(old_rec + R::kBodyOffset, new_rec + R::kBodyOffset,
                  R::kBodyCapacity);
  std::memcpy(new_rec + R::kAux1Offset, old_rec + R::kAux1Offset, 2);
  CopyShortString(old_rec + R::kAux2Offset, new_rec + R::kAux2Offset,
                  R::kAux2Capacity);
  new_rec[R::kAux3Offset] = old_rec[R::kAux3Offset];
  CopyShortString(old_rec + R::kAux4Offset, new_rec + R::kAux4Offset,
                  R::kAux4Capacity);
}

uint64_t RecordDigest(const uint8_t* rec) {
  // Held in 64 bits because a 32-bit value could not be shifted up by 32.
  const uint64_t crc = ::crc32(0, rec, DataRecord::kSize);
  const uint64_t adler = ::adler32(1, rec, DataRecord::kSize);
  return crc << 32 | adler;
}

}  // namespace orva::purge
