// Small text routines shared by both programs.
#ifndef ORVA_COMMON_TEXT_H_
#define ORVA_COMMON_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/env.h"

namespace orva {

// The value as exactly n decimal digits with leading zeros; a value with
// more digits keeps its last n (value modulo 10^n). n must be at least 1.
std::string ZeroPad(uint16_t value, int n);

// "a" to "z" become their capitals; every other byte stays. This is the
// one letter-case rule of both programs: names, keywords and answers are
// compared in capitals.
constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// UpperAscii on every byte, without regard to double-byte characters
// (UpperSjis in common/sjis.h leaves second bytes alone).
std::string UpperString(std::string_view s);

// The directory named by an environment variable, used as a plain prefix:
// the value unchanged when it is set and not empty (no separator is added),
// otherwise the current directory with "/" appended unless it already ends
// in one.
Status ResolveDir(Env* env, const std::string& var, std::string* dir);
// What a note about a file in the directory ResolveDir gives for `var`
// adds where the variable gives none: " (BBSMES is not set, so the current
// directory is used)", or "is empty"; "" where it is set.
std::string CurrentDirHint(Env* env, const std::string& var);

// Right-aligns the decimal value in a field of `width` characters.
std::string RightAlign(long long value, int width);

}  // namespace orva

#endif  // ORVA_COMMON_TEXT_H_
