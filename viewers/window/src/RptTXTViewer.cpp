// The TXT report viewer: the RTF viewer with a plain-text edit in a
// fixed-pitch font, and raw text printing through the served report.
#include "varlen/viewers/RptTXTViewer.h"

#include <QAbstractTextDocumentLayout>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "varlen/engine/Varlen.h"
#include "varlen/platform/qt/QtPrinter.h"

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

void TrptTXTViewer::LoadFromFile(const std::string& FileName) {
  TrptRTFViewer::LoadFromFile(FileName);
  pageStarts_.assign(1, 0);
  TRichEdit* edit = RichEdit();
  if (!edit) return;
  const QTextDocument* doc = edit->document();
  const int end = doc->characterCount() - 1;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const QString text = b.text();
    for (qsizetype at = text.indexOf(QChar(u'\f')); at >= 0; at = text.indexOf(QChar(u'\f'), at + 1)) {
      // The rest of a line that holds only the form feed belongs to no page.
      int start = b.position() + static_cast<int>(at) + 1;
      if (at + 1 == text.size() && b.next().isValid()) start = b.next().position();
      if (start < end) pageStarts_.push_back(start);
    }
  }
}

int TrptTXTViewer::PrintFile(const std::string& FileName) {
  TRichEdit* edit = RichEdit();
  if (!edit) return -1;
  std::unique_ptr<QPrinter> printer = CreatePrinter();
  try {
    return edit->PrintFile("", FileName, *printer);
  } catch (const EStreamError&) {
    throw;  // the file's own fault
  } catch (const Exception&) {
    // Say where the print could not go, as PrintPages.
    const QString where = printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName();
    throw Exception("Cannot print to " + where.toStdString());
  }
}

bool TrptTXTViewer::PositionToPage(int PageNo) {
  TRichEdit* edit = RichEdit();
  if (!edit || PageNo > GetLastPageNumber()) return false;
  const int start = pageStarts_[static_cast<size_t>(std::max(1, PageNo) - 1)];
  const QTextBlock block = edit->document()->findBlock(start);
  edit->SetSelStart(start);
  edit->verticalScrollBar()->setValue(
      static_cast<int>(edit->document()->documentLayout()->blockBoundingRect(block).top()));
  return true;
}

void TrptTXTViewer::ThePageFirst(TObject* Sender) {
  TrptRTFViewer::ThePageFirst(Sender);
  UpdatePageCaption();
}

void TrptTXTViewer::ThePageLast(TObject* Sender) {
  TrptRTFViewer::ThePageLast(Sender);
  UpdatePageCaption();
}

void TrptTXTViewer::ThePageNext(TObject* Sender) {
  TrptRTFViewer::ThePageNext(Sender);
  UpdatePageCaption();
}

void TrptTXTViewer::ThePagePrior(TObject* Sender) {
  TrptRTFViewer::ThePagePrior(Sender);
  UpdatePageCaption();
}

}  // namespace varlen
