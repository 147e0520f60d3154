// varlen view in the module: the viewer for the report's kind, in a window
// of its own until it is closed, or a picture of the window.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QTimer>

#include "GuiModule.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/qt/QtServices.h"
#include "varlen/viewers/ViewerFactory.h"

namespace varlen::cli {

int GuiView(const ViewArgs& a) {
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  const std::string& file = a.file;
  static int argc = 1;
  static char name[] = "varlen";
  static char* argv[] = {name, nullptr};
  // A screenshot needs no user: messages go to standard error then.
  GuiApplication app(argc, argv, /*Offscreen=*/!display, /*Headless=*/!a.screenshot.empty());
  std::unique_ptr<TCustomWWWRepViewer> viewer = CreateReportViewer(ReportFileKindOf(file));
  if (!viewer) {
    std::fprintf(stderr, "varlen view: no viewer shows this kind of report: %s\n", file.c_str());
    return kExitFailed;
  }
  TVarlen report(nullptr);
  report.SetName("varlen");
  report.SetLanguage(static_cast<TRepLanguage>(a.language));
  tRepViewerPar& p = report.GetViewer();
  TViewerBtnSet all;
  for (int i = 0; i < ViewerBtnCount; ++i) all.Include(static_cast<TViewerBtn>(i));
  p.SetVisibleButtons(all);
  p.SetCharSet(static_cast<TFontCharset>(a.charset));
  p.SetWCaption(a.title.empty() ? file : a.title);
  p.SetTitle(a.title);
  // Printing from the window puts the title line where pdf would.
  TTitlePrintStyle style = a.title.empty() ? psNone : psTop;
  if (a.titleStyle == "top") style = psTop;
  else if (a.titleStyle == "bottom") style = psBottom;
  else if (a.titleStyle == "none") style = psNone;
  p.SetTitlePrintStyle(style);
  const bool sized = a.width > 0 || a.height > 0 || !a.screenshot.empty();
  p.SetWMaximize(!sized);
  p.SetWWidth(a.width > 0 ? a.width : 900);
  p.SetWHeight(a.height > 0 ? a.height : 650);
  report.SetPrnFile(file);
  report.SetViewerExt(viewer.get());
  report.LoadFromFile(file);
  if (viewer->CurrentFile().empty()) return kExitFailed;
  if (const int last = viewer->GetLastPageNumber(); a.page > last) {
    viewer->CloseWindow();
    report.SetViewerExt(nullptr);
    std::fprintf(stderr, "varlen view: --page %d: the report's last page is %d\n", a.page, last);
    return kExitUsage;
  }
  if (a.screenshot.empty()) {
    // Once the window is up and laid out, so that the page lands at the top.
    if (a.page > 1) QTimer::singleShot(0, [&viewer, &a] { viewer->GoToPage(a.page); });
    report.ShowModal();
    report.SetViewerExt(nullptr);
    return kExitOk;
  }
  report.Show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  if (a.page > 1) {
    viewer->GoToPage(a.page);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  const bool saved = viewer->ViewerForm->grab().save(QString::fromStdString(a.screenshot));
  viewer->CloseWindow();
  report.SetViewerExt(nullptr);
  if (!saved) {
    std::fprintf(stderr, "varlen view: cannot write %s\n", a.screenshot.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace varlen::cli
