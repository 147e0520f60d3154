// Forms (top-level windows) built in code: children aligned to its sides, a
// menu bar from a TMainMenu, modal and modeless showing, a close event that
// decides what closing does, and the border styles of dialogs.
//
// ShowModal shows the form application-modal and returns when the form is
// hidden (closed, or a button with a modal result was pressed), with the
// modal result: mrCancel when it was closed otherwise. A form destroyed
// while shown modally ends the wait too.
#pragma once

#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "varlen/platform/qt/Control.h"

class QEventLoop;

namespace varlen {

class TMainMenu;

enum TCloseAction : uint8_t { caNone = 0, caHide, caFree, caMinimize };
enum TFormBorderStyle : uint8_t { bsNone = 0, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum TWindowState : uint8_t { wsNormal = 0, wsMinimized, wsMaximized };

class TForm : public QWidget, public TQtControl {
  Q_OBJECT

 public:
  explicit TForm(QWidget* Parent = nullptr);
  ~TForm() override;
  std::string ClassName() const override { return "TForm"; }
  QWidget* Widget() override { return this; }

  std::string GetCaption() const;
  void SetCaption(std::string_view Utf8);
  void SetBorderStyle(TFormBorderStyle Value);
  TFormBorderStyle GetBorderStyle() const { return borderStyle_; }
  // Without border icons the title bar offers no close, minimise or maximise.
  void SetBorderIcons(bool Value);
  void SetStayOnTop(bool Value);
  // Client area size (the Width and Height of the form).
  void SetClientSize(int Width, int Height);
  // Centres the form on the screen it is on (the primary screen at first).
  void CenterOnScreen();
  void SetWindowStateOf(TWindowState Value);
  TWindowState GetWindowStateOf() const;
  void SetFontSpec(std::string_view Family, int PointSize, bool Bold = false);

  // The menu bar shown at the top of the form; nullptr removes it. The
  // form does not own the menu; destroying the menu removes the bar.
  void SetMenu(TMainMenu* Menu);
  TMainMenu* GetMenu() const { return menu_; }
  QMenuBar* MenuBar() const { return menuBar_; }

  int ShowModal();
  bool InModal() const { return loop_ != nullptr; }
  int GetModalResult() const { return modalResult_; }
  // A result other than 0 closes the form.
  void SetModalResult(int Value);
  // Asks the form to close: OnClose decides (hide by default).
  void Close() { close(); }

  // Called when the form is asked to close; Action arrives as caHide.
  std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;
  std::function<void(TObject* Sender)> OnShow;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ApplyFlags();

  TMainMenu* menu_ = nullptr;
  QPointer<QMenuBar> menuBar_;
  QEventLoop* loop_ = nullptr;
  int modalResult_ = 0;
  TFormBorderStyle borderStyle_ = bsSizeable;
  bool borderIcons_ = true;
  bool stayOnTop_ = false;
};

}  // namespace varlen
