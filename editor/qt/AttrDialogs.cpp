// The attribute dialogs: one form class, its shared control handlers, and a
// function per tag kind that picks the controls.
#include "varlen/editor/qt/AttrDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

#include "varlen/editor/Attributes.h"

namespace varlen {

using namespace editor;

// Every attribute dialog here edits one string, the text of CELLATTR. A dialog function first puts
// the tag's attributes there, then adds controls that read their starting values from it, so
// SetAttrs must come before the Add calls. When a control changes, its handler takes its own
// attribute out of the string, puts the new value in its place and writes the string back. Finish
// lays out the end of the form and Execute runs it, and the caller's attributes change only when
// the dialog is accepted. The width controls also share two globals, and FontStyleDialog stands
// apart with check boxes that yield tags.
std::string TBLWIDTH;
// The unit of TBLWIDTH, which holds the width as text without its percent sign: width=75% is "75"
// and true, width=300 is "300" and false. Both are shared by all dialogs, so a dialog with a width
// edit sets them before AddWidthEdit.
bool TBLPRC = true;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// Trimming makes a text of blanks count as empty, so the change handlers then remove the
// attribute.
std::string S(const QString& s) { return s.trimmed().toStdString(); }

// The named colours as QColors, made once from the platform values.
const std::array<QColor, 16>& ColorTable() {
  // Entry i must stay the colour of Colors[i], because ColorText finds a match here and takes the
  // name from Colors at the same index.
  static const std::array<QColor, 16> table = [] {
    std::array<QColor, 16> t;
    for (size_t i = 0; i < t.size(); ++i) t[i] = QColorOfPlatform(Colors[i].Value);
    return t;
  }();
  return table;
}

// The value a chosen colour is written as: its name when it is one of the
// named colours, else #RRGGBB.
std::string ColorText(const QColor& c) {
  const std::array<QColor, 16>& t = ColorTable();
  // rgb() leaves out alpha and the colour model, which comparing QColor objects would include. If
  // two names share a value, the first one is written.
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].rgb() == c.rgb()) return Colors[i].Name;
  return ColorValueText({c.red(), c.green(), c.blue()});
}

// The window colour of the label's palette is also the swatch's memory: IMGCheckClick reads the
// colour back from it.
void Swatch(QLabel* l, const QColor& c) {
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, c);
  l->setPalette(p);
}

}  // namespace

QColor QColorOfPlatform(uint32_t Value) {
  const TRgb c = RgbOfPlatform(Value);
  return QColor(c.Red, c.Green, c.Blue);
}

// One set of hooks for the whole program, built on the first call and returned by reference so
// that callers can assign to it. A hook that is set replaces the matching Qt dialog until it is
// cleared.
TAttrDialogHooks& AttrDialogHooks() {
  static TAttrDialogHooks hooks;
  return hooks;
}

// CELLATTR exists from the start because the Add methods read it, but it joins the layout only in
// Finish, which puts it below the controls.
TAttrDialog::TAttrDialog(const std::string& Caption, int Width, int Height, QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(Q(Caption));
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  resize(Width, Height);
  body_ = new QVBoxLayout(this);
  CELLATTR = new QLineEdit(this);
  CELLATTR->setObjectName(QStringLiteral("CELLATTR"));
}

// Returns a copy, so a handler's change counts only after SetAttrs. Nothing here listens to
// CELLATTR: text typed into it by hand stays in the string but does not move the other controls.
std::string TAttrDialog::Attrs() const { return CELLATTR->text().toStdString(); }
void TAttrDialog::SetAttrs(const std::string& Text) { CELLATTR->setText(Q(Text)); }

// Takes over a control made without a parent: it becomes a child of the row and the row a child of
// the dialog, so Qt deletes them all with the dialog.
QWidget* TAttrDialog::row(const std::string& Label, QWidget* Control) {
  auto* w = new QWidget(this);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  if (!Label.empty()) {
    auto* l = new QLabel(Q(Label), w);
    l->setMinimumWidth(120);
    h->addWidget(l);
  }
  Control->setParent(w);
  h->addWidget(Control, 1);
  body_->addWidget(w);
  return w;
}

