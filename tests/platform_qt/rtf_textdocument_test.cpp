// RTF in Qt text documents: what the reader's formats become in Qt, and a
// document made as the report editor makes one (protected coloured header
// lines, struck-through names, field colours, text in several character
// sets) surviving RTF character by character.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "GuiTestEnv.h"
#include "varlen/platform/qt/RtfTextDocument.h"
#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/platform/rtf/RtfWriter.h"

namespace varlen {
namespace {

class RtfTextDocument : public ::testing::Test {
 protected:
  void SetUp() override { guitest::App(); }
};

// What a character shows, for comparing documents character by character.
using Look = std::tuple<QString, double, bool, bool, bool, bool, QString, QString, bool, int>;

Look LookOf(const QTextCharFormat& f, const QFont& defaults) {
  const QStringList families = f.fontFamilies().toStringList();
  return {families.isEmpty() ? defaults.family() : families.front(),
          f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : defaults.pointSizeF(),
          f.fontWeight() >= QFont::DemiBold,
          f.fontItalic(),
          f.fontUnderline(),
          f.fontStrikeOut(),
          f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name() : QString("auto"),
          f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color().name() : QString("none"),
          f.boolProperty(RtfProtectedProperty),
          f.hasProperty(RtfCharsetProperty) ? f.intProperty(RtfCharsetProperty) : DEFAULT_CHARSET};
}

struct CharLook {
  QChar c;
  Look look;
  bool operator==(const CharLook&) const = default;
};

// Every character with its look; each line end too (with the look of the
// next block's format, which is what formats a line end in Qt).
std::vector<CharLook> Looks(const QTextDocument& doc) {
  std::vector<CharLook> looks;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      for (QChar c : f.text()) looks.push_back({c, LookOf(f.charFormat(), doc.defaultFont())});
    }
    if (b.next().isValid()) looks.push_back({QChar(0x2029), LookOf(b.next().charFormat(), doc.defaultFont())});
  }
  return looks;
}

QTextCharFormat Fmt(const QString& family, double size, QColor color = QColor(), bool protect = false) {
  QTextCharFormat f;
  f.setFontFamilies({family});
  f.setFontPointSize(size);
  if (color.isValid()) f.setForeground(color);
  if (protect) f.setProperty(RtfProtectedProperty, true);
  return f;
}

