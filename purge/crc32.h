// CRC-32 (the common reflected polynomial 0xEDB88320), used to recognise
// the old and the new data file and a journal written whole.
#ifndef ORVA_PURGE_CRC32_H_
#define ORVA_PURGE_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace orva::purge {

// Continues a CRC over n more bytes; start with crc = 0.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t n);

}  // namespace orva::purge

#endif  // ORVA_PURGE_CRC32_H_
