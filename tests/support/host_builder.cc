// The sample-host builder.
//
// Description format. One directive per line; leading blanks do not matter.
// A "#" at the start of a word (outside quotes) begins a comment. Words are
// separated by blanks; a word is bare (up to the next blank) or a quoted
// text "..." (up to the next double quote); key=value gives an option, and
// the value may be quoted. Texts are UTF-8 and are written as Shift-JIS
// (CP932); inside quotes \xNN writes the raw byte NN (so \x22 is a double
// quote); any other backslash is itself, so "C:\DB1\" is a DOS path.
// Numbers are decimal, -decimal, 0xHEX or $HEX.
//
// Paths are DOS texts. A drive letter or a leading backslash starts at the
// root of the drive, which is the output directory (whatever the letter);
// other paths are relative to the directory the directive works in.
//
// Host configuration (files in the `mes` directory; BSTAT.CFG in <txt>txt\):
//   mes DIR                 MesDir, default C:\BBS\ .
//   txt DIR                 TxtDir, default the same as mes.
//   cwd DIR                 where the files of a database with an empty
//                           DataDir go (the programs' current directory);
//                           default the same as mes.
//   define [fill=B]         define.cfg: one 279-byte record.
//   channels                channel.cfg, also when no channel follows.
//   channel [code=B kind=B label=T word1..word4=W text1..text3=T count=B]
//                           one 700-byte record; code defaults to the
//                           channel number, kind to 1, label to CHn; count
//                           (the item count byte) defaults to the items.
//   item TEXT TAG           the next item of the last channel (at most 20).
//   boards / fboards        boards.cfg / fboards.cfg, also when empty.
//   board [title=T marka=W markb=W repeat=N]     129-byte records: the
//   fboard [title=T marka=W markb=W repeat=N]    title as string[32] at 0,
//                           the marks as words at 33 and 35.
//   bstat [fill=B]          BSTAT.CFG: one 553-byte record.
//   sleep [flags=B,B,... fill=B]   sleep.cfg: 56 bytes, the flags first.
//   catalogue               orva.cfg (written as ORVA.CFG), also when no
//                           database follows; written anyway once a
//                           database is given.
//
// Databases, numbered in the order given (the catalogue's order):
//   database [title=T short=T dir=DOS number=T marka=W markb=W value=W
//             pad=no stored=no count=W files=DOS]
//                           one catalogue record. short is padded with
//                           blanks to 9 unless pad=no; dir is the DataDir
//                           text; its files go to dir (or files=, or cwd when
//                           dir is empty). stored=no leaves the field table
//                           of the record empty; count= sets FieldCount.
//   field NAME ATTR FLAG COND [code= number= tf= cond= long= neg=]
//                           one field as a definition source writes it:
//                           ATTR is I, R, Sn or Ln, FLAG TRUE or FALSE, COND
//                           EQ IN GE GT LE LT FT FE. It goes into the stored
//                           table and ORVAnn.CFG; the options overwrite the
//                           computed bytes.
//   cfg [none]              ORVAnn.CFG options (it is written by default).
//   def auto                ORVAnn.DEF generated from the fields, or
//   def                     the source lines themselves up to a line "end";
//     ...                   options eol=crlf|lf|cr, noeol (no line end
//   end                     after the last line).
//   bbs                     ORVAnn.BBS, also when no record follows.
//   record [BODY] [deleted mark=B aux1=W aux2=T aux3=B aux4=T aux2len=B
//          aux4len=B]       one 292-byte data record.
//   records N [every=K deleted=I,J,... body=T]   N records; every K-th one
//                           (or the listed ones, counted in the range) is
//                           marked deleted; {n} in body is the record number.
//                           Aux fields default to patterns of the number.
//   attach N[-M] EXT [TEXT step=K]   ORVAnnnn.EXT (EXT as given, any case)
//                           for record N (or N to M).
// Anywhere (in the database's directory after a database line, else in mes):
//   file NAME [TEXT]        a file with the text (empty by default).
//   dir NAME / fifo NAME / link NAME TARGET
//   poke OFFSET B|"T"...    overwrite bytes of the last record given.
//   pokew OFFSET W...       the same with little-endian words.
// Options of every line that writes a file: readonly (no write permission),
// name=NAME (the name on disk), size=N (cut or zero-fill to N bytes),
// tail=N (append N bytes 0x55, a piece shorter than a record).
#include "tests/support/host_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/dos_path.h"
#include "common/number_text.h"
#include "common/records.h"
#include "common/text.h"
#include "tests/support/host_files.h"

namespace orva::testing {
namespace {

constexpr size_t kDefineSize = 279;
constexpr size_t kChannelSize = 700;
constexpr size_t kBoardSize = 129;
constexpr size_t kBstatSize = 553;
constexpr size_t kSleepSize = 56;
constexpr size_t kDataSize = 292;

struct Token {
  std::string key;  // empty for a positional word
  std::string value;
  bool has_key = false;
};

struct FileOptions {
  bool read_only = false;
  bool none = false;
  std::string name;
  long size = -1;
  long tail = 0;
};

struct Record {
  std::string bytes;
  std::vector<std::pair<size_t, std::string>> pokes;  // applied when written
};

struct RecordFile {
  bool mentioned = false;
  FileOptions options;
  std::deque<Record> records;
};

struct FieldSource {
  std::string name, attr, flag, cond;  // as a definition source has them
};

struct Database {
  DatabaseEntry entry;
  Record* record = nullptr;  // its catalogue record
  std::string files_dir;     // host directory of its files
  std::vector<FieldDef> fields;
  std::vector<FieldSource> sources;
  bool stored = true;
  std::optional<int16_t> count;
  FileOptions cfg;
  bool def = false;
  bool def_auto = false;
  FileOptions def_options;
  std::vector<std::string> def_lines;
  std::string def_eol = "\r\n";
  bool def_noeol = false;
  RecordFile bbs;
};

struct OutEntry {
  enum Kind { kFile, kDir, kFifo, kLink } kind = kFile;
  std::string dir;   // host directory
  std::string name;  // name on disk
  std::string bytes;  // contents, or the link target
  bool read_only = false;
};

class Builder {
 public:
  explicit Builder(std::string outdir) : outdir_(std::move(outdir)) {
    mes_ = outdir_ + "/BBS";
    txt_ = mes_;
    cwd_ = mes_;
  }

