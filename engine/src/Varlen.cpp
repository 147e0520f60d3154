// TVarlen: construction, published properties, field and sum access,
// removal notices and the methods that forward to the viewer.
#include "varlen/engine/Varlen.h"

#include <algorithm>
#include <charconv>

#include "Aggregates.h"
#include "Configuration.h"
#include "Numbers.h"
#include "PrinterAccess.h"
#include "ReportState.h"
#include "Texts.h"

namespace varlen {

namespace detail {
ReportState::ReportState() = default;
ReportState::~ReportState() = default;
}  // namespace detail

// The position is the level number: "rlDetail" stands at 3, "rlSum01" at 4, "rlSum10" at 13 and
// "rlEnd" at 15. Moving an entry renames levels; too few entries would leave null pointers at the
// end.
const char* const kReportLevelNames[kLevelCount] = {
    "rlHead",  "rlNewPage", "rlDetailHead", "rlDetail", "rlSum01", "rlSum02", "rlSum03",  "rlSum04",
    "rlSum05", "rlSum06",   "rlSum07",      "rlSum08",  "rlSum09", "rlSum10", "rlFooter", "rlEnd"};
const char* const kPrintOptionNames[11] = {
    "prNumbersAlignRight", "prDontCutField", "prTrimField",  "prScaled",  "prSetupBeforeExec", "prSetupBeforePrint",
    "prOnePageReport",     "prShowProgress", "prMsgToHtml", "prAutoSum", "prDoubleParse"};
const char* const kPageOrientationNames[3] = {"orLandscape", "orPortrait", "orDefault"};

// The printer is asked only for its orientation here; its page height waits until GetPgHeight is
// first called. Every print switch and skip-once switch starts as true.
TVarlen::TVarlen(TComponent* AOwner)
    : TComponent(AOwner), d_(std::make_unique<detail::ReportState>()), viewer_(std::make_unique<tRepViewerPar>(this)) {
  PrintSwitch.fill(true);
  SkipOnceSwitch.fill(true);
  // Element 1 is To1 of the first border window in SetBorder's order; borderSet stays untouched by
  // this default.
  if (prnFile_ == "CON") BorderWindows[1] = 79;
  pgHeightLandscape_ = detail::PrinterIsLandscape();
  detail::ReadPageBreakTexts(*this);
}

// Defined here because unique_ptr can only destroy a complete type, and ReportState.h is included
// in this file.
TVarlen::~TVarlen() = default;

// Uses the orientation stored in pgHeightLandscape_, so callers must have that up to date. An
// answer of zero or less from the printer is replaced by 280 mm.
void TVarlen::AskPrinterPageHeight() const {
  int h = detail::PrinterPageHeightMM(pgHeightLandscape_);
  pgHeight_ = h > 0 ? h : 280;
}

int TVarlen::GetPgHeight() const {
  if (!pgHeightAsked_) {
    // Set before asking and also when there is no printer, so this getter asks at most once.
    // Without a printer pgHeight_ keeps the value it had.
    pgHeightAsked_ = true;
    if (detail::PrinterCount() > 0) AskPrinterPageHeight();
  }
  return pgHeight_;
}

// A height of 0 means "take it from the printer"; any other value is kept as given. The
// orientation is refreshed in both cases, since a later question to the printer depends on it.
void TVarlen::SetPgHeight(int Value) {
  pgHeightLandscape_ = detail::PrinterIsLandscape();
  if (Value != 0) {
    pgHeight_ = Value;
    // Marks the height as known, otherwise the next GetPgHeight would overwrite the value just set
    // with the printer's.
    pgHeightAsked_ = true;
    return;
  }
  if (!pgHeightAsked_) return;  // asked when read, in the orientation of now
  if (detail::PrinterCount() > 0) AskPrinterPageHeight();
}

void TVarlen::SetActiveFormatNo(int Value) {
  // Format numbers start at 1 and an out-of-range one is ignored. The rest of the class relies on
  // this, indexing slots[activeFormatNo_ - 1] without a check.
  if (Value >= 1 && Value <= detail::kSlotCount) activeFormatNo_ = Value;
}

void TVarlen::SetViewer(const tRepViewerPar& Value) { viewer_->Assign(Value); }

// The viewer is held as a plain pointer that this class does not delete. Registering for its free
// notification lets Notification null the pointer when the viewer goes first; the old viewer is
// deregistered before it is replaced.
void TVarlen::SetViewerExt(TCustomRepViewer* Value) {
  if (viewerExt_ == Value) return;
  if (viewerExt_) RemoveFreeNotification(viewerExt_);
  viewerExt_ = Value;
  if (Value) Value->FreeNotification(this);
}

void TVarlen::SetXCalcExt(TCustomRepCalculator* Value) {
  if (xCalcExt_ == Value) return;
  // What was prepared while the old calculator was set must not be used with the new one, so it is
  // dropped before the pointer changes. Setting the same calculator again returns earlier and
  // keeps it.
  d_->ForgetPrepared();
  if (xCalcExt_) RemoveFreeNotification(xCalcExt_);
  xCalcExt_ = Value;
  if (Value) Value->FreeNotification(this);
}

void TVarlen::SetXStorage(TrptStorage* Value) {
  if (xStorage_ == Value) return;
  if (xStorage_) RemoveFreeNotification(xStorage_);
  xStorage_ = Value;
  if (Value) Value->FreeNotification(this);
}

// Called when a component this one registered with is being destroyed. The pointers are tested one
// by one without else, since one component may be held in more than one place, and viewer_ gets
// the notice for the components it refers to.
void TVarlen::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove || !AComponent) return;
  if (AComponent == viewerExt_) viewerExt_ = nullptr;
  if (AComponent == xCalcExt_) {
    xCalcExt_ = nullptr;
    d_->ForgetPrepared();
  }
  if (AComponent == xStorage_) xStorage_ = nullptr;
  viewer_->ForgetComponent(AComponent);
}

