/*
 * Builds fixture records as raw byte strings. Each encoder starts from PatternRecord, which fills
 * the full record size with bytes derived from a tag, and then overwrites only its own fields at
 * fixed offsets, so untouched bytes stay recognisable. The two Put helpers write in place and need
 * a record already long enough for the field.
 */
#include "tests/support/config_records.h"

#include <algorithm>

#include "tests/support/host_files.h"

namespace orva::testing {

namespace {

// Writes a length byte, then at most `max` bytes of text; the rest of the field keeps what it
// held. With max 5, "abcdefg" is stored as 5 and "abcde".
void PutShortString(std::string* rec, size_t offset, size_t max,
                    const std::string& text) {
  size_t n = std::min(text.size(), max);
  (*rec)[offset] = static_cast<char>(n);
  rec->replace(offset + 1, n, text.substr(0, n));
}

// Low byte first, whatever the machine's own order: -2 becomes 0xFFFE and is stored as FE FF.
void PutWord(std::string* rec, size_t offset, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  (*rec)[offset] = static_cast<char>(u & 0xFF);
  (*rec)[offset + 1] = static_cast<char>(u >> 8);
}

}  // namespace

// Bytes wrap at 256: tag 1 starts 32, 39, 46. Tags that differ by 256 give the same pattern.
std::string PatternRecord(size_t size, int tag) {
  std::string rec(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    rec[i] =
        static_cast<char>((i * 7 + static_cast<size_t>(tag) * 31 + 1) & 0xFF);
  }
  return rec;
}

std::string EncodeChannelRecord(const ChannelFields& ch) {
  // Bytes after each text's length keep a pattern, so that a loader that
  // copies more than the text shows it.
  std::string rec = PatternRecord(700, ch.code + 100);
  rec[0] = static_cast<char>(ch.code);
  rec[1] = static_cast<char>(ch.kind);
  PutShortString(&rec, 2, 5, ch.label);
  PutWord(&rec, 8, ch.words[0]);
  PutShortString(&rec, 10, 80, ch.texts[0]);
  PutShortString(&rec, 91, 80, ch.texts[1]);
  PutShortString(&rec, 172, 80, ch.texts[2]);
  PutWord(&rec, 253, ch.words[1]);
  PutWord(&rec, 255, ch.words[2]);
  PutWord(&rec, 257, ch.words[3]);
  // Twenty slots fill each table exactly: 259 + 17 * 20 is 599, where the tags start, and 599 + 5
  // * 20 is 699, the count byte. Further items are dropped, yet still counted below unless
  // item_count overrides it.
  for (size_t j = 0; j < ch.items.size() && j < 20; ++j) {
    PutShortString(&rec, 259 + 17 * j, 16, ch.items[j].first);
    PutShortString(&rec, 599 + 5 * j, 4, ch.items[j].second);
  }
  int count = ch.item_count >= 0 ? ch.item_count
                                   : static_cast<int>(ch.items.size());
  rec[699] = static_cast<char>(count);
  return rec;
}

std::string MakeSectRecord(int16_t mark_a, int16_t mark_b, int tag) {
  std::string rec = PatternRecord(129, tag);
  PutWord(&rec, 33, mark_a);
  PutWord(&rec, 35, mark_b);
  return rec;
}

std::string MakeFsectRecord(uint8_t byte33, uint8_t byte35, int tag) {
  std::string rec = PatternRecord(129, tag);
  rec[33] = static_cast<char>(byte33);
  rec[35] = static_cast<char>(byte35);
  return rec;
}

std::string MakeSleepRecord(const std::array<uint8_t, 14>& flags, int tag) {
  std::string rec = PatternRecord(56, tag);
  for (size_t c = 0; c < flags.size(); ++c)
    rec[c] = static_cast<char>(flags[c]);
  return rec;
}

void WriteMinimalHostConfig(const std::string& mes_dir) {
  WriteHostFile(mes_dir + "/define.cfg", MakeDefineRecord());
  WriteHostFile(mes_dir + "/channel.cfg", "");
  WriteHostFile(mes_dir + "/boards.cfg", "");
}

}  // namespace orva::testing
