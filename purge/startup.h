// The start-up of the purge utility: directories, the host's configuration
// files, the catalogue and the field tables, in their fixed order. Nothing
// is written to the console while it succeeds.
#ifndef ORVA_PURGE_STARTUP_H_
#define ORVA_PURGE_STARTUP_H_

#include <array>
#include <cstdint>
#include <memory>

#include "common/env.h"
#include "purge/catalogue.h"
#include "purge/host_config.h"

namespace orva::purge {

struct HostConfig {
  Directories dirs;
  std::unique_ptr<HostTables> tables;
  Catalogue catalogue;
  // The memory block of each catalogue record, taken from the platform and
  // held until the end.
  std::array<std::unique_ptr<uint8_t[]>, kMaxDatabases> catalogue_blocks;
};

// Fails with the stop or run-time error that ends the start-up.
Status LoadHostConfig(Env* env, HostConfig* config);

}  // namespace orva::purge

#endif  // ORVA_PURGE_STARTUP_H_
