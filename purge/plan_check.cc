#include "purge/plan_check.h"

#include <algorithm>
#include <vector>

#include "purge/data_record.h"

namespace orva::purge {

namespace {

// Holds each entry of a plan against the data facts and the entries before
// it: each name moved from once, and each new name reached once (a new
// number's name, or a name spelled as it was set aside).
class PlanCheck {
 public:
  PlanCheck(RunKind kind, uint64_t old_records, uint64_t new_records)
      : kind_(kind),
        undo_(kind.undoes()),
        old_records_(old_records),
        new_records_(new_records),
        from_(Spelled(kMaxDataRecords + 1, 0, 0)),
        to_(static_cast<size_t>((kMaxDataRecords + 1) * kAttachmentKindCount)),
        to_spelled_(from_.size()),
        leftover_to_(kLeftoverCount * (kAllSpellings + 1)) {}

  // What is wrong with the next entry, "" when nothing.
  std::string Entry(const Move& m, bool last) {
    if (m.of_runs_file()) return RunsFileMove(m);
    const bool renumbers = m.renumbers();
    std::string wrong = Fields(m, renumbers, last);
    return wrong.empty() ? Names(m, renumbers) : wrong;
  }

  // What is wrong with the plan as a whole, once every entry passed: the
  // runs file is never set aside without a new one in a purge, and an
  // undo's new one takes the place of the old.
  std::string Whole() const {
    if (!undo_ && runs_aside_ && !runs_new_) return "the runs file set aside without a new one";
    if (undo_ && runs_new_ && !runs_aside_) return "a new runs file without the old set aside";
    return "";
  }

 private:
  static size_t Spelled(size_t number, size_t kind, Spelling spelling) {
    return (number * kAttachmentKindCount + kind) * (kAllSpellings + 1) + spelling;
  }

  // The entry's kind and numbers: a purge only lowers numbers, an undo only
  // raises them, and only it brings files out of folders.
  std::string Fields(const Move& m, bool renumbers, bool last) {
    if (!renumbers && m.out_of_folder() != undo_) {
      return undo_ ? "a move no undo makes"
                   : "a move out of a folder in a purge";
    }
    switch (m.kind) {
      case Move::Kind::kDropped:
        return !last || m.target == 0 ? "a dropped records' move out of place" : "";
      case Move::Kind::kRecord:
        if (record_folder_ != 0 || m.target == 0) return "a second record of the run";
        record_folder_ = m.target;
        return "";
      case Move::Kind::kLeftoverReturned:
        return m.old_number != 0 || m.target == 0 || m.leftover >= kLeftoverCount ||
                       m.spelling > kAllSpellings
                   ? "a leftover no run sets aside"
                   : "";
      default:
        break;
    }
    if (m.old_number == 0 || m.spelling > kAllSpellings) return "a name no attachment has";
    if (m.kind == Move::Kind::kSetAside || m.kind == Move::Kind::kReturned) {
      if (m.target == 0) return "no set-aside folder";
      if (m.kind == Move::Kind::kReturned && m.old_number > new_records_) {
        return "a number outside the data file's records";
      }
      return "";
    }
    if (m.old_number > old_records_ || m.target == 0 || m.target > new_records_ ||
        (undo_ ? m.target <= m.old_number : m.target >= m.old_number)) {
      return "a number outside the data file's records";
    }
    if (!undo_ && m.target_spelling != kBuiltSpelling) return "a new name the purge does not build";
    return "";
  }

  std::string Names(const Move& m, bool renumbers) {
    const auto kind = static_cast<size_t>(m.attachment);
    if (m.kind == Move::Kind::kLeftoverReturned) {
      return Once(&leftover_to_, m.leftover * (kAllSpellings + 1) + m.spelling);
    }
    if (renumbers || m.kind == Move::Kind::kSetAside) {
      if (!Once(&from_, Spelled(m.old_number, kind, m.spelling)).empty()) {
        return "a name moved twice";
      }
    }
    if (renumbers) {
      const size_t dst = m.target * kAttachmentKindCount + kind;
      const bool twice = to_[dst];
      to_[dst] = true;
      if (twice) return "two files moved to one name";
      return Once(&to_spelled_, Spelled(m.target, kind, m.target_spelling));
    }
    if (m.kind == Move::Kind::kReturned) {
      return Once(&to_spelled_, Spelled(m.old_number, kind, m.spelling));
    }
    return "";
  }

  // The runs file goes into the run's first folder (a purge's, after its
  // record; the purge an undo takes back), and a new one takes its name
  // (a purge's with its record), each once.
  std::string RunsFileMove(const Move& m) {
    if (m.old_number != 0 || m.spelling != 0 || m.target_spelling != kBuiltSpelling ||
        m.attachment != kAttachmentKinds[0]) {
      return "a runs file's move with the fields of another";
    }
    const uint16_t first = undo_ ? kind_.folder : record_folder_;
    if (m.kind == Move::Kind::kRunsAside) {
      if (runs_aside_ || m.target == 0 || m.target != first) {
        return "the runs file set aside out of place";
      }
      runs_aside_ = true;
      return "";
    }
    if (runs_new_ || m.target != 0 || (!undo_ && first == 0)) return "a new runs file out of place";
    runs_new_ = true;
    return "";
  }

  // Marks a name; it must not have been marked before.
  static std::string Once(std::vector<bool>* names, size_t at) {
    if ((*names)[at]) return "two files moved to one name";
    (*names)[at] = true;
    return "";
  }

  RunKind kind_;
  bool undo_;
  uint64_t old_records_;
  uint64_t new_records_;
  std::vector<bool> from_;
  std::vector<bool> to_;
  std::vector<bool> to_spelled_;
  std::vector<bool> leftover_to_;
  uint16_t record_folder_ = 0;  // the run's record's, once it is seen
  bool runs_aside_ = false;
  bool runs_new_ = false;
};

}  // namespace

Status CheckPlan(JournalReader* journal, uint64_t record_size, std::string* fault) {
  fault->clear();
  const DataFacts& f = journal->facts();
  const bool undo = journal->kind().undoes();
  if (f.old_size % record_size != 0 || f.new_size % record_size != 0 ||
      (undo ? f.new_size < f.old_size : f.new_size > f.old_size) ||
      std::max(f.old_size, f.new_size) / record_size > kMaxDataRecords) {
    *fault = "its data sizes are no data file's of this database";
    return Status::OK();
  }
  if ((journal->flags() & ~(kMadeSetAsideFolder | kOwnCopy)) != 0) {
    *fault = "it has flags no run sets";
    return Status::OK();
  }
  PlanCheck check(journal->kind(), f.old_size / record_size, f.new_size / record_size);
  for (uint32_t i = 0; i < journal->size(); ++i) {
    Move m;
    Status s = journal->Entry(i, &m);
    if (!s.ok() && s.number() == rte::kDeviceFault) {
      *fault = "entry " + std::to_string(i + 1) + " is no move of this program's";
      return Status::OK();
    }
    ORVA_RETURN_IF_ERROR(s);
    const std::string wrong = check.Entry(m, i + 1 == journal->size());
    if (!wrong.empty()) {
      *fault = "entry " + std::to_string(i + 1) + " has " + wrong;
      return Status::OK();
    }
  }
  const std::string wrong = check.Whole();
  if (!wrong.empty()) *fault = "it has " + wrong;
  return Status::OK();
}

}  // namespace orva::purge
