// The installed print dialog and the headless one.
#include "varlen/platform/PrintDialog.h"

#include "ServiceSlot.h"

namespace varlen {
namespace {

// Sends print dialogs to the service held in Slot and supplies a headless one that replies from a
// queue. QueueCancel and QueueChoice add replies, Execute uses up one per call, and mutex_ guards
// both the queue and the record.
ServiceSlot<PrintDialogService, HeadlessPrintDialog>& Slot() {
  static ServiceSlot<PrintDialogService, HeadlessPrintDialog> slot;
  return slot;
}

}  // namespace

bool HeadlessPrintDialog::Execute(PrintDialogParams& Params) {
  std::lock_guard lock(mutex_);
  // Recorded before a reply is applied, so Shown gives what the caller passed in, not the range
  // chosen.
  shown_.push_back(Params);
  // With nothing queued the dialog counts as confirmed and Params stays unchanged.
  if (answers_.empty()) return true;
  const Answer a = answers_.front();
  answers_.pop_front();
  // A cancel is used up too, but leaves Params alone.
  if (!a.Confirm) return false;
  Params.AllPages = false;
  Params.FromPage = a.From;
  Params.ToPage = a.To;
  return true;
}

void HeadlessPrintDialog::QueueCancel() {
  std::lock_guard lock(mutex_);
  answers_.push_back({false, 0, 0});
}

// The pages are passed on unchecked: QueueChoice(2, 5) makes Execute clear AllPages and set pages
// 2 to 5.
void HeadlessPrintDialog::QueueChoice(int From, int To) {
  std::lock_guard lock(mutex_);
  answers_.push_back({true, From, To});
}

std::vector<PrintDialogParams> HeadlessPrintDialog::Shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

PrintDialogService& PrintDialogs() { return Slot().Get(); }

std::unique_ptr<PrintDialogService> SetPrintDialogService(std::unique_ptr<PrintDialogService> service) {
  return Slot().Set(std::move(service));
}

bool ExecutePrintDialog(PrintDialogParams& Params) { return PrintDialogs().Execute(Params); }

}  // namespace varlen
