#include "purge/catalogue.h"

#include <vector>

#include "common/number_text.h"
#include "common/record_file.h"
#include "common/text.h"
#include "purge/messages.h"
#include "purge/stops.h"

namespace orva::purge {

namespace {

// "<path> に誤りがあります。-- ... --", exit code 1.
Status StopOverflow(const std::string& path, const char* what) {
  return Status::Stop(1, path + what + "\n");
}

// Opens a start-up file; one that is absent, read-only or not a regular
// file gives *missing.
Status OpenStartupFile(Env* env, const std::string& path,
                       std::unique_ptr<File>* file, bool* missing) {
  *missing = false;
  Status s = env->OpenReadWrite(path, file);
  if (s.IsUnopenable()) {
    *missing = true;
    return Status::OK();
  }
  return s;
}

}  // namespace

std::string DatabaseBase(const Catalogue& cat, int n) {
  return cat.entry(n).data_dir.str() + "ORVA" +
         ZeroPad(static_cast<uint16_t>(n), 2);
}

Status LoadCatalogue(Env* env, const std::string& mes_dir, Catalogue* cat) {
  cat->count = 0;
  const std::string path = mes_dir + "orva.cfg";
  std::unique_ptr<File> file;
  bool missing = false;
  ORVA_RETURN_IF_ERROR(OpenStartupFile(env, path, &file, &missing));
  if (missing) return Status::OK();
  RecordReader reader(std::move(file), DatabaseEntry::kSize, 8);
  ORVA_RETURN_IF_ERROR(reader.Init());
  while (!reader.AtEnd()) {
    if (cat->count == kMaxDatabases) {
      return StopOverflow(path, msg::kTooManyDatabases);
    }
    int n = cat->count + 1;
    cat->count = static_cast<int16_t>(n);
    std::unique_ptr<uint8_t[]> block = env->Allocate(DatabaseEntry::kSize);
    if (block == nullptr) return StopNoMemory("(orva:", n);
    ORVA_RETURN_IF_ERROR(reader.Read(block.get()));
    DatabaseEntry& e = cat->entries[n - 1];
    e.DecodeFrom(block.get());
    std::optional<int32_t> v = ParseWholeNumber(e.number_text.view());
    e.number_value = static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(v.value_or(0)) & 0xFFFF));
    cat->blocks[n - 1] = std::move(block);
  }
  return reader.Close();
}

Status LoadFieldTables(Env* env, Catalogue* cat) {
  for (int n = 1; n <= cat->count; ++n) {
    const std::string path = DatabaseBase(*cat, n) + ".CFG";
    std::unique_ptr<File> file;
    bool missing = false;
    ORVA_RETURN_IF_ERROR(OpenStartupFile(env, path, &file, &missing));
    if (missing) return StopMissingFile(path);
    RecordReader reader(std::move(file), FieldDef::kSize, 32);
    ORVA_RETURN_IF_ERROR(reader.Init());
    DatabaseEntry& e = cat->entries[n - 1];
    int k = 0;
    uint8_t rec[FieldDef::kSize];
    while (!reader.AtEnd()) {
      if (k == DatabaseEntry::kFieldSlots) {
        return StopOverflow(path, msg::kTooManyFields);
      }
      ORVA_RETURN_IF_ERROR(reader.Read(rec));
      e.field_table[k].DecodeFrom(rec);
      ++k;
    }
    ORVA_RETURN_IF_ERROR(reader.Close());
    e.field_count = static_cast<int16_t>(k);
  }
  return Status::OK();
}

}  // namespace orva::purge
