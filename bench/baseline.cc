// bench_baseline: the least work a purge of database 1 can do, with plain
// POSIX calls and exact file names, as the yardstick for the real program.
//
//   bench_baseline DIR exact|upper
//
// It does what cannot be avoided: one listing of the directory (names that
// may differ in case cannot be found without it), removal of leftover work
// files, one sequential read of ORVA01.BBS, the survivors written to
// ORVA01.BAK, for every live record the existence tests (an open and a
// close each) and renames of its attachments, one report line per record
// and per rename, the flush of the new file, the exchange of the files and
// the flush of the directory. The names it asks for are the names on disk
// ("upper": ORVA0012.TXT), so no lookup ever needs the listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecordSize = 292;
constexpr size_t kBufferRecords = 64;

[[noreturn]] void Die(const char* what, const std::string& path) {
  std::fprintf(stderr, "bench_baseline: %s: %s: %s\n", what, path.c_str(),
               std::strerror(errno));
  std::exit(2);
}

bool Exists(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  if (::close(fd) != 0) Die("close", path);
  return true;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_baseline DIR exact|upper\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool upper = std::strcmp(argv[2], "upper") == 0;
  const std::string txt = upper ? ".TXT" : ".txt";
  const std::string bin = upper ? ".BIN" : ".bin";
  const std::string base = dir + "/ORVA01";

  // The one listing.
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) Die("opendir", dir);
  while (struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);

  if (Exists(base + ".$$$") && ::unlink((base + ".$$$").c_str()) != 0) {
    Die("unlink", base + ".$$$");
  }
  if (Exists(base + ".BAK") && ::unlink((base + ".BAK").c_str()) != 0) {
    Die("unlink", base + ".BAK");
  }
  int in = ::open((base + ".BBS").c_str(), O_RDWR | O_CLOEXEC);
  if (in < 0) Die("open", base + ".BBS");
  struct stat st;
  if (::fstat(in, &st) != 0) Die("fstat", base + ".BBS");
  int out = ::open((base + ".BAK").c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) Die("create", base + ".BAK");

  static char inbuf[kRecordSize * kBufferRecords];
  static char outbuf[kRecordSize * kBufferRecords];
  size_t outlen = 0;
  size_t inlen = 0;
  size_t inpos = 0;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t position = 0;
  unsigned old_number = 1;
  unsigned new_number = 1;
  while (position + kRecordSize <= size) {
    if (inpos == inlen) {
      ssize_t r = ::read(in, inbuf, sizeof inbuf);
      if (r <= 0) Die("read", base + ".BBS");
      inlen = static_cast<size_t>(r);
      inpos = 0;
      if (inlen % kRecordSize != 0) Die("short read", base + ".BBS");
    }
    const char* rec = inbuf + inpos;
    inpos += kRecordSize;
    position += kRecordSize;
    if (rec[255] == '!') {
      std::printf("Data #%4u is deleted.\n", old_number);
    } else {
      std::printf("Data #%4u\n", old_number);
      if (old_number != new_number) {
        const std::string from = dir + "/ORVA" + Four(old_number);
        const std::string to = dir + "/ORVA" + Four(new_number);
        for (const std::string* ext : {&txt, &bin}) {
          if (Exists(from + *ext) && !Exists(to + *ext)) {
            ::rename((from + *ext).c_str(), (to + *ext).c_str());
            std::printf("ORVA%s%s -> ORVA%s%s\n", Four(old_number).c_str(),
                        ext == &txt ? ".TXT" : ".BIN",
                        Four(new_number).c_str(),
                        ext == &txt ? ".TXT" : ".BIN");
          }
        }
      }
      std::memcpy(outbuf + outlen, rec, kRecordSize);
      outlen += kRecordSize;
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
  if (::rename((base + ".BBS").c_str(), (base + ".$$$").c_str()) != 0 ||
      ::rename((base + ".BAK").c_str(), (base + ".BBS").c_str()) != 0 ||
      ::rename((base + ".$$$").c_str(), (base + ".BAK").c_str()) != 0 ||
      ::unlink((base + ".BAK").c_str()) != 0) {
    Die("exchange", base);
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || ::fsync(dfd) != 0) Die("fsync", dir);
  ::close(dfd);
  std::fflush(stdout);
  return names.empty() ? 1 : 0;
}
