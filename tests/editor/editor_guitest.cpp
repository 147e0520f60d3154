// The report editor form driven under offscreen on the sample templates:
// loading, connecting, finding, deleting, field display, saving, closing.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QCheckBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "EditorFormFixture.h"
#include "EditorTestUtil.h"
#include "GuiTestEnv.h"
#include "varlen/editor/qt/EditTools.h"
#include "varlen/platform/qt/Menus.h"
#include "varlen/editor/qt/EditorApi.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/rtf/RtfReader.h"

namespace varlen {
namespace {

using editortest::EngineFields;
using editortest::ReadBytes;
using editortest::RunTemplate;
using editortest::Sample;
using editortest::TempDir;

class EditorFormTest : public editortest::EditorFormFixture {
 protected:
  // Position of the N-th placeholder (0-based) of the first page.
  static int PlaceholderPos(TCRRichEdit* e, int N) {
    const QString t = e->toPlainText();
    int found = -1;
    for (int i = 0; i < t.size(); ++i) {
      if (t.at(i) != QChar('?')) continue;
      if (i > 0 && (t.at(i - 1) == QChar('?') || t.at(i - 1) == QChar('^'))) continue;
      if (++found == N) return i;
    }
    return -1;
  }
};

TEST_F(EditorFormTest, EachSampleLoadsSavesAndRunsAndSavesTheSameAgain) {
  for (const char* name : {"orders.htm", "orders.txt", "orders.rtf"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.Copy(Sample(name), name);
    TVJUADOR& f = OpenOn(path);
    const bool rtf = std::string(name).ends_with(".rtf");
    TCRRichEdit* e = rtf ? f.SMemoRTF : f.SMemo1;
    TFieldGrid* g = rtf ? f.LBB2 : f.LBB1;
    EXPECT_EQ(f.CurEdit(), e);
    EXPECT_EQ(f.FormatName, "ORDERS");
    EXPECT_GE(RowOf(g, "AMOUNT"), 0);
    EXPECT_EQ(g->RowExpression(RowOf(g, "AMOUNT")), "qty*price");
    EXPECT_EQ(g->RowCode(g->rowCount() - 1), 255);
    EXPECT_EQ(e->document()->firstBlock().text().at(0).unicode(), 15);
    const int first = PlaceholderPos(e, 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(e->FieldCodeAt(first), g->RowCode(RowOf(g, "DATE")));
    EXPECT_FALSE(e->GetModified());

    ASSERT_TRUE(rtf ? f.SaveRTFClick() : f.SaveBtnClick());
    EXPECT_EQ(EngineFields(path), EngineFields(Sample(name)));
    EXPECT_NE(RunTemplate(path, dir.Dir()), "<failed>");
    const std::string once = ReadBytes(path);
    EXPECT_EQ(ReadBytes(dir.Path(std::string(name).substr(0, 7) + (rtf ? "~RT" : std::string(name).ends_with("txt") ? "~TX" : "~HT"))),
              ReadBytes(Sample(name)));
    form.reset();
    TVJUADOR& again = OpenOn(path);
    ASSERT_TRUE(rtf ? again.SaveRTFClick() : again.SaveBtnClick());
    EXPECT_EQ(ReadBytes(path), once);
  }
}

TEST_F(EditorFormTest, ATableTemplateAsAWordProcessorWritesItSavesItsRowsAndFields) {
  // LibreOffice's layout: text on the line after "{\loch", names struck in
  // table cells, the last cell right-aligned.
  const std::string path = dir.Write(
      "tbl.rtf",
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Liberation Sans;}}\r\n"
      "\\pard\\plain{\\loch\r\n^^TBL}\r\n\\par \\pard\\plain{\\loch\r\n@03}\r\n"
      "\\par \\trowd\\trleft0\\trpaddfl3\\trpaddl55\\clbrdrb\\brdrs\\brdrw10\\cellx1500\\clbrdrb\\brdrs\\brdrw10\\cellx3000\r\n"
      "\\pard\\plain\\intbl{\\loch\\strike\\loch\r\nNAME}{\\loch\r\n??????}\\cell\\pard\\plain\\intbl\\qr{\\loch\\strike\\loch\r\n"
      "PRICE}{\\loch\r\n?????^??}\\cell\\row\\pard\\plain{\\loch\r\nend}\r\n\\par }\r\n");
  const std::vector<std::string> fields = EngineFields(path);
  ASSERT_EQ(fields.size(), 2u);
  TVJUADOR& f = OpenOn(path);
  EXPECT_EQ(f.FormatName, "TBL");
  // The placeholders in the cells are connected to their names.
  const int first = PlaceholderPos(f.SMemoRTF, 0);
  const int second = PlaceholderPos(f.SMemoRTF, 1);
  ASSERT_GE(second, 0);
  EXPECT_EQ(f.SMemoRTF->FieldCodeAt(first), f.LBB2->RowCode(RowOf(f.LBB2, "NAME")));
  EXPECT_EQ(f.SMemoRTF->FieldCodeAt(second), f.LBB2->RowCode(RowOf(f.LBB2, "PRICE")));
  ASSERT_TRUE(f.SaveRTFClick());
  EXPECT_EQ(EngineFields(path), fields);
  // The row came back as a row: two cells at their edges, the second
  // right-aligned.
  const RtfDocument saved = ReadRtf(ReadBytes(path));
  ASSERT_EQ(saved.Rows.size(), 1u);
  ASSERT_EQ(saved.Rows[0].Cells.size(), 2u);
  EXPECT_EQ(saved.Rows[0].Cells[0].Right, 1500);
  EXPECT_EQ(saved.Rows[0].Cells[1].Right, 3000);
  EXPECT_EQ(saved.Rows[0].Cells[1].Bottom.Width, 10);
  for (const RtfParagraph& p : saved.Paragraphs) {
    if (p.Row != 0) continue;
    EXPECT_EQ(p.Format.Alignment, p.Cell == 1 ? RtfAlignment::Right : RtfAlignment::Left) << p.Text();
  }
  EXPECT_NE(RunTemplate(path, dir.Dir()), "<failed>");
  const std::string once = ReadBytes(path);
  form.reset();
  TVJUADOR& again = OpenOn(path);
  ASSERT_TRUE(again.SaveRTFClick());
  EXPECT_EQ(ReadBytes(path), once);
}

TEST_F(EditorFormTest, ConnectDisconnectFindNextAndDelete) {
  const std::string path = dir.Copy(Sample("orders.htm"), "orders.htm");
  TVJUADOR& f = OpenOn(path);
  TCRRichEdit* e = f.SMemo1;
  TFieldGrid* g = f.LBB1;
  const int at = PlaceholderPos(e, 0);  // DATE's
  const int time = RowOf(g, "TIME");
  // Connect the DATE placeholder to TIME, and back off.
  e->SetSelStart(at + 2);
  g->setCurrentCell(time, 0);
  f.ConnBtnClick();
  EXPECT_EQ(e->FieldCodeAt(at), g->RowCode(time));
  EXPECT_EQ(e->FieldCodeAt(at + 9), g->RowCode(time));  // the whole run
  f.DiscBtnClick();
  EXPECT_EQ(e->FieldCodeAt(at), 0);
  // Nothing happens off a placeholder.
  e->SetSelStart(0);
  f.ConnBtnClick();
  EXPECT_EQ(e->FieldCodeAt(0), 0);

  // CUSTOMER has two placeholders: Find, Next, then Next goes round.
  g->setCurrentCell(RowOf(g, "CUSTOMER"), 0);
  ASSERT_TRUE(f.FindFieldPlaceholder(false));
  const int one = e->GetSelStart();
  EXPECT_EQ(e->GetSelLength(), 24);
  ASSERT_TRUE(f.FindFieldPlaceholder(true));
  EXPECT_GT(e->GetSelStart(), one);
  dialogs->Clear();
  EXPECT_TRUE(f.FindFieldPlaceholder(true));
  EXPECT_EQ(e->GetSelStart(), one);
  EXPECT_TRUE(Messages().empty());
  // A name no placeholder carries is told.
  f.DisconnectField(time);
  g->setCurrentCell(time, 0);
  EXPECT_FALSE(f.FindFieldPlaceholder(true));
  EXPECT_EQ(Messages(), std::vector<std::string>{"TIME not used in the Varlen"});

  // Deleting PRODUCT disconnects it and the save has no marker of it.
  const int product = RowOf(g, "PRODUCT");
  g->setCurrentCell(product, 0);
  ASSERT_TRUE(f.FindFieldPlaceholder(false));
  const int productAt = e->GetSelStart();
  e->SetModified(false);
  f.DelBtnClick();
  EXPECT_EQ(RowOf(g, "PRODUCT"), -1);
  EXPECT_TRUE(e->GetModified());
  EXPECT_EQ(f.SBPanels[1]->text(), QStringLiteral("Modified"));
  EXPECT_EQ(e->FieldCodeAt(productAt), 0);
  dialogs->QueueAnswer(mrNo);  // no note of unused names
  ASSERT_TRUE(f.SaveBtnClick());
  const std::string saved = ReadBytes(path);
  EXPECT_EQ(saved.find("PRODUCT"), std::string::npos);
  EXPECT_NE(saved.find("<\xC2\xBF" "AMOUNT=qty*price>"), std::string::npos);
}

TEST_F(EditorFormTest, HeadersAreProtectedAndTypedTextIsNoField) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  TCRRichEdit* e = f.SMemo1;
  const QString header = e->document()->firstBlock().text();
  e->setFocus();
  e->SetSelStart(3);
  QTest::keyClicks(e, "xy");
  QTest::keyClick(e, Qt::Key_Backspace);
  EXPECT_EQ(e->document()->firstBlock().text(), header);
  // A letter typed right after a connected placeholder stays text.
  const int at = PlaceholderPos(e, 0);
  e->SetSelStart(at + 10);
  QTest::keyClicks(e, "z");
  EXPECT_EQ(e->toPlainText().at(at + 10), QChar('z'));
  EXPECT_EQ(e->FieldCodeAt(at + 10), 0);
  EXPECT_NE(e->FieldCodeAt(at), 0);
  EXPECT_TRUE(e->GetModified());
  EXPECT_EQ(f.SBPanels[1]->text(), QStringLiteral("Modified"));
}

TEST_F(EditorFormTest, FieldDisplaySwitchesToMarkerTextAndBack) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  const QString placeholders = f.SMemo1->toPlainText();
  f.NLVisible->click();
  guitest::Settle(1);
  EXPECT_FALSE(f.ConnBtn->isEnabled());
  EXPECT_TRUE(f.SMemo1->toPlainText().contains(QString::fromUtf8("<\xC2\xBF" "AMOUNT=qty*price>????????^??")));
  f.NLVisible->click();
  guitest::Settle(1);
  EXPECT_TRUE(f.ConnBtn->isEnabled());
  EXPECT_EQ(f.SMemo1->toPlainText(), placeholders);
  EXPECT_NE(f.SMemo1->FieldCodeAt(PlaceholderPos(f.SMemo1, 0)), 0);
  EXPECT_FALSE(f.SMemo1->GetModified());
}

