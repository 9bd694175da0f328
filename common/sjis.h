// Shift-JIS character routines shared by both programs: the lead-byte
// test, the conversion of a double-byte character to its JIS X 0208 row and
// cell, an upper-casing that leaves second bytes alone, and the
// normalisation of a typed answer to single-byte form.
#ifndef ORVA_COMMON_SJIS_H_
#define ORVA_COMMON_SJIS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orva {

// True for the first byte of a double-byte character: 0x81-0x9F, 0xE0-0xFC.
constexpr bool IsLeadByte(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// True for a byte that may follow a lead byte: 0x40-0x7E, 0x80-0xFC.
constexpr bool IsTrailByte(uint8_t c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Replaces the two bytes of a double-byte character (h a lead byte) by the
// row and cell of its JIS X 0208 code. Pairs of the user-defined area
// (h 0xF0 and above) are left unchanged.
void SjisToJis(uint8_t& h, uint8_t& l);

// The three tables of the normalisation, indexed by cell - 0x20 (cells
// 0x20 to 0x7F; 0x20 and 0x7F hold a blank).
constexpr int kCellTableSize = 96;
// Row 0x21 symbols: the single byte that stands for each, or a blank.
extern const std::array<uint8_t, kCellTableSize> SymbolTable;
// Rows 0x24 and 0x25 (hiragana and katakana share a cell): the half-width
// katakana letter.
extern const std::array<uint8_t, kCellTableSize> KanaTable;
// The half-width sound mark (0xDE or 0xDF) that follows the KanaTable
// letter, or a blank for none.
extern const std::array<uint8_t, kCellTableSize> MarkTable;

// ASCII a-z become A-Z, except a byte that is the second byte of a
// double-byte character. The result has the length of s.
std::string UpperSjis(std::string_view s);

// Turns a typed answer into single-byte form: full-width digits, letters
// and the symbols of row 0x21 become their ASCII or half-width forms, kana
// become half-width katakana (with a sound mark where needed), ASCII
// letters become capitals; everything else is kept. The result is never
// longer than the input:
//  - a lead byte in the last position (an answer cut in the middle of a
//    character) is kept as it is, so a broken answer never reads as a
//    number or a name it was not;
//  - a lead byte followed by a byte that cannot be a second byte is kept
//    together with that byte, both unchanged (no table is consulted).
void NormaliseAnswer(std::string* s);

}  // namespace orva

#endif  // ORVA_COMMON_SJIS_H_