// Setting true acts at once and on every format slot, not just the active one; ActiveFields then
// falls back to emptyFields. Setting false only stores the flag.
void TVarlen::SetClearFieldsList(bool Value) {
  clearFieldsList_ = Value;
  if (!Value) return;
  for (auto& slot : d_->slots) slot.fields.reset();
}

// --- Field and sum access -------------------------------------------------

tRNAMEList& TVarlen::ActiveFields() {
  auto& fields = d_->slots[activeFormatNo_ - 1].fields;
  // A format without a field list yields the shared empty one, so callers always get a usable
  // reference.
  return fields ? *fields : d_->emptyFields;
}

// Returns the whole list, positioned on the field, not the field itself. The next search moves the
// same list, so read the value first. A miss is not reported here; GetVarValue detects it by
// currentLevel() being below 0.
tRNAMEList& TVarlen::FieldByName(const std::string& Name) {
  tRNAMEList& list = ActiveFields();
  int level = 0, number = 0;
  list.FindByName(Name, level, number);
  return list;
}

tRNAMEList& TVarlen::FieldByNumber(TReportLevel Level, uint8_t Number) {
  tRNAMEList& list = ActiveFields();
  list.FindByNumber(Level, Number);
  return list;
}

void TVarlen::FormatByNumber(uint8_t Level, int Number, int& Width, int& Decimals) {
  Width = -1;
  Decimals = -1;
  const auto& slot = d_->slots[activeFormatNo_ - 1];
  // HasLevel has to be tested before levels[Level] is dereferenced. On a level or number out of
  // range both results stay -1, which tells the caller there is no format.
  if (!slot.HasLevel(Level) || Number < 0 || Number > detail::kMaxFieldsPerLevel) return;
  const EilPlist& list = (*slot.levels[Level])[Number];
  if (list.empty()) return;
  Width = list.begin()->X;
  Decimals = list.begin()->Y;
}

