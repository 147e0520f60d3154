// The visual table editor on the first page.
#include "varlen/editor/qt/TableEditor.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include "varlen/editor/Attributes.h"
#include "varlen/editor/qt/AttrDialogs.h"
#include "varlen/editor/qt/EditTools.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Menus.h"

namespace varlen {

using namespace editor;

namespace {

// In UTF-8 the brackets take one byte each and U+00BF takes two. Columns in the marked lines are
// counted in bytes.
constexpr size_t kMarkerBytes = 4;  // "<" U+00BF ... ">" around the name

// The cell drawing: merged cells are one area (the grid's spans); the text
// sits 2 pixels in from the cell's corner in the text editor's font.
class GridDrawCell : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const bool selected = o.state & QStyle::State_Selected;
    p->save();
    p->fillRect(o.rect, o.palette.color(selected ? QPalette::Highlight : QPalette::Base));
    p->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    p->setFont(o.font);
    p->drawText(o.rect.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data().toString());
    if (o.state & QStyle::State_HasFocus) {
      QPen pen(o.palette.color(QPalette::Text), 1, Qt::DotLine);
      // The outline reaches one pixel past the given width and height, hence the -1 to keep it
      // inside the cell.
      p->setPen(pen);
      p->drawRect(o.rect.adjusted(0, 0, -1, -1));
    }
    p->restore();
  }
};

}  // namespace

TTableEditor::TTableEditor(TVJUADOR* Form, TEditTools* Tools) : QObject(Form), form_(Form), tools_(Tools) {
  previewTimer_ = new QTimer(this);
  // changed() restarts this timer, so a burst of edits ends in one refresh, 100 ms after the last.
  previewTimer_->setSingleShot(true);
  previewTimer_->setInterval(100);
  connect(previewTimer_, &QTimer::timeout, this, [this] { RefreshPreview(); });
  PopupMenu1 = new TPopupMenu(Form);
  auto item = [this](const char* caption, std::function<void()> click) {
    auto* i = new TMenuItem(PopupMenu1);
    i->SetCaption(caption);
    // Separators pass no function and get no handler.
    if (click) i->OnClick = [click](TObject*) { click(); };
    PopupMenu1->Items()->Add(i);
    return i;
  };
  N1 = item("Cells rowspan/colspan  ON", [this] { N1Click(); });
  N2 = item("Cells rowspan/colspan  OFF", [this] { N2Click(); });
  item("-", nullptr);
  N3 = item("Add new  ROW", [this] { N3Click(); });
  N4 = item("Add new  COLUMN", [this] { N4Click(); });
  CA = item("Cell  Attributes", [this] { CAClick(); });
  RA = item("Row Attributes", [this] { RAClick(); });
  TA = item("Table Attributes", [this] { TAClick(); });
  item("-", nullptr);
  N5 = item("Save Table and Exit", [this] { N5Click(); });
  N6 = item("Exit", [this] { N6Click(); });
}

bool TTableEditor::IsOpen() const { return open_; }

void TTableEditor::Dispose() {
  // An open editor still works on the grid and the table, so neither may go yet.
  if (open_) return;
  if (TableGrid) delete TableGrid;
  Table = TTableModel();
}