TEST_F(RtfTextDocument, ReaderFormatsBecomeQtFormats) {
  QTextDocument doc;
  RtfToTextDocument(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New Roman;}{\\f1\\fmodern\\fprq1 Courier New;}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue101;}{\\info{\\title Orders}}"
      "\\pard\\qc\\li720\\sb120{\\b\\i\\fs20 a}{\\ul\\strike\\cf1\\highlight2 b}{\\protect\\super c}\\line{\\f1 d}\\fs16\\par"
      "\\pard\\pagebb e\\par}",
      doc);
  ASSERT_EQ(doc.blockCount(), 2);
  const QTextBlock first = doc.firstBlock();
  EXPECT_EQ(first.text(), QString("abc") + QChar(0x2028) + "d");
  EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_DOUBLE_EQ(first.blockFormat().leftMargin(), 48.0);  // 720 twips at 96 pixels an inch
  EXPECT_DOUBLE_EQ(first.blockFormat().topMargin(), 8.0);
  EXPECT_EQ(doc.lastBlock().blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
  EXPECT_EQ(doc.metaInformation(QTextDocument::DocumentTitle), "Orders");

  std::vector<QTextCharFormat> formats;
  for (auto it = first.begin(); !it.atEnd(); ++it) formats.push_back(it.fragment().charFormat());
  ASSERT_GE(formats.size(), 4u);
  const QTextCharFormat& a = formats[0];
  EXPECT_EQ(a.fontFamilies().toStringList(), QStringList{"Times New Roman"});
  EXPECT_EQ(a.intProperty(RtfCharsetProperty), 204);
  EXPECT_DOUBLE_EQ(a.fontPointSize(), 10.0);
  EXPECT_TRUE(a.fontWeight() >= QFont::Bold && a.fontItalic());
  const QTextCharFormat& b = formats[1];
  EXPECT_TRUE(b.fontUnderline() && b.fontStrikeOut());
  EXPECT_EQ(b.foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(b.background().color(), QColor(0, 0, 101));
  const QTextCharFormat& c = formats[2];
  EXPECT_TRUE(c.boolProperty(RtfProtectedProperty));
  EXPECT_EQ(c.verticalAlignment(), QTextCharFormat::AlignSuperScript);
  EXPECT_FALSE(a.boolProperty(RtfProtectedProperty));
  const QTextCharFormat& d = formats.back();
  EXPECT_TRUE(d.fontFixedPitch());
  EXPECT_EQ(d.intProperty(RtfFontPitchProperty), 1);
  // The first paragraph's mark (\fs16) formats the line end: the next
  // block's char format.
  EXPECT_DOUBLE_EQ(doc.lastBlock().charFormat().fontPointSize(), 8.0);
}

TEST_F(RtfTextDocument, AnEditorDocumentSurvivesRtf) {
  QTextDocument doc;
  doc.setDefaultFont(QFont("Times New Roman", 10));
  QTextCursor c(&doc);
  // A level header: control character red, name gray, size 7, protected;
  // the line end size 8 and unprotected.
  c.insertText(QString(QChar(0x12)), Fmt("Arial", 7, QColor(255, 0, 0), true));
  c.insertText(" Detail Lines", Fmt("Arial", 7, QColor(128, 128, 128), true));
  c.insertBlock(QTextBlockFormat(), Fmt("Arial", 8));
  // A struck-through name before its placeholder in the field colour.
  QTextCharFormat name = Fmt("Arial", 10);
  name.setFontStrikeOut(true);
  c.insertText("Price ", Fmt("Arial", 10));
  c.insertText("PRICE", name);
  c.insertText("????^??", Fmt("Arial", 10, QColor(0, 0, 101)));
  c.insertBlock();
  QTextCharFormat cyrillic = Fmt("Courier New", 12);
  cyrillic.setProperty(RtfCharsetProperty, 204);
  cyrillic.setFontWeight(QFont::Bold);
  c.insertText(QString::fromUtf8("Привет \xE2\x80\x94 "), cyrillic);
  c.insertText(QString::fromUtf8("ąčę"), Fmt("Arial", 12));
  c.insertText("plain default text", QTextCharFormat());
  QTextBlockFormat right;
  right.setAlignment(Qt::AlignRight);
  right.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  c.insertBlock(right);
  c.insertText("after\ta tab", Fmt("Arial", 9));

  const std::string rtf = TextDocumentToRtfBytes(doc);
  QTextDocument back;
  back.setDefaultFont(QFont("Helvetica", 14));  // the RTF names its own fonts
  RtfToTextDocument(rtf, back);
  EXPECT_EQ(back.toPlainText(), doc.toPlainText());
  EXPECT_EQ(back.blockCount(), doc.blockCount());
  // Text without a font of its own reads back in the writer's default font.
  const std::vector<CharLook> expected = Looks(doc);
  const std::vector<CharLook> actual = Looks(back);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "character " << i << "\n" << rtf;
  EXPECT_EQ(back.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(back.lastBlock().blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
}

TEST_F(RtfTextDocument, InsertJoinsTheCursorsLine) {
  QTextDocument doc;
  QTextCursor c(&doc);
  c.insertText("start end");
  c.setPosition(6);
  const RtfDocument rtf = ReadRtf("{\\rtf1{\\b one}\\par two\\par three}");
  InsertRtf(rtf, c);
  EXPECT_EQ(doc.toPlainText(), "start one\ntwo\nthreeend");
  EXPECT_EQ(c.position(), 19);
  EXPECT_TRUE(doc.firstBlock().begin().fragment().charFormat().fontWeight() < QFont::Bold);
}

TEST_F(RtfTextDocument, StructureCharactersNeverEnterAsText) {
  QTextDocument doc;
  // Paragraph separator, frame marks and the object character as \u.
  RtfToTextDocument("{\\rtf1 a\\u8233?b\\u-560?c\\u-559?d\\u-4?e\\par f}", doc);
  EXPECT_EQ(doc.blockCount(), 2);
  EXPECT_EQ(doc.firstBlock().text(), QString("a") + QChar(0x2028) + "b" + QChar(0xFFFD) + "c" + QChar(0xFFFD) + "d" +
                                         QChar(0xFFFD) + "e");
}

std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(VARLEN_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The row and cell places of a document's paragraphs with their texts.
std::vector<std::tuple<std::string, int, int>> Places(const RtfDocument& doc) {
  std::vector<std::tuple<std::string, int, int>> places;
  for (const RtfParagraph& p : doc.Paragraphs) places.emplace_back(p.Text(), p.Row, p.Cell);
  return places;
}

TEST_F(RtfTextDocument, TableRowsBecomeTablesLaidOutByTheirCells) {
  const RtfDocument rtf = ReadRtf(ReadData("table.rtf"));
  QTextDocument doc;
  doc.setDocumentMargin(0);
  doc.setTextWidth(800);
  RtfToTextDocument(rtf, doc);
  // The paragraphs are the blocks, one for one: the table adds none here.
  EXPECT_EQ(doc.blockCount(), static_cast<int>(rtf.Paragraphs.size()));
  const std::vector<int> blocks = RtfParagraphBlocks(doc);
  ASSERT_EQ(blocks.size(), rtf.Paragraphs.size());
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], static_cast<int>(i));

  QTextTable* table = QTextCursor(doc.findBlockByNumber(1)).currentTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->columns(), 4);
  // Each column starts 1500 twips (100 pixels) after the one before; only
  // the last cell's text is right-aligned, and each text stands its
  // padding (55 twips) inside the cell.
  const QAbstractTextDocumentLayout* layout = doc.documentLayout();
  for (int r = 0; r < 2; ++r) {
    double left0 = 0;
    for (int c = 0; c < 4; ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      const QTextBlock block = cell.firstCursorPosition().block();
      const QRectF box = layout->blockBoundingRect(block);
      if (c == 0) left0 = box.left();
      EXPECT_NEAR(box.left() - left0, 100.0 * c, 1.5) << r << "," << c;
      EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, c == 3 ? Qt::AlignRight : Qt::AlignLeft);
      const QTextTableCellFormat f = cell.format().toTableCellFormat();
      EXPECT_NEAR(f.leftPadding(), 55.0 / 15, 0.01);
      EXPECT_NEAR(f.leftBorder(), 10.0 / 15, 0.01);
      EXPECT_EQ(f.rightBorder() > 0, c == 3);
      EXPECT_EQ(f.topBorder() > 0, r == 0);
      // The cell keeps the text's character format.
      EXPECT_EQ(f.fontPointSize(), 10.0);
    }
  }
  // Back to RTF: the same rows and cells.
  const RtfDocument back = TextDocumentToRtf(doc);
  EXPECT_EQ(Places(back), Places(rtf));
  ASSERT_EQ(back.Rows.size(), 2u);
  for (size_t r = 0; r < 2; ++r) {
    ASSERT_EQ(back.Rows[r].Cells.size(), 4u);
    for (size_t c = 0; c < 4; ++c) {
      const RtfCellFormat& a = back.Rows[r].Cells[c];
      const RtfCellFormat& e = rtf.Rows[r].Cells[c];
      EXPECT_EQ(a.Right, e.Right);
      EXPECT_EQ(a.PadLeft, e.PadLeft);
      EXPECT_EQ(a.Top.Width, e.Top.Width);
      EXPECT_EQ(a.RightBorder.Width, e.RightBorder.Width);
    }
  }
}

