// Page sizes that fit a sheet: --page-size auto, and the default of a TXT
// template, chosen from the sheet and from the template's levels.
#pragma once

#include <array>
#include <string>

namespace varlen::cli {

// The lines of each level of one format of a template (0 for a level it
// lacks), counted as the format loader splits them.
std::array<int, 16> LevelLineCounts(const std::string& file, const std::string& name);

// The sheet the report is printed on: the current printer's paper, else
// Letter where the locale's paper is Letter, else A4.
struct Sheet {
  double heightMm = 297;
  std::string name = "A4";
};
Sheet CurrentSheet();

// The lines of a text report that one sheet holds, printed as the TXT
// viewer and 'varlen pdf' print it.
int TxtLinesPerSheet(const Sheet& sheet);

// The lines of an RTF template that one sheet holds: the sheet and margins
// its header declares (\paperh, \margt, \margb; else the shorter of Letter
// and Fallback, and an inch each), each line as tall as the tallest line of its levels (\fsN at 1.2
// times, \sbN and \saN, one line per \par). Also the lines the head
// takes beyond its count, in such lines.
struct RtfSheetLines {
  int lines = 0;
  int extraHeadLines = 0;
  std::string sheet;
};
RtfSheetLines RtfLinesPerSheet(const std::string& file, const std::string& name, const Sheet& fallback);

// The page size (lines the engine counts before it breaks) at which no
// page of the report, with its header, footer and the longest run of lines
// the engine writes at once, needs more than SheetLines; 0 when the levels
// alone need more than a sheet.
int FittingPageSize(const std::array<int, 16>& levelLines, int sheetLines);

}  // namespace varlen::cli