// Reads the table at the caret into Table and shows it in a grid in place of the text editor.
// Every failure returns before the text editor is hidden. The document itself stays unchanged
// until N5Click.
bool TTableEditor::OpenTableEditor() {
  if (open_ || !form_->PreviewViewer) return false;
  Dispose();
  TCRRichEdit* e = form_->SMemo1;
  const int pos = e->GetSelStart();
  const QTextBlock block = e->document()->findBlock(pos);
  const TEditorText text = form_->FirstPageText();
  const TFieldGridModel grid = form_->LBB1->Model();
  const bool fields = form_->NLVisible->isChecked();
  // An empty name stands for a field without a marker, either because names are hidden or because
  // the code is unknown. The column sums below skip such fields.
  auto nameOf = [&](int code) {
    const TFieldRow* r = grid.RowOfCode(code);
    return fields && r ? r->Name : std::string();
  };
  lines_.clear();
  for (const TEditorLine& l : text.Lines) lines_.push_back(MarkFields(l, nameOf));
  // Block number and line index are used as one, so FirstPageText has to give one line per block.
  const size_t line = static_cast<size_t>(block.blockNumber());
  if (line >= text.Lines.size()) return false;
  // The caret's column in bytes of the line with its markers.
  const TEditorLine& own = text.Lines[line];
  size_t column = Utf8Offset(block.text(), pos - block.position());
  size_t marked = column;
  // Moves the caret's column from the document's line to the marked one. With the caret at byte 12
  // after a field named "Total", the marker adds 4 + 5 bytes and the column becomes 21.
  for (const TPlaceholder& f : own.Fields)
    if (f.Code && f.Start < column && !nameOf(f.Code).empty()) marked += kMarkerBytes + nameOf(f.Code).size();
  TTableRead r = ReadTable(lines_, line, marked);
  if (!r.Ok) {
    MessageDlg(r.Message, mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  Table = std::move(r.Table);
  Region = r.Region;
  // N5Click replaces the text from this column on. It is kept in UTF-16 units, as the document
  // counts, not in bytes.
  startColumn16_ = pos - block.position();
  // The end in the document's own line: the markers before it taken out.
  const TEditorLine& last = text.Lines[Region.LastLine];
  // The way back from the marked line: with EndPos 50 and one marked five-letter field before it,
  // shift is 9 and the end 41. Start plus shift is a field's place in the marked line, so the loop
  // can stop at the first field past the table; this needs the fields in ascending order.
  size_t end = Region.EndPos, shift = 0;
  for (const TPlaceholder& f : last.Fields) {
    if (!f.Code || nameOf(f.Code).empty()) continue;
    if (f.Start + shift >= Region.EndPos) break;
    shift += kMarkerBytes + nameOf(f.Code).size();
  }
  end -= shift;
  endColumn16_ = Utf16Offset(last.Text, end);
  // The preview's width is the base for the layout, with 200 as a floor for a very narrow pane.
  const int reference = std::max(200, form_->PreviewViewer->width() - 30);
  Table.LayoutWidths(reference);

  if (!TableGrid) {
    TableGrid = new QTableWidget(form_->Panel2);
    TableGrid->setObjectName(QStringLiteral("TableGrid"));
    TableGrid->verticalHeader()->hide();
    TableGrid->horizontalHeader()->setFixedHeight(10);
    TableGrid->horizontalHeader()->setSectionsMovable(false);
    TableGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    TableGrid->setTabKeyNavigation(true);
    TableGrid->setItemDelegate(new GridDrawCell(TableGrid));
    TableGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    TableGrid->setWordWrap(true);
    connect(TableGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      PopupMenu1Popup();
      PopupMenu1->Menu()->popup(TableGrid->viewport()->mapToGlobal(at));
    });
    connect(TableGrid, &QTableWidget::cellChanged, this, [this](int row, int col) { cellEdited(row, col); });
    connect(TableGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
      // Widths set by the program come through here as well; taking them back would replace the
      // exact values by rounded pixels.
      if (!filling_) takeWidths();
    });
  }
  TableGrid->setFont(form_->SMemo1->font());
  fillGrid();
  form_->SMemo1->hide();
  SetWidgetAlign(TableGrid, alClient);
  TableGrid->show();
  RealignChildren(form_->Panel2);
  tools_->SetTextToolsEnabled(false);
  // Must be set before RefreshPreview, which returns at once while the editor is not open.
  open_ = true;
  TableGrid->setCurrentCell(0, 0);
  TableGrid->setFocus();
  RefreshPreview();
  return true;
}

// Rebuilds the grid from Table, which is the master copy. While filling_ is set, the cell and
// width signals this causes are not taken for the user's edits.
void TTableEditor::fillGrid() {
  filling_ = true;
  TableGrid->clearSpans();
  TableGrid->clear();
  TableGrid->setColumnCount(Table.Columns());
  TableGrid->setRowCount(Table.Rows());
  QStringList empty;
  for (int c = 0; c < Table.Columns(); ++c) empty << QString();
  TableGrid->setHorizontalHeaderLabels(empty);
  for (int r = 0; r < Table.Rows(); ++r)
    for (int c = 0; c < Table.Columns(); ++c)
      TableGrid->setItem(r, c, new QTableWidgetItem(QString::fromStdString(Table.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)].Text)));
  for (int c = 0; c < Table.Columns(); ++c)
    TableGrid->setColumnWidth(c, std::max(8, static_cast<int>(std::lround(Table.Widths[static_cast<size_t>(c)]))));
  TableGrid->resizeRowsToContents();
  // Spans come last because they refer to rows and columns that must exist by then.
  applySpans();
  filling_ = false;
}

