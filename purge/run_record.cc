/*
 * Turns a RunRecord into lines of text and such text back into a RunRecord. The writers put out
 * the head, the fates by old number, the file moves and the end line; a caller may append these
 * piece by piece or let FormatRunRecord do it whole. ParseRunRecord takes the lines in the same
 * order through a Parser and accepts the result only if CheckRunRecord does. The writers check
 * nothing themselves, so a record built in memory has to be passed to one of the check functions
 * separately. The checks share one fault string, which stays empty as long as nothing is wrong.
 */
#include "purge/run_record.h"

#include <algorithm>
#include <set>

#include "common/dos_path.h"
#include "common/records.h"
#include "purge/data_record.h"
#include "purge/record_text.h"

namespace orva::purge {

namespace {

// 9999-12-31T23:59:59Z: the last moment with a four-digit year.
constexpr int64_t kLatestTime = 253402300799;
constexpr uint32_t kNoUser = 0xFFFFFFFFu;  // (uid_t)-1, no one's id
constexpr size_t kLongestName = 255;       // a Linux file name's bytes
// Fields a line is split into, one more than any line has (its word
// included), so that a line with too many shows as such.
constexpr size_t kMostFields = 6;
// The first line of the records of the version before, which held no
// digests and no folder numbers.
constexpr std::string_view kFirstVersionHeader = "# purge run record 1";

// A digest as a field: 16 upper-case hex digits, and back.
void AppendDigestField(uint64_t digest, std::string* out) {
  char bytes[8];
  // The highest byte goes first, so the hex reads as the number does: 0x1A2B becomes
  // 0000000000001A2B.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(digest >> (56 - 8 * i));
  AppendHexField(std::string_view(bytes, 8), out);
}

bool ReadDigestField(std::string_view field, uint64_t* digest) {
  std::string bytes;
  if (!ReadHexField(field, 8, &bytes)) return false;
  *digest = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended, which would set the higher
  // bits of the digest already read.
  for (char c : bytes) *digest = *digest << 8 | static_cast<uint8_t>(c);
  return true;
}

// The word that begins the line of each kind of move.
std::string_view MoveWord(RunFileMove::Kind kind) {
  switch (kind) {
    case RunFileMove::Kind::kMoved: return "move";
    case RunFileMove::Kind::kSetAside: return "set-aside";
    case RunFileMove::Kind::kLeftover: return "leftover";
  }
  // Reached only by a value that is none of the enum's; CheckFiles takes the empty word as the
  // sign of an unknown kind.
  return "";
}

// The names of a path below the database's directory, split as the
// platform splits DOS paths; false unless the text is such a path written
// plainly: no drive, no separator at either end or twice, no "/", every
// name one a DOS directory can hold.
bool SplitBelow(std::string_view text, std::vector<std::string>* names) {
  SplitPath split = SplitDosPath(text, nullptr);
  if (!split.root.empty() || split.parts.empty()) return false;
  std::string joined;
  for (const std::string& name : split.parts) {
    if (name == "." || name == ".." || name.size() > kLongestName ||
        name.find(':') != std::string::npos) {
      return false;
    }
    if (!joined.empty()) joined.push_back('\\');
    joined += name;
  }
  // Joining the names with single backslashes and comparing shows what the split passed over. If a
  // doubled separator between A and B splits into just those two names, the joined text is one
  // character shorter than the original and is refused.
  if (joined != text) return false;
  *names = std::move(split.parts);
  return true;
}

bool IsName(std::string_view text) {
  std::vector<std::string> names;
  return SplitBelow(text, &names) && names.size() == 1;
}

// At least two names, so the path leads into a folder and not to a file directly in the database's
// directory.
bool IsPathBelow(std::string_view text) {
  std::vector<std::string> names;
  return SplitBelow(text, &names) && names.size() >= 2;
}

// *fault must be empty on entry, since the result is read from it: text left by an earlier check
// would make a sound account fail.
bool CheckAccount(const RunAccount& a, std::string_view who, std::string* fault) {
  if (a.uid == kNoUser) {
    *fault = std::string(who) + " has the user id of no one";
  } else if (a.name.empty() || a.name.find('\0') != std::string::npos) {
    *fault = std::string(who) + " has no name";
  }
  return fault->empty();
}


// Reads a record line by line. fields_ holds the line read last, with its word at index 0, and the
// small readers below take their fields from it, so each is called only after the line is read and
// its field count checked.
class Parser {
 public:
  Parser(ConsoleCodec* codec, std::string_view text, RunRecord* record)
      : codec_(codec), lines_(text, kMostFields), r_(record) {}