TEST_F(EditorFormTest, ClosingAsksAndAFailedSaveKeepsTheEditorOpen) {
  const std::string path = dir.Copy(Sample("orders.htm"), "orders.htm");
  TVJUADOR& f = OpenOn(path);
  f.SMemo1->SetSelStart(f.SMemo1->LineIndex(2));
  QTest::keyClicks(f.SMemo1, "edit ");
  dialogs->QueueAnswer(mrCancel);
  f.close();
  EXPECT_TRUE(f.isVisible());
  // A save that cannot be written: said so, text and flag kept, still open.
  f.FormatPath = dir.Path("no-such-folder/orders.htm");
  dialogs->Clear();
  dialogs->QueueAnswer(mrYes);
  f.close();
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.SMemo1->GetModified());
  EXPECT_TRUE(f.SMemo1->toPlainText().contains(QStringLiteral("edit ")));
  const std::vector<std::string> shown = Messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].rfind("Format File I/O error: " + f.FormatPath, 0), 0u);
  EXPECT_EQ(ReadBytes(path), ReadBytes(Sample("orders.htm")));
  dialogs->QueueAnswer(mrNo);
  f.close();
  EXPECT_FALSE(f.isVisible());
}

TEST_F(EditorFormTest, ThePreviewShowsThePageAndF11HidesTheGrid) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  EXPECT_EQ(f.PreviewViewer->GetTitle(), "Orders by region");
  QTest::keyClick(&f, Qt::Key_F11);
  EXPECT_FALSE(f.PARAM->isVisible());
  QTest::keyClick(&f, Qt::Key_F11);
  EXPECT_TRUE(f.PARAM->isVisible());
  guitest::Settle(3);
  EXPECT_TRUE(f.grab().save(QString::fromStdString(guitest::ShotsDir() + "/editor-orders.png")));
}

