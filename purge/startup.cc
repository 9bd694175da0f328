#include "purge/startup.h"

#include "common/dos_path.h"
#include "common/text.h"
#include "purge/earlier_files.h"
#include "purge/messages.h"
#include "purge/stops.h"

namespace orva::purge {

Status LoadHostConfig(Env* env, HostConfig* config, StartUp startup) {
  // Directories are held at their full length: a cut path would name
  // another file.
  Directories& dirs = config->dirs;
  ORVA_RETURN_IF_ERROR(ResolveDir(env, "BBSTXT", &dirs.txt_dir));
  ORVA_RETURN_IF_ERROR(ResolveDir(env, "BBSMES", &dirs.mes_dir));
  dirs.txt_sub_dir = dirs.txt_dir + "txt\\";
  dirs.txt_hint = CurrentDirHint(env, "BBSTXT");
  dirs.mes_hint = CurrentDirHint(env, "BBSMES");
  // Whose word the host's files are, before a byte of them is read.
  HostConfiguration hosts;
  hosts.dirs = {DirectoryOf(dirs.mes_dir), DirectoryOf(dirs.txt_dir),
                DirectoryOf(dirs.txt_sub_dir)};
  for (const char* name : {"define.cfg", "channel.cfg", "boards.cfg", "fboards.cfg",
                           "orva.cfg", "sleep.cfg"}) {
    hosts.files.push_back(dirs.mes_dir + name);
  }
  hosts.files.push_back(dirs.txt_sub_dir + "BSTAT.CFG");
  ORVA_RETURN_IF_ERROR(JudgeHost(env, hosts, &config->user));
  const HostUser& user = config->user;
  const bool hand_over = startup == StartUp::kChange;
  if (user.other_user) {
    ORVA_RETURN_IF_ERROR(hand_over ? env->ReadAs(user.uid, user.gid)
                                   : env->BecomeUser(user.uid, user.gid));
  }
  // The host's files belong to its user: they are read as that user would
  // read them, and never through a link.
  EnterHostDirectory(env, DirectoryOf(dirs.mes_dir));
  EnterHostDirectory(env, DirectoryOf(dirs.txt_dir));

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
  // Root's own earlier files in the host's directories are the user's
  // before the user's run meets them; then root is that user for good.
  if (hand_over) HandOverEarlierFiles(env, config->catalogue);
  if (hand_over && user.other_user) ORVA_RETURN_IF_ERROR(env->BecomeUser(user.uid, user.gid));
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