  // False with fault() saying what is wrong.
  bool Parse();
  const std::string& fault() const { return fault_; }

 private:
  // The next line, which must begin with `word` and have `count` fields
  // in all.
  bool Expect(std::string_view word, size_t count);
  // Returns false in every case, so that a caller can return it directly or put it behind `||`
  // after a read that failed.
  bool Fail(const std::string& what) {
    fault_ = "line " + std::to_string(lines_.number()) + ": " + what;
    return false;
  }
  // `i` counts from 0 with the word included, while the message counts from 1: a bad value at
  // index 1 is reported as field 2.
  bool Number(size_t i, uint64_t most, uint64_t* value) {
    return ReadNumber(fields_[i], most, value) ||
           Fail("field " + std::to_string(i + 1) + " is no number from 0 to " +
                std::to_string(most));
  }
  bool Sjis(size_t i, std::string* out) {
    return ReadSjisField(codec_, fields_[i], out) ||
           Fail("field " + std::to_string(i + 1) + " is not written as a record writes it");
  }
  bool System(size_t i, std::string* out) {
    return ReadSystemField(fields_[i], out) ||
           Fail("field " + std::to_string(i + 1) + " is not written as a record writes it");
  }
  // Whether the line has `count` fields, its word included.
  bool Fields(size_t count) {
    // The count includes the word but the message leaves it out: a `time` line of four fields,
    // where 3 are due, is said to have more than 2 fields.
    if (fields_.size() == count) return true;
    // Appended a piece at a time: GCC 12 takes a longer chain of + for an
    // overlapping copy.
    std::string what = "`";
    what += Shown(fields_[0]);
    what += "` has ";
    what += fields_.size() > count ? "more" : "fewer";
    what += " than ";
    what += std::to_string(count - 1);
    what += " fields";
    return Fail(what);
  }
  bool Account(std::string_view word, RunAccount* a);
  bool Fate(uint16_t old_number);
  bool FileMove(RunFileMove::Kind kind);

