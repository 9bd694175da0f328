// How the old and the new data file of a run are told apart: by their sizes
// and CRCs, which the journal keeps.
#ifndef ORVA_PURGE_DATA_STATE_H_
#define ORVA_PURGE_DATA_STATE_H_

#include <cstdint>
#include <string>

#include "common/env.h"

namespace orva::purge {

// Facts of the two data files of a run.
struct DataFacts {
  uint32_t old_size = 0;
  uint32_t old_crc = 0;
  uint32_t new_size = 0;
  uint32_t new_crc = 0;
};

// What a data file holds.
enum class DataState { kAbsent, kOld, kNew, kBoth, kOther };

inline bool HoldsOld(DataState s) {
  return s == DataState::kOld || s == DataState::kBoth;
}
inline bool HoldsNew(DataState s) {
  return s == DataState::kNew || s == DataState::kBoth;
}

// The CRC of the next `size` bytes of `file`; *whole is false when the file
// ended before them.
Status CrcOf(File* file, uint64_t size, uint32_t* crc, bool* whole);

// Copies the next `size` bytes of `from` to `to`, a quarter of a megabyte
// at a time; *whole is false when `from` ended before them.
Status CopyBytes(File* from, File* to, uint64_t size, bool* whole);

// Reads the file at `path` whole and says which of the two it holds; what
// is not a regular file at the name (a link included) holds neither.
Status ClassifyData(Env* env, const std::string& path, const DataFacts& facts,
                    DataState* state);
// The same for an open file, read from its start.
Status ClassifyFile(File* file, const DataFacts& facts, DataState* state);

// Whether the file at `path` holds the new data followed by whole records,
// and is shorter than the old data: records another program appended once
// the commit had cut the file and let it go.
Status NewDataThenRecords(Env* env, const std::string& path, const DataFacts& facts,
                          uint64_t record_size, bool* holds);

}  // namespace orva::purge

#endif  // ORVA_PURGE_DATA_STATE_H_
