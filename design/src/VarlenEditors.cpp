// The report's component editor and property editors, and Register.
#include "varlen/design/VarlenEditors.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "varlen/calc/RptCalculator.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/RptDataBinding.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/design/CodeTemplate.h"
#include "varlen/engine/Varlen.h"
#include "varlen/mail/MapiStorage.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Registry.h"
#include "varlen/viewers/ViewerFactory.h"
#include "varlen/viewers/VarlenRegister.h"

// Connects the report and data components to a form designer through component menu verbs,
// property editors, event signatures and palette bitmaps. Register installs the editors; each one
// then reads the component it was opened on, asks the user through a hook in DesignDialogs, and
// writes the answer back with SetJson or a setter. The report editor, the expert and the template
// generator are plugged in through three shared entries, and an empty entry leads to a message
// instead of a call. Relative file names are resolved against the project folder of the designer,
// so most paths here pass through InProjectDir or a TProjectDirScope.
void VarlenDesignInitResources();

namespace varlen {
namespace {

// The entry is a local static, built on the first call, so a setter may run during the start-up of
// another source file without depending on initialisation order. ExpertEntry and CodeTemplateEntry
// work the same way.
TReportEditorEntry& EditorEntry() {
  static TReportEditorEntry entry;
  return entry;
}
TVarlenVerbEntry& ExpertEntry() {
  static TVarlenVerbEntry entry;
  return entry;
}
TVarlenVerbEntry& CodeTemplateEntry() {
  static TVarlenVerbEntry entry;
  return entry;
}

// Once a first non-blank is found, the search from the end must succeed too, so the length cannot
// underflow. For "  a b " the first hit is 2 and the last is 4, giving 3 characters, "a b"; the
// inner space stays.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

// Replaces whatever was set before. Passing an empty entry takes the tool away again, since
// callers test the entry each time they use it.
void SetReportEditorEntry(TReportEditorEntry Entry) { EditorEntry() = std::move(Entry); }
void SetReportExpertEntry(TVarlenVerbEntry Entry) { ExpertEntry() = std::move(Entry); }
void SetCodeTemplateEntry(TVarlenVerbEntry Entry) { CodeTemplateEntry() = std::move(Entry); }

// --- TVarlenEditor ---------------------------------------------------------------

TVarlen& TVarlenEditor::Report() const { return static_cast<TVarlen&>(GetComponent()); }

// The index is the contract between GetVerb, GetVerbEnabled and ExecuteVerb: a verb that is moved
// or added here must be changed in all three. Any index outside 0 to 5 gives an empty text.
std::string TVarlenEditor::GetVerb(int Index) {
  switch (Index) {
    case 0: return "Varlen 2.0";
    case 1: return "Reports from HTML, RTF and text templates";
    case 2: return "-";
    case 3: return "Varlen Editor";
    case 4: return "Varlen Expert ...";
    case 5: return "Code template from Format File";
    default: return {};
  }
}

// Verbs 4 and 5 follow their entries at the moment of the call, so a tool plugged in later becomes
// enabled without a new registration. Verb 3 is enabled even without a report editor; Edit then
// shows a message.
bool TVarlenEditor::GetVerbEnabled(int Index) {
  if (Index == 4) return static_cast<bool>(ExpertEntry());
  if (Index == 5) return static_cast<bool>(CodeTemplateEntry());
  return Index >= 0 && Index < 6;
}

void TVarlenEditor::ExecuteVerb(int Index) {
  switch (Index) {
    case 3: Edit(); break;
    case 4: EditWizardBDE(); break;
    case 5: EditWizardFORM(); break;
    default: break;  // information lines and the separator
  }
}

// The test is repeated although the verb is disabled without an entry, because this method can
// also be called directly, and calling an empty std::function throws.
void TVarlenEditor::EditWizardBDE() {
  if (!ExpertEntry()) return ShowMessage("The report expert is not part of this designer yet.");
  ExpertEntry()(*this);
}

void TVarlenEditor::EditWizardFORM() {
  if (!CodeTemplateEntry()) return ShowMessage("The code template generator is not part of this designer yet.");
  CodeTemplateEntry()(*this);
}

// Gathers what the report editor needs to know, or shows a message and returns nullopt when the
// active format has no file or no name. Edit relies on this and stops without a second message.
std::optional<TReportEditorRequest> TVarlenEditor::MakeRequest() const {
  TVarlen& r = Report();
  const int slot = r.GetActiveFormatNo();
  // Slots 1, 2 and 3 select FormatFile, FormatFile1 and FormatFile2. Any other slot gives an empty
  // name, which ends in the property error below.
  const std::string written = slot == 1 ? r.GetFormatFile() : slot == 2 ? r.GetFormatFile1()
                              : slot == 3 ? r.GetFormatFile2() : std::string();
  const std::string file = Trim(written);
  if (file.empty() || Trim(r.GetFormatName()).empty()) {
    ShowMessage("FormatFile/FormatName property error");
    return std::nullopt;
  }
  TReportEditorRequest q;
  // The caption shows the file name as it was written, while the path below is built from the
  // trimmed name. A report Report1 with file "a.htm" gives "Report1\a.htm".
  q.Caption = r.GetName() + "\\" + written;
  q.ComponentName = r.GetName();
  std::string alias;
  r.GetAliasDir(false, alias);
  // The alias directory goes in front of the file name first, and only the joined text is resolved
  // against the project folder. Kind and CounterpartPath are derived from this final path, so it
  // must be set before them.
  q.FormatPath = InProjectDir(GetDesigner(), alias + file);
  q.FormatName = r.GetFormatName();
  q.RTFFieldWord = "\\strike";
  q.Kind = FormatFileKindOf(q.FormatPath);
  q.CounterpartPath = CounterpartPath(q.FormatPath);
  const tRepViewerPar& v = r.GetViewer();
  q.FontName = v.GetDefFontName();
  q.PreFontName = v.GetDefPreFontName();
  q.FontSize = v.GetDefFontSize();
  q.CharSet = static_cast<int>(v.GetCharSet());
  return q;
}

// Builds the request, runs the plugged-in editor, then hands the font choices to ApplyResult. The
// request is checked before the entry, so a report without a format file is told about that first.
void TVarlenEditor::Edit() {
  auto request = MakeRequest();
  if (!request) return;
  if (!EditorEntry()) return ShowMessage("The report editor is not part of this designer yet.");
  // Declared outside the block so that the result outlives the project folder scope, which ends as
  // soon as the editor returns.
  std::optional<TReportEditorResult> result;
  {
    // The editor reads the report's names itself.
    const TProjectDirScope inProject(ProjectDirOf(GetDesigner()));
    result = EditorEntry()(Report(), *request);
  }
  // Runs before the result is looked at, so the report is cleared after a cancelled session as
  // well.
  Report().Clear();
  if (!result) return;
  ApplyResult(*result);
  if (result->PropertiesChanged && GetDesigner()) GetDesigner()->Modified();
}

// Takes over only values that are usable and differ from the present ones, so an unchanged answer
// does not mark the form as modified. Blank or malformed input leaves the old setting in place.
void TVarlenEditor::ApplyResult(const TReportEditorResult& Result) const {
  tRepViewerPar& v = Report().GetViewer();
  bool changed = false;
  const std::string font = Trim(Result.FontName);
  if (!font.empty() && font != v.GetDefFontName()) {
    // The name stays as chosen: a missing font is said, never swapped.
    if (DesignDialogs().FontInstalled && !DesignDialogs().FontInstalled(font))
      ShowMessage("The font \"" + font + "\" is not installed here; the report keeps it, and the viewer shows "
                  "another font until it is installed.");
    v.SetDefFontName(font);
    changed = true;
  }
  const std::string size = Trim(Result.FontSize);
  // The limit of 4 digits is checked before std::stoi is reached, so the conversion can neither
  // throw nor overflow. "12" and "0012" both give 12; "-5", "10.5" and "12345" are ignored, and
  // "0" fails the later test for at least 1.
  const bool whole = !size.empty() && size.size() <= 4 && size.find_first_not_of("0123456789") == std::string::npos;
  if (whole && std::stoi(size) >= 1 && std::stoi(size) != v.GetDefFontSize()) {
    v.SetDefFontSize(std::stoi(size));
    changed = true;
  }
  if (changed && GetDesigner()) GetDesigner()->Modified();
}

// --- THTMLViewProp ------------------------------------------------------------------

void THTMLViewProp::Edit() {
  // Previews the report with its own viewer or, when it has none, with one created for the kind of
  // its format file. The component may be something other than a report, in which case nothing
  // happens.
  auto* report = dynamic_cast<TVarlen*>(&GetComponent());
  if (!report) return;
  // Stays empty when the report already has a viewer. The report receives only a plain pointer
  // while this variable keeps the ownership, so the later test of it tells whether there is a
  // viewer to detach.
  std::unique_ptr<TCustomWWWRepViewer> temporary;
  if (!report->GetViewerExt()) {
    temporary = CreateReportViewer(ReportFileKindOf(report->GetFormatFile()));
    if (temporary) report->SetViewerExt(temporary.get());
  }
  std::string alias;
  report->GetAliasDir(false, alias);
  // Stays in force until the method returns, so relative names met while the report loads and is
  // shown resolve against the project folder too.
  const TProjectDirScope inProject(ProjectDirOf(GetDesigner()));
  report->LoadFromFile(InProjectDir(GetDesigner(), alias + report->GetFormatFile()));
  report->ShowModal();
  if (temporary) {
    report->SetViewerExt(nullptr);
    temporary.reset();
  }
  Modified();
}

// --- TVarlenFilenameProperty ----------------------------------------------------------

const char* const TVarlenFilenameProperty::kFilter =
    "HTML files (*.htm *.HTM *.html *.HTML)|*.htm *.HTM *.html *.HTML|"
    "Rich Text files (*.rtf *.RTF)|*.rtf *.RTF|Text files (*.txt *.TXT)|*.txt *.TXT|All files (*)|*";

void TVarlenFilenameProperty::Edit() {
  // The dialog opens at the file, or in the project folder.
  std::string file = GetValue().empty() ? ProjectDirOf(GetDesigner()) : InProjectDir(GetDesigner(), GetValue());
  // OpenFile receives the starting place in file and leaves the chosen name in the same variable.
  // A missing dialog hook is treated like a cancelled dialog.
  if (!DesignDialogs().OpenFile || !DesignDialogs().OpenFile(file, kFilter)) return;
  Choose(file);
}

// Stores the file name, then adapts the report to the template: the alias is emptied, multi-level
// is switched off for RTF and text files, and the format name is read from the file itself. On a
// component that is no report only the name is stored.
void TVarlenFilenameProperty::Choose(const std::string& FileName) {
  auto* report = dynamic_cast<TVarlen*>(&GetComponent());
  std::error_code ec;
  // Both the stored name and the stream opened below come from this resolved path, so a relative
  // FileName is read from the project folder and not from the current directory of the process.
  const std::string given = InProjectDir(GetDesigner(), FileName);
  const std::string full = std::filesystem::absolute(given, ec).lexically_normal().string();
  // Inside the project folder the name is kept relative, so the project can move.
  SetJson(ec ? given : RelativeToProjectDir(GetDesigner(), full));
  if (!report) return;
  // Other methods put the alias directory in front of the format file; the name chosen here is
  // already complete without one.
  report->SetAliasName("");
  const TFormatFileKind kind = FormatFileKindOf(FileName);
  // Multi-level is only ever switched off here. Choosing an HTML file afterwards leaves the
  // setting as it is.
  if (kind == TFormatFileKind::Rtf || kind == TFormatFileKind::Txt) report->SetMultiLevel(false);
  std::ifstream in(given, std::ios::binary);
  if (!in) throw EPropertyError("Cannot read " + FileName);
  std::string line;
  // The first line with a "^^" mark decides and ends the reading. A file without a mark leaves the
  // present format name alone.
  while (std::getline(in, line)) {
    if (auto name = FormatNameOfLine(line)) {
      report->SetFormatName(*name);
      break;
    }
  }
  // Reaching the end of the file also stops the loop but does not set the bad bit, so only a real
  // read error gets here.
  if (in.bad()) throw EPropertyError("Cannot read " + FileName);
  Modified();
}

// Returns the text after the first "^^" up to a terminator, or nullopt when there is no mark. For
// "{^^Invoice 1}" the mark is at 1, the rest is "Invoice 1}", the space at 7 ends it and the name
// is "Invoice".
std::optional<std::string> FormatNameOfLine(const std::string& Line) {
  const size_t at = Line.find("^^");
  if (at == std::string::npos) return std::nullopt;
  // Names have at most 39 characters: the 40th is looked at only as a possible terminator. A mark
  // at the very end of the line is allowed, since substr accepts a start equal to the length, and
  // gives an empty name.
  const std::string rest = Line.substr(at + 2, 40);
  const size_t end = rest.find_first_of("< \\}{");  // the earliest terminator
  return Trim(end == std::string::npos ? rest.substr(0, 39) : rest.substr(0, end));
}

// --- THTMLAliasProperty -------------------------------------------------------------

void THTMLAliasProperty::GetValues(const std::function<void(const std::string&)>& Proc) {
  // GetValueList collects the names first, so Proc is called only after the list is complete.
  std::vector<std::string> list;
  GetValueList(list);
  for (const auto& s : list) Proc(s);
}

// --- The data sets' and the binding's editors ---------------------------------------------

const char* const TDataFileProperty::kSQLiteFilter =
    "SQLite databases (*.db *.DB *.db3 *.sqlite *.sqlite3)|*.db *.DB *.db3 *.sqlite *.sqlite3|All files (*)|*";
const char* const TDataFileProperty::kCsvFilter =
    "CSV files (*.csv *.CSV *.txt *.TXT)|*.csv *.CSV *.txt *.TXT|All files (*)|*";

// Serves both the SQLite and the CSV data set; the type of the component picks the filter. The
// choice is stored relative to the project folder where possible, or just as the dialog gave it
// when no absolute path can be formed.
void TDataFileProperty::Edit() {
  std::string file = GetValue().empty() ? ProjectDirOf(GetDesigner()) : InProjectDir(GetDesigner(), GetValue());
  const bool csv = dynamic_cast<TCsvDataSet*>(&GetComponent()) != nullptr;
  if (!DesignDialogs().OpenFile || !DesignDialogs().OpenFile(file, csv ? kCsvFilter : kSQLiteFilter)) return;
  std::error_code ec;
  const std::string full = std::filesystem::absolute(InProjectDir(GetDesigner(), file), ec).lexically_normal().string();
  SetJson(ec ? file : RelativeToProjectDir(GetDesigner(), full));
}

// Offers the tables of the database named in DatabaseName. Without a database name, or with one
// that is no regular file, the list stays empty.
void TTableNameProperty::GetValues(const std::function<void(const std::string&)>& Proc) {
  auto* data = dynamic_cast<TSQLiteDataSet*>(&GetComponent());
  if (!data || data->GetDatabaseName().empty()) return;
  const std::string file = InProjectDir(GetDesigner(), data->GetDatabaseName());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;  // opening would make an empty database
  try {
    for (const auto& t : TSQLiteDataSet::TableNames(file)) Proc(t);
  } catch (const Exception&) {
    // Not a database (yet): no list, the name stays free text.
  }
}

// Returns the field names of a data set in field order, opening it if necessary. Errors from
// opening pass through to the callers, which catch them and go on with an empty list.
std::vector<std::string> ColumnsOf(const TFormDesigner* Designer, TComponent* DataSet) {
  // The cast also covers a binding without a data set: a null pointer stays null and gives an
  // empty list.
  auto* data = dynamic_cast<TDataSet*>(DataSet);
  std::vector<std::string> out;
  if (!data) return out;
  const TProjectDirScope inProject(ProjectDirOf(Designer));
  // Remembered so that a data set which was already open stays open after its names are read.
  const bool was = data->GetActive();
  data->Open();
  for (int i = 0; i < data->GetFieldCount(); ++i) out.push_back(data->Fields(i).GetFieldName());
  if (!was) data->Close();
  return out;
}

void TGroupColumnsProperty::Edit() {
  auto* binding = dynamic_cast<TrptDataBinding*>(&GetComponent());
  // Without the line dialog, or on another component, the list is edited as plain text by the base
  // class.
  if (!binding || !DesignDialogs().ChooseLines) return TStringListProperty::Edit();
  std::vector<std::string> columns;
  try {
    columns = ColumnsOf(GetDesigner(), binding->GetDataSet());
  } catch (const Exception&) {
    // Unreadable data: the columns are typed instead.
  }
  std::vector<std::string> rows;
  for (int level = 1; level <= 10; ++level) rows.push_back("Sum level " + std::to_string(level));
  std::vector<std::string> lines = binding->GetGroupColumns();
  // Pads or cuts the stored list to the ten levels, because the dialog pairs rows and lines by
  // position. Two stored columns become two filled lines and eight empty ones.
  lines.resize(rows.size());
  if (!DesignDialogs().ChooseLines("Group columns of " + binding->GetName(), rows, columns, lines)) return;
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  // Only trailing blank lines have been dropped by now. A blank line in the middle must stay
  // because the position is the level: "Region", "", "City" keeps City at level 3.
  for (auto& l : lines) l = Trim(l);
  SetJson(lines);
}

// Uses FormatFile whichever format is active, unlike MakeRequest, which follows the active slot.
std::string TemplatePathOf(TVarlen& Report, const TFormDesigner* Designer) {
  std::string alias;
  Report.GetAliasDir(false, alias);
  return std::filesystem::path(InProjectDir(Designer, alias + Trim(Report.GetFormatFile()))).lexically_normal().string();
}

// Lets the user pair template fields with data columns and stores the result as FIELD=column
// lines. Anything that prevents a list of fields falls back to typing the lines in the base
// editor.
void TFieldColumnsProperty::Edit() {
  auto* binding = dynamic_cast<TrptDataBinding*>(&GetComponent());
  TVarlen* report = binding ? binding->GetReport() : nullptr;
  std::vector<std::pair<std::string, std::string>> mapped;
  TTemplateFields fields;
  // Without a template to list the fields of, or with lines that are no
  // FIELD=column, the lines are typed.
  try {
    if (binding) mapped = binding->FieldColumnPairs();
  } catch (const Exception& e) {
    ShowMessage(e.Message());
    return TStringListProperty::Edit();
  }
  // The order matters: the report pointer is tested before it is used, and the template is loaded
  // last, once the cheaper tests have passed. A non-null report also implies a non-null binding,
  // which the code below relies on.
  if (!report || !DesignDialogs().ChooseLines || Trim(report->GetFormatFile()).empty() ||
      !LoadTemplateFields(TemplatePathOf(*report, GetDesigner()), Trim(report->GetFormatName()), fields))
    return TStringListProperty::Edit();
  std::vector<std::string> columns;
  try {
    columns = ColumnsOf(GetDesigner(), binding->GetDataSet());
  } catch (const Exception&) {
    // Unreadable data: the columns are typed instead.
  }
  std::vector<std::string> rows, lines;
  // Field names are compared through UpperName, as are the tests below. When a field is mapped
  // twice the first pair wins, and an unmapped field gives an empty line.
  auto columnOf = [&](const std::string& field) {
    for (const auto& [f, c] : mapped)
      if (UpperName(f) == UpperName(field)) return c;
    return std::string();
  };
  // Second-parse fields are filled after the lines, where no record is at hand.
  for (const auto& [name, level] : fields.Fields)
    if (level != kSecondParseLevel) rows.push_back(name);
  // Mapped fields that are not yet among the rows are added at the end, second-parse fields
  // included. Without this their lines would vanish when the dialog is confirmed, as the stored
  // list is rebuilt from the rows alone.
  for (const auto& [f, c] : mapped)
    if (std::none_of(rows.begin(), rows.end(), [&](const std::string& r) { return UpperName(r) == UpperName(f); }))
      rows.push_back(f);
  for (const auto& r : rows) lines.push_back(columnOf(r));
  if (!DesignDialogs().ChooseLines("Columns of the fields of " + report->GetName(), rows, columns, lines)) return;
  std::vector<std::string> out;
  // The second bound covers a dialog that hands back fewer lines than rows; the remaining rows
  // then give no pair.
  for (size_t i = 0; i < rows.size() && i < lines.size(); ++i) {
    const std::string column = Trim(lines[i]);
    // A blank column, or one named like its field, writes no line. Row "Price" with "UnitPrice"
    // gives "Price=UnitPrice", while "price" gives nothing.
    if (!column.empty() && UpperName(column) != UpperName(rows[i])) out.push_back(rows[i] + "=" + column);
  }
  SetJson(out);
}

// ChooseFont starts from the present family and overwrites it with the choice; when it is
// cancelled the property is not written.
void TFontNameProperty::Edit() {
  std::string family = GetValue();
  if (!DesignDialogs().ChooseFont || !DesignDialogs().ChooseFont(family)) return;
  SetJson(family);
}

// --- Register -----------------------------------------------------------------------------

namespace {

// Each entry holds the event name, its parameter list as C++ source and the matching argument
// names. The last two must agree in names and order, so a changed parameter has to be changed in
// both texts.
std::vector<TEventInfo> VarlenEvents() {
  const std::string s = "varlen::TObject* Sender";
  auto e = [](std::string name, std::string params, std::string args) {
    return TEventInfo{std::move(name), {std::move(params), std::move(args)}};
  };
  return {
      e("OnVHotSpotClick", s + ", const std::string& SRC, bool& Handled", "Sender, SRC, Handled"),
      e("OnVHotSpotCovered", s + ", const std::string& SRC", "Sender, SRC"),
      e("OnVFormSubmit",
        s + ", const std::string& Action, const std::string& Target, const std::string& EncType, "
            "const std::string& Method, const varlen::TStringList& Results",
        "Sender, Action, Target, EncType, Method, Results"),
      e("OnVImageRequest", s + ", const std::string& SRC, varlen::TStream*& Stream", "Sender, SRC, Stream"),
      e("OnVBitmapRequest", s + ", const std::string& SRC, varlen::TBitmap*& Bitmap, uint32_t& Color",
        "Sender, SRC, Bitmap, Color"),
      e("OnNext", s + ", bool& PNext", "Sender, PNext"),
      e("BeforeExecute", s + ", bool& PContinue", "Sender, PContinue"),
      e("BeforeNewPage", s + ", int PPageNo, int PColumn, varlen::TNewPageAction& PAction",
        "Sender, PPageNo, PColumn, PAction"),
      e("AfterExecute", s, "Sender"),
      e("OnGetGroupIndex", s + ", varlen::TReportLevel Level, std::string& PIDX", "Sender, Level, PIDX"),
      e("OnGetHeadLine", s, "Sender"),
      e("OnGetNewPgLine", s, "Sender"),
      e("OnGetDetailHeadLine", s, "Sender"),
      e("OnGetDetailLine", s, "Sender"),
      e("OnGetSumLine", s + ", varlen::TReportLevel Level", "Sender, Level"),
      e("OnGetSecondParseFields", s, "Sender"),
      e("OnDetailHeadSum", s, "Sender"),
      e("OnDetailSum", s, "Sender"),
      e("OnChangeIndex", s + ", varlen::TReportLevel Level", "Sender, Level"),
      e("OnProcessing", s + ", int PPageNo, bool& PContinue", "Sender, PPageNo, PContinue"),
      e("OnSetupPrinter", s + ", int& FromPage, int& ToPage", "Sender, FromPage, ToPage"),
      e("OnPrintHeader", s + ", varlen::TCanvas* Canvas, int NumPage, int W, int H, bool& StopPrinting",
        "Sender, Canvas, NumPage, W, H, StopPrinting"),
      e("OnPrintFooter", s + ", varlen::TCanvas* Canvas, int NumPage, int W, int H, bool& StopPrinting",
        "Sender, Canvas, NumPage, W, H, StopPrinting"),
  };
}

}  // namespace

// May be called repeatedly: the static flag lets the first call through and turns later ones into
// no-ops, so nothing is registered twice.
void Register() {
  static bool done = false;
  if (done) return;
  done = true;
  // Qt requires Q_INIT_RESOURCE to be used outside any namespace, which is why this function is a
  // global one. Until it has run, the paths from PaletteBitmapResource find no bitmap in the
  // static library.
  VarlenDesignInitResources();
  VarlenRegister();
  RPTCalcRegister();
  RPTMapiRegister();
  DataRegister();
  RegisterComponentEditor("TVarlen", [](TComponent& c, TFormDesigner* d) {
    return std::unique_ptr<TComponentEditor>(std::make_unique<TVarlenEditor>(c, d));
  });
  RegisterPropertyEditor("tRepViewerPar", "", "", PropertyEditorOf<THTMLViewProp>());
  RegisterPropertyEditor("String", "TVarlen", "AliasName", PropertyEditorOf<THTMLAliasNameProperty>());
  // One editor class serves the three format file properties, so choosing a file for any of them
  // also updates the shared format name.
  for (const char* name : {"FormatFile", "FormatFile1", "FormatFile2"})
    RegisterPropertyEditor("String", "TVarlen", name, PropertyEditorOf<TVarlenFilenameProperty>());
  RegisterEvents("TVarlen", VarlenEvents());
  RegisterPropertyEditor("String", "TSQLiteDataSet", "DatabaseName", PropertyEditorOf<TDataFileProperty>());
  RegisterPropertyEditor("String", "TCsvDataSet", "FileName", PropertyEditorOf<TDataFileProperty>());
  RegisterPropertyEditor("String", "TSQLiteDataSet", "TableName", PropertyEditorOf<TTableNameProperty>());
  RegisterPropertyEditor("StringList", "TrptDataBinding", "GroupColumns", PropertyEditorOf<TGroupColumnsProperty>());
  RegisterPropertyEditor("StringList", "TrptDataBinding", "FieldColumns", PropertyEditorOf<TFieldColumnsProperty>());
  for (const char* name : {"DefFontName", "DefPreFontName"})
    RegisterPropertyEditor("String", "tRepViewerPar", name, PropertyEditorOf<TFontNameProperty>());
}

// Gives the Qt resource path of a component's bitmap, so "TVarlen" becomes ":/palette/TVARLEN".
// Resource names must therefore be in capitals.
std::string PaletteBitmapResource(const std::string& ClassName) {
  std::string upper = ClassName;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ":/palette/" + upper;
}

}  // namespace varlen
