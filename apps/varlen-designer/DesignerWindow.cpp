#include "DesignerWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextDocumentLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include "ObjectPane.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Registry.h"

namespace varlen {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QTextDocument* MakeDocument(QObject* parent) {
  auto* d = new QTextDocument(parent);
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
  void highlightBlock(const QString& text) override {
    static const QRegularExpression words(
        "\\b(auto|bool|break|case|catch|char|class|const|continue|default|delete|do|double|else|enum|explicit|"
        "false|for|if|int|namespace|new|nullptr|override|private|protected|public|return|static|struct|switch|"
        "this|throw|true|try|using|virtual|void|while)\\b");
    static const QRegularExpression strings("\"(\\\\.|[^\"\\\\])*\"");
    if (text.trimmed().startsWith('#')) return setFormat(0, static_cast<int>(text.size()), preprocessor_);
    for (auto it = words.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), keyword_);
    }
    for (auto it = strings.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), string_);
    }
    if (const auto at = text.indexOf("//"); at >= 0)
      setFormat(static_cast<int>(at), static_cast<int>(text.size() - at), comment_);
  }

 private:
  QTextCharFormat keyword_, string_, comment_, preprocessor_;
};

QPlainTextEdit* MakeEditor(QTextDocument* doc, const QString& name) {
  new CppHighlighter(doc);
  auto* e = new QPlainTextEdit;
  e->setObjectName(name);
  e->setDocument(doc);
  e->setLineWrapMode(QPlainTextEdit::NoWrap);
  e->setTabStopDistance(QFontMetricsF(doc->defaultFont()).horizontalAdvance(' ') * 2);
  return e;
}

// "Text (*.a *.A)|*.a *.A|..." as Qt's "Text (*.a *.A);;...".
QString QtFilter(const std::string& filter) {
  const QStringList parts = Q(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
  return out.join(";;");
}

}  // namespace

void InstallDesignDialogs() {
  DesignDialogs().OpenFile = [](std::string& file, const std::string& filter) {
    const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), QObject::tr("Format file"),
                                                        Q(file), QtFilter(filter));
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
  DesignDialogs().FontInstalled = [](const std::string& family) {
    return QFontDatabase::families().contains(Q(family), Qt::CaseInsensitive);
  };
}

DesignerWindow::DesignerWindow(QWidget* Parent) : QMainWindow(Parent), form_(std::make_unique<TDesignForm>()) {
  Register();
  setObjectName("designer");
  unitDoc_ = MakeDocument(this);
  headerDoc_ = MakeDocument(this);
  form_->SetBuffers(CreateTextDocumentBuffer(unitDoc_), CreateTextDocumentBuffer(headerDoc_));
  form_->OnModified = [this] {
    RefreshFormView();
    objectPane_->Refresh();
    UpdateTitle();
  };

  palette_ = new QTabWidget;
  palette_->setObjectName("palette");
  BuildPalette();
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
    if (!refreshing_) objectPane_->SetComponent(Selected());
  });
  connect(formView_, &QListWidget::itemDoubleClicked, this, [this] { EditComponent(Selected()); });
  connect(formView_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QListWidgetItem* item = formView_->itemAt(at)) formView_->setCurrentItem(item);
    if (QMenu* menu = ContextMenu()) {
      menu->exec(formView_->viewport()->mapToGlobal(at));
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
  for (QTextDocument* d : {unitDoc_, headerDoc_})
    connect(d, &QTextDocument::modificationChanged, this, [this] { UpdateTitle(); });

  auto* right = new QSplitter(Qt::Vertical);
  right->addWidget(formView_);
  right->addWidget(sourceTabs_);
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
  edit->addAction(tr("&Undo in the source"), QKeySequence::Undo, this, [this] {
    auto* e = qobject_cast<QPlainTextEdit*>(sourceTabs_->currentWidget());
    if (e) e->undo();
  });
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
      b->setObjectName("palette_" + Q(cls));
      b->setIcon(QIcon(Q(PaletteBitmapResource(cls))));
      b->setToolTip(Q(cls));
      b->setText(Q(cls));
      b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      b->setAutoRaise(true);
      connect(b, &QToolButton::clicked, this, [this, cls] { AddComponent(Q(cls)); });
      bar->addWidget(b);
    }
    palette_->addTab(bar, Q(page));
  }
}

QToolButton* DesignerWindow::PaletteButton(const QString& ClassName) const {
  return palette_->findChild<QToolButton*>("palette_" + ClassName);
}

