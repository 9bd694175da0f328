// The attached files of a database's records, and what the purge finds of
// them in one listing of the database's directory.
//
// Record n's attachments are ORVAnnnn.txt and ORVAnnnn.bin (nnnn: n in four
// digits) in the database's directory. Names are matched without regard to
// case, so on Linux one name may be held by several entries that differ in
// case only; each of them belongs to the record.
#ifndef ORVA_PURGE_ATTACHMENTS_H_
#define ORVA_PURGE_ATTACHMENTS_H_

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/env.h"
#include "purge/data_record.h"

namespace orva::purge {

// The kinds of attachment, in the order a record's moves are made and
// reported; each kind's entry in kAttachmentKindInfo says how its names are
// spelled. A new kind is a new row there; the journal keeps a kind by its
// index in kAttachmentKinds.
enum class AttachmentKind : uint8_t { kTxt, kBin };
inline constexpr AttachmentKind kAttachmentKinds[] = {AttachmentKind::kTxt,
                                                      AttachmentKind::kBin};
inline constexpr size_t kAttachmentKindCount = std::size(kAttachmentKinds);

struct AttachmentKindInfo {
  const char* extension;  // in capitals, as the report spells it: "TXT"
  const char* interim;    // the interim name's extension: "TX$"
};
inline constexpr AttachmentKindInfo kAttachmentKindInfo[] = {
    {"TXT", "TX$"},
    {"BIN", "BI$"},
};
static_assert(std::size(kAttachmentKindInfo) == kAttachmentKindCount);

inline const AttachmentKindInfo& InfoOf(AttachmentKind kind) {
  return kAttachmentKindInfo[static_cast<size_t>(kind)];
}

// How an attachment name is spelled on disk: bit i is set when the i-th of
// its seven letters (O, R, V, A and the three of the extension) is small.
using Spelling = uint8_t;
// ORVAnnnn.txt, the spelling the purge gives the names it makes.
inline constexpr Spelling kBuiltSpelling = 0x70;
// Every bit a spelling has: one for each of the seven letters.
inline constexpr Spelling kAllSpellings = 0x7F;

// The name as it is spelled on disk.
std::string AttachmentName(uint16_t number, AttachmentKind kind,
                           Spelling spelling = kBuiltSpelling);
// The number (1 to 9999), kind and spelling of an attachment's name as it
// is on disk; false for any other name.
bool ParseAttachmentName(std::string_view name, uint16_t* number, AttachmentKind* kind,
                         Spelling* spelling);
// ORVAnnnn.TXT / ORVAnnnn.BIN: how the report lines name an attachment.
std::string ReportName(uint16_t number, AttachmentKind kind);
// ORVAnnnn.TX$ / ORVAnnnn.BI$: the name an attachment of old number nnnn
// passes through on its way to a name that another file still holds.
std::string InterimName(uint16_t number, AttachmentKind kind);

// One directory entry under an attachment name.
struct AttachmentEntry {
  Spelling spelling = kBuiltSpelling;
  EntryType type = EntryType::kRegular;
};

// The attachment entries of a directory, read with one listing; also
// whether interim names are held, and what holds the name of the
// database's set-aside folder. The table has a place for every record
// number, so its size does not depend on the data file.
class DirectoryScan {
 public:
  // `set_aside_folder` is the folder's name within the directory; names
  // count only with `lead` before them (DatabaseFiles::lead), which is
  // passed over. With `up_to` below kMaxDataRecords, only the names of
  // numbers 1 to `up_to` are asked for (the rest of the table stays empty,
  // and AnyInterimHeld tells of those numbers alone): a small database in
  // a directory of many files is read by looking its names up, not by
  // going through every name.
  static Status Read(Env* env, const std::string& dir, std::string_view lead,
                     std::string_view set_aside_folder, DirectoryScan* scan,
                     uint16_t up_to = kMaxDataRecords);

  // How many entries a name has, in any case, and entry `i` of them
  // (i < Count): the one a lookup of the name means first (the spelling
  // the purge builds, else the first in byte order).
  size_t Count(uint16_t number, AttachmentKind kind) const {
    return slots_[Slot(number, kind)].count;
  }
  AttachmentEntry Entry(uint16_t number, AttachmentKind kind, size_t i) const;
  bool Held(uint16_t number, AttachmentKind kind) const {
    return Count(number, kind) > 0;
  }
  bool InterimHeld(uint16_t number, AttachmentKind kind) const {
    return interim_[Slot(number, kind)];
  }
  // Whether any interim name is held: only a run makes them.
  bool AnyInterimHeld() const { return any_interim_; }
  // What holds the set-aside folder's name; false when nothing does.
  bool set_aside_folder_held() const { return folder_held_; }
  EntryType set_aside_folder_type() const { return folder_type_; }

 private:
  struct SlotEntries {
    uint8_t count = 0;      // entries under the name, in any case
    AttachmentEntry first;  // the one the name means
  };
  static size_t Slot(uint16_t number, AttachmentKind kind) {
    return kAttachmentKindCount * size_t{number} + static_cast<size_t>(kind);
  }
  void Add(uint16_t number, AttachmentKind kind, AttachmentEntry entry);
  // Below this many records, the names are looked up.
  static constexpr uint16_t kLookedUpNumbers = 64;
  // Read's two ways: each name of numbers 1 to `up_to` looked up, or every
  // name of the directory gone through.
  Status LookUp(Env* env, const std::string& dir, std::string_view lead,
                std::string_view set_aside_folder, uint16_t up_to);
  Status ReadAll(Env* env, const std::string& dir, std::string_view lead,
                 std::string_view set_aside_folder);

  std::vector<SlotEntries> slots_;
  // Every further entry of a name that is held more than once.
  std::vector<std::pair<size_t, AttachmentEntry>> more_;
  std::vector<bool> interim_;
  bool any_interim_ = false;
  bool folder_held_ = false;
  EntryType folder_type_ = EntryType::kUnknown;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_ATTACHMENTS_H_