TEST_F(RtfTextDocument, MergedCellsSpanAndRowsAlign) {
  // Row 1: a cell over two columns (\clmgf + \clmrg) and one that starts a
  // vertical range; row 2 continues that range and has a narrower first
  // cell, so the columns are the edges of both rows. Row 3 is centred: a
  // table of its own.
  const RtfDocument rtf = ReadRtf(
      "{\\rtf1 before\\par"
      "\\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\clvmgf\\cellx3000 \\intbl wide\\cell\\cell tall\\cell\\row"
      "\\trowd\\cellx500\\cellx2000\\clvmrg\\cellx3000 \\intbl a\\cell b\\cell\\cell\\row"
      "\\trowd\\trqc\\cellx1500 \\intbl mid\\cell\\row"
      "\\pard after\\par}");
  QTextDocument doc;
  RtfToTextDocument(rtf, doc);
  QTextTable* first = QTextCursor(doc.findBlockByNumber(1)).currentTable();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->rows(), 2);
  EXPECT_EQ(first->columns(), 4);  // edges 0, 500, 1000, 2000, 3000
  const QTextTableCell wide = first->cellAt(0, 0);
  EXPECT_EQ(wide.columnSpan(), 3);
  EXPECT_EQ(wide.firstCursorPosition().block().text(), "wide");
  const QTextTableCell tall = first->cellAt(0, 3);
  EXPECT_EQ(tall.rowSpan(), 2);
  EXPECT_EQ(tall.firstCursorPosition().block().text(), "tall");
  EXPECT_EQ(first->cellAt(1, 1).columnSpan(), 2);
  EXPECT_EQ(first->cellAt(1, 1).firstCursorPosition().block().text(), "b");
  const QTextBlock midBlock = doc.findBlockByNumber(RtfParagraphBlocks(doc)[7]);
  EXPECT_EQ(midBlock.text(), "mid");
  QTextTable* centred = QTextCursor(midBlock).currentTable();
  ASSERT_NE(centred, nullptr);
  EXPECT_NE(centred, first);
  EXPECT_EQ(centred->format().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  // The paragraphs come back in their rows; the continued cells' empty
  // paragraphs went (a row may have fewer cells than \cellx), a spanning
  // cell comes back as one cell.
  const RtfDocument back = ReadRtf(TextDocumentToRtfBytes(doc));
  // The block between the two tables is Qt's; it becomes no paragraph.
  const std::vector<int> paragraphs = RtfBlockParagraphs(doc);
  EXPECT_EQ(std::count(paragraphs.begin(), paragraphs.end(), -1), 1);
  EXPECT_EQ(paragraphs.back() + 1, static_cast<int>(back.Paragraphs.size()));
  EXPECT_EQ(back.PlainText(), "before\nwide\ttall\t\na\tb\t\nmid\t\nafter");
  ASSERT_EQ(back.Rows.size(), 3u);
  ASSERT_EQ(back.Rows[0].Cells.size(), 2u);
  EXPECT_EQ(back.Rows[0].Cells[0].Right, 2000);
  EXPECT_EQ(back.Rows[0].Cells[1].Vertical, RtfMerge::First);
  EXPECT_EQ(back.Rows[1].Cells.back().Vertical, RtfMerge::Next);
  EXPECT_EQ(back.Rows[2].Alignment, RtfAlignment::Center);
}

