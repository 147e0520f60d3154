// The Qt message-dialog service: message boxes with the platform's button
// codes (Yes gives 6) and the input box.
//
// Message kinds give the icon and the title (Warning, Error, Information,
// Confirmation; the application's name for custom messages and the simple
// message box). Closing a box without a button gives the result of its
// Cancel, No or OK button, the first of them it has. Texts are UTF-8.
#pragma once

#include <string>

#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/Form.h"

class QLineEdit;

namespace varlen {

class QtMessageDialogService : public MessageDialogService {
 public:
  int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override;
  void ShowMessage(const std::string& Msg) override;
  bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) override;
};

// The input box: a caption, a prompt over an edit field, OK and Cancel.
// Built in code so that programs and tests can reach its parts.
class TInputBox : public TForm {
  Q_OBJECT

 public:
  TInputBox(const std::string& Caption, const std::string& Prompt, const std::string& Value);
  std::string ClassName() const override { return "TInputBox"; }

  QLineEdit* Edit() const { return edit_; }
  std::string GetValue() const;

 private:
  QLineEdit* edit_ = nullptr;
};

}  // namespace varlen