TEST_F(EditorFormTest, ThePreviewFollowsTypingAfterAPause) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  TCRRichEdit* e = f.SMemo1;
  const int h1 = e->toPlainText().indexOf(QStringLiteral("<H1>"));
  ASSERT_GE(h1, 0);
  e->setFocus();
  e->SetSelStart(h1 + 4);
  QTest::keyClicks(e, "Fresh ");
  QElapsedTimer clock;
  clock.start();
  f.PreviewViewer->SelectAll();
  while (f.PreviewViewer->SelectedText().find("Fresh Orders") == std::string::npos && clock.elapsed() < 3000) {
    guitest::Settle(1);
    f.PreviewViewer->SelectAll();
  }
  EXPECT_NE(f.PreviewViewer->SelectedText().find("Fresh Orders by region"), std::string::npos);
  // Header lines are not part of the page.
  EXPECT_EQ(f.PreviewViewer->SelectedText().find("Report Heading"), std::string::npos);
}

// The window comes up with its source first; the preview follows, and of
// a long template shows the first lines and says so.
TEST_F(EditorFormTest, ThePreviewComesAfterTheSourceAndShowsALongPagesStart) {
  std::string t = "<HTML>\n^^LONG\n@3\n";
  for (int i = 0; i < 1600; ++i) t += "<P>line " + std::to_string(i) + "</P>\n";
  form = std::make_unique<TVJUADOR>();
  form->Open(dir.Write("long.htm", t), "*", nullptr);
  EXPECT_TRUE(form->PreviewPending());
  form->show();
  QElapsedTimer clock;
  clock.start();
  while (form->PreviewPending() && clock.elapsed() < 5000) guitest::Settle(1);
  EXPECT_FALSE(form->PreviewPending());
  form->PreviewViewer->SelectAll();
  const std::string shown = form->PreviewViewer->SelectedText();
  EXPECT_NE(shown.find("line 1498"), std::string::npos);
  EXPECT_EQ(shown.find("line 1500"), std::string::npos);
  EXPECT_NE(shown.find("The preview shows the first 1500 of"), std::string::npos);
}

