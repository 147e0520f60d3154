// The calculator panel, the levels manager, the editor's keys with box
// drawing, and the font controls, driven under offscreen on small templates.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "EditorFormFixture.h"
#include "EditorTestUtil.h"
#include "GuiTestEnv.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/editor/qt/CalcPanel.h"
#include "varlen/editor/qt/EditorApi.h"
#include "varlen/editor/qt/FontControls.h"
#include "varlen/editor/qt/KeyboardEditing.h"
#include "varlen/editor/qt/LevelsManager.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {
namespace {

using editortest::EngineFields;
using editortest::ReadBytes;
using editortest::TempDir;

// Levels 0, 1 and 3; level 1 holds two connected fields.
const char* const kSmall =
    "<HTML>\r\n^^SMALL\r\n@00\r\n<H1>Title</H1>\r\n@01\r\n<P>Qty <\xC2\xBFQTY>??? price <\xC2\xBFPRICE>???^??</P>\r\n"
    "<P><\xC2\xBF" "AMOUNT=qty*price>?????^??</P>\r\n<!-- <\xC2\xBF&PAGES>??? -->\r\n@03\r\n<P>line</P>\r\n";

class LevelsFormTest : public editortest::EditorFormFixture {
 protected:
  // The header levels of a page in their order, and each level's lines.
  static std::vector<std::string> Sections(TCRRichEdit* e) {
    std::vector<std::string> out;
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next()) {
      const QString t = b.text();
      if (!t.isEmpty() && t.at(0).unicode() >= 15 && t.at(0).unicode() <= 30)
        out.push_back("@" + std::to_string(t.at(0).unicode() - 15));
      else if (!out.empty())
        out.back() += "|" + t.toStdString();
    }
    return out;
  }
  // Runs the levels manager; Steps works the form while it is shown.
  void RunManager(std::function<void(TVJUADOR1&)> Steps) {
    guitest::WhenModal([this, Steps](QWidget* w) {
      auto* m = qobject_cast<TVJUADOR1*>(w);
      ASSERT_NE(m, nullptr);
      Steps(*m);
    });
    form->LevMngBtn->click();
    guitest::Settle(2);
  }
  static void Choose(TVJUADOR1& M, int Level) { M.ActiveLev->setCurrentIndex(Level); }
  static std::vector<std::string> TreeTexts(TVJUADOR1& M) {
    std::vector<std::string> out;
    for (QTreeWidgetItemIterator it(M.TW); *it; ++it)
      out.push_back(((*it)->parent() ? "  " : "") + (*it)->text(0).toStdString());
    return out;
  }
  int CodeAtText(TCRRichEdit* e, const QString& Before) {
    const int at = e->toPlainText().indexOf(Before);
    return at < 0 ? -1 : e->FieldCodeAt(at + static_cast<int>(Before.size()));
  }

};

// --- Calculator panel ---------------------------------------------------------

