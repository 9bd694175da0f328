// Control characters of the console's text at a terminal. A name or a text
// of the host (a title, a directory) may hold any byte, and at a terminal
// a control would steer it: ESC ] 0 ; ... BEL retitles it, ESC [ 2 J
// clears it. So where standard output or standard error is a terminal,
// whatever the locale and the setting, each control of the text on it is
// shown as one visible ASCII escape, the same on both streams; into a pipe
// or a file the text stays exactly as it is.
//
// A control is judged after the text is decoded:
//  - C0 but the line end, and DEL. These are characters of their own in
//    every text the console writes: in Shift-JIS no second byte is below
//    0x40 or 0x7F (and 0x80 to 0x9F are first bytes of double-byte
//    characters), in UTF-8 no byte of a longer sequence is below 0x80. So
//    the POSIX console escapes them on both streams, whatever the text;
//  - in UTF-8 text (the Shift-JIS shown converted) also the C1 controls
//    U+0080 to U+009F and the characters that move, hide or reorder text
//    (bidirectional marks, embeddings, overrides and isolates, zero-width
//    and other invisible format characters, the line and paragraph
//    separators). The UTF-8 console escapes them in its text and its
//    notes. console_controls.cc lists every control in one table.
//
// The escape: caret notation for C0 and DEL (ESC is ^[, BEL ^G, DEL ^?),
// <U+XXXX> for the others (<U+0085>, <U+202E>). An escape takes as many
// columns as it has characters.
#ifndef ORVA_COMMON_CONSOLE_CONTROLS_H_
#define ORVA_COMMON_CONSOLE_CONTROLS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace orva {

// True for a control code point; LF, the line end, is none.
bool IsControl(uint32_t code_point);

// The escape of a control.
std::string ControlEscape(uint32_t code_point);

// How a text is read for its controls.
enum class ControlText {
  kBytes,  // any text the console writes: its C0 and DEL bytes
  kUtf8,   // UTF-8 text: every control
};

// What a line feed of the text is. On standard output the line end, and so
// is a CR directly before it within the text (the CR LF of CSV data). A
// note is one line whose end the console writes: a line feed in it is a
// control, and so is every CR.
enum class LineEnds { kKept, kEscaped };

// The text with each control replaced by its escape. Bytes of UTF-8 text
// that are not well-formed UTF-8 become U+FFFD.
std::string EscapeControls(std::string_view text, ControlText kind,
                           LineEnds line_ends);

}  // namespace orva

#endif  // ORVA_COMMON_CONSOLE_CONTROLS_H_
