// varlen pdf in the module: a finished report printed to a PDF file as the
// viewer prints it, on Qt's offscreen platform.
#include <cstdio>
#include <memory>

#include "GuiModule.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/QtServices.h"
#include "varlen/viewers/ViewerFactory.h"

namespace varlen::cli {

int GuiPrintPdf(const PdfArgs& a) {
  static int argc = 1;
  static char name[] = "varlen";
  static char* argv[] = {name, nullptr};
  GuiApplication app(argc, argv, /*Offscreen=*/true, /*Headless=*/true);
  std::unique_ptr<TCustomWWWRepViewer> viewer = CreateReportViewer(ReportFileKindOf(a.file));
  if (!viewer) {
    std::fprintf(stderr, "varlen pdf: no viewer prints this kind of report: %s\n", a.file.c_str());
    return kExitFailed;
  }
  viewer->SetCharset(static_cast<TFontCharset>(a.charset));
  viewer->SetPrintMarginTop(a.margins[0]);
  viewer->SetPrintMarginBottom(a.margins[1]);
  viewer->SetPrintMarginLeft(a.margins[2]);
  viewer->SetPrintMarginRight(a.margins[3]);
  viewer->SetTitle(a.title);
  viewer->SetTitlePrintStyle(a.style);
  viewer->LoadFromFile(a.file);  // a file that cannot be read is reported on stderr
  if (viewer->CurrentFile().empty()) return kExitFailed;
  PrintToFileScope toFile(a.out);
  try {
    const int pages = viewer->PrintWithTitle(a.fromPage, a.toPage);
    if (pages <= 0) {
      std::fprintf(stderr, "varlen pdf: no page in the range %d-%d\n", a.fromPage, a.toPage);
      return kExitFailed;
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "varlen pdf: %s\n", e.Message().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace varlen::cli
