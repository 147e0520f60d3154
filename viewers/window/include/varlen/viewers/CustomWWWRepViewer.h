// TCustomWWWRepViewer: the viewer window shared by the HTML, RTF and TXT
// viewers. Built in code: a window with a toolbar of twelve buttons, four
// margin strips with splitters around the content panel, a default menu, a
// page-margins dialog and printer setup; closing writes the margins, the
// window size and the page range back into the served report's viewer
// parameters.
//
// A concrete viewer puts its display control into ClientPanel and
// implements the content operations of TCustomRepViewer and the sixteen
// commands below. Commands are safe to call from anywhere: they catch what
// goes wrong and show it in the simple message box (a user's abort of the
// mail dialog silently). All texts come from the language tables in the
// Language of the served report (English while none is served).
#pragma once

#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "varlen/engine/Contracts.h"
#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Form.h"
#include "varlen/platform/qt/Menus.h"
#include "varlen/platform/qt/Panels.h"
#include "varlen/viewerpar/LanguageTables.h"

namespace varlen {

class TCustomWWWRepViewer : public TCustomRepViewer {
 public:
  explicit TCustomWWWRepViewer(TComponent* AOwner);
  ~TCustomWWWRepViewer() override;
  std::string ClassName() const override { return "TCustomWWWRepViewer"; }

  // --- The window and its parts ---------------------------------------------
  TForm* ViewerForm = nullptr;  // made with no owner, freed by the viewer
  TPanel* ClientPanel = nullptr;
  // The toolbar and its buttons may be moved into an application's control
  // (embedding); they are empty when that control destroyed them.
  QPointer<TPanel> ToolBar;
  QPointer<TPanel> RightToolPanel;
  TPanel* TopMargin = nullptr;
  TPanel* BottomMargin = nullptr;
  TPanel* LeftMargin = nullptr;
  TPanel* RightMargin = nullptr;
  TSplitter* TopSplitter = nullptr;
  TSplitter* BottomSplitter = nullptr;
  TSplitter* LeftSplitter = nullptr;
  TSplitter* RightSplitter = nullptr;
  std::array<QPointer<TSpeedButton>, ViewerBtnCount> Buttons{};

  bool ShowMargins = false;
  bool ViewerMaximize = false;
  bool DefaultMenuON = true;
  TComponent* SavedMenu = nullptr;  // the window's own menu while the default one is shown
  TVarlen* Report = nullptr;        // set by Show; cleared when the report goes

  // The default menu while it is shown, and its items that change.
  TMainMenu* DefaultMenu() const { return defaultMenu_; }
  TMenuItem* PrinterSetupItem() const { return printerSetupItem_; }
  TMenuItem* ShowMarginsItem() const { return showMarginsItem_; }

  // --- Frame operations of the viewer contract --------------------------------
  bool GetVisible() override;
  void SetVisible(bool Value) override;  // closes the window whatever Value is
  TFontStyles GetHotSpotStyle() override { return {}; }
  void SetHotSpotStyle(TFontStyles) override {}
  TComponent* GetMainMenu() override { return mainMenu_; }
  void SetMainMenu(TComponent* Value) override;
  void SetViewerCaption(const std::string& Value) override;
  std::string GetViewerCaption() override;
  // Above 0: that width; else the screen's width.
  void SetViewerWidth(int Value) override;
  int GetViewerWidth() override;
  // Above 0: that height; else the screen's height less 2.5 %.
  void SetViewerHeight(int Value) override;
  int GetViewerHeight() override;
  bool GetShowMargins() override { return ShowMargins; }
  void SetShowMargins(bool Value) override;
  bool GetViewerMaximize() override { return ViewerMaximize; }
  void SetViewerMaximize(bool Value) override;
  bool GetDefaultMenuON() override { return DefaultMenuON; }
  void SetDefaultMenuON(bool Value) override { DefaultMenuON = Value; }
  TViewerBtnSet GetVisibleButtons() override;
  // An empty set hides the toolbar; otherwise the buttons of the set stand
  // side by side from one button width on, in two groups (toolbar, and
  // Back/Forward/Help on the right panel).
  void SetVisibleButtons(TViewerBtnSet Value) override;
  // Serves Report (may be null) and shows the window, modally when Modal
  // (returning when it closes); an embedded viewer shows no window.
  // Page 1 becomes the current page; the Send button is enabled only while
  // the report has a mail storage (as it has at this call).
  void Show(TVarlen* Report, bool Modal) override;
  // Prints printer pages through PrintPages; failures are reported in the
  // message box.
  void Print(int FromPage, int ToPage) override;
  void CloseWindow() override;
  // The page-margins dialog. A field that is not a number throws
  // EConvertError (the dialog is gone by then).
  void SetPageMargins() override;