// The text's popup menu: Undo and Cut are there, Insert Field puts a
// placeholder connected to the selected name; a copied connected
// placeholder pasted back stays connected.
TEST_F(EditorFormTest, PopupMenuAndPastesKeepConnections) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  TCRRichEdit* e = f.SMemo1;
  TEditTools& t = *f.Tools;
  std::vector<std::string> captions;
  for (QAction* a : t.PopupMenu2->Menu()->actions()) captions.push_back(a->text().toStdString());
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Undo"), captions.end());
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Cut"), captions.end());

  const int date = PlaceholderPos(e, 0);
  const int code = e->FieldCodeAt(date);
  ASSERT_NE(code, 0);
  // Copy "??????????" with a letter before it, paste it at the line's end.
  e->SetSelStart(date - 1);
  e->SetSelLength(11);
  e->CopyToClipboard();
  const QTextBlock line = e->document()->findBlock(date);
  const int end = line.position() + line.length() - 1;
  e->SetSelStart(end);
  e->PasteFromClipboard();
  EXPECT_EQ(e->FieldCodeAt(end + 1), code);
  EXPECT_EQ(e->FieldCodeAt(end + 10), code);
  EXPECT_EQ(e->FieldCodeAt(end), 0);
  // Cut and Undo through the menu.
  const int pasted = e->document()->findBlock(date).text().size();
  e->SetSelStart(end);
  e->SetSelLength(11);
  emit t.PopupMenu2->Menu()->aboutToShow();
  EXPECT_TRUE(t.MN10->GetEnabled());
  t.MN10->Click();
  EXPECT_EQ(e->document()->findBlock(date).text().size(), pasted - 11);
  emit t.PopupMenu2->Menu()->aboutToShow();
  ASSERT_TRUE(t.MN09->GetEnabled());
  t.MN09->Click();
  EXPECT_EQ(e->FieldCodeAt(end + 1), code);

  // Delete, from the menu and the key, shows in the status bar.
  for (int how = 0; how < 2; ++how) {
    e->SetModified(false);
    f.SBPanels[1]->clear();
    e->SetSelStart(end + 2);
    e->SetSelLength(1);
    if (how == 0) {
      emit t.PopupMenu2->Menu()->aboutToShow();
      t.MN14->Click();
    } else {
      e->setFocus();
      QTest::keyClick(e, Qt::Key_Delete);
    }
    EXPECT_EQ(f.SBPanels[1]->text(), QStringLiteral("Modified")) << how;
  }

  // Insert Field: a placeholder of the asked format, connected to QTY.
  TFieldGrid* g = f.LBB1;
  g->setCurrentCell(RowOf(g, "QTY"), 0);
  emit t.PopupMenu2->Menu()->aboutToShow();
  ASSERT_TRUE(t.MN08->GetEnabled());
  e->SetSelStart(end);
  dialogs->QueueInput("4");
  t.MN08->Click();
  EXPECT_EQ(e->toPlainText().mid(end, 4), QStringLiteral("????"));
  EXPECT_EQ(e->FieldCodeAt(end), g->RowCode(RowOf(g, "QTY")));
  EXPECT_EQ(e->FieldCodeAt(end + 3), g->RowCode(RowOf(g, "QTY")));
}