TEST_F(LevelsFormTest, CalculatorPanelFillsInsertsChecksAndTheExpressionIsSaved) {
  const std::string path = dir.Write("small.htm", kSmall);
  TVJUADOR& f = OpenOn(path);
  TFieldGrid* g = f.LBB1;
  TCalcPanel* p = f.CalcPnl;
  ASSERT_TRUE(f.CalcBtn->isEnabled());
  const int amount = RowOf(g, "AMOUNT");
  g->setCurrentCell(amount, 0);
  f.CalcBtn->click();
  guitest::Settle(1);
  EXPECT_TRUE(p->isVisible());
  EXPECT_EQ(p->CalcEdit->text(), QStringLiteral("qty*price"));
  EXPECT_EQ(p->CalcEditTxt->text(), QStringLiteral("AMOUNT"));
  std::vector<std::string> listed;
  for (int i = 0; i < p->FieldsLBox->count(); ++i) listed.push_back(p->FieldsLBox->item(i)->text().toStdString());
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "&PAGES"), 0);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "QTY"), 1);

  // Functions wrap the selection and leave the caret before ")"; operators
  // follow a parenthesised selection or go in at the caret.
  p->CalcEdit->setText(QStringLiteral("2.8"));
  p->CalcEdit->selectAll();
  p->Button("Round")->click();
  EXPECT_EQ(p->CalcEdit->text(), QStringLiteral("Round(2.8)"));
  EXPECT_EQ(p->CalcEdit->cursorPosition(), 9);
  p->CalcEdit->setText(QStringLiteral("a + b"));
  p->CalcEdit->selectAll();
  p->Button("*")->click();
  EXPECT_EQ(p->CalcEdit->text(), QStringLiteral("(a + b)*"));
  p->Button("&&")->click();
  EXPECT_EQ(p->CalcEdit->text(), QStringLiteral("(a + b)*&"));
  p->CalcEdit->clear();
  p->Button("Sum")->click();
  p->FieldsLBox->setCurrentRow(static_cast<int>(std::find(listed.begin(), listed.end(), "QTY") - listed.begin()));
  p->FieldsSBtn->click();
  EXPECT_EQ(p->CalcEdit->text(), QStringLiteral("Sum(QTY)"));

  // Check: valid names and syntax say nothing; an unknown name and a bad
  // syntax are told through the message dialogs.
  struct Case {
    const char* Expression;
    bool Told;
  } cases[] = {{"Round(qty*price)+sum(#qty)", false}, {"qty*pric", true}, {"qty*(price", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expression);
    dialogs->Clear();
    p->CalcEdit->setText(QString::fromLatin1(c.Expression));
    p->CheckSBtn->click();
    EXPECT_EQ(!Messages().empty(), c.Told);
  }
  EXPECT_TRUE(p->Calculator->CheckList.empty());

  // The row opened on gets the text, even after the grid's selection moved.
  p->CalcEdit->setText(QStringLiteral("Round(qty*price)"));
  g->setCurrentCell(RowOf(g, "QTY"), 0);
  p->CalcEdit->setText(QStringLiteral("Round(qty * price)"));
  EXPECT_EQ(g->RowExpression(amount), "Round(qty*price)");
  EXPECT_EQ(g->RowExpression(RowOf(g, "QTY")), "");
  EXPECT_TRUE(f.SMemo1->GetModified());
  const QImage shot = f.grab().toImage();
  shot.save(QString::fromStdString(guitest::ShotsDir() + "/editor-calculator.png"));
  p->ExitSBtn->click();
  EXPECT_FALSE(f.CalcBtn->isChecked());
  EXPECT_FALSE(p->isVisible());

  ASSERT_TRUE(f.SaveBtnClick());
  std::string fields;
  for (const std::string& x : EngineFields(path)) fields += x + " ";
  EXPECT_NE(fields.find("1:3=AMOUNT=round(qty*price) "), std::string::npos) << fields;
  EXPECT_NE(ReadBytes(path).find("<\xC2\xBF" "AMOUNT=Round(qty*price)>"), std::string::npos);

  // An "&" name shows doubled, so that the label shows it, in red.
  g->setCurrentCell(RowOf(g, "&PAGES"), 0);
  f.CalcBtn->click();
  EXPECT_EQ(p->CalcEditTxt->text(), QStringLiteral("&&PAGES"));
  EXPECT_EQ(p->CalcEditTxt->palette().color(QPalette::WindowText), QColor(Qt::red));
}

// --- Levels ---------------------------------------------------------------------

