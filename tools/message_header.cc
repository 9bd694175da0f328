// Writes a program's message header from its list of console texts.
//
//   message_header LIST HEADER NAME
//
// LIST holds the texts as the operator reads them, in UTF-8; HEADER gets
// each as its Shift-JIS bytes (CP932, by glibc's iconv), so that no byte of
// a message is written out by hand. NAME is the header's include name, such
// as "purge/messages.h"; the list is NAME with ".txt" for ".h".
//
// The list, line by line:
//   # ...                 a comment; the comments directly above the
//                         namespace line or a text go into the header
//   namespace orva::x     the namespace of the texts, once, before them
//   kName "text"          a text: everything between the first and the last
//                         double quote of the line, taken as it stands
//   (blank)               ends a run of comments
//
// Every text becomes `inline constexpr char kName[]`. A text with a
// character that has no Shift-JIS form, a name given twice or a line of any
// other shape fails the build with the line's number.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Text {
  std::vector<std::string> comments;
  std::string name;
  std::string utf8;
  std::string sjis;
};

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '_';
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

// The first byte of a Shift-JIS double-byte character.
bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

bool ToSjis(iconv_t cd, const std::string& utf8, std::string* sjis) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string in = utf8;
  std::string out(in.size() * 2 + 8, '\0');
  char* src = in.data();
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) {
    return false;
  }
  out.resize(out.size() - dst_left);
  *sjis = out;
  return true;
}

// The bytes as the body of a C++ string literal, cut into pieces of about
// 64 columns. Both bytes of a double-byte character and every byte outside
// printable ASCII are written in hex; a hex digit right after a hex escape
// starts a new piece, so that it is not taken into the escape.
std::vector<std::string> LiteralPieces(const std::string& bytes) {
  std::vector<std::string> pieces(1);
  bool after_escape = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const size_t n = IsLeadByte(c) && i + 1 < bytes.size() ? 2 : 1;
    std::string code;
    bool escaped = false;
    for (size_t k = 0; k < n; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if (n == 1 && b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
        code += static_cast<char>(b);
      } else {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", b);
        code += hex;
        escaped = true;
      }
    }
    if (pieces.back().size() + code.size() > 64 ||
        (after_escape && !escaped && IsHexDigit(code[0]))) {
      pieces.emplace_back();
    }
    pieces.back() += code;
    after_escape = escaped;
    i += n - 1;
  }
  return pieces;
}

std::string Guard(const std::string& name) {
  std::string guard = "ORVA_";
  for (char c : name) {
    guard += IsNameChar(c)
                 ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c)
                 : '_';
  }
  return guard + "_";
}

int Fail(const std::string& list, int line, const std::string& why) {
  std::cerr << list << ":" << line << ": " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: message_header LIST HEADER NAME\n";
    return 2;
  }
  const std::string list_path = argv[1];
  const std::string header_path = argv[2];
  const std::string name = argv[3];
  const std::string list_name =
      name.substr(0, name.size() - (name.size() >= 2 ? 2 : 0)) + ".txt";

  std::ifstream list(list_path, std::ios::binary);
  if (!list) {
    std::cerr << list_path << ": cannot be read\n";
    return 1;
  }
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::cerr << "no UTF-8 to CP932 conversion in the C library\n";
    return 1;
  }

  std::vector<std::string> pending;  // comments directly above
  std::vector<std::string> file_comments;
  std::string space;
  std::vector<Text> texts;
  std::set<std::string> names;
  std::string line;
  int number = 0;
  int status = 0;
  while (status == 0 && std::getline(list, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      pending.clear();
    } else if (line[0] == '#') {
      // In the header a comment that ends in a backslash would run on into
      // the next line.
      if (line.back() == '\\') {
        status = Fail(list_name, number, "a comment ends in a backslash");
      }
      std::string text = line.substr(1);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      pending.push_back(text);
    } else if (line.rfind("namespace ", 0) == 0) {
      if (!space.empty() || !texts.empty()) {
        status =
            Fail(list_name, number, "one namespace line, before the texts");
      }
      space = line.substr(10);
      file_comments = pending;
      pending.clear();
    } else {
      size_t end = 0;
      while (end < line.size() && IsNameChar(line[end])) ++end;
      const size_t open = line.find('"');
      const size_t close = line.rfind('"');
      Text t;
      t.name = line.substr(0, end);
      if (space.empty()) {
        status = Fail(list_name, number, "a text before the namespace line");
      } else if (t.name.size() < 2 || t.name[0] != 'k' ||
                 open == std::string::npos || close == open ||
                 line.find_first_not_of(" \t", end) != open ||
                 line.find_first_not_of(" \t", close + 1) !=
                     std::string::npos) {
        status = Fail(list_name, number, "expected: kName \"text\"");
      } else if (!names.insert(t.name).second) {
        status = Fail(list_name, number, t.name + " is given twice");
      } else {
        t.utf8 = line.substr(open + 1, close - open - 1);
        if (!ToSjis(cd, t.utf8, &t.sjis)) {
          status = Fail(list_name, number,
                        "not UTF-8, or a character without a Shift-JIS form");
        }
        t.comments = pending;
        pending.clear();
        texts.push_back(t);
      }
    }
  }
  iconv_close(cd);
  if (status == 0 && space.empty())
    status = Fail(list_name, number, "no namespace line");
  if (status != 0) return status;

  std::ostringstream out;
  for (const std::string& c : file_comments) out << "// " << c << "\n";
  out << "//\n// Made by the build from " << list_name
      << "; change the texts there.\n";
  const std::string guard = Guard(name);
  out << "#ifndef " << guard << "\n#define " << guard << "\n\nnamespace "
      << space << " {\n";
  for (const Text& t : texts) {
    out << "\n";
    for (const std::string& c : t.comments) out << "// " << c << "\n";
    out << "// \"" << t.utf8 << "\"\n";
    out << "inline constexpr char " << t.name << "[] =";
    for (const std::string& piece : LiteralPieces(t.sjis)) {
      out << "\n    \"" << piece << "\"";
    }
    out << ";\n";
  }
  out << "\n}  // namespace " << space << "\n\n#endif  // " << guard << "\n";

  std::ofstream header(header_path, std::ios::binary | std::ios::trunc);
  header << out.str();
  header.close();
  if (!header) {
    std::cerr << header_path << ": cannot be written\n";
    return 1;
  }
  return 0;
}
