// The journal of one purge run (ORVAnn.JNL beside the data file). It holds
// the run's whole plan before any name changes: every move of an attached
// file, in record order, the move of the records the run drops (last), and
// the sizes and CRCs by which the old and the new data file are told apart.
// A commit trailer with a checksum over everything marks it complete; a
// journal without a valid trailer was torn before the first move.
//
// The moves go in two phases, and each phase is on disk before the next
// begins, so that no rename depends on an earlier one that a power cut may
// have lost:
//   phase A  each file to be set aside goes to the set-aside folder (and
//            the dropped records and the run's record from their work
//            files ORVAnn.DRP and ORVAnn.RUN to the run's first folder, as
//            dropped-records.bbs and run-record.txt, and the runs file
//            ORVAnn.DEL\runs.txt there as runs-before.txt), each file whose
//            new name is free from the start goes straight to it, and every
//            other whose old name phase A needs goes to its interim name
//            (ORVAnnnn.TX$);
//   commit   the commit point, once phase A is on disk and the data file is
//            still the run's alone: from here on the run only goes forward,
//            but for a run that finds, right before the data file's first
//            byte is written, that it is no longer its alone: the old data
//            being still whole, phase B is taken back, then the rest;
//   phase B  the rest to their new names (planner.h), the new runs file
//            from its work file ORVAnn.RNS to ORVAnn.DEL\runs.txt, then the
//            new data
//            written into the data file itself, which keeps its inode
//            (owner, mode, attributes, hard links) and stays the file that
//            other processes open.
// Within a phase no two moves share a name, so after any interruption each
// file lies under one of the two names its move gives it in that phase.
// The state byte says which phase the files are in and whether the run is
// being undone or past its commit point (the old data is no longer
// anywhere once the data file is written).
//
// A run that takes an earlier purge back is the same kind of plan, read
// the other way: its "old" data is the data file as that purge left it
// (and the host wrote since), its "new" data the records as they were
// before it, and its moves bring the attachments back to their old numbers
// and the files that purge set aside ('B', 'K') out of its folders, in
// phase B. Its new data is written in that purge's first folder
// (restored-records.bbs), and so is its runs file (runs-new.txt, naming
// the purge before as the latest), which takes the runs file's name in
// phase B once the runs file went into that folder (runs-undone.txt) in
// phase A; an undo that leaves no purge to take back, of a purge that made
// ORVAnn.DEL, leaves no runs file. Once the data file holds the new data,
// that purge's record and kept records go (the record first, on disk
// before anything else goes), then the runs files in its folder, then the
// folders left empty.
//
// Layout (version 3), all words little-endian:
//   header   16 bytes: "ORVAJNL" and the layout's version digit '3', the
//            state byte, the run's kind (0 a purge, 'U' a purge taken
//            back), a zero byte, the number of the first folder of the
//            purge taken back (0 for a purge), three zero bytes;
//   entries  8 bytes each: the kind ('S' set aside, 'M' moved straight,
//            'C' moved through its interim name, 'L' moved in phase B, 'R'
//            the run's record, 'D' the dropped records, 'B' a set-aside
//            attachment back to its name, 'K' a set-aside leftover back to
//            its name, 'H' the runs file into the run's first folder, 'N'
//            the new runs file to its name), the attachment kind's index in
//            kAttachmentKinds (for 'K' the leftover's index in
//            kLeftoverExtensions), the spelling of the name on disk (bits
//            0-6), the spelling of the new name (0: the one a purge builds,
//            else bit 7 and the spelling), the old number, the new number
//            (for 'S', 'R', 'D', 'B', 'K' and 'H' the number of the run
//            folder; 'R', 'D', 'K', 'H' and 'N': the old number zero, and
//            for 'R', 'D', 'H' and 'N' every byte but the kind and the
//            folder zero);
//   trailer  40 bytes: "CMIT", the entry count, the flags (bit 0: the run
//            made the folder ORVAnn.DEL, or for a purge taken back, that
//            purge made it; bit 1: the data file was given a file of its
//            own, the original kept as ORVAnn.OLD), old size, old CRC, new
//            size, new CRC, the CRC of the entries, the header's bytes 9 to
//            12 again, and the CRC of the trailer's first 36 bytes.
// The state byte lies outside every checksum, so that it can be set in
// place as the run moves on.
//
// Version 2, the previous version's, is read as well: the same but for its
// entries (the kind, a byte of the attachment kind's bit 7 and the
// spelling, the old number, the new number, two zero bytes), no 'R', and
// the dropped records kept under the data file's own name. A later
// version is a new digit; a journal of a version this program does not
// know counts as damaged, and nothing is done with it.
#ifndef ORVA_PURGE_JOURNAL_H_
#define ORVA_PURGE_JOURNAL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/record_file.h"
#include "purge/attachments.h"
#include "purge/data_state.h"
#include "purge/database_files.h"
#include "purge/plan.h"

