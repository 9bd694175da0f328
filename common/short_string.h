// string[N]: a length byte followed by room for N characters, N+1 bytes in
// a record. The stored bytes are kept as they are (also those after the
// current length, and a length byte above N), so a record read and written
// back is unchanged; readers see at most N characters.
#ifndef ORVA_COMMON_SHORT_STRING_H_
#define ORVA_COMMON_SHORT_STRING_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orva {

template <size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 bytes");
  static constexpr size_t kCapacity = N;
  static constexpr size_t kSize = N + 1;

  std::array<uint8_t, N + 1> raw{};  // raw[0] is the length byte

  // The current length, cut to the capacity.
  size_t size() const { return std::min<size_t>(raw[0], N); }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(raw.data() + 1),
                            size());
  }
  std::string str() const { return std::string(view()); }

  // Assignment cuts a longer text to N characters; bytes after the new
  // length are left as they were.
  void Assign(std::string_view text) {
    size_t n = std::min(text.size(), N);
    raw[0] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(raw.data() + 1, text.data(), n);
  }

  void DecodeFrom(const uint8_t* src) { std::memcpy(raw.data(), src, N + 1); }
  void EncodeTo(uint8_t* dst) const { std::memcpy(dst, raw.data(), N + 1); }
};

// Copies the string[capacity] stored at src to dst with its length byte
// cut to the capacity; only the characters within that length are copied,
// so the bytes after them in dst stay as they were.
inline void CopyShortString(const uint8_t* src, uint8_t* dst,
                            size_t capacity) {
  size_t n = std::min<size_t>(src[0], capacity);
  dst[0] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(dst + 1, src + 1, n);
}

}  // namespace orva

#endif  // ORVA_COMMON_SHORT_STRING_H_
