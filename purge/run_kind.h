// What a run does to a database: purge it, or undo its latest purge.
#ifndef ORVA_PURGE_RUN_KIND_H_
#define ORVA_PURGE_RUN_KIND_H_

#include <cstdint>

namespace orva::purge {

struct RunKind {
  enum class Of : uint8_t { kPurge = 0, kUndo = 'U' };
  Of of = Of::kPurge;
  uint16_t folder = 0;  // the first folder of the purge undone

  bool undoes() const { return of == Of::kUndo; }
  bool operator==(const RunKind&) const = default;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_RUN_KIND_H_
