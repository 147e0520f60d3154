// Controls of forms built in code: the alignment of child controls to the
// sides of their parent, the component identity of Qt widgets, and the guard
// that keeps exceptions out of the Qt event loop.
//
// A control aligned to a side keeps its extent across (the height of a top
// or bottom control, the width of a left or right one) and fills the rest
// of the parent's edge; alClient takes what remains. Controls are arranged
// side by side in the order top, bottom, left, right, then client; within
// one side in the order they were first aligned, so a control that is moved
// to another parent and back keeps its place. Hidden controls take no room.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "varlen/platform/Component.h"

class QLayout;

namespace varlen {

enum TAlign : uint8_t { alNone = 0, alTop, alBottom, alLeft, alRight, alClient };

// Aligns Widget within its parent widget; alNone leaves it where it is put.
// A parent gets the arranging layout on the first aligned child; a parent
// that already has another layout cannot take aligned children (ignored).
void SetWidgetAlign(QWidget* Widget, TAlign Align);
TAlign GetWidgetAlign(const QWidget* Widget);
// The extent an aligned widget keeps: height for alTop/alBottom, width for
// alLeft/alRight. Resizes it and re-arranges the parent.
void SetWidgetExtent(QWidget* Widget, int Extent);
// Moves Widget into NewParent keeping its alignment, its place in the
// alignment order and whether it was shown.
void ReparentWidget(QWidget* Widget, QWidget* NewParent);
// Arranges the aligned children of Parent now.
void RealignChildren(QWidget* Parent);
// Gives Parent the arranging layout before any child is aligned (a form
// that takes a menu bar needs it). Nothing when it has a layout already.
void EnableAlignment(QWidget* Parent);

// Raises a window and makes it active (the offscreen platform has no
// stacking: there it only activates).
void BringToFront(QWidget* Window);

// Runs Action; an exception it throws is shown in the simple message box
// (the class name-less message of a varlen::Exception, what() of others)
// instead of leaving the function. An abort that asks to stay silent (the
// mail layer's user abort, EAbort) shows nothing. Returns False when it
// caught something.
bool GuardedCall(const std::function<void()>& Action);
// The message that GuardedCall would show for the exception being handled;
// empty for a silent abort. Call only inside a catch block.
std::string CurrentExceptionMessage();

// A Qt widget that is also a component: an application may hand it where
// the report expects a control (a viewer parent, a menu), and the report
// hears when it is destroyed. Qt parents own these widgets: they are made
// without a component owner.
class TQtControl : public TComponent {
 public:
  TQtControl() : TComponent(nullptr) {}
  std::string ClassName() const override { return "TQtControl"; }

  virtual QWidget* Widget() = 0;

  int Tag = 0;
  TAlign GetAlign() { return GetWidgetAlign(Widget()); }
  void SetAlign(TAlign Value) { SetWidgetAlign(Widget(), Value); }
  int GetLeft() { return Widget()->x(); }
  int GetTop() { return Widget()->y(); }
  int GetWidth() { return Widget()->width(); }
  int GetHeight() { return Widget()->height(); }
  void SetLeft(int Value) { Widget()->move(Value, Widget()->y()); }
  void SetTop(int Value) { Widget()->move(Widget()->x(), Value); }
  void SetWidth(int Value);
  void SetHeight(int Value);
  void SetBounds(int Left, int Top, int Width, int Height);
  bool GetVisible() { return Widget()->isVisible(); }
  // Shown when its parent is (isVisible needs shown ancestors too).
  bool GetShowing() { return !Widget()->isHidden(); }
  void SetVisible(bool Value) { Widget()->setVisible(Value); }
  bool GetEnabled() { return Widget()->isEnabled(); }
  void SetEnabled(bool Value) { Widget()->setEnabled(Value); }
  std::string GetHint();
  void SetHint(std::string_view Utf8);
};

// An application's widget handed to the system as a control (for example
// as the parent that takes an embedded viewer). Does not own the widget;
// when the widget is destroyed first, Widget() gives nullptr.
class TWidgetRef : public TQtControl {
 public:
  explicit TWidgetRef(QWidget* Widget);
  ~TWidgetRef() override;
  std::string ClassName() const override { return "TWidgetRef"; }
  QWidget* Widget() override { return widget_; }

 private:
  QPointer<QWidget> widget_;
};

// The widget of a control component, or nullptr for other components.
QWidget* WidgetOf(TComponent* Component);

}  // namespace varlen
