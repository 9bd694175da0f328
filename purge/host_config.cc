#include "purge/host_config.h"

namespace orva::purge {


std::unique_ptr<HostTables> NewHostTables() {
  return std::make_unique<HostTables>();
}

Status LoadHostFilesBeforeCatalogue(Env* /*env*/, const Directories& /*dirs*/,
                                    HostTables* /*tables*/) {
  return Status::OK();
}

Status LoadHostFilesAfterFieldTables(Env* /*env*/, const Directories& /*dirs*/,
                                     const CatalogueMarks& /*catalogue*/,
                                     HostTables* /*tables*/) {
  return Status::OK();
}

}  // namespace orva::purge
