// The drawing surface handed to page-printed events (print header and
// footer), and the bitmap an application hands back for a bitmap request.
//
// A print canvas covers one band of a printed page: the top margin for a
// header, the bottom margin for a footer. Its origin is the band's top-left
// corner at the paper's left edge; its unit is 1/300 inch (a printer dot of
// the usual resolution, whatever the printer's real one), so that
// coordinates such as (50, 40) land a few millimetres into the margin.
// Font sizes are points; text is UTF-8.
#pragma once

#include <QImage>

#include <string>
#include <string_view>

#include "varlen/viewerpar/ViewerTypes.h"

class QPainter;

namespace varlen {

struct TCanvasFont {
  std::string Name = "Arial";
  int Size = 8;  // points
  TFontStyles Style;
  TColor Color = clBlack;
};

class TCanvas {
 public:
  static constexpr double kUnitsPerInch = 300.0;

  // Draws with Painter into the band Band (device coordinates of the
  // painter's device); Painter must outlive the canvas.
  TCanvas(QPainter& Painter, const QRectF& Band);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TCanvasFont Font;
  TColor PenColor = clBlack;
  int PenWidth = 1;
  TColor BrushColor = clWhite;

  // The band's size in canvas units.
  int Width() const;
  int Height() const;

  // Text with its top-left corner at (X, Y).
  void TextOut(int X, int Y, std::string_view Text);
  int TextWidth(std::string_view Text);
  int TextHeight(std::string_view Text);
  void MoveTo(int X, int Y);
  void LineTo(int X, int Y);
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void FillRect(int X1, int Y1, int X2, int Y2);
  // Draws Image with its top-left corner at (X, Y), one image pixel a unit.
  void Draw(int X, int Y, const QImage& Image);

  // The painter, set up for canvas units (for drawing beyond the above).
  QPainter& Painter() { return painter_; }

 private:
  void ApplyFont();
  void ApplyPen();

  QPainter& painter_;
  QRectF band_;
  double scale_;  // device pixels per unit
  int penX_ = 0;
  int penY_ = 0;
};

// A bitmap an application supplies for an image of the shown page.
class TBitmap {
 public:
  TBitmap() = default;
  explicit TBitmap(QImage Image) : Image(std::move(Image)) {}
  // False when the file cannot be read as an image.
  bool LoadFromFile(const std::string& FileName);
  int Width() const { return Image.width(); }
  int Height() const { return Image.height(); }

  QImage Image;
};

}  // namespace varlen
