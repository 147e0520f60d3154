// The levels manager form and the editor's level operations: choosing a
// level, inserting, deleting and moving level sections.
#include "varlen/editor/qt/LevelsManager.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <optional>

#include "OwnTextDelegate.h"
#include "varlen/editor/EditorText.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/RtfTextDocument.h"

namespace varlen {
namespace {

using namespace editor;

constexpr int kLevelRole = Qt::UserRole + 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A button glyph drawn here: two images, normal and grayed.
QPixmap Glyph(const QString& Text, const QColor& Colour) {
  QPixmap p(32, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  QFont f = g.font();
  f.setBold(true);
  f.setPixelSize(14);
  g.setFont(f);
  g.setPen(Colour);
  g.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, Text);
  g.setPen(Qt::gray);
  g.drawText(QRect(16, 0, 16, 16), Qt::AlignCenter, Text);
  return p;
}

QIcon SumIcon() {
  QPixmap p(12, 12);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setBrush(QColor(0, 128, 128));
  g.setPen(Qt::black);
  g.drawRect(1, 1, 9, 9);
  return QIcon(p);
}

// ActiveLevDrawItem: a red dot for the levels the tree holds, a gray ring
// for the others, then the item's text.
class LevelItemDelegate : public TOwnTextDelegate {
 public:
  LevelItemDelegate(TVJUADOR1& Form, QObject* Parent) : TOwnTextDelegate(Parent), form_(Form) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QStyleOptionViewItem o = paintWithoutText(p, option, index);
    const QString text = o.text;
    p->save();
    const QRect r = o.rect;
    // The dot is placed within 16 pixels centred in the row: in a row 20 high its top offset is 2
    // + (20 - 16) / 2 = 4.
    const QRect dot(r.left() + 2, r.top() + 2 + (r.height() - 16) / 2, 5, 5);
    // The row number serves as the level, which holds because the constructor adds the items in
    // level order from 0. Tree is asked at paint time, so the items need no update when it
    // changes.
    if (form_.Tree.Has(index.row())) {
      p->setBrush(Qt::red);
      p->setPen(Qt::red);
    } else {
      p->setBrush(Qt::NoBrush);
      p->setPen(Qt::gray);
    }
    p->drawEllipse(dot);
    p->setPen(o.state & QStyle::State_Selected ? o.palette.color(QPalette::HighlightedText)
                                               : o.palette.color(QPalette::Text));
    p->drawText(r.adjusted(9, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(16);
    // Room for the dot: paint moves the text right by the same 9 pixels.
    s.setWidth(s.width() + 9);
    return s;
  }

 private:
  TVJUADOR1& form_;
};

// The first character carries the level: code 18 gives 3. Any other line, an empty one included,
// gives -1.
int HeaderLevelOf(const QTextBlock& B) {
  const QString t = B.text();
  if (t.isEmpty()) return -1;
  const int c = t.at(0).unicode();
  return c >= 15 && c <= 30 ? c - 15 : -1;
}

// Searches from the start of the document at each call, so no position is kept that an edit could
// make stale. An invalid block means that the page lacks the level.
QTextBlock HeaderBlock(QTextDocument& Doc, int Level) {
  for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next())
    if (HeaderLevelOf(b) == Level) return b;
  return {};
}

// The first block of the next section after B, or an invalid block.
QTextBlock NextHeader(QTextBlock B) {
  for (B = B.next(); B.isValid(); B = B.next())
    if (HeaderLevelOf(B) >= 0) return B;
  return {};
}

// A level's lines: the blocks after its header up to the next header. An
// empty optional for a section without lines.
std::optional<QTextDocumentFragment> SectionContent(QTextDocument& Doc, int Level) {
  const QTextBlock h = HeaderBlock(Doc, Level);
  if (!h.isValid() || !h.next().isValid() || HeaderLevelOf(h.next()) >= 0) return std::nullopt;
  const QTextBlock next = NextHeader(h);
  QTextCursor c(&Doc);
  // The range stops before the line break ahead of the next header, or at the end of the document
  // for the last section. selection() copies the text, so the fragment outlives the deletion of
  // its section.
  c.setPosition(h.next().position());
  c.setPosition(next.isValid() ? next.position() - 1 : Doc.characterCount() - 1, QTextCursor::KeepAnchor);
  return c.selection();
}

}  // namespace

// --- TVJUADOR1 ---------------------------------------------------------------

TVJUADOR1::TVJUADOR1(QWidget* Parent) : TForm(Parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  SetCaption("Varlen Level Manager");
  SetClientSize(272, 354);
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  auto* body = new QWidget(this);
  SetWidgetAlign(body, alClient);
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(1);
  ActiveLev = new QComboBox(body);
  ActiveLev->setObjectName(QStringLiteral("ActiveLev"));
  ActiveLev->setItemDelegate(new LevelItemDelegate(*this, ActiveLev));
  ActiveLev->setMaxVisibleItems(17);
  ActiveLev->setFrame(false);
  for (int l = 0; l < kLevelCount; ++l) ActiveLev->addItem(Q(LevelChoiceText(l)));
  top->addWidget(ActiveLev, 1);
  auto button = [&](const char* name, const QString& glyph, const QColor& colour, const char* hint) {
    auto* b = new TSpeedButton(body);
    b->setObjectName(QString::fromLatin1(name));
    b->SetFlat(true);
    b->setFixedSize(20, 20);
    b->SetGlyph(Glyph(glyph, colour), 2);
    b->SetHint(hint);
    top->addWidget(b);
    return b;
  };
  AddBtn = button("AddBtn", QStringLiteral("+"), QColor(0, 128, 0), "Add new report Level");
  DelBtn = button("DelBtn", QStringLiteral("\u2212"), QColor(192, 0, 0), "Delete Level");
  ChangeBtn = button("ChangeBtn", QStringLiteral("\u270E"), QColor(0, 0, 160), "Change Level");
  SaveBtn = button("SaveBtn", QStringLiteral("\u2713"), QColor(0, 128, 0), "Save and Exit");
  CCBtn = button("CCBtn", QStringLiteral("\u2717"), QColor(192, 0, 0), "Cancel");
  AddBtn->OnClick = [this](TObject*) { AddBtnClick(); };
  DelBtn->OnClick = [this](TObject*) { DelBtnClick(); };
  ChangeBtn->OnClick = [this](TObject*) { ChangeBtnClick(); };
  SaveBtn->OnClick = [this](TObject*) { SaveBtnClick(); };
  CCBtn->OnClick = [this](TObject*) { CCBtnClick(); };
  v->addLayout(top);
  TW = new QTreeWidget(body);
  TW->setObjectName(QStringLiteral("TW"));
  TW->setHeaderHidden(true);
  TW->setIndentation(19);
  TW->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->addWidget(TW, 1);
  connect(TW, &QTreeWidget::currentItemChanged, this, [this] { TWChange(); });
  CenterOnScreen();
}

// Present must be in ascending order: back() is then the highest level, which is chosen in the
// combo and the tree. For an empty page the combo shows level 3, and -2 selects nothing in the
// tree.
void TVJUADOR1::Prepare(const std::vector<int>& Present) {
  Tree.Reset(Present);
  const int show = Present.empty() ? 3 : Present.back();
  ActiveLev->setCurrentIndex(show);
  rebuild(Present.empty() ? -2 : show);
}

// Builds the tree again from Tree.Rows() and selects the item of level Select; a negative value
// selects none. Signals are blocked so that clearing and selecting do not run TWChange, which
// would move ActiveLev.
void TVJUADOR1::rebuild(int Select) {
  const QSignalBlocker block(TW);
  TW->clear();
  QTreeWidgetItem* sum = nullptr;
  QTreeWidgetItem* chosen = nullptr;
  for (const TLevelRow& r : Tree.Rows()) {
    QTreeWidgetItem* item = nullptr;
    if (r.Depth == 0) {
      item = new QTreeWidgetItem(TW, QStringList(Q(r.Text)));
      // Deeper rows hang on this item, so Rows() has to give the sum row before them.
      if (r.Level < 0) sum = item;
    } else {
      item = new QTreeWidgetItem(sum, QStringList(Q(r.Text)));
    }
    item->setData(0, kLevelRole, r.Level);
    if (r.Level < 0 || r.Depth > 0) item->setIcon(0, SumIcon());
    if (r.Level == Select && r.Level >= 0) chosen = item;
  }
  TW->expandAll();
  if (chosen) TW->setCurrentItem(chosen);
  ActiveLev->update();
}

// Negative both with nothing selected and on the sum row, so one test in the callers covers both
// cases.
int TVJUADOR1::SelectedLevel() const {
  const QTreeWidgetItem* i = TW->currentItem();
  return i ? i->data(0, kLevelRole).toInt() : -1;
}

void TVJUADOR1::SelectLevel(int Level) {
  for (QTreeWidgetItemIterator it(TW); *it; ++it)
    if ((*it)->data(0, kLevelRole).toInt() == Level) {
      TW->setCurrentItem(*it);
      return;
    }
}

// The add, delete and change buttons work on Tree alone; the document stays as it is until
// LevMngBtnClick carries out the plan.
void TVJUADOR1::AddBtnClick() {
  const int level = ActiveLev->currentIndex();
  if (level < 0) return;
  Tree.Add(level);
  rebuild(level);
}

void TVJUADOR1::DelBtnClick() {
  const int level = SelectedLevel();
  if (level < 0) return;
  Tree.Delete(level);
  rebuild(-2);
}

void TVJUADOR1::ChangeBtnClick() {
  const int from = SelectedLevel();
  const int to = ActiveLev->currentIndex();
  if (from < 0 || to < 0 || from == to) return;
  Tree.Change(from, to);
  rebuild(to);
  ActiveLev->setCurrentIndex(to);
}

void TVJUADOR1::SaveBtnClick() {
  // Collapsed before the form closes, because LevMngBtnClick asks Tree for its plan right after
  // mrOk.
  Tree.CollapseChanges();
  SetModalResult(mrOk);
}

void TVJUADOR1::CCBtnClick() { SetModalResult(mrCancel); }

// Keeps the combo in step with the tree. The sum row has no level of its own, so the first sum
// level is offered there.
void TVJUADOR1::TWChange() {
  const QTreeWidgetItem* i = TW->currentItem();
  if (!i) return;
  const int level = i->data(0, kLevelRole).toInt();
  ActiveLev->setCurrentIndex(level < 0 ? kFirstSumLevel : level);
}

// --- The editor's level operations ---------------------------------------------

bool TVJUADOR::SelectRepLevel(const std::string& Caption, int& Level, std::string& Name) {
  QDialog d(this);
  d.setObjectName(QStringLiteral("SelectRepLevel"));
  d.setWindowTitle(Q(Caption));
  d.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  d.resize(300, 360);
  auto* v = new QVBoxLayout(&d);
  auto* group = new QButtonGroup(&d);
  // Only the levels the page does not hold yet are offered.
  QTextDocument& doc = *CurEdit()->document();
  int first = -1;
  for (int l = 0; l < kLevelCount; ++l) {
    auto* r = new QRadioButton(Q((IsSumLevel(l) ? "     " : "") + LevelName(l)), &d);
    // The level is the button's id, so checkedId() gives it back directly.
    group->addButton(r, l);
    v->addWidget(r);
    if (HeaderBlock(doc, l).isValid()) r->hide();
    else if (first < 0) first = l;
  }
  if (first < 0) {
    ShowMessage("Every report level is already there");
    return false;
  }
  group->button(first)->setChecked(true);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), &d);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &d);
  ok->setObjectName(QStringLiteral("OK"));
  for (QPushButton* b : {ok, cancel}) b->setFixedSize(77, 27);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  v->addLayout(buttons);
  connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
  ok->setDefault(true);
  if (d.exec() != QDialog::Accepted) return false;
  Level = group->checkedId();
  // Trimmed because the captions of sum levels begin with five spaces of indent.
  Name = group->checkedButton()->text().trimmed().toStdString();
  return true;
}

