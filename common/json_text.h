// JSON (RFC 8259) texts for the programs' data output.
#ifndef ORVA_COMMON_JSON_TEXT_H_
#define ORVA_COMMON_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace orva {

// A JSON string of a UTF-8 text: the quote, the backslash and the control
// characters escaped; the rest as it is (the caller gives well-formed
// UTF-8).
std::string JsonString(std::string_view utf8);

}  // namespace orva

#endif  // ORVA_COMMON_JSON_TEXT_H_
