/*
 * Streams the text record of one purge run into a work file while the run's data pass goes on. The
 * constructor gathers what is known beforehand; Start checks and writes the head, AddRecord adds
 * one old record's fate, and Finish adds the file moves and the end line. The calls must come in
 * that order, since Start opens the codec and the file the others use, and lines go out in call
 * order. They gather in text_, which Write empties to the file by chunks.
 */
#include "purge/run_record_builder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "purge/data_record.h"

namespace orva::purge {

namespace {

// A path of the database's directory, from that directory on.
std::string FromDir(const DatabaseFiles& files, const std::string& path) {
  // A path that does not begin with the prefix comes back whole.
  return path.compare(0, files.prefix.size(), files.prefix) == 0
             ? path.substr(files.prefix.size())
             : path;
}

// The move lines of a plan, as its walk names each move.
class MoveLines final : public PlanHandler {
 public:
  MoveLines(const DatabaseFiles& files, ConsoleCodec* codec, std::string* out,
            const std::function<Status()>& write)
      : files_(files), codec_(codec), out_(out), write_(write) {}
  // Nothing to add: AddRecord has written the fates by the time Finish starts this walk.
  Status Record(const RecordStep&) override { return Status::OK(); }
  Status Moved(const Move& move, const MovePaths& p) override {
    // The work files' own moves are the record's and the dropped records'.
    if (move.of_work_file()) return Status::OK();
    RunFileMove m;
    m.kind = move.kind == Move::Kind::kSetAside ? RunFileMove::Kind::kSetAside
                                                : RunFileMove::Kind::kMoved;
    m.from = FromDir(files_, p.before);
    m.to = FromDir(files_, p.after_b);
    AppendRunFileMove(codec_, m, out_);
    return write_();
  }

 private:
  const DatabaseFiles& files_;
  ConsoleCodec* codec_;
  std::string* out_;
  std::function<Status()> write_;
};

}  // namespace

// files and plan are kept by reference and must outlive the builder. The counts and the folder
// stay unset until Start.
RunRecordBuilder::RunRecordBuilder(Env* env, const RunFiles& files, int db,
                                   const WorkingIdentity& who, const Plan& plan)
    : env_(env), files_(files), plan_(plan) {
  // A clock set before 1970 records the run at the epoch.
  record_.time = std::max<int64_t>(0, env->NowSeconds());
  record_.database = static_cast<uint16_t>(db);
  record_.directory = files.prefix;
  env->InvokingUser(&record_.user.uid, &record_.user.name);
  record_.identity.uid = who.uid;
  // An account without a name is recorded by its id, 1000 as "1000", because the check in Start
  // refuses an empty name.
  record_.identity.name = who.name.empty() ? std::to_string(who.uid) : who.name;
  // The leftovers go into record_.files now, so that the check in Start covers them; Finish writes
  // their lines.
  for (const LeftoverMove& k : plan.kept) {
    RunFileMove m;
    m.kind = RunFileMove::Kind::kLeftover;
    m.from = FromDir(files, k.from);
    m.to = FromDir(files, k.to);
    record_.files.push_back(std::move(m));
  }
}

Status RunRecordBuilder::Start(const FileFacts& data) {
  record_.records_before = static_cast<uint16_t>(plan_.records_before());
  record_.records_after = static_cast<uint16_t>(plan_.records_after());
  record_.data_device = data.device;
  record_.data_inode = data.inode;
  // Without a kRecord move the folder stays 0, which the check below refuses.
  for (const Move& m : plan_.moves()) {
    if (m.kind == Move::Kind::kRecord) record_.folder = m.target;
  }
  record_.previous = plan_.previous;
  record_.made_folder = plan_.made_folder ? files_.folder_name : "";
  record_.kept_file = plan_.dropped() > 0 ? DatabaseFiles::kKeptName : "";
  // The fates are the plan's, each number and place taken once by its
  // making, as are its moves; the rest is checked as the record's reader
  // will check it.
  std::string fault;
  // Checked before the work file is created, so a head that does not hold together leaves no file
  // behind.
  if (!CheckRunRecordButFates(record_, &fault)) return Fault(fault);
  ORVA_RETURN_IF_ERROR(ConsoleCodec::Open(&codec_));
  ORVA_RETURN_IF_ERROR(env_->Create(files_.record, &file_));
  ORVA_RETURN_IF_ERROR(env_->CopyOwnerAndMode(files_.bbs, files_.record));
  text_ = FormatRunRecordHead(codec_.get(), record_);
  return Write(false);
}

Status RunRecordBuilder::AddRecord(const uint8_t* old_rec, const uint8_t* new_rec,
                                   const RecordStep& step) {
  RecordFate fate;
  fate.dropped = step.dropped();
  // With record 2 of three dropped, the fates are 1 to number 1, 2 to place 1, and 3 to number 2.
  fate.number = step.dropped() ? step.place : step.new_number;
  if (!fate.dropped) {
    fate.digest = RecordDigest(new_rec);
    // The whole record is compared, so a difference only in the bytes behind a text also counts as
    // a rewrite and keeps the old bytes.
    if (std::memcmp(old_rec, new_rec, DataRecord::kSize) != 0) {
      fate.original.assign(reinterpret_cast<const char*>(old_rec), DataRecord::kSize);
    }
  }
  AppendRecordFate(step.old_number, fate, &text_);
  ++fates_;
  return Write(false);
}

Status RunRecordBuilder::Finish() {
  // A pass that gave 11 fates where the plan counted 12 records fails here, before the end line
  // could make the record look complete.
  if (fates_ != record_.records_before) {
    return Fault("it tells the fate of " + std::to_string(fates_) + " records, not " +
                 std::to_string(record_.records_before));
  }
  for (const RunFileMove& m : record_.files) {
    AppendRunFileMove(codec_.get(), m, &text_);
    ORVA_RETURN_IF_ERROR(Write(false));
  }
  MoveLines lines(files_, codec_.get(), &text_, [this] { return Write(false); });
  ORVA_RETURN_IF_ERROR(plan_.Walk(files_, &lines));
  text_ += kRunRecordEnd;
  ORVA_RETURN_IF_ERROR(Write(true));
  ORVA_RETURN_IF_ERROR(file_->Sync());
  return file_->Close();
}

Status RunRecordBuilder::Write(bool all) {
  constexpr size_t kChunk = 64 * 1024;
  // 65,535 gathered bytes still wait; at 65,536 the whole text goes out, not just one chunk of it.
  if (!all && text_.size() < kChunk) return Status::OK();
  Status s = file_->Write(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
  text_.clear();
  return s;
}

Status RunRecordBuilder::Fault(const std::string& why) const {
  return Status::Runtime(rte::kDeviceFault, "cannot record the run", files_.record)
      .WithReason(why);
}

}  // namespace orva::purge
