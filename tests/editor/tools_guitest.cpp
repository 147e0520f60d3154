// The tag tools, the attribute dialogs and the table editor driven under
// offscreen on a small template, the resulting text compared.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <deque>

#include <gtest/gtest.h>

#include "EditorFormFixture.h"
#include "EditorTestUtil.h"
#include "GuiTestEnv.h"
#include "varlen/editor/qt/AttrDialogs.h"
#include "varlen/editor/qt/EditTools.h"
#include "varlen/editor/qt/TableEditor.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Menus.h"

namespace varlen {
namespace {

using editortest::EngineFields;
using editortest::ReadBytes;
using editortest::Sample;
using editortest::TempDir;

const char* kTemplate =
    "<HTML>\n^^T\n@00\n<P>Head</P>\n@03\n"
    "<P>Name <\xC2\xBFNAME>?????? end</P>\n"
    "<table border width=100%><tr><td width=25%>No</td><td><\xC2\xBFNAME>????</td></tr>"
    "<tr><td colspan=2 align=right>Sum <\xC2\xBFTOTAL>???^??</td></tr></table>\n"
    "<font face=\"Arial\" color=\"RED\">x <\xC2\xBFTOTAL>???^??</font><img src=x.gif>\n"
    "x abc y\n";

class ToolsTest : public editortest::EditorFormFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EditorFormFixture::SetUp());
    path = dir.Write("t.htm", kTemplate);
    OpenOn(path, "T");
    tools = form->Tools;
    ASSERT_NE(tools, nullptr);
    AttrDialogHooks().ChooseColor = [this](QWidget*, std::optional<QColor>) {
      std::optional<QColor> c;
      if (!colours.empty()) {
        c = colours.front();
        colours.pop_front();
      }
      return c;
    };
  }
  void TearDown() override {
    AttrDialogHooks() = TAttrDialogHooks();
    EditorFormFixture::TearDown();
  }
  TCRRichEdit* E() { return form->SMemo1; }
  int LineOf(const std::string& start) {
    const QTextDocument* d = E()->document();
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
      if (b.text().startsWith(QString::fromStdString(start))) return b.blockNumber();
    return -1;
  }
  std::string Line(int n) { return E()->document()->findBlockByNumber(n).text().toStdString(); }
  int Pos(int line, int col) { return E()->document()->findBlockByNumber(line).position() + col; }
  // Selects Length characters at the first Text of the line that starts with Start.
  void Select(const std::string& Start, const std::string& Text, int Length = -1) {
    const int l = LineOf(Start);
    ASSERT_GE(l, 0) << Start;
    const int col = static_cast<int>(QString::fromStdString(Line(l)).indexOf(QString::fromStdString(Text)));
    ASSERT_GE(col, 0) << Text;
    E()->SetSelStart(Pos(l, col));
    E()->SetSelLength(Length < 0 ? static_cast<int>(QString::fromStdString(Text).size()) : Length);
  }
  // The code of the placeholder at Text on the line that starts with Start.
  int CodeAt(const std::string& Start, const std::string& Text) {
    const int l = LineOf(Start);
    const int col = static_cast<int>(QString::fromStdString(Line(l)).indexOf(QString::fromStdString(Text)));
    return col < 0 ? -1 : E()->FieldCodeAt(Pos(l, col));
  }
  int Code(const std::string& name) { return form->LBB1->Model().CodeOfName(name); }
  // Runs the next dialog with Act and OK.
  void Answer(std::function<void(QDialog&)> Act) {
    AttrDialogHooks().Run = [Act](QDialog& d) {
      Act(d);
      return true;
    };
  }
  template <class W>
  static W* Child(QDialog& d, const char* name) {
    W* w = d.findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const ShownMessage& m : dialogs->Messages())
      if (m.DlgType != mtCustom) out.push_back(m.Text);  // not the input boxes
    return out;
  }

  std::string path;
  TEditTools* tools = nullptr;
  std::deque<QColor> colours;
};

