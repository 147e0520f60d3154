// TVarlen, the report component: its settings, the events through which the
// application delivers data, the loaded templates and field lists of up to
// three formats, and the state of a run.
//
// A typical application:
//   TVarlen report(nullptr);
//   report.SetFormatFile("orders.htm");
//   report.OnNext = [&](TObject*, bool& PNext) { ...; PNext = !eof; };
//   report.OnGetDetailLine = [&](TObject*) { report.FieldByName("NAME").SetAsString(name); };
//   report.Execute(nullptr);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "varlen/engine/Contracts.h"
#include "varlen/engine/FieldList.h"
#include "varlen/engine/LineList.h"
#include "varlen/engine/Types.h"
#include "varlen/viewerpar/ViewerEvents.h"
#include "varlen/platform/Component.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/viewerpar/ViewerPar.h"

namespace varlen {

class TStream;
namespace detail {
struct ReportState;
}

class TVarlen : public TComponent {
 public:
  explicit TVarlen(TComponent* AOwner = nullptr);
  ~TVarlen() override;

  std::string ClassName() const override { return "TVarlen"; }
  const PropertyTable& Properties() const override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // --- Published properties ---------------------------------------------
  TCustomRepViewer* GetViewerExt() const { return viewerExt_; }
  void SetViewerExt(TCustomRepViewer* Value);
  TCustomRepCalculator* GetXCalcExt() const { return xCalcExt_; }
  void SetXCalcExt(TCustomRepCalculator* Value);
  TrptStorage* GetXStorage() const { return xStorage_; }
  void SetXStorage(TrptStorage* Value);
  // The owned viewer parameter set; assigning copies into it.
  tRepViewerPar& GetViewer() { return *viewer_; }
  const tRepViewerPar& GetViewer() const { return *viewer_; }
  void SetViewer(const tRepViewerPar& Value);
  bool GetMultiLevel() const { return multiLevel_; }
  void SetMultiLevel(bool Value) { multiLevel_ = Value; }
  // Lines per page from the second page on; below 10 no automatic breaks.
  int GetPgSize() const { return pgSize_; }
  void SetPgSize(int Value) { pgSize_ = Value; }
  // Page height in mm the sizes were designed for; 0 asks the printer again.
  // The printer's is asked when first read, in the orientation the printer
  // had when the report was made (or given 0): a run that needs no printer
  // never talks to the print system.
  int GetPgHeight() const;
  void SetPgHeight(int Value);
  // False while the page height is neither set nor asked of the printer.
  bool PgHeightAsked() const { return pgHeightAsked_; }
  // True when the page height, still to be asked, is the printer's in the
  // orientation Landscape: scaling the page sizes to that printer keeps
  // them, whatever it is, so a run need not ask.
  bool PgHeightIsPrinters(bool Landscape) const { return !pgHeightAsked_ && pgHeightLandscape_ == Landscape; }
  int GetFirstPgSize() const { return firstPgSize_; }
  void SetFirstPgSize(int Value) { firstPgSize_ = Value; }
  TPrintOptions GetOptions() const { return options_; }
  void SetOptions(TPrintOptions Value) { options_ = Value; }
  TPageOrientation GetOrientation() const { return orientation_; }
  void SetOrientation(TPageOrientation Value) { orientation_ = Value; }
  // Output file name; every run replaces its extension with the template's.
  const std::string& GetPrnFile() const { return prnFile_; }
  void SetPrnFile(const std::string& Value) { prnFile_ = Value; }
  const std::string& GetAliasName() const { return aliasName_; }
  void SetAliasName(const std::string& Value) { aliasName_ = Value; }
  // The format (1..3) that field and line operations address; others ignored.
  int GetActiveFormatNo() const { return activeFormatNo_; }
  void SetActiveFormatNo(int Value);
  const std::string& GetFormatFile() const { return formatFile_[0]; }
  void SetFormatFile(const std::string& Value) { formatFile_[0] = Value; }
  const std::string& GetFormatFile1() const { return formatFile_[1]; }
  void SetFormatFile1(const std::string& Value) { formatFile_[1] = Value; }
  const std::string& GetFormatFile2() const { return formatFile_[2]; }
  void SetFormatFile2(const std::string& Value) { formatFile_[2] = Value; }
  // The format's name inside the files; "*" takes the first format.
  const std::string& GetFormatName() const { return formatName_; }
  void SetFormatName(const std::string& Value) { formatName_ = Value; }
  TRepLanguage GetLanguage() const { return language_; }
  void SetLanguage(TRepLanguage Value) { language_ = Value; }

