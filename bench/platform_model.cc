// bench_platform_model: the baseline's purge of database 1 (bench_baseline)
// driven through the platform layer (orva::Env and the record files)
// instead of plain POSIX calls, without the program's start-up, dialogue,
// journal and lock. Next to the baseline it shows what the platform costs
// on its own, and it is the thing to profile when the platform is suspected.
//
//   ORVA_DRIVE_C=HOST/C bench_platform_model 'C:\DB\' exact|upper
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/listing.h"
#include "common/env.h"
#include "common/record_file.h"
#include "common/text.h"
#include "purge/data_record.h"
#include "purge/messages.h"

namespace {

using orva::purge::DataRecord;
namespace msg = orva::purge::msg;

// Run copies the record file into a .BAK file without the deleted records, closes the gaps in the
// numbering and renames the attached files in step. What is taken out goes to a numbered run
// folder, made when something first needs it; without one, no run record is written. The loop
// gathers the report, the record lines and the move lines in memory, and they are written out
// after it. Once the files written are synced, the new file takes the old one's name. A failing
// call returns its status at once, leaving earlier renames in place, and main turns it into exit
// code 1.
constexpr size_t kBufferRecords = 256;  // as purge reads and writes

orva::Status Run(orva::Env* env, const std::string& dir, bool upper) {
  orva::bench::Listing listing(upper);
  const auto& kinds = listing.kinds;
  // The directory is joined to file names without a separator, so it has to end in a backslash, as
  // in 'C:\DB\'.
  const std::string base = dir + orva::bench::kDatabase;
  const std::string folder_name = orva::bench::kSetAsideFolder;
  ORVA_RETURN_IF_ERROR(env->ListDir(
      dir, [&](std::string_view name, orva::EntryType) { listing.Add(name); }));

  std::unique_ptr<orva::File> in_file;
  ORVA_RETURN_IF_ERROR(env->OpenReadWrite(base + ".BBS", &in_file));
  std::unique_ptr<orva::File> out_file;
  ORVA_RETURN_IF_ERROR(env->Create(base + ".BAK", &out_file));
  // This file ends up under the .BBS name, so it needs the owner and mode of the one it replaces.
  ORVA_RETURN_IF_ERROR(env->CopyOwnerAndMode(base + ".BBS", base + ".BAK"));
  orva::RecordReader in(std::move(in_file), DataRecord::kSize, kBufferRecords);
  orva::RecordWriter out(std::move(out_file), DataRecord::kSize, kBufferRecords);
  ORVA_RETURN_IF_ERROR(in.Init());

  const std::string folder = dir + folder_name;
  std::string run_folder;  // a directory prefix, once made
  // The same folder relative to dir, as the report and the run record name it.
  std::string run_folder_text;
  unsigned run_folder_number = 0;
  // Tries the numbers upwards from 1 and keeps the first whose directory can be created: with 0001
  // and 0002 taken, the run gets 0003. The run_folder variables are set only on success, so an
  // empty run_folder means that no folder has been made, which is what the callers test.
  auto make_run_folder = [&]() -> orva::Status {
    if (!listing.folder_held) ORVA_RETURN_IF_ERROR(env->CreateDir(folder));
    for (uint16_t f = 1; f <= orva::bench::kMaxNumber; ++f) {
      const std::string four = orva::ZeroPad(f, 4);
      orva::Status s = env->CreateDir(folder + "\\" + four);
      if (s.ok()) {
        run_folder = folder + "\\" + four + "\\";
        run_folder_text = folder_name + "\\" + four + "\\";
        run_folder_number = f;
        return s;
      }
    }
    return orva::Status::Refused("no free folder number\n");
  };

  // What no journal explains is kept in the run's folder.
  std::string record_text = "# purge run record 2\n";
  std::string record_moves;
  for (const char* ext : {".$$$", ".BAK"}) {
    const bool left = ext[1] == '$' ? listing.tmp_left : listing.bak_left;
    if (!left) continue;
    if (run_folder.empty()) ORVA_RETURN_IF_ERROR(make_run_folder());
    const std::string name = std::string(orva::bench::kDatabase) + ext;
    ORVA_RETURN_IF_ERROR(env->RenameExact(base + ext, run_folder + name));
    record_moves += "leftover\t" + name + "\t" + run_folder_text + name + "\n";
  }

  // The dropped records go straight into the run's folder, made at the
  // first of them.
  std::unique_ptr<orva::RecordWriter> dropped;
  // The folder and the writer are tested separately because the folder can exist before the first
  // record is dropped. With no deleted record the writer stays null and no dropped-records file
  // appears.
  auto drop = [&](const uint8_t* record) -> orva::Status {
    if (run_folder.empty()) ORVA_RETURN_IF_ERROR(make_run_folder());
    if (!dropped) {
      const std::string path = run_folder + "dropped-records.bbs";
      std::unique_ptr<orva::File> file;
      ORVA_RETURN_IF_ERROR(env->Create(path, &file));
      ORVA_RETURN_IF_ERROR(env->CopyOwnerAndMode(base + ".BBS", path));
      dropped = std::make_unique<orva::RecordWriter>(std::move(file), DataRecord::kSize,
                                                     kBufferRecords);
    }
    return dropped->Append(record);
  };

  std::string report;
  uint8_t rec[DataRecord::kSize];
  uint8_t new_rec[DataRecord::kSize];
  // old_number is the place in the file being read, new_number the next place in the file being
  // written. If record 2 of 3 is deleted, old record 3 becomes record 2.
  uint16_t old_number = 1;
  uint16_t new_number = 1;
  uint16_t dropped_count = 0;
  while (!in.AtEnd()) {
    ORVA_RETURN_IF_ERROR(in.Read(rec));
    const bool deleted = orva::purge::IsDeleted(rec);
    report += msg::kDataLine + orva::RightAlign(old_number, 4);
    if (deleted) report += msg::kIsDeleted;
    report += "\n";
    // A dropped record is paired with its place among the dropped ones, a kept record with its new
    // number: deleting record 2 of 3 gives the pairs 1-1, 2-1 and 3-2. The line of a kept record
    // stays open here, since its digest is still to follow.
    record_text += std::string(deleted ? "dropped\t" : "record\t") +
                   std::to_string(old_number) + "\t" +
                   std::to_string(deleted ? ++dropped_count : new_number);
    if (deleted) record_text += '\n';
    const std::string old_name = "ORVA" + orva::ZeroPad(old_number, 4);
    if (deleted) {
      // This has to come before the renames below: it makes the run folder if there is none yet,
      // and run_folder is their target.
      ORVA_RETURN_IF_ERROR(drop(rec));
      for (size_t k = 0; k < 2; ++k) {
        if (!listing.Attached(old_number, k)) continue;
        const std::string name = old_name + kinds[k].on_disk;
        ORVA_RETURN_IF_ERROR(env->RenameExact(dir + name, run_folder + name));
        report += old_name + kinds[k].report + msg::kRenameArrow +
                  run_folder_text + name + "\n";
        record_moves += "set-aside\t" + name + "\t" + run_folder_text + name + "\n";
      }
    } else {
      // Going upwards keeps the target names free, because the files of every lower number have
      // already been moved down or set aside. With record 2 deleted, ORVA0002 is set aside first,
      // then ORVA0003 becomes ORVA0002 and ORVA0004 becomes ORVA0003.
      if (old_number != new_number) {
        const std::string new_name = "ORVA" + orva::ZeroPad(new_number, 4);
        for (size_t k = 0; k < 2; ++k) {
          if (!listing.Attached(old_number, k)) continue;
          ORVA_RETURN_IF_ERROR(env->RenameExact(dir + old_name + kinds[k].on_disk,
                                                dir + new_name + kinds[k].built));
          report += old_name + kinds[k].report + msg::kRenameArrow + new_name +
                    kinds[k].report + "\n";
          record_moves += "move\t" + old_name + kinds[k].on_disk + "\t" + new_name +
                          kinds[k].built + "\n";
        }
      }
      orva::purge::AssembleRecord(rec, new_rec);
      // Each record written is told by its digest, and one the run
      // rewrites is recorded as it was, for taking it back.
      orva::bench::AppendDigest(orva::purge::RecordDigest(new_rec), &record_text);
      if (std::memcmp(new_rec, rec, DataRecord::kSize) != 0) {
        orva::bench::AppendRecordHex(rec, DataRecord::kSize, &record_text);
      }
      record_text += '\n';
      ORVA_RETURN_IF_ERROR(out.Append(new_rec));
      ++new_number;
    }
    ++old_number;
  }
  // The new contents are synced before the exchange below gives them the .BBS name.
  ORVA_RETURN_IF_ERROR(out.Sync());
  ORVA_RETURN_IF_ERROR(in.Close());
  ORVA_RETURN_IF_ERROR(out.Close());
  if (dropped) {
    // Deleting the old file below removes the only other copy of these records, so they are synced
    // first.
    ORVA_RETURN_IF_ERROR(dropped->Sync());
    ORVA_RETURN_IF_ERROR(dropped->Close());
  }
  // The run's record, beside the dropped records.
  if (!run_folder.empty()) {
    // The moves follow all the record lines, and "end" closes the text, so a run record without it
    // is incomplete.
    record_text += record_moves + "end\n";
    const std::string path = run_folder + "run-record.txt";
    std::unique_ptr<orva::File> file;
    ORVA_RETURN_IF_ERROR(env->Create(path, &file));
    ORVA_RETURN_IF_ERROR(env->CopyOwnerAndMode(base + ".BBS", path));
    ORVA_RETURN_IF_ERROR(file->Write(reinterpret_cast<const uint8_t*>(record_text.data()),
                                     record_text.size()));
    ORVA_RETURN_IF_ERROR(file->Sync());
    ORVA_RETURN_IF_ERROR(file->Close());
    // The runs file names the run's folder, the highest number made.
    const std::string runs = folder + "\\runs.txt";
    const std::string runs_text = orva::bench::RunsFileText(run_folder_number);
    std::unique_ptr<orva::File> runs_file;
    ORVA_RETURN_IF_ERROR(env->Create(runs, &runs_file));
    ORVA_RETURN_IF_ERROR(env->CopyOwnerAndMode(base + ".BBS", runs));
    ORVA_RETURN_IF_ERROR(runs_file->Write(reinterpret_cast<const uint8_t*>(runs_text.data()),
                                          runs_text.size()));
    ORVA_RETURN_IF_ERROR(runs_file->Sync());
    ORVA_RETURN_IF_ERROR(runs_file->Close());
  }
  if (!run_folder.empty()) {
    // Syncing a file does not cover its directory entry. The first call covers the names inside
    // the run folder, the second the run folder's own name and runs.txt.
    ORVA_RETURN_IF_ERROR(env->SyncDir(run_folder));
    ORVA_RETURN_IF_ERROR(env->SyncDir(folder + "\\"));
  }
  // The platform puts a file in another's place by exchanging the two names.
  ORVA_RETURN_IF_ERROR(env->Exchange(base + ".BAK", base + ".BBS"));
  // After the exchange .BAK names the old contents, so this removes the old file; done before the
  // exchange, it would remove the new one.
  ORVA_RETURN_IF_ERROR(env->Delete(base + ".BAK"));
  ORVA_RETURN_IF_ERROR(env->SyncDir(dir));
  orva::Console* con = env->console();
  // The report reaches the console only after the directory work has succeeded, so a run that
  // fails earlier prints none of it.
  ORVA_RETURN_IF_ERROR(con->Write(report));
  return con->Flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_platform_model DOSDIR exact|upper\n");
    return 2;
  }
  // Any second argument other than "upper" selects exact.
  orva::Status s = Run(orva::Env::Default(), argv[1],
                       std::strcmp(argv[2], "upper") == 0);
  if (!s.ok()) {
    std::fprintf(stderr, "bench_platform_model: failed (%d)\n", s.exit_code());
    return 1;
  }
  return 0;
}
