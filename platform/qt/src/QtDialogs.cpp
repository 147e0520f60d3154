// Message boxes and the input box on Qt.
#include "varlen/platform/qt/QtDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/StdCtrls.h"

namespace varlen {
namespace {

// Shows message boxes and a one-line input box as modal Qt windows and turns the answers into the
// platform's result codes. MessageDlg maps each requested button to a Qt standard button and keeps
// the pairs, so that the clicked button leads back to its kind and from there to a result.
// InputQuery runs a TInputBox, which lays itself out in its constructor, and copies the text out
// after OK. Text converts the UTF-8 strings on their way into Qt.
QString Text(const std::string& s) { return QString::fromStdString(s); }

QMessageBox::StandardButton StandardOf(TMsgDlgBtn b) {
  switch (b) {
    case mbYes: return QMessageBox::Yes;
    case mbNo: return QMessageBox::No;
    case mbOK: return QMessageBox::Ok;
    case mbCancel: return QMessageBox::Cancel;
    case mbAbort: return QMessageBox::Abort;
    case mbRetry: return QMessageBox::Retry;
    case mbIgnore: return QMessageBox::Ignore;
    // QMessageBox has no plain All button; Yes to All is the nearest standard one.
    case mbAll: return QMessageBox::YesToAll;
    case mbHelp: return QMessageBox::Help;
  }
  return QMessageBox::NoButton;
}

QString TitleOf(TMsgDlgType t) {
  switch (t) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirmation");
    // Custom boxes have no title of their own and fall through to the application's name.
    case mtCustom: break;
  }
  return QApplication::applicationName();
}

QMessageBox::Icon IconOf(TMsgDlgType t) {
  switch (t) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

int QtMessageDialogService::MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
  QMessageBox box(IconOf(DlgType), TitleOf(DlgType), Text(Msg), QMessageBox::NoButton, QApplication::activeWindow());
  std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> made;
  // Relies on the button values running without gaps from mbYes to mbHelp; this order is also the
  // order in which they are added.
  for (int b = mbYes; b <= mbHelp; ++b) {
    const auto btn = static_cast<TMsgDlgBtn>(b);
    if (Buttons.Contains(btn)) made.emplace_back(box.addButton(StandardOf(btn)), btn);
  }
  // An empty set still gets an OK button, so the user has an answer to give.
  if (made.empty()) made.emplace_back(box.addButton(QMessageBox::Ok), mbOK);
  // Picks what Escape and closing the window mean: Cancel first, then No, then OK. A Yes and No
  // box therefore answers No. The escapeButton test stops a later preference from replacing an
  // earlier one.
  for (TMsgDlgBtn preferred : {mbCancel, mbNo, mbOK})
    for (auto& [button, kind] : made)
      if (kind == preferred && !box.escapeButton()) box.setEscapeButton(button);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (auto& [button, kind] : made)
    if (button == clicked) return ModalResultOf(kind);
  // Reached when the clicked button is none of those made here, or when there is none.
  return mrCancel;
}

void QtMessageDialogService::ShowMessage(const std::string& Msg) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), Text(Msg), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

bool QtMessageDialogService::InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  TInputBox box(Caption, Prompt, Value);
  // Any other way out leaves the caller's Value as it was.
  if (box.ShowModal() != mrOk) return false;
  Value = box.GetValue();
  return true;
}

TInputBox::TInputBox(const std::string& Caption, const std::string& Prompt, const std::string& Value) {
  setObjectName(QStringLiteral("InputBox"));
  SetBorderStyle(bsDialog);
  SetCaption(Caption);
  auto* label = new TLabel(this);
  label->setObjectName(QStringLiteral("Prompt"));
  label->SetCaption(Prompt);
  label->move(8, 8);
  edit_ = new TEdit(this);
  edit_->setObjectName(QStringLiteral("Value"));
  edit_->setText(Text(Value));
  edit_->selectAll();
  // The margins are 8 on each side. A prompt 300 wide makes the box 316 and the edit 300; a short
  // one leaves the box at 260 and the edit at 244.
  const int width = std::max(260, label->width() + 16);
  edit_->setGeometry(8, label->y() + label->height() + 6, width - 16, edit_->sizeHint().height());
  label->setBuddy(edit_);
  auto* ok = new TButton(this);
  ok->setObjectName(QStringLiteral("OK"));
  ok->SetKind(bkOK);
  auto* cancel = new TButton(this);
  cancel->setObjectName(QStringLiteral("Cancel"));
  cancel->SetKind(bkCancel);
  const int top = edit_->y() + edit_->height() + 12;
  // The buttons are placed from the right edge, Cancel first, because the position of OK is worked
  // out from it.
  cancel->move(width - 8 - cancel->width(), top);
  ok->move(cancel->x() - 8 - ok->width(), top);
  // The height depends on the buttons, so the size is set after them and the box is centred last.
  SetClientSize(width, top + ok->height() + 8);
  CenterOnScreen();
  edit_->setFocus();
}

std::string TInputBox::GetValue() const { return edit_->text().toStdString(); }

}  // namespace varlen
