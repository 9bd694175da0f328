/*
 * Builds fixed-size records in memory and writes, reads and lists plain files for tests. Data
 * usually runs from MakeField through MakeEntry to EncodeCatalogue or EncodeFieldTable, and the
 * resulting bytes can go to WriteHostFile. MakeDataRecord and DefinedBytes share one 292-byte
 * layout, so an offset changed in one must change in the other. Nothing is kept between calls
 * except the files themselves.
 */
#include "tests/support/host_files.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orva::testing {

FieldDef MakeField(const std::string& name, uint8_t attr, int16_t number_word,
                   uint8_t true_false, uint8_t cond, uint8_t long_flag,
                   uint8_t neg_width) {
  FieldDef f;
  std::string padded = name;
  // This also cuts: a name longer than 16 bytes loses its tail.
  padded.resize(16, ' ');
  f.field_name.Assign(padded);
  f.attr_code = attr;
  f.number_word = number_word;
  f.true_false = true_false;
  f.cond_code = cond;
  f.long_flag = long_flag;
  f.neg_width_flag = neg_width;
  return f;
}

DatabaseEntry MakeEntry(const std::string& title, const std::string& short_name,
                        const std::string& data_dir,
                        const std::vector<FieldDef>& fields,
                        const std::string& number_text, int16_t mark_a,
                        int16_t mark_b, bool pad_short_name) {
  DatabaseEntry e;
  e.title.Assign(title);
  std::string sn = short_name;
  // Only shorter names change; one of 9 bytes or more goes to Assign as given.
  if (pad_short_name && sn.size() < 9) sn.resize(9, ' ');
  e.short_name.Assign(sn);
  e.data_dir.Assign(data_dir);
  e.number_text.Assign(number_text);
  e.mark_a = mark_a;
  e.mark_b = mark_b;
  e.field_count = static_cast<int16_t>(fields.size());
  // At most 32 fields are copied, while field_count keeps the full list size: 40 fields give a
  // count of 40 and 32 filled slots.
  for (size_t i = 0; i < fields.size() && i < 32; ++i) {
    e.field_table[i] = fields[i];
  }
  return e;
}

