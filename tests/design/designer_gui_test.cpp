// The designer as a user drives it, under the offscreen platform: a new
// project, components from the palette, properties and a handler through
// the object pane, the verbs through the context menu, a run in the viewer,
// save and reopen, and the saved project built against the installed
// package and run.
#include <gtest/gtest.h>

#include <QAction>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QSignalSpy>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../platform_qt/GuiTestEnv.h"
#include "DesignTestUtil.h"
#include "DesignerEntries.h"
#include "DesignerWindow.h"
#include "ObjectPane.h"
#include "varlen/data/RptDataBinding.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/HtmlViewer.h"
#include "varlen/viewerpar/LanguageTables.h"

namespace varlen {
namespace {

namespace fs = std::filesystem;
using designtest::Slurp;
using guitest::Settle;

// Runs Action on the next popup menu that opens.
void WhenPopup(std::function<void(QMenu*)> Action) {
  // The watcher has to be started before the menu is opened: a menu that holds its caller in an
  // event loop of its own still lets this timer tick, and Action runs from there.
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, Action] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      // Stopped before Action runs, since a click in the menu can spin the event loop and a
      // further tick would find the same popup again.
      timer->stop();
      timer->deleteLater();
      Action(menu);
    } else if (++*tries > 500) {
      // The 501st tick without a popup, about five seconds at 10 ms each, ends the wait. Action is
      // then never called, which a test sees only by what Action would have set.
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
}

QAction* ActionNamed(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Gives each test its own folder with a template and a database, and helpers that work on the
// object pane by property path, such as "Options.prAutoSum" for a member below "Options".
class DesignerGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    HeadlessDialogs()->Clear();
    HeadlessDialogs()->SetEcho(false);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/varlen-designer-test.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    project_ = dir_ + "/shop";
    // The sample's template and a small database with values that need care in HTML.
    fs::copy_file(std::string(VARLEN_SOURCE_DIR) + "/examples/templates/orders.htm", dir_ + "/orders.htm");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before sqlite3 reads it. The three rows give 2*3.5 + 1*2.25 + 4*1.5 = 15.25, the total
    // that the run is later checked for.
    std::ofstream(dir_ + "/orders.sql")
        << "CREATE TABLE orders_by_region (order_no INTEGER, order_date TEXT, region TEXT, customer TEXT,\n"
           "  product TEXT, qty INTEGER, price REAL);\n"
           "INSERT INTO orders_by_region VALUES\n"
           " (1, '2026-01-02', 'North', 'Müller & Söhne <GmbH>', 'Crème brûlée', 2, 3.5),\n"
           " (2, '2026-01-03', 'North', 'Müller & Söhne <GmbH>', 'Tea', 1, 2.25),\n"
           " (3, '2026-01-04', 'South', 'Ørsted', 'Coffee', 4, 1.5);\n";
    // Needs the sqlite3 command on the path. A fatal failure in SetUp makes gtest skip the test
    // body, so no test runs without its data.
    ASSERT_EQ(std::system(("sqlite3 " + dir_ + "/orders.db < " + dir_ + "/orders.sql").c_str()), 0);
  }
  void TearDown() override {
    // These hooks outlive a test while the lambdas put into them capture the test's locals by
    // reference, so they are emptied before another test could call them.
    SetReportEditorEntry(nullptr);
    SetReportExpertEntry(nullptr);
    SetCodeTemplateEntry(nullptr);
    DesignDialogs() = {};
    fs::remove_all(dir_);
  }

  // Finds the widget in column 1 of the property's row. A function that returns a value cannot use
  // ASSERT, so a missing row is reported here and null goes on to the caller, which asserts on it.
  QWidget* Value(DesignerWindow& w, const QString& path) {
    QTreeWidgetItem* item = w.Objects()->PropertyItem(path);
    EXPECT_TRUE(item) << path.toStdString();
    return item ? w.Objects()->PropertiesTree()->itemWidget(item, 1) : nullptr;
  }
  // Types into the property's line, as a user does, and presses Enter.
  void Type(DesignerWindow& w, const QString& path, const QString& text) {
    QWidget* v = Value(w, path);
    auto* edit = qobject_cast<QLineEdit*>(v);
    if (!edit && v) edit = v->findChild<QLineEdit*>();
    ASSERT_TRUE(edit) << path.toStdString();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
  }
  void Choose(DesignerWindow& w, const QString& path, const QString& text) {
    auto* box = qobject_cast<QComboBox*>(Value(w, path));
    ASSERT_TRUE(box) << path.toStdString();
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << path.toStdString() << " has no " << text.toStdString();
    box->setCurrentIndex(i);
    // setCurrentIndex does not send activated, which Qt keeps for choices made by the user, so the
    // signal is sent by hand to stand for that choice.
    emit box->activated(i);
    Settle();
  }
  // Whatever answers the dialog, a DesignDialogs hook or a WhenModal watcher, has to be in place
  // before this call, because the click opens it at once.
  void Dialog(DesignerWindow& w, const QString& path) {
    QWidget* v = Value(w, path);
    auto* dots = v ? v->findChild<QToolButton*>("dialog") : nullptr;
    ASSERT_TRUE(dots) << path.toStdString();
    QTest::mouseClick(dots, Qt::LeftButton);
    Settle();
  }
  void Expand(DesignerWindow& w, const QString& path) {
    w.Objects()->PropertyItem(path)->setExpanded(true);
    Settle();
  }
  QListWidgetItem* ItemOf(DesignerWindow& w, const QString& name) {
    auto items = w.FormView()->findItems(name, Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items[0];
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& m : HeadlessDialogs()->Messages()) out.push_back(m.Text);
    return out;
  }

