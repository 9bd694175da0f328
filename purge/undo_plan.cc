#include "purge/undo_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/dos_path.h"
#include "purge/data_record.h"
#include "purge/leftovers.h"
#include "purge/messages.h"
#include "purge/planner.h"
#include "purge/refusal.h"

namespace orva::purge {

namespace {

// The number whose report lines tell a move; the leftovers come last.
uint32_t Reaches(const Move& m) {
  if (m.kind == Move::Kind::kLeftoverReturned) return kMaxDataRecords + 1;
  return m.kind == Move::Kind::kReturned ? m.old_number : m.target;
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

}  // namespace

std::string RecordPath(const DatabaseFiles& files, uint16_t folder) {
  return files.RunFolder(folder) / DatabaseFiles::kRecordName;
}

Status CannotUndo(const DatabaseFiles& files, std::string reason) {
  return Refuse(files.bbs, msg::kCannotTakeBack, std::move(reason));
}

Status RecordDamaged(const DatabaseFiles& files, uint16_t folder, const std::string& what) {
  return CannotUndo(files, "its run record " +
                                   RecordPath(files, folder).substr(files.prefix.size()) +
                                   " is damaged: " + what);
}

std::string ByHand(const DatabaseFiles& files, uint16_t folder) {
  return "; to take the purge back, first put back what was brought back as " +
         RecordPath(files, folder).substr(files.prefix.size()) +
         " says (the record out of the data file, its files into the folder), or restore "
         "the directory from its backup";
}

Status PlanUndoMoves(Env* env, const DatabaseFiles& files, bool shared, UndoPlan* plan) {
  MovePlanner planner(env, files, shared, plan);
  return planner.Plan();
}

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

}  // namespace orva::purge