TEST_F(ToolsTest, TheToolTabsHoldTheirTools) {
  QTabWidget* t = tools->PageControl2;
  ASSERT_EQ(t->count(), 6);
  const char* titles[] = {"Start", "Fonts", "Tables", "Lists", "Forms", "Files"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t->tabText(i).toStdString(), titles[i]);
  EXPECT_TRUE(t->isVisibleTo(form.get()));
  EXPECT_EQ(tools->TBLBtn->parentWidget(), tools->TablesPage);
  EXPECT_EQ(tools->HFSelectBtn->parentWidget(), tools->FormsPage);
  EXPECT_EQ(tools->SpeedButton1->parentWidget(), form->Panel3);
}

TEST_F(ToolsTest, TagToolsWrapTheSelectionOrInsertAtTheCaret) {
  struct Case {
    TSpeedButton* button;
    bool select;
    std::string line;
  } cases[] = {
      {tools->HPreBtn, true, "x <PRE>abc</PRE> y"},
      {tools->HTitleBtn, true, "x <TITLE>abc</TITLE> y"},
      {tools->HTRowBtn, true, "x <tr>abc</tr> y"},
      {tools->HTDataBtn, true, "x <td>abc</td> y"},
      {tools->HOLBtn, true, "x <OL>abc</OL> y"},
      {tools->HULBtn, true, "x <UL>abc</UL> y"},
      {tools->HLIBtn, true, "x <LI>abc y"},
      {tools->HFormBtn, true, "x <FORM action=\"\" method=\"get\">abc</FORM> y"},
      {tools->HFTXTAreaBtn, true, "x <textarea Name=\"\">abc</textarea> y"},
      {tools->HFSelectBtn, true, "x <select Name=\"\" size=1>abc</select> y"},
      {tools->HFOptionBtn, false, "x <option selected>abc y"},
      {tools->HFCheckBtn, false, "x <input type=\"checkbox\" Name=\"\" Value=\"\" checked>abc y"},
      {tools->HFEndBtn, false, "x </font>abc y"},
      {tools->HFPlusBtn, true, "x <font size=\"+1\">abc</font> y"},
      {tools->HFMinusBtn, false, "x <font size=\"-1\">abc y"},
      {tools->HBoldBtn, true, "x <B>abc</B> y"},
      {tools->HItalicBtn, false, "x <I>abc y"},
      {tools->LBrBtn, true, "x <br>abc y"},
  };
  const int line = LineOf("x abc");
  for (const Case& c : cases) {
    E()->Lines().Set(line, "x abc y");
    Select("x abc", "abc", c.select ? 3 : 0);
    c.button->click();
    EXPECT_EQ(Line(line), c.line) << c.button->GetHint();
  }
  // Without a selection B closes an open bold, written with spaces or not.
  E()->Lines().Set(line, "< b >x abc y");
  E()->SetSelStart(Pos(line, 12));
  tools->HBoldBtnClick();
  EXPECT_EQ(Line(line), "< b >x abc y</B>");
  tools->HBoldBtnClick();
  EXPECT_EQ(Line(line), "< b >x abc y</B><B>");
  // The font style dialog: the checked styles, closed in the same order.
  E()->Lines().Set(line, "x abc y");
  Select("x abc", "abc");
  Answer([](QDialog& d) {
    Child<QCheckBox>(d, "Bold")->click();
    Child<QCheckBox>(d, "Italic")->click();
  });
  tools->FontBtn->click();
  EXPECT_EQ(Line(line), "x <B><I>abc</B></I> y");
}

