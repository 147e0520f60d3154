// The component editor of the report and the property editors of its
// format files, alias name and viewer settings, with Register, which puts
// the components on the palette and the editors in the registries.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "varlen/design/DesignIntf.h"
#include "varlen/design/FileKinds.h"

namespace varlen {

class TVarlen;

// What the report editor is opened with.
struct TReportEditorRequest {
  std::string Caption;        // component name, "\" and the format file as written
  std::string ComponentName;
  std::string FormatPath;     // alias directory and format file
  std::string FormatName;
  std::string RTFFieldWord;   // the control word that marks field names in RTF
  TFormatFileKind Kind = TFormatFileKind::Html;  // RTF page, or HTML page (TXT mode for text)
  std::string CounterpartPath;
  // The fonts of the two text editors, from the report's viewer settings.
  std::string FontName, PreFontName;
  int FontSize = 10;
  int CharSet = 0;
};

// What the report editor hands back when it closes: the texts of its font
// name and font size boxes.
struct TReportEditorResult {
  std::string FontName;
  std::string FontSize;
  bool PropertiesChanged = false;  // the editor changed the report (Save As: file and format name)
};

// The report editor's entry point, set by the application that has one;
// without it the verb says so. It shows the editor modally on Report.
using TReportEditorEntry =
    std::function<std::optional<TReportEditorResult>(TVarlen& Report, const TReportEditorRequest& Request)>;
void SetReportEditorEntry(TReportEditorEntry Entry);
// The expert and the code generator (verbs 4 and 5); without them the
// verbs are disabled.
class TVarlenEditor;
using TVarlenVerbEntry = std::function<void(TVarlenEditor& Editor)>;
void SetReportExpertEntry(TVarlenVerbEntry Entry);
void SetCodeTemplateEntry(TVarlenVerbEntry Entry);

class TVarlenEditor : public TDefaultEditor {
 public:
  using TDefaultEditor::TDefaultEditor;
  // Opens the report editor on the format file of the active slot.
  void Edit() override;
  void ExecuteVerb(int Index) override;
  std::string GetVerb(int Index) override;
  int GetVerbCount() override { return 6; }
  bool GetVerbEnabled(int Index) override;
  // Verbs 4 and 5.
  void EditWizardBDE();
  void EditWizardFORM();

  TVarlen& Report() const;
  // The request Edit builds; nullopt (after the message) when the format
  // file or format name is missing.
  std::optional<TReportEditorRequest> MakeRequest() const;
  // Step after the editor closed: the report's fields are cleared and the
  // font settings written back where they changed and are valid.
  void ApplyResult(const TReportEditorResult& Result) const;
};

// The viewer settings: previews the format file with them.
class THTMLViewProp : public TClassProperty {
 public:
  using TClassProperty::TClassProperty;
  TPropertyAttributes GetAttributes() override { return {paSubProperties, paDialog, paMultiSelect, paReadOnly}; }
  void Edit() override;
};

// FormatFile, FormatFile1, FormatFile2.
class TVarlenFilenameProperty : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override { return {paDialog}; }
  void Edit() override;
  // What Edit does with a chosen file (the dialog answered FileName).
  void Choose(const std::string& FileName);
  static const char* const kFilter;
};

class THTMLAliasProperty : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override { return {paValueList, paMultiSelect, paSortList}; }
  void GetValues(const std::function<void(const std::string&)>& Proc) override;
  virtual void GetValueList(std::vector<std::string>& List) = 0;
};

class THTMLAliasNameProperty : public THTMLAliasProperty {
 public:
  using THTMLAliasProperty::THTMLAliasProperty;
  // No aliases: AliasName is free text.
  void GetValueList(std::vector<std::string>&) override {}
};

// The data file of a data set (TSQLiteDataSet.DatabaseName,
// TCsvDataSet.FileName): a file chooser opening in the project folder; a
// file inside it is kept by a relative name.
class TDataFileProperty : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override { return {paDialog}; }
  void Edit() override;
  static const char* const kSQLiteFilter;
  static const char* const kCsvFilter;
};

// TSQLiteDataSet.TableName: the database's tables and views.
class TTableNameProperty : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override { return {paValueList, paSortList}; }
  void GetValues(const std::function<void(const std::string&)>& Proc) override;
};

// TrptDataBinding.GroupColumns: one column per sum level, chosen from the
// columns of the binding's data set.
class TGroupColumnsProperty : public TStringListProperty {
 public:
  using TStringListProperty::TStringListProperty;
  void Edit() override;
};

// TrptDataBinding.FieldColumns: for each field of the report's template
// a column of the binding's data set; a field left empty, or given the
// column of its own name, is filled by name. Lines of fields the template
// lacks are shown too, so that they can be seen and cleared.
class TFieldColumnsProperty : public TStringListProperty {
 public:
  using TStringListProperty::TStringListProperty;
  void Edit() override;
};

// Font families (the viewer's default fonts): the font chooser.
class TFontNameProperty : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override { return {paDialog}; }
  void Edit() override;
};

// The columns of a data set, opened in the project folder (and closed
// again when it was closed); empty for no data set. Throws Exception when
// the data cannot be read.
std::vector<std::string> ColumnsOf(const TFormDesigner* Designer, TComponent* DataSet);

// The report's FormatFile after its alias directory, in the project folder.
std::string TemplatePathOf(TVarlen& Report, const TFormDesigner* Designer);

// The format name of a "^^" line: the text after "^^", at most 40
// characters, up to the earliest of "<", " ", "\", "}", "{" (without one,
// its first 39 characters), trimmed. nullopt when the line has no "^^".
std::optional<std::string> FormatNameOfLine(const std::string& Line);

// The registration: the components on the palette page "Varlen" (the
// report, the three viewers, the calculator, the mail storage), the data
// page, the component editor and the property editors, in this order.
// Calling it again changes nothing.
void Register();

// The palette bitmap (24 x 24) of a class: a Qt resource named after the
// class in upper case; empty when there is none.
std::string PaletteBitmapResource(const std::string& ClassName);

}  // namespace varlen
