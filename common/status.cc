/*
 * Builds the texts of a failure from the fields of its Status. ToString reuses the line of
 * ConsoleText, while reason() is separate and falls back on the kind.
 */
#include "common/status.h"

namespace orva {

std::string Status::ConsoleText() const {
  if (kind_ == Kind::kOk) return std::string();
  if (kind_ == Kind::kStop || kind_ == Kind::kRefused) return text_;
  std::string line = "Runtime error " + std::to_string(number_);
  // An empty part is left out together with its colon: number 5 with only the path X gives
  // "Runtime error 5: X".
  if (!what_.empty()) line += ": " + what_;
  if (!path_.empty()) line += ": " + path_;
  line += "\n";
  return line;
}

std::string Status::reason() const {
  if (!reason_.empty()) return reason_;
  switch (kind_) {
    case Kind::kNotFound:
      return "No such file or directory";
    case Kind::kReadOnly:
      return "Permission denied";
    case Kind::kNotRegular:
      return "not a regular file";
    case Kind::kBusy:
      return "in use by another process";
    default:
      return "";
  }
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  std::string s = ConsoleText();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace orva