void TTableEditor::applySpans() {
  TableGrid->clearSpans();
  // Spans store inclusive ends while the grid wants counts: columns 1 to 3 give 3 - 1 + 1 = 3.
  for (const TTableSpan& s : Table.Spans)
    TableGrid->setSpan(s.FirstRow, s.FirstCol, s.LastRow - s.FirstRow + 1, s.LastCol - s.FirstCol + 1);
  TableGrid->viewport()->update();
}

void TTableEditor::takeWidths() {
  // All widths are read again, not just that of the column dragged.
  for (int c = 0; c < Table.Columns(); ++c) Table.Widths[static_cast<size_t>(c)] = TableGrid->columnWidth(c);
  changed();
}

void TTableEditor::cellEdited(int Row, int Column) {
  if (filling_ || Row >= Table.Rows() || Column >= Table.Columns()) return;
  Table.Cells[static_cast<size_t>(Row)][static_cast<size_t>(Column)].Text = TableGrid->item(Row, Column)->text().toStdString();
  changed();
}

void TTableEditor::changed() {
  // Before the editor is open there is nothing to preview, so the timer stays idle.
  if (open_) previewTimer_->start();
}

// Joins the page's lines before the table, the table as it now stands and the lines after it. The
// document is not read again: lines_ holds the text as it was at opening, field names included.
std::string TTableEditor::PreviewText() const {
  std::string out;
  auto add = [&out](const std::string& l) {
    // Level headers and other lines starting with characters 15 to 31 stay out of the preview.
    if (!l.empty() && static_cast<unsigned char>(l[0]) >= 15 && static_cast<unsigned char>(l[0]) <= 31) return;
    out += l;
    out += '\n';
  };
  auto blank = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  };
  for (size_t i = 0; i < Region.FirstLine && i < lines_.size(); ++i) add(lines_[i]);
  // Text sharing a line with the table's start or end goes on a line of its own, and is dropped if
  // blank. Region's columns fit here unshifted, as they count bytes in the marked lines.
  const std::string before = lines_[Region.FirstLine].substr(0, Region.StartColumn);
  if (!blank(before)) add(before);
  for (const std::string& l : FormTableText(Table)) add(l);
  // The min keeps substr from throwing when the end lies past the line.
  const std::string after = lines_[Region.LastLine].substr(std::min(Region.EndPos, lines_[Region.LastLine].size()));
  if (!blank(after)) add(after);
  for (size_t i = Region.LastLine + 1; i < lines_.size(); ++i) add(lines_[i]);
  return out;
}

void TTableEditor::RefreshPreview() {
  if (!open_) return;
  // Counts calls made while the editor is open, even those that then load nothing.
  ++PreviewRefreshCount;
  THTMLViewer* v = form_->PreviewViewer;
  if (!v || !form_->ConnectSBtn->isChecked()) return;
  // The scroll position is put back after loading, so the preview does not jump at each edit.
  const int y = v->GetPosition();
  v->LoadFromString(PreviewText(), form_->FirstPagePath());
  v->SetPosition(y);
}

// Gives the smallest rectangle around all selected ranges: rows 0 to 1 and row 3 give rows 0 to 3.
// With no range the current cell stands in, and without one the result is false and Area is left
// alone.
bool TTableEditor::Selection(TTableSpan& Area) const {
  if (!TableGrid) return false;
  const QList<QTableWidgetSelectionRange> ranges = TableGrid->selectedRanges();
  if (ranges.isEmpty()) {
    if (TableGrid->currentRow() < 0) return false;
    Area = {TableGrid->currentColumn(), TableGrid->currentRow(), TableGrid->currentColumn(), TableGrid->currentRow()};
    return true;
  }
  Area = {ranges[0].leftColumn(), ranges[0].topRow(), ranges[0].rightColumn(), ranges[0].bottomRow()};
  for (const auto& r : ranges) {
    Area.FirstCol = std::min(Area.FirstCol, r.leftColumn());
    Area.FirstRow = std::min(Area.FirstRow, r.topRow());
    Area.LastCol = std::max(Area.LastCol, r.rightColumn());
    Area.LastRow = std::max(Area.LastRow, r.bottomRow());
  }
  return true;
}

