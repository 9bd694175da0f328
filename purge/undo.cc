#include "purge/undo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/console_codec.h"
#include "common/dos_path.h"
#include "common/record_file.h"
#include "common/text.h"
#include "purge/crc32.h"
#include "purge/data_record.h"
#include "purge/database_files.h"
#include "purge/journal.h"
#include "purge/leftovers.h"
#include "purge/messages.h"
#include "purge/moves.h"
#include "purge/planner.h"
#include "purge/refusal.h"
#include "purge/report.h"
#include "purge/run.h"
#include "purge/run_record.h"
#include "purge/runs_file.h"
#include "purge/undo_check.h"

namespace orva::purge {

namespace {

constexpr size_t kBufferRecords = 256;

// Nothing is changed; the reason goes beside the console.
Status CannotUndo(const DatabaseFiles& files, std::string reason) {
  return Refuse(files.bbs, msg::kCannotTakeBack, std::move(reason));
}

// What undoing one purge does, worked out whole before anything changes;
// then made the run's plan (ToPlan).
struct UndoPlan {
  uint16_t folder = 0;  // the purge's first folder, where its record is
  RunsFile runs;        // the runs file that names it
  RunRecord record;
  uint16_t now = 0;       // the data file's records now
  uint16_t restored = 0;  // its records once the purge is undone
  // Each record's number afterwards, record i (now) at i - 1.
  std::vector<uint16_t> number_of;
  // In the order of the numbers they reach; the leftovers last.
  std::vector<Move> moves;
};

std::string RecordPath(const DatabaseFiles& files, uint16_t folder) {
  return files.RunFolder(folder) / DatabaseFiles::kRecordName;
}

Status RecordDamaged(const DatabaseFiles& files, uint16_t folder, const std::string& what) {
  return CannotUndo(files, "its run record " +
                                   RecordPath(files, folder).substr(files.prefix.size()) +
                                   " is damaged: " + what);
}

// What a refusal adds where something a purge set aside or dropped is back
// in the directory: how to take the purge back all the same.
std::string ByHand(const DatabaseFiles& files, uint16_t folder) {
  return "; to take the purge back, first put back what was brought back as " +
         RecordPath(files, folder).substr(files.prefix.size()) +
         " says (the record out of the data file, its files into the folder), or restore "
         "the directory from its backup";
}

// The latest purge: the one the runs file names, whose folder must be
// there. A purge recorded before there was a runs file is not taken back:
// nothing says it is the latest. Where there is none, *none says why and
// plan->folder is 0.
Status FindLatest(const DatabaseFiles& files, SetAsideFolders* folders, UndoPlan* plan,
                  std::string* none) {
  ORVA_RETURN_IF_ERROR(folders->Read());
  const std::string runs = files.RunsPath().substr(files.prefix.size());
  switch (folders->runs_state()) {
    case RunsFileState::kAbsent:
      // Folders without it are an earlier version's, or runs' of no record.
      *none = "no purge to take back: " + runs + ", which names the latest purge, is not there" +
              (folders->numbers().empty()
                   ? ""
                   : " (a purge recorded by an earlier version of purge, which kept none, is "
                     "not taken back)");
      return Status::OK();
    case RunsFileState::kDamaged:
      return CannotUndo(files, runs + ", which names the latest purge, is damaged: " +
                                   folders->runs_fault());
    case RunsFileState::kSound:
      break;
  }
  plan->runs = folders->runs();
  plan->folder = plan->runs.latest;
  if (plan->folder == 0) {
    *none = "no purge to take back: " + runs + " names none (the purges it counted are taken back)";
    return Status::OK();
  }
  const std::vector<uint16_t>& there = folders->numbers();
  if (!std::binary_search(there.begin(), there.end(), plan->folder)) {
    return CannotUndo(files, "the latest purge, " + ZeroPad(plan->folder, 4) +
                                 ", has no folder any more");
  }
  return Status::OK();
}

// The number whose report lines tell a move; the leftovers come last.
uint32_t Reaches(const Move& m) {
  if (m.kind == Move::Kind::kLeftoverReturned) return kMaxDataRecords + 1;
  return m.kind == Move::Kind::kReturned ? m.old_number : m.target;
}

// The record, read as the untrusted text it is, and held to what taking
// its run back relies on: the records' new numbers and kept places in
// order, the kept records under the name a run gives them.
Status ReadRecord(Env* env, const DatabaseFiles& files, int16_t db, UndoPlan* plan) {
  const std::string path = RecordPath(files, plan->folder);
  std::unique_ptr<ConsoleCodec> codec;
  ORVA_RETURN_IF_ERROR(ConsoleCodec::Open(&codec));
  std::string fault;
  Status s = ReadRunRecord(env, path, codec.get(), &plan->record, &fault);
  if (s.IsUnopenable()) return CannotUndo(files, path + " cannot be read: " + s.reason());
  ORVA_RETURN_IF_ERROR(s);
  const RunRecord& r = plan->record;
  if (fault.empty() && r.database != db) fault = "it is the record of another database";
  if (fault.empty() && r.folder != plan->folder) {
    fault = "it is the record of the purge of folder " + ZeroPad(r.folder, 4);
  }
  if (fault.empty() && !r.kept_file.empty() && r.kept_file != DatabaseFiles::kKeptName) {
    fault = "its kept records are not named " + std::string(DatabaseFiles::kKeptName);
  }
  uint16_t kept = 0;
  uint16_t dropped = 0;
  for (const RecordFate& f : r.records) {
    if (!fault.empty()) break;
    if (f.number != (f.dropped ? ++dropped : ++kept)) fault = "its records are out of order";
  }
  return fault.empty() ? Status::OK() : RecordDamaged(files, plan->folder, fault);
}

// The data file must hold at least the records the purge left, whose
// numbers the undo gives back; whether they are still those records is
// CheckDataAgainstRecord's.
Status CheckCounts(const DatabaseFiles& files, const Run& run, UndoPlan* plan) {
  const RunRecord& r = plan->record;
  if (run.size() % DataRecord::kSize != 0) {
    return CannotUndo(files, "it does not end on a whole record");
  }
  const uint64_t now = run.size() / DataRecord::kSize;
  if (now < r.records_after) {
    return CannotUndo(files, "it has " + std::to_string(now) +
                                     " records, fewer than the " +
                                     std::to_string(r.records_after) + " the purge left");
  }
  const uint64_t restored = r.records_before + (now - r.records_after);
  if (restored > kMaxDataRecords) {
    return CannotUndo(files, "with the records appended since, it would have more "
                                 "records than four-digit attachment names can number");
  }
  plan->now = static_cast<uint16_t>(now);
  plan->restored = static_cast<uint16_t>(restored);
  plan->number_of.assign(plan->now, 0);
  for (size_t j = 0; j < r.records.size(); ++j) {
    const RecordFate& f = r.records[j];
    if (!f.dropped) plan->number_of[f.number - 1] = static_cast<uint16_t>(j + 1);
  }
  for (uint16_t i = r.records_after; i < plan->now; ++i) {
    plan->number_of[i] = static_cast<uint16_t>(r.records_before + (i + 1 - r.records_after));
  }
  return Status::OK();
}

// The kept records, which must be the records the purge dropped.
Status OpenKept(Env* env, const DatabaseFiles& files, const UndoPlan& plan,
                std::unique_ptr<File>* kept) {
  const RunRecord& r = plan.record;
  if (r.kept_file.empty()) return Status::OK();
  const std::string path = files.RunFolder(plan.folder) / r.kept_file;
  Status s = env->OpenRead(path, kept);
  if (s.IsUnopenable()) {
    return CannotUndo(files, path.substr(files.prefix.size()) + " cannot be read: " + s.reason());
  }
  ORVA_RETURN_IF_ERROR(s);
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR((*kept)->Size(&size));
  const uint64_t dropped = r.records_before - r.records_after;
  if (size != dropped * DataRecord::kSize) {
    return CannotUndo(files, path.substr(files.prefix.size()) + " does not hold the " +
                                     std::to_string(dropped) + " records the purge dropped");
  }
  return Status::OK();
}

// Works out every move, and refuses what cannot be done whole.
class MovePlanner {
 public:
  MovePlanner(Env* env, const DatabaseFiles& files, bool shared, UndoPlan* plan)
      : env_(env),
        files_(files),
        run_files_(files, RunKind{RunKind::Of::kUndo, plan->folder}),
        shared_(shared),
        plan_(plan) {}

