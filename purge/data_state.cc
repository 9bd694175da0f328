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

Status CopyBytes(File* from, File* to, uint64_t size, bool* whole) {
  // No larger than the copy, and not filled first: a small data file
  // touches no more memory than it holds.
  const size_t chunk =
      static_cast<size_t>(std::min<uint64_t>(256 * 1024, std::max<uint64_t>(size, 1)));
  const auto buf = std::make_unique_for_overwrite<uint8_t[]>(chunk);
  uint64_t done = 0;
  while (done < size) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, size - done));
    ORVA_RETURN_IF_ERROR(from->Read(buf.get(), want, &got));
    if (got == 0) break;
    ORVA_RETURN_IF_ERROR(to->Write(buf.get(), got));
    done += got;
  }
  *whole = done == size;
  return Status::OK();
}

Status ClassifyData(Env* env, const std::string& path, const DataFacts& facts,
                    DataState* state) {
  // Opened once and judged by what the descriptor holds: nothing at the
  // name that is not a regular file (a link included) is read.
  std::unique_ptr<File> file;
  Status s = env->OpenRead(path, &file);
  if (s.IsNotFound()) {
    *state = DataState::kAbsent;
    return Status::OK();
  }
  if (s.IsUnopenable()) {
    *state = DataState::kOther;
    return Status::OK();
  }
  ORVA_RETURN_IF_ERROR(s);
  ORVA_RETURN_IF_ERROR(ClassifyFile(file.get(), facts, state));
  return file->Close();
}

Status ClassifyFile(File* file, const DataFacts& facts, DataState* state) {
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(file->Size(&size));
  const bool may_be_old = size == facts.old_size;
  const bool may_be_new = size == facts.new_size;
  if (!may_be_old && !may_be_new) {
    *state = DataState::kOther;
    return Status::OK();
  }
  ORVA_RETURN_IF_ERROR(file->Seek(0));
  uint32_t crc = 0;
  bool whole = false;
  ORVA_RETURN_IF_ERROR(CrcOf(file, size, &crc, &whole));
  const bool old_match = may_be_old && whole && crc == facts.old_crc;
  const bool new_match = may_be_new && whole && crc == facts.new_crc;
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

Status NewDataThenRecords(Env* env, const std::string& path, const DataFacts& facts,
                          uint64_t record_size, bool* holds) {
  *holds = false;
  std::unique_ptr<File> file;
  Status s = env->OpenRead(path, &file);
  if (s.IsUnopenable()) return Status::OK();
  ORVA_RETURN_IF_ERROR(s);
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(file->Size(&size));
  // A file of the old size or more may still hold the old data's tail after
  // the new data (the run ended before it cut the file): only a shorter one
  // can have been cut and appended to since.
  if (size <= facts.new_size || size >= facts.old_size ||
      (size - facts.new_size) % record_size != 0) {
    return file->Close();
  }
  uint32_t crc = 0;
  bool whole = false;
  ORVA_RETURN_IF_ERROR(CrcOf(file.get(), facts.new_size, &crc, &whole));
  *holds = whole && crc == facts.new_crc;
  return file->Close();
}

}  // namespace orva::purge
