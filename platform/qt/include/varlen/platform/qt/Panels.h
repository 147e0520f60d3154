// Panels and splitters of forms built in code.
//
// A TPanel is a plain container with an optional centred caption, a
// background colour, a bevel and a resize callback. A TSplitter is a thin
// bar aligned to a side; dragging it changes the extent of the control it
// borders (the visible sibling aligned to the same side just before it),
// never below MinSize, and leaves at least MinSize for the client control.
#pragma once

#include <QFrame>

#include <functional>
#include <string>
#include <string_view>

#include "varlen/platform/qt/Control.h"
#include "varlen/viewerpar/ViewerTypes.h"

namespace varlen {

enum TBevelCut : uint8_t { bvNone = 0, bvLowered, bvRaised };

class TPanel : public QFrame, public TQtControl {
  Q_OBJECT

 public:
  explicit TPanel(QWidget* Parent = nullptr);
  std::string ClassName() const override { return "TPanel"; }
  QWidget* Widget() override { return this; }

  std::string GetCaption() const { return caption_; }
  void SetCaption(std::string_view Utf8);
  // A colour of the report's colour type (system colours resolve).
  void SetColor(TColor Value);
  TColor GetColor() const { return color_; }
  void SetBevelOuter(TBevelCut Value);
  // Font family and size in points.
  void SetFontSpec(std::string_view Family, int PointSize);

  // Called after every change of the panel's size, with the panel as sender.
  std::function<void(TObject* Sender)> OnResize;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  std::string caption_;
  TColor color_ = clBtnFace;
};

class TSplitter : public QFrame, public TQtControl {
  Q_OBJECT

 public:
  explicit TSplitter(QWidget* Parent = nullptr);
  std::string ClassName() const override { return "TSplitter"; }
  QWidget* Widget() override { return this; }

  // Aligns the bar (thickness kept) and picks the matching resize cursor.
  void SetSplitterAlign(TAlign Value);
  void SetThickness(int Value);
  int MinSize = 30;
  void SetColor(TColor Value);

  // The control this splitter resizes now; nullptr when none borders it.
  QWidget* ResizedControl();
  // Moves the bar by Delta pixels (down or right positive), as a drag does.
  void MoveBy(int Delta);

  // Called after a drag has resized the control.
  std::function<void(TObject* Sender)> OnMoved;

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  int Along(const QPointF& GlobalPos) const;

  bool dragging_ = false;
  int dragOrigin_ = 0;
  int dragStartExtent_ = 0;
};

// The colour to paint for a report colour.
QColor ToQColor(TColor Color);

}  // namespace varlen