  Status Plan() {
    ORVA_RETURN_IF_ERROR(DirectoryScan::Read(env_, files_.dir, files_.lead, files_.folder_name,
                                             &scan_, std::max(plan_->now, plan_->restored)));
    ORVA_RETURN_IF_ERROR(ReadSpellings());
    ORVA_RETURN_IF_ERROR(FindHeldLeftoverNames());
    for (uint16_t i = 1; i <= plan_->now; ++i) ORVA_RETURN_IF_ERROR(Renumber(i));
    for (const RunFileMove& f : plan_->record.files) {
      if (f.kind == RunFileMove::Kind::kSetAside) ORVA_RETURN_IF_ERROR(BringBack(f));
      if (f.kind == RunFileMove::Kind::kLeftover) ORVA_RETURN_IF_ERROR(BringBackLeftover(f));
    }
    std::stable_sort(plan_->moves.begin(), plan_->moves.end(),
                     [](const Move& a, const Move& b) { return Reaches(a) < Reaches(b); });
    // The work files' names in the folder are free, in every case of them,
    // as their making needs, and so is the name the runs file goes to.
    for (const char* name : {DatabaseFiles::kRestoredName, DatabaseFiles::kRunsNewName,
                             DatabaseFiles::kRunsUndoneName}) {
      FileState state;
      const std::string work = files_.RunFolder(plan_->folder) / name;
      ORVA_RETURN_IF_ERROR(env_->Probe(work, &state));
      if (state != FileState::kAbsent) return InTheWay(work, "the name of the work file");
    }
    return Status::OK();
  }

