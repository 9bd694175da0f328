// CRC-32 (the common reflected polynomial 0xEDB88320, as zlib computes it),
// by which the old and the new data file are recognised and a journal
// written whole is told from a damaged one.
#ifndef ORVA_PURGE_CRC32_H_
#define ORVA_PURGE_CRC32_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace orva::purge {

// Continues a CRC over n more bytes; start with crc = 0.
inline uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t n) {
  while (n > 0) {
    const auto chunk = static_cast<uInt>(n < (size_t{1} << 30) ? n : size_t{1} << 30);
    crc = static_cast<uint32_t>(::crc32(crc, data, chunk));
    data += chunk;
    n -= chunk;
  }
  return crc;
}

}  // namespace orva::purge

#endif  // ORVA_PURGE_CRC32_H_
