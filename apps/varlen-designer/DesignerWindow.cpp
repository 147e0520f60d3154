/*
 * Builds the designer's main window over one TDesignForm, and the Qt dialogs that the property
 * editors call. A change of the form comes back through OnModified, which rebuilds the form view,
 * refreshes the object pane and title, and restarts the timer behind the preview. The selection in
 * the form view decides what the object pane shows, what the context menu acts on and which report
 * is previewed or run. List items and the object pane hold plain component pointers, so the pane
 * is emptied before components are deleted or made anew, and the list is rebuilt before a
 * component is looked up in it.
 */
#include "DesignerWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextDocumentLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ObjectPane.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Registry.h"

namespace varlen {
namespace {

// std::string text is taken as UTF-8, the same encoding toStdString() gives on the way back.
QString Q(const std::string& s) { return QString::fromStdString(s); }

QTextDocument* MakeDocument(QObject* parent) {
  auto* d = new QTextDocument(parent);
  // QPlainTextEdit accepts a document only with this layout, so it is set here, before any editor
  // sees the document.
  d->setDocumentLayout(new QPlainTextDocumentLayout(d));
  d->setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return d;
}

// Colours for C++ in the source pane: display only, the text and its undo
// steps stay as they are.
class CppHighlighter : public QSyntaxHighlighter {
 public:
  explicit CppHighlighter(QTextDocument* d) : QSyntaxHighlighter(d) {
    keyword_.setForeground(QColor(0, 0, 160));
    keyword_.setFontWeight(QFont::Bold);
    string_.setForeground(QColor(160, 0, 0));
    comment_.setForeground(QColor(0, 120, 0));
    preprocessor_.setForeground(QColor(128, 0, 128));
  }

 protected:
  // Runs once per line, and later passes overwrite earlier ones: a keyword inside a string ends in
  // the string colour. No state goes from one line to the next.
  void highlightBlock(const QString& text) override {
    static const QRegularExpression words(
        "\\b(auto|bool|break|case|catch|char|class|const|continue|default|delete|do|double|else|enum|explicit|"
        "false|for|if|int|namespace|new|nullptr|override|private|protected|public|return|static|struct|switch|"
        "this|throw|true|try|using|virtual|void|while)\\b");
    // A backslash and the character after it match as one pair, so an escaped quote does not end
    // the literal: "a\"b" is one match.
    static const QRegularExpression strings("\"(\\\\.|[^\"\\\\])*\"");
    // A preprocessor line, indented or not, gets a single colour and skips the passes below.
    if (text.trimmed().startsWith('#')) return setFormat(0, static_cast<int>(text.size()), preprocessor_);
    for (auto it = words.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), keyword_);
    }
    for (auto it = strings.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), string_);
    }
    // The last pass, so it wins over keywords and strings. In "return; // if" the slashes are at 8
    // and the length is 13, so 5 characters turn green, the "if" among them.
    if (const auto at = text.indexOf("//"); at >= 0)
      setFormat(static_cast<int>(at), static_cast<int>(text.size() - at), comment_);
  }

 private:
  QTextCharFormat keyword_, string_, comment_, preprocessor_;
};

QPlainTextEdit* MakeEditor(QTextDocument* doc, const QString& name) {
  // The document becomes the highlighter's parent and deletes it, so no pointer is kept. Each call
  // adds one more, so a document should pass through here only once.
  new CppHighlighter(doc);
  auto* e = new QPlainTextEdit;
  e->setObjectName(name);
  e->setDocument(doc);
  e->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A tab is as wide as two spaces of the document's font; MakeDocument has set that font by now.
  e->setTabStopDistance(QFontMetricsF(doc->defaultFont()).horizontalAdvance(' ') * 2);
  return e;
}