  std::string dir_, project_;
};

TEST_F(DesignerGuiTest, FromAnEmptyFolderToARunningProgram) {
  auto window = std::make_unique<DesignerWindow>();
  DesignerWindow& w = *window;
  w.show();
  ASSERT_TRUE(w.OpenOrCreate(QString::fromStdString(project_)));
  Settle();

  // Components from both palette pages.
  auto palette = w.findChild<QTabWidget*>("palette");
  for (const char* cls : {"TVarlen", "TrptHTMLViewer", "TrptCalculator"}) QTest::mouseClick(w.PaletteButton(cls), Qt::LeftButton);
  palette->setCurrentIndex(1);
  Settle();
  for (const char* cls : {"TSQLiteDataSet", "TrptDataBinding"}) QTest::mouseClick(w.PaletteButton(cls), Qt::LeftButton);
  Settle();
  ASSERT_EQ(w.FormView()->count(), 5);

  // The report: renamed (a keyword first, refused), then its properties.
  w.FormView()->setCurrentItem(ItemOf(w, "Report1"));
  Settle();
  Type(w, "Name", "class");
  EXPECT_EQ(w.Form().FindComponent("Report1")->GetName(), "Report1");
  ASSERT_FALSE(Messages().empty());
  EXPECT_NE(Messages().back().find("keyword"), std::string::npos);
  Type(w, "Name", "Orders");
  ASSERT_TRUE(ItemOf(w, "Orders"));
  auto* report = dynamic_cast<TVarlen*>(w.Form().FindComponent("Orders"));
  ASSERT_TRUE(report);

  // A template inside the project is kept by a relative name; the tests
  // run outside the project folder, so every part must resolve it there.
  ASSERT_NE(fs::current_path(), fs::path(project_));
  fs::copy_file(dir_ + "/orders.htm", project_ + "/orders.htm");
  std::string asked = "unset";
  DesignDialogs().OpenFile = [&](std::string& file, const std::string&) {
    asked = file;
    file = project_ + "/orders.htm";
    return true;
  };
  Dialog(w, "FormatFile");
  EXPECT_EQ(asked, project_);  // the dialog opens in the project folder
  EXPECT_EQ(report->GetFormatFile(), "orders.htm");
  EXPECT_EQ(report->GetFormatName(), "ORDERS");  // from the "^^" line
  Type(w, "PrnFile", "out/orders");
  Type(w, "PgSize", "many");  // refused: a whole number is needed
  EXPECT_EQ(report->GetPgSize(), 64);
  Choose(w, "ViewerExt", "HTMLViewer1");
  Choose(w, "XCalcExt", "Calculator1");
  Expand(w, "Options");
  Choose(w, "Options.prAutoSum", "True");
  Choose(w, "Options.prDoubleParse", "True");
  EXPECT_TRUE(report->GetOptions().Contains(prAutoSum));
  Expand(w, "Viewer");
  Type(w, "Viewer.WCaption", "Orders & more");
  EXPECT_EQ(report->GetViewer().GetWCaption(), "Orders & more");

  // The data set and the binding.
  w.FormView()->setCurrentItem(ItemOf(w, "Table1"));
  Settle();
  Type(w, "DatabaseName", QString::fromStdString(dir_ + "/orders.db"));
  Type(w, "TableName", "orders_by_region");
  w.FormView()->setCurrentItem(ItemOf(w, "Binding1"));
  Settle();
  Choose(w, "Report", "Orders");
  Choose(w, "DataSet", "Table1");
  DesignDialogs().EditText = [](const std::string&, std::string& text) {
    text = "customer\nregion";
    return true;
  };
  Dialog(w, "GroupColumns");
  auto* binding = dynamic_cast<TrptDataBinding*>(w.Form().FindComponent("Binding1"));
  EXPECT_EQ(binding->GetGroupColumns(), (TStringList{"customer", "region"}));

  // A handler from the Events tab, then its body typed into the unit.
  w.FormView()->setCurrentItem(ItemOf(w, "Orders"));
  Settle();
  w.Objects()->setCurrentIndex(1);
  QTreeWidgetItem* event = w.Objects()->EventItem("OnGetSecondParseFields");
  ASSERT_TRUE(event);
  emit w.Objects()->EventsTree()->itemDoubleClicked(event, 0);
  Settle();
  EXPECT_EQ(w.Form().GetEventHandler(*report, "OnGetSecondParseFields"), "OrdersGetSecondParseFields");
  EXPECT_EQ(w.SourceTabs()->currentWidget(), w.UnitEditor());
  QPlainTextEdit* unit = w.UnitEditor();
  EXPECT_EQ(unit->textCursor().block().text().toStdString(), "}");  // inside the new body
  unit->moveCursor(QTextCursor::StartOfBlock);
  QTest::keyClicks(unit, "  Orders->FieldByName(\"&PAGES\").SetAsString(std::to_string(Orders->GetIntPgNumber()));");
  QTest::keyClick(unit, Qt::Key_Return);
  EXPECT_NE(w.Form().Header().GetText().find("void OrdersGetSecondParseFields(varlen::TObject* Sender);"),
            std::string::npos);
  // The handler box of the event shows it.
  Settle();
  auto* handler = qobject_cast<QComboBox*>(
      w.Objects()->EventsTree()->itemWidget(w.Objects()->EventItem("OnGetSecondParseFields"), 1));
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->currentText(), "OrdersGetSecondParseFields");

  // The verbs through the real context menu: the editor's entry gets the
  // request; the expert and the code template are not wired yet.
  std::optional<TReportEditorRequest> request;
  SetReportEditorEntry([&](TVarlen&, const TReportEditorRequest& q) {
    request = q;
    return std::optional<TReportEditorResult>(TReportEditorResult{"DejaVu Sans", "11"});
  });
  bool expertEnabled = true, codeEnabled = true;
  WhenPopup([&](QMenu* menu) {
    EXPECT_EQ(menu->actions()[0]->text(), "Varlen 2.0");
    expertEnabled = ActionNamed(menu, "Varlen Expert ...")->isEnabled();
    codeEnabled = ActionNamed(menu, "Code template from Format File")->isEnabled();
    QAction* edit = ActionNamed(menu, "Varlen Editor");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(edit).center());
  });
  const QRect cell = w.FormView()->visualItemRect(ItemOf(w, "Orders"));
  emit w.FormView()->customContextMenuRequested(cell.center());
  Settle();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Caption, "Orders\\orders.htm");
  EXPECT_EQ(request->FormatPath, project_ + "/orders.htm");
  EXPECT_EQ(request->Kind, TFormatFileKind::Html);
  EXPECT_EQ(request->CounterpartPath, project_ + "/orders.rtf");
  EXPECT_FALSE(expertEnabled);
  EXPECT_FALSE(codeEnabled);
  EXPECT_EQ(report->GetViewer().GetDefFontSize(), 11);
  // Double-click opens the editor too.
  request.reset();
  QTest::mouseClick(w.FormView()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(w.FormView()->viewport(), Qt::LeftButton, {}, cell.center());
  Settle();
  EXPECT_TRUE(request);

  // Run: the report from the form's components, in its viewer.
  std::string shown;
  QImage viewerShot;
  guitest::WhenModal([&](QWidget* v) {
    Settle();
    if (auto* control = v->findChild<THTMLViewer*>()) shown = control->Display()->toPlainText().toStdString();
    viewerShot = v->grab().toImage();
    v->close();
  });
  fs::create_directories(project_ + "/out");
  w.findChild<QAction*>("run")->trigger();
  Settle();
  // Values go into HTML as they are: "<GmbH>" reads as a tag there.
  EXPECT_NE(shown.find("Total Müller & Söhne"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Crème brûlée"), std::string::npos) << shown;
  EXPECT_NE(shown.find("15.25"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Page 1 of \n"), std::string::npos) << shown;  // the handler runs only in the program
  EXPECT_TRUE(fs::exists(project_ + "/out/orders.htm"));
  // Run offered to save first (the default answer saved), and left the form as it was.
  EXPECT_NE(Messages().back().find("Save the changes"), std::string::npos) << Messages().back();
  EXPECT_NE(Slurp(project_ + "/Form1.json").find("\"Orders\""), std::string::npos);
  EXPECT_EQ(report->GetPrnFile(), "out/orders");
  EXPECT_TRUE(w.statusBar()->currentMessage().contains("OrdersGetSecondParseFields"));
  if (!viewerShot.isNull()) viewerShot.save(QString::fromStdString(guitest::ShotsDir() + "/designer-run.png"));

  // Save, look, reopen.
  w.findChild<QAction*>("save")->trigger();
  Settle();
  EXPECT_FALSE(w.Form().GetModified());
  w.FormView()->setCurrentItem(ItemOf(w, "Orders"));
  w.Objects()->setCurrentIndex(0);
  Settle();
  w.grab().save(QString::fromStdString(guitest::ShotsDir() + "/designer.png"));
  const std::string form = Slurp(project_ + "/Form1.json"), unitText = Slurp(project_ + "/Form1.cpp");
  EXPECT_NE(unitText.find("&PAGES"), std::string::npos);
  window.reset();

  DesignerWindow again;
  ASSERT_TRUE(again.OpenOrCreate(QString::fromStdString(project_)));
  Settle();
  EXPECT_EQ(again.FormView()->count(), 5);
  EXPECT_TRUE(ItemOf(again, "Orders"));
  EXPECT_EQ(again.Form().FormJson(), form);
  EXPECT_EQ(again.UnitEditor()->toPlainText().toStdString(), unitText);
  auto* reopened = dynamic_cast<TVarlen*>(again.Form().FindComponent("Orders"));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(again.Form().GetEventHandler(*reopened, "OnGetSecondParseFields"), "OrdersGetSecondParseFields");
  EXPECT_EQ(reopened->GetXCalcExt(), dynamic_cast<TCustomRepCalculator*>(again.Form().FindComponent("Calculator1")));

  // The saved project builds against the installed package and runs, its
  // handler included.
  const std::string build = dir_ + "/build";
  ASSERT_NO_FATAL_FAILURE(designtest::BuildAgainstInstalledPackage(project_, dir_, build, dir_ + "/build.log"));
  fs::remove(project_ + "/out/orders.htm");
  // Started from another folder: the form's relative names are still the project's.
  const std::string run = "cd " + dir_ + " && QT_QPA_PLATFORM=offscreen " + build + "/shop --no-view > " + dir_ + "/run.log 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << Slurp(dir_ + "/run.log");
  const std::string out = Slurp(project_ + "/out/orders.htm");
  EXPECT_NE(out.find("Page   1 of 1  <"), std::string::npos) << out;  // filled by the handler
  EXPECT_NE(out.find("Total Müller &amp; Söhne &lt;GmbH&gt;"), std::string::npos) << out;  // data is text
  EXPECT_NE(out.find("       15.25</TD>"), std::string::npos);
  EXPECT_NE(Slurp(dir_ + "/run.log").find("Orders: 1 pages"), std::string::npos);
}

TEST_F(DesignerGuiTest, ViewerSettingsPreviewTheFormatFileAndDeleteKeyRemoves) {
  DesignerWindow w;
  w.show();
  ASSERT_TRUE(w.OpenOrCreate(QString::fromStdString(project_)));
  auto* report = static_cast<TVarlen*>(w.AddComponent("TVarlen"));
  fs::copy_file(dir_ + "/orders.htm", project_ + "/orders.htm");
  report->SetFormatFile("orders.htm");  // the project's, not the working directory's
  w.Objects()->Refresh();
  Settle();
  std::string shown;
  guitest::WhenModal([&](QWidget* v) {
    Settle();
    if (auto* control = v->findChild<THTMLViewer*>()) shown = control->Display()->toPlainText().toStdString();
    v->close();
  });
  Dialog(w, "Viewer");
  EXPECT_NE(shown.find("Orders by region and customer"), std::string::npos) << shown;
  EXPECT_EQ(report->GetViewerExt(), nullptr);  // the preview's own viewer is gone
  EXPECT_TRUE(w.Form().GetModified());

  w.FormView()->setFocus();
  QTest::keyClick(w.FormView(), Qt::Key_Delete);
  Settle();
  EXPECT_EQ(w.FormView()->count(), 0);
  EXPECT_EQ(w.Form().FindComponent("Report1"), nullptr);
}

// Run on an unsaved form asks first (Cancel runs nothing); the viewer's
// own Report > Close, through its menu bar, leaves the designer running.
TEST_F(DesignerGuiTest, RunAsksToSaveAndTheViewersCloseKeepsTheDesigner) {
  DesignerWindow w;
  w.show();
  ASSERT_TRUE(w.OpenOrCreate(QString::fromStdString(project_)));
  fs::copy_file(dir_ + "/orders.htm", project_ + "/orders.htm");
  auto* report = static_cast<TVarlen*>(w.AddComponent("TVarlen"));
  report->SetFormatFile("orders.htm");
  report->SetFormatName("ORDERS");
  report->SetPrnFile("shown");
  w.AddComponent("TrptHTMLViewer");
  report->SetViewerExt(dynamic_cast<TCustomRepViewer*>(w.Form().FindComponent("HTMLViewer1")));
  w.Form().Modified();
  Settle();
  HeadlessDialogs()->QueueAnswer(mrCancel);
  EXPECT_FALSE(w.RunReport());
  EXPECT_NE(Messages().back().find("Save the changes"), std::string::npos);
  EXPECT_FALSE(fs::exists(project_ + "/shown.htm"));
  for (int round = 0; round < 2; ++round) {
    bool closed = false;
    guitest::WhenModal([&](QWidget* v) {
      Settle();
      closed = guitest::ChooseFromMenuBar(v, QString::fromUtf8(LangText(MainMenuClose, laEnglish)));
    });
    w.findChild<QAction*>("run")->trigger();
    Settle();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(fs::exists(project_ + "/shown.htm"));
  }
  EXPECT_FALSE(w.Form().GetModified());  // saved by the question's Yes, and Run changed nothing
  EXPECT_EQ(report->GetPrnFile(), "shown");
}

TEST_F(DesignerGuiTest, RenameAndDeleteFromTheContextMenu) {
  DesignerWindow w;
  w.show();
  ASSERT_TRUE(w.OpenOrCreate(QString::fromStdString(project_)));
  w.AddComponent("TrptCalculator");
  w.AddComponent("TVarlen");
  Settle();
  // Puts the watcher in place first, then asks for the menu at the item's centre. The name must be
  // on the form.
  auto menuOn = [&](const QString& name, const QString& action) {
    // The action text is captured by value because the timer may call this after menuOn has
    // returned.
    WhenPopup([action](QMenu* menu) {
      QAction* a = ActionNamed(menu, action);
      ASSERT_TRUE(a);
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    });
    emit w.FormView()->customContextMenuRequested(w.FormView()->visualItemRect(ItemOf(w, name)).center());
    Settle();
  };
  HeadlessDialogs()->QueueInput("Report1");  // taken by the other component
  menuOn("Calculator1", "Rename...");
  EXPECT_TRUE(ItemOf(w, "Calculator1"));
  ASSERT_FALSE(Messages().empty());
  EXPECT_NE(Messages().back().find("already exists"), std::string::npos);
  HeadlessDialogs()->QueueInput("Totals");
  menuOn("Calculator1", "Rename...");
  EXPECT_TRUE(ItemOf(w, "Totals"));
  EXPECT_NE(w.Form().Header().GetText().find("varlen::TrptCalculator* Totals = nullptr;"), std::string::npos);
  EXPECT_TRUE(w.windowTitle().startsWith("*"));  // unsaved changes
  menuOn("Totals", "Delete");
  EXPECT_FALSE(ItemOf(w, "Totals"));
  EXPECT_EQ(w.FormView()->count(), 1);
}

TEST_F(DesignerGuiTest, TheEditorVerbAndDoubleClickOpenTheReportEditor) {
  InstallDesignerEntries();
  DesignerWindow w;
  w.show();
  ASSERT_TRUE(w.OpenOrCreate(QString::fromStdString(project_)));
  auto* report = static_cast<TVarlen*>(w.AddComponent("TVarlen"));
  report->SetFormatFile(dir_ + "/orders.htm");
  report->SetFormatName("ORDERS");
  Settle();
  std::vector<std::string> opened;
  auto closeEditor = [&] {
    guitest::WhenModal([&](QWidget* editor) {
      Settle();
      if (auto* size = editor->findChild<QSpinBox*>("FontSize")) size->setValue(14);
      opened.push_back(std::string(editor->metaObject()->className()) + " " + editor->windowTitle().toStdString());
      editor->close();
    });
  };
  closeEditor();
  WhenPopup([](QMenu* menu) {
    QAction* edit = ActionNamed(menu, "Varlen Editor");
    ASSERT_TRUE(edit);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(edit).center());
  });
  const QRect cell = w.FormView()->visualItemRect(ItemOf(w, "Report1"));
  emit w.FormView()->customContextMenuRequested(cell.center());
  Settle();
  closeEditor();
  QTest::mouseClick(w.FormView()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(w.FormView()->viewport(), Qt::LeftButton, {}, cell.center());
  Settle();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(report->GetViewer().GetDefFontSize(), 14);  // the editor's font reaches the viewer
  for (const auto& o : opened) {
    EXPECT_NE(o.find("TVJUADOR"), std::string::npos) << o;
    EXPECT_NE(o.find("orders.htm"), std::string::npos) << o;
  }
  // Nothing was saved: the template is as it was, and no message was needed.
  EXPECT_EQ(Slurp(dir_ + "/orders.htm"), Slurp(std::string(VARLEN_SOURCE_DIR) + "/examples/templates/orders.htm"));
  EXPECT_TRUE(Messages().empty()) << Messages().front();

  // The code template through the menu: the handlers appear in the source
  // pane, and one undo takes the generated lines back.
  WhenPopup([](QMenu* menu) {
    QAction* code = ActionNamed(menu, "Code template from Format File");
    ASSERT_TRUE(code && code->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(code).center());
  });
  emit w.FormView()->customContextMenuRequested(cell.center());
  Settle();
  const QString unit = w.UnitEditor()->toPlainText();
  EXPECT_TRUE(unit.contains("      report->FieldByName(\"REG_AMOUNT\").setAsText(\"\");")) << unit.toStdString();
  EXPECT_TRUE(w.HeaderEditor()->toPlainText().contains("void Report1GetSumLine(varlen::TObject* Sender, "
                                                       "varlen::TReportLevel Level);"));
  EXPECT_TRUE(w.windowTitle().startsWith("*"));
  w.UnitEditor()->document()->undo();
  EXPECT_FALSE(w.UnitEditor()->toPlainText().contains("REG_AMOUNT"));
  EXPECT_TRUE(w.UnitEditor()->toPlainText().contains("void TForm1::Report1GetSumLine("));
}

// The basics through the real dialogs, menus and the object pane: data
// file, table, group column, colour and font choosers; the question before
// Delete; undo and redo of form changes; the live preview.
TEST_F(DesignerGuiTest, ChoosersUndoAndThePreviewPane) {
  InstallDesignDialogs();
  const std::string shots = guitest::ShotsDir();
  DesignerWindow w;
  w.show();
  ASSERT_TRUE(w.OpenOrCreate(QString::fromStdString(project_)));
  fs::copy_file(dir_ + "/orders.db", project_ + "/orders.db");
  fs::copy_file(dir_ + "/orders.htm", project_ + "/orders.htm");
  auto* report = static_cast<TVarlen*>(w.AddComponent("TVarlen"));
  auto* table = static_cast<TSQLiteDataSet*>(w.AddComponent("TSQLiteDataSet"));
  auto* binding = static_cast<TrptDataBinding*>(w.AddComponent("TrptDataBinding"));
  Settle();

  // The data file: the file chooser opens in the project folder.
  w.FormView()->setCurrentItem(ItemOf(w, "Table1"));
  Settle();
  QString startedIn;
  guitest::WhenModal([&](QWidget* d) {
    Settle();
    auto* files = qobject_cast<QFileDialog*>(d);
    ASSERT_TRUE(files);
    startedIn = files->directory().absolutePath();
    d->grab().save(QString::fromStdString(shots + "/designer-database-chooser.png"));
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText("orders.db");
    QTest::keyClick(name, Qt::Key_Return);
  });
  Dialog(w, "DatabaseName");
  EXPECT_EQ(startedIn.toStdString(), project_);
  EXPECT_EQ(table->GetDatabaseName(), "orders.db");  // inside the project: relative
  // The table from the database's list.
  auto* tables = qobject_cast<QComboBox*>(Value(w, "TableName"));
  ASSERT_TRUE(tables);
  EXPECT_GE(tables->findText("orders_by_region"), 0);
  Choose(w, "TableName", "orders_by_region");
  EXPECT_EQ(table->GetTableName(), "orders_by_region");

  // The binding's group columns from the data set's columns.
  w.FormView()->setCurrentItem(ItemOf(w, "Binding1"));
  Settle();
  Choose(w, "Report", "Report1");
  Choose(w, "DataSet", "Table1");
  QStringList offered;
  guitest::WhenModal([&](QWidget* d) {
    Settle();
    auto* first = d->findChild<QComboBox*>("row0");
    auto* second = d->findChild<QComboBox*>("row1");
    ASSERT_TRUE(first && second);
    for (int i = 0; i < first->count(); ++i) offered << first->itemText(i);
    first->setCurrentText("customer");
    second->setCurrentText("region");
    d->grab().save(QString::fromStdString(shots + "/designer-group-columns.png"));
    static_cast<QDialog*>(d)->accept();
  });
  Dialog(w, "GroupColumns");
  EXPECT_TRUE(offered.contains("customer") && offered.contains("order_date")) << offered.join(",").toStdString();
  EXPECT_EQ(binding->GetGroupColumns(), (TStringList{"customer", "region"}));

  // The report's colour and font through their choosers.
  w.FormView()->setCurrentItem(ItemOf(w, "Report1"));
  Settle();
  Type(w, "FormatFile", "orders.htm");
  Type(w, "FormatName", "ORDERS");
  Expand(w, "Viewer");
  guitest::WhenModal([&](QWidget* d) {
    Settle();
    auto* colours = qobject_cast<QColorDialog*>(d);
    ASSERT_TRUE(colours);
    colours->setCurrentColor(QColor(200, 0, 10));
    d->grab().save(QString::fromStdString(shots + "/designer-colour-chooser.png"));
    static_cast<QDialog*>(colours)->accept();
  });
  Dialog(w, "Viewer.DefFontColor");
  EXPECT_EQ(static_cast<uint32_t>(report->GetViewer().GetDefFontColor()), 0x000A00C8u);  // $00BBGGRR
  QString family;
  guitest::WhenModal([&](QWidget* d) {
    Settle();
    auto* fonts = qobject_cast<QFontDialog*>(d);
    ASSERT_TRUE(fonts);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fonts->setCurrentFont(fixed);
    family = fonts->currentFont().family();
    d->grab().save(QString::fromStdString(shots + "/designer-font-chooser.png"));
    static_cast<QDialog*>(fonts)->accept();
  });
  Dialog(w, "Viewer.DefFontName");
  EXPECT_FALSE(family.isEmpty());
  EXPECT_EQ(report->GetViewer().GetDefFontName(), family.toStdString());

  // The Options set is shown whole.
  auto* options = Value(w, "Options");
  auto* optionsText = options ? options->findChild<QLineEdit*>() : nullptr;
  ASSERT_TRUE(optionsText);
  EXPECT_EQ(optionsText->text().toStdString(), "[prNumbersAlignRight,prScaled]");
  EXPECT_EQ(optionsText->toolTip(), optionsText->text());

  // The preview: made once after the last of quick changes.
  QSignalSpy made(w.PreviewTimer(), &QTimer::timeout);
  Type(w, "PgSize", "40");
  EXPECT_TRUE(w.PreviewTimer()->isActive());
  Type(w, "FirstPgSize", "40");
  QTest::qWait(700);
  EXPECT_EQ(made.count(), 1);
  const QString page = w.Preview()->toPlainText();
  EXPECT_TRUE(page.contains("Orders by region and customer")) << page.toStdString();
  EXPECT_TRUE(page.contains("Crème brûlée")) << page.toStdString();  // the data, through the binding
  EXPECT_TRUE(page.contains("Total Müller & Söhne")) << page.toStdString();  // the group column
  w.grab().save(QString::fromStdString(shots + "/designer-preview.png"));

  // Delete asks; undo and redo step through the form's changes.
  w.FormView()->setCurrentItem(ItemOf(w, "Table1"));
  w.FormView()->setFocus();
  Settle();
  HeadlessDialogs()->QueueAnswer(mrNo);
  QTest::keyClick(w.FormView(), Qt::Key_Delete);
  Settle();
  ASSERT_TRUE(ItemOf(w, "Table1"));
  EXPECT_NE(Messages().back().find("Delete Table1"), std::string::npos) << Messages().back();
  QTest::keyClick(w.FormView(), Qt::Key_Delete);  // the default answer: Yes
  Settle();
  EXPECT_FALSE(ItemOf(w, "Table1"));
  QAction* undo = w.findChild<QAction*>("undo");
  QAction* redo = w.findChild<QAction*>("redo");
  ASSERT_TRUE(undo && redo);
  w.FormView()->setCurrentItem(ItemOf(w, "Binding1"));
  w.FormView()->setFocus();
  Settle();
  undo->trigger();
  Settle();
  auto* back = dynamic_cast<TSQLiteDataSet*>(w.Form().FindComponent("Table1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetTableName(), "orders_by_region");
  auto* rebound = dynamic_cast<TrptDataBinding*>(w.Form().FindComponent("Binding1"));
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->GetDataSet(), back);  // references come back too
  EXPECT_EQ(w.Objects()->Component(), rebound);  // the selection goes by name
  redo->trigger();
  Settle();
  EXPECT_FALSE(w.Form().FindComponent("Table1"));
  undo->trigger();
  Settle();
  // A rename and a property edit, each one step.
  w.FormView()->setCurrentItem(ItemOf(w, "Report1"));
  Settle();
  Type(w, "Name", "Orders");
  Type(w, "PgSize", "77");
  w.FormView()->setFocus();
  undo->trigger();
  Settle();
  EXPECT_EQ(dynamic_cast<TVarlen*>(w.Form().FindComponent("Orders"))->GetPgSize(), 40);
  undo->trigger();
  Settle();
  EXPECT_TRUE(w.Form().FindComponent("Report1"));
  EXPECT_FALSE(w.Form().FindComponent("Orders"));
  redo->trigger();
  redo->trigger();
  Settle();
  EXPECT_EQ(dynamic_cast<TVarlen*>(w.Form().FindComponent("Orders"))->GetPgSize(), 77);
}

// Data whose columns are named otherwise than the template's fields: the
// binding's FieldColumns chooser lists the fields with the data set's
// columns, and the preview shows the renamed columns filled.
TEST_F(DesignerGuiTest, TheFieldColumnsChooserMapsTheTemplatesFieldsToColumns) {
  InstallDesignDialogs();
  const std::string shots = guitest::ShotsDir();
  DesignerWindow w;
  w.show();
  ASSERT_TRUE(w.OpenOrCreate(QString::fromStdString(project_)));
  fs::copy_file(dir_ + "/orders.htm", project_ + "/orders.htm");
  std::ofstream(dir_ + "/sales.sql")
      << "CREATE TABLE sales (no INTEGER, region TEXT, client TEXT, item TEXT, qty INTEGER, price REAL);\n"
         "INSERT INTO sales VALUES (7, 'Nord', 'Dupont & Fils <SA>', 'Crème brûlée', 2, 3.5);\n";
  ASSERT_EQ(std::system(("sqlite3 " + project_ + "/sales.db < " + dir_ + "/sales.sql").c_str()), 0);
  w.AddComponent("TVarlen");
  w.AddComponent("TSQLiteDataSet");
  auto* binding = static_cast<TrptDataBinding*>(w.AddComponent("TrptDataBinding"));
  Settle();
  w.FormView()->setCurrentItem(ItemOf(w, "Report1"));
  Settle();
  Type(w, "FormatFile", "orders.htm");
  Type(w, "FormatName", "ORDERS");
  w.FormView()->setCurrentItem(ItemOf(w, "Table1"));
  Settle();
  Type(w, "DatabaseName", "sales.db");
  Choose(w, "TableName", "sales");
  w.FormView()->setCurrentItem(ItemOf(w, "Binding1"));
  Settle();
  Choose(w, "Report", "Report1");
  Choose(w, "DataSet", "Table1");
  binding->SetFieldColumns({"OLD_FIELD=qty"});  // a field the template no longer has

  // Each row is a field, labelled with its name; the choices are the columns.
  auto rowsOf = [](QWidget* d) {
    std::map<std::string, QComboBox*> rows;
    auto* form = d->findChild<QFormLayout*>();
    for (int i = 0; form; ++i) {
      auto* box = d->findChild<QComboBox*>(QString("row%1").arg(i));
      if (!box) break;
      auto* label = qobject_cast<QLabel*>(form->labelForField(box));
      rows[label ? label->text().toStdString() : std::string()] = box;
    }
    return rows;
  };
  std::map<std::string, std::string> shown;
  QStringList offered;
  guitest::WhenModal([&](QWidget* d) {
    Settle();
    auto rows = rowsOf(d);
    for (const auto& [field, box] : rows) shown[field] = box->currentText().toStdString();
    ASSERT_TRUE(rows.count("CUSTOMER") && rows.count("ORDER_NO") && rows.count("PRODUCT") && rows.count("QTY") &&
                rows.count("OLD_FIELD"));
    for (int i = 0; i < rows["CUSTOMER"]->count(); ++i) offered << rows["CUSTOMER"]->itemText(i);
    rows["CUSTOMER"]->setCurrentText("client");
    rows["ORDER_NO"]->setCurrentText("no");
    rows["PRODUCT"]->setCurrentText("item");
    rows["QTY"]->setCurrentText("qty");  // its own name: no line
    rows["OLD_FIELD"]->setCurrentText("");
    d->grab().save(QString::fromStdString(shots + "/designer-field-columns.png"));
    static_cast<QDialog*>(d)->accept();
  });
  Dialog(w, "FieldColumns");
  EXPECT_EQ(offered, (QStringList{"", "no", "region", "client", "item", "qty", "price"}));
  EXPECT_EQ(shown["OLD_FIELD"], "qty");
  EXPECT_EQ(shown["CUSTOMER"], "");
  EXPECT_FALSE(shown.count("&PAGES"));  // filled after the lines, not from a record
  EXPECT_EQ(binding->GetFieldColumns(), (TStringList{"CUSTOMER=client", "ORDER_NO=no", "PRODUCT=item"}));

  // Opened again it shows the choices; Cancel keeps them.
  guitest::WhenModal([&](QWidget* d) {
    Settle();
    auto rows = rowsOf(d);
    shown.clear();
    for (const auto& [field, box] : rows) shown[field] = box->currentText().toStdString();
    rows["CUSTOMER"]->setCurrentText("region");
    static_cast<QDialog*>(d)->reject();
  });
  Dialog(w, "FieldColumns");
  EXPECT_EQ(shown["CUSTOMER"], "client");
  EXPECT_EQ(shown["PRODUCT"], "item");
  EXPECT_FALSE(shown.count("OLD_FIELD"));
  EXPECT_EQ(binding->GetFieldColumns(), (TStringList{"CUSTOMER=client", "ORDER_NO=no", "PRODUCT=item"}));

  // The preview runs the report through the binding: the renamed columns are filled.
  QTest::qWait(700);
  const QString page = w.Preview()->toPlainText();
  EXPECT_TRUE(page.contains("Dupont & Fils <SA>")) << page.toStdString();
  EXPECT_TRUE(page.contains("Crème brûlée")) << page.toStdString();
  w.grab().save(QString::fromStdString(shots + "/designer-field-columns-preview.png"));
  // Saved with the form.
  w.Form().Save();
  EXPECT_NE(Slurp(project_ + "/Form1.json").find("\"FieldColumns\""), std::string::npos);
}

TEST_F(DesignerGuiTest, ScreenshotOfAProject) {
  const std::string shot = dir_ + "/shot.png";
  // Runs the designer as a separate process on a folder that does not exist yet. With --screenshot
  // it writes the picture and ends, or system() would not return.
  const std::string cmd = std::string(VARLEN_DESIGNER) + " " + project_ + " --screenshot " + shot + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage image(QString::fromStdString(shot));
  // An image that could not be loaded has width 0, so this also fails when no picture was written.
  EXPECT_GT(image.width(), 600);
  EXPECT_TRUE(TDesignForm::IsProject(project_));  // the folder became a project
}

}  // namespace
}  // namespace varlen
