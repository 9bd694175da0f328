// The record of a run (run-record.txt) read and written. A record is input
// that anyone who may write the database's directory can have made, and
// taking a purge back follows what it says, so, whatever the bytes:
//   - ParseRunRecord takes only a record that CheckRunRecord holds, and
//     FormatRunRecord writes a record it takes back to exactly the text it
//     read (a record has one spelling); ReadRunRecord on the same bytes as
//     a file finds the same;
//   - a record built from the bytes (a head, the fates of its records, the
//     files moved, names of Shift-JIS with bytes that must be escaped, and
//     now and then a fault), written by FormatRunRecord, is read back by
//     ParseRunRecord as the same record when CheckRunRecord holds it, and
//     not at all when it does not; written in pieces, as a run streams it,
//     it is the same text.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console_codec.h"
#include "common/records.h"
#include "fuzz/fuzz_check.h"
#include "purge/data_record.h"
#include "purge/run_record.h"
#include "tests/support/memory_env.h"

namespace {

using orva::purge::kMaxDataRecords;
using orva::purge::RecordFate;
using orva::purge::RunAccount;
using orva::purge::RunFileMove;
using orva::purge::RunRecord;

// 9999-12-31T23:59:59Z, the last moment a record can tell.
constexpr int64_t kLatestTime = 253402300799;
constexpr uint32_t kNoUser = 0xFFFFFFFFu;

orva::ConsoleCodec* Codec() {
  static std::unique_ptr<orva::ConsoleCodec> codec = [] {
    std::unique_ptr<orva::ConsoleCodec> c;
    FUZZ_CHECK(orva::ConsoleCodec::Open(&c).ok());
    return c;
  }();
  return codec.get();
}

// The fuzzer's bytes as choices; past their end every choice is 0, which
// is never a fault.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // 0 to n - 1 (n >= 1).
  uint64_t Below(uint64_t n) {
    uint64_t v = 0;
    for (uint64_t left = n - 1; left > 0; left >>= 8) v = (v << 8) | Byte();
    return v % n;
  }
  uint64_t Word64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | Byte();
    return v;
  }
  // One choice in sixteen: a fault where a record would be sound.
  bool Fault() { return Byte() >= 0xF0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Pieces of DOS names in Shift-JIS: plain, double-byte characters (some
// with a backslash or another ASCII byte second), half-width ones, codes
// CP932 has twice, and bytes that start no character or are controls, all
// of which a field must escape.
const std::string kNamePieces[] = {
    "ORVA0001", ".txt", ".BIN", "$$$", "~1", " ", "a", "Z9", "-",
    "\x95\x5C",          // 表, its second byte a backslash
    "\x83\x5C",          // ソ
    "\x93\xFA\x96\x7B",  // 日本
    "\x8C\x66\x8E\xA6",  // 掲示
    "\xB1\xDE",          // ｱﾞ, half-width
    "\x87\x90",          // ≒ of NEC's rows, also at 81 E0
    "\xFA\x40",          // ⅰ of IBM's rows, also at EE EF
    "\xF0\x40",          // the user area
    "\x81",              // a first byte, before whatever follows
    "\x80", "\xA0", "\xFD", "\xFF",
    "%", "%41", "\t", "\n", "\r", "\x1B", "\x7F",
};
// What no plain name holds.
const std::string kNameFaults[] = {":", "/", "\\", std::string(1, '\0')};

// Pieces of user names, which are the system's texts: UTF-8, with
// sequences that are not well formed or that break lines.
const std::string kUserPieces[] = {
    "root", "bbs", "nobody", "_", "1000",
    "\xE7\x94\xB0\xE4\xB8\xAD",  // 田中
    "\xC3\xA9",                  // é
    "\xF0\x9F\x98\x80",          // four bytes
    "\xC2\x85",                  // NEL, a C1 control
    "\xE2\x80\xA8",              // the line separator
    "\xC0\x80",                  // overlong
    "\xED\xA0\x80",              // a surrogate
    "\xF4\x90\x80\x80",          // above U+10FFFF
    "\xE3\x81",                  // cut short
    "\xFF", "%", "\t", " ", "\x7F",
};

template <size_t N>
const std::string& Pick(Choices* in, const std::string (&pieces)[N]) {
  return pieces[in->Below(N)];
}

// A name of the database's directory; rarely one no record may hold.
std::string Name(Choices* in) {
  if (in->Fault()) {
    switch (in->Below(4)) {
      case 0: return ".";
      case 1: return "..";
      case 2: return std::string(256, 'A');
      default: return Pick(in, kNameFaults);
    }
  }
  std::string name;
  for (uint64_t n = 1 + in->Below(4); n > 0; --n) name += Pick(in, kNamePieces);
  return name;
}

// A path below the directory, from the run's folder on; rarely a name
// alone or one with an empty name in it.
std::string Path(Choices* in, const std::string& last) {
  if (in->Fault()) {
    switch (in->Below(3)) {
      case 0: return last;
      case 1: return "\\" + last;
      default: return "ORVA01.DEL\\\\" + last;
    }
  }
  std::string path = in->Byte() % 2 == 0 ? "ORVA01.DEL" : Name(in);
  for (uint64_t n = 1 + in->Below(2); n > 0; --n) path += "\\" + Name(in);
  return path + "\\" + last;
}

std::string Directory(Choices* in) {
  std::string dir = "C:\\";
  for (uint64_t n = in->Below(3); n > 0; --n) dir += Name(in) + "\\";
  // A directory is the catalogue's word: any bytes but NUL.
  if (in->Byte() % 4 == 0) {
    for (uint64_t n = in->Below(12); n > 0; --n) dir.push_back(static_cast<char>(in->Byte() | 1));
  }
  if (in->Fault()) dir.push_back('\0');
  return dir;
}

RunAccount Account(Choices* in) {
  RunAccount a;
  a.uid = in->Fault() ? kNoUser : static_cast<uint32_t>(in->Below(kNoUser));
  if (in->Fault()) {
    a.name = in->Byte() % 2 == 0 ? "" : std::string("a\0b", 3);
    return a;
  }
  for (uint64_t n = 1 + in->Below(3); n > 0; --n) a.name += Pick(in, kUserPieces);
  return a;
}

// A kept record's old bytes where the run rewrites them: its body and a
// byte that the new data file does not keep (past a text, or in a field's
// spare bytes), or whatever bytes, as the data file may hold.
std::string Original(Choices* in) {
  std::string rec(orva::purge::DataRecord::kSize, '\0');
  if (in->Byte() % 4 == 0) {
    for (char& c : rec) c = static_cast<char>(in->Byte());
  } else {
    const uint8_t length = in->Byte();
    for (size_t i = 1; i <= length; ++i) rec[i] = static_cast<char>('a' + i % 26);
    rec[in->Below(rec.size())] = static_cast<char>(in->Byte() | 1);
  }
  return orva::purge::OriginalOf(reinterpret_cast<const uint8_t*>(rec.data()));
}

// The fates of `before` records: in order as a purge drops them, or in any
// order; with an original now and then; rarely one that does not hold.
void Fates(Choices* in, RunRecord* r, uint16_t before) {
  std::vector<RecordFate>& fates = r->records;
  uint16_t kept = 0;
  uint16_t dropped = 0;
  if (in->Byte() % 2 == 0) {
    for (uint16_t i = 0; i < before; ++i) {
      const bool drop = in->Byte() % 2 != 0;
      fates.push_back({drop, static_cast<uint16_t>(drop ? ++dropped : ++kept), ""});
    }
  } else {
    kept = static_cast<uint16_t>(in->Below(before + 1u));
    dropped = static_cast<uint16_t>(before - kept);
    for (uint16_t k = 1; k <= kept; ++k) fates.push_back({false, k, ""});
    for (uint16_t d = 1; d <= dropped; ++d) fates.push_back({true, d, ""});
    for (size_t i = fates.size(); i > 1; --i) std::swap(fates[i - 1], fates[in->Below(i)]);
  }
  for (RecordFate& f : fates) {
    if (!f.dropped && in->Byte() % 8 == 7) f.original = Original(in);
  }
  r->records_before = before;
  r->records_after = kept;

  if (!in->Fault()) return;
  RecordFate* f = fates.empty() ? nullptr : &fates[in->Below(fates.size())];
  switch (in->Below(7)) {
    case 0: if (f) f->number = 0; break;
    case 1: if (f) f->number = static_cast<uint16_t>(f->number + 1); break;
    case 2: if (f && fates.size() > 1) f->number = fates[0].number; break;
    case 3: if (f) fates.pop_back(); else fates.push_back({}); break;
    case 4: if (f) f->original = std::string(orva::purge::DataRecord::kSize, '\0'); break;
    case 5: if (f) f->original = "\x01"; break;
    default: r->records_after = static_cast<uint16_t>(before + 1); break;
  }
}

RunRecord Build(Choices* in) {
  RunRecord r;
  switch (in->Below(4)) {
    case 0: r.time = 0; break;
    case 1: r.time = kLatestTime; break;
    default: r.time = static_cast<int64_t>(in->Below(kLatestTime + 1)); break;
  }
  if (in->Fault()) r.time = in->Byte() % 2 == 0 ? -1 : kLatestTime + 1;
  r.database = static_cast<uint16_t>(1 + in->Below(orva::kMaxDatabases));
  if (in->Fault()) r.database = in->Byte() % 2 == 0 ? 0 : orva::kMaxDatabases + 1;
  r.directory = Directory(in);
  r.user = Account(in);
  r.identity = Account(in);
  // Device and inode numbers are whatever the file system says.
  r.data_device = in->Byte() % 2 == 0 ? 65024 : in->Word64();
  r.data_inode = in->Byte() % 2 == 0 ? 1 + in->Below(1u << 24) : in->Word64();
  if (in->Byte() % 2 == 0) r.made_folder = in->Fault() ? "ORVA01.DEL\\0001" : Name(in);

  // Up to a few dozen records; rarely the most a data file holds, or one
  // more.
  uint16_t before = static_cast<uint16_t>(in->Below(33));
  if (in->Fault() && in->Fault()) {
    before = static_cast<uint16_t>(kMaxDataRecords + in->Byte() % 2);
  }
  Fates(in, &r, before);
  const bool dropped = r.records_before > r.records_after;
  if (dropped) r.kept_file = in->Byte() % 2 == 0 ? "dropped-records.bbs" : Name(in);
  if (in->Fault()) r.kept_file = dropped ? "" : "dropped-records.bbs";

  // Each move from a name of its own, to one of its own, but rarely.
  for (uint64_t n = in->Below(9), i = 0; i < n; ++i) {
    RunFileMove m;
    m.kind = static_cast<RunFileMove::Kind>(in->Below(3));
    m.from = Name(in) + std::to_string(i);
    m.to = m.kind == RunFileMove::Kind::kMoved ? Name(in) + "." + std::to_string(i)
                                                : Path(in, m.from);
    if (in->Fault()) {
      switch (in->Below(3)) {
        case 0: m.kind = static_cast<RunFileMove::Kind>(3); break;
        case 1: if (i > 0) m.from = r.files[0].from; break;
        default: if (i > 0) m.to = r.files[0].to; break;
      }
    }
    r.files.push_back(std::move(m));
  }
  return r;
}

// Any bytes as a record's text.
void CheckText(std::string_view text) {
  orva::ConsoleCodec* codec = Codec();
  RunRecord record;
  std::string fault;
  const bool taken = orva::purge::ParseRunRecord(codec, text, &record, &fault);
  FUZZ_CHECK(taken == fault.empty());
  if (taken) {
    std::string check;
    FUZZ_CHECK(orva::purge::CheckRunRecord(record, &check));
    FUZZ_CHECK(orva::purge::FormatRunRecord(codec, record) == text);
  } else {
    FUZZ_CHECK(record == RunRecord());
  }

  const char kFile[] = "C:\\DB\\ORVA01.DEL\\0001\\run-record.txt";
  orva::testing::MemoryEnv env;
  env.Put(kFile, std::string(text));
  RunRecord read;
  std::string read_fault;
  FUZZ_CHECK(orva::purge::ReadRunRecord(&env, kFile, codec, &read, &read_fault).ok());
  FUZZ_CHECK(read == record && read_fault == fault);
}

// A record built from the bytes, written and read back.
void CheckBuilt(const uint8_t* data, size_t size) {
  orva::ConsoleCodec* codec = Codec();
  Choices in(data, size);
  const RunRecord record = Build(&in);
  std::string fault;
  const bool sound = orva::purge::CheckRunRecord(record, &fault);
  FUZZ_CHECK(sound == fault.empty());
  if (sound) FUZZ_CHECK(orva::purge::CheckRunRecordButFates(record, &fault));

  const std::string text = orva::purge::FormatRunRecord(codec, record);
  std::string streamed = orva::purge::FormatRunRecordHead(codec, record);
  for (size_t i = 0; i < record.records.size(); ++i) {
    orva::purge::AppendRecordFate(static_cast<uint16_t>(i + 1), record.records[i], &streamed);
  }
  for (const RunFileMove& m : record.files) orva::purge::AppendRunFileMove(codec, m, &streamed);
  streamed += orva::purge::kRunRecordEnd;
  FUZZ_CHECK(streamed == text);

  RunRecord back;
  std::string why;
  const bool read = orva::purge::ParseRunRecord(codec, text, &back, &why);
  if (read != sound) {
    std::fprintf(stderr, "the check: %s\nthe reader: %s\n%s", fault.c_str(), why.c_str(),
                 text.c_str());
  }
  FUZZ_CHECK(read == sound);
  if (sound) FUZZ_CHECK(back == record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckText(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckBuilt(data, size);
  return 0;
}
