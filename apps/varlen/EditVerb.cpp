// varlen edit: the report editor on a format file, or the stand-alone
// editor on a scratch file when no file is named. With --screenshot it
// saves a picture of the loaded editor and ends (works offscreen). The
// editor is the GUI module's.
#if defined(VARLEN_EDITOR_GUI)  // the Qt editor is built

#include <cstdio>
#include <cstdlib>

#include "GuiModule.h"
#include "Verb.h"

namespace varlen::cli {
namespace {

int Edit(EditArgs a) {
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!display && a.screenshot.empty()) {
    std::fprintf(stderr, "varlen edit: no display (DISPLAY or WAYLAND_DISPLAY); use --screenshot\n");
    return kExitUsage;
  }
  a.file = AbsolutePath(a.file);
  a.screenshot = AbsolutePath(a.screenshot);
  return Gui().Edit(a);
}

RegisterVerb editVerb(55, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("edit", "Edit a format file (HTML, TXT or RTF template) in the report editor");
  auto a = std::make_shared<EditArgs>();
  cmd->add_option("FILE", a->file, "The template (none: the stand-alone editor on a scratch file)");
  cmd->add_option("--format", a->format, "The format section to edit (default: the first)");
  cmd->add_option("--screenshot", a->screenshot, "Save a PNG picture of the loaded editor and end");
  cmd->callback([=] { *exitCode = Edit(*a); });
});

}  // namespace
}  // namespace varlen::cli

#endif  // the editor is built
