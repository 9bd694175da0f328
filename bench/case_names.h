// The names of the benchmark's directories with many letter cases of one
// name: spellings of one name that differ only in the case of their
// letters, or as many names of the same length that differ in their letters.
#ifndef ORVA_BENCH_CASE_NAMES_H_
#define ORVA_BENCH_CASE_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace orva::bench {

inline constexpr uint32_t kMaxCaseNames = 1u << 18;

// Name i (below kMaxCaseNames): each of the 18 letters of the stem in small
// letters (`same`) or as the next letter where bit j of i is set.
inline std::string CaseName(uint32_t i, bool same) {
  std::string name = "SPELLINGSOFONENAME.DAT";
  for (size_t j = 0; j < 18; ++j) {
    if ((i >> j & 1) == 0) continue;
    char& c = name[j];
    c = static_cast<char>(same ? c - 'A' + 'a' : c + 1);
  }
  return name;
}

}  // namespace orva::bench

#endif  // ORVA_BENCH_CASE_NAMES_H_