QLineEdit* TAttrDialog::AddTextEdit(const std::string& Label, const std::string& Attribute) {
  auto* e = new QLineEdit;
  e->setObjectName(Q(Attribute));
  // The tool tip is data as well as a hint: TXTAttrChange and NUMAttrChange read the attribute's
  // name from it.
  e->setToolTip(Q(Attribute));
  e->setText(Q(UnescapeAttributeValue(ReadAttribute(Attribute, Attrs()).Value)));
  row(Label, e);
  // Connected after setText, so that filling the edit does not run the handler and rewrite the
  // attributes before the user has changed anything.
  connect(e, &QLineEdit::textChanged, this, [this, e] { TXTAttrChange(e); });
  return e;
}

QLineEdit* TAttrDialog::AddNumEdit(const std::string& Label, const std::string& Attribute) {
  auto* e = new QLineEdit;
  e->setObjectName(Q(Attribute));
  e->setToolTip(Q(Attribute));
  // A longer value is cut to six characters in the edit, while the attribute string keeps it whole
  // until the edit is changed.
  e->setMaxLength(6);
  e->setText(Q(ReadAttribute(Attribute, Attrs()).Value));
  row(Label, e);
  connect(e, &QLineEdit::textChanged, this, [this, e] { NUMAttrChange(e); });
  return e;
}

// Has no change handler, because its value is not an attribute. The caller keeps the pointer and
// reads the text after the dialog is accepted.
QLineEdit* TAttrDialog::AddPlainEdit(const std::string& Label, const std::string& Name) {
  auto* e = new QLineEdit;
  e->setObjectName(Q(Name));
  e->setMaxLength(6);
  row(Label, e);
  return e;
}

// Fills the controls from TBLWIDTH and TBLPRC, not from the attribute string. Without the percent
// box TBLPRC still decides whether a percent sign is written.
QLineEdit* TAttrDialog::AddWidthEdit(const std::string& Label, bool WithPercent) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  auto* e = new QLineEdit(w);
  e->setObjectName(QStringLiteral("width"));
  e->setToolTip(QStringLiteral("width"));
  e->setMaxLength(6);
  e->setText(Q(TBLWIDTH));
  h->addWidget(e, 1);
  if (WithPercent) {
    auto* p = new QCheckBox(QStringLiteral("%"), w);
    p->setObjectName(QStringLiteral("%"));
    p->setChecked(TBLPRC);
    h->addWidget(p);
    connect(p, &QCheckBox::clicked, this, [this, p] { PercentBoxClick(p); });
  }
  row(Label, w);
  connect(e, &QLineEdit::textChanged, this, [this, e] { TBLWidthChange(e); });
  return e;
}

QCheckBox* TAttrDialog::AddFlag(const std::string& Label, const std::string& Word) {
  auto* b = new QCheckBox(Q(Label));
  b->setObjectName(Q(Word));
  // Being present is enough to tick the box, whatever value the word carries.
  b->setChecked(ReadAttribute(Word, Attrs()).Found);
  row("", b);
  // Word is captured by value because the argument is gone by the time of a click. The clicked
  // signal, unlike toggled, is not sent by setChecked.
  connect(b, &QCheckBox::clicked, this, [this, b, Word] { flagClick(b, Word.c_str()); });
  return b;
}

QGroupBox* TAttrDialog::AddAlignGroup(const std::string& Caption, const std::vector<std::string>& Items) {
  auto* g = new QGroupBox(Q(Caption), this);
  g->setObjectName(Q(Caption));
  auto* grid = new QHBoxLayout(g);
  auto* buttons = new QButtonGroup(g);
  // The caption chooses the attribute, and AlignBoxClick repeats this test on the group's title,
  // so a new caption must give the same answer in both places.
  const std::string name = Caption.find("Verti") != std::string::npos ? "valign" : "align";
  const std::string current = ReadAttribute(name, Attrs()).Value;
  // Item 0 stands for no alignment. It stays selected when the attribute is missing or its value
  // matches no item; case does not matter, so CENTER selects an item "center".
  int selected = 0;
  for (size_t i = 0; i < Items.size(); ++i) {
    auto* r = new QRadioButton(Q(Items[i]), g);
    r->setObjectName(Q(Items[i]));
    buttons->addButton(r, static_cast<int>(i));
    grid->addWidget(r);
    if (QString::fromStdString(current).compare(Q(Items[i]), Qt::CaseInsensitive) == 0) selected = static_cast<int>(i);
  }
  // Items must not be empty, since button 0 has to exist.
  buttons->button(selected)->setChecked(true);
  body_->addWidget(g);
  connect(buttons, &QButtonGroup::idClicked, this, [this, g] { AlignBoxClick(g); });
  return g;
}

