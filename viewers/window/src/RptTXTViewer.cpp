// The TXT report viewer: the RTF viewer with a plain-text edit, and raw
// text printing through the served report.
#include "varlen/viewers/RptTXTViewer.h"

#include "varlen/engine/Varlen.h"

namespace varlen {

TrptTXTViewer::TrptTXTViewer(TComponent* AOwner) : TrptRTFViewer(AOwner) {
  if (TRichEdit* edit = RichEdit()) edit->SetPlainText(true);
  PrintTXTEnabled = true;
}

void TrptTXTViewer::ThePrintTXTClick(TObject*) {
  Guard([this] {
    // The result is not used: PrintTXT has told the user of a failure.
    if (Report) Report->PrintTXT("", "", "", FromPage, ToPage, 128);
  });
}

}  // namespace varlen
