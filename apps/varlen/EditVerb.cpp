// varlen edit: the report editor on a format file, or the stand-alone
// editor on a scratch file when no file is named. With --screenshot it
// saves a picture of the loaded editor and ends (works offscreen).
#if defined(VARLEN_EDITOR_GUI)  // the Qt editor is built

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "Verb.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/qt/QtServices.h"

namespace varlen::cli {
namespace {

struct EditArgs {
  std::string file;
  std::string format = "*";
  std::string screenshot;
};

int Edit(const EditArgs& a) {
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!display && a.screenshot.empty()) {
    std::fprintf(stderr, "varlen edit: no display (DISPLAY or WAYLAND_DISPLAY); use --screenshot\n");
    return kExitUsage;
  }
  static int argc = 1;
  static char name[] = "varlen";
  static char* argv[] = {name, nullptr};
  // A screenshot needs no user: messages go to standard error then.
  GuiApplication app(argc, argv, /*Offscreen=*/!display, /*Headless=*/!a.screenshot.empty());
  auto editor = std::make_unique<TVJUADOR>();
  if (a.screenshot.empty()) {
    if (a.file.empty()) {
      THtmlEditor start(editor.get());
      start.show();
      QApplication::exec();
      return kExitOk;
    }
    editor->Open(AbsolutePath(a.file), a.format, nullptr);
    editor->showMaximized();
    editor->ShowModal();
    return kExitOk;
  }
  if (a.file.empty()) editor->OpenStandAlone();
  else editor->Open(AbsolutePath(a.file), a.format, nullptr);
  editor->resize(1000, 700);
  editor->show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const bool saved = editor->grab().save(QString::fromStdString(AbsolutePath(a.screenshot)));
  editor->SMemo1->SetModified(false);
  editor->SMemoRTF->SetModified(false);
  editor->close();
  if (!saved) {
    std::fprintf(stderr, "varlen edit: cannot write %s\n", a.screenshot.c_str());
    return kExitFailed;
  }
  return kExitOk;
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
