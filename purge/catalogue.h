// The catalogue of databases in memory and the start-up steps that fill it:
// the catalogue file orva.cfg and every database's field table ORVAnn.CFG.
#ifndef ORVA_PURGE_CATALOGUE_H_
#define ORVA_PURGE_CATALOGUE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/env.h"
#include "common/records.h"

namespace orva::purge {

struct Catalogue {
  int16_t count = 0;  // DatabaseCount, 0 to 10
  // Database n in index n-1.
  std::array<DatabaseEntry, kMaxDatabases> entries{};
  // The start-up memory block of each loaded entry; held until the end.
  std::array<std::unique_ptr<uint8_t[]>, kMaxDatabases> blocks;

  const DatabaseEntry& entry(int n) const { return entries[n - 1]; }
};

// The path of database n's files without the extension: the entry's
// directory, "ORVA" and the number in two digits.
std::string DatabaseBase(const Catalogue& cat, int n);

// Reads mes_dir + "orva.cfg". A catalogue that cannot be opened is empty.
// An eleventh record stops the start-up before anything is placed beyond
// the ten slots.
Status LoadCatalogue(Env* env, const std::string& mes_dir, Catalogue* cat);

// Reads the field table of every loaded database into its entry. A field
// table that cannot be opened stops the start-up; so does a 33rd record.
Status LoadFieldTables(Env* env, Catalogue* cat);

}  // namespace orva::purge

#endif  // ORVA_PURGE_CATALOGUE_H_
