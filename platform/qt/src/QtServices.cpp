// Installing the Qt services; the Qt message pump; the GUI start.
#include "varlen/platform/qt/QtServices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <string>

#include "varlen/platform/qt/QtDialogs.h"
#include "varlen/platform/qt/QtPrintDialog.h"
#include "varlen/platform/qt/QtProgress.h"

namespace varlen {

// Installs the Qt dialogs, print dialog, progress window and message pump, and later gives the
// platform its former services back. GuiApplication prepares the environment, makes a QApplication
// if there is none, then installs the services unless it is headless, and undoes this in reverse.
// The pump handles events only on the application's own thread; elsewhere, or without an
// application, it does nothing.
void QtMessagePump::ProcessMessages() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Must run before the QApplication is made, because Qt picks its platform plugin then.
void PrepareQtEnvironment(bool Offscreen) {
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  // An explicit request overwrites the variable; a missing display only fills it in when it is not
  // set.
  if (Offscreen) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  else if (!display) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    // Qt wants a folder only this user can enter.
    std::string dir = "/tmp/varlen-runtime-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // The result of mkdir does not matter, as this looks at what is there now. lstat does not
    // follow links, so a link is not taken for a folder. A mode of 0755 fails too, since 0755 &
    // 077 is 055.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
      char pattern[] = "/tmp/varlen-runtime-XXXXXX";
      const char* made = ::mkdtemp(pattern);
      dir = made ? made : "";
    }
    if (!dir.empty()) ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
}

QtServicesScope::QtServicesScope()
    : dialogs_(SetMessageDialogService(std::make_unique<QtMessageDialogService>())),
      printDialog_(SetPrintDialogService(std::make_unique<QtPrintDialogService>())),
      progress_(SetProgressService(std::make_unique<QtProgressService>())),
      pump_(SetMessagePump(std::make_unique<QtMessagePump>())) {}

// Restores in the reverse order of installation.
QtServicesScope::~QtServicesScope() {
  SetMessagePump(std::move(pump_));
  SetProgressService(std::move(progress_));
  SetPrintDialogService(std::move(printDialog_));
  SetMessageDialogService(std::move(dialogs_));
}

GuiApplication::GuiApplication(int& Argc, char** Argv, bool Offscreen, bool Headless) {
  // An application that already exists is used but not owned, so app_ stays empty and the
  // destructor leaves it running.
  if (!QCoreApplication::instance()) {
    PrepareQtEnvironment(Offscreen);
    app_ = std::make_unique<QApplication>(Argc, Argv);
  }
  if (!Headless) services_ = std::make_unique<QtServicesScope>();
}

GuiApplication::~GuiApplication() {
  services_.reset();
  app_.reset();
}

}  // namespace varlen
