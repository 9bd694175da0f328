// The names of one directory, found again without regard to case.
//
// A database directory may hold tens of thousands of files, and the
// programs ask for their names in another case than the one on disk, so
// the names are kept compactly: their bytes one after another in one
// buffer, and an open-addressing table keyed by a hash of the folded name
// (FoldName) with one slot per name to DOS. The slot holds the spelling a
// lookup prefers; the name's other spellings (its group: names that differ
// in the case of their letters) hang from it in a list, and once there are
// more than a few, each of them is also in a second table, keyed by the
// spelling itself. So a name held in thousands of spellings is looked up,
// added to and removed from without walking them all. A directory of
// 40,000 names takes under two megabytes and is read without an allocation
// per name.
#ifndef ORVA_COMMON_DIR_LISTING_H_
#define ORVA_COMMON_DIR_LISTING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"

namespace orva {

class DirListing {
 public:
  DirListing() = default;

  // Room for about n names without growing.
  void Reserve(size_t n);

  // Adds a name as it is on disk, with what the listing said it is; a name
  // already held is not added twice (its type is updated). A name longer
  // than any file system holds (over 65,535 bytes) is not kept.
  void Add(std::string_view name, EntryType type = EntryType::kUnknown);
  // Removes a name spelled exactly so; other case variants stay. When it
  // was the spelling lookups prefer, the others are sorted once, and stay
  // so until another spelling of the name is added.
  void Remove(std::string_view name);

  // Whether the name is held in exactly this spelling; *type, when given,
  // gets what it is.
  bool HasExact(std::string_view name, EntryType* type = nullptr) const;
  // The spelling on disk that a name means (PrefersSpelling): the name
  // itself when it is held so, otherwise the first in byte order of all
  // names that fold to the same text. False when there is none.
  bool Find(std::string_view name, std::string* on_disk,
            EntryType* type = nullptr) const;

  // Calls visit(spelling, type) for every spelling held of `name` (the
  // names that fold to the same text), the preferred one first.
  template <typename Visit>
  void ForEachSpelling(std::string_view name, Visit visit) const {
    const size_t slot = GroupSlot(name, Hash(name, true));
    if (slot == kNone) return;
    for (uint32_t i = folded_.slots[slot]; i != kNone; i = entries_[i].next) {
      if (entries_[i].flags & kLive) visit(NameOf(i), entries_[i].type);
    }
  }

  // Calls visit(name, type) for every name held, in the order they came.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Entry& e : entries_) {
      if (e.flags & kLive) visit(NameOf(e), e.type);
    }
  }

  size_t size() const { return live_; }

 private:
  struct Entry {
    uint32_t offset;  // into bytes_
    uint32_t next;    // the next spelling of the same name, or kNone
    uint16_t length;
    EntryType type;
    uint8_t flags;
  };
  static_assert(sizeof(Entry) == 12, "an entry is 12 bytes");

  // Entry flags. The group's flags (kIndexed, kSorted) are kept in the
  // entry of the preferred spelling, the group's head.
  static constexpr uint8_t kLive = 1;
  // Every live spelling of the group is in exact_; removed ones stay in
  // the group's list, marked, until it is walked.
  static constexpr uint8_t kIndexed = 2;
  // The spellings after the head, removed ones included, are in byte
  // order.
  static constexpr uint8_t kSorted = 4;
  // A group that is not indexed holds at most this many spellings, all
  // live, so that walking it stays a few steps.
  static constexpr size_t kSmallGroup = 8;

  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;  // table slots
  static constexpr uint32_t kGone = 0xFFFFFFFE;

  // Open addressing of entry numbers, with linear probing; at most half of
  // the slots are taken (entries and kGone marks). Each slot keeps eight
  // bits of its entry's hash, so that a probe seldom reads a name it
  // passes.
  struct Table {
    std::vector<uint32_t> slots;
    std::vector<uint8_t> tags;
    size_t used = 0;  // slots not kEmpty
    size_t live = 0;  // slots holding an entry
  };

  // A hash of the name, or of the name as FoldName gives it.
  static uint32_t Hash(std::string_view name, bool folded);
  // The bits of a hash that a slot keeps: not those that choose the slot.
  static uint8_t TagOf(uint32_t hash) { return static_cast<uint8_t>(hash >> 24); }
  // The slot of `t` whose entry match(entry number) accepts, or kNone.
  template <typename Match>
  static size_t Probe(const Table& t, uint32_t hash, Match match);
  std::string_view NameOf(const Entry& e) const {
    return std::string_view(bytes_).substr(e.offset, e.length);
  }
  std::string_view NameOf(uint32_t index) const { return NameOf(entries_[index]); }

  // The slot of folded_ whose group the name belongs to, or kNone.
  size_t GroupSlot(std::string_view name, uint32_t hash) const;
  // The entry of exactly this spelling in the group headed by `head`, or
  // kNone; *exact_slot, when given, gets its slot in exact_ if indexed.
  uint32_t ExactIn(uint32_t head, std::string_view name,
                   size_t* exact_slot = nullptr) const;
  // Puts entry `index` after the head of the group in `slot`, or ahead of
  // it when it comes first in byte order.
  void Link(size_t slot, uint32_t index);
  // The group in `slot` lost its head: the next spelling in byte order
  // takes its place, or the group goes.
  void NextHead(size_t slot);
  // The live entries of a list from `first` in byte order, linked so;
  // returns the first of them, or kNone.
  uint32_t SortList(uint32_t first);

  // Puts entry `index`, whose name has `hash`, into a table that does not
  // hold it.
  void Insert(Table* t, bool folded, uint32_t index, uint32_t hash);
  // Rebuilds a table with `size` slots (a power of two), without its
  // kGone marks.
  void Rebuild(Table* t, bool folded, size_t size);

  std::string bytes_;
  std::vector<Entry> entries_;
  Table folded_;  // the head of each group, by the folded name
  Table exact_;   // every spelling of an indexed group, by itself
  size_t live_ = 0;
};

}  // namespace orva

#endif  // ORVA_COMMON_DIR_LISTING_H_