// Ctrl+F finds in the source with next, previous and going round; Ctrl
// with plus, minus or the wheel zooms; Ctrl+Y redoes.
TEST_F(EditorFormTest, FindZoomAndRedoKeys) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  TCRRichEdit* e = f.SMemo1;
  e->setFocus();
  e->SetSelStart(0);
  QTest::keyClick(e, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(f.FindBar->isVisible());
  EXPECT_TRUE(f.FindEdit->hasFocus());
  QTest::keyClicks(f.FindEdit, "table");
  const QString text = e->toPlainText();
  const int first = text.indexOf(QStringLiteral("TABLE"), 0, Qt::CaseInsensitive);
  const int second = text.indexOf(QStringLiteral("TABLE"), first + 1, Qt::CaseInsensitive);
  ASSERT_GT(second, first);
  QTest::keyClick(f.FindEdit, Qt::Key_Return);
  EXPECT_EQ(e->GetSelStart(), first);
  EXPECT_EQ(e->GetSelLength(), 5);
  f.FindNextBtn->click();
  EXPECT_EQ(e->GetSelStart(), second);
  int third = text.indexOf(QStringLiteral("TABLE"), second + 1, Qt::CaseInsensitive);
  while (third > 0) {
    f.FindNextBtn->click();
    third = text.indexOf(QStringLiteral("TABLE"), third + 1, Qt::CaseInsensitive);
  }
  f.FindNextBtn->click();  // past the last: round to the first
  EXPECT_EQ(e->GetSelStart(), first);
  EXPECT_EQ(f.FindState->text(), QStringLiteral("Went round"));
  f.FindPrevBtn->click();  // before the first: round to the last
  EXPECT_GT(e->GetSelStart(), second - 1);
  f.FindEdit->setText(QStringLiteral("no such text"));
  EXPECT_FALSE(f.FindInSource(false));
  EXPECT_EQ(f.FindState->text(), QStringLiteral("Not found"));
  QTest::keyClick(f.FindEdit, Qt::Key_Escape);
  EXPECT_FALSE(f.FindBar->isVisible());

  const qreal size = e->font().pointSizeF();
  QTest::keyClick(e, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_GT(e->font().pointSizeF(), size);
  QTest::keyClick(e, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(e->font().pointSizeF(), size);
  QWheelEvent wheel(QPointF(20, 20), e->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(e->viewport(), &wheel);
  EXPECT_GT(e->font().pointSizeF(), size);

  const QTextBlock line = e->document()->findBlockByNumber(2);
  e->SetSelStart(line.position());
  QTest::keyClicks(e, "abc");
  const QString typed = e->toPlainText();
  QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NE(e->toPlainText(), typed);
  QTest::keyClick(e, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(e->toPlainText(), typed);
}

// At its minimum size no button's caption is cut, on either page, and the
// Fonts tab keeps its boxes at their own widths.
TEST_F(EditorFormTest, TheSmallestWindowCutsNoCaption) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  f.Tools->PageControl2->setCurrentWidget(f.Tools->FontsPage);
  guitest::Settle(2);
  QWidget* name = f.findChild<QWidget*>(QStringLiteral("FontName"));
  ASSERT_NE(name, nullptr);
  EXPECT_LE(name->width(), std::max(name->sizeHint().width(), name->minimumSizeHint().width()) + 2);
  f.resize(f.minimumSize());
  guitest::Settle(2);
  EXPECT_LE(f.width(), 1000);
  for (QWidget* page : {f.HTMLPage, f.RTFPage}) {
    f.PageControl1->setCurrentWidget(page);
    for (int tab = 0; tab < f.Tools->PageControl2->count(); ++tab) {
      f.Tools->PageControl2->setCurrentIndex(tab);
      guitest::Settle(2);
      for (QAbstractButton* b : f.findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || b->text().isEmpty()) continue;
        const int needed = b->fontMetrics().horizontalAdvance(b->text());
        EXPECT_GE(b->contentsRect().width(), needed) << b->text().toStdString();
        EXPECT_GE(b->height(), b->fontMetrics().height()) << b->text().toStdString();
      }
    }
  }
}

TEST_F(EditorFormTest, GridKeysAddRowsAndTellWhenNoCodeIsLeft) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  TFieldGrid* g = f.LBB1;
  const int rows = g->rowCount();
  g->setFocus();
  g->setCurrentCell(0, 0);
  QTest::keyClick(g, Qt::Key_Insert);
  EXPECT_EQ(g->rowCount(), rows + 1);
  EXPECT_EQ(g->RowCode(0), g->Model().NewFieldCode() + 1);
  g->setCurrentCell(g->rowCount() - 1, 0);
  QTest::keyClick(g, Qt::Key_Down);
  EXPECT_EQ(g->rowCount(), rows + 2);
  // Use every code up: the next Insert is refused with a message.
  while (g->Model().NewFieldCode() != 0) QTest::keyClick(g, Qt::Key_Insert);
  const int full = g->rowCount();
  dialogs->Clear();
  QTest::keyClick(g, Qt::Key_Insert);
  EXPECT_EQ(g->rowCount(), full);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("No field code is left"), std::string::npos);
}

