#include "purge/planner.h"

#include "purge/data_record.h"
#include "purge/messages.h"
#include "purge/refusal.h"

namespace orva::purge {

Planner::Planner(Env* env, const DatabaseFiles& files, const DirectoryScan& scan,
                 const std::vector<bool>& deleted, SetAsideFolders* folders)
    : env_(env), files_(files), scan_(scan), deleted_(deleted), folders_(folders) {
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
    uint16_t first = 0;
    ORVA_RETURN_IF_ERROR(folders_->Free(0, &first));
  }
  return Status::OK();
}

Status Planner::Fill(std::vector<LeftoverMove> kept, Plan* plan) {
  *plan = Plan(RunKind{});
  ORVA_RETURN_IF_ERROR(folders_->Read());
  uint16_t place = 0;
  for (size_t i = 0; i < deleted_.size(); ++i) {
    RecordStep step;
    step.old_number = static_cast<uint16_t>(i + 1);
    step.new_number = new_numbers_[i];
    if (deleted_[i]) step.place = ++place;
    plan->AddRecord(step);
    ORVA_RETURN_IF_ERROR(Walk(step.old_number, Pass::kAdd, plan));
  }
  plan->EndRecords();
  // The run's record and dropped records go into its first folder, and
  // the runs file names it as the latest purge; a run that drops nothing
  // and keeps nothing aside changes nothing a record must tell.
  const bool drops = place > 0;
  if (drops || !kept.empty()) {
    uint16_t first = 0;
    ORVA_RETURN_IF_ERROR(folders_->Free(0, &first));
    plan->AddMove(Move::Record(first));
    if (folders_->runs_state() != RunsFileState::kAbsent) {
      plan->AddMove(Move::RunsAside(first));
    }
    plan->AddMove(Move::RunsNew());
    if (drops) plan->AddMove(Move::Dropped(first));
    plan->runs_after = RunsFile{folders_->highest_given(), first};
    if (folders_->runs_state() == RunsFileState::kSound) plan->previous = folders_->runs().latest;
  }
  plan->kept = std::move(kept);
  // ORVAnn.DEL, where it was not there before the run, is the run's.
  bool into_folder = false;
  for (const Move& m : plan->moves()) into_folder |= m.into_folder();
  plan->made_folder = into_folder && !folders_->there();
  return Status::OK();
}

// One record's moves, looked at or added.
Status Planner::Walk(uint16_t number, Pass pass, Plan* plan) {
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
        // A record's new number is this one's old one when there are
        // records that many.
        if (!RenumberKind(scan_, number, kind, new_number, number <= live_count_, &m.kind) &&
            check) {
          return Refuse(files_.Interim(number, kind), msg::kCannotCreate,
                        "held by a file that is not one of this run's");
        }
      } else {
        m.kind = Move::Kind::kSetAside;
        ORVA_RETURN_IF_ERROR(folders_->Free(rank++, &m.target));
      }
      if (!check) plan->AddMove(m);
    }
  }
  return Status::OK();
}

bool RenumberKind(const DirectoryScan& scan, uint16_t number, AttachmentKind kind,
                  uint16_t target, bool old_name_needed, Move::Kind* way) {
  *way = Move::Kind::kMoved;
  if (!scan.Held(target, kind)) return true;
  *way = old_name_needed ? Move::Kind::kChained : Move::Kind::kLate;
  return *way != Move::Kind::kChained || !scan.InterimHeld(number, kind);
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

}  // namespace orva::purge
