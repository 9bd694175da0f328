/*
 * Turns attachment names into a record number, a kind and a spelling and back, and gathers what a
 * directory holds under such names into one table. Read clears the table, then fills it either by
 * asking for single names or by going through the whole directory; both ways hand attachments to
 * Add. Add keeps the preferred entry of a name in slots_ and puts the others in more_, which Read
 * sorts at the end. Entry searches more_ by halving, so it depends on that sort.
 */
#include "purge/attachments.h"

#include <algorithm>
#include <array>

#include "common/dos_path.h"
#include "common/text.h"
#include "purge/data_record.h"

namespace orva::purge {

namespace {

// Where the seven letters of an attachment name stand.
constexpr std::array<size_t, 7> kLetterPlaces = {0, 1, 2, 3, 9, 10, 11};
constexpr size_t kNameLength = 12;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "ORVA", four digits, "." and three more bytes; the number and those three
// bytes in capitals.
bool ParseNumberedName(std::string_view name, uint16_t* number,
                       std::string* extension) {
  // The length is tested first, since the fixed positions below are read without further checks.
  if (name.size() != kNameLength || name[8] != '.') return false;
  if (UpperAscii(name[0]) != 'O' || UpperAscii(name[1]) != 'R' ||
      UpperAscii(name[2]) != 'V' || UpperAscii(name[3]) != 'A') {
    return false;
  }
  // Four digits give at most 9999, which fits 16 bits. 0000 passes here: ParseAttachmentName
  // refuses it, while ReadAll files it under number 0.
  uint16_t n = 0;
  for (size_t i = 4; i < 8; ++i) {
    if (!IsDigit(name[i])) return false;
    n = static_cast<uint16_t>(n * 10 + (name[i] - '0'));
  }
  *number = n;
  extension->clear();
  for (size_t i = 9; i < kNameLength; ++i) {
    extension->push_back(UpperAscii(name[i]));
  }
  return true;
}

// Which of a kind's names an extension is of.
enum class NameOf { kAttachment, kInterim };

// The kind whose extension (of the given name) this is.
bool ParseKind(const std::string& extension, NameOf name, AttachmentKind* kind) {
  for (AttachmentKind k : kAttachmentKinds) {
    const AttachmentKindInfo& info = InfoOf(k);
    if (extension == (name == NameOf::kInterim ? info.interim : info.extension)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

// Needs a name already known to have the twelve-byte form, as it indexes without a length check.
// ORVA0012.txt has small letters at places 4, 5 and 6 and gives 0x70; orva0012.TXT gives 0x0F.
Spelling SpellingOf(std::string_view name) {
  Spelling s = 0;
  for (size_t i = 0; i < kLetterPlaces.size(); ++i) {
    const char c = name[kLetterPlaces[i]];
    if (c >= 'a' && c <= 'z') s = static_cast<Spelling>(s | (1u << i));
  }
  return s;
}

// "ORVA", the number in four digits, and `extension`: short enough to be
// made without an allocation, as it is for every move of a run.
std::string NumberedName(uint16_t number, const char* extension) {
  std::string name = "ORVA0000.";
  // Digits are written from the right over the zeros, so 12 turns 0000 into 0012 and 0 leaves it
  // alone. Digits above the fourth would be dropped.
  for (size_t i = 7; number != 0 && i >= 4; --i, number /= 10) {
    name[i] = static_cast<char>('0' + number % 10);
  }
  name += extension;
  return name;
}

}  // namespace

std::string AttachmentName(uint16_t number, AttachmentKind kind,
                           Spelling spelling) {
  std::string name = ReportName(number, kind);
  for (size_t i = 0; i < kLetterPlaces.size(); ++i) {
    if (spelling & (1u << i)) {
      char& c = name[kLetterPlaces[i]];
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

bool ParseAttachmentName(std::string_view name, uint16_t* number, AttachmentKind* kind,
                         Spelling* spelling) {
  // The number and kind may already be written when this returns false, so they count only after
  // true.
  std::string extension;
  if (!ParseNumberedName(name, number, &extension) ||
      !ParseKind(extension, NameOf::kAttachment, kind) || *number == 0 ||
      *number > kMaxDataRecords) {
    return false;
  }
  *spelling = SpellingOf(name);
  return AttachmentName(*number, *kind, *spelling) == name;
}

std::string ReportName(uint16_t number, AttachmentKind kind) {
  return NumberedName(number, InfoOf(kind).extension);
}

std::string InterimName(uint16_t number, AttachmentKind kind) {
  return NumberedName(number, InfoOf(kind).interim);
}

Status DirectoryScan::Read(Env* env, const std::string& dir, std::string_view lead,
                           std::string_view set_aside_folder,
                           DirectoryScan* scan, uint16_t up_to) {
  // Number 0 has places too, so Slot needs no offset: two kinds times 10000 numbers make 20000
  // places, the last being 19999 for BIN of 9999.
  const size_t slots = kAttachmentKindCount * (kMaxDataRecords + 1);
  scan->slots_.assign(slots, SlotEntries{});
  scan->more_.clear();
  scan->interim_.assign(slots, false);
  scan->folder_held_ = false;
  scan->any_interim_ = false;
  // Up to 64 numbers are looked up by name, at most 64 * 4 + 1 = 257 queries. Above that the whole
  // directory is read and up_to limits nothing.
  ORVA_RETURN_IF_ERROR(up_to <= kLookedUpNumbers
                           ? scan->LookUp(env, dir, lead, set_aside_folder, up_to)
                           : scan->ReadAll(env, dir, lead, set_aside_folder));
  // Further entries of one name in byte order, so that every run handles
  // them alike.
  std::sort(scan->more_.begin(), scan->more_.end(),
            [](const auto& a, const auto& b) {
              // Slot order comes first because Entry searches by slot.
              if (a.first != b.first) return a.first < b.first;
              // Undoes Slot: 25 is number 12 and kind 1, BIN.
              const auto number =
                  static_cast<uint16_t>(a.first / kAttachmentKindCount);
              const auto kind =
                  static_cast<AttachmentKind>(a.first % kAttachmentKindCount);
              return AttachmentName(number, kind, a.second.spelling) <
                     AttachmentName(number, kind, b.second.spelling);
            });
  return Status::OK();
}

Status DirectoryScan::LookUp(Env* env, const std::string& dir, std::string_view lead,
                             std::string_view set_aside_folder, uint16_t up_to) {
  const std::string led(lead);
  for (uint16_t number = 1; number <= up_to; ++number) {
    for (AttachmentKind kind : kAttachmentKinds) {
      ORVA_RETURN_IF_ERROR(env->ListSpellings(
          dir, led + ReportName(number, kind), [&](std::string_view listed, EntryType type) {
            Add(number, kind, AttachmentEntry{SpellingOf(listed.substr(lead.size())), type});
          }));
      ORVA_RETURN_IF_ERROR(env->ListSpellings(
          dir, led + InterimName(number, kind), [&](std::string_view, EntryType) {
            interim_[Slot(number, kind)] = true;
            any_interim_ = true;
          }));
    }
  }
  return env->ListSpellings(dir, led + std::string(set_aside_folder),
                            [&](std::string_view, EntryType type) {
                              folder_held_ = true;
                              folder_type_ = type;
                            });
}

Status DirectoryScan::ReadAll(Env* env, const std::string& dir, std::string_view lead,
                              std::string_view set_aside_folder) {
  DirectoryScan* scan = this;
  const std::string folder = FoldName(set_aside_folder);
  std::string extension;
  ORVA_RETURN_IF_ERROR(env->ListDir(dir, [&](std::string_view listed,
                                             EntryType type) {
    if (listed.size() < lead.size() || !SameFoldedName(listed.substr(0, lead.size()), lead)) {
      return;
    }
    const std::string_view name = listed.substr(lead.size());
    uint16_t number = 0;
    if (ParseNumberedName(name, &number, &extension)) {
      AttachmentKind kind;
      if (ParseKind(extension, NameOf::kAttachment, &kind)) {
        scan->Add(number, kind, AttachmentEntry{SpellingOf(name), type});
      } else if (ParseKind(extension, NameOf::kInterim, &kind)) {
        scan->interim_[Slot(number, kind)] = true;
        scan->any_interim_ = true;
      }
      return;
    }
    if (name.size() == folder.size() && FoldName(name) == folder) {
      scan->folder_held_ = true;
      scan->folder_type_ = type;
    }
  }));
  return Status::OK();
}

void DirectoryScan::Add(uint16_t number, AttachmentKind kind,
                        AttachmentEntry entry) {
  const size_t slot = Slot(number, kind);
  SlotEntries& s = slots_[slot];
  // Stops at 255 rather than wrapping to 0, which would make a held name look free. Seven letters
  // allow 128 spellings, so distinct names stay below it.
  if (s.count < 255) ++s.count;
  if (s.count == 1) {
    s.first = entry;
    return;
  }
  const std::string asked = AttachmentName(number, kind);
  // When ORVA0012.TXT was listed first and ORVA0012.txt follows, the two change places: the
  // newcomer becomes first and the old one goes to more_. The listing order thus does not decide
  // which entry is first.
  if (PrefersSpelling(asked, AttachmentName(number, kind, entry.spelling),
                      AttachmentName(number, kind, s.first.spelling))) {
    std::swap(entry, s.first);
  }
  more_.emplace_back(slot, entry);
}

AttachmentEntry DirectoryScan::Entry(uint16_t number, AttachmentKind kind,
                                     size_t i) const {
  const size_t slot = Slot(number, kind);
  if (i == 0) return slots_[slot].first;
  // Finds the start of the slot's run in more_; entry 1 is the run's first, hence i - 1 below.
  // With i not below Count this would reach another slot's entry or the end of the vector.
  auto it = std::lower_bound(more_.begin(), more_.end(), slot,
                             [](const auto& e, size_t s) { return e.first < s; });
  return (it + static_cast<std::ptrdiff_t>(i - 1))->second;
}

}  // namespace orva::purge
