#include "purge/startup.h"

#include "common/text.h"
#include "purge/messages.h"
#include "purge/stops.h"

namespace orva::purge {

Status LoadHostConfig(Env* env, HostConfig* config) {
  // Directories are held at their full length: a cut path would name
  // another file.
  Directories& dirs = config->dirs;
  ORVA_RETURN_IF_ERROR(ResolveDir(env, "BBSTXT", &dirs.txt_dir));
  ORVA_RETURN_IF_ERROR(ResolveDir(env, "BBSMES", &dirs.mes_dir));
  dirs.txt_sub_dir = dirs.txt_dir + "txt\\";
  // The host's files belong to its user: they are read as that user would
  // read them, and never through a link.
  EnterHostDirectory(env, dirs.mes_dir);
  EnterHostDirectory(env, dirs.txt_dir);

  config->tables = NewHostTables();
  ORVA_RETURN_IF_ERROR(
      LoadHostFilesBeforeCatalogue(env, dirs, config->tables.get()));
  ORVA_RETURN_IF_ERROR(LoadCatalogue(
      env, dirs.mes_dir + "orva.cfg", &config->catalogue,
      [&](int n, uint8_t** block) {
        std::unique_ptr<uint8_t[]> memory = env->Allocate(DatabaseEntry::kSize);
        if (memory == nullptr) return StopNoMemory(msg::kOrvaTag, n);
        *block = memory.get();
        config->catalogue_blocks[static_cast<size_t>(n - 1)] =
            std::move(memory);
        return Status::OK();
      }));
  ORVA_RETURN_IF_ERROR(LoadFieldTables(env, &config->catalogue));

  CatalogueMarks marks;
  marks.count = config->catalogue.count;
  for (int n = 1; n <= marks.count; ++n) {
    marks.mark_a[n - 1] = config->catalogue.entry(n).mark_a;
    marks.mark_b[n - 1] = config->catalogue.entry(n).mark_b;
  }
  return LoadHostFilesAfterFieldTables(env, dirs, marks, config->tables.get());
}

}  // namespace orva::purge