  // --- Events (empty when unassigned) -----------------------------------
  THotSpotClickEvent OnVHotSpotClick;
  THotSpotEvent OnVHotSpotCovered;
  TFormSubmitEvent OnVFormSubmit;
  TGetImageEvent OnVImageRequest;
  TGetBitmapEvent OnVBitmapRequest;
  TNextEvent OnNext;
  TBeforeExecuteEvent BeforeExecute;
  TBeforeNewPageEvent BeforeNewPage;
  TAfterExecuteEvent AfterExecute;
  TGetGroupIndexEvent OnGetGroupIndex;
  // The sum levels (bit L for level L) for which OnGetGroupIndex can give a
  // key other than empty; the run asks only these for every record.
  uint32_t GroupKeyLevels = ~0u;
  // The key OnGetGroupIndex would give, without a copy, from the source
  // that installed that handler (DataSetBinding): false when it cannot
  // answer so (another handler now, or the key needs more), and the run
  // asks GetIdx. Valid until the data moves.
  std::function<bool(TReportLevel Level, std::string_view& Key)> GroupKeyView;
  TGetHeadLineEvent OnGetHeadLine;
  TGetNewPgLineEvent OnGetNewPgLine;
  TGetDetailHeadLineEvent OnGetDetailHeadLine;
  TGetDetailLineEvent OnGetDetailLine;
  TGetSumLineEvent OnGetSumLine;
  TGetDblParseEvent OnGetSecondParseFields;
  TDetailHeadSumEvent OnDetailHeadSum;
  TDetailSumEvent OnDetailSum;
  TChangeIndexEvent OnChangeIndex;
  TProcessingEvent OnProcessing;
  TPrinterSetupEvent OnSetupPrinter;
  TPagePrinted OnPrintHeader;
  TPagePrinted OnPrintFooter;

  // --- Public state -------------------------------------------------------
  bool BeginOfReport = false;  // True while a run starts, through the first OnNext
  bool RepeatLevel = false;    // a level event asks for its level once more
  bool OutputEnabled = true;   // False: nothing is written or counted
  bool PageBreaks = true;      // False: breaks write no footer and no break text
  bool TrimLines = false;      // trailing spaces of output lines are removed
  bool StripMarkers = true;    // False: the loader keeps field markers in lines
  bool FillFields = true;      // False: fields are output as their width pattern
  bool KeepAggregates = false; // every run keeps the aggregates of AggregateByName
  std::array<bool, kLevelCount> PrintSwitch;     // SetPrint
  std::array<bool, kLevelCount> SkipOnceSwitch;  // SetPrintTmp
  std::string PageBreakHTML = "<PAGE>";
  std::string PageBreakRTF = "\\page";
  std::string PageBreakTXT = "\f";
  // Column windows (first, last) x 3 that HTML and TXT lines are cut to.
  std::array<int, 6> BorderWindows = {1, 1024, 0, 0, 0, 0};
  // PrintTXT to a port or file: append to it instead of creating it anew.
  bool PrintTXTAppend = false;
  // PrintTXT turns the Lithuanian letters of each printed line (code page
  // 1257 bytes, or the same letters in UTF-8) into line-printer codes; the
  // HTML viewer sets it around its Print TXT.
  bool PrintTXTLithuanian = false;

  // Values of the run that came out wrong or cut: OnFieldWarning the first
  // time each field meets each kind, GetFieldWarnings with the counts (kept
  // until the next run starts, also after a failed one).
  TFieldWarningEvent OnFieldWarning;
  const std::vector<TFieldWarning>& GetFieldWarnings() const;
  // Names that expressions can read besides the fields (DataSetBinding
  // gives its data set's columns); unassigned: none.
  TExpressionValues ExpressionValues;
  // Numbers in the convention 1.234,56: values from the data are read so
  // ("." groups thousands, "," is the decimal point), and the numbers the
  // report writes (fields with decimals, expression results) take a ",".
  bool GetDecimalComma() const { return decimalComma_; }
  void SetDecimalComma(bool Value) { decimalComma_ = Value; }
  // The strftime pattern of DATE (and of the date in DATETIME); empty takes
  // [DEFAULT] DATEFORMAT of VARLEN.INI, else the locale's date format.
  const std::string& GetDateFormat() const { return dateFormat_; }
  void SetDateFormat(const std::string& Value) { dateFormat_ = Value; }

