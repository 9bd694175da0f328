#include "common/dir_listing.h"

#include <algorithm>
#include <cstring>

#include "common/dos_path.h"
#include "common/sjis.h"
#include "common/text.h"

namespace orva {

namespace {

// Upper-cases the ASCII letters among eight bytes that are all below 0x80:
// 0x20 off each byte from 'a' to 'z'.
uint64_t UpperAsciiWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  const uint64_t from_a = w + kOnes * (0x80 - 'a');      // 0x80 set from 'a' on
  const uint64_t past_z = w + kOnes * (0x80 - 'z' - 1);  // 0x80 set past 'z'
  return w - ((from_a & ~past_z & kOnes * 0x80) >> 2);
}

}  // namespace

uint32_t DirListing::Hash(std::string_view name, bool folded) {
  // Eight bytes at a time, the last ones padded with zeros, folded as
  // FoldName folds them: a word of ASCII bytes at once, a word with a byte
  // of 0x80 or above byte by byte. Every spelling of a name has those bytes
  // in the same places, so each word of it goes the same way.
  uint64_t h = 0x9E3779B97F4A7C15u ^ name.size();
  bool second = false;  // the next byte is the second of a character
  for (size_t i = 0; i < name.size(); i += 8) {
    const size_t n = std::min<size_t>(8, name.size() - i);
    const auto* p = reinterpret_cast<const unsigned char*>(name.data() + i);
    uint64_t w = 0;
    if (n == 8) {
      std::memcpy(&w, p, 8);
    } else {
      for (size_t k = 0; k < n; ++k) w |= uint64_t{p[k]} << (8 * k);
    }
    if (folded && !second && (w & 0x8080808080808080u) == 0) {
      w = UpperAsciiWord(w);
    } else if (folded) {
      w = 0;
      for (size_t k = 0; k < n; ++k) {
        const unsigned char c =
            second ? p[k] : static_cast<unsigned char>(UpperAscii(static_cast<char>(p[k])));
        second = !second && IsLeadByte(p[k]);
        w |= uint64_t{c} << (8 * k);
      }
    }
    h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  h *= 0xC4CEB9FE1A85EC53u;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}

void DirListing::Reserve(size_t n) {
  entries_.reserve(n);
  bytes_.reserve(n * 13);
  size_t want = 16;
  while (want < 2 * n) want *= 2;
  if (want > folded_.slots.size()) Rebuild(&folded_, true, want);
}

void DirListing::Rebuild(Table* t, bool folded, size_t size) {
  std::vector<uint32_t> old = std::move(t->slots);
  t->slots.assign(size, kEmpty);
  t->tags.assign(size, 0);
  t->used = 0;
  t->live = 0;
  for (uint32_t index : old) {
    if (index != kEmpty && index != kGone) Insert(t, folded, index, Hash(NameOf(index), folded));
  }
}

void DirListing::Insert(Table* t, bool folded, uint32_t index, uint32_t hash) {
  if (2 * (t->used + 1) > t->slots.size()) {
    // Doubles when live entries fill half of it, so that a quarter is
    // taken afterwards; with many kGone marks it only drops them.
    size_t size = 16;
    while (size < 4 * t->live) size *= 2;
    Rebuild(t, folded, size);
  }
  const size_t mask = t->slots.size() - 1;
  size_t slot = hash & mask;
  while (t->slots[slot] != kEmpty && t->slots[slot] != kGone) slot = (slot + 1) & mask;
  if (t->slots[slot] == kEmpty) ++t->used;
  t->slots[slot] = index;
  t->tags[slot] = TagOf(hash);
  ++t->live;
}

template <typename Match>
size_t DirListing::Probe(const Table& t, uint32_t hash, Match match) {
  if (t.slots.empty()) return kNone;
  const size_t mask = t.slots.size() - 1;
  const uint8_t tag = TagOf(hash);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t index = t.slots[slot];
    if (index == kEmpty) return kNone;
    if (index != kGone && t.tags[slot] == tag && match(index)) return slot;
  }
}

size_t DirListing::GroupSlot(std::string_view name, uint32_t hash) const {
  // Most names are asked for as they are spelled on disk.
  return Probe(folded_, hash, [&](uint32_t index) {
    const std::string_view held = NameOf(index);
    return held == name || SameFoldedName(held, name);
  });
}

uint32_t DirListing::ExactIn(uint32_t head, std::string_view name,
                             size_t* exact_slot) const {
  if ((entries_[head].flags & kIndexed) == 0) {
    for (uint32_t i = head; i != kNone; i = entries_[i].next) {
      if (NameOf(i) == name) return i;
    }
    return kNone;
  }
  const size_t slot = Probe(exact_, Hash(name, false),
                            [&](uint32_t index) { return NameOf(index) == name; });
  if (slot == kNone) return kNone;
  if (exact_slot != nullptr) *exact_slot = slot;
  return exact_.slots[slot];
}

