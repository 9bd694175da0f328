#include "fieldview/definition_reader.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "common/dos_path.h"
#include "common/number_text.h"
#include "common/program_end.h"
#include "common/sjis.h"
#include "common/text.h"
#include "fieldview/messages.h"
#include "fieldview/source_text.h"

namespace orva::fieldview {

namespace {

constexpr size_t kNameBytes = 16;
constexpr uint8_t kNoAttribute = 0xFF;
constexpr int16_t kWordMax = 32767;

// Condition keywords and their codes; no keyword has the code 2.
struct Condition {
  const char* keyword;
  uint8_t code;
};
constexpr Condition kConditions[] = {
    {"EQ", 0}, {"IN", 1}, {"GE", 3}, {"GT", 4},
    {"LE", 5}, {"LT", 6}, {"FT", 7}, {"FE", 8},
};
constexpr uint8_t kCondFT = 7;
constexpr uint8_t kCondFE = 8;

// What a streamed source is read in.
constexpr size_t kChunkBytes = 4096;

Status TooLarge(const std::string& def_file_name) {
  return Status::Stop(kExitFailure,
                      def_file_name + msg::kFileSizeError + "\n")
      .About(def_file_name,
             "larger than 1 MiB, the most a definition source may be");
}

// A value kept at full size, stored into a 16-bit word without wrapping.
int16_t ClampToWord(int64_t v) {
  return static_cast<int16_t>(v > kWordMax ? kWordMax : v);
}

class DefinitionReader {
 public:
  DefinitionReader(SourceText* text, const std::string& def_file_name)
      : text_(text), def_file_name_(def_file_name) {}

  Status Read(DatabaseEntry* entry);

 private:
  Status ReadDefLine(std::string* line);
  Status ReadAttribute(FieldDef* field, uint8_t* code);
  Status ReadFlag(uint8_t* flag);
  Status ReadCondition(uint8_t* code);

  // A stop with its console text, and for the note beside it the line
  // it is about and what is wrong there.
  Status Error(std::string text, int64_t line, const std::string& what) const {
    return Status::Stop(kExitFailure, def_file_name_ + std::move(text))
        .About(def_file_name_, "line " + std::to_string(line) + ": " + what);
  }
  Status AttributeError(const std::string& text,
                        const std::string& what) const {
    return Error(msg::kAttributeError + text + "\n" + text + "\n",
                 def_line_number_, what);
  }