// Finds the level and number by name, then leaves the work to FormatByNumber. The search uses
// FindByName, as FieldByName does, so it may move the list's position.
void TVarlen::FormatByName(const std::string& Name, int& Width, int& Decimals) {
  Width = -1;
  Decimals = -1;
  auto& fields = d_->slots[activeFormatNo_ - 1].fields;
  if (!fields) return;
  int level = 0, number = 0;
  if (!fields->FindByName(Name, level, number)) return;
  FormatByNumber(static_cast<uint8_t>(level), number, Width, Decimals);
}

// Level chooses whose sums are read, from rlSum01 up to rlEnd; FieldLevel only serves to check
// that the field exists. Whatever cannot be found counts as 0.
double TVarlen::SumByNumber(TReportLevel Level, uint8_t FieldLevel, int Number) {
  if (Level < rlSum01 || Level >= kLevelCount) return 0;
  auto& fields = d_->slots[activeFormatNo_ - 1].fields;
  // Looked up without moving the list: callers write the sum into the
  // field they have just found.
  if (!fields || !fields->contains(FieldLevel, Number)) return 0;
  const auto& cells = d_->sums[Level];
  // Cells are stored from 0 while field numbers start at 1: number 3 reads cells[2], and with only
  // two cells the result is 0.
  if (static_cast<size_t>(Number) > cells.size()) return 0;
  return cells[Number - 1].sum;
}

// The name gives only the field number; the level it was found in is not used, because the sums
// are kept by sum level and number.
double TVarlen::SumByName(TReportLevel Level, const std::string& Name) {
  if (Level < rlSum01 || Level >= kLevelCount) return 0;
  auto& fields = d_->slots[activeFormatNo_ - 1].fields;
  if (!fields) return 0;
  int level = 0, number = 0;
  if (!fields->lookUp(Name, level, number)) return 0;
  const auto& cells = d_->sums[Level];
  if (number < 1 || static_cast<size_t>(number) > cells.size()) return 0;
  return cells[number - 1].sum;
}

double TVarlen::AggregateByNumber(TReportLevel Level, TAggregate Kind, uint8_t FieldLevel, int Number) {
  auto& fields = d_->slots[activeFormatNo_ - 1].fields;
  if (!fields || !fields->contains(FieldLevel, Number)) return 0;
  // For number 0 the conversion of -1 gives the largest size_t, so the size tests below reject it
  // as they do a number that is too high.
  const size_t k = static_cast<size_t>(Number - 1);
  // Running totals are kept per field number and not per level, so they are answered before the
  // level check and can also be read from levels below rlSum01.
  if (Kind == agRunning) return k < d_->runningTotals.size() ? d_->runningTotals[k] : 0;
  if (Level < rlSum01 || Level >= kLevelCount) return 0;
  const auto& cells = d_->aggregates[Level];
  // A missing cell is evaluated as an empty aggregate, leaving AggregateValue to decide what each
  // kind gives for no data.
  return k < cells.size() ? detail::AggregateValue(cells[k], Kind) : detail::AggregateValue({}, Kind);
}

double TVarlen::AggregateByName(TReportLevel Level, TAggregate Kind, const std::string& Name) {
  auto& fields = d_->slots[activeFormatNo_ - 1].fields;
  if (!fields) return 0;
  int level = 0, number = 0;
  if (!fields->lookUp(Name, level, number)) return 0;
  return AggregateByNumber(Level, Kind, static_cast<uint8_t>(level), number);
}

int TVarlen::GetCurrentLine() const { return d_->output[rlDetail].lineCount; }

std::string TVarlen::GetPriorIndex(TReportLevel Level) const {
  // Prior keys are given for the ten sum levels only, a narrower range than that of the sums,
  // which also reach rlFooter and rlEnd.
  if (Level < rlSum01 || Level > rlSum10) return {};
  return d_->priorKeys[Level];
}

