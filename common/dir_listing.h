// The names of one directory, found again without regard to case.
//
// A database directory may hold tens of thousands of files, and the
// programs ask for their names in another case than the one on disk, so
// the names are kept compactly: their bytes one after another in one
// buffer, and an open-addressing table of entry numbers keyed by a hash of
// the folded name (FoldName). A directory of 40,000 names takes under two
// megabytes and is read without an allocation per name.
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
  // already held is not added twice (its type is updated).
  void Add(std::string_view name, EntryType type = EntryType::kUnknown);
  // Removes a name spelled exactly so; other case variants stay.
  void Remove(std::string_view name);

  // Whether the name is held in exactly this spelling; *type, when given,
  // gets what it is.
  bool HasExact(std::string_view name, EntryType* type = nullptr) const;
  // The spelling on disk that a name means (PrefersSpelling): the name
  // itself when it is held so, otherwise the first in byte order of all
  // names that fold to the same text. False when there is none.
  bool Find(std::string_view name, std::string* on_disk,
            EntryType* type = nullptr) const;

  // Calls visit(name, type) for every name held.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Entry& e : entries_) {
      if (e.live) visit(NameOf(e), e.type);
    }
  }

  size_t size() const { return live_; }

 private:
  struct Entry {
    uint32_t offset;  // into bytes_
    uint32_t length;
    uint32_t hash;    // of the folded name
    bool live;
    EntryType type;
  };

  // A hash of the name as FoldName gives it.
  static uint32_t HashFolded(std::string_view name);
  std::string_view NameOf(const Entry& e) const {
    return std::string_view(bytes_).substr(e.offset, e.length);
  }
  // Calls visit(entry index) for every live entry that is the same name as
  // `name` to DOS; stops early when visit returns false.
  template <typename Visit>
  void ForEachMatch(std::string_view name, uint32_t hash, Visit visit) const;
  void Insert(uint32_t index);
  void Grow();

  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr uint32_t kGone = 0xFFFFFFFE;

  std::string bytes_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> table_;  // entry numbers, kEmpty or kGone
  size_t used_slots_ = 0;        // entries and kGone marks in table_
  size_t live_ = 0;
};

}  // namespace orva

#endif  // ORVA_COMMON_DIR_LISTING_H_