// "Text (*.a *.A)|*.a *.A|..." as Qt's "Text (*.a *.A);;...".
QString QtFilter(const std::string& filter) {
  const QStringList parts = Q(filter).split('|');
  QStringList out;
  // Texts sit at even places and patterns at odd ones. "A (*.a)|*.a|B (*.b)|*.b" gives four parts,
  // of which 0 and 2 are kept: "A (*.a);;B (*.b)". Qt reads the patterns from the parentheses. A
  // last text without a pattern is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
  return out.join(";;");
}

}  // namespace

// Fills the hooks in DesignDialogs(). The dialogs share one contract: on Cancel they return false
// and leave the caller's value as it was. Each opens over the window active at that moment, which
// may itself be a dialog.
void InstallDesignDialogs() {
  DesignDialogs().OpenFile = [](std::string& file, const std::string& filter) {
    const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), QObject::tr("Open"),
                                                        Q(file), QtFilter(filter));
    // Qt reports Cancel as an empty name.
    if (chosen.isEmpty()) return false;
    file = chosen.toStdString();
    return true;
  };
  DesignDialogs().EditText = [](const std::string& caption, std::string& text) {
    bool ok = false;
    const QString t = QInputDialog::getMultiLineText(QApplication::activeWindow(), Q(caption), QObject::tr("Lines:"),
                                                     Q(text), &ok);
    if (ok) text = t.toStdString();
    return ok;
  };
  DesignDialogs().ChooseColor = [](uint32_t& color) {
    // $00BBGGRR, as the form stores colours.
    const QColor now(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                     static_cast<int>((color >> 16) & 0xFF));
    const QColor chosen = QColorDialog::getColor(now, QApplication::activeWindow(), QObject::tr("Colour"));
    // Cancel gives an invalid colour. Otherwise the bytes are packed as they were unpacked:
    // 0x00FF8000 is red 0, green 128 and blue 255, and goes back as the same number.
    if (!chosen.isValid()) return false;
    color = static_cast<uint32_t>(chosen.red()) | static_cast<uint32_t>(chosen.green()) << 8 |
            static_cast<uint32_t>(chosen.blue()) << 16;
    return true;
  };
  DesignDialogs().ChooseFont = [](std::string& family) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, QFont(Q(family)), QApplication::activeWindow(), QObject::tr("Font"));
    if (ok) family = chosen.family().toStdString();
    return ok;
  };
  // Shows one editable box per entry of rows, all offering the same choices. After OK, lines has
  // exactly one entry per row, in row order.
  DesignDialogs().ChooseLines = [](const std::string& caption, const std::vector<std::string>& rows,
                                   const std::vector<std::string>& choices, std::vector<std::string>& lines) {
    QDialog d(QApplication::activeWindow());
    d.setObjectName("chooseLines");
    d.setWindowTitle(Q(caption));
    auto* outer = new QVBoxLayout(&d);
    // A template's fields can be many: the rows scroll, the buttons stay.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* form = new QFormLayout(inner);
    form->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    std::vector<QComboBox*> boxes;
    for (size_t i = 0; i < rows.size(); ++i) {
      auto* box = new QComboBox;
      box->setObjectName(QString("row%1").arg(i));
      box->setEditable(true);
      box->setMinimumContentsLength(14);
      // The blank first entry lets a row be emptied from the list.
      box->addItem(QString());
      for (const auto& c : choices) box->addItem(Q(c));
      // lines may be shorter than rows; the rows beyond its end start empty.
      box->setCurrentText(i < lines.size() ? Q(lines[i]) : QString());
      form->addRow(Q(rows[i]), box);
      boxes.push_back(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    outer->addWidget(buttons);
    // Measured only now, when all rows are in. The scroll bar's width is added so that it takes no
    // room from the boxes, and the height stops at 480: rows 300 high ask for 300, rows 900 high
    // ask for 480 and scroll.
    const QSize rowsSize = inner->sizeHint();
    scroll->setMinimumSize(rowsSize.width() + scroll->verticalScrollBar()->sizeHint().width(),
                           std::min(rowsSize.height(), 480));
    if (d.exec() != QDialog::Accepted) return false;
    // Cleared only after OK. The boxes belong to the dialog, which lives until this function
    // returns, so their texts can still be read.
    lines.clear();
    for (QComboBox* b : boxes) lines.push_back(b->currentText().toStdString());
    return true;
  };
  DesignDialogs().FontInstalled = [](const std::string& family) {
    return QFontDatabase::families().contains(Q(family), Qt::CaseInsensitive);
  };
}

// The order matters here: the documents exist before the form gets its buffers, and the form
// exists before the object pane takes a reference to it.
DesignerWindow::DesignerWindow(QWidget* Parent) : QMainWindow(Parent), form_(std::make_unique<TDesignForm>()) {
  Register();
  setObjectName("designer");
  unitDoc_ = MakeDocument(this);
  headerDoc_ = MakeDocument(this);
  form_->SetBuffers(CreateTextDocumentBuffer(unitDoc_), CreateTextDocumentBuffer(headerDoc_));
  // Uses formView_, objectPane_ and previewTimer_, which are made further down, so nothing in this
  // constructor may change the form before they exist.
  form_->OnModified = [this] {
    RefreshFormView();
    objectPane_->Refresh();
    UpdateTitle();
    previewTimer_->start();  // again from now: a pending preview is called off
  };
  previewTimer_ = new QTimer(this);
  previewTimer_->setObjectName("previewTimer");
  // One shot, 400 ms after the last start: changes at 0, 100 and 300 ms give a single preview at
  // 700 ms.
  previewTimer_->setSingleShot(true);
  previewTimer_->setInterval(400);
  connect(previewTimer_, &QTimer::timeout, this, &DesignerWindow::UpdatePreview);

  palette_ = new QTabWidget;
  palette_->setObjectName("palette");
  BuildPalette();
  // The size hint depends on the buttons, so the height is fixed only after BuildPalette has added
  // them.
  palette_->setFixedHeight(palette_->sizeHint().height());

  formView_ = new QListWidget;
  formView_->setObjectName("formView");
  formView_->setViewMode(QListView::IconMode);
  formView_->setIconSize(QSize(24, 24));
  formView_->setGridSize(QSize(110, 56));
  formView_->setMovement(QListView::Static);
  formView_->setResizeMode(QListView::Adjust);
  formView_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(formView_, &QListWidget::currentItemChanged, this, [this] {
    // RefreshFormView clears and refills the list, which also emits this signal. Without the check
    // the pane would be rebuilt in the middle of that, at first for no component.
    if (refreshing_) return;
    objectPane_->SetComponent(Selected());
    if (dynamic_cast<TVarlen*>(Selected())) previewTimer_->start();
  });
  connect(formView_, &QListWidget::itemDoubleClicked, this, [this] { EditComponent(Selected()); });
  connect(formView_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A right click first selects the item under the mouse, so the menu is about that item. On
    // empty ground the current item stays, and the menu is for it.
    if (QListWidgetItem* item = formView_->itemAt(at)) formView_->setCurrentItem(item);
    if (QMenu* menu = ContextMenu()) {
      menu->exec(formView_->viewport()->mapToGlobal(at));
      // The window is the menu's parent, so without this each menu would stay until the window
      // goes.
      menu->deleteLater();
    }
  });

  formView_->installEventFilter(this);  // the Delete key

  objectPane_ = new ObjectPane(*form_);
  connect(objectPane_, &ObjectPane::ShowMethod, this, &DesignerWindow::ShowMethod);

  unitEdit_ = MakeEditor(unitDoc_, "unit");
  headerEdit_ = MakeEditor(headerDoc_, "header");
  sourceTabs_ = new QTabWidget;
  sourceTabs_->setObjectName("source");
  sourceTabs_->addTab(unitEdit_, "Form1.cpp");
  sourceTabs_->addTab(headerEdit_, "Form1.h");
  // Fires when a document's modified state flips, not at each keystroke.
  for (QTextDocument* d : {unitDoc_, headerDoc_})
    connect(d, &QTextDocument::modificationChanged, this, [this] { UpdateTitle(); });

  preview_ = new QTextBrowser;
  preview_->setObjectName("preview");
  // A click on a link must not replace the preview with the link's target.
  preview_->setOpenLinks(false);
  preview_->setPlaceholderText(tr("The first page of the report shows here"));
  auto* bottom = new QSplitter(Qt::Horizontal);
  bottom->addWidget(sourceTabs_);
  bottom->addWidget(preview_);
  bottom->setStretchFactor(0, 3);
  bottom->setStretchFactor(1, 2);
  auto* right = new QSplitter(Qt::Vertical);
  right->addWidget(formView_);
  right->addWidget(bottom);
  right->setStretchFactor(0, 1);
  right->setStretchFactor(1, 3);
  auto* main = new QSplitter(Qt::Horizontal);
  main->addWidget(objectPane_);
  main->addWidget(right);
  main->setStretchFactor(1, 1);
  main->setSizes({320, 700});

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(palette_);
  layout->addWidget(main, 1);
  setCentralWidget(central);

  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(tr("&New project..."), this, [this] {
    // False means that the user cancelled or that saving failed; the open project then stays. New
    // and Open differ only in the folder prompt, since OpenOrCreate decides by what the folder
    // holds.
    if (!AskSave()) return;
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Folder of the new project"));
    if (!dir.isEmpty()) OpenOrCreate(dir);
  });
  file->addAction(tr("&Open project..."), this, [this] {
    if (!AskSave()) return;
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Project folder"));
    if (!dir.isEmpty()) OpenOrCreate(dir);
  });
  QAction* save = file->addAction(tr("&Save"), QKeySequence::Save, this, [this] { Save(); });
  save->setObjectName("save");
  file->addSeparator();
  file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);
  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  // In the source its own steps, elsewhere the form's.
  QAction* undo = edit->addAction(tr("&Undo"), QKeySequence::Undo, this, [this] {
    // The two source panes are the window's only QPlainTextEdit widgets, so this cast tells
    // whether the focus is in the source.
    if (auto* e = qobject_cast<QPlainTextEdit*>(focusWidget())) e->undo();
    else UndoForm(false);
  });
  undo->setObjectName("undo");
  QAction* redo = edit->addAction(tr("&Redo"), QKeySequence::Redo, this, [this] {
    if (auto* e = qobject_cast<QPlainTextEdit*>(focusWidget())) e->redo();
    else UndoForm(true);
  });
  redo->setObjectName("redo");
  edit->addSeparator();
  // Shown without a shortcut: the Delete key is taken in eventFilter, and only from the form view,
  // so it still deletes text in the source panes.
  edit->addAction(tr("&Delete component"), this, [this] { DeleteSelected(); });
  QMenu* run = menuBar()->addMenu(tr("&Run"));
  QAction* runReport = run->addAction(tr("&Run report"), QKeySequence(Qt::Key_F9), this, [this] { RunReport(); });
  runReport->setObjectName("run");
  QToolBar* bar = addToolBar(tr("Commands"));
  bar->setObjectName("commands");
  bar->addAction(save);
  bar->addAction(runReport);

  statusBar()->showMessage(tr("Click a component on the palette to add it to the form"));
  resize(1100, 760);
  UpdateTitle();
}