std::string TVarlen::GetPgNumber() const { return std::to_string(d_->pageNumber); }
int TVarlen::GetIntPgNumber() const { return d_->pageNumber; }

void TVarlen::SetPrint(int Level, bool Value) {
  if (Level >= 0 && Level < kLevelCount) PrintSwitch[Level] = Value;
}

void TVarlen::SetPrintTmp(int Level, bool Value) {
  if (Level >= 0 && Level < kLevelCount) SkipOnceSwitch[Level] = Value;
}

void TVarlen::SetBorder(int From1, int To1, int From2, int To2, int From3, int To3) {
  BorderWindows = {From1, To1, From2, To2, From3, To3};
  // Records that the windows were set by a call, so they can be told from the constructor's
  // defaults.
  d_->borderSet = true;
}

bool TVarlen::IsRTFFormat() const { return d_->isRTF; }
bool TVarlen::IsTXTFormat() const { return d_->isTXT; }

// --- Viewer forwarding -----------------------------------------------------

void TVarlen::Show() {
  // Show and ShowModal tell the user that the viewer is missing, with the component's name; the
  // other forwarding methods do nothing or return 0 or false.
  if (!viewerExt_) {
    ShowMessage(detail::LangStr(VIEWER_Msg, language_) + GetName());
    return;
  }
  viewerExt_->Show(this, false);
}

void TVarlen::ShowModal() {
  if (!viewerExt_) {
    ShowMessage(detail::LangStr(VIEWER_Msg, language_) + GetName());
    return;
  }
  viewerExt_->Show(this, true);
}

void TVarlen::Close() {
  // Without a viewer the method ends before Clear, so params_ is kept too; calling Clear directly
  // empties params_ in either case.
  if (!viewerExt_) return;
  viewerExt_->CloseWindow();
  Clear();
}

void TVarlen::Clear() {
  params_.clear();
  if (viewerExt_) viewerExt_->Clear();
}

int TVarlen::NumPrinterPages() { return viewerExt_ ? viewerExt_->NumPrinterPages() : 0; }

bool TVarlen::Find(const std::string& Text, bool Option) { return viewerExt_ ? viewerExt_->Find(Text, Option) : false; }

void TVarlen::CopyToClipboard() {
  if (viewerExt_) viewerExt_->CopyToClipboard();
}

void TVarlen::SetPageMargins() {
  if (viewerExt_) viewerExt_->SetPageMargins();
}

void TVarlen::LoadFromFile(const std::string& FileName) {
  if (!viewerExt_) return;
  // The old content goes first and the parameters are handed over before loading, so the file is
  // read with the current settings. Only the viewer is cleared; the report's params_ stay.
  viewerExt_->Clear();
  HandOverViewerParams();
  viewerExt_->LoadFromFile(FileName);
}

bool TVarlen::GetVisibleProp() { return viewerExt_ ? viewerExt_->GetVisible() : false; }

void TVarlen::SetVisibleProp(bool Value) {
  if (viewerExt_) viewerExt_->SetVisible(Value);
}

