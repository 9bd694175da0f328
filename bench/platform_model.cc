// bench_platform_model: the file traffic of a purge of database 1 driven
// through the platform layer (orva::Env and the record files), without the
// program's start-up and dialogue. It shows what the platform costs on its
// own, next to the plain POSIX baseline, and is the thing to profile when
// the platform is suspected.
//
//   ORVA_DRIVE_C=HOST/C bench_platform_model 'C:\DB\'
//
// An existence test is an open for reading and writing and a close.
#include <cstdio>
#include <memory>
#include <string>

#include "common/env.h"
#include "common/record_file.h"
#include "common/text.h"

namespace {

constexpr size_t kRecordSize = 292;

bool Exists(orva::Env* env, const std::string& path, orva::Status* error) {
  std::unique_ptr<orva::File> file;
  orva::Status s = env->OpenReadWrite(path, &file);
  // Whatever keeps the open from succeeding counts as absent.
  if (!s.ok()) return false;
  *error = file->Close();
  return error->ok();
}

orva::Status Run(orva::Env* env, const std::string& dir) {
  const std::string base = dir + "ORVA01";
  orva::Status err;
  if (Exists(env, base + ".$$$", &err)) ORVA_RETURN_IF_ERROR(env->Delete(base + ".$$$"));
  ORVA_RETURN_IF_ERROR(err);
  if (Exists(env, base + ".BAK", &err)) ORVA_RETURN_IF_ERROR(env->Delete(base + ".BAK"));
  ORVA_RETURN_IF_ERROR(err);
  std::unique_ptr<orva::File> in_file;
  ORVA_RETURN_IF_ERROR(env->OpenReadWrite(base + ".BBS", &in_file));
  std::unique_ptr<orva::File> out_file;
  ORVA_RETURN_IF_ERROR(env->Create(base + ".BAK", &out_file));
  orva::RecordReader in(std::move(in_file), kRecordSize);
  orva::RecordWriter out(std::move(out_file), kRecordSize);
  ORVA_RETURN_IF_ERROR(in.Init());
  orva::Console* con = env->console();
  uint8_t rec[kRecordSize];
  uint16_t old_number = 1;
  uint16_t new_number = 1;
  while (!in.AtEnd()) {
    ORVA_RETURN_IF_ERROR(in.Read(rec));
    std::string line = "Data #" + orva::RightAlign(old_number, 4);
    if (rec[255] == '!') {
      ORVA_RETURN_IF_ERROR(con->Write(line + " is deleted.\r\n"));
    } else {
      ORVA_RETURN_IF_ERROR(con->Write(line + "\r\n"));
      const std::string from = dir + "ORVA" + orva::ZeroPad(old_number, 4);
      const std::string to = dir + "ORVA" + orva::ZeroPad(new_number, 4);
      for (const char* ext : {".txt", ".bin"}) {
        bool present = Exists(env, from + ext, &err);
        ORVA_RETURN_IF_ERROR(err);
        if (!present) continue;
        bool taken = Exists(env, to + ext, &err);
        ORVA_RETURN_IF_ERROR(err);
        if (taken) continue;
        (void)env->Rename(from + ext, to + ext);
        ORVA_RETURN_IF_ERROR(con->Write("ORVA" + orva::ZeroPad(old_number, 4) +
                                        orva::UpperString(ext) + " -> ORVA" +
                                        orva::ZeroPad(new_number, 4) +
                                        orva::UpperString(ext) + "\r\n"));
      }
      ORVA_RETURN_IF_ERROR(out.Append(rec));
      ++new_number;
    }
    ++old_number;
  }
  ORVA_RETURN_IF_ERROR(out.Sync());
  ORVA_RETURN_IF_ERROR(in.Close());
  ORVA_RETURN_IF_ERROR(out.Close());
  ORVA_RETURN_IF_ERROR(env->Rename(base + ".BBS", base + ".$$$"));
  ORVA_RETURN_IF_ERROR(env->Rename(base + ".BAK", base + ".BBS"));
  ORVA_RETURN_IF_ERROR(env->Rename(base + ".$$$", base + ".BAK"));
  ORVA_RETURN_IF_ERROR(env->Delete(base + ".BAK"));
  ORVA_RETURN_IF_ERROR(env->SyncDir(dir));
  return con->Flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_platform_model DOSDIR\n");
    return 2;
  }
  orva::Status s = Run(orva::Env::Default(), argv[1]);
  if (!s.ok()) {
    std::fprintf(stderr, "bench_platform_model: failed (%d)\n", s.exit_code());
    return 1;
  }
  return 0;
}