TEST_F(RtfTextDocument, TablesOfOneLayoutShareColumnsAndBreakPagesBetweenRows) {
  // A heading's table and the level's rows, written apart with edges a few
  // twips off, as a report repeats them; a page break before a row.
  const RtfDocument rtf = ReadRtf(
      "{\\rtf1\\trowd\\cellx1503\\cellx2990\\pard\\intbl\\sa200 Date\\cell Text\\cell\\row"
      "\\trowd\\cellx1517\\cellx3047\\pard\\intbl\\sa200 d1\\cell t1\\cell\\row"
      "\\page\\trowd\\cellx1517\\cellx3047\\pard\\intbl\\sa200 d2\\cell t2\\cell\\row}");
  QTextDocument doc;
  RtfToTextDocument(rtf, doc);
  const std::vector<int> blocks = RtfParagraphBlocks(doc);
  QTextTable* first = QTextCursor(doc.findBlockByNumber(blocks[0])).currentTable();
  QTextTable* second = QTextCursor(doc.findBlockByNumber(blocks[4])).currentTable();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->columns(), 2);
  EXPECT_EQ(first->rows(), 2);
  EXPECT_NE(first, second);
  EXPECT_EQ(second->format().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
  EXPECT_EQ(doc.findBlockByNumber(blocks[4]).blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_Auto);
  // The space after a cell's paragraph stays, in the cell's padding.
  EXPECT_NEAR(first->cellAt(0, 0).format().toTableCellFormat().bottomPadding(), 200.0 / 15, 0.01);
}

}  // namespace
}  // namespace varlen
