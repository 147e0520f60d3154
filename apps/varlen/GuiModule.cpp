// Loading varlen-gui.so: the build's own for a program of the build tree,
// else the one installed with the program (bin/../lib/varlen), else the
// one under the configured prefix.
#include "GuiModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "varlen/platform/Exception.h"

namespace varlen::cli {
namespace {

#ifdef VARLEN_GUI_MODULE_NAME
std::vector<std::string> Candidates() {
  std::vector<std::string> names;
  std::error_code ec;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (!ec && exe.rfind(VARLEN_GUI_BUILD_DIR "/", 0) == 0) names.emplace_back(VARLEN_GUI_BUILD_PATH);
  if (!ec)
    names.push_back((std::filesystem::path(exe).parent_path().parent_path() / VARLEN_GUI_RELATIVE_LIBDIR /
                     "varlen" / VARLEN_GUI_MODULE_NAME)
                        .lexically_normal()
                        .string());
  if (names.empty() || names.back() != VARLEN_GUI_INSTALLED_PATH) names.emplace_back(VARLEN_GUI_INSTALLED_PATH);
  return names;
}

const GuiEntryPoints& Load() {
  std::string tried;
  for (const std::string& name : Candidates()) {
    if (::access(name.c_str(), F_OK) != 0) {
      tried += (tried.empty() ? "" : ", ") + name;
      continue;
    }
    // Qt cannot be unloaded once it has run: the module stays.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) throw Exception("cannot load the GUI module " + name + ": " + ::dlerror());
    using Entry = const GuiEntryPoints* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kGuiEntrySymbol));
    const GuiEntryPoints* points = entry ? entry() : nullptr;
    if (!points || points->version != kGuiModuleVersion)
      throw Exception("the GUI module " + name + " is not the one of this varlen");
    return *points;
  }
  throw Exception("the viewers, PDF printing and the editor are in the GUI module, which is missing (looked for " +
                  tried + ")");
}
#endif

}  // namespace

const GuiEntryPoints& Gui() {
#ifdef VARLEN_GUI_MODULE_NAME
  static const GuiEntryPoints& points = Load();
  return points;
#else
  throw Exception("this varlen is built without the viewers");
#endif
}

}  // namespace varlen::cli
