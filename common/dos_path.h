// Mapping of DOS path texts onto host paths.
//
// A path text is a directory prefix followed directly by a name, as the
// programs build it. Every backslash that is not the second byte of a
// Shift-JIS double-byte character separates components, and so does "/".
// A leading drive letter "X:" stands for the host directory named by the
// environment variable ORVA_DRIVE_X (X in capitals), or for "/" when that
// is not set. As on DOS, the text ends at its first NUL byte. Matching the
// components against the file system, without regard to the case of ASCII
// letters, is the platform's part (env_posix).
#ifndef ORVA_COMMON_DOS_PATH_H_
#define ORVA_COMMON_DOS_PATH_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

struct SplitPath {
  // Host directory the components start from: empty for the current
  // directory, otherwise an absolute host path such as "/" or "/srv/c".
  std::string root;
  // Components in order, as written; empty components are dropped.
  std::vector<std::string> parts;
};

// Looks up the host directory of a drive letter (given in capitals); false
// when there is none.
using DriveLookup = std::function<bool(char letter, std::string* dir)>;

SplitPath SplitDosPath(std::string_view text, const DriveLookup& drive);

// ASCII-only upper-casing of a file name component, as DOS compares names;
// the second byte of a Shift-JIS double-byte character is left alone.
std::string FoldName(std::string_view name);

// Whether two names are one to DOS (equal after FoldName), without making
// the folded texts.
bool SameFoldedName(std::string_view a, std::string_view b);

// Splits a path text at its last separator into the directory prefix (with
// the separator) and the name after it. False when there is no separator,
// nothing after the last one, or a NUL in the text: SplitDosPath then
// says what the text names.
bool SplitAtLastSeparator(std::string_view text, std::string_view* dir,
                          std::string_view* name);

// How many bytes of a path text are its directory: up to and with its last
// separator, else its drive ("C:"), else none. The rest is a name in that
// directory, or a beginning of one.
size_t DirectoryPrefixLength(std::string_view text);
inline std::string DirectoryOf(std::string_view text) {
  return std::string(text.substr(0, DirectoryPrefixLength(text)));
}

// Of two spellings on disk of one name (equal after FoldName), whether a
// lookup of `asked` takes `a` rather than `b`: the exact spelling first,
// then the first in byte order.
bool PrefersSpelling(std::string_view asked, std::string_view a,
                     std::string_view b);

}  // namespace orva

#endif  // ORVA_COMMON_DOS_PATH_H_
