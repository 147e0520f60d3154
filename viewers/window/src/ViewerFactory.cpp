// The viewer for a kind of report file; a run shown in it.
#include "varlen/viewers/ViewerFactory.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/viewers/RptHTMLViewer.h"
#if __has_include("varlen/viewers/RichViewerFactory.h")
#include "varlen/viewers/RichViewerFactory.h"
#define VARLEN_HAVE_RICH_VIEWERS 1
#endif

namespace varlen {

TReportFileKind ReportFileKindOf(std::string_view FileName) {
  const size_t dot = FileName.find_last_of('.');
  const size_t slash = FileName.find_last_of('/');
  // A dot before the last slash belongs to a directory: "a.b/report" has its dot at 1 and its
  // slash at 3, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return TReportFileKind::Unknown;
  std::string ext(FileName.substr(dot + 1));
  // The parameter is unsigned char because std::tolower is undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "htm" || ext == "html") return TReportFileKind::Html;
  if (ext == "rtf") return TReportFileKind::Rtf;
  if (ext == "txt") return TReportFileKind::Txt;
  return TReportFileKind::Unknown;
}

// Null means that no viewer exists for the kind, and callers must check for it.
std::unique_ptr<TCustomWWWRepViewer> CreateReportViewer(TReportFileKind Kind) {
  switch (Kind) {
    case TReportFileKind::Html:
      return std::make_unique<TrptHTMLViewer>(nullptr);
    case TReportFileKind::Rtf:
    case TReportFileKind::Txt:
#ifdef VARLEN_HAVE_RICH_VIEWERS
      return CreateRichReportViewer(Kind);
#else
      break;
#endif
    case TReportFileKind::Unknown:
      break;
  }
  return nullptr;
}

// The report gets only a raw pointer; the caller owns the viewer and must detach it before
// destroying it.
std::unique_ptr<TCustomWWWRepViewer> AttachReportViewer(TVarlen& Report) {
  auto viewer = CreateReportViewer(ReportFileKindOf(Report.GetFormatFile()));
  if (viewer) Report.SetViewerExt(viewer.get());
  return viewer;
}

bool ExecAndShowModal(TVarlen& Report) {
  std::unique_ptr<TCustomWWWRepViewer> own;
  if (!Report.GetViewerExt()) {
    own = AttachReportViewer(Report);
    if (!own) {
      ShowMessage("No viewer for the report kind of \"" + Report.GetFormatFile() + "\"");
      return false;
    }
  }
  // Declared after own, so it is destroyed first and the report lets go of the viewer before that
  // is deleted. A viewer that was attached beforehand leaves v null and stays attached.
  struct Detach {
    TVarlen& r;
    TCustomWWWRepViewer* v;
    ~Detach() {
      if (v && r.GetViewerExt() == v) r.SetViewerExt(nullptr);
    }
  } detach{Report, own.get()};
  // A failed run shows no window, and Detach still runs.
  if (!Report.ExecAndLoad()) return false;
  Report.ShowModal();
  return true;
}

}  // namespace varlen
