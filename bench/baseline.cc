// bench_baseline: the least work a purge of database 1 can do, with plain
// POSIX calls, as the yardstick for the real program. It leaves the same
// files as purge and writes the same report lines.
//
//   bench_baseline DIR exact|upper
//
// What it does is what the job cannot do without, and nothing more:
//  - one listing of the directory: it alone tells which attachments and
//    leftovers exist, so no name is ever looked up;
//  - the leftover work files kept: moved, under their own names, into the
//    run's folder;
//  - one sequential read of ORVA01.BBS, the survivors written to ORVA01.BAK
//    (which gets the old file's owner and mode);
//  - each deleted record written, as it is, to
//    ORVA01.DEL/0001/dropped-records.bbs, and its attachments moved under
//    their own names into ORVA01.DEL/0001/
//    (the folders made at the first deleted record; a number already used
//    gives way to the next);
//  - each live record that gets a new number takes its attachments to it,
//    spelled as purge spells new names. In record order no interim name is
//    needed: whatever held the target belongs to an earlier record and has
//    moved away already;
//  - the run's record (each old record's new number or place among the
//    dropped ones, with the digest of each record written, each move)
//    written beside the dropped records, and the runs file naming the
//    run's folder;
//  - the new file, the dropped records, the record, the folders it made and the
//    directory flushed, the new file put in place with one rename (purge
//    writes it into the data file instead, which keeps the data file's
//    inode: that costs it one more write and flush of the new data), and
//    the report written at once.
// It keeps no journal and takes no lock, checks nothing the listing does not
// tell, and "upper" hosts (ORVA0012.TXT) are read in their own spelling.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/listing.h"
#include "purge/data_record.h"
#include "purge/messages.h"

namespace {

using orva::purge::DataRecord;
namespace msg = orva::purge::msg;

using orva::bench::kDatabase;
using orva::bench::kMaxNumber;
using orva::bench::kSetAsideFolder;

constexpr size_t kBufferRecords = 256;  // as purge reads and writes

[[noreturn]] void Die(const char* what, const std::string& path) {
  std::fprintf(stderr, "bench_baseline: %s: %s: %s\n", what, path.c_str(),
               std::strerror(errno));
  std::exit(2);
}

std::string Four(unsigned n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04u", n % 10000);
  return buf;
}

void WriteAll(int fd, const char* data, size_t n, const std::string& path) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      Die("write", path);
    }
    done += static_cast<size_t>(w);
  }
}

