// The message-dialog service and its headless implementation.
#include "varlen/platform/MessageDialog.h"

#include <cstdio>

namespace varlen {
namespace {

// Sends message and input dialogs to one replaceable, process-wide service. The free functions
// MessageDlg, ShowMessage and InputQuery forward to whatever service is installed, at first a
// headless one. That one waits for no user: it takes queued answers and inputs, falls back to a
// default answer or a cancelled input, and records each dialog in shown_. Its mutex_ guards the
// queues, the record and the echo flag.
const char* const kTypeNames[] = {"Warning", "Error", "Information", "Confirmation", ""};
// Both tables are indexed by enum value, so their order must follow TMsgDlgType and TMsgDlgBtn.
const char* const kButtonNames[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "Help"};

std::mutex g_serviceMutex;
// Callers hold g_serviceMutex, because SetMessageDialogService swaps the pointer behind this
// reference.
std::unique_ptr<MessageDialogService>& Slot() {
  static std::unique_ptr<MessageDialogService> service = std::make_unique<HeadlessMessageDialogs>();
  return service;
}

}  // namespace

int ModalResultOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbHelp: return mrNone;
  }
  return mrNone;
}

// Prefers Yes, then OK, then the first button present from mbNo to mbAll; No with Cancel gives
// mrNo. Help is not considered, so Help alone or an empty set gives mrOk.
int HeadlessMessageDialogs::DefaultAnswer(TMsgDlgButtons Buttons) {
  if (Buttons.Contains(mbYes)) return mrYes;
  if (Buttons.Contains(mbOK)) return mrOk;
  for (int b = mbNo; b <= mbAll; ++b)
    if (Buttons.Contains(static_cast<TMsgDlgBtn>(b))) return ModalResultOf(static_cast<TMsgDlgBtn>(b));
  return mrOk;
}

int HeadlessMessageDialogs::MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
  std::lock_guard lock(mutex_);
  int result = DefaultAnswer(Buttons);
  // A queued answer wins even if its button is not among Buttons.
  if (!answers_.empty()) {
    result = answers_.front();
    answers_.pop_front();
  }
  if (echo_) {
    std::string buttons;
    for (int b = mbYes; b <= mbHelp; ++b)
      if (Buttons.Contains(static_cast<TMsgDlgBtn>(b))) {
        if (!buttons.empty()) buttons += ", ";
        buttons += kButtonNames[b];
      }
    // The bound keeps a type beyond mtCustom from reading past the table.
    const char* kind = DlgType <= mtCustom ? kTypeNames[DlgType] : "";
    std::fprintf(stderr, "%s%s%s [%s]\n", kind, *kind ? ": " : "", Msg.c_str(), buttons.c_str());
  }
  shown_.push_back({Msg, DlgType, Buttons, result});
  return result;
}

// Takes nothing from answers_, so queued answers are matched to MessageDlg calls alone.
void HeadlessMessageDialogs::ShowMessage(const std::string& Msg) {
  std::lock_guard lock(mutex_);
  if (echo_) std::fprintf(stderr, "%s\n", Msg.c_str());
  shown_.push_back({Msg, mtCustom, TMsgDlgButtons{mbOK}, mrOk});
}

bool HeadlessMessageDialogs::InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  std::lock_guard lock(mutex_);
  // Recorded as cancelled first and changed to mrOk once an input is found. The lock is held
  // throughout, so back() is still this entry. Without a queued input, Value stays as it was.
  shown_.push_back({Caption + ": " + Prompt, mtCustom, TMsgDlgButtons{mbOK, mbCancel}, mrCancel});
  if (inputs_.empty()) return false;
  Value = inputs_.front();
  inputs_.pop_front();
  shown_.back().Result = mrOk;
  return true;
}

void HeadlessMessageDialogs::QueueAnswer(int result) {
  std::lock_guard lock(mutex_);
  answers_.push_back(result);
}

void HeadlessMessageDialogs::QueueInput(std::string value) {
  std::lock_guard lock(mutex_);
  inputs_.push_back(std::move(value));
}

void HeadlessMessageDialogs::SetEcho(bool echo) {
  std::lock_guard lock(mutex_);
  echo_ = echo;
}

std::vector<ShownMessage> HeadlessMessageDialogs::Messages() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

// The echo setting survives.
void HeadlessMessageDialogs::Clear() {
  std::lock_guard lock(mutex_);
  shown_.clear();
  answers_.clear();
  inputs_.clear();
}

// The lock covers the lookup but not the use of the reference, so a replaced service must stay
// alive until calls into it have returned.
MessageDialogService& MessageDialogs() {
  std::lock_guard lock(g_serviceMutex);
  return *Slot();
}

std::unique_ptr<MessageDialogService> SetMessageDialogService(std::unique_ptr<MessageDialogService> service) {
  std::lock_guard lock(g_serviceMutex);
  // A null service installs a fresh headless one, so the slot is not left empty. After the swap,
  // service holds the old one, which the caller now owns.
  if (!service) service = std::make_unique<HeadlessMessageDialogs>();
  std::swap(service, Slot());
  return service;
}

// Null when the installed service is of another kind.
HeadlessMessageDialogs* HeadlessDialogs() { return dynamic_cast<HeadlessMessageDialogs*>(&MessageDialogs()); }

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
  return MessageDialogs().MessageDlg(Msg, DlgType, Buttons, HelpCtx);
}

void ShowMessage(const std::string& Msg) { MessageDialogs().ShowMessage(Msg); }

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  return MessageDialogs().InputQuery(Caption, Prompt, Value);
}

}  // namespace varlen
