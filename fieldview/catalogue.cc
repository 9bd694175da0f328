/*
 * Fills the ten-slot table from the catalogue file and then has the definition sources read into
 * the same entries. LoadCatalogue keeps the order: file name, records, definitions, since the last
 * step walks the entries up to count. ReadCatalogue takes records from a file and ParseCatalogue
 * from memory; both reset count and pass each record to AddRecord. After a failure the records
 * taken so far stay in the table.
 */
#include "fieldview/catalogue.h"

#include <memory>
#include <vector>

#include "common/number_text.h"
#include "common/record_file.h"
#include "common/text.h"
#include "fieldview/definition_reader.h"
#include "fieldview/messages.h"

namespace orva::fieldview {

Status CatalogueFileName(Env* env, std::string* name) {
  std::string mes_dir;
  ORVA_RETURN_IF_ERROR(ResolveDir(env, "BBSMES", &mes_dir));
  *name = mes_dir + "ORVA.CFG";
  return Status::OK();
}

namespace {

// The stop at an eleventh record: the table has ten slots.
Status Overflow(const std::string& file_name) {
  return Status::Stop(1, file_name + kCatalogueOverflow + "\n");
}

// Takes one record into the next slot. The stored NumberValue is never
// trusted: it is read afresh from NumberText, its low 16 bits kept.
void AddRecord(const uint8_t* record, Catalogue* catalogue) {
  // Raised first because entry() counts from 1: the first record goes to entries[0]. The callers
  // check for a full table beforehand.
  ++catalogue->count;
  DatabaseEntry& entry = catalogue->entry(catalogue->count);
  entry.DecodeFrom(record);
  // Text that is no whole number gives 0; a parsed 40000 is stored as -25536.
  int32_t value = ParseWholeNumber(entry.number_text.view()).value_or(0);
  entry.number_value = static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

}  // namespace

Status ParseCatalogue(std::string_view bytes, const std::string& file_name,
                      Catalogue* catalogue) {
  catalogue->count = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Tested before the length, so after ten records even an incomplete piece is reported as an
    // overflow.
    if (catalogue->count == kMaxDatabases) return Overflow(file_name);
    if (bytes.size() - pos < DatabaseEntry::kSize) {
      return Status::Runtime(rte::kReadCutShort, "read cut short", file_name);
    }
    AddRecord(reinterpret_cast<const uint8_t*>(bytes.data() + pos), catalogue);
    pos += DatabaseEntry::kSize;
  }
  return Status::OK();
}

Status ReadCatalogue(Env* env, const std::string& file_name,
                     Catalogue* catalogue) {
  catalogue->count = 0;
  std::unique_ptr<File> file;
  Status s = env->OpenReadWrite(file_name, &file);
  // Must precede the general error return, or an absent catalogue would count as a failure.
  if (s.IsUnopenable()) return Status::OK();
  ORVA_RETURN_IF_ERROR(s);

  RecordReader reader(std::move(file), DatabaseEntry::kSize, 11);
  ORVA_RETURN_IF_ERROR(reader.Init());
  std::vector<uint8_t> record(DatabaseEntry::kSize);
  while (!reader.AtEnd()) {
    if (catalogue->count == kMaxDatabases) return Overflow(file_name);
    ORVA_RETURN_IF_ERROR(reader.Read(record.data()));
    AddRecord(record.data(), catalogue);
  }
  return reader.Close();
}

Status LoadCatalogue(Env* env, Catalogue* catalogue) {
  std::string file_name;
  ORVA_RETURN_IF_ERROR(CatalogueFileName(env, &file_name));
  ORVA_RETURN_IF_ERROR(ReadCatalogue(env, file_name, catalogue));
  return LoadDefinitions(env, catalogue);
}

}  // namespace orva::fieldview
