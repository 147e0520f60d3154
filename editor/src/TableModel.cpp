// Reading an HTML table into the table editor's grid and writing it back.
#include "varlen/editor/TableModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

#include "varlen/editor/Attributes.h"

namespace varlen::editor {
namespace {

// Cap for values read through IntAttr: colspan=5000 counts as 1000, which bounds the loops that
// fill the grid in ReadTable.
constexpr int kMaxSpan = 1000;
// "<" and the two UTF-8 bytes of an inverted question mark. MarkFields writes this prefix and
// UnmarkFields searches for it, so the two depend on the same bytes.
const std::string kMarker = "<\xC2\xBF";

// Works byte by byte and keeps the length, so a position found in the lowered copy is valid in the
// original text too. The cast to unsigned char is needed because tolower is undefined for negative
// values.
std::string Lowered(std::string_view s) {
  std::string o(s);
  for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

// Positions count from the start of the text given to ReadTag, which may be a single line or the
// whole joined table.
struct Tag {
  size_t Pos = 0, End = 0;  // "<" and just after ">"
  std::string Name;          // lower case, "/" in front for a closing tag
  std::string Attrs;
};

// The tag at Text[Pos] ("<"), tolerating spaces after "<"; Name empty when
// no tag name follows.
Tag ReadTag(std::string_view Text, size_t Pos) {
  Tag t;
  t.Pos = Pos;
  size_t i = Pos + 1;
  while (i < Text.size() && Text[i] == ' ') ++i;
  if (i < Text.size() && Text[i] == '/') {
    t.Name = "/";
    ++i;
    while (i < Text.size() && Text[i] == ' ') ++i;
  }
  const size_t nameStart = i;
  while (i < Text.size() && std::isalnum(static_cast<unsigned char>(Text[i]))) ++i;
  if (i == nameStart) {
    // Drops a "/" already stored, so an empty Name is the one sign of "no tag". End is still 0
    // here, so a caller must test Name before it uses End.
    t.Name.clear();
    return t;
  }
  t.Name += Lowered(Text.substr(nameStart, i - nameStart));
  const size_t attrsStart = i;
  // A ">" between double quotes does not end the tag: <td title="a>b"> is read as one tag.
  bool quoted = false;
  while (i < Text.size() && (quoted || Text[i] != '>')) {
    if (Text[i] == '"') quoted = !quoted;
    ++i;
  }
  t.Attrs = std::string(Text.substr(attrsStart, i - attrsStart));
  // With no closing ">" the tag runs to the end of the text, and End must not point past it.
  t.End = std::min(i + 1, Text.size());
  return t;
}

// Gives Default when the attribute is absent or is not a number; a negative number becomes 0.
int IntAttr(const std::string& Attrs, std::string_view Name, int Default) {
  const TAttributeValue v = ReadAttribute(Name, Attrs);
  if (!v.HasValue) return Default;
  const auto n = ReadInteger(v.Value);
  return n ? static_cast<int>(std::clamp<long>(*n, 0, kMaxSpan)) : Default;
}

// "25%" → percent 25; "120" → pixels 120.
void ReadWidth(const std::string& Attrs, int& Percent, int& Pixels) {
  // Both are reset first, so a missing, unreadable or non-positive width leaves 0 and 0, which the
  // model takes as "no width given". At most one of them ends up above 0; "150%" is cut to 100
  // percent.
  Percent = Pixels = 0;
  const TAttributeValue v = ReadAttribute("width", Attrs);
  if (!v.HasValue) return;
  std::string w = v.Value;
  const bool percent = !w.empty() && w.back() == '%';
  if (percent) w.pop_back();
  const auto n = ReadInteger(w);
  if (!n || *n <= 0) return;
  (percent ? Percent : Pixels) = static_cast<int>(std::min<long>(*n, percent ? 100 : 100000));
}

// Attrs is taken by value, so the caller's string keeps the removed attributes and can still be
// read for spans and widths afterwards.
std::string Without(std::string Attrs, std::initializer_list<const char*> Names) {
  for (const char* n : Names) RemoveAttribute(n, Attrs);
  return NormalizeAttributes(Attrs);
}

bool IsRunChar(char c) { return c == '?' || c == '^'; }

}  // namespace

// Resizes the per-row and per-column arrays together, so that one index serves them all. Entries
// that remain keep their values, and a new column starts 80 wide. Spans is not adjusted here.
void TTableModel::Resize(int NewColumns, int NewRows) {
  columns_ = NewColumns;
  Cells.resize(static_cast<size_t>(NewRows));
  for (auto& row : Cells) row.resize(static_cast<size_t>(NewColumns));
  RowAttrs.resize(static_cast<size_t>(NewRows));
  ColumnPercent.resize(static_cast<size_t>(NewColumns));
  ColumnPixels.resize(static_cast<size_t>(NewColumns));
  Widths.resize(static_cast<size_t>(NewColumns), 80.0);
}

// Returns an index into Spans, or -1 for a cell that is not merged. Merge keeps spans from
// overlapping, so the first hit is enough.
int TTableModel::SpanAt(int Col, int Row) const {
  for (size_t i = 0; i < Spans.size(); ++i)
    if (Spans[i].Contains(Col, Row)) return static_cast<int>(i);
  return -1;
}

// Turns the percent and pixel settings into widths. With ReferenceWidth 600 and a table of 50%,
// the grid is 300; columns of 25%, 120 pixels and no width then get 75, 120 and the remaining 105.
void TTableModel::LayoutWidths(double ReferenceWidth) {
  const size_t n = static_cast<size_t>(columns_);
  Widths.assign(n, 0.0);
  double known = 0;
  for (size_t c = 0; c < n; ++c) known += ColumnPixels[c];
  // The table's percent goes before its pixels. With neither, the grid is the sum of the pixel
  // columns, but at least 80 per column.
  double grid = TablePercent > 0 ? TablePercent * std::max(ReferenceWidth, 100.0) / 100.0
                : TablePixels > 0 ? TablePixels
                                  : std::max(known, 80.0 * static_cast<double>(n));
  double used = 0;
  size_t unknown = 0;
  for (size_t c = 0; c < n; ++c) {
    if (ColumnPercent[c] > 0) Widths[c] = ColumnPercent[c] * grid / 100.0;
    else if (ColumnPixels[c] > 0) Widths[c] = ColumnPixels[c];
    else {
      ++unknown;
      continue;
    }
    used += Widths[c];
  }
  // A column without a width gets at least 20 even when the others have used up the grid, so the
  // widths may add up to more than the grid.
  const double share = unknown ? std::max((grid - used) / static_cast<double>(unknown), 20.0) : 0.0;
  for (size_t c = 0; c < n; ++c)
    if (Widths[c] <= 0) Widths[c] = share;
}

// Accepts the corners in either order and cuts them to the grid. Only Spans changes: the covered
// cells keep their text, which SpanAt lets FormTableText skip.
TTableModel::TMerge TTableModel::Merge(TTableSpan a) {
  if (Rows() < 2 || columns_ < 2) return TMerge::TooSmall;
  if (a.FirstCol > a.LastCol) std::swap(a.FirstCol, a.LastCol);
  if (a.FirstRow > a.LastRow) std::swap(a.FirstRow, a.LastRow);
  a.FirstCol = std::max(a.FirstCol, 0);
  a.FirstRow = std::max(a.FirstRow, 0);
  a.LastCol = std::min(a.LastCol, columns_ - 1);
  a.LastRow = std::min(a.LastRow, Rows() - 1);
  if (a.FirstCol == a.LastCol && a.FirstRow == a.LastRow) return TMerge::TooSmall;
  // Collected apart from Spans so that a refusal halfway through leaves the existing merges
  // untouched.
  std::vector<TTableSpan> kept;
  for (const TTableSpan& s : Spans) {
    const bool inside = s.FirstCol >= a.FirstCol && s.LastCol <= a.LastCol && s.FirstRow >= a.FirstRow &&
                        s.LastRow <= a.LastRow;
    const bool apart = s.LastCol < a.FirstCol || s.FirstCol > a.LastCol || s.LastRow < a.FirstRow ||
                       s.FirstRow > a.LastRow;
    // A span wholly inside the new one is absorbed, and one wholly outside is kept. Merging
    // columns 0 to 1 of a row that has a span over columns 1 to 2 is neither, so it is refused.
    if (!inside && !apart) return TMerge::Overlaps;
    if (apart) kept.push_back(s);
  }
  Spans = std::move(kept);
  Spans.push_back(a);
  return TMerge::Merged;
}

// Undoes a merge only when its corners are exactly those of a; otherwise it returns false and
// changes nothing. As a is a copy, a caller may pass an element of Spans itself. A covered cell
// that still holds text shows that text again.
bool TTableModel::Split(TTableSpan a) {
  for (auto it = Spans.begin(); it != Spans.end(); ++it)
    if (*it == a) {
      // The covered cells show again, empty.
      for (int r = a.FirstRow; r <= a.LastRow; ++r)
        for (int c = a.FirstCol; c <= a.LastCol; ++c)
          if ((r != a.FirstRow || c != a.FirstCol) && Cells[static_cast<size_t>(r)][static_cast<size_t>(c)].Text.empty())
            Cells[static_cast<size_t>(r)][static_cast<size_t>(c)].Text = " ";
      // Erasing invalidates the iterator, so the function has to leave the loop at once.
      Spans.erase(it);
      return true;
    }
  return false;
}

// Returns false, with the grid unchanged, once MaxTableRows is reached.
bool TTableModel::AddRow() {
  if (Rows() >= MaxTableRows) return false;
  Resize(columns_, Rows() + 1);
  for (TTableCell& c : Cells.back()) c.Text = " ";
  return true;
}

// The new column gets the default width from Resize, and the other widths stay as they are because
// LayoutWidths is not run again.
bool TTableModel::AddColumn() {
  if (columns_ >= MaxTableColumns) return false;
  Resize(columns_ + 1, Rows());
  for (auto& row : Cells) row.back().Text = " ";
  return true;
}

// Works in three passes: find the end of the table and join its lines, cut the text into rows of
// raw cells, then place those cells on a grid. Whatever the grid could not hold is refused with a
// message rather than dropped.
TTableRead ReadTable(const std::vector<std::string>& Lines, size_t FirstLine, size_t StartColumn) {
  TTableRead r;
  // Returns r as filled so far, so Region and Table mean something only when Ok is true.
  auto refuse = [&](std::string m) {
    r.Ok = false;
    r.Message = std::move(m);
    return r;
  };
  // The line number is tested first, because the second test indexes Lines with it. An empty line
  // is refused too.
  if (FirstLine >= Lines.size() || StartColumn >= Lines[FirstLine].size()) return refuse("No table at the caret");
  // The table's text, lines joined by "\n", and where each line starts in it.
  std::string text;
  std::vector<size_t> starts;
  size_t endInText = std::string::npos;
  for (size_t l = FirstLine; l < Lines.size(); ++l) {
    const std::string_view line = l == FirstLine ? std::string_view(Lines[l]).substr(StartColumn) : Lines[l];
    if (l > FirstLine && LevelOfHeader(Lines[l]) >= 0)
      return refuse("The table crosses the level header line " + std::to_string(l + 1) +
                    ": edit it as text, or close it within its level");
    if (l > FirstLine) text += '\n';
    starts.push_back(text.size());
    text += line;
    const std::string low = Lowered(line);
    // The own "<table" is not searched for on the first line.
    for (size_t i = low.find('<', l == FirstLine ? 1 : 0); i != std::string::npos; i = low.find('<', i + 1)) {
      // The scan is within one line, so t.End counts from the start of that line, not of the
      // joined text.
      const Tag t = ReadTag(low, i);
      if (t.Name == "table") return refuse("Table cell can't contain a table");
      if (t.Name == "caption") return refuse("Can't edit table with caption");
      if (t.Name == "/table") {
        // Converts to a position in the joined text: after a first line "<table>" the next line
        // starts at 8, so a "</table>" there ends at 16.
        endInText = starts.back() + t.End;
        r.Region.LastLine = l;
        // EndPos is a column of the original line, so the part cut off before the table has to be
        // added back on the first line.
        r.Region.EndPos = t.End + (l == FirstLine ? StartColumn : 0);
        break;
      }
    }
    if (endInText != std::string::npos) break;
  }
  if (endInText == std::string::npos) return refuse("The table has no </table>: it is left as text");
  r.Region.FirstLine = FirstLine;
  r.Region.StartColumn = StartColumn;
  // Cuts off what follows "</table>" on its line, so that it is not read as part of the table.
  text.resize(endInText);

  const Tag table = ReadTag(text, 0);
  if (table.Name != "table") return refuse("No table at the caret");
  TTableModel& m = r.Table;
  ReadWidth(table.Attrs, m.TablePercent, m.TablePixels);
  // The width is held in TablePercent or TablePixels and written anew by FormTableText; left in
  // the attributes it would appear twice.
  m.TableAttrs = Without(table.Attrs, {"width", "table"});

  struct RawCell {
    TTableCell Cell;
    int ColSpan = 1, RowSpan = 1, Percent = 0, Pixels = 0;
  };
  std::vector<std::vector<RawCell>> rows;
  std::vector<std::string> rowAttrs;
  bool inRow = false, inCell = false;
  // contentFrom is where the open cell's text begins; outsideFrom is the end of the last table,
  // row or cell tag, from which only white space may follow until the next one.
  size_t contentFrom = 0, outsideFrom = table.End;
  // The text runs up to the next row or cell tag, whichever it is, so a missing "</td>" does no
  // harm: "<td>a<td>b" gives "a" and "b".
  auto closeCell = [&](size_t at) {
    if (!inCell) return;
    rows.back().back().Cell.Text = text.substr(contentFrom, at - contentFrom);
    inCell = false;
  };
  for (size_t i = text.find('<', table.End); i != std::string::npos; i = text.find('<', i + 1)) {
    const Tag t = ReadTag(text, i);
    if (t.Name.empty()) continue;
    const std::string& n = t.Name;
    const bool cell = n == "td" || n == "th";
    // Tags such as <b> are passed over and stay in the cell's text. Outside a cell they are caught
    // by the white space test at the next row or cell tag.
    if (!(cell || n == "tr" || n == "/tr" || n == "/td" || n == "/th" || n == "/table")) continue;  // in a cell's text
    if (inCell) closeCell(t.Pos);
    else if (!std::all_of(text.begin() + static_cast<long>(outsideFrom), text.begin() + static_cast<long>(t.Pos),
                          [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); }))
      // Text or tags (tbody, comments) outside the cells: the grid could not write them back.
      return refuse("The table holds text or tags outside its cells: it is left as text");
    outsideFrom = t.End;
    // A cell without an open row starts one with no attributes, and a "<tr>" starts a new row even
    // if the last was not closed. rows and rowAttrs grow together, so their indexes match.
    if (n == "tr" || (cell && !inRow)) {
      rows.emplace_back();
      rowAttrs.push_back(n == "tr" ? NormalizeAttributes(t.Attrs) : std::string());
      inRow = true;
    }
    if (cell) {
      RawCell c;
      c.Cell.Attrs = Without(t.Attrs, {"rowspan", "colspan", "width"});
      // A colspan of 0 counts as 1, unlike a rowspan of 0, which is kept for the placing step.
      c.ColSpan = std::max(1, IntAttr(t.Attrs, "colspan", 1));
      c.RowSpan = IntAttr(t.Attrs, "rowspan", 1);  // 0: to the last row
      ReadWidth(t.Attrs, c.Percent, c.Pixels);
      rows.back().push_back(std::move(c));
      inCell = true;
      contentFrom = t.End;
    }
    if (n == "/tr") inRow = false;
    if (n == "/table") break;
    // The loop searches from i + 1, so this resumes just after the tag and skips any "<" inside
    // its attributes.
    i = t.End - 1;
  }
  const int rowCount = static_cast<int>(rows.size());
  if (rowCount == 0) return refuse("The table has no rows");
  if (rowCount > MaxTableRows) return refuse("The table has more than " + std::to_string(MaxTableRows) + " rows");