// form_ is destroyed right after this body, but the child widgets only later, by the base class.
// The pane therefore lets go of its component and property editors while the form still lives, and
// the form can no longer call into a window that is half gone.
DesignerWindow::~DesignerWindow() {
  objectPane_->SetComponent(nullptr);
  form_->OnModified = nullptr;
}

void DesignerWindow::BuildPalette() {
  for (const std::string& page : PalettePages()) {
    auto* bar = new QToolBar;
    bar->setIconSize(QSize(24, 24));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const std::string& cls : PaletteClasses(page)) {
      auto* b = new QToolButton;
      // PaletteButton finds the button by this name, so both must build it the same way.
      b->setObjectName("palette_" + Q(cls));
      b->setIcon(QIcon(Q(PaletteBitmapResource(cls))));
      b->setToolTip(Q(cls));
      b->setText(Q(cls));
      b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      b->setAutoRaise(true);
      // The class name is captured as a copy, because the loop's reference is gone by the time of
      // a click.
      connect(b, &QToolButton::clicked, this, [this, cls] { AddComponent(Q(cls)); });
      bar->addWidget(b);
    }
    palette_->addTab(bar, Q(page));
  }
}

// Searches all pages, not only the one in front. Null when the palette has no such class.
QToolButton* DesignerWindow::PaletteButton(const QString& ClassName) const {
  return palette_->findChild<QToolButton*>("palette_" + ClassName);
}

