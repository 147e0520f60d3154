// The marker-colouring rich edit and the glued splitter, as real widgets.
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include "GuiTestEnv.h"
#include "OwnTextDelegate.h"
#include "varlen/editor/qt/CRRichEdit.h"
#include "varlen/platform/Exception.h"

namespace varlen {
namespace {

// Drives a shown TCRRichEdit through loads, typing, pastes and undo, then reads colours and field
// codes back by character position. SetUp builds a new widget for each test, after guitest::App(),
// because Qt needs its application object before any widget exists. Positions count from 0 over
// the whole document, and TypeAt moves the caret before it sends its keys.
class CRRichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    owned = std::make_unique<TCRRichEdit>();
    owned->resize(600, 300);
    owned->show();
    guitest::Settle(2);
  }
  // A cursor without a selection reports the format of the character before it, hence pos + 1.
  // Text with no foreground of its own gives an invalid QColor, which equals QColor().
  QColor ColourAt(int pos) {
    QTextCursor c(E().document());
    c.setPosition(pos + 1);
    return c.charFormat().hasProperty(QTextFormat::ForegroundBrush) ? c.charFormat().foreground().color()
                                                                     : QColor();
  }
  void TypeAt(int pos, const char* text) {
    E().SetSelStart(pos);
    QTest::keyClicks(&E(), text);
  }
  TCRRichEdit& E() { return *owned; }
  std::unique_ptr<TCRRichEdit> owned;
};

TEST_F(CRRichEditTest, TagsAreGreenPlaceholdersKeepTheirCode) {
  E().LoadColouredText("<B>bold</B> ????\r\nplain ??^?? and ^ alone");
  const QColor green(0, 128, 0);
  EXPECT_EQ(ColourAt(0), green);   // "<"
  EXPECT_EQ(ColourAt(2), green);   // ">"
  EXPECT_EQ(ColourAt(3), QColor());  // "bold"
  EXPECT_EQ(ColourAt(7), green);
  EXPECT_FALSE(E().GetModified());  // colouring a load is no change
  // The end is exclusive: "<B>bold</B> " fills 0 to 11 and the four question marks 12 to 15. Code
  // 200 then shows as blue 200.
  E().SetFieldCode(12, 16, 200);
  EXPECT_EQ(E().FieldCodeAt(12), 200);
  EXPECT_EQ(ColourAt(12), QColor(0, 0, 200));

  // Typing a tag on the line recolours it and keeps the connection.
  TypeAt(0, "<I>");
  EXPECT_EQ(ColourAt(0), green);
  // Three typed characters push the placeholder from 12 to 15, and its code must move with it.
  EXPECT_EQ(E().FieldCodeAt(15), 200);
  // Undo takes the typing back with its colouring; the code stays.
  while (E().CanUndo() && E().Lines().Get(0).rfind("<I>", 0) == 0) E().Undo();
  // The loop stops once the line no longer starts with "<I>", so a leftover "<I" would fail here.
  EXPECT_EQ(E().Lines().Get(0), "<B>bold</B> ????");
  EXPECT_EQ(E().FieldCodeAt(12), 200);

  // Text typed right after a placeholder is no part of the field.
  E().SetSelStart(16);
  // The x lands at 16, just behind the last question mark. Qt gives typed text the format of the
  // character before it, so code and colour would spread unless the edit prevents it.
  QTest::keyClicks(&E(), "x");
  EXPECT_EQ(E().FieldCodeAt(16), 0);
  EXPECT_NE(ColourAt(16), QColor(0, 0, 200));
}

TEST_F(CRRichEditTest, ALetterInPlainTextIsAQuickExitADelimiterIsNot) {
  E().LoadColouredText("plain text <B>x</B>");
  TypeAt(2, "a");
  // Taken after a first letter, so only the work of the later keystrokes is compared.
  const int classified = E().ClassifiedLineCount;
  TypeAt(3, "b");
  EXPECT_EQ(E().ClassifiedLineCount, classified);
  TypeAt(3, "<");
  EXPECT_GT(E().ClassifiedLineCount, classified);
}

TEST_F(CRRichEditTest, MultiLinePastesAreColouredWhole) {
  E().LoadColouredText("start");
  QApplication::clipboard()->setText("<P>one</P>\n<TD>two</TD>\n<HR>");
  E().SetSelStart(5);
  // One paste changes three lines at once; colouring only the caret's line would leave the others
  // plain. The first pasted tag continues "start", so it begins at 5.
  E().paste();
  guitest::Settle(1);
  const QColor green(0, 128, 0);
  EXPECT_EQ(ColourAt(5), green);
  for (int line = 1; line <= 2; ++line) {
    const int at = E().LineIndex(line);
    EXPECT_EQ(ColourAt(at), green) << line;
  }
}