// Tag is the slot that ties together the attribute name, swatch and optional check box. An empty
// Attribute takes the name from bodyATTR, so Tag must then be a valid index there as well.
void TAttrDialog::AddColor(int Tag, const std::string& CheckLabel, const std::string& Attribute) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  ColorAttribute[Tag] = Attribute.empty() ? bodyATTR[static_cast<size_t>(Tag)] : Attribute;
  const std::string& name = ColorAttribute[Tag];
  const TAttributeValue v = ReadAttribute(name, Attrs());
  if (!CheckLabel.empty()) {
    COLORSOn[Tag] = new QCheckBox(Q(CheckLabel), w);
    COLORSOn[Tag]->setObjectName(Q("on:" + name));
    COLORSOn[Tag]->setChecked(v.Found);
    h->addWidget(COLORSOn[Tag], 1);
    connect(COLORSOn[Tag], &QCheckBox::clicked, this, [this, Tag] { IMGCheckClick(Tag); });
  }
  CLabels[Tag] = new QLabel(w);
  CLabels[Tag]->setObjectName(Q("swatch:" + name));
  CLabels[Tag]->setFixedSize(40, 20);
  CLabels[Tag]->setToolTip(QStringLiteral("press left mouse button to change"));
  CLabels[Tag]->setFrameShape(QFrame::Box);
  const auto parsed = ParseColor(v.Value);
  // A missing or unreadable colour shows as the dialog's background. The attribute itself is left
  // as it was.
  Swatch(CLabels[Tag], v.Found && parsed ? QColorOfPlatform(*parsed) : palette().color(QPalette::Window));
  h->addWidget(CLabels[Tag]);
  // A press on the swatch changes the colour as the button does.
  CLabels[Tag]->installEventFilter(this);
  // Tells the one event filter which slot the pressed swatch belongs to.
  CLabels[Tag]->setProperty("colorTag", Tag);
  auto* b = new QPushButton(QStringLiteral("color"), w);
  b->setObjectName(Q("color:" + name));
  h->addWidget(b);
  if (CheckLabel.empty()) h->addStretch(1);
  connect(b, &QPushButton::clicked, this, [this, Tag] {
    if (COLORSOn[Tag]) ColorBoxClick0(Tag);
    else ColorBoxClick(Tag);
  });
  row("", w);
}

// The choice goes into EIMG, whichever attribute that edit stands for. The dialog function must
// set EIMG, or the choice is dropped.
QPushButton* TAttrDialog::AddChooser(bool Font) {
  auto* b = new QPushButton(QStringLiteral("..."));
  b->setObjectName(QStringLiteral("..."));
  b->setToolTip(Font ? QStringLiteral("Choose Font") : QStringLiteral("Choose Image"));
  row("", b);
  connect(b, &QPushButton::clicked, this, [this, Font] { Font ? FONTChooseBtnClick() : IMGChooseBtnClick(); });
  return b;
}

