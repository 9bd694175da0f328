// bench_genhost: writes the hosts that the benchmarks run against.
//
//   bench_genhost purge OUTDIR RECORDS exact|upper UNRELATED
//   bench_genhost cases OUTDIR COUNT same|different
//   bench_genhost fieldview OUTDIR
//
// The host is laid out under OUTDIR/C, the directory that drive C: stands
// for (ORVA_DRIVE_C=OUTDIR/C): configuration in C:\MES\, databases in
// C:\DB\ (purge) or C:\DB01\ to C:\DB10\ (fieldview). Everything is derived
// from a fixed seed, so every run of the generator writes the same bytes.
//
// The purge host holds database 1 with RECORDS data records: exactly half
// of them (rounded down) marked deleted, a third of them (rounded down)
// with both a .txt and a .bin attachment, and UNRELATED other files in the
// same directory. "exact" names the attachments as the program spells them
// (ORVA0012.txt); "upper" writes every name in capitals (ORVA0012.TXT).
//
// The cases host is a purge host of 10 records whose database directory
// holds COUNT more files: spellings of one name that differ only in the
// case of their letters ("same"), or as many names of the same length that
// differ in their letters ("different").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/case_names.h"
#include "common/records.h"
#include "purge/data_record.h"

namespace {

constexpr uint32_t kSeed = 20261220;

[[noreturn]] void Die(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "bench_genhost: %s: %s: %s\n", what.c_str(),
               path.c_str(), std::strerror(errno));
  std::exit(2);
}

void MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    Die("cannot create directory", path);
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create", path);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      Die("cannot write", path);
    }
    done += static_cast<size_t>(w);
  }
  if (::close(fd) != 0) Die("cannot close", path);
}

std::string Digits(unsigned value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, value);
  return buf;
}

// Raw generator output only: the standard fixes mt19937's sequence, while
// the distributions differ between libraries.
class Random {
 public:
  explicit Random(uint32_t seed) : gen_(seed) {}
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(gen_() % n); }

 private:
  std::mt19937 gen_;
};

// A set of exactly `count` of the numbers 1..n, chosen by the generator.
std::vector<bool> Choose(Random& rnd, uint32_t n, uint32_t count) {
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i + 1;
  for (uint32_t i = n; i > 1; --i) std::swap(order[i - 1], order[rnd.Below(i)]);
  std::vector<bool> chosen(n + 1, false);
  for (uint32_t i = 0; i < count; ++i) chosen[order[i]] = true;
  return chosen;
}

orva::FieldDef Field(const std::string& name, uint8_t attr, int16_t number,
                     uint8_t cond = 0) {
  orva::FieldDef f;
  std::string padded = name;
  padded.resize(16, ' ');
  f.field_name.Assign(padded);
  f.attr_code = attr;
  f.number_word = number;
  f.true_false = 1;
  f.cond_code = cond;
  f.long_flag = attr == orva::FieldDef::kLong ? 1 : 0;
  return f;
}

