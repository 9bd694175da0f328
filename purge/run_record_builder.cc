#include "purge/run_record_builder.h"

#include <memory>

#include "common/console_codec.h"
#include "purge/moves.h"

namespace orva::purge {

namespace {

// A path of the database's directory, from that directory on.
std::string FromDir(const DatabaseFiles& files, const std::string& path) {
  return path.compare(0, files.dir.size(), files.dir) == 0 ? path.substr(files.dir.size())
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
  record_.directory = files.dir;
  env->InvokingUser(&record_.user.uid, &record_.user.name);
  record_.identity.uid = who.uid;
  record_.identity.name = who.name.empty() ? std::to_string(who.uid) : who.name;
}

void RunRecordBuilder::AddRecord(bool deleted) {
  RecordFate fate;
  fate.dropped = deleted;
  fate.number = deleted ? ++dropped_ : ++kept_;
  record_.records.push_back(fate);
}

void RunRecordBuilder::AddMove(const Move& move) {
  if (!move.of_work_file()) moves_.push_back(move);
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

Status RunRecordBuilder::WriteWorkFile() {
  record_.records_before = static_cast<uint16_t>(record_.records.size());
  record_.records_after = kept_;
  record_.kept_file = dropped_ > 0 ? DatabaseFiles::kKeptName : "";
  // The moves are the plan's, each name moved from once and each reached
  // once by the plan's own making; the rest is checked as the record's
  // reader will check it.
  std::string fault;
  if (!CheckRunRecord(record_, &fault)) {
    return Status::Runtime(rte::kDeviceFault, "cannot record the run", files_.record)
        .WithReason(fault);
  }
  std::unique_ptr<ConsoleCodec> codec;
  ORVA_RETURN_IF_ERROR(ConsoleCodec::Open(&codec));
  std::unique_ptr<File> file;
  ORVA_RETURN_IF_ERROR(env_->Create(files_.record, &file));
  ORVA_RETURN_IF_ERROR(env_->CopyOwnerAndMode(files_.bbs, files_.record));
  constexpr size_t kChunk = 64 * 1024;
  std::string text = FormatRunRecordHead(codec.get(), record_);
  const auto write = [&](bool last) {
    if (!last && text.size() < kChunk) return Status::OK();
    Status s = file->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    text.clear();
    return s;
  };
  for (const RunFileMove& m : record_.files) {
    AppendRunFileMove(codec.get(), m, &text);
    ORVA_RETURN_IF_ERROR(write(false));
  }
  for (const Move& move : moves_) {
    AppendRunFileMove(codec.get(), Named(files_, move), &text);
    ORVA_RETURN_IF_ERROR(write(false));
  }
  text += kRunRecordEnd;
  ORVA_RETURN_IF_ERROR(write(true));
  ORVA_RETURN_IF_ERROR(file->Sync());
  return file->Close();
}

}  // namespace orva::purge
