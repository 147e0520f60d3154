// The viewer window frame: construction of the window in code, button
// layout, margin strips, default menu, margins dialog, printer setup, the
// close write-back.
#include "varlen/viewers/CustomWWWRepViewer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "varlen/engine/Varlen.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/PrintDialog.h"
#include "varlen/platform/qt/Glyphs.h"
#include "varlen/platform/qt/StdCtrls.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen {
namespace {

// Builds the viewer window in code and runs its life from Show to close, while a derived class
// supplies the content: positioning, page count, margins and printing. BuildWindow makes the form,
// toolbar, margin strips and client panel once, and the buttons reach the virtual commands through
// member pointers. Show binds a report, refreshes captions and hints, and opens the form with a
// default menu unless the viewer is embedded. OnWWWClose gives the menu back, copies margins, size
// and page range into the report, then clears the content. Notification drops the pointers to the
// report and menus when those are destroyed first.
constexpr int kButtonWidth = 23;
constexpr int kButtonHeight = 22;
// Has to differ from 0 to 3, the tags by which MarginsPanelResize tells top, right, bottom and
// left apart.
constexpr int kStripTag = 5;  // strips with this tag ignore their resizes

// Resource words of the buttons; the page-number button has none.
constexpr const char* kGlyphs[ViewerBtnCount] = {"VARLEN_Print", "VARLEN_PrintSetup", "VARLEN_Margins",
                                                 "VARLEN_First", "VARLEN_Prior",      "VARLEN_Next",
                                                 "VARLEN_Last",  nullptr,             "VARLEN_Mapi",
                                                 "VARLEN_Back",  "VARLEN_Forward",    "VARLEN_Help"};

// Rounds halves to even, as the margin steps are defined.
double RoundHalfEven(double x) { return std::nearbyint(x); }

// The 800 by 600 fallback keeps the size setters working when Qt reports no primary screen.
QRect ScreenArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 800, 600);
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// 1 to 9999 stands for the whole report and adds nothing; 2 and 5 give "   (2-5)".
// ThePrinterSetupClick finds an old suffix by its bracket, so the format here and the cutting
// there belong together.
std::string RangeSuffix(int From, int To) {
  if (From == 1 && To == 9999) return {};
  return "   (" + std::to_string(From) + "-" + std::to_string(To) + ")";
}

}  // namespace

// Fifteen significant digits hide the binary noise of the margin steps: 3 * 0.1 is stored as
// 0.30000000000000004 and comes out as "0.3". Trailing zeros are dropped, so 1.0 gives "1".
std::string FloatToStr(double Value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", Value);
  return buf;
}

