// The record of one purge run, which the run leaves in its folder of
// ORVAnn.DEL: what it did to which database, when and as whom, so that an
// operator can find where a record or a file went, a script can follow it,
// and the run can be taken back from it.
//
// It is one UTF-8 text file of lines, each ended by a line feed (no
// carriage return, the last line's included), in this order:
//   # purge run record 2                  the first line, exactly so
//   time      SECONDS  YYYY-MM-DDTHH:MM:SSZ
//   database  NUMBER   DIRECTORY
//   user      UID      NAME                who ran purge
//   identity  UID      NAME                whose file-system identity it
//                                          worked with in the directory
//   records   BEFORE   AFTER               the data file's record counts
//   data-file DEVICE   INODE               the data file the run left (told,
//                                          not relied on)
//   folder    NUMBER                       the run's first folder
//   previous  NUMBER                       the purge an undo of this one makes
//                                          the latest (its first folder, 0
//                                          for none)
//   made-folder NAME                       only when the run made the
//                                          set-aside folder ORVAnn.DEL
//   kept-file NAME                         only when a record is dropped
//   record    OLD NEW DIGEST [ORIGINAL]    } one line for each old record,
//   dropped   OLD      PLACE               } OLD = 1, 2, ... BEFORE
//   move      OLD-NAME NEW-NAME            } attachments and leftovers, in
//   set-aside OLD-NAME PATH                } the order the run moved them
//   leftover  NAME     PATH                }
//   end                                    the last line
// The fields of a line are separated by one tab each (shown aligned
// above). SECONDS counts from 1970-01-01 00:00:00 UTC; the second field of
// `time` is the same moment as a person reads it. A `dropped` record is
// the PLACE-th record (from 1) of the kept records' file NAME, which lies
// beside this record in the run's folder. DIGEST is RecordDigest of the
// kept record as the new data file holds it, as 16 upper-case hex digits,
// by which an undo tells the data file the purge left from another state
// of it. ORIGINAL, on the line of a kept
// record that the run rewrote (the new data file holds its texts up to
// their lengths and zeros past them), is the old record's 292 bytes as 584
// upper-case hex digits; a record the run wrote as it was has none. The
// folder a run made ("ORVA01.DEL") is one that taking the run back
// removes. An attachment is moved to its new name in the database's
// directory, or set aside to PATH, from that directory on
// ("ORVA01.DEL\0001\ORVA0002.txt"); a leftover work file is set aside the
// same way. Names, paths and DIRECTORY are the DOS texts (backslashes
// between names) converted from Shift-JIS; user names are the system's
// own. Numbers are decimal without leading zeros or sign.
//
// How a field holds its text, with one spelling only, is record_text.h's.
// A DOS text's bytes are its characters in CP932 and its escapes' bytes as
// they are; a user name's, the field percent-decoded.
#ifndef ORVA_PURGE_RUN_RECORD_H_
#define ORVA_PURGE_RUN_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_codec.h"
#include "common/env.h"

namespace orva::purge {

// A user by id and by name (its account's name, or the id in decimal).
struct RunAccount {
  uint32_t uid = 0;
  std::string name;

  bool operator==(const RunAccount&) const = default;
};

// What became of one old record.
struct RecordFate {
  bool dropped = false;
  // Its new number; for a dropped record, its place (from 1) in the kept
  // records' file.
  uint16_t number = 0;
  // A kept record's old bytes (kDataRecordSize of them) where the run
  // rewrote it; empty where it wrote them as they were.
  std::string original;
  // A kept record's RecordDigest as the new data file holds it; 0 for a
  // dropped one.
  uint64_t digest = 0;

  bool operator==(const RecordFate&) const = default;
};

// One file moved by the run. Names are Shift-JIS DOS texts.
struct RunFileMove {
  enum class Kind : uint8_t {
    kMoved,     // an attachment to its new name
    kSetAside,  // an attachment in the way, into the run's folder
    kLeftover,  // a leftover work file, into the run's folder
  };
  Kind kind = Kind::kMoved;
  std::string from;  // a name in the database's directory
  std::string to;    // one too, or a path from that directory on

