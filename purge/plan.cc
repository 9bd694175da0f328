/*
 * Builds a plan entry by entry, replays it in the same order, and works out the names a move's
 * file goes through. A move belongs to a record only by position: what is added after a record,
 * and before the next one or EndRecords, is that record's. Walk reads those bounds back and stops
 * at the first failure the handler returns.
 */
#include "purge/plan.h"

namespace orva::purge {

MovePaths PathsOf(const RunFiles& files, const Move& m) {
  MovePaths p;
  // A leftover's kind byte is no attachment kind.
  if (m.kind != Move::Kind::kLeftoverReturned && !m.of_runs_file()) {
    p.before = files.Attachment(m.old_number, m.attachment, m.spelling);
  }
  switch (m.kind) {
    case Move::Kind::kSetAside:
      p.after_a = files.SetAsidePath(
          m.target, AttachmentName(m.old_number, m.attachment, m.spelling));
      p.after_b = p.after_a;
      break;
    case Move::Kind::kDropped:
      p.before = files.dropped;
      p.after_a = files.SetAsidePath(m.target, files.DroppedName(m.legacy_names));
      p.after_b = p.after_a;
      break;
    case Move::Kind::kRecord:
      p.before = files.record;
      p.after_a = files.SetAsidePath(m.target, DatabaseFiles::kRecordName);
      p.after_b = p.after_a;
      break;
    case Move::Kind::kRunsAside:
      p.before = files.RunsPath();
      // An undo's runs file goes into the folder of the purge it takes back, which may already
      // hold the one that purge set aside, so the names differ.
      p.after_a = files.SetAsidePath(m.target, files.kind.undoes()
                                                   ? DatabaseFiles::kRunsUndoneName
                                                   : DatabaseFiles::kRunsBeforeName);
      p.after_b = p.after_a;
      break;
    case Move::Kind::kRunsNew:
      p.before = files.runs_new;
      p.after_a = p.before;
      p.after_b = files.RunsPath();
      break;
    case Move::Kind::kMoved:
      p.after_a = files.Attachment(m.target, m.attachment, m.target_spelling);
      p.after_b = p.after_a;
      break;
    case Move::Kind::kChained:
      // For an attachment going from 5 to 4, phase A uses the interim name of 5 and phase B the
      // name of 4.
      p.after_a = files.Interim(m.old_number, m.attachment);
      p.after_b = files.Attachment(m.target, m.attachment, m.target_spelling);
      break;
    case Move::Kind::kLate:
      p.after_a = p.before;
      p.after_b = files.Attachment(m.target, m.attachment, m.target_spelling);
      break;
    case Move::Kind::kReturned:
      // Saves the attachment's own name as the destination before the next line overwrites it with
      // the folder path.
      p.after_b = p.before;
      p.before = files.SetAsidePath(
          m.target, AttachmentName(m.old_number, m.attachment, m.spelling));
      p.after_a = p.before;
      break;
    case Move::Kind::kLeftoverReturned: {
      const std::string name = files.LeftoverName(m.leftover, m.spelling);
      p.before = files.SetAsidePath(m.target, name);
      p.after_a = p.before;
      p.after_b = files.prefix + name;
      break;
    }
  }
  return p;
}

void Plan::AddRecord(const RecordStep& step) {
  // A record without moves shares its start with the next one, which gives it an empty range.
  first_move_.push_back(static_cast<uint32_t>(moves_.size()));
  records_.push_back(step);
  if (!step.restored()) ++before_;
  if (!step.dropped()) ++after_;
  if (step.dropped()) ++dropped_;
}

void Plan::AddMove(const Move& move) { moves_.push_back(move); }

void Plan::EndRecords() {
  end_ = static_cast<uint32_t>(moves_.size());
  records_ended_ = true;
}

Status Plan::Walk(const RunFiles& files, PlanHandler* handler) const {
  const uint32_t end = records_ended_ ? end_ : static_cast<uint32_t>(moves_.size());
  const bool paths = handler->WantsPaths();
  const MovePaths none;
  const auto moved = [&](const Move& m) {
    return handler->Moved(m, paths ? PathsOf(files, m) : none);
  };
  for (size_t k = 0; k < records_.size(); ++k) {
    ORVA_RETURN_IF_ERROR(handler->Record(records_[k]));
    // With starts 0 and 2, `end` 3 and four moves, the first record gets moves 0 and 1, the second
    // move 2, and move 3 is left for the loop below.
    const uint32_t last = k + 1 < records_.size() ? first_move_[k + 1] : end;
    for (uint32_t i = first_move_[k]; i < last; ++i) {
      ORVA_RETURN_IF_ERROR(moved(moves_[i]));
    }
  }
  for (uint32_t i = end; i < moves_.size(); ++i) ORVA_RETURN_IF_ERROR(moved(moves_[i]));
  return Status::OK();
}

}  // namespace orva::purge
