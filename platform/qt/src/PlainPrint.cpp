// A plain text's pages printed one document each, most of them without the
// document: the places a page document gives its lines are found once, by
// laying out a probe page, and every character is checked once against the
// font, alone and beside each character checked before it. A page of such
// characters (lines that cannot wrap) is then drawn glyph by glyph at those
// places, one glyph run a sheet; the spaces, which draw nothing, are left
// out, and so are glyphs past the sheet's right edge, which its clip hides.
#include "PlainPrint.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "PrintThreads.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/qt/PdfJoin.h"

// The resolution documents without a paint device are laid out at (Qt's own
// print scales from it).
Q_GUI_EXPORT int qt_defaultDpiX();
Q_GUI_EXPORT int qt_defaultDpiY();

namespace varlen {

// --- PlainPager -------------------------------------------------------------

bool PlainPager::line(QString& Text) {
  if (ended_) return false;
  if (!lines_(Text)) ended_ = true;
  return !ended_;
}

// One line into pieces: the text before a form feed stays on its page.
void PlainPager::split(QString Text) {
  const QChar formFeed(u'\f');
  bool breaks = false;
  for (qsizetype at; (at = Text.indexOf(formFeed)) >= 0;) {
    Text.remove(at, 1);
    if (at > 0) {
      pieces_.emplace_back(Text.left(at), breaks);
      Text.remove(0, at);
    } else if (Text.isEmpty()) {
      QString next;
      if (!line(next)) break;  // at the very end: no empty page
      Text = std::move(next);  // the empty line joins the next one
    }
    breaks = true;
  }
  pieces_.emplace_back(std::move(Text), breaks);
}

bool PlainPager::Next(QString& Page) {
  for (;;) {
    while (!pieces_.empty()) {
      auto& [text, breaks] = pieces_.front();
      if (breaks && !open_) {  // a break before anything
        leading_ = ended_ = true;
        pieces_.clear();
        return false;
      }
      if (breaks) {
        Page = std::move(page_);
        page_ = std::move(text);
        pieces_.pop_front();
        return true;
      }
      if (open_) page_ += QLatin1Char('\n');
      page_ += text;
      open_ = true;
      pieces_.pop_front();
    }
    QString text;
    if (!line(text)) break;
    split(std::move(text));
  }
  if (!open_) return false;
  Page = std::move(page_);
  page_.clear();
  open_ = false;
  return true;
}

namespace {

// The root frame's format for a page's document, made on the printing
// thread: a copy of its own, since a format caches its hash.
QTextFrameFormat OwnFrame(const PlainPageSetup& Setup) {
  QTextFrameFormat frame = Setup.frame;
  frame.setMargin(frame.margin());
  return frame;
}

// A page's document, as each page is printed when it is not drawn directly.
void FillPage(QTextDocument& Doc, const PlainPageSetup& Setup, const QTextFrameFormat& Frame, const QString& Text) {
  Doc.setUndoRedoEnabled(false);
  QFont font;
  font.fromString(Setup.font);
  Doc.setDefaultFont(font);
  Doc.setDefaultTextOption(Setup.option);
  Doc.setIndentWidth(Setup.indentWidth);
  Doc.setPlainText(Text);
  Doc.rootFrame()->setFrameFormat(Frame);
  Doc.setPageSize(Setup.pageSize);
}

// Pages drawn from their glyphs at the places of their documents' lines.
class DirectSheets {
 public:
  explicit DirectSheets(const PlainPageSetup& Setup);
  // Whether Page can be drawn so: every character checked, no line that
  // would wrap.
  bool Direct(const QString& Page);
  // The lines of Page, drawn so, with a glyph past Width.
  int LinesPastWidth(const QString& Page, qreal Width) const;
  // Takes Page to draw; the sheets it fills.
  int Begin(const QString& Page);
  // The glyphs of the page's sheet Sheet (from 0), in its document's
  // coordinates.
  void Draw(QPainter& Painter, int Sheet);

 private:
  bool check(char16_t C);
  bool verify(char16_t C);