  bool Parse(const std::string& text, std::string* error);
  bool Write(std::string* error);

 private:
  bool Fail(const std::string& message) {
    error_ = "line " + std::to_string(line_no_) + ": " + message;
    return false;
  }

  bool Tokenize(const std::string& line, std::vector<Token>* tokens);
  bool Convert(std::string_view text, bool escapes, std::string* out);
  bool Number(const std::string& text, long* value);
  bool HostDir(const std::string& dos, const std::string& base,
               std::string* host);

  // One directive line: a function a directive, found in kDirectives.
  bool Directive(const std::vector<Token>& t);

  struct Line {
    explicit Line(const std::vector<Token>& tokens);
    bool Flag(const char* word) const;  // a bare word given, as "readonly"
    const std::vector<Token>& t;
    const std::string& kw;
    std::vector<std::string> pos;
  };
  enum class Place { kAnywhere, kInDatabase };
  struct DirectiveInfo {
    const char* word;
    bool (Builder::*run)(const Line&);
    Place place;
  };
  static const DirectiveInfo kDirectives[];

  bool Mes(const Line& l);
  bool Txt(const Line& l);
  bool Cwd(const Line& l);
  bool Define(const Line& l);
  bool Bstat(const Line& l);
  bool Sleep(const Line& l);
  bool Channels(const Line& l);
  bool Boards(const Line& l);
  bool Fboards(const Line& l);
  bool Catalogue(const Line& l);
  bool Channel(const Line& l);
  bool Item(const Line& l);
  bool Board(const Line& l);
  bool Fboard(const Line& l);
  bool NewDatabase(const Line& l);
  bool Field(const Line& l);
  bool Cfg(const Line& l);
  bool Def(const Line& l);
  bool Bbs(const Line& l);
  bool DataRecord(const Line& l);
  bool DataRecords(const Line& l);
  bool Attach(const Line& l);
  bool File(const Line& l);
  bool Dir(const Line& l);
  bool Fifo(const Line& l);
  bool Link(const Line& l);
  bool Poke(const Line& l);
  bool Pokew(const Line& l);

  // What several directives share.
  bool OneDirectory(const Line& l, std::string* host);
  Record* OneRecordFile(const Line& l, RecordFile* file, size_t size);
  bool NoFlags(const Line& l);
  bool Mention(const Line& l, RecordFile* file);
  bool BoardRecords(const Line& l, RecordFile* file);
  bool FilesDir(const Line& l, const std::string& data_dir, std::string* host);
  bool Entry(const Line& l, OutEntry::Kind kind);
  enum class PokeUnit { kByte, kWord };
  bool Patch(const Line& l, PokeUnit unit);

  bool TakeFileOptions(const std::vector<Token>& t, FileOptions* o);
  bool Option(const std::vector<Token>& t, const std::string& key,
              std::string* value);
  bool NumberOption(const std::vector<Token>& t, const std::string& key,
                    long lo, long hi, std::optional<long>* value);
  bool CheckKeys(const std::vector<Token>& t,
                 std::initializer_list<const char*> allowed);
  Record* NewRecord(RecordFile* file, size_t size);
  bool AddField(Database* db, const std::vector<Token>& t);
  bool AddDataRecord(Database* db, long number, const std::string& body,
                     bool deleted, const std::vector<Token>& t);
  Database* CurrentDb() { return dbs_.empty() || !in_db_ ? nullptr : &dbs_.back(); }

  void Emit(const std::string& dir, const std::string& name,
            const RecordFile& file);
  void EmitBytes(const std::string& dir, const std::string& name,
                 std::string bytes, const FileOptions& o);
  static std::string Flatten(const RecordFile& file);

  std::string outdir_;
  std::string mes_, txt_, cwd_;
  int line_no_ = 0;
  std::string error_;

  RecordFile define_, channels_, boards_, fboards_, bstat_, sleep_, catalogue_;
  std::deque<Database> dbs_;
  bool in_db_ = false;
  // Items given so far for each channel, and whether count= fixed the
  // item count byte.
  std::vector<std::pair<int, bool>> channel_items_;
  Record* last_ = nullptr;
  size_t last_size_ = 0;
  std::vector<OutEntry> extras_;
  std::vector<OutEntry> out_;
};

bool Builder::Convert(std::string_view text, bool escapes, std::string* out) {
  out->clear();
  std::string pending;
  auto flush = [&]() {
    std::string sjis;
    if (!ToSjis(pending, &sjis)) return false;
    *out += sjis;
    pending.clear();
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (escapes && text[i] == '\\' && i + 3 < text.size() &&
        text[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      if (!flush()) return Fail("text is not UTF-8 or has no Shift-JIS form");
      out->push_back(static_cast<char>(
          std::strtol(std::string(text.substr(i + 2, 2)).c_str(), nullptr, 16)));
      i += 3;
      continue;
    }
    pending.push_back(text[i]);
  }
  if (!flush()) return Fail("text is not UTF-8 or has no Shift-JIS form");
  return true;
}

bool Builder::Tokenize(const std::string& line, std::vector<Token>* tokens) {
  tokens->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    Token tok;
    std::string raw;
    bool quoted = false;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' &&
           line[i] != '\r') {
      if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        if (end == std::string::npos) return Fail("missing closing quote");
        if (!Convert(std::string_view(line).substr(i + 1, end - i - 1), true,
                     &tok.value)) {
          return false;
        }
        quoted = true;
        i = end + 1;
        break;
      }
      if (line[i] == '=' && !tok.has_key) {
        tok.has_key = true;
        tok.key = raw;
        raw.clear();
        ++i;
        continue;
      }
      raw.push_back(line[i++]);
    }
    if (!quoted) {
      if (!Convert(raw, false, &tok.value)) return false;
    } else if (!raw.empty()) {
      return Fail("text before a quote: " + raw);
    }
    tokens->push_back(std::move(tok));
  }
  return true;
}

