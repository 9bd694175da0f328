#include "purge/moves.h"

#include <algorithm>

#include "common/text.h"

namespace orva::purge {

namespace {

// A directory's path as a name (without its final backslash).
std::string AsName(const std::string& prefix) {
  return prefix.substr(0, prefix.size() - 1);
}

bool InPhaseA(RunState state) {
  return state == RunState::kPhaseA || state == RunState::kUndoA;
}

}  // namespace

MovePaths PathsOf(const DatabaseFiles& files, const Move& m) {
  MovePaths p;
  p.before = files.Attachment(m.old_number, m.attachment, m.spelling);
  switch (m.kind) {
    case Move::Kind::kSetAside:
      p.after_a = files.RunFolder(m.target) +
                  AttachmentName(m.old_number, m.attachment, m.spelling);
      p.after_b = p.after_a;
      break;
    case Move::Kind::kStraight:
      p.after_a = files.Attachment(m.target, m.attachment);
      p.after_b = p.after_a;
      break;
    case Move::Kind::kInterim:
      p.after_a = files.Interim(m.old_number, m.attachment);
      p.after_b = files.Attachment(m.target, m.attachment);
      break;
    case Move::Kind::kLate:
      p.after_a = p.before;
      p.after_b = files.Attachment(m.target, m.attachment);
      break;
  }
  return p;
}

Status MoveRunner::Init() {
  folders_.clear();
  for (uint32_t i = 0; i < journal_->size(); ++i) {
    purge::Move m;
    ORVA_RETURN_IF_ERROR(journal_->Entry(i, &m));
    if (m.kind == Move::Kind::kSetAside) folders_.push_back(m.target);
  }
  std::sort(folders_.begin(), folders_.end());
  folders_.erase(std::unique(folders_.begin(), folders_.end()), folders_.end());
  return Status::OK();
}

Status MoveRunner::Exists(const std::string& path, bool* exists) {
  FileState state;
  ORVA_RETURN_IF_ERROR(env_->ProbeExact(path, &state));
  *exists = state != FileState::kAbsent;
  return Status::OK();
}

Status MoveRunner::Move(const std::string& from, const std::string& to,
                        bool check) {
  if (check) {
    bool there = false;
    ORVA_RETURN_IF_ERROR(Exists(to, &there));
    if (there) return Status::OK();
    ORVA_RETURN_IF_ERROR(Exists(from, &there));
    if (!there) return Status::OK();
  }
  return env_->RenameExact(from, to);
}

Status MoveRunner::SyncFolders(bool check) {
  for (uint16_t f : folders_) {
    const std::string folder = files_.RunFolder(f);
    bool exists = true;
    if (check) ORVA_RETURN_IF_ERROR(Exists(AsName(folder), &exists));
    if (exists) ORVA_RETURN_IF_ERROR(env_->SyncDir(folder));
  }
  return Status::OK();
}

Status MoveRunner::Locate(bool* consistent) {
  *consistent = true;
  const bool phase_a = InPhaseA(journal_->state());
  for (uint32_t i = 0; i < journal_->size(); ++i) {
    purge::Move m;
    ORVA_RETURN_IF_ERROR(journal_->Entry(i, &m));
    const MovePaths p = PathsOf(files_, m);
    // The two names the file may have in its phase; where a move stands
    // still in that phase, only the one (a late move's new name may still
    // be another file's in phase A).
    const std::string& one = phase_a ? p.before : p.after_a;
    const std::string& other = phase_a ? p.after_a : p.after_b;
    bool first = false;
    bool second = false;
    ORVA_RETURN_IF_ERROR(Exists(one, &first));
    if (other != one) ORVA_RETURN_IF_ERROR(Exists(other, &second));
    if (first == second) {
      *consistent = false;
      return Status::OK();
    }
  }
  return Status::OK();
}

Status MoveRunner::MakeFolders(bool check) {
  if (folders_.empty()) return Status::OK();
  bool exists = false;
  if (MadeSetAsideFolder()) {
    if (check) ORVA_RETURN_IF_ERROR(Exists(files_.folder, &exists));
    if (!exists) ORVA_RETURN_IF_ERROR(env_->CreateDir(files_.folder));
  }
  for (uint16_t f : folders_) {
    const std::string path = AsName(files_.RunFolder(f));
    exists = false;
    if (check) ORVA_RETURN_IF_ERROR(Exists(path, &exists));
    if (!exists) ORVA_RETURN_IF_ERROR(env_->CreateDir(path));
  }
  // The folders are on disk before anything is moved into them.
  if (MadeSetAsideFolder()) ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
  return env_->SyncDir(files_.folder + "\\");
}

Status MoveRunner::MovePhase(bool phase_a, bool undo, bool check) {
  for (uint32_t i = 0; i < journal_->size(); ++i) {
    purge::Move m;
    ORVA_RETURN_IF_ERROR(journal_->Entry(i, &m));
    if (phase_a ? !m.moves_in_phase_a() : !m.moves_in_phase_b()) continue;
    const MovePaths p = PathsOf(files_, m);
    const std::string& from = phase_a ? p.before : p.after_a;
    const std::string& to = phase_a ? p.after_a : p.after_b;
    ORVA_RETURN_IF_ERROR(undo ? Move(to, from, check) : Move(from, to, check));
  }
  return Status::OK();
}

Status MoveRunner::PhaseA(bool check) {
  ORVA_RETURN_IF_ERROR(MovePhase(/*phase_a=*/true, /*undo=*/false, check));
  // A set-aside file's new place is on disk before its old one is gone.
  ORVA_RETURN_IF_ERROR(SyncFolders(check));
  return env_->SyncDir(files_.dir);
}

Status MoveRunner::PhaseB(bool check) {
  return MovePhase(/*phase_a=*/false, /*undo=*/false, check);
}

Status MoveRunner::UndoPhaseB() {
  ORVA_RETURN_IF_ERROR(
      MovePhase(/*phase_a=*/false, /*undo=*/true, /*check=*/true));
  return env_->SyncDir(files_.dir);
}

Status MoveRunner::UndoPhaseA() {
  ORVA_RETURN_IF_ERROR(
      MovePhase(/*phase_a=*/true, /*undo=*/true, /*check=*/true));
  ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
  // The folders may never have been made.
  return SyncFolders(/*check=*/true);
}

Status MoveRunner::RemoveFolders() {
  if (folders_.empty()) return Status::OK();
  auto remove_if_empty = [&](const std::string& prefix) {
    bool empty = true;
    Status s = env_->ListDir(prefix, [&](std::string_view, EntryType) {
      empty = false;
    });
    if (s.IsNotFound()) return Status::OK();
    ORVA_RETURN_IF_ERROR(s);
    if (!empty) return Status::OK();
    return env_->DeleteDir(AsName(prefix));
  };
  for (uint16_t f : folders_) {
    ORVA_RETURN_IF_ERROR(remove_if_empty(files_.RunFolder(f)));
  }
  const std::string folder = files_.folder + "\\";
  if (MadeSetAsideFolder()) ORVA_RETURN_IF_ERROR(remove_if_empty(folder));
  bool exists = false;
  ORVA_RETURN_IF_ERROR(Exists(files_.folder, &exists));
  if (exists) ORVA_RETURN_IF_ERROR(env_->SyncDir(folder));
  return Status::OK();
}

Status MoveRunner::Forward(bool check, bool exchange,
                           const std::function<Status()>& report,
                           bool* past_exchange) {
  *past_exchange = false;
  if (journal_->state() == RunState::kPhaseA) {
    ORVA_RETURN_IF_ERROR(MakeFolders(check));
    ORVA_RETURN_IF_ERROR(PhaseA(check));
    // Phase B's names are those phase A freed: the files must not be read
    // in phase B's names before phase A is on disk.
    ORVA_RETURN_IF_ERROR(journal_->SetState(RunState::kPhaseB));
  }
  ORVA_RETURN_IF_ERROR(PhaseB(check));
  if (exchange) ORVA_RETURN_IF_ERROR(env_->Replace(files_.bak, files_.bbs));
  *past_exchange = true;
  // The new state is on disk before anything says it is done.
  ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
  if (report) ORVA_RETURN_IF_ERROR(report());
  return DropJournal(/*flush=*/true);
}

Status MoveRunner::Back(bool final_flush) {
  if (journal_->state() == RunState::kPhaseB) {
    ORVA_RETURN_IF_ERROR(UndoPhaseB());
  }
  // Once phase A is being taken back, the files are in no phase's names
  // that going forward could use: the next start goes on taking back.
  if (journal_->state() != RunState::kUndoA) {
    ORVA_RETURN_IF_ERROR(journal_->SetState(RunState::kUndoA));
  }
  ORVA_RETURN_IF_ERROR(UndoPhaseA());
  bool bak = false;
  ORVA_RETURN_IF_ERROR(Exists(files_.bak, &bak));
  if (bak) ORVA_RETURN_IF_ERROR(env_->Delete(files_.bak));
  ORVA_RETURN_IF_ERROR(RemoveFolders());
  ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
  return DropJournal(final_flush);
}

Status MoveRunner::DropJournal(bool flush) {
  ORVA_RETURN_IF_ERROR(journal_->Close());
  ORVA_RETURN_IF_ERROR(env_->Delete(files_.jnl));
  // A journal that came back after a power cut would have the next start
  // report the run as interrupted once more.
  return flush ? env_->SyncDir(files_.dir) : Status::OK();
}

}  // namespace orva::purge
