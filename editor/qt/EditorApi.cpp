// Opening the report editor on a report's active format slot.
#include "varlen/editor/qt/EditorApi.h"

#include "varlen/editor/qt/FontControls.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/engine/Varlen.h"

namespace varlen {

// Slot 2 takes the first extra file, slot 3 the second, any other number the main one. Empty and
// absolute paths return unchanged. Others follow the alias directory with no separator added:
// "/r/" and "a.htm" give "/r/a.htm".
std::string ActiveFormatPath(TVarlen& Report) {
  const int slot = Report.GetActiveFormatNo();
  const std::string& file =
      slot == 2 ? Report.GetFormatFile1() : slot == 3 ? Report.GetFormatFile2() : Report.GetFormatFile();
  if (file.empty() || file[0] == '/') return file;
  std::string dir;
  Report.GetAliasDir(true, dir);
  return dir + file;
}

TEditReportResult EditReportFormatEx(TVarlen& Report, QWidget* Parent) {
  TVJUADOR editor(Parent);
  const std::string name = Report.GetFormatName().empty() ? std::string("*") : Report.GetFormatName();
  editor.Open(ActiveFormatPath(Report), name, &Report, Report.GetName());
  editor.ShowModal();
  // The result is built from the local editor's fields after ShowModal returns and before the
  // editor is destroyed.
  return {editor.Saved, editor.FormatPath, editor.FontControls->FontNameText(), editor.FontControls->FontSizeText()};
}

bool EditReportFormat(TVarlen& Report, QWidget* Parent) { return EditReportFormatEx(Report, Parent).Saved; }

}  // namespace varlen