void DirListing::Link(size_t slot, uint32_t index) {
  const uint32_t head = folded_.slots[slot];
  Entry& h = entries_[head];
  Entry& e = entries_[index];
  if (NameOf(e) < NameOf(h)) {
    // The new preferred spelling: it heads the group and takes its flags.
    e.next = head;
    e.flags = static_cast<uint8_t>(e.flags | (h.flags & (kIndexed | kSorted)));
    h.flags = static_cast<uint8_t>(h.flags & ~(kIndexed | kSorted));
    folded_.slots[slot] = index;
    return;
  }
  e.next = h.next;
  h.next = index;
  if (e.next != kNone && !(NameOf(e) < NameOf(e.next))) {
    h.flags = static_cast<uint8_t>(h.flags & ~kSorted);
  }
}

uint32_t DirListing::SortList(uint32_t first) {
  std::vector<uint32_t> order;
  for (uint32_t i = first; i != kNone; i = entries_[i].next) {
    if (entries_[i].flags & kLive) order.push_back(i);
  }
  if (order.empty()) return kNone;
  std::sort(order.begin(), order.end(),
            [this](uint32_t a, uint32_t b) { return NameOf(a) < NameOf(b); });
  for (size_t k = 0; k + 1 < order.size(); ++k) entries_[order[k]].next = order[k + 1];
  entries_[order.back()].next = kNone;
  return order.front();
}

void DirListing::NextHead(size_t slot) {
  const Entry& old = entries_[folded_.slots[slot]];
  const auto group = static_cast<uint8_t>(old.flags & (kIndexed | kSorted));
  uint32_t next = old.next;
  if (group & kSorted) {
    // Removed spellings ahead of the first live one leave the list here.
    while (next != kNone && (entries_[next].flags & kLive) == 0) next = entries_[next].next;
  } else {
    next = SortList(next);
  }
  if (next == kNone) {
    folded_.slots[slot] = kGone;
    --folded_.live;
    return;
  }
  Entry& h = entries_[next];
  h.flags = static_cast<uint8_t>(h.flags | group | kSorted);
  folded_.slots[slot] = next;
}

void DirListing::Add(std::string_view name, EntryType type) {
  if (name.size() > UINT16_MAX) return;
  const uint32_t hash = Hash(name, true);
  const size_t slot = GroupSlot(name, hash);
  size_t spellings = 0;
  if (slot != kNone) {
    const uint32_t head = folded_.slots[slot];
    const uint32_t held = ExactIn(head, name);
    if (held != kNone) {
      entries_[held].type = type;
      return;
    }
    if ((entries_[head].flags & kIndexed) == 0) {
      for (uint32_t i = head; i != kNone; i = entries_[i].next) ++spellings;
    }
  }
  Entry e;
  e.offset = static_cast<uint32_t>(bytes_.size());
  e.next = kNone;
  e.length = static_cast<uint16_t>(name.size());
  e.type = type;
  e.flags = kLive;
  bytes_.append(name);
  entries_.push_back(e);
  const auto index = static_cast<uint32_t>(entries_.size() - 1);
  ++live_;
  if (slot == kNone) {
    entries_[index].flags |= kSorted;
    Insert(&folded_, true, index, hash);
    return;
  }
  Link(slot, index);
  const uint32_t head = folded_.slots[slot];
  if (entries_[head].flags & kIndexed) {
    Insert(&exact_, false, index, Hash(name, false));
  } else if (spellings + 1 > kSmallGroup) {
    for (uint32_t i = head; i != kNone; i = entries_[i].next) {
      Insert(&exact_, false, i, Hash(NameOf(i), false));
    }
    entries_[head].flags |= kIndexed;
  }
}

void DirListing::Remove(std::string_view name) {
  const size_t slot = GroupSlot(name, Hash(name, true));
  if (slot == kNone) return;
  const uint32_t head = folded_.slots[slot];
  uint32_t index = kNone;
  if (entries_[head].flags & kIndexed) {
    // It stays in the group's list, marked removed, until the list is
    // walked.
    size_t exact_slot = 0;
    index = ExactIn(head, name, &exact_slot);
    if (index == kNone) return;
    exact_.slots[exact_slot] = kGone;
    --exact_.live;
  } else {
    uint32_t prev = kNone;
    for (uint32_t i = head; i != kNone; prev = i, i = entries_[i].next) {
      if (NameOf(i) == name) {
        index = i;
        break;
      }
    }
    if (index == kNone) return;
    if (prev != kNone) entries_[prev].next = entries_[index].next;
  }
  entries_[index].flags = static_cast<uint8_t>(entries_[index].flags & ~kLive);
  --live_;
  if (index == head) NextHead(slot);
}

bool DirListing::HasExact(std::string_view name, EntryType* type) const {
  const size_t slot = GroupSlot(name, Hash(name, true));
  if (slot == kNone) return false;
  const uint32_t index = ExactIn(folded_.slots[slot], name);
  if (index == kNone) return false;
  if (type != nullptr) *type = entries_[index].type;
  return true;
}

bool DirListing::Find(std::string_view name, std::string* on_disk,
                      EntryType* type) const {
  const size_t slot = GroupSlot(name, Hash(name, true));
  if (slot == kNone) return false;
  const uint32_t head = folded_.slots[slot];
  uint32_t index = NameOf(head) == name ? head : ExactIn(head, name);
  if (index == kNone) index = head;
  on_disk->assign(NameOf(index));
  if (type != nullptr) *type = entries_[index].type;
  return true;
}

}  // namespace orva