 private:
  Status Damaged(const std::string& what) { return RecordDamaged(files_, plan_->folder, what); }
  Status InTheWay(const std::string& path, const std::string& what) {
    return CannotUndo(files_, path.substr(files_.prefix.size()) + " holds " + what +
                                      "; move it elsewhere first");
  }

  // A file the purge renamed gets back the spelling it had: from each move
  // line, the name it has now and the spelling before.
  Status ReadSpellings() {
    for (const RunFileMove& f : plan_->record.files) {
      if (f.kind != RunFileMove::Kind::kMoved) continue;
      uint16_t n = 0;
      AttachmentKind k = AttachmentKind::kTxt;
      Spelling before = 0;
      Spelling after = 0;
      if (!ParseAttachmentName(f.from, &n, &k, &before) ||
          !ParseAttachmentName(f.to, &n, &k, &after)) {
        return Damaged("a move of a name no attachment has");
      }
      spelling_before_[f.to] = before;
    }
    return Status::OK();
  }

  // The attachments of record `number` now follow it to its number after.
  Status Renumber(uint16_t number) {
    const uint16_t target = plan_->number_of[number - 1];
    if (target == number) return Status::OK();
    for (AttachmentKind kind : kAttachmentKinds) {
      const size_t count = scan_.Count(number, kind);
      if (count == 0) continue;
      const AttachmentEntry entry = scan_.Entry(number, kind, 0);
      if (count > 1) {
        return InTheWay(files_.Attachment(number, kind, entry.spelling),
                        "one of two names of one attachment in different cases");
      }
      ORVA_RETURN_IF_ERROR(CheckMovable(env_, files_, number, kind, entry));
      Move m;
      m.attachment = kind;
      m.spelling = entry.spelling;
      m.old_number = number;
      m.target = target;
      const auto before = spelling_before_.find(AttachmentName(number, kind, entry.spelling));
      m.target_spelling = before != spelling_before_.end() ? before->second : entry.spelling;
      // Every number up to the last is some record's afterwards: each old
      // name is needed in phase A.
      if (scan_.Held(target, kind)) ORVA_RETURN_IF_ERROR(CheckHolderMoves(target, kind));
      if (!RenumberKind(scan_, number, kind, target, /*old_name_needed=*/true, &m.kind)) {
        return InTheWay(files_.Interim(number, kind), "an interim name a move needs");
      }
      ORVA_RETURN_IF_ERROR(Add(m));
    }
    return Status::OK();
  }

