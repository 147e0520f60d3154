// Which source reads a data file: SQLite databases are recognised by their
// header bytes, then by their extension; everything else is CSV.
#pragma once

#include <string>

namespace varlen {

enum class DataFileKind { Csv, SQLite };

// "-" (standard input) is CSV. A file that starts with the SQLite header is
// SQLite; so is one whose name ends in .db, .db3, .sqlite or .sqlite3
// (any case) and that is too short to hold the header (an empty file, or
// one that cannot be read); any other is CSV.
// The file's absence is left for the source to report.
DataFileKind DataFileKindOf(const std::string& FileName);

}  // namespace varlen
