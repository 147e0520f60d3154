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
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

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

Qt::Alignment toQtAlignment(RtfAlignment a) {
  switch (a) {
    case RtfAlignment::Center:
      return Qt::AlignHCenter;
    case RtfAlignment::Right:
      return Qt::AlignRight;
    case RtfAlignment::Justify:
      return Qt::AlignJustify;
    case RtfAlignment::Left:
      break;
  }
  return Qt::AlignLeft;
}

QTextBlockFormat toQtBlock(const RtfParagraphFormat& p) {
  QTextBlockFormat b;
  b.setAlignment(toQtAlignment(p.Alignment));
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

bool inRow(const RtfDocument& rtf, const RtfParagraph& p) {
  return p.Row >= 0 && static_cast<size_t>(p.Row) < rtf.Rows.size() && p.Cell >= 0 &&
         static_cast<size_t>(p.Cell) < rtf.Rows[static_cast<size_t>(p.Row)].Cells.size();
}

// Fills the documents of one conversion: plain paragraphs as blocks, runs
// of table rows as QTextTables.
class Inserter {
 public:
  Inserter(const RtfDocument& rtf, QTextCursor& cursor) : rtf_(rtf), cursor_(cursor) {}

  // The first paragraph joins the cursor's block (its format too when
  // setFirstBlock); the separator before paragraph i carries the mark of
  // i - 1.
  void Run(bool setFirstBlock) {
    const std::vector<RtfParagraph>& paras = rtf_.Paragraphs;
    for (size_t i = 0; i < paras.size();) {
      if (inRow(rtf_, paras[i])) {
        i = table(i);
        continue;
      }
      const RtfParagraph& p = paras[i];
      if (i == 0 || afterTable_) {
        if (setFirstBlock || afterTable_) {
          cursor_.setBlockFormat(blockFormat(p, i));
          cursor_.setBlockCharFormat(qtFormat(p.Runs.empty() ? p.MarkFormat : p.Runs.front().Format));
        }
        afterTable_ = false;
      } else {
        cursor_.insertBlock(blockFormat(p, i), qtFormat(paras[i - 1].MarkFormat));
      }
      runs(p, cursor_);
      ++i;
    }
    if (afterTable_) markFiller(cursor_);
  }

 private:
  QTextBlockFormat blockFormat(const RtfParagraph& p, size_t index) const {
    QTextBlockFormat b = toQtBlock(p.Format);
    b.setProperty(RtfParagraphProperty, static_cast<int>(index));
    return b;
  }

  // A block that Qt keeps around a table and no paragraph fills.
  static void markFiller(QTextCursor& c) {
    QTextBlockFormat b = c.blockFormat();
    b.setProperty(RtfParagraphProperty, -1);
    c.setBlockFormat(b);
  }

  void runs(const RtfParagraph& p, QTextCursor& c) {
    for (const RtfRun& run : p.Runs) c.insertText(toDocumentText(run.Text), qtFormat(run.Format));
  }

  // Reports repeat a few formats over and over: each is converted once.
  const QTextCharFormat& qtFormat(const RtfCharFormat& f) {
    const int flags = f.Bold | f.Italic << 1 | f.Underline << 2 | f.Strike << 3 | f.Protected << 4;
    const auto key = std::make_tuple(f.Font, f.HalfPoints, flags, static_cast<int>(f.Vertical),
                                     f.Color ? static_cast<int64_t>(*f.Color) : -1,
                                     f.Background ? static_cast<int64_t>(*f.Background) : -1);
    auto it = formats_.find(key);
    if (it == formats_.end()) it = formats_.emplace(key, RtfCharFormatToQt(rtf_, f)).first;
    return it->second;
  }

  // A cell of the Qt table: where it stands, what it spans, and the
  // paragraphs that fill it.
  struct Cell {
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    const RtfCellFormat* format = nullptr;
    std::vector<size_t> paragraphs;
  };

  // The rows from paragraph `first` on that share one alignment become one
  // table whose columns are all the cell edges of those rows. Returns the
  // index of the first paragraph after them.
  size_t table(size_t first) {
    const std::vector<RtfParagraph>& paras = rtf_.Paragraphs;
    const RtfAlignment alignment = rtf_.Rows[static_cast<size_t>(paras[first].Row)].Alignment;
    std::vector<int> rows;  // RTF row indices in order
    std::vector<std::vector<size_t>> rowParagraphs;
    size_t end = first;
    for (; end < paras.size() && inRow(rtf_, paras[end]); ++end) {
      const int row = paras[end].Row;
      if (rows.empty() || rows.back() != row) {
        // A row of another alignment, or one that starts a page, starts a
        // table of its own.
        if (!rows.empty() && (rtf_.Rows[static_cast<size_t>(row)].Alignment != alignment ||
                              paras[end].Format.PageBreakBefore))
          break;
        rows.push_back(row);
        rowParagraphs.emplace_back();
      }
      rowParagraphs.back().push_back(end);
    }

    // Cell edges in twips, each cell at least a pixel wide.
    std::vector<std::vector<std::pair<int, int>>> spans(rows.size());
    std::set<int> edges;
    for (size_t r = 0; r < rows.size(); ++r) {
      const RtfRow& row = rtf_.Rows[static_cast<size_t>(rows[r])];
      int left = row.Left;
      for (const RtfCellFormat& c : row.Cells) {
        const int right = std::max(c.Right, left + 15);
        spans[r].emplace_back(left, right);
        edges.insert(left);
        edges.insert(right);
        left = right;
      }
    }
    // Edges a few twips apart are one: the tables of one layout that a word
    // processor wrote apart (a heading's and a level's) differ by that much.
    constexpr int snap = 60;
    std::vector<int> edge;
    std::map<int, int> columnOf;
    for (int x : edges) {
      if (edge.empty() || x - edge.back() > snap) edge.push_back(x);
      columnOf[x] = static_cast<int>(edge.size()) - 1;
    }
    if (edge.size() < 2) edge.push_back(edge.back() + 15);
    const int columns = static_cast<int>(edge.size()) - 1;

    // Merged ranges become spanning cells; the text of a continued cell
    // joins the first cell of its range, an empty one goes.
    std::vector<Cell> cells;
    std::map<std::pair<size_t, int>, size_t> cellOf;  // (table row, column) to the cell covering it
    for (size_t r = 0; r < rows.size(); ++r) {
      const RtfRow& row = rtf_.Rows[static_cast<size_t>(rows[r])];
      std::vector<std::vector<size_t>> byCell(row.Cells.size());
      for (size_t p : rowParagraphs[r]) byCell[static_cast<size_t>(paras[p].Cell)].push_back(p);
      std::optional<size_t> previous;
      int nextFree = 0;
      for (size_t k = 0; k < row.Cells.size(); ++k) {
        const RtfCellFormat& f = row.Cells[k];
        // Every cell at least one column wide, after the one before it; one
        // that finds no column left joins the cell before it.
        int c0 = std::max(columnOf[spans[r][k].first], nextFree);
        int c1 = std::max(columnOf[spans[r][k].second], c0 + 1);
        const bool squeezed = c1 > columns;
        if (squeezed) c0 = columns - 1, c1 = columns;
        std::optional<size_t> joins;
        if (squeezed && previous) {
          joins = previous;
        } else if (f.Horizontal == RtfMerge::Next && previous) {
          Cell& cell = cells[*previous];
          if (cell.row == static_cast<int>(r)) cell.columnSpan = c1 - cell.column;
          joins = previous;
        } else if (f.Vertical == RtfMerge::Next && r > 0) {
          if (auto above = cellOf.find({r - 1, c0}); above != cellOf.end()) {
            Cell& cell = cells[above->second];
            const RtfMerge v = cell.format->Vertical;
            if (v != RtfMerge::None && cell.column == c0 && cell.row + cell.rowSpan == static_cast<int>(r)) {
              ++cell.rowSpan;
              joins = above->second;
            }
          }
        }
        if (!joins) {
          cells.push_back(Cell{static_cast<int>(r), c0, 1, c1 - c0, &f, {}});
          joins = cells.size() - 1;
        }
        nextFree = c1;
        for (int c = c0; c < c1; ++c) cellOf[{r, c}] = *joins;
        Cell& target = cells[*joins];
        const bool empty = std::all_of(byCell[k].begin(), byCell[k].end(),
                                       [&](size_t p) { return paras[p].Runs.empty(); });
        if (target.paragraphs.empty() || !empty)
          target.paragraphs.insert(target.paragraphs.end(), byCell[k].begin(), byCell[k].end());
        previous = joins;
      }
    }

    QTextTableFormat tf;
    // Qt draws the cells' own borders only in a table with a border;
    // the table's border is the cells' then, and zero where they have none.
    tf.setBorder(1);
    tf.setBorderBrush(Qt::NoBrush);
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(0);
    tf.setMargin(0);
    // Qt leaves the last row's bottom padding (which holds the space after
    // its paragraphs, below) out of the room the table takes: the table's
    // bottom margin gives it back.
    int lastSpace = 0;
    for (size_t p : rowParagraphs.back()) lastSpace = std::max(lastSpace, paras[p].Format.SpaceAfter);
    tf.setBottomMargin(toPixels(lastSpace));
    QList<QTextLength> widths;
    for (size_t i = 0; i + 1 < edge.size(); ++i)
      widths.append(QTextLength(QTextLength::FixedLength, toPixels(edge[i + 1] - edge[i])));
    tf.setColumnWidthConstraints(widths);
    tf.setAlignment(alignment == RtfAlignment::Justify ? Qt::AlignLeft : toQtAlignment(alignment));
    // Word processors put the first cell's text, not its edge, at \trleft:
    // the edge stands the cell's left padding before it.
    if (alignment == RtfAlignment::Left || alignment == RtfAlignment::Justify)
      tf.setLeftMargin(toPixels(edge.front() - cells.front().format->PadLeft));
    // A table at the very start, or right after another, stands after an
    // empty block of Qt's own.
    if ((first == 0 || afterTable_) && cursor_.block().length() == 1) markFiller(cursor_);
    // A page break before the first row breaks before the table.
    if (paras[first].Format.PageBreakBefore) tf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextTable* t = cursor_.insertTable(static_cast<int>(rows.size()), columns, tf);
    for (const Cell& c : cells)
      if (c.rowSpan > 1 || c.columnSpan > 1) t->mergeCells(c.row, c.column, c.rowSpan, c.columnSpan);
    for (const Cell& c : cells) {
      QTextTableCell cell = t->cellAt(c.row, c.column);
      QTextCursor cc = cell.firstCursorPosition();
      for (size_t n = 0; n < c.paragraphs.size(); ++n) {
        const RtfParagraph& p = paras[c.paragraphs[n]];
        if (n == 0) {
          // The first block's character format is the cell's format: the
          // cell's own properties join it below. A page break there is the
          // table's.
          QTextBlockFormat b = blockFormat(p, c.paragraphs[n]);
          b.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
          cc.setBlockFormat(b);
        } else {
          cc.insertBlock(blockFormat(p, c.paragraphs[n]), qtFormat(paras[c.paragraphs[n - 1]].MarkFormat));
        }
        runs(p, cc);
      }
      QTextTableCellFormat format;
      if (!c.paragraphs.empty()) {
        const RtfParagraph& p = paras[c.paragraphs.front()];
        format.merge(qtFormat(p.Runs.empty() ? p.MarkFormat : p.Runs.front().Format));
      }
      // Qt drops the space after a cell's last paragraph: the cell's padding
      // keeps it.
      const int spaceAfter = c.paragraphs.empty() ? 0 : paras[c.paragraphs.back()].Format.SpaceAfter;
      cell.setFormat(cellFormat(*c.format, format, spaceAfter));
    }
    // On after the table, in the block that follows it.
    cursor_ = t->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    afterTable_ = true;
    return end;
  }

  static QTextTableCellFormat cellFormat(const RtfCellFormat& f, QTextTableCellFormat q, int spaceAfter) {
    const auto side = [](const RtfBorder& b, auto setWidth, auto setBrush, auto setStyle, QTextTableCellFormat& q) {
      if (b.Width <= 0) {
        (q.*setWidth)(0);
        return;
      }
      (q.*setWidth)(toPixels(b.Width));
      (q.*setBrush)(QBrush(b.Color ? toQColor(*b.Color) : QColor(Qt::black)));
      (q.*setStyle)(QTextFrameFormat::BorderStyle_Solid);
    };
    using F = QTextTableCellFormat;
    side(f.Top, &F::setTopBorder, &F::setTopBorderBrush, &F::setTopBorderStyle, q);
    side(f.Left, &F::setLeftBorder, &F::setLeftBorderBrush, &F::setLeftBorderStyle, q);
    side(f.Bottom, &F::setBottomBorder, &F::setBottomBorderBrush, &F::setBottomBorderStyle, q);
    side(f.RightBorder, &F::setRightBorder, &F::setRightBorderBrush, &F::setRightBorderStyle, q);
    q.setTopPadding(toPixels(f.PadTop));
    q.setLeftPadding(toPixels(f.PadLeft));
    q.setBottomPadding(toPixels(f.PadBottom + spaceAfter));
    q.setRightPadding(toPixels(f.PadRight));
    if (f.VerticalAlign == RtfCellVertical::Center) q.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    if (f.VerticalAlign == RtfCellVertical::Bottom) q.setVerticalAlignment(QTextCharFormat::AlignBottom);
    if (f.Shading) q.setBackground(toQColor(*f.Shading));
    return q;
  }

  const RtfDocument& rtf_;
  QTextCursor& cursor_;
  bool afterTable_ = false;
  std::map<std::tuple<int, int, int, int, int64_t, int64_t>, QTextCharFormat> formats_;
};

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
  Inserter(Rtf, cursor).Run(true);
  cursor.endEditBlock();
  Document.setMetaInformation(QTextDocument::DocumentTitle, QString::fromStdString(Rtf.Info.Title));
  Document.setUndoRedoEnabled(undo);
  Document.setModified(false);
}

