#include "common/console_utf8.h"

#include <limits>
#include <utility>

#include "common/console_controls.h"
#include "common/sjis.h"

namespace orva {

namespace {

// The most UTF-8 bytes that can stand for one Shift-JIS byte of an answer.
constexpr size_t kUtf8PerSjisByte = 4;

}  // namespace

Utf8Console::Utf8Console(std::unique_ptr<Console> raw,
                         std::unique_ptr<ConsoleCodec> codec, bool input_echoed,
                         Terminals terminals)
    : raw_(std::move(raw)),
      codec_(std::move(codec)),
      input_echoed_(input_echoed),
      terminals_(terminals) {}

Utf8Console::~Utf8Console() { Flush().IgnoreError(); }

Status Utf8Console::Write(std::string_view bytes) {
  for (char b : bytes) {
    auto c = static_cast<unsigned char>(b);
    if (!held_.empty()) {
      if (IsTrailByte(c)) {
        held_.push_back(b);
        PutChar(held_);
        held_.clear();
        continue;
      }
      ReleaseHeldByte();
    }
    if (IsLeadByte(c)) {
      held_.push_back(b);  // its second byte may come with the next Write
      continue;
    }
    PutChar(std::string_view(&b, 1));
  }
  return Push();
}

Status Utf8Console::ReadLine(size_t max_bytes, std::string* answer) {
  ReleaseHeldByte();
  ORVA_RETURN_IF_ERROR(Push());

  // Enough of the typed line that its first max_bytes bytes in Shift-JIS
  // are all there: every Shift-JIS byte comes from at most four UTF-8
  // bytes, and one more character may straddle the limit.
  size_t limit = std::numeric_limits<size_t>::max();
  if (max_bytes < (limit - kUtf8PerSjisByte) / kUtf8PerSjisByte) {
    limit = max_bytes * kUtf8PerSjisByte + kUtf8PerSjisByte;
  }
  std::string typed;
  ORVA_RETURN_IF_ERROR(raw_->ReadLine(limit, &typed));
  *answer = codec_->Utf8ToSjis(typed);
  if (answer->size() > max_bytes) answer->resize(max_bytes);

  if (input_echoed_) {
    // Ctrl-D leaves the cursor after the prompt and what was typed; the
    // row ends here as Enter would have ended it, so what follows, the
    // shell's prompt included, starts a row of its own.
    if (raw_->AtEndOfInput() && (column_ > 0 || !typed.empty())) {
      out_.push_back('\n');
    }
    column_ = 0;
    wrapped_ = false;
  }
  return Status::OK();
}

bool Utf8Console::AtEndOfInput() const { return raw_->AtEndOfInput(); }

Status Utf8Console::Flush() {
  ReleaseHeldByte();
  ORVA_RETURN_IF_ERROR(Push());
  return raw_->Flush();
}

void Utf8Console::Note(std::string_view text) {
  raw_->Note(NoteInUtf8(codec_.get(), text, terminals_.notes));
}

std::string NoteInUtf8(ConsoleCodec* codec, std::string_view text,
                       bool at_terminal) {
  std::string utf8 = codec->SjisToUtf8(text);
  if (!at_terminal) return utf8;
  return EscapeControls(utf8, ControlText::kUtf8, LineEnds::kEscaped);
}

ConsoleCodec* NoteCodec(Console* console) {
  if (auto* utf8 = dynamic_cast<Utf8Console*>(console)) return utf8->codec();
  if (auto* notes = dynamic_cast<Utf8NotesConsole*>(console)) {
    return notes->codec();
  }
  return nullptr;
}

std::string OperatorTextForNote(Console* console, std::string_view text) {
  ConsoleCodec* codec = NoteCodec(console);
  return codec != nullptr ? codec->Utf8ToSjis(text) : std::string(text);
}

void Utf8Console::PutChar(std::string_view ch) {
  if (ch.size() == 2) {
    uint32_t cp = 0;
    if (!codec_->SjisCharToUtf8(ch, &scratch_, &cp)) {
      scratch_.assign(kReplacementUtf8);
      cp = 0xFFFD;
    }
    if (PutEscaped(cp)) return;
    // A double-byte character takes two columns on the console; one that
    // the terminal draws narrow gets a blank beside it.
    if (!IsWideCodePoint(cp)) scratch_.push_back(' ');
    PutCell(scratch_, 2);
    return;
  }

  auto c = static_cast<unsigned char>(ch[0]);
  if (c < 0x80 && PutEscaped(c)) return;
  if (c >= 0x20 && c < 0x7F) {
    PutCell(ch, 1);
  } else if (c == '\n') {
    // The program's line end. Right after a full row, the row has been
    // broken already and this line end is that break.
    if (!wrapped_) out_.push_back('\n');
    column_ = 0;
    wrapped_ = false;
  } else if (c == '\r') {
    out_.push_back('\r');  // keeps wrapped_: CR LF ends a row as LF does
    column_ = 0;
  } else if (c == '\t') {
    int next = (column_ / 8 + 1) * 8;
    out_.append(static_cast<size_t>(next - column_), ' ');
    column_ = next;
    wrapped_ = false;
    if (column_ >= kColumns) EndFullRow();
  } else if (c == 0x07) {
    out_.push_back('\a');
  } else if (c < 0x20 || c == 0x7F) {
    PutControl(c);
  } else {
    // Half-width katakana, or a byte that encodes no character.
    uint32_t cp = 0;
    if (!codec_->SjisCharToUtf8(ch, &scratch_, &cp)) {
      scratch_.assign(kReplacementUtf8);
      cp = 0xFFFD;
    }
    if (PutEscaped(cp)) return;
    PutCell(scratch_, 1);
  }
}

// Judged on the converted character, so that a C library whose CP932
// table gives a byte a C1 or format character's code point cannot pass it.
bool Utf8Console::PutEscaped(uint32_t c) {
  if (!terminals_.output || !IsControl(c)) return false;
  const std::string escape = ControlEscape(c);
  PutCell(escape, static_cast<int>(escape.size()));
  return true;
}

// Into a pipe or a file, the other control bytes are shown by their
// control pictures (U+2400 to U+241F, U+2421).
void Utf8Console::PutControl(unsigned char c) {
  char picture[3] = {'\xE2', '\x90',
                     static_cast<char>(c == 0x7F ? 0xA1 : 0x80 + c)};
  PutCell(std::string_view(picture, 3), 1);
}

void Utf8Console::PutCell(std::string_view utf8, int width) {
  if (column_ + width > kColumns) {
    // Column 80 stays empty; the character opens the next row.
    out_.push_back('\n');
    column_ = 0;
  }
  out_.append(utf8);
  column_ += width;
  wrapped_ = false;
  if (column_ >= kColumns) EndFullRow();
}

void Utf8Console::EndFullRow() {
  out_.push_back('\n');
  column_ = 0;
  wrapped_ = true;
}

void Utf8Console::ReleaseHeldByte() {
  if (held_.empty()) return;
  held_.clear();
  PutCell(kReplacementUtf8, 1);
}

Status Utf8Console::Push() {
  if (out_.empty()) return Status::OK();
  Status s = raw_->Write(out_);
  out_.clear();
  return s;
}

}  // namespace orva
