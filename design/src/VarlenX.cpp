// The report expert's wizard.
#include "varlen/design/VarlenX.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "varlen/data/DataSet.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/MessageDialog.h"

// Kept outside the namespace, where Q_INIT_RESOURCE has to be.
static void VarlenExpertInitResources() { Q_INIT_RESOURCE(expert); }

namespace varlen {

namespace fs = std::filesystem;

namespace {

// Label and width travel inside the list item, so they survive moves between the two field lists
// and are at hand in Result.
constexpr int kLabelRole = Qt::UserRole;
constexpr int kWidthRole = Qt::UserRole + 1;

// Indexed by page number: a new or moved page needs its picture at the same place.
const char* const kPictures[] = {":/expert/VARLENX_SOURCE", ":/expert/VARLENX_FIELDS", ":/expert/VARLENX_OPTIONS",
                                 ":/expert/VARLENX_FINISH"};

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  l->setWordWrap(true);
  return l;
}

QLabel* Text(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

// The object name lets the button be found with findChild and addressed in style sheets.
QPushButton* Small(const QString& text, QWidget* parent, const char* name) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFixedSize(32, 25);
  return b;
}

// Runs Action in Dir (the data set's relative names are the project's).
template <class F>
void InDir(const std::string& dir, F&& action) {
  // The error_code forms do not throw for a folder that cannot be read or entered; in that case,
  // or with an empty Dir, the action runs in the folder that is current.
  std::error_code ec;
  const fs::path was = fs::current_path(ec);
  if (!dir.empty()) fs::current_path(dir, ec);
  // The current folder belongs to the whole process, so it is put back on both ways out, and an
  // exception is then passed on.
  try {
    action();
  } catch (...) {
    fs::current_path(was, ec);
    throw;
  }
  fs::current_path(was, ec);
}

}  // namespace

