// Print canvas in 1/300-inch units over a QPainter, and bitmaps.
#include "varlen/platform/qt/Canvas.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include "varlen/platform/qt/Panels.h"

namespace varlen {
namespace {

// Draws text, lines and images on one band of a page, with coordinates in print units counted from
// the band's top left corner. The constructor shifts and scales the painter and the destructor
// restores it, so the painter must outlive the canvas. Font, pen and brush are plain fields; the
// drawing methods apply the ones they need just before use. TextOut, MoveTo and LineTo share one
// pen position.
QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

TCanvas::TCanvas(QPainter& Painter, const QRectF& Band) : painter_(Painter), band_(Band) {
  QPaintDevice* device = painter_.device();
  // At 600 dpi the scale is 2, so a band 1200 pixels wide is 600 units wide.
  scale_ = device ? device->logicalDpiX() / kUnitsPerInch : 1.0;
  painter_.save();
  painter_.translate(band_.topLeft());
  painter_.scale(scale_, scale_);
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

TCanvas::~TCanvas() { painter_.restore(); }

int TCanvas::Width() const { return static_cast<int>(band_.width() / scale_ + 0.5); }
int TCanvas::Height() const { return static_cast<int>(band_.height() / scale_ + 0.5); }

// A 12 point font becomes 12 * 300 / 72 = 50 units high. The text colour goes into the painter's
// pen, which ApplyPen overwrites.
void TCanvas::ApplyFont() {
  QFont f(FromUtf8(Font.Name));
  // Points to units: the painter's scale must not enlarge the font again.
  f.setPixelSize(std::max(1, static_cast<int>(Font.Size * kUnitsPerInch / 72.0 + 0.5)));
  f.setBold(Font.Style.Contains(fsBold));
  f.setItalic(Font.Style.Contains(fsItalic));
  f.setUnderline(Font.Style.Contains(fsUnderline));
  f.setStrikeOut(Font.Style.Contains(fsStrikeOut));
  painter_.setFont(f);
  painter_.setPen(ToQColor(Font.Color));
}

void TCanvas::ApplyPen() {
  // At least 1, as Qt draws a pen of width 0 one pixel thin at any scale.
  painter_.setPen(QPen(ToQColor(PenColor), std::max(1, PenWidth)));
  painter_.setBrush(ToQColor(BrushColor));
}

void TCanvas::TextOut(int X, int Y, std::string_view Text) {
  ApplyFont();
  const QFontMetricsF fm(painter_.font(), painter_.device());
  // Y is the top of the text, while drawText expects the baseline, hence the ascent.
  painter_.drawText(QPointF(X, Y + fm.ascent()), FromUtf8(Text));
  penX_ = X + TextWidth(Text);
  penY_ = Y;
}

int TCanvas::TextWidth(std::string_view Text) {
  ApplyFont();
  const QFontMetricsF fm(painter_.font(), painter_.device());
  return static_cast<int>(fm.horizontalAdvance(FromUtf8(Text)) + 0.5);
}

int TCanvas::TextHeight(std::string_view) {
  ApplyFont();
  const QFontMetricsF fm(painter_.font(), painter_.device());
  return static_cast<int>(fm.height() + 0.5);
}

void TCanvas::MoveTo(int X, int Y) {
  penX_ = X;
  penY_ = Y;
}

void TCanvas::LineTo(int X, int Y) {
  ApplyPen();
  painter_.drawLine(QPointF(penX_, penY_), QPointF(X, Y));
  penX_ = X;
  penY_ = Y;
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  ApplyPen();
  painter_.drawRect(QRectF(QPointF(X1, Y1), QPointF(X2, Y2)));
}

void TCanvas::FillRect(int X1, int Y1, int X2, int Y2) {
  painter_.fillRect(QRectF(QPointF(X1, Y1), QPointF(X2, Y2)), ToQColor(BrushColor));
}

// One image pixel covers one unit.
void TCanvas::Draw(int X, int Y, const QImage& Image) { painter_.drawImage(QPointF(X, Y), Image); }

bool TBitmap::LoadFromFile(const std::string& FileName) { return Image.load(QString::fromStdString(FileName)); }

}  // namespace varlen
