#include "purge/moves.h"

#include <algorithm>

#include "common/text.h"
#include "purge/data_record.h"
#include "purge/set_aside_folders.h"

namespace orva::purge {

namespace {


bool InPhaseA(RunState state) {
  return state == RunState::kPhaseA || state == RunState::kUndoA;
}

}  // namespace

Status MoveRunner::Init() {
  folders_.clear();
  for (uint32_t i = 0; i < journal_->size(); ++i) {
    purge::Move m;
    ORVA_RETURN_IF_ERROR(journal_->Entry(i, &m));
    if (m.into_folder()) folders_.push_back(m.target);
    runs_aside_ |= m.kind == purge::Move::Kind::kRunsAside;
    runs_new_ |= m.kind == purge::Move::Kind::kRunsNew;
  }
  if (journal_->kind().undoes()) folders_.push_back(journal_->kind().folder);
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

Status MoveRunner::DeleteIfThere(const std::string& path) {
  bool there = false;
  ORVA_RETURN_IF_ERROR(Exists(path, &there));
  return there ? env_->Delete(path) : Status::OK();
}

Status MoveRunner::Move(const std::string& from, const std::string& to,
                        Start start) {
  if (start == Start::kInterrupted) {
    bool there = false;
    ORVA_RETURN_IF_ERROR(Exists(to, &there));
    if (there) return Status::OK();
    ORVA_RETURN_IF_ERROR(Exists(from, &there));
    if (!there) return Status::OK();
  }
  return env_->RenameExact(from, to);
}

Status MoveRunner::SyncFolders(Start start) {
  for (uint16_t f : folders_) {
    const DirName folder = files_.RunFolder(f);
    bool exists = true;
    if (start == Start::kInterrupted) {
      ORVA_RETURN_IF_ERROR(Exists(folder.entry(), &exists));
    }
    if (exists) ORVA_RETURN_IF_ERROR(env_->SyncDir(folder.prefix()));
  }
  return Status::OK();
}

Status MoveRunner::Locate(Location* where) {
  *where = Location();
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
    if (!first && !second && phase_a && m.of_work_file()) {
      where->dropped_records_missing = true;
    } else if (!first && !second && m.kind == purge::Move::Kind::kRunsAside) {
      // Past phase A the runs file set aside is only kept: an undo removes
      // it with the purge's record once the data file holds the new data.
    } else if (first == second) {
      where->consistent = false;
      return Status::OK();
    }
  }
  return Status::OK();
}

Status MoveRunner::CheckFolders(std::string* fault) {
  fault->clear();
  if (folders_.empty()) return Status::OK();
  std::vector<std::string> paths = {files_.folder.entry()};
  for (uint16_t f : folders_) paths.push_back(files_.RunFolder(f).entry());
  for (const std::string& path : paths) {
    FileFacts facts;
    Status s = env_->Identify(path, &facts);
    if (s.IsNotFound()) continue;
    ORVA_RETURN_IF_ERROR(s);
    if (facts.type != EntryType::kDirectory) {
      *fault = path + " is not a directory";
      return Status::OK();
    }
  }
  return Status::OK();
}

Status MoveRunner::MakeFolders(Start start) {
  if (folders_.empty()) return Status::OK();
  // A folder may be there already: made by an interrupted attempt, or by
  // the leftovers set aside into the run's first folder before the run.
  bool exists = false;
  bool made_set_aside_folder = false;
  bool made_run_folder = false;
  if (MadeSetAsideFolder()) {
    ORVA_RETURN_IF_ERROR(Exists(files_.folder.entry(), &exists));
    if (!exists) {
      ORVA_RETURN_IF_ERROR(SetAsideFolders::Make(env_, files_, files_.folder.entry()));
    }
    made_set_aside_folder = !exists;
  }
  for (uint16_t f : folders_) {
    const std::string path = files_.RunFolder(f).entry();
    ORVA_RETURN_IF_ERROR(Exists(path, &exists));
    if (!exists) ORVA_RETURN_IF_ERROR(SetAsideFolders::Make(env_, files_, path));
    made_run_folder |= !exists;
  }
  // The folders are on disk before anything is moved into them. After an
  // interruption the flushes are made again: what was made may not be.
  const bool interrupted = start == Start::kInterrupted;
  if (made_set_aside_folder || (interrupted && MadeSetAsideFolder())) {
    ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
  }
  if (made_run_folder || interrupted) return env_->SyncDir(files_.folder.prefix());
  return Status::OK();
}

Status MoveRunner::MovePhase(Phase phase, Way way, Start start) {
  const bool phase_a = phase == Phase::kA;
  for (uint32_t i = 0; i < journal_->size(); ++i) {
    purge::Move m;
    ORVA_RETURN_IF_ERROR(journal_->Entry(i, &m));
    if (phase_a ? !m.moves_in_phase_a() : !m.moves_in_phase_b()) continue;
    const MovePaths p = PathsOf(files_, m);
    const std::string& from = phase_a ? p.before : p.after_a;
    const std::string& to = phase_a ? p.after_a : p.after_b;
    ORVA_RETURN_IF_ERROR(way == Way::kBackward ? Move(to, from, start)
                                           : Move(from, to, start));
  }
  return Status::OK();
}

Status MoveRunner::SyncSetAsideFolder(bool moved, Start start) {
  if (!moved) return Status::OK();
  bool exists = true;
  if (start == Start::kInterrupted) ORVA_RETURN_IF_ERROR(Exists(files_.folder.entry(), &exists));
  return exists ? env_->SyncDir(files_.folder.prefix()) : Status::OK();
}

Status MoveRunner::PhaseA(Start start) {
  ORVA_RETURN_IF_ERROR(MovePhase(Phase::kA, Way::kForward, start));
  // A set-aside file's new place is on disk before its old one is gone;
  // the runs file's old name is free on disk before phase B gives it to
  // the new one.
  ORVA_RETURN_IF_ERROR(SyncFolders(start));
  ORVA_RETURN_IF_ERROR(SyncSetAsideFolder(runs_aside_, start));
  return env_->SyncDir(files_.dir);
}

Status MoveRunner::PhaseB(Start start) {
  return MovePhase(Phase::kB, Way::kForward, start);
}

Status MoveRunner::UndoPhaseB() {
  ORVA_RETURN_IF_ERROR(MovePhase(Phase::kB, Way::kBackward, Start::kInterrupted));
  // A file brought out of a folder in phase B (a purge taken back) has its
  // place there again on disk before it leaves the directory, and the new
  // runs file its work name before it leaves the runs file's.
  if (journal_->kind().undoes()) ORVA_RETURN_IF_ERROR(SyncFolders(Start::kInterrupted));
  ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
  return SyncSetAsideFolder(runs_new_, Start::kInterrupted);
}

Status MoveRunner::UndoPhaseA() {
  ORVA_RETURN_IF_ERROR(MovePhase(Phase::kA, Way::kBackward, Start::kInterrupted));
  ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
  // The runs file is back at its name on disk before it leaves the run's
  // folder. The folders may never have been made.
  ORVA_RETURN_IF_ERROR(SyncSetAsideFolder(runs_aside_, Start::kInterrupted));
  return SyncFolders(Start::kInterrupted);
}

Status MoveRunner::RemoveFolders() {
  if (folders_.empty()) return Status::OK();
  for (uint16_t f : folders_) {
    ORVA_RETURN_IF_ERROR(SetAsideFolders::RemoveIfEmpty(env_, files_.RunFolder(f)));
  }
  if (MadeSetAsideFolder()) {
    ORVA_RETURN_IF_ERROR(SetAsideFolders::RemoveIfEmpty(env_, files_.folder));
  }
  bool exists = false;
  ORVA_RETURN_IF_ERROR(Exists(files_.folder.entry(), &exists));
  if (exists) ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.folder.prefix()));
  return Status::OK();
}

