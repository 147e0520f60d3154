// The module's one export: the table of what it offers.
#include "GuiModule.h"
#include "varlen/platform/qt/QtServices.h"
#include "varlen/viewers/ViewerFactory.h"

namespace varlen::cli {

int GuiView(const ViewArgs& a);
int GuiPrintPdf(const PdfArgs& a);
// Defined only when VARLEN_EDITOR_GUI is set, so a use outside that guard would not link.
int GuiEdit(const EditArgs& a);

namespace {

bool GuiExecAndShow(TVarlen& report) {
  static int argc = 1;
  static char name[] = "varlen";
  static char* argv[] = {name, nullptr};
  GuiApplication app(argc, argv);
  return ExecAndShowModal(report);
}

// Filled by position: the nullptr keeps GuiExecAndShow in its own slot when the editor is not
// built.
constexpr GuiEntryPoints kEntryPoints{kGuiModuleVersion, GuiView, GuiPrintPdf,
#ifdef VARLEN_EDITOR_GUI
                                      GuiEdit,
#else
                                      nullptr,
#endif
                                      GuiExecAndShow};

}  // namespace
}  // namespace varlen::cli

// C linkage keeps the symbol name unmangled; the table is static, so callers must not free it.
extern "C" __attribute__((visibility("default"))) const varlen::cli::GuiEntryPoints* varlen_gui_entry_points() {
  return &varlen::cli::kEntryPoints;
}
