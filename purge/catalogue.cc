#include "purge/catalogue.h"

#include "common/dos_path.h"
#include "common/record_file.h"
#include "purge/host_config.h"
#include "purge/messages.h"
#include "purge/stops.h"

namespace orva::purge {

namespace {

// A database's directory must be one this user may list: the run and the
// recovery of an interrupted one find attachments and work files in any
// letter case by the listing. One that may not be listed stops the
// start-up as its field table would, before anything is changed; the
// listing is kept for the rest of the run.
Status CheckListable(Env* env, const std::string& dir,
                     const std::string& field_table) {
  Status s = env->ListDir(dir, [](std::string_view, EntryType) {});
  // A directory this run may not work in (root's, writable by others).
  if (s.IsReadOnly() || s.IsNotRegular()) return StopMissingFile(field_table, s);
  if (s.kind() != Status::Kind::kRuntime || s.number() != rte::kAccessDenied) {
    // A missing directory is the field table's missing file.
    return s.IsNotFound() ? Status::OK() : s;
  }
  return StopMissingFile(field_table,
                         s.WithReason("its directory cannot be listed (" +
                                      s.reason() + ")"));
}

}  // namespace

Status LoadFieldTables(Env* env, Catalogue* cat) {
  for (int n = 1; n <= cat->count; ++n) {
    const std::string path = DatabaseBase(*cat, n) + ".CFG";
    // Told by the catalogue's reader; nothing is opened by such a text.
    if (DataDirDamaged(cat->entry(n))) {
      return Status::Stop(kExitFailure, path + msg::kMissing + "\n");
    }
    // The directory that holds the database's names, whatever its text.
    const std::string dir = DirectoryOf(cat->entry(n).data_dir.str());
    EnterHostDirectory(env, dir);
    ORVA_RETURN_IF_ERROR(CheckListable(env, dir, path));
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
