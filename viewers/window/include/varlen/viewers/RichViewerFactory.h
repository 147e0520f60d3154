// The viewers of RTF and text reports, for the viewer factory and the
// command-line verbs that show or print such reports.
#pragma once

#include <memory>
#include <string_view>

#include "varlen/viewers/CustomWWWRepViewer.h"
#include "varlen/viewers/ViewerFactory.h"

namespace varlen {

// A new viewer (no owner): a TrptRTFViewer for Rtf, a TrptTXTViewer for
// Txt; nullptr for any other kind.
std::unique_ptr<TCustomWWWRepViewer> CreateRichReportViewer(TReportFileKind Kind);
// The same by the file's extension (".rtf", ".txt", any case); nullptr for
// other files. Nothing is loaded.
std::unique_ptr<TCustomWWWRepViewer> CreateRichReportViewer(std::string_view FileName);

}  // namespace varlen