TEST_F(ToolsTest, NoToolDropsAFieldConnection) {
  const int name = Code("NAME");
  ASSERT_GT(name, 0);
  ASSERT_EQ(CodeAt("<P>Name", "??????"), name);
  const int l = LineOf("<P>Name");
  auto at = [&](const char* text, int length) {
    const int col = static_cast<int>(QString::fromStdString(Line(l)).indexOf(QString::fromUtf8(text)));
    ASSERT_GE(col, 0) << text;
    E()->SetSelStart(Pos(l, col));
    E()->SetSelLength(length);
  };
  at("Name", 0);
  tools->LBrBtn->click();
  at("Name", 4);
  dialogs->QueueInput("2");
  tools->HBtn->click();
  at(" end", 0);
  dialogs->QueueInput("5");
  tools->QCBtn->click();
  at("<br>", 0);
  Answer([](QDialog& d) { Child<QRadioButton>(d, "center")->click(); });
  tools->HParagrBtn->click();
  EXPECT_EQ(Line(l), "<P><p align=center><br><H2>Name</H2> ??????????? end</P>");
  EXPECT_EQ(CodeAt("<P><p", "??????"), name);
  // The new placeholder is not connected (it follows the old one: its own start).
  EXPECT_EQ(E()->FieldCodeAt(Pos(l, static_cast<int>(Line(l).find("??????????? end")) + 6)), 0);
  EXPECT_EQ(form->LastFieldFormat, "5");

  // Modify Tag rewrites only the tag: the line's placeholder stays.
  const int total = Code("TOTAL");
  Select("<font", "face", 0);
  Answer([](QDialog& d) {
    auto* on = Child<QCheckBox>(d, "on:color");
    EXPECT_TRUE(on->isChecked());
    EXPECT_EQ(Child<QLineEdit>(d, "face")->text().toStdString(), "Arial");
    on->click();
  });
  tools->NEditBtn->click();
  EXPECT_EQ(Line(LineOf("<font")), "<font face=\"Arial\">x ???^??</font><img src=x.gif>");
  EXPECT_EQ(CodeAt("<font", "???^??"), total);
  // An image whose attributes are emptied is deleted.
  Select("<font", "x.gif", 0);
  Answer([](QDialog& d) { Child<QLineEdit>(d, "src")->clear(); });
  tools->MN00->Click();
  EXPECT_EQ(Line(LineOf("<font")), "<font face=\"Arial\">x ???^??</font>");
  EXPECT_EQ(CodeAt("<font", "???^??"), total);

  // Saved and loaded by the engine: both fields still there.
  ASSERT_TRUE(form->SaveBtnClick());
  const std::vector<std::string> f = EngineFields(path, "T");
  EXPECT_NE(std::find(f.begin(), f.end(), "3:1=NAME"), f.end());
  EXPECT_EQ(std::count_if(f.begin(), f.end(), [](const std::string& s) { return s.find("=TOTAL") != std::string::npos; }), 2);
}