// Call it after the last control, because the layout shows things in the order they are added.
void TAttrDialog::Finish() {
  body_->addStretch(1);
  body_->addWidget(CELLATTR);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  ok->setObjectName(QStringLiteral("OK"));
  cancel->setObjectName(QStringLiteral("Cancel"));
  for (QPushButton* b : {ok, cancel}) b->setFixedSize(77, 27);
  ok->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  body_->addSpacing(20);
  body_->addLayout(buttons);
  body_->addSpacing(10);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Objects without the colorTag property fall through to QDialog. A handled press is swallowed.
bool TAttrDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    const QVariant tag = Watched->property("colorTag");
    if (tag.isValid()) {
      const int t = tag.toInt();
      if (COLORSOn[t]) ColorBoxClick0(t);
      else ColorBoxClick(t);
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

// With the Run hook set no window is opened here, and the hook's result stands for OK or Cancel.
bool TAttrDialog::Execute() {
  if (AttrDialogHooks().Run) return AttrDialogHooks().Run(*this);
  return exec() == QDialog::Accepted;
}

// Runs at every change of the text. The position RemoveAttribute returns is where the new item
// goes. An emptied edit removes the attribute instead of leaving an empty value.
void TAttrDialog::TXTAttrChange(QLineEdit* Edit) {
  std::string t = Attrs();
  const std::string name = Edit->toolTip().toStdString();
  const size_t at = RemoveAttribute(name, t);
  const std::string v = S(Edit->text());
  if (!v.empty()) PutAttribute(t, at, QuotedItem(name, v));
  SetAttrs(t);
}

void TAttrDialog::NUMAttrChange(QLineEdit* Edit) {
  std::string t = Attrs();
  const std::string name = Edit->toolTip().toStdString();
  const size_t at = RemoveAttribute(name, t);
  const std::string v = S(Edit->text());
  // Writes the text as typed, not the number read from it, so a sign that ReadInteger accepts is
  // kept: in a font tag +1 is a relative size and 1 an absolute one. Text that is no integer
  // leaves the attribute out.
  if (ReadInteger(v)) PutAttribute(t, at, name + "=" + v);
  SetAttrs(t);
}

void TAttrDialog::TBLWidthChange(QLineEdit* Edit) {
  std::string t = Attrs();
  const size_t at = RemoveAttribute("width", t);
  const std::string v = S(Edit->text());
  const auto n = ReadInteger(v);
  // A width of 2 is a width like any other.
  if (n && *n > 0) PutAttribute(t, at, "width=" + std::to_string(*n) + (TBLPRC ? "%" : ""));
  // Kept even when the text gave no valid width, so that PercentBoxClick judges the same text the
  // edit shows.
  TBLWIDTH = v;
  SetAttrs(t);
}

// Rebuilds the width from TBLWIDTH, as the box has no link to the edit: with "80" there, ticking
// turns width=80 into width=80%. TBLPRC must be set first because it chooses the suffix.
void TAttrDialog::PercentBoxClick(QCheckBox* Box) {
  TBLPRC = Box->isChecked();
  std::string t = Attrs();
  const size_t at = RemoveAttribute("width", t);
  const auto n = ReadInteger(TBLWIDTH);
  if (n && *n > 0) PutAttribute(t, at, "width=" + std::to_string(*n) + (TBLPRC ? "%" : ""));
  SetAttrs(t);
}

void TAttrDialog::AlignBoxClick(QGroupBox* Group) {
  const std::string name = Group->title().contains(QStringLiteral("Verti")) ? "valign" : "align";
  std::string t = Attrs();
  const size_t at = RemoveAttribute(name, t);
  const auto* buttons = Group->findChild<QButtonGroup*>();
  const int id = buttons ? buttons->checkedId() : 0;
  // Id 0 is the item for no alignment and -1 means no button is checked; in both cases the
  // attribute stays removed.
  if (id > 0) PutAttribute(t, at, name + "=" + buttons->button(id)->text().toStdString());
  SetAttrs(t);
}

void TAttrDialog::putColor(int Tag, const QColor& c) {
  const std::string& name = ColorAttribute[Tag];
  std::string t = Attrs();
  const size_t at = RemoveAttribute(name, t);
  PutAttribute(t, at, QuotedItem(name, ColorText(c)));
  SetAttrs(t);
  // Reads the attribute back, so the swatch shows the new colour only if the string really holds
  // it.
  if (CLabels[Tag]) Swatch(CLabels[Tag], ReadAttribute(name, t).Found ? c : palette().color(QPalette::Window));
}

void TAttrDialog::ColorBoxClick(int Tag) {
  const TAttributeValue v = ReadAttribute(ColorAttribute[Tag], Attrs());
  std::optional<QColor> initial;
  if (const auto parsed = ParseColor(v.Value); v.HasValue && parsed) initial = QColorOfPlatform(*parsed);
  std::optional<QColor> chosen;
  if (AttrDialogHooks().ChooseColor) chosen = AttrDialogHooks().ChooseColor(this, initial);
  else {
    // Puts the present colour into the first custom slot of Qt's colour dialog, so the user can
    // return to it after trying others.
    if (initial) QColorDialog::setCustomColor(0, *initial);
    const QColor c = QColorDialog::getColor(initial.value_or(Qt::white), this);
    // A cancelled dialog returns an invalid colour; chosen then stays empty and nothing changes.
    if (c.isValid()) chosen = c;
  }
  if (chosen) putColor(Tag, *chosen);
}

void TAttrDialog::ColorBoxClick0(int Tag) {
  const std::string before = Attrs();
  ColorBoxClick(Tag);
  // ColorBoxClick does not report a cancel, so a changed string is the sign that a colour was
  // taken. The tick matters because BodyDialog and FontTagDialog drop the colour of an unticked
  // box on OK.
  if (COLORSOn[Tag] && Attrs() != before) {
    const QSignalBlocker quiet(COLORSOn[Tag]);
    COLORSOn[Tag]->setChecked(true);
  }
}

void TAttrDialog::IMGCheckClick(int Tag) {
  if (!COLORSOn[Tag]) return;
  if (COLORSOn[Tag]->isChecked()) {
    // Ticking writes the colour the swatch shows, even when that is only the dialog's background.
    putColor(Tag, CLabels[Tag] ? CLabels[Tag]->palette().color(QPalette::Window) : QColor(Qt::white));
    return;
  }
  // The swatch keeps its colour when the box is unticked, so ticking it again brings the same
  // colour back.
  std::string t = Attrs();
  RemoveAttribute(ColorAttribute[Tag], t);
  SetAttrs(t);
}

void TAttrDialog::IMGChooseBtnClick() {
  std::string path;
  if (AttrDialogHooks().ChooseImage) path = AttrDialogHooks().ChooseImage(this);
  else
    path = QFileDialog::getOpenFileName(this, QStringLiteral("Load Image"), QString(),
                                        QStringLiteral("GIF Images (*.gif *.GIF);;JPEG Images (*.jpg *.JPG *.jpeg);;"
                                                       "PNG Images (*.png *.PNG);;Bitmaps (*.bmp *.BMP);;All Files (*)"))
               .toStdString();
  // setText triggers TXTAttrChange, which writes the attribute. An empty path, as after a cancel,
  // keeps the old one.
  if (!path.empty() && EIMG) EIMG->setText(Q(path).trimmed());
}

void TAttrDialog::FONTChooseBtnClick() {
  std::string face;
  if (AttrDialogHooks().ChooseFont) face = AttrDialogHooks().ChooseFont(this);
  else {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, font(), this);
    // Only the family is used; the size and style picked in the font dialog are ignored.
    if (ok) face = f.family().toStdString();
  }
  if (!face.empty() && EIMG) EIMG->setText(Q(face).trimmed());
}

void TAttrDialog::flagClick(QCheckBox* Box, const char* Word) {
  std::string t = Attrs();
  const size_t at = RemoveAttribute(Word, t);
  // Written as a bare word without a value.
  if (Box->isChecked()) PutAttribute(t, at, Word);
  SetAttrs(t);
}

// --- The dialogs ---------------------------------------------------------------

namespace {

bool Finish(TAttrDialog& d, std::string& Attrs) {
  d.Finish();
  if (!d.Execute()) return false;
  // Reached only on OK, so a cancel leaves the caller's string as it was. SafeAttributes also sees
  // whatever was typed into CELLATTR by hand.
  Attrs = SafeAttributes(d.Attrs());
  return true;
}

}  // namespace

bool TableDialog(bool IsNew, const std::string& Caption, int& Columns, std::string& Attrs, int& Rows, QWidget* Parent) {
  TAttrDialog d(Caption, 450, 460, Parent);
  d.SetAttrs(IsNew ? "border width=100%" : NormalizeAttributes(Attrs));
  QLineEdit* cols = d.AddPlainEdit("Table Columns", "columns");
  QLineEdit* rows = d.AddPlainEdit("Table Rows", "rows");
  // An existing table's size is not changed here. Its edits stay empty, so Columns and Rows come
  // back as 0 and say nothing about the table.
  cols->setEnabled(IsNew);
  rows->setEnabled(IsNew);
  QLineEdit* border = d.AddNumEdit("Border size", "border");
  // In HTML a bare border means a width of 1, so the edit shows 1. The signal is blocked to keep
  // the bare word in the string until the user edits it.
  if (const TAttributeValue b = ReadAttribute("border", d.Attrs()); b.Found && !b.HasValue) {
    const QSignalBlocker quiet(border);
    border->setText(QStringLiteral("1"));
  }
  d.AddNumEdit("CellSpacing", "cellspacing");
  d.AddNumEdit("CellPadding", "cellpadding");
  if (IsNew) {
    // Must agree with the width=100% given to a new table above, since the width edit does not
    // read the string.
    TBLWIDTH = "100";
    TBLPRC = true;
  } else {
    const std::string w = ReadAttribute("width", d.Attrs()).Value;
    TBLPRC = !w.empty() && w.back() == '%';
    TBLWIDTH = TBLPRC ? w.substr(0, w.size() - 1) : w;
  }
  d.AddWidthEdit("Table Width", true);
  d.AddAlignGroup("Horizontal Alignment", hALIGNparam);
  // There is no check box here, so a colour once set is removed only by editing the attribute
  // line.
  d.AddColor(0, "");
  if (!Finish(d, Attrs)) return false;
  const auto c = ReadInteger(cols->text().toStdString());
  const auto r = ReadInteger(rows->text().toStdString());
  // An empty or non-numeric edit gives 0 and any negative number gives -1, so -5 comes back as -1.
  // Clamping comes before the cast so that the value fits an int.
  Columns = c ? static_cast<int>(std::clamp<long>(*c, -1, 1000000)) : 0;
  Rows = r ? static_cast<int>(std::clamp<long>(*r, -1, 1000000)) : 0;
  return true;
}

bool BodyDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent) {
  TAttrDialog d(Caption, 450, 460, Parent);
  d.SetAttrs(IsNew ? std::string() : NormalizeAttributes(Attrs));
  d.EIMG = d.AddTextEdit("Background Image:", "background");
  d.AddChooser(false);
  static const char* labels[5] = {"Background", "Links", "Followed links", "Active links", "Text"};
  // Label t describes attribute bodyATTR[t], so the two lists must keep the same order.
  for (int t = 0; t < 5; ++t) d.AddColor(t, labels[t]);
  d.Finish();
  if (!d.Execute()) return false;
  std::string t = d.Attrs();
  // The unticked colours must go before SafeAttributes, which is why the shared Finish function is
  // not used. An unticked box also wins over a colour typed by hand into the attribute line.
  for (int i = 0; i < 5; ++i)
    if (!d.COLORSOn[i]->isChecked()) RemoveAttribute(bodyATTR[static_cast<size_t>(i)], t);
  Attrs = SafeAttributes(t);
  return true;
}

