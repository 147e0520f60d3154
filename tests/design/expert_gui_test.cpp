// The report expert and the code template verb on a designed form, under
// the offscreen platform: the wizard through every page, the format file,
// the report's properties and the handlers in the unit; the project built
// against the installed package and run beside `varlen run`.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../platform_qt/GuiTestEnv.h"
#include "DesignTestUtil.h"
#include "DesignerEntries.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/RptDataBinding.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/design/CodeTemplateVerbs.h"
#include "varlen/design/DesignForm.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/design/VarlenX.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {
namespace {

namespace fs = std::filesystem;
using designtest::Count;
using designtest::Slurp;
using guitest::Settle;

// Gives the texts from top to bottom, so comparing with a QStringList checks the order of the
// entries as well as their presence.
QStringList Entries(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// The old selection goes first, so that entries chosen by an earlier step are not moved along with
// these. A name that is not in the list is skipped without a failure.
void SelectEntries(QListWidget* list, const QStringList& names) {
  list->clearSelection();
  for (int i = 0; i < list->count(); ++i)
    if (names.contains(list->item(i)->text())) list->item(i)->setSelected(true);
}

class ExpertTest : public ::testing::Test {
 protected:
  // The application object comes before anything that needs widgets. The recorded messages are
  // cleared because tests count them: one left over from an earlier test would break a check such
  // as Messages().size() == 1.
  void SetUp() override {
    guitest::App();
    Register();
    InstallDesignerEntries();
    HeadlessDialogs()->Clear();
    HeadlessDialogs()->SetEcho(false);
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/varlen-expert-test.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    project_ = dir_ + "/sales";
    // Has to run before the files below are written: std::ofstream does not create the project
    // folder it writes into.
    form_.NewProject(project_);
    // The later checks lean on this data: "unit price" has a blank and becomes UNIT_PRICE, <GmbH>
    // has to be escaped in HTML, and 'O''Brien' is stored as O'Brien. The temporary stream is
    // closed at the end of the statement, so the script is complete when sqlite3 reads it.
    std::ofstream(dir_ + "/orders.sql")
        << "CREATE TABLE orders (order_no INTEGER, customer VARCHAR(24), \"unit price\" REAL, qty INTEGER);\n"
           "INSERT INTO orders VALUES (1, 'Müller & Söhne <GmbH>', 3.5, 2), (2, 'Ørsted', 2.25, 1),\n"
           " (3, 'O''Brien', 1.5, 4);\n";
    // Needs the sqlite3 program on the path. A failure here is fatal in SetUp, so the test body
    // does not run, but TearDown still does.
    ASSERT_EQ(std::system(("sqlite3 " + project_ + "/orders.db < " + dir_ + "/orders.sql").c_str()), 0);
    std::ofstream(project_ + "/people.csv") << "name,city\nAda,Paris\nBo,Oslo\n";
    // The wizard lists the table as item 0 and the CSV file as item 1, and the tests choose their
    // source by that index. The casts give null for a missing or wrong class, which the ASSERT
    // below catches.
    report_ = dynamic_cast<TVarlen*>(form_.AddComponent("TVarlen"));
    table_ = dynamic_cast<TSQLiteDataSet*>(form_.AddComponent("TSQLiteDataSet"));
    csv_ = dynamic_cast<TCsvDataSet*>(form_.AddComponent("TCsvDataSet"));
    ASSERT_TRUE(report_ && table_ && csv_);
    table_->SetDatabaseName("orders.db");  // relative: the project folder's
    table_->SetTableName("orders");
    csv_->SetFileName("people.csv");
    report_->SetFormatFile("report.htm");
    report_->SetFormatName("SALES");
    // Relative to the folder the program runs in; the last test finds the output as
    // out/report.htm.
    report_->SetPrnFile("out/report");
  }
  // The entries are set for the whole process, not for one form, so they are taken back here lest
  // a later test in the same program run with them.
  void TearDown() override {
    SetReportEditorEntry(nullptr);
    SetReportExpertEntry(nullptr);
    SetCodeTemplateEntry(nullptr);
    fs::remove_all(dir_);
  }
  // Oldest first, so back() is the latest message and front() the first one since SetUp cleared
  // them.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& m : HeadlessDialogs()->Messages()) out.push_back(m.Text);
    return out;
  }
  // Runs the expert verb; Drive works the wizard while it is shown.
  void RunExpert(std::function<void(TVarlenX&)> Drive) {
    bool shown = false;
    // Set up before the verb runs, because ExecuteVerb stays inside the modal dialog until it
    // closes. A failed ASSERT in the callback leaves only the callback; shown is then still false,
    // so the check at the end fails too.
    guitest::WhenModal([&](QWidget* w) {
      auto* x = dynamic_cast<TVarlenX*>(w);
      ASSERT_TRUE(x);
      shown = true;
      Settle();
      Drive(*x);
      // A driver that stops early, for instance on a failed ASSERT, leaves the wizard open.
      // Without this the modal loop would not end and the test would hang.
      if (x->isVisible()) x->done(QDialog::Rejected);
    });
    // Verb 4 is the report expert; verb 5, used further down, writes the code template.
    TVarlenEditor(*report_, &form_).ExecuteVerb(4);
    EXPECT_TRUE(shown);
  }

  // The wizard over every column of the first data set, without the time (it would differ).
  void ExpertOverAllColumns(const QString& Title = {}) {
    RunExpert([Title](TVarlenX& x) {
      x.lbSources->item(0)->setSelected(true);
      x.BtnNextClick();
      x.BtnIncAllClick();
      x.BtnNextClick();
      if (!Title.isEmpty()) x.eTitle->setText(Title);
      x.cbxDateTime->setChecked(false);
      x.BtnNextClick();
      x.BtnNextClick();
    });
  }
  // Saves and builds the project, runs it from the folder From, and returns
  // what it wrote after comparing it with varlen run over the same data (the
  // column with a blank renamed as the form maps it).
  std::string BuildRunAndCompare(const std::string& From) {
    form_.Save();
    const std::string build = dir_ + "/build", log = dir_ + "/build.log";
    const std::string quiet = " > " + log + " 2>&1";
    [&] { ASSERT_NO_FATAL_FAILURE(designtest::BuildAgainstInstalledPackage(project_, dir_, build, log)); }();
    fs::create_directories(project_ + "/out");
    const std::string run = "cd " + From + " && QT_QPA_PLATFORM=offscreen " + build + "/sales --no-view" + quiet;
    EXPECT_EQ(std::system(run.c_str()), 0) << Slurp(log);
    const std::string program = Slurp(project_ + "/out/report.htm");
    const std::string cli = std::string(VARLEN_BINARY_DIR) + "/apps/varlen/varlen";
    const std::string cmd = "cd " + project_ + " && " + cli +
                            " run report.htm --data orders.db --query 'SELECT order_no, customer, \"unit price\" AS "
                            "UNIT_PRICE, qty FROM orders' --page-size 190 --first-page-size 193 --out cli.htm" + quiet;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << Slurp(log);
    EXPECT_EQ(program, Slurp(project_ + "/cli.htm"));
    return program;
  }

  std::string dir_, project_;
  TDesignForm form_;
  // These point to components that form_ made. They stay valid for the whole test as long as
  // nobody deletes the components from the form.
  TVarlen* report_ = nullptr;
  TSQLiteDataSet* table_ = nullptr;
  TCsvDataSet* csv_ = nullptr;
};

// The page checks run inside the modal callback, so a failed ASSERT there ends only the walk
// through the wizard. The checks of the file, the properties and the unit after RunExpert still
// run.
TEST_F(ExpertTest, TheWizardThroughEveryPageWritesTheReportAndItsHandlers) {
  RunExpert([&](TVarlenX& x) {
    // Page 0: the form's data sets; Next once one is chosen.
    EXPECT_EQ(x.size(), QSize(464, 282));
    EXPECT_EQ(x.windowTitle(), "Varlen Expert");
    EXPECT_EQ(Entries(x.lbSources), (QStringList{"Table1", "CsvData1"}));
    EXPECT_FALSE(x.BtnBack->isEnabled());
    EXPECT_FALSE(x.BtnNext->isEnabled());
    EXPECT_EQ(x.eTitle->text(), "My Report");
    EXPECT_TRUE(x.cbxPageNo->isChecked() && x.cbxDateTime->isChecked() && x.rbPortrait->isChecked());
    EXPECT_EQ(x.mExecution->toPlainText(), "  if (Report1->ExecAndLoad()) {\n    Report1->ShowModal();\n  }");
    const QImage source = x.SampleImage->pixmap().toImage();
    EXPECT_EQ(source.size(), QSize(100, 100));
    // The CSV source is taken first so that going back and choosing the table can show whether
    // both field lists are rebuilt.
    x.lbSources->item(1)->setSelected(true);
    EXPECT_TRUE(x.BtnNext->isEnabled());
    x.grab().save(QString::fromStdString(guitest::ShotsDir() + "/expert-source.png"));
    QTest::mouseClick(x.BtnNext, Qt::LeftButton);
    // Page 1: the CSV file's fields, opened for the list.
    ASSERT_EQ(x.Page(), 1);
    EXPECT_EQ(Entries(x.SrcList), (QStringList{"name", "city"}));
    EXPECT_NE(x.SampleImage->pixmap().toImage(), source);  // the page's own picture
    EXPECT_TRUE(x.BtnBack->isEnabled());
    EXPECT_FALSE(x.BtnNext->isEnabled());  // nothing chosen yet
    EXPECT_FALSE(x.BtnExclude->isEnabled() || x.BtnUp->isEnabled() || x.BtnDown->isEnabled());
    x.SrcList->item(0)->setSelected(true);
    QTest::mouseClick(x.BtnInclude, Qt::LeftButton);
    EXPECT_EQ(Entries(x.DstList), QStringList{"name"});
    EXPECT_TRUE(x.BtnNext->isEnabled());
    // Back, another data set: both lists are made again.
    QTest::mouseClick(x.BtnBack, Qt::LeftButton);
    EXPECT_EQ(x.Page(), 0);
    EXPECT_EQ(x.BtnNext->text(), "&Next");
    // Clearing first leaves just the table selected, whatever selection mode the list has.
    x.lbSources->clearSelection();
    x.lbSources->item(0)->setSelected(true);
    QTest::mouseClick(x.BtnNext, Qt::LeftButton);
    ASSERT_EQ(x.Page(), 1);
    EXPECT_EQ(Entries(x.SrcList), (QStringList{"order_no", "customer", "unit price", "qty"}));
    // "name" was included from the CSV file before; it must not stay behind as a field of the
    // table.
    EXPECT_TRUE(Entries(x.DstList).isEmpty());
    // Several at once arrive in reverse order; the entry after them is selected.
    SelectEntries(x.SrcList, {"order_no", "customer", "unit price"});
    QTest::mouseClick(x.BtnInclude, Qt::LeftButton);
    EXPECT_EQ(Entries(x.DstList), (QStringList{"unit price", "customer", "order_no"}));
    ASSERT_EQ(x.SrcList->selectedItems().size(), 1);
    EXPECT_EQ(x.SrcList->selectedItems()[0]->text(), "qty");
    // Excluding all appends to what is left on the other side: qty was still there, then unit
    // price, customer and order_no follow in their list order. That is the order the next step
    // brings back.
    QTest::mouseClick(x.BtnExcAll, Qt::LeftButton);
    EXPECT_TRUE(Entries(x.DstList).isEmpty());
    QTest::mouseClick(x.BtnIncAll, Qt::LeftButton);  // all keep their order
    EXPECT_EQ(Entries(x.DstList), (QStringList{"qty", "unit price", "customer", "order_no"}));
    EXPECT_FALSE(x.BtnInclude->isEnabled() || x.BtnIncAll->isEnabled());
    SelectEntries(x.DstList, {"qty"});
    QTest::mouseClick(x.BtnExclude, Qt::LeftButton);
    SelectEntries(x.DstList, {"unit price"});
    QTest::mouseClick(x.BtnUp, Qt::LeftButton);  // already on top: stays
    SelectEntries(x.DstList, {"order_no"});
    QTest::mouseClick(x.BtnDown, Qt::LeftButton);  // already last: stays
    EXPECT_EQ(Entries(x.DstList), (QStringList{"unit price", "customer", "order_no"}));
    // Starting from unit price, customer, order_no: customer up gives customer, unit price,
    // order_no; unit price down then gives customer, order_no, unit price.
    SelectEntries(x.DstList, {"customer"});
    QTest::mouseClick(x.BtnUp, Qt::LeftButton);
    SelectEntries(x.DstList, {"unit price"});
    QTest::mouseClick(x.BtnDown, Qt::LeftButton);
    EXPECT_EQ(Entries(x.DstList), (QStringList{"customer", "order_no", "unit price"}));
    // The selection travels with the moved entry, so pressing a button again moves the same field
    // further.
    ASSERT_EQ(x.DstList->selectedItems().size(), 1);
    EXPECT_EQ(x.DstList->selectedItems()[0]->text(), "unit price");
    x.DstList->clearSelection();
    QTest::mouseClick(x.BtnUp, Qt::LeftButton);  // nothing selected: nothing moves
    EXPECT_EQ(Entries(x.DstList), (QStringList{"customer", "order_no", "unit price"}));
    x.grab().save(QString::fromStdString(guitest::ShotsDir() + "/expert-fields.png"));
    // Cancel asks; No keeps the wizard open.
    HeadlessDialogs()->QueueAnswer(mrNo);
    QTest::mouseClick(x.BtnCancel, Qt::LeftButton);
    EXPECT_TRUE(x.isVisible());
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), "Are you sure that you want to close the Varlen Expert?");
    // Page 2, then 3.
    QTest::mouseClick(x.BtnNext, Qt::LeftButton);
    ASSERT_EQ(x.Page(), 2);
    // The title mixes characters that mean something in HTML with @ and ?, which the format file
    // itself uses, as in its @0 line and in the runs of question marks that follow a field name.
    x.eTitle->setText("Sales @ HQ: Crème & <more>?");
    x.cbxDateTime->setChecked(false);
    x.rbLandscape->setChecked(true);
    x.grab().save(QString::fromStdString(guitest::ShotsDir() + "/expert-options.png"));
    QTest::mouseClick(x.BtnNext, Qt::LeftButton);
    ASSERT_EQ(x.Page(), 3);
    x.grab().save(QString::fromStdString(guitest::ShotsDir() + "/expert-finish.png"));
    EXPECT_EQ(x.BtnNext->text(), "&Create");
    // The same button, now labelled Create, finishes on page 3 and closes the dialog as accepted.
    QTest::mouseClick(x.BtnNext, Qt::LeftButton);
    EXPECT_FALSE(x.isVisible());
    EXPECT_EQ(x.result(), QDialog::Accepted);
  });

  const std::string text = Slurp(project_ + "/report.htm");
  // rfind with position 0 can match only at the very start, so a result of 0 means that the file
  // begins with this text. The lines end in CR LF.
  EXPECT_EQ(text.rfind("<HTML>\r\n^^SALES<BR>\r\n@0<BR>\r\n", 0), 0u) << text;
  // @ and ? come out as the numeric references &#64; and &#63;, so they cannot be taken for
  // template syntax; è becomes &#232; and the markup characters become named entities.
  EXPECT_NE(text.find("<H2>Sales &#64; HQ: Cr&#232;me &amp; &lt;more&gt;&#63;</H2>"), std::string::npos);
  // The date box was cleared and the page number box left ticked, so one field is missing and the
  // other present.
  EXPECT_EQ(text.find("DATETIME"), std::string::npos);
  EXPECT_NE(text.find("<¿PAGENO>"), std::string::npos);
  EXPECT_NE(text.find("  <TH>customer</TH>\r\n  <TH>order_no</TH>\r\n  <TH>unit price</TH>"), std::string::npos);
  // The field name is in capitals, and the 24 question marks match the declared VARCHAR(24) of the
  // column.
  EXPECT_NE(text.find("  <TD><¿CUSTOMER>" + std::string(24, '?') + "</TD>"), std::string::npos);
  EXPECT_NE(text.find("<¿UNIT_PRICE>"), std::string::npos);
  EXPECT_EQ(report_->GetOrientation(), orLandscape);
  EXPECT_EQ(report_->GetPgSize(), 156);
  EXPECT_EQ(report_->GetFirstPgSize(), 159);
  EXPECT_EQ(form_.GetEventHandler(*report_, "OnNext"), "Report1Next");
  EXPECT_EQ(form_.GetEventHandler(*report_, "OnGetDetailLine"), "Report1GetDetailLine");
  const std::string unit = form_.Unit().GetText();
  // Signature, marker and first statements are checked as one piece, because their order matters:
  // the generated block starts right below the signature line.
  EXPECT_NE(unit.find("void TForm1::Report1Next(varlen::TObject* Sender, bool& PNext) {\n  " +
                      std::string(kGeneratedBegin) + "\n  static_cast<void>(Sender);\n  if (Report1->BeginOfReport) {"),
            std::string::npos)
      << unit;
  // Two spellings meet here: the report's field is UNIT_PRICE, while the data set is still asked
  // for the column under its real name with the blank.
  EXPECT_NE(unit.find("report->FieldByName(\"UNIT_PRICE\").setAsText(Table1->FieldByName(\"unit price\").GetAsString());"),
            std::string::npos);
  EXPECT_NE(form_.Header().GetText().find("void Report1Next(varlen::TObject* Sender, bool& PNext);"),
            std::string::npos);
  EXPECT_NE(form_.WiringSource().find("Report1->OnNext = [this]("), std::string::npos);

  // Again: the existing file is replaced only when the user says so.
  auto again = [&](int answer) {
    // Queued before the wizard starts, since the question about the existing file comes up inside
    // the last click. The four Next clicks lead from page 0 to 1, 2 and 3 and then create the
    // report, this time with order_no alone.
    HeadlessDialogs()->QueueAnswer(answer);
    RunExpert([](TVarlenX& x) {
      x.lbSources->item(0)->setSelected(true);
      x.BtnNextClick();
      x.SrcList->item(0)->setSelected(true);
      x.BtnIncludeClick();
      x.BtnNextClick();
      x.BtnNextClick();
      x.BtnNextClick();
    });
  };
  // After No, the file keeps its bytes and no backup is made.
  again(mrNo);
  EXPECT_EQ(Slurp(project_ + "/report.htm"), text);
  EXPECT_FALSE(fs::exists(project_ + "/report.htm.bak"));
  again(mrYes);
  // After Yes, the backup holds exactly the text of the first run.
  EXPECT_EQ(Slurp(project_ + "/report.htm.bak"), text);
  EXPECT_NE(Slurp(project_ + "/report.htm").find("<¿ORDER_NO>"), std::string::npos);
  // The accepted run sets the page size anew; the first one had left 156.
  EXPECT_EQ(report_->GetPgSize(), 88);
  const std::string unit2 = form_.Unit().GetText();
  // One marker for each of the two handlers, Report1Next and Report1GetDetailLine.
  EXPECT_EQ(Count(unit2, kGeneratedBegin), 2u) << unit2;  // replaced, not added
  EXPECT_EQ(Count(unit2, "void TForm1::Report1Next("), 1u);
  EXPECT_EQ(unit2.find("UNIT_PRICE"), std::string::npos);
}