namespace orva::purge {

// The journal layouts this program reads.
enum class JournalVersion : uint8_t { kV2, kV3 };

// Where a run stands; set in place, and forced to disk, at each turn.
//
// Each state, and the one step that makes it:
//   kPhaseA   JournalWriter::Create writes it with the header; the plan is
//             committed (JournalWriter::Commit) in it
//   kCommit   MoveRunner::Forward, once phase A's moves are on disk and the
//             commit check (DataCommit::still_ours) has passed
//   kUndoA    MoveRunner::Back, at once from phase A; from phase B (kPhaseB,
//             or kCommit where the check before the data file's first write
//             failed) once phase B is taken back and on disk: its moves
//             back, the folders they went into, the directory, then the
//             state. A cut before the state leaves kCommit with the files
//             in phase B's names, phase A's or some in each, and the new
//             data in the work file: the next start goes forward.
//   kPhaseB   no step of this version: the previous version set it once
//             phase A was on disk and came to its commit point after phase
//             B. Its journals are still finished or undone; one interrupted
//             while phase B was taken back still reads so.
// and the journal goes: MoveRunner::DropJournal at the end of Forward and
// of Back; DropWorkFiles for a plan never committed; RecoverUncommitted
// for a journal torn before its commit.
enum class RunState : uint8_t {
  kPhaseA = 'A',  // going forward, files in phase A's names
  kPhaseB = 'B',  // files in phase B's names, before the commit point
  kCommit = 'C',  // past the commit point: files in phase A's or phase B's
                  // names, the new data going into the data file from the
                  // work file (or phase B taken back, the data file not
                  // yet written)
  kUndoA = 'a',   // being undone, files in phase A's names
};

// Flags of the trailer.
constexpr uint32_t kMadeSetAsideFolder = 1;
// The data file was given a file of its own; its original, which other
// names keep, is under ORVAnn.OLD until the commit.
constexpr uint32_t kOwnCopy = 2;

// Writes a journal sequentially.
class JournalWriter {
 public:
  // Creates the file (header included). The header of a run that takes a
  // purge back is forced to disk here: its work file is made in that
  // purge's folder, where only the header can tell it is this run's.
  static Status Create(Env* env, const std::string& path,
                       std::unique_ptr<JournalWriter>* writer, RunKind kind = {});

  Status Append(const Move& move);
  // Writes the trailer, forces the file to stable storage and closes it.
  Status Commit(const DataFacts& facts, uint32_t flags);
  // Closes without a trailer (the journal stays uncommitted).
  void Abandon();

 private:
  JournalWriter(std::unique_ptr<File> file, RunKind kind);

  RecordWriter out_;
  RunKind kind_;
  uint32_t entries_ = 0;
  uint32_t body_crc_ = 0;
  bool closed_ = false;
};

// What JournalReader::Open found.
enum class JournalCondition {
  kCommitted,  // complete; *reader is set
  kTorn,       // no trailer: torn while it was written (see ReadTorn)
  kDamaged,    // committed, but changed since (or of another kind): its
               // plan can no longer be trusted
};

// Reads a journal by entry index.
class JournalReader {
 public:
  static Status Open(Env* env, const std::string& path,
                     std::unique_ptr<JournalReader>* reader,
                     JournalCondition* condition);
  // For a journal without a trailer: *torn when its bytes are a beginning
  // of what a commit writes (a tear of this program's journal, then
  // *moves holds the moves written), false for anything else. *kind is
  // the header's where it is whole and of this program's, else a purge's.
  static Status ReadTorn(Env* env, const std::string& path,
                         std::vector<Move>* moves, bool* torn, RunKind* kind);

  uint32_t size() const { return count_; }
  JournalVersion version() const { return version_; }
  RunKind kind() const { return kind_; }
  RunState state() const { return state_; }
  const DataFacts& facts() const { return facts_; }
  uint32_t flags() const { return flags_; }

  Status Entry(uint32_t index, Move* move);
  // Sets the state byte and forces it to stable storage.
  Status SetState(RunState state);
  Status Close();

 private:
  JournalReader() = default;

  std::unique_ptr<File> file_;
  uint32_t count_ = 0;
  RunState state_ = RunState::kPhaseA;
  JournalVersion version_ = JournalVersion::kV3;
  RunKind kind_;
  DataFacts facts_;
  uint32_t flags_ = 0;
  std::vector<uint8_t> block_;
  uint32_t block_first_ = 0;  // index of the first entry in block_
  uint32_t block_count_ = 0;  // entries in block_
};

// The most bytes a journal of this program's can have; a bigger file is
// not read.
uint64_t MostJournalBytes();

}  // namespace orva::purge

#endif  // ORVA_PURGE_JOURNAL_H_