// Null when no item is current. The item's pointer was stored from a TComponent*, so the cast back
// is exact; it is good only while the list matches the form's components.
TComponent* DesignerWindow::Selected() const {
  QListWidgetItem* item = formView_->currentItem();
  return item ? static_cast<TComponent*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

// Sets the pane itself as well, since choosing the row that is already current emits no signal.
// With null no item matches: the list keeps its current item and only the pane is emptied.
void DesignerWindow::Select(TComponent* Component) {
  for (int i = 0; i < formView_->count(); ++i)
    if (formView_->item(i)->data(Qt::UserRole).value<void*>() == Component) formView_->setCurrentRow(i);
  objectPane_->SetComponent(Component);
}

void DesignerWindow::RefreshFormView() {
  // Kept only to compare addresses below and never followed, so it does no harm if that component
  // has been deleted.
  TComponent* selected = Selected();
  refreshing_ = true;
  formView_->clear();
  for (TComponent* c : form_->Root().Components()) {
    auto* item = new QListWidgetItem(QIcon(Q(PaletteBitmapResource(c->ClassName()))), Q(c->GetName()), formView_);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(c)));
    item->setToolTip(Q(c->ClassName()));
    // Puts the selection back on the same component. refreshing_ is still set, so the pane and the
    // preview timer are not touched.
    if (c == selected) formView_->setCurrentItem(item);
  }
  refreshing_ = false;
}

