// The two start-up stops of the purge utility. Each gives the Status that
// ends the program with its message line and exit code.
#ifndef ORVA_PURGE_STOPS_H_
#define ORVA_PURGE_STOPS_H_

#include <string>

#include "common/status.h"

namespace orva::purge {

// "<path> がありません", exit code 1: a required file is missing or
// read-only.
Status StopMissingFile(const std::string& path);

// "メモリが足りません.<tag><number>)", exit code 254. The tag is one of
// msg::kChannelTag, kSectTag, kFsectTag, kOrvaTag, kStackTag.
Status StopNoMemory(const char* tag, int number);

}  // namespace orva::purge

#endif  // ORVA_PURGE_STOPS_H_
