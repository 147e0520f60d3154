// TrptRTFViewer: the viewer for reports written as RTF. A read-only rich
// edit fills the frame's content panel. A report's pages are what its page
// breaks (the report's page-break text, \page or \pagebb in RTF) start:
// the page commands and GoToPage scroll to them and the page-number button
// counts them, as in the HTML viewer. A plain-text document (the TXT
// viewer) is one page. Back and Forward are greyed (there is no link
// history).
// Printing is the edit's own (its page layout, no title line, no page
// range); the print margins are only stored, for the margin strips and the
// write-back into the report.
//
// Operations on the display do nothing, or give the neutral value, when the
// edit is gone (an application destroyed the control it was embedded in).
#pragma once

#include <QMetaObject>
#include <QPointer>

#include <string>
#include <vector>

#include "varlen/platform/qt/RichEdit.h"
#include "varlen/viewers/CustomWWWRepViewer.h"

class QObject;

namespace varlen {

class TrptRTFViewer : public TCustomWWWRepViewer {
 public:
  explicit TrptRTFViewer(TComponent* AOwner = nullptr);
  ~TrptRTFViewer() override;
  std::string ClassName() const override { return "TrptRTFViewer"; }

  // The display; nullptr once it is gone.
  TRichEdit* RichEdit() const { return control_; }
  const std::string& FindText() const { return findText_; }
  // Where the last search found its text (from 0); -1 after a search that
  // found nothing.
  int FindPosition() const { return findPosition_; }

  // --- Content operations of the viewer contract ------------------------------
  bool GetViewerVisible() override;
  void SetViewerVisible(bool Value) override;
  std::string GetTitle() override { return title_; }  // stored only
  void SetTitle(const std::string& Value) override { title_ = Value; }
  bool GetViewImages() override { return true; }
  void SetViewImages(bool) override {}
  bool GetPositionBackground() override { return true; }
  void SetPositionBackground(bool) override {}
  // htSingle or htNone by the edit's border; htNone without an edit.
  THTMLBorderStyle GetBorderStyle() override;
  // htSingle gives a single border, htNone none; htFocused changes nothing.
  void SetBorderStyle(THTMLBorderStyle Value) override;
  TTitlePrintStyle GetTitlePrintStyle() override { return titlePrintStyle_; }  // stored only
  void SetTitlePrintStyle(TTitlePrintStyle Value) override { titlePrintStyle_ = Value; }
  TColor GetDefBackground() override;
  void SetDefBackground(TColor Value) override;
  TColor GetDefFontColor() override;
  void SetDefFontColor(TColor Value) override;
  std::string GetDefFontName() override;
  void SetDefFontName(const std::string& Value) override;
  int GetDefFontSize() override;
  void SetDefFontSize(int Value) override;
  TColor GetDefHotSpotColor() override { return clBlue; }
  void SetDefHotSpotColor(TColor) override {}
  std::string GetDefPreFontName() override { return {}; }
  void SetDefPreFontName(const std::string&) override {}
  int GetImageCacheCount() override { return 0; }
  void SetImageCacheCount(int) override {}
  TComponent* GetPopupMenu() override;
  // A TPopupMenu becomes the edit's right-click menu; anything else none.
  void SetPopupMenu(TComponent* Value) override;
  // Stored for the margin strips and the write-back; printing ignores them.
  double GetPrintMarginLeft() override { return marginLeft_; }
  void SetPrintMarginLeft(double Value) override { marginLeft_ = Value; }
  double GetPrintMarginRight() override { return marginRight_; }
  void SetPrintMarginRight(double Value) override { marginRight_ = Value; }
  double GetPrintMarginTop() override { return marginTop_; }
  void SetPrintMarginTop(double Value) override { marginTop_ = Value; }
  double GetPrintMarginBottom() override { return marginBottom_; }
  void SetPrintMarginBottom(double Value) override { marginBottom_ = Value; }
  // The edit's default character set; it decodes plain-text files.
  TFontCharset GetCharset() override;
  void SetCharset(TFontCharset Value) override;
  // ClientPanel, or the application's control the edit was moved into.
  TComponent* GetViewerParent() override;
  // Moves the edit into the given control (the toolbar stays in the
  // window), or back into ClientPanel for nullptr or a non-control.
  void SetViewerParent(TComponent* Value) override;
  // The caret (selection start).
  int GetPosition() override;
  void SetPosition(int Value) override;
  TStringList GetHistory() override { return {}; }
  int GetHistoryIndex() override { return -1; }
  void SetHistoryIndex(int) override {}
  TFormControlList GetFormControlList() override { return {}; }
  TStringList GetNameList() override { return {}; }
  // The report's viewer events have no effect here.
  THotSpotClickEvent GetHotSpot() override { return nullptr; }
  void SetHotSpot(THotSpotClickEvent) override {}
  THotSpotEvent GetHotSpotDescr() override { return nullptr; }
  void SetHotSpotDescr(THotSpotEvent) override {}
  TGetImageEvent GetImageRequest() override { return nullptr; }
  void SetImageRequest(TGetImageEvent) override {}
  TGetBitmapEvent GetBitmapRequest() override { return nullptr; }
  void SetBitmapRequest(TGetBitmapEvent) override {}
  TPagePrinted GetPrintHeader() override { return nullptr; }
  void SetPrintHeader(TPagePrinted) override {}
  TPagePrinted GetPrintFooter() override { return nullptr; }
  void SetPrintFooter(TPagePrinted) override {}
  TFormSubmitEvent GetFormSubmit() override { return nullptr; }
  void SetFormSubmit(TFormSubmitEvent) override {}
  void PrintTitle(TObject*, TCanvas*, int, int, int, bool&) override {}
  // Loads the file into the edit and makes it the current file. A file
  // that cannot be read is reported in the message box with the platform's
  // file error; the current file keeps the previous name.
  void LoadFromFile(const std::string& FileName) override;
  int NumPrinterPages() override { return 1; }
  void CopyToClipboard() override;
  void Clear() override;
  std::string CurrentFile() override { return control_ ? currentFile_ : std::string(); }
  bool PositionTo(const std::string&) override { return true; }
  // Scrolls page PageNo to the top and puts the caret at its start; page 1
  // or below: the document's start. False for a page that does not exist.
  bool PositionToPage(int PageNo) override;
  // 1 + the page breaks of the document (1 for plain text).
  int GetLastPageNumber() override;
  // Searches the whole text from its start (case-sensitive only with
  // MatchCase) and selects the match; the find position becomes the
  // match's position or -1. Text is UTF-8.
  bool Find(const std::string& Text, bool MatchCase) override;

