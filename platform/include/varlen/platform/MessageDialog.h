// Message dialogs and input boxes: one service that a program chooses at start.
//
// The headless service (the default) writes each message and its buttons to
// standard error and answers from a queue of configured answers; with none
// queued it gives the default answer, chosen so that no asking loop waits for
// ever (Yes where Yes is offered: the engine's retry questions treat Yes as
// "abandon").
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "varlen/platform/SmallSet.h"

namespace varlen {

enum TMsgDlgType : uint8_t { mtWarning = 0, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint8_t { mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbHelp };
using TMsgDlgButtons = SmallSet<TMsgDlgBtn>;

// Dialog results, as the callers test them (Yes is 6).
enum TModalResult : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8
};

// The result a button gives when pressed.
int ModalResultOf(TMsgDlgBtn button);

class MessageDialogService {
 public:
  virtual ~MessageDialogService() = default;
  // Shows a modal message dialog; returns the pressed button's result.
  virtual int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) = 0;
  // The simple message box with an OK button.
  virtual void ShowMessage(const std::string& Msg) = 0;
  // An input box; False when cancelled (Value is then unchanged).
  virtual bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) = 0;
};

// What a headless dialog was asked to show.
struct ShownMessage {
  std::string Text;
  TMsgDlgType DlgType = mtInformation;
  TMsgDlgButtons Buttons;
  int Result = mrNone;
};

class HeadlessMessageDialogs : public MessageDialogService {
 public:
  int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override;
  void ShowMessage(const std::string& Msg) override;
  bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) override;

  // Answers given, in order, to the next dialogs (a result code); then the default.
  void QueueAnswer(int result);
  // Answers given, in order, to the next input boxes; none queued cancels.
  void QueueInput(std::string value);
  // Whether messages are also written to standard error (on by default).
  void SetEcho(bool echo);
  // Every message shown since the last Clear, oldest first.
  std::vector<ShownMessage> Messages() const;
  void Clear();

  static int DefaultAnswer(TMsgDlgButtons Buttons);

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::deque<std::string> inputs_;
  std::vector<ShownMessage> shown_;
  bool echo_ = true;
};

// The service in use; the headless one until a program sets another.
MessageDialogService& MessageDialogs();
// Installs a service for the process; returns the one it replaces.
std::unique_ptr<MessageDialogService> SetMessageDialogService(std::unique_ptr<MessageDialogService> service);
// The installed service when it is the headless one, else nullptr (for tests).
HeadlessMessageDialogs* HeadlessDialogs();

// The platform's message functions, through the installed service.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);
void ShowMessage(const std::string& Msg);
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);

}  // namespace varlen
