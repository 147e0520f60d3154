// The three collaborators a report reaches only through these abstract
// classes: its viewer, its calculator and its mail storage. The application
// assigns concrete components; the report does not own them.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "varlen/engine/Types.h"
#include "varlen/viewerpar/ViewerEvents.h"
#include "varlen/platform/Component.h"
#include "varlen/viewerpar/ViewerPar.h"

namespace varlen {

class TVarlen;

class TCustomRepViewer : public TComponent {
 public:
  explicit TCustomRepViewer(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TCustomRepViewer"; }

  bool PrintTXTEnabled = true;  // the viewer offers Print TXT
  int FromPage = 1;             // 1 to 9999 means all pages
  int ToPage = 9999;

  virtual bool GetVisible() = 0;
  virtual void SetVisible(bool Value) = 0;
  virtual bool GetViewerVisible() = 0;
  virtual void SetViewerVisible(bool Value) = 0;
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& Value) = 0;
  virtual bool GetViewImages() = 0;
  virtual void SetViewImages(bool Value) = 0;
  virtual bool GetPositionBackground() = 0;
  virtual void SetPositionBackground(bool Value) = 0;
  virtual THTMLBorderStyle GetBorderStyle() = 0;
  virtual void SetBorderStyle(THTMLBorderStyle Value) = 0;
  virtual TTitlePrintStyle GetTitlePrintStyle() = 0;
  virtual void SetTitlePrintStyle(TTitlePrintStyle Value) = 0;
  virtual TColor GetDefBackground() = 0;
  virtual void SetDefBackground(TColor Value) = 0;
  virtual TFontStyles GetHotSpotStyle() = 0;
  virtual void SetHotSpotStyle(TFontStyles Value) = 0;
  virtual TColor GetDefFontColor() = 0;
  virtual void SetDefFontColor(TColor Value) = 0;
  virtual std::string GetDefFontName() = 0;
  virtual void SetDefFontName(const std::string& Value) = 0;
  virtual int GetDefFontSize() = 0;
  virtual void SetDefFontSize(int Value) = 0;
  virtual TColor GetDefHotSpotColor() = 0;
  virtual void SetDefHotSpotColor(TColor Value) = 0;
  virtual std::string GetDefPreFontName() = 0;
  virtual void SetDefPreFontName(const std::string& Value) = 0;
  virtual int GetImageCacheCount() = 0;
  virtual void SetImageCacheCount(int Value) = 0;
  virtual TComponent* GetPopupMenu() = 0;
  virtual void SetPopupMenu(TComponent* Value) = 0;
  virtual TComponent* GetMainMenu() = 0;
  virtual void SetMainMenu(TComponent* Value) = 0;
  virtual void SetViewerCaption(const std::string& Value) = 0;
  virtual std::string GetViewerCaption() = 0;
  virtual void SetViewerWidth(int Value) = 0;
  virtual int GetViewerWidth() = 0;
  virtual void SetViewerHeight(int Value) = 0;
  virtual int GetViewerHeight() = 0;
  virtual double GetPrintMarginLeft() = 0;
  virtual void SetPrintMarginLeft(double Value) = 0;
  virtual double GetPrintMarginRight() = 0;
  virtual void SetPrintMarginRight(double Value) = 0;
  virtual double GetPrintMarginTop() = 0;
  virtual void SetPrintMarginTop(double Value) = 0;
  virtual double GetPrintMarginBottom() = 0;
  virtual void SetPrintMarginBottom(double Value) = 0;
  virtual bool GetShowMargins() = 0;
  virtual void SetShowMargins(bool Value) = 0;
  virtual bool GetViewerMaximize() = 0;
  virtual void SetViewerMaximize(bool Value) = 0;
  virtual bool GetDefaultMenuON() = 0;
  virtual void SetDefaultMenuON(bool Value) = 0;
  virtual TViewerBtnSet GetVisibleButtons() = 0;
  virtual void SetVisibleButtons(TViewerBtnSet Value) = 0;
  virtual TFontCharset GetCharset() = 0;
  virtual void SetCharset(TFontCharset Value) = 0;
  virtual TComponent* GetViewerParent() = 0;
  virtual void SetViewerParent(TComponent* Value) = 0;
  virtual int GetPosition() = 0;
  virtual void SetPosition(int Value) = 0;
  virtual TStringList GetHistory() = 0;
  virtual int GetHistoryIndex() = 0;
  virtual void SetHistoryIndex(int Value) = 0;
  virtual TFormControlList GetFormControlList() = 0;
  virtual TStringList GetNameList() = 0;
  virtual THotSpotClickEvent GetHotSpot() = 0;
  virtual void SetHotSpot(THotSpotClickEvent Value) = 0;
  virtual THotSpotEvent GetHotSpotDescr() = 0;
  virtual void SetHotSpotDescr(THotSpotEvent Value) = 0;
  virtual TGetImageEvent GetImageRequest() = 0;
  virtual void SetImageRequest(TGetImageEvent Value) = 0;
  virtual TGetBitmapEvent GetBitmapRequest() = 0;
  virtual void SetBitmapRequest(TGetBitmapEvent Value) = 0;
  virtual TPagePrinted GetPrintHeader() = 0;
  virtual void SetPrintHeader(TPagePrinted Value) = 0;
  virtual TPagePrinted GetPrintFooter() = 0;
  virtual void SetPrintFooter(TPagePrinted Value) = 0;
  virtual TFormSubmitEvent GetFormSubmit() = 0;
  virtual void SetFormSubmit(TFormSubmitEvent Value) = 0;
  virtual void PrintTitle(TObject* Sender, TCanvas* Canvas, int NumPage, int W, int H, bool& StopPrinting) = 0;
  virtual void Show(TVarlen* Report, bool Modal) = 0;
  virtual void LoadFromFile(const std::string& FileName) = 0;
  virtual int NumPrinterPages() = 0;
  virtual void Print(int FromPage, int ToPage) = 0;
  virtual void CopyToClipboard() = 0;
  virtual void Clear() = 0;
  virtual void CloseWindow() = 0;
  virtual void SetPageMargins() = 0;
  virtual std::string CurrentFile() = 0;
  virtual bool PositionTo(const std::string& Name) = 0;
  virtual bool PositionToPage(int PageNo) = 0;
  virtual int GetLastPageNumber() = 0;
  virtual bool Find(const std::string& Text, bool MatchCase) = 0;
};

class TCustomRepCalculator : public TComponent {
 public:
  explicit TCustomRepCalculator(TComponent* AOwner) : TComponent(AOwner) {}
  ~TCustomRepCalculator() override;
  std::string ClassName() const override { return "TCustomRepCalculator"; }