Status MoveRunner::OpenWorkFile(std::unique_ptr<File>* work) {
  // Opened once and checked whole before the first byte of the data file
  // is written: what goes in must be the new data the journal describes,
  // read through the descriptor that was checked.
  Status opened = env_->OpenRead(files_.new_data, work);
  DataState work_holds = DataState::kOther;
  if (opened.ok()) ORVA_RETURN_IF_ERROR(ClassifyFile(work->get(), journal_->facts(), &work_holds));
  if (!opened.ok() && !opened.IsUnopenable()) return opened;
  if (!HoldsNew(work_holds)) {
    return Status::Runtime(rte::kDeviceFault, "work file changed", files_.new_data)
        .WithReason("it no longer holds the new data its journal describes");
  }
  return (*work)->Seek(0);
}

Status MoveRunner::WriteData(DataCommit* commit, bool* way_back) {
  *way_back = false;
  File* data = commit->data.get();
  const uint64_t size = journal_->facts().new_size;
  std::unique_ptr<File> work;
  ORVA_RETURN_IF_ERROR(OpenWorkFile(&work));
  // Right before its first byte is written, the data file is still the
  // run's alone; if not, the old data is still whole in it, and the run
  // is rolled back from here. Its size is taken first: no other program
  // can have changed it unseen since.
  uint64_t before = 0;
  ORVA_RETURN_IF_ERROR(data->Size(&before));
  if (commit->still_ours) {
    Status ours = commit->still_ours();
    *way_back = !ours.ok();
    ORVA_RETURN_IF_ERROR(ours);
  }
  bool held = commit->leased && data->StillExclusive();
  ORVA_RETURN_IF_ERROR(data->Seek(0));
  bool copied = false;
  ORVA_RETURN_IF_ERROR(CopyBytes(work.get(), data, size, &copied));
  if (!copied) {
    return Status::Runtime(rte::kReadCutShort, "read cut short", files_.new_data)
        .WithReason("it became shorter during the run");
  }
  ORVA_RETURN_IF_ERROR(work->Close());
  // Right before the cut, the file is as long as the copy left it, or
  // another program wrote to it meanwhile (appended a record, say): then
  // nothing is cut, so that nothing it wrote is lost.
  uint64_t copied_size = 0;
  ORVA_RETURN_IF_ERROR(data->Size(&copied_size));
  const bool cut = copied_size == std::max(before, size);
  if (cut) ORVA_RETURN_IF_ERROR(data->Truncate(size));
  ORVA_RETURN_IF_ERROR(data->Sync());
  held = held && cut && data->StillExclusive();
  if (held) return Status::OK();
  return CheckWritten(commit, before, cut);
}

