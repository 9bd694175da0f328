// The host's configuration tables that the purge utility's start-up loads
// besides the catalogue: define.cfg, channel.cfg, boards.cfg, fboards.cfg
// and BSTAT.CFG before the catalogue; sleep.cfg, the stack areas, the
// membership sets and the spare channel slot after the field tables.
// The purge itself reads none of them; they are held until the program ends.
#ifndef ORVA_PURGE_HOST_CONFIG_H_
#define ORVA_PURGE_HOST_CONFIG_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/env.h"

namespace orva::purge {

// Directory prefixes of the start-up. Each is a plain prefix: a file's path
// is the directory text followed directly by the file name.
struct Directories {
  std::string txt_dir;      // from BBSTXT
  std::string mes_dir;      // from BBSMES
  std::string txt_sub_dir;  // txt_dir + "txt\"
};

// What the membership sets need of the loaded catalogue.
struct CatalogueMarks {
  int count = 0;  // DatabaseCount, 0 to 10
  std::array<int16_t, 10> mark_a{};  // database n at index n-1
  std::array<int16_t, 10> mark_b{};
};

// The tables themselves (host_config.cc).
struct HostTables {};

// Creates empty tables.
std::unique_ptr<HostTables> NewHostTables();

// define.cfg, channel.cfg, boards.cfg, fboards.cfg, BSTAT.CFG, in this
// order. Fails with the stop or run-time error that ends the start-up.
Status LoadHostFilesBeforeCatalogue(Env* env, const Directories& dirs,
                                    HostTables* tables);

// sleep.cfg, the stack areas, the full set, the membership sets and the
// spare channel slot, in this order.
Status LoadHostFilesAfterFieldTables(Env* env, const Directories& dirs,
                                     const CatalogueMarks& catalogue,
                                     HostTables* tables);

}  // namespace orva::purge

#endif  // ORVA_PURGE_HOST_CONFIG_H_