TComponent* DesignerWindow::Selected() const {
  QListWidgetItem* item = formView_->currentItem();
  return item ? static_cast<TComponent*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

void DesignerWindow::Select(TComponent* Component) {
  for (int i = 0; i < formView_->count(); ++i)
    if (formView_->item(i)->data(Qt::UserRole).value<void*>() == Component) formView_->setCurrentRow(i);
  objectPane_->SetComponent(Component);
}

void DesignerWindow::RefreshFormView() {
  TComponent* selected = Selected();
  refreshing_ = true;
  formView_->clear();
  for (TComponent* c : form_->Root().Components()) {
    auto* item = new QListWidgetItem(QIcon(Q(PaletteBitmapResource(c->ClassName()))), Q(c->GetName()), formView_);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(c)));
    item->setToolTip(Q(c->ClassName()));
    if (c == selected) formView_->setCurrentItem(item);
  }
  refreshing_ = false;
}

void DesignerWindow::UpdateTitle() {
  const QString dir = form_->GetDir().empty() ? tr("(not saved)") : Q(form_->GetDir());
  setWindowTitle(QString("%1%2 - varlen-designer").arg(form_->GetModified() ? "*" : "", dir));
}

TComponent* DesignerWindow::AddComponent(const QString& ClassName) {
  TComponent* c = form_->AddComponent(ClassName.toStdString());
  if (c) Select(c);
  return c;
}

QMenu* DesignerWindow::ContextMenu() {
  TComponent* c = Selected();
  if (!c) return nullptr;
  auto* menu = new QMenu(this);
  menu->setObjectName("componentMenu");
  std::shared_ptr<TComponentEditor> editor = GetComponentEditor(*c, form_.get());
  for (int i = 0; i < editor->GetVerbCount(); ++i) {
    const std::string text = editor->GetVerb(i);
    if (text == "-") {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(Q(text));
    a->setEnabled(editor->GetVerbEnabled(i));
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
  GetComponentEditor(*Component, form_.get())->Edit();
  objectPane_->Refresh();
}

void DesignerWindow::RenameSelected() {
  TComponent* c = Selected();
  if (!c) return;
  std::string name = c->GetName();
  if (InputQuery("Rename", "New name of " + c->GetName() + ":", name)) form_->Rename(*c, name);
}

void DesignerWindow::DeleteSelected() {
  TComponent* c = Selected();
  if (!c) return;
  objectPane_->SetComponent(nullptr);
  form_->DeleteComponent(c);
}

void DesignerWindow::ShowMethod(const QString& Name) {
  const int line = form_->MethodLine(Name.toStdString());
  sourceTabs_->setCurrentWidget(unitEdit_);
  if (line < 0) return;
  QTextCursor cursor(unitDoc_->findBlockByNumber(line + 1));
  unitEdit_->setTextCursor(cursor);
  unitEdit_->centerCursor();
  unitEdit_->setFocus();
}

bool DesignerWindow::OpenOrCreate(const QString& Dir) {
  objectPane_->SetComponent(nullptr);
  try {
    if (TDesignForm::IsProject(Dir.toStdString()))
      form_->Open(Dir.toStdString());
    else
      form_->NewProject(Dir.toStdString());
  } catch (const Exception& e) {
    ShowMessage(e.Message());
    RefreshFormView();
    UpdateTitle();
    return false;
  }
  RefreshFormView();
  if (formView_->count() > 0) formView_->setCurrentRow(0);
  UpdateTitle();
  statusBar()->showMessage(Q(form_->GetDir()));
  return true;
}

bool DesignerWindow::Save() {
  if (form_->GetDir().empty()) {
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Folder of the new project"));
    if (dir.isEmpty()) return false;
    try {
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
  auto* report = dynamic_cast<TVarlen*>(Selected());
  if (!report)
    for (TComponent* c : form_->Root().Components())
      if ((report = dynamic_cast<TVarlen*>(c))) break;
  if (!report) {
    ShowMessage("The form has no report to run: add a TVarlen from the palette.");
    return false;
  }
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

bool DesignerWindow::AskSave() {
  if (!form_->GetModified() || form_->GetDir().empty()) return true;
  const int answer = MessageDlg("Save the changes of " + form_->GetDir() + "?", mtConfirmation,
                                TMsgDlgButtons{mbYes, mbNo, mbCancel});
  if (answer == mrCancel) return false;
  return answer == mrNo || Save();
}

bool DesignerWindow::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == formView_ && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    DeleteSelected();
    return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void DesignerWindow::closeEvent(QCloseEvent* Event) {
  if (AskSave())
    Event->accept();
  else
    Event->ignore();
}

}  // namespace varlen