Status MoveRunner::CheckWritten(DataCommit* commit, uint64_t before, bool cut) {
  File* data = commit->data.get();
  const uint64_t size = journal_->facts().new_size;
  const std::string wrote =
      "records 1 to " + std::to_string(size / DataRecord::kSize) + " are the ones this run wrote";
  if (!cut) {
    const std::string left =
        before > size ? ", " + std::to_string(size / DataRecord::kSize + 1) + " to " +
                            std::to_string(before / DataRecord::kSize) +
                            " what was left of the old ones,"
                      : ",";
    commit->unsure =
        "another program wrote to it while the new data went in, so it was not cut: " +
        wrote + left + " and any after them the other program's; look at them before the "
        "host goes on";
    return Status::OK();
  }
  // Another program may have been let in: the data file must hold the new
  // data, and may hold whole records appended after it, which stay.
  uint64_t now = 0;
  ORVA_RETURN_IF_ERROR(data->Size(&now));
  uint32_t crc = 0;
  bool whole = false;
  ORVA_RETURN_IF_ERROR(data->Seek(0));
  ORVA_RETURN_IF_ERROR(CrcOf(data, size, &crc, &whole));
  if (!whole || crc != journal_->facts().new_crc || now < size ||
      (now - size) % DataRecord::kSize != 0) {
    commit->unsure =
        "another program wrote to it during the commit, so it does not hold the records "
        "this run wrote alone; it is left as it is: look at it before the host goes on";
  } else if (commit->leased) {
    commit->unsure = "its lease was broken during the commit (another program opened it): " +
                     wrote + ", and any after them that program's; look at them";
  }
  return Status::OK();
}

