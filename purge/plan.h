// One run's plan: the one value that every part of a run reads.
//
// A plan says what the run is (a purge, or the undo of the latest purge),
// what becomes of every record, every file the run moves, and the files it
// kept aside before it began. A purge's planner (planner.h) and an undo's
// (undo.cc) each fill one, and the new numbers are worked out there, once.
// The journal, the run's record, the console report, the preview and a
// report for scripts read it through one walk (Plan::Walk), which hands
// each of them every record in the order the report tells them, each
// followed by the moves that belong to it, and then the moves of no record:
// so a move is named once, by the paths it is moved by (PathsOf).
//
// A move goes in two phases (journal.h): phase A before the commit point,
// phase B after it. Only the plan is held in memory; the records' bytes are
// streamed by the run's data pass.
#ifndef ORVA_PURGE_PLAN_H_
#define ORVA_PURGE_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/env.h"
#include "purge/attachments.h"
#include "purge/database_files.h"
#include "purge/run_kind.h"
#include "purge/runs_file.h"

namespace orva::purge {

// One file's way in the run: an attachment's, a leftover's, or one of the
// run's own work files'.
struct Move {
  enum class Kind : char {
    kSetAside = 'S',  // in phase A to the set-aside folder, under its own name
    kMoved = 'M',     // in phase A to its new name, free from the start
    kChained = 'C',   // in phase A to its interim name, in B to its new name
    kLate = 'L',      // in phase B to its new name
    kDropped = 'D',   // in phase A from ORVAnn.DRP to the run's folder
    kRecord = 'R',    // in phase A from ORVAnn.RUN to the run's folder
    kReturned = 'B',  // in phase B from a set-aside folder to its name
    kLeftoverReturned = 'K',  // in phase B, a leftover from a folder to its name
    kRunsAside = 'H',  // in phase A, the runs file into the run's first folder
    kRunsNew = 'N',    // in phase B, the run's new runs file to its name
  };

  // Whether the move goes into or comes out of a set-aside folder
  // (`target` its number).
  bool into_folder() const {
    return kind == Kind::kSetAside || kind == Kind::kDropped || kind == Kind::kRecord ||
           kind == Kind::kRunsAside || out_of_folder();
  }
  bool out_of_folder() const {
    return kind == Kind::kReturned || kind == Kind::kLeftoverReturned;
  }
  // A file of the run's own (the dropped records, the run's record, the
  // runs file), not an attachment.
  bool of_work_file() const {
    return kind == Kind::kDropped || kind == Kind::kRecord || of_runs_file();
  }
  bool of_runs_file() const { return kind == Kind::kRunsAside || kind == Kind::kRunsNew; }
  // Whether it gives an attachment a new number.
  bool renumbers() const {
    return kind == Kind::kMoved || kind == Kind::kChained || kind == Kind::kLate;
  }
  bool moves_in_phase_a() const {
    return kind != Kind::kLate && kind != Kind::kRunsNew && !out_of_folder();
  }
  bool moves_in_phase_b() const {
    return kind == Kind::kChained || kind == Kind::kLate || kind == Kind::kRunsNew ||
           out_of_folder();
  }

  Kind kind = Kind::kMoved;
  AttachmentKind attachment = AttachmentKind::kTxt;
  Spelling spelling = kBuiltSpelling;  // of its name before the run
  uint16_t old_number = 0;
  uint16_t target = 0;  // the new number, or the set-aside folder's number
  // The spelling of the new name ('M', 'C', 'L'): a purge builds its own;
  // an undo gives each file the name it had before.
  Spelling target_spelling = kBuiltSpelling;
  // For kLeftoverReturned, which leftover: its index in kLeftoverExtensions.
  uint8_t leftover = 0;
  // Read from a journal of the previous layout, whose dropped records were
  // kept under the data file's own name.
  bool legacy_names = false;

  // The dropped records' move into run folder `folder`.
  static Move Dropped(uint16_t folder) { return WorkFile(Kind::kDropped, folder); }
  // The run's record's move into run folder `folder`.
  static Move Record(uint16_t folder) { return WorkFile(Kind::kRecord, folder); }
  // The runs file's move into run folder `folder`, and the new one's to
  // its name.
  static Move RunsAside(uint16_t folder) { return WorkFile(Kind::kRunsAside, folder); }
  static Move RunsNew() { return WorkFile(Kind::kRunsNew, 0); }

