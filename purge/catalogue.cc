#include "purge/catalogue.h"

#include "common/record_file.h"
#include "purge/host_config.h"
#include "purge/messages.h"

namespace orva::purge {

Status LoadFieldTables(Env* env, Catalogue* cat) {
  for (int n = 1; n <= cat->count; ++n) {
    const std::string path = DatabaseBase(*cat, n) + ".CFG";
    EnterHostDirectory(env, cat->entry(n).data_dir.str());
    std::unique_ptr<RecordReader> reader;
    ORVA_RETURN_IF_ERROR(OpenRequiredHostFile(
        env, path, FieldDef::kSize, DatabaseEntry::kFieldSlots, &reader));
    DatabaseEntry& e = cat->entry(n);
    int k = 0;
    uint8_t rec[FieldDef::kSize];
    while (!reader->AtEnd()) {
      if (k == DatabaseEntry::kFieldSlots) {
        return Status::Stop(kExitFailure, path + msg::kTooManyFields + "\n")
            .About(path, "more than 32 field records");
      }
      ORVA_RETURN_IF_ERROR(reader->Read(rec));
      e.field_table[k].DecodeFrom(rec);
      ++k;
    }
    ORVA_RETURN_IF_ERROR(reader->Close());
    e.field_count = static_cast<int16_t>(k);
  }
  return Status::OK();
}

}  // namespace orva::purge
