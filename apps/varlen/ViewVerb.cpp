// varlen view: shows a finished report in the viewer for its kind, in a
// window of its own until it is closed. With --screenshot it saves a picture
// of the window instead and ends (no user needed; works offscreen). --page
// opens it at a page, so that a screenshot shows that page. The window is
// the GUI module's.
#ifdef VARLEN_CLI_VIEWERS

#include <cstdio>
#include <cstdlib>

#include "GuiModule.h"
#include "Options.h"
#include "Verb.h"

namespace varlen::cli {
namespace {

int View(ViewArgs a) {
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!display && a.screenshot.empty()) {
    std::fprintf(stderr, "varlen view: no display (DISPLAY or WAYLAND_DISPLAY); use --screenshot, or varlen pdf\n");
    return kExitUsage;
  }
  a.file = AbsolutePath(a.file);
  a.screenshot = AbsolutePath(a.screenshot);
  return Gui().View(a);
}

RegisterVerb viewVerb(40, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("view", "Show a finished report in the viewer for its kind (HTML, RTF or TXT)");
  auto a = std::make_shared<ViewArgs>();
  cmd->add_option("FILE", a->file, "The finished report")->required()->check(CLI::ExistingFile);
  cmd->add_option("--title", a->title, "Window caption and title line (printed at the top unless --title-style)");
  cmd->add_option("--title-style", a->titleStyle,
                  "Where printing puts the title line: top, bottom or none (default: top with --title, else none)")
      ->check(CLI::IsMember({"top", "bottom", "none"}));
  cmd->add_option("--page", a->page, "Open the report at this page (its page breaks count: PAGE elements, form feeds of a text\n"
                  "report); a page past the last is an error")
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