// Passes the settings held in viewer_ and the report's event handlers to the external viewer. It
// is a one-time transfer: later changes in viewer_ need another call.
void TVarlen::HandOverViewerParams() {
  TCustomRepViewer* v = viewerExt_;
  if (!v) return;
  const tRepViewerPar& p = *viewer_;
  v->SetPrintMarginLeft(p.GetPrintMarginLeft());
  v->SetPrintMarginRight(p.GetPrintMarginRight());
  v->SetPrintMarginTop(p.GetPrintMarginTop());
  v->SetPrintMarginBottom(p.GetPrintMarginBottom());
  v->SetCharset(p.GetCharSet());
  v->SetDefFontName(p.GetDefFontName());
  v->SetDefPreFontName(p.GetDefPreFontName());
  v->SetTitle(p.GetTitle());
  v->SetTitlePrintStyle(p.GetTitlePrintStyle());
  v->SetViewImages(p.GetViewImages());
  v->SetPositionBackground(p.GetPositionBackground());
  v->SetDefBackground(p.GetDefBackground());
  v->SetDefFontColor(p.GetDefFontColor());
  v->SetDefFontSize(p.GetDefFontSize());
  v->SetDefHotSpotColor(p.GetDefHotSpotColor());
  v->SetImageCacheCount(p.GetImageCacheCount());
  v->SetDefaultMenuON(p.GetMenuDefault());
  v->SetMainMenu(p.GetMainMenu());
  v->SetPopupMenu(p.GetPopupMenu());
  v->SetVisibleButtons(p.GetVisibleButtons());
  v->SetViewerWidth(p.GetWWidth());
  v->SetViewerHeight(p.GetWHeight());
  v->SetViewerMaximize(p.GetWMaximize());
  v->FromPage = p.FromPage;
  v->ToPage = p.ToPage;
  v->SetViewerParent(p.GetViewerParent());
  v->SetHotSpotStyle(p.GetHotSpotStyle());
  v->SetBitmapRequest(OnVBitmapRequest);
  v->SetFormSubmit(OnVFormSubmit);
  v->SetHotSpot(OnVHotSpotClick);
  v->SetHotSpotDescr(OnVHotSpotCovered);
  v->SetImageRequest(OnVImageRequest);
  v->SetPrintHeader(OnPrintHeader);
  v->SetPrintFooter(OnPrintFooter);
}

void TVarlen::Print(int FromPage, int ToPage) {
  TCustomRepViewer* v = viewerExt_;
  if (!v) return;
  const bool printers = detail::PrinterCount() > 0;
  // Created before the dialog, OnSetupPrinter or ApplyOrientation can touch the printer, and alive
  // until Print returns by whichever path.
  detail::OrientationGuard orientation(printers);
  if (printers) {
    // With prSetupBeforePrint a handler takes the place of the dialog, and orientation_ is not
    // applied, leaving the choice to the setup. A dialog that returns false ends the call with
    // nothing printed.
    if (options_.Contains(prSetupBeforePrint)) {
      if (OnSetupPrinter) {
        OnSetupPrinter(this, FromPage, ToPage);
      } else if (!detail::RunPrintDialog(FromPage, ToPage)) {
        return;
      }
    } else {
      detail::ApplyOrientation(orientation_);
    }
  }
  const TTitlePrintStyle style = v->GetTitlePrintStyle();
  auto titlePrinter = [v](TObject* Sender, TCanvas* Canvas, int NumPage, int W, int H, bool& Stop) {
    v->PrintTitle(Sender, Canvas, NumPage, W, H, Stop);
  };
  // The viewer's title is used only where the report has no handler of its own. The style has one
  // value, so at most one of header and footer is true.
  const bool header = style == psTop && !OnPrintHeader;
  const bool footer = style == psBottom && !OnPrintFooter;
  if (header) v->SetPrintHeader(titlePrinter);
  if (footer) v->SetPrintFooter(titlePrinter);
  // Takes the title handlers off again in its destructor, so this happens even if printing throws.
  // Only those installed here are removed; the report's own handlers stay in the viewer.
  struct ClearHandlers {
    TCustomRepViewer* v;
    bool header, footer;
    ~ClearHandlers() {
      if (header) v->SetPrintHeader(nullptr);
      if (footer) v->SetPrintFooter(nullptr);
    }
  } clear{v, header, footer};
  v->Print(FromPage, ToPage);
}

