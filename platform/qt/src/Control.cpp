// Side alignment of child widgets (a QLayout that arranges children by the
// side they are aligned to) and the exception guard of event handlers.
#include "varlen/platform/qt/Control.h"

#include <cxxabi.h>

#include <QGuiApplication>
#include <QLayout>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <memory>
#include <typeinfo>
#include <vector>

#include "varlen/platform/Exception.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {
namespace {

// Docks child widgets to the sides of their parent and keeps exceptions out of the event loop. A
// widget's side and its place in the docking order are dynamic properties on the widget itself; a
// layout installed on the parent reads them whenever it arranges the children. SetWidgetAlign and
// ReparentWidget keep the layout's item list in step with the properties, and the size setters end
// in RealignChildren so that the neighbours move at once. GuardedCall wraps event handlers and
// shows the text that CurrentExceptionMessage makes of a failure.
constexpr const char* kAlignProp = "varlenAlign";
constexpr const char* kSeqProp = "varlenAlignSeq";

// First-aligned order; survives reparenting because it lives on the widget.
std::atomic<qint64> g_alignSeq{0};

// Takes the widgets side by side out of a shrinking rectangle. Its minimum size is zero and it
// sets no size constraint, so the parent can be made smaller than its children.
class AlignLayout : public QLayout {
 public:
  explicit AlignLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    setSizeConstraint(QLayout::SetNoConstraint);
  }
  // A layout owns its items; deleting them leaves the widgets alone.
  ~AlignLayout() override {
    while (!items_.empty()) delete takeAt(0);
  }

  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override { return {0, 0}; }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

  bool Holds(const QWidget* w) const {
    return std::any_of(items_.begin(), items_.end(), [w](QLayoutItem* i) { return i->widget() == w; });
  }

  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    std::vector<QWidget*> widgets;
    // isHidden rather than isVisible: children of a parent that is not shown yet must be arranged
    // too.
    for (QLayoutItem* item : items_)
      if (QWidget* w = item->widget(); w && !w->isHidden()) widgets.push_back(w);
    std::stable_sort(widgets.begin(), widgets.end(), [](QWidget* a, QWidget* b) {
      return a->property(kSeqProp).toLongLong() < b->property(kSeqProp).toLongLong();
    });
    // Tops and bottoms take the full width first, then left and right share the height that
    // remains, and the client gets the rest. In 400 by 300, a top bar of 30 and a left panel of
    // 100 leave the client 300 by 270. Several client widgets get the same rectangle.
    QRect r = rect;
    for (TAlign side : {alTop, alBottom, alLeft, alRight, alClient}) {
      for (QWidget* w : widgets) {
        if (GetWidgetAlign(w) != side) continue;
        switch (side) {
          case alTop: {
            // The widget's own height is its extent, cut to the room that is left.
            const int h = std::min(w->height(), std::max(0, r.height()));
            w->setGeometry(r.left(), r.top(), r.width(), h);
            r.setTop(r.top() + h);
            break;
          }
          case alBottom: {
            const int h = std::min(w->height(), std::max(0, r.height()));
            // QRect's bottom is the last row inside the rectangle, hence the + 1.
            w->setGeometry(r.left(), r.bottom() + 1 - h, r.width(), h);
            r.setBottom(r.bottom() - h);
            break;
          }
          case alLeft: {
            const int wd = std::min(w->width(), std::max(0, r.width()));
            w->setGeometry(r.left(), r.top(), wd, r.height());
            r.setLeft(r.left() + wd);
            break;
          }
          case alRight: {
            const int wd = std::min(w->width(), std::max(0, r.width()));
            w->setGeometry(r.right() + 1 - wd, r.top(), wd, r.height());
            r.setRight(r.right() - wd);
            break;
          }
          case alClient:
            w->setGeometry(r.left(), r.top(), std::max(0, r.width()), std::max(0, r.height()));
            break;
          case alNone:
            break;
        }
      }
    }
  }

 private:
  std::vector<QLayoutItem*> items_;
};

// Returns null if the parent has a layout of another kind, which is not replaced. A new layout
// installs itself on the parent through its constructor.
AlignLayout* LayoutOf(QWidget* parent, bool create) {
  if (!parent) return nullptr;
  if (auto* l = dynamic_cast<AlignLayout*>(parent->layout())) return l;
  if (!create || parent->layout()) return nullptr;
  return new AlignLayout(parent);
}

void Attach(QWidget* w) {
  // An unaligned widget stays out of the layout and keeps its own geometry.
  if (GetWidgetAlign(w) == alNone) return;
  AlignLayout* layout = LayoutOf(w->parentWidget(), true);
  if (layout && !layout->Holds(w)) layout->addWidget(w);
  if (layout) layout->invalidate();
}

std::string Demangled(const std::type_info& type) {
  int status = 0;
  // The demangler allocates the name with malloc, so it is released with free.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : type.name();
}

// The mail layer's user abort and a plain abort end an action silently; they
// are recognised by class name, as this layer does not depend on mail.
bool IsSilentAbort(const std::exception& e) {
  const std::string name = Demangled(typeid(e));
  // Demangled names begin with their namespace, so the end is compared.
  return name.ends_with("EMapiUserAbort") || name.ends_with("EAbort");
}

}  // namespace

