// An HTML table of the editor text as the table editor edits it: a grid of
// cells (text and attributes), row attributes, merged areas (spans) and
// column widths, read from the text's lines and written back as HTML.
//
// Reading refuses what it could not write back whole: a table that crosses
// a level header line or has no "</table>", a nested table, a caption, and
// cells that overlap. A cell's text ends at the next "<td", "<th", "<tr",
// "</tr", "</td", "</th" or "</table". Columns, rows and spans are counted
// from 0 here (the grid shows a header row above row 0).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/editor/EditorText.h"

namespace varlen::editor {

// What the dialogs and the grid let a table have.
inline constexpr int MaxTableColumns = 30;
inline constexpr int MaxTableRows = 1000;

struct TTableCell {
  std::string Text;
  std::string Attrs;  // without rowspan, colspan and width
};

struct TTableSpan {
  int FirstCol = 0, FirstRow = 0, LastCol = 0, LastRow = 0;
  bool Contains(int Col, int Row) const { return Col >= FirstCol && Col <= LastCol && Row >= FirstRow && Row <= LastRow; }
  bool operator==(const TTableSpan&) const = default;
};

// Where the table stands in the lines (bytes of the UTF-8 lines): from the
// "<" of "<table" to just after the ">" of "</table>".
struct TTableRegion {
  size_t FirstLine = 0, StartColumn = 0;
  size_t LastLine = 0, EndPos = 0;
};

class TTableModel {
 public:
  int Columns() const { return columns_; }
  int Rows() const { return static_cast<int>(Cells.size()); }
  // Cells[row][column]; a position covered by a span holds nothing.
  std::vector<std::vector<TTableCell>> Cells;
  std::vector<std::string> RowAttrs;
  std::vector<TTableSpan> Spans;
  std::string TableAttrs;  // without width
  int TablePercent = 0;    // the table's width in percent; 0: in pixels
  int TablePixels = 0;     // the width in pixels given in the text (0: none)
  // Per column as read: a width in percent or in pixels (0: none).
  std::vector<int> ColumnPercent, ColumnPixels;
  // Per column, the width in pixels the grid shows and the text is written with.
  std::vector<double> Widths;

  void Resize(int Columns, int Rows);
  // The span holding (Col, Row), or -1.
  int SpanAt(int Col, int Row) const;
  // Pixel widths from what was read: percentages of the table's width,
  // which is TablePercent of ReferenceWidth (the viewer's width) or its
  // pixel width; columns without a width share what is left.
  void LayoutWidths(double ReferenceWidth);

  enum class TMerge { Merged, TooSmall, Overlaps };
  // Merges the rectangle; spans lying wholly inside it are absorbed, a
  // span crossing its edge refuses it.
  TMerge Merge(TTableSpan Area);
  // Removes the span equal to Area; false when there is none.
  bool Split(TTableSpan Area);
  // One more row or column, its cells holding one space; false at the limit.
  bool AddRow();
  bool AddColumn();

 private:
  int columns_ = 0;
};

struct TTableRead {
  bool Ok = false;
  std::string Message;  // why it was refused
  TTableRegion Region;
  TTableModel Table;
};
// Reads the table whose "<table" stands at StartColumn (bytes) of line
// FirstLine.
TTableRead ReadTable(const std::vector<std::string>& Lines, size_t FirstLine, size_t StartColumn);

// Column shares of Total (each at least 1 when Total allows) that add up to
// Total exactly, by largest remainder.
std::vector<int> LargestRemainder(const std::vector<double>& Widths, int Total);

// The table as HTML lines: the table tag with its width, per row the row
// tag, one line per cell, the closing tags. The first plain cell of each
// column carries the column's width.
std::vector<std::string> FormTableText(const TTableModel& Table);

// Field connections across the grid: a connected placeholder shows as its
// marker text "<" U+00BF NAME ">" before the run, and goes back to a
// connected run (marker removed) when NAME has a code.
std::string MarkFields(const TEditorLine& Line, const std::function<std::string(int Code)>& NameOfCode);
TEditorLine UnmarkFields(std::string_view Text, const std::function<int(std::string_view Name)>& CodeOfName);

}  // namespace varlen::editor