  // --- Commands, in slot order (Sender: the button or menu item) --------------
  virtual void ThePrintClick(TObject* Sender) = 0;
  virtual void ThePrintTXTClick(TObject* Sender) = 0;
  virtual void TheSendReportClick(TObject* Sender) = 0;
  virtual void ThePageMove(TObject* Sender) = 0;
  virtual void ThePageFirst(TObject* Sender) = 0;
  virtual void ThePageLast(TObject* Sender) = 0;
  virtual void ThePageNext(TObject* Sender) = 0;
  virtual void ThePagePrior(TObject* Sender) = 0;
  virtual void TheFind(TObject* Sender) = 0;
  virtual void TheFindNext(TObject* Sender) = 0;
  virtual void TheViewerHelpClick(TObject* Sender) = 0;
  virtual void TheViewerBackClick(TObject* Sender) = 0;
  virtual void TheViewerForwardClick(TObject* Sender) = 0;
  virtual void TheCloseClick(TObject* Sender) = 0;
  virtual void TheCopyClick(TObject* Sender) = 0;
  virtual void TheSelectAllClick(TObject* Sender) = 0;

  // --- Handlers ----------------------------------------------------------------
  void OnWWWClose(TObject* Sender, TCloseAction& Action);
  void ThePageMarginsClick(TObject* Sender);
  void ThePageMarginsClick1(TObject* Sender);
  void ThePrinterSetupClick(TObject* Sender);
  void MarginsPanelResize(TObject* Sender);

  // --- For the concrete viewers --------------------------------------------------
  // Prints pages From..To of the shown report on the current printer (or the
  // PDF file named by SetPrintToFile); returns the pages printed. Throws
  // Exception on failure.
  virtual int PrintPages(int FromPage, int ToPage) = 0;
  // The print command: with the title line as the title print style asks
  // (unless a header or footer handler is already there), through the
  // served report's Print when there is one, else PrintPages. Returns the
  // pages printed (-1 through a report). Throws like PrintPages.
  int PrintWithTitle(int FromPage, int ToPage);
  // The language of the served report, and a text of a table in it (UTF-8).
  TRepLanguage Language() const;
  std::string Text(const TLangTable& Table) const;
  // Runs Action; what it throws is shown in the message box.
  static void Guard(const std::function<void()>& Action);

  void Notification(TComponent* AComponent, TOperation Operation) override;

 public:
  // The page the page commands count from (1 the first).
  int CurrentPage() const { return currentPage_; }
  // Shows page PageNo (clamped to 1 .. the last page) as the page commands
  // do: the view moves there and the page-number button follows.
  void GoToPage(int PageNo);

 protected:
  // Shows the margin strips anew (after the margins changed) when shown.
  void RebuildMargins();
  // The page-number button reads "current/last".
  void UpdatePageCaption();
  int currentPage_ = 1;
  // The Send command of every viewer: the report's file through the served
  // report's storage (attachments, Logon, Send, Logoff); nothing without one.
  void SendThroughStorage();
  // A page number the user typed: a whole decimal number (sign allowed,
  // blanks around), or nothing.
  static std::optional<int> PageNumberOf(const std::string& Text);

 private:
  void BuildWindow();
  void BuildDefaultMenu();
  void FreeDefaultMenu();
  void LayoutButtonGroup(int FromButton, int ToButton, TViewerBtnSet Visible);
  TMenuItem* AddItem(TMenuItem* Parent, const TLangTable* Caption, const char* Fixed,
                     void (TCustomWWWRepViewer::*Command)(TObject*), const char* ShortCut = "");

  std::unique_ptr<TForm> form_;
  TComponent* mainMenu_ = nullptr;
  TMainMenu* defaultMenu_ = nullptr;
  // The default menu after the window closed: its Close item may still be
  // running, so it goes on the next turn of the event loop.
  std::unique_ptr<TMainMenu> retiredMenu_;
  TMenuItem* printerSetupItem_ = nullptr;
  TMenuItem* showMarginsItem_ = nullptr;
};

// The decimal text of a margin or other real, as the margin strips and the
// margins dialog show it ("1.2", "0.5", "12").
std::string FloatToStr(double Value);
// A decimal real with "." whatever the locale, blanks around allowed;
// throws EConvertError for any other text.
double StrToFloat(const std::string& Text);

}  // namespace varlen
