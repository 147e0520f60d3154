// The RTF report viewer: a read-only rich edit in the frame, paged by the
// report's page breaks, the edit's own printing, finding with a remembered
// position, sending, and the window's activation handling.
#include "varlen/viewers/RptRTFViewer.h"

#include <QEvent>
#include <QObject>
#include <QPrinter>
#include <QString>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "varlen/engine/Varlen.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/Menus.h"
#include "varlen/platform/qt/QtPrinter.h"

namespace varlen {
namespace {

// Returns an empty string for text that is all blanks; otherwise cuts from the first to the last
// non-blank character. For "  a b\r\n" the ends are 2 and 4, so three characters are kept: "a b".
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // Needed before the cut: with no character found, substr would be given npos as its start and
  // throw.
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The length of a UTF-8 text in the edit's positions (UTF-16 units).
int EditLength(const std::string& Utf8) {
  // Byte counts would select too much: "é" is two bytes but one position, while a character
  // outside the basic plane is four bytes and two positions.
  return static_cast<int>(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())).size());
}

// Calls back each time the watched window becomes active.
class ActivationWatch : public QObject {
 public:
  // The window is also the QObject parent, so the watch is deleted with it at the latest, and
  // eventFilter can compare against parent() without storing a second pointer.
  ActivationWatch(QObject* Window, std::function<void()> OnActivate)
      : QObject(Window), onActivate_(std::move(OnActivate)) {
    Window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::WindowActivate && Watched == parent()) onActivate_();
    // False lets the event go on to the window; the watch only observes.
    return false;
  }

 private:
  std::function<void()> onActivate_;
};

}  // namespace

TrptRTFViewer::TrptRTFViewer(TComponent* AOwner) : TCustomWWWRepViewer(AOwner) {
  auto* control = new TRichEdit(ClientPanel);
  control->setObjectName(QStringLiteral("RichEdit"));
  control->SetAlign(alClient);
  control->SetWordWrap(false);
  control->SetBorderStyle(bsNone);
  control->SetReadOnly(true);
  // Nobody types into a report; clearing and loading must never be refused
  // because the document has protected text.
  control->OnProtectChange = [](TObject*, int, int, bool& AllowChange) { AllowChange = true; };
  control_ = control;
  // The callback holds a raw this, which is why the destructor deletes the watch before anything
  // else.
  activationWatch_ = new ActivationWatch(ViewerForm, [this] { WindowActivated(); });
  // Goes with the empty ThePrintTXTClick below; the plain-text viewer turns the flag on and has
  // its own handler.
  PrintTXTEnabled = false;
  // No link history here: Back and Forward do nothing, and look it.
  for (TViewerBtn b : {vbViewerBack, vbViewerForward})
    if (TSpeedButton* button = Buttons[b]) button->setEnabled(false);
}

TrptRTFViewer::~TrptRTFViewer() {
  // The window outlives this part of the viewer: no more calls into it.
  delete activationWatch_;
  if (viewerParent_) RemoveFreeNotification(viewerParent_);
  // Embedded: the edit lives in the application's control; take it home so
  // that it goes with the window.
  if (control_ && ClientPanel && control_->parentWidget() != ClientPanel) ReparentWidget(control_, ClientPanel);
}

void TrptRTFViewer::WindowActivated() {
  if (!control_) return;
  control_->show();
  // A scroll area paints its text on the viewport, so updating the edit itself would not redraw
  // the contents.
  control_->viewport()->update();
  control_->setFocus(Qt::ActiveWindowFocusReason);
}

// --- Content operations --------------------------------------------------------

bool TrptRTFViewer::GetViewerVisible() { return control_ && !control_->isHidden(); }
void TrptRTFViewer::SetViewerVisible(bool Value) {
  if (control_) control_->setVisible(Value);
}

THTMLBorderStyle TrptRTFViewer::GetBorderStyle() {
  if (!control_) return htNone;
  return control_->GetBorderStyle() == bsNone ? htNone : htSingle;
}