bool FontTagDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent) {
  TAttrDialog d(Caption, 450, 460, Parent);
  d.SetAttrs(IsNew ? std::string() : NormalizeAttributes(Attrs));
  d.EIMG = d.AddTextEdit("Font Face Name:", "face");
  d.AddChooser(true);
  // The escape is the plus-minus sign in UTF-8. The space after it is needed, because a hex escape
  // would take in a digit that followed directly.
  d.AddNumEdit("Size 1..7 or \xC2\xB1 1..3", "size");
  // The font's own colour attribute in the colour slot 0.
  d.AddColor(0, "     Font Color", "color");
  d.Finish();
  if (!d.Execute()) return false;
  std::string t = d.Attrs();
  if (!d.COLORSOn[0]->isChecked()) RemoveAttribute("color", t);
  Attrs = SafeAttributes(t);
  return true;
}

bool RuleDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent) {
  TAttrDialog d(Caption, 510, 460, Parent);
  d.SetAttrs(IsNew ? std::string() : NormalizeAttributes(Attrs));
  const std::string w = ReadAttribute("width", d.Attrs()).Value;
  // Cuts at the first percent sign wherever it stands, while TableDialog looks only at the last
  // character. "50%" gives "50" and true; a new rule gives an empty width and false.
  TBLPRC = w.find('%') != std::string::npos;
  TBLWIDTH = TBLPRC ? w.substr(0, w.find('%')) : w;
  d.AddWidthEdit("Width", true);
  d.AddNumEdit("Size", "size");
  d.AddAlignGroup("Horizontal Alignment", hALIGNparam);
  return Finish(d, Attrs);
}

