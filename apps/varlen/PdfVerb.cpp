// varlen pdf: prints a finished report to a PDF file as the viewer prints
// it (page breaks, margins, the title line), without a display: the Qt
// layer runs on its offscreen platform and messages go to standard error.
#if __has_include(<varlen/viewers/ViewerFactory.h>)

#include <cstdio>
#include <memory>
#include <sstream>

#include "Options.h"
#include "Verb.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/QtServices.h"
#include "varlen/viewers/ViewerFactory.h"

namespace varlen::cli {
namespace {

struct PdfArgs {
  std::string file;
  std::string out;
  std::string title;
  std::string titleStyle;
  std::string margins;
  int fromPage = 1;
  int toPage = 9999;
  int charset = DEFAULT_CHARSET;
};

// "TOP,BOTTOM,LEFT,RIGHT" in centimetres; false when it is not four numbers.
bool ParseMargins(const std::string& text, double (&m)[4]) {
  std::stringstream in(text);
  std::string part;
  int n = 0;
  while (std::getline(in, part, ',')) {
    if (n == 4) return false;
    try {
      m[n++] = StrToFloat(part);
    } catch (const EConvertError&) {
      return false;
    }
  }
  return n == 4;
}

int PrintPdf(const PdfArgs& a) {
  double margins[4] = {1, 1, 1, 1};
  if (!a.margins.empty() && !ParseMargins(a.margins, margins)) {
    std::fprintf(stderr, "varlen pdf: --margins wants four numbers in cm: TOP,BOTTOM,LEFT,RIGHT\n");
    return kExitUsage;
  }
  for (double m : margins)
    if (m < 0) {
      std::fprintf(stderr, "varlen pdf: margins cannot be negative\n");
      return kExitUsage;
    }
  TTitlePrintStyle style = a.title.empty() ? psNone : psTop;
  if (a.titleStyle == "top") style = psTop;
  else if (a.titleStyle == "bottom") style = psBottom;
  else if (a.titleStyle == "none") style = psNone;
  const std::string file = AbsolutePath(a.file);
  auto viewerKind = ReportFileKindOf(file);

  static int argc = 1;
  static char name[] = "varlen";
  static char* argv[] = {name, nullptr};
  GuiApplication app(argc, argv, /*Offscreen=*/true, /*Headless=*/true);
  std::unique_ptr<TCustomWWWRepViewer> viewer = CreateReportViewer(viewerKind);
  if (!viewer) {
    std::fprintf(stderr, "varlen pdf: no viewer prints this kind of report: %s\n", file.c_str());
    return kExitFailed;
  }
  viewer->SetCharset(static_cast<TFontCharset>(a.charset));
  viewer->SetPrintMarginTop(margins[0]);
  viewer->SetPrintMarginBottom(margins[1]);
  viewer->SetPrintMarginLeft(margins[2]);
  viewer->SetPrintMarginRight(margins[3]);
  viewer->SetTitle(a.title);
  viewer->SetTitlePrintStyle(style);
  viewer->LoadFromFile(file);  // a file that cannot be read is reported on stderr
  if (viewer->CurrentFile().empty()) return kExitFailed;
  PrintToFileScope toFile(AbsolutePath(a.out));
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

RegisterVerb pdfVerb(45, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("pdf", "Print a finished report to a PDF file as the viewer prints it (no display "
                                        "needed)");
  auto a = std::make_shared<PdfArgs>();
  cmd->add_option("FILE", a->file, "The finished report (HTML, RTF or TXT; RTF and TXT print through the rich edit)")->required()->check(CLI::ExistingFile);
  cmd->add_option("--out", a->out, "The PDF file to write")->required();
  cmd->add_option("--title", a->title,
                  "Title line text for a document without a TITLE element (as in the viewer, a TITLE wins)");
  cmd->add_option("--title-style", a->titleStyle,
                  "Where the title line goes: top, bottom or none (default: top with --title, else none)")
      ->check(CLI::IsMember({"top", "bottom", "none"}));
  cmd->add_option("--margins", a->margins, "Print margins in cm: TOP,BOTTOM,LEFT,RIGHT (default 1,1,1,1)");
  cmd->add_option("--from", a->fromPage, "First printer page to print")->check(CLI::PositiveNumber);
  cmd->add_option("--to", a->toPage, "Last printer page to print")->check(CLI::PositiveNumber);
  cmd->add_option("--charset", a->charset, std::string("Character set of the file's bytes: ") + kCharsetHelp)
      ->type_name("CHARSET")
      ->transform(CharsetNumber)
      ->check(CLI::Range(0, 255).description(""));
  cmd->callback([=] { *exitCode = PrintPdf(*a); });
});

}  // namespace

int PrintReportToPdf(const std::string& report, const std::string& pdf) {
  PdfArgs a;
  a.file = report;
  a.out = pdf;
  return PrintPdf(a);
}

}  // namespace varlen::cli

#endif  // the viewers are built
