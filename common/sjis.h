// Shift-JIS character routines shared by both programs.
#ifndef ORVA_COMMON_SJIS_H_
#define ORVA_COMMON_SJIS_H_

#include <cstdint>

namespace orva {

// True for the first byte of a double-byte character: 0x81-0x9F, 0xE0-0xFC.
constexpr bool IsLeadByte(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace orva

#endif  // ORVA_COMMON_SJIS_H_
