// The report editor form: layout, loading a section into the text and the
// grid, the connection tools, the preview, saving and closing.
#include "varlen/editor/qt/VJUADOR.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "OwnTextDelegate.h"
#include "varlen/editor/qt/EditTools.h"
#include "varlen/editor/BoxDrawing.h"
#include "varlen/editor/qt/CalcPanel.h"
#include "varlen/editor/qt/FontControls.h"
#include "varlen/editor/qt/KeyboardEditing.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/RtfTextDocument.h"
#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/platform/rtf/RtfWriter.h"

namespace varlen {
namespace {

using namespace editor;

// The field code sits on the row's column 0 item under this role. Putting a new item into that
// cell drops the code, and RowCode then answers 0.
constexpr int kCodeRole = Qt::UserRole + 1;
const QColor kHeaderRed(255, 0, 0);
// Lines beyond this count are still counted in UpdatePreview but not laid out. Header lines do not
// count.
constexpr int kPreviewLines = 1500;
const QColor kHeaderGray(128, 128, 128);

QString Q(const std::string& s) { return QString::fromStdString(s); }

bool IsRunChar(QChar c) { return c == QChar('?') || c == QChar('^'); }

// Upper case as the report compares names: a..z only ("größe" is GRößE).
QString AsciiUpper(QString s) {
  // One character stays one character ("ß" is not turned into "SS"), so a caret index taken before
  // the call still fits the result.
  for (QChar& c : s)
    if (c >= QChar('a') && c <= QChar('z')) c = QChar(c.unicode() - 'a' + 'A');
  return s;
}

// The header line's look: the control character red, the name gray, small
// and protected.
void FormatHeader(QTextDocument& Doc, int Block) {
  const QTextBlock b = Doc.findBlockByNumber(Block);
  // A block's length counts its separator, so an empty line has length 1 and nothing to colour. A
  // paragraph for which no block was found ends here too.
  if (!b.isValid() || b.length() <= 1) return;
  QTextCursor c(&Doc);
  QTextCharFormat f;
  f.setFontPointSize(7);
  f.setProperty(RtfProtectedProperty, true);
  f.setForeground(kHeaderRed);
  c.setPosition(b.position());
  c.setPosition(b.position() + 1, QTextCursor::KeepAnchor);
  c.mergeCharFormat(f);
  f.setForeground(kHeaderGray);
  c.setPosition(b.position() + 1);
  // The end leaves out the block separator. For a block at position 40 with length 8, the red part
  // is 40 to 41 and the gray part 41 to 47.
  c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
  c.mergeCharFormat(f);
}

QTextCharFormat CodeFormat(int Code) {
  QTextCharFormat f;
  // The code is kept twice: as the blue share of the colour, so that each name's placeholders have
  // their own shade, and as a property. Code 200 shows as (0, 0, 200). A code above 255 would give
  // an invalid colour.
  f.setForeground(QColor(0, 0, Code));
  f.setProperty(FieldCodeProperty, Code);
  return f;
}


// Draws a name with what the engine would not keep in red, and a green dot
// for a row with an expression.
class GridDelegate : public TOwnTextDelegate {
 public:
  using TOwnTextDelegate::TOwnTextDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QStyleOptionViewItem o = paintWithoutText(p, option, index);
    const QString text = o.text;
    p->save();
    const bool selected = o.state & QStyle::State_Selected;
    const QColor normal = selected ? o.palette.color(QPalette::HighlightedText) : QColor(0, 0, 128);
    const QRect r = o.rect.adjusted(2, 1, -2, -1);
    const int kept = static_cast<int>(TFieldGridModel::KeptNameLength());
    p->setPen(normal);
    // Only names have a length limit; an expression in column 1 is drawn whole. Were the limit 10,
    // a name of 13 characters would show 10 in the normal colour and 3 in red.
    const QString head = index.column() == 0 ? text.left(kept) : text;
    p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, head);
    if (index.column() == 0 && text.size() > kept) {
      p->setPen(Qt::red);
      // The red rest starts where the head ends, measured with the same font metrics the style
      // uses for this item.
      p->drawText(r.adjusted(o.fontMetrics.horizontalAdvance(head), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                  text.mid(kept));
    }
    // The dot depends on the neighbour cell of the same row, and an expression of blanks alone
    // counts as none.
    if (index.column() == 0 && !index.sibling(index.row(), 1).data().toString().trimmed().isEmpty()) {
      p->setPen(Qt::black);
      p->setBrush(QColor(0, 128, 0));
      p->drawEllipse(QRect(o.rect.right() - 5, o.rect.top(), 5, 5));
    }
    p->restore();
  }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(w); line && index.column() == 0) {
      // What the loader reads back as one name: letters of any script,
      // digits and "_", upper case as the report makes it (a..z only).
      const int kept = static_cast<int>(TFieldGridModel::KeptNameLength());
      // The optional "&" has its place within the limit: with a limit of 10 the pattern takes "&"
      // and up to 9 more characters. An empty name passes, so a cell can be cleared.
      line->setValidator(new QRegularExpressionValidator(
          QRegularExpression(QStringLiteral("&?[\\p{L}\\p{N}_]{0,%1}").arg(kept - 1)), line));
      line->setMaxLength(kept);
      // textEdited is sent for the user's own changes and not for setText, so the handler does not
      // call itself.
      QObject::connect(line, &QLineEdit::textEdited, line, [line](const QString& t) {
        const int at = line->cursorPosition();
        line->setText(AsciiUpper(t));
        // setText puts the caret at the end of the line; without this step, typing in the middle
        // of a name would jump there after each letter.
        line->setCursorPosition(at);
      });
    }
    return w;
  }
};

}  // namespace

// --- TFieldGrid -------------------------------------------------------------