void TrptRTFViewer::SetBorderStyle(THTMLBorderStyle Value) {
  // htFocused has no counterpart here and leaves the border as it is; the getter reports only
  // htNone or htSingle.
  if (!control_ || Value == htFocused) return;
  control_->SetBorderStyle(Value == htSingle ? bsSingle : bsNone);
}

TColor TrptRTFViewer::GetDefBackground() { return control_ ? control_->GetColor() : clWindow; }
void TrptRTFViewer::SetDefBackground(TColor Value) {
  if (control_) control_->SetColor(Value);
}
TColor TrptRTFViewer::GetDefFontColor() { return control_ ? control_->DefAttributes().GetColor() : clWindowText; }
void TrptRTFViewer::SetDefFontColor(TColor Value) {
  if (control_) control_->DefAttributes().SetColor(Value);
}
std::string TrptRTFViewer::GetDefFontName() { return control_ ? control_->DefAttributes().GetName() : std::string(); }
void TrptRTFViewer::SetDefFontName(const std::string& Value) {
  if (control_) control_->DefAttributes().SetName(Value);
}
int TrptRTFViewer::GetDefFontSize() { return control_ ? control_->DefAttributes().GetSize() : 8; }
void TrptRTFViewer::SetDefFontSize(int Value) {
  if (control_) control_->DefAttributes().SetSize(Value);
}
TComponent* TrptRTFViewer::GetPopupMenu() { return control_ ? control_->GetPopupMenu() : nullptr; }
void TrptRTFViewer::SetPopupMenu(TComponent* Value) {
  // A component that is not a TPopupMenu becomes null in the cast, just as a null Value does.
  if (control_) control_->SetPopupMenu(dynamic_cast<TPopupMenu*>(Value));
}
TFontCharset TrptRTFViewer::GetCharset() { return control_ ? control_->DefAttributes().GetCharset() : DEFAULT_CHARSET; }
void TrptRTFViewer::SetCharset(TFontCharset Value) {
  if (control_) control_->DefAttributes().SetCharset(Value);
}

TComponent* TrptRTFViewer::GetViewerParent() {
  if (!control_) return nullptr;
  return viewerParent_ ? viewerParent_ : ClientPanel;
}

// Moves the edit into another control or back home. A null Value, ClientPanel itself, or a
// component for which WidgetOf gives no widget all lead to ClientPanel, with viewerParent_ null.
// While viewerParent_ is set, a free notification is registered on it, and Notification relies on
// that to get the edit out in time.
void TrptRTFViewer::SetViewerParent(TComponent* Value) {
  if (!control_) return;
  QWidget* target = Value && Value != ClientPanel ? WidgetOf(Value) : nullptr;
  if (target) {
    // Setting the same parent again only repeats the reparenting; the registration is not made
    // twice.
    if (viewerParent_ != Value) {
      if (viewerParent_) RemoveFreeNotification(viewerParent_);
      viewerParent_ = Value;
      FreeNotification(Value);
    }
    ReparentWidget(control_, target);
    return;
  }
  if (viewerParent_) RemoveFreeNotification(viewerParent_);
  viewerParent_ = nullptr;
  ReparentWidget(control_, ClientPanel);
}

int TrptRTFViewer::GetPosition() { return control_ ? control_->GetSelStart() : 0; }
void TrptRTFViewer::SetPosition(int Value) {
  if (control_) control_->SetSelStart(Value);
}

void TrptRTFViewer::LoadFromFile(const std::string& FileName) {
  if (!control_) return;
  Guard([&] {
    control_->Lines().LoadFromFile(FileName);
    currentFile_ = FileName;
    pinned_ = pinnedValue_ = -1;
    // Loading may give the edit a new document, with a layout of its own.
    QObject::disconnect(layoutWatch_);
    const auto relaidOut = [this] {
      const int value = pinnedValue_;
      pinnedValue_ = -1;
      if (value >= 0 && control_ && control_->verticalScrollBar()->value() == value) ScrollToPinned();
      else pinned_ = -1;
    };
    layoutWatch_ = QObject::connect(control_->document()->documentLayout(),
                                    &QAbstractTextDocumentLayout::documentSizeChanged, control_, relaidOut);
  });
}

