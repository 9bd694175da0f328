// The host's configuration tables that the purge utility's start-up loads
// besides the catalogue: define.cfg, channel.cfg, boards.cfg, fboards.cfg
// and BSTAT.CFG before the catalogue; sleep.cfg, the stack areas, the
// membership sets and the spare channel slot after the field tables.
// The purge itself reads none of them; they are held until the program ends
// and nothing is ever written back to a configuration file.
#ifndef ORVA_PURGE_HOST_CONFIG_H_
#define ORVA_PURGE_HOST_CONFIG_H_

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/env.h"
#include "common/record_file.h"
#include "common/records.h"
#include "common/short_string.h"

namespace orva::purge {

// Directory prefixes of the start-up. Each is a plain prefix: a file's path
// is the directory text followed directly by the file name.
struct Directories {
  std::string txt_dir;      // from BBSTXT
  std::string mes_dir;      // from BBSMES
  std::string txt_sub_dir;  // txt_dir + "txt\"
  // For the notes on their files: the current directory taken for an
  // unset BBSMES or BBSTXT (CurrentDirHint).
  std::string mes_hint;
  std::string txt_hint;
};

// What the membership sets need of the loaded catalogue.
struct CatalogueMarks {
  int count = 0;                     // DatabaseCount, 0 to 10
  std::array<int16_t, 10> mark_a{};  // database n at index n-1
  std::array<int16_t, 10> mark_b{};
};

// Record sizes of the host files and of the blocks the loader allocates.
constexpr size_t kDefineRecordSize = 279;   // define.cfg
constexpr size_t kChannelRecordSize = 700;  // channel.cfg
constexpr size_t kSectRecordSize = 129;     // boards.cfg and fboards.cfg
constexpr size_t kBstatRecordSize = 553;    // BSTAT.CFG
constexpr size_t kSleepRecordSize = 56;     // sleep.cfg
constexpr size_t kChannelBlockSize = 4609;
constexpr size_t kStackAreaSize = 9000;

// Channel 0 is built in; channels 1 to 13 are the records of channel.cfg.
constexpr int kMaxChannelRecords = 13;
constexpr int kChannels = kMaxChannelRecords + 1;  // channels 0 to 13
constexpr int kSleepFlagCount = kChannels;
constexpr int kChannelItems = 20;
constexpr int kSectSlots = 100;  // slots 0 to 99
constexpr int kFsectSlots = 30;  // slots 1 to 30

// The channel 0 that every host has.
constexpr uint8_t kBuiltInChannelKind = 3;
constexpr char kBuiltInChannelLabel[] = "-----";
// Only channels of this kind keep their sleep byte.
constexpr uint8_t kSleepingChannelKind = 1;

// Byte offsets of one channel.cfg record.
struct ChannelRecordLayout {
  static constexpr size_t kCode = 0;
  static constexpr size_t kKind = 1;
  static constexpr size_t kLabel = 2;  // string[5]
  static constexpr size_t kWord1 = 8;
  static constexpr size_t kText1 = 10;  // string[80]
  static constexpr size_t kText2 = 91;
  static constexpr size_t kText3 = 172;
  static constexpr size_t kWord2 = 253;
  static constexpr size_t kWord3 = 255;
  static constexpr size_t kWord4 = 257;
  static constexpr size_t kItemText = 259;  // 20 x string[16]
  static constexpr size_t kItemTag = 599;   // 20 x string[4]
  static constexpr size_t kItemCount = 699;
};

// Byte offsets of the in-memory block of one channel. Bytes after kEnd are
// never set by the loader; they stay as allocated (zero).
struct ChannelBlockLayout {
  static constexpr size_t kItemCount = 0;
  static constexpr size_t kWords = 1;  // ChannelWord1 to 4, in order
  static constexpr size_t kKind = 9;
  static constexpr size_t kLabel = 10;  // string[5], right after the kind
  static constexpr size_t kText1 = 16;  // string[80] each
  static constexpr size_t kText2 = 97;
  static constexpr size_t kText3 = 178;
  static constexpr size_t kItemText = 259;  // 20 x string[16]
  static constexpr size_t kItemTag = 599;   // 20 x string[4]
  static constexpr size_t kEnd = 699;
};

// Offsets of the two marks that the membership sets look at: words in a
// boards.cfg record, single bytes in an fboards.cfg record.
constexpr size_t kSectMarkAOffset = 33;
constexpr size_t kSectMarkBOffset = 35;

static_assert(ChannelRecordLayout::kLabel + ShortString<5>::kSize ==
              ChannelRecordLayout::kWord1);
static_assert(ChannelRecordLayout::kText1 + 3 * ShortString<80>::kSize ==
              ChannelRecordLayout::kWord2);
static_assert(ChannelRecordLayout::kItemText +
                  kChannelItems * ShortString<16>::kSize ==
              ChannelRecordLayout::kItemTag);
static_assert(ChannelRecordLayout::kItemTag +
                  kChannelItems * ShortString<4>::kSize ==
              ChannelRecordLayout::kItemCount);
static_assert(ChannelRecordLayout::kItemCount + 1 == kChannelRecordSize);
static_assert(ChannelBlockLayout::kKind == ChannelBlockLayout::kWords + 8);
static_assert(ChannelBlockLayout::kLabel == ChannelBlockLayout::kKind + 1);
static_assert(ChannelBlockLayout::kText1 ==
              ChannelBlockLayout::kLabel + ShortString<5>::kSize);
static_assert(ChannelBlockLayout::kItemText ==
              ChannelBlockLayout::kText1 + 3 * ShortString<80>::kSize);
static_assert(ChannelBlockLayout::kItemTag ==
              ChannelBlockLayout::kItemText +
                  kChannelItems * ShortString<16>::kSize);
static_assert(ChannelBlockLayout::kEnd ==
              ChannelBlockLayout::kItemTag +
                  kChannelItems * ShortString<4>::kSize);
static_assert(ChannelBlockLayout::kEnd <= kChannelBlockSize);
static_assert(kSectMarkBOffset + 2 <= kSectRecordSize);
static_assert(DatabaseEntry::kMarkAOffset == kSectMarkAOffset &&
              DatabaseEntry::kMarkBOffset == kSectMarkBOffset);

// Read access to one channel block.
class ChannelBlockView {
 public:
  explicit ChannelBlockView(const uint8_t* block) : block_(block) {}

