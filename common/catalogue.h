// The catalogue of databases that both programs read: the records of the
// host's catalogue file held in ten slots, database n in slot n.
#ifndef ORVA_COMMON_CATALOGUE_H_
#define ORVA_COMMON_CATALOGUE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/env.h"
#include "common/records.h"

namespace orva {

struct Catalogue {
  int16_t count = 0;  // DatabaseCount, 0 to 10
  // The catalogue file is there but could not be opened, so it counts as
  // empty; a database named on the command line then says so.
  bool unreadable = false;
  // No file of the catalogue's name (nor, it may be, its directory): it
  // counts as empty all the same.
  bool absent = false;
  // Database n in index n-1.
  std::array<DatabaseEntry, kMaxDatabases> entries{};

  // Database n, 1 to count.
  DatabaseEntry& entry(int n) { return entries[static_cast<size_t>(n - 1)]; }
  const DatabaseEntry& entry(int n) const {
    return entries[static_cast<size_t>(n - 1)];
  }
};

// Gives the memory that record n (1 to 10) is read into before it is
// decoded: DatabaseEntry::kSize bytes that the caller owns. A failure ends
// the reading with that Status.
using CatalogueBlockSource = std::function<Status(int n, uint8_t** block)>;

// Reads the catalogue file `path` into *catalogue, record by record. A file
// that cannot be opened for reading and writing (absent, read-only, not a
// regular file) gives an empty catalogue without a message on the console;
// one that is there gets a note beside it (NoteUnopenable). An eleventh
// record stops with "<path> に誤りがあります。-- データベース総数超過 --"
// before anything is placed beyond the ten slots; a piece shorter than a
// record is run-time error 100. The stored NumberValue is never trusted:
// it is read afresh from NumberText, its low 16 bits kept. Without a
// block_source the records are read into a buffer of the reader's own.
Status LoadCatalogue(Env* env, const std::string& path, Catalogue* catalogue,
                     const CatalogueBlockSource& block_source = nullptr);

// Whether an entry's directory text holds a NUL byte. DOS would end the
// path there, so the text names another directory than it shows: such an
// entry is damaged, and its database's files count as missing. The
// catalogue's reader says so beside the console, once.
bool DataDirDamaged(const DatabaseEntry& entry);

// The path of database n's files without the extension: the entry's
// directory, "ORVA" and the number in two digits.
std::string DatabaseBase(const Catalogue& catalogue, int n);
// "ORVA" and n in two digits: what every file name of database n begins
// with.
std::string DatabaseStem(int n);

}  // namespace orva

#endif  // ORVA_COMMON_CATALOGUE_H_