 private:
  static Move WorkFile(Kind kind, uint16_t folder) {
    Move m;
    m.kind = kind;
    m.spelling = 0;
    m.target = folder;
    return m;
  }
};

// The names a move's file has: before the run, after phase A, after
// phase B (the same as after phase A but for a move through an interim
// name).
struct MovePaths {
  std::string before;
  std::string after_a;
  std::string after_b;
};
MovePaths PathsOf(const RunFiles& files, const Move& move);

// What becomes of one record. A purge reads its data file's records in
// order: each is kept, under a new number, or dropped into the dropped
// records at a place. An undo writes the records as they were, in order:
// each is one the data file holds now, or one brought back from the
// dropped records.
struct RecordStep {
  uint16_t old_number = 0;  // in the data file the run starts from; 0: none
  uint16_t new_number = 0;  // in the data file the run leaves; 0: none
  uint16_t place = 0;       // in the dropped records: where a purge puts it,
                            // where an undo takes it from; 0: none

  bool dropped() const { return new_number == 0; }
  bool restored() const { return old_number == 0; }
};

// A file at a name a run writes that no journal explains, kept aside in the
// run's first folder before the run begins (leftovers.h): its paths.
struct LeftoverMove {
  std::string from;
  std::string to;
};

// What reads a plan (Plan::Walk).
class PlanHandler {
 public:
  virtual ~PlanHandler() = default;
  // Whether Moved is given the move's paths (a handler that keeps the move
  // alone spares the walk their making).
  virtual bool WantsPaths() const { return true; }
  // A record, in the order the report tells them: a purge's by its old
  // number, an undo's by its new one.
  virtual Status Record(const RecordStep& step) = 0;
  // A move, after the record it belongs to (a purge's by the old number it
  // moves from, an undo's by the number it reaches); after every record,
  // the moves of none (the work files', the leftovers an undo returns).
  virtual Status Moved(const Move& move, const MovePaths& paths) = 0;
};

class Plan {
 public:
  explicit Plan(RunKind kind = {}) : kind_(kind) {}

  const RunKind& kind() const { return kind_; }
  // The number the report tells a record by.
  uint16_t Told(const RecordStep& step) const {
    return kind_.undoes() ? step.new_number : step.old_number;
  }

  // Building, in the order of the walk: a record, then its moves; after
  // the last record, the moves of none.
  void AddRecord(const RecordStep& step);
  void AddMove(const Move& move);
  void EndRecords();

  const std::vector<RecordStep>& records() const { return records_; }
  // Every move, in the order of the walk, which is the journal's order.
  const std::vector<Move>& moves() const { return moves_; }
  // The records of the data file the run starts from and leaves, and
  // those it drops.
  uint32_t records_before() const { return before_; }
  uint32_t records_after() const { return after_; }
  uint32_t dropped() const { return dropped_; }

  // Whether the run writes the data file: an undo does, a purge where it
  // drops a record (one that drops none leaves it as it is, the bytes past
  // its texts too).
  bool writes_data() const { return kind_.undoes() || dropped_ > 0; }

  // Whether the run makes ORVAnn.DEL.
  bool made_folder = false;
  // The runs file the run leaves, where it puts one in (Move::RunsNew);
  // and, for a purge, the one an undo of it leaves: the purge before it
  // as the latest.
  RunsFile runs_after;
  uint16_t previous = 0;
  // The leftovers kept aside before the run, with the notes' reason.
  std::vector<LeftoverMove> kept;

  // Hands every record and move to `handler`, in order.
  Status Walk(const RunFiles& files, PlanHandler* handler) const;

 private:
  RunKind kind_;
  std::vector<RecordStep> records_;
  std::vector<Move> moves_;
  // The moves of record k are first_move_[k] up to first_move_[k + 1] (or
  // end_ for the last); those from end_ on belong to none.
  std::vector<uint32_t> first_move_;
  uint32_t end_ = 0;
  bool records_ended_ = false;
  uint32_t before_ = 0;
  uint32_t after_ = 0;
  uint32_t dropped_ = 0;
};

}  // namespace orva::purge

#endif  // ORVA_PURGE_PLAN_H_