  // Prints the whole document through the edit with an empty job title, to
  // the platform's printer or the PDF file of SetPrintToFile; the range is
  // not used. Returns the pages printed. Throws Exception on failure.
  int PrintPages(int FromPage, int ToPage) override;
  // Sheets FromPage..ToPage of the edit's own print (the Print button
  // prints them all); the count printed, 0 when the range holds none.
  int PrintSheets(int FromPage, int ToPage);

  // --- Commands --------------------------------------------------------------
  void ThePrintClick(TObject* Sender) override;
  // Nothing here; the TXT viewer prints through the report.
  void ThePrintTXTClick(TObject* Sender) override;
  void TheSendReportClick(TObject* Sender) override;
  void ThePageMove(TObject* Sender) override;
  void ThePageFirst(TObject* Sender) override;
  void ThePageLast(TObject* Sender) override;
  void ThePageNext(TObject* Sender) override;
  void ThePagePrior(TObject* Sender) override;
  void TheFind(TObject* Sender) override;
  // Searches case-insensitively on from the last match; after a search
  // that found nothing it only repeats the not-found message.
  void TheFindNext(TObject* Sender) override;
  void TheViewerHelpClick(TObject*) override {}
  void TheViewerBackClick(TObject*) override {}
  void TheViewerForwardClick(TObject*) override {}
  void TheCloseClick(TObject* Sender) override;
  void TheCopyClick(TObject* Sender) override;
  void TheSelectAllClick(TObject* Sender) override;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // The window became active: the edit shows, repaints and takes the focus.
  void WindowActivated();
  void SelectMatch();
  // Where the pages after the first start, as positions in the edit.
  std::vector<int> PageStarts() const;
  void ScrollToPinned();

  QPointer<TRichEdit> control_;
  QPointer<QObject> activationWatch_;
  TComponent* viewerParent_ = nullptr;
  double marginTop_ = 0.0;
  double marginRight_ = 0.0;
  double marginBottom_ = 0.0;
  double marginLeft_ = 0.0;
  std::string title_;
  TTitlePrintStyle titlePrintStyle_ = psNone;
  std::string findText_;
  std::string currentFile_;
  int findPosition_ = 0;
  // The page start that PositionToPage scrolled to (-1: none), and the
  // scroll value it gave.
  int pinned_ = -1;
  int pinnedValue_ = -1;
  QMetaObject::Connection layoutWatch_;
};

}  // namespace varlen
