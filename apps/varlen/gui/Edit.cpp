// varlen edit in the module: the report editor on a format file, or the
// stand-alone editor on a scratch file, or a picture of the loaded editor.
#ifdef VARLEN_EDITOR_GUI

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "GuiModule.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/qt/QtServices.h"

namespace varlen::cli {

int GuiEdit(const EditArgs& a) {
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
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
    editor->Open(a.file, a.format, nullptr);
    editor->showMaximized();
    editor->ShowModal();
    return kExitOk;
  }
  if (a.file.empty()) editor->OpenStandAlone();
  else editor->Open(a.file, a.format, nullptr);
  editor->resize(1000, 700);
  editor->show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const bool saved = editor->grab().save(QString::fromStdString(a.screenshot));
  editor->SMemo1->SetModified(false);
  editor->SMemoRTF->SetModified(false);
  editor->close();
  if (!saved) {
    std::fprintf(stderr, "varlen edit: cannot write %s\n", a.screenshot.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace varlen::cli

#endif  // the editor is built