void RtfToTextDocument(std::string_view RtfBytes, QTextDocument& Document) {
  RtfToTextDocument(ReadRtf(RtfBytes), Document);
}

void InsertRtf(const RtfDocument& Rtf, QTextCursor& Cursor) {
  Cursor.beginEditBlock();
  Cursor.removeSelectedText();
  Inserter(Rtf, Cursor).Run(false);
  Cursor.endEditBlock();
}

namespace {

RtfBorder borderOf(qreal width, const QBrush& brush) {
  if (width <= 0 || brush.style() == Qt::NoBrush) return {};
  RtfBorder b;
  b.Width = std::max(1, toTwips(width));
  if (brush.color() != QColor(Qt::black)) b.Color = fromQColor(brush.color());
  return b;
}

// The rows of a Qt table as RTF rows, appended to Out; CellIndex receives,
// for each table position that starts a cell, the cell's index in its RTF
// row. A cell spanning rows is written as a vertical merge range.
void exportTable(const QTextTable& table, RtfDocument& Out, std::map<std::pair<int, int>, int>& CellIndex) {
  const QTextTableFormat tf = table.format();
  const QList<QTextLength> widths = tf.columnWidthConstraints();
  const bool aligned = (tf.alignment() & (Qt::AlignHCenter | Qt::AlignRight)) != 0;
  // The first cell's text, not its edge, stands at \trleft.
  const double firstPad = table.cellAt(0, 0).format().toTableCellFormat().leftPadding();
  std::vector<int> edges{aligned ? 0 : toTwips(tf.leftMargin() + firstPad)};
  for (int c = 0; c < table.columns(); ++c) {
    const bool fixed = c < widths.size() && widths[c].type() == QTextLength::FixedLength;
    edges.push_back(edges.back() + (fixed ? std::max(15, toTwips(widths[c].rawValue())) : 1440));
  }
  for (int r = 0; r < table.rows(); ++r) {
    RtfRow row;
    row.Left = edges.front();
    if (tf.alignment() & Qt::AlignHCenter) row.Alignment = RtfAlignment::Center;
    else if (tf.alignment() & Qt::AlignRight) row.Alignment = RtfAlignment::Right;
    for (int c = 0; c < table.columns();) {
      const QTextTableCell cell = table.cellAt(r, c);
      const int span = std::max(1, cell.columnSpan());
      RtfCellFormat f;
      f.Right = edges[static_cast<size_t>(std::min(table.columns(), cell.column() + span))];
      const QTextTableCellFormat q = cell.format().toTableCellFormat();
      f.Top = borderOf(q.topBorder(), q.topBorderBrush());
      f.Left = borderOf(q.leftBorder(), q.leftBorderBrush());
      f.Bottom = borderOf(q.bottomBorder(), q.bottomBorderBrush());
      f.RightBorder = borderOf(q.rightBorder(), q.rightBorderBrush());
      f.PadTop = toTwips(q.topPadding());
      f.PadLeft = toTwips(q.leftPadding());
      f.PadBottom = toTwips(q.bottomPadding());
      f.PadRight = toTwips(q.rightPadding());
      if (q.verticalAlignment() == QTextCharFormat::AlignMiddle) f.VerticalAlign = RtfCellVertical::Center;
      if (q.verticalAlignment() == QTextCharFormat::AlignBottom) f.VerticalAlign = RtfCellVertical::Bottom;
      if (q.hasProperty(QTextFormat::BackgroundBrush) && q.background().style() != Qt::NoBrush)
        f.Shading = fromQColor(q.background().color());
      if (cell.rowSpan() > 1) f.Vertical = cell.row() == r ? RtfMerge::First : RtfMerge::Next;
      if (cell.row() == r) CellIndex[{r, cell.column()}] = static_cast<int>(row.Cells.size());
      row.Cells.push_back(f);
      c = cell.column() + span;
    }
    Out.Rows.push_back(std::move(row));
  }
}

}  // namespace

