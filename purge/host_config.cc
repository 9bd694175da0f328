/*
 * Reads the host's configuration files into HostTables and derives from them the tables and mark
 * sets that depend on more than one source. Loading has two stages: the first reads the
 * definitions, channels, sections and the optional BSTAT.CFG; the second uses the channel table to
 * filter the sleep flags and allocate stack areas, then builds the mark sets with the catalogue's
 * marks. A required file that is missing stops the load, while an optional one leaves a count or
 * flag that says so. Channel records are rearranged into blocks, which ChannelBlockView reads with
 * numbers starting at 1.
 */
#include "purge/host_config.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/record_file.h"
#include "purge/messages.h"
#include "purge/stops.h"

namespace orva::purge {

namespace {

// Few records are read from most of these files: a small buffer will do.
constexpr size_t kHostFileBufferRecords = 8;

// The record and the block order their fields differently: the four words lie apart in the record
// but side by side in the block, where word(1) to word(4) find them. Short strings are copied with
// their maximum lengths, so each field takes one byte more than its text.
void CopyRecordIntoBlock(const uint8_t* rec, uint8_t* block) {
  using R = ChannelRecordLayout;
  using B = ChannelBlockLayout;
  block[B::kKind] = rec[R::kKind];
  CopyShortString(rec + R::kLabel, block + B::kLabel, 5);
  std::memcpy(block + B::kWords, rec + R::kWord1, 2);
  CopyShortString(rec + R::kText1, block + B::kText1, 80);
  CopyShortString(rec + R::kText2, block + B::kText2, 80);
  CopyShortString(rec + R::kText3, block + B::kText3, 80);
  std::memcpy(block + B::kWords + 2, rec + R::kWord2, 2);
  std::memcpy(block + B::kWords + 4, rec + R::kWord3, 2);
  std::memcpy(block + B::kWords + 6, rec + R::kWord4, 2);
  // The lists hold 20 items; a larger count is taken as 20, so that nothing
  // is read or written beyond them.
  uint8_t count = std::min<uint8_t>(rec[R::kItemCount], kChannelItems);
  // Stores the limited count, not the record's: 25 is kept as 20, so code that loops to
  // item_count() stays within the items copied.
  block[B::kItemCount] = count;
  for (size_t j = 0; j < count; ++j) {
    // The strides are the text length plus a length byte, 17 for a text and 5 for a tag; the
    // second item (j = 1) starts at 17 and 5. Items past the count are not written.
    CopyShortString(rec + R::kItemText + 17 * j, block + B::kItemText + 17 * j,
                    16);
    CopyShortString(rec + R::kItemTag + 5 * j, block + B::kItemTag + 5 * j, 4);
  }
}

Status LoadDefine(Env* env, const Directories& dirs, HostTables* t) {
  std::unique_ptr<RecordReader> reader;
  ORVA_RETURN_IF_ERROR(OpenRequiredHostFile(env, dirs.mes_dir + "define.cfg",
                                            kDefineRecordSize,
                                            kHostFileBufferRecords, &reader)
                           .WithHint(dirs.mes_hint));
  ORVA_RETURN_IF_ERROR(reader->Read(t->define_record.data()));
  return reader->Close();
}

Status LoadChannels(Env* env, const Directories& dirs, HostTables* t) {
  std::unique_ptr<RecordReader> reader;
  ORVA_RETURN_IF_ERROR(OpenRequiredHostFile(env, dirs.mes_dir + "channel.cfg",
                                            kChannelRecordSize,
                                            kHostFileBufferRecords, &reader)
                           .WithHint(dirs.mes_hint));
  t->channel_count = 0;
  // Channel 0 does not come from the file: it is built here, with code 1, and the file's records
  // are numbered from 1.
  t->channel_codes[0] = 1;

  std::unique_ptr<uint8_t[]> block = env->Allocate(kChannelBlockSize);
  if (block == nullptr) return StopNoMemory(msg::kChannelTag, 0);
  block[ChannelBlockLayout::kKind] = kBuiltInChannelKind;
  std::memcpy(block.get() + ChannelBlockLayout::kLabel + 1,
              kBuiltInChannelLabel, 5);
  // The label is a short string: this byte is its length, and the five characters stand after it.
  block[ChannelBlockLayout::kLabel] = 5;
  // channel_table holds plain pointers and channel_blocks owns the memory. The pointer is taken
  // before the move, and stays valid because moving a unique_ptr does not move the block it owns.
  t->channel_table[0] = block.get();
  t->channel_blocks[0] = std::move(block);

  // The tables have room for channels 0 to 13: records after the
  // thirteenth are not read, like the surplus of boards.cfg.
  uint8_t rec[kChannelRecordSize];
  while (!reader->AtEnd() && t->channel_count < kMaxChannelRecords) {
    // The count goes up before the read, so on a failed read it already includes the unfinished
    // channel; the error ends the load.
    int n = ++t->channel_count;
    ORVA_RETURN_IF_ERROR(reader->Read(rec));
    t->channel_codes[n] = rec[ChannelRecordLayout::kCode];
    block = env->Allocate(kChannelBlockSize);
    if (block == nullptr) return StopNoMemory(msg::kChannelTag, n);
    CopyRecordIntoBlock(rec, block.get());
    t->channel_table[n] = block.get();
    t->channel_blocks[n] = std::move(block);
  }
  // The slot after the last channel: 3 records give 4, and a full table of 13 gives 14. The second
  // stage points it at channel 0's block.
  t->spare_channel = static_cast<int16_t>(t->channel_count + 1);
  return reader->Close();
}

// Reads records into 129-byte blocks for slots first to last, while the
// file lasts; returns the slot after the last one filled in *next.
template <size_t N>
Status LoadSectBlocks(Env* env, RecordReader* reader, const char* tag,
                      int first, int last,
                      std::array<std::unique_ptr<uint8_t[]>, N>* table,
                      int* next) {
  // With first = 1 and three records, slots 1 to 3 are filled and *next is 4; an empty file leaves
  // *next equal to first. `last` is itself filled, so the table needs last + 1 elements. *next is
  // not written when a read or an allocation fails.
  int i = first;
  while (!reader->AtEnd() && i <= last) {
    std::unique_ptr<uint8_t[]> block = env->Allocate(kSectRecordSize);
    if (block == nullptr) return StopNoMemory(tag, i);
    // The block enters the table only after a successful read, so no slot holds a half-read
    // record.
    ORVA_RETURN_IF_ERROR(reader->Read(block.get()));
    (*table)[i] = std::move(block);
    ++i;
  }
  *next = i;
  return reader->Close();
}

Status LoadSections(Env* env, const Directories& dirs, HostTables* t) {
  std::unique_ptr<RecordReader> reader;
  ORVA_RETURN_IF_ERROR(OpenRequiredHostFile(env, dirs.mes_dir + "boards.cfg",
                                            kSectRecordSize,
                                            kHostFileBufferRecords, &reader)
                           .WithHint(dirs.mes_hint));
  int next = 0;
  ORVA_RETURN_IF_ERROR(LoadSectBlocks(env, reader.get(), msg::kSectTag, 0,
                                      kSectSlots - 1, &t->sect_table, &next));
  // Slots start at 0, so this is the highest filled one: five records give 4, and an empty file
  // gives -1, which makes BuildMarkSets pass over every slot.
  t->sect_top = static_cast<int16_t>(next - 1);
  return Status::OK();
}

Status LoadFsections(Env* env, const Directories& dirs, HostTables* t) {
  std::unique_ptr<RecordReader> reader;
  bool opened = false;
  Status why_not;
  ORVA_RETURN_IF_ERROR(OpenRecordReader(env, dirs.mes_dir + "fboards.cfg",
                                        kSectRecordSize, kHostFileBufferRecords,
                                        &reader, &opened, &why_not));
  // The reason a file could not be opened is handed to a note instead of being returned, so the
  // load goes on without this file.
  NoteUnopenable(env, why_not.WithHint(dirs.mes_hint));
  // Set before the early return, so that a file that was not opened reads as no sections.
  t->fsect_count = 0;
  if (!opened) return Status::OK();
  int next = 1;
  ORVA_RETURN_IF_ERROR(LoadSectBlocks(env, reader.get(), msg::kFsectTag, 1,
                                      kFsectSlots, &t->fsect_table, &next));
  // Slots start at 1 here, so three records end with next = 4 and a count of 3.
  t->fsect_count = static_cast<int16_t>(next - 1);
  return Status::OK();
}

Status LoadBstat(Env* env, const Directories& dirs, HostTables* t) {
  std::unique_ptr<RecordReader> reader;
  bool opened = false;
  Status why_not;
  ORVA_RETURN_IF_ERROR(OpenRecordReader(env, dirs.txt_sub_dir + "BSTAT.CFG",
                                        kBstatRecordSize,
                                        kHostFileBufferRecords, &reader,
                                        &opened, &why_not));
  NoteUnopenable(env, why_not.WithHint(dirs.txt_hint));
  // Tells later code whether bstat_record came from the file; without the file the record is left
  // untouched.
  t->bstat_loaded = opened ? 1 : 0;
  if (!opened) return Status::OK();
  ORVA_RETURN_IF_ERROR(reader->Read(t->bstat_record.data()));
  return reader->Close();
}

// Needs the channel table, so LoadChannels must have run before it.
Status LoadSleep(Env* env, const Directories& dirs, HostTables* t) {
  std::unique_ptr<RecordReader> reader;
  bool opened = false;
  Status why_not;
  ORVA_RETURN_IF_ERROR(OpenRecordReader(env, dirs.mes_dir + "sleep.cfg",
                                        kSleepRecordSize,
                                        kHostFileBufferRecords, &reader,
                                        &opened, &why_not));
  NoteUnopenable(env, why_not.WithHint(dirs.mes_hint));
  if (!opened) {
    // The rest of the record stays as the tables were created (zero).
    t->sleep_missing = 1;
    std::fill_n(t->sleep_record.begin(), kSleepFlagCount, uint8_t{0});
    return Status::OK();
  }
  t->sleep_missing = 0;
  ORVA_RETURN_IF_ERROR(reader->Read(t->sleep_record.data()));
  ORVA_RETURN_IF_ERROR(reader->Close());
  // A flag read from the file survives only for a channel whose block has the sleeping kind; for
  // the other channels up to channel_count it is cleared.
  for (int c = 0; c <= t->channel_count; ++c) {
    const uint8_t* block = t->channel_table[c];
    if (block == nullptr ||
        ChannelBlockView(block).kind() != kSleepingChannelKind) {
      t->sleep_record[c] = 0;
    }
  }
  return Status::OK();
}

// Channels 0 to channel_count each get an area, so two records give three areas; the spare channel
// gets none.
Status AllocateStackAreas(Env* env, HostTables* t) {
  for (int c = 0; c <= t->channel_count; ++c) {
    t->stack_areas[c] = env->Allocate(kStackAreaSize);
    if (t->stack_areas[c] == nullptr) return StopNoMemory(msg::kStackTag, c);
  }
  return Status::OK();
}

}  // namespace

uint8_t ChannelBlockView::item_count() const {
  return block_[ChannelBlockLayout::kItemCount];
}

// k runs from 1 to 4 and is not checked: word(3) reads at offset 4 of the words, where
// CopyRecordIntoBlock put the record's third word.
int16_t ChannelBlockView::word(int k) const {
  return LoadI16(block_ + ChannelBlockLayout::kWords + 2 * (k - 1));
}

uint8_t ChannelBlockView::kind() const {
  return block_[ChannelBlockLayout::kKind];
}

ShortString<5> ChannelBlockView::label() const {
  ShortString<5> s;
  s.DecodeFrom(block_ + ChannelBlockLayout::kLabel);
  return s;
}

// k must be 1 to 3; it indexes the offsets without a check.
ShortString<80> ChannelBlockView::text(int k) const {
  static constexpr size_t kOffsets[] = {ChannelBlockLayout::kText1,
                                        ChannelBlockLayout::kText2,
                                        ChannelBlockLayout::kText3};
  ShortString<80> s;
  s.DecodeFrom(block_ + kOffsets[k - 1]);
  return s;
}

// j counts from 1 and must not exceed item_count(): item 2 starts at offset 17.
ShortString<16> ChannelBlockView::item_text(int j) const {
  ShortString<16> s;
  s.DecodeFrom(block_ + ChannelBlockLayout::kItemText + 17 * (j - 1));
  return s;
}

// Numbered like item_text, with a stride of 5: tag 3 starts at offset 10.
ShortString<4> ChannelBlockView::item_tag(int j) const {
  ShortString<4> s;
  s.DecodeFrom(block_ + ChannelBlockLayout::kItemTag + 5 * (j - 1));
  return s;
}

// An error from the opening is passed on as it is, while a file merely reported as not opened
// becomes the missing-file stop, which carries the reason.
Status OpenRequiredHostFile(Env* env, const std::string& path,
                            size_t record_size, size_t buffer_records,
                            std::unique_ptr<RecordReader>* reader) {
  bool opened = false;
  Status why_not;
  ORVA_RETURN_IF_ERROR(OpenRecordReader(env, path, record_size, buffer_records,
                                        reader, &opened, &why_not));
  if (!opened) return StopMissingFile(path, why_not);
  return Status::OK();
}

std::unique_ptr<HostTables> NewHostTables() {
  // make_unique value-initialises the tables; LoadSleep relies on that for the part of its record
  // it does not clear.
  return std::make_unique<HostTables>();
}

// The first failure ends the stage, so the order decides which of several missing files is
// reported: define.cfg comes before channel.cfg and boards.cfg.
Status LoadHostFilesBeforeCatalogue(Env* env, const Directories& dirs,
                                    HostTables* tables) {
  ORVA_RETURN_IF_ERROR(LoadDefine(env, dirs, tables));
  ORVA_RETURN_IF_ERROR(LoadChannels(env, dirs, tables));
  ORVA_RETURN_IF_ERROR(LoadSections(env, dirs, tables));
  ORVA_RETURN_IF_ERROR(LoadFsections(env, dirs, tables));
  return LoadBstat(env, dirs, tables);
}

Status LoadHostFilesAfterFieldTables(Env* env, const Directories& dirs,
                                     const CatalogueMarks& catalogue,
                                     HostTables* tables) {
  ORVA_RETURN_IF_ERROR(LoadSleep(env, dirs, tables));
  ORVA_RETURN_IF_ERROR(AllocateStackAreas(env, tables));
  tables->full_set.set();
  BuildMarkSets(catalogue, tables);
  // The spare channel shares channel 0's block without owning it; channel_blocks[0] must stay
  // alive as long as either entry is used.
  tables->channel_table[tables->spare_channel] = tables->channel_table[0];
  return Status::OK();
}

// Can be run again on loaded tables, since it resets the three sets before filling them. Section
// bits count from 0, the other two sets from 1.
void BuildMarkSets(const CatalogueMarks& catalogue, HostTables* tables) {
  HostTables* t = tables;
  t->sect_marks.reset();
  t->fsect_marks.reset();
  t->database_marks.reset();

  for (int i = 0; i < kSectSlots; ++i) {
    // Cleared for every slot, including those past sect_top that have no record to read.
    t->sect_bytes[i] = 0;
    if (i > t->sect_top) continue;
    const uint8_t* rec = t->sect_table[i].get();
    int16_t mark_a = LoadI16(rec + kSectMarkAOffset);
    int16_t mark_b = LoadI16(rec + kSectMarkBOffset);
    // The marks are signed words here, and mark B counts only when it is 1: A = 5 with B = 0
    // leaves the bit clear.
    if (mark_a == 0 || mark_a == 1 || mark_b == 1) t->sect_marks.set(i);
  }

  for (int i = 1; i <= kFsectSlots && i <= t->fsect_count; ++i) {
    const uint8_t* rec = t->fsect_table[i].get();
    // These marks are compared as single unsigned bytes, and 0 or 1 in either sets the bit, so 5
    // and 0 do set it here.
    if (rec[kSectMarkAOffset] <= 1 || rec[kSectMarkBOffset] <= 1) {
      t->fsect_marks.set(i);
    }
  }

  // Limits the count to the size of the mark tables, so a larger or negative count cannot lead the
  // loop outside them.
  int count = std::clamp(catalogue.count, 0, kMaxDatabases);
  for (int i = 1; i <= kMaxDatabases; ++i) {
    t->database_bytes[i] = 0;
    if (i > count) continue;
    // Database numbers start at 1 but the catalogue's marks at 0: database 1 uses element 0.
    if (catalogue.mark_a[i - 1] <= 1 || catalogue.mark_b[i - 1] <= 1) {
      t->database_marks.set(i);
    }
  }
}

}  // namespace orva::purge
