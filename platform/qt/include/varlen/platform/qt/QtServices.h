// A GUI program's start: the Qt application object, the environment Qt
// needs, and the Qt implementations of the platform services.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, or when asked)
// Qt runs on its offscreen platform, so printing to PDF and screenshots
// work on servers. XDG_RUNTIME_DIR is set to a private folder when unset.
#pragma once

#include <QApplication>

#include <memory>

#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/MessagePump.h"
#include "varlen/platform/PrintDialog.h"
#include "varlen/platform/Progress.h"

namespace varlen {

// The pump of the Qt event queue; does nothing off the GUI thread or
// without an application object.
class QtMessagePump : public MessagePump {
 public:
  void ProcessMessages() override;
};

// Prepares the environment before a QApplication is made: the offscreen
// platform when Offscreen is True or no display is set (QT_QPA_PLATFORM is
// left alone when the caller set it), and a private XDG_RUNTIME_DIR.
void PrepareQtEnvironment(bool Offscreen);

// Installs the Qt message dialogs, print dialog, progress windows and pump
// for the lifetime of the object, and puts the previous services back.
class QtServicesScope {
 public:
  QtServicesScope();
  ~QtServicesScope();
  QtServicesScope(const QtServicesScope&) = delete;
  QtServicesScope& operator=(const QtServicesScope&) = delete;

 private:
  std::unique_ptr<MessageDialogService> dialogs_;
  std::unique_ptr<PrintDialogService> printDialog_;
  std::unique_ptr<ProgressService> progress_;
  std::unique_ptr<MessagePump> pump_;
};

// The application object of a GUI program (made only when none exists) and,
// unless Headless, the Qt services. Headless programs (printing to PDF)
// keep the headless dialogs so that messages go to standard error.
class GuiApplication {
 public:
  GuiApplication(int& Argc, char** Argv, bool Offscreen = false, bool Headless = false);
  ~GuiApplication();
  GuiApplication(const GuiApplication&) = delete;
  GuiApplication& operator=(const GuiApplication&) = delete;

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QtServicesScope> services_;
};

}  // namespace varlen
