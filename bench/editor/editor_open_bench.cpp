// Times the report editor: from construction to a shown, painted window on
// the sample template and on a 10,000-line template, and the keystroke
// handling (with its recolouring) in the large one. Offscreen; prints
// medians in milliseconds.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EditorBench.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/MessageDialog.h"

namespace {

using varlen::editorbench::Median;
using varlen::editorbench::OffscreenSession;
using varlen::editorbench::OpenShown;

// 16 levels of 625 lines; every fourth line holds fields (at most 250 a
// level, as the engine allows).
std::string LargeTemplate() {
  std::string t = "<HTML>\n^^LARGE\n";
  int line = 0;
  for (int level = 0; level < 16; ++level) {
    t += "@" + std::to_string(level) + "\n";
    for (int i = 0; i < 625; ++i, ++line) {
      if (i % 4 == 0)
        t += "<TR><TD CLASS=n><\xC2\xBF" "F" + std::to_string(line) + ">??????</TD><TD>text " + std::to_string(line) +
             "</TD></TR>\n";
      else
        t += "<TR><TD>plain line " + std::to_string(line) + " with <B>some</B> markup</TD></TR>\n";
    }
  }
  return t + "</HTML>\n";
}

// Milliseconds to a shown window whose source is painted and takes keys,
// and on to the preview laid out as well.
struct Opened {
  double editable = 0;
  double preview = 0;
};

Opened OpenMs(const std::string& path) {
  QElapsedTimer clock;
  clock.start();
  auto editor = std::make_unique<varlen::TVJUADOR>();
  OpenShown(*editor, path);
  editor->repaint();
  Opened o;
  o.editable = clock.nsecsElapsed() / 1e6;
  while (editor->PreviewPending()) QApplication::processEvents();
  QApplication::processEvents();
  editor->repaint();
  o.preview = clock.nsecsElapsed() / 1e6;
  editor->SMemo1->SetModified(false);
  editor->close();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = OffscreenSession();
  QApplication app(argc, argv);
  varlen::HeadlessDialogs()->SetEcho(false);
  const std::string sample = std::string(VARLEN_SOURCE_DIR) + "/examples/templates/orders.htm";
  const std::string large = dir + "/large.htm";
  std::ofstream(large, std::ios::binary) << LargeTemplate();

  OpenMs(sample);  // fonts and first-time set-up out of the figures
  std::vector<double> s, l, sp, lp;
  for (int i = 0; i < 5; ++i) {
    const Opened o = OpenMs(sample);
    s.push_back(o.editable);
    sp.push_back(o.preview);
  }
  for (int i = 0; i < 3; ++i) {
    const Opened o = OpenMs(large);
    l.push_back(o.editable);
    lp.push_back(o.preview);
  }
  std::printf("open sample template (orders.htm) to an editable, painted window: %.1f ms (preview too: %.1f ms)\n",
              Median(s), Median(sp));
  std::printf("open 10,000-line template to an editable, painted window:      %.1f ms (preview too: %.1f ms)\n",
              Median(l), Median(lp));

  auto editor = std::make_unique<varlen::TVJUADOR>();
  OpenShown(*editor, large);
  varlen::TCRRichEdit* e = editor->SMemo1;
  e->setFocus();
  const int line = e->GetLineCount() / 2 + 1;
  std::vector<double> tag, letter;
  for (int i = 0; i < 50; ++i) {
    // Inside a tag: the line is classified and recoloured.
    e->SetSelStart(e->LineIndex(line) + 4);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QElapsedTimer clock;
    clock.start();
    QApplication::sendEvent(e, &press);
    tag.push_back(clock.nsecsElapsed() / 1e6);
    // In plain text: the quick exit.
    const int plain = e->document()->findBlockByNumber(line).text().indexOf(QStringLiteral("plain")) + 2;
    e->SetSelStart(e->LineIndex(line) + plain);
    QKeyEvent press2(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    clock.restart();
    QApplication::sendEvent(e, &press2);
    letter.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::printf("keystroke in a tag (recolours the line), large template: %.2f ms\n", Median(tag));
  std::printf("keystroke in plain text (quick exit), large template:   %.2f ms\n", Median(letter));
  std::printf("lines classified: %d\n", e->ClassifiedLineCount);
  e->SetModified(false);
  editor->close();
  editor.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
