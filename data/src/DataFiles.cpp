// Recognising a data file by its first bytes, then by its name.
#include "varlen/data/DataFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

namespace varlen {

DataFileKind DataFileKindOf(const std::string& FileName) {
  if (FileName == "-") return DataFileKind::Csv;
  // A pipe's first bytes are the data's: they are not taken to look at, and
  // no database comes through a pipe.
  struct stat st {};
  if (::stat(FileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return DataFileKind::Csv;
  static constexpr char kHeader[] = "SQLite format 3";  // and its terminating zero
  char head[sizeof kHeader] = {};
  std::ifstream in(FileName, std::ios::binary);
  const bool read = in && in.read(head, sizeof head).gcount() == static_cast<std::streamsize>(sizeof head);
  if (read) return std::memcmp(head, kHeader, sizeof head) == 0 ? DataFileKind::SQLite : DataFileKind::Csv;
  const size_t dot = FileName.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : FileName.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".db" || ext == ".db3" || ext == ".sqlite" || ext == ".sqlite3") return DataFileKind::SQLite;
  return DataFileKind::Csv;
}

}  // namespace varlen