TEST_F(EditorFormTest, RtfConvertsToAnHtmlSectionOnTheFirstPage) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.rtf"), "orders.rtf"));
  f.Rtf2HtmlBtnClick();
  EXPECT_EQ(f.CurEdit(), f.SMemo1);
  EXPECT_TRUE(f.SMemo1->GetModified());
  EXPECT_GE(RowOf(f.LBB1, "AMOUNT"), 0);
  EXPECT_NE(f.SMemo1->FieldCodeAt(PlaceholderPos(f.SMemo1, 0)), 0);
  EXPECT_TRUE(f.SMemo1->toPlainText().contains(QStringLiteral("Orders by region and customer")));
}

TEST_F(EditorFormTest, TheStartWindowOpensTheEditorOnAScratchFile) {
  const std::string cwd = std::filesystem::current_path().string();
  auto editor = std::make_unique<TVJUADOR>();
  THtmlEditor start(editor.get());
  start.show();
  // No text under the OK button.
  guitest::Settle(1);
  const auto inStart = [&](QWidget* w) { return QRect(w->mapTo(&start, QPoint(0, 0)), w->size()); };
  for (TLabel* l : {start.Label1, start.Label2, start.Label3, start.Label4}) {
    EXPECT_FALSE(inStart(l).intersects(inStart(start.OKButton))) << l->GetCaption();
    EXPECT_GE(l->width(), l->sizeHint().width()) << l->GetCaption();
  }
  EXPECT_TRUE(start.rect().contains(inStart(start.OKButton)));
  guitest::WhenModal([&](QWidget* w) {
    EXPECT_EQ(w, editor.get());
    EXPECT_EQ(editor->ComponentName, "Varlen1");
    EXPECT_EQ(editor->FormatName, "Temp");
    // It starts from the usual levels, not from an empty page.
    std::vector<int> levels;
    for (QTextBlock b = editor->SMemo1->document()->begin(); b.isValid(); b = b.next())
      if (TCRRichEdit::IsHeaderBlock(b)) levels.push_back(b.text().at(0).unicode() - 15);
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 3, 14, 15}));
    EXPECT_FALSE(editor->SMemo1->GetModified());
    EXPECT_EQ(editor->SBPanels[1]->text(), QString());
    EXPECT_EQ(editor->FormatPath.rfind(std::filesystem::temp_directory_path().string(), 0), 0u);
    EXPECT_FALSE(start.isVisible());
    editor->close();
  });
  start.OKButton->click();
  EXPECT_TRUE(start.EditorShown);
  EXPECT_FALSE(start.isVisible());
  EXPECT_FALSE(std::filesystem::exists(cwd + "/Temp.htm"));
  EXPECT_FALSE(std::filesystem::exists(cwd + "/TEMP.HTM"));
}

TEST_F(EditorFormTest, TheDesignerEntryPointOpensTheActiveSlot) {
  const std::string path = dir.Copy(Sample("orders.htm"), "orders.htm");
  TVarlen report(nullptr);
  report.SetName("Report1");
  report.SetFormatFile1(path);
  report.SetActiveFormatNo(2);
  report.SetFormatName("ORDERS");
  EXPECT_EQ(ActiveFormatPath(report), path);
  guitest::WhenModal([&](QWidget* w) {
    auto* editor = qobject_cast<TVJUADOR*>(w);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetCaption(), "Report1\\orders.htm");
    editor->SaveBtnClick();
    editor->close();
  });
  EXPECT_TRUE(EditReportFormat(report));
}