void TTableEditor::PopupMenu1Popup() {
  TTableSpan a;
  // Merging and splitting need an area of more than one cell.
  const bool many = Selection(a) && (a.FirstCol != a.LastCol || a.FirstRow != a.LastRow);
  N1->SetEnabled(many);
  N2->SetEnabled(many);
}

void TTableEditor::N1Click() {
  TTableSpan a;
  if (!Selection(a)) return;
  if (Table.Merge(a) != TTableModel::TMerge::Merged) return;
  // The items stay as they are and just the spans are laid again, whereas a split refills the
  // grid.
  applySpans();
  changed();
}

void TTableEditor::N2Click() {
  TTableSpan a;
  if (!Selection(a) || !Table.Split(a)) return;
  fillGrid();
  changed();
}

void TTableEditor::N3Click() {
  if (!Table.AddRow()) {
    MessageDlg("A table here has at most " + std::to_string(MaxTableRows) + " rows", mtError, TMsgDlgButtons{mbOK});
    return;
  }
  fillGrid();
  changed();
}

void TTableEditor::N4Click() {
  if (!Table.AddColumn()) {
    MessageDlg("A table here has at most " + std::to_string(MaxTableColumns) + " columns", mtError, TMsgDlgButtons{mbOK});
    return;
  }
  // Set before fillGrid, which takes the column's width from here.
  Table.Widths.back() = 80;
  fillGrid();
  changed();
}

namespace {

// The single cell the selection stands for: one cell, or one merged area.
bool SingleCell(const TTableModel& t, const TTableSpan& a, int& Col, int& Row) {
  Col = a.FirstCol;
  Row = a.FirstRow;
  if (a.FirstCol == a.LastCol && a.FirstRow == a.LastRow) return true;
  // A larger selection passes only if it is exactly one merged area; Col and Row then name its top
  // left cell, which holds the attributes being edited.
  const int s = t.SpanAt(a.FirstCol, a.FirstRow);
  return s >= 0 && t.Spans[static_cast<size_t>(s)] == a;
}

}  // namespace

void TTableEditor::CAClick() {
  TTableSpan a;
  int c = 0, r = 0;
  if (!Selection(a) || !SingleCell(Table, a, c, r)) return;
  TTableCell& cell = Table.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
  // The dialog works on a copy, so Cancel leaves the cell unchanged.
  std::string attrs = cell.Attrs;
  if (!CellDialog(false, "Cell " + std::to_string(c) + ":" + std::to_string(r) + " Attributes", attrs, form_)) return;
  // Merging and widths are kept in Spans and Widths, so they must not stay in the attribute text
  // as well.
  for (const char* n : {"rowspan", "colspan", "width"}) RemoveAttribute(n, attrs);
  cell.Attrs = attrs;
  changed();
}

void TTableEditor::RAClick() {
  TTableSpan a;
  int c = 0, r = 0;
  if (!Selection(a) || !SingleCell(Table, a, c, r)) return;
  std::string attrs = Table.RowAttrs[static_cast<size_t>(r)];
  if (!CellDialog(true, "Row: " + std::to_string(r) + " Attributes", attrs, form_)) return;
  Table.RowAttrs[static_cast<size_t>(r)] = NormalizeAttributes(attrs);
  changed();
}