  // A name held now that a file is moved to must be left by its holder.
  Status CheckHolderMoves(uint16_t number, AttachmentKind kind) {
    if (number <= plan_->now && plan_->number_of[number - 1] != number) return Status::OK();
    const AttachmentEntry holder = scan_.Entry(number, kind, 0);
    return InTheWay(files_.Attachment(number, kind, holder.spelling),
                    "a name a file goes back to, and belongs to no record that moves");
  }

  // The folder a set-aside path names, checked to be where the run set
  // `name` aside.
  bool FolderOf(const RunFileMove& f, uint16_t* folder) {
    const std::string prefix = files_.folder_name + "\\";
    if (f.to.size() < prefix.size() + 5 || f.to.compare(0, prefix.size(), prefix) != 0 ||
        !RunFolderNumber(std::string_view(f.to).substr(prefix.size(), 4), folder)) {
      return false;
    }
    return *folder != 0 && f.to == files_.SetAsideName(*folder, f.from);
  }

  Status CheckStillThere(const std::string& path) {
    FileFacts facts;
    Status s = env_->Identify(path, &facts);
    if (s.IsNotFound() ||
        (s.ok() && facts.type != EntryType::kRegular && facts.type != EntryType::kLink)) {
      return CannotUndo(files_, path.substr(files_.prefix.size()) +
                                        ", which the purge set aside, is no longer there" +
                                        ByHand(files_, plan_->folder));
    }
    return s;
  }

  // A file the purge set aside goes back to its name.
  Status BringBack(const RunFileMove& f) {
    Move m;
    m.kind = Move::Kind::kReturned;
    if (!ParseAttachmentName(f.from, &m.old_number, &m.attachment, &m.spelling) ||
        m.old_number > plan_->restored || !FolderOf(f, &m.target)) {
      return Damaged("a set-aside file that no purge sets aside so");
    }
    ORVA_RETURN_IF_ERROR(CheckStillThere(files_.prefix + f.to));
    if (scan_.Held(m.old_number, m.attachment)) {
      ORVA_RETURN_IF_ERROR(CheckHolderMoves(m.old_number, m.attachment));
    }
    return Add(m);
  }

  // Which of the names the leftovers go back to are held in any spelling,
  // with one listing of the directory.
  Status FindHeldLeftoverNames() {
    std::vector<std::string> names;
    for (const RunFileMove& f : plan_->record.files) {
      if (f.kind == RunFileMove::Kind::kLeftover) names.push_back(files_.prefix + f.from);
    }
    if (names.empty()) return Status::OK();
    std::vector<const std::string*> of;
    for (const std::string& n : names) of.push_back(&n);
    return FindLeftovers(env_, files_, of, &held_leftovers_);
  }

  // A leftover the purge set aside goes back to its name, which must be
  // free: nothing moves from it.
  Status BringBackLeftover(const RunFileMove& f) {
    Move m;
    m.kind = Move::Kind::kLeftoverReturned;
    size_t index = 0;
    if (!files_.ParseLeftoverName(f.from, &index, &m.spelling) || !FolderOf(f, &m.target)) {
      return Damaged("a leftover that no purge sets aside so");
    }
    m.leftover = static_cast<uint8_t>(index);
    ORVA_RETURN_IF_ERROR(CheckStillThere(files_.prefix + f.to));
    const std::string name = files_.prefix + f.from;
    std::string held = name;
    for (const std::string& h : held_leftovers_) {
      if (FoldName(h.substr(files_.prefix.size())) == FoldName(f.from)) held = h;
    }
    FileState state;
    ORVA_RETURN_IF_ERROR(env_->Probe(name, &state));
    if (held != name || state != FileState::kAbsent) {
      return InTheWay(held, "the name of a file the purge set aside");
    }
    // The data file's own copy would keep its original under that name.
    if (shared_ && name == files_.own_old) {
      return InTheWay(files_.bbs, "other names (hard links), and " +
                                      f.from + " must come back beside it");
    }
    return Add(m);
  }

