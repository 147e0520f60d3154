// varlen-designer [PROJECT] [--screenshot OUT.png]
//
// Opens the project folder PROJECT (a new one is made there when it holds
// no form). With --screenshot the window is drawn offscreen after loading,
// saved as OUT.png, and the program ends.
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "DesignerEntries.h"
#include "DesignerWindow.h"
#include "varlen/platform/qt/QtServices.h"

int main(int argc, char** argv) {
  bool screenshot = false;
  for (int i = 1; i < argc; ++i) screenshot |= std::string(argv[i]) == "--screenshot";
  varlen::GuiApplication app(argc, argv, screenshot, screenshot);
  QApplication::setApplicationName("varlen-designer");
  QCommandLineParser parser;
  parser.setApplicationDescription("The designer of Varlen report forms.");
  parser.addHelpOption();
  parser.addPositionalArgument("PROJECT", "The project folder; a new project is made in a folder without a form.");
  QCommandLineOption shot("screenshot", "Draws the window after loading into OUT.png and ends.", "OUT.png");
  parser.addOption(shot);
  parser.process(*qApp);

  varlen::InstallDesignDialogs();
  varlen::InstallDesignerEntries();
  varlen::DesignerWindow window;
  const QStringList args = parser.positionalArguments();
  if (args.size() > 1) {
    std::fprintf(stderr, "varlen-designer: one project folder at most\n");
    return 2;
  }
  if (!args.isEmpty() && !window.OpenOrCreate(args[0])) return 1;
  if (parser.isSet(shot)) {
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(parser.value(shot))) {
      std::fprintf(stderr, "varlen-designer: cannot write %s\n", parser.value(shot).toLocal8Bit().constData());
      return 1;
    }
    return 0;
  }
  window.show();
  return QApplication::exec();
}