TEST_F(ExpertTest, TheExpertRefusesWhatItCannotWrite) {
  // No format name: the message, no wizard.
  report_->SetFormatName(" ");
  // Called directly and not through RunExpert, which would fail because no dialog appears. The
  // name is a single blank, so blank counts as missing.
  TVarlenEditor(*report_, &form_).ExecuteVerb(4);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "FormatFile/FormatName property error");
  // A format file that is no HTML file is not written as one.
  report_->SetFormatName("SALES");
  report_->SetFormatFile("report.rtf");
  RunExpert([](TVarlenX& x) {
    x.lbSources->item(0)->setSelected(true);
    x.BtnNextClick();
    x.BtnIncAllClick();
    // After including every field on page 1, the clicks lead to page 2, to page 3 and then to the
    // attempt to write.
    for (int i = 0; i < 3; ++i) x.BtnNextClick();
  });
  EXPECT_FALSE(fs::exists(project_ + "/report.rtf"));
  EXPECT_NE(Messages().back().find("is no .htm or .html file"), std::string::npos) << Messages().back();
  // An empty string means that no handler is set: the refusal leaves the report's events alone as
  // well as the disk.
  EXPECT_EQ(form_.GetEventHandler(*report_, "OnNext"), "");
  // A source that is not on the form.
  TVarlenX x;
  // This wizard is made without the verb and never shown, so the test supplies the lookup that
  // turns a source name into a data set.
  x.FindDataSet = [](const std::string&) { return nullptr; };
  x.AddSource("Ghost");
  x.lbSources->item(0)->setSelected(true);
  x.BtnNextClick();
  EXPECT_EQ(x.Page(), 0);
  EXPECT_EQ(Messages().back(), "Comp is NIL");
  // A data set whose file is missing: said, and the page stays.
  csv_->SetFileName("missing.csv");
  // The entry "Ghost" is still selected; only the lookup changes, so the next click gets as far as
  // opening the CSV file.
  x.FindDataSet = [&](const std::string&) -> TDataSet* { return csv_; };
  x.BtnNextClick();
  EXPECT_EQ(x.Page(), 0);
  EXPECT_NE(Messages().back().find("cannot be read"), std::string::npos) << Messages().back();
}