  uint8_t item_count() const;
  int16_t word(int k) const;  // ChannelWord1 to 4
  uint8_t kind() const;
  ShortString<5> label() const;
  ShortString<80> text(int k) const;       // ChannelText1 to 3
  ShortString<16> item_text(int j) const;  // 1 to 20
  ShortString<4> item_tag(int j) const;    // 1 to 20

 private:
  const uint8_t* block_;
};

// Everything the loader fills. Blocks are owned here and live as long as
// the tables; the tables refer to them.
struct HostTables {
  // define.cfg: its first record, whole.
  std::array<uint8_t, kDefineRecordSize> define_record{};

  // Channels 0 to channel_count; slot spare_channel of channel_table
  // refers to the block of channel 0 once loading has finished.
  int16_t channel_count = 0;
  int16_t spare_channel = 0;
  std::array<uint8_t*, kChannels + 1> channel_table{};
  std::array<uint8_t, kChannels> channel_codes{};
  std::array<std::unique_ptr<uint8_t[]>, kChannels> channel_blocks;
  std::array<std::unique_ptr<uint8_t[]>, kChannels> stack_areas;

  // boards.cfg: slot i (0 to sect_top) holds record i+1.
  int16_t sect_top = -1;
  std::array<std::unique_ptr<uint8_t[]>, kSectSlots> sect_table;
  // fboards.cfg: slot i (1 to fsect_count) holds record i; slot 0 unused.
  int16_t fsect_count = 0;
  std::array<std::unique_ptr<uint8_t[]>, kFsectSlots + 1> fsect_table;

  // BSTAT.CFG: its first record when bstat_loaded is 1.
  std::array<uint8_t, kBstatRecordSize> bstat_record{};
  uint8_t bstat_loaded = 0;

  // sleep.cfg: its first record; the first 14 bytes are the sleep flags of
  // channels 0 to 13.
  std::array<uint8_t, kSleepRecordSize> sleep_record{};
  uint8_t sleep_missing = 0;

  // Membership sets: bit i stands for section slot i, f-section slot i
  // (1 to 30) and database number i (1 to 10).
  std::bitset<kSectSlots> sect_marks;
  std::bitset<kSectSlots> full_set;
  std::bitset<kFsectSlots + 1> fsect_marks;
  std::bitset<kMaxDatabases + 1> database_marks;
  std::array<uint8_t, kSectSlots> sect_bytes{};
  std::array<uint8_t, kMaxDatabases + 1> database_bytes{};  // 1 to 10

  uint8_t sleep_flag(int channel) const { return sleep_record[channel]; }
  // The block of a loaded channel slot (0 to spare_channel).
  ChannelBlockView channel(int slot) const {
    return ChannelBlockView(channel_table[slot]);
  }
};

// Opens a start-up file that the start-up cannot do without, for reading
// records of record_size bytes, buffer_records at a time. One that cannot
// be opened for reading and writing (absent, read-only, not a regular
// file) stops with "<path> がありません".
Status OpenRequiredHostFile(Env* env, const std::string& path,
                            size_t record_size, size_t buffer_records,
                            std::unique_ptr<RecordReader>* reader);

// Creates empty tables.
std::unique_ptr<HostTables> NewHostTables();

// define.cfg, channel.cfg, boards.cfg, fboards.cfg, BSTAT.CFG, in this
// order. Fails with the stop or run-time error that ends the start-up.
Status LoadHostFilesBeforeCatalogue(Env* env, const Directories& dirs,
                                    HostTables* tables);

// sleep.cfg, the stack areas, the full set, the membership sets and the
// spare channel slot, in this order.
Status LoadHostFilesAfterFieldTables(Env* env, const Directories& dirs,
                                     const CatalogueMarks& catalogue,
                                     HostTables* tables);

// Fills the membership sets from the loaded sections, f-sections and
// catalogue (part of LoadHostFilesAfterFieldTables).
void BuildMarkSets(const CatalogueMarks& catalogue, HostTables* tables);

}  // namespace orva::purge

#endif  // ORVA_PURGE_HOST_CONFIG_H_
