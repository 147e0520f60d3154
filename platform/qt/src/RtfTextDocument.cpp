// RTF documents to and from QTextDocument. The plain model does the RTF;
// this file only maps formats: twips to document pixels (at 96 per inch,
// the unit QTextDocument lays out in on screen), half points to points,
// and the properties Qt lacks to user properties.
#include "varlen/platform/qt/RtfTextDocument.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/platform/rtf/RtfWriter.h"

namespace varlen {

namespace {

// Converts documents both ways between the plain RTF model and Qt. Loading and inserting both end
// in insertParagraphs, which writes blocks and runs at a cursor with formats from
// RtfCharFormatToQt. Writing walks the blocks and fragments of the QTextDocument, while an
// Exporter turns their formats back and collects the font table those formats index. Both
// directions keep a paragraph's mark format in the character format of the following block, so a
// change on one side needs its counterpart on the other.
constexpr double twipsPerPixel = 15.0;  // 1440 twips / 96 pixels

double toPixels(int twips) { return twips / twipsPerPixel; }
// Rounding to nearest undoes the division in toPixels: 100 twips become 6.67 pixels and then 100
// twips again, where truncation could lose one.
int toTwips(double pixels) { return static_cast<int>(std::lround(pixels * twipsPerPixel)); }

QColor toQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
TColor fromQColor(const QColor& c) {
  return MakeColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

QFont::StyleHint styleHintOf(RtfFontFamily family) {
  switch (family) {
    case RtfFontFamily::Roman:
      return QFont::Serif;
    case RtfFontFamily::Swiss:
      return QFont::SansSerif;
    case RtfFontFamily::Modern:
      return QFont::TypeWriter;
    case RtfFontFamily::Script:
      return QFont::Cursive;
    case RtfFontFamily::Decor:
      return QFont::Decorative;
    // Nil, Tech and Bidi get no specific hint; export still finds Tech and Bidi, because
    // RtfCharFormatToQt stores the family as a property too.
    default:
      return QFont::AnyStyle;
  }
}

// Characters with a meaning of their own in a QTextDocument's text (block
// and frame separators, object placeholders) must not come in as text.
QString toDocumentText(const std::string& utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    // insertText would start a new block at U+2029, a carriage return or a line feed and so split
    // the paragraph; U+2028 only breaks the line.
    if (u == 0x2029) c = QChar(0x2028);
    else if (u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC || u == '\r' || u == '\n') c = QChar(0xFFFD);
  }
  return text;
}

QTextBlockFormat toQtBlock(const RtfParagraphFormat& p) {
  QTextBlockFormat b;
  switch (p.Alignment) {
    case RtfAlignment::Center:
      b.setAlignment(Qt::AlignHCenter);
      break;
    case RtfAlignment::Right:
      b.setAlignment(Qt::AlignRight);
      break;
    case RtfAlignment::Justify:
      b.setAlignment(Qt::AlignJustify);
      break;
    case RtfAlignment::Left:
      b.setAlignment(Qt::AlignLeft);
      break;
  }
  // Zero stays unset, which Qt reads as 0 as well. Negative values pass, so a FirstIndent of -360
  // becomes a hanging indent of -24 pixels.
  if (p.LeftIndent) b.setLeftMargin(toPixels(p.LeftIndent));
  if (p.RightIndent) b.setRightMargin(toPixels(p.RightIndent));
  if (p.FirstIndent) b.setTextIndent(toPixels(p.FirstIndent));
  if (p.SpaceBefore) b.setTopMargin(toPixels(p.SpaceBefore));
  if (p.SpaceAfter) b.setBottomMargin(toPixels(p.SpaceAfter));
  if (p.PageBreakBefore) b.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  return b;
}

RtfParagraphFormat fromQtBlock(const QTextBlockFormat& b) {
  RtfParagraphFormat p;
  const Qt::Alignment h = b.alignment() & Qt::AlignHorizontal_Mask;
  if (h & Qt::AlignHCenter) p.Alignment = RtfAlignment::Center;
  else if (h & Qt::AlignJustify) p.Alignment = RtfAlignment::Justify;
  else if (h & Qt::AlignRight) p.Alignment = RtfAlignment::Right;
  p.LeftIndent = toTwips(b.leftMargin());
  p.RightIndent = toTwips(b.rightMargin());
  p.FirstIndent = toTwips(b.textIndent());
  p.SpaceBefore = toTwips(b.topMargin());
  p.SpaceAfter = toTwips(b.bottomMargin());
  p.PageBreakBefore = (b.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) != 0;
  return p;
}

// Builds the font table and the formats of a document being written.
class Exporter {
 public:
  Exporter(const QTextDocument& doc, const RtfExportOptions& options) : options_(options) {
    defaultFont_ = doc.defaultFont();
    out_.CodePage = options.CodePage;
    // Entered first into an empty table, the default font gets index 0, and runs with the same
    // name, charset, family and pitch reuse it.
    out_.DefaultFont = fontIndex(defaultFont_.family().toStdString(), options.DefaultCharset, RtfFontFamily::Nil, 0);
    out_.Info.Title = doc.metaInformation(QTextDocument::DocumentTitle).toStdString();
  }

