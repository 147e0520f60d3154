// Choosing the viewer for a report file, and showing a run's result in it.
// Needs a QApplication (see GuiApplication in the Qt platform layer).
#pragma once

#include <memory>
#include <string_view>

#include "varlen/viewers/CustomWWWRepViewer.h"

namespace varlen {

class TVarlen;

enum class TReportFileKind : uint8_t { Html, Rtf, Txt, Unknown };

// By extension, without regard to case: .htm and .html are HTML, .rtf RTF,
// .txt text; anything else is unknown.
TReportFileKind ReportFileKindOf(std::string_view FileName);

// A new viewer (no owner) for a kind of report file; nullptr for a kind
// that has no viewer in this build.
std::unique_ptr<TCustomWWWRepViewer> CreateReportViewer(TReportFileKind Kind);

// Creates the viewer for the kind of the report's FormatFile and makes it
// the report's ViewerExt. The caller keeps the viewer while the report uses
// it. nullptr (and the report unchanged) when no viewer fits.
std::unique_ptr<TCustomWWWRepViewer> AttachReportViewer(TVarlen& Report);

// Runs the report with ExecAndLoad and shows the result modally in its
// viewer (the report's own ViewerExt, else one made for the run). False
// when the run ended with False or no viewer fits (said in a message).
bool ExecAndShowModal(TVarlen& Report);

}  // namespace varlen
