/*
 * Decides whether a path holds a run's old data file, its new one, both alike or something else.
 * ClassifyData rules out absent and non-regular entries, then sizes that fit neither, and only
 * then has CrcOf read the content.
 */
#include "purge/data_state.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "purge/crc32.h"

namespace orva::purge {

Status CrcOf(File* file, uint64_t size, uint32_t* crc, bool* whole) {
  *crc = 0;
  std::vector<uint8_t> buf(64 * 1024);
  uint64_t done = 0;
  while (done < size) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - done));
    ORVA_RETURN_IF_ERROR(file->Read(buf.data(), want, &got));
    // A read may return less than was asked, so only zero bytes count as the end; a file that
    // shrank since its size was taken then leaves *whole false.
    if (got == 0) break;
    *crc = Crc32(*crc, buf.data(), got);
    done += got;
  }
  *whole = done == size;
  return Status::OK();
}

Status ClassifyData(Env* env, const std::string& path, const DataFacts& facts,
                    DataState* state) {
  FileState fs;
  ORVA_RETURN_IF_ERROR(env->Probe(path, &fs));
  if (fs == FileState::kAbsent) {
    *state = DataState::kAbsent;
    return Status::OK();
  }
  if (fs == FileState::kNotRegular) {
    *state = DataState::kOther;
    return Status::OK();
  }
  std::unique_ptr<File> file;
  ORVA_RETURN_IF_ERROR(env->OpenRead(path, &file));
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(file->Size(&size));
  const bool may_be_old = size == facts.old_size;
  const bool may_be_new = size == facts.new_size;
  if (!may_be_old && !may_be_new) {
    *state = DataState::kOther;
    return file->Close();
  }
  uint32_t crc = 0;
  bool whole = false;
  ORVA_RETURN_IF_ERROR(CrcOf(file.get(), size, &crc, &whole));
  ORVA_RETURN_IF_ERROR(file->Close());
  const bool old_match = may_be_old && whole && crc == facts.old_crc;
  const bool new_match = may_be_new && whole && crc == facts.new_crc;
  // A run whose old and new files have equal size and CRC matches both, so this case is tested
  // before the single ones.
  if (old_match && new_match) {
    *state = DataState::kBoth;
  } else if (old_match) {
    *state = DataState::kOld;
  } else if (new_match) {
    *state = DataState::kNew;
  } else {
    *state = DataState::kOther;
  }
  return Status::OK();
}

}  // namespace orva::purge
