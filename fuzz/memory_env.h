// A platform held in memory for the fuzz harnesses: files are byte strings
// under their DOS path texts (matched without regard to ASCII case), the
// console reads its input from a string and collects its output, and a
// crash can be set after any number of changes. Nothing touches the disk,
// so a harness runs many thousand times a second.
#ifndef ORVA_FUZZ_MEMORY_ENV_H_
#define ORVA_FUZZ_MEMORY_ENV_H_

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "common/dos_path.h"
#include "common/env.h"

namespace orva::fuzzing {

// Stands for a process that dies: after a set number of changes to the
// files (create, write, sync, rename, delete) every further call fails. A
// write that crosses the point writes only the first half of its bytes.
struct Crash {
  int after = -1;  // changes allowed; -1 for no crash
  int changes = 0;
  bool crashed = false;
  bool just_crashed = false;  // set by the change that crossed the point

  static Status Dead() { return Status::Runtime(162, "process died", ""); }
  // Counts one change; false when it must not happen.
  bool Change() {
    if (crashed) return false;
    if (after >= 0 && changes >= after) {
      crashed = true;
      just_crashed = true;
      return false;
    }
    ++changes;
    return true;
  }
};

// A file over a string it does not own.
class MemoryFile final : public File {
 public:
  MemoryFile(std::string path, std::string* bytes, Crash* crash = nullptr)
      : File(std::move(path)), bytes_(bytes), crash_(crash) {}

  Status Read(uint8_t* buf, size_t n, size_t* got) override {
    *got = 0;
    if (crash_ && crash_->crashed) return Crash::Dead();
    if (closed_) return Status::Runtime(6, "read", path());
    size_t left = pos_ < bytes_->size() ? bytes_->size() - pos_ : 0;
    *got = std::min(n, left);
    if (*got > 0) std::memcpy(buf, bytes_->data() + pos_, *got);
    pos_ += *got;
    return Status::OK();
  }
  Status Write(const uint8_t* buf, size_t n) override {
    if (closed_) return Status::Runtime(6, "write", path());
    if (crash_ && !crash_->Change()) {
      if (crash_->just_crashed) WriteBytes(buf, n / 2);
      crash_->just_crashed = false;
      return Crash::Dead();
    }
    WriteBytes(buf, n);
    return Status::OK();
  }
  Status Size(uint64_t* size) override {
    if (crash_ && crash_->crashed) return Crash::Dead();
    *size = bytes_->size();
    return Status::OK();
  }
  Status Seek(uint64_t offset) override {
    if (crash_ && crash_->crashed) return Crash::Dead();
    pos_ = static_cast<size_t>(offset);
    return Status::OK();
  }
  Status Sync() override {
    if (crash_ && !crash_->Change()) return Crash::Dead();
    return Status::OK();
  }
  Status Close() override {
    if (closed_) return Status::Runtime(6, "close", path());
    closed_ = true;
    if (crash_ && crash_->crashed) return Crash::Dead();
    return Status::OK();
  }

 private:
  void WriteBytes(const uint8_t* buf, size_t n) {
    if (bytes_->size() < pos_ + n) bytes_->resize(pos_ + n);
    if (n > 0) std::memcpy(bytes_->data() + pos_, buf, n);
    pos_ += n;
  }

  std::string* bytes_;
  Crash* crash_;
  size_t pos_ = 0;
  bool closed_ = false;
};

// Console input from a string, read by the rules of the POSIX console: a
// line ends at LF, a CR right before it is dropped, only the first
// max_bytes are the answer, and at the end of the input the answer is empty.
class MemoryConsole final : public Console {
 public:
  std::string input;
  std::string output;
  int reads = 0;

  Status Write(std::string_view bytes) override {
    output.append(bytes);
    return Status::OK();
  }
  Status ReadLine(size_t max_bytes, std::string* answer) override {
    ++reads;
    size_t end = input.find('\n', pos_);
    size_t stop = end == std::string::npos ? input.size() : end;
    std::string line = input.substr(pos_, stop - pos_);
    pos_ = end == std::string::npos ? input.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > max_bytes) line.resize(max_bytes);
    *answer = std::move(line);
    return Status::OK();
  }
  Status Flush() override { return Status::OK(); }
  bool at_end() const { return pos_ >= input.size(); }

