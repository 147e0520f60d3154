// The TXT report viewer: the RTF viewer with a plain-text edit in a
// fixed-pitch font, and raw text printing through the served report.
#include "varlen/viewers/RptTXTViewer.h"

#include "varlen/engine/Varlen.h"

namespace varlen {

TrptTXTViewer::TrptTXTViewer(TComponent* AOwner) : TrptRTFViewer(AOwner) {
  if (TRichEdit* edit = RichEdit()) {
    edit->SetPlainText(true);
    edit->DefAttributes().SetSize(10);
    fontName_ = edit->DefAttributes().GetName();
  }
  ApplyFont();
  PrintTXTEnabled = true;
}

void TrptTXTViewer::SetDefFontName(const std::string& Value) {
  fontName_ = Value;
  ApplyFont();
}

void TrptTXTViewer::SetDefPreFontName(const std::string& Value) {
  preFontName_ = Value;
  ApplyFont();
}

void TrptTXTViewer::ApplyFont() {
  TRichEdit* edit = RichEdit();
  if (!edit) return;
  const bool fixed = !preFontName_.empty();
  edit->DefAttributes().SetName(fixed ? preFontName_ : fontName_);
  // Should the family be missing, the font found in its place is one of fixed pitch too.
  edit->DefAttributes().SetPitch(fixed ? fpFixed : fpDefault);
}

void TrptTXTViewer::ThePrintTXTClick(TObject*) {
  Guard([this] {
    // The result is not used: PrintTXT has told the user of a failure.
    if (Report) Report->PrintTXT("", "", "", FromPage, ToPage, 128);
  });
}

}  // namespace varlen