namespace {

// What Qt keeps around a table is no paragraph of the document.
bool isFiller(const QTextBlock& block) {
  const QTextBlockFormat f = block.blockFormat();
  return block.length() == 1 && f.hasProperty(RtfParagraphProperty) && f.intProperty(RtfParagraphProperty) < 0;
}

}  // namespace

std::vector<int> RtfBlockParagraphs(const QTextDocument& Document) {
  std::vector<int> paragraphs;
  int next = 0;
  for (QTextBlock block = Document.begin(); block.isValid(); block = block.next())
    paragraphs.push_back(isFiller(block) ? -1 : next++);
  return paragraphs;
}

std::vector<int> RtfParagraphBlocks(const QTextDocument& Document) {
  std::vector<int> blocks;
  for (QTextBlock block = Document.begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat f = block.blockFormat();
    if (!f.hasProperty(RtfParagraphProperty)) continue;
    const int index = f.intProperty(RtfParagraphProperty);
    if (index < 0) continue;
    if (blocks.size() <= static_cast<size_t>(index)) blocks.resize(static_cast<size_t>(index) + 1, -1);
    blocks[static_cast<size_t>(index)] = block.blockNumber();
  }
  return blocks;
}

RtfDocument TextDocumentToRtf(const QTextDocument& Document, const RtfExportOptions& Options) {
  Exporter exporter(Document, Options);
  RtfDocument& out = exporter.out();
  // Each table: its first row in out.Rows and the RTF cell of its positions.
  std::map<const QTextTable*, std::pair<int, std::map<std::pair<int, int>, int>>> tables;
  for (QTextBlock block = Document.begin(); block.isValid(); block = block.next()) {
    if (isFiller(block)) continue;
    const QTextBlockFormat blockFormat = block.blockFormat();
    RtfParagraph para;
    para.Format = fromQtBlock(blockFormat);
    // A nested table's text belongs to the cell of the outermost table.
    const QTextTable* table = nullptr;
    for (QTextFrame* f = QTextCursor(block).currentFrame(); f; f = f->parentFrame())
      if (auto* t = qobject_cast<QTextTable*>(f)) table = t;
    if (table) {
      auto it = tables.find(table);
      if (it == tables.end()) {
        it = tables.try_emplace(table, static_cast<int>(out.Rows.size()), std::map<std::pair<int, int>, int>{}).first;
        exportTable(*table, out, it->second.second);
      }
      const QTextTableCell cell = table->cellAt(block.position());
      para.Row = it->second.first + cell.row();
      const auto at = it->second.second.find({cell.row(), cell.column()});
      para.Cell = at == it->second.second.end() ? 0 : at->second;
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      std::string text = fragmentText(fragment.text());
      if (text.empty()) continue;
      RtfCharFormat format = exporter.charFormat(fragment.charFormat());
      if (!para.Runs.empty() && para.Runs.back().Format == format) {
        para.Runs.back().Text += text;
      } else {
        para.Runs.push_back(RtfRun{std::move(format), std::move(text)});
      }
    }
    const QTextBlock next = block.next();
    if (next.isValid()) {
      para.MarkFormat = exporter.charFormat(next.charFormat());
    } else {
      para.MarkFormat = para.Runs.empty() ? exporter.charFormat(block.charFormat()) : para.Runs.back().Format;
    }
    out.Paragraphs.push_back(std::move(para));
  }
  return std::move(out);
}

std::string TextDocumentToRtfBytes(const QTextDocument& Document, const RtfExportOptions& Options) {
  return WriteRtf(TextDocumentToRtf(Document, Options));
}

}  // namespace varlen