std::string Entry(const std::string& title, const std::string& short_name,
                  const std::string& data_dir,
                  const std::vector<orva::FieldDef>& fields) {
  orva::DatabaseEntry e;
  e.title.Assign(title);
  std::string sn = short_name;
  sn.resize(9, ' ');
  e.short_name.Assign(sn);
  e.data_dir.Assign(data_dir);
  e.number_text.Assign("1");
  e.field_count = static_cast<int16_t>(fields.size());
  for (size_t i = 0; i < fields.size() && i < 32; ++i) e.field_table[i] = fields[i];
  std::string out(orva::DatabaseEntry::kSize, '\0');
  e.EncodeTo(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

std::string FieldTable(const std::vector<orva::FieldDef>& fields) {
  std::string out;
  for (const auto& f : fields) {
    std::string rec(orva::FieldDef::kSize, '\0');
    f.EncodeTo(reinterpret_cast<uint8_t*>(rec.data()));
    out += rec;
  }
  return out;
}

// The configuration files that the purge start-up needs: define.cfg,
// channel.cfg and boards.cfg (the optional ones are left out).
void WriteHostConfig(const std::string& mes) {
  WriteFile(mes + "/define.cfg", std::string(279, '\0'));
  WriteFile(mes + "/channel.cfg", "");
  WriteFile(mes + "/boards.cfg", "");
}

// One data record. A live record never carries the deletion mark.
std::string MakeDataRecord(Random& rnd, uint32_t number, bool deleted) {
  using R = orva::purge::DataRecord;
  std::string rec(R::kSize, '\0');
  std::string body = "message " + std::to_string(number) + " ";
  size_t len = 40 + rnd.Below(200);
  while (body.size() < len) body.push_back(static_cast<char>('a' + rnd.Below(26)));
  rec[R::kBodyOffset] = static_cast<char>(len);
  std::memcpy(&rec[R::kBodyOffset + 1], body.data(), len);
  rec[R::kDeletionMarkOffset] =
      deleted ? static_cast<char>(R::kDeletionMark) : ' ';
  rec[R::kAux1Offset] = static_cast<char>(number & 0xFF);
  rec[R::kAux1Offset + 1] = static_cast<char>((number >> 8) & 0xFF);
  std::string aux2 = "user" + Digits(rnd.Below(10000), 4);
  rec[R::kAux2Offset] = static_cast<char>(aux2.size());
  std::memcpy(&rec[R::kAux2Offset + 1], aux2.data(), aux2.size());
  rec[R::kAux3Offset] = static_cast<char>(rnd.Below(256));
  std::string aux4 = "2026/12/" + Digits(1 + rnd.Below(28), 2);
  rec[R::kAux4Offset] = static_cast<char>(aux4.size());
  std::memcpy(&rec[R::kAux4Offset + 1], aux4.data(), aux4.size());
  return rec;
}

int GenPurge(const std::string& out, uint32_t records, bool upper,
             uint32_t unrelated) {
  if (records > 32767) {
    std::fprintf(stderr, "bench_genhost: at most 32767 records\n");
    return 2;
  }
  const std::string root = out + "/C";
  const std::string mes = root + "/MES";
  const std::string db = root + "/DB";
  MakeDir(out);
  MakeDir(root);
  MakeDir(mes);
  MakeDir(db);
  WriteHostConfig(mes);

  std::vector<orva::FieldDef> fields = {
      Field("BODY", orva::FieldDef::kText, 200),
      Field("COUNT", orva::FieldDef::kInteger, 2),
      Field("SCORE", orva::FieldDef::kReal, 4),
      Field("STAMP", orva::FieldDef::kLong, 0),
  };
  WriteFile(mes + "/orva.cfg", Entry("BENCH", "BENCH", "C:\\DB\\", fields));
  WriteFile(db + "/ORVA01.CFG", FieldTable(fields));

  Random rnd(kSeed ^ records);
  std::vector<bool> deleted = Choose(rnd, records, records / 2);
  std::vector<bool> attached = Choose(rnd, records, records / 3);

  std::string data;
  data.reserve(static_cast<size_t>(records) * orva::purge::DataRecord::kSize);
  for (uint32_t n = 1; n <= records; ++n) data += MakeDataRecord(rnd, n, deleted[n]);
  WriteFile(db + "/ORVA01.BBS", data);

  const std::string txt = upper ? ".TXT" : ".txt";
  const std::string bin = upper ? ".BIN" : ".bin";
  for (uint32_t n = 1; n <= records; ++n) {
    if (!attached[n]) continue;
    std::string base = db + "/ORVA" + Digits(n % 10000, 4);
    WriteFile(base + txt, "attached text of message " + std::to_string(n) + "\r\n");
    WriteFile(base + bin, std::string(64, static_cast<char>(n & 0xFF)));
  }
  // Files of the rest of the host that share the directory.
  for (uint32_t i = 0; i < unrelated; ++i) {
    static const char* const kKinds[] = {".MSG", ".LOG", ".IDX", ".dat"};
    WriteFile(db + "/M" + Digits(i, 7) + kKinds[i % 4], "");
  }
  return 0;
}

int GenCases(const std::string& out, uint32_t count, bool same) {
  if (count > orva::bench::kMaxCaseNames) {
    std::fprintf(stderr, "bench_genhost: at most %u names\n", orva::bench::kMaxCaseNames);
    return 2;
  }
  if (int code = GenPurge(out, 10, false, 0); code != 0) return code;
  for (uint32_t i = 0; i < count; ++i) {
    WriteFile(out + "/C/DB/" + orva::bench::CaseName(i, same), "");
  }
  return 0;
}

// Ten databases with a definition source of 32 definitions each.
int GenFieldview(const std::string& out) {
  const std::string root = out + "/C";
  const std::string mes = root + "/MES";
  MakeDir(out);
  MakeDir(root);
  MakeDir(mes);
  std::string catalogue;
  Random rnd(kSeed);
  for (unsigned n = 1; n <= 10; ++n) {
    std::string dir_name = "DB" + Digits(n, 2);
    MakeDir(root + "/" + dir_name);
    catalogue += Entry("Database " + std::to_string(n), "DB" + Digits(n, 2),
                       "C:\\" + dir_name + "\\", {});
    // At most 6 bytes each (S3 doubled by FT or FE) after one L field of
    // 18, so the 32 fields stay well under the 255-byte limit.
    static const char* const kAttrs[] = {"I", "R", "S3", "L-5", "s2", "Integer",
                                         "real", "S 1"};
    static const char* const kConds[] = {"EQ", "IN", "GE", "GT",
                                         "LE", "LT", "FT", "FE"};
    std::string src = "; field definitions of database " + std::to_string(n) + "\r\n";
    for (unsigned k = 1; k <= 32; ++k) {
      src += "FIELD" + Digits(k, 2) + "  ; name\r\n";
      src += std::string(k == 1 ? "L10" : kAttrs[rnd.Below(8)]) + "\r\n";
      src += (rnd.Below(2) != 0 ? "TRUE" : "false");
      src += "\r\n";
      src += std::string(kConds[rnd.Below(8)]) + "\r\n";
      // Blank and comment lines between definitions; after the last one
      // they would start a further, incomplete definition.
      if (k % 8 == 0 && k < 32) src += "\r\n; ----\r\n";
    }
    WriteFile(root + "/" + dir_name + "/ORVA" + Digits(n, 2) + ".DEF", src);
  }
  WriteFile(mes + "/ORVA.CFG", catalogue);
  return 0;
}

void Usage() {
  std::fprintf(stderr,
               "usage: bench_genhost purge OUTDIR RECORDS exact|upper UNRELATED\n"
               "       bench_genhost cases OUTDIR COUNT same|different\n"
               "       bench_genhost fieldview OUTDIR\n");
  std::exit(2);
}

uint32_t Number(const char* text) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || v > 1000000) Usage();
  return static_cast<uint32_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "purge") == 0 && argc == 6) {
    std::string variant = argv[4];
    if (variant != "exact" && variant != "upper") Usage();
    return GenPurge(argv[2], Number(argv[3]), variant == "upper", Number(argv[5]));
  }
  if (argc == 5 && std::strcmp(argv[1], "cases") == 0) {
    std::string variant = argv[4];
    if (variant != "same" && variant != "different") Usage();
    return GenCases(argv[2], Number(argv[3]), variant == "same");
  }
  if (argc == 3 && std::strcmp(argv[1], "fieldview") == 0) {
    return GenFieldview(argv[2]);
  }
  Usage();
}
