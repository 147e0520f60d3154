// Shared by the GUI tests: one QApplication per test binary on the offscreen
// platform with a 1024 x 800 screen and a private runtime folder, a way to
// answer the modal dialogs a command opens, and the screenshot folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace varlen::guitest {

// The application is never destroyed: at exit it would outlive Qt's own
// statics and crash in their destructors.
inline QApplication& App() {
  static QApplication* app = [] {
    static char runtime[] = "/tmp/varlen-gui-test.XXXXXX";
    const std::string dir = ::mkdtemp(runtime);  // 0700 by construction
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // Every test process makes one: take it away again at exit.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(runtime, ec);
    });
    const std::string config = dir + "/screens.json";
    std::ofstream(config) << R"({"screens":[{"name":"main","x":0,"y":0,"width":1024,"height":800,)"
                          << R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
    const std::string platform = "offscreen:configfile=" + config;
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    static int argc = 1;
    static char name[] = "varlen-gui-test";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    a->setApplicationName(QStringLiteral("varlen"));
    return a;
  }();
  return *app;
}

// Lets queued work run (layouts, deferred loads, paints).
inline void Settle(int Rounds = 5) {
  for (int i = 0; i < Rounds; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs Action on the next modal widget that opens (the poll starts now and
// runs inside the modal loop); gives up after TimeoutMs.
inline void WhenModal(std::function<void(QWidget*)> Action, int TimeoutMs = 5000) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, Action, TimeoutMs] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      Action(w);
    } else if (clock->elapsed() > TimeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
}

// Chooses Item of the first menu of Window's menu bar as a user does: a
// click on the menu's title, then on the item, both through the windows
// as the platform delivers them. Calls Before on the item's action first;
// False when the bar, the menu or the item is missing.
inline bool ChooseFromMenuBar(QWidget* Window, const QString& Item, std::function<void(QAction*)> Before = {}) {
  auto* bar = Window->findChild<QMenuBar*>();
  QAction* top = bar ? bar->actions().value(0) : nullptr;
  if (!top || !top->menu()) return false;
  QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {}, bar->mapTo(Window, bar->actionGeometry(top).center()));
  for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  QMenu* menu = top->menu();
  if (!menu->isVisible()) return false;
  for (QAction* a : menu->actions())
    if (a->text() == Item) {
      if (Before) Before(a);
      QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(a).center());
      return true;
    }
  return false;
}

// Where screenshots go (not part of the tree).
inline std::string ShotsDir() {
  const std::string dir = std::string(VARLEN_BINARY_DIR) + "/shots";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace varlen::guitest