  QFont font_;
  QRawFont raw_;
  bool usable_ = false;
  bool wraps_ = false;
  qreal advance_ = 0;
  qreal x0_ = 0;          // the first glyph's origin
  qreal baseline0_ = 0;   // the first line's baseline
  qreal pitch_ = 0;       // from a line to the next
  qreal sheetStep_ = 0;   // from a sheet's first line to the next sheet's
  qreal rightEdge_ = 0;   // past it a glyph draws nothing
  qreal lineWidth_ = 0;
  int perSheet_ = 0;
  enum : uint8_t { kUnknown, kYes, kNo };
  std::vector<uint8_t> state_ = std::vector<uint8_t>(0x10000, kUnknown);
  std::vector<quint32> glyph_ = std::vector<quint32>(0x10000, 0);
  std::vector<bool> visible_ = std::vector<bool>(0x10000, false);
  QString checked_;
  const QString* page_ = nullptr;
  std::vector<qsizetype> starts_;  // of the page's lines, and its end + 1
  QList<quint32> indexes_;
  QList<QPointF> positions_;
};

DirectSheets::DirectSheets(const PlainPageSetup& Setup) {
  font_.fromString(Setup.font);
  const QTextOption& o = Setup.option;
  const Qt::Alignment h = o.alignment() & Qt::AlignHorizontal_Mask;
  // Only what lays every line out alike from its left edge.
  if ((h != 0 && h != Qt::AlignLeft && h != (Qt::AlignLeft | Qt::AlignAbsolute)) ||
      o.textDirection() == Qt::RightToLeft ||  // Auto: left to right, no character taken is of the right-to-left
      (o.flags() & (QTextOption::ShowTabsAndSpaces | QTextOption::ShowLineAndParagraphSeparators |
                    QTextOption::ShowDocumentTerminator | QTextOption::AddSpaceForLineAndParagraphSeparators)) ||
      font_.letterSpacing() != 0 || font_.wordSpacing() != 0 || font_.underline() || font_.overline() ||
      font_.strikeOut() || font_.capitalization() != QFont::MixedCase || Setup.frame.border() != 0 ||
      Setup.frame.background().style() != Qt::NoBrush) {
    return;
  }
  wraps_ = o.wrapMode() != QTextOption::NoWrap && o.wrapMode() != QTextOption::ManualWrap;

  // A probe page of three sheets and more, every other line empty.
  const qreal height = Setup.pageSize.height();
  const qreal spacing = std::max<qreal>(1, QFontMetricsF(font_).lineSpacing());
  const int lines = std::min(20000, 3 * static_cast<int>(std::ceil(height / (0.5 * spacing))) + 4);
  QString text;
  for (int i = 0; i < lines; ++i) text += i % 2 ? QStringLiteral("\n") : QStringLiteral("\nxx");
  text.remove(0, 1);
  QTextDocument doc;
  FillPage(doc, Setup, OwnFrame(Setup), text);
  doc.pageCount();
  std::vector<qreal> tops;
  qreal ascent = -1;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const QTextLayout* layout = b.layout();
    if (layout->lineCount() != 1) return;
    const QTextLine line = layout->lineAt(0);
    tops.push_back(layout->position().y() + line.y());
    if (b.text().isEmpty()) continue;
    const QList<QGlyphRun> runs = line.glyphRuns();
    if (runs.size() != 1 || runs[0].positions().size() != 2) return;
    const QPointF at = layout->position() + runs[0].positions()[0];
    const qreal above = at.y() - tops.back();
    if (ascent < 0) {
      ascent = above;
      x0_ = at.x();
      raw_ = runs[0].rawFont();
      advance_ = runs[0].positions()[1].x() - runs[0].positions()[0].x();  // as the document sets it
      lineWidth_ = line.width();
    } else if (above != ascent || at.x() != x0_ || runs[0].rawFont() != raw_) {
      return;
    }
  }
  while (perSheet_ < static_cast<int>(tops.size()) && tops[static_cast<size_t>(perSheet_)] < height) ++perSheet_;
  if (ascent < 0 || perSheet_ < 2 || static_cast<int>(tops.size()) < 2 * perSheet_ + 1) return;
  pitch_ = tops[1] - tops[0];
  sheetStep_ = tops[static_cast<size_t>(perSheet_)] - tops[0];
  for (size_t k = 0; k < tops.size(); ++k) {
    const size_t sheet = k / static_cast<size_t>(perSheet_);
    const size_t slot = k % static_cast<size_t>(perSheet_);
    if (tops[k] != tops[0] + static_cast<qreal>(sheet) * sheetStep_ + static_cast<qreal>(slot) * pitch_ ||
        static_cast<size_t>(std::floor(tops[k] / height)) != sheet)
      return;
  }
  baseline0_ = tops[0] + ascent;
  usable_ = check(u'x');  // and of that advance alone
  rightEdge_ = Setup.pageSize.width() + advance_;
}

// A character the font draws alone, of the one advance, with nothing
// between it and any character checked before: on either side of each.
bool DirectSheets::check(char16_t C) {
  uint8_t& state = state_[C];
  if (state == kUnknown) state = verify(C) ? kYes : kNo;
  return state == kYes;
}

bool DirectSheets::verify(char16_t C) {
  const QChar c(C);
  if (c.isSurrogate()) return false;
  switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
      return false;
    default:
      break;
  }
  switch (c.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirWS:
    case QChar::DirON:
      break;
    default:
      return false;
  }
  if (!raw_.supportsCharacter(c)) return false;
  QString probe(2, c);
  for (QChar before : std::as_const(checked_)) {
    probe += before;
    probe += c;
  }
  QTextLayout layout(probe, font_);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  if (runs.size() != 1 || runs[0].rawFont() != raw_) return false;
  const QList<quint32> indexes = runs[0].glyphIndexes();
  const QList<QPointF> at = runs[0].positions();
  if (indexes.size() != probe.size() || at.size() != probe.size()) return false;
  if (advance_ <= 0) return false;
  for (qsizetype i = 0; i < probe.size(); ++i) {
    const bool self = i == 0 || i % 2 == 1;  // C, C, then each checked one and C
    const quint32 expected = self ? indexes[0] : glyph_[probe[i].unicode()];
    if (indexes[i] != expected || at[i].y() != at[0].y() || at[i].x() != at[0].x() + static_cast<qreal>(i) * advance_)
      return false;
  }
  glyph_[C] = indexes[0];
  visible_[C] = !raw_.pathForGlyph(indexes[0]).isEmpty();
  checked_ += c;
  return true;
}