  bool operator==(const RunFileMove&) const = default;
};

struct RunRecord {
  int64_t time = 0;           // seconds since 1970-01-01 00:00:00 UTC
  uint16_t database = 0;      // its number in the catalogue
  std::string directory;      // the database's directory (Shift-JIS)
  RunAccount user;            // who ran purge
  RunAccount identity;        // as whom it worked in the directory
  uint16_t records_before = 0;
  uint16_t records_after = 0;
  // The data file the run left, so that it can be told from another one.
  uint64_t data_device = 0;
  uint64_t data_inode = 0;
  uint16_t folder = 0;        // its first folder's number
  uint16_t previous = 0;      // the latest purge before it, 0 for none
  std::string made_folder;    // the set-aside folder it made; "" when none
  std::string kept_file;      // the kept records' file; "" when none dropped
  std::vector<RecordFate> records;  // [i] for old record i + 1
  std::vector<RunFileMove> files;

  bool operator==(const RunRecord&) const = default;
};

// The `original` of a kept record (its kDataRecordSize bytes): the record
// as it is where the new data file holds it otherwise, else empty.
std::string OriginalOf(const uint8_t* old_rec);

// The first line, without its line feed.
inline constexpr std::string_view kRunRecordHeader = "# purge run record 2";

// The most bytes a record can have: far more than a run of the most
// records and attachments writes (9,999 records with their originals take
// about 6 MiB); a bigger file is not read.
inline constexpr uint64_t kMostRunRecordBytes = 16u << 20;

// Whether the record holds together: the time from 1970 to the end of
// 9999, a database of the catalogue, user ids other than (uid_t)-1 and
// names not empty, counts of at most 9999 records with no more after than
// before, a folder from 1 to 9999 and a previous purge below it, one fate
// for each old record (a digest only of a kept one), the new numbers 1 to AFTER and the
// places 1 to the dropped count each once, an original only of a kept
// record, and only kDataRecordSize bytes that the new data file holds
// otherwise (so that a fate has one spelling), a kept records' file
// exactly when a record is dropped, the folder made (if any) a plain name,
// and each file moved from a name of the database's directory, once, to a
// name there or a path below it that no other move reaches. A name holds
// no NUL, "/", ":" or "\" and is neither "." nor ".."; a path is names
// joined by "\". *fault says what is wrong, empty when nothing.
bool CheckRunRecord(const RunRecord& record, std::string* fault);
// The same but for the fates (record.records is not read), for a writer
// that streams them as it makes them.
bool CheckRunRecordButFates(const RunRecord& record, std::string* fault);

// The text of a record (as laid out above). `codec` converts the
// Shift-JIS names.
std::string FormatRunRecord(ConsoleCodec* codec, const RunRecord& record);
// The same text in pieces, for a writer that streams a large record: the
// lines before the fates (record.records and record.files are not read),
// the fate of each old record (numbered from 1), each file move's line,
// and the last line.
std::string FormatRunRecordHead(ConsoleCodec* codec, const RunRecord& record);
void AppendRecordFate(uint16_t old_number, const RecordFate& fate, std::string* out);
void AppendRunFileMove(ConsoleCodec* codec, const RunFileMove& move, std::string* out);
inline constexpr std::string_view kRunRecordEnd = "end\n";

// Reads a record's text. The text is input that anyone who may write the
// database's directory can have made: it is taken only when it is laid
// out exactly as FormatRunRecord writes it and CheckRunRecord holds; false
// otherwise, with *fault saying what is wrong (and the line).
bool ParseRunRecord(ConsoleCodec* codec, std::string_view text,
                    RunRecord* record, std::string* fault);

// Reads and parses the record at `path`. Fails only when the file cannot
// be read; a file that is no sound record (one bigger than
// kMostRunRecordBytes included) sets *fault, which is empty otherwise.
Status ReadRunRecord(Env* env, const std::string& path, ConsoleCodec* codec,
                     RunRecord* record, std::string* fault);

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUN_RECORD_H_