  bool GetClearFieldsList() const { return clearFieldsList_; }
  // True frees the field lists of all formats at once, and after every run.
  void SetClearFieldsList(bool Value);
  const TStringList& GetParams() const { return params_; }
  void SetParams(const TStringList& Value) { params_ = Value; }

  // --- Field and sum access ---------------------------------------------
  // Positions the active format's field list on the named field (a miss
  // leaves it on no field) and returns it; an empty list when none is loaded.
  tRNAMEList& FieldByName(const std::string& Name);
  tRNAMEList& FieldByNumber(TReportLevel Level, uint8_t Number);
  // Width and decimals as the template defines them; -1 and -1 when unknown.
  void FormatByName(const std::string& Name, int& Width, int& Decimals);
  void FormatByNumber(uint8_t Level, int Number, int& Width, int& Decimals);
  // The automatic sum a sum level holds for a detail field; 0 when none.
  double SumByName(TReportLevel Level, const std::string& Name);
  double SumByNumber(TReportLevel Level, uint8_t FieldLevel, int Number);
  // The other automatic aggregates (count, avg, min, max at a level as the
  // sums are; running, the total of the detail lines written, whatever the
  // level); 0 when none. A run keeps them when a template's expression
  // calls one of them, or with KeepAggregates.
  double AggregateByName(TReportLevel Level, TAggregate Kind, const std::string& Name);
  double AggregateByNumber(TReportLevel Level, TAggregate Kind, uint8_t FieldLevel, int Number);
  // The escape character: a value holding it removes its whole output line.
  char SkipLine() const { return '\x1b'; }
  int GetCurrentLine() const;
  std::string GetPriorIndex(TReportLevel Level) const;
  std::string GetPgNumber() const;
  int GetIntPgNumber() const;
  void SetPrint(int Level, bool Value);
  void SetPrintTmp(int Level, bool Value);
  void SetBorder(int From1, int To1, int From2, int To2, int From3, int To3);

  // --- The run ----------------------------------------------------------------
  // Runs the report. With Stream null the output goes to the files named by
  // PrnFile; otherwise the main output is written into Stream at its current
  // position and no file is made. True when the run ended normally; False
  // after a message (a template that does not load, an output file that
  // cannot be made or written, a Stop, an exception of a handler), and at
  // once when a run of this component is already active.
  bool Execute(TStream* Stream = nullptr);
  // Execute with files, then shows the main file in ViewerExt (LoadFirst).
  bool ExecAndLoad();
  // Appends the lines of a level, its fields filled, to Lines.
  void MakeLine(TReportLevel Level, EilPlist& Lines);
  // The text that stands for field (Level, Number) in the output.
  virtual void GetValue(uint8_t Level, int Number, std::string& Value);
  // The group key of a sum level for the current record (OnGetGroupIndex).
  virtual void GetIdx(TReportLevel Level, std::string& Index);
  virtual void DetailLineSum();
  virtual void DetailHeadSum();
  // Closes the sums of a sum level and calls OnChangeIndex.
  virtual void ClrSum(TReportLevel Level);
  // Page-break requests for an output level (3 the main output).
  void NewPage(int Level);
  void NewPageAfter(int Level);
  void NewPageBefore(int Level);
  void NewPageWait(int Level);

  // Number formats: every field named Name (any level, names compared
  // without regard to case) writes its numbers by Mask, e.g. "#,##0.00",
  // "$#,##0.00;(#,##0.00)" or "# ##0,00;# ##0,00-;" (docs/templates.md);
  // "" removes the format. Throws Exception naming what is wrong in a mask.
  void SetFieldFormat(const std::string& Name, const std::string& Mask);
  // Output files into the viewer: the main file, and the files of the sum
  // levels of a multi-level report. FindText, when not blank, is searched.
  void LoadFirst(const std::string& FindText = "", bool Option = false);
  bool LoadLast(const std::string& FindText = "", bool Option = false);
  bool LoadNext(const std::string& FindText = "", bool Option = false);
  bool LoadPrior(const std::string& FindText = "", bool Option = false);