  // Positions as a browser lays them out: a cell takes the next position
  // its row has free of spans from above.
  std::vector<std::vector<int>> taken(static_cast<size_t>(rowCount));
  struct Placed {
    int Col, Row;
    // Points into rows, which must not be changed until the cells have been copied into the model.
    const RawCell* Raw;
  };
  std::vector<Placed> placed;
  int columns = 0;
  for (int ri = 0; ri < rowCount; ++ri) {
    int c = 0;
    for (const RawCell& raw : rows[static_cast<size_t>(ri)]) {
      // Flags for the positions in use in this row. If the first cell of row 0 has rowspan=2, the
      // first cell of row 1 finds column 0 taken and goes to column 1.
      auto& own = taken[static_cast<size_t>(ri)];
      while (c < static_cast<int>(own.size()) && own[static_cast<size_t>(c)]) ++c;
      // A span that runs past the table is cut: in a table of 3 rows, rowspan=5 in row 1 ends at
      // row 2, counting from 0.
      const int lastRow = raw.RowSpan == 0 ? rowCount - 1 : std::min(rowCount - 1, ri + raw.RowSpan - 1);
      for (int y = ri; y <= lastRow; ++y) {
        auto& t = taken[static_cast<size_t>(y)];
        if (t.size() < static_cast<size_t>(c + raw.ColSpan)) t.resize(static_cast<size_t>(c + raw.ColSpan), 0);
        for (int x = c; x < c + raw.ColSpan; ++x) {
          // Only the cell's first position is known to be free. If column 1 is taken by a rowspan
          // from above, a colspan=2 cell starting at column 0 runs into it.
          if (t[static_cast<size_t>(x)]) return refuse("Cells of the table overlap (row " + std::to_string(y + 1) + ", column " + std::to_string(x + 1) + "): it is left as text");
          t[static_cast<size_t>(x)] = 1;
        }
      }
      placed.push_back({c, ri, &raw});
      // Tested after the cut, so a rowspan in the last row makes no span.
      if (raw.ColSpan > 1 || lastRow > ri) m.Spans.push_back({c, ri, c + raw.ColSpan - 1, lastRow});
      c += raw.ColSpan;
      columns = std::max(columns, c);
    }
  }
  if (columns == 0) return refuse("The table has no cells");
  // Reading accepts up to ten times the number of columns at which AddColumn stops.
  if (columns > MaxTableColumns * 10) return refuse("The table has too many columns");
  // Positions covered by a span, or absent from a short row, keep the empty cell that Resize
  // creates.
  m.Resize(columns, rowCount);
  for (int ri = 0; ri < rowCount; ++ri) m.RowAttrs[static_cast<size_t>(ri)] = rowAttrs[static_cast<size_t>(ri)];
  for (const Placed& p : placed) {
    m.Cells[static_cast<size_t>(p.Row)][static_cast<size_t>(p.Col)] = p.Raw->Cell;
    // The width of a cell over several columns says nothing about any one of them.
    if (p.Raw->ColSpan != 1) continue;
    auto& pc = m.ColumnPercent[static_cast<size_t>(p.Col)];
    auto& px = m.ColumnPixels[static_cast<size_t>(p.Col)];
    // The first cell from the top that gives a width decides for its column; later ones are
    // ignored.
    if (pc == 0 && px == 0) {
      pc = p.Raw->Percent;
      px = p.Raw->Pixels;
    }
  }
  m.LayoutWidths(600);
  r.Ok = true;
  return r;
}

// Splits Total into whole numbers in proportion to Widths. For widths 1, 1, 1 and a Total of 100
// each gets 33, and the one left over goes to the first: 34, 33, 33.
std::vector<int> LargestRemainder(const std::vector<double>& Widths, int Total) {
  const size_t n = Widths.size();
  std::vector<int> out(n, 0);
  if (n == 0) return out;
  std::vector<double> w(n);
  // A NaN or infinite width would spoil the sum and with it all the shares, so it counts as 0.
  for (size_t i = 0; i < n; ++i) w[i] = std::isfinite(Widths[i]) && Widths[i] > 0 ? Widths[i] : 0.0;
  double sum = std::accumulate(w.begin(), w.end(), 0.0);
  if (sum <= 0) {
    // Without any usable width the columns share equally, which also avoids dividing by zero.
    std::fill(w.begin(), w.end(), 1.0);
    sum = static_cast<double>(n);
  }
  // Every column keeps at least 1 when there is enough to go round.
  const int floorEach = Total >= static_cast<int>(n) ? 1 : 0;
  const double free = Total - floorEach * static_cast<double>(n);
  std::vector<std::pair<double, size_t>> rest;
  int given = 0;
  for (size_t i = 0; i < n; ++i) {
    const double exact = std::max(0.0, w[i] * Total / sum - floorEach);
    const double share = std::min(exact, free);
    const int whole = static_cast<int>(std::floor(share));
    out[i] = floorEach + whole;
    given += out[i];
    rest.push_back({share - whole, i});
  }
  // The sort is stable, so among equal remainders the leftmost column gets the extra unit first.
  std::stable_sort(rest.begin(), rest.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (size_t k = 0; given < Total && k < rest.size(); ++k, ++given) ++out[rest[k].second];
  // Shares cut by the floor of 1 each may overshoot: take from the largest.
  while (given > Total) {
    // Widths 100, 100, 1, 1, 1, 1 with a Total of 100 first give 49, 49, 1, 1, 1, 1, which is 102;
    // one is taken from each of the two large ones.
    auto big = std::max_element(out.begin(), out.end());
    if (*big <= floorEach) break;
    --*big;
    --given;
  }
  return out;
}

// Writes the widths from Widths, not from ColumnPercent or ColumnPixels. A cell whose text holds
// "\n" stays one entry of the result, so an entry can span several lines.
std::vector<std::string> FormTableText(const TTableModel& t) {
  std::vector<std::string> out;
  const int cols = t.Columns();
  std::vector<double> widths(static_cast<size_t>(cols), 0.0);
  for (int c = 0; c < cols && c < static_cast<int>(t.Widths.size()); ++c) widths[static_cast<size_t>(c)] = t.Widths[static_cast<size_t>(c)];
  std::vector<int> pixels(static_cast<size_t>(cols));
  // Rounded before they are added up, so the table's width equals the sum of the column widths
  // written: three columns of 100.4 give 300, not 301.
  for (int c = 0; c < cols; ++c) pixels[static_cast<size_t>(c)] = std::max(1, static_cast<int>(std::lround(widths[static_cast<size_t>(c)])));
  const int W = std::accumulate(pixels.begin(), pixels.end(), 0);
  const bool percent = t.TablePercent > 0;
  // Shares of the table's own width that add up to 100: widths 75, 120 and 105 become 25, 40 and
  // 35.
  const std::vector<int> shares = percent ? LargestRemainder(widths, 100) : std::vector<int>();
  const std::string attrs = NormalizeAttributes(t.TableAttrs);
  out.push_back("<table" + (attrs.empty() ? std::string() : " " + attrs) + " width=" +
                (percent ? std::to_string(t.TablePercent) + "%" : std::to_string(W)) + ">");
  std::vector<bool> widthWritten(static_cast<size_t>(cols), false);
  for (int r = 0; r < t.Rows(); ++r) {
    const std::string ra = NormalizeAttributes(t.RowAttrs[static_cast<size_t>(r)]);
    out.push_back(ra.empty() ? "<tr>" : "<tr " + ra + ">");
    for (int c = 0; c < cols; ++c) {
      const TTableCell& cell = t.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      const int s = t.SpanAt(c, r);
      std::string line = "<td";
      if (s >= 0) {
        const TTableSpan& sp = t.Spans[static_cast<size_t>(s)];
        // Only the top left cell of a span is written; the covered ones must be left out, or the
        // row would have too many cells.
        if (sp.FirstCol != c || sp.FirstRow != r) continue;
        if (sp.LastCol > c) line += " colspan=" + std::to_string(sp.LastCol - c + 1);
        if (sp.LastRow > r) line += " rowspan=" + std::to_string(sp.LastRow - r + 1);
      } else if (!widthWritten[static_cast<size_t>(c)]) {
        // A column's width is written once, on its first cell that is not merged, which is where
        // ReadTable will find it.
        widthWritten[static_cast<size_t>(c)] = true;
        line += " width=" + (percent ? std::to_string(shares[static_cast<size_t>(c)]) + "%" : std::to_string(pixels[static_cast<size_t>(c)]));
      }
      const std::string ca = NormalizeAttributes(cell.Attrs);
      line += ca.empty() ? ">" : " " + ca + ">";
      // True for an empty text as well, so a cell is never written with nothing between its tags.
      const bool blank = std::all_of(cell.Text.begin(), cell.Text.end(), [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
      line += blank ? std::string(" ") : cell.Text;
      line += "</td>";
      out.push_back(std::move(line));
    }
    out.push_back("</tr>");
  }
  out.push_back("</table>");
  return out;
}

std::string MarkFields(const TEditorLine& Line, const std::function<std::string(int)>& NameOfCode) {
  std::string out;
  size_t from = 0;
  for (const TPlaceholder& p : Line.Fields) {
    // Fields must come in ascending order of Start; one that lies before the text already copied
    // is skipped, as is one without a code.
    if (p.Code == 0 || p.Start < from) continue;
    const std::string name = NameOfCode(p.Code);
    if (name.empty()) continue;
    out += Line.Text.substr(from, p.Start - from);
    out += kMarker + name + ">";
    // Only the text before the run has been copied; the run itself follows with the next piece.
    from = p.Start;
  }
  out += Line.Text.substr(std::min(from, Line.Text.size()));
  return out;
}

// The reverse of MarkFields: takes the markers out and records where their runs stand. A marker
// that cannot be resolved stays in the text.
TEditorLine UnmarkFields(std::string_view Text, const std::function<int(std::string_view)>& CodeOfName) {
  TEditorLine line;
  size_t i = 0;
  while (i < Text.size()) {
    const size_t m = Text.find(kMarker, i);
    if (m == std::string_view::npos) break;
    const size_t close = Text.find('>', m);
    if (close == std::string_view::npos) break;
    std::string_view name = Text.substr(m + kMarker.size(), close - m - kMarker.size());
    // Only the part before a "=" is looked up as the name.
    name = name.substr(0, name.find('='));
    size_t run = close + 1;
    while (run < Text.size() && IsRunChar(Text[run])) ++run;
    // The marker must be followed directly by a run that begins with "?"; a run starting with "^"
    // gives code 0, like an unknown name.
    const int code = run > close + 1 && Text[close + 1] == '?' ? CodeOfName(name) : 0;
    if (code == 0) {
      line.Text += Text.substr(i, close + 1 - i);
      i = close + 1;
      continue;
    }
    line.Text += Text.substr(i, m - i);
    // Start is a position in the new text, from which earlier markers are gone, so it has to be
    // taken before the run is appended.
    line.Fields.push_back({line.Text.size(), run - close - 1, code});
    line.Text += Text.substr(close + 1, run - close - 1);
    i = run;
  }
  line.Text += Text.substr(std::min(i, Text.size()));
  return line;
}

}  // namespace varlen::editor
