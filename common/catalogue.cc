/*
 * Loads the catalogue file into numbered slots and builds the file names that belong to a slot.
 * LoadCatalogue passes each record through Decode and then checks its directory text with
 * DataDirDamaged; a damaged entry is noted but still keeps its slot and number.
 */
#include "common/catalogue.h"

#include <memory>
#include <optional>

#include "common/messages.h"
#include "common/number_text.h"
#include "common/record_file.h"
#include "common/text.h"

namespace orva {

namespace {

// Enough for the ten records and the eleventh that stops the reading.
constexpr size_t kBufferRecords = kMaxDatabases + 1;

void Decode(const uint8_t* record, DatabaseEntry* entry) {
  entry->DecodeFrom(record);
  std::optional<int32_t> v = ParseWholeNumber(entry->number_text.view());
  // Text that is no whole number gives 0. Otherwise the low 16 bits are kept as a signed value:
  // 65537 becomes 1 and 40000 becomes -25536.
  entry->number_value = static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(v.value_or(0))));
}

}  // namespace

Status LoadCatalogue(Env* env, const std::string& path, Catalogue* catalogue,
                     const CatalogueBlockSource& block_source) {
  // The slots themselves are not cleared, so only entries 1 to count are meaningful after a
  // reload.
  catalogue->count = 0;
  catalogue->unreadable = false;
  catalogue->absent = false;
  std::unique_ptr<RecordReader> reader;
  bool opened = false;
  Status why_not;
  ORVA_RETURN_IF_ERROR(OpenRecordReader(env, path, DatabaseEntry::kSize,
                                        kBufferRecords, &reader, &opened,
                                        &why_not));
  if (!opened) {
    catalogue->unreadable = NoteUnopenable(env, why_not);
    catalogue->absent = why_not.IsNotFound();
    return Status::OK();
  }
  uint8_t own_block[DatabaseEntry::kSize];
  while (!reader->AtEnd()) {
    // Tested before the read, since an eleventh entry would lie outside the array. Exactly ten
    // records end the loop normally.
    if (catalogue->count == kMaxDatabases) {
      return Status::Stop(kExitFailure, path + msg::kTooManyDatabases + "\n")
          .About(path, "more than 10 database records");
    }
    const int n = catalogue->count + 1;
    uint8_t* block = own_block;
    if (block_source) ORVA_RETURN_IF_ERROR(block_source(n, &block));
    ORVA_RETURN_IF_ERROR(reader->Read(block));
    Decode(block, &catalogue->entry(n));
    // Raised only after the record is read and decoded, so a failure leaves count at the last
    // complete entry.
    catalogue->count = static_cast<int16_t>(n);
    if (DataDirDamaged(catalogue->entry(n))) {
      env->console()->Note(env->LinuxSide(
          path, "database " + std::to_string(n) +
                    ": its directory text holds a NUL byte, so the entry is damaged and "
                    "the database's files count as missing"));
    }
  }
  return reader->Close();
}

bool DataDirDamaged(const DatabaseEntry& entry) {
  return entry.data_dir.view().find('\0') != std::string_view::npos;
}

std::string DatabaseBase(const Catalogue& catalogue, int n) {
  // No separator is added, so the directory text has to bring its own.
  return catalogue.entry(n).data_dir.str() + DatabaseStem(n);
}

std::string DatabaseStem(int n) {
  return "ORVA" + ZeroPad(static_cast<uint16_t>(n), 2);
}

}  // namespace orva
