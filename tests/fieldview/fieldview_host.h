// A fixture host for end-to-end runs of the field display utility: drive D:
// is a fresh directory holding the catalogue and the databases' folders, and
// the expected console texts are built from UTF-8 through iconv.
#ifndef ORVA_TESTS_FIELDVIEW_FIELDVIEW_HOST_H_
#define ORVA_TESTS_FIELDVIEW_FIELDVIEW_HOST_H_

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sjis_text.h"
#include "tests/support/host_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace orva::testing {

class FieldviewHost {
 public:
  // The catalogue at D:\ORVA.CFG; with `folders`, each database's folder
  // on D:\ is made (as a sound host has them) where it is not there yet.
  void WriteCatalogue(const std::vector<DatabaseEntry>& entries,
                      bool folders = true) {
    WriteHostFile(dir.Sub("ORVA.CFG"), EncodeCatalogue(entries));
    if (!folders) return;
    for (const DatabaseEntry& e : entries) {
      std::string folder = e.data_dir.str();
      // Only plain names: a Shift-JIS one may hold 0x5C as a second byte.
      if (folder.rfind("D:\\", 0) != 0 ||
          std::any_of(folder.begin(), folder.end(),
                      [](char c) { return (c & 0x80) != 0; })) {
        continue;
      }
      folder.erase(0, 3);
      for (char& c : folder) c = c == '\\' ? '/' : c;
      std::filesystem::create_directories(dir.Sub(folder));
    }
  }
  // A database folder D:\<folder>\ with its source (name in small letters,
  // found whatever its case).
  void WriteSource(const std::string& folder, int n, const std::string& text) {
    std::string nn = (n < 10 ? "0" : "") + std::to_string(n);
    WriteHostFile(dir.Sub(folder + "/orva" + nn + ".def"), text);
  }

  RunResult Run(const std::string& input,
                std::vector<std::string> env = {"BBSMES=D:\\"}) const {
    RunOptions options;
    options.env = std::move(env);
    options.env.push_back("ORVA_DRIVE_D=" + dir.path());
    options.cwd = dir.path();
    options.input = input;
    return RunProgram("fieldview", options);
  }

  TempDir dir;
};

// Console texts.
inline std::string Head() {
  return "\n\n" + Sjis("*** ＯＲＶＡＳＹＳ フィールドディスプレイ V1.00 ***") +
         "\n\n";
}
inline std::string Prompt() {
  return Sjis("データベースの番号は？ (?:list  0:end)>");
}
inline std::string TooLarge(int maximum) {
  return Sjis("指定は ") + std::to_string(maximum) + Sjis(" までです。") + "\n";
}
inline std::string Ruler() {
  std::string group = Sjis("----+----ﾛ");
  std::string r;
  for (int i = 0; i < 8; ++i) r += group;
  return r;
}
inline std::string ShortRuler() { return Sjis("----+----ﾛ----+"); }
inline std::string Totals(int used) {
  return Sjis("使用済みフィールド ") + std::to_string(used) +
         Sjis(" bytes. 残り ") + std::to_string(255 - used) + " bytes.\n";
}
// A layout whose letters fit on the row under the first ruler.
inline std::string ShortLayout(const std::string& letters) {
  return "\n" + Ruler() + letters + "\n\n" +
         Totals(static_cast<int>(letters.size())) + "\n";
}
// A field's letters: its capital, then small letters.
inline std::string Letters(char capital, int n) {
  if (n < 1) return "";
  return std::string(1, capital) +
         std::string(static_cast<size_t>(n - 1),
                     static_cast<char>(capital - 'A' + 'a'));
}

}  // namespace orva::testing

#endif  // ORVA_TESTS_FIELDVIEW_FIELDVIEW_HOST_H_