bool DirectSheets::Direct(const QString& Page) {
  if (!usable_) return false;
  qsizetype column = 0;
  for (const QChar c : Page) {
    if (c == QLatin1Char('\n')) {
      column = 0;
      continue;
    }
    if (!check(c.unicode())) return false;
    // A line that would wrap: one that reaches the line's end.
    if (wraps_ && static_cast<qreal>(++column) * advance_ >= lineWidth_) return false;
  }
  return true;
}

int DirectSheets::LinesPastWidth(const QString& Page, qreal Width) const {
  int cut = 0;
  qsizetype start = 0;
  while (start <= Page.size()) {
    qsizetype end = Page.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = Page.size();
    qsizetype last = end;  // past the last glyph that shows
    while (last > start && !visible_[Page[last - 1].unicode()]) --last;
    if (last > start && x0_ + static_cast<qreal>(last - start) * advance_ > Width) ++cut;
    start = end + 1;
  }
  return cut;
}

int DirectSheets::Begin(const QString& Page) {
  page_ = &Page;
  starts_.assign(1, 0);
  for (qsizetype at = Page.indexOf(QLatin1Char('\n')); at >= 0; at = Page.indexOf(QLatin1Char('\n'), at + 1))
    starts_.push_back(at + 1);
  starts_.push_back(Page.size() + 1);
  const int lines = static_cast<int>(starts_.size()) - 1;
  return (lines + perSheet_ - 1) / perSheet_;
}