TFieldGrid::TFieldGrid(QWidget* Parent) : QTableWidget(0, 2, Parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  setColumnWidth(0, 150);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // A view does not own its delegate, so the grid is made its parent and deletes it.
  setItemDelegate(new GridDelegate(this));
  // The row height comes from the font, which therefore has to be set first.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

// The form's handler sees the key before the table does. A key it marks as handled goes no
// further, so it neither starts a cell editor nor moves the selection.
void TFieldGrid::keyPressEvent(QKeyEvent* Event) {
  bool handled = false;
  if (OnGridKey) OnGridKey(Event, handled);
  if (handled) {
    Event->accept();
    return;
  }
  QTableWidget::keyPressEvent(Event);
}

// The answer is 0 both for a row without an item and for one that has not been given a code, so
// callers need not tell the two apart.
int TFieldGrid::RowCode(int Row) const {
  const QTableWidgetItem* i = item(Row, 0);
  return i ? i->data(kCodeRole).toInt() : 0;
}

void TFieldGrid::SetRowCode(int Row, int Code) {
  // The code needs an item to live on, so an empty cell gets one first.
  if (!item(Row, 0)) setItem(Row, 0, new QTableWidgetItem());
  item(Row, 0)->setData(kCodeRole, Code);
}

// Names leave the grid trimmed and in upper case whatever the cell shows, so the model, the marker
// search and the save all compare the same spelling.
std::string TFieldGrid::RowName(int Row) const {
  const QTableWidgetItem* i = item(Row, 0);
  return i ? AsciiUpper(i->text().trimmed()).toStdString() : std::string();
}

std::string TFieldGrid::RowExpression(int Row) const {
  const QTableWidgetItem* i = item(Row, 1);
  std::string e = i ? i->text().toStdString() : std::string();
  // All blanks go, inner ones too: "A + B" becomes "A+B". Tabs are not touched.
  e.erase(std::remove(e.begin(), e.end(), ' '), e.end());
  return e;
}

// The model is a copy of the rows at this moment. Changing it does not change the grid; a new code
// has to be written back with SetRowCode.
TFieldGridModel TFieldGrid::Model() const {
  TFieldGridModel m;
  for (int r = 0; r < rowCount(); ++r) m.Rows.push_back({RowName(r), RowExpression(r), RowCode(r)});
  return m;
}

void TFieldGrid::SetModel(const TFieldGridModel& Model) {
  clearContents();
  setRowCount(static_cast<int>(Model.Rows.size()));
  for (int r = 0; r < rowCount(); ++r) {
    const TFieldRow& row = Model.Rows[static_cast<size_t>(r)];
    setItem(r, 0, new QTableWidgetItem(Q(row.Name)));
    setItem(r, 1, new QTableWidgetItem(Q(row.Expression)));
    // This comes after the name's item is set, since the code is stored on that item and setItem
    // would throw it away.
    SetRowCode(r, row.Code);
  }
}

// --- TVJUADOR: building -------------------------------------------------------

TVJUADOR::TVJUADOR(QWidget* Parent) : TForm(Parent) {
  SetCaption("Varlen Editor");
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  resize(1000, 700);
  buildForm();
  // formClose answers through Action: it sets caNone when the window has to stay open.
  OnClose = [this](TObject*, TCloseAction& Action) { formClose(Action); };
}

TVJUADOR::~TVJUADOR() {
  // The help window is created without a parent, so no other widget deletes it.
  if (helpForm_) delete helpForm_;
}

// Runs once, from the constructor. The order counts: a splitter is given the panel it resizes, and
// the closing PageControl1Change reaches both grids, both texts and the status labels, so all of
// these must exist by then.
void TVJUADOR::buildForm() {
  EnableAlignment(this);
  auto button = [](QWidget* parent, const char* caption, std::function<void()> click) {
    auto* b = new TButton(parent);
    b->SetCaption(caption);
    b->OnClick = [click](TObject*) { click(); };
    return b;
  };
  auto speed = [](QWidget* parent, const char* caption, const char* hint, std::function<void()> click) {
    auto* b = new TSpeedButton(parent);
    b->SetCaption(caption);
    b->SetHint(hint);
    b->OnClick = [click](TObject*) { click(); };
    return b;
  };

  SB1 = new QStatusBar(this);
  for (int i = 0; i < 4; ++i) {
    // Panel 0 shows line and column, 1 the modified mark, 2 the typing mode and 3 the selected
    // row's expression, which is why the last one is wider and stretches.
    SBPanels[i] = new QLabel(SB1);
    SBPanels[i]->setMinimumWidth(i == 3 ? 200 : 90);
    SB1->addWidget(SBPanels[i], i == 3 ? 1 : 0);
  }
  SBPanels[2]->setText(QStringLiteral("Insert"));
  SetWidgetAlign(SB1, alBottom);
  SetWidgetExtent(SB1, SB1->sizeHint().height());

  FindBar = new QWidget(this);
  FindBar->setObjectName(QStringLiteral("FindBar"));
  auto* findRow = new QHBoxLayout(FindBar);
  findRow->setContentsMargins(4, 2, 4, 2);
  findRow->addWidget(new QLabel(QStringLiteral("Find:"), FindBar));
  FindEdit = new QLineEdit(FindBar);
  findRow->addWidget(FindEdit, 1);
  FindPrevBtn = button(FindBar, "Previous", [this] { FindInSource(true); });
  FindNextBtn = button(FindBar, "Next", [this] { FindInSource(false); });
  FindState = new QLabel(FindBar);
  FindState->setMinimumWidth(140);
  for (QWidget* w : std::initializer_list<QWidget*>{FindPrevBtn, FindNextBtn, FindState}) findRow->addWidget(w);
  auto* closeFind = button(FindBar, "Close", [this] {
    FindBar->hide();
    // Hiding the bar leaves its strip empty until the aligned children are laid out again.
    RealignChildren(this);
    CurEdit()->setFocus();
  });
  findRow->addWidget(closeFind);
  // returnPressed does not say which keys were held, so the keyboard is asked: Shift+Enter
  // searches backwards.
  connect(FindEdit, &QLineEdit::returnPressed, this,
          [this] { FindInSource(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
  // Lets eventFilter close the bar on Escape while the caret is in this field.
  FindEdit->installEventFilter(this);
  SetWidgetAlign(FindBar, alBottom);
  SetWidgetExtent(FindBar, FindBar->sizeHint().height());
  FindBar->hide();

  PARAM = new TPanel(this);
  PARAM->setObjectName(QStringLiteral("PARAM"));
  PARAM->SetAlign(alLeft);
  SetWidgetExtent(PARAM, 250);
  auto* paramLayout = new QVBoxLayout(PARAM);
  paramLayout->setContentsMargins(2, 2, 2, 2);
  LBB1 = new TFieldGrid(PARAM);
  LBB2 = new TFieldGrid(PARAM);
  LBB1->setObjectName(QStringLiteral("LBB1"));
  LBB2->setObjectName(QStringLiteral("LBB2"));
  paramLayout->addWidget(LBB1, 1);
  paramLayout->addWidget(LBB2, 1);
  LBB2->hide();
  ConnBtn = button(PARAM, "Connect Field Name ", [this] { ConnBtnClick(); });
  DiscBtn = button(PARAM, "Disconnect Field Name", [this] { DiscBtnClick(); });
  DelBtn = button(PARAM, "Delete", [this] { DelBtnClick(); });
  FindBtn = button(PARAM, "Find", [this] { FindFieldPlaceholder(false); });
  FindNBtn = button(PARAM, "Next", [this] { FindFieldPlaceholder(true); });
  LevMngBtn = button(PARAM, "Level Mng", [this] { LevMngBtnClick(); });
  AddLev = button(PARAM, "Add level", [this] { AddLevClick(); });
  CalcBtn = button(PARAM, "Calculator", [this] { CalcBtnClick(); });
  LevMngBtn->setToolTip(QStringLiteral("Report Levels manager"));
  AddLev->setToolTip(QStringLiteral("Add new report level"));
  CalcBtn->setCheckable(true);
  for (TButton* b : {ConnBtn, DiscBtn, DelBtn, FindBtn, FindNBtn, LevMngBtn, AddLev, CalcBtn}) paramLayout->addWidget(b);
  SpeedButton2 = speed(PARAM, "Help", "Help", [this] { SpeedButton2Click(); });
  paramLayout->addWidget(SpeedButton2);
  for (TFieldGrid* g : {LBB1, LBB2}) {
    // Each grid passes itself along, so that gridKey edits the grid the key was typed in.
    g->OnGridKey = [this, g](QKeyEvent* e, bool& handled) { gridKey(g, e, handled); };
    connect(g, &QTableWidget::currentCellChanged, this, [this] { showSelectedRow(); });
    connect(g, &QTableWidget::cellClicked, this, [this, g](int row, int) {
      showSelectedRow();
      // In marker-text mode a click selects the name's marker.
      if (NLVisible->isChecked() && HtmlPageActive()) return;
      // From here on the click came on the RTF page or with the name list off. A row without a
      // name has no marker to look for.
      const std::string name = g->RowName(row);
      if (name.empty()) return;
      TCRRichEdit* e = CurEdit();
      const std::string marker = "<\xC2\xBF" + name + ">";
      const int at = e->FindText(marker, 0, -1, TSearchTypes{});
      if (at < 0) return;
      e->SetSelStart(at);
      // The selection is counted in UTF-16 units, not in bytes. For the name SUM the marker has 7
      // bytes, as its second character takes two, but only 6 units.
      e->SetSelLength(static_cast<int>(QString::fromStdString(marker).size()));
    });
  }

  Splitter1 = new TEditorSplitter(this);
  Splitter1->SetResizingControl(PARAM);

  PageControl1 = new QTabWidget(this);
  SetWidgetAlign(PageControl1, alClient);
  HTMLPage = new QWidget;
  RTFPage = new QWidget;
  PageControl1->addTab(HTMLPage, QStringLiteral("HTML"));
  PageControl1->addTab(RTFPage, QStringLiteral("RTF"));
  EnableAlignment(HTMLPage);
  EnableAlignment(RTFPage);

  // First page: the preview above, tools and the text below.
  Panel2 = new TPanel(HTMLPage);
  Panel2->SetAlign(alBottom);
  SetWidgetExtent(Panel2, 420);
  Splitter2 = new TEditorSplitter(HTMLPage);
  Splitter2->SetResizingControl(Panel2);
  Panel1 = new TPanel(HTMLPage);
  Panel1->SetAlign(alClient);
  EnableAlignment(Panel1);
  PreviewViewer = new THTMLViewer(Panel1);
  PreviewViewer->SetAlign(alClient);
  EnableAlignment(Panel2);
  TxtPanel = new TPanel(Panel2);
  TxtPanel->SetAlign(alTop);
  SetWidgetExtent(TxtPanel, 30);
  auto* tools = new QHBoxLayout(TxtPanel);
  tools->setContentsMargins(2, 2, 2, 2);
  tools->setSpacing(2);
  LoadBtn = speed(TxtPanel, "Load", "Load", [this] { LoadBtnClick(); });
  SaveBtn = speed(TxtPanel, "Save", "Save", [this] { SaveBtnClick(); });
  SaveAsBtn = speed(TxtPanel, "Save As", "Save As", [this] { SaveAsBtnClick(); });
  HTMLPrintBtn = speed(TxtPanel, "Print", "Print", [this] { HTMLPrintBtnClick(); });
  RekvBtn = speed(TxtPanel, "Fields", "Field markers", [] {});
  RekvBtn->setEnabled(false);
  ConnectSBtn = speed(TxtPanel, "Preview", "HTML Viewer Active", [this] { UpdatePreview(); });
  ConnectSBtn->setCheckable(true);
  // Checked means that the preview is on. UpdatePreview and the typing handler both look at this
  // state, so the button works as a switch as well as a refresh.
  ConnectSBtn->setChecked(true);
  NLVisible = new QCheckBox(QStringLiteral("Field Name List Active"), TxtPanel);
  NLVisible->setChecked(true);
  // clicked is sent for the user's click and not for setChecked, so setting the box from code does
  // not start the save and reload in NLVisibleClick.
  connect(NLVisible, &QCheckBox::clicked, this, [this] { GuardedCall([this] { NLVisibleClick(); }); });
  for (QWidget* w : std::initializer_list<QWidget*>{LoadBtn, SaveBtn, SaveAsBtn, HTMLPrintBtn, RekvBtn, ConnectSBtn, NLVisible})
    tools->addWidget(w);
  tools->addStretch(1);
  SMemo1 = new TCRRichEdit(Panel2);
  SMemo1->setObjectName(QStringLiteral("SMemo1"));
  SMemo1->SetAlign(alClient);
  SMemo1->SetWordWrap(false);
  SMemo1->SetPlainText(true);
  SMemo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  Panel3 = new TPanel(RTFPage);
  Panel3->SetAlign(alTop);
  SetWidgetExtent(Panel3, 30);
  auto* rtfTools = new QHBoxLayout(Panel3);
  rtfTools->setContentsMargins(2, 2, 2, 2);
  rtfTools->setSpacing(2);
  RTFLoadBtn = speed(Panel3, "Load", "Load", [this] { LoadBtnClick(); });
  SaveRTF = speed(Panel3, "Save", "Save", [this] { SaveRTFClick(); });
  SaveAsRTFBtn = speed(Panel3, "Save As", "Save As", [this] { SaveAsRTFBtnClick(); });
  Rtf2HtmlBtn = speed(Panel3, "html", "Convert to HTML", [this] { Rtf2HtmlBtnClick(); });
  RTFPrintBtn = speed(Panel3, "Print", "Print", [this] { RTFPrintBtnClick(); });
  for (QWidget* w : std::initializer_list<QWidget*>{RTFLoadBtn, SaveRTF, SaveAsRTFBtn, Rtf2HtmlBtn, RTFPrintBtn})
    rtfTools->addWidget(w);
  rtfTools->addStretch(1);
  SMemoRTF = new TCRRichEdit(RTFPage);
  SMemoRTF->setObjectName(QStringLiteral("SMemoRTF"));
  SMemoRTF->SetAlign(alClient);
  SMemoRTF->SetWordWrap(false);
  SMemoRTF->SetCCActive(false);

  for (TCRRichEdit* e : {SMemo1, SMemoRTF}) {
    // What Find and the find bar select stays in sight while they have the focus.
    e->SetHideSelection(false);
    e->OnSelectionChange = [this, e](TObject*) { selectionChanged(e); };
    // Changes to protected text are let through only while ProtectHeaders is off. The two page
    // loaders switch it off while they replace the text and on again afterwards.
    e->OnProtectChange = [this](TObject*, int, int, bool& allow) { allow = !ProtectHeaders; };
  }
  previewTimer_ = new QTimer(this);
  previewTimer_->setSingleShot(true);
  // Each change starts the timer anew, so the preview is built 300 ms after the last one, not 300
  // ms after the first.
  previewTimer_->setInterval(300);
  connect(previewTimer_, &QTimer::timeout, this, [this] { UpdatePreview(); });
  firstPreview_ = new QTimer(this);
  firstPreview_->setSingleShot(true);
  // An interval of 0 fires on a later round of the event loop, after the paint that started it has
  // finished.
  firstPreview_->setInterval(0);
  connect(firstPreview_, &QTimer::timeout, this, [this] { UpdatePreview(); });
  SMemo1->OnChange = [this](TObject*) {
    // Loading and code that only recolours placeholders (it sets Tag) are no typing and must not
    // start the preview.
    if (loading_ || SMemo1->Tag > 0) return;
    // The preview lays the page out anew: wait for a pause in typing.
    if (PreviewViewer && ConnectSBtn->isChecked()) previewTimer_->start();
    selectionChanged(SMemo1);
  };
  // Connected after both tabs are added: adding the first tab already changes the current page,
  // and at that time the texts the slot uses did not exist.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  // Created before FontControls, which is placed into this object's FontsLayout when there is one.
  Tools = new TEditTools(this);
  CalcPnl = new TCalcPanel(*this, this);
  Keyboard = new TKeyboardEditing(*this);
  // The preview's font boxes live on the tool tabs' "Fonts" page.
  FontControls = new TFontControls(*this, Tools->FontsLayout ? Tools->FontsLayout : tools, rtfTools);
  installEventFilter(this);
  // A scroll area's paint events go to its viewport, so that is where eventFilter can see the
  // source's first paint.
  SMemo1->viewport()->installEventFilter(this);
  PageControl1Change();
}

// Plain text has no page to preview. The preview button is switched off so that typing does not
// start the timer, and the text panel takes the room of the hidden viewer.
void TVJUADOR::arrangeTxtLayout() {
  ConnectSBtn->setChecked(false);
  PageControl1->setTabText(0, QStringLiteral("TXT"));
  if (Tools) Tools->ArrangeTxtLayout();
  SMemo1->SetCCActive(false);
  Panel1->hide();
  Splitter2->hide();
  Panel2->SetAlign(alClient);
}

// --- Opening ----------------------------------------------------------------

void TVJUADOR::Open(const std::string& Path, const std::string& Name, TVarlen* AReport,
                    const std::string& AComponentName) {
  Report = AReport;
  ComponentName = AComponentName;
  FormatPath = Path;
  const TEditorMode mode = ModeOfPath(Path);
  RTFMode = mode == TEditorMode::Rtf;
  TXTMode = mode == TEditorMode::Txt;
  CounterpartPath = editor::CounterpartPath(Path, RTFMode);
  // "*" stands for no given name. The loaders then take over the name of the section they read,
  // and a save of the first page writes "TEMP" instead.
  FormatName = Name.empty() ? "*" : Name;
  if (TXTMode) arrangeTxtLayout();
  PageControl1->setCurrentWidget(RTFMode ? RTFPage : HTMLPage);
  // Called directly because setCurrentWidget sends no signal when the page is already the current
  // one. It has to come before the load, which fills whichever page is active.
  PageControl1Change();
  if (Report) {
    // The report's viewer settings are copied so that the preview lays the page out with the same
    // margins, fonts and colours.
    const tRepViewerPar& v = Report->GetViewer();
    THTMLViewer* p = PreviewViewer;
    p->PrintMarginLeft = v.GetPrintMarginLeft();
    p->PrintMarginRight = v.GetPrintMarginRight();
    p->PrintMarginTop = v.GetPrintMarginTop();
    p->PrintMarginBottom = v.GetPrintMarginBottom();
    p->SetDefFontName(v.GetDefFontName());
    p->SetDefPreFontName(v.GetDefPreFontName());
    p->SetCharset(v.GetCharSet());
    p->SetViewImages(v.GetViewImages());
    p->SetPositionBackground(v.GetPositionBackground());
    p->SetDefBackground(v.GetDefBackground());
    p->SetDefFontColor(v.GetDefFontColor());
    p->SetDefFontSize(v.GetDefFontSize());
    p->SetDefHotSpotColor(v.GetDefHotSpotColor());
    p->SetImageCacheCount(v.GetImageCacheCount());
  }
  // Has to follow the settings above, as the font boxes take their values from the preview.
  FontControls->TakeFromPreview();
  // The stand-alone editor opens its file without asking for a section by name. The flag goes back
  // to true right after the load, since later loads count on it.
  UseStoredName = !standAlone_;
  LoadFormatText();
  UseStoredName = true;
  updateCaption();
}

void TVJUADOR::OpenStandAlone() {
  // Set before Open, which reads it when choosing the section name and building the caption.
  standAlone_ = true;
  Tag = 1;
  scratch_ = std::make_unique<TScratchFile>(".htm");
  ComponentName = "Varlen1";
  Open(scratch_->Path(), "Temp", nullptr, "Varlen1");
  FormatName = "Temp";
  SMemo1->DefAttributes().SetColor(clGray);
  // A page to start from: the levels most reports have, with the page's
  // frame in the report heading and end.
  TEditorText start;
  const std::pair<int, const char*> levels[] = {
      {0, "<HTML><HEAD><TITLE>Report</TITLE></HEAD><BODY>"}, {1, ""}, {3, ""}, {14, ""}, {15, "</BODY></HTML>"}};
  for (const auto& [level, line] : levels) {
    // Each level gives two lines: its header, then one body line with level -1. The five levels
    // make a page of ten lines.
    start.Lines.push_back({LevelHeaderText(level), level, {}});
    start.Lines.push_back({line, -1, {}});
  }
  setFirstPageText(start);
  // Open may have left the preview waiting for the first paint of an empty page. This builds it
  // from the starting text and clears that wait.
  UpdatePreview();
  selectionChanged(SMemo1);
}

void TVJUADOR::updateCaption() {
  // Without a "/" the search gives npos, and npos + 1 is 0, so the whole path is kept.
  // "/a/b/rep.htm" gives "rep.htm".
  const std::string file = FormatPath.substr(FormatPath.find_last_of('/') + 1);
  SetCaption(standAlone_ || ComponentName.empty() ? "Varlen Editor - " + FormatPath : ComponentName + "\\" + file);
}

// The button handlers get their text and grid through these two, so the same handler serves both
// pages.
TCRRichEdit* TVJUADOR::CurEdit() const { return HtmlPageActive() ? SMemo1 : SMemoRTF; }
TFieldGrid* TVJUADOR::CurGrid() const { return HtmlPageActive() ? LBB1 : LBB2; }
// The visible tab decides, not RTFMode: that flag belongs to FormatPath, and the user can look at
// the other page meanwhile.
bool TVJUADOR::HtmlPageActive() const { return PageControl1->currentWidget() == HTMLPage; }

// The loaders call this last, after the text is in place and the headers are protected again, so
// the user sees the unconnected placeholders while reading the names.
void TVJUADOR::tellLost(const std::vector<std::string>& Lost) {
  if (Lost.empty()) return;
  std::string names;
  for (const std::string& n : Lost) names += (names.empty() ? "" : ", ") + n;
  MessageDlg("No field code is left for these fields; their placeholders stay unconnected: " + names, mtWarning,
             TMsgDlgButtons{mbOK});
}

// --- Loading ------------------------------------------------------------------

void TVJUADOR::LoadFormatText() {
  loading_ = true;
  // Resets loading_ on each way out, exceptions included. If it stayed true, selectionChanged and
  // the typing handler would do nothing from then on.
  struct Done {
    TVJUADOR* f;
    ~Done() { f->loading_ = false; }
  } done{this};
  // The active tab chooses the loader, so callers that load into the other page have to switch the
  // tab first.
  if (HtmlPageActive()) loadFirstPage();
  else loadRtfPage();
  // Before the window is up the preview waits for the source's first
  // paint: laying out a long page would keep the window from coming up.
  if (SMemo1->isVisible()) UpdatePreview();
  else previewPending_ = true;
  selectionChanged(CurEdit());
}

// Builds the text from the model and does not touch the grid. The caller has to put in a grid
// whose codes match those in the lines.
void TVJUADOR::setFirstPageText(const TEditorText& Text) {
  const QTextCharFormat plain;
  SMemo1->Rebuild([&](QTextDocument& doc) {
    QTextCursor c(&doc);
    for (size_t i = 0; i < Text.Lines.size(); ++i) {
      const TEditorLine& line = Text.Lines[i];
      // A new document already has one empty block, so three lines need only two inserts. The
      // plain format keeps a header's small, protected look from running on into the next line.
      if (i > 0) c.insertBlock(QTextBlockFormat(), plain);
      if (line.Level >= 0) {
        QTextCharFormat h;
        h.setFontPointSize(7);
        h.setProperty(RtfProtectedProperty, true);
        h.setForeground(kHeaderRed);
        // The first character of a header carries the level: level 3 is character 18. The text's
        // own first byte is left out below, so a header line must have at least that byte.
        c.insertText(QString(QChar(15 + line.Level)), h);
        h.setForeground(kHeaderGray);
        c.insertText(Q(line.Text.substr(1)), h);
        continue;
      }
      // Offsets in the line are UTF-8 bytes. The fields have to come in ascending order without
      // overlap, as each plain piece starts where the last connected field ended.
      size_t from = 0;
      for (const TPlaceholder& p : line.Fields) {
        if (p.Code == 0) continue;
        c.insertText(QString::fromUtf8(line.Text.data() + from, static_cast<qsizetype>(p.Start - from)), plain);
        c.insertText(QString::fromUtf8(line.Text.data() + p.Start, static_cast<qsizetype>(p.Length)), CodeFormat(p.Code));
        from = p.Start + p.Length;
      }
      c.insertText(QString::fromUtf8(line.Text.data() + from, static_cast<qsizetype>(line.Text.size() - from)), plain);
    }
  });
}

void TVJUADOR::loadFirstPage() {
  TFieldGridModel empty;
  empty.Reset();
  std::error_code ec;
  // A file whose size cannot be read does not count as empty: file_size then gives its largest
  // value, and the loader below gets to report the failure.
  if (!std::filesystem::exists(FirstPagePath()) || std::filesystem::file_size(FirstPagePath(), ec) == 0) {
    // Nothing written yet (a scratch file): an empty page.
    LBB1->SetModel(empty);
    return;
  }
  TLoadOptions o;
  o.FieldListOff = FieldListOff;
  o.Mode = TXTMode ? TEditorMode::Txt : TEditorMode::Html;
  TLoadedSection s;
  ProtectHeaders = false;
  // The section is read into a local first. When that fails, grid and text stay as they were and
  // only the protection is put back.
  if (!LoadHtmlSection(FirstPagePath(), UseStoredName ? FormatName : "*", o, s)) {
    ProtectHeaders = true;
    return;
  }
  // With no name asked for, the section found in the file gives its own, so that a later save goes
  // to the same section.
  if (!UseStoredName || FormatName == "*") FormatName = s.FormatName;
  // Kept for the save, which writes the section in the encoding it was read in.
  encoding_ = s.Encoding;
  // The save undoes this step under the same condition; changing one test without the other would
  // garble the box lines.
  if (TXTMode && encoding_.CodePage != 0) BoxesFromCodePage(s.Text);
  // Grid and text are replaced together: a placeholder refers to its name by code alone, and codes
  // from another load would point to other rows.
  LBB1->SetModel(s.Grid);
  setFirstPageText(s.Text);
  ProtectHeaders = true;
  tellLost(s.LostNames);
}

// The file is read twice: the report engine supplies the field names, the RTF reader the formatted
// text. TransformLoadedRtf then joins the two by giving the placeholders the codes of the grid.
void TVJUADOR::loadRtfPage() {
  TFieldGridModel grid;
  grid.Reset();
  const std::string path = RtfPagePath();
  std::string bytes;
  if (!std::filesystem::exists(path) || !ReadWholeFile(path, bytes) || bytes.empty()) {
    LBB2->SetModel(grid);
    return;
  }
  std::string name = UseStoredName ? FormatName : "*";
  std::vector<std::string> lost;
  {
    // This report serves to collect the names and is gone at the end of the block.
    TVarlen report(nullptr);
    report.StripMarkers = !FieldListOff;
    if (!LoadSectionByName(report, path, name)) return;
    grid.CollectFieldNames(report, &lost);
  }
  RtfDocument doc = ReadRtf(SeparateTemplateLines(bytes));
  TRtfLoadResult loaded;
  // Neither the grid nor the text on the page has been changed up to here, so a failed load leaves
  // both as they were.
  if (!TransformLoadedRtf(doc, name, grid, FieldListOff, loaded)) return;
  // Two sources of lost names go into one message: those that got no code while being collected
  // and those found while the text was transformed.
  lost.insert(lost.end(), loaded.LostNames.begin(), loaded.LostNames.end());
  for (const std::string& n : loaded.NoteNames)
    if (!grid.CodeOfName(n) && grid.AddName(n, "") == 0) lost.push_back(n);
  if (!UseStoredName || FormatName == "*") FormatName = loaded.FormatName;
  LBB2->SetModel(grid);
  // Protection is off while the page is rebuilt, and both changes stand next to the work because
  // the early returns above must not leave it off.
  ProtectHeaders = false;
  SMemoRTF->Rebuild([&](QTextDocument& d) {
    RtfToTextDocument(doc, d);
    // Tables make blocks of their own: paragraphs are found through the map.
    const std::vector<int> blocks = RtfParagraphBlocks(d);
    // A paragraph number outside the map becomes -1, for which no valid block is found; header and
    // field formatting then pass it over.
    const auto blockOf = [&](size_t paragraph) { return paragraph < blocks.size() ? blocks[paragraph] : -1; };
    for (size_t h : loaded.HeaderParagraphs) FormatHeader(d, blockOf(h));
    QTextCursor c(&d);
    for (const TRtfPlaceholder& f : loaded.Fields) {
      const QTextBlock b = d.findBlockByNumber(blockOf(f.Paragraph));
      if (!b.isValid()) continue;
      const std::string text = b.text().toStdString();
      const int from = b.position() + Utf16Offset(text, f.Start);
      const int to = b.position() + Utf16Offset(text, f.Start + f.Length);
      c.setPosition(from);
      c.setPosition(to, QTextCursor::KeepAnchor);
      // Merging sets the colour and the code alone; the run keeps its font, size and bold face.
      c.mergeCharFormat(CodeFormat(f.Code));
    }
  });
  ProtectHeaders = true;
  tellLost(lost);
}

// --- The text as the model sees it ----------------------------------------------

TEditorText TVJUADOR::FirstPageText() const {
  TEditorText t;
  const QTextDocument* doc = SMemo1->document();
  const int count = SMemo1->Lines().Count();
  QTextBlock b = doc->begin();
  for (int i = 0; i < count && b.isValid(); ++i, b = b.next()) {
    QString q = b.text();
    // U+2028 is a line break inside one block. A blank in its place keeps the block one line of
    // the file, and being one character for one it leaves the positions below valid.
    q.replace(QChar(0x2028), QChar(' '));
    TEditorLine line;
    line.Text = q.toStdString();
    // The level is read from the text itself, not from the header's formatting. Header lines are
    // not searched for fields.
    line.Level = LevelOfHeader(line.Text);
    if (line.Level < 0) {
      line.Fields = FindPlaceholders(line.Text);
      // The text tells where a run is, the document which name it belongs to. The code of the
      // run's first character counts for the whole run; 0 means unconnected.
      for (TPlaceholder& p : line.Fields) p.Code = SMemo1->FieldCodeAt(b.position() + Utf16Offset(line.Text, p.Start));
    }
    t.Lines.push_back(std::move(line));
  }
  return t;
}

std::vector<TRtfPlaceholder> TVJUADOR::RtfPagePlaceholders() const {
  std::vector<TRtfPlaceholder> out;
  const QTextDocument* doc = SMemoRTF->document();
  // Blocks and paragraphs are numbered differently where there are tables. Blocks that belong to
  // no paragraph have -1 here and are passed over.
  const std::vector<int> paragraphs = RtfBlockParagraphs(*doc);
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const int paragraph = paragraphs[static_cast<size_t>(b.blockNumber())];
    if (paragraph < 0) continue;
    const QString text = b.text();
    for (int i = 0; i < text.size();) {
      if (text.at(i) != QChar('?')) {
        ++i;
        continue;
      }
      int e = i;
      while (e < text.size() && IsRunChar(text.at(e))) ++e;
      const int code = SMemoRTF->FieldCodeAt(b.position() + i);
      // Runs without a code are left out of the result, so what the save gets are the connected
      // ones.
      if (code) {
        const size_t start = Utf8Offset(text, i);
        out.push_back({static_cast<size_t>(paragraph), start, Utf8Offset(text, e) - start, code});
      }
      i = e;
    }
  }
  return out;
}

// --- Connecting, finding, deleting ------------------------------------------------

void TVJUADOR::ConnBtnClick() {
  TCRRichEdit* e = CurEdit();
  TFieldGrid* g = CurGrid();
  const int row = g->currentRow();
  if (row < 0) return;
  int start = 0, length = 0;
  // The caret says which placeholder is meant. A length of 0 means that there is none around it,
  // and nothing is changed.
  e->PlaceholderAround(e->GetSelStart(), start, length);
  if (length == 0) return;
  int code = g->RowCode(row);
  // A row that has a code keeps it, so several placeholders can share one name. A new code is
  // drawn only on a row's first connection.
  if (!TFieldGridModel::IsFieldCode(code)) {
    code = g->Model().NewFieldCode();
    if (code == 0) {
      MessageDlg("No field code is left: delete a field name first", mtWarning, TMsgDlgButtons{mbOK});
      return;
    }
    g->SetRowCode(row, code);
  }
  const int caret = e->GetSelStart();
  // While Tag is set, the change and selection handlers return at once. Otherwise recolouring
  // could start the preview or move the current row of the grid.
  e->Tag = 1;
  e->SetFieldCode(start, start + length, code);
  e->Tag = 0;
  e->SetSelStart(caret);
}

// Frees the single placeholder at the caret, whichever name is selected; the name and its other
// placeholders stay. DisconnectField is the one that frees all placeholders of a row.
void TVJUADOR::DiscBtnClick() {
  TCRRichEdit* e = CurEdit();
  if (CurGrid()->currentRow() < 0) return;
  int start = 0, length = 0;
  e->PlaceholderAround(e->GetSelStart(), start, length);
  if (length == 0) return;
  const int caret = e->GetSelStart();
  e->Tag = 1;
  e->SetFieldCode(start, start + length, 0);
  e->Tag = 0;
  e->SetSelStart(caret);
}

bool TVJUADOR::FindFieldPlaceholder(bool Next) {
  TCRRichEdit* e = CurEdit();
  TFieldGrid* g = CurGrid();
  const int row = g->currentRow();
  if (row < 0) return false;
  const int code = g->RowCode(row);
  const QString text = e->toPlainText();
  int from = 0;
  // Next starts behind the selection and then behind the rest of the run the caret is in, so the
  // placeholder just shown is not found again.
  if (Next) {
    from = e->GetSelStart() + e->GetSelLength();
    while (from < text.size() && IsRunChar(text.at(from))) ++from;
  }
  // Next after the last one goes round to the first.
  for (int pass = 0; pass < (from > 0 ? 2 : 1); ++pass) {
    // The loop goes from run to run, since i is moved to the end of the run just looked at. The
    // second pass starts at 0 and is made only if the first did not.
    for (int i = text.indexOf(QChar('?'), pass == 0 ? from : 0); i >= 0; i = text.indexOf(QChar('?'), i)) {
      int end = i;
      while (end < text.size() && IsRunChar(text.at(end))) ++end;
      // The test for a valid code matters: a name that was never connected has code 0, and so have
      // all unconnected placeholders.
      if (TFieldGridModel::IsFieldCode(code) && e->FieldCodeAt(i) == code) {
        e->SetSelStart(i);
        e->SetSelLength(end - i);
        e->setFocus();
        return true;
      }
      i = end;
    }
  }
  ShowMessage(g->RowName(row) + " not used in the Varlen");
  return false;
}

void TVJUADOR::DisconnectField(int Row) {
  TCRRichEdit* e = CurEdit();
  TFieldGrid* g = CurGrid();
  if (Row < 0 || Row >= g->rowCount()) return;
  const int code = g->RowCode(Row);
  if (!TFieldGridModel::IsFieldCode(code)) return;
  const QString text = e->toPlainText();
  e->Tag = 1;
  for (int i = 0; i < text.size(); ++i) {
    // The work goes by code, character by character, so where two placeholders touch only the part
    // with this row's code is freed.
    if (!IsRunChar(text.at(i)) || e->FieldCodeAt(i) != code) continue;
    int end = i;
    while (end < text.size() && IsRunChar(text.at(end)) && e->FieldCodeAt(end) == code) ++end;
    e->SetFieldCode(i, end, 0);
    // The loop's ++i steps over the character at end, which is no loss: it has just failed the
    // same test.
    i = end;
  }
  e->Tag = 0;
}

void TVJUADOR::DelBtnClick() {
  TFieldGrid* g = CurGrid();
  const int row = g->currentRow();
  if (row < 0) return;
  // Must come before the row is removed, because the code is read from it. In the other order the
  // placeholders would keep a code that no name has.
  DisconnectField(row);
  g->removeRow(row);
  // The names are part of what is saved.
  CurEdit()->SetModified(true);
  selectionChanged(CurEdit());
}

void TVJUADOR::showSelectedRow() {
  TFieldGrid* g = CurGrid();
  const int row = g->currentRow();
  SBPanels[3]->setText(row < 0 ? QString() : Q(g->RowExpression(row)));
}

void TVJUADOR::gridKey(TFieldGrid* Grid, QKeyEvent* Event, bool& Handled) {
  showSelectedRow();
  // The name list switch concerns the first page alone; the RTF grid can be edited at all times.
  const bool active = NLVisible->isChecked() || !HtmlPageActive();
  const int row = Grid->currentRow();
  const bool ctrlDelete = Event->key() == Qt::Key_Delete && (Event->modifiers() & Qt::ControlModifier);
  const bool insert = Event->key() == Qt::Key_Insert;
  // In an empty grid the current row is -1 and so is rowCount() - 1, so Down adds the first name
  // there too.
  const bool downAtEnd = Event->key() == Qt::Key_Down && row == Grid->rowCount() - 1;
  if (!active) {
    // In marker-text mode the grid has nothing to connect to.
    Handled = ctrlDelete || insert || downAtEnd || !Event->text().isEmpty();
    return;
  }
  // Other keys stay unhandled, and the table does its usual moving and editing with them.
  if (!(ctrlDelete || insert || downAtEnd)) return;
  CurEdit()->SetModified(true);
  Handled = true;
  if (ctrlDelete) {
    DisconnectField(row);
    Grid->removeRow(row);
    return;
  }
  const int code = Grid->Model().NewFieldCode();
  if (code == 0) {
    MessageDlg("No field code is left: delete a field name first", mtWarning, TMsgDlgButtons{mbOK});
    return;
  }
  // Insert puts the new row above the current one, and with no current row at 0. Down adds it
  // behind the last.
  const int at = insert ? std::max(row, 0) : Grid->rowCount();
  Grid->insertRow(at);
  Grid->setItem(at, 0, new QTableWidgetItem());
  Grid->setItem(at, 1, new QTableWidgetItem());
  // The code is given at once, so that the next NewFieldCode call finds it taken even if the name
  // is still empty.
  Grid->SetRowCode(at, code);
  Grid->setCurrentCell(at, 0);
}

void TVJUADOR::selectionChanged(TCRRichEdit* Edit) {
  // Tag and loading_ mark changes made by code. Following those would move the grid's current row
  // while text and grid do not match yet.
  if (!Edit->isEnabled() || Edit->Tag > 0 || loading_) return;
  // Marks the time in which the font boxes are set from the caret, to tell that apart from a
  // choice made by the user.
  UpdatingFontControls = true;
  const int pos = Edit->GetSelStart();
  const int code = Edit->FieldCodeAt(pos > 0 ? pos - 1 : pos);
  if (code && pos > 0 && Edit->document()->characterAt(pos - 1) == QChar('?')) {
    TFieldGrid* g = Edit == SMemo1 ? LBB1 : LBB2;
    const int row = g->Model().RowIndexOfCode(code);
    // A code that no row has selects the last row.
    g->setCurrentCell(row >= 0 ? row : g->rowCount() - 1, 0);
  }
  if (FontControls) FontControls->FollowCaret(*Edit);
  SBPanels[1]->setText(Edit->GetModified() ? QStringLiteral("Modified") : QString());
  // Line and column are counted from 0 inside and shown from 1. Line index 2, position 4 and 4
  // selected characters read "3: 5: 4".
  QString place = QStringLiteral("%1: %2").arg(Edit->GetCurrentLine() + 1).arg(Edit->GetCurrentPosition() + 1);
  if (Edit->GetSelLength() > 0) place += QStringLiteral(": %1").arg(Edit->GetSelLength());
  SBPanels[0]->setText(place);
  UpdatingFontControls = false;
}

// --- Field display, pages, preview ----------------------------------------------------

void TVJUADOR::NLVisibleClick() {
  // The box has already changed when clicked arrives, so this is the display wanted now, not the
  // one the text is in.
  const bool checked = NLVisible->isChecked();
  const bool modified = SMemo1->GetModified();
  for (QWidget* w : std::initializer_list<QWidget*>{ConnBtn, DiscBtn, FindBtn, FindNBtn, DelBtn}) w->setEnabled(checked);
  const std::string kept = FormatPath;
  const bool keptRtf = RTFMode;
  TScratchFile scratch(".htm");
  // Saving and loading both work on FormatPath, so it points to the scratch file for the round
  // trip and the format's own file is not written.
  FormatPath = scratch.Path();
  RTFMode = false;
  const bool hasText = !SMemo1->toPlainText().trimmed().isEmpty();
  // The text goes through a save and a load in the other display.
  FieldListOff = checked;  // the text being saved is in the old display
  bool ok = true;
  if (hasText) ok = saveFirstPageTo(FormatPath);
  // When the box has just been cleared, the save above ran with FieldListOff false, using codes
  // and grid, and the load below runs with true, giving marker text. Ticking it goes the other way
  // round.
  FieldListOff = !checked;
  if (ok && hasText) {
    UseStoredName = true;
    LoadFormatText();
  }
  FormatPath = kept;
  RTFMode = keptRtf;
  FieldListOff = false;
  // Changing the display is no edit, but the reload touches the modified mark, so the earlier
  // state is put back.
  SMemo1->SetModified(modified);
}

void TVJUADOR::PageControl1Change() {
  const bool rtf = !HtmlPageActive();
  for (QWidget* w : std::initializer_list<QWidget*>{ConnBtn, DiscBtn, FindBtn, FindNBtn, DelBtn})
    w->setEnabled(NLVisible->isChecked() || rtf);
  LBB1->setVisible(!rtf);
  LBB2->setVisible(rtf);
  selectionChanged(CurEdit());
}

// The first preview waits in two stages: for the source's first paint, then for the zero timer.
// Both count as pending.
bool TVJUADOR::PreviewPending() const { return previewPending_ || firstPreview_->isActive(); }

void TVJUADOR::UpdatePreview() {
  // Any call settles a waiting first preview, even one that returns on the next line because there
  // is nothing to show.
  previewPending_ = false;
  if (!PreviewViewer || !ConnectSBtn->isChecked() || TXTMode || SMemo1->Tag > 0) return;
  std::string html;
  const QTextDocument* doc = SMemo1->document();
  // Laying out a page takes long (about 70 us a line): a long template
  // shows its first lines, and says so.
  int lines = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const QString t = b.text();
    // A first character from 15 to 31 marks a level header, which is the editor's own line and no
    // HTML.
    if (!t.isEmpty() && t.at(0).unicode() >= 15 && t.at(0).unicode() <= 31) continue;
    // Lines past the limit are counted but not added, so the note can give the total: of 1600
    // lines it says "the first 1500 of 1600".
    if (++lines > kPreviewLines) continue;
    html += t.toStdString();
    html += "\n";
  }
  if (lines > kPreviewLines)
    html += "<P><I><FONT COLOR=\"#808080\">The preview shows the first " + std::to_string(kPreviewLines) + " of " +
            std::to_string(lines) + " lines.</FONT></I></P>\n";
  // The scroll position is kept over the reload, so the preview does not jump to the top at each
  // pause in typing.
  const int y = PreviewViewer->GetPosition();
  PreviewViewer->LoadFromString(html, FirstPagePath());
  PreviewViewer->SetPosition(y);
}

// --- Saving -------------------------------------------------------------------------

bool TVJUADOR::saveFirstPageTo(const std::string& Path) {
  std::string file;
  // The whole file is written again with one section exchanged. An existing file that cannot be
  // read therefore stops the save, as its other sections would be lost.
  if (std::filesystem::exists(Path) && !ReadWholeFile(Path, file)) {
    MessageDlg("Format File I/O error: " + Path, mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  TSaveOptions o;
  o.FormatName = FormatName == "*" ? std::string("TEMP") : FormatName;
  o.TxtMode = TXTMode;
  o.FieldListOff = FieldListOff;
  o.LineEnd = LineEndOf(file);
  TEditorText text = FirstPageText();
  std::vector<int> corners;
  // Works on the copy of the lines, so the editor goes on showing the box characters. corners
  // collects the lines where one had to be replaced.
  if (TXTMode && encoding_.CodePage != 0) BoxesToCodePage(text, &corners);
  if (!corners.empty()) {
    std::string lines;
    for (int n : corners) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
    MessageDlg("Lines " + lines + " hold a box corner right after \"<\", which the report would read as a field marker: it is saved as \"+\"",
               mtWarning, TMsgDlgButtons{mbOK});
  }
  const TFieldGridModel grid = LBB1->Model();
  // Stops before anything is written. In marker display the names stand in the text, so the grid
  // is not checked.
  if (!FieldListOff && !namesKept(grid, encoding_.CodePage)) return false;
  bool note = false;
  if (!FieldListOff && !UnusedNames(text, grid).empty())
    note = MessageDlg("Save unused field names to format file", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
  const TBuiltSection built = BuildHtmlSection(text, grid, o, encoding_, note);
  // This and the next message only inform; the save goes on after them.
  if (!built.SuspectLines.empty()) {
    std::string lines;
    for (int n : built.SuspectLines) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
    MessageDlg("Lines " + lines + " of the section hold \"@\" or \"^^\": the report reads them as level or format lines",
               mtWarning, TMsgDlgButtons{mbOK});
  }
  if (built.LackingCharacters > 0)
    MessageDlg(std::to_string(built.LackingCharacters) +
                   " characters are not in the file's code page: they are saved as \"?\", which the report reads as fields",
               mtWarning, TMsgDlgButtons{mbOK});
  bool found = false;
  const std::string bytes = ReplaceSection(file, o.FormatName, built.Bytes, TXTMode, found);
  const TWriteResult r = WriteFileSafely(Path, bytes, TXTMode ? "~TX" : "~HT");
  // A failed backup is reported but does not decide the result. Only r.Ok tells whether the file
  // was written.
  if (r.BackupFailed) MessageDlg("File " + Path + " I/O error", mtError, TMsgDlgButtons{mbOK});
  if (!r.Ok) {
    MessageDlg("Format File I/O error: " + Path + "\r" + r.Error, mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  return true;
}

// A name the report would read as none is no save: the user shortens it.
bool TVJUADOR::namesKept(const TFieldGridModel& Grid, int CodePage) {
  // The length depends on the code page, so the caller passes the one the file is saved in; the
  // RTF save passes 0. Both callers give up their save when the answer is false.
  const std::vector<std::string> tooLong = Grid.TooLongNames(CodePage);
  if (tooLong.empty()) return true;
  std::string names;
  for (const std::string& n : tooLong) names += (names.empty() ? "" : ", ") + n;
  MessageDlg("Field names longer than " + std::to_string(TFieldGridModel::KeptNameLength()) +
                 " characters are read by the report as no name (shown red in the list): " + names +
                 ". Shorten them; nothing was saved",
             mtError, TMsgDlgButtons{mbOK});
  return false;
}

bool TVJUADOR::SaveBtnClick() {
  // A scratch file is no place to keep work, so the first save of a stand-alone page asks for a
  // file. After that FirstPagePath differs and saving is direct.
  if (standAlone_ && scratch_ && FirstPagePath() == scratch_->Path()) return SaveAsBtnClick();
  if (!saveFirstPageTo(FirstPagePath())) return false;
  SMemo1->SetModified(false);
  Saved = true;
  // Writes the status line again, where the modified mark has to disappear.
  selectionChanged(SMemo1);
  return true;
}

bool TVJUADOR::saveRtfPageTo(const std::string& Path) {
  std::string file;
  if (std::filesystem::exists(Path) && !ReadWholeFile(Path, file)) {
    MessageDlg("Format File I/O error: " + Path, mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  const TFieldGridModel grid = LBB2->Model();
  if (!namesKept(grid, 0)) return false;
  RtfDocument doc = TextDocumentToRtf(*SMemoRTF->document());
  const std::vector<TRtfPlaceholder> fields = RtfPagePlaceholders();
  TRtfSaveResult probe;
  // A trial run to learn which names are unused, as the question has to be asked before the real
  // build. It takes doc as it is; the second call is the last user and may move it.
  BuildRtfSection(doc, fields, grid, FormatName, false, probe);
  bool note = false;
  if (!probe.UnusedNames.empty())
    note = MessageDlg("Save unused field names to format file", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
  TRtfSaveResult result;
  const RtfDocument out = BuildRtfSection(std::move(doc), fields, grid, FormatName, note, result);
  if (!result.SuspectParagraphs.empty())
    MessageDlg("Paragraphs of the section hold \"@\" or \"^^\": the report reads them as level or format lines",
               mtWarning, TMsgDlgButtons{mbOK});
  // The file's other sections stay; one that would not is no reason to
  // lose it: nothing is written then.
  std::string bytes, error;
  if (!ReplaceRtfSection(file, FormatName, out, bytes, error)) {
    MessageDlg("Format File I/O error: " + Path + "\r" + error + ": not saved", mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  const TWriteResult r = WriteFileSafely(Path, bytes, "~RT");
  if (r.BackupFailed) MessageDlg("File " + Path + " I/O error ", mtError, TMsgDlgButtons{mbOK});
  if (!r.Ok) {
    MessageDlg("Format File I/O error: " + Path + "\r" + r.Error, mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  return true;
}

bool TVJUADOR::SaveRTFClick() {
  if (!saveRtfPageTo(RtfPagePath())) return false;
  SMemoRTF->SetModified(false);
  Saved = true;
  selectionChanged(SMemoRTF);
  return true;
}

std::string TVJUADOR::chooseFile(bool Saving, const std::string& Title, const std::string& Filter,
                                 const std::string& Proposed) {
  // A handler set here replaces the dialogs. An empty answer means cancelled in both cases.
  if (OnChooseFile) return OnChooseFile(Saving, Title, Filter, Proposed);
  const QString name = Saving ? QFileDialog::getSaveFileName(this, Q(Title), Q(Proposed), Q(Filter))
                              : QFileDialog::getOpenFileName(this, Q(Title), Q(Proposed), Q(Filter));
  return name.toStdString();
}

// Save as: a file that exists is written only when the user agrees; then
// the format's name is asked for (cleaned, "FORMAT" when nothing is left).
bool TVJUADOR::confirmSaveAs(const std::string& Path) {
  if (std::filesystem::exists(Path) &&
      MessageDlg("File Exists: " + Path + "\r Write new ?", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
    return false;
  std::string name = FormatName == "*" ? std::string() : FormatName;
  if (!InputQuery("", "Format Name", name)) return false;
  const std::string cleaned = TFieldGridModel::CleanName(name);
  // Set before the file is written, since the save puts the section under this name.
  FormatName = cleaned.empty() ? "FORMAT" : cleaned;
  return true;
}

// After a save as: Path is the format's file from now on.
void TVJUADOR::savedAs(const std::string& Path, bool Rtf) {
  FormatPath = Path;
  RTFMode = Rtf;
  CounterpartPath = editor::CounterpartPath(Path, Rtf);
  // The report has to follow, or it would go on reading the old file and section.
  if (Report) {
    Report->SetFormatFile(Path);
    Report->SetFormatName(FormatName);
  }
  (Rtf ? SMemoRTF : SMemo1)->SetModified(false);
  Saved = true;
  SBPanels[1]->clear();
  updateCaption();
}

bool TVJUADOR::SaveAsBtnClick() {
  std::string n = chooseFile(true, "Save template format as...",
                             TXTMode ? "TEXT files (*.txt *.TXT);;All files (*)"
                                     : "HTML files (*.htm *.HTM *.html *.HTML);;All files (*)",
                             standAlone_ ? std::string() : FormatPath);
  if (n.empty()) return false;
  // The suffix is added before the question about an existing file, so that "rep" is checked as
  // "rep.htm", the file really written.
  if (FileSuffix(n).empty()) n += TXTMode ? ".txt" : ".htm";
  if (!confirmSaveAs(n)) return false;
  if (!saveFirstPageTo(n)) return false;
  savedAs(n, false);
  return true;
}

bool TVJUADOR::SaveAsRTFBtnClick() {
  std::string n = chooseFile(true, "Save template format as...", "Rich Text files (*.rtf *.RTF);;All files (*)",
                             RtfPagePath());
  if (n.empty()) return false;
  if (FileSuffix(n).empty()) n += ".rtf";
  if (!confirmSaveAs(n)) return false;
  if (!saveRtfPageTo(n)) return false;
  savedAs(n, true);
  return true;
}

void TVJUADOR::LoadBtnClick() {
  TCRRichEdit* e = CurEdit();
  const bool html = HtmlPageActive();
  if (e->GetModified() &&
      MessageDlg("Save changes to format file: \r" + FormatPath + " ?", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) ==
          mrYes)
    html ? SaveBtnClick() : SaveRTFClick();
  const std::string filter = !html     ? "Rich Text files (*.rtf *.RTF);;All files (*)"
                             : TXTMode ? "TEXT files (*.txt *.TXT);;All files (*)"
                                       : "HTML files (*.htm *.HTM *.html *.HTML);;All files (*)";
  const std::string n = chooseFile(false, "Load TVarlen From...", filter, FormatPath);
  if (n.empty() || !std::filesystem::exists(n)) return;
  const std::string kept = FormatPath;
  const bool keptRtf = RTFMode;
  // The loaders find their file through these two members, so they point to the chosen file during
  // the load.
  FormatPath = n;
  RTFMode = !html;
  // A component's format keeps its kind; the stand-alone editor takes the kind of the file it
  // opens.
  if (standAlone_ && html) TXTMode = ModeOfPath(n) == TEditorMode::Txt;
  UseStoredName = false;
  LoadFormatText();
  UseStoredName = true;
  if (!standAlone_) {
    // The text imported is saved into the component's own file.
    FormatPath = kept;
    RTFMode = keptRtf;
  } else {
    CounterpartPath = editor::CounterpartPath(FormatPath, RTFMode);
    updateCaption();
  }
  // The text just loaded has not been saved from here yet, so closing the window has to ask about
  // it.
  e->SetModified(true);
}

void TVJUADOR::Rtf2HtmlBtnClick() {
  const TFieldGridModel grid = LBB2->Model();
  RtfDocument doc = TextDocumentToRtf(*SMemoRTF->document());
  // The converted page is not put into the text directly: it goes through a scratch file and the
  // normal loader, which builds the grid and connects the placeholders.
  const std::string html = ConvertRtfToHtml(doc, RtfPagePlaceholders(), grid, FormatName);
  TScratchFile scratch(".htm");
  if (!WriteFileSafely(scratch.Path(), html).Ok) {
    MessageDlg("Format File I/O error: " + scratch.Path(), mtError, TMsgDlgButtons{mbOK});
    return;
  }
  // The load fills the active page, so the tab has to be switched first.
  PageControl1->setCurrentWidget(HTMLPage);
  PageControl1Change();
  const std::string kept = FormatPath;
  const bool keptRtf = RTFMode;
  FormatPath = scratch.Path();
  RTFMode = false;
  UseStoredName = true;
  LoadFormatText();
  FormatPath = kept;
  RTFMode = keptRtf;
  SMemo1->SetModified(true);
}

void TVJUADOR::HTMLPrintBtnClick() {
  GuardedCall([this] {
    // Plain text is printed from the source. For HTML it is the page as the preview last laid it
    // out.
    if (TXTMode) SMemo1->Print("");
    else PreviewViewer->Print(1, 999);
  });
}

void TVJUADOR::RTFPrintBtnClick() {
  GuardedCall([this] { SMemoRTF->Print(""); });
}

void TVJUADOR::CalcBtnClick() {
  // The button has already changed its state when the click arrives, so checked means that the
  // panel is to be opened now.
  if (CalcBtn->isChecked()) CalcPnl->Open(CurGrid());
  else CalcPnl->Hide();
}

void TVJUADOR::SpeedButton2Click() {
  // Built at the first call and then used again; closing it only hides it from view until the next
  // call shows it.
  if (!helpForm_) {
    helpForm_ = new TForm;
    helpForm_->SetCaption("Varlen Editor Help");
    helpForm_->resize(560, 420);
    EnableAlignment(helpForm_);
    auto* v = new THTMLViewer(helpForm_);
    v->SetAlign(alClient);
    v->LoadFromString(
        "<H2>Varlen Editor</H2>"
        "<P>The text shows one format section. Each level starts with its header line (red and gray); "
        "header lines cannot be typed over.</P>"
        "<P>A field is a run of <TT>?</TT> (with <TT>^</TT> for the decimal point). Select a name in the grid, put "
        "the caret on a placeholder and press <B>Connect Field Name</B>: the placeholder takes the name's colour. "
        "<B>Disconnect</B> undoes that, <B>Find</B> and <B>Next</B> show the placeholders of a name, <B>Delete</B> "
        "removes the name and disconnects its placeholders.</P>"
        "<P>In the grid, <B>Insert</B> adds a name above the selected row, <B>Down</B> in the last row adds one at the "
        "end and <B>Ctrl+Delete</B> deletes one. Names take letters, digits and _, and a leading &amp;.</P>"
        "<P><B>Field Name List Active</B> off shows the markers as text. <B>F11</B> shows or hides the grid.</P>"
        "<P>Saving writes only this section into the file and keeps the previous file as its backup (.~HT, .~TX, "
        ".~RT).</P>");
  }
  helpForm_->show();
  BringToFront(helpForm_);
}

// --- Keys and closing ------------------------------------------------------------------

void TVJUADOR::keyPressEvent(QKeyEvent* Event) { TForm::keyPressEvent(Event); }

void TVJUADOR::showEvent(QShowEvent* Event) {
  TForm::showEvent(Event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // Extents given while the pages had no size yet were cut to it: the
  // first show gives them their real sizes.
  RealignChildren(this);
  SetWidgetExtent(PARAM, 250);
  // Three fifths of the page go to the source, 360 of 600 pixels, but not less than 200. In text
  // mode the panel fills the page and needs no height.
  if (!TXTMode) SetWidgetExtent(Panel2, std::max(200, HTMLPage->height() * 3 / 5));
  RealignChildren(HTMLPage);
  SetWidgetExtent(TxtPanel, 30);
  if (Tools) SetWidgetExtent(Tools->PageControl2, Tools->PageControl2->sizeHint().height());
  SetWidgetExtent(Panel3, 30);
  RealignChildren(Panel2);
  RealignChildren(RTFPage);
  // Never so small that a caption is cut: the grid column with its
  // buttons beside the widest tool row, as high as the buttons need.
  int rows = 0;
  for (QWidget* w : std::initializer_list<QWidget*>{TxtPanel, Panel3, FindBar})
    if (w->layout()) rows = std::max(rows, w->layout()->minimumSize().width());
  if (Tools && Tools->PageControl2)
    for (int i = 0; i < Tools->PageControl2->count(); ++i)
      if (QWidget* page = Tools->PageControl2->widget(i); page && page->layout())
        rows = std::max(rows, page->layout()->minimumSize().width() + 8);
  const int columnHeight = PARAM->layout() ? PARAM->layout()->minimumSize().height() : 0;
  // With the grid column at 250 and the widest tool row at 600, the least width is 250 + 4 + 600 +
  // 12 = 866.
  setMinimumSize(PARAM->width() + 4 + rows + 12, columnHeight + SB1->height() + 8);
}

void TVJUADOR::ShowFind() {
  const QString selected = CurEdit()->textCursor().selectedText();
  // A selection over several lines holds U+2029 between them and cannot stand in a one-line field,
  // so the earlier search text stays.
  if (!selected.isEmpty() && !selected.contains(QChar(0x2029))) FindEdit->setText(selected);
  FindState->clear();
  FindBar->show();
  RealignChildren(this);
  FindEdit->setFocus();
  FindEdit->selectAll();
}

bool TVJUADOR::FindInSource(bool Backward) {
  TCRRichEdit* e = CurEdit();
  const QString what = FindEdit->text();
  if (what.isEmpty()) return false;
  const QTextDocument::FindFlags flags = Backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  QTextCursor found = e->document()->find(what, e->textCursor(), flags);
  FindState->clear();
  if (found.isNull()) {
    // Round from the other end.
    QTextCursor from(e->document());
    // A new cursor stands at the start, which is right for searching forwards; backwards the
    // second try has to begin at the end.
    if (Backward) from.movePosition(QTextCursor::End);
    found = e->document()->find(what, from, flags);
    if (!found.isNull()) FindState->setText(QStringLiteral("Went round"));
  }
  if (found.isNull()) {
    FindState->setText(QStringLiteral("Not found"));
    return false;
  }
  e->setTextCursor(found);
  e->ensureCursorVisible();
  return true;
}

bool TVJUADOR::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FindEdit && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
    FindBar->hide();
    RealignChildren(this);
    CurEdit()->setFocus();
    // The key ends here, so Escape closes the find bar and does nothing else.
    return true;
  }
  if (Event->type() == QEvent::Paint && Watched == SMemo1->viewport() && previewPending_) {
    // The source is on the screen: the preview comes on the next round
    // of the event loop.
    previewPending_ = false;
    // The flag is cleared first, so further paints do not start the timer again. The paint event
    // itself is passed on below.
    firstPreview_->start();
  }
  if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(Event);
    // A key can arrive first as ShortcutOverride and then as KeyPress. Acting on the second alone
    // keeps one press from toggling the grid twice.
    if (k->key() == Qt::Key_F11 && Event->type() == QEvent::KeyPress) {
      PARAM->setVisible(!PARAM->isVisible());
      Splitter1->setVisible(PARAM->isVisible());
      return true;
    }
  }
  return TForm::eventFilter(Watched, Event);
}

void TVJUADOR::formClose(TCloseAction& Action) {
  struct Page {
    TCRRichEdit* edit;
    std::string path;
    bool rtf;
  } pages[] = {{SMemo1, FirstPagePath(), false}, {SMemoRTF, RtfPagePath(), true}};
  // Both pages can hold changes, and each is asked about separately. No goes on to the next page;
  // Cancel keeps the window open, though a page already saved stays saved.
  for (const Page& p : pages) {
    if (!p.edit->GetModified()) continue;
    const int answer = MessageDlg("Save changes to format file: \r" + p.path + " ?", mtConfirmation,
                                  TMsgDlgButtons{mbYes, mbNo, mbCancel});
    if (answer == mrCancel) {
      Action = caNone;
      return;
    }
    if (answer == mrYes && !(p.rtf ? SaveRTFClick() : SaveBtnClick())) {
      // A save that failed keeps the editor open with its text.
      Action = caNone;
      return;
    }
  }
  closedOnce_ = true;
  // The help window has no parent that would close it along with the editor.
  if (helpForm_) helpForm_->close();
}

// --- THtmlEditor ---------------------------------------------------------------------

THtmlEditor::THtmlEditor(TVJUADOR* Editor, QWidget* Parent) : TForm(Parent), editor_(Editor) {
  SetCaption("Varlen Editor");
  SetBorderStyle(bsDialog);
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  // Laid out, so that no text runs under the button whatever the font.
  auto* body = new QWidget(this);
  SetWidgetAlign(body, alClient);
  auto* columns = new QHBoxLayout(body);
  columns->setContentsMargins(9, 5, 9, 7);
  columns->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  Label4 = new TLabel(body);
  Label4->SetCaption("Varlen component editor");
  QFont bold = font();
  bold.setBold(true);
  bold.setPixelSize(12);
  Label4->setFont(bold);
  Label3 = new TLabel(body);
  Label3->SetCaption("version  0.1  for  Linux");
  Label1 = new TLabel(body);
  Label1->SetCaption("Writes format files outside a form designer.");
  Label2 = new TLabel(body);
  Label2->SetCaption("OK opens the editor on a scratch file.");
  texts->addWidget(Label4);
  texts->addWidget(Label3);
  texts->addSpacing(10);
  texts->addWidget(Label1);
  texts->addWidget(Label2);
  columns->addLayout(texts, 1);
  OKButton = new TButton(body);
  OKButton->SetCaption("OK");
  OKButton->setMinimumSize(62, 31);
  OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
  columns->addWidget(OKButton, 0, Qt::AlignBottom);
  // Taken after all labels and the button are in the layout, so the window is as large as the
  // texts need in the current font.
  const QSize size = body->sizeHint();
  SetClientSize(size.width(), size.height());
  DummyButton = new TButton(this);
  DummyButton->SetCaption("?");
  DummyButton->setGeometry(0, size.height() + 20, 18, 31);  // below the client area: no visible control has the focus
  DummyButton->setFocus();
  CenterOnScreen();
}

void THtmlEditor::OKButtonClick() {
  EditorShown = true;
  // The page is prepared before the editor appears. This window is hidden while the editor is in
  // use and closes once ShowModal returns.
  editor_->OpenStandAlone();
  hide();
  editor_->ShowModal();
  close();
}

}  // namespace varlen
