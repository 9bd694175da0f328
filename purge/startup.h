// The start-up of the purge utility: directories, the host's configuration
// files, the catalogue and the field tables, in their fixed order. Nothing
// is written to the console while it succeeds.
//
// As root it first judges whose the host is (common/host_user.h). A host
// of another user is read as that user; a run that may change files then
// gives root's earlier files in that user's directories to the user, and
// the process becomes the user for good before it reads the field tables:
// from there on it does what that user running it would do, and nothing
// more.
#ifndef ORVA_PURGE_STARTUP_H_
#define ORVA_PURGE_STARTUP_H_

#include <array>
#include <cstdint>
#include <memory>

#include "common/env.h"
#include "common/host_user.h"
#include "purge/catalogue.h"
#include "purge/host_config.h"

namespace orva::purge {

struct HostConfig {
  Directories dirs;
  // Whose the host is, as the start-up judged it.
  HostUser user;
  std::unique_ptr<HostTables> tables;
  Catalogue catalogue;
  // The memory block of each catalogue record, taken from the platform and
  // held until the end.
  std::array<std::unique_ptr<uint8_t[]>, kMaxDatabases> catalogue_blocks;
};

// What the run after the start-up may do.
enum class StartUp {
  kLook,    // only look: the list, or a preview
  kChange,  // change files: root's earlier files are handed over first
};

// Fails with the stop or run-time error that ends the start-up.
Status LoadHostConfig(Env* env, HostConfig* config, StartUp startup = StartUp::kLook);

}  // namespace orva::purge

#endif  // ORVA_PURGE_STARTUP_H_