void DirectSheets::Draw(QPainter& Painter, int Sheet) {
  indexes_.clear();
  positions_.clear();
  const QChar* text = page_->constData();
  const size_t first = static_cast<size_t>(Sheet) * static_cast<size_t>(perSheet_);
  const size_t end = std::min(starts_.size() - 1, first + static_cast<size_t>(perSheet_));
  const qreal top = baseline0_ + static_cast<qreal>(Sheet) * sheetStep_;
  for (size_t line = first; line < end; ++line) {
    const qreal y = top + static_cast<qreal>(line - first) * pitch_;
    const qsizetype from = starts_[line];
    const qsizetype to = starts_[line + 1] - 1;
    for (qsizetype i = from; i < to; ++i) {
      const qreal x = x0_ + static_cast<qreal>(i - from) * advance_;
      if (x >= rightEdge_) break;
      const char16_t c = text[i].unicode();
      if (!visible_[c]) continue;
      indexes_.push_back(glyph_[c]);
      positions_.push_back(QPointF(x, y));
    }
  }
  if (indexes_.isEmpty()) return;
  QGlyphRun run;
  run.setRawFont(raw_);
  run.setGlyphIndexes(indexes_);
  run.setPositions(positions_);
  Painter.setPen(QColor(Qt::black));
  Painter.drawGlyphRun(QPointF(0, 0), run);
}


// Sheets drawn as QTextDocument::print draws a paged document: scaled from
// the layout's resolution to the device's and its page, a sheet per page.
class SheetPainter {
 public:
  SheetPainter(QPagedPaintDevice& Device, const QSizeF& PageSize, QPrinter* Printer)
      : device_(Device), printer_(Printer), painter_(&Device), body_(QPointF(0, 0), PageSize) {
    if (!painter_.isActive()) throw Exception("Printing failed");
    const qreal dpiX = qreal(Device.logicalDpiX()) / qt_defaultDpiX();
    const qreal dpiY = qreal(Device.logicalDpiY()) / qt_defaultDpiY();
    painter_.scale(dpiX, dpiY);
    painter_.scale(Device.width() / (PageSize.width() * dpiX), Device.height() / (PageSize.height() * dpiY));
  }
  // A page drawn directly; false when the printer has stopped.
  bool Direct(DirectSheets& Sheets, const QString& Page) {
    cut_ += Sheets.LinesPastWidth(Page, body_.width());
    const int count = Sheets.Begin(Page);
    for (int index = 0; index < count; ++index)
      if (!sheet(index, [&](const QRectF&) { Sheets.Draw(painter_, index); })) return false;
    return true;
  }
  bool Document(QTextDocument& Doc) {
    const int pages = Doc.pageCount();  // laid out
    cut_ += LinesPastWidth(Doc, body_.width());
    for (int index = 0; index < pages; ++index)
      if (!sheet(index, [&](const QRectF& view) {
            QAbstractTextDocumentLayout::PaintContext ctx;
            ctx.clip = view;
            ctx.palette.setColor(QPalette::Text, Qt::black);
            Doc.documentLayout()->draw(&painter_, ctx);
          }))
        return false;
    return true;
  }
  // The sheets printed.
  int End() {
    painter_.end();
    return printed_;
  }
  // The lines of the pages given that run past the sheet's edge.
  int Cut() const { return cut_; }

 private:
  bool sheet(int index, const std::function<void(const QRectF&)>& draw) {
    if (printer_ && (printer_->printerState() == QPrinter::Aborted || printer_->printerState() == QPrinter::Error))
      return false;
    if (printed_ > 0) device_.newPage();
    painter_.save();
    painter_.translate(body_.left(), body_.top() - index * body_.height());
    const QRectF view(0, index * body_.height(), body_.width(), body_.height());
    painter_.setClipRect(view);
    draw(view);
    painter_.restore();
    ++printed_;
    return true;
  }

  QPagedPaintDevice& device_;
  QPrinter* printer_;
  QPainter painter_;
  QRectF body_;
  int printed_ = 0;
  int cut_ = 0;
};

// --- A PDF file made in parts ------------------------------------------------
//
// Qt's PDF writer takes nine tenths of a long text report's time, most of
// it compressing and formatting glyph by glyph, on one thread. Printed to
// a PDF file, the report is made in parts of a few pages instead, each a
// PDF of its own written on a thread by Qt, and the parts are joined: their
// objects renumbered one after another (each part keeps its own subset of
// the font), their pages in one page tree.