  // No two moves reach one name.
  Status Add(const Move& m) {
    if (!reached_.insert(PathsOf(run_files_, m).after_b).second) {
      return Damaged("two files go back to one name");
    }
    plan_->moves.push_back(m);
    return Status::OK();
  }

  Env* env_;
  const DatabaseFiles& files_;
  const RunFiles run_files_;
  bool shared_;
  UndoPlan* plan_;
  DirectoryScan scan_;
  std::map<std::string, Spelling> spelling_before_;
  std::vector<std::string> held_leftovers_;  // paths, each spelling on its own
  std::set<std::string> reached_;
};

// The run's plan: each record as it was, in order, with the moves that
// reach its number; the leftovers; then the runs file, which names the
// purge before as the latest. Where there is none, and the purge made
// ORVAnn.DEL, the runs file goes with the rest of what it made.
Plan ToPlan(const UndoPlan& u) {
  Plan plan(RunKind{RunKind::Of::kUndo, u.folder});
  plan.made_folder = !u.record.made_folder.empty();
  plan.runs_after = RunsFile{u.runs.highest, u.record.previous};
  std::vector<uint16_t> from_now(u.restored, 0);
  for (uint16_t i = 1; i <= u.now; ++i) from_now[u.number_of[i - 1] - 1] = i;
  size_t next = 0;
  for (uint16_t j = 1; j <= u.restored; ++j) {
    RecordStep step;
    step.new_number = j;
    step.old_number = from_now[j - 1];
    if (j <= u.record.records.size() && u.record.records[j - 1].dropped) {
      step.place = u.record.records[j - 1].number;
    }
    plan.AddRecord(step);
    for (; next < u.moves.size() && Reaches(u.moves[next]) == j; ++next) {
      plan.AddMove(u.moves[next]);
    }
  }
  plan.EndRecords();
  for (; next < u.moves.size(); ++next) plan.AddMove(u.moves[next]);
  plan.AddMove(Move::RunsAside(u.folder));
  if (u.record.previous != 0 || !plan.made_folder) plan.AddMove(Move::RunsNew());
  return plan;
}

// An undo's transform of the data: each record as it was, from the data
// file as it is now or from the dropped records.
class UndoPass final : public DataPass {
 public:
  UndoPass(const UndoPlan& undo, const Plan& plan, std::unique_ptr<File> kept)
      : undo_(undo), plan_(plan), kept_(std::move(kept)) {}

