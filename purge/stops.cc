#include "purge/stops.h"

namespace orva::purge {

namespace {
// " がありません" (does not exist)
constexpr char kMissing[] =
    "\x20\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// "メモリが足りません." (not enough memory)
constexpr char kNoMemory[] =
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9"
    "\x82\xf1\x2e";
}  // namespace

Status StopMissingFile(const std::string& path) {
  return Status::Stop(kExitFailure, path + kMissing + "\n");
}

Status StopNoMemory(const char* tag, int number) {
  return Status::Stop(kExitNoMemory, std::string(kNoMemory) + tag +
                               std::to_string(number) + ")\n");
}

}  // namespace orva::purge