TVarlenX::TVarlenX(QWidget* Parent) : QDialog(Parent) {
  // Must come before SetPage(0) at the end, which loads a picture from these resources.
  VarlenExpertInitResources();
  setObjectName("VarlenX");
  setWindowTitle("Varlen Expert");
  setFixedSize(464, 282);

  SampleImage = new QLabel(this);
  SampleImage->setObjectName("SampleImage");
  SampleImage->setGeometry(4, 36, 100, 205);
  SampleImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // The order in which pages are added gives their numbers 0 to 3, on which SetPage, UpdateButtons
  // and BtnNextClick rely.
  Notebook = new QStackedWidget(this);
  Notebook->setObjectName("Notebook");
  Notebook->setGeometry(112, 0, 351, 247);

  // Page 0: the data source.
  auto* p0 = new QWidget;
  p0->setObjectName("pgSelectMainTable");
  auto* l0 = new QVBoxLayout(p0);
  l0->addWidget(Heading("Select the data source to use in report.", p0));
  l0->addWidget(Text("This can be any data set of the form: an SQLite table or query, a CSV file ...", p0));
  l0->addWidget(Text("Note: the expert opens the data set to read its fields; relative file names are "
                     "the project folder's.", p0));
  lbSources = new QListWidget(p0);
  lbSources->setObjectName("lbSources");
  l0->addWidget(lbSources, 1);
  Notebook->addWidget(p0);

  // Page 1: the fields.
  auto* p1 = new QWidget;
  p1->setObjectName("pgSelectFields");
  p1->setContentsMargins(0, 0, 0, 0);
  auto* h1 = Heading("Select the fields to insert in report.", p1);
  h1->setGeometry(8, 6, 335, 18);
  auto* la = new QLabel("&Available Fields", p1);
  la->setGeometry(8, 28, 140, 16);
  auto* ls = new QLabel("&Selected Fields", p1);
  ls->setGeometry(196, 28, 140, 16);
  SrcList = new QListWidget(p1);
  SrcList->setObjectName("SrcList");
  SrcList->setGeometry(8, 46, 140, 192);
  // Several fields can be selected at once; MoveSelected takes them together.
  SrcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  DstList = new QListWidget(p1);
  DstList->setObjectName("DstList");
  DstList->setGeometry(196, 46, 140, 192);
  DstList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // With a buddy set, the label's underlined letter moves the focus to its list.
  la->setBuddy(SrcList);
  ls->setBuddy(DstList);
  BtnInclude = Small(">", p1, "BtnInclude");
  BtnIncAll = Small(">>", p1, "BtnIncAll");
  BtnExclude = Small("<", p1, "BtnExclude");
  BtnExcAll = Small("<<", p1, "BtnExcAll");
  BtnUp = Small("", p1, "BtnUp");
  BtnDown = Small("", p1, "BtnDown");
  BtnUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  BtnDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  BtnUp->setToolTip("Up");
  BtnDown->setToolTip("Down");
  // The four buttons stand at 52, 83, 114 and 145. That leaves y at 176, so Up comes to 188 and
  // Down to 219, set off a little from the group.
  int y = 52;
  for (QPushButton* b : {BtnInclude, BtnIncAll, BtnExclude, BtnExcAll}) {
    b->move(156, y);
    y += 31;
  }
  BtnUp->move(156, y + 12);
  BtnDown->move(156, y + 43);
  Notebook->addWidget(p1);

  // Page 2: title and options.
  auto* p2 = new QWidget;
  p2->setObjectName("pgExtras");
  auto* l2 = new QVBoxLayout(p2);
  l2->addWidget(Heading("What's the title and formatting options of the report?", p2));
  auto* lt = new QLabel("&Report Title:", p2);
  eTitle = new QLineEdit(p2);
  eTitle->setObjectName("eTitle");
  lt->setBuddy(eTitle);
  l2->addWidget(lt);
  l2->addWidget(eTitle);
  cbxPageNo = new QCheckBox("Insert &page number", p2);
  cbxPageNo->setObjectName("cbxPageNo");
  cbxDateTime = new QCheckBox("Insert &date/time", p2);
  cbxDateTime->setObjectName("cbxDateTime");
  l2->addWidget(cbxPageNo);
  l2->addWidget(cbxDateTime);
  auto* group = new QGroupBox(" Orientation ", p2);
  auto* lg = new QVBoxLayout(group);
  rbPortrait = new QRadioButton("P&ortrait", group);
  rbPortrait->setObjectName("rbPortrait");
  rbLandscape = new QRadioButton("&Landscape", group);
  rbLandscape->setObjectName("rbLandscape");
  // Radio buttons with the same parent exclude one another, so checking this one is enough to
  // start in a definite state.
  rbPortrait->setChecked(true);
  lg->addWidget(rbPortrait);
  lg->addWidget(rbLandscape);
  l2->addWidget(group);
  l2->addStretch(1);
  Notebook->addWidget(p2);

  // Page 3: finish.
  auto* p3 = new QWidget;
  p3->setObjectName("pgFinish");
  auto* l3 = new QVBoxLayout(p3);
  l3->addWidget(Text("That's it. Press the Create button and you'll have the report completed. If you want to "
                     "change any of the settings, use the \"Back\" button.", p3));
  l3->addWidget(Text("To execute and show the report you've just created just copy and paste the code below.", p3));
  mExecution = new QPlainTextEdit(p3);
  mExecution->setObjectName("mExecution");
  mExecution->setFont(QFont("DejaVu Sans Mono", 9));
  l3->addWidget(mExecution, 1);
  l3->addWidget(Heading("Things to come:", p3));
  mThings = new QPlainTextEdit(p3);
  mThings->setObjectName("mThings");
  mThings->setReadOnly(true);
  mThings->setPlainText("- group levels with sum lines\n- RTF and text templates\n- a style for the table");
  l3->addWidget(mThings, 1);
  Notebook->addWidget(p3);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(112, 248, 348, 3);
  BtnCancel = new QPushButton("&Cancel", this);
  BtnCancel->setObjectName("BtnCancel");
  BtnBack = new QPushButton("&Back", this);
  BtnBack->setObjectName("BtnBack");
  BtnNext = new QPushButton("&Next", this);
  BtnNext->setObjectName("BtnNext");
  BtnCancel->setGeometry(190, 254, 75, 25);
  BtnBack->setGeometry(302, 254, 75, 25);
  BtnNext->setGeometry(381, 254, 75, 25);
  // Enter presses Next, or Create on the last page.
  BtnNext->setDefault(true);
  lblTitle = new QLabel("Varlen Expert", this);
  lblTitle->setObjectName("lblTitle");
  lblTitle->setGeometry(4, 246, 110, 16);
  QFont bold = lblTitle->font();
  bold.setBold(true);
  lblTitle->setFont(bold);
  lblVersion = new QLabel("version 0.9.8 Beta", this);
  lblVersion->setObjectName("lblVersion");
  lblVersion->setGeometry(4, 262, 110, 16);

  // FormCreate.
  eTitle->setText("My Report");
  cbxPageNo->setChecked(true);
  cbxDateTime->setChecked(true);

  connect(BtnNext, &QPushButton::clicked, this, [this] { BtnNextClick(); });
  connect(BtnBack, &QPushButton::clicked, this, [this] { BtnBackClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
  connect(BtnInclude, &QPushButton::clicked, this, [this] { BtnIncludeClick(); });
  connect(BtnExclude, &QPushButton::clicked, this, [this] { BtnExcludeClick(); });
  connect(BtnIncAll, &QPushButton::clicked, this, [this] { BtnIncAllClick(); });
  connect(BtnExcAll, &QPushButton::clicked, this, [this] { BtnExcAllClick(); });
  connect(BtnUp, &QPushButton::clicked, this, [this] { BtnUpClick(); });
  connect(BtnDown, &QPushButton::clicked, this, [this] { BtnDownClick(); });
  // A double click acts on the list's selection, not on the clicked item passed with the signal,
  // so it does the same as the button.
  connect(SrcList, &QListWidget::itemDoubleClicked, this, [this] { BtnIncludeClick(); });
  connect(DstList, &QListWidget::itemDoubleClicked, this, [this] { BtnExcludeClick(); });
  connect(lbSources, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(lbSources, &QListWidget::itemDoubleClicked, this, [this] {
    if (Page() == 0) BtnNextClick();
  });
  // Comes last because it updates buttons and reads lists that must exist by then.
  SetPage(0);
}

// The new entry is not selected here, so Next stays disabled until a source is picked.
void TVarlenX::AddSource(const std::string& Name) {
  lbSources->addItem(QString::fromStdString(Name));
  UpdateButtons();
}

// For "R1" the text begins with "if (R1->ExecAndLoad()) {" and shows the report inside that block.
// The name is put in as it is, so it must be usable as a pointer variable in the user's code.
void TVarlenX::SetExecutionCode(const std::string& ReportName) {
  mExecution->setPlainText(QString::fromStdString("  if (" + ReportName + "->ExecAndLoad()) {\n    " + ReportName +
                                                  "->ShowModal();\n  }"));
}

int TVarlenX::Page() const { return Notebook->currentIndex(); }

// Page must be 0 to 3, since it indexes kPictures without a check. The buttons are refreshed after
// the switch because their rules depend on the page.
void TVarlenX::SetPage(int Page) {
  Notebook->setCurrentIndex(Page);
  // The picture drawn at the top left corner of its area.
  SampleImage->setPixmap(QPixmap(kPictures[Page]));
  BtnNext->setText(Page == 3 ? "&Create" : "&Next");
  UpdateButtons();
}

// Next needs a selected source on page 0 and at least one chosen field on the later pages. Called
// after a change to the page, the sources or the field lists, as nothing else keeps the buttons
// current.
void TVarlenX::UpdateButtons() {
  if (Page() == 0) {
    BtnBack->setEnabled(false);
    BtnNext->setEnabled(!lbSources->selectedItems().isEmpty());
  } else {
    BtnBack->setEnabled(true);
    BtnNext->setEnabled(DstList->count() > 0);
  }
  const bool src = SrcList->count() > 0, dst = DstList->count() > 0;
  BtnInclude->setEnabled(src);
  BtnIncAll->setEnabled(src);
  BtnExclude->setEnabled(dst);
  BtnExcAll->setEnabled(dst);
  // Up and Down follow the list's content, not its selection; their handlers cope with nothing
  // being selected.
  BtnUp->setEnabled(dst);
  BtnDown->setEnabled(dst);
}

// Also reached by a double click on a source, which does not pass through the button, hence the
// test whether it is enabled.
void TVarlenX::BtnNextClick() {
  if (!BtnNext->isEnabled()) return;
  const int page = Page();
  if (page == 3) return accept();
  if (page == 0) {
    EnterFieldPage();
    // EnterFieldPage reports success only through loaded_. If "Orders" was loaded and "Items" then
    // cannot be read, loaded_ is still "Orders", differs from the selection, and the wizard stays
    // on page 0.
    if (loaded_.empty() || lbSources->selectedItems().isEmpty() ||
        lbSources->selectedItems()[0]->text().toStdString() != loaded_)
      return;  // no fields to choose from
  }
  SetPage(page + 1);
}

void TVarlenX::BtnBackClick() {
  if (Page() > 0) SetPage(Page() - 1);
}

// Qt also calls this for Esc and for the window's close button, so they ask the same question. Any
// answer but Yes keeps the wizard open.
void TVarlenX::reject() {
  if (MessageDlg("Are you sure that you want to close the Varlen Expert?", mtConfirmation, {mbYes, mbNo}) == mrYes)
    QDialog::reject();
}

// Fills the field lists from the selected source. On failure it shows a message and leaves both
// lists and loaded_ as they were.
void TVarlenX::EnterFieldPage() {
  const auto selected = lbSources->selectedItems();
  if (selected.isEmpty()) return;
  const std::string name = selected[0]->text().toStdString();
  TDataSet* data = FindDataSet ? FindDataSet(name) : nullptr;
  if (!data) return ShowMessage("Comp is NIL");
  // Going Back and Next again with the same source must not lose the fields already chosen and
  // their order.
  if (name == loaded_) return;  // the same data set keeps both lists
  // The fields are collected here first, so the lists are emptied only once reading has succeeded.
  std::vector<std::tuple<std::string, std::string, int>> fields;
  try {
    InDir(ProjectDir, [&] {
      // A data set that was open before stays open; only one opened here is closed.
      const bool wasOpen = data->GetActive();
      if (!wasOpen) data->Open();
      for (int i = 0; i < data->GetFieldCount(); ++i) {
        TField& f = data->Fields(i);
        // Names, labels and widths are copied, so nothing depends on the field objects after
        // Close.
        fields.emplace_back(f.GetFieldName(), f.GetDisplayLabel(), f.GetDisplayWidth());
      }
      if (!wasOpen) data->Close();
    });
  } catch (const Exception& e) {
    return ShowMessage("The fields of " + name + " cannot be read: " + e.Message());
  }
  SrcList->clear();
  DstList->clear();
  for (const auto& [field, label, width] : fields) {
    // Giving the list to the constructor adds the item at its end and makes the list its owner.
    auto* item = new QListWidgetItem(QString::fromStdString(field), SrcList);
    item->setData(kLabelRole, QString::fromStdString(label));
    item->setData(kWidthRole, width);
  }
  // Set only after the lists are filled, because BtnNextClick takes it as the sign of success.
  loaded_ = name;
  UpdateButtons();
}

// Selects one entry after a move, so that the next click on the same button has something to work
// on. An empty list just keeps the focus.
void TVarlenX::SelectAfter(QListWidget* List, int Row) {
  List->setFocus();
  List->clearSelection();
  if (List->count() == 0) return;
  // If the last of five entries (row 4) was taken, four remain and row 3 is selected.
  const int row = std::min(Row, List->count() - 1);
  List->setCurrentRow(row);
  List->item(row)->setSelected(true);
}

// Moves the selected items themselves, with their label and width data, to the end of the other
// list.
void TVarlenX::MoveSelected(QListWidget* Src, QListWidget* Dst) {
  std::vector<int> rows;
  for (int i = 0; i < Src->count(); ++i)
    if (Src->item(i)->isSelected()) rows.push_back(i);
  if (rows.empty()) return;
  // From the last selected to the first: several arrive in reverse order.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    // takeItem hands over ownership until addItem gives it to the other list. Going from the back
    // keeps the smaller row numbers valid: with B and D selected in A B C D E, D is appended
    // before B.
    QListWidgetItem* item = Src->takeItem(*it);
    item->setSelected(false);
    Dst->addItem(item);
  }
  // The first freed row now holds the entry that followed: in the example A C E remain and row 1
  // selects C.
  SelectAfter(Src, rows.front());
}

// Takes from the front until the list is empty, so unlike MoveSelected it keeps the order.
void TVarlenX::MoveAll(QListWidget* Src, QListWidget* Dst) {
  while (Src->count() > 0) {
    QListWidgetItem* item = Src->takeItem(0);
    item->setSelected(false);
    Dst->addItem(item);
  }
  SelectAfter(Src, 0);
}

void TVarlenX::BtnIncludeClick() {
  MoveSelected(SrcList, DstList);
  // Needed after a move: an emptied list must disable its buttons, and Next depends on the chosen
  // fields.
  UpdateButtons();
}
void TVarlenX::BtnExcludeClick() {
  MoveSelected(DstList, SrcList);
  UpdateButtons();
}
void TVarlenX::BtnIncAllClick() {
  MoveAll(SrcList, DstList);
  UpdateButtons();
}
void TVarlenX::BtnExcAllClick() {
  MoveAll(DstList, SrcList);
  UpdateButtons();
}

// Up moves the first selected entry, Down the last; at the end of the list
// or with nothing selected they do nothing.
void TVarlenX::BtnUpClick() {
  // The search ends at the first selected entry. If that is already at the top, nothing moves,
  // even when others are selected below it.
  for (int i = 0; i < DstList->count(); ++i) {
    if (!DstList->item(i)->isSelected()) continue;
    if (i == 0) return;
    QListWidgetItem* item = DstList->takeItem(i);
    // In A B C with B selected, taking row 1 leaves A C, and inserting at 0 gives B A C.
    DstList->insertItem(i - 1, item);
    // Only the moved entry stays selected, so repeated clicks carry the same one further.
    DstList->clearSelection();
    DstList->setCurrentItem(item);
    item->setSelected(true);
    return;
  }
}

void TVarlenX::BtnDownClick() {
  // Searched from the end, so with several selected the lowest one counts, and at the bottom it
  // blocks the move.
  for (int i = DstList->count() - 1; i >= 0; --i) {
    if (!DstList->item(i)->isSelected()) continue;
    if (i == DstList->count() - 1) return;
    QListWidgetItem* item = DstList->takeItem(i);
    // The row counts after the removal: in A B C with A selected, B C remain, and inserting at 1
    // gives B A C.
    DstList->insertItem(i + 1, item);
    DstList->clearSelection();
    DstList->setCurrentItem(item);
    item->setSelected(true);
    return;
  }
}

// Reads the choices straight from the widgets, so it can be called while the dialog object exists,
// also after it has closed. The columns follow the order of the selected list, which is what Up
// and Down change.
TExpertReport TVarlenX::Result() const {
  TExpertReport r;
  r.Title = eTitle->text().toStdString();
  r.PageNo = cbxPageNo->isChecked();
  r.DateTime = cbxDateTime->isChecked();
  for (int i = 0; i < DstList->count(); ++i) {
    const QListWidgetItem* item = DstList->item(i);
    // The field name is the item's text; label and width come from the roles stored in
    // EnterFieldPage.
    r.Columns.push_back({item->text().toStdString(), item->data(kLabelRole).toString().toStdString(),
                         item->data(kWidthRole).toInt()});
  }
  return r;
}

}  // namespace varlen
