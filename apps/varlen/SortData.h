// varlen run --sort: the records in the order of the --group keys
// (outermost first, ties in the data's order) before the run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varlen::cli {

// Name as an SQL identifier: in double quotes, its quotes doubled.
std::string QuoteSqlName(const std::string& Name);

// A database query that returns Base's rows ordered by Keys (exact column
// names, outermost first): Base wrapped, a row number keeping the order of
// equal keys.
std::string SortedQuery(std::string Base, const std::vector<std::string>& Keys);

// Sorts the CSV file In ("-": standard input) by the columns Keys (names
// matched without regard to ASCII case, outermost first) into the file Out,
// header first, records as they are (ties in their order). At most about
// MemoryBytes of records are held at once; more are sorted in runs written
// to TempDir and merged. Throws Exception naming a missing column or a
// failed read or write.
struct CsvSortStats {
  size_t records = 0;
  size_t runs = 0;  // 1 when it fitted in memory
};
CsvSortStats SortCsv(const std::string& In, const std::string& Out, char Delimiter, const std::vector<std::string>& Keys,
                     size_t MemoryBytes, const std::string& TempDir);

}  // namespace varlen::cli