  SourceText* text_;
  const std::string& def_file_name_;
  std::string def_line_;         // the last physical line read, as read
  int64_t def_line_number_ = 0;  // physical lines read so far
  int64_t record_size_ = 0;      // bytes the fields read so far take
  int64_t width_ = 0;            // full value of the last S width read
  bool at_end_ = false;          // the last ReadDefLine met the end
};

Status DefinitionReader::ReadDefLine(std::string* line) {
  line->clear();
  for (;;) {
    ORVA_RETURN_IF_ERROR(text_->AtEnd(&at_end_));
    if (at_end_) return Status::OK();
    ++def_line_number_;
    ORVA_RETURN_IF_ERROR(text_->ReadLine(&def_line_));
    size_t p = def_line_.find(';');
    if (p == std::string::npos) p = def_line_.size();
    while (p > 0 && (def_line_[p - 1] == ' ' || def_line_[p - 1] == '\t')) --p;
    if (p > 0) {
      line->assign(def_line_, 0, p);
      return Status::OK();
    }
  }
}

Status DefinitionReader::ReadAttribute(FieldDef* field, uint8_t* code) {
  std::string line;
  ORVA_RETURN_IF_ERROR(ReadDefLine(&line));
  if (line.empty()) {
    // Only the end of the source gives an empty line here; the flag line,
    // missing as well, then stops the reading.
    *code = kNoAttribute;
    return Status::OK();
  }
  char c = UpperAscii(line[0]);
  if (c == 'I') {
    field->number_word = 2;
    *code = FieldDef::kInteger;
    return Status::OK();
  }
  if (c == 'R') {
    field->number_word = 4;
    *code = FieldDef::kReal;
    return Status::OK();
  }
  if (c != 'S' && c != 'L') {
    return AttributeError(line, "the attribute begins with none of I, R, S, L");
  }

  std::string rest = line.substr(1);
  std::optional<int32_t> number = ParseWholeNumber(rest);
  if (!number) {
    return AttributeError(rest, std::string("what follows ") + c +
                                    " is not a whole number");
  }
  int64_t value = *number;
  int64_t magnitude = value < 0 ? -value : value;
  if (c == 'S') {
    // The width keeps its full value for the size check; an accepted
    // width (at most 255) always fits the word.
    width_ = magnitude;
    field->number_word = ClampToWord(magnitude);
    field->neg_width_flag = value < 0 ? 1 : 0;
    *code = FieldDef::kText;
  } else {
    // Nothing reads the number of an L field; a magnitude above the word's
    // range is kept at its largest value rather than wrapped.
    field->number_word = ClampToWord(magnitude);
    field->long_flag = value < 0 ? 0 : 1;
    *code = FieldDef::kLong;
  }
  return Status::OK();
}

Status DefinitionReader::ReadFlag(uint8_t* flag) {
  std::string line;
  ORVA_RETURN_IF_ERROR(ReadDefLine(&line));
  line = UpperSjis(line);
  if (line == "TRUE") {
    *flag = 1;
    return Status::OK();
  }
  if (line == "FALSE") {
    *flag = 0;
    return Status::OK();
  }
  return Error(" (" + std::to_string(def_line_number_) + msg::kFlagError +
                   "\n" + def_line_ + "\n",
               def_line_number_,
               at_end_
                   ? "the source ends where a TRUE or FALSE line is due"
                   : "the flag is neither TRUE nor FALSE");
}

Status DefinitionReader::ReadCondition(uint8_t* code) {
  std::string line;
  ORVA_RETURN_IF_ERROR(ReadDefLine(&line));
  std::string head = UpperSjis(line).substr(0, 2);
  for (const Condition& cond : kConditions) {
    if (head == cond.keyword) {
      *code = cond.code;
      return Status::OK();
    }
  }
  return Error(msg::kConditionError + head + "\n" + head + "\n",
               def_line_number_,
               at_end_
                   ? "the source ends where a condition line is due"
                   : "the condition is none of EQ, IN, GE, GT, LE, LT, FT, FE");
}

Status DefinitionReader::Read(DatabaseEntry* entry) {
  int k = 0;
  // A definition beyond the table's slots is read into a spare record, so
  // that its own errors are reported before the count is.
  FieldDef spare;
  for (;;) {
    bool at_end = false;
    ORVA_RETURN_IF_ERROR(text_->AtEnd(&at_end));
    if (at_end) break;
    ++k;
    FieldDef* field = k <= DatabaseEntry::kFieldSlots
                          ? &entry->field_table[static_cast<size_t>(k - 1)]
                          : &spare;

    std::string name;
    ORVA_RETURN_IF_ERROR(ReadDefLine(&name));
    const int64_t name_line = def_line_number_;
    // The cut counts bytes and may split a double-byte character.
    name.resize(kNameBytes, ' ');
    field->field_name.Assign(name);

    uint8_t attr = kNoAttribute;
    ORVA_RETURN_IF_ERROR(ReadAttribute(field, &attr));
    const int64_t attribute_line = def_line_number_;
    if (attr != kNoAttribute) field->attr_code = attr;
    ORVA_RETURN_IF_ERROR(ReadFlag(&field->true_false));
    ORVA_RETURN_IF_ERROR(ReadCondition(&field->cond_code));

    if (k > DatabaseEntry::kFieldSlots) {
      return Error(std::string(msg::kFieldCountError) + "\n", name_line,
                   "a 33rd definition, more than the 32 a field table holds");
    }

    if (attr == FieldDef::kText) {
      // A text field with the condition FT or FE takes twice its width.
      int64_t width = width_;
      if (field->cond_code == kCondFT || field->cond_code == kCondFE) {
        width *= 2;
      }
      // A width held at the word's largest value is still far above the
      // record's limit, so the size check comes out the same.
      field->number_word = ClampToWord(width);
    }
    if (attr == FieldDef::kLong) field->cond_code = 0;
    if (attr != kNoAttribute) record_size_ += FieldByteCount(*field);
    if (record_size_ > kMaxRecordBytes) {
      return Error(std::string(msg::kFieldLengthError) + "\n", attribute_line,
                   "the fields take " + std::to_string(record_size_) +
                       " bytes with this one, more than the 255 of a record");
    }
  }
  entry->field_count = static_cast<int16_t>(k);
  return Status::OK();
}

}  // namespace

Status ReadDefinitionSource(std::string_view bytes,
                            const std::string& def_file_name,
                            DatabaseEntry* entry) {
  if (bytes.size() > kMaxSourceBytes) return TooLarge(def_file_name);
  SourceText text(bytes);
  return DefinitionReader(&text, def_file_name).Read(entry);
}

Status ReadDefinitionFile(File* file, const std::string& def_file_name,
                          DatabaseEntry* entry) {
  uint64_t size = 0;
  ORVA_RETURN_IF_ERROR(file->Size(&size));
  if (size > kMaxSourceBytes) return TooLarge(def_file_name);
  SourceText text(file, kChunkBytes, kMaxSourceBytes);
  Status read = DefinitionReader(&text, def_file_name).Read(entry);
  if (read.kind() == Status::Kind::kRuntime || !text.at_limit()) return read;
  // Read up to the bound: a file that grew meanwhile was read cut, so
  // what came of it does not count.
  ORVA_RETURN_IF_ERROR(file->Size(&size));
  return size > kMaxSourceBytes ? TooLarge(def_file_name) : read;
}

SourceState SourceStates::of(int n) const {
  return state[static_cast<size_t>(n - 1)];
}

Status LoadDefinitions(Env* env, Catalogue* catalogue, int only,
                       SourceStates* states) {
  SourceStates own;
  if (states == nullptr) states = &own;
  for (int n = 1; n <= catalogue->count; ++n) {
    SourceState& state = states->state[static_cast<size_t>(n - 1)];
    DatabaseEntry& entry = catalogue->entry(n);
    const std::string def_file_name = DatabaseBase(*catalogue, n) + ".DEF";
    // Told by the catalogue's reader; nothing is opened by such a text.
    if (DataDirDamaged(entry)) {
      state = SourceState::kUnreadable;
      continue;
    }
    // A source is shown only as its directory's owner could read it.
    EnterHostDirectory(env, DirectoryOf(entry.data_dir.str()));
    std::unique_ptr<File> file;
    // A database without a readable source keeps its catalogue table. A
    // source that is not there is the normal case; its directory not
    // there, or a source there that cannot be read, is told beside the
    // console.
    Status opened = env->OpenRead(def_file_name, &file);
    if (opened.IsNotFound() && opened.number() == rte::kFileNotFound) {
      state = SourceState::kAbsent;
      continue;
    }
    if (!opened.ok()) {
      state = SourceState::kUnreadable;
      if (opened.IsNotFound()) {
        env->console()->Note(
            env->LinuxSide(entry.data_dir.str(),
                           "the directory of database " + std::to_string(n) +
                               " is not there"));
      } else {
        NoteLinuxSide(env, opened);
      }
      continue;
    }
    Status read = ReadDefinitionFile(file.get(), def_file_name, &entry);
    if (read.IsStop() && only != 0 && n != only) {
      // Not the database asked for: its error is told, not a stop.
      state = SourceState::kWrong;
      NoteLinuxSide(env, read);
    } else {
      ORVA_RETURN_IF_ERROR(read);
      state = SourceState::kRead;
    }
    ORVA_RETURN_IF_ERROR(file->Close());
  }
  return Status::OK();
}

}  // namespace orva::fieldview
