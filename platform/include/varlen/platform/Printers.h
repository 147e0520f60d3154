// Printers: the list of the system's printers, the current printer with its
// page height and orientation, and raw print jobs.
//
// The list is asked of the print system once, at first use, and kept for
// the process; Refresh asks again (a print dialog or printer setup does).
// Asking never holds a program up for long: the CUPS service gives up on a
// server that does not answer within its timeouts and then lists no
// printers, so making a report or starting a run costs nothing noticeable
// even when a configured server is down.
//
// The current printer is the print system's default until the program
// chooses another; the orientation is the program's own setting, kept for
// the process (portrait at start). Both are shared by every report of the
// process, as one printer object is.
//
// All of it may be used from several threads at once. A RawPrintJob is used
// by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varlen {

enum TPrinterOrientation : uint8_t { poPortrait = 0, poLandscape };

struct PrinterInfo {
  std::string Name;
  // Where the queue sends its jobs: the device URI ("socket://host:9100",
  // "usb://...", "file:///dev/null"); empty when the server does not say.
  std::string Port;
  // The queue's default media as the server names it ("iso_a4_210x297mm",
  // "na_letter_8.5x11in"); empty when the queue has none (raw queues often).
  std::string Media;
  // That media's size held upright, in whole millimetres (fractions cut:
  // A4 210 x 297, Letter 215 x 279); 0 when the media is unknown.
  int PaperWidthMm = 0;
  int PaperLengthMm = 0;
};

// What the print system said when a job could not be opened or written.
// With CUPS, Code is the IPP status (0x0406 "not found", 0x0502 "service
// unavailable" when the server cannot be reached) and Text its message.
struct PrintError {
  int Code = 0;
  std::string Text;
};

// A raw job: bytes go to the printer unchanged, in one document.
class RawPrintJob {
 public:
  // A job neither finished nor cancelled is cancelled.
  virtual ~RawPrintJob() = default;
  virtual int JobId() const = 0;
  // Sends Bytes; False when they could not all be sent (LastError says why).
  virtual bool Write(std::string_view Bytes) = 0;
  // Ends the document; the job prints. False on failure. Later calls, and
  // Write after it, fail.
  virtual bool Finish() = 0;
  // Abandons the job; nothing of it prints. Safe to call at any time.
  virtual void Cancel() = 0;
  virtual PrintError LastError() const = 0;
};

class PrinterService {
 public:
  virtual ~PrinterService() = default;

  // The printers, in the print system's order; empty without a print
  // system, a reachable server or a printer.
  std::vector<PrinterInfo> GetPrinters();
  bool HasPrinters();
  // Asks the print system again. The chosen printer stays current when it
  // is still listed; otherwise the (new) default becomes current.
  void Refresh();

  // The current printer's name; "" when no printer is listed. When the
  // system names no default (or one not listed) the first printer.
  std::string CurrentPrinter();
  // Makes a listed printer current (names match without regard to case);
  // False and no change when it is not listed.
  bool SetCurrentPrinter(std::string_view Name);
  std::optional<PrinterInfo> FindPrinter(std::string_view Name);
  // FindPrinter against the queues as they are now: a name the kept list
  // lacks is asked of the print system again, so that a queue added since
  // the list was made is found (a print job is no place for a stale list).
  std::optional<PrinterInfo> FindPrinterNow(std::string_view Name);
  // The first printer whose Port is exactly Port.
  std::optional<PrinterInfo> FindPrinterByPort(std::string_view Port);

  TPrinterOrientation GetOrientation();
  void SetOrientation(TPrinterOrientation Orientation);
  // The current printer's page height in millimetres in the current
  // orientation (landscape: the paper's width); nullopt when no printer is
  // listed or its default media size is unknown.
  std::optional<int> PageHeightMm();
  // The same in the given orientation.
  std::optional<int> PageHeightMm(TPrinterOrientation Orientation);

  // Opens a raw job titled Title on the named printer. On failure nullptr,
  // with Error filled.
  virtual std::unique_ptr<RawPrintJob> OpenRawJob(std::string_view Printer, std::string_view Title,
                                                  PrintError& Error) = 0;

 protected:
  struct PrinterList {
    std::vector<PrinterInfo> Printers;
    std::string Default;  // "" when the system names none
  };
  // Asks the print system; called at first use and by Refresh, never twice
  // at once. Must return within a bounded time.
  virtual PrinterList LoadPrinters() = 0;

 private:
  void EnsureLoaded();
  void Apply(PrinterList list);  // stateMutex_ held
  const PrinterInfo* Current() const;  // stateMutex_ held

  std::mutex loadMutex_;   // serialises loads
  std::mutex stateMutex_;  // guards what follows
  bool loaded_ = false;
  std::vector<PrinterInfo> printers_;
  std::string current_;
  bool chosen_ = false;  // current_ was set by SetCurrentPrinter
  TPrinterOrientation orientation_ = poPortrait;
};

// The printers of a CUPS server: the one libcups is configured for
// (CUPS_SERVER, client.conf, else the local scheduler). The default printer
// honours LPDEST, PRINTER and lpoptions as the CUPS commands do.
class CupsPrinterService : public PrinterService {
 public:
  struct Options {
    int ConnectTimeoutMs = 300;    // to reach the server
    int ResponseTimeoutMs = 500;   // for each answer while listing
  };
  CupsPrinterService();
  explicit CupsPrinterService(Options Opts);

  std::unique_ptr<RawPrintJob> OpenRawJob(std::string_view Printer, std::string_view Title,
                                          PrintError& Error) override;

 protected:
  PrinterList LoadPrinters() override;

 private:
  Options options_;
};

// A fixed printer list, for tests and for programs without a print system.
// Raw jobs are kept in memory; failures can be scripted.
class StaticPrinterService : public PrinterService {
 public:
  struct Job {
    int Id = 0;
    std::string Printer;
    std::string Title;
    std::string Data;
    bool Finished = false;
    bool Cancelled = false;
  };

  explicit StaticPrinterService(std::vector<PrinterInfo> Printers = {}, std::string Default = {});
  // Replaces the list as the print system would; seen after Refresh.
  void SetPrinters(std::vector<PrinterInfo> Printers, std::string Default = {});

  std::unique_ptr<RawPrintJob> OpenRawJob(std::string_view Printer, std::string_view Title,
                                          PrintError& Error) override;

  // Every job opened, oldest first.
  std::vector<Job> Jobs() const;
  // The next OpenRawJob fails with Error.
  void FailNextOpen(PrintError Error);
  // The next Count writes (of any job) fail with Error.
  void FailNextWrites(int Count, PrintError Error);

  struct State;

 protected:
  PrinterList LoadPrinters() override;

 private:
  std::shared_ptr<State> state_;
};

// Makes a PrinterInfo with the size of a media name (PWG "iso_a4_210x297mm"
// or a common name "A4", "Letter"); size 0 when unknown.
PrinterInfo MakePrinterInfo(std::string Name, std::string Port, std::string Media);

// The service in use: CUPS unless a program set another.
PrinterService& Printers();
// Installs a service (nullptr: a new CUPS service); returns the old one.
std::unique_ptr<PrinterService> SetPrinterService(std::unique_ptr<PrinterService> service);

}  // namespace varlen