  Status Write(std::unique_ptr<File>* data_file, WorkFiles* work_files,
               DataFacts* facts) override {
    RecordReader data(std::move(*data_file), DataRecord::kSize, kBufferRecords);
    ORVA_RETURN_IF_ERROR(data.Init());
    RecordWriter out(std::move(work_files->new_data), DataRecord::kSize, kBufferRecords);
    std::unique_ptr<RecordReader> kept;
    if (kept_) {
      kept = std::make_unique<RecordReader>(std::move(kept_), DataRecord::kSize,
                                            kBufferRecords);
      ORVA_RETURN_IF_ERROR(kept->Init());
    }
    uint32_t now_crc = 0;
    uint32_t new_crc = 0;
    uint8_t rec[DataRecord::kSize];
    uint8_t assembled[DataRecord::kSize];
    for (const RecordStep& step : plan_.records()) {
      if (step.restored()) {
        ORVA_RETURN_IF_ERROR(kept->Read(rec));
        new_crc = Crc32(new_crc, rec, DataRecord::kSize);
        ORVA_RETURN_IF_ERROR(out.Append(rec));
        continue;
      }
      ORVA_RETURN_IF_ERROR(data.Read(rec));
      now_crc = Crc32(now_crc, rec, DataRecord::kSize);
      // The bytes the purge cleared come back, unless the host has written
      // the record since; a record appended since has none to come back.
      const std::string* original = step.new_number <= undo_.record.records.size()
                                        ? &undo_.record.records[step.new_number - 1].original
                                        : nullptr;
      const auto* bytes = original != nullptr && !original->empty()
                              ? reinterpret_cast<const uint8_t*>(original->data())
                              : nullptr;
      if (bytes != nullptr) AssembleRecord(bytes, assembled);
      const bool unchanged =
          bytes != nullptr && std::memcmp(assembled, rec, DataRecord::kSize) == 0;
      const uint8_t* written = unchanged ? bytes : rec;
      new_crc = Crc32(new_crc, written, DataRecord::kSize);
      ORVA_RETURN_IF_ERROR(out.Append(written));
    }
    ORVA_RETURN_IF_ERROR(out.Sync());
    ORVA_RETURN_IF_ERROR(out.Close());
    *data_file = data.Release();
    facts->old_size = static_cast<uint32_t>(uint64_t{undo_.now} * DataRecord::kSize);
    facts->old_crc = now_crc;
    facts->new_size = static_cast<uint32_t>(uint64_t{undo_.restored} * DataRecord::kSize);
    facts->new_crc = new_crc;
    return Status::OK();
  }

 private:
  const UndoPlan& undo_;
  const Plan& plan_;
  std::unique_ptr<File> kept_;
};

Status Undo(Env* env, const Catalogue& cat, int16_t db, RunMode mode, RunReport* report,
            NoPurge no_purge, RunEnd* end) {
  const DatabaseFiles files(cat, db);
  Run run(env, files, mode, report);
  ORVA_RETURN_IF_ERROR(run.Begin(RunKind::Of::kUndo, end));
  if (end->of == RunEnd::Of::kPending) return Status::OK();

  // Everything is looked at before anything is created.
  UndoPlan undo;
  std::string none;
  ORVA_RETURN_IF_ERROR(FindLatest(files, run.folders(), &undo, &none));
  if (undo.folder == 0) {
    if (no_purge == NoPurge::kRefuse) return CannotUndo(files, none);
    end->of = RunEnd::Of::kNothingToDo;
    end->why = none;
    return Status::OK();
  }
  ORVA_RETURN_IF_ERROR(ReadRecord(env, files, db, &undo));
  bool there = false;
  ORVA_RETURN_IF_ERROR(run.OpenData(&there));
  if (!there) return CannotUndo(files, "there is no data file");
  ORVA_RETURN_IF_ERROR(CheckCounts(files, run, &undo));
  std::unique_ptr<File> kept;
  ORVA_RETURN_IF_ERROR(OpenKept(env, files, undo, &kept));
  UndoCheck check;
  ORVA_RETURN_IF_ERROR(CheckDataAgainstRecord(undo.record, undo.now, run.data(), kept.get(),
                                              ByHand(files, undo.folder), &check));
  if (!check.refusal.empty()) return CannotUndo(files, check.refusal);
  for (uint16_t k : check.edited) {
    report->Noted(files.bbs, "record " + std::to_string(k) +
                                 " was changed since the purge: it keeps those bytes");
  }
  MovePlanner planner(env, files, run.shared(), &undo);
  ORVA_RETURN_IF_ERROR(planner.Plan());
  const Plan plan = ToPlan(undo);
  if (mode == RunMode::kPreview) return run.Tell(plan);

  UndoPass pass(undo, plan, std::move(kept));
  return run.Commit(plan, &pass, end);
}

}  // namespace

Status UndoLatestPurge(Env* env, const Catalogue& cat, int16_t db, RunMode mode,
                       RunReport* report, NoPurge none) {
  RunEnd end;
  Status s = Undo(env, cat, db, mode, report, none, &end);
  return EndRun(report, s, end);
}

}  // namespace orva::purge