  // Name, size and style come from the fragment if it sets the property, else from the document's
  // default font. The hasProperty tests matter because Qt's getters return 0 or false for an unset
  // property, which would hide, say, an italic default font.
  RtfCharFormat charFormat(const QTextCharFormat& q) {
    RtfCharFormat f;
    std::string family;
    const QStringList families = q.fontFamilies().toStringList();
    if (!families.isEmpty()) family = families.front().toStdString();
    else if (q.hasProperty(QTextFormat::FontFamily)) family = q.stringProperty(QTextFormat::FontFamily).toStdString();
    if (family.empty()) family = defaultFont_.family().toStdString();
    const TFontCharset charset = q.hasProperty(RtfCharsetProperty)
                                     ? static_cast<TFontCharset>(q.intProperty(RtfCharsetProperty))
                                     : options_.DefaultCharset;
    const auto kind = q.hasProperty(RtfFontFamilyProperty)
                          ? static_cast<RtfFontFamily>(q.intProperty(RtfFontFamilyProperty) & 7)
                          : RtfFontFamily::Nil;
    int pitch = q.hasProperty(RtfFontPitchProperty) ? q.intProperty(RtfFontPitchProperty) : 0;
    if (!q.hasProperty(RtfFontPitchProperty) && q.hasProperty(QTextFormat::FontFixedPitch) && q.fontFixedPitch())
      pitch = 1;
    f.Font = fontIndex(family, charset, kind, pitch);

    double points = q.hasProperty(QTextFormat::FontPointSize) ? q.fontPointSize() : defaultFont_.pointSizeF();
    // A font sized in pixels reports no positive point size: 16 pixels become 12 points, hence 24
    // half points.
    if (points <= 0 && defaultFont_.pixelSize() > 0) points = defaultFont_.pixelSize() * 72.0 / 96.0;
    // Sizes such as 10.5 points survive as 21; the clamp keeps the range RtfCharFormat states, and
    // with no size known the result is 24, or 12 points.
    f.HalfPoints = points > 0 ? std::clamp(static_cast<int>(std::lround(points * 2)), 2, 3276) : 24;
    // Weights from DemiBold up collapse to bold, so a semi-bold fragment comes back as QFont::Bold
    // when read again.
    f.Bold = q.hasProperty(QTextFormat::FontWeight) ? q.fontWeight() >= QFont::DemiBold
                                                    : defaultFont_.weight() >= QFont::DemiBold;
    f.Italic = q.hasProperty(QTextFormat::FontItalic) ? q.fontItalic() : defaultFont_.italic();
    f.Underline = q.hasProperty(QTextFormat::TextUnderlineStyle) || q.hasProperty(QTextFormat::FontUnderline)
                      ? q.fontUnderline()
                      : defaultFont_.underline();
    f.Strike = q.hasProperty(QTextFormat::FontStrikeOut) ? q.fontStrikeOut() : defaultFont_.strikeOut();
    f.Protected = q.boolProperty(RtfProtectedProperty);
    if (q.verticalAlignment() == QTextCharFormat::AlignSuperScript) f.Vertical = RtfVerticalAlign::Super;
    else if (q.verticalAlignment() == QTextCharFormat::AlignSubScript) f.Vertical = RtfVerticalAlign::Sub;
    if (q.hasProperty(QTextFormat::ForegroundBrush) && q.foreground().style() != Qt::NoBrush)
      f.Color = fromQColor(q.foreground().color());
    if (q.hasProperty(QTextFormat::BackgroundBrush) && q.background().style() != Qt::NoBrush)
      f.Background = fromQColor(q.background().color());
    return f;
  }

