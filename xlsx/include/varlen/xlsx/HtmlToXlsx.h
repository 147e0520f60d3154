// An HTML report as an Excel workbook: table rows become rows and cells
// cells (colspan merged), numbers number cells with as many decimals as the
// report shows, ISO dates date cells, the page header's rows the sheet's
// frozen header and print titles, sum rows bold with a top border, and the
// report's pages the sheet's page breaks. Text outside tables (the head's
// title) goes in rows of its own.
//
// A report made for the workbook carries its levels as comments, one at the
// start of each level's text (LevelComment); any other HTML report is read
// by its markup: TH rows at the start of the first table are the header,
// each further TABLE a new page (its repeated header rows left out), rows
// of class "sum" sums.
//
// The workbook is written through libxlsxwriter in its constant-memory
// mode: rows are streamed, the memory does not grow with the report. This
// library is the only part of the program that links libxlsxwriter; the
// command loads it as a module (varlen-xlsx.so) when a workbook is asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varlen::xlsx {

struct XlsxArgs {
  std::string html;  // the report
  std::string out;   // the workbook, written (or replaced) as named
  bool decimalComma = false;  // the report writes 1.234,56
  // Told of the temporary workbook (Add) and when it is gone or renamed,
  // so that a program ending on a signal can remove it.
  std::function<void(const std::string& Path, bool Add)> temporary;
};

struct XlsxOutcome {
  int64_t rows = 0;    // rows written
  int pages = 0;       // pages of the report
  std::vector<std::string> warnings;  // what the workbook could not keep
};

// Throws std::runtime_error with the reason; Out is then not written.
XlsxOutcome HtmlToXlsx(const XlsxArgs& Args);

// "<!--varlen-level N-->": the text after it is of level N (0..15).
inline constexpr std::string_view kLevelCommentOpen = "<!--varlen-level ";
inline std::string LevelComment(int Level) { return std::string(kLevelCommentOpen) + std::to_string(Level) + "-->"; }

// The module's entry (extern "C" kXlsxEntrySymbol returns it).
inline constexpr int kXlsxModuleVersion = 1;
struct XlsxEntryPoints {
  int version;
  XlsxOutcome (*convert)(const XlsxArgs&);
};
inline constexpr const char* kXlsxEntrySymbol = "varlen_xlsx_entry_points";

}  // namespace varlen::xlsx