std::vector<int> TrptRTFViewer::PageStarts() const {
  std::vector<int> starts;
  if (!control_ || control_->GetPlainText()) return starts;
  const QTextDocument* doc = control_->document();
  const QTextTable* lastTable = nullptr;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    // A break before a table row is the table's (the RTF conversion makes
    // such a row start a table of its own).
    if (const QTextTable* table = QTextCursor(block).currentTable()) {
      if (table == lastTable) continue;
      lastTable = table;
      if (table->format().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) starts.push_back(block.position());
      continue;
    }
    lastTable = nullptr;
    if (block != doc->begin() && (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
      starts.push_back(block.position());
  }
  return starts;
}

int TrptRTFViewer::GetLastPageNumber() { return 1 + static_cast<int>(PageStarts().size()); }

bool TrptRTFViewer::PositionToPage(int PageNo) {
  if (!control_) return false;
  int position = 0;
  if (PageNo > 1) {
    const std::vector<int> starts = PageStarts();
    if (static_cast<size_t>(PageNo - 1) > starts.size()) return false;
    position = starts[static_cast<size_t>(PageNo - 2)];
  }
  control_->SetSelStart(position);
  pinned_ = PageNo > 1 ? position : 0;
  ScrollToPinned();
  return true;
}

// The page's first line at the top of the view, not only in sight. The
// edit lays its text out again when the window takes its final size: the
// page stays at the top then, unless the view was scrolled since.
void TrptRTFViewer::ScrollToPinned() {
  if (!control_ || pinned_ < 0) return;
  QScrollBar* bar = control_->verticalScrollBar();
  // Where the edit draws the page's first line (the block rectangles of
  // the layout can be off after a table).
  QTextCursor at(control_->document());
  at.setPosition(pinned_);
  int top = control_->cursorRect(at).top() + bar->value();
  QAbstractTextDocumentLayout* layout = control_->document()->documentLayout();
  if (QTextTable* table = at.currentTable()) top = static_cast<int>(layout->frameBoundingRect(table).top());
  bar->setValue(pinned_ > 0 ? top : 0);
  pinnedValue_ = bar->value();
}

int TrptRTFViewer::PrintPages(int, int) { return PrintSheets(0, 0); }

int TrptRTFViewer::PrintSheets(int FromPage, int ToPage) {
  if (!control_) return 0;
  std::unique_ptr<QPrinter> printer = CreatePrinter();
  if (FromPage > 0 && ToPage >= FromPage) printer->setFromTo(FromPage, ToPage);
  else if (FromPage > 0) return 0;
  int pages = 0;
  try {
    pages = control_->Print("", *printer);
  } catch (const Exception&) {
    // Say where the print could not go.
    const QString where = printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName();
    throw Exception("Cannot print to " + where.toStdString());
  }
  return pages;
}

void TrptRTFViewer::CopyToClipboard() {
  if (control_) control_->CopyToClipboard();
}

void TrptRTFViewer::Clear() {
  if (control_) control_->Lines().Clear();
}

bool TrptRTFViewer::Find(const std::string& Text, bool MatchCase) {
  if (!control_) return false;
  TSearchTypes options;
  if (MatchCase) options.Include(stMatchCase);
  // The search covers the whole text from position 0, wherever the cursor is. The result is stored
  // even on a miss, since a negative findPosition_ tells TheFindNext that there is nothing to
  // continue from.
  findPosition_ = control_->FindText(Text, 0, -1, options);
  if (findPosition_ < 0) return false;
  control_->SetSelStart(findPosition_);
  control_->SetSelLength(EditLength(Text));
  return true;
}

// --- Commands --------------------------------------------------------------------

void TrptRTFViewer::ThePrintClick(TObject*) {
  // The edit's own print: no printer setup, no title line, no page range.
  Guard([this] { PrintPages(FromPage, ToPage); });
}

void TrptRTFViewer::ThePrintTXTClick(TObject*) {}

void TrptRTFViewer::TheSendReportClick(TObject*) { SendThroughStorage(); }

// The page commands as the HTML viewer's: each moves the counter, scrolls
// and shows the counter on the page-number button.

void TrptRTFViewer::ThePageMove(TObject*) {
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

void TrptRTFViewer::ThePageFirst(TObject*) {
  Guard([this] {
    PositionToPage(0);
    currentPage_ = 1;
    UpdatePageCaption();
  });
}

void TrptRTFViewer::ThePageLast(TObject*) {
  Guard([this] {
    currentPage_ = GetLastPageNumber();
    PositionToPage(currentPage_);
    UpdatePageCaption();
  });
}

void TrptRTFViewer::ThePageNext(TObject*) {
  Guard([this] {
    ++currentPage_;
    if (!PositionToPage(currentPage_)) --currentPage_;
    UpdatePageCaption();
  });
}

void TrptRTFViewer::ThePagePrior(TObject*) {
  Guard([this] {
    currentPage_ = std::max(1, currentPage_ - 1);
    PositionToPage(currentPage_);
    UpdatePageCaption();
  });
}

// Selects the match at findPosition_, taking the length from findText_. The position must not be
// negative; TheFindNext returns before calling this when it is.
void TrptRTFViewer::SelectMatch() {
  if (!control_) return;
  control_->SetSelStart(findPosition_);
  control_->SetSelLength(EditLength(findText_));
}

void TrptRTFViewer::TheFind(TObject*) {
  Guard([this] {
    if (!control_) return;
    control_->SetSelStart(0);
    // The prompt edits a copy, so cancelling keeps the earlier text for TheFindNext. The cursor
    // has already gone to the start by then.
    std::string answer = findText_;
    if (!InputQuery("", Text(MainMenuTextToFind), answer)) return;
    findText_ = answer;
    if (!Find(findText_, false)) ShowMessage(Text(MainMenuTextNotFound) + findText_);
  });
}

// Continues from the last match without wrapping round. Once a search misses, findPosition_ stays
// negative and further calls only report the text as not found, until Find succeeds again.
void TrptRTFViewer::TheFindNext(TObject*) {
  Guard([this] {
    if (findPosition_ >= 0) {
      if (Trim(findText_).empty() || !control_)
        findPosition_ = -1;
      else
        findPosition_ = control_->FindText(findText_, findPosition_ + 1, -1, {});
    }
    // Tested separately, not as an else, because the block above may just have made the position
    // negative.
    if (findPosition_ < 0) {
      ShowMessage(Text(MainMenuTextNotFound) + findText_);
      return;
    }
    SelectMatch();
  });
}

void TrptRTFViewer::TheCloseClick(TObject*) {
  Guard([this] {
    CloseWindow();
    if (control_) control_->Lines().Clear();
  });
}

void TrptRTFViewer::TheCopyClick(TObject*) {
  Guard([this] {
    if (control_) control_->CopyToClipboard();
  });
}

void TrptRTFViewer::TheSelectAllClick(TObject*) {
  Guard([this] {
    if (control_) control_->SelectAll();
  });
}

// Called when a component is being removed. If it is the control that holds the edit, the edit
// must move to ClientPanel now, because Qt deletes child widgets together with their parent.
void TrptRTFViewer::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomWWWRepViewer::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == viewerParent_) {
    viewerParent_ = nullptr;
    if (control_ && ClientPanel) ReparentWidget(control_, ClientPanel);
  }
}

}  // namespace varlen
