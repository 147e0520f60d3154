// TrptTXTViewer: the RTF viewer with its edit in plain-text mode, for
// reports written as text. Files load as text decoded by the viewer's
// character set (RTF markup is shown as it is), and the Print TXT command
// prints the report as raw text through the report's PrintTXT.
#pragma once

#include <string>

#include "varlen/viewers/RptRTFViewer.h"

namespace varlen {

class TrptTXTViewer : public TrptRTFViewer {
 public:
  explicit TrptTXTViewer(TComponent* AOwner = nullptr);
  std::string ClassName() const override { return "TrptTXTViewer"; }

  // With a served report: its PrintTXT on the current printer with
  // FromPage, ToPage and width 128; the report's character conversion is
  // left as the application set it. Nothing without a report.
  void ThePrintTXTClick(TObject* Sender) override;
};

}  // namespace varlen
