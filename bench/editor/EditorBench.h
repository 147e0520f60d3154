// Shared by the editor's timing programs: medians, a private offscreen
// session, and an editor window opened and shown at a fixed size.
#pragma once

#include <stdlib.h>

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "varlen/editor/qt/VJUADOR.h"

namespace varlen::editorbench {

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A private XDG_RUNTIME_DIR (returned; the caller removes it) and the
// offscreen platform unless another one is asked for. Call before QApplication.
inline std::string OffscreenSession() {
  std::string runtime = (std::filesystem::temp_directory_path() / "varlen-bench.XXXXXX").string();
  const std::string dir = ::mkdtemp(runtime.data());
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return dir;
}

inline void OpenShown(TVJUADOR& Editor, const std::string& Path) {
  Editor.Open(Path, "*", nullptr);
  Editor.resize(1000, 700);
  Editor.show();
  QApplication::processEvents();
}

}  // namespace varlen::editorbench