  std::string Expression;
  TReportLevel Level = rlHead;  // sums are taken at this level
  TVarlen* Report = nullptr;    // not owned; cleared when the report goes

  // Serves a report: keeps Report and asks to be told when it is destroyed.
  void SetReport(TVarlen* Value);
  void Notification(TComponent* AComponent, TOperation Operation) override;

  virtual double GetResult() = 0;
  virtual int GetErrorCode() = 0;
  // What the error of the last evaluation was, in words ("" with none).
  virtual std::string GetErrorMessage() {
    const int code = GetErrorCode();
    return code == 0 ? std::string() : code == 1 ? "Syntax error." : "Unknown function or variable.";
  }
  // The value of a report field by name (its text read as a number).
  virtual double GetVarValue(const std::string& Name);
  // The automatic sum of detail field Index at Level.
  virtual double GetSumValue(int Index);
  // Another automatic aggregate of detail field Index at Level (the running
  // total whatever the level).
  virtual double GetAggregateValue(TAggregate Kind, int Index);
  // Expr compiled once; SlotOf gives, per variable name (lower case, "#"
  // kept), the slot holding what GetVarValue(Name) gives, or -1 to keep
  // asking. Returns a handle, or -1 when this calculator cannot prepare.
  virtual int PrepareExpression(std::string_view Expr, const std::function<int(std::string_view Name)>& SlotOf) {
    (void)Expr;
    (void)SlotOf;
    return -1;
  }
  // GetResult of a prepared expression, its error code in GetErrorCode.
  virtual double GetPreparedResult(int Handle, std::span<const double> Slots) {
    (void)Handle;
    (void)Slots;
    return 0;
  }
  virtual void ClearPrepared() {}
};

class TrptStorage : public TComponent {
 public:
  explicit TrptStorage(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TrptStorage"; }
  const PropertyTable& Properties() const override;

  std::string Password;
  std::string ProfileName;
  bool Review = true;
  std::string Subject;

  virtual void SetAttachments(const TStringList& Value) = 0;
  virtual TStringList GetAttachments() = 0;
  virtual void SetToRecipients(const TStringList& Value) = 0;
  virtual TStringList GetToRecipients() = 0;
  virtual void SetCcRecipients(const TStringList& Value) = 0;
  virtual TStringList GetCcRecipients() = 0;
  virtual void SetMailMessage(const TStringList& Value) = 0;
  virtual TStringList GetMailMessage() = 0;
  virtual void Logon() = 0;
  virtual void Logoff() = 0;
  virtual void Send() = 0;
};

}  // namespace varlen