// The printer's page as Qt's PDF writer takes it.
struct PdfShape {
  int resolution = 1200;
  QPageLayout layout;
  QPagedPaintDevice::PdfVersion version = QPagedPaintDevice::PdfVersion_1_4;
  QString title, creator;
  void Apply(QPdfWriter& Writer) const {
    Writer.setResolution(resolution);
    Writer.setPageLayout(layout);
    Writer.setPdfVersion(version);
    Writer.setTitle(title);
    Writer.setCreator(creator);
  }
};

struct Part {
  QByteArray pdf;
  int sheets = 0;
  int cut = 0;
};

Part RenderPart(const PlainPageSetup& Setup, const PdfShape& Shape, DirectSheets& Direct,
                const std::vector<QString>& Pages) {
  Part part;
  QBuffer buffer(&part.pdf);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  Shape.Apply(writer);
  SheetPainter sheets(writer, Setup.pageSize, nullptr);
  for (const QString& page : Pages) {
    if (Direct.Direct(page)) {
      sheets.Direct(Direct, page);
      continue;
    }
    QTextDocument doc;
    FillPage(doc, Setup, OwnFrame(Setup), page);
    sheets.Document(doc);
  }
  part.sheets = sheets.End();
  part.cut = sheets.Cut();
  return part;
}

// The pages into the printer's PDF file in parts; -1 when Qt's writer
// would not make the printer's sheets (no page was taken then).
int PrintPdfInParts(QPrinter& Printer, const PlainPageSetup& Setup, const std::function<bool(QString&)>& NextPage,
                    int& CutLines) {
  if (Printer.outputFormat() != QPrinter::PdfFormat || Printer.outputFileName().isEmpty() ||
      Printer.printerState() != QPrinter::Idle)
    return -1;
  PdfShape shape;
  shape.resolution = Printer.resolution();
  shape.layout = Printer.pageLayout();
  shape.version = Printer.pdfVersion();
  shape.title = Printer.docName();
  shape.creator = Printer.creator();
  // A part of two empty sheets: of the printer's shape, and one to join?
  QByteArray probe;
  {
    QBuffer buffer(&probe);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    shape.Apply(writer);
    if (writer.width() != Printer.width() || writer.height() != Printer.height() ||
        writer.logicalDpiX() != Printer.logicalDpiX() || writer.logicalDpiY() != Printer.logicalDpiY())
      return -1;
    QPainter painter(&writer);
    writer.newPage();
  }
  try {
    if (PdfJoin::CountPages(std::string_view(probe.constData(), static_cast<size_t>(probe.size()))) != 2) return -1;
  } catch (const Exception&) {
    return -1;
  }
  const int threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  LayoutThreads pool(threads);
  std::vector<std::unique_ptr<DirectSheets>> direct(static_cast<size_t>(threads));  // each its thread's
  std::deque<std::future<Part>> ahead;
  struct Drain {  // no task may outlive what it reads; each thread's fonts go on it
    LayoutThreads& pool;
    std::vector<std::unique_ptr<DirectSheets>>& direct;
    std::deque<std::future<Part>>& ahead;
    ~Drain() {
      for (auto& f : ahead)
        if (f.valid()) f.wait();
      std::vector<std::future<void>> gone;
      for (int t = 0; t < pool.Count(); ++t) {
        auto& slot = direct[static_cast<size_t>(t)];
        auto task = std::make_shared<std::packaged_task<void()>>([&slot] { slot.reset(); });
        gone.push_back(task->get_future());
        pool.Run(t, [task] { (*task)(); });
      }
      for (auto& f : gone) f.wait();
    }
  } drain{pool, direct, ahead};
  constexpr size_t kPartPages = 100;
  PdfJoin join(Printer.outputFileName().toStdString(), 1, 0);
  int sheets = 0;
  size_t submitted = 0;
  bool more = true;
  while (more || !ahead.empty()) {
    while (more && ahead.size() < static_cast<size_t>(threads + 2)) {
      std::vector<QString> pages;
      QString text;
      while (pages.size() < kPartPages && (more = NextPage(text))) pages.push_back(std::move(text));
      if (pages.empty()) break;
      const size_t thread = submitted++ % static_cast<size_t>(threads);
      auto task = std::make_shared<std::packaged_task<Part()>>(
          [&Setup, &shape, &slot = direct[thread], pages = std::move(pages)] {
            if (!slot) slot = std::make_unique<DirectSheets>(Setup);
            return RenderPart(Setup, shape, *slot, pages);
          });
      ahead.push_back(task->get_future());
      pool.Run(static_cast<int>(thread), [task] { (*task)(); });
    }
    if (ahead.empty()) break;
    const Part part = ahead.front().get();
    ahead.pop_front();
    join.Add(std::string_view(part.pdf.constData(), static_cast<size_t>(part.pdf.size())));
    sheets += part.sheets;
    CutLines += part.cut;
  }
  join.Finish();
  return sheets;
}

}  // namespace

