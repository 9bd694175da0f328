// Little-endian words in stored records.
#ifndef ORVA_COMMON_BYTES_H_
#define ORVA_COMMON_BYTES_H_

#include <cstdint>

namespace orva {

// Builds and splits integers byte by byte, low byte first, so the host's byte order and the
// alignment of p do not matter.
inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t LoadI16(const uint8_t* p) {
  return static_cast<int16_t>(LoadU16(p));
}
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreI16(uint8_t* p, int16_t v) {
  StoreU16(p, static_cast<uint16_t>(v));
}
inline uint32_t LoadU32(const uint8_t* p) {
  // Widening before the shift keeps a high half of 0x8000 or more from overflowing int. Halves
  // 0x5678 and 0x1234 give 0x12345678.
  return static_cast<uint32_t>(LoadU16(p)) |
         (static_cast<uint32_t>(LoadU16(p + 2)) << 16);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  StoreU16(p, static_cast<uint16_t>(v & 0xFFFF));
  StoreU16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace orva

#endif  // ORVA_COMMON_BYTES_H_