bool Builder::Number(const std::string& text, long* value) {
  if (text.empty()) return false;
  const char* s = text.c_str();
  bool neg = false;
  if (*s == '-') {
    neg = true;
    ++s;
  }
  int base = 10;
  if (s[0] == '$') {
    base = 16;
    ++s;
  } else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  }
  if (*s == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, base);
  if (errno != 0 || *end != '\0' || *s == '-' || *s == '+') return false;
  *value = neg ? -v : v;
  return true;
}

bool Builder::HostDir(const std::string& dos, const std::string& base,
                      std::string* host) {
  SplitPath sp = SplitDosPath(dos, [this](char, std::string* d) {
    *d = outdir_;
    return true;
  });
  std::string cur = sp.root.empty() ? base : (sp.root == "/" ? outdir_ : sp.root);
  for (const auto& part : sp.parts) {
    if (part == "..") return Fail("\"..\" in a path");
    if (part == ".") continue;
    cur += "/" + part;
  }
  *host = cur;
  return true;
}

bool Builder::Option(const std::vector<Token>& t, const std::string& key,
                     std::string* value) {
  for (const auto& tok : t) {
    if (tok.has_key && tok.key == key) {
      *value = tok.value;
      return true;
    }
  }
  return false;
}

bool Builder::NumberOption(const std::vector<Token>& t, const std::string& key,
                           long lo, long hi, std::optional<long>* value) {
  std::string text;
  if (!Option(t, key, &text)) return true;
  long v = 0;
  if (!Number(text, &v)) return Fail(key + "= needs a number: " + text);
  if (v < lo || v > hi) {
    return Fail(key + "=" + text + " is out of range " + std::to_string(lo) +
                ".." + std::to_string(hi));
  }
  *value = v;
  return true;
}

bool Builder::CheckKeys(const std::vector<Token>& t,
                        std::initializer_list<const char*> allowed) {
  static const char* const kFileKeys[] = {"name", "size", "tail"};
  for (size_t i = 1; i < t.size(); ++i) {
    if (!t[i].has_key) continue;
    bool ok = false;
    for (const char* a : allowed) ok = ok || t[i].key == a;
    for (const char* a : kFileKeys) ok = ok || t[i].key == a;
    if (!ok) return Fail("unknown option " + t[i].key + "= for " + t[0].value);
  }
  return true;
}

bool Builder::TakeFileOptions(const std::vector<Token>& t, FileOptions* o) {
  for (size_t i = 1; i < t.size(); ++i) {
    if (!t[i].has_key && t[i].value == "readonly") o->read_only = true;
    if (!t[i].has_key && t[i].value == "none") o->none = true;
  }
  Option(t, "name", &o->name);
  std::optional<long> size, tail;
  if (!NumberOption(t, "size", 0, 1L << 30, &size)) return false;
  if (!NumberOption(t, "tail", 0, 1L << 20, &tail)) return false;
  if (size) o->size = *size;
  if (tail) o->tail = *tail;
  return true;
}

Record* Builder::NewRecord(RecordFile* file, size_t size) {
  file->mentioned = true;
  file->records.push_back(Record{std::string(size, '\0'), {}});
  last_ = &file->records.back();
  last_size_ = size;
  return last_;
}

// A short string of capacity n at offset `at` of a record.
void PutShort(std::string* rec, size_t at, size_t n, const std::string& text) {
  size_t len = std::min(text.size(), n);
  (*rec)[at] = static_cast<char>(len);
  rec->replace(at + 1, len, text.substr(0, len));
}

void PutWord(std::string* rec, size_t at, long v) {
  StoreU16(reinterpret_cast<uint8_t*>(rec->data() + at),
           static_cast<uint16_t>(v & 0xFFFF));
}

bool Builder::AddField(Database* db, const std::vector<Token>& t) {
  std::vector<std::string> pos;
  for (size_t i = 1; i < t.size(); ++i) {
    if (!t[i].has_key) pos.push_back(t[i].value);
  }
  if (pos.size() != 4) return Fail("field needs NAME ATTR FLAG COND");
  if (!CheckKeys(t, {"code", "number", "tf", "cond", "long", "neg"})) {
    return false;
  }
  FieldSource src{pos[0], pos[1], pos[2], pos[3]};
  FieldDef f;
  std::string name = src.name.substr(0, 16);
  name.resize(16, ' ');
  f.field_name.Assign(name);

  std::string flag = UpperString(src.flag);
  if (flag == "TRUE") {
    f.true_false = 1;
  } else if (flag == "FALSE") {
    f.true_false = 0;
  } else {
    return Fail("flag must be TRUE or FALSE: " + src.flag);
  }
  static const char* const kConds[] = {"EQ", "IN", "", "GE", "GT",
                                       "LE", "LT", "FT", "FE"};
  std::string cond = UpperString(src.cond.substr(0, 2));
  int code = -1;
  for (int c = 0; c < 9; ++c) {
    if (kConds[c][0] != '\0' && cond == kConds[c]) code = c;
  }
  if (code < 0) return Fail("unknown condition: " + src.cond);
  f.cond_code = static_cast<uint8_t>(code);

  char letter = src.attr.empty() ? '?' : UpperString(src.attr.substr(0, 1))[0];
  if (letter == 'I') {
    f.attr_code = FieldDef::kInteger;
    f.number_word = 2;
  } else if (letter == 'R') {
    f.attr_code = FieldDef::kReal;
    f.number_word = 4;
  } else if (letter == 'S' || letter == 'L') {
    std::optional<int32_t> n = ParseWholeNumber(src.attr.substr(1));
    if (!n) return Fail("attribute needs a number: " + src.attr);
    long magnitude = *n < 0 ? -static_cast<long>(*n) : *n;
    if (letter == 'S') {
      f.attr_code = FieldDef::kText;
      f.neg_width_flag = *n < 0 ? 1 : 0;
      if (code == 7 || code == 8) magnitude *= 2;
    } else {
      f.attr_code = FieldDef::kLong;
      f.long_flag = *n < 0 ? 0 : 1;
      f.cond_code = 0;
    }
    f.number_word = static_cast<int16_t>(magnitude & 0xFFFF);
  } else {
    return Fail("attribute must be I, R, Sn or Ln: " + src.attr);
  }

  std::optional<long> v;
  if (!NumberOption(t, "code", 0, 255, &v)) return false;
  if (v) f.attr_code = static_cast<uint8_t>(*v);
  v.reset();
  if (!NumberOption(t, "number", -32768, 65535, &v)) return false;
  if (v) f.number_word = static_cast<int16_t>(*v & 0xFFFF);
  v.reset();
  if (!NumberOption(t, "tf", 0, 255, &v)) return false;
  if (v) f.true_false = static_cast<uint8_t>(*v);
  v.reset();
  if (!NumberOption(t, "cond", 0, 255, &v)) return false;
  if (v) f.cond_code = static_cast<uint8_t>(*v);
  v.reset();
  if (!NumberOption(t, "long", 0, 255, &v)) return false;
  if (v) f.long_flag = static_cast<uint8_t>(*v);
  v.reset();
  if (!NumberOption(t, "neg", 0, 255, &v)) return false;
  if (v) f.neg_width_flag = static_cast<uint8_t>(*v);

  db->fields.push_back(f);
  db->sources.push_back(src);
  return true;
}

