// The purge utility's part of the catalogue: the field table ORVAnn.CFG of
// every database, read at start-up after the catalogue itself
// (common/catalogue.h).
#ifndef ORVA_PURGE_CATALOGUE_H_
#define ORVA_PURGE_CATALOGUE_H_

#include "common/catalogue.h"
#include "common/env.h"

namespace orva::purge {

// Reads the field table of every loaded database into its entry. A field
// table that cannot be opened stops the start-up; so does a 33rd record.
Status LoadFieldTables(Env* env, Catalogue* cat);

}  // namespace orva::purge

#endif  // ORVA_PURGE_CATALOGUE_H_