int LinesPastWidth(const QTextDocument& Doc, qreal Width) {
  int cut = 0;
  for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
    const QTextLayout* layout = b.layout();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      if (layout->position().x() + line.x() + line.naturalTextWidth() > Width + 0.01) ++cut;
    }
  }
  return cut;
}

int PrintPlainPages(QPrinter& Printer, const PlainPageSetup& Setup, const std::function<bool(QString&)>& NextPage,
                    int* CutLines) {
  int cut = 0;
  struct Tell {  // whatever way the print ends
    int* to;
    const int& cut;
    ~Tell() {
      if (to) *to = cut;
    }
  } tell{CutLines, cut};
  if (const int sheets = PrintPdfInParts(Printer, Setup, NextPage, cut); sheets >= 0) return sheets;
  DirectSheets direct(Setup);
  const int threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  std::unique_ptr<LayoutThreads> pool;  // until the painter has ended: the fonts are its
  using Page = std::unique_ptr<QTextDocument, PrintDocumentDelete>;
  struct Ahead {
    QString text;  // drawn directly
    std::future<Page> doc;  // or laid out on a thread
  };
  std::deque<Ahead> ahead;
  size_t submitted = 0;
  auto submit = [&](QString text) {
    if (direct.Direct(text)) {
      ahead.push_back({std::move(text), {}});
      return;
    }
    if (!pool) pool = std::make_unique<LayoutThreads>(threads);
    const int thread = static_cast<int>(submitted++ % static_cast<size_t>(threads));
    auto task = std::make_shared<std::packaged_task<Page()>>([text = std::move(text), &Setup, frame = OwnFrame(Setup),
                                                              pool = pool.get(), thread] {
      Page doc(new QTextDocument, PrintDocumentDelete{pool, thread});
      FillPage(*doc, Setup, frame, text);
      // Laid out here, the shaped text kept for the painting.
      for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
      doc->pageCount();
      return doc;
    });
    ahead.push_back({QString(), task->get_future()});
    pool->Run(thread, [task] { (*task)(); });
  };
  struct Drain {  // no task may outlive what it reads
    std::deque<Ahead>& ahead;
    ~Drain() {
      for (Ahead& a : ahead)
        if (a.doc.valid()) a.doc.wait();
    }
  } drain{ahead};

  SheetPainter sheets(Printer, Setup.pageSize, &Printer);
  bool more = true;
  while (more || !ahead.empty()) {
    while (more && ahead.size() < static_cast<size_t>(3 * threads)) {
      QString text;
      if (!NextPage(text)) more = false;
      else submit(std::move(text));
    }
    if (ahead.empty()) break;
    Ahead next = std::move(ahead.front());
    ahead.pop_front();
    if (!next.doc.valid() ? !sheets.Direct(direct, next.text) : !sheets.Document(*next.doc.get())) break;
  }
  const int printed = sheets.End();
  cut = sheets.Cut();
  if (Printer.printerState() == QPrinter::Error) throw Exception("Printing failed");
  return printed;
}

}  // namespace varlen