  // A reference to the member that charFormat keeps adding fonts to, so it must not outlive the
  // Exporter.
  RtfDocument& out() { return out_; }

 private:
  int fontIndex(const std::string& name, TFontCharset charset, RtfFontFamily family, int pitch) {
    // The whole tuple is the key: one face used with two charsets needs two table entries, since
    // the charset belongs to the font.
    const auto key = std::make_tuple(name, charset, family, pitch);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const int index = static_cast<int>(out_.Fonts.size());
    out_.Fonts.push_back(RtfFont{name, charset, family, static_cast<uint8_t>(std::clamp(pitch, 0, 2))});
    fonts_.emplace(key, index);
    return index;
  }

  const RtfExportOptions& options_;
  QFont defaultFont_;
  RtfDocument out_;
  std::map<std::tuple<std::string, TFontCharset, RtfFontFamily, int>, int> fonts_;
};

// An image's placeholder disappears, so the result can be empty even for a valid fragment; the
// caller skips those.
std::string fragmentText(const QString& text) {
  QString clean;
  clean.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == 0xFFFC || u == 0xFDD0 || u == 0xFDD1) continue;  // objects and frame marks
    clean += (u == 0x2029) ? QChar(0x2028) : c;
  }
  return clean.toStdString();
}

// Writes the paragraphs of Rtf at Cursor; the first joins the cursor's
// block. The separator before paragraph i carries the mark of i - 1.
void insertParagraphs(const RtfDocument& rtf, QTextCursor& cursor, bool setFirstBlock) {
  // Reports repeat a few formats over and over: convert each once.
  std::map<std::tuple<int, int, int, int, int64_t, int64_t>, QTextCharFormat> formats;
  // The returned reference stays valid because std::map nodes do not move while later formats are
  // added.
  const auto qtFormat = [&](const RtfCharFormat& f) -> const QTextCharFormat& {
    // Bold and strike give 1 + 8 = 9. The key has to cover every RtfCharFormat member; one left
    // out would let different formats share a cached entry.
    const int flags = f.Bold | f.Italic << 1 | f.Underline << 2 | f.Strike << 3 | f.Protected << 4;
    const auto key = std::make_tuple(f.Font, f.HalfPoints, flags, static_cast<int>(f.Vertical),
                                     f.Color ? static_cast<int64_t>(*f.Color) : -1,
                                     f.Background ? static_cast<int64_t>(*f.Background) : -1);
    auto it = formats.find(key);
    if (it == formats.end()) it = formats.emplace(key, RtfCharFormatToQt(rtf, f)).first;
    return it->second;
  };
  for (size_t i = 0; i < rtf.Paragraphs.size(); ++i) {
    const RtfParagraph& p = rtf.Paragraphs[i];
    if (i == 0) {
      // InsertRtf passes false here so that the block it inserts into keeps its own alignment,
      // margins and character format.
      if (setFirstBlock) {
        cursor.setBlockFormat(toQtBlock(p.Format));
        // The block's character format matters for an empty paragraph, which has no fragment to
        // carry one; TextDocumentToRtf reads it back when the document is a single empty
        // paragraph.
        cursor.setBlockCharFormat(qtFormat(p.Runs.empty() ? p.MarkFormat : p.Runs.front().Format));
      }
    } else {
      cursor.insertBlock(toQtBlock(p.Format), qtFormat(rtf.Paragraphs[i - 1].MarkFormat));
    }
    for (const RtfRun& run : p.Runs) cursor.insertText(toDocumentText(run.Text), qtFormat(run.Format));
  }
}

}  // namespace

