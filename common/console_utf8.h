// The operator's console on a UTF-8 terminal: the programs' Shift-JIS text
// is shown in UTF-8 and broken into rows as the 80-column console breaks
// it, and typed UTF-8 lines reach the programs as Shift-JIS.
//
// Rows, counted in console columns (a single byte is one column, a
// double-byte character two):
//  - a row that reaches column 80 is full and the cursor moves on to the
//    next row by itself; a line end right after a full row is that move,
//    so it leaves no empty row behind;
//  - a double-byte character that would straddle column 80 moves to the
//    next row whole;
//  - the terminal may be wider than 80 columns; the row breaks are written
//    out as line ends.
#ifndef ORVA_COMMON_CONSOLE_UTF8_H_
#define ORVA_COMMON_CONSOLE_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/console_codec.h"
#include "common/env.h"

namespace orva {

// A note's Shift-JIS text in UTF-8; for a terminal with its controls
// escaped, a line feed included.
std::string NoteInUtf8(ConsoleCodec* codec, std::string_view text,
                       bool at_terminal);

class Utf8Console final : public Console {
 public:
  static constexpr int kColumns = 80;

  // Which of its streams are terminals. There the text's controls are
  // shown by their escapes (console_controls.h), each in as many columns as
  // it has characters. Into a pipe or a file (ORVA_CONSOLE=utf-8) BEL, CR
  // and the line end stay as they are, a tab becomes blanks up to the next
  // eighth column, other C0 controls and DEL show by their control
  // pictures (␛, ␡), and the notes keep their text.
  struct Terminals {
    bool output;
    bool notes;
  };

  // `input_echoed`: the terminal shows what the operator types, line end
  // included, so after a read the cursor stands at the start of a row.
  Utf8Console(std::unique_ptr<Console> raw, std::unique_ptr<ConsoleCodec> codec,
              bool input_echoed, Terminals terminals = {});
  ~Utf8Console() override;

  Status Write(std::string_view bytes) override;
  // The answer is the first max_bytes bytes of the typed line after its
  // conversion to Shift-JIS.
  Status ReadLine(size_t max_bytes, std::string* answer) override;
  bool AtEndOfInput() const override;
  // A first byte still waiting for its second byte is shown as it is (as
  // a sign for no character), so that nothing is lost at the end of a run.
  Status Flush() override;
  // Shows the note's Shift-JIS in UTF-8, as the console's text.
  void Note(std::string_view text) override;
  ConsoleCodec* codec() { return codec_.get(); }

 private:
  // Appends the screen form of one character to out_.
  void PutChar(std::string_view ch);
  void PutCell(std::string_view utf8, int width);
  void PutControl(unsigned char c);
  // A control shown by its escape, at a terminal.
  bool PutEscaped(uint32_t c);
  // Moves on to the next row after the 80th column.
  void EndFullRow();
  // Shows a waiting first byte on its own.
  void ReleaseHeldByte();
  Status Push();

  std::unique_ptr<Console> raw_;
  std::unique_ptr<ConsoleCodec> codec_;
  bool input_echoed_;
  Terminals terminals_;

  int column_ = 0;        // columns used in the current row, 0 to 79
  bool wrapped_ = false;  // the last row filled up and was broken
  std::string held_;      // a first byte whose second byte has not come yet
  std::string out_;       // converted text not yet passed on
  std::string scratch_;   // conversion buffer
};

// A Shift-JIS console (its output into a pipe or a file) whose notes go to
// a UTF-8 terminal: the notes are shown in UTF-8, with their controls
// escaped, the rest is passed on as it is.
class Utf8NotesConsole final : public Console {
 public:
  Utf8NotesConsole(std::unique_ptr<Console> raw,
                   std::unique_ptr<ConsoleCodec> codec)
      : raw_(std::move(raw)), codec_(std::move(codec)) {}

  Status Write(std::string_view bytes) override { return raw_->Write(bytes); }
  Status ReadLine(size_t max_bytes, std::string* answer) override {
    return raw_->ReadLine(max_bytes, answer);
  }
  bool AtEndOfInput() const override { return raw_->AtEndOfInput(); }
  Status Flush() override { return raw_->Flush(); }
  void Note(std::string_view text) override {
    raw_->Note(NoteInUtf8(codec_.get(), text, true));
  }
  ConsoleCodec* codec() { return codec_.get(); }

 private:
  std::unique_ptr<Console> raw_;
  std::unique_ptr<ConsoleCodec> codec_;
};

// The codec by which the console shows its notes in UTF-8, or nullptr when
// it shows them as they are.
ConsoleCodec* NoteCodec(Console* console);

// A note's text is Shift-JIS on the programs' side, as the console's text
// is. Text of the operator's own that goes into one (a command-line
// argument, a directory from the environment) is in the locale's UTF-8
// where the console shows notes in UTF-8: this gives its Shift-JIS form
// there, so that the note shows it as given (a character without one as
// U+FFFD), and the text unchanged elsewhere.
std::string OperatorTextForNote(Console* console, std::string_view text);

}  // namespace orva

#endif  // ORVA_COMMON_CONSOLE_UTF8_H_