 private:
  size_t pos_ = 0;
};

class MemoryEnv final : public Env {
 public:
  struct Entry {
    std::string bytes;
    FileState state = FileState::kPresent;
    bool directory = false;  // made by CreateDir (state kNotRegular)
    std::string name;        // the last component as it was spelled
  };

  std::map<std::string, std::string> vars;
  std::string cwd = "/host";
  MemoryConsole memory_console;
  Crash crash;
  // The start-up memory request that is refused (1 = the first); 0 for
  // none. Requests are counted in `allocations`.
  int refuse_allocation = 0;
  int allocations = 0;

  Entry& Put(const std::string& path, std::string bytes,
             FileState state = FileState::kPresent) {
    Entry& e = files_[Key(path)];
    e.bytes = std::move(bytes);
    e.state = state;
    e.name = LastName(path);
    return e;
  }
  const std::map<std::string, Entry>& files() const { return files_; }
  std::map<std::string, Entry>& mutable_files() { return files_; }

  // The key a path text is held under.
  static std::string Key(const std::string& path) {
    std::string k = FoldName(path.substr(0, path.find('\0')));
    std::replace(k.begin(), k.end(), '/', '\\');
    return k;
  }

  bool GetVar(const std::string& name, std::string* value) override {
    auto it = vars.find(name);
    if (it == vars.end()) return false;
    *value = it->second;
    return true;
  }
  Status GetCurrentDir(std::string* dir) override {
    *dir = cwd;
    return Status::OK();
  }
  Status OpenReadWrite(const std::string& path,
                       std::unique_ptr<File>* file) override {
    return Open(path, true, file);
  }
  Status OpenRead(const std::string& path,
                  std::unique_ptr<File>* file) override {
    return Open(path, false, file);
  }
  Status Create(const std::string& path,
                std::unique_ptr<File>* file) override {
    if (crash.crashed) return Crash::Dead();
    auto it = files_.find(Key(path));
    if (it != files_.end()) {
      if (it->second.state == FileState::kNotRegular) {
        return Status::NotRegular("not a regular file", path);
      }
      if (it->second.state == FileState::kReadOnly) {
        return Status::ReadOnly("read-only file", path);
      }
      if (!crash.Change()) return Crash::Dead();
      it->second.bytes.clear();
    } else {
      if (!crash.Change()) return Crash::Dead();
      it = files_.emplace(Key(path), Entry{}).first;
      it->second.name = LastName(path);
    }
    *file = std::make_unique<MemoryFile>(path, &it->second.bytes, &crash);
    return Status::OK();
  }
  Status Probe(const std::string& path, FileState* state) override {
    if (crash.crashed) return Crash::Dead();
    auto it = files_.find(Key(path));
    *state = it == files_.end() ? FileState::kAbsent : it->second.state;
    return Status::OK();
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (crash.crashed) return Crash::Dead();
    auto it = files_.find(Key(from));
    if (it == files_.end()) return Status::NotFound("cannot rename", from);
    if (files_.count(Key(to)) != 0) {
      return Status::Runtime(5, "cannot rename, name taken", to);
    }
    if (!crash.Change()) return Crash::Dead();
    Entry moved = std::move(it->second);
    moved.name = LastName(to);
    files_.erase(it);
    files_.emplace(Key(to), std::move(moved));
    return Status::OK();
  }
  // Names are held folded, so no two entries differ in case only.
  Status ProbeExact(const std::string& path, FileState* state) override {
    return Probe(path, state);
  }
  Status RenameExact(const std::string& from, const std::string& to) override {
    return Rename(from, to);
  }
  Status Replace(const std::string& from, const std::string& to) override {
    if (crash.crashed) return Crash::Dead();
    auto it = files_.find(Key(from));
    if (it == files_.end()) return Status::NotFound("cannot rename", from);
    auto target = files_.find(Key(to));
    if (target == files_.end()) return Status::NotFound("cannot replace", to);
    if (target->second.state == FileState::kNotRegular) {
      return Status::NotRegular("cannot replace", to);
    }
    if (!crash.Change()) return Crash::Dead();
    std::string name = target->second.name;
    target->second = std::move(it->second);
    target->second.name = std::move(name);
    files_.erase(it);
    return Status::OK();
  }
  Status ListDir(const std::string& dir, const ListVisitor& visit) override {
    if (crash.crashed) return Crash::Dead();
    std::string prefix = Key(dir);
    if (!prefix.empty() && prefix.back() != '\\') prefix.push_back('\\');
    bool any = false;
    for (auto it = files_.lower_bound(prefix);
         it != files_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
      any = true;
      if (it->first.find('\\', prefix.size()) != std::string::npos) continue;
      const Entry& e = it->second;
      visit(e.name, e.directory ? EntryType::kDirectory
                    : e.state == FileState::kNotRegular ? EntryType::kOther
                                                         : EntryType::kRegular);
    }
    auto self = files_.find(prefix.substr(0, prefix.size() - 1));
    if (!any && (self == files_.end() || !self->second.directory)) {
      return Status::NotFound("cannot list", dir, 3);
    }
    return Status::OK();
  }
  Status CreateDir(const std::string& path) override {
    if (crash.crashed) return Crash::Dead();
    if (files_.count(Key(path)) != 0) {
      return Status::Runtime(5, "cannot create, name taken", path);
    }
    if (!crash.Change()) return Crash::Dead();
    Entry& e = files_[Key(path)];
    e.state = FileState::kNotRegular;
    e.directory = true;
    e.name = LastName(path);
    return Status::OK();
  }
  Status DeleteDir(const std::string& path) override {
    if (crash.crashed) return Crash::Dead();
    auto it = files_.find(Key(path));
    if (it == files_.end()) return Status::NotFound("cannot delete", path);
    if (!it->second.directory) return Status::NotRegular("not a directory", path);
    const std::string prefix = it->first + "\\";
    auto below = files_.lower_bound(prefix);
    if (below != files_.end() && below->first.compare(0, prefix.size(), prefix) == 0) {
      return Status::Runtime(5, "directory not empty", path);
    }
    if (!crash.Change()) return Crash::Dead();
    files_.erase(it);
    return Status::OK();
  }
  Status Delete(const std::string& path) override {
    if (crash.crashed) return Crash::Dead();
    auto it = files_.find(Key(path));
    if (it == files_.end()) return Status::NotFound("cannot delete", path);
    if (it->second.state == FileState::kNotRegular) {
      return Status::NotRegular("cannot delete", path);
    }
    if (!crash.Change()) return Crash::Dead();
    files_.erase(it);
    return Status::OK();
  }
  Status SyncDir(const std::string&) override {
    if (!crash.Change()) return Crash::Dead();
    return Status::OK();
  }
  Status Lock(const std::string&, std::unique_ptr<FileLock>* lock) override {
    if (crash.crashed) return Crash::Dead();
    *lock = std::make_unique<FileLock>();
    return Status::OK();
  }
  Console* console() override { return &memory_console; }
  std::unique_ptr<uint8_t[]> Allocate(size_t n) override {
    if (++allocations == refuse_allocation) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
  }

 private:
  Status Open(const std::string& path, bool need_write,
              std::unique_ptr<File>* file) {
    if (crash.crashed) return Crash::Dead();
    auto it = files_.find(Key(path));
    if (it == files_.end()) return Status::NotFound("cannot open", path);
    if (it->second.state == FileState::kNotRegular) {
      return Status::NotRegular("not a regular file", path);
    }
    if (need_write && it->second.state == FileState::kReadOnly) {
      return Status::ReadOnly("read-only file", path);
    }
    *file = std::make_unique<MemoryFile>(path, &it->second.bytes, &crash);
    return Status::OK();
  }

  static std::string LastName(const std::string& path) {
    std::string p = path.substr(0, path.find('\0'));
    size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? p : p.substr(cut + 1);
  }

  std::map<std::string, Entry> files_;
};

}  // namespace orva::fuzzing

#endif  // ORVA_FUZZ_MEMORY_ENV_H_
