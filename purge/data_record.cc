#include "purge/data_record.h"

#include <algorithm>
#include <cstring>

namespace orva::purge {

namespace {

void CopyShortString(const uint8_t* src, uint8_t* dst, size_t offset,
                     size_t capacity) {
  size_t n = std::min<size_t>(src[offset], capacity);
  dst[offset] = static_cast<uint8_t>(n);
  std::memcpy(dst + offset + 1, src + offset + 1, n);
}

}  // namespace

void AssembleRecord(const uint8_t* old_rec, uint8_t* new_rec) {
  using R = DataRecord;
  std::memset(new_rec, 0, R::kSize);
  CopyShortString(old_rec, new_rec, R::kBodyOffset, R::kBodyCapacity);
  std::memcpy(new_rec + R::kAux1Offset, old_rec + R::kAux1Offset, 2);
  CopyShortString(old_rec, new_rec, R::kAux2Offset, R::kAux2Capacity);
  new_rec[R::kAux3Offset] = old_rec[R::kAux3Offset];
  CopyShortString(old_rec, new_rec, R::kAux4Offset, R::kAux4Capacity);
}

}  // namespace orva::purge