void TVJUADOR::AddLevClick() {
  int level = 0;
  std::string name;
  if (!SelectRepLevel("Add new Report Level", level, name)) return;
  InsertLevelSection(level, name);
  UpdatePreview();
  selectionChanged(CurEdit());
}

// Puts a header line and, if given, the lines of Content where the sections stay in ascending
// level order. A level already on the page is left alone, so none gets a second header. Content
// may be null, for a section that starts without lines.
void TVJUADOR::InsertLevelSection(int Level, const std::string& Name, const QTextDocumentFragment* Content) {
  TCRRichEdit* e = CurEdit();
  QTextDocument& doc = *e->document();
  if (HeaderBlock(doc, Level).isValid()) return;
  QTextBlock before;
  // The nearest higher level present marks the place: with 3 and 7 on the page, 5 goes before 7,
  // while 9 finds none and goes to the end.
  for (int l = Level + 1; l < kLevelCount && !before.isValid(); ++l) before = HeaderBlock(doc, l);
  QTextCursor c(&doc);
  // Tag and ProtectHeaders are set back at the end, so a return added in between would leave the
  // headers unprotected.
  e->Tag = 1;
  ProtectHeaders = false;
  c.beginEditBlock();
  QTextCharFormat plain = c.charFormat();
  plain.clearProperty(FieldCodeProperty);
  plain.clearForeground();
  plain.setProperty(RtfProtectedProperty, false);
  plain.setFontPointSize(8);
  if (before.isValid()) {
    c.setPosition(before.position());
  } else {
    c.movePosition(QTextCursor::End);
    // An empty last line is reused, so a blank page gets its header on the first line.
    if (!doc.lastBlock().text().isEmpty()) c.insertBlock(QTextBlockFormat(), plain);
  }
  QTextCharFormat h = plain;
  h.setFontPointSize(7);
  h.setProperty(RtfProtectedProperty, true);
  h.setForeground(QColor(255, 0, 0));
  // Level 3 becomes character 18, which HeaderLevelOf turns back into 3. This character, not the
  // name after it, identifies the section.
  c.insertText(QString(QChar(15 + Level)), h);
  h.setForeground(QColor(128, 128, 128));
  c.insertText(QStringLiteral(" ") + Q(Name), h);
  // The plain format keeps the header's protection from passing to the lines below. Before another
  // section this break also puts that section's header back on a line of its own.
  c.insertBlock(QTextBlockFormat(), plain);
  if (Content) {
    c.setCharFormat(plain);
    c.insertFragment(*Content);
    // A fragment from SectionContent ends without a line break, so one is added to keep the next
    // header at the start of its line. At the end of the document none is needed.
    if (before.isValid()) c.insertBlock(QTextBlockFormat(), plain);
  }
  c.endEditBlock();
  ProtectHeaders = true;
  e->Tag = 0;
  e->SetModified(true);
  e->setFocus();
}

