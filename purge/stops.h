// The two start-up stops of the purge utility. Each gives the Status that
// ends the program with its message line and exit code.
#ifndef ORVA_PURGE_STOPS_H_
#define ORVA_PURGE_STOPS_H_

#include <string>

#include "common/status.h"

// Every stop also carries the path it is about and why, for the note that
// shows the Linux side (Status::About).

namespace orva::purge {

// "<path> がありません", exit code 1: a required file is missing or
// read-only; `why_not` is the open's failure.
Status StopMissingFile(const std::string& path, const Status& why_not);

// "メモリが足りません.<tag><number>)", exit code 254. The tag is one of
// msg::kChannelTag, kSectTag, kFsectTag, kOrvaTag, kStackTag.
Status StopNoMemory(const char* tag, int number);

}  // namespace orva::purge

#endif  // ORVA_PURGE_STOPS_H_
