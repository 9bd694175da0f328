// Whether a run changes the host's files or only tells what it would do.
#ifndef ORVA_PURGE_RUN_MODE_H_
#define ORVA_PURGE_RUN_MODE_H_

namespace orva::purge {

enum class RunMode {
  kChange,   // the run does its work
  kPreview,  // the run writes what it would do and changes nothing
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUN_MODE_H_
