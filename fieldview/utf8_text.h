// Shift-JIS texts of the host (titles, names, messages) in UTF-8, for what
// fieldview writes for programs.
#ifndef ORVA_FIELDVIEW_UTF8_TEXT_H_
#define ORVA_FIELDVIEW_UTF8_TEXT_H_

#include <string>
#include <string_view>

#include "common/console_codec.h"

namespace orva::fieldview {

// Every character as glibc's CP932 reads it; a byte that starts no
// character, or a first byte without its second, becomes U+FFFD. Control
// bytes stay as they are. The result is well-formed UTF-8.
std::string SjisToUtf8(ConsoleCodec* codec, std::string_view sjis);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_UTF8_TEXT_H_
