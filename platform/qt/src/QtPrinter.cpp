// QPrinter set-up from the platform's printer service.
#include "varlen/platform/qt/QtPrinter.h"

#include <QPageLayout>
#include <QPageSize>

#include <mutex>

#include "varlen/platform/Exception.h"
#include "varlen/platform/Printers.h"

namespace varlen {
namespace {

// Builds a QPrinter from the platform's printer service, or one that writes a PDF while a file
// name is set. That name is a single string for the whole process, read and written under this
// mutex, and empty means a real printer. PrintToFileScope sets it and puts the previous name back
// at its end, so scopes can nest.
std::mutex g_mutex;
std::string& PdfFile() {
  static std::string file;
  return file;
}

}  // namespace

void SetPrintToFile(const std::string& FileName) {
  std::lock_guard lock(g_mutex);
  PdfFile() = FileName;
}

std::string GetPrintToFile() {
  std::lock_guard lock(g_mutex);
  return PdfFile();
}

PrintToFileScope::PrintToFileScope(const std::string& FileName) : previous_(GetPrintToFile()) {
  SetPrintToFile(FileName);
}

PrintToFileScope::~PrintToFileScope() { SetPrintToFile(previous_); }

std::unique_ptr<QPrinter> CreatePrinter() {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  PrinterService& service = Printers();
  const std::string pdf = GetPrintToFile();
  // For a PDF the service is asked for its current printer only when it has printers, so a file
  // can be made with none installed.
  const std::string current = pdf.empty() || service.HasPrinters() ? service.CurrentPrinter() : std::string();
  if (pdf.empty()) {
    if (current.empty()) throw Exception("No printer is installed");
    printer->setPrinterName(QString::fromStdString(current));
  } else {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdf));
    QPageSize size(QPageSize::A4);
    // The PDF takes the current printer's paper if both its measures are known, and A4 otherwise.
    if (!current.empty())
      if (auto info = service.FindPrinter(current); info && info->PaperWidthMm > 0 && info->PaperLengthMm > 0)
        size = QPageSize(QSizeF(info->PaperWidthMm, info->PaperLengthMm), QPageSize::Millimeter);
    printer->setPageSize(size);
  }
  // Makes the origin the corner of the paper, not of the printable area.
  printer->setFullPage(true);
  printer->setPageOrientation(service.GetOrientation() == poLandscape ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
  return printer;
}

}  // namespace varlen
