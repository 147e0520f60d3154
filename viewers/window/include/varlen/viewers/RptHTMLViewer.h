// TrptHTMLViewer: the viewer for reports written as HTML. Its display
// control (THTMLViewer) fills the frame's content panel; a report's pages are
// the PAGE breaks inside its one document.
//
// Operations on the display do nothing, or give the neutral value, when the
// control is gone (an application destroyed the control it was embedded
// in). The current page is the one the page commands last went to; the
// user's own scrolling does not change it.
#pragma once

#include <QPointer>

#include <string>

#include "varlen/platform/qt/HtmlViewer.h"
#include "varlen/viewers/CustomWWWRepViewer.h"

namespace varlen {

class TrptHTMLViewer : public TCustomWWWRepViewer {
 public:
  explicit TrptHTMLViewer(TComponent* AOwner = nullptr);
  ~TrptHTMLViewer() override;
  std::string ClassName() const override { return "TrptHTMLViewer"; }

  // The display control; nullptr once it is gone.
  THTMLViewer* HTMLViewer() const { return control_; }
  const std::string& FindText() const { return findText_; }
  // The help page the Help button shows, looked for in the current directory.
  std::string HelpFileName = "ViewHlp.htm";

  // --- Content operations of the viewer contract ------------------------------
  bool GetViewerVisible() override;
  void SetViewerVisible(bool Value) override;
  // The document's own title when it is not blank, else the title set here.
  std::string GetTitle() override;
  void SetTitle(const std::string& Value) override { title_ = Value; }
  bool GetViewImages() override;
  void SetViewImages(bool Value) override;
  bool GetPositionBackground() override;
  void SetPositionBackground(bool Value) override;
  THTMLBorderStyle GetBorderStyle() override;
  void SetBorderStyle(THTMLBorderStyle Value) override;
  TTitlePrintStyle GetTitlePrintStyle() override { return titlePrintStyle_; }
  void SetTitlePrintStyle(TTitlePrintStyle Value) override { titlePrintStyle_ = Value; }
  TColor GetDefBackground() override;
  void SetDefBackground(TColor Value) override;
  TFontStyles GetHotSpotStyle() override;
  void SetHotSpotStyle(TFontStyles Value) override;
  TColor GetDefFontColor() override;
  void SetDefFontColor(TColor Value) override;
  std::string GetDefFontName() override;
  void SetDefFontName(const std::string& Value) override;
  int GetDefFontSize() override;
  void SetDefFontSize(int Value) override;
  TColor GetDefHotSpotColor() override;
  void SetDefHotSpotColor(TColor Value) override;
  std::string GetDefPreFontName() override;
  void SetDefPreFontName(const std::string& Value) override;
  int GetImageCacheCount() override;
  void SetImageCacheCount(int Value) override;
  TComponent* GetPopupMenu() override;
  void SetPopupMenu(TComponent* Value) override;
  double GetPrintMarginLeft() override;
  void SetPrintMarginLeft(double Value) override;
  double GetPrintMarginRight() override;
  void SetPrintMarginRight(double Value) override;
  double GetPrintMarginTop() override;
  void SetPrintMarginTop(double Value) override;
  double GetPrintMarginBottom() override;
  void SetPrintMarginBottom(double Value) override;
  TFontCharset GetCharset() override;
  void SetCharset(TFontCharset Value) override;
  // The control's parent: ClientPanel, or the application's control it was
  // moved into (with the toolbar) by SetViewerParent.
  TComponent* GetViewerParent() override;
  void SetViewerParent(TComponent* Value) override;
  int GetPosition() override;
  void SetPosition(int Value) override;
  TStringList GetHistory() override;
  int GetHistoryIndex() override;
  void SetHistoryIndex(int Value) override;
  TFormControlList GetFormControlList() override;
  TStringList GetNameList() override;
  THotSpotClickEvent GetHotSpot() override;
  void SetHotSpot(THotSpotClickEvent Value) override;
  THotSpotEvent GetHotSpotDescr() override;
  void SetHotSpotDescr(THotSpotEvent Value) override;
  TGetImageEvent GetImageRequest() override;
  void SetImageRequest(TGetImageEvent Value) override;
  TGetBitmapEvent GetBitmapRequest() override;
  void SetBitmapRequest(TGetBitmapEvent Value) override;
  TPagePrinted GetPrintHeader() override;
  void SetPrintHeader(TPagePrinted Value) override;
  TPagePrinted GetPrintFooter() override;
  void SetPrintFooter(TPagePrinted Value) override;
  TFormSubmitEvent GetFormSubmit() override;
  void SetFormSubmit(TFormSubmitEvent Value) override;
  // The title line: the title at (50, 40), the date and time right-aligned
  // 50 units from the right edge, in Arial 8.
  void PrintTitle(TObject* Sender, TCanvas* Canvas, int NumPage, int W, int H, bool& StopPrinting) override;
  // Loads the report file; a file that cannot be read is reported in the
  // message box and leaves the display empty.
  void LoadFromFile(const std::string& FileName) override;
  int NumPrinterPages() override;
  void CopyToClipboard() override;
  void Clear() override;
  std::string CurrentFile() override;
  bool PositionTo(const std::string& Name) override;
  // Page 0 or 1 is the top; page n the n-1-th page break. False (and no
  // move) past the last page.
  bool PositionToPage(int PageNo) override;
  int GetLastPageNumber() override;
  bool Find(const std::string& Text, bool MatchCase) override;

  int PrintPages(int FromPage, int ToPage) override;

  // --- Commands --------------------------------------------------------------
  void ThePrintClick(TObject* Sender) override;
  void ThePrintTXTClick(TObject* Sender) override;
  void TheSendReportClick(TObject* Sender) override;
  void ThePageMove(TObject* Sender) override;
  void ThePageFirst(TObject* Sender) override;
  void ThePageLast(TObject* Sender) override;
  void ThePageNext(TObject* Sender) override;
  void ThePagePrior(TObject* Sender) override;
  void TheFind(TObject* Sender) override;
  void TheFindNext(TObject* Sender) override;
  void TheViewerHelpClick(TObject* Sender) override;
  void TheViewerBackClick(TObject* Sender) override;
  void TheViewerForwardClick(TObject* Sender) override;
  void TheCloseClick(TObject* Sender) override;
  void TheCopyClick(TObject* Sender) override;
  void TheSelectAllClick(TObject* Sender) override;

  // Enables Back and Forward after a change of the history.
  void HistoryChange(TObject* Sender);

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::string TitleForDisplay();

  QPointer<THTMLViewer> control_;
  TComponent* viewerParent_ = nullptr;
  std::string title_;
  TTitlePrintStyle titlePrintStyle_ = psNone;
  std::string findText_;
};

}  // namespace varlen
