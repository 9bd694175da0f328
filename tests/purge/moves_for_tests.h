// Moves and a database's names made by hand, for the tests of the journal
// and of the report.
#ifndef ORVA_TESTS_PURGE_MOVES_FOR_TESTS_H_
#define ORVA_TESTS_PURGE_MOVES_FOR_TESTS_H_

#include <cstdint>

#include "common/catalogue.h"
#include "purge/database_files.h"
#include "purge/journal.h"

namespace orva::testing {

inline purge::Move MoveOf(purge::Move::Kind kind, purge::AttachmentKind attachment,
                          uint8_t spelling, uint16_t old_number, uint16_t target) {
  purge::Move m;
  m.kind = kind;
  m.attachment = attachment;
  m.spelling = spelling;
  m.old_number = old_number;
  m.target = target;
  return m;
}

// Database 1's names, in C:\DB\.
inline purge::DatabaseFiles DatabaseOneFiles() {
  Catalogue cat;
  cat.count = 1;
  cat.entries[0].data_dir.Assign("C:\\DB\\");
  return purge::DatabaseFiles(cat, 1);
}

}  // namespace orva::testing

#endif  // ORVA_TESTS_PURGE_MOVES_FOR_TESTS_H_