std::string EncodeEntry(const DatabaseEntry& entry) {
  std::string out(DatabaseEntry::kSize, '\0');
  entry.EncodeTo(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// Records follow each other with no header or separator, so entry i starts at i *
// DatabaseEntry::kSize and an empty list gives an empty string.
std::string EncodeCatalogue(const std::vector<DatabaseEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += EncodeEntry(e);
  return out;
}

std::string EncodeFieldTable(const std::vector<FieldDef>& fields) {
  std::string out;
  for (const auto& f : fields) {
    std::string rec(FieldDef::kSize, '\0');
    f.EncodeTo(reinterpret_cast<uint8_t*>(rec.data()));
    out += rec;
  }
  return out;
}

std::string MakeDataRecord(const std::string& body, bool deleted, int tag) {
  std::string rec(292, '\0');
  size_t n = std::min<size_t>(body.size(), 255);
  rec[0] = static_cast<char>(n);
  std::copy(body.begin(), body.begin() + static_cast<long>(n), rec.begin() + 1);
  // Byte 255 is both the mark and the last place of a full body. A live record with 255 body bytes
  // keeps its last character here; a deleted one has it overwritten by "!".
  rec[255] = deleted ? '!' : (n >= 255 ? rec[255] : ' ');
  // Aux1: the tag as a word; Aux2, Aux4: texts; Aux3: a byte.
  rec[256] = static_cast<char>(tag & 0xFF);
  rec[257] = static_cast<char>((tag >> 8) & 0xFF);
  std::string aux2 = "aux2-" + std::to_string(tag);
  aux2.resize(std::min<size_t>(aux2.size(), 17));
  rec[258] = static_cast<char>(aux2.size());
  std::copy(aux2.begin(), aux2.end(), rec.begin() + 259);
  rec[276] = static_cast<char>(tag % 251);
  std::string aux4 = "a4-" + std::to_string(tag);
  aux4.resize(std::min<size_t>(aux4.size(), 14));
  rec[277] = static_cast<char>(aux4.size());
  std::copy(aux4.begin(), aux4.end(), rec.begin() + 278);
  return rec;
}

bool ToSjis(std::string_view utf8, std::string* sjis) {
  iconv_t cd = ::iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // A CP932 character takes at most two bytes and a UTF-8 one at least one, so twice the input is
  // always enough room.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t out_left = out.size();
  size_t rc = ::iconv(cd, &in, &in_left, &dst, &out_left);
  ::iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || in_left != 0) return false;
  // Keeps only what was written: a three-byte character starts with 10 bytes of room, leaves 8 and
  // yields 2. On failure *sjis is left untouched.
  out.resize(out.size() - out_left);
  *sjis = std::move(out);
  return true;
}

std::string Sjis(std::string_view utf8) {
  std::string out;
  if (!ToSjis(utf8, &out)) std::abort();
  return out;
}

// Needs a full 292-byte record. The deletion mark is included only when the body length is 255, so
// shorter records differing just in that mark compare equal.
std::string DefinedBytes(std::string_view rec) {
  auto text = [&](size_t off, size_t cap) {
    // The cast keeps lengths above 127 from turning negative where char is signed. The cut length
    // is what gets emitted: 30 at offset 258 becomes 17.
    size_t n = std::min<size_t>(static_cast<uint8_t>(rec[off]), cap);
    std::string field(1, static_cast<char>(n));
    field.append(rec.substr(off + 1, n));
    return field;
  };
  return text(0, 255) + std::string(rec.substr(256, 2)) + text(258, 17) +
         std::string(rec.substr(276, 1)) + text(277, 14);
}

void WriteHostFile(const std::string& host_path, const std::string& bytes,
                   mode_t mode) {
  std::filesystem::path p(host_path);
  if (p.has_parent_path()) {
    std::filesystem::create_directories(p.parent_path());
  }
  // A file left read-only by an earlier mode could not be opened for writing, so the owner's write
  // bit is added first.
  if (std::filesystem::exists(p)) {
    std::filesystem::permissions(p, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test lets a failed final flush show up in the stream state.
  out.close();
  if (!out) std::abort();
  ::chmod(host_path.c_str(), mode);
}

// A missing file and an empty one both give ""; HostFileExists tells them apart. Opening a FIFO
// here blocks until a writer appears.
std::string ReadHostFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return "";
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

bool HostFileExists(const std::string& host_path) {
  struct stat st;
  // lstat looks at the link itself, so dangling and looping links count as existing.
  return ::lstat(host_path.c_str(), &st) == 0;
}

std::vector<std::string> ListHostDir(const std::string& host_path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(host_path.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // readdir promises no order, so sorting makes the result repeatable. A directory that cannot be
  // opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

// A missing file is fine, as the unlink result is ignored. A directory already there is not
// removed by unlink, so creating the new entry then fails and returns false.
bool ReplaceWithOddEntry(const std::string& host_path, OddEntry kind) {
  ::unlink(host_path.c_str());
  switch (kind) {
    case OddEntry::kDirectory:
      return ::mkdir(host_path.c_str(), 0755) == 0;
    case OddEntry::kFifo:
      return ::mkfifo(host_path.c_str(), 0644) == 0;
    case OddEntry::kLoopingLink:
      // With an absolute path the link points to itself, and following it fails with ELOOP.
      return ::symlink(host_path.c_str(), host_path.c_str()) == 0;
    case OddEntry::kDanglingLink:
      return ::symlink((host_path + ".nowhere/at/all").c_str(),
                       host_path.c_str()) == 0;
  }
  return false;
}

}  // namespace orva::testing