void DesignerWindow::UpdateTitle() {
  const QString dir = form_->GetDir().empty() ? tr("(not saved)") : Q(form_->GetDir());
  // Both values go in with one call, so a "%1" within the folder's name is not taken for a place
  // to fill.
  setWindowTitle(QString("%1%2 - varlen-designer").arg(form_->GetModified() ? "*" : "", dir));
}

// Returns null, with the selection unchanged, when the form makes no component. Select finds the
// new item only if OnModified has rebuilt the list by then; the pane is set in either case.
TComponent* DesignerWindow::AddComponent(const QString& ClassName) {
  TComponent* c = form_->AddComponent(ClassName.toStdString());
  if (c) Select(c);
  return c;
}

// Makes a new menu at each call, and the caller has to delete it. Null when nothing is selected.
QMenu* DesignerWindow::ContextMenu() {
  TComponent* c = Selected();
  if (!c) return nullptr;
  auto* menu = new QMenu(this);
  menu->setObjectName("componentMenu");
  std::shared_ptr<TComponentEditor> editor = GetComponentEditor(*c, form_.get());
  for (int i = 0; i < editor->GetVerbCount(); ++i) {
    const std::string text = editor->GetVerb(i);
    // A verb "-" is a separator. It still counts as an index, so i stays the number that
    // ExecuteVerb expects.
    if (text == "-") {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(Q(text));
    a->setEnabled(editor->GetVerbEnabled(i));
    // The shared pointer is captured by value, which keeps the component's editor alive as long as
    // the menu's actions, beyond this function.
    connect(a, &QAction::triggered, this, [this, editor, i] {
      editor->ExecuteVerb(i);
      objectPane_->Refresh();
    });
  }
  if (editor->GetVerbCount() > 0) menu->addSeparator();
  menu->addAction(tr("Rename..."), this, [this] { RenameSelected(); });
  menu->addAction(tr("Delete"), this, [this] { DeleteSelected(); });
  return menu;
}

void DesignerWindow::EditComponent(TComponent* Component) {
  if (!Component) return;
  // The returned pointer holds the editor until the end of this statement, so it outlives a modal
  // Edit().
  GetComponentEditor(*Component, form_.get())->Edit();
  objectPane_->Refresh();
}

void DesignerWindow::RenameSelected() {
  TComponent* c = Selected();
  if (!c) return;
  std::string name = c->GetName();
  if (InputQuery("Rename", "New name of " + c->GetName() + ":", name)) form_->Rename(*c, name);
}

void DesignerWindow::UndoForm(bool Redo) {
  // With nothing to undo or redo, return before the pane is emptied, so that the selection and the
  // status line stay.
  if (Redo ? !form_->CanRedo() : !form_->CanUndo()) return;
  // The components are made anew: the selection goes by name.
  const std::string name = Selected() ? Selected()->GetName() : std::string();
  // The pane's property editors belong to components that are about to go, so it lets go first.
  objectPane_->SetComponent(nullptr);
  if (Redo) form_->Redo();
  else form_->Undo();
  // The list must hold the new components before Select, which looks for its item by address.
  RefreshFormView();
  Select(name.empty() ? nullptr : form_->FindComponent(name));
  statusBar()->showMessage(Redo ? tr("Redone") : tr("Undone"));
}

void DesignerWindow::DeleteSelected() {
  TComponent* c = Selected();
  if (!c) return;
  if (MessageDlg("Delete " + c->GetName() + " (" + c->ClassName() + ")? Undo brings it back.", mtConfirmation,
                 TMsgDlgButtons{mbYes, mbNo}) != mrYes)
    return;
  // The pane goes first: a rebuild after the deletion would otherwise read a component that no
  // longer exists. c is not used again after the next line.
  objectPane_->SetComponent(nullptr);
  form_->DeleteComponent(c);
}

// Brings the unit's tab to the front even when the method is not found; the cursor moves only for
// a line of 0 or more.
void DesignerWindow::ShowMethod(const QString& Name) {
  const int line = form_->MethodLine(Name.toStdString());
  sourceTabs_->setCurrentWidget(unitEdit_);
  if (line < 0) return;
  // Blocks count from 0. The cursor goes one block past the returned number: 10 puts it in block
  // 11.
  QTextCursor cursor(unitDoc_->findBlockByNumber(line + 1));
  unitEdit_->setTextCursor(cursor);
  unitEdit_->centerCursor();
  unitEdit_->setFocus();
}

// Does not ask about unsaved changes, so callers run AskSave first.
bool DesignerWindow::OpenOrCreate(const QString& Dir) {
  // Opening replaces the form's components, so the pane must not hold one of them meanwhile.
  objectPane_->SetComponent(nullptr);
  try {
    if (TDesignForm::IsProject(Dir.toStdString()))
      form_->Open(Dir.toStdString());
    else
      form_->NewProject(Dir.toStdString());
  } catch (const Exception& e) {
    ShowMessage(e.Message());
    // After a failure the list and title are made again from whatever the form holds now.
    RefreshFormView();
    UpdateTitle();
    return false;
  }
  RefreshFormView();
  // Making the first row current fills the pane through currentItemChanged and, if that component
  // is a report, starts the preview timer.
  if (formView_->count() > 0) formView_->setCurrentRow(0);
  UpdateTitle();
  statusBar()->showMessage(Q(form_->GetDir()));
  return true;
}

// True only when the project is written. AskSave passes the result on, so a cancelled folder
// prompt or an error also stops the closing, opening or running that asked for it.
bool DesignerWindow::Save() {
  if (form_->GetDir().empty()) {
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Folder of the new project"));
    if (dir.isEmpty()) return false;
    try {
      // A form without a folder gets one here, then goes through the same Save() below as any
      // other.
      form_->SaveAs(dir.toStdString());
    } catch (const Exception& e) {
      ShowMessage(e.Message());
      return false;
    }
  }
  try {
    form_->Save();
  } catch (const Exception& e) {
    ShowMessage(e.Message());
    return false;
  }
  UpdateTitle();
  statusBar()->showMessage(tr("Saved %1").arg(Q(form_->GetDir())));
  return true;
}

bool DesignerWindow::RunReport() {
  // Null both when nothing is selected and when the selected component is no report; the first
  // report in the form's order is then taken.
  auto* report = dynamic_cast<TVarlen*>(Selected());
  if (!report)
    for (TComponent* c : form_->Root().Components())
      if ((report = dynamic_cast<TVarlen*>(c))) break;
  if (!report) {
    ShowMessage("The form has no report to run: add a TVarlen from the palette.");
    return false;
  }
  // Answering No still runs the report; Cancel or a failed save does not.
  if (!AskSave()) return false;
  // The run calls none of the form's handlers: what they fill stays empty.
  std::vector<std::string> handlers;
  for (const TEventInfo& e : EventsOf(report->ClassName()))
    if (const std::string h = form_->GetEventHandler(*report, e.Name); !h.empty()) handlers.push_back(h);
  if (!handlers.empty()) {
    QStringList names;
    for (const auto& h : handlers) names << Q(h);
    statusBar()->showMessage(tr("Run calls none of the form's handlers (%1): the fields they fill (&PAGES, "
                                "&RECORDS ...) stay empty here; the built program fills them").arg(names.join(", ")));
  }
  return form_->RunReport(*report);
}

// The timer calls this, but it can also be called directly.
void DesignerWindow::UpdatePreview() {
  // After a direct call a pending timer would otherwise make the same preview a second time.
  previewTimer_->stop();
  std::string name;
  if (auto* r = dynamic_cast<TVarlen*>(Selected())) name = r->GetName();
  // The first report is taken only while name is empty, so a selected report is kept.
  for (TComponent* c : form_->Root().Components())
    if (name.empty() && dynamic_cast<TVarlen*>(c)) name = c->GetName();
  if (name.empty()) return preview_->clear();
  const TPreviewPage page = PreviewFirstPage(*form_, name);
  if (!page.Error.empty()) {
    preview_->setPlainText(tr("No preview of %1:\n%2").arg(Q(name), Q(page.Error)));
  } else if (page.Html) {
    // Pictures and links relative to the project folder.
    preview_->setSearchPaths({Q(form_->GetDir())});
    // The text is read as UTF-8 with its length given, so a zero byte does not cut it short.
    preview_->setHtml(QString::fromUtf8(page.Text.data(), static_cast<qsizetype>(page.Text.size())));
  } else {
    preview_->setPlainText(QString::fromUtf8(page.Text.data(), static_cast<qsizetype>(page.Text.size())));
  }
  statusBar()->showMessage(tr("Preview of %1, page 1").arg(Q(name)));
}

// True means go on. A form that is unmodified, or that has no folder yet, passes without a
// question.
bool DesignerWindow::AskSave() {
  if (!form_->GetModified() || form_->GetDir().empty()) return true;
  const int answer = MessageDlg("Save the changes of " + form_->GetDir() + "?", mtConfirmation,
                                TMsgDlgButtons{mbYes, mbNo, mbCancel});
  if (answer == mrCancel) return false;
  // No goes on without writing; Yes goes on only if Save succeeds.
  return answer == mrNo || Save();
}

// Watches the form view only. Returning true ends the key press here, so the list does not handle
// it as well.
bool DesignerWindow::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == formView_ && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    DeleteSelected();
    return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// Ignoring the event keeps the window open, after Cancel as well as after a failed save.
void DesignerWindow::closeEvent(QCloseEvent* Event) {
  if (AskSave())
    Event->accept();
  else
    Event->ignore();
}

}  // namespace varlen
