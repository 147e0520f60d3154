// RTF in Qt text documents: what the reader's formats become in Qt, and a
// document made as the report editor makes one (protected coloured header
// lines, struck-through names, field colours, text in several character
// sets) surviving RTF character by character.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <string>
#include <tuple>
#include <vector>

#include "GuiTestEnv.h"
#include "varlen/platform/qt/RtfTextDocument.h"
#include "varlen/platform/rtf/RtfReader.h"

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

}  // namespace
}  // namespace varlen