bool TVarlen::GetCheckBoxName(bool State, int Index, std::string& Name) {
  if (!viewerExt_) return false;
  const TFormControlList controls = viewerExt_->GetFormControlList();
  if (controls.empty()) return false;
  // From here on a failed search leaves Name empty; the earlier returns leave it as the caller
  // passed it.
  Name.clear();
  int seen = 0;
  for (const auto& c : controls) {
    if (c.ControlKind != TFormControl::CheckBox || c.Checked != State) continue;
    // Index counts from 0 among the boxes in the wanted state. With A checked, B unchecked and C
    // checked, State true and Index 1 pass A as 0, skip B and return C. A negative index matches
    // nothing.
    if (seen++ == Index) {
      Name = c.Name;
      return true;
    }
  }
  return false;
}

// --- Calculator and storage contracts -------------------------------------

TCustomRepCalculator::~TCustomRepCalculator() = default;

// Keeps a plain pointer to the report, with the same registration as the report's own setters, so
// that Notification can clear it.
void TCustomRepCalculator::SetReport(TVarlen* Value) {
  if (Report == Value) return;
  if (Report) RemoveFreeNotification(Report);
  Report = Value;
  if (Value) Value->FreeNotification(this);
}

const std::vector<TFieldWarning>& TVarlen::GetFieldWarnings() const { return d_->warnings; }

double TCustomRepCalculator::GetVarValue(const std::string& Name) {
  if (!Report) return 0;
  // A leading "#" asks for the field's numeric value directly: "#Qty" looks up "Qty" and skips the
  // text parsing below. Both ways move the report's field list.
  if (!Name.empty() && Name[0] == '#') {
    tRNAMEList& list = Report->FieldByName(Name.substr(1));
    return list.GetAsNumber();
  }
  tRNAMEList& list = Report->FieldByName(Name);
  // A view, not a copy, so it has to be parsed before the list is moved or changed.
  std::string_view text = list.valueView();
  // A name no field has: a value the report's ExpressionValues give.
  if (list.currentLevel() < 0 && Report->ExpressionValues.Find)
    if (const int index = Report->ExpressionValues.Find(Name); index >= 0)
      text = Report->ExpressionValues.Value(index, Level);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  double value = 0;
  // Blank text, or text that ParseNumber rejects under the report's decimal comma setting, counts
  // as 0 and raises no error.
  if (text.empty() || !detail::ParseNumber(text, Report->GetDecimalComma(), value)) return 0;
  return value;
}

namespace {

// The level whose sums a calculator at Level reads: the running sums live
// in the innermost sum level the format has. Without sum levels that is
// the end, not the page footer, whose list is filled only when groups
// close (reading it, sum() in levels 0-3 was always 0).
TReportLevel SumLevel(TVarlen& report, TReportLevel level) {
  if (level >= rlSum01) return level;
  const auto& slot = report.State().slots[report.GetActiveFormatNo() - 1];
  // Searched from rlSum01 upwards, so the first level present wins: with rlSum03 and rlSum05 in
  // the format, a calculator at rlDetail reads rlSum03.
  for (int l = rlSum01; l <= rlSum10; ++l)
    if (slot.HasLevel(l)) return static_cast<TReportLevel>(l);
  return rlEnd;
}

}  // namespace

double TCustomRepCalculator::GetSumValue(int Index) {
  // Index is the number of a detail field, counted from 1. Lower values stop here, before
  // SumByNumber subtracts 1 to reach the cell.
  if (!Report || Index < 1) return 0;
  return Report->SumByNumber(SumLevel(*Report, Level), rlDetail, Index);
}

double TCustomRepCalculator::GetAggregateValue(TAggregate Kind, int Index) {
  if (!Report || Index < 1) return 0;
  return Report->AggregateByNumber(SumLevel(*Report, Level), Kind, rlDetail, Index);
}

void TCustomRepCalculator::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // After the report is destroyed the calculator remains usable: its value methods test Report and
  // return 0.
  if (Operation == TOperation::opRemove && AComponent && AComponent == Report) Report = nullptr;
}

}  // namespace varlen
