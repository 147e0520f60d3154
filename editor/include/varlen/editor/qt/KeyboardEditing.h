// The keys the report editor adds to its two rich edits: Insert switches
// between inserting and overwriting (shown in the status bar), Ctrl+B/I/U
// the styles, Ctrl+A adds a level on the first page, Tab is never typed,
// and Alt with an arrow key draws line boxes.
#pragma once

#include <QObject>

class QKeyEvent;

namespace varlen {

class TCRRichEdit;
class TVJUADOR;

class TKeyboardEditing : public QObject {
  Q_OBJECT

 public:
  // Watches both rich edits of Editor.
  explicit TKeyboardEditing(TVJUADOR& Editor);
  // Draws one box character at the caret of Edit and moves in the
  // direction of Key (Qt::Key_Left, _Up, _Right, _Down).
  void DrawBox(TCRRichEdit& Edit, int Key);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  bool keyDown(TCRRichEdit& Edit, QKeyEvent& Event);
  bool keyPress(TCRRichEdit& Edit, QKeyEvent& Event);
  TVJUADOR& editor_;
};

}  // namespace varlen
