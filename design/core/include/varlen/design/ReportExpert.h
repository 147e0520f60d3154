// The report expert's results without its window: the format file of a
// simple report over chosen data set columns, its page sizes, and the
// report field names of the columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varlen {

class TDataSet;

struct TExpertColumn {
  std::string Column;  // the data set's field name
  std::string Label;   // the column heading
  int Width = 0;       // display width; clamped to 1..255 (0: kDefaultWidth)
};

struct TExpertReport {
  std::string FormatName = "REPORT";
  std::string Title = "My Report";
  bool PageNo = true, DateTime = true;
  std::vector<TExpertColumn> Columns;
};

constexpr int kDefaultWidth = 10;
// The fields a report line holds, so the columns a template can have.
constexpr int kMaxExpertColumns = 250;
constexpr int kMaxWidth = 255;
int ClampWidth(int Width);

// Text for an HTML template: "&", "<", ">", '"' as entities, "?", "@" and
// "^" (which the loader reads as field places, level and format lines) and
// every character outside ASCII as character references. UTF-8 in, ASCII
// out; a byte that is no UTF-8 is taken as Latin-1.
std::string TemplateText(std::string_view Text);

// The report field name of each column: letters, digits and "_", upper
// case, at most 19 characters, not starting with a digit or "&", each
// different from the others (a suffix "_2", "_3" ... when needed).
std::vector<std::string> ReportFieldNames(const std::vector<std::string>& Columns);

// Why Name cannot be a format name (letters, digits, "_", "-", at most 39);
// empty when it can.
std::string CheckFormatName(const std::string& Name);

// The format file (lines ending CR LF). Throws std::invalid_argument for a
// bad format name or no columns.
std::string ExpertFormatText(const TExpertReport& Report);
// Lines a page takes: 34 per column and one more, plus 20; the first page
// three more.
int ExpertPageSize(int Columns);
inline int ExpertFirstPageSize(int Columns) { return ExpertPageSize(Columns) + 3; }

// The columns of an open data set, by name (upper or lower case alike), with
// their display labels and widths. Throws EDatabaseError for a missing one.
std::vector<TExpertColumn> ExpertColumnsOf(TDataSet& DataSet, const std::vector<std::string>& Names);

// Whether Path names an HTML file (.htm or .html in any case).
bool IsHtmlFileName(const std::string& Path);
// Writes Text to Path through a temporary file; an existing file is kept as
// Path + ".bak" first. Throws Exception when it cannot.
void WriteFileWithBackup(const std::string& Path, const std::string& Text);

}  // namespace varlen
