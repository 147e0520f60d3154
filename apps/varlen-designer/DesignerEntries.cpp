// The component editor's entries: the report editor, the expert and the
// code templates.
#include "DesignerEntries.h"

#include <QApplication>
#include <QWidget>

#include "varlen/design/CodeTemplateVerbs.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/editor/qt/EditorApi.h"
#include "varlen/engine/Varlen.h"

namespace varlen {

void InstallDesignerEntries() {
  SetReportEditorEntry([](TVarlen& Report, const TReportEditorRequest&) -> std::optional<TReportEditorResult> {
    const std::string file = Report.GetFormatFile(), file1 = Report.GetFormatFile1(),
                      file2 = Report.GetFormatFile2(), name = Report.GetFormatName();
    const TEditReportResult edited = EditReportFormatEx(Report, QApplication::activeWindow());
    TReportEditorResult result;
    // The preview font the editor ended with becomes the viewer's default font.
    result.FontName = edited.FontName;
    result.FontSize = edited.FontSize;
    // Save As writes the new file and format name into the report.
    result.PropertiesChanged = Report.GetFormatFile() != file || Report.GetFormatFile1() != file1 ||
                               Report.GetFormatFile2() != file2 || Report.GetFormatName() != name;
    return result;
  });
  SetReportExpertEntry([](TVarlenEditor& Editor) { EditWizardBde(Editor, QApplication::activeWindow()); });
  SetCodeTemplateEntry([](TVarlenEditor& Editor) { EditWizardForm(Editor); });
}

}  // namespace varlen