TEST_F(ToolsTest, AnswersOutsideTheirBoundsDoNothingOrSayWhy) {
  const int l = LineOf("x abc");
  const std::string before = Line(l);
  Select("x abc", "abc", 0);
  struct Case {
    TSpeedButton* button;
    const char* answer;
    const char* message;
  } cases[] = {
      {tools->HBtn, "x", "'x' is not a valid integer value"},
      {tools->HBtn, "7", nullptr},
      {tools->QCBtn, "abc", "'abc' is not a valid floating point value"},
      {tools->QCBtn, "3.2", nullptr},
      {tools->QCBtn, "256", nullptr},  // the engine loads at most 255
      {tools->QCBtn, "0", nullptr},
  };
  for (const Case& c : cases) {
    dialogs->Clear();
    dialogs->QueueInput(c.answer);
    c.button->click();
    EXPECT_EQ(Line(l), before) << c.answer;
    const std::vector<std::string> m = Messages();
    if (c.message) {
      EXPECT_EQ(m, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(m.empty()) << c.answer;
    }
  }
  EXPECT_EQ(form->LastFieldFormat, "7.2");
  dialogs->QueueInput("7.25");
  tools->QCBtn->click();
  EXPECT_EQ(Line(l), "x ????^??abc y");
  EXPECT_EQ(form->LastFieldFormat, "7.25");

  // Insert Table: 1..30 columns, 1..1000 rows.
  struct Table {
    const char* cols;
    const char* rows;
    bool inserted;
  } tables[] = {{"31", "2", false}, {"0", "2", false}, {"2", "x", false}, {"2", "1001", false}, {"30", "1", true}};
  for (const Table& t : tables) {
    dialogs->Clear();
    const int lines = E()->document()->blockCount();
    Answer([&t](QDialog& d) {
      Child<QLineEdit>(d, "columns")->setText(t.cols);
      Child<QLineEdit>(d, "rows")->setText(t.rows);
    });
    tools->TBLBtn->click();
    EXPECT_EQ(E()->document()->blockCount(), lines + (t.inserted ? 3 : 0)) << t.cols << "x" << t.rows;
    if (!t.inserted) {
      EXPECT_EQ(Messages(), std::vector<std::string>{"Rows/Cells number error"});
    }
  }
}

TEST_F(ToolsTest, DialogsWriteTheirAttributesSafely) {
  const int l = LineOf("x abc");
  struct Case {
    TSpeedButton* button;
    std::function<void(QDialog&)> act;
    std::vector<QColor> colours;
    std::string line;
  } cases[] = {
      {tools->IMGBtn,
       [](QDialog& d) {
         Child<QLineEdit>(d, "src")->setText("pics/a b?.gif");
         Child<QCheckBox>(d, "transp")->click();
         Child<QLineEdit>(d, "alt")->setText("Where? mailto:a@b \"q\" >");
         Child<QLineEdit>(d, "width")->setText("12");
         Child<QLineEdit>(d, "height")->setText("1x");  // no integer: left out
         Child<QRadioButton>(d, "absmiddle")->click();
       },
       {},
       "x <img src=\"pics/a b&#63;.gif\" transp alt=\"Where&#63; mailto:a&#64;b &quot;q&quot; &gt;\" width=12 "
       "align=absmiddle>abc y"},
      {tools->BodyTag,
       [](QDialog& d) {
         Child<QPushButton>(d, "color:bgcolor")->click();
         // The swatch takes a press as the button does.
         QTest::mouseClick(Child<QLabel>(d, "swatch:link"), Qt::LeftButton);
         Child<QPushButton>(d, "color:text")->click();
         Child<QCheckBox>(d, "on:text")->click();  // unchecked: left out
         EXPECT_TRUE(Child<QCheckBox>(d, "on:link")->isChecked());
       },
       {QColor(255, 0, 0), QColor(0x56, 0x34, 0x12), QColor(0, 0, 128)},
       "x <body bgcolor=\"RED\" link=\"#563412\">abc y"},
      {tools->HTMLFontBtn, [](QDialog&) {}, {}, "x </font>abc y"},
      {tools->HTMLFontBtn,
       [](QDialog& d) {
         Child<QLineEdit>(d, "face")->setText("Courier New");
         Child<QLineEdit>(d, "size")->setText("+1");
         Child<QPushButton>(d, "color:color")->click();
       },
       {QColor(0, 0, 255)},
       "x <font face=\"Courier New\" size=+1 color=\"BLUE\">abc y"},
      {tools->HRBtn,
       [](QDialog& d) {
         auto* percent = Child<QCheckBox>(d, "%");
         EXPECT_FALSE(percent->isChecked());
         Child<QLineEdit>(d, "width")->setText("2");
         percent->click();
         Child<QLineEdit>(d, "size")->setText("3");
       },
       {},
       "x <hr width=2% size=3>abc y"},
      {tools->HRBtn, [](QDialog&) {}, {}, "x <hr>abc y"},
      {tools->HParagrBtn,
       [](QDialog& d) {
         // Typed into the attribute line itself: made safe on OK.
         Child<QLineEdit>(d, "CELLATTR")->setText("align=right title=\"Total?\" x>y");
       },
       {},
       "x <p align=right title=\"Total&#63;\" xy>abc y"},
  };
  for (const Case& c : cases) {
    E()->Lines().Set(l, "x abc y");
    Select("x abc", "abc", 0);
    colours.assign(c.colours.begin(), c.colours.end());
    Answer(c.act);
    c.button->click();
    EXPECT_EQ(Line(l), c.line) << c.button->GetHint();
  }
  // Cancel changes nothing.
  E()->Lines().Set(l, "x abc y");
  AttrDialogHooks().Run = [](QDialog& d) {
    d.findChild<QLineEdit*>(QStringLiteral("CELLATTR"))->setText("border");
    return false;
  };
  tools->BodyTag->click();
  EXPECT_EQ(Line(l), "x abc y");

  // The table dialog of an existing table starts from its attributes.
  std::string attrs = "border cellpadding=2 width=60% bgcolor=NAVY";
  TBLWIDTH = "60";
  int cols = 0, rows = 0;
  Answer([](QDialog& d) {
    EXPECT_EQ(Child<QLineEdit>(d, "border")->text().toStdString(), "1");
    EXPECT_EQ(Child<QLineEdit>(d, "width")->text().toStdString(), "60");
    EXPECT_TRUE(Child<QCheckBox>(d, "%")->isChecked());
    EXPECT_FALSE(Child<QLineEdit>(d, "columns")->isEnabled());
    Child<QCheckBox>(d, "%")->click();
    Child<QLineEdit>(d, "cellspacing")->setText("0");
    Child<QRadioButton>(d, "center")->click();
  });
  ASSERT_TRUE(TableDialog(false, "Table Attributes", cols, attrs, rows, form.get()));
  EXPECT_EQ(attrs, "border cellpadding=2 width=60 bgcolor=NAVY cellspacing=0 align=center");
}

TEST_F(ToolsTest, NewTablesStandBeforeTheCaretsLine) {
  const int l = LineOf("x abc");
  Select("x abc", "abc", 0);
  Answer([](QDialog& d) {
    Child<QLineEdit>(d, "columns")->setText("2");
    Child<QLineEdit>(d, "rows")->setText("2");
  });
  tools->MN03->Click();
  EXPECT_EQ(Line(l), "<table border width=100%>");
  EXPECT_EQ(Line(l + 1), "<tr><td> </td><td> </td></tr>");
  EXPECT_EQ(Line(l + 2), "<tr><td> </td><td> </td></tr>");
  EXPECT_EQ(Line(l + 3), "</table>");
  EXPECT_EQ(Line(l + 4), "x abc y");
}

TEST_F(ToolsTest, ZoomAndThePopupMenu) {
  tools->ZoomOn->click();
  EXPECT_FALSE(form->PARAM->isVisible());
  EXPECT_EQ(tools->ZoomOn->GetHint(), "Zoom Out");
  EXPECT_TRUE(tools->ZomIn->isChecked());
  tools->ZomIn->click();
  EXPECT_TRUE(form->PARAM->isVisible());
  EXPECT_EQ(tools->ZoomOn->GetHint(), "Zoom In");
  Select("x abc", "abc", 0);
  tools->PopupMenu2Popup();
  EXPECT_FALSE(tools->MN11->GetEnabled());
  EXPECT_FALSE(tools->MN14->GetEnabled());
  Select("x abc", "abc");
  tools->PopupMenu2Popup();
  EXPECT_TRUE(tools->MN11->GetEnabled());
  tools->MN14->Click();
  EXPECT_EQ(Line(LineOf("x ")), "x  y");
}

// --- The table editor ----------------------------------------------------------

TEST_F(ToolsTest, TheTableEditorWritesTheGridBackWithItsFields) {
  const int name = Code("NAME"), total = Code("TOTAL");
  const int l = LineOf("<table");
  Select("<table", "<table", 0);
  tools->NEditBtn->click();
  TTableEditor* t = tools->TableEditor;
  ASSERT_TRUE(t->IsOpen());
  QTableWidget* g = t->TableGrid;
  EXPECT_TRUE(g->isVisible());
  EXPECT_FALSE(E()->isVisible());
  EXPECT_FALSE(tools->TBLBtn->isEnabled());
  ASSERT_EQ(g->rowCount(), 2);
  ASSERT_EQ(g->columnCount(), 2);
  EXPECT_EQ(g->item(0, 1)->text().toStdString(), "<\xC2\xBFNAME>????");
  EXPECT_EQ(g->columnSpan(1, 0), 2);
  EXPECT_EQ(t->Table.TablePercent, 100);

  // A new row with a field, a merge, cell attributes.
  t->N3Click();
  ASSERT_EQ(g->rowCount(), 3);
  g->item(2, 0)->setText("Extra <\xC2\xBFTOTAL>??");
  g->item(0, 0)->setText("No.");
  g->setRangeSelected(QTableWidgetSelectionRange(2, 0, 2, 1), true);
  t->PopupMenu1Popup();
  EXPECT_TRUE(t->N1->GetEnabled());
  t->N1->Click();
  EXPECT_EQ(g->columnSpan(2, 0), 2);
  g->clearSelection();
  g->setCurrentCell(0, 0);
  Answer([](QDialog& d) { Child<QRadioButton>(d, "top")->click(); });
  t->CA->Click();
  g->setCurrentCell(0, 1);
  colours = {QColor(0xC0, 0xC0, 0xC0)};
  Answer([](QDialog& d) {
    EXPECT_FALSE(Child<QPushButton>(d, "color:bgcolor")->isEnabled());
    Child<QRadioButton>(d, "left")->click();
  });
  t->RA->Click();

  t->N5->Click();
  EXPECT_FALSE(t->IsOpen());
  EXPECT_TRUE(E()->isVisible());
  EXPECT_TRUE(tools->TBLBtn->isEnabled());
  EXPECT_TRUE(tools->NEditBtn->isEnabled());
  const char* expected[] = {"<table border width=100%>",
                            "<tr align=left>",
                            "<td width=25% valign=top>No.</td>",
                            "<td width=75%>????</td>",
                            "</tr>",
                            "<tr>",
                            "<td colspan=2 align=right>Sum ???^??</td>",
                            "</tr>",
                            "<tr>",
                            "<td colspan=2>Extra ??</td>",
                            "</tr>",
                            "</table>"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Line(l + i), expected[i]) << i;
  EXPECT_EQ(Line(l + 12).substr(0, 5), "<font");
  EXPECT_EQ(CodeAt("<td width=75%", "????"), name);
  EXPECT_EQ(CodeAt("<td colspan=2 align", "???^??"), total);
  EXPECT_EQ(CodeAt("<td colspan=2>Extra", "??"), total);

  ASSERT_TRUE(form->SaveBtnClick());
  const std::vector<std::string> fields = EngineFields(path, "T");
  EXPECT_EQ(std::count_if(fields.begin(), fields.end(), [](const std::string& s) { return s.find("=TOTAL") != std::string::npos; }), 3);
  EXPECT_EQ(std::count_if(fields.begin(), fields.end(), [](const std::string& s) { return s.find("=NAME") != std::string::npos; }), 2);
}

TEST_F(ToolsTest, ExitLeavesTheTextAsItWasAndThePreviewFollowsWithoutLooping) {
  const QString before = E()->toPlainText();
  const int name = Code("NAME");
  Select("<table", "<table", 0);
  tools->NEditBtn->click();
  TTableEditor* t = tools->TableEditor;
  ASSERT_TRUE(t->IsOpen());
  const int opened = t->PreviewRefreshCount;
  EXPECT_EQ(opened, 1);
  t->TableGrid->item(0, 0)->setText("Changed");
  QTest::qWait(250);
  guitest::Settle(5);
  EXPECT_EQ(t->PreviewRefreshCount, opened + 1);
  EXPECT_NE(t->PreviewText().find("<td width=25%>Changed</td>"), std::string::npos);
  form->PreviewViewer->repaint();
  t->TableGrid->repaint();
  QTest::qWait(250);
  guitest::Settle(5);
  EXPECT_EQ(t->PreviewRefreshCount, opened + 1);
  t->N6->Click();
  EXPECT_EQ(E()->toPlainText(), before);
  EXPECT_EQ(CodeAt("<table", "????"), name);
  EXPECT_FALSE(E()->GetModified());
}

TEST_F(ToolsTest, TablesItCannotWriteBackAreRefused) {
  const std::string text =
      "<HTML>\n^^T\n@01\n<table><tr><td>A</td></tr>\n@14\n</table>\n@03\n<table><tr><td>B</td></tr>\n<tr><td>C\n";
  const std::string p = dir.Write("r.htm", text);
  TVJUADOR f;
  f.Open(p, "T", nullptr, "Varlen1");
  f.show();
  guitest::Settle(2);
  const QString before = f.SMemo1->toPlainText();
  for (const char* start : {"<table><tr><td>A", "<table><tr><td>B"}) {
    dialogs->Clear();
    const QTextDocument* d = f.SMemo1->document();
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
      if (b.text().startsWith(QString::fromUtf8(start))) f.SMemo1->SetSelStart(b.position() + 1);
    f.Tools->NEditBtn->click();
    EXPECT_FALSE(f.Tools->TableEditor->IsOpen()) << start;
    ASSERT_EQ(dialogs->Messages().size(), 1u);
    EXPECT_EQ(dialogs->Messages()[0].DlgType, mtError);
    EXPECT_TRUE(f.Tools->NEditBtn->isEnabled());
    EXPECT_TRUE(f.SMemo1->isVisible());
  }
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(f.SMemo1->toPlainText(), before);
  f.SMemo1->SetModified(false);
  f.close();
}

TEST_F(ToolsTest, ScreenshotOfTheTableEditorOnTheSamplesTable) {
  // The sample's table spans its page header and footer levels (refused);
  // its rows gathered in one level show in the grid.
  TVJUADOR f;
  f.Open(Sample("orders.htm"), "*", nullptr, "Varlen1");
  f.resize(1000, 700);
  f.show();
  guitest::Settle(3);
  dialogs->Clear();
  const QTextDocument* d = f.SMemo1->document();
  for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
    if (b.text().startsWith(QStringLiteral("<TABLE"))) f.SMemo1->SetSelStart(b.position());
  f.Tools->NEditBtn->click();
  EXPECT_FALSE(f.Tools->TableEditor->IsOpen());
  ASSERT_EQ(dialogs->Messages().size(), 1u);
  EXPECT_NE(dialogs->Messages()[0].Text.find("crosses the level header line"), std::string::npos);
  f.SMemo1->SetModified(false);
  f.close();

  std::string sample = ReadBytes(Sample("orders.htm"));
  std::string rows;
  for (const char* start : {"<TR><TH>", "<TR><TD COLSPAN=6>", "<TR><TD><", "<TR CLASS=sum><TD COLSPAN=3>Total"}) {
    const size_t at = sample.find(start);
    rows += sample.substr(at, sample.find('\n', at) - at);
  }
  const std::string p = dir.Write("orders.htm", "<HTML>\n^^ORDERS\n@03\n<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=3 WIDTH=\"100%\">" + rows + "</TABLE>\n");
  TVJUADOR g;
  g.Open(p, "*", nullptr, "Varlen1");
  g.resize(1000, 700);
  g.show();
  guitest::Settle(3);
  g.SMemo1->SetSelStart(g.SMemo1->LineIndex(1));
  g.Tools->NEditBtn->click();
  ASSERT_TRUE(g.Tools->TableEditor->IsOpen());
  QTableWidget* grid = g.Tools->TableEditor->TableGrid;
  EXPECT_EQ(grid->columnCount(), 6);
  EXPECT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->columnSpan(1, 0), 6);
  EXPECT_EQ(grid->columnSpan(3, 0), 3);
  grid->setCurrentCell(2, 2);
  guitest::Settle(5);
  g.grab().save(QString::fromStdString(guitest::ShotsDir() + "/table-editor-orders.png"));
  // The table attributes dialog, as the table editor opens it.
  AttrDialogHooks().Run = [](QDialog& d) {
    d.show();
    guitest::Settle(3);
    d.grab().save(QString::fromStdString(guitest::ShotsDir() + "/table-attributes-dialog.png"));
    return false;
  };
  g.Tools->TableEditor->TAClick();
  g.Tools->TableEditor->N6Click();
  g.SMemo1->SetModified(false);
  g.close();
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

TEST_F(ToolsTest, PixelTablesTakeNewWidthsAndMergedCellsSplit) {
  const std::string p = dir.Write(
      "px.htm",
      "<HTML>\r\n^^T\r\n@03\r\nBefore <table cellpadding=1 width=400><tr><td width=100>Caf\xC3\xA9 &amp; cr\xC3\xA8me</td>"
      "<td width=300 rowspan=2>x</td></tr>\r\n<tr><td>&lt;y&gt;</td></tr></table> after\r\n");
  TVJUADOR f;
  f.Open(p, "T", nullptr, "Varlen1");
  f.show();
  guitest::Settle(2);
  f.SMemo1->SetSelStart(f.SMemo1->LineIndex(1) + 7);
  f.Tools->NEditBtn->click();
  TTableEditor* t = f.Tools->TableEditor;
  ASSERT_TRUE(t->IsOpen());
  EXPECT_EQ(t->TableGrid->item(0, 0)->text().toStdString(), "Caf\xC3\xA9 &amp; cr\xC3\xA8me");
  EXPECT_EQ(t->TableGrid->rowSpan(0, 1), 2);
  EXPECT_EQ(t->TableGrid->columnWidth(0), 100);
  // Split the merged cell (selected whole), then make the table half the page.
  t->TableGrid->clearSelection();
  t->TableGrid->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 1), true);
  t->PopupMenu1Popup();
  EXPECT_TRUE(t->N2->GetEnabled());
  t->N2->Click();
  EXPECT_EQ(t->TableGrid->rowSpan(0, 1), 1);
  t->TableGrid->clearSelection();
  Answer([](QDialog& d) {
    auto* w = Child<QLineEdit>(d, "width");
    EXPECT_EQ(w->text().toStdString(), "400");
    EXPECT_FALSE(Child<QCheckBox>(d, "%")->isChecked());
    Child<QCheckBox>(d, "%")->click();
    w->setText("50");
  });
  t->TA->Click();
  EXPECT_EQ(t->Table.TablePercent, 50);
  t->N5Click();
  EXPECT_EQ(f.SMemo1->document()->findBlockByNumber(1).text().toStdString(),
            "Before <table cellpadding=1 width=50%>");
  const std::string written = f.SMemo1->toPlainText().toStdString();
  EXPECT_NE(written.find("<td width=25%>Caf\xC3\xA9 &amp; cr\xC3\xA8me</td>\n<td width=75%>x</td>"), std::string::npos)
      << written;
  EXPECT_NE(written.find("<td>&lt;y&gt;</td>\n<td> </td>\n</tr>\n</table> after"), std::string::npos) << written;
  ASSERT_TRUE(f.SaveBtnClick());
  // The file keeps its CR LF line ends.
  EXPECT_NE(ReadBytes(p).find("<td width=25%>Caf\xC3\xA9 &amp; cr\xC3\xA8me</td>\r\n<td width=75%>x</td>\r\n"),
            std::string::npos)
      << ReadBytes(p);
  const std::string out = editortest::RunTemplate(p, dir.Dir(), "T");
  EXPECT_NE(out.find("Caf\xC3\xA9 &amp; cr\xC3\xA8me"), std::string::npos) << out;
  f.close();
}

