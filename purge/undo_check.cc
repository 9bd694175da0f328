#include "purge/undo_check.h"

#include <cstring>
#include <functional>
#include <unordered_map>

#include "common/record_file.h"
#include "purge/data_record.h"

namespace orva::purge {

namespace {

constexpr size_t kChunkRecords = 256;

// Calls `each` with every record of `file`'s first `count` (numbered from
// 1); then back to the file's start.
Status ForEachRecord(File* file, uint32_t count,
                     const std::function<Status(uint16_t, const uint8_t*)>& each) {
  ORVA_RETURN_IF_ERROR(file->Seek(0));
  return ReadRecordChunks(file, DataRecord::kSize, count, kChunkRecords,
                          [&](uint64_t first, const uint8_t* recs, size_t n) {
                            for (size_t i = 0; i < n; ++i) {
                              ORVA_RETURN_IF_ERROR(each(static_cast<uint16_t>(first + i + 1),
                                                        &recs[i * DataRecord::kSize]));
                            }
                            return Status::OK();
                          });
}

// The digest of a record with its deletion mark left out, so that a
// dropped record brought back (its mark cleared) is still told.
uint64_t UnmarkedDigest(const uint8_t* rec) {
  uint8_t copy[DataRecord::kSize];
  std::memcpy(copy, rec, DataRecord::kSize);
  copy[DataRecord::kDeletionMarkOffset] = 0;
  return RecordDigest(copy);
}

}  // namespace

Status CheckDataAgainstRecord(const RunRecord& record, uint16_t now, File* data, File* kept,
                              const std::string& by_hand, UndoCheck* check) {
  *check = UndoCheck();
  const uint16_t before = record.records_before;
  const uint16_t after = record.records_after;
  // The digests of the records the purge dropped, by place: as they were,
  // and with their marks left out.
  const size_t places = before - after + 1u;
  std::vector<uint64_t> dropped(places, 0);
  std::vector<uint64_t> unmarked(places, 0);
  if (kept != nullptr) {
    ORVA_RETURN_IF_ERROR(ForEachRecord(kept, before - after, [&](uint16_t place, const uint8_t* rec) {
      dropped[place] = RecordDigest(rec);
      unmarked[place] = UnmarkedDigest(rec);
      return Status::OK();
    }));
  }
  // What the purge left at each new number and found at each old one; the
  // first new number of each digest left; the old number of each dropped
  // record, by its digest without its mark.
  std::vector<uint64_t> left(after + 1u, 0);
  std::vector<uint64_t> found(before + 1u, 0);
  std::unordered_map<uint64_t, uint16_t> left_at;
  std::unordered_map<uint64_t, uint16_t> dropped_as;
  for (size_t i = 0; i < record.records.size(); ++i) {
    const RecordFate& f = record.records[i];
    const auto old = static_cast<uint16_t>(i + 1);
    if (f.dropped) {
      found[old] = dropped[f.number];
      dropped_as.emplace(unmarked[f.number], old);
      continue;
    }
    left[f.number] = f.digest;
    left_at.emplace(f.digest, f.number);
    found[old] = f.original.empty()
                     ? f.digest
                     : RecordDigest(reinterpret_cast<const uint8_t*>(f.original.data()));
  }

  Status s = ForEachRecord(data, now, [&](uint16_t k, const uint8_t* rec) {
    if (!check->refusal.empty()) return Status::OK();
    const std::string at = "record " + std::to_string(k);
    if (k > after) {
      const auto was = dropped_as.find(UnmarkedDigest(rec));
      if (was == dropped_as.end()) return Status::OK();
      check->refusal = at + ", appended since the purge, is its old record " +
                       std::to_string(was->second) +
                       ", which it dropped (brought back by hand, or the data file restored "
                       "from before the purge)" + by_hand;
      return Status::OK();
    }
    const uint64_t digest = RecordDigest(rec);
    if (digest == left[k]) return Status::OK();
    if (digest == found[k] && found[k] != left[k]) {
      check->refusal = at + " is the record the purge found there, not the one it left: the "
                            "data file is as it was before the purge (restored from a "
                            "backup?), the rest of the directory is not; restore all of it "
                            "from that backup, or put back the data file the purge left";
      return Status::OK();
    }
    const auto moved = left_at.find(digest);
    if (moved != left_at.end() && moved->second != k) {
      check->refusal = at + " is the record the purge left as record " +
                       std::to_string(moved->second) +
                       ": records have moved since the purge (a later purge whose folder "
                       "is gone, or a data file restored from elsewhere), and taking the "
                       "purge back would put them out of order";
      return Status::OK();
    }
    check->edited.push_back(k);
    return Status::OK();
  });
  ORVA_RETURN_IF_ERROR(s);
  if (!check->refusal.empty()) check->edited.clear();
  return Status::OK();
}

}  // namespace orva::purge
