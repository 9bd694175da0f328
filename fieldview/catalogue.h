// The catalogue of the field display utility: the records of "ORVA.CFG"
// held in a table of ten slots, database n in slot n.
#ifndef ORVA_FIELDVIEW_CATALOGUE_H_
#define ORVA_FIELDVIEW_CATALOGUE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/env.h"
#include "common/records.h"

namespace orva::fieldview {

struct Catalogue {
  std::array<DatabaseEntry, kMaxDatabases> entries{};
  int16_t count = 0;  // DatabaseCount, 0 to 10

  // Database n, 1 to count.
  DatabaseEntry& entry(int n) { return entries[static_cast<size_t>(n - 1)]; }
  const DatabaseEntry& entry(int n) const {
    return entries[static_cast<size_t>(n - 1)];
  }
};

// The catalogue file name: the directory from BBSMES (or the current
// directory) followed by "ORVA.CFG", held whole.
Status CatalogueFileName(Env* env, std::string* name);

// Reads the catalogue records into *catalogue. A catalogue that cannot be
// opened for reading and writing (absent, read-only, not a regular file)
// leaves it empty without a message. An eleventh record is a stop (exit
// code 1); a broken last record is run-time error 100.
Status ReadCatalogue(Env* env, const std::string& file_name,
                     Catalogue* catalogue);

// The same rules on catalogue bytes held in memory: the records in turn, an
// eleventh record a stop, a piece shorter than a record run-time error 100.
Status ParseCatalogue(std::string_view bytes, const std::string& file_name,
                      Catalogue* catalogue);

// The start-up: the catalogue, then every database's definition source.
Status LoadCatalogue(Env* env, Catalogue* catalogue);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_CATALOGUE_H_