// Blanks around the number are allowed, but the rest has to be consumed completely: " 1.5 " gives
// 1.5, while "1.5 cm" and an empty text throw EConvertError.
double StrToFloat(const std::string& Text) {
  const std::string t = Trim(Text);
  double value = 0;
  const char* begin = t.data();
  const char* end = t.data() + t.size();
  // from_chars does not accept a leading plus sign, so it is stepped over by hand.
  if (!t.empty() && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (t.empty() || ec != std::errc() || ptr != end)
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  return value;
}

// The derived part does not exist yet while this runs, so virtual calls made from BuildWindow do
// not reach it. BuildWindow may therefore set up the frame but must not ask for content.
TCustomWWWRepViewer::TCustomWWWRepViewer(TComponent* AOwner) : TCustomRepViewer(AOwner) {
  PrintTXTEnabled = true;
  BuildWindow();
}

// The notification links are cut first, so that the report and the menus no longer refer to a
// viewer that is going away. SavedMenu and mainMenu_ can be the same component, which is released
// only once.
TCustomWWWRepViewer::~TCustomWWWRepViewer() {
  if (Report) RemoveFreeNotification(Report);
  if (mainMenu_) RemoveFreeNotification(mainMenu_);
  if (SavedMenu && SavedMenu != mainMenu_) RemoveFreeNotification(SavedMenu);
  // The form's components (the default menu) go with it.
  defaultMenu_ = nullptr;
  // FreeDefaultMenu has taken this menu out of the form's components, so its own pointer has to
  // release it.
  retiredMenu_.reset();
  // Done in the body and not left to member destruction: deleting the toolbar fires its destroyed
  // handler, which still writes to Buttons.
  form_.reset();
}

void TCustomWWWRepViewer::BuildWindow() {
  // form_ owns the window; ViewerForm is a plain pointer to the same object and is valid as long
  // as form_ is.
  form_ = std::make_unique<TForm>();
  ViewerForm = form_.get();
  ViewerForm->setObjectName(QStringLiteral("ViewerForm"));

  auto* toolBar = new TPanel(ViewerForm);
  toolBar->setObjectName(QStringLiteral("ToolBar"));
  toolBar->SetHeight(30);
  toolBar->SetAlign(alTop);
  toolBar->SetColor(clBtnFace);
  toolBar->SetFontSpec("Arial", 8);
  ToolBar = toolBar;
  auto* right = new TPanel(toolBar);
  right->setObjectName(QStringLiteral("RightToolPanel"));
  right->SetWidth(100);
  right->SetAlign(alRight);
  right->SetBevelOuter(bvNone);
  right->SetColor(clBtnFace);
  right->SetFontSpec("Arial", 8);
  RightToolPanel = right;

  using Command = void (TCustomWWWRepViewer::*)(TObject*);
  // Indexed by TViewerBtn, as kGlyphs is. A new button needs its entry at the same place in both
  // tables, or a button shows one picture and runs another command.
  static constexpr Command kCommands[ViewerBtnCount] = {
      &TCustomWWWRepViewer::ThePrintClick,        &TCustomWWWRepViewer::ThePrinterSetupClick,
      &TCustomWWWRepViewer::ThePageMarginsClick,  &TCustomWWWRepViewer::ThePageFirst,
      &TCustomWWWRepViewer::ThePagePrior,         &TCustomWWWRepViewer::ThePageNext,
      &TCustomWWWRepViewer::ThePageLast,          &TCustomWWWRepViewer::ThePageMove,
      &TCustomWWWRepViewer::TheSendReportClick,   &TCustomWWWRepViewer::TheViewerBackClick,
      &TCustomWWWRepViewer::TheViewerForwardClick, &TCustomWWWRepViewer::TheViewerHelpClick};
  for (int i = 0; i < ViewerBtnCount; ++i) {
    // Buttons from vbViewerBack on sit in the right-hand panel, the others directly on the
    // toolbar. SetVisibleButtons lays them out in the same two groups.
    auto* b = new TSpeedButton(i >= vbViewerBack ? static_cast<QWidget*>(right) : toolBar);
    b->setObjectName(QStringLiteral("Button%1").arg(i));
    b->hide();
    b->Tag = i;
    b->SetFlat(true);
    // A provisional place only, since LayoutButtonGroup closes the gaps later. The page-number
    // button starts at double width, 46 pixels, to hold text such as "1/1".
    b->SetBounds(kButtonWidth * (i + 1), 3, i == vbPageNumber ? 2 * kButtonWidth : kButtonWidth, kButtonHeight);
    if (kGlyphs[i]) b->SetGlyph(LoadGlyph(kGlyphs[i]), GlyphImageCount(kGlyphs[i]));
    const Command command = kCommands[i];
    // Commands are virtual; the lambda runs long after construction.
    b->OnClick = [this, command](TObject* Sender) { (this->*command)(Sender); };
    Buttons[static_cast<size_t>(i)] = b;
  }
  // A group of its own makes the button stay down after a click, and AllowAllUp lets the next
  // click release it. The margins and help commands read that state with GetDown.
  Buttons[vbMargins]->SetGroupIndex(1);
  Buttons[vbMargins]->AllowAllUp = true;
  Buttons[vbViewerHelp]->SetGroupIndex(2);
  Buttons[vbViewerHelp]->AllowAllUp = true;
  Buttons[vbPageNumber]->SetCaption("1/1");
  // The toolbar's buttons go away with it when an application destroys the
  // control it was embedded in.
  QObject::connect(toolBar, &QObject::destroyed, [this] { Buttons.fill(nullptr); });

  // Holds the addresses of the member pointers, so that one loop can create and store all four
  // strips with their splitters.
  struct Strip {
    TPanel** panel;
    TSplitter** splitter;
    TAlign side;
    const char* name;
  };
  const Strip strips[] = {{&TopMargin, &TopSplitter, alTop, "TopMargin"},
                          {&BottomMargin, &BottomSplitter, alBottom, "BottomMargin"},
                          {&LeftMargin, &LeftSplitter, alLeft, "LeftMargin"},
                          {&RightMargin, &RightSplitter, alRight, "RightMargin"}};
  for (const Strip& s : strips) {
    auto* p = new TPanel(ViewerForm);
    p->setObjectName(QString::fromLatin1(s.name));
    if (s.side == alTop || s.side == alBottom) p->SetHeight(5);
    else p->SetWidth(5);
    p->SetAlign(s.side);
    // Keeps layout resizes from being taken for margin changes until SetShowMargins numbers the
    // strips. With a live tag, the starting size of 5 pixels would be written as a margin of 0.2.
    p->Tag = kStripTag;
    p->SetColor(clWindow);
    p->SetBevelOuter(bvNone);
    p->SetFontSpec("Arial", 7);
    p->OnResize = [this](TObject* Sender) { MarginsPanelResize(Sender); };
    p->hide();
    auto* sp = new TSplitter(ViewerForm);
    sp->setObjectName(QString::fromLatin1(s.name) + QStringLiteral("Splitter"));
    sp->SetSplitterAlign(s.side);
    sp->SetThickness(3);
    sp->MinSize = 5;
    sp->SetColor(clSilver);
    sp->hide();
    *s.panel = p;
    *s.splitter = sp;
  }

  // Takes the room that the toolbar and the strips leave; derived viewers put their display
  // control in it.
  ClientPanel = new TPanel(ViewerForm);
  ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
  ClientPanel->SetBevelOuter(bvNone);
  ClientPanel->SetAlign(alClient);

  SetViewerMaximize(true);
  SetViewerWidth(550);
  SetViewerHeight(400);
  ViewerForm->SetFontSpec("MS Sans Serif", 8);
  ViewerForm->CenterOnScreen();
  // Closing the form leads to OnWWWClose, so the write-back to the report does not depend on which
  // command closed it.
  ViewerForm->OnClose = [this](TObject* Sender, TCloseAction& Action) { OnWWWClose(Sender, Action); };
}

// Captions fall back to English while no report is bound. Show therefore sets Report before it
// builds hints and menu.
TRepLanguage TCustomWWWRepViewer::Language() const { return Report ? Report->GetLanguage() : laEnglish; }

std::string TCustomWWWRepViewer::Text(const TLangTable& Table) const {
  return std::string(LangText(Table, Language()));
}

void TCustomWWWRepViewer::Guard(const std::function<void()>& Action) { GuardedCall(Action); }

// Does nothing without a report or its storage. The report's PrnFile is handed over as the
// attachment before the session starts, and Send runs between Logon and Logoff.
void TCustomWWWRepViewer::SendThroughStorage() {
  Guard([this] {
    if (!Report || !Report->GetXStorage()) return;
    TrptStorage* storage = Report->GetXStorage();
    storage->SetAttachments(TStringList{Report->GetPrnFile()});
    storage->Logon();
    storage->Send();
    storage->Logoff();
  });
}

// Gives nullopt instead of throwing for blank text, trailing characters or a number too large for
// int: " +3 " gives 3, "12a" gives nothing. Negative numbers pass, so the caller has to limit the
// range.
std::optional<int> TCustomWWWRepViewer::PageNumberOf(const std::string& Text) {
  const auto b = Text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  const auto e = Text.find_last_not_of(" \t\r\n");
  const char* begin = Text.data() + b;
  const char* end = Text.data() + e + 1;
  if (*begin == '+') ++begin;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool TCustomWWWRepViewer::GetVisible() { return ViewerForm->isVisible(); }

// The argument is not looked at: either value closes the window. Opening goes through Show, which
// needs a report and a mode.
void TCustomWWWRepViewer::SetVisible(bool) { CloseWindow(); }

// The old menu's notification is kept when SavedMenu still points to it, since that pointer must
// be cleared too if the menu is destroyed. A component that is not a TMainMenu is remembered in
// mainMenu_, but the window then shows no menu.
void TCustomWWWRepViewer::SetMainMenu(TComponent* Value) {
  if (mainMenu_ && mainMenu_ != Value && mainMenu_ != SavedMenu) RemoveFreeNotification(mainMenu_);
  mainMenu_ = Value;
  if (Value) FreeNotification(Value);
  ViewerForm->SetMenu(dynamic_cast<TMainMenu*>(Value));
}

void TCustomWWWRepViewer::SetViewerCaption(const std::string& Value) { ViewerForm->SetCaption(Value); }
std::string TCustomWWWRepViewer::GetViewerCaption() { return ViewerForm->GetCaption(); }

// Zero or less means the full screen width.
void TCustomWWWRepViewer::SetViewerWidth(int Value) {
  ViewerForm->resize(Value > 0 ? Value : ScreenArea().width(), ViewerForm->height());
}

int TCustomWWWRepViewer::GetViewerWidth() { return ViewerForm->width(); }

// Zero or less means the screen height less 2.5 percent: on a screen 1080 high, 27 pixels are left
// free and the window gets 1053.
void TCustomWWWRepViewer::SetViewerHeight(int Value) {
  const int screen = ScreenArea().height();
  const int h = Value > 0 ? Value : screen - static_cast<int>(RoundHalfEven(screen * 0.025));
  ViewerForm->resize(ViewerForm->width(), h);
}

int TCustomWWWRepViewer::GetViewerHeight() { return ViewerForm->height(); }

void TCustomWWWRepViewer::SetViewerMaximize(bool Value) {
  ViewerMaximize = Value;
  if (Value) {
    ViewerForm->SetWindowStateOf(wsMaximized);
    return;
  }
  // Read before the state changes and applied again afterwards, because leaving the maximised
  // state can bring back an older size.
  const QSize size = ViewerForm->size();
  ViewerForm->SetWindowStateOf(wsNormal);
  ViewerForm->resize(size);
  ViewerForm->CenterOnScreen();
}

// Draws each margin as a strip of 20 pixels per unit, so 1.5 becomes 30 pixels. The strips are
// muted while they are sized, then numbered, and then read back once through MarginsPanelResize,
// which also writes their captions.
void TCustomWWWRepViewer::SetShowMargins(bool Value) {
  ShowMargins = Value;
  TPanel* strips[] = {TopMargin, RightMargin, BottomMargin, LeftMargin};
  TSplitter* splitters[] = {TopSplitter, RightSplitter, BottomSplitter, LeftSplitter};
  // Without the muting, the first strip to be laid out could overwrite a margin that has not yet
  // been turned into pixels.
  for (TPanel* p : strips) p->Tag = kStripTag;
  if (!Value) {
    for (TPanel* p : strips) p->hide();
    for (TSplitter* s : splitters) s->hide();
    RealignChildren(ViewerForm);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    strips[i]->show();
    splitters[i]->show();
  }
  SetWidgetExtent(TopMargin, static_cast<int>(RoundHalfEven(GetPrintMarginTop() * 20)));
  SetWidgetExtent(RightMargin, static_cast<int>(RoundHalfEven(GetPrintMarginRight() * 20)));
  SetWidgetExtent(BottomMargin, static_cast<int>(RoundHalfEven(GetPrintMarginBottom() * 20)));
  SetWidgetExtent(LeftMargin, static_cast<int>(RoundHalfEven(GetPrintMarginLeft() * 20)));
  // The numbers follow the order of the strips array: top 0, right 1, bottom 2, left 3.
  // MarginsPanelResize depends on this order.
  for (int i = 0; i < 4; ++i) strips[i]->Tag = i;
  RealignChildren(ViewerForm);
  // The resizes above were ignored, so the captions have to be brought up to date by hand.
  for (TPanel* p : strips) MarginsPanelResize(p);
}

// Turns a strip's size back into a print margin, both when the user drags a splitter and at the
// end of SetShowMargins. Top and bottom strips are measured by height, left and right ones by
// width.
void TCustomWWWRepViewer::MarginsPanelResize(TObject* Sender) {
  auto* strip = dynamic_cast<TPanel*>(Sender);
  if (!strip) return;
  int size = 0;
  switch (strip->Tag) {
    case 0:
    case 2: size = strip->height(); break;
    case 1:
    case 3: size = strip->width(); break;
    default: return;
  }
  // Two pixels make one step of 0.1, and halves go to the even step: 30 pixels give 1.5, 25 give
  // 12.5 steps and so 1.2, 27 give 13.5 steps and so 1.4.
  const double margin = RoundHalfEven(size * 0.5) * 0.1;
  switch (strip->Tag) {
    case 0: SetPrintMarginTop(margin); break;
    case 1: SetPrintMarginRight(margin); break;
    case 2: SetPrintMarginBottom(margin); break;
    case 3: SetPrintMarginLeft(margin); break;
  }
  strip->SetCaption(FloatToStr(margin));
}

// Hiding and showing makes the strips take their size from the current margins again. Hidden
// strips need nothing, as they are sized when they are next shown.
void TCustomWWWRepViewer::RebuildMargins() {
  if (!ShowMargins) return;
  SetShowMargins(false);
  SetShowMargins(true);
}

// The toolbar button has already changed its state when the click arrives, so it is only read. A
// menu item does not toggle by itself and is switched here first.
void TCustomWWWRepViewer::ThePageMarginsClick(TObject* Sender) {
  Guard([&] {
    if (auto* button = dynamic_cast<TSpeedButton*>(Sender)) {
      SetShowMargins(button->GetDown());
    } else if (auto* item = dynamic_cast<TMenuItem*>(Sender)) {
      item->SetChecked(!item->GetChecked());
      SetShowMargins(item->GetChecked());
    }
  });
}

void TCustomWWWRepViewer::ThePageMarginsClick1(TObject*) { Guard([this] { SetPageMargins(); }); }

// Asks isHidden and not isVisible, because isVisible is false for every child while the window
// itself is not on screen. Buttons can be null after the toolbar was destroyed.
TViewerBtnSet TCustomWWWRepViewer::GetVisibleButtons() {
  TViewerBtnSet set;
  if (!ToolBar || ToolBar->isHidden()) return set;
  for (int i = 0; i < ViewerBtnCount; ++i)
    if (Buttons[static_cast<size_t>(i)] && !Buttons[static_cast<size_t>(i)]->isHidden())
      set.Include(static_cast<TViewerBtn>(i));
  return set;
}

// Packs the shown buttons from the left, and hidden ones take no room: with only print and margins
// shown, they stand at 23 and 46. Both groups start at the same x because each has its own parent
// panel.
void TCustomWWWRepViewer::LayoutButtonGroup(int FromButton, int ToButton, TViewerBtnSet Visible) {
  int x = kButtonWidth;
  for (int i = FromButton; i <= ToButton; ++i) {
    TSpeedButton* b = Buttons[static_cast<size_t>(i)];
    if (!b) continue;
    const bool shown = Visible.Contains(static_cast<TViewerBtn>(i));
    b->setVisible(shown);
    b->move(x, b->y());
    if (shown) x += b->width();
  }
}

void TCustomWWWRepViewer::SetVisibleButtons(TViewerBtnSet Value) {
  if (!ToolBar) return;
  // An empty set hides the whole toolbar and leaves the single buttons as they were.
  if (Value.Empty()) {
    ToolBar->hide();
    return;
  }
  ToolBar->show();
  LayoutButtonGroup(vbPrint, vbStorage, Value);
  LayoutButtonGroup(vbViewerBack, vbViewerHelp, Value);
}

// Uses the Fixed text when Caption is null, as for separators. The item belongs to defaultMenu_,
// which must exist by then. ShortCut is read without a null test; an empty string means no
// shortcut.
TMenuItem* TCustomWWWRepViewer::AddItem(TMenuItem* Parent, const TLangTable* Caption, const char* Fixed,
                                        void (TCustomWWWRepViewer::*Command)(TObject*), const char* ShortCut) {
  auto* item = new TMenuItem(defaultMenu_);
  item->SetCaption(Caption ? Text(*Caption) : std::string(Fixed));
  if (*ShortCut) item->SetShortCut(ShortCut);
  if (Command) item->OnClick = [this, Command](TObject* Sender) { (this->*Command)(Sender); };
  Parent->Add(item);
  return item;
}

// The captions take the language of the report at this moment, so Report has to be set before. The
// application's menu is put aside in SavedMenu and comes back in FreeDefaultMenu.
void TCustomWWWRepViewer::BuildDefaultMenu() {
  SavedMenu = mainMenu_;
  defaultMenu_ = new TMainMenu(ViewerForm);
  auto* top = new TMenuItem(defaultMenu_);
  top->SetCaption(Text(MainMenuCaption));
  defaultMenu_->Items()->Add(top);
  using V = TCustomWWWRepViewer;
  AddItem(top, &MainMenuPrint, nullptr, &V::ThePrintClick, "Ctrl+P");
  if (PrintTXTEnabled) AddItem(top, &MainMenuPrintTXT, nullptr, &V::ThePrintTXTClick);
  printerSetupItem_ = AddItem(top, &MainMenuPrinterSetup, nullptr, &V::ThePrinterSetupClick);
  printerSetupItem_->SetCaption(Text(MainMenuPrinterSetup) + RangeSuffix(FromPage, ToPage));
  showMarginsItem_ = AddItem(top, &MainMenuShowPageMargins, nullptr, &V::ThePageMarginsClick);
  showMarginsItem_->SetChecked(ShowMargins);
  AddItem(top, &MainMenuSetPageMargins, nullptr, &V::ThePageMarginsClick1);
  AddItem(top, nullptr, "-", nullptr);
  AddItem(top, &MainMenuFindPage, nullptr, &V::ThePageMove);
  AddItem(top, &MainMenuNextPage, nullptr, &V::ThePageNext, "Ctrl+N");
  AddItem(top, &MainMenuFirstPage, nullptr, &V::ThePageFirst);
  AddItem(top, &MainMenuFindText, nullptr, &V::TheFind, "Ctrl+F");
  AddItem(top, &MainMenuFindNext, nullptr, &V::TheFindNext);
  AddItem(top, nullptr, "-", nullptr);
  AddItem(top, &MainMenuSelectAll, nullptr, &V::TheSelectAllClick);
  AddItem(top, &MainMenuCopy, nullptr, &V::TheCopyClick);
  AddItem(top, nullptr, "-", nullptr);
  AddItem(top, &MainMenuClose, nullptr, &V::TheCloseClick);
  // The window shows this menu; the application's stays in SavedMenu.
  mainMenu_ = defaultMenu_;
  // Set on the form directly and not through SetMainMenu, which concerns the application's menu
  // and its notifications.
  ViewerForm->SetMenu(defaultMenu_);
}

void TCustomWWWRepViewer::FreeDefaultMenu() {
  if (!defaultMenu_) return;
  ViewerForm->SetMenu(nullptr);
  // Closing comes from an item of this menu, whose click is still running:
  // the menu and its items are deleted once control is back in the event
  // loop (or with the viewer).
  ViewerForm->RemoveComponent(defaultMenu_);
  retiredMenu_.reset(defaultMenu_);
  // The form is the timer's context, so the callback is dropped if the form goes first. The
  // comparison keeps an older timer from deleting a menu that was retired after it.
  QTimer::singleShot(0, ViewerForm, [this, menu = defaultMenu_] {
    if (retiredMenu_.get() == menu) retiredMenu_.reset();
  });
  defaultMenu_ = nullptr;
  printerSetupItem_ = nullptr;
  showMarginsItem_ = nullptr;
  // Cleared before SetMainMenu, so that it does not treat the retired menu as the previous one.
  // SavedMenu must stay set until that call is done.
  mainMenu_ = nullptr;
  SetMainMenu(SavedMenu);
  SavedMenu = nullptr;
}

// The parameters hide the members of the same name: this prints the caller's range, not the one
// chosen in printer setup, and adds no title line.
void TCustomWWWRepViewer::Print(int FromPage, int ToPage) {
  Guard([&] { PrintPages(FromPage, ToPage); });
}

void TCustomWWWRepViewer::UpdatePageCaption() {
  TSpeedButton* b = Buttons[vbPageNumber];
  if (!b) return;
  const std::string last = std::to_string(GetLastPageNumber());
  b->SetCaption(std::to_string(currentPage_) + "/" + last);
  // Wide enough for any page of the report ("8888/8888"), so that the
  // caption is never cut and the buttons do not move while paging.
  const QString widest = QString(static_cast<qsizetype>(last.size()), QLatin1Char('8')) + QLatin1Char('/') +
                         QString(static_cast<qsizetype>(last.size()), QLatin1Char('8'));
  // Never narrower than the 46 pixels it was created with; the 12 extra pixels leave room around
  // the text.
  const int width = std::max(2 * kButtonWidth, b->fontMetrics().horizontalAdvance(widest) + 12);
  if (width != b->width()) {
    b->resize(width, b->height());
    // The buttons after this one have to move when its width changes, so its group is packed again
    // with the same set.
    if (ToolBar && !ToolBar->isHidden()) LayoutButtonGroup(vbPrint, vbStorage, GetVisibleButtons());
  }
}

void TCustomWWWRepViewer::GoToPage(int PageNo) {
  Guard([&] {
    // The inner max keeps the upper limit at 1 or more, since std::clamp requires that the limits
    // are in order.
    currentPage_ = std::clamp(PageNo, 1, std::max(1, GetLastPageNumber()));
    // When the content cannot move to that page, the counter goes back to 1.
    if (!PositionToPage(currentPage_)) currentPage_ = 1;
    UpdatePageCaption();
  });
}

// Starts at page 1 and binds the report before anything that depends on its language, storage or
// caption. An embedded viewer stops after the buttons are set up; the margins, menu and window
// below are for the viewer's own form. With Modal, the call returns only after the window has
// closed.
void TCustomWWWRepViewer::Show(TVarlen* AReport, bool Modal) {
  currentPage_ = 1;
  UpdatePageCaption();
  PositionToPage(1);
  // The notification moves from the old report to the new one, so that Report is cleared if that
  // report is destroyed. Showing the same report again changes nothing here.
  if (Report != AReport) {
    if (Report) RemoveFreeNotification(Report);
    Report = AReport;
    if (Report) FreeNotification(Report);
  }
  for (int i = 0; i < ViewerBtnCount; ++i)
    if (TSpeedButton* b = Buttons[static_cast<size_t>(i)]) b->SetHint(ViewerBtnHint(Language(), static_cast<TViewerBtn>(i)));
  // Send does nothing without a mail storage: it says so by being grey.
  if (TSpeedButton* send = Buttons[vbStorage]) send->setEnabled(Report && Report->GetXStorage());
  // Embedded in an application's control: no window of its own.
  if (TComponent* parent = GetViewerParent(); parent && parent != ClientPanel) return;
  // A caption already set on the window wins over the one from the report.
  if (ViewerForm->GetCaption().empty() && Report && !Report->GetViewer().GetWCaption().empty())
    SetViewerCaption(DecodeForDisplay(Report->GetViewer().GetWCaption(), GetCharset()));
  SetShowMargins(ShowMargins);
  // A second Show while the window is open must not build another menu: the default menu would
  // then land in SavedMenu and be taken for the application's.
  if (DefaultMenuON && !defaultMenu_) BuildDefaultMenu();
  if (Modal) {
    ViewerForm->ShowModal();
  } else {
    ViewerForm->show();
    BringToFront(ViewerForm);
  }
}

void TCustomWWWRepViewer::CloseWindow() { ViewerForm->Close(); }

// The values have to be copied before Clear empties the content. caHide keeps the form alive, so
// the same viewer can be shown again.
void TCustomWWWRepViewer::OnWWWClose(TObject*, TCloseAction& Action) {
  FreeDefaultMenu();
  if (Report) {
    tRepViewerPar& p = Report->GetViewer();
    p.SetPrintMarginLeft(GetPrintMarginLeft());
    p.SetPrintMarginRight(GetPrintMarginRight());
    p.SetPrintMarginTop(GetPrintMarginTop());
    p.SetPrintMarginBottom(GetPrintMarginBottom());
    p.SetWWidth(GetViewerWidth());
    p.SetWHeight(GetViewerHeight());
    p.FromPage = FromPage;
    p.ToPage = ToPage;
  }
  Clear();
  Action = caHide;
}

// Runs under the Guard of ThePageMarginsClick1, which receives the EConvertError of a bad entry.
// The rows go top, bottom, left, right, unlike the strips, which are numbered top, right, bottom,
// left.
void TCustomWWWRepViewer::SetPageMargins() {
  auto dialog = std::make_unique<TForm>();
  TForm& d = *dialog;
  d.setObjectName(QStringLiteral("PageMargins"));
  d.SetBorderStyle(bsDialog);
  d.SetCaption("Page Setup/Margins");
  d.SetFontSpec("MS Sans Serif", 8, true);
  d.SetClientSize(300, 360);
  const TLangTable* captions[] = {&MARGIN_TOP, &MARGIN_BOTTOM, &MARGIN_LEFT, &MARGIN_RIGHT};
  const double values[] = {GetPrintMarginTop(), GetPrintMarginBottom(), GetPrintMarginLeft(), GetPrintMarginRight()};
  const char* names[] = {"MarginTop", "MarginBottom", "MarginLeft", "MarginRight"};
  TEdit* edits[4] = {};
  int bottom = 0;
  for (int row = 1; row <= 4; ++row) {
    auto* label = new TLabel(&d);
    label->SetCaption(Text(*captions[row - 1]));
    const int top = (row - 1) * (label->height() + 10) + 10;
    label->move(10, top);
    auto* edit = new TEdit(&d);
    edit->setObjectName(QString::fromLatin1(names[row - 1]));
    edit->SetBounds(120, top, 40, edit->height());
    edit->SetText(FloatToStr(values[row - 1]));
    if (row == 1) label->SetFocusControl(edit);
    edits[row - 1] = edit;
    bottom = std::max(bottom, edit->y() + edit->height());
  }
  auto* ok = new TButton(&d);
  ok->setObjectName(QStringLiteral("OK"));
  ok->SetKind(bkOK);
  auto* cancel = new TButton(&d);
  cancel->setObjectName(QStringLiteral("Cancel"));
  cancel->SetKind(bkCancel);
  const int top = bottom + 20;
  // Centres the two buttons as one block: 2 * 77 + 10 is 164, so OK starts at 150 - 82 = 68 and
  // Cancel at 155.
  const int left = 300 / 2 - (2 * 77 + 10) / 2;
  ok->SetBounds(left, top, 77, 27);
  cancel->SetBounds(left + 77 + 10, top, 77, 27);
  d.SetClientSize(300, top + 27 + 10);
  d.CenterOnScreen();
  edits[0]->setFocus();
  if (d.ShowModal() != mrOk) return;
  double read[4];
  // All four are converted before one is applied, so a bad entry leaves every margin as it was. It
  // also has to happen before the dialog, which owns the edits, is deleted.
  for (int i = 0; i < 4; ++i) read[i] = StrToFloat(edits[i]->GetText());
  dialog.reset();
  // Zero or a negative number keeps the current margin.
  if (read[0] > 0) SetPrintMarginTop(read[0]);
  if (read[1] > 0) SetPrintMarginBottom(read[1]);
  if (read[2] > 0) SetPrintMarginLeft(read[2]);
  if (read[3] > 0) SetPrintMarginRight(read[3]);
  RebuildMargins();
}

void TCustomWWWRepViewer::ThePrinterSetupClick(TObject* Sender) {
  Guard([&] {
    // A handler on the report replaces the standard dialog. It works on copies, and a bound that
    // comes back as zero or less leaves the old one in force.
    if (Report && Report->OnSetupPrinter) {
      int from = FromPage;
      int to = ToPage;
      Report->OnSetupPrinter(this, from, to);
      if (from > 0) FromPage = from;
      if (to > 0) ToPage = to;
    } else {
      PrintDialogParams p;
      p.PageNumbersEnabled = true;
      p.PrintToFileEnabled = false;
      p.MinPage = 1;
      p.MaxPage = 9999;
      p.FromPage = FromPage;
      p.ToPage = ToPage;
      p.AllPages = true;
      // Cancelling leaves both the range and the menu caption alone.
      if (!ExecutePrintDialog(p)) return;
      FromPage = p.AllPages ? 1 : p.FromPage;
      ToPage = p.AllPages ? 9999 : p.ToPage;
    }
    if (auto* item = dynamic_cast<TMenuItem*>(Sender)) {
      std::string caption = item->GetCaption();
      // Removes the old range first, so that repeated setups do not pile up suffixes. Without a
      // bracket find gives npos and the whole caption is kept; Trim takes off the three blanks.
      caption = Trim(caption.substr(0, caption.find('(')));
      item->SetCaption(caption + RangeSuffix(FromPage, ToPage));
    }
  });
}

// Lends PrintTitle to the header or footer, as the title style asks, but only where no handler is
// set already. With a report, printing goes through the report and -1 is returned in place of a
// page count.
int TCustomWWWRepViewer::PrintWithTitle(int From, int To) {
  const TTitlePrintStyle style = GetTitlePrintStyle();
  auto title = [this](TObject* Sender, TCanvas* Canvas, int NumPage, int W, int H, bool& Stop) {
    PrintTitle(Sender, Canvas, NumPage, W, H, Stop);
  };
  const bool header = style == psTop && !GetPrintHeader();
  const bool footer = style == psBottom && !GetPrintFooter();
  if (header) SetPrintHeader(title);
  if (footer) SetPrintFooter(title);
  // Takes back only the handlers set above, and does so even when printing throws.
  struct Restore {
    TCustomWWWRepViewer* v;
    bool header, footer;
    ~Restore() {
      if (header) v->SetPrintHeader(nullptr);
      if (footer) v->SetPrintFooter(nullptr);
    }
  } restore{this, header, footer};
  if (Report) {
    Report->Print(From, To);
    return -1;
  }
  return PrintPages(From, To);
}

// One component can be in several of these members at once, so each is tested on its own. The two
// item pointers belong to the default menu and are dropped together with it.
void TCustomWWWRepViewer::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomRepViewer::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  if (AComponent == Report) Report = nullptr;
  if (AComponent == SavedMenu) SavedMenu = nullptr;
  if (AComponent == mainMenu_) {
    mainMenu_ = nullptr;
    if (AComponent == defaultMenu_) {
      defaultMenu_ = nullptr;
      printerSetupItem_ = nullptr;
      showMarginsItem_ = nullptr;
    }
  }
}

}  // namespace varlen