// The width is kept apart from the other attributes: it is added to the text for the dialog, then
// read from the result and taken out again.
void TTableEditor::TAClick() {
  double sum = 0;
  for (double w : Table.Widths) sum += w;
  const int W = std::max(1, static_cast<int>(std::lround(sum)));
  // Column widths 100 and 200 show as "300"; a table set to 80 percent shows as "80%".
  const std::string width = Table.TablePercent > 0 ? std::to_string(Table.TablePercent) + "%" : std::to_string(W);
  std::string attrs = NormalizeAttributes(Table.TableAttrs + " width=" + width);
  TBLWIDTH = Table.TablePercent > 0 ? std::to_string(Table.TablePercent) : std::to_string(W);
  int cols = 0, rows = 0;
  if (!TableDialog(false, "Table Attributes", cols, attrs, rows, form_)) return;
  const std::string v = ReadAttribute("width", attrs).Value;
  if (!v.empty()) {
    if (v.back() == '%') {
      // A percentage is capped at 100 and leaves the column widths alone. An unreadable or
      // non-positive value changes nothing.
      if (const auto p = ReadInteger(v.substr(0, v.size() - 1)); p && *p > 0) Table.TablePercent = static_cast<int>(std::min<long>(*p, 100));
    } else if (const auto n = ReadInteger(v); n && *n > 0) {
      Table.TablePercent = 0;
      // The columns keep their shares of the new width.
      const double to = static_cast<double>(std::min<long>(*n, 100000));
      // Widths 100 and 200 with a new total of 600 become 200 and 400. If the old sum is 0, the
      // columns share the total equally.
      for (double& w : Table.Widths) w = sum > 0 ? w * to / sum : to / static_cast<double>(Table.Widths.size());
      // Keeps takeWidths from overwriting the new shares with rounded pixel widths.
      filling_ = true;
      for (int c = 0; c < Table.Columns(); ++c)
        TableGrid->setColumnWidth(c, std::max(8, static_cast<int>(std::lround(Table.Widths[static_cast<size_t>(c)]))));
      filling_ = false;
    }
  }
  RemoveAttribute("width", attrs);
  Table.TableAttrs = attrs;
  changed();
}

// Writes the table back over its old text. The plain text goes in as one piece, and the field
// codes are set on it afterwards, since a string cannot carry them.
void TTableEditor::N5Click() {
  if (!open_) return;
  TCRRichEdit* e = form_->SMemo1;
  const TFieldGridModel grid = form_->LBB1->Model();
  const bool fields = form_->NLVisible->isChecked();
  std::vector<TEditorLine> written;
  std::string joined;
  for (const std::string& l : FormTableText(Table)) {
    // Marked names turn back into field codes; while names are hidden, every name yields 0.
    written.push_back(UnmarkFields(l, [&](std::string_view n) { return fields ? grid.CodeOfName(n) : 0; }));
    if (!joined.empty()) joined += '\n';
    joined += written.back().Text;
  }
  QTextDocument* doc = e->document();
  const int first = static_cast<int>(Region.FirstLine);
  // These columns date from the opening, so the document must not change while the table is open.
  const int from = doc->findBlockByNumber(first).position() + startColumn16_;
  const int to = doc->findBlockByNumber(static_cast<int>(Region.LastLine)).position() + endColumn16_;
  e->Tag = 1;
  e->SetSelStart(from);
  e->SetSelLength(to - from);
  e->SetSelText(joined);
  for (size_t i = 0; i < written.size(); ++i) {
    const QTextBlock b = doc->findBlockByNumber(first + static_cast<int>(i));
    // The first written line starts at the table's old column, later ones at the start of their
    // block. Field offsets are bytes and have to be converted for the document.
    const int base = b.position() + (i == 0 ? startColumn16_ : 0);
    for (const TPlaceholder& f : written[i].Fields)
      e->SetFieldCode(base + Utf16Offset(written[i].Text, f.Start), base + Utf16Offset(written[i].Text, f.Start + f.Length), f.Code);
  }
  e->Tag = 0;
  close();
  e->SetSelStart(from);
  // The preview now shows the document again, not the grid.
  form_->UpdatePreview();
}

void TTableEditor::N6Click() {
  if (!open_) return;
  close();
  // The preview may still show edits that were not saved; this brings it back to the document's
  // text.
  form_->UpdatePreview();
}

void TTableEditor::close() {
  // A refresh still waiting must not run after closing.
  previewTimer_->stop();
  open_ = false;
  // The grid is hidden, not deleted; Dispose removes it when the editor is next opened.
  if (TableGrid) TableGrid->hide();
  Table.Spans.clear();
  form_->SMemo1->show();
  RealignChildren(form_->Panel2);
  tools_->SetTextToolsEnabled(true);
  tools_->NEditBtn->setEnabled(true);
  form_->SMemo1->setFocus();
}

}  // namespace varlen