TEST_F(CRRichEditTest, AUsersOwnBlueIsNoField) {
  E().LoadColouredText("????");
  QTextCursor c(E().document());
  c.setPosition(0);
  c.setPosition(4, QTextCursor::KeepAnchor);
  QTextCharFormat f;
  f.setForeground(QColor(0, 0, 200));
  c.mergeCharFormat(f);
  // The colour equals that of code 200, yet no code may be read from the colour alone.
  EXPECT_EQ(E().FieldCodeAt(1), 0);
}

TEST_F(CRRichEditTest, CaretLinesAndPositionsAreClamped) {
  E().LoadColouredText("one\r\ntwo two\r\nthree");
  E().SetCurrentLine(-5);
  EXPECT_EQ(E().GetCurrentLine(), 0);
  E().SetCurrentLine(1);
  E().SetCurrentPosition(99);
  EXPECT_EQ(E().GetCurrentLine(), 1);
  // "two two" has 7 characters, so 99 stops at the line's end and does not run into the next line.
  EXPECT_EQ(E().GetCurrentPosition(), 7);
  E().SetCurrentLine(99);
  EXPECT_EQ(E().GetCurrentLine(), 2);
  int start = 0, length = 0;
  E().LoadColouredText("ab ??^?? cd");
  E().PlaceholderAround(5, start, length);
  // Position 5 is the caret sign; the placeholder around it covers 3 to 7. Outside a placeholder
  // the length is 0.
  EXPECT_EQ(start, 3);
  EXPECT_EQ(length, 5);
  E().PlaceholderAround(1, start, length);
  EXPECT_EQ(length, 0);
  // The result is the 1-based place of the first difference, or 0 when one string is a prefix of
  // the other.
  EXPECT_EQ(CompareStrP("abc", "abd"), 3);
  EXPECT_EQ(CompareStrP("abc", "ab"), 0);
  EXPECT_EQ(CompareStrP("", "x"), 0);
}

TEST(EditorSplitterTest, GluesToItsControlsEdgeAndFollowsIt) {
  guitest::App();
  QWidget form;
  form.resize(500, 300);
  TPanel panel(&form);
  panel.SetAlign(alLeft);
  SetWidgetExtent(&panel, 120);
  TEditorSplitter splitter(&form);
  splitter.SetResizingControl(&panel);
  TPanel rest(&form);
  rest.SetAlign(alClient);
  form.show();
  guitest::Settle(2);
  EXPECT_EQ(splitter.width(), 4);
  EXPECT_EQ(splitter.x(), panel.x() + panel.width());
  SetWidgetExtent(&panel, 200);
  guitest::Settle(2);
  EXPECT_EQ(splitter.x(), 200);
  TPanel client(&form);
  client.SetAlign(alClient);
  // A client-aligned control is refused, and the earlier panel is dropped as well: the getter
  // returns null afterwards.
  EXPECT_THROW(splitter.SetResizingControl(&client), Exception);
  EXPECT_EQ(splitter.GetResizingControl(), nullptr);
}

// The owner-drawn lists (field grid, level drop-down) draw an item's text
// once, themselves: the style's part leaves no text of its own.
TEST(OwnTextDelegateTest, TheStylesPartDrawsNoText) {
  guitest::App();
  struct Bare : TOwnTextDelegate {
    using TOwnTextDelegate::TOwnTextDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      paintWithoutText(p, option, index);
    }
  };
  QListWidget list;
  // The view does not own its delegate; the parent frees it.
  list.setItemDelegate(new Bare(&list));
  list.addItems({QStringLiteral("WWWWWWWW MMMMMMMM"), QStringLiteral("Report End Level")});
  // Makes one row selected and leaves the other plain, so both looks are checked.
  list.setCurrentRow(1);
  list.resize(300, 120);
  list.show();
  guitest::Settle(2);
  const QImage shot = list.viewport()->grab().toImage();
  int ink = 0;
  for (int row = 0; row < 2; ++row) {
    // Against the row's own background at its right end, line by line.
    const QRect r = list.visualItemRect(list.item(row)).adjusted(2, 2, -2, -2);
    // Comparing within one pixel line lets a background shaded from top to bottom pass.
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x < r.right(); ++x) ink += shot.pixelColor(x, y) != shot.pixelColor(r.right(), y);
  }
  EXPECT_EQ(ink, 0);
}

}  // namespace
}  // namespace varlen
