// The print dialog: which pages to print, asked of the user before printing.
//
// The caller fills PrintDialogParams with what the dialog offers and
// presets; Execute shows it and, when the user confirms, leaves the choice
// in the same structure. A GUI dialog may also change the current printer
// and its orientation (through the printer service).
//
// The headless dialog shows nothing and confirms the presets as they are,
// unless a test queued other answers.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace varlen {

struct PrintDialogParams {
  bool PageNumbersEnabled = true;   // the "pages from ... to" choice is offered
  bool PrintToFileEnabled = false;  // the "print to file" box is offered
  int MinPage = 1;                  // limits of the page numbers the user may enter
  int MaxPage = 9999;
  int FromPage = 1;                 // preset, and the choice afterwards
  int ToPage = 9999;
  bool AllPages = true;             // the whole range selected (preset and choice)
};

class PrintDialogService {
 public:
  virtual ~PrintDialogService() = default;
  // Shows the dialog; True when confirmed (Params then hold the choice,
  // FromPage <= ToPage within MinPage..MaxPage when AllPages is False),
  // False when cancelled (Params unchanged).
  virtual bool Execute(PrintDialogParams& Params) = 0;
};

class HeadlessPrintDialog : public PrintDialogService {
 public:
  bool Execute(PrintDialogParams& Params) override;

  // The next Execute is cancelled.
  void QueueCancel();
  // The next Execute chooses pages From..To (AllPages False).
  void QueueChoice(int From, int To);
  // What each Execute was given, oldest first.
  std::vector<PrintDialogParams> Shown() const;

 private:
  struct Answer {
    bool Confirm;
    int From;
    int To;
  };
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<PrintDialogParams> shown_;
};

// The service in use; the headless one until a program sets another.
PrintDialogService& PrintDialogs();
// Installs a service (nullptr: headless); returns the old one.
std::unique_ptr<PrintDialogService> SetPrintDialogService(std::unique_ptr<PrintDialogService> service);
// Shows the installed print dialog.
bool ExecutePrintDialog(PrintDialogParams& Params);

}  // namespace varlen
