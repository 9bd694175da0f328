// The field-definition source reader. A source ORVAnn.DEF lists a
// database's fields, four significant lines each (name, attribute, flag,
// condition), with ";" comments and blank lines anywhere. Reading it
// replaces the entry's field count and the first slots of its field table;
// slot bytes a definition does not write keep what the catalogue record
// had there.
//
// Every error of a source is a stop (exit code 1) whose text begins with
// the source's file name, and whose note beside the console names the
// physical line and what is wrong there:
//  - attribute error: the rest of an "S" or "L" line is not a whole number,
//    or the line starts with none of the letters I, R, S, L (the whole line
//    is then the offending text);
//  - condition error: the line does not begin with one of the eight
//    condition keywords;
//  - flag error: the line is not TRUE or FALSE (also when the source ends
//    before a flag line), with the physical line number;
//  - field-length error: the fields take more than 255 bytes;
//  - field-count error: a complete 33rd definition (the table has 32 slots);
//  - size error: the source holds more than kMaxSourceBytes, and is not
//    read.
#ifndef ORVA_FIELDVIEW_DEFINITION_READER_H_
#define ORVA_FIELDVIEW_DEFINITION_READER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/env.h"
#include "common/records.h"
#include "common/catalogue.h"

namespace orva::fieldview {

// The most bytes a source may hold: 32 definitions of four lines of 80
// bytes take about 10 KiB, so no real source comes near it, and a file of
// any size that the host's user leaves there costs no more than this.
inline constexpr uint64_t kMaxSourceBytes = uint64_t{1} << 20;

// Reads a whole source held in memory into *entry. Returns OK, or the stop
// with its exact message. `def_file_name` is the path the messages show.
Status ReadDefinitionSource(std::string_view bytes,
                            const std::string& def_file_name,
                            DatabaseEntry* entry);

// The same for a file just opened, streamed in bounded memory. Its size is
// checked before it is read, and no byte past kMaxSourceBytes is read, also
// of a file that grows meanwhile (which is then the size error). An I/O
// error is a run-time error.
Status ReadDefinitionFile(File* file, const std::string& def_file_name,
                          DatabaseEntry* entry);

// How LoadDefinitions found a database's source.
enum class SourceState : uint8_t {
  kRead,        // read and sound
  kAbsent,      // its directory holds none: the catalogue's table stays
  kUnreadable,  // its directory is not there or could not be entered or
                // listed, or the source is there but could not be opened:
                // the catalogue's table stays, and a note says why
  kWrong,       // wrong, and told in a note, not as a stop (LoadDefinitions)
};

struct SourceStates {
  std::array<SourceState, kMaxDatabases> state{};
  // Database n's, 1 to the catalogue's count.
  SourceState of(int n) const;
};

// Reads the sources of databases 1 to catalogue->count in that order, each
// DatabaseBase + ".DEF" (the whole path, however long). A source that
// cannot be opened is skipped: that entry keeps the field table of its
// catalogue record. The first wrong source ends the loading with its stop;
// but where `only` names a database, a wrong source of another one is a
// note beside the console instead (that entry is then left as far as it was
// read). *states, when given, says how each source was found.
Status LoadDefinitions(Env* env, Catalogue* catalogue, int only = 0,
                       SourceStates* states = nullptr);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_DEFINITION_READER_H_
