// What the baseline and the platform model learn from their one listing of
// database 1's directory, and how they spell attachment names. A bench host
// spells every attachment one way (ORVA0012.txt, or in capitals
// ORVA0012.TXT), so only names of that spelling count.
#ifndef ORVA_BENCH_LISTING_H_
#define ORVA_BENCH_LISTING_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orva::bench {

inline constexpr char kDatabase[] = "ORVA01";
inline constexpr char kSetAsideFolder[] = "ORVA01.DEL";
inline constexpr unsigned kMaxNumber = 9999;

// A record the run rewrites, as its `record` line keeps it: a tab, then two
// upper-case hex digits for each of its bytes.
inline void AppendRecordHex(const unsigned char* rec, size_t size, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->push_back('\t');
  for (size_t i = 0; i < size; ++i) {
    out->push_back(kHex[rec[i] >> 4]);
    out->push_back(kHex[rec[i] & 0x0F]);
  }
}

// A record's digest as the run's record writes it: a tab and 16 upper-case
// hex digits.
inline void AppendDigest(uint64_t digest, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->push_back('\t');
  for (int shift = 60; shift >= 0; shift -= 4) out->push_back(kHex[(digest >> shift) & 0x0F]);
}

// The runs file a run leaves that made folder `folder` first.
inline std::string RunsFileText(unsigned folder) {
  return "# purge runs 1\nhighest\t" + std::to_string(folder) + "\nlatest\t" +
         std::to_string(folder) + "\n";
}

// An attachment kind: its extension as the host spells it, as purge spells
// a new name, and as the report names it.
struct Kind {
  std::string on_disk;
  const char* built;
  const char* report;
};

struct Listing {
  explicit Listing(bool upper)
      : kinds{{upper ? ".TXT" : ".txt", ".txt", ".TXT"},
              {upper ? ".BIN" : ".bin", ".bin", ".BIN"}} {}

  void Add(std::string_view name) {
    const std::string db = kDatabase;
    if (name.size() == 12 && name.substr(0, 4) == "ORVA" && name[8] == '.') {
      unsigned n = 0;
      for (size_t i = 4; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9') return;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
      }
      for (size_t k = 0; k < 2; ++k) {
        if (name.substr(8) == kinds[k].on_disk) attached[2 * n + k] = true;
      }
    } else if (name == db + ".$$$") {
      tmp_left = true;
    } else if (name == db + ".BAK") {
      bak_left = true;
    } else if (name == kSetAsideFolder) {
      folder_held = true;
    }
  }

  bool Attached(unsigned number, size_t kind) const {
    return attached[2 * number + kind];
  }

  Kind kinds[2];
  std::vector<bool> attached = std::vector<bool>(2 * (kMaxNumber + 1), false);
  bool tmp_left = false;
  bool bak_left = false;
  bool folder_held = false;
};

}  // namespace orva::bench

#endif  // ORVA_BENCH_LISTING_H_
