// The code template and expert verbs on the designer.
#include "varlen/design/CodeTemplateVerbs.h"

#include <QRadioButton>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "varlen/data/DataSet.h"
#include "varlen/data/RptDataBinding.h"
#include "varlen/design/EditorBridge.h"
#include "varlen/design/ReportExpert.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/design/VarlenX.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {

namespace fs = std::filesystem;

namespace {

// Writes report code into a designed form for two designer verbs: one makes handlers for the
// fields of a template that exists, the other runs the expert's wizard, writes a new HTML template
// and connects it to a data set. Both check the report's file and format names first. A binding
// that feeds the report changes the outcome: the first verb leaves out the fields it fills, the
// second extends its column mapping and makes no handlers. PutHandlers creates and links the
// methods before it edits the unit, because creating a method already puts an empty body there.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The binding of the form that feeds Report; nullptr when none does.
TrptDataBinding* BindingOf(TVarlen& Report) {
  // A report without an owner has no neighbours to search. When several bindings name the same
  // report, the first in component order is taken.
  if (TComponent* owner = Report.GetOwner())
    for (TComponent* c : owner->Components())
      if (auto* b = dynamic_cast<TrptDataBinding*>(c); b && b->GetReport() == &Report) return b;
  return nullptr;
}

// The upper-case names of the fields a binding fills: its columns' and
// those it maps to a column; nullopt (after the message) when its data
// cannot be read, since without them the handlers would blank what the
// binding fills.
std::optional<std::set<std::string>> FieldsFilledBy(TrptDataBinding& Binding, const TFormDesigner& Designer) {
  std::set<std::string> out;
  try {
    for (const auto& c : ColumnsOf(&Designer, Binding.GetDataSet())) out.insert(UpperName(c));
    // Mapped fields count as filled under their own name, not the column's. A pair "TOTAL=amount"
    // adds TOTAL here, while the loop above has added AMOUNT; a pair with an empty column adds
    // nothing.
    if (Binding.GetDataSet())
      for (const auto& [field, column] : Binding.FieldColumnPairs())
        if (!column.empty()) out.insert(UpperName(field));
  } catch (const Exception& e) {
    // The data set can be named here without a test: with none, ColumnsOf returns an empty list
    // and the pairs are not read.
    ShowMessage(Binding.GetName() + " fills the fields of " + Binding.GetReport()->GetName() + " from " +
                Binding.GetDataSet()->GetName() + ", which cannot be read (" + e.Message() +
                "); no handlers were written, so that none blanks what the binding fills");
    return std::nullopt;
  }
  return out;
}

bool NamesMissing(TVarlen& Report) {
  // Both names are trimmed first, so a name of blanks counts as missing.
  if (!Trim(Report.GetFormatFile()).empty() && !Trim(Report.GetFormatName()).empty()) return false;
  ShowMessage("FormatFile/FormatName property error");
  return true;
}

}  // namespace

std::string UnitFileOf(const TFormDesigner& Designer) {
  // A form file "/work/a/Form1.json" gives "/work/a/Form1.cpp".
  return fs::path(Designer.GetCurrentFileName()).replace_extension(".cpp").string();
}

// Makes the method, links the event, then fills in the code, and returns the names whose bodies
// were filled. A refused handler is reported and skipped, and the others go on.
std::vector<std::string> PutHandlers(TFormDesigner& Designer, TVarlen& Report,
                                     const std::vector<THandlerCode>& Handlers) {
  std::vector<const THandlerCode*> made;
  for (const auto& h : Handlers) {
    TMethodSignature signature{h.Params, h.Args};
    // The signature the class declares for the event wins over the one in the handler code; the
    // latter serves for an event the class does not list.
    for (const auto& e : EventsOf(Report.ClassName()))
      if (e.Name == h.Event) signature = e.Signature;
    if (Designer.CreateMethod(h.Name, signature).empty()) {
      ShowMessage("A handler named \"" + h.Name + "\" cannot be made: the name is taken or has another signature");
      continue;
    }
    Designer.SetEventHandler(Report, h.Event, h.Name);
    // Points into Handlers, which must outlive this call's second half; no copy is made.
    made.push_back(&h);
  }
  std::vector<std::string> filled;
  TEditorInterface* unit = Designer.GetSourceEditor(UnitFileOf(Designer));
  if (!unit) return filled;
  TEditorStrings strings;
  // Loaded after the loop above, since CreateMethod appends the empty bodies to this same buffer.
  // An earlier copy would lack them, and saving it would wipe them out.
  strings.LoadFromEditor(*unit);
  std::vector<std::string> lines;
  for (int i = 0; i < strings.GetCount(); ++i) lines.push_back(strings.Get(i));
  for (const THandlerCode* h : made) {
    if (PutHandlerCode(lines, *h)) filled.push_back(h->Name);
    else ShowMessage("The body of " + h->Name + " is not in the unit; it was left as it is");
  }
  strings.Clear();
  for (const auto& l : lines) strings.Add(l);
  // Writes back every line at once, so filling all the bodies is a single undo step of the unit.
  strings.SaveToEditor(*unit);
  return filled;
}

