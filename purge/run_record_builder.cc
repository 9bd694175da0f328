#include "purge/run_record_builder.h"

#include <algorithm>
#include <memory>

#include "purge/moves.h"

namespace orva::purge {

namespace {

// A path of the database's directory, from that directory on.
std::string FromDir(const DatabaseFiles& files, const std::string& path) {
  return path.compare(0, files.prefix.size(), files.prefix) == 0 ? path.substr(files.prefix.size())
                                                            : path;
}

// A move's line as the record tells it, by the names it is moved by.
RunFileMove Named(const DatabaseFiles& files, const Move& move) {
  const MovePaths p = PathsOf(files, move);
  RunFileMove m;
  m.kind = move.kind == Move::Kind::kSetAside ? RunFileMove::Kind::kSetAside
                                              : RunFileMove::Kind::kMoved;
  m.from = FromDir(files, p.before);
  m.to = FromDir(files, p.after_b);
  return m;
}

}  // namespace

RunRecordBuilder::RunRecordBuilder(Env* env, const DatabaseFiles& files, int db,
                                   const WorkingIdentity& who)
    : env_(env), files_(files) {
  // A clock set before 1970 records the run at the epoch.
  record_.time = std::max<int64_t>(0, env->NowSeconds());
  record_.database = static_cast<uint16_t>(db);
  record_.directory = files.prefix;
  env->InvokingUser(&record_.user.uid, &record_.user.name);
  record_.identity.uid = who.uid;
  record_.identity.name = who.name.empty() ? std::to_string(who.uid) : who.name;
}

void RunRecordBuilder::AddLeftovers(const std::vector<LeftoverMove>& kept) {
  for (const LeftoverMove& k : kept) {
    RunFileMove m;
    m.kind = RunFileMove::Kind::kLeftover;
    m.from = FromDir(files_, k.from);
    m.to = FromDir(files_, k.to);
    record_.files.push_back(std::move(m));
  }
}

Status RunRecordBuilder::Start(const std::vector<bool>& deleted, const FileFacts& data,
                               bool made_folder) {
  const auto dropped = std::count(deleted.begin(), deleted.end(), true);
  writing_ = dropped > 0 || !record_.files.empty();
  if (!writing_) return Status::OK();
  record_.records_before = static_cast<uint16_t>(deleted.size());
  record_.records_after = static_cast<uint16_t>(deleted.size() - static_cast<size_t>(dropped));
  record_.data_device = data.device;
  record_.data_inode = data.inode;
  record_.made_folder = made_folder ? files_.folder_name : "";
  record_.kept_file = dropped > 0 ? DatabaseFiles::kKeptName : "";
  // The fates are made as the counts say (AddRecord), the moves are the
  // plan's, each name moved from once and each reached once by the plan's
  // own making; the rest is checked as the record's reader will check it.
  std::string fault;
  if (!CheckRunRecordButFates(record_, &fault)) return Fault(fault);
  ORVA_RETURN_IF_ERROR(ConsoleCodec::Open(&codec_));
  ORVA_RETURN_IF_ERROR(env_->Create(files_.record, &file_));
  ORVA_RETURN_IF_ERROR(env_->CopyOwnerAndMode(files_.bbs, files_.record));
  text_ = FormatRunRecordHead(codec_.get(), record_);
  return Write(false);
}

Status RunRecordBuilder::AddRecord(const uint8_t* old_rec, bool deleted) {
  if (!writing_) return Status::OK();
  RecordFate fate;
  fate.dropped = deleted;
  fate.number = deleted ? ++dropped_ : ++kept_;
  // Within the head's counts, each number and place is taken once.
  const int most = deleted ? record_.records_before - record_.records_after
                           : record_.records_after;
  if (fate.number > most) {
    return Fault(deleted ? "more records dropped than counted" : "more records kept than counted");
  }
  if (!deleted) fate.original = OriginalOf(old_rec);
  AppendRecordFate(static_cast<uint16_t>(kept_ + dropped_), fate, &text_);
  return Write(false);
}

void RunRecordBuilder::AddMove(const Move& move) {
  if (!move.of_work_file()) moves_.push_back(move);
}

Status RunRecordBuilder::Finish() {
  if (!writing_) {
    return moves_.empty() ? Status::OK() : Fault("attachments move, yet no record is dropped");
  }
  if (kept_ + dropped_ != record_.records_before) {
    return Fault("it tells the fate of " + std::to_string(kept_ + dropped_) + " records, not " +
                 std::to_string(record_.records_before));
  }
  for (const RunFileMove& m : record_.files) {
    AppendRunFileMove(codec_.get(), m, &text_);
    ORVA_RETURN_IF_ERROR(Write(false));
  }
  for (const Move& move : moves_) {
    AppendRunFileMove(codec_.get(), Named(files_, move), &text_);
    ORVA_RETURN_IF_ERROR(Write(false));
  }
  text_ += kRunRecordEnd;
  ORVA_RETURN_IF_ERROR(Write(true));
  ORVA_RETURN_IF_ERROR(file_->Sync());
  return file_->Close();
}

Status RunRecordBuilder::Write(bool all) {
  constexpr size_t kChunk = 64 * 1024;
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