bool ParagraphDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent) {
  TAttrDialog d(Caption, 260, 460, Parent);
  d.SetAttrs(IsNew ? std::string() : NormalizeAttributes(Attrs));
  d.AddAlignGroup("Horizontal Alignment", hALIGNparam);
  return Finish(d, Attrs);
}

bool ImageDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent) {
  TAttrDialog d(Caption, 450, 520, Parent);
  d.SetAttrs(IsNew ? std::string() : NormalizeAttributes(Attrs));
  d.EIMG = d.AddTextEdit("Image Source:", "src");
  d.AddChooser(false);
  d.AddFlag("Transparent Image", "transp");
  d.AddFlag("Is Imagemap", "ismap");
  d.AddTextEdit("Hotspots alt=", "alt");
  d.AddTextEdit("Use Map", "usemap");
  // An ordinary number edit that neither reads nor changes TBLWIDTH and TBLPRC.
  d.AddNumEdit("Width", "width");
  d.AddNumEdit("Height", "height");
  d.AddNumEdit("Border", "border");
  d.AddAlignGroup("Image Alignment", iALIGNparam);
  return Finish(d, Attrs);
}

bool CellDialog(bool IsRow, const std::string& Caption, std::string& Attrs, QWidget* Parent) {
  TAttrDialog d(Caption, 400, 460, Parent);
  d.SetAttrs(NormalizeAttributes(Attrs));
  d.AddAlignGroup("Vertical Alignment", vALIGNparam)->setEnabled(!IsRow);
  d.AddAlignGroup("Horizontal Alignment", hALIGNparam);
  d.AddColor(0, "");
  // Finds the button by the object name AddColor built from the slot's attribute. If that name
  // changes, findChild returns null and this line crashes.
  if (IsRow) d.findChild<QPushButton*>(QStringLiteral("color:bgcolor"))->setEnabled(false);
  return Finish(d, Attrs);
}

