// Control characters of the console's text at a terminal. A name or a text
// of the host (a title, a directory) may hold any byte, and at a terminal
// a control would steer it: ESC ] 0 ; ... BEL retitles it, ESC [ 2 J
// clears it. So where standard output or standard error is a terminal,
// whatever the locale and the setting, each control of the text on it is
// shown as one visible ASCII escape, the same on both streams; into a pipe
// or a file the text stays exactly as it is.
//
// A control is judged after the text is decoded:
//  - Shift-JIS text: C0 but the line end (LF), and DEL. Bytes 0x80 to 0x9F
//    are first bytes of double-byte characters there, and a second byte is
//    never below 0x40 nor 0x7F, so a control is always a byte of its own;
//  - UTF-8 text (the Shift-JIS shown converted): those, the C1 controls
//    U+0080 to U+009F, and the characters that move, hide or reorder text
//    (bidirectional marks, embeddings, overrides and isolates, zero-width
//    and other invisible format characters, the line and paragraph
//    separators); console_controls.cc lists them in one table.
//
// The escape: caret notation for C0 and DEL (ESC is ^[, BEL ^G, DEL ^?),
// <U+XXXX> for the others (<U+0085>, <U+202E>). An escape takes as many
// columns as it has characters.
#ifndef ORVA_COMMON_CONSOLE_CONTROLS_H_
#define ORVA_COMMON_CONSOLE_CONTROLS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/console_mode.h"
#include "common/env.h"

namespace orva {

// True for a control of the character set: for UTF-8 a code point, for
// Shift-JIS a byte (a single-byte character). LF, the line end, is none.
bool IsControl(uint32_t c, ConsoleMode charset);

// The escape of a control.
std::string ControlEscape(uint32_t c);

// Whether an LF of the text is its line end (standard output) or a control
// as well (a note, which is one line whose end the console writes).
enum class LineEnds { kKept, kEscaped };

// The text with each control replaced by its escape. Bytes of UTF-8 text
// that are not well-formed UTF-8 become U+FFFD.
std::string EscapeControls(std::string_view text, ConsoleMode charset,
                           LineEnds line_ends);

// The raw console of a run whose standard output or standard error is a
// terminal: the controls of what goes to a terminal are escaped, and a
// stream that is no terminal is passed on as it is.
class ControlEscapingConsole final : public Console {
 public:
  // `output_sjis`: standard output is a terminal and gets Shift-JIS (a
  // UTF-8 console escapes its own output, as it counts the columns).
  // `notes`: the character set of the notes, where standard error is a
  // terminal.
  ControlEscapingConsole(std::unique_ptr<Console> raw, bool output_sjis,
                         std::optional<ConsoleMode> notes)
      : raw_(std::move(raw)), output_sjis_(output_sjis), notes_(notes) {}

  Status Write(std::string_view bytes) override;
  Status ReadLine(size_t max_bytes, std::string* answer) override {
    return raw_->ReadLine(max_bytes, answer);
  }
  bool AtEndOfInput() const override { return raw_->AtEndOfInput(); }
  Status Flush() override { return raw_->Flush(); }
  void Note(std::string_view text) override;

 private:
  std::unique_ptr<Console> raw_;
  bool output_sjis_;
  std::optional<ConsoleMode> notes_;
};

}  // namespace orva

#endif  // ORVA_COMMON_CONSOLE_CONTROLS_H_
