// Building blocks for fixture hosts: encoded records and plain file access
// on the host file system (outside the platform layer under test).
#ifndef ORVA_TESTS_SUPPORT_HOST_FILES_H_
#define ORVA_TESTS_SUPPORT_HOST_FILES_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

namespace orva::testing {

// A field record; `name` is padded with blanks to 16 characters.
FieldDef MakeField(const std::string& name, uint8_t attr, int16_t number_word,
                   uint8_t true_false = 1, uint8_t cond = 0,
                   uint8_t long_flag = 0, uint8_t neg_width = 0);

// A catalogue record. The short name is padded with blanks to 9 characters
// unless `pad_short_name` is false.
DatabaseEntry MakeEntry(const std::string& title, const std::string& short_name,
                        const std::string& data_dir,
                        const std::vector<FieldDef>& fields = {},
                        const std::string& number_text = "",
                        int16_t mark_a = 0, int16_t mark_b = 0,
                        bool pad_short_name = true);

std::string EncodeEntry(const DatabaseEntry& entry);
std::string EncodeCatalogue(const std::vector<DatabaseEntry>& entries);
std::string EncodeFieldTable(const std::vector<FieldDef>& fields);

// A 292-byte data record with the given body text; byte 255 is "!" when
// `deleted`. The other fields carry a recognisable pattern derived from
// `tag` so that records can be told apart after a purge.
std::string MakeDataRecord(const std::string& body, bool deleted, int tag = 0);

// The bytes of a 292-byte data record that carry something: each text's
// length byte and characters up to its length (cut to its maximum), and
// the two plain fields. Two records with the same defined bytes are the
// same record to the programs.
std::string DefinedBytes(std::string_view rec);

// Converts a UTF-8 text to its Shift-JIS (CP932) bytes; false when a
// character has no CP932 form or the text is not valid UTF-8.
bool ToSjis(std::string_view utf8, std::string* sjis);
// The same for a text written in a test, which always has CP932 bytes;
// aborts the test program otherwise (a fault of the test itself).
std::string Sjis(std::string_view utf8);

// Writes a file, creating its directories; sets the mode afterwards.
void WriteHostFile(const std::string& host_path, const std::string& bytes,
                   mode_t mode = 0644);
// The whole file, or "" when it cannot be read.
std::string ReadHostFile(const std::string& host_path);
bool HostFileExists(const std::string& host_path);
// Kinds of entry that stand where a file is expected.
enum class OddEntry { kDirectory, kFifo, kLoopingLink, kDanglingLink };
// Removes whatever file is at the path and puts such an entry there; false
// when that fails.
bool ReplaceWithOddEntry(const std::string& host_path, OddEntry kind);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListHostDir(const std::string& host_path);

}  // namespace orva::testing

#endif  // ORVA_TESTS_SUPPORT_HOST_FILES_H_