std::string Substitute(const std::string& text, long n) {
  std::string out;
  const std::string mark = "{n}";
  size_t pos = 0;
  for (;;) {
    size_t at = text.find(mark, pos);
    if (at == std::string::npos) break;
    out += text.substr(pos, at - pos) + std::to_string(n);
    pos = at + mark.size();
  }
  return out + text.substr(pos);
}

bool Builder::AddDataRecord(Database* db, long number, const std::string& body,
                            bool deleted, const std::vector<Token>& t) {
  Record* r = NewRecord(&db->bbs, kDataSize);
  std::string& rec = r->bytes;
  std::string text = Substitute(body, number);
  size_t len = std::min<size_t>(text.size(), 255);
  rec[0] = static_cast<char>(len);
  rec.replace(1, len, text.substr(0, len));
  std::optional<long> mark, aux1, aux3, aux2len, aux4len;
  if (!NumberOption(t, "mark", 0, 255, &mark) ||
      !NumberOption(t, "aux1", -32768, 65535, &aux1) ||
      !NumberOption(t, "aux3", 0, 255, &aux3) ||
      !NumberOption(t, "aux2len", 0, 255, &aux2len) ||
      !NumberOption(t, "aux4len", 0, 255, &aux4len)) {
    return false;
  }
  if (deleted) rec[255] = '!';
  if (mark) rec[255] = static_cast<char>(*mark);
  PutWord(&rec, 256, aux1 ? *aux1 : number);
  std::string aux2 = "aux2-" + std::to_string(number);
  std::string aux4 = "a4-" + std::to_string(number);
  Option(t, "aux2", &aux2);
  Option(t, "aux4", &aux4);
  PutShort(&rec, 258, 17, Substitute(aux2, number));
  rec[276] = static_cast<char>(aux3 ? *aux3 : number % 256);
  PutShort(&rec, 277, 14, Substitute(aux4, number));
  if (aux2len) rec[258] = static_cast<char>(*aux2len);
  if (aux4len) rec[277] = static_cast<char>(*aux4len);
  return true;
}

// The words of a directive line: the directive, and the positional words
// without the flag words (readonly, none, deleted, noeol).
Builder::Line::Line(const std::vector<Token>& tokens)
    : t(tokens), kw(tokens[0].value) {
  for (size_t i = 1; i < t.size(); ++i) {
    if (!t[i].has_key && t[i].value != "readonly" && t[i].value != "none" &&
        t[i].value != "deleted" && t[i].value != "noeol") {
      pos.push_back(t[i].value);
    }
  }
}

bool Builder::Line::Flag(const char* word) const {
  for (size_t i = 1; i < t.size(); ++i) {
    if (!t[i].has_key && t[i].value == word) return true;
  }
  return false;
}

// Every directive word, its function, and where it may stand.
const Builder::DirectiveInfo Builder::kDirectives[] = {
    {"mes", &Builder::Mes, Place::kAnywhere},
    {"txt", &Builder::Txt, Place::kAnywhere},
    {"cwd", &Builder::Cwd, Place::kAnywhere},
    {"define", &Builder::Define, Place::kAnywhere},
    {"bstat", &Builder::Bstat, Place::kAnywhere},
    {"sleep", &Builder::Sleep, Place::kAnywhere},
    {"channels", &Builder::Channels, Place::kAnywhere},
    {"boards", &Builder::Boards, Place::kAnywhere},
    {"fboards", &Builder::Fboards, Place::kAnywhere},
    {"catalogue", &Builder::Catalogue, Place::kAnywhere},
    {"channel", &Builder::Channel, Place::kAnywhere},
    {"item", &Builder::Item, Place::kAnywhere},
    {"board", &Builder::Board, Place::kAnywhere},
    {"fboard", &Builder::Fboard, Place::kAnywhere},
    {"database", &Builder::NewDatabase, Place::kAnywhere},
    {"field", &Builder::Field, Place::kInDatabase},
    {"cfg", &Builder::Cfg, Place::kInDatabase},
    {"def", &Builder::Def, Place::kInDatabase},
    {"bbs", &Builder::Bbs, Place::kInDatabase},
    {"record", &Builder::DataRecord, Place::kInDatabase},
    {"records", &Builder::DataRecords, Place::kInDatabase},
    {"attach", &Builder::Attach, Place::kInDatabase},
    {"file", &Builder::File, Place::kAnywhere},
    {"dir", &Builder::Dir, Place::kAnywhere},
    {"fifo", &Builder::Fifo, Place::kAnywhere},
    {"link", &Builder::Link, Place::kAnywhere},
    {"poke", &Builder::Poke, Place::kAnywhere},
    {"pokew", &Builder::Pokew, Place::kAnywhere},
};