Status MoveRunner::Forward(Start start, DataCommit* commit,
                           const std::function<Status()>& report,
                           bool* only_forward) {
  *only_forward = journal_->state() == RunState::kCommit;
  if (journal_->state() == RunState::kPhaseA) {
    ORVA_RETURN_IF_ERROR(MakeFolders(start));
    ORVA_RETURN_IF_ERROR(PhaseA(start));
    // The commit point, once phase A is on disk: phase B's names are those
    // phase A freed, and from here on the run only goes forward, to the
    // data file written (or, should the data file be found no longer the
    // run's alone before its first byte is written, back). The journal
    // says so first.
    if (commit->still_ours) ORVA_RETURN_IF_ERROR(commit->still_ours());
    ORVA_RETURN_IF_ERROR(journal_->SetState(RunState::kCommit));
    *only_forward = true;
  }
  ORVA_RETURN_IF_ERROR(PhaseB(start));
  // A journal of the previous version may stand in phase B, with its
  // commit point still to come.
  if (journal_->state() == RunState::kPhaseB) {
    if (commit->still_ours) ORVA_RETURN_IF_ERROR(commit->still_ours());
    ORVA_RETURN_IF_ERROR(journal_->SetState(RunState::kCommit));
    *only_forward = true;
  }
  if (commit->write) {
    bool way_back = false;
    Status s = WriteData(commit, &way_back);
    if (way_back) {
      can_roll_back_ = true;
      *only_forward = false;
    }
    ORVA_RETURN_IF_ERROR(s);
  }
  // A process waiting to open the data file finds the new data.
  if (commit->data) ORVA_RETURN_IF_ERROR(commit->data->Close());
  commit->data.reset();
  // The original of a data file given a file of its own keeps only the
  // names of the snapshot it belongs to.
  if (!commit->drop_after.empty()) ORVA_RETURN_IF_ERROR(DeleteIfThere(commit->drop_after));
  commit->held_until_dropped.reset();
  // The work file's part is done once the data file holds the new data;
  // it goes with the same flush as phase B's names, before the journal
  // that explains it.
  ORVA_RETURN_IF_ERROR(DeleteIfThere(files_.new_data));
  // The new state is on disk before anything says it is done: the new runs
  // file at its name before its work name is gone.
  ORVA_RETURN_IF_ERROR(SyncSetAsideFolder(runs_new_, start));
  ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
  if (journal_->kind().undoes()) ORVA_RETURN_IF_ERROR(RetireUndonePurge(start));
  if (report) ORVA_RETURN_IF_ERROR(report());
  return DropJournal(JournalRemoval::kFlushed);
}

Status MoveRunner::RetireUndonePurge(Start start) {
  const DirName first = files_.RunFolder(journal_->kind().folder);
  // After an interruption the folder may be gone already, with all of it.
  bool there = false;
  ORVA_RETURN_IF_ERROR(Exists(first.entry(), &there));
  if (there) {
    ORVA_RETURN_IF_ERROR(DeleteIfThere(first / DatabaseFiles::kRecordName));
    ORVA_RETURN_IF_ERROR(env_->SyncDir(first.prefix()));
    for (const char* name : {DatabaseFiles::kKeptName, DatabaseFiles::kRunsBeforeName,
                             DatabaseFiles::kRunsUndoneName}) {
      ORVA_RETURN_IF_ERROR(DeleteIfThere(first / name));
    }
  }
  // What left the folders is gone from them on disk, then the folders that
  // hold nothing else go.
  ORVA_RETURN_IF_ERROR(SyncFolders(start));
  ORVA_RETURN_IF_ERROR(RemoveFolders());
  return env_->SyncDir(files_.dir);
}

Status MoveRunner::RollBack(JournalRemoval removal) {
  const RunState state = journal_->state();
  // Past the commit point the old data may be gone from the data file,
  // unless Forward stopped before writing it.
  if (state == RunState::kCommit && !can_roll_back_) {
    return Status::Runtime(rte::kDeviceFault, "cannot take back", files_.jnl)
        .WithReason("its run is past its commit point");
  }
  // Phase B is taken back, and on disk, before the journal says the run
  // is being undone: until then the next start finds phase B's names or
  // phase A's under a state that lets it go on (kPhaseB, kCommit).
  if (state == RunState::kPhaseB || state == RunState::kCommit) {
    ORVA_RETURN_IF_ERROR(UndoPhaseB());
  }
  // Once phase A is being taken back, the files are in no phase's names
  // that going forward could use: the next start goes on taking back.
  if (journal_->state() != RunState::kUndoA) {
    ORVA_RETURN_IF_ERROR(journal_->SetState(RunState::kUndoA));
  }
  ORVA_RETURN_IF_ERROR(UndoPhaseA());
  // The work files, the dropped records and the run's record back in theirs.
  bool any = false;
  ORVA_RETURN_IF_ERROR(RemoveWorkFiles(env_, files_, &any));
  if (files_.work_dir != files_.dir) ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.work_dir));
  ORVA_RETURN_IF_ERROR(RemoveFolders());
  ORVA_RETURN_IF_ERROR(env_->SyncDir(files_.dir));
  return DropJournal(removal);
}

Status MoveRunner::DropJournal(JournalRemoval removal) {
  ORVA_RETURN_IF_ERROR(journal_->Close());
  return RemoveJournal(env_, files_, removal);
}

}  // namespace orva::purge