  // --- Text printing ------------------------------------------------------------
  // Prints a report file as raw text to a line printer, a port or a file:
  // HTML markup becomes text or the printer section's control strings, pages
  // are counted by form feeds and FromPage..ToPage are sent. A blank printer
  // is the current system printer; a blank port the section's "<PRINTER>",
  // else the printer's device URI. A port with ":" or naming a CUPS queue
  // goes to the spooler, any other is a file or device. A blank FileName is
  // PrnFile; Width 0 or less the section's "<WIDTH>", else 128. False after
  // a message.
  bool PrintTXT(const std::string& PrinterName, const std::string& PortName, const std::string& FileName,
                int FromPage, int ToPage, int Width);

  // --- Templates ------------------------------------------------------------
  // Loads a template into slot FormatNo (1..3); "*" takes the file's first
  // format and receives its name. False after a message.
  bool LoadFormat(const std::string& FileName, std::string& FormatName, int FormatNo);
  // The directory put in front of template names: the program's directory,
  // or empty at design time or (with Check) for an absolute FormatFile.
  void GetAliasDir(bool Check, std::string& Dir);
  bool IsRTFFormat() const;
  bool IsTXTFormat() const;

  // --- Messages and progress ---------------------------------------------
  // A dialog, or with prMsgToHtml during a run of an HTML report, the message
  // as an HTML page in the output (result 0).
  uint16_t rptMessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
  void SetProgressCaption(const std::string& Value);
  const std::string& GetProgressCaption() const;
  bool GetProgressVisible() const;
  void SetProgressVisible(bool Value);

  // --- Viewer forwarding (nothing without a viewer) -----------------------
  void Show();
  void ShowModal();
  void Close();
  void Clear();
  void Print(int FromPage, int ToPage);
  int NumPrinterPages();
  bool Find(const std::string& Text, bool Option);
  void CopyToClipboard();
  void SetPageMargins();
  void LoadFromFile(const std::string& FileName);
  bool GetVisibleProp();
  void SetVisibleProp(bool Value);
  // The name of the Index-th check box (from 0) of the shown page whose
  // ticked state equals State.
  bool GetCheckBoxName(bool State, int Index, std::string& Name);
  TCustomRepViewer* GetViewerExtProp() const { return viewerExt_; }
  void SetViewerExtProp(TCustomRepViewer* Value) { SetViewerExt(Value); }
  void SetViewerProp(const tRepViewerPar& Value) { SetViewer(Value); }
  // Writes the viewer parameters and the viewer events into the viewer.
  void HandOverViewerParams();

  // The engine's own units reach the run state through this.
  detail::ReportState& State() { return *d_; }
  const detail::ReportState& State() const { return *d_; }

 private:
  void AskPrinterPageHeight() const;
  void FireLevelEvent(TReportLevel Level);
  void SetSpecialFields();
  tRNAMEList& ActiveFields();

  std::unique_ptr<detail::ReportState> d_;
  std::unique_ptr<tRepViewerPar> viewer_;
  TCustomRepViewer* viewerExt_ = nullptr;
  TCustomRepCalculator* xCalcExt_ = nullptr;
  TrptStorage* xStorage_ = nullptr;
  bool multiLevel_ = false;
  int pgSize_ = 64;
  mutable int pgHeight_ = 0;
  mutable bool pgHeightAsked_ = false;
  bool pgHeightLandscape_ = false;  // the printer's orientation to ask it in
  int firstPgSize_ = 64;
  TPrintOptions options_{prNumbersAlignRight, prScaled};
  TPageOrientation orientation_ = orDefault;
  std::string prnFile_ = "PRX";
  std::string aliasName_;
  int activeFormatNo_ = 1;
  std::array<std::string, 3> formatFile_;
  std::string formatName_;
  TRepLanguage language_ = laEnglish;
  bool clearFieldsList_ = true;
  bool decimalComma_ = false;
  std::string dateFormat_;
  TStringList params_;
};

}  // namespace varlen