void Sync(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) Die("fsync", dir);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_baseline DIR exact|upper\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  orva::bench::Listing listing(std::strcmp(argv[2], "upper") == 0);
  const auto& kinds = listing.kinds;
  const std::string base = dir + kDatabase;

  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) Die("opendir", dir);
  while (struct dirent* e = ::readdir(d)) listing.Add(e->d_name);
  ::closedir(d);

  int in = ::open((base + ".BBS").c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Die("open", base + ".BBS");
  struct stat st;
  if (::fstat(in, &st) != 0) Die("fstat", base + ".BBS");
  int out = ::open((base + ".BAK").c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) Die("create", base + ".BAK");
  // The owner only when it differs from the creator; the mode always, since
  // the creation's is cut by the umask.
  if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
      ::fchown(out, st.st_uid, st.st_gid) != 0 && errno != EPERM) {
    Die("fchown", base + ".BAK");
  }
  if (::fchmod(out, st.st_mode & 07777) != 0) Die("fchmod", base + ".BAK");

  // The set-aside folder of the run, made when the first file goes there.
  const std::string folder = dir + kSetAsideFolder;
  std::string run_folder;
  std::string run_folder_text;  // as the report names it
  unsigned run_folder_number = 0;
  auto make_run_folder = [&] {
    if (!listing.folder_held) {
      if (::mkdir(folder.c_str(), 0777) != 0) Die("mkdir", folder);
    }
    for (unsigned f = 1;; ++f) {
      if (f > kMaxNumber) Die("no free folder number", folder);
      run_folder = folder + "/" + Four(f);
      if (::mkdir(run_folder.c_str(), 0777) == 0) {
        run_folder_text = std::string(kSetAsideFolder) + "\\" + Four(f) + "\\";
        run_folder_number = f;
        return;
      }
      if (errno != EEXIST) Die("mkdir", run_folder);
    }
  };

  // What no journal explains is kept in the run's folder.
  std::string record_text = "# purge run record 2\n";
  std::string record_moves;
  for (const char* ext : {".$$$", ".BAK"}) {
    const bool left = ext[1] == '$' ? listing.tmp_left : listing.bak_left;
    if (!left) continue;
    if (run_folder.empty()) make_run_folder();
    const std::string name = std::string(kDatabase) + ext;
    if (::rename((base + ext).c_str(), (run_folder + "/" + name).c_str()) != 0) {
      Die("rename", base + ext);
    }
    record_moves += "leftover\t" + name + "\t" + run_folder_text + name + "\n";
  }

  // The dropped records go straight into the run's folder, made at the
  // first of them, with the data file's owner and mode.
  int dropped = -1;
  std::string dropped_path;
  static char dropbuf[DataRecord::kSize * kBufferRecords];
  size_t droplen = 0;
  auto drop = [&](const uint8_t* rec) {
    if (run_folder.empty()) make_run_folder();
    if (dropped < 0) {
      dropped_path = run_folder + "/dropped-records.bbs";
      dropped = ::open(dropped_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (dropped < 0) Die("create", dropped_path);
      if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
          ::fchown(dropped, st.st_uid, st.st_gid) != 0 && errno != EPERM) {
        Die("fchown", dropped_path);
      }
      if (::fchmod(dropped, st.st_mode & 07777) != 0) Die("fchmod", dropped_path);
    }
    std::memcpy(dropbuf + droplen, rec, DataRecord::kSize);
    droplen += DataRecord::kSize;
    if (droplen == sizeof dropbuf) {
      WriteAll(dropped, dropbuf, droplen, dropped_path);
      droplen = 0;
    }
  };
  std::string report;
  auto move = [&](const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) Die("rename", from);
  };

  static char inbuf[DataRecord::kSize * kBufferRecords];
  static char outbuf[DataRecord::kSize * kBufferRecords];
  size_t outlen = 0;
  size_t inlen = 0;
  size_t inpos = 0;
  const auto size = static_cast<uint64_t>(st.st_size);
  uint64_t position = 0;
  unsigned old_number = 1;
  unsigned new_number = 1;
  unsigned dropped_count = 0;
  char line[48];
  while (position + DataRecord::kSize <= size) {
    if (inpos == inlen) {
      ssize_t r = ::read(in, inbuf, sizeof inbuf);
      if (r <= 0) Die("read", base + ".BBS");
      inlen = static_cast<size_t>(r);
      inpos = 0;
      if (inlen % DataRecord::kSize != 0) Die("short read", base + ".BBS");
    }
    const auto* rec = reinterpret_cast<const uint8_t*>(inbuf + inpos);
    inpos += DataRecord::kSize;
    position += DataRecord::kSize;
    const bool deleted = orva::purge::IsDeleted(rec);
    std::snprintf(line, sizeof line, "%s%4u%s\n", msg::kDataLine,
                  old_number, deleted ? msg::kIsDeleted : "");
    report += line;
    std::snprintf(line, sizeof line, "%s\t%u\t%u", deleted ? "dropped" : "record",
                  old_number, deleted ? ++dropped_count : new_number);
    record_text += line;
    if (deleted) record_text += '\n';
    const std::string old_name = std::string("ORVA") + Four(old_number);
    if (deleted) {
      drop(rec);
      for (size_t k = 0; k < 2; ++k) {
        if (!listing.Attached(old_number, k)) continue;
        const std::string name = old_name + kinds[k].on_disk;
        move(dir + name, run_folder + "/" + name);
        report += old_name + kinds[k].report + msg::kRenameArrow +
                  run_folder_text + name + "\n";
        record_moves += "set-aside\t" + name + "\t" + run_folder_text + name + "\n";
      }
    } else {
      if (old_number != new_number) {
        const std::string new_name = std::string("ORVA") + Four(new_number);
        for (size_t k = 0; k < 2; ++k) {
          if (!listing.Attached(old_number, k)) continue;
          move(dir + old_name + kinds[k].on_disk, dir + new_name + kinds[k].built);
          report += old_name + kinds[k].report + msg::kRenameArrow +
                    new_name + kinds[k].report + "\n";
          record_moves += "move\t" + old_name + kinds[k].on_disk + "\t" + new_name +
                          kinds[k].built + "\n";
        }
      }
      auto* assembled = reinterpret_cast<uint8_t*>(outbuf + outlen);
      orva::purge::AssembleRecord(rec, assembled);
      // Each record written is told by its digest, and one the run
      // rewrites is recorded as it was, for taking it back.
      orva::bench::AppendDigest(orva::purge::RecordDigest(assembled), &record_text);
      if (std::memcmp(assembled, rec, DataRecord::kSize) != 0) {
        orva::bench::AppendRecordHex(rec, DataRecord::kSize, &record_text);
      }
      record_text += '\n';
      outlen += DataRecord::kSize;
      if (outlen == sizeof outbuf) {
        WriteAll(out, outbuf, outlen, base + ".BAK");
        outlen = 0;
      }
      ++new_number;
    }
    ++old_number;
  }
  WriteAll(out, outbuf, outlen, base + ".BAK");
  if (::fsync(out) != 0) Die("fsync", base + ".BAK");
  if (::close(in) != 0) Die("close", base + ".BBS");
  if (::close(out) != 0) Die("close", base + ".BAK");
  if (dropped >= 0) {
    WriteAll(dropped, dropbuf, droplen, dropped_path);
    if (::fsync(dropped) != 0 || ::close(dropped) != 0) Die("fsync", dropped_path);
  }
  // The run's record, beside the dropped records, when the run changed
  // anything.
  if (!run_folder.empty()) {
    record_text += record_moves + "end\n";
    const std::string path = run_folder + "/run-record.txt";
    const int rf = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (rf < 0) Die("create", path);
    if (::fchmod(rf, st.st_mode & 07777) != 0) Die("fchmod", path);
    WriteAll(rf, record_text.data(), record_text.size(), path);
    if (::fsync(rf) != 0 || ::close(rf) != 0) Die("fsync", path);
    // The runs file names the run's folder, the highest number made.
    const std::string runs = folder + "/runs.txt";
    const std::string runs_text = orva::bench::RunsFileText(run_folder_number);
    const int rn = ::open(runs.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (rn < 0) Die("create", runs);
    if (::fchmod(rn, st.st_mode & 07777) != 0) Die("fchmod", runs);
    WriteAll(rn, runs_text.data(), runs_text.size(), runs);
    if (::fsync(rn) != 0 || ::close(rn) != 0) Die("fsync", runs);
  }
  // The set-aside files' new places and the run's folder's entry; the
  // directory's flush below takes ORVA01.DEL's entry along.
  if (!run_folder.empty()) {
    Sync(run_folder);
    Sync(folder);
  }
  if (::rename((base + ".BAK").c_str(), (base + ".BBS").c_str()) != 0) {
    Die("rename", base + ".BAK");
  }
  Sync(dir);
  WriteAll(STDOUT_FILENO, report.data(), report.size(), "standard output");
  return 0;
}
