/*
 * Builds a calculator panel whose edit line mirrors the expression cell of one row in a field
 * grid. Open ties the panel to the grid's current row and loads its expression; from then on each
 * text change, typed or inserted by a button, runs through calcEditChange into the grid and marks
 * the current editor modified. Until Open has been called, changes go nowhere. The grid pointer is
 * kept after hiding, so the grid has to live as long as text can still change.
 */
#include "varlen/editor/qt/CalcPanel.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>

#include "varlen/calc/RptCalculator.h"
#include "varlen/editor/qt/VJUADOR.h"

namespace varlen {
namespace {

// Name becomes the button's object name, Caption is both its face and the text it inserts, and
// Label is the explanation beside it.
struct OperatorItem {
  const char* Name;
  const char* Caption;
  const char* Label;
};

constexpr OperatorItem kOperators[] = {
    {"SpeedButton3", "~", "Inverse"}, {"NotSBtn", "!", "Not"}, {"MulSBtn", "*", "Mul"},   {"DivSBtn", "/", "Div"},
    {"ModSBtn", "%", "Mod"},          {"PercSBtn", "%%", "Percent"}, {"AddSBtn", "+", "Add"}, {"SubSBtn", "-", "Sub"},
    {"LTSBtn", "<", "LT"},            {"LESBtn", "<=", "LE"},  {"EQSBtn", "==", "EQ"},    {"NESBtn", "<>", "NE"},
    {"GESBtn", ">=", "GE"},           {"GTSBtn", ">", "GT"},   {"ORSBtn", "|", "OR"},     {"XORSBtn", "^", "XOR"},
};

constexpr OperatorItem kFunctions[] = {
    {"RoundSBtn", "Round", "Round( 2.8)=3"},
    {"TruncSBtn", "Trunc", "Trunc( 2.8)=2"},
    {"IntSBtn", "Int", "Int( 2.8)=2"},
    {"FracSBtn", "Frac", "Frac( 2.83)=0.83"},
    {"SignSBtn", "Sign", "Sign(2.8)=1, Sign(-2.8)=-1"},
    {"SgnSBtn", "Sgn", "Sgn(2.8)=1, Sgn(-2.8)=0"},
    {"XSgnSBtn", "XSgn", "Xsgn(2.8)=2.8, Xsgn(-2.8)=0"},
    {"SumSBtn", "Sum", "Sum( #Quantity)"},
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Builds all controls as children of the panel, so Qt deletes them with it, and leaves it hidden
// until Open. Editor is kept by reference and must outlive the panel.
TCalcPanel::TCalcPanel(TVJUADOR& Editor, QWidget* Parent) : TPanel(Parent), editor_(Editor) {
  setObjectName(QStringLiteral("CalcPnl"));
  setFrameShape(QFrame::Box);
  setLineWidth(2);
  // Without this a child widget would not paint the grey Window colour set below.
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(p);
  resize(657, 329);
  Calculator = std::make_unique<TrptCalculator>();

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  CalcEditTxt = new TLabel(this);
  CalcEditTxt->setObjectName(QStringLiteral("CalcEditTxt"));
  grid->addWidget(CalcEditTxt, 0, 0, 1, 7);
  CalcEdit = new TEdit(this);
  CalcEdit->setObjectName(QStringLiteral("CalcEdit"));
  grid->addWidget(CalcEdit, 1, 0, 1, 7);
  auto speed = [this](const char* name, const char* caption, const char* hint) {
    auto* b = new TSpeedButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->SetCaption(caption);
    if (hint) b->SetHint(hint);
    b->setMinimumWidth(44);
    return b;
  };
  CheckSBtn = speed("CheckSBtn", "Check", "Check Syntax");
  ExitSBtn = speed("ExitSBtn", "Close", "Close Calculator");
  grid->addWidget(CheckSBtn, 1, 7);
  grid->addWidget(ExitSBtn, 1, 8);
  CheckSBtn->OnClick = [this](TObject*) { CheckSBtnClick(); };
  ExitSBtn->OnClick = [this](TObject*) { ExitSBtnClick(); };

  auto* functions = new QLabel(QStringLiteral("Functions"), this);
  grid->addWidget(functions, 2, 0, 1, 2);
  auto* examples = new QLabel(QStringLiteral("Examples"), this);
  grid->addWidget(examples, 2, 1, 1, 2);
  functions->setText(QString());
  int row = 3;
  for (const OperatorItem& f : kFunctions) {
    TSpeedButton* b = speed(f.Name, f.Caption, nullptr);
    QPalette bp = b->palette();
    bp.setColor(QPalette::ButtonText, Qt::blue);
    b->setPalette(bp);
    // The button is captured by value, since b goes out of scope while the handler lives on.
    b->OnClick = [this, b](TObject*) { RoundSBtnClick(b); };
    FunctionButtons.push_back(b);
    grid->addWidget(b, row, 0);
    grid->addWidget(new QLabel(QString::fromLatin1(f.Label), this), row, 1, 1, 2);
    ++row;
  }

  grid->addWidget(new QLabel(QStringLiteral("Operators by priorities"), this), 2, 3, 1, 4);
  int i = 0;
  for (const OperatorItem& o : kOperators) {
    TSpeedButton* b = speed(o.Name, o.Caption, nullptr);
    b->OnClick = [this, b](TObject*) { PowerSBtnClick(b); };
    OperatorButtons.push_back(b);
    // Fills nine rows and then moves two columns right, the column between being for labels: item
    // 8 lands in row 11, column 3, and item 9 in row 3, column 5.
    grid->addWidget(b, 3 + i % 9, 3 + 2 * (i / 9));
    grid->addWidget(new QLabel(QString::fromLatin1(o.Label), this), 3 + i % 9, 4 + 2 * (i / 9));
    ++i;
  }
  // The caption is doubled, so this button cannot share PowerSBtnClick, which inserts the caption
  // as it stands.
  AndSBtn = speed("AndSBtn", "&&", nullptr);  // shows as "&"
  AndSBtn->OnClick = [this](TObject*) { AndSBtnClick(); };
  OperatorButtons.push_back(AndSBtn);
  grid->addWidget(AndSBtn, 3 + i % 9, 3 + 2 * (i / 9));
  grid->addWidget(new QLabel(QStringLiteral("AND"), this), 3 + i % 9, 4 + 2 * (i / 9));

  grid->addWidget(new QLabel(QStringLiteral("Fields List"), this), 2, 7, 1, 2);
  FieldsLBox = new QListWidget(this);
  FieldsLBox->setObjectName(QStringLiteral("FieldsLBox"));
  FieldsLBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  grid->addWidget(FieldsLBox, 3, 7, 8, 2);
  FieldsSBtn = speed("FieldsSBtn", "Add", "Add Field to expression");
  grid->addWidget(FieldsSBtn, 11, 7, 1, 2);
  FieldsSBtn->OnClick = [this](TObject*) { FieldsSBtnClick(); };
  connect(FieldsLBox, &QListWidget::itemDoubleClicked, this, [this] { FieldsSBtnClick(); });
  // textChanged also fires for changes made by code, which is how the text inserted by the buttons
  // reaches the grid.
  connect(CalcEdit, &QLineEdit::textChanged, this, [this] { calcEditChange(); });
  lower();
  QWidget::hide();
}

TCalcPanel::~TCalcPanel() = default;

// Grid must not be null. With no current row the panel still opens, with an empty expression, and
// later edits are not written anywhere.
void TCalcPanel::Open(TFieldGrid* Grid) {
  grid_ = Grid;
  row_ = Grid->currentRow();
  code_ = row_ >= 0 ? Grid->RowCode(row_) : 0;
  // setText emits textChanged; without this flag, merely opening the panel would write the trimmed
  // text back and mark the editor modified.
  filling_ = true;
  const QTableWidgetItem* name = row_ >= 0 ? Grid->item(row_, 0) : nullptr;
  const QTableWidgetItem* expr = row_ >= 0 ? Grid->item(row_, 1) : nullptr;
  CalcEdit->setText(expr ? expr->text().trimmed() : QString());
  const QString n = name ? name->text().trimmed() : QString();
  // A leading "&" would be taken for the label's mnemonic.
  CalcEditTxt->setText(n.startsWith(QChar('&')) ? QStringLiteral("&") + n : n);
  QPalette p = CalcEditTxt->palette();
  p.setColor(QPalette::WindowText, n.startsWith(QChar('&')) ? Qt::red : Qt::black);
  CalcEditTxt->setPalette(p);
  FieldsLBox->clear();
  for (int r = 0; r < Grid->rowCount(); ++r) {
    const QTableWidgetItem* i = Grid->item(r, 0);
    const QString t = i ? i->text() : QString();
    // Names starting with "&" are left out, so they can be neither inserted from the list nor put
    // on the check list.
    if (!t.trimmed().startsWith(QChar('&'))) FieldsLBox->addItem(t);
  }
  filling_ = false;
  // Over the preview, inside the form.
  const QPoint at = editor_.Panel1->isVisible() ? editor_.Panel1->mapTo(&editor_, QPoint(4, 4)) : QPoint(260, 40);
  // Keeps the panel inside the form, with the top left corner winning when it does not fit. In a
  // form 800 wide, x 260 becomes 143 for a panel 657 wide.
  move(std::max(0, std::min(at.x(), editor_.width() - width())), std::max(0, std::min(at.y(), editor_.height() - height())));
  show();
  raise();
}

void TCalcPanel::Hide() {
  lower();
  QWidget::hide();
}

// Unchecks the editor's button as well, so that it does not stay pressed for a hidden panel.
void TCalcPanel::ExitSBtnClick() {
  editor_.CalcBtn->setChecked(false);
  Hide();
}

void TCalcPanel::calcEditChange() {
  if (filling_ || !grid_) return;
  // The row the panel was opened on, even when the grid's selection moved.
  int row = row_;
  // A row with a code is looked up again, so the text still reaches it after rows were added or
  // removed above. A row without one is known only by its index.
  if (code_ > 0) row = grid_->Model().RowIndexOfCode(code_);
  if (row < 0 || row >= grid_->rowCount()) return;
  // A table cell has no item until one is set; the grid takes ownership of the new one.
  if (!grid_->item(row, 1)) grid_->setItem(row, 1, new QTableWidgetItem());
  grid_->item(row, 1)->setText(CalcEdit->text());
  editor_.CurEdit()->SetModified(true);
}

// Wraps the selection in a call, as insert replaces the selected text: "a+b" becomes "Round(a+b)".
// The cursor then steps back before the closing bracket, ready for an argument.
void TCalcPanel::RoundSBtnClick(TSpeedButton* Sender) {
  const QString s = CalcEdit->selectedText();
  const QString caption = Sender->text();
  CalcEdit->insert(caption + QStringLiteral("(") + s + QStringLiteral(")"));
  CalcEdit->setCursorPosition(CalcEdit->cursorPosition() - 1);
  CalcEdit->setFocus();
}

// Brackets a selection and puts the operator after it, so "a+b" with "*" becomes "(a+b)*" and
// keeps its grouping. A blank selection is replaced by the operator alone.
void TCalcPanel::PowerSBtnClick(TSpeedButton* Sender) {
  const QString s = CalcEdit->selectedText();
  const QString caption = Sender->text();
  CalcEdit->insert(s.trimmed().isEmpty() ? caption : QStringLiteral("(") + s + QStringLiteral(")") + caption);
  CalcEdit->setFocus();
}

void TCalcPanel::AndSBtnClick() {
  const QString s = CalcEdit->selectedText();
  CalcEdit->insert(s.trimmed().isEmpty() ? QStringLiteral("&") : QStringLiteral("(") + s + QStringLiteral(")&"));
  CalcEdit->setFocus();
}

// Also runs on a double click in the list. Without a current item it does nothing.
void TCalcPanel::FieldsSBtnClick() {
  const QListWidgetItem* i = FieldsLBox->currentItem();
  if (!i) return;
  CalcEdit->insert(i->text().trimmed());
  CalcEdit->setFocus();
}

// Hands the calculator the listed fields, each between asterisks, along with the expression: A and
// B give "**A**B*". The value of GetResult is ignored, as only the check matters here.
void TCalcPanel::CheckSBtnClick() {
  std::string list = "*";
  for (int r = 0; r < FieldsLBox->count(); ++r) list += "*" + FieldsLBox->item(r)->text().trimmed().toStdString() + "*";
  Calculator->CheckList = list;
  Calculator->Expression = CalcEdit->text().toStdString();
  Calculator->GetResult();
  Calculator->CheckList.clear();
}

// Finds a button by its exact caption, functions before operators, or returns null. "&" needs its
// own test because that button's text is "&&".
TSpeedButton* TCalcPanel::Button(const std::string& Caption) const {
  for (const auto* list : {&FunctionButtons, &OperatorButtons})
    for (TSpeedButton* b : *list)
      if (b->text() == Q(Caption) || (Caption == "&" && b == AndSBtn)) return b;
  return nullptr;
}

void TCalcPanel::mousePressEvent(QMouseEvent* Event) {
  // The free area of the panel drags it.
  dragFrom_ = Event->position().toPoint();
  TPanel::mousePressEvent(Event);
}

void TCalcPanel::mouseMoveEvent(QMouseEvent* Event) {
  // Subtracting the pressed point keeps it under the mouse: pressed at (10, 5) and now at (14, 5),
  // the panel moves 4 to the right.
  if (Event->buttons() & Qt::LeftButton) move(mapToParent(Event->position().toPoint() - dragFrom_));
  TPanel::mouseMoveEvent(Event);
}

}  // namespace varlen
