#include "purge/planner.h"

#include "purge/data_record.h"
#include "purge/messages.h"
#include "purge/refusal.h"

namespace orva::purge {

Planner::Planner(Env* env, const DatabaseFiles& files, const DirectoryScan& scan,
                 const std::vector<bool>& deleted)
    : env_(env), files_(files), scan_(scan), deleted_(deleted) {
  // The one renumbering: each live record takes the next new number.
  new_numbers_.reserve(deleted_.size());
  for (bool d : deleted_) {
    new_numbers_.push_back(d ? uint16_t{0} : ++live_count_);
  }
}

Status Planner::Check() {
  for (size_t i = 0; i < deleted_.size(); ++i) {
    ORVA_RETURN_IF_ERROR(Walk(static_cast<uint16_t>(i + 1), Pass::kCheck, nullptr));
  }
  // The records the run drops go into its first folder.
  if (live_count_ < deleted_.size()) {
    Move dropped;
    ORVA_RETURN_IF_ERROR(DroppedMove(&dropped));
  }
  return Status::OK();
}

Status Planner::MovesOf(uint16_t number,
                        const std::function<Status(const Move&)>& emit) {
  return Walk(number, Pass::kEmit, emit);
}

// One record's moves, looked at or handed on.
Status Planner::Walk(uint16_t number, Pass pass,
                     const std::function<Status(const Move&)>& emit) {
  const bool check = pass == Pass::kCheck;
  const uint16_t new_number = new_numbers_[number - 1];  // 0: deleted
  if (new_number == number) return Status::OK();  // keeps its number
  for (AttachmentKind kind : kAttachmentKinds) {
    const size_t count = scan_.Count(number, kind);
    size_t rank = 0;
    for (size_t i = 0; i < count; ++i) {
      const AttachmentEntry entry = scan_.Entry(number, kind, i);
      if (check) ORVA_RETURN_IF_ERROR(CheckMovable(env_, files_, number, kind, entry));
      Move m;
      m.attachment = kind;
      m.spelling = entry.spelling;
      m.old_number = number;
      if (new_number != 0 && i == 0) {
        m.target = new_number;
        m.kind = Move::Kind::kMoved;
        if (scan_.Held(new_number, kind)) {
          m.kind = number > live_count_ ? Move::Kind::kLate : Move::Kind::kChained;
        }
        if (check && m.kind == Move::Kind::kChained &&
            scan_.InterimHeld(number, kind)) {
          return Refuse(files_.Interim(number, kind), msg::kCannotCreate,
                        "held by a file that is not one of this run's");
        }
      } else {
        m.kind = Move::Kind::kSetAside;
        ORVA_RETURN_IF_ERROR(Folder(rank++, &m.target));
      }
      if (!check) ORVA_RETURN_IF_ERROR(emit(m));
    }
  }
  return Status::OK();
}

Status Planner::DroppedMove(Move* move) {
  uint16_t folder = 0;
  ORVA_RETURN_IF_ERROR(Folder(0, &folder));
  *move = Move::Dropped(folder);
  return Status::OK();
}

Status CheckMovable(Env* env, const DatabaseFiles& files, uint16_t number,
                    AttachmentKind kind, const AttachmentEntry& e) {
  if (e.type == EntryType::kRegular) return Status::OK();
  const std::string path = files.Attachment(number, kind, e.spelling);
  bool movable = false;
  if (e.type == EntryType::kLink || e.type == EntryType::kUnknown) {
    FileState state;
    ORVA_RETURN_IF_ERROR(env->ProbeExact(path, &state));
    movable = state == FileState::kPresent || state == FileState::kReadOnly;
  }
  if (!movable) {
    return Refuse(path, msg::kCannotMove,
                  "not a file (a directory, FIFO, device, socket or broken link)");
  }
  return Status::OK();
}

Status Planner::Folder(size_t rank, uint16_t* number) {
  if (!folder_read_) {
    ORVA_RETURN_IF_ERROR(ReadFolder());
    folder_read_ = true;
  }
  while (folders_.size() <= rank) {
    uint16_t next = folders_.empty() ? 1 : folders_.back() + 1;
    while (next <= kMaxDataRecords && taken_[next]) ++next;
    if (next > kMaxDataRecords) {
      return Refuse(files_.folder.entry(), msg::kCannotCreate,
                    "every folder number up to 9999 is used");
    }
    folders_.push_back(next);
  }
  *number = folders_[rank];
  return Status::OK();
}

Status Planner::ReadFolder() {
  taken_.assign(kMaxDataRecords + 1, false);
  if (!scan_.set_aside_folder_held()) {
    make_folder_ = true;
    return Status::OK();
  }
  const EntryType type = scan_.set_aside_folder_type();
  if (type != EntryType::kDirectory && type != EntryType::kUnknown) {
    return Refuse(files_.folder.entry(), msg::kCannotCreate, "not a directory");
  }
  Status s = env_->ListDir(files_.folder.prefix(), [&](std::string_view name,
                                                        EntryType) {
    uint16_t n = 0;
    if (RunFolderNumber(name, &n)) taken_[n] = true;
  });
  if (s.IsUnopenable()) return Refuse(files_.folder.entry(), msg::kCannotCreate, s);
  return s;
}

}  // namespace orva::purge