TEST_F(EditorFormTest, NoEditorOperationButDeleteDropsAConnection) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  TCRRichEdit* e = f.SMemo1;
  const int at = PlaceholderPos(e, 0);
  const int code = e->FieldCodeAt(at);
  ASSERT_NE(code, 0);
  const auto datePos = [e] { return e->toPlainText().indexOf(QStringLiteral("Printed ")) + 8; };
  ASSERT_EQ(datePos(), at);
  // A font change of the whole text merges: the code stays.
  e->selectAll();
  e->SelAttributes().SetName("DejaVu Sans Mono");
  e->SelAttributes().SetSize(11);
  EXPECT_EQ(e->FieldCodeAt(at), code);
  // A paste of several lines elsewhere recolours them, not the field.
  QApplication::clipboard()->setText("<P>a</P>\n<P>b ??</P>\n");
  e->SetSelStart(e->LineIndex(3));
  e->paste();
  guitest::Settle(1);
  EXPECT_EQ(e->FieldCodeAt(datePos()), code);
  // Typing on the field's own line recolours that line only.
  e->SetSelStart(e->LineIndex(e->LineFromChar(at)));
  QTest::keyClicks(e, "<U>");
  EXPECT_EQ(e->FieldCodeAt(datePos()), code);
}

TEST_F(EditorFormTest, StandAloneLoadSavesUnderTheLoadedSectionsName) {
  const std::string other = dir.Write("other.htm", "<HTML>\n^^INVOICE\n@3\nTotal <\xC2\xBFSUM>????\n");
  auto editor = std::make_unique<TVJUADOR>();
  editor->OpenStandAlone();
  editor->show();
  editor->OnChooseFile = [&](bool saving, const std::string&, const std::string&, const std::string&) {
    return saving ? dir.Path("saved.htm") : other;
  };
  editor->LoadBtnClick();
  EXPECT_EQ(editor->FormatName, "INVOICE");
  EXPECT_EQ(editor->FormatPath, other);
  ASSERT_TRUE(editor->SaveBtnClick());
  EXPECT_NE(ReadBytes(other).find("^^INVOICE<BR>"), std::string::npos);
  EXPECT_EQ(EngineFields(other, "INVOICE"), std::vector<std::string>{"3:1=SUM"});
  editor->close();
}

TEST(EditorCliTest, ConvertKeepsTheFieldNamesAndEditTakesAScreenshot) {
  TempDir dir;
  const std::string cli = VARLEN_CLI;
  const std::string out = dir.Path("out.htm");
  const auto run = [](const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()); };
  ASSERT_EQ(run(cli + " convert " + Sample("orders.rtf") + " " + out), 0);
  ASSERT_EQ(run(cli + " fields " + Sample("orders.rtf") + " | cut -f1-3 > " + dir.Path("a")), 0);
  ASSERT_EQ(run(cli + " fields " + out + " | cut -f1-3 > " + dir.Path("b")), 0);
  EXPECT_FALSE(ReadBytes(dir.Path("a")).empty());
  EXPECT_EQ(ReadBytes(dir.Path("a")), ReadBytes(dir.Path("b")));
  EXPECT_NE(run(cli + " convert " + dir.Path("missing.rtf") + " " + out), 0);
  const std::string shot = dir.Path("edit.png");
  ASSERT_EQ(run("env -u DISPLAY -u WAYLAND_DISPLAY " + cli + " edit " + Sample("orders.htm") + " --screenshot " + shot), 0);
  EXPECT_EQ(ReadBytes(shot).substr(1, 3), "PNG");
}

