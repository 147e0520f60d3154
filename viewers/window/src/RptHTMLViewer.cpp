// The HTML report viewer: the display control in the frame, paging by the
// control's page-break sections, printing with the title line, text
// printing, sending, finding, copying with tabs, history and help.
#include "varlen/viewers/RptHTMLViewer.h"

#include <charconv>
#include <filesystem>

#include "varlen/engine/Varlen.h"
#include "varlen/platform/DateTime.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/Canvas.h"
#include "varlen/platform/qt/Clipboard.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen {
namespace {

// Puts a THTMLViewer into the frame's client panel and maps the viewer interface onto it;
// properties are passed through, with fixed answers when control_ is null. Page commands work on
// currentPage_, move the content with PositionToPage and refresh the caption, where a page is what
// lies between the control's page-break sections. Printing runs through PrintWithTitle, which
// calls back to PrintTitle here. SetViewerParent can move toolbar and control into an
// application's control, and the destructor and Notification bring them home. Commands run inside
// Guard.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The base constructor has already built the window, so ClientPanel can take the control. History
// is limited to 10 entries, and its changes drive the Back and Forward buttons through
// HistoryChange.
TrptHTMLViewer::TrptHTMLViewer(TComponent* AOwner) : TCustomWWWRepViewer(AOwner) {
  auto* control = new THTMLViewer(ClientPanel);
  control->setObjectName(QStringLiteral("HTMLViewer"));
  control->SetAlign(alClient);
  control->SetBorderStyle(htSingle);
  control->SetHistoryMaxCount(10);
  control->OnHistoryChange = [this](TObject* Sender) { HistoryChange(Sender); };
  control_ = control;
}

// Runs before the base destructor deletes the form. Toolbar and control must be back under the
// form by then, or they would stay behind in the application's control.
TrptHTMLViewer::~TrptHTMLViewer() {
  if (viewerParent_) RemoveFreeNotification(viewerParent_);
  if (control_) control_->OnHistoryChange = nullptr;  // the window outlives this part
  // Embedded: the control lives in the application's control; take it home
  // so that it goes with the window.
  if (control_ && ClientPanel && control_->parentWidget() != ClientPanel) ReparentWidget(control_, ClientPanel);
  if (ToolBar && ToolBar->parentWidget() != ViewerForm) ReparentWidget(ToolBar, ViewerForm);
}

// --- Content operations --------------------------------------------------------

bool TrptHTMLViewer::GetViewerVisible() { return control_ && !control_->isHidden(); }
void TrptHTMLViewer::SetViewerVisible(bool Value) {
  if (control_) control_->setVisible(Value);
}

// The document's own title wins unless it is blank, and is returned untrimmed. title_ is the
// fallback, still in the report's character set.
std::string TrptHTMLViewer::GetTitle() {
  if (control_) {
    const std::string own = control_->GetTitle();
    if (!Trim(own).empty()) return own;
  }
  return title_;
}

// Only title_ needs decoding from the report's character set; the control's title is used as it
// comes.
std::string TrptHTMLViewer::TitleForDisplay() {
  if (control_ && !Trim(control_->GetTitle()).empty()) return control_->GetTitle();
  return DecodeForDisplay(title_, GetCharset());
}

bool TrptHTMLViewer::GetViewImages() { return control_ && control_->GetViewImages(); }
void TrptHTMLViewer::SetViewImages(bool Value) {
  if (control_) control_->SetViewImages(Value);
}
bool TrptHTMLViewer::GetPositionBackground() { return control_ && control_->GetPositionBackground(); }
void TrptHTMLViewer::SetPositionBackground(bool Value) {
  if (control_) control_->SetPositionBackground(Value);
}
THTMLBorderStyle TrptHTMLViewer::GetBorderStyle() { return control_ ? control_->GetBorderStyle() : htNone; }
void TrptHTMLViewer::SetBorderStyle(THTMLBorderStyle Value) {
  if (control_) control_->SetBorderStyle(Value);
}
TColor TrptHTMLViewer::GetDefBackground() { return control_ ? control_->GetDefBackground() : clWindow; }
void TrptHTMLViewer::SetDefBackground(TColor Value) {
  if (control_) control_->SetDefBackground(Value);
}
// Read from the THTMLViewer class and not from control_: the style is shared, so setting it in one
// viewer changes it for the others too.
TFontStyles TrptHTMLViewer::GetHotSpotStyle() { return control_ ? THTMLViewer::GetHotSpotStyle() : TFontStyles{}; }
void TrptHTMLViewer::SetHotSpotStyle(TFontStyles Value) {
  if (control_) THTMLViewer::SetHotSpotStyle(Value);
}
TColor TrptHTMLViewer::GetDefFontColor() { return control_ ? control_->GetDefFontColor() : clWindowText; }
void TrptHTMLViewer::SetDefFontColor(TColor Value) {
  if (control_) control_->SetDefFontColor(Value);
}
std::string TrptHTMLViewer::GetDefFontName() { return control_ ? control_->GetDefFontName() : std::string(); }
void TrptHTMLViewer::SetDefFontName(const std::string& Value) {
  if (control_) control_->SetDefFontName(Value);
}
int TrptHTMLViewer::GetDefFontSize() { return control_ ? control_->GetDefFontSize() : 8; }
void TrptHTMLViewer::SetDefFontSize(int Value) {
  if (control_) control_->SetDefFontSize(Value);
}
TColor TrptHTMLViewer::GetDefHotSpotColor() { return control_ ? control_->GetDefHotSpotColor() : clBlue; }
void TrptHTMLViewer::SetDefHotSpotColor(TColor Value) {
  if (control_) control_->SetDefHotSpotColor(Value);
}
std::string TrptHTMLViewer::GetDefPreFontName() { return control_ ? control_->GetDefPreFontName() : std::string(); }
void TrptHTMLViewer::SetDefPreFontName(const std::string& Value) {
  if (control_) control_->SetDefPreFontName(Value);
}
int TrptHTMLViewer::GetImageCacheCount() { return control_ ? control_->GetImageCacheCount() : 5; }
void TrptHTMLViewer::SetImageCacheCount(int Value) {
  if (control_) control_->SetImageCacheCount(Value);
}
TComponent* TrptHTMLViewer::GetPopupMenu() { return control_ ? control_->GetPopupMenu() : nullptr; }
void TrptHTMLViewer::SetPopupMenu(TComponent* Value) {
  if (control_) control_->SetPopupMenu(Value);
}
// With no control the margins read as 1.0, which the frame would then use for its strips and its
// write-back.
double TrptHTMLViewer::GetPrintMarginLeft() { return control_ ? control_->PrintMarginLeft : 1.0; }
void TrptHTMLViewer::SetPrintMarginLeft(double Value) {
  if (control_) control_->PrintMarginLeft = Value;
}
double TrptHTMLViewer::GetPrintMarginRight() { return control_ ? control_->PrintMarginRight : 1.0; }
void TrptHTMLViewer::SetPrintMarginRight(double Value) {
  if (control_) control_->PrintMarginRight = Value;
}
double TrptHTMLViewer::GetPrintMarginTop() { return control_ ? control_->PrintMarginTop : 1.0; }
void TrptHTMLViewer::SetPrintMarginTop(double Value) {
  if (control_) control_->PrintMarginTop = Value;
}
double TrptHTMLViewer::GetPrintMarginBottom() { return control_ ? control_->PrintMarginBottom : 1.0; }
void TrptHTMLViewer::SetPrintMarginBottom(double Value) {
  if (control_) control_->PrintMarginBottom = Value;
}
TFontCharset TrptHTMLViewer::GetCharset() { return control_ ? control_->GetCharset() : DEFAULT_CHARSET; }
void TrptHTMLViewer::SetCharset(TFontCharset Value) {
  if (control_) control_->SetCharset(Value);
}

// ClientPanel as the answer means not embedded; Show compares with it to decide whether to open a
// window of its own.
TComponent* TrptHTMLViewer::GetViewerParent() {
  if (!control_) return nullptr;
  return viewerParent_ ? viewerParent_ : ClientPanel;
}

// Embeds toolbar and control in another control. Null, ClientPanel itself or a component for which
// WidgetOf finds no widget brings both back to the viewer's own window.
void TrptHTMLViewer::SetViewerParent(TComponent* Value) {
  if (!control_) return;
  QWidget* target = Value && Value != ClientPanel ? WidgetOf(Value) : nullptr;
  if (target) {
    // The notification is registered once for each new parent, and the old parent's is withdrawn.
    // It tells this viewer in time when the application's control is destroyed.
    if (viewerParent_ != Value) {
      if (viewerParent_) RemoveFreeNotification(viewerParent_);
      viewerParent_ = Value;
      FreeNotification(Value);
    }
    if (ToolBar) ReparentWidget(ToolBar, target);
    ReparentWidget(control_, target);
    return;
  }
  if (viewerParent_) RemoveFreeNotification(viewerParent_);
  viewerParent_ = nullptr;
  if (ToolBar) ReparentWidget(ToolBar, ViewerForm);
  ReparentWidget(control_, ClientPanel);
}

int TrptHTMLViewer::GetPosition() { return control_ ? control_->GetPosition() : 0; }
void TrptHTMLViewer::SetPosition(int Value) {
  if (control_) control_->SetPosition(Value);
}
TStringList TrptHTMLViewer::GetHistory() { return control_ ? control_->GetHistory() : TStringList{}; }
int TrptHTMLViewer::GetHistoryIndex() { return control_ ? control_->GetHistoryIndex() : -1; }
void TrptHTMLViewer::SetHistoryIndex(int Value) {
  // Moving in the history can load another document, so failures are caught here, unlike in the
  // plain setters.
  if (control_) Guard([&] { control_->SetHistoryIndex(Value); });
}
TFormControlList TrptHTMLViewer::GetFormControlList() {
  return control_ ? control_->GetFormControlList() : TFormControlList{};
}
TStringList TrptHTMLViewer::GetNameList() { return control_ ? control_->GetNameList() : TStringList{}; }

THotSpotClickEvent TrptHTMLViewer::GetHotSpot() { return control_ ? control_->OnHotSpotClick : nullptr; }
void TrptHTMLViewer::SetHotSpot(THotSpotClickEvent Value) {
  if (control_) control_->OnHotSpotClick = std::move(Value);
}
THotSpotEvent TrptHTMLViewer::GetHotSpotDescr() { return control_ ? control_->OnHotSpotCovered : nullptr; }
void TrptHTMLViewer::SetHotSpotDescr(THotSpotEvent Value) {
  if (control_) control_->OnHotSpotCovered = std::move(Value);
}
TGetImageEvent TrptHTMLViewer::GetImageRequest() { return control_ ? control_->OnImageRequest : nullptr; }
void TrptHTMLViewer::SetImageRequest(TGetImageEvent Value) {
  if (control_) control_->OnImageRequest = std::move(Value);
}
TGetBitmapEvent TrptHTMLViewer::GetBitmapRequest() { return control_ ? control_->OnBitmapRequest : nullptr; }
void TrptHTMLViewer::SetBitmapRequest(TGetBitmapEvent Value) {
  if (control_) control_->OnBitmapRequest = std::move(Value);
}
// PrintWithTitle tests this handler to see whether the application prints its own header; only an
// empty one is replaced by the title line.
TPagePrinted TrptHTMLViewer::GetPrintHeader() { return control_ ? control_->OnPrintHeader : nullptr; }
void TrptHTMLViewer::SetPrintHeader(TPagePrinted Value) {
  if (control_) control_->OnPrintHeader = std::move(Value);
}
TPagePrinted TrptHTMLViewer::GetPrintFooter() { return control_ ? control_->OnPrintFooter : nullptr; }
void TrptHTMLViewer::SetPrintFooter(TPagePrinted Value) {
  if (control_) control_->OnPrintFooter = std::move(Value);
}
TFormSubmitEvent TrptHTMLViewer::GetFormSubmit() { return control_ ? control_->OnFormSubmit : nullptr; }
void TrptHTMLViewer::SetFormSubmit(TFormSubmitEvent Value) {
  if (control_) control_->OnFormSubmit = std::move(Value);
}

// Writes the title on the left and date and time on the right, 50 units in from each edge: with W
// 2000 and a stamp 300 wide, the stamp starts at 1650. Serves as header or as footer handler.
void TrptHTMLViewer::PrintTitle(TObject*, TCanvas* Canvas, int, int W, int, bool&) {
  if (!Canvas) return;
  const TCanvasFont saved = Canvas->Font;
  // Starts from a default font, so that style left over from the page does not carry into the
  // title. The saved font is put back at the end because the canvas is shared with the page.
  Canvas->Font = TCanvasFont{};
  Canvas->Font.Name = "Arial";
  Canvas->Font.Size = 8;
  Canvas->TextOut(50, 40, TitleForDisplay());
  const std::string stamp = DateText() + " " + TimeText();
  Canvas->TextOut(W - 50 - Canvas->TextWidth(stamp), 40, stamp);
  Canvas->Font = saved;
}

void TrptHTMLViewer::LoadFromFile(const std::string& FileName) {
  if (!control_) return;
  Guard([&] {
    try {
      control_->LoadFromFile(FileName);
    } catch (...) {
      // A failed load leaves an empty view and not part of a document. The exception then goes on
      // to Guard.
      control_->Clear();
      throw;
    }
  });
}

int TrptHTMLViewer::NumPrinterPages() { return control_ ? control_->NumPrinterPages() : 0; }

int TrptHTMLViewer::PrintPages(int FromPage, int ToPage) { return control_ ? control_->Print(FromPage, ToPage) : 0; }

void TrptHTMLViewer::CopyToClipboard() {
  if (control_) control_->CopyToClipboard();
}

void TrptHTMLViewer::Clear() {
  if (control_) control_->Clear();
}

std::string TrptHTMLViewer::CurrentFile() { return control_ ? control_->GetCurrentFile() : std::string(); }

bool TrptHTMLViewer::PositionTo(const std::string& Name) { return control_ && control_->PositionTo(Name); }

// Page 1 and anything below it mean the top and succeed whenever there is a control. For later
// pages the control's answer is passed on, and ThePageNext relies on false to notice the end.
bool TrptHTMLViewer::PositionToPage(int PageNo) {
  if (!control_) return false;
  if (PageNo <= 1) {
    control_->SetPosition(0);
    return true;
  }
  return control_->PositionToPage(PageNo);
}

// Each section that is a page break starts one more page: two breaks make three pages. The result
// is at least 1, so it can serve as the upper limit of a clamp.
int TrptHTMLViewer::GetLastPageNumber() {
  if (!control_) return 1;
  int pages = 1;
  for (const THTMLSection& s : control_->SectionList()) pages += s.PageBreak ? 1 : 0;
  return pages;
}

bool TrptHTMLViewer::Find(const std::string& Text, bool MatchCase) {
  return control_ && control_->Find(Text, MatchCase);
}

// --- Commands --------------------------------------------------------------------

void TrptHTMLViewer::ThePrintClick(TObject*) {
  // Prints the range last set in printer setup, with the title line if the style asks for one.
  Guard([this] { PrintWithTitle(FromPage, ToPage); });
}

void TrptHTMLViewer::ThePrintTXTClick(TObject*) {
  Guard([this] {
    if (!Report) return;
    // Clears the flag when the block is left, also when PrintTXT throws, so that the setting does
    // not reach a later text print.
    struct Switch {
      TVarlen* r;
      ~Switch() { r->PrintTXTLithuanian = false; }
    } guard{Report};
    Report->PrintTXTLithuanian = true;
    Report->PrintTXT("", "", "", FromPage, ToPage, 128);
  });
}

void TrptHTMLViewer::TheSendReportClick(TObject*) { SendThroughStorage(); }

// A cancelled prompt or an answer that is not a whole number leaves the page alone. Too large a
// number goes to the last page: 99 in a report of 12 gives 12.
void TrptHTMLViewer::ThePageMove(TObject*) {
  Guard([this] {
    std::string answer = std::to_string(currentPage_);
    if (!InputQuery("", Text(MainMenuPageNumber), answer)) return;
    const std::optional<int> page = PageNumberOf(answer);
    if (!page) return;
    // Below 1 means the first page (the top).
    currentPage_ = std::clamp(*page, 1, GetLastPageNumber());
    PositionToPage(currentPage_);
    UpdatePageCaption();
  });
}

void TrptHTMLViewer::ThePageFirst(TObject*) {
  Guard([this] {
    PositionToPage(0);
    currentPage_ = 1;
    UpdatePageCaption();
  });
}

void TrptHTMLViewer::ThePageLast(TObject*) {
  Guard([this] {
    currentPage_ = GetLastPageNumber();
    PositionToPage(currentPage_);
    UpdatePageCaption();
  });
}

void TrptHTMLViewer::ThePageNext(TObject*) {
  Guard([this] {
    // Steps ahead on trial and takes the step back when there is no such page, so on the last page
    // the counter stays put.
    ++currentPage_;
    if (!PositionToPage(currentPage_)) --currentPage_;
    UpdatePageCaption();
  });
}

void TrptHTMLViewer::ThePagePrior(TObject*) {
  Guard([this] {
    // Stops at page 1, where positioning simply goes to the top again.
    currentPage_ = std::max(1, currentPage_ - 1);
    PositionToPage(currentPage_);
    UpdatePageCaption();
  });
}

void TrptHTMLViewer::TheFind(TObject*) {
  Guard([this] {
    if (!control_) return;
    // Puts the caret at the top so that a new search covers the whole document. TheFindNext leaves
    // the caret alone and so goes on from the last match.
    control_->SetCaretPos(0);
    std::string answer = findText_;
    if (!InputQuery("", Text(MainMenuTextToFind), answer)) return;
    // Kept for TheFindNext and as the suggestion in the next prompt; a cancelled prompt leaves the
    // old text.
    findText_ = answer;
    if (!Find(findText_, false)) ShowMessage(Text(MainMenuTextNotFound) + findText_);
  });
}

void TrptHTMLViewer::TheFindNext(TObject*) {
  Guard([this] {
    // A blank search text is reported as not found without asking the control.
    if (Trim(findText_).empty() || !Find(findText_, false)) ShowMessage(Text(MainMenuTextNotFound) + findText_);
  });
}

// Index 0 is the newest entry and higher ones are older. With three entries and index 0, Back is
// enabled and Forward grey; at index 2 it is the other way round.
void TrptHTMLViewer::HistoryChange(TObject*) {
  if (!control_) return;
  TSpeedButton* back = Buttons[vbViewerBack];
  TSpeedButton* forward = Buttons[vbViewerForward];
  TSpeedButton* help = Buttons[vbViewerHelp];
  if (!back || !forward) return;
  // While the help page is shown, neither button may be used; releasing the help button is the way
  // back.
  if (help && help->GetDown()) {
    back->setEnabled(false);
    forward->setEnabled(false);
    return;
  }
  const int index = control_->GetHistoryIndex();
  const int count = static_cast<int>(control_->GetHistory().size());
  forward->setEnabled(index > 0);
  back->setEnabled(index < count - 1);
}

void TrptHTMLViewer::TheViewerForwardClick(TObject* Sender) {
  Guard([&] {
    if (!control_ || !dynamic_cast<TSpeedButton*>(Sender)) return;
    // Forward goes towards index 0, the newest entry, and does nothing when already there.
    if (control_->GetHistoryIndex() - 1 >= 0) control_->SetHistoryIndex(control_->GetHistoryIndex() - 1);
  });
}

void TrptHTMLViewer::TheViewerBackClick(TObject* Sender) {
  Guard([&] {
    if (!control_ || !dynamic_cast<TSpeedButton*>(Sender)) return;
    // Back goes to the next higher index, an older entry, and stops at the end of the list.
    const int next = control_->GetHistoryIndex() + 1;
    if (next < static_cast<int>(control_->GetHistory().size())) control_->SetHistoryIndex(next);
  });
}

// The button has already toggled when this runs: down loads the help page, up returns to a
// document from the history.
void TrptHTMLViewer::TheViewerHelpClick(TObject* Sender) {
  Guard([&] {
    auto* button = dynamic_cast<TSpeedButton*>(Sender);
    if (!control_ || !button) return;
    std::error_code ec;
    // With the error code, a path that cannot be checked counts as missing and does not throw. A
    // relative name is looked up from the current directory, which is why the message names it.
    if (!std::filesystem::exists(HelpFileName, ec)) {
      // There is no system help to fall back on here: say where the page is looked for.
      button->SetDown(false);
      ShowMessage("The viewer's help page \"" + HelpFileName + "\" was not found in " +
                  std::filesystem::current_path(ec).string());
      // The button has been released again, so Back and Forward must be worked out anew.
      HistoryChange(this);
      return;
    }
    if (button->GetDown()) {
      control_->LoadFromFile(HelpFileName);
    } else {
      // The highest index is the oldest entry still in the history, the last one that Back can
      // reach.
      const int count = static_cast<int>(control_->GetHistory().size());
      if (count > 0) control_->SetHistoryIndex(count - 1);
      HistoryChange(this);
    }
  });
}

void TrptHTMLViewer::TheCloseClick(TObject*) {
  Guard([this] {
    CloseWindow();
    if (control_) control_->Clear();
  });
}

// The control copies first, then the clipboard text is read back, changed and stored again. Every
// non-breaking space becomes a tab, including one that stood inside a cell.
void TrptHTMLViewer::TheCopyClick(TObject*) {
  Guard([this] {
    if (!control_) return;
    control_->CopyToClipboard();
    // Cells come apart with non-breaking spaces; other programs want tabs.
    std::string text = GetClipboardText();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      // In UTF-8 a non-breaking space is the byte pair C2 A0, so "a", C2, A0, "b" becomes "a",
      // tab, "b". The length test comes first, so that a C2 at the very end is copied and nothing
      // is read past it.
      if (static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
          static_cast<unsigned char>(text[i + 1]) == 0xA0) {
        out += '\t';
        // Skips the second byte of the pair, which would otherwise be copied as a stray A0.
        ++i;
      } else {
        out += text[i];
      }
    }
    SetClipboardText(out);
  });
}

void TrptHTMLViewer::TheSelectAllClick(TObject*) {
  Guard([this] {
    if (control_) control_->SelectAll();
  });
}

// The application's control is being destroyed, and Qt deletes a widget's children with it.
// Display control and toolbar are therefore moved back to the viewer's window, which leaves the
// viewer usable.
void TrptHTMLViewer::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomWWWRepViewer::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == viewerParent_) {
    viewerParent_ = nullptr;
    if (control_ && ClientPanel) ReparentWidget(control_, ClientPanel);
    if (ToolBar) ReparentWidget(ToolBar, ViewerForm);
  }
}

}  // namespace varlen
