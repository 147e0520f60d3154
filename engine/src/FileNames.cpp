// File-name helpers.
#include "FileNames.h"

#include <sys/stat.h>

#include <cctype>

namespace varlen::detail {

std::string ExtractFileName(const std::string& Path) {
  size_t slash = Path.find_last_of('/');
  // A path that ends in "/" gives an empty name.
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& Path) {
  const size_t nameStart = Path.find_last_of('/') == std::string::npos ? 0 : Path.find_last_of('/') + 1;
  size_t dot = Path.find_last_of('.');
  // In "a.b/c" the last dot is at 1 and the name starts at 4, so there is no extension.
  if (dot == std::string::npos || dot < nameStart) return {};
  return Path.substr(dot);
}

std::string ChangeFileExt(const std::string& Path, const std::string& Ext) {
  const std::string ext = ExtractFileExt(Path);
  // The extension is always the tail of Path, so cutting its length leaves the stem; without one,
  // Ext is simply appended.
  return Path.substr(0, Path.size() - ext.size()) + Ext;
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  // stat follows symbolic links, so a dangling link counts as missing.
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string UpperCase(std::string s) {
  // The cast keeps bytes from 0x80 up from reaching toupper as negative values, which is
  // undefined.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TemplateKind TemplateKindOf(const std::string& Path) {
  const std::string upper = UpperCase(ExtractFileName(Path));
  TemplateKind kind;
  kind.rtf = upper.find(".RTF") != std::string::npos;
  // Both flags are never set together: "a.txt.rtf" is RTF only.
  kind.txt = !kind.rtf && upper.find(".TXT") != std::string::npos;
  return kind;
}

std::string LowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace varlen::detail
