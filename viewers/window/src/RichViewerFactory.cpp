// The RTF and TXT viewers by report kind.
#include "varlen/viewers/RichViewerFactory.h"

#include "varlen/viewers/RptRTFViewer.h"
#include "varlen/viewers/RptTXTViewer.h"

namespace varlen {

std::unique_ptr<TCustomWWWRepViewer> CreateRichReportViewer(TReportFileKind Kind) {
  switch (Kind) {
    case TReportFileKind::Rtf:
      return std::make_unique<TrptRTFViewer>(nullptr);
    case TReportFileKind::Txt:
      return std::make_unique<TrptTXTViewer>(nullptr);
    // Named instead of covered by a default label, so that compilers can warn here when a kind is
    // added.
    case TReportFileKind::Html:
    case TReportFileKind::Unknown:
      break;
  }
  return nullptr;
}

// The extension alone decides: "a.RTF" gives the RTF viewer, "a.html" nullptr.
std::unique_ptr<TCustomWWWRepViewer> CreateRichReportViewer(std::string_view FileName) {
  return CreateRichReportViewer(ReportFileKindOf(FileName));
}

}  // namespace varlen
