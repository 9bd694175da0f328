// Building blocks for the host configuration files of a fixture host:
// define.cfg, channel.cfg, boards.cfg, fboards.cfg, BSTAT.CFG, sleep.cfg.
#ifndef ORVA_TESTS_SUPPORT_CONFIG_RECORDS_H_
#define ORVA_TESTS_SUPPORT_CONFIG_RECORDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orva::testing {

// One channel.cfg record (700 bytes).
struct ChannelFields {
  uint8_t code = 0;
  uint8_t kind = 0;
  std::string label;                 // string[5]
  std::array<int16_t, 4> words{};    // ChannelWord1 to 4
  std::array<std::string, 3> texts;  // string[80] each
  // Items (text string[16], tag string[4]); the stored count is
  // items.size() unless item_count is 0 or more.
  std::vector<std::pair<std::string, std::string>> items;
  int item_count = -1;
};
std::string EncodeChannelRecord(const ChannelFields& ch);

// A boards.cfg or fboards.cfg record (129 bytes): the two words at 33 and
// 35, every other byte a pattern from `tag`.
std::string MakeSectRecord(int16_t mark_a, int16_t mark_b, int tag = 0);
// An fboards.cfg record whose bytes 33 and 35 are given singly (the bytes
// at 34 and 36 keep the pattern).
std::string MakeFsectRecord(uint8_t byte33, uint8_t byte35, int tag = 0);

// Records of the given size filled with a pattern from `tag`.
std::string PatternRecord(size_t size, int tag);
inline std::string MakeDefineRecord(int tag = 1) {
  return PatternRecord(279, tag);
}
inline std::string MakeBstatRecord(int tag = 2) {
  return PatternRecord(553, tag);
}
// A sleep.cfg record: the 14 sleep flags, then a pattern.
std::string MakeSleepRecord(const std::array<uint8_t, 14>& flags, int tag = 3);

// Writes the host files the purge start-up cannot do without into
// `mes_dir` (a host path): define.cfg, and an empty channel.cfg and
// boards.cfg.
void WriteMinimalHostConfig(const std::string& mes_dir);

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_CONFIG_RECORDS_H_