TEST_F(ExpertTest, TheCodeTemplateVerbFillsTheLineHandlersOnce) {
  fs::copy_file(std::string(VARLEN_SOURCE_DIR) + "/examples/templates/orders.htm", project_ + "/orders.htm");
  report_->SetFormatFile("orders.htm");
  report_->SetFormatName("ORDERS");
  TVarlenEditor editor(*report_, &form_);
  EXPECT_TRUE(editor.GetVerbEnabled(4));
  EXPECT_TRUE(editor.GetVerbEnabled(5));
  editor.ExecuteVerb(5);
  const std::string unit = form_.Unit().GetText();
  for (const char* h : {"Report1GetDetailHeadLine", "Report1GetDetailLine", "Report1GetSumLine",
                        "Report1GetSecondParseFields"})
    EXPECT_NE(form_.Header().GetText().find(std::string("void ") + h + "("), std::string::npos) << h;
  // The head and page header hold only fields the engine fills (DATE, TIME, PAGENO).
  for (const char* h : {"Report1GetHeadLine", "Report1GetNewPgLine"})
    EXPECT_EQ(form_.Header().GetText().find(std::string("void ") + h + "("), std::string::npos) << h;
  EXPECT_EQ(form_.GetEventHandler(*report_, "OnGetSumLine"), "Report1GetSumLine");
  EXPECT_NE(unit.find("    if (Level == varlen::rlSum02) {\n      report->FieldByName(\"REG_AMOUNT\").setAsText(\"\");"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("report->FieldByName(\"&PAGES\").setAsText(\"\");"), std::string::npos);
  // The developer's line stays; a second run replaces the generated lines.
  TEditorStrings lines;
  lines.LoadFromEditor(form_.Unit());
  const int at = form_.MethodLine("Report1GetDetailHeadLine");
  ASSERT_GE(at, 0);
  lines.Insert(at + 1, "  Mine();");
  lines.SaveToEditor(form_.Unit());
  editor.ExecuteVerb(5);
  const std::string unit2 = form_.Unit().GetText();
  EXPECT_EQ(Count(unit2, kGeneratedBegin), 4u);
  EXPECT_EQ(Count(unit2, "FieldByName(\"PAGENO\")"), 0u);
  EXPECT_NE(unit2.find("  Mine();"), std::string::npos);
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  // No format name: the message and nothing else.
  report_->SetFormatName("");
  editor.ExecuteVerb(5);
  EXPECT_EQ(Messages().back(), "FormatFile/FormatName property error");
}

TEST_F(ExpertTest, TheGeneratedProjectBuildsAndWritesWhatTheCommandLineWrites) {
  ExpertOverAllColumns("Orders \"A\" & <B>?");
  ASSERT_EQ(form_.GetEventHandler(*report_, "OnNext"), "Report1Next");
  const std::string program = BuildRunAndCompare(project_);
  EXPECT_NE(program.find("Müller &amp; Söhne &lt;GmbH&gt;"), std::string::npos) << program;
  EXPECT_NE(program.find("O'Brien"), std::string::npos);
}

// A binding feeds the report: the expert leaves the walk to it (two walks
// printed every other record) and maps the renamed column in the binding's
// FieldColumns; the code template blanks none of the fields the binding
// fills. The program built from it writes what varlen run writes.
TEST_F(ExpertTest, UnderABindingTheGeneratorsLeaveItsFieldsAndItsWalkAlone) {
  auto* binding = dynamic_cast<TrptDataBinding*>(form_.AddComponent("TrptDataBinding"));
  ASSERT_TRUE(binding);
  binding->SetReport(report_);
  binding->SetDataSet(table_);
  binding->SetFieldColumns({"customer=qty", "PRODUCT=customer"});  // the expert's field CUSTOMER is its column's
  ExpertOverAllColumns();
  EXPECT_EQ(form_.GetEventHandler(*report_, "OnNext"), "");
  EXPECT_EQ(form_.GetEventHandler(*report_, "OnGetDetailLine"), "");
  EXPECT_EQ(binding->GetFieldColumns(), (TStringList{"PRODUCT=customer", "UNIT_PRICE=unit price"}));
  EXPECT_EQ(form_.Unit().GetText().find("FieldByName("), std::string::npos) << form_.Unit().GetText();
  // Started from another folder: the form's relative names are the project's.
  const std::string program = BuildRunAndCompare(dir_);
  for (const char* value : {"Müller &amp; Söhne", "Ørsted", "O'Brien", "2.25"})
    EXPECT_NE(program.find(value), std::string::npos) << value << "\n" << program;
  // VARLEN_PROJECT_DIR names another folder with the same files.
  const std::string other = dir_ + "/other";
  fs::create_directories(other + "/out");
  for (const char* f : {"orders.db", "report.htm"}) fs::copy_file(project_ + "/" + f, other + "/" + f);
  const std::string moved = "cd / && VARLEN_PROJECT_DIR=" + other + " QT_QPA_PLATFORM=offscreen " + dir_ +
                            "/build/sales --no-view > " + dir_ + "/moved.log 2>&1";
  ASSERT_EQ(std::system(moved.c_str()), 0) << Slurp(dir_ + "/moved.log");
  EXPECT_EQ(Slurp(other + "/out/report.htm"), program);

  // The code template of a template with fields of both kinds.
  fs::copy_file(std::string(VARLEN_SOURCE_DIR) + "/examples/templates/orders.htm", project_ + "/orders.htm");
  report_->SetFormatFile("orders.htm");
  report_->SetFormatName("ORDERS");
  TVarlenEditor(*report_, &form_).ExecuteVerb(5);
  const std::string code = form_.Unit().GetText();
  for (const char* filled :
       {"\"ORDER_NO\"", "\"CUSTOMER\"", "\"QTY\"", "\"PRODUCT\"", "\"DATE\"", "\"TIME\"", "\"PAGENO\""})
    EXPECT_EQ(code.find(std::string("FieldByName(") + filled + ").setAsText(\"\")"), std::string::npos) << filled;
  EXPECT_NE(code.find("FieldByName(\"PRICE\").setAsText(\"\")"), std::string::npos) << code;
  // Data the binding cannot read: refused, not guessed.
  table_->Close();
  table_->SetDatabaseName("missing/orders.db");
  const std::string before = form_.Unit().GetText();
  TVarlenEditor(*report_, &form_).ExecuteVerb(5);
  EXPECT_NE(Messages().back().find("cannot be read"), std::string::npos) << Messages().back();
  EXPECT_EQ(form_.Unit().GetText(), before);
}

// The expert maps the renamed columns only in a binding over the data set
// it was given: a binding over another one is left as it is, with a
// message; a binding without one gets the expert's.
TEST_F(ExpertTest, TheExpertMapsOnlyInABindingOverItsDataSet) {
  auto* binding = dynamic_cast<TrptDataBinding*>(form_.AddComponent("TrptDataBinding"));
  ASSERT_TRUE(binding);
  binding->SetReport(report_);
  binding->SetDataSet(csv_);
  binding->SetFieldColumns({"UNIT_PRICE=amount"});
  ExpertOverAllColumns();
  ASSERT_FALSE(Messages().empty());
  EXPECT_NE(Messages().back().find("Binding1 feeds Report1 from CsvData1, not Table1"), std::string::npos)
      << Messages().back();
  EXPECT_EQ(binding->GetFieldColumns(), (TStringList{"UNIT_PRICE=amount"}));
  EXPECT_EQ(form_.GetEventHandler(*report_, "OnNext"), "");
  binding->SetDataSet(nullptr);
  ExpertOverAllColumns();  // the template is replaced (the question's default answer)
  EXPECT_EQ(binding->GetDataSet(), table_);
  EXPECT_EQ(binding->GetFieldColumns(), (TStringList{"UNIT_PRICE=unit price"}));
  EXPECT_EQ(form_.GetEventHandler(*report_, "OnNext"), "");
}

}  // namespace
}  // namespace varlen