TEST_F(LevelsFormTest, AddLevelChoosesALevelAndInsertsItInOrder) {
  const std::string path = dir.Write("small.htm", kSmall);
  TVJUADOR& f = OpenOn(path);
  std::vector<int> offered;
  for (int level : {2, 15}) {
    guitest::WhenModal([level, &offered](QWidget* w) {
      EXPECT_EQ(w->windowTitle(), QStringLiteral("Add new Report Level"));
      const QList<QRadioButton*> radios = w->findChildren<QRadioButton*>();
      ASSERT_EQ(radios.size(), 16);
      // Only the levels not there yet are offered, the first checked.
      offered.clear();
      for (int l = 0; l < 16; ++l)
        if (!radios[l]->isHidden()) offered.push_back(l);
      ASSERT_FALSE(offered.empty());
      EXPECT_TRUE(radios[offered[0]]->isChecked());
      EXPECT_EQ(radios[5]->text(), QStringLiteral("     Sum Lines Level 02"));
      radios[level]->setChecked(true);
      w->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    // Ctrl+A on the first page is Add level.
    f.SMemo1->setFocus();
    QTest::keyClick(f.SMemo1, Qt::Key_A, Qt::ControlModifier);
    guitest::Settle(1);
    if (level == 15) {
      EXPECT_EQ(offered, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    }
  }
  const std::vector<std::string> s = Sections(f.SMemo1);
  ASSERT_EQ(s.size(), 5U);
  EXPECT_EQ(s[0].substr(0, 2), "@0");
  EXPECT_EQ(s[2], "@2");  // before level 3, no lines
  EXPECT_EQ(s[3], "@3|<P>line</P>");
  EXPECT_EQ(s[4], "@15|");  // at the end after a line break
  EXPECT_EQ(f.SMemo1->document()->findBlockByNumber(6).text(), QString(QChar(17)) + QStringLiteral(" Detail Line Heading"));
  ASSERT_TRUE(f.SaveBtnClick());
  EXPECT_EQ(EngineFields(path), EngineFields(dir.Write("orig.htm", kSmall)));
  // Each insertion is one undo step.
  f.SMemo1->document()->undo();
  EXPECT_EQ(Sections(f.SMemo1).size(), 4U);
  EXPECT_EQ(Sections(f.SMemo1).back(), "@3|<P>line</P>");
}

TEST_F(LevelsFormTest, ManagerRenumbersThroughChainsAddsAndDeletesKeepingFieldsAndTheClipboard) {
  const std::string path = dir.Write("small.htm", kSmall);
  TVJUADOR& f = OpenOn(path);
  TCRRichEdit* e = f.SMemo1;
  const int qty = CodeAtText(e, QStringLiteral("Qty "));
  ASSERT_GT(qty, 100);
  QApplication::clipboard()->setText(QStringLiteral("the user's own"));
  std::vector<std::string> shownTree;
  RunManager([&](TVJUADOR1& m) {
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Varlen Level Manager"));
    EXPECT_EQ(m.ActiveLev->currentIndex(), 3);
    EXPECT_EQ(TreeTexts(m), (std::vector<std::string>{"(00) Report Heading", "(01) Page Heading", "(03) Detail Line"}));
    // 1 -> 2 -> 6 in two steps; 3 -> 4 (leaving Detail Line free for a new one).
    m.SelectLevel(1);
    Choose(m, 2);
    m.ChangeBtn->click();
    EXPECT_EQ(m.SelectedLevel(), 2);
    Choose(m, 6);
    m.ChangeBtn->click();
    m.SelectLevel(3);
    Choose(m, 4);
    m.ChangeBtn->click();
    Choose(m, 3);
    m.AddBtn->click();
    Choose(m, 14);
    m.AddBtn->click();
    m.SelectLevel(0);
    m.DelBtn->click();
    shownTree = TreeTexts(m);
    const QImage shot = m.grab().toImage();
    shot.save(QString::fromStdString(guitest::ShotsDir() + "/editor-levels-manager.png"));
    dialogs->QueueAnswer(mrYes);  // delete the Report Heading with its line
    m.SaveBtn->click();
  });
  EXPECT_EQ(shownTree, (std::vector<std::string>{"(03) Detail Line", "SUM Levels", "  (04) Sum Lines Level 01",
                                                 "  (06) Sum Lines Level 03", "(14) Page Footer"}));
  ASSERT_EQ(Messages(), std::vector<std::string>{"Delete Varlen level: \r\"Report Heading\""});
  const std::vector<std::string> s = Sections(e);
  ASSERT_EQ(s.size(), 4U);
  EXPECT_EQ(s[0], "@3");
  EXPECT_EQ(s[1], "@4|<P>line</P>");
  EXPECT_EQ(s[2].substr(0, 10), "@6|<P>Qty ");
  EXPECT_EQ(s[3], "@14|");
  // Moved lines keep their connections; the clipboard is the user's.
  EXPECT_EQ(CodeAtText(e, QStringLiteral("Qty ")), qty);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("the user's own"));
  ASSERT_TRUE(f.SaveBtnClick());
  const std::vector<std::string> fields = EngineFields(path);
  EXPECT_EQ(fields, (std::vector<std::string>{"6:1=QTY", "6:2=PRICE", "6:3=AMOUNT=qty*price", "6:4=&PAGES"}));
}

TEST_F(LevelsFormTest, CancelAndNoChangeNothingAndNothingStaysForTheNextOpening) {
  const std::string path = dir.Write("small.htm", kSmall);
  TVJUADOR& f = OpenOn(path);
  const std::vector<std::string> before = Sections(f.SMemo1);
  RunManager([&](TVJUADOR1& m) {
    Choose(m, 9);
    m.AddBtn->click();
    m.SelectLevel(3);
    Choose(m, 5);
    m.ChangeBtn->click();
    m.CCBtn->click();
  });
  EXPECT_EQ(Sections(f.SMemo1), before);
  // Opened again: the tree is that of the text, and saving now applies
  // nothing of the cancelled use.
  RunManager([&](TVJUADOR1& m) {
    EXPECT_EQ(TreeTexts(m), (std::vector<std::string>{"(00) Report Heading", "(01) Page Heading", "(03) Detail Line"}));
    EXPECT_TRUE(m.Tree.Changes().empty());
    // Deleting a level with lines asks; No keeps it.
    m.SelectLevel(1);
    m.DelBtn->click();
    dialogs->QueueAnswer(mrNo);
    m.SaveBtn->click();
  });
  EXPECT_EQ(Sections(f.SMemo1), before);
  EXPECT_EQ(Messages().size(), 1U);
  // The RTF page has its own levels: none of the first page's.
  f.PageControl1->setCurrentWidget(f.RTFPage);
  RunManager([&](TVJUADOR1& m) {
    EXPECT_TRUE(TreeTexts(m).empty());
    EXPECT_EQ(m.ActiveLev->currentText(), QStringLiteral("Detail Line"));
    m.AddBtn->click();
    m.SaveBtn->click();
  });
  EXPECT_EQ(Sections(f.SMemoRTF), std::vector<std::string>{"@3|"});
  EXPECT_EQ(Sections(f.SMemo1), before);
}

TEST_F(LevelsFormTest, RtfSectionsMoveWithTheirFieldsAndFormats) {
  const std::string path = dir.Copy(editortest::Sample("orders.rtf"), "orders.rtf");
  std::vector<std::string> before;
  for (const std::string& x : EngineFields(path))
    if (x.starts_with("5:")) before.push_back("9:" + x.substr(2));
  ASSERT_FALSE(before.empty());
  TVJUADOR& f = OpenOn(path);
  RunManager([&](TVJUADOR1& m) {
    m.SelectLevel(5);
    Choose(m, 7);
    m.ChangeBtn->click();
    Choose(m, 9);
    m.ChangeBtn->click();
    EXPECT_EQ(m.Tree.Changes(), (std::vector<editor::TLevelChange>{{5, 7}, {7, 9}}));
    m.SaveBtn->click();
    EXPECT_EQ(m.Tree.Changes(), (std::vector<editor::TLevelChange>{{5, 9}}));
  });
  const QTextBlock region = f.SMemoRTF->document()->findBlock(f.SMemoRTF->toPlainText().indexOf(QStringLiteral("Region ")));
  ASSERT_TRUE(region.isValid());
  EXPECT_EQ(region.previous().text().at(0).unicode(), 15 + 9);
  EXPECT_TRUE(region.begin().fragment().charFormat().font().bold());
  ASSERT_TRUE(f.SaveRTFClick());
  std::vector<std::string> after;
  for (const std::string& x : EngineFields(path))
    if (x.starts_with("9:")) after.push_back(x);
  EXPECT_EQ(after, before);
}

TEST_F(LevelsFormTest, EmptyLevelsMoveAsEmptyAndGoWithoutAQuestion) {
  const std::string path =
      dir.Write("e.htm", "^^E\r\n@00\r\nhead\r\n@02\r\n@03\r\n<\xC2\xBFX>???\r\n");
  TVJUADOR& f = OpenOn(path);
  // The loader drops a level without lines: give the text an empty one.
  f.InsertLevelSection(2, "Detail Line Heading");
  f.InsertLevelSection(1, "Page Heading");
  ASSERT_EQ(Sections(f.SMemo1), (std::vector<std::string>{"@0|head", "@1", "@2", "@3|???"}));
  QApplication::clipboard()->setText(QStringLiteral("kept"));
  RunManager([&](TVJUADOR1& m) {
    m.SelectLevel(2);
    Choose(m, 7);
    m.ChangeBtn->click();
    m.SelectLevel(1);
    m.DelBtn->click();
    m.SaveBtn->click();
  });
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Sections(f.SMemo1), (std::vector<std::string>{"@0|head", "@3|???", "@7|"}));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
  // DeleteLevelSection of the last level takes its line break along.
  f.DeleteLevelSection(7);
  EXPECT_EQ(f.SMemo1->toPlainText().right(4), QStringLiteral("\n???"));
}

// --- Keys and box drawing -----------------------------------------------------------

TEST_F(LevelsFormTest, StyleShortcutsInsertModeAndTab) {
  const std::string path = dir.Write("small.htm", kSmall);
  TVJUADOR& f = OpenOn(path);
  TCRRichEdit* e = f.SMemo1;
  e->setFocus();
  const int line = e->toPlainText().indexOf(QStringLiteral("line"));
  e->SetSelStart(line);
  e->SetSelLength(4);
  QTest::keyClick(e, Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(e->toPlainText().contains(QStringLiteral("<P><B>line</B></P>")));
  // Without a selection: opening, then closing as the style is on.
  e->SetSelStart(e->toPlainText().indexOf(QStringLiteral("Title")));
  QTest::keyClick(e, Qt::Key_I, Qt::ControlModifier);
  e->SetSelStart(e->toPlainText().indexOf(QStringLiteral("</H1>")));
  QTest::keyClick(e, Qt::Key_I, Qt::ControlModifier);
  EXPECT_TRUE(e->toPlainText().contains(QStringLiteral("<H1><I>Title</I></H1>")));

  EXPECT_EQ(f.SBPanels[2]->text(), QStringLiteral("Insert"));
  QTest::keyClick(e, Qt::Key_Insert);
  EXPECT_FALSE(f.InsertMode);
  EXPECT_EQ(f.SBPanels[2]->text(), QStringLiteral("Overwrite"));
  const int title = e->toPlainText().indexOf(QStringLiteral("Title"));
  e->SetSelStart(title);
  QTest::keyClicks(e, QStringLiteral("Tables"));
  EXPECT_TRUE(e->toPlainText().contains(QStringLiteral("<I>Tables/I>")));
  // At the end of a line the character is appended; Tab is never typed.
  QTextCursor c = e->textCursor();
  c.movePosition(QTextCursor::End);
  e->setTextCursor(c);
  QTest::keyClicks(e, QStringLiteral("!"));
  QTest::keyClick(e, Qt::Key_Tab);
  EXPECT_TRUE(e->toPlainText().endsWith(QStringLiteral("<P><B>line</B></P>!")));
  QTest::keyClick(e, Qt::Key_Insert);
  EXPECT_TRUE(f.InsertMode);
  EXPECT_EQ(f.SBPanels[2]->text(), QStringLiteral("Insert"));
}

// Draws with Alt+arrows from the caret.
void Draw(TCRRichEdit* E, const std::string& Keys) {
  for (char k : Keys) {
    const Qt::Key key = k == 'r' ? Qt::Key_Right : k == 'l' ? Qt::Key_Left : k == 'u' ? Qt::Key_Up : Qt::Key_Down;
    QTest::keyClick(E, key, Qt::AltModifier);
  }
}

std::vector<std::string> LinesOf(TCRRichEdit* E, int From) {
  std::vector<std::string> out;
  for (QTextBlock b = E->document()->findBlockByNumber(From); b.isValid(); b = b.next()) out.push_back(b.text().toStdString());
  return out;
}

// The first page focused, the caret on a new line after the last.
TCRRichEdit* OnNewLastLine(TVJUADOR& F) {
  TCRRichEdit* e = F.SMemo1;
  e->setFocus();
  QTextCursor c = e->textCursor();
  c.movePosition(QTextCursor::End);
  e->setTextCursor(c);
  QTest::keyClick(e, Qt::Key_Return);
  return e;
}

TEST_F(LevelsFormTest, AltArrowsDrawBoxesWithTheirJunctions) {
  const std::string path = dir.Write("t.txt", "^^T\r\n@03\r\nx\r\n");
  TVJUADOR& f = OpenOn(path);
  TCRRichEdit* e = OnNewLastLine(f);
  // Down the left side (each Down from the last line appends one), along
  // the bottom, up the right, back along the top, and Right closes the
  // corner where it started.
  Draw(e, "ddrrruulllr");
  EXPECT_EQ(LinesOf(e, 2), (std::vector<std::string>{"┌──┐", "│  │", "└──┘"}));
  EXPECT_EQ(e->GetCurrentLine(), 2);
  EXPECT_EQ(e->GetCurrentPosition(), 1);
  // Header lines are never drawn on.
  const QString header = e->document()->firstBlock().text();
  e->SetCurrentLine(0);
  Draw(e, "ru");
  EXPECT_EQ(e->document()->firstBlock().text(), header);
  EXPECT_EQ(e->document()->blockCount(), 5);
}

TEST_F(LevelsFormTest, DrawingDownBesideALineMakesTheJunction) {
  const std::string path = dir.Write("j.txt", "^^J\r\n@03\r\n\r\n \xE2\x94\x80\xE2\x94\x80\r\n\r\n");
  TVJUADOR& f = OpenOn(path);
  TCRRichEdit* e = f.SMemo1;
  e->setFocus();
  e->SetCurrentLine(1);
  Draw(e, "dd");
  EXPECT_EQ(LinesOf(e, 1), (std::vector<std::string>{"│", "├──", ""}));
  EXPECT_EQ(e->GetCurrentLine(), 3);
  // Right under it turns the corner; on an empty line it draws "─".
  Draw(e, "r");
  EXPECT_EQ(LinesOf(e, 3), std::vector<std::string>{"└"});
  EXPECT_EQ(e->GetCurrentPosition(), 1);
  QTest::keyClick(e, Qt::Key_Return);
  QTest::keyClick(e, Qt::Key_Return);
  Draw(e, "r");
  EXPECT_EQ(LinesOf(e, 5), std::vector<std::string>{"─"});
  // Alt+arrows are not typed; plain typing still is.
  EXPECT_EQ(e->toPlainText().count(QChar('?')), 0);
}

TEST_F(LevelsFormTest, BoxesInAnEightBitTxtTemplateReadBackAsBoxesNotMarkers) {
  // Code page 1252: "Café" and a marker with the byte 0xBF.
  const std::string path = dir.Write("b.txt", "^^B\r\n@03\r\nCaf\xE9 <\xBFQTY>???\r\n");
  TVJUADOR& f = OpenOn(path);
  TCRRichEdit* e = OnNewLastLine(f);
  Draw(e, "rd");
  // A corner right after "<".
  e->SetCurrentLine(2);
  e->SetCurrentPosition(1);
  QTest::keyClicks(e, QStringLiteral("<"));
  const std::vector<std::string> drawn = LinesOf(e, 1);
  ASSERT_EQ(drawn.size(), 3U);
  EXPECT_EQ(drawn[1], "─<┐");
  EXPECT_EQ(drawn[2], " ");
  ASSERT_TRUE(f.SaveBtnClick());
  EXPECT_TRUE(Messages().empty());
  const std::string bytes = ReadBytes(path);
  EXPECT_NE(bytes.find("Caf\xE9 <\xBFQTY>???\r\n\xC4<\xBF\r\n"), std::string::npos);
  EXPECT_EQ(EngineFields(path), std::vector<std::string>{"3:1=QTY"});
  form.reset();
  TVJUADOR& again = OpenOn(path);
  EXPECT_EQ(LinesOf(again.SMemo1, 1), drawn);
  EXPECT_GT(again.SMemo1->FieldCodeAt(again.SMemo1->toPlainText().indexOf(QStringLiteral("???"))), 100);

  // With a ">" later in its line the corner cannot stay a byte: it is
  // written as "+" and the user is told.
  again.SMemo1->setFocus();
  again.SMemo1->SetCurrentLine(2);
  again.SMemo1->SetCurrentPosition(3);
  QTest::keyClicks(again.SMemo1, QStringLiteral(" >"));
  ASSERT_TRUE(again.SaveBtnClick());
  ASSERT_EQ(Messages().size(), 1U);
  EXPECT_NE(ReadBytes(path).find("\r\n\xC4<+ >\r\n"), std::string::npos);
  EXPECT_EQ(EngineFields(path), std::vector<std::string>{"3:1=QTY"});
}

// --- Font controls ------------------------------------------------------------------

TEST_F(LevelsFormTest, RtfToolBarFollowsTheCaretAndChangesTheText) {
  const std::string path = dir.Write(
      "r.rtf",
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}{\\f1\\fswiss Arial;}}\r\n"
      "^^R\r\n@03\r\n{\\pard\\plain\\f1\\fs32\\b Bold big\\par}\r\n{\\pard\\plain\\f0\\fs18 plain {\\strike Q}???\\par}\r\n}\r\n");
  TVJUADOR& f = OpenOn(path);
  TFontControls* fc = f.FontControls;
  TCRRichEdit* e = f.SMemoRTF;
  ASSERT_EQ(f.CurEdit(), e);
  const QString text = e->toPlainText();
  e->SetSelStart(text.indexOf(QStringLiteral("Bold")) + 2);
  guitest::Settle(1);
  EXPECT_TRUE(fc->BBtn->GetDown());
  EXPECT_EQ(fc->FontSizeRTF->value(), 16);
  EXPECT_EQ(fc->FontNameRTF->currentText(), QStringLiteral("Arial"));
  e->SetSelStart(text.indexOf(QStringLiteral("plain")) + 2);
  guitest::Settle(1);
  EXPECT_FALSE(fc->BBtn->GetDown());
  EXPECT_EQ(fc->FontSizeRTF->value(), 9);
  EXPECT_EQ(fc->FontNameRTF->currentText(), QStringLiteral("Courier New"));
  // Ctrl+B and the size box change the selection; the placeholder keeps its code.
  const int code = e->FieldCodeAt(text.indexOf(QStringLiteral("???")));
  e->SetSelStart(text.indexOf(QStringLiteral("plain")));
  e->SetSelLength(9);
  e->setFocus();
  QTest::keyClick(e, Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(fc->BBtn->GetDown());
  fc->FontSizeRTF->setValue(12);
  EXPECT_TRUE(e->SelAttributes().GetStyle().Contains(fsBold));
  EXPECT_EQ(e->SelAttributes().GetSize(), 12);
  EXPECT_EQ(e->FieldCodeAt(text.indexOf(QStringLiteral("???"))), code);
  // Sizes are whole numbers of at least 1.
  fc->FontSizeRTF->setValue(0);
  EXPECT_EQ(fc->FontSizeRTF->value(), 1);
  fc->FontSize->setFocus();
  fc->FontSize->selectAll();
  QTest::keyClicks(fc->FontSize, QStringLiteral("abc"));
  QTest::keyClick(fc->FontSize, Qt::Key_Return);
  EXPECT_GE(fc->FontSize->value(), 1);
}

TEST_F(LevelsFormTest, PreviewFontsComeFromTheReportAndGoBackOnClosing) {
  const std::string path = dir.Write("small.htm", kSmall);
  TVarlen report(nullptr);
  report.SetFormatFile(path);
  report.GetViewer().SetDefFontName("Times New Roman");
  report.GetViewer().SetDefFontSize(12);
  std::string seenName;
  int seenSize = 0;
  bool preVisible = true;
  guitest::WhenModal([&](QWidget* w) {
    auto* f = qobject_cast<TVJUADOR*>(w);
    ASSERT_NE(f, nullptr);
    TFontControls* fc = f->FontControls;
    seenName = fc->FontName->currentText().toStdString();
    seenSize = fc->FontSize->value();
    preVisible = fc->FontNamePre->isVisible();
    fc->FontSize->setValue(0);  // refused: the box keeps to 1 and up
    EXPECT_EQ(fc->FontSize->value(), 1);
    fc->FontSize->setValue(14);
    EXPECT_EQ(f->PreviewViewer->GetDefFontSize(), 14);
    // The pre-format font goes over the whole text, headers included, and
    // placeholders stay connected.
    const int code = CodeAtText(f->SMemo1, QStringLiteral("Qty "));
    fc->FontNamePre->setEditText(QStringLiteral("Courier New"));
    fc->HTMLCHARSETBox->setCurrentIndex(fc->HTMLCHARSETBox->findData(238));
    EXPECT_EQ(f->PreviewViewer->GetCharset(), 238);
    EXPECT_EQ(f->SMemo1->DefAttributes().GetSize(), 8);
    EXPECT_EQ(CodeAtText(f->SMemo1, QStringLiteral("Qty ")), code);
    f->SMemo1->SetModified(false);
    f->close();
  });
  const TEditReportResult r = EditReportFormatEx(report);
  EXPECT_EQ(seenName, "Times New Roman");
  EXPECT_EQ(seenSize, 12);
  EXPECT_FALSE(preVisible);
  EXPECT_EQ(r.FontName, "Times New Roman");
  EXPECT_EQ(r.FontSize, "14");
}

}  // namespace
}  // namespace varlen
