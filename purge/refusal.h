// Why a database is not purged. A refusal is one line on the console, the
// path it is about followed by its message, and the program then ends
// normally with exit code 1; beside the console, a note shows the Linux
// side: the host path and why, in the system's words where the system said.
#ifndef ORVA_PURGE_REFUSAL_H_
#define ORVA_PURGE_REFUSAL_H_

#include <string>

#include "common/env.h"
#include "common/status.h"

namespace orva::purge {

// `message` is one of the refusal texts of messages.txt.
Status Refuse(const std::string& path, const char* message, std::string reason);
// The reason is the failure's own (Status::reason).
Status Refuse(const std::string& path, const char* message, const Status& cause);

// Why a data file that another process has open (OpenExclusive was Busy)
// is not worked on, for the note: the processes that hold it, as far as
// this user may see them (Env::HoldersOf), or why none can be named, and
// what the operator may do. Every place that finds the data file in use
// says it so.
std::string OpenElsewhere(Env* env, const std::string& path);

}  // namespace orva::purge

#endif  // ORVA_PURGE_REFUSAL_H_
