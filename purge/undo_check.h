// Whether the data file is still the one a purge left, told by the digests
// its record keeps of the records it wrote, before an undo applies that
// purge's record to it: a data file restored from before the purge, or
// one whose records have moved since (a later purge whose folder is gone),
// would be put out of order, or get records twice. Refusing where it
// cannot tell is the safe side.
//
// Of the records the purge left (1 to AFTER), each is
//   - as the purge wrote it (its digest the record's): fine;
//   - the record the purge found at that number, where that is not the one
//     it left there: the data file was restored from before the purge;
//   - the record the purge left at another number: records have moved;
//   - anything else: the host's own edit, which the undo keeps.
// A record appended since that is one the purge dropped (its deletion mark
// aside) was brought back by hand, or the data file was restored.
#ifndef ORVA_PURGE_UNDO_CHECK_H_
#define ORVA_PURGE_UNDO_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/env.h"
#include "purge/run_record.h"

namespace orva::purge {

struct UndoCheck {
  // Why the data file is not the purge's to take back; "" when it is.
  std::string refusal;
  // The records the host changed since the purge, ascending.
  std::vector<uint16_t> edited;
};

// Reads `data` (its `now` records, at least the purge's AFTER) and `kept`
// (the purge's dropped records; nullptr when it dropped none) from their
// starts, and leaves both there again. `record` is a sound record;
// `by_hand` is what the refusal of a record brought back by hand adds.
Status CheckDataAgainstRecord(const RunRecord& record, uint16_t now, File* data, File* kept,
                              const std::string& by_hand, UndoCheck* check);

}  // namespace orva::purge

#endif  // ORVA_PURGE_UNDO_CHECK_H_
