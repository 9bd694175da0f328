/*
 * Names go into one byte buffer, and a probing table of entry numbers finds them by a hash that
 * ignores ASCII case. Case variants of a name share a hash and so lie on one probe path, where
 * lookups either stop at the exact spelling or compare all variants. Removal marks both entry and
 * slot, leaving entry numbers valid until a rebuild of the table drops the marks.
 */
#include "common/dir_listing.h"

#include "common/dos_path.h"
#include "common/sjis.h"
#include "common/text.h"

namespace orva {

// Must track double-byte characters just as SameFoldedName does: names equal there but hashed
// differently would never meet on a probe path.
uint32_t DirListing::HashFolded(std::string_view name) {
  // FNV-1a over the bytes FoldName gives, made on the fly.
  uint32_t h = 2166136261u;
  bool second = false;
  for (char c : name) {
    const char folded = second ? c : UpperAscii(c);
    second = !second && IsLeadByte(static_cast<uint8_t>(c));
    h ^= static_cast<uint8_t>(folded);
    h *= 16777619u;
  }
  return h;
}

void DirListing::Reserve(size_t n) {
  entries_.reserve(n);
  bytes_.reserve(n * 13);
  // A power of two lets hash & mask pick the slot; 40,000 names get 131,072 slots.
  size_t want = 16;
  while (want < 2 * n) want *= 2;
  if (want > table_.size()) {
    table_.assign(want, kEmpty);
    used_slots_ = 0;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].live) Insert(i);
    }
  }
}

// Ends only at an empty slot or when visit returns false, so the table must never fill up.
template <typename Visit>
void DirListing::ForEachMatch(std::string_view name, uint32_t hash,
                              Visit visit) const {
  if (table_.empty()) return;
  const size_t mask = table_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint32_t index = table_[slot];
    if (index == kEmpty) return;
    // A name inserted later may lie beyond this mark, so the probe goes on.
    if (index == kGone) continue;
    const Entry& e = entries_[index];
    if (e.live && e.hash == hash && SameFoldedName(NameOf(e), name)) {
      if (!visit(index)) return;
    }
  }
}

// Needs a free slot and checks for no duplicates. Marks of removed names are not reused.
void DirListing::Insert(uint32_t index) {
  const size_t mask = table_.size() - 1;
  size_t slot = entries_[index].hash & mask;
  while (table_[slot] != kEmpty) slot = (slot + 1) & mask;
  table_[slot] = index;
  ++used_slots_;
}

// With 16 slots and 8 used, the next Add comes here: 7 live names give 32 slots, while 3 keep 16
// and just shed the marks.
void DirListing::Grow() {
  // The table is rebuilt without the marks of removed names; it doubles
  // when live names fill more than a quarter of it.
  size_t size = table_.empty() ? 16 : table_.size();
  while (4 * (live_ + 1) > size) size *= 2;
  table_.assign(size, kEmpty);
  used_slots_ = 0;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].live) Insert(i);
  }
}

void DirListing::Add(std::string_view name, EntryType type) {
  const uint32_t hash = HashFolded(name);
  bool held = false;
  ForEachMatch(name, hash, [&](uint32_t i) {
    held = NameOf(entries_[i]) == name;
    if (held) entries_[i].type = type;
    return !held;
  });
  // Growing comes before the new entry is stored; otherwise the rebuild would insert it and Insert
  // below would do so again.
  if (held) return;
  // At most half of the slots are taken, so every probe ends soon.
  if (2 * (used_slots_ + 1) > table_.size()) Grow();
  Entry e;
  e.offset = static_cast<uint32_t>(bytes_.size());
  e.length = static_cast<uint32_t>(name.size());
  e.hash = hash;
  e.live = true;
  e.type = type;
  bytes_.append(name);
  entries_.push_back(e);
  Insert(static_cast<uint32_t>(entries_.size() - 1));
  ++live_;
}

// Probes by itself because it needs the slot, which ForEachMatch does not pass on. used_slots_
// stays, as the mark still lengthens probes.
void DirListing::Remove(std::string_view name) {
  const uint32_t hash = HashFolded(name);
  if (table_.empty()) return;
  const size_t mask = table_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint32_t index = table_[slot];
    if (index == kEmpty) return;
    if (index == kGone) continue;
    Entry& e = entries_[index];
    if (e.live && e.hash == hash && NameOf(e) == name) {
      e.live = false;
      table_[slot] = kGone;
      --live_;
      return;
    }
  }
}

bool DirListing::HasExact(std::string_view name, EntryType* type) const {
  bool found = false;
  ForEachMatch(name, HashFolded(name), [&](uint32_t i) {
    found = NameOf(entries_[i]) == name;
    if (found && type != nullptr) *type = entries_[i].type;
    return !found;
  });
  return found;
}

bool DirListing::Find(std::string_view name, std::string* on_disk,
                      EntryType* type) const {
  const Entry* best = nullptr;
  ForEachMatch(name, HashFolded(name), [&](uint32_t i) {
    const Entry& e = entries_[i];
    if (best == nullptr || PrefersSpelling(name, NameOf(e), NameOf(*best))) {
      best = &e;
    }
    // Probe order depends on insertion, so every variant is compared: "readme" finds "README"
    // before "Readme" if not held itself.
    return true;
  });
  if (best == nullptr) return false;
  on_disk->assign(NameOf(*best));
  if (type != nullptr) *type = best->type;
  return true;
}

}  // namespace orva