bool FontStyleDialog(std::string& Tags, QWidget* Parent) {
  QDialog d(Parent);
  d.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  d.resize(200, 360);
  auto* v = new QVBoxLayout(&d);
  v->addWidget(new QLabel(QStringLiteral("Font style"), &d));
  static const char* names[7] = {"Bold", "Italic", "Underlined", "Superscript", "Subscript", "Tele Type", "Preformatted"};
  // Must stay in step with names, as one index serves both.
  static const char* tags[7] = {"<B>", "<I>", "<U>", "<SUP>", "<SUB>", "<TT>", "<PRE>"};
  QCheckBox* boxes[7];
  for (int i = 0; i < 7; ++i) {
    boxes[i] = new QCheckBox(QString::fromLatin1(names[i]), &d);
    boxes[i]->setObjectName(QString::fromLatin1(names[i]));
    v->addWidget(boxes[i]);
  }
  auto* h = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), &d);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &d);
  ok->setObjectName(QStringLiteral("OK"));
  for (QPushButton* b : {ok, cancel}) b->setFixedSize(77, 27);
  h->addStretch(1);
  h->addWidget(ok);
  h->addWidget(cancel);
  h->addStretch(1);
  v->addStretch(1);
  v->addLayout(h);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
  const bool accepted = AttrDialogHooks().Run ? AttrDialogHooks().Run(d) : d.exec() == QDialog::Accepted;
  if (!accepted) return false;
  // Replaced only on OK. Bold and Subscript give "<B><SUB>"; OK with nothing ticked gives an empty
  // string and still returns true.
  Tags.clear();
  for (int i = 0; i < 7; ++i)
    if (boxes[i]->isChecked()) Tags += tags[i];
  return true;
}

}  // namespace varlen