void EditWizardForm(TVarlenEditor& Editor) {
  TVarlen& report = Editor.Report();
  if (NamesMissing(report)) return;
  TFormDesigner* designer = Editor.GetDesigner();
  if (!designer) return;
  TTemplateFields fields;
  // The template path follows the report's alias directory and the project folder; a template that
  // fails to load ends the verb before anything in the form changes.
  if (!LoadTemplateFields(TemplatePathOf(report, designer), Trim(report.GetFormatName()), fields)) return;
  std::set<std::string> filled;
  TrptDataBinding* binding = BindingOf(report);
  if (binding) {
    // An empty optional means the data could not be read and the message has been shown. It
    // differs from an empty set, which lets the handlers cover every field.
    auto columns = FieldsFilledBy(*binding, *designer);
    if (!columns) return;
    filled = std::move(*columns);
  }
  const std::vector<THandlerCode> handlers = TemplateHandlers(report.GetName(), fields, filled);
  if (handlers.empty()) {
    return ShowMessage(binding ? binding->GetName() + " fills every field of the template; no handler is needed"
                               : "The template has no fields for handlers to fill");
  }
  PutHandlers(*designer, report, handlers);
  designer->Modified();
}

void EditWizardBde(TVarlenEditor& Editor, QWidget* Parent) {
  TVarlen& report = Editor.Report();
  if (NamesMissing(report)) return;
  TFormDesigner* designer = Editor.GetDesigner();
  if (!designer || !designer->GetSourceEditor(UnitFileOf(*designer))) return;
  const std::string projectDir = ProjectDirOf(designer);

  TVarlenX wizard(Parent);
  wizard.SetExecutionCode(report.GetName());
  if (report.GetOrientation() == orLandscape) wizard.rbLandscape->setChecked(true);
  if (TComponent* owner = report.GetOwner())
    for (TComponent* c : owner->Components())
      if (dynamic_cast<TDataSet*>(c)) wizard.AddSource(c->GetName());
  // The wizard looks a data set up by name when it needs one; a name that belongs to another kind
  // of component gives nullptr through the cast.
  wizard.FindDataSet = [designer](const std::string& Name) {
    return dynamic_cast<TDataSet*>(designer->FindComponent(Name));
  };
  wizard.ProjectDir = projectDir;
  if (wizard.exec() != QDialog::Accepted) return;

  report.SetOrientation(wizard.rbPortrait->isChecked() ? orPortrait : orLandscape);
  designer->Modified();
  TExpertReport expert = wizard.Result();
  expert.FormatName = Trim(report.GetFormatName());
  const std::string path = TemplatePathOf(report, designer);
  // Tested before the format name, the column count and the question about replacing, so that
  // nothing is written under a name of another format.
  if (!IsHtmlFileName(path))
    return ShowMessage("The expert writes an HTML template, and " + path +
                       " is no .htm or .html file; name one in FormatFile");
  if (auto why = CheckFormatName(expert.FormatName); !why.empty()) return ShowMessage("FormatName: " + why);
  if (expert.Columns.size() > static_cast<size_t>(kMaxExpertColumns))
    return ShowMessage(std::to_string(expert.Columns.size()) + " columns were chosen; a report line holds " +
                       std::to_string(kMaxExpertColumns) + " fields at most");
  if (fs::exists(path) &&
      MessageDlg(path + " exists. Replace it? The old file is kept as " + path + ".bak.", mtConfirmation,
                 {mbYes, mbNo}) != mrYes)
    return;
  try {
    // The template goes to disk before the page sizes and the field mapping are set, so a failed
    // write leaves those as they were.
    WriteFileWithBackup(path, ExpertFormatText(expert));
  } catch (const Exception& e) {
    return ShowMessage(e.Message());
  }
  const int n = static_cast<int>(expert.Columns.size());
  report.SetPgSize(ExpertPageSize(n));
  report.SetFirstPgSize(ExpertFirstPageSize(n));
  std::vector<std::string> columns;
  for (const auto& c : expert.Columns) columns.push_back(c.Column);
  const std::vector<std::string> names = ReportFieldNames(columns);
  // A binding already walks the data (the expert's own walk would advance
  // it twice) and fills the fields by name: the renamed columns go into its
  // FieldColumns instead of handlers.
  if (TrptDataBinding* binding = BindingOf(report)) {
    // A binding without data takes the wizard's choice. One that already has another data set
    // keeps it, and the mapping is given up, since the chosen columns belong to different data.
    if (!binding->GetDataSet()) binding->SetDataSet(wizard.FindDataSet(wizard.ChosenDataSet()));
    if (binding->GetDataSet() && binding->GetDataSet()->GetName() != wizard.ChosenDataSet())
      return ShowMessage(binding->GetName() + " feeds " + report.GetName() + " from " +
                         binding->GetDataSet()->GetName() + ", not " + wizard.ChosenDataSet() +
                         "; the template is written, but the fields are not mapped: choose " +
                         binding->GetDataSet()->GetName() + " or take the binding away");
    std::vector<std::pair<std::string, std::string>> kept;
    try {
      kept = binding->FieldColumnPairs();
    } catch (const Exception& e) {
      return ShowMessage(e.Message() + "; the template is written, but the fields are not mapped");
    }
    // The expert's fields take its columns, whatever they were mapped to before.
    std::erase_if(kept, [&](const auto& m) {
      return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return UpperName(n) == UpperName(m.first); });
    });
    TStringList lines;
    for (const auto& [field, column] : kept) lines.push_back(field + "=" + column);
    for (size_t i = 0; i < columns.size(); ++i)
      if (UpperName(columns[i]) != names[i]) lines.push_back(names[i] + "=" + columns[i]);
    binding->SetFieldColumns(lines);
    designer->Modified();
    return;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  // Without a binding the report's own handlers walk the data set, so each column is paired with
  // its field name at the same index.
  for (size_t i = 0; i < columns.size(); ++i) pairs.emplace_back(columns[i], names[i]);
  PutHandlers(*designer, report, DataSetHandlers(report.GetName(), wizard.ChosenDataSet(), pairs));
  designer->Modified();
}

}  // namespace varlen
