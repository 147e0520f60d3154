// The printer object on Qt: a QPrinter for the platform's current printer
// (a CUPS queue) in its current orientation, or a PDF file.
//
// Where prints go is a process-wide setting: the current printer, unless a
// PDF output file is named (a command that prints to PDF, tests). The PDF
// page size is the current printer's paper when it is known, else A4.
#pragma once

#include <QPrinter>

#include <memory>
#include <string>

namespace varlen {

// Names the PDF file that every print goes to; "" returns to the printer.
void SetPrintToFile(const std::string& FileName);
std::string GetPrintToFile();

// Sets the PDF file for a scope and restores the previous setting.
class PrintToFileScope {
 public:
  explicit PrintToFileScope(const std::string& FileName);
  ~PrintToFileScope();
  PrintToFileScope(const PrintToFileScope&) = delete;
  PrintToFileScope& operator=(const PrintToFileScope&) = delete;

 private:
  std::string previous_;
};

// A printer set up for the next print, in high resolution with the full
// page as its area (margins are the caller's). Throws Exception when no
// PDF file is named and the platform lists no printer.
std::unique_ptr<QPrinter> CreatePrinter();

}  // namespace varlen
