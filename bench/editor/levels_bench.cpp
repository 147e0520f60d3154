// Times the level tools and box drawing on a 10,000-line template: the
// levels manager's Save and Exit moving one level of 625 lines, and an
// Alt+Right keystroke. Offscreen; prints medians in milliseconds.
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EditorBench.h"
#include "varlen/editor/qt/LevelsManager.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/MessageDialog.h"

namespace {

using varlen::editorbench::Median;
using varlen::editorbench::OffscreenSession;
using varlen::editorbench::OpenShown;

// Levels 0..14 of 666 lines (the last one free to move into); a field on every fourth line.
std::string LargeTemplate() {
  std::string t = "<HTML>\n^^LARGE\n";
  int line = 0;
  for (int level = 0; level < 15; ++level) {
    t += "@" + std::to_string(level) + "\n";
    for (int i = 0; i < 666; ++i, ++line)
      t += i % 4 == 0 ? "<TR><TD><\xC2\xBF" "F" + std::to_string(line % 240) + ">??????</TD></TR>\n"
                      : "<TR><TD>plain line " + std::to_string(line) + "</TD></TR>\n";
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = OffscreenSession();
  QApplication app(argc, argv);
  varlen::HeadlessDialogs()->SetEcho(false);
  const std::string large = dir + "/large.htm";
  std::ofstream(large, std::ios::binary) << LargeTemplate();
  varlen::TVJUADOR editor;
  OpenShown(editor, large);

  std::vector<double> moves;
  for (int i = 0; i < 5; ++i) {
    const int from = i % 2 == 0 ? 7 : 15;
    const int to = i % 2 == 0 ? 15 : 7;
    QElapsedTimer clock;
    QTimer::singleShot(0, [&] {
      varlen::TVJUADOR1* m = editor.VJUADOR1;
      m->SelectLevel(from);
      m->ActiveLev->setCurrentIndex(to);
      m->ChangeBtnClick();
      clock.start();
      m->SaveBtnClick();
    });
    editor.LevMngBtnClick();
    moves.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::printf("levels manager: move a level of 666 lines, 10,000-line text: %.1f ms\n", Median(moves));

  std::vector<double> keys;
  editor.SMemo1->setFocus();
  editor.SMemo1->SetCurrentLine(5000);
  for (int i = 0; i < 30; ++i) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::AltModifier);
    QElapsedTimer clock;
    clock.start();
    QApplication::sendEvent(editor.SMemo1, &press);
    keys.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::printf("Alt+Right box drawing keystroke, 10,000-line text:          %.2f ms\n", Median(keys));
  editor.SMemo1->SetModified(false);
  editor.close();
  std::filesystem::remove_all(dir);
  return 0;
}