TEST_F(ToolsTest, TheRtfPageInsertsPlaceholdersAndTxtHidesTheTools) {
  form->PageControl1->setCurrentWidget(form->RTFPage);
  form->SMemoRTF->Lines().Add("abc");
  form->SMemoRTF->SetSelStart(1);
  form->SMemoRTF->SetSelLength(1);
  dialogs->QueueInput("3");
  tools->SpeedButton1->click();
  EXPECT_EQ(form->SMemoRTF->Lines().Get(0), "a???c");
  EXPECT_EQ(form->SMemoRTF->FieldCodeAt(1), 0);
  form->SMemoRTF->SetModified(false);

  const std::string p = dir.Write("t.txt", "^^T\n@03\nLine ?????\n");
  TVJUADOR f;
  f.Open(p, "T", nullptr, "Varlen1");
  f.show();
  guitest::Settle(2);
  EXPECT_FALSE(f.Tools->PageControl2->isVisible());
  EXPECT_TRUE(f.LoadBtn->isVisible());
  EXPECT_TRUE(f.Tools->ZoomOn->isVisible());
  EXPECT_EQ(f.Tools->QCBtn->parentWidget(), f.TxtPanel);
  f.SMemo1->SetSelStart(f.SMemo1->LineIndex(1));
  dialogs->QueueInput("3");
  f.Tools->QCBtn->click();
  EXPECT_EQ(f.SMemo1->Lines().Get(1), "???Line ?????");
  f.SMemo1->SetModified(false);
  f.close();
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

TEST_F(ToolsTest, AnEightBitTemplateStaysEightBitThroughTheTableEditor) {
  const std::string p = dir.Write("w.htm", "<HTML>\n^^T\n@03\n<table><tr><td>Caf\xE9 <\xBFNAME>???</td></tr></table>\n");
  TVJUADOR f;
  f.Open(p, "T", nullptr, "Varlen1");
  f.show();
  guitest::Settle(2);
  f.SMemo1->SetSelStart(f.SMemo1->LineIndex(1));
  f.Tools->NEditBtn->click();
  ASSERT_TRUE(f.Tools->TableEditor->IsOpen());
  EXPECT_EQ(f.Tools->TableEditor->TableGrid->item(0, 0)->text().toStdString(), "Caf\xC3\xA9 <\xC2\xBFNAME>???");
  f.Tools->TableEditor->N5Click();
  ASSERT_TRUE(f.SaveBtnClick());
  EXPECT_NE(ReadBytes(p).find("<td width=80>Caf\xE9 <\xBFNAME>???</td>"), std::string::npos) << ReadBytes(p);
  EXPECT_EQ(EngineFields(p, "T"), std::vector<std::string>{"3:1=NAME"});
  f.close();
}

}  // namespace
}  // namespace varlen
