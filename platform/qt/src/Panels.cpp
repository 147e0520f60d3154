// Panels with captions and splitters that resize their neighbour.
#include "varlen/platform/qt/Panels.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace varlen {

// Draws captioned panels and lets a thin bar resize the aligned widget beside it. Colours pass
// through ToQColor, which reads red from the lowest byte, into the palette's Window role that
// auto-fill paints. A splitter finds its neighbour by alignment side and the varlenAlignSeq
// property. A press stores the pointer position and the neighbour's extent, each move works out a
// target from those two, and MoveBy limits the new extent, applies it and fires OnMoved.
QColor ToQColor(TColor Color) {
  const TColor rgb = ColorToRGB(Color);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

TPanel::TPanel(QWidget* Parent) : QFrame(Parent) {
  setAutoFillBackground(true);
  SetColor(clBtnFace);
  SetBevelOuter(bvRaised);
  resize(185, 41);
}

void TPanel::SetCaption(std::string_view Utf8) {
  caption_.assign(Utf8);
  update();
}

void TPanel::SetColor(TColor Value) {
  color_ = Value;
  QPalette p = palette();
  p.setColor(QPalette::Window, ToQColor(Value));
  setPalette(p);
}

void TPanel::SetBevelOuter(TBevelCut Value) {
  switch (Value) {
    case bvNone: setFrameStyle(QFrame::NoFrame); break;
    case bvLowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case bvRaised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
  }
  setLineWidth(1);
}

void TPanel::SetFontSpec(std::string_view Family, int PointSize) {
  QFont f = font();
  f.setFamily(QString::fromUtf8(Family.data(), static_cast<qsizetype>(Family.size())));
  // Zero or a negative size keeps the present one, so the family can be changed alone.
  if (PointSize > 0) f.setPointSize(PointSize);
  setFont(f);
}

void TPanel::paintEvent(QPaintEvent* Event) {
  // The frame goes first; the caption is then centred in the contents rectangle, clear of the
  // bevel.
  QFrame::paintEvent(Event);
  if (caption_.empty()) return;
  QPainter painter(this);
  painter.setFont(font());
  painter.drawText(contentsRect(), Qt::AlignCenter, QString::fromStdString(caption_));
}

void TPanel::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  if (OnResize) GuardedCall([&] { OnResize(this); });
}

TSplitter::TSplitter(QWidget* Parent) : QFrame(Parent) {
  setAutoFillBackground(true);
  SetColor(clBtnFace);
  resize(3, 3);
  SetSplitterAlign(alLeft);
}

void TSplitter::SetSplitterAlign(TAlign Value) {
  // A bar aligned to the top or bottom moves up and down, so it needs the vertical split cursor.
  const bool vertical = Value == alTop || Value == alBottom;
  setCursor(vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
  SetWidgetAlign(this, Value);
}

void TSplitter::SetThickness(int Value) { SetWidgetExtent(this, Value); }

void TSplitter::SetColor(TColor Value) {
  QPalette p = palette();
  p.setColor(QPalette::Window, ToQColor(Value));
  setPalette(p);
}

// Among siblings aligned to the same side, takes the one with the highest sequence number below
// the bar's own. With the bar at 5 and siblings at 2, 4 and 7, the widget at 4 is chosen.
QWidget* TSplitter::ResizedControl() {
  QWidget* parent = parentWidget();
  if (!parent) return nullptr;
  const TAlign side = GetWidgetAlign(this);
  const qint64 mySeq = property("varlenAlignSeq").toLongLong();
  QWidget* best = nullptr;
  qint64 bestSeq = -1;
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // isHidden is true only for widgets hidden explicitly, so the search also works before the
    // parent window is shown.
    if (!w || w == this || w->isHidden() || GetWidgetAlign(w) != side) continue;
    const qint64 seq = w->property("varlenAlignSeq").toLongLong();
    if (seq < mySeq && seq > bestSeq) {
      best = w;
      bestSeq = seq;
    }
  }
  return best;
}

// Positive Delta means down or right. A right-aligned control 100 wide shrinks to 80 for a Delta
// of 20, as its sign is -1.
void TSplitter::MoveBy(int Delta) {
  QWidget* control = ResizedControl();
  QWidget* parent = parentWidget();
  if (!control || !parent) return;
  const TAlign side = GetWidgetAlign(this);
  const bool vertical = side == alTop || side == alBottom;
  const int extent = vertical ? control->height() : control->width();
  // A top or left control grows when the bar moves down or right.
  const int sign = (side == alTop || side == alLeft) ? 1 : -1;
  // Room the client keeps: the parent's extent less everything else aligned.
  QWidget* client = nullptr;
  for (QObject* o : parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isHidden() && GetWidgetAlign(w) == alClient) client = w;
  int room = std::numeric_limits<int>::max();
  // With a client 200 wide and a MinSize of 30 the room is 170, so a control of 100 may grow to
  // 270. A client already below MinSize gives negative room, which counts as zero.
  if (client) room = (vertical ? client->height() : client->width()) - MinSize;
  int wanted = extent + sign * Delta;
  wanted = std::min(wanted, extent + std::max(0, room));
  // Applied after the upper limit, so the minimum wins when the two conflict.
  wanted = std::max(wanted, MinSize);
  SetWidgetExtent(control, wanted);
  if (OnMoved) GuardedCall([&] { OnMoved(this); });
}

int TSplitter::Along(const QPointF& GlobalPos) const {
  const TAlign side = GetWidgetAlign(this);
  return static_cast<int>(side == alTop || side == alBottom ? GlobalPos.y() : GlobalPos.x());
}

void TSplitter::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QFrame::mousePressEvent(Event);
  dragging_ = true;
  // Global coordinates are needed because the bar itself moves during the drag, which would shift
  // local ones.
  dragOrigin_ = Along(Event->globalPosition());
  QWidget* control = ResizedControl();
  const TAlign side = GetWidgetAlign(this);
  dragStartExtent_ = !control ? 0 : (side == alTop || side == alBottom ? control->height() : control->width());
}

void TSplitter::mouseMoveEvent(QMouseEvent* Event) {
  if (!dragging_) return QFrame::mouseMoveEvent(Event);
  QWidget* control = ResizedControl();
  if (!control) return;
  const TAlign side = GetWidgetAlign(this);
  const int current = side == alTop || side == alBottom ? control->height() : control->width();
  const int sign = (side == alTop || side == alLeft) ? 1 : -1;
  // Measured from the start of the drag, so pointer travel beyond a limit does not add up. From a
  // start extent of 100, a move of 40 gives 140; if the control is now 120 wide, MoveBy gets 20.
  const int target = dragStartExtent_ + sign * (Along(Event->globalPosition()) - dragOrigin_);
  // MoveBy applies the sign again, so multiplying by it here cancels out for right and bottom
  // controls.
  if (target != current) MoveBy(sign * (target - current));
}

void TSplitter::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) dragging_ = false;
  QFrame::mouseReleaseEvent(Event);
}

}  // namespace varlen
