// The entry point of the report editor for the designer: opens the editor
// modally on the format file of a report's active format slot.
//
//   bool saved = varlen::EditReportFormat(*report, parentWidget);
//
// The file is the slot's FormatFile, FormatFile1 or FormatFile2 (by
// ActiveFormatNo), put after the report's alias directory when relative
// (GetAliasDir with Check); the section is the report's FormatName ("*" or
// empty: the first). The editor's messages and questions go through the
// message-dialog service. Save As in the editor writes the new file name
// and format name into the report. Needs a QApplication.
#pragma once

#include <string>

class QWidget;

namespace varlen {

class TVarlen;

struct TEditReportResult {
  bool Saved = false;      // a save of either page succeeded while the editor was open
  std::string FormatPath;  // the file the editor had open at the end
  // The preview's default font and size as the "Fonts" boxes held them at
  // the end, for the report's viewer settings (a whole number >= 1).
  std::string FontName;
  std::string FontSize;
};

// The format file of Report's active slot as the editor opens it.
std::string ActiveFormatPath(TVarlen& Report);

// Runs the editor; returns whether it saved.
bool EditReportFormat(TVarlen& Report, QWidget* Parent = nullptr);
TEditReportResult EditReportFormatEx(TVarlen& Report, QWidget* Parent = nullptr);

}  // namespace varlen