  ConsoleCodec* codec_;
  LineReader lines_;
  RunRecord* r_;
  std::vector<std::string_view> fields_;
  std::string fault_;
};

// Takes the line even when it turns out to be the wrong one, so a line that may be absent has to
// be looked for with NextIs first. Once this returns true, the indexes below `count` can be read.
bool Parser::Expect(std::string_view word, size_t count) {
  if (lines_.AtEnd()) return Fail("the record ends before its `" + std::string(word) + "` line");
  fields_ = lines_.Next();
  if (fields_[0] != word) {
    std::string what = "`";
    what += word;
    what += "` expected";
    return Fail(what);
  }
  return Fields(count);
}

// The range lets kNoUser through, as it fits the 32 bits; CheckAccount refuses it later with a
// message of its own.
bool Parser::Account(std::string_view word, RunAccount* a) {
  uint64_t uid = 0;
  if (!Expect(word, 3) || !Number(1, kNoUser, &uid) || !System(2, &a->name)) return false;
  a->uid = static_cast<uint32_t>(uid);
  return true;
}

// Reads the line of one old record, `record` or `dropped`. A dropped one has 3 fields, a kept one
// 4, or 5 with its original. A kept line of 6 fields is measured against 5 and one of 3 against 4,
// so the message names the nearer form.
bool Parser::Fate(uint16_t old_number) {
  if (lines_.AtEnd()) return Fail("the record ends before the fate of record " +
                                  std::to_string(old_number));
  fields_ = lines_.Next();
  RecordFate fate;
  if (fields_[0] == "dropped") {
    fate.dropped = true;
  } else if (fields_[0] != "record") {
    return Fail("`record` or `dropped` expected for record " + std::to_string(old_number));
  }
  // A kept record's digest, and its original where there is one; whose
  // fate may have one is the check's.
  if (!Fields(fate.dropped ? 3 : fields_.size() > 4 ? 5 : 4)) return false;
  uint64_t old = 0;
  uint64_t number = 0;
  // Zero passes here for both numbers. The old number is then compared with the one due, and the
  // new number is left to CheckFates, which knows the counts.
  if (!Number(1, kMaxDataRecords, &old) || !Number(2, kMaxDataRecords, &number)) {
    return false;
  }
  if (!fate.dropped && !ReadDigestField(fields_[3], &fate.digest)) {
    return Fail("field 4 is not a digest's 16 upper-case hex digits");
  }
  // Only a kept record's line can have five fields here, since a dropped one was held to three
  // above.
  if (fields_.size() == 5 && !ReadHexField(fields_[4], DataRecord::kSize, &fate.original)) {
    return Fail("field 5 is not a record's " + std::to_string(2 * DataRecord::kSize) +
                " upper-case hex digits");
  }
  // The fates stand in order of old number without gaps, because the position in r_->records is
  // what tells the old number afterwards. A line left out or written twice shows up here: after
  // record 4, another 4 is refused where 5 belongs.
  if (old != old_number) {
    return Fail("record " + std::to_string(old) + " where record " +
                std::to_string(old_number) + " belongs");
  }
  fate.number = static_cast<uint16_t>(number);
  r_->records.push_back(std::move(fate));
  return true;
}

// Works on the line Parse has already read to find its kind, so it checks the field count itself
// and does not go through Expect, which would take the next line.
bool Parser::FileMove(RunFileMove::Kind kind) {
  if (!Fields(3)) return false;
  RunFileMove m;
  m.kind = kind;
  if (!Sjis(1, &m.from) || !Sjis(2, &m.to)) return false;
  r_->files.push_back(std::move(m));
  return true;
}

bool Parser::Parse() {
  *r_ = RunRecord();
  // Read without asking AtEnd first: ParseRunRecord has already refused empty text, so there is a
  // first line.
  fields_ = lines_.Next();
  if (fields_.size() == 1 && fields_[0] == kFirstVersionHeader) {
    return Fail("it was written by an earlier version of purge, whose records hold no digest "
                "of the records a purge left");
  }
  if (fields_.size() != 1 || fields_[0] != kRunRecordHeader) {
    return Fail("not \"" + std::string(kRunRecordHeader) + "\"");
  }

  uint64_t n = 0;
  if (!Expect("time", 3) || !Number(1, kLatestTime, &n)) return false;
  r_->time = static_cast<int64_t>(n);
  // The time is written twice, as seconds and in words, and the two must agree, so a change to one
  // alone is noticed. The limit on the seconds also keeps the cast to int64_t within range.
  if (fields_[2] != UtcText(r_->time)) return Fail("the time in words is not " + UtcText(r_->time));

  if (!Expect("database", 3) || !Number(1, static_cast<uint64_t>(kMaxDatabases), &n) ||
      !Sjis(2, &r_->directory)) {
    return false;
  }
  r_->database = static_cast<uint16_t>(n);
  if (!Account("user", &r_->user) || !Account("identity", &r_->identity)) return false;
  uint64_t before = 0;
  uint64_t after = 0;
  if (!Expect("records", 3) || !Number(1, kMaxDataRecords, &before) ||
      !Number(2, kMaxDataRecords, &after)) {
    return false;
  }
  // Checked here already, for what follows depends on it.
  if (after > before) return Fail("more records after than before");
  r_->records_before = static_cast<uint16_t>(before);
  r_->records_after = static_cast<uint16_t>(after);
  if (!Expect("data-file", 3) || !Number(1, UINT64_MAX, &r_->data_device) ||
      !Number(2, UINT64_MAX, &r_->data_inode)) {
    return false;
  }
  // Only the upper limits are held here; that the folder is at least 1 and comes after the
  // previous one is for CheckHead to see.
  if (!Expect("folder", 2) || !Number(1, kMaxDataRecords, &n)) return false;
  r_->folder = static_cast<uint16_t>(n);
  if (!Expect("previous", 2) || !Number(1, kMaxDataRecords, &n)) return false;
  r_->previous = static_cast<uint16_t>(n);
  // An empty name would be written as no line at all.
  if (lines_.NextIs("made-folder")) {
    if (!Expect("made-folder", 2) || !Sjis(1, &r_->made_folder)) return false;
    if (r_->made_folder.empty()) return Fail("`made-folder` names no folder");
  }

  // The kept records' file, where the counts say that a record was dropped.
  if (before > after && !(Expect("kept-file", 2) && Sjis(1, &r_->kept_file))) return false;
  // `before` was limited to kMaxDataRecords above, so a false count in the text cannot ask for
  // more memory than that many fates take.
  r_->records.reserve(before);
  for (uint64_t old = 1; old <= before; ++old) {
    if (!Fate(static_cast<uint16_t>(old))) return false;
  }

  // The file moves may come in any number, with their kinds mixed, and keep the order of their
  // lines. Only an `end` line leaves this loop without a fault, so a record cut off between two
  // lines is refused.
  while (true) {
    if (lines_.AtEnd()) return Fail("the record ends without its `end` line");
    fields_ = lines_.Next();
    const std::string_view word = fields_[0];
    if (word == "end") break;
    bool known = false;
    for (auto kind : {RunFileMove::Kind::kMoved, RunFileMove::Kind::kSetAside,
                      RunFileMove::Kind::kLeftover}) {
      if (word != MoveWord(kind)) continue;
      known = true;
      if (!FileMove(kind)) return false;
    }
    // A fate beyond the count in the `records` line also ends here, as its word is none of the
    // three kinds of move.
    if (!known) return Fail("`" + Shown(word) + "` is no line of a record here");
  }
  if (!Fields(1)) return false;
  if (!lines_.AtEnd()) return Fail("lines follow the `end` line");
  // The lines are well formed by now; what remains is whether their values agree with each other.
  // A fault found there concerns the record as a whole and so carries no line number.
  return CheckRunRecord(*r_, &fault_);
}

// What the lines before the fates tell.
bool CheckHead(const RunRecord& r, std::string* fault) {
  // Parse cannot deliver a negative time, but a record filled in by a caller can hold one.
  if (r.time < 0 || r.time > kLatestTime) {
    *fault = "its time is before 1970 or after 9999";
    return false;
  }
  if (r.database < 1 || r.database > kMaxDatabases) {
    *fault = "database " + std::to_string(r.database) + " is none of the catalogue's";
    return false;
  }
  if (r.directory.find('\0') != std::string::npos) {
    *fault = "the database's directory holds a NUL";
    return false;
  }
  if (!CheckAccount(r.user, "the user", fault) ||
      !CheckAccount(r.identity, "the identity", fault)) {
    return false;
  }
  // Besides refusing a false count, this keeps the subtraction in CheckFates from going below
  // zero.
  if (r.records_before > kMaxDataRecords || r.records_after > r.records_before) {
    *fault = "it counts " + std::to_string(r.records_before) + " records before and " +
             std::to_string(r.records_after) + " after";
    return false;
  }
  // The kept records' file is named exactly when a record was dropped. Parse decides by the counts
  // whether to expect its line and FormatRunRecordHead decides by the name whether to write it, so
  // the two agree only while this rule holds.
  const bool dropped = r.records_before > r.records_after;
  if (dropped ? !IsName(r.kept_file) : !r.kept_file.empty()) {
    *fault = dropped ? "the kept records' file has no plain name"
                     : "it names a kept records' file without a dropped record";
    return false;
  }
  // The previous number must be below the folder's: folder 5 allows 0 to 4, and folder 1 allows
  // only 0.
  if (r.folder < 1 || r.folder > kMaxDataRecords || r.previous >= r.folder) {
    *fault = "its folder " + std::to_string(r.folder) + " and the purge before it, " +
             std::to_string(r.previous) + ", are not two folders in order";
    return false;
  }
  if (!r.made_folder.empty() && !IsName(r.made_folder)) {
    *fault = "the folder it made has no plain name";
    return false;
  }
  return true;
}

// The fates against the counts of a sound head.
bool CheckFates(const RunRecord& r, std::string* fault) {
  if (r.records.size() != r.records_before) {
    *fault = "it tells the fate of " + std::to_string(r.records.size()) + " records, not " +
             std::to_string(r.records_before);
    return false;
  }

  // The new numbers and the places in the kept file, each taken once.
  const size_t dropped = r.records_before - r.records_after;
  // Slot 0 stays unused, so a number is its own index. With 5 records before and 3 after, kept
  // records take the numbers 1 to 3 and dropped ones the places 1 to 2. When nothing was dropped,
  // place_taken has slot 0 alone and any dropped fate is refused as beyond the count.
  std::vector<bool> number_taken(r.records_after + 1u);
  std::vector<bool> place_taken(dropped + 1u);
  for (size_t i = 0; i < r.records.size(); ++i) {
    const RecordFate& f = r.records[i];
    std::vector<bool>& taken = f.dropped ? place_taken : number_taken;
    // The range is tested before the slot is looked up, since the number may lie outside the
    // vector.
    if (f.number < 1 || f.number >= taken.size() || taken[f.number]) {
      *fault = "record " + std::to_string(i + 1) +
               (f.dropped ? " is dropped as kept record " : " becomes record ") +
               std::to_string(f.number) +
               (f.number >= 1 && f.number < taken.size() ? ", which another is too"
                                                         : ", beyond the count");
      return false;
    }
    taken[f.number] = true;
    if (f.dropped && f.digest != 0) {
      *fault = "dropped record " + std::to_string(i + 1) + " has a digest";
      return false;
    }
    if (f.original.empty()) continue;
    // The order of these tests matters: OriginalOf reads DataRecord::kSize bytes, so the length
    // has to be settled first. An empty answer from it means that assembling the record gives back
    // the same bytes, and then no original belongs in the fate.
    if (f.dropped) {
      *fault = "dropped record " + std::to_string(i + 1) + " has an original";
    } else if (f.original.size() != DataRecord::kSize) {
      *fault = "the original of record " + std::to_string(i + 1) + " is not of " +
               std::to_string(DataRecord::kSize) + " bytes";
    } else if (OriginalOf(reinterpret_cast<const uint8_t*>(f.original.data())).empty()) {
      *fault = "record " + std::to_string(i + 1) + " has an original the run writes as it is";
    }
    if (!fault->empty()) return false;
  }
  // With every number taken once, the kept records are as many as the
  // count after, the dropped ones the rest.
  return true;
}

// Checks the moves against each other as well as one by one. Sources and targets are kept in
// separate sets, so no file is moved twice and no name is reached twice, yet a name may be one
// move's target and another's source: A to B and B to C both pass. The sets hold views into
// r.files, which stays unchanged meanwhile.
bool CheckFiles(const RunRecord& r, std::string* fault) {
  std::set<std::string_view> from;
  std::set<std::string_view> to;
  for (size_t i = 0; i < r.files.size(); ++i) {
    const RunFileMove& m = r.files[i];
    const std::string which = "file move " + std::to_string(i + 1);
    const bool into_folder = m.kind != RunFileMove::Kind::kMoved;
    if (MoveWord(m.kind).empty()) {
      *fault = which + " is of no kind";
    } else if (!IsName(m.from)) {
      *fault = which + " is not from a plain name";
    } else if (into_folder ? !IsPathBelow(m.to) : !IsName(m.to)) {
      *fault = which + (into_folder ? " is not to a path below the directory"
                                    : " is not to a plain name");
    } else if (!from.insert(m.from).second) {
      *fault = which + " moves a file moved before";
    } else if (!to.insert(m.to).second) {
      *fault = which + " reaches a name reached before";
    }
    if (!fault->empty()) return false;
  }
  return true;
}

}  // namespace

// Empty when AssembleRecord, given the old record, returns the very same bytes, so that only a
// record it would alter costs space in the text. `old_rec` must point to DataRecord::kSize
// readable bytes, and the explicit length keeps zero bytes in the copy.
std::string OriginalOf(const uint8_t* old_rec) {
  uint8_t assembled[DataRecord::kSize];
  AssembleRecord(old_rec, assembled);
  if (std::equal(assembled, assembled + DataRecord::kSize, old_rec)) return "";
  return std::string(reinterpret_cast<const char*>(old_rec), DataRecord::kSize);
}

// The head must pass before the fates are looked at, because CheckFates sizes its tables by the
// head's counts.
bool CheckRunRecord(const RunRecord& r, std::string* fault) {
  fault->clear();
  return CheckHead(r, fault) && CheckFates(r, fault) && CheckFiles(r, fault);
}

// For a record whose fates are not held in r.records, as when they are written one by one with
// AppendRecordFate. It does not compare the number of fates with the counts, so a sound answer
// here says nothing about them.
bool CheckRunRecordButFates(const RunRecord& r, std::string* fault) {
  fault->clear();
  return CheckHead(r, fault) && CheckFiles(r, fault);
}

// The order of these lines is the order Parse expects, so a line added or moved here needs the
// same change there. The two optional lines are left out when their name is empty.
std::string FormatRunRecordHead(ConsoleCodec* codec, const RunRecord& r) {
  std::string out;
  AppendLine({kRunRecordHeader}, &out);
  AppendLine({"time", std::to_string(r.time), UtcText(r.time)}, &out);
  AppendLine({"database", std::to_string(r.database), SjisField(codec, r.directory)}, &out);
  AppendLine({"user", std::to_string(r.user.uid), SystemField(r.user.name)}, &out);
  AppendLine({"identity", std::to_string(r.identity.uid), SystemField(r.identity.name)}, &out);
  AppendLine({"records", std::to_string(r.records_before), std::to_string(r.records_after)},
             &out);
  AppendLine({"data-file", std::to_string(r.data_device), std::to_string(r.data_inode)},
             &out);
  AppendLine({"folder", std::to_string(r.folder)}, &out);
  AppendLine({"previous", std::to_string(r.previous)}, &out);
  if (!r.made_folder.empty()) {
    AppendLine({"made-folder", SjisField(codec, r.made_folder)}, &out);
  }
  if (!r.kept_file.empty()) AppendLine({"kept-file", SjisField(codec, r.kept_file)}, &out);
  return out;
}

void AppendRecordFate(uint16_t old_number, const RecordFate& f, std::string* out) {
  const std::string_view word = f.dropped ? "dropped" : "record";
  const std::string old = std::to_string(old_number);
  const std::string number = std::to_string(f.number);
  // A dropped record's line has neither; a fate that has what it may not
  // is written all the same, for the reader to refuse.
  *out += word;
  *out += '\t';
  *out += old;
  *out += '\t';
  *out += number;
  // A kept record's digest is written even when it is 0, since its line needs the field. A dropped
  // record with a digest gets a fourth field, where the reader allows three.
  if (!f.dropped || f.digest != 0) {
    *out += '\t';
    AppendDigestField(f.digest, out);
  }
  if (!f.original.empty()) {
    *out += '\t';
    AppendHexField(f.original, out);
  }
  *out += '\n';
}

void AppendRunFileMove(ConsoleCodec* codec, const RunFileMove& m, std::string* out) {
  AppendLine({MoveWord(m.kind), SjisField(codec, m.from), SjisField(codec, m.to)}, out);
}

std::string FormatRunRecord(ConsoleCodec* codec, const RunRecord& r) {
  std::string out = FormatRunRecordHead(codec, r);
  for (size_t i = 0; i < r.records.size(); ++i) {
    AppendRecordFate(static_cast<uint16_t>(i + 1), r.records[i], &out);
  }
  for (const RunFileMove& m : r.files) AppendRunFileMove(codec, m, &out);
  // Appended as it stands, without AppendLine, so the constant has to bring the closing newline
  // that ParseRunRecord demands.
  out += kRunRecordEnd;
  return out;
}

// On failure *record is left empty and *fault says why, so a half-read record never reaches the
// caller.
bool ParseRunRecord(ConsoleCodec* codec, std::string_view text, RunRecord* record,
                    std::string* fault) {
  fault->clear();
  *record = RunRecord();
  if (text.size() > kMostRunRecordBytes) {
    *fault = "it is bigger than any record";
    return false;
  }
  // Text cut off in the middle of a line is caught here; text cut off after a whole line is caught
  // by the missing `end` line.
  if (text.empty() || text.back() != '\n') {
    *fault = "its last line is not whole";
    return false;
  }
  Parser parser(codec, text, record);
  if (parser.Parse()) return true;
  *fault = parser.fault();
  *record = RunRecord();
  return false;
}

// Failure comes back in two ways: the status tells that reading the file failed, *fault that its
// content is no sound record. An OK status therefore does not mean there is a record to use; the
// caller has to look at *fault too.
Status ReadRunRecord(Env* env, const std::string& path, ConsoleCodec* codec,
                     RunRecord* record, std::string* fault) {
  *record = RunRecord();
  std::string text;
  ORVA_RETURN_IF_ERROR(ReadBoundedFile(env, path, kMostRunRecordBytes, "record", &text, fault));
  if (fault->empty()) ParseRunRecord(codec, text, record, fault);
  return Status::OK();
}

}  // namespace orva::purge
