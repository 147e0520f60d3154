// QPrintDialog behind the print-dialog service.
#include "varlen/platform/qt/QtPrintDialog.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

#include "varlen/platform/Printers.h"

namespace varlen {

// Fills a Qt print dialog from the platform's printer service and Params, and writes the choices
// back to both once the user accepts. A cancelled dialog returns false and changes neither. The
// dialog works on the local QPrinter, which carries the printer name, orientation and page range
// in both directions.
bool QtPrintDialogService::Execute(PrintDialogParams& Params) {
  QPrinter printer(QPrinter::HighResolution);
  PrinterService& service = Printers();
  if (const std::string current = service.CurrentPrinter(); !current.empty())
    printer.setPrinterName(QString::fromStdString(current));
  printer.setPageOrientation(service.GetOrientation() == poLandscape ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
  QPrintDialog dialog(&printer, QApplication::activeWindow());
  QAbstractPrintDialog::PrintDialogOptions options = dialog.options();
  options.setFlag(QAbstractPrintDialog::PrintPageRange, Params.PageNumbersEnabled);
  options.setFlag(QAbstractPrintDialog::PrintToFile, Params.PrintToFileEnabled);
  // Params can express only all pages or a page range, so the other choices are not offered.
  options.setFlag(QAbstractPrintDialog::PrintSelection, false);
  options.setFlag(QAbstractPrintDialog::PrintCurrentPage, false);
  dialog.setOptions(options);
  dialog.setMinMax(Params.MinPage, Params.MaxPage);
  // Needs MinPage not above MaxPage. With limits 1 and 10, a ToPage of 99 becomes 10.
  printer.setFromTo(std::clamp(Params.FromPage, Params.MinPage, Params.MaxPage),
                    std::clamp(Params.ToPage, Params.MinPage, Params.MaxPage));
  printer.setPrintRange(Params.AllPages ? QPrinter::AllPages : QPrinter::PageRange);
  if (dialog.exec() != QDialog::Accepted) return false;
  if (printer.printRange() == QPrinter::PageRange) {
    Params.AllPages = false;
    // A range entered backwards, such as 7 to 3, is returned as 3 to 7.
    Params.FromPage = std::clamp(std::min(printer.fromPage(), printer.toPage()), Params.MinPage, Params.MaxPage);
    Params.ToPage = std::clamp(std::max(printer.fromPage(), printer.toPage()), Params.MinPage, Params.MaxPage);
  } else {
    Params.AllPages = true;
  }
  // An empty name leaves the service's current printer alone.
  if (!printer.printerName().isEmpty()) service.SetCurrentPrinter(printer.printerName().toStdString());
  service.SetOrientation(printer.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait);
  return true;
}

}  // namespace varlen