// Converting onto an existing template replaces only the section of that
// name (or adds it), keeps a backup, and keeps the file's code page and
// line ends; a template that is not RTF is refused, nothing written.
TEST(EditorCliTest, ConvertOntoATemplateKeepsItsOtherSections) {
  TempDir dir;
  const std::string cli = VARLEN_CLI;
  const auto run = [](const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()); };
  const std::string two = "<HTML>\n^^FIRST\n@3\nF\xE9 <\xBFONE>????\n^^ORDERS\n@3\nold\n^^SECOND\n@3\nS <\xBFTWO>???\n</HTML>\n";
  const std::string out = dir.Write("two.htm", two);
  ASSERT_EQ(run(cli + " convert " + Sample("orders.rtf") + " " + out), 0);
  const std::string after = ReadBytes(out);
  EXPECT_EQ(ReadBytes(dir.Path("two.~HT")), two);
  EXPECT_EQ(after.substr(0, after.find("^^ORDERS")), "<HTML>\n^^FIRST\n@3\nF\xE9 <\xBFONE>????\n");
  EXPECT_NE(after.find("\n^^SECOND\n@3\nS <\xBFTWO>???\n</HTML>\n"), std::string::npos);
  EXPECT_EQ(after.find("old"), std::string::npos);
  EXPECT_EQ(after.find('\r'), std::string::npos);
  EXPECT_EQ(after.find("\xC2\xBF"), std::string::npos);  // still code page 1252
  EXPECT_EQ(EngineFields(out, "FIRST"), std::vector<std::string>{"3:1=ONE"});
  EXPECT_EQ(EngineFields(out, "SECOND"), std::vector<std::string>{"3:1=TWO"});
  EXPECT_EQ(EngineFields(out, "ORDERS"), EngineFields(Sample("orders.rtf"), "ORDERS"));
  // Onto a file without that section: added at the end.
  const std::string other = dir.Write("other.htm", "<HTML>\r\n^^INVOICE\r\n@3\r\nI\r\n");
  ASSERT_EQ(run(cli + " convert " + Sample("orders.rtf") + " " + other), 0);
  EXPECT_EQ(ReadBytes(other).rfind("<HTML>\r\n^^INVOICE\r\n@3\r\nI\r\n^^ORDERS\r\n", 0), 0u);
  EXPECT_EQ(EngineFields(other, "INVOICE"), std::vector<std::string>{});
  // Not RTF: refused, the target untouched.
  for (const std::string& input : {Sample("orders.htm"), dir.Write("fake.rtf", "^^X\n@3\n????\n")}) {
    SCOPED_TRACE(input);
    const std::string target = dir.Write("y.htm", "<HTML>\n^^Y\n@3\nkeep\n");
    EXPECT_NE(run(cli + " convert " + input + " " + target), 0);
    EXPECT_EQ(ReadBytes(target), "<HTML>\n^^Y\n@3\nkeep\n");
  }
}

TEST_F(EditorFormTest, TypedNamesKeepToWhatTheLoaderReadsAndLostTailsShowRed) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.htm"), "orders.htm"));
  TFieldGrid* g = f.LBB1;
  const int last = g->rowCount() - 1;
  g->setCurrentCell(last, 0);
  g->editItem(g->item(last, 0));
  auto* editor = g->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "&ab<c*d?e^f-g h=i&j");
  EXPECT_EQ(editor->text().toStdString(), "&ABCDEFGHIJ");
  QMetaObject::invokeMethod(g, "commitData", Q_ARG(QWidget*, editor));
  EXPECT_EQ(g->RowName(last), "&ABCDEFGHIJ");
  // A name from elsewhere that the engine would cut: its tail is drawn red.
  g->item(0, 0)->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX"));
  g->item(1, 0)->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRS"));
  guitest::Settle(2);
  const QImage shot = g->viewport()->grab().toImage();
  auto redIn = [&](int row) {
    const QRect r = g->visualRect(g->model()->index(row, 0));
    int red = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x < r.right() - 8; ++x) {
        const QColor c = shot.pixelColor(x, y);
        red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
      }
    return red;
  };
  EXPECT_GT(redIn(0), 0);
  EXPECT_EQ(redIn(1), 0);
}

TEST_F(EditorFormTest, PrintingGoesThroughThePrintPaths) {
  TVJUADOR& f = OpenOn(dir.Copy(Sample("orders.rtf"), "orders.rtf"));
  const std::string pdf = dir.Path("rtf.pdf");
  {
    PrintToFileScope scope(pdf);
    f.RTFPrintBtnClick();
  }
  EXPECT_EQ(ReadBytes(pdf).substr(0, 5), "%PDF-");
}

TEST_F(EditorFormTest, ClosingTheStartWindowWithoutOkShowsNoEditor) {
  auto editor = std::make_unique<TVJUADOR>();
  THtmlEditor start(editor.get());
  start.show();
  guitest::Settle(1);
  start.close();
  EXPECT_FALSE(start.EditorShown);
  EXPECT_FALSE(editor->isVisible());
}

}  // namespace
}  // namespace varlen
