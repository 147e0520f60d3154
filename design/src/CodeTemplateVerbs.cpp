// The code template and expert verbs on the designer.
#include "varlen/design/CodeTemplateVerbs.h"

#include <QRadioButton>

#include <filesystem>

#include "varlen/data/DataSet.h"
#include "varlen/design/EditorBridge.h"
#include "varlen/design/ReportExpert.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/design/VarlenX.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// FormatFile after the alias directory, against the project folder.
std::string FormatPathOf(TVarlen& Report, const TFormDesigner& Designer) {
  std::string alias;
  Report.GetAliasDir(false, alias);
  return fs::path(InProjectDir(&Designer, alias + Trim(Report.GetFormatFile()))).lexically_normal().string();
}

bool NamesMissing(TVarlen& Report) {
  if (!Trim(Report.GetFormatFile()).empty() && !Trim(Report.GetFormatName()).empty()) return false;
  ShowMessage("FormatFile/FormatName property error");
  return true;
}

}  // namespace

std::string UnitFileOf(const TFormDesigner& Designer) {
  return fs::path(Designer.GetCurrentFileName()).replace_extension(".cpp").string();
}

std::vector<std::string> PutHandlers(TFormDesigner& Designer, TVarlen& Report,
                                     const std::vector<THandlerCode>& Handlers) {
  std::vector<const THandlerCode*> made;
  for (const auto& h : Handlers) {
    TMethodSignature signature{h.Params, h.Args};
    for (const auto& e : EventsOf(Report.ClassName()))
      if (e.Name == h.Event) signature = e.Signature;
    if (Designer.CreateMethod(h.Name, signature).empty()) {
      ShowMessage("A handler named \"" + h.Name + "\" cannot be made: the name is taken or has another signature");
      continue;
    }
    Designer.SetEventHandler(Report, h.Event, h.Name);
    made.push_back(&h);
  }
  std::vector<std::string> filled;
  TEditorInterface* unit = Designer.GetSourceEditor(UnitFileOf(Designer));
  if (!unit) return filled;
  TEditorStrings strings;
  strings.LoadFromEditor(*unit);
  std::vector<std::string> lines;
  for (int i = 0; i < strings.GetCount(); ++i) lines.push_back(strings.Get(i));
  for (const THandlerCode* h : made) {
    if (PutHandlerCode(lines, *h)) filled.push_back(h->Name);
    else ShowMessage("The body of " + h->Name + " is not in the unit; it was left as it is");
  }
  strings.Clear();
  for (const auto& l : lines) strings.Add(l);
  strings.SaveToEditor(*unit);
  return filled;
}

void EditWizardForm(TVarlenEditor& Editor) {
  TVarlen& report = Editor.Report();
  if (NamesMissing(report)) return;
  TFormDesigner* designer = Editor.GetDesigner();
  if (!designer) return;
  TTemplateFields fields;
  if (!LoadTemplateFields(FormatPathOf(report, *designer), Trim(report.GetFormatName()), fields)) return;
  PutHandlers(*designer, report, TemplateHandlers(report.GetName(), fields));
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
  wizard.FindDataSet = [designer](const std::string& Name) {
    return dynamic_cast<TDataSet*>(designer->FindComponent(Name));
  };
  wizard.ProjectDir = projectDir;
  if (wizard.exec() != QDialog::Accepted) return;

  report.SetOrientation(wizard.rbPortrait->isChecked() ? orPortrait : orLandscape);
  designer->Modified();
  TExpertReport expert = wizard.Result();
  expert.FormatName = Trim(report.GetFormatName());
  const std::string path = FormatPathOf(report, *designer);
  if (!IsHtmlFileName(path))
    return ShowMessage("The expert writes an HTML template, and " + path +
                       " is no .htm or .html file; name one in FormatFile");
  if (auto why = CheckFormatName(expert.FormatName); !why.empty()) return ShowMessage("FormatName: " + why);
  if (fs::exists(path) &&
      MessageDlg(path + " exists. Replace it? The old file is kept as " + path + ".bak.", mtConfirmation,
                 {mbYes, mbNo}) != mrYes)
    return;
  try {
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
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < columns.size(); ++i) pairs.emplace_back(columns[i], names[i]);
  PutHandlers(*designer, report, DataSetHandlers(report.GetName(), wizard.ChosenDataSet(), pairs));
  designer->Modified();
}

}  // namespace varlen
