// The parts of the varlen command that need Qt (the viewer windows, PDF
// printing through the viewers, the report editor) live in a module of
// their own, varlen-gui.so, loaded on first need: a run to a file, fields,
// convert and the other verbs without a window never load Qt. The module
// takes the engine from the program itself (the program exports its
// symbols), so both work on the same report, services and settings.
#pragma once

#include <string>

#include "ExitCodes.h"
#include "varlen/viewerpar/ViewerTypes.h"

namespace varlen {
class TVarlen;
}

namespace varlen::cli {

struct ViewArgs {
  std::string file;  // absolute
  std::string screenshot;
  std::string title;
  std::string titleStyle;
  int page = 1;
  int charset = DEFAULT_CHARSET;
  int language = laEnglish;
  int width = 0;
  int height = 0;
};

struct PdfArgs {
  std::string file;  // absolute
  std::string out;   // absolute
  std::string title;
  TTitlePrintStyle style = psNone;
  double margins[4] = {1, 1, 1, 1};  // cm: top, bottom, left, right
  int fromPage = 1;
  int toPage = 0;  // 0: the last
  int charset = DEFAULT_CHARSET;
};

struct EditArgs {
  std::string file;  // absolute; "" for the stand-alone editor
  std::string format = "*";
  std::string screenshot;
};

// What the module offers. Program and module are built together; the
// version only guards against a module of another build.
struct GuiEntryPoints {
  int version;
  int (*View)(const ViewArgs&);
  int (*PrintPdf)(const PdfArgs&);
  int (*Edit)(const EditArgs&);  // null when the editor is not built
  // varlen run --view: the run in its viewer.
  bool (*ExecAndShow)(TVarlen& report);
};
inline constexpr int kGuiModuleVersion = 1;
// extern "C" const GuiEntryPoints* varlen_gui_entry_points();
inline constexpr const char* kGuiEntrySymbol = "varlen_gui_entry_points";

// The module's entry points, loaded on the first call. Throws Exception
// naming the file when it is missing or cannot be loaded.
const GuiEntryPoints& Gui();

}  // namespace varlen::cli
