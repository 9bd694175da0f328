// What a plan read back from a journal must be before it is carried out.
// A journal is input that anyone who may write the database's directory
// can have made: every move in it is held against the data facts it holds
// (numbers within the old and the new records, each name moved from once
// and each new name reached once, the dropped records last; a purge only
// shortens the data file and lowers numbers, an undo only lengthens it and
// raises them, and only an undo brings files out of folders).
#ifndef ORVA_PURGE_PLAN_CHECK_H_
#define ORVA_PURGE_PLAN_CHECK_H_

#include <cstdint>
#include <string>

#include "common/env.h"
#include "purge/journal.h"

namespace orva::purge {

// *fault says what is wrong with the journal's plan, empty when nothing;
// fails only when the journal cannot be read.
Status CheckPlan(JournalReader* journal, uint64_t record_size, std::string* fault);

}  // namespace orva::purge

#endif  // ORVA_PURGE_PLAN_CHECK_H_