void TVJUADOR::DeleteLevelSection(int Level) {
  TCRRichEdit* e = CurEdit();
  QTextDocument& doc = *e->document();
  const QTextBlock h = HeaderBlock(doc, Level);
  if (!h.isValid()) return;
  const QTextBlock next = NextHeader(h);
  QTextCursor c(&doc);
  int from = h.position();
  // The range ends where the next header begins, so that header stays whole. characterCount() - 1
  // is the last position a cursor can take.
  int to = next.isValid() ? next.position() : doc.characterCount() - 1;
  // The last section takes the line break before it along.
  if (!next.isValid() && from > 0) --from;
  e->Tag = 1;
  ProtectHeaders = false;
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  ProtectHeaders = true;
  e->Tag = 0;
  e->SetModified(true);
}

void TVJUADOR::LevMngBtnClick() {
  TCRRichEdit* e = CurEdit();
  QTextDocument& doc = *e->document();
  const int caret = e->GetSelStart();
  std::vector<int> present;
  for (int l = 0; l < kLevelCount; ++l)
    if (HeaderBlock(doc, l).isValid()) present.push_back(l);
  // Made once and kept as a child of the editor; Prepare loads it afresh each time.
  if (!VJUADOR1) VJUADOR1 = new TVJUADOR1(this);
  VJUADOR1->Prepare(present);
  if (VJUADOR1->ShowModal() != mrOk) return;
  const TLevelPlan plan = VJUADOR1->Tree.Plan();

  // Every moved section's lines are taken before any section changes.
  std::map<int, std::optional<QTextDocumentFragment>> moved;
  for (const TLevelChange& m : plan.Moves) moved[m.Old] = SectionContent(doc, m.Old);
  for (int l : plan.Deletes) {
    // Only a section with lines is asked about. On No it stays, and lines moved to its level are
    // joined to it below.
    if (SectionContent(doc, l).has_value() &&
        MessageDlg("Delete Varlen level: \r\"" + LevelName(l) + "\"", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) !=
            mrYes)
      continue;
    DeleteLevelSection(l);
  }
  // All the old sections go before the first is put back, so a swap of 3 and 5 finds both places
  // free and each gets the other's lines.
  for (const TLevelChange& m : plan.Moves) DeleteLevelSection(m.Old);
  for (const TLevelChange& m : plan.Moves) {
    const std::optional<QTextDocumentFragment>& content = moved[m.Old];
    const QTextBlock there = HeaderBlock(doc, m.New);
    if (there.isValid()) {
      // A level kept on the question: the moved lines join its own.
      if (!content) continue;
      const QTextBlock next = NextHeader(there);
      QTextCursor c(&doc);
      QTextCharFormat plain;
      plain.setProperty(RtfProtectedProperty, false);
      e->Tag = 1;
      ProtectHeaders = false;
      c.beginEditBlock();
      // Ahead of a next header the break follows the fragment, at the end of the document it comes
      // first. Either way the moved lines start on a line of their own.
      if (next.isValid()) {
        c.setPosition(next.position());
        c.insertFragment(*content);
        c.insertBlock(QTextBlockFormat(), plain);
      } else {
        c.movePosition(QTextCursor::End);
        c.insertBlock(QTextBlockFormat(), plain);
        c.insertFragment(*content);
      }
      c.endEditBlock();
      ProtectHeaders = true;
      e->Tag = 0;
      continue;
    }
    InsertLevelSection(m.New, LevelName(m.New), content ? &*content : nullptr);
  }
  // Done after the moves; a level that is on the page by then is skipped by InsertLevelSection.
  for (int l : plan.Inserts) InsertLevelSection(l, LevelName(l));
  // The text may be shorter now, so the old caret position is limited to its length.
  e->SetSelStart(std::min(caret, e->GetTextLen()));
  UpdatePreview();
  selectionChanged(e);
}

}  // namespace varlen
