// Test helpers: console texts written in UTF-8 in the tests and turned into
// their Shift-JIS (CP932) bytes by glibc's iconv, so that expected bytes do
// not come from the program's own constants.
#ifndef ORVA_TESTS_SUPPORT_SJIS_TEXT_H_
#define ORVA_TESTS_SUPPORT_SJIS_TEXT_H_

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/host_files.h"

namespace orva::testing {

// The text converted from one encoding to another, or nothing when iconv
// refuses it.
inline std::optional<std::string> Convert(std::string_view text,
                                          const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(text);
  std::string out(in.size() * 4 + 16, '\0');
  char* src = in.data();
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  bool ok = r != static_cast<size_t>(-1) && src_left == 0;
  if (ok) ok = iconv(cd, nullptr, nullptr, &dst, &dst_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

// CP932 bytes shown as UTF-8 for failure messages (the bytes in hex when
// they do not convert).
inline std::string Show(std::string_view sjis) {
  std::optional<std::string> out = Convert(sjis, "CP932", "UTF-8");
  if (out) return *out;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : sjis) {
    hex += "\\x";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_SJIS_TEXT_H_
