// varlen view: shows a finished report in the viewer for its kind, in a
// window of its own until it is closed. With --screenshot it saves a picture
// of the window instead and ends (no user needed; works offscreen). --page
// opens it at a page, so that a screenshot shows that page.
#if __has_include(<varlen/viewers/ViewerFactory.h>)

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QTimer>

#include "Options.h"
#include "Verb.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/qt/QtServices.h"
#include "varlen/viewers/ViewerFactory.h"

namespace varlen::cli {
namespace {

struct ViewArgs {
  std::string file;
  std::string screenshot;
  std::string title;
  std::string titleStyle;
  int page = 1;
  int charset = DEFAULT_CHARSET;
  int language = laEnglish;
  int width = 0;
  int height = 0;
};

int View(const ViewArgs& a) {
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!display && a.screenshot.empty()) {
    std::fprintf(stderr, "varlen view: no display (DISPLAY or WAYLAND_DISPLAY); use --screenshot, or varlen pdf\n");
    return kExitUsage;
  }
  const std::string file = AbsolutePath(a.file);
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
  const bool saved = viewer->ViewerForm->grab().save(QString::fromStdString(AbsolutePath(a.screenshot)));
  viewer->CloseWindow();
  report.SetViewerExt(nullptr);
  if (!saved) {
    std::fprintf(stderr, "varlen view: cannot write %s\n", a.screenshot.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

RegisterVerb viewVerb(40, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("view", "Show a finished report in the viewer for its kind (HTML, RTF or TXT)");
  auto a = std::make_shared<ViewArgs>();
  cmd->add_option("FILE", a->file, "The finished report")->required()->check(CLI::ExistingFile);
  cmd->add_option("--title", a->title, "Window caption and title line (printed at the top unless --title-style)");
  cmd->add_option("--title-style", a->titleStyle,
                  "Where printing puts the title line: top, bottom or none (default: top with --title, else none)")
      ->check(CLI::IsMember({"top", "bottom", "none"}));
  cmd->add_option("--page", a->page, "Open the report at this page (its page breaks count)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--charset", a->charset, std::string("Character set of the file's bytes: ") + kCharsetHelp)
      ->type_name("CHARSET")
      ->transform(CharsetNumber)
      ->check(CLI::Range(0, 255).description(""));
  cmd->add_option("--language", a->language, std::string("Language of the viewer's texts: ") + kLanguageHelp)
      ->type_name("LANG")
      ->transform(LanguageNumber)
      ->check(CLI::Range(0, RepLanguageCount - 1).description(""));
  cmd->add_option("--width", a->width, "Window width in pixels (default: maximised)")->check(CLI::PositiveNumber);
  cmd->add_option("--height", a->height, "Window height in pixels")->check(CLI::PositiveNumber);
  cmd->add_option("--screenshot", a->screenshot, "Save a PNG picture of the window and end");
  cmd->callback([=] { *exitCode = View(*a); });
});

}  // namespace
}  // namespace varlen::cli

#endif  // the viewers are built