QTextCharFormat RtfCharFormatToQt(const RtfDocument& Rtf, const RtfCharFormat& f) {
  QTextCharFormat q;
  if (const RtfFont* font = Rtf.FontOf(f)) {
    if (!font->Name.empty()) q.setFontFamilies(QStringList{QString::fromStdString(font->Name)});
    if (font->Charset) q.setProperty(RtfCharsetProperty, static_cast<int>(*font->Charset));
    if (font->Family != RtfFontFamily::Nil) {
      q.setProperty(RtfFontFamilyProperty, static_cast<int>(font->Family));
      q.setFontStyleHint(styleHintOf(font->Family));
    }
    if (font->Pitch) {
      q.setProperty(RtfFontPitchProperty, static_cast<int>(font->Pitch));
      q.setFontFixedPitch(font->Pitch == 1);
    }
  }
  q.setFontPointSize(f.HalfPoints / 2.0);
  // Weight, italic, underline and strike are set even when false, since an unset property would
  // let a bold or italic default font show through.
  q.setFontWeight(f.Bold ? QFont::Bold : QFont::Normal);
  q.setFontItalic(f.Italic);
  q.setFontUnderline(f.Underline);
  q.setFontStrikeOut(f.Strike);
  if (f.Protected) q.setProperty(RtfProtectedProperty, true);
  if (f.Vertical == RtfVerticalAlign::Super) q.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  if (f.Vertical == RtfVerticalAlign::Sub) q.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  if (f.Color) q.setForeground(toQColor(*f.Color));
  if (f.Background) q.setBackground(toQColor(*f.Background));
  return q;
}

void RtfToTextDocument(const RtfDocument& Rtf, QTextDocument& Document) {
  // Loading is no edit: it neither joins the undo history nor stays in it.
  const bool undo = Document.isUndoRedoEnabled();
  Document.setUndoRedoEnabled(false);
  Document.clear();
  QTextCursor cursor(&Document);
  cursor.beginEditBlock();
  insertParagraphs(Rtf, cursor, true);
  cursor.endEditBlock();
  Document.setMetaInformation(QTextDocument::DocumentTitle, QString::fromStdString(Rtf.Info.Title));
  Document.setUndoRedoEnabled(undo);
  // Has to follow the insertions, which mark the document as modified.
  Document.setModified(false);
}

void RtfToTextDocument(std::string_view RtfBytes, QTextDocument& Document) {
  RtfToTextDocument(ReadRtf(RtfBytes), Document);
}

void InsertRtf(const RtfDocument& Rtf, QTextCursor& Cursor) {
  // One edit block makes the removal and the insertion a single undo step. Inserting paragraphs A
  // and B between x and y gives xA and By, the second block formatted as B.
  Cursor.beginEditBlock();
  Cursor.removeSelectedText();
  insertParagraphs(Rtf, Cursor, false);
  Cursor.endEditBlock();
}

RtfDocument TextDocumentToRtf(const QTextDocument& Document, const RtfExportOptions& Options) {
  Exporter exporter(Document, Options);
  RtfDocument& out = exporter.out();
  for (QTextBlock block = Document.begin(); block.isValid(); block = block.next()) {
    RtfParagraph para;
    para.Format = fromQtBlock(block.blockFormat());
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      std::string text = fragmentText(fragment.text());
      if (text.empty()) continue;
      RtfCharFormat format = exporter.charFormat(fragment.charFormat());
      // Fragments can differ in Qt properties the model has no field for, such as letter spacing,
      // and then yield equal formats; merging them keeps adjacent runs different, as RtfParagraph
      // requires.
      if (!para.Runs.empty() && para.Runs.back().Format == format) {
        para.Runs.back().Text += text;
      } else {
        para.Runs.push_back(RtfRun{std::move(format), std::move(text)});
      }
    }
    const QTextBlock next = block.next();
    // A mark is read from the next block's character format, where insertParagraphs put it.
    if (next.isValid()) {
      para.MarkFormat = exporter.charFormat(next.charFormat());
    } else {
      // The last paragraph has no following block: it takes its final run's format, or its own
      // block's format when it has no runs.
      para.MarkFormat = para.Runs.empty() ? exporter.charFormat(block.charFormat()) : para.Runs.back().Format;
    }
    out.Paragraphs.push_back(std::move(para));
  }
  // The name out is a reference to a member, so a plain return would copy the whole document.
  return std::move(out);
}

std::string TextDocumentToRtfBytes(const QTextDocument& Document, const RtfExportOptions& Options) {
  return WriteRtf(TextDocumentToRtf(Document, Options));
}

}  // namespace varlen