bool Builder::Directive(const std::vector<Token>& t) {
  if (t[0].has_key) return Fail("a line begins with a directive word");
  const Line line(t);
  for (const DirectiveInfo& d : kDirectives) {
    if (line.kw != d.word) continue;
    if (d.place == Place::kInDatabase && CurrentDb() == nullptr) {
      return Fail(line.kw + " belongs after a database line");
    }
    return (this->*d.run)(line);
  }
  return Fail("unknown directive " + line.kw);
}

// Comma-separated items: "1,2," is "1", "2" and "".
std::vector<std::string> SplitAtCommas(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    items.push_back(list.substr(start, comma == std::string::npos
                                           ? std::string::npos
                                           : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

bool Builder::OneDirectory(const Line& l, std::string* host) {
  if (l.pos.size() != 1) return Fail(l.kw + " needs one directory");
  return HostDir(l.pos[0], outdir_, host);
}

// txt and cwd follow mes until they are given themselves.
bool Builder::Mes(const Line& l) {
  std::string host;
  if (!OneDirectory(l, &host)) return false;
  if (txt_ == mes_) txt_ = host;
  if (cwd_ == mes_) cwd_ = host;
  mes_ = host;
  return true;
}

bool Builder::Txt(const Line& l) { return OneDirectory(l, &txt_); }
bool Builder::Cwd(const Line& l) { return OneDirectory(l, &cwd_); }

Record* Builder::OneRecordFile(const Line& l, RecordFile* file, size_t size) {
  if (!CheckKeys(l.t, {"fill", "flags"})) return nullptr;
  if (file->mentioned) {
    Fail(l.kw + " given twice");
    return nullptr;
  }
  if (!TakeFileOptions(l.t, &file->options)) return nullptr;
  in_db_ = false;
  Record* r = NewRecord(file, size);
  std::optional<long> fill;
  if (!NumberOption(l.t, "fill", 0, 255, &fill)) return nullptr;
  if (fill) r->bytes.assign(size, static_cast<char>(*fill));
  return r;
}

bool Builder::NoFlags(const Line& l) {
  std::string flags;
  if (Option(l.t, "flags", &flags)) return Fail("flags= belongs to sleep");
  return true;
}

bool Builder::Define(const Line& l) {
  return OneRecordFile(l, &define_, kDefineSize) != nullptr && NoFlags(l);
}

bool Builder::Bstat(const Line& l) {
  return OneRecordFile(l, &bstat_, kBstatSize) != nullptr && NoFlags(l);
}

// The flags are the record's first bytes.
bool Builder::Sleep(const Line& l) {
  Record* r = OneRecordFile(l, &sleep_, kSleepSize);
  if (r == nullptr) return false;
  std::string flags;
  if (!Option(l.t, "flags", &flags)) return true;
  size_t at = 0;
  for (const std::string& item : SplitAtCommas(flags)) {
    long v = 0;
    if (!Number(item, &v) || v < 0 || v > 255) {
      return Fail("flags= needs bytes separated by commas");
    }
    if (at >= 14) return Fail("sleep has 14 flags");
    r->bytes[at++] = static_cast<char>(v);
  }
  return true;
}

// A file of records that is written also when no record follows.
bool Builder::Mention(const Line& l, RecordFile* file) {
  if (!CheckKeys(l.t, {})) return false;
  in_db_ = false;
  file->mentioned = true;
  return TakeFileOptions(l.t, &file->options);
}

bool Builder::Channels(const Line& l) { return Mention(l, &channels_); }
bool Builder::Boards(const Line& l) { return Mention(l, &boards_); }
bool Builder::Fboards(const Line& l) { return Mention(l, &fboards_); }
bool Builder::Catalogue(const Line& l) { return Mention(l, &catalogue_); }

bool Builder::Channel(const Line& l) {
  if (!CheckKeys(l.t, {"code", "kind", "label", "word1", "word2", "word3",
                       "word4", "text1", "text2", "text3", "count"})) {
    return false;
  }
  in_db_ = false;
  long n = static_cast<long>(channels_.records.size()) + 1;
  Record* r = NewRecord(&channels_, kChannelSize);
  std::optional<long> code, kind, count, w[4];
  if (!NumberOption(l.t, "code", 0, 255, &code) ||
      !NumberOption(l.t, "kind", 0, 255, &kind) ||
      !NumberOption(l.t, "count", 0, 255, &count)) {
    return false;
  }
  r->bytes[0] = static_cast<char>(code ? *code : n);
  r->bytes[1] = static_cast<char>(kind ? *kind : 1);
  std::string label = "CH" + std::to_string(n);
  Option(l.t, "label", &label);
  PutShort(&r->bytes, 2, 5, label);
  const size_t word_at[4] = {8, 253, 255, 257};
  for (int i = 0; i < 4; ++i) {
    if (!NumberOption(l.t, "word" + std::to_string(i + 1), -32768, 65535, &w[i])) {
      return false;
    }
    PutWord(&r->bytes, word_at[i], w[i] ? *w[i] : 0);
  }
  const size_t text_at[3] = {10, 91, 172};
  for (int i = 0; i < 3; ++i) {
    std::string text;
    if (Option(l.t, "text" + std::to_string(i + 1), &text)) {
      PutShort(&r->bytes, text_at[i], 80, text);
    }
  }
  channel_items_.emplace_back(0, count.has_value());
  if (count) r->bytes[699] = static_cast<char>(*count);
  return true;
}

// The item count byte follows the items unless count= fixed it.
bool Builder::Item(const Line& l) {
  if (channels_.records.empty() || last_ != &channels_.records.back()) {
    return Fail("item belongs right after its channel");
  }
  if (!CheckKeys(l.t, {"text", "tag"})) return false;
  std::string text = l.pos.size() > 0 ? l.pos[0] : "";
  std::string tag = l.pos.size() > 1 ? l.pos[1] : "";
  Option(l.t, "text", &text);
  Option(l.t, "tag", &tag);
  auto& [items, fixed] = channel_items_.back();
  size_t index = static_cast<size_t>(items);
  if (index >= 20) return Fail("a channel has at most 20 items");
  std::string& rec = channels_.records.back().bytes;
  PutShort(&rec, 259 + 17 * index, 16, text);
  PutShort(&rec, 599 + 5 * index, 4, tag);
  ++items;
  if (!fixed) rec[699] = static_cast<char>(items);
  return true;
}

bool Builder::BoardRecords(const Line& l, RecordFile* file) {
  if (!CheckKeys(l.t, {"title", "marka", "markb", "repeat"})) return false;
  in_db_ = false;
  std::optional<long> a, b, repeat;
  if (!NumberOption(l.t, "marka", -32768, 65535, &a) ||
      !NumberOption(l.t, "markb", -32768, 65535, &b) ||
      !NumberOption(l.t, "repeat", 1, 100000, &repeat)) {
    return false;
  }
  for (long i = 0; i < (repeat ? *repeat : 1); ++i) {
    long n = static_cast<long>(file->records.size()) + 1;
    Record* r = NewRecord(file, kBoardSize);
    std::string title = l.kw + " {n}";
    Option(l.t, "title", &title);
    PutShort(&r->bytes, 0, 32, Substitute(title, n));
    PutWord(&r->bytes, 33, a ? *a : 0);
    PutWord(&r->bytes, 35, b ? *b : 0);
  }
  return true;
}

bool Builder::Board(const Line& l) { return BoardRecords(l, &boards_); }
bool Builder::Fboard(const Line& l) { return BoardRecords(l, &fboards_); }

bool Builder::NewDatabase(const Line& l) {
  if (!CheckKeys(l.t, {"title", "short", "dir", "number", "marka", "markb",
                       "value", "pad", "stored", "count", "files"})) {
    return false;
  }
  dbs_.emplace_back();
  in_db_ = true;
  Database& d = dbs_.back();
  long n = static_cast<long>(dbs_.size());
  std::string title = "Database " + std::to_string(n);
  std::string short_name = "DB" + std::to_string(n);
  std::string dir, number, pad, stored;
  Option(l.t, "title", &title);
  Option(l.t, "short", &short_name);
  Option(l.t, "dir", &dir);
  Option(l.t, "number", &number);
  Option(l.t, "pad", &pad);
  Option(l.t, "stored", &stored);
  if (pad != "no" && short_name.size() < 9) short_name.resize(9, ' ');
  d.entry.title.Assign(title);
  d.entry.short_name.Assign(short_name);
  d.entry.data_dir.Assign(dir);
  d.entry.number_text.Assign(number);
  std::optional<long> a, b, value, count;
  if (!NumberOption(l.t, "marka", -32768, 65535, &a) ||
      !NumberOption(l.t, "markb", -32768, 65535, &b) ||
      !NumberOption(l.t, "value", -32768, 65535, &value) ||
      !NumberOption(l.t, "count", -32768, 65535, &count)) {
    return false;
  }
  if (a) d.entry.mark_a = static_cast<int16_t>(*a & 0xFFFF);
  if (b) d.entry.mark_b = static_cast<int16_t>(*b & 0xFFFF);
  if (value) d.entry.number_value = static_cast<int16_t>(*value & 0xFFFF);
  if (count) d.count = static_cast<int16_t>(*count & 0xFFFF);
  d.stored = stored != "no";
  if (!FilesDir(l, dir, &d.files_dir)) return false;
  d.record = NewRecord(&catalogue_, DatabaseEntry::kSize);
  return true;
}

// Where a database's files go: files=, else its DataDir, else cwd.
bool Builder::FilesDir(const Line& l, const std::string& data_dir,
                       std::string* host) {
  std::string files;
  if (Option(l.t, "files", &files)) return HostDir(files, mes_, host);
  if (data_dir.empty()) {
    *host = cwd_;
    return true;
  }
  return HostDir(data_dir, cwd_, host);
}

bool Builder::Field(const Line& l) { return AddField(CurrentDb(), l.t); }

bool Builder::Cfg(const Line& l) {
  if (!CheckKeys(l.t, {})) return false;
  return TakeFileOptions(l.t, &CurrentDb()->cfg);
}

// Without auto, Parse collects the source lines up to "end".
bool Builder::Def(const Line& l) {
  Database* db = CurrentDb();
  if (!CheckKeys(l.t, {"eol"})) return false;
  if (db->def) return Fail("def given twice for one database");
  db->def = true;
  if (!TakeFileOptions(l.t, &db->def_options)) return false;
  std::string eol = "crlf";
  Option(l.t, "eol", &eol);
  if (eol == "crlf") {
    db->def_eol = "\r\n";
  } else if (eol == "lf") {
    db->def_eol = "\n";
  } else if (eol == "cr") {
    db->def_eol = "\r";
  } else {
    return Fail("eol= is crlf, lf or cr");
  }
  db->def_noeol = l.Flag("noeol");
  db->def_auto = !l.pos.empty() && l.pos[0] == "auto";
  if (!l.pos.empty() && !db->def_auto) return Fail("def takes auto or nothing");
  return true;
}

bool Builder::Bbs(const Line& l) {
  if (!CheckKeys(l.t, {})) return false;
  Database* db = CurrentDb();
  db->bbs.mentioned = true;
  return TakeFileOptions(l.t, &db->bbs.options);
}

bool Builder::DataRecord(const Line& l) {
  if (!CheckKeys(l.t, {"mark", "aux1", "aux2", "aux3", "aux4", "aux2len",
                       "aux4len"})) {
    return false;
  }
  Database* db = CurrentDb();
  long n = static_cast<long>(db->bbs.records.size()) + 1;
  return AddDataRecord(db, n, l.pos.empty() ? "" : l.pos[0], l.Flag("deleted"),
                       l.t);
}

bool Builder::DataRecords(const Line& l) {
  if (!CheckKeys(l.t, {"every", "deleted", "body", "mark", "aux1", "aux2",
                       "aux3", "aux4"})) {
    return false;
  }
  long count = 0;
  if (l.pos.size() != 1 || !Number(l.pos[0], &count) || count < 0 ||
      count > 1000000) {
    return Fail("records needs a count");
  }
  std::optional<long> every;
  if (!NumberOption(l.t, "every", 1, 1000000, &every)) return false;
  std::vector<long> listed;
  std::string list;
  if (Option(l.t, "deleted", &list)) {
    for (const std::string& item : SplitAtCommas(list)) {
      long v = 0;
      if (!Number(item, &v)) {
        return Fail("deleted= needs numbers separated by commas");
      }
      listed.push_back(v);
    }
  }
  std::string body = "record {n}";
  Option(l.t, "body", &body);
  Database* db = CurrentDb();
  for (long i = 1; i <= count; ++i) {
    bool deleted = (every && i % *every == 0) ||
                   std::find(listed.begin(), listed.end(), i) != listed.end();
    long n = static_cast<long>(db->bbs.records.size()) + 1;
    if (!AddDataRecord(db, n, body, deleted, l.t)) return false;
  }
  return true;
}

bool Builder::Attach(const Line& l) {
  if (!CheckKeys(l.t, {"step"})) return false;
  if (l.pos.size() < 2 || l.pos.size() > 3) {
    return Fail("attach needs N[-M] EXT [TEXT]");
  }
  long first = 0, last = 0;
  size_t dash = l.pos[0].find('-', 1);
  if (!Number(l.pos[0].substr(0, dash), &first)) {
    return Fail("attach needs a record number");
  }
  last = first;
  if (dash != std::string::npos && !Number(l.pos[0].substr(dash + 1), &last)) {
    return Fail("attach needs a record range N-M");
  }
  if (first < 0 || last > 65535 || last < first) {
    return Fail("attach: record numbers 0 to 65535");
  }
  std::optional<long> step;
  if (!NumberOption(l.t, "step", 1, 65535, &step)) return false;
  FileOptions o;
  if (!TakeFileOptions(l.t, &o)) return false;
  for (long n = first; n <= last; n += step ? *step : 1) {
    OutEntry e;
    e.dir = CurrentDb()->files_dir;
    e.name = "ORVA" + ZeroPad(static_cast<uint16_t>(n), 4) + "." + l.pos[1];
    if (!o.name.empty()) e.name = o.name;
    e.bytes = l.pos.size() > 2
                  ? Substitute(l.pos[2], n)
                  : "attachment of record " + std::to_string(n) + "\r\n";
    e.read_only = o.read_only;
    extras_.push_back(std::move(e));
  }
  return true;
}

// file, dir, fifo and link: NAME is a DOS path, in the database's directory
// after a database line, else in mes; its last component is the entry's
// name. A link's TARGET is written as given.
bool Builder::Entry(const Line& l, OutEntry::Kind kind) {
  if (!CheckKeys(l.t, {})) return false;
  size_t want = kind == OutEntry::kLink ? 2 : 1;
  if (l.pos.size() < want || l.pos.size() > 2) {
    return Fail(l.kw + (kind == OutEntry::kLink ? " needs NAME TARGET" : " needs a NAME"));
  }
  Database* db = CurrentDb();
  std::string base = db != nullptr ? db->files_dir : mes_;
  std::string host;
  if (!HostDir(l.pos[0], base, &host)) return false;
  size_t slash = host.rfind('/');
  OutEntry e;
  e.dir = host.substr(0, slash);
  e.name = host.substr(slash + 1);
  e.kind = kind;
  if (l.pos.size() > 1) e.bytes = l.pos[1];
  FileOptions o;
  if (!TakeFileOptions(l.t, &o)) return false;
  e.read_only = o.read_only;
  if (e.kind == OutEntry::kFile) {
    if (o.size >= 0) e.bytes.resize(static_cast<size_t>(o.size), '\0');
    e.bytes.append(static_cast<size_t>(o.tail), '\x55');
  }
  extras_.push_back(std::move(e));
  return true;
}

bool Builder::File(const Line& l) { return Entry(l, OutEntry::kFile); }
bool Builder::Dir(const Line& l) { return Entry(l, OutEntry::kDir); }
bool Builder::Fifo(const Line& l) { return Entry(l, OutEntry::kFifo); }
bool Builder::Link(const Line& l) { return Entry(l, OutEntry::kLink); }

// poke writes bytes, pokew little-endian words; a quoted value is its text.
bool Builder::Patch(const Line& l, PokeUnit unit) {
  if (last_ == nullptr) return Fail(l.kw + " needs a record before it");
  if (l.t.size() < 3) return Fail(l.kw + " needs OFFSET and values");
  long offset = 0;
  if (l.t[1].has_key || !Number(l.t[1].value, &offset) || offset < 0) {
    return Fail(l.kw + " needs an offset");
  }
  std::string bytes;
  for (size_t i = 2; i < l.t.size(); ++i) {
    long v = 0;
    if (Number(l.t[i].value, &v) && !l.t[i].has_key) {
      if (unit == PokeUnit::kByte) {
        if (v < -128 || v > 255) return Fail("poke takes bytes");
        bytes.push_back(static_cast<char>(v & 0xFF));
      } else {
        if (v < -32768 || v > 65535) return Fail("pokew takes words");
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
      }
    } else {
      bytes += l.t[i].value;
    }
  }
  if (static_cast<size_t>(offset) + bytes.size() > last_size_) {
    return Fail(l.kw + " reaches past the end of the record");
  }
  last_->pokes.emplace_back(static_cast<size_t>(offset), bytes);
  return true;
}

bool Builder::Poke(const Line& l) { return Patch(l, PokeUnit::kByte); }
bool Builder::Pokew(const Line& l) { return Patch(l, PokeUnit::kWord); }

bool Builder::Parse(const std::string& text, std::string* error) {
  size_t pos = 0;
  Database* collecting = nullptr;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line =
        text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    ++line_no_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (collecting != nullptr) {
      size_t b = line.find_first_not_of(" \t");
      if (b != std::string::npos && line.compare(b, std::string::npos, "end") == 0) {
        collecting = nullptr;
        continue;
      }
      std::string bytes;
      if (!Convert(line, true, &bytes)) {
        *error = error_;
        return false;
      }
      collecting->def_lines.push_back(bytes);
      continue;
    }
    std::vector<Token> tokens;
    if (!Tokenize(line, &tokens)) {
      *error = error_;
      return false;
    }
    if (tokens.empty()) continue;
    if (!Directive(tokens)) {
      *error = error_;
      return false;
    }
    Database* db = CurrentDb();
    if (!tokens[0].has_key && tokens[0].value == "def" && db != nullptr &&
        !db->def_auto) {
      collecting = db;
    }
  }
  if (collecting != nullptr) {
    *error = "line " + std::to_string(line_no_) + ": def without its end";
    return false;
  }
  return true;
}

std::string Builder::Flatten(const RecordFile& file) {
  std::string out;
  for (const Record& r : file.records) {
    std::string bytes = r.bytes;
    for (const auto& [at, b] : r.pokes) bytes.replace(at, b.size(), b);
    out += bytes;
  }
  return out;
}

void Builder::EmitBytes(const std::string& dir, const std::string& name,
                       std::string bytes, const FileOptions& o) {
  if (o.none) return;
  if (o.size >= 0) bytes.resize(static_cast<size_t>(o.size), '\0');
  bytes.append(static_cast<size_t>(o.tail), '\x55');
  OutEntry e;
  e.dir = dir;
  e.name = o.name.empty() ? name : o.name;
  e.bytes = std::move(bytes);
  e.read_only = o.read_only;
  out_.push_back(std::move(e));
}

void Builder::Emit(const std::string& dir, const std::string& name,
                   const RecordFile& file) {
  if (!file.mentioned) return;
  EmitBytes(dir, name, Flatten(file), file.options);
}

bool Builder::Write(std::string* error) {
  // Catalogue records take their final field tables first.
  for (Database& d : dbs_) {
    DatabaseEntry e = d.entry;
    if (d.stored) {
      for (size_t k = 0; k < d.fields.size() && k < 32; ++k) {
        e.field_table[k] = d.fields[k];
      }
      e.field_count = static_cast<int16_t>(std::min<size_t>(d.fields.size(), 32));
    }
    if (d.count) e.field_count = *d.count;
    d.record->bytes.assign(DatabaseEntry::kSize, '\0');
    e.EncodeTo(reinterpret_cast<uint8_t*>(d.record->bytes.data()));
  }

  Emit(mes_, "define.cfg", define_);
  Emit(mes_, "channel.cfg", channels_);
  Emit(mes_, "boards.cfg", boards_);
  Emit(mes_, "fboards.cfg", fboards_);
  Emit(txt_ + "/txt", "BSTAT.CFG", bstat_);
  Emit(mes_, "ORVA.CFG", catalogue_);
  Emit(mes_, "sleep.cfg", sleep_);

  for (size_t i = 0; i < dbs_.size(); ++i) {
    Database& d = dbs_[i];
    std::string nn = ZeroPad(static_cast<uint16_t>(i + 1), 2);
    EmitBytes(d.files_dir, "ORVA" + nn + ".CFG", EncodeFieldTable(d.fields),
              d.cfg);
    if (d.def) {
      std::vector<std::string> lines = d.def_lines;
      if (d.def_auto) {
        lines.clear();
        for (const FieldSource& s : d.sources) {
          lines.insert(lines.end(), {s.name, s.attr, s.flag, s.cond});
        }
      }
      std::string bytes;
      for (size_t k = 0; k < lines.size(); ++k) {
        bytes += lines[k];
        if (k + 1 < lines.size() || !d.def_noeol) bytes += d.def_eol;
      }
      EmitBytes(d.files_dir, "ORVA" + nn + ".DEF", bytes, d.def_options);
    }
    Emit(d.files_dir, "ORVA" + nn + ".BBS", d.bbs);
  }
  for (auto& e : extras_) out_.push_back(e);

  namespace fs = std::filesystem;
  for (const OutEntry& e : out_) {
    std::error_code ec;
    fs::create_directories(e.dir, ec);
    if (ec) {
      *error = "cannot create directory " + e.dir + ": " + ec.message();
      return false;
    }
    std::string path = e.dir + "/" + e.name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode) && e.kind == OutEntry::kDir) continue;
      fs::remove_all(path, ec);
      if (ec) {
        *error = "cannot replace " + path + ": " + ec.message();
        return false;
      }
    }
    int rc = 0;
    switch (e.kind) {
      case OutEntry::kDir:
        rc = ::mkdir(path.c_str(), 0755);
        break;
      case OutEntry::kFifo:
        rc = ::mkfifo(path.c_str(), 0644);
        break;
      case OutEntry::kLink:
        rc = ::symlink(e.bytes.c_str(), path.c_str());
        break;
      case OutEntry::kFile: {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        0644);
        rc = fd < 0 ? -1 : 0;
        size_t done = 0;
        while (rc == 0 && done < e.bytes.size()) {
          ssize_t w = ::write(fd, e.bytes.data() + done, e.bytes.size() - done);
          if (w <= 0) {
            rc = -1;
            break;
          }
          done += static_cast<size_t>(w);
        }
        if (fd >= 0 && ::close(fd) != 0) rc = -1;
        if (rc == 0 && e.read_only) rc = ::chmod(path.c_str(), 0444);
        break;
      }
    }
    if (rc != 0) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

bool BuildHostFromText(const std::string& description,
                       const std::string& outdir, std::string* error) {
  Builder b(outdir);
  return b.Parse(description, error) && b.Write(error);
}

bool BuildHostFromFile(const std::string& description_path,
                       const std::string& outdir, std::string* error) {
  std::ifstream in(description_path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + description_path;
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  return BuildHostFromText(text, outdir, error);
}

}  // namespace orva::testing
