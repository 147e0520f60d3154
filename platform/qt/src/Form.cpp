// Top-level forms: flags for the border styles, the menu bar, modal loops.
#include "varlen/platform/qt/Form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Menus.h"

namespace varlen {

// Gives top-level windows border styles, a menu bar, modal running and button keys. ShowModal runs
// a nested event loop until the form is hidden. A button's result reaches SetModalResult, which
// closes the form; closeEvent lets OnClose choose the action, and the hiding that follows makes
// hideEvent quit the loop. Style setters store their value and have ApplyFlags rebuild all window
// flags.
TForm::TForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  // The menu bar sits in the arranging layout, so make it now.
  EnableAlignment(this);
  ApplyFlags();
  resize(400, 300);
}

TForm::~TForm() {
  // Lets a ShowModal that is still running return; it finds its QPointer empty and leaves the
  // members alone.
  if (loop_) loop_->quit();
  if (menu_) RemoveFreeNotification(menu_);
}

std::string TForm::GetCaption() const { return windowTitle().toStdString(); }

void TForm::SetCaption(std::string_view Utf8) {
  setWindowTitle(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  borderStyle_ = Value;
  ApplyFlags();
}

void TForm::SetBorderIcons(bool Value) {
  borderIcons_ = Value;
  ApplyFlags();
}

void TForm::SetStayOnTop(bool Value) {
  stayOnTop_ = Value;
  ApplyFlags();
}

void TForm::ApplyFlags() {
  // setWindowFlags hides a visible window, so it is shown again at the end. This also runs OnShow
  // once more.
  const bool shown = isVisible();
  Qt::WindowFlags f = borderStyle_ == bsDialog ? Qt::Dialog : Qt::Window;
  if (borderStyle_ == bsNone) f |= Qt::FramelessWindowHint;
  if (borderStyle_ == bsToolWindow) f = Qt::Tool;
  if (!borderIcons_ || borderStyle_ == bsDialog) {
    // With CustomizeWindowHint only the named decorations appear: a dialog gets its title and,
    // with border icons, a close button.
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons_) f |= Qt::WindowCloseButtonHint;
  }
  if (stayOnTop_) f |= Qt::WindowStaysOnTopHint;
  setWindowFlags(f);
  // Fixed at the current size, which is why SetClientSize sets a new fixed size for these two
  // styles.
  if (borderStyle_ == bsDialog || borderStyle_ == bsSingle) {
    setFixedSize(size());
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  if (shown) show();
}

void TForm::SetClientSize(int Width, int Height) {
  if (borderStyle_ == bsDialog || borderStyle_ == bsSingle) setFixedSize(Width, Height);
  else resize(Width, Height);
}

void TForm::CenterOnScreen() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void TForm::SetWindowStateOf(TWindowState Value) {
  // Other state bits, such as the active one, are kept.
  Qt::WindowStates state = windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
  if (Value == wsMinimized) state |= Qt::WindowMinimized;
  if (Value == wsMaximized) state |= Qt::WindowMaximized;
  setWindowState(state);
  // A resize clears the widget's maximised state but not its window's: keep
  // the two the same, or a hidden form shows up maximised after all.
  if (QWindow* w = windowHandle(); w && w->windowStates() != (state & ~Qt::WindowActive))
    w->setWindowStates(state & ~Qt::WindowActive);
}

TWindowState TForm::GetWindowStateOf() const {
  // Tested first, as a minimised window can carry the maximised flag too.
  if (windowState() & Qt::WindowMinimized) return wsMinimized;
  if (windowState() & Qt::WindowMaximized) return wsMaximized;
  return wsNormal;
}

void TForm::SetFontSpec(std::string_view Family, int PointSize, bool Bold) {
  QFont f = font();
  f.setFamily(QString::fromUtf8(Family.data(), static_cast<qsizetype>(Family.size())));
  if (PointSize > 0) f.setPointSize(PointSize);
  f.setBold(Bold);
  setFont(f);
}

void TForm::SetMenu(TMainMenu* Menu) {
  // The same menu is set again only if its bar has gone.
  if (menu_ == Menu && (menuBar_ || !Menu)) return;
  if (menu_) RemoveFreeNotification(menu_);
  delete menuBar_;
  menu_ = Menu;
  if (Menu) {
    // Asks to be told when the menu is destroyed, so that Notification can drop the pointer and
    // the bar.
    FreeNotification(Menu);
    menuBar_ = Menu->CreateMenuBar(this);
  }
  if (QLayout* l = layout()) l->setMenuBar(menuBar_);
  else if (menuBar_) menuBar_->setGeometry(0, 0, width(), menuBar_->sizeHint().height());
  if (menuBar_) menuBar_->show();
  RealignChildren(this);
}

void TForm::Notification(TComponent* AComponent, TOperation Operation) {
  TQtControl::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == menu_) {
    menu_ = nullptr;
    delete menuBar_;
  }
}

int TForm::ShowModal() {
  if (loop_) return mrNone;  // already modal
  modalResult_ = 0;
  QPointer<TForm> self(this);
  // Qt ignores a change of modality on a visible window, so hide it first. loop_ is still null
  // here, so hideEvent quits nothing.
  if (isVisible()) hide();
  setWindowModality(Qt::ApplicationModal);
  show();
  BringToFront(this);
  QEventLoop loop;
  loop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  // The form may have been destroyed while the loop ran; from here on members may be touched only
  // if it still exists.
  if (!self) return mrCancel;
  loop_ = nullptr;
  setWindowModality(Qt::NonModal);
  // Closing without a result, for instance by the title bar, counts as Cancel.
  return modalResult_ != 0 ? modalResult_ : mrCancel;
}

void TForm::SetModalResult(int Value) {
  modalResult_ = Value;
  if (Value != 0) close();
}

void TForm::closeEvent(QCloseEvent* Event) {
  TCloseAction action = caHide;
  if (OnClose) GuardedCall([&] { OnClose(this, action); });
  switch (action) {
    case caNone:
      // The refused close also drops the result, so that a later close does not report it.
      modalResult_ = 0;
      Event->ignore();
      return;
    case caMinimize:
      Event->ignore();
      showMinimized();
      return;
    case caFree:
      Event->accept();
      // Deferred, as the form's own event handler is still running.
      deleteLater();
      return;
    case caHide:
      Event->accept();
      return;
  }
}

void TForm::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  // A spontaneous hide comes from the window system, such as minimising, and must not end the
  // modal loop.
  if (loop_ && !Event->spontaneous()) loop_->quit();
}

void TForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (OnShow && !Event->spontaneous()) GuardedCall([this] { OnShow(this); });
}

// Receives keys that the focused child left unhandled. The first visible and enabled button that
// fits is clicked; without one the key goes on to QWidget.
void TForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    for (TButton* b : findChildren<TButton*>())
      if (b->Cancel && b->isVisible() && b->isEnabled()) {
        b->Click();
        return;
      }
  }
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
      (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    for (TButton* b : findChildren<TButton*>())
      if (b->isDefault() && b->isVisible() && b->isEnabled()) {
        b->Click();
        return;
      }
  }
  QWidget::keyPressEvent(Event);
}

}  // namespace varlen
