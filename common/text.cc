/*
 * Formats numbers as fixed-width text, capitalises strings and turns an environment variable into
 * a directory prefix.
 */
#include "common/text.h"

namespace orva {

std::string ZeroPad(uint16_t value, int n) {
  // Keeps a negative n from becoming a huge size in the cast below.
  if (n < 1) n = 1;
  std::string out(static_cast<size_t>(n), '0');
  unsigned v = value;
  // Filled from the right, so 1234 with n = 3 gives "234".
  for (int i = n - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out;
}

std::string UpperString(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

Status ResolveDir(Env* env, const std::string& var, std::string* dir) {
  std::string value;
  if (env->GetVar(var, &value) && !value.empty()) {
    *dir = value;
    return Status::OK();
  }
  std::string cwd;
  ORVA_RETURN_IF_ERROR(env->GetCurrentDir(&cwd));
  // The empty test comes first because back() needs a character; an empty path becomes "/".
  if (cwd.empty() || cwd.back() != '/') cwd.push_back('/');
  *dir = cwd;
  return Status::OK();
}

std::string CurrentDirHint(Env* env, const std::string& var) {
  std::string value;
  const bool set = env->GetVar(var, &value);
  // Same test as in ResolveDir, so the hint agrees with the directory chosen there.
  if (set && !value.empty()) return "";
  return " (" + var + (set ? " is empty" : " is not set") + ", so the current directory is used)";
}

std::string RightAlign(long long value, int width) {
  std::string digits = std::to_string(value);
  // Returning here keeps the unsigned subtraction below from wrapping.
  if (static_cast<int>(digits.size()) >= width) return digits;
  return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

}  // namespace orva