void SetWidgetAlign(QWidget* Widget, TAlign Align) {
  if (!Widget) return;
  const TAlign old = GetWidgetAlign(Widget);
  Widget->setProperty(kAlignProp, static_cast<int>(Align));
  // Given once and then kept, so a change of side does not move the widget in the docking order.
  if (!Widget->property(kSeqProp).isValid()) Widget->setProperty(kSeqProp, ++g_alignSeq);
  if (Align == alNone) {
    if (AlignLayout* l = LayoutOf(Widget->parentWidget(), false)) {
      l->removeWidget(Widget);
      l->invalidate();
    }
    return;
  }
  // Nothing to do if the side is unchanged and the layout already holds the widget.
  if (old != Align || !LayoutOf(Widget->parentWidget(), false) ||
      !LayoutOf(Widget->parentWidget(), false)->Holds(Widget))
    Attach(Widget);
}

TAlign GetWidgetAlign(const QWidget* Widget) {
  if (!Widget) return alNone;
  const QVariant v = Widget->property(kAlignProp);
  return v.isValid() ? static_cast<TAlign>(v.toInt()) : alNone;
}

// Sets the one dimension that docking leaves to the widget: the height at the top or bottom, the
// width at the left or right. For a client or unaligned widget it does nothing.
void SetWidgetExtent(QWidget* Widget, int Extent) {
  if (!Widget) return;
  Extent = std::max(0, Extent);
  switch (GetWidgetAlign(Widget)) {
    case alTop:
    case alBottom:
      Widget->resize(Widget->width(), Extent);
      break;
    case alLeft:
    case alRight:
      Widget->resize(Extent, Widget->height());
      break;
    default:
      return;
  }
  RealignChildren(Widget->parentWidget());
}

void ReparentWidget(QWidget* Widget, QWidget* NewParent) {
  if (!Widget || Widget->parentWidget() == NewParent) return;
  // Noted first, because setParent hides the widget.
  const bool shown = !Widget->isHidden();
  QWidget* oldParent = Widget->parentWidget();
  if (AlignLayout* l = LayoutOf(oldParent, false)) l->removeWidget(Widget);
  Widget->setParent(NewParent);
  // The alignment properties travel with the widget, so it docks to the same side of the new
  // parent.
  Attach(Widget);
  if (shown) Widget->show();
  RealignChildren(oldParent);
  RealignChildren(NewParent);
}

// Arranges at once instead of waiting for the posted layout request; does nothing for a parent
// without an AlignLayout.
void RealignChildren(QWidget* Parent) {
  AlignLayout* l = LayoutOf(Parent, false);
  if (!l) return;
  l->invalidate();
  l->setGeometry(Parent->contentsRect());
  l->activate();
}

void EnableAlignment(QWidget* Parent) { LayoutOf(Parent, true); }

void BringToFront(QWidget* Window) {
  if (!Window) return;
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) Window->raise();
  Window->activateWindow();
}

// Must be called from within a catch block: the bare throw raises the current exception again, and
// without one the program terminates. An empty result means a silent abort. The order of the
// handlers matters, as Exception is itself a std::exception and would lose its detail in the
// second one.
std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const Exception& e) {
    if (IsSilentAbort(e)) return {};
    const std::string detail = e.Detail();
    return detail.empty() ? e.Message() : e.Message() + "\n" + detail;
  } catch (const std::exception& e) {
    return IsSilentAbort(e) ? std::string() : std::string(e.what());
  } catch (...) {
    return "Unknown error";
  }
}

// Returns true if Action ran to its end or was empty, and false after any exception, a silent
// abort included.
bool GuardedCall(const std::function<void()>& Action) {
  try {
    if (Action) Action();
    return true;
  } catch (...) {
    std::string message = CurrentExceptionMessage();
    if (!message.empty()) {
      try {
        ShowMessage(message);
      } catch (...) {
        // A failing message box must not take the program down either.
      }
    }
    return false;
  }
}

void TQtControl::SetWidth(int Value) {
  Widget()->resize(std::max(0, Value), Widget()->height());
  RealignChildren(Widget()->parentWidget());
}

void TQtControl::SetHeight(int Value) {
  Widget()->resize(Widget()->width(), std::max(0, Value));
  RealignChildren(Widget()->parentWidget());
}

// For an aligned widget the next arrangement overrides the position; only its extent from the
// docked side lasts.
void TQtControl::SetBounds(int Left, int Top, int Width, int Height) {
  Widget()->setGeometry(Left, Top, std::max(0, Width), std::max(0, Height));
  RealignChildren(Widget()->parentWidget());
}

std::string TQtControl::GetHint() { return Widget()->toolTip().toStdString(); }

void TQtControl::SetHint(std::string_view Utf8) {
  Widget()->setToolTip(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
}

TWidgetRef::TWidgetRef(QWidget* Widget) : widget_(Widget) {}
TWidgetRef::~TWidgetRef() = default;

// Gives null for a null component and for one that is no control.
QWidget* WidgetOf(TComponent* Component) {
  auto* control = dynamic_cast<TQtControl*>(Component);
  return control ? control->Widget() : nullptr;
}

}  // namespace varlen
